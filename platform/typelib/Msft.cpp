// The MSFT form of a type library: a header, the offsets of the type infos, a
// directory of fifteen segments (type infos, import infos and files, references,
// GUIDs, names, strings, type descriptions, array descriptions, custom data), and the
// member records of each type info. Every offset is checked against its segment and
// the file; a segment that lies outside the file is read as empty.
#include <algorithm>
#include <cstring>

#include "platform/typelib/TypeLib.h"

namespace platform::typelib {

namespace {

// Read rejects the file unless its first four bytes equal this value.
constexpr uint32_t kMagic = 0x5446534D;
// The table of type info offsets starts right after this fixed header, four bytes later when the
// header flags hold kHelpDllFlag (see Read).
constexpr uint64_t kHeaderSize = 0x54;
// Entry i of the type info segment starts at i * 0x64, and that byte offset is also the reference
// number that localRefs pairs with the entry.
constexpr uint64_t kTypeInfoSize = 0x64;
constexpr int kSegments = 15;
// Bounds the recursion in Type, so a chain of pointer entries that loops back stops after 32
// levels.
constexpr int kMaxTypeDepth = 32;
// Dimension counts above this are cut down to it, so the loop over dimensions has a fixed bound
// whatever the file says.
constexpr uint16_t kMaxDimensions = 64;
constexpr uint32_t kHelpDllFlag = 0x100;
// Set in an import info's flags when its third word is an offset into the GUID segment.
constexpr uint32_t kImportIsGuid = 0x01000000;

// Indices into seg_ and into the directory. Only the segments this reader uses are named, but the
// unnamed slots still take their 16 bytes in the directory.
enum Segment {
  SegTypeInfo = 0,
  SegImpInfo = 1,
  SegImpFiles = 2,
  SegRefTab = 3,
  SegGuidTab = 5,
  SegNameTab = 7,
  SegStringTab = 8,
  SegTypeDesc = 9,
  SegArrayDesc = 10,
  SegCustData = 11,
};

// Read stores only segments that lie wholly inside the file, so a zero length makes every SegPtr
// into that segment fail.
struct Seg {
  uint64_t offset = 0;
  uint64_t length = 0;  // 0 when absent or outside the file
};

class MsftReader {
 public:
  explicit MsftReader(ByteView bytes) : b_(bytes) {}

  std::optional<TypeLibData> Read(std::string* why);

 private:
  // The bytes at offset in segment s when they are all inside it.
  const uint8_t* SegPtr(int s, int64_t offset, uint64_t size) const {
    // Testing offset against the length first keeps length - offset from wrapping. With length 16,
    // offset 12 and size 8, the first test passes, but 8 > 4, so the result is null.
    if (offset < 0 || static_cast<uint64_t>(offset) > seg_[s].length ||
        size > seg_[s].length - static_cast<uint64_t>(offset))
      return nullptr;
    return b_.Ptr(seg_[s].offset + static_cast<uint64_t>(offset), size);
  }
  template <typename T>
  bool SegRead(int s, int64_t offset, T& v) const {
    const uint8_t* p = SegPtr(s, offset, sizeof(T));
    if (!p) return false;
    v = LoadUnaligned<T>(p);
    return true;
  }
  template <typename T>
  T FileValue(uint64_t offset, T fallback) const {
    return b_.ReadOr<T>(offset, fallback);
  }

  std::string Name(int32_t offset) const;
  std::string String(int32_t offset) const;
  std::optional<Guid> GuidAt(int32_t offset) const;
  TypeDesc Type(int32_t encoded, int depth = 0);
  std::optional<ConstValue> Value(int32_t encoded) const;
  // Each text is kept once, however often it occurs, so a damage that repeats across many type
  // infos adds a single entry. The search is linear over the list.
  void Problem(std::string text) {
    if (std::find(out_.problems.begin(), out_.problems.end(), text) == out_.problems.end())
      out_.problems.push_back(std::move(text));
  }

  void ReadLibrary();
  void ReadImports();
  void ReadTypeInfo(uint32_t index);
  void ReadMembers(TypeInfoRecord& r, int64_t memoffset);

  ByteView b_;
  // Member records of every type info together: type infos that share one block
  // would otherwise have it read once each.
  uint64_t recordBudget_ = 0;
  Seg seg_[kSegments];
  TypeLibData out_;
  // Copied into the doc of every type info and member, so ReadLibrary must run before
  // ReadTypeInfo.
  std::string helpFile_;
};

std::string MsftReader::Name(int32_t offset) const {
  // A name entry: reference, hash link, then the length in the low byte and the text.
  int32_t info = 0;
  if (offset < 0 || !SegRead(SegNameTab, int64_t{offset} + 8, info)) return {};
  // The length is only the low byte, so a name is at most 255 bytes. A text that runs past the
  // name segment gives an empty string rather than a partial one.
  const uint64_t length = static_cast<uint32_t>(info) & 0xFF;
  const uint8_t* p = SegPtr(SegNameTab, int64_t{offset} + 12, length);
  return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}

std::string MsftReader::String(int32_t offset) const {
  // A two-byte length, then the bytes. The string is empty when the offset is negative or any part
  // lies outside the string segment.
  uint16_t length = 0;
  if (offset < 0 || !SegRead(SegStringTab, offset, length)) return {};
  const uint8_t* p = SegPtr(SegStringTab, int64_t{offset} + 2, length);
  return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}

std::optional<Guid> MsftReader::GuidAt(int32_t offset) const {
  // A negative offset also fails inside SegPtr, so an offset of -1 means "no GUID".
  const uint8_t* p = SegPtr(SegGuidTab, offset, 16);
  if (!p) return std::nullopt;
  return GuidFromBytes(p);
}

TypeDesc MsftReader::Type(int32_t encoded, int depth) {
  TypeDesc t;
  // A negative value holds a base type in its low word; others are offsets of
  // eight-byte entries in the type description segment.
  if (encoded < 0) {
    // Only the type bits of the low word survive the mask; for example 0x80000008 gives vt 8.
    t.vt = static_cast<uint16_t>(encoded & VT_TYPEMASK);
    return t;
  }
  // Each pointer, safe array or array level adds one to the depth, so an entry that names itself
  // ends here as VT_EMPTY instead of recursing without end.
  if (depth >= kMaxTypeDepth) {
    Problem("a type description refers to itself");
    t.vt = VT_EMPTY;
    return t;
  }
  // The entry's first word is the type and bytes 4 to 7 are the operand. Bytes 2 and 3 are not
  // read.
  const uint8_t* e = SegPtr(SegTypeDesc, encoded, 8);
  if (!e) {
    Problem("a type description lies outside its table");
    return t;
  }
  t.vt = LoadUnaligned<uint16_t>(e) & VT_TYPEMASK;
  const int32_t operand = LoadUnaligned<int32_t>(e + 4);
  switch (t.vt) {
    case VT_PTR:
    // For these two types the operand is itself an encoded type, negative or an offset, and is
    // decoded the same way.
    case VT_SAFEARRAY: t.inner.push_back(Type(operand, depth + 1)); break;
    case VT_CARRAY: {
      // An array description holds the element type in its first four bytes and the dimension
      // count at byte 4. Eight bytes per dimension follow from byte 8, with the element count
      // first; two dimensions at operand 0x10 have their counts at 0x18 and 0x20.
      const uint8_t* a = SegPtr(SegArrayDesc, operand, 8);
      if (!a) {
        Problem("an array description lies outside its table");
        t.inner.push_back(TypeDesc{});
        break;
      }
      t.inner.push_back(Type(LoadUnaligned<int32_t>(a), depth + 1));
      uint16_t dims = LoadUnaligned<uint16_t>(a + 4);
      if (dims > kMaxDimensions) {
        Problem("an array description has too many dimensions");
        dims = kMaxDimensions;
      }
      for (uint16_t d = 0; d < dims; ++d) {
        int32_t elements = 0;
        // Reading stops at the first dimension outside the segment, and the dimensions already
        // read are kept.
        if (!SegRead(SegArrayDesc, int64_t{operand} + 8 + 8 * int64_t{d}, elements)) {
          Problem("an array description's dimensions run past its table");
          break;
        }
        t.dims.push_back(static_cast<uint32_t>(elements));
      }
      break;
    }
    // The operand is stored unchanged as the reference number.
    case VT_USERDEFINED: t.hreftype = static_cast<uint32_t>(operand); break;
    default: break;
  }
  return t;
}

std::optional<ConstValue> MsftReader::Value(int32_t encoded) const {
  ConstValue v;
  if (encoded < 0) {
    // Small values are kept in the offset itself: the type above, 26 bits of value.
    v.vt = static_cast<uint16_t>((static_cast<uint32_t>(encoded) & 0x7C000000) >> 26);
    v.integer = encoded & 0x3FFFFFF;
    return v;
  }
  // Otherwise the offset points into the custom data segment: a two-byte type, then the value from
  // offset + 2. A value that runs past the segment gives nullopt.
  if (!SegRead(SegCustData, encoded, v.vt)) return std::nullopt;
  const int64_t at = int64_t{encoded} + 2;
  switch (v.vt) {
    case VT_I2: {
      int16_t x = 0;
      if (!SegRead(SegCustData, at, x)) return std::nullopt;
      v.integer = x;
      return v;
    }
    case VT_I4: case VT_ERROR: case VT_HRESULT: case VT_INT: case VT_BOOL: {
      int32_t x = 0;
      if (!SegRead(SegCustData, at, x)) return std::nullopt;
      v.integer = x;
      return v;
    }
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UINT: case VT_I1: {
      uint32_t x = 0;
      if (!SegRead(SegCustData, at, x)) return std::nullopt;
      v.integer = x;
      return v;
    }
    case VT_I8: case VT_UI8: case VT_CY: {
      int64_t x = 0;
      if (!SegRead(SegCustData, at, x)) return std::nullopt;
      v.integer = x;
      return v;
    }
    case VT_R4: {
      float x = 0;
      if (!SegRead(SegCustData, at, x)) return std::nullopt;
      v.real = x;
      return v;
    }
    case VT_R8: case VT_DATE: {
      double x = 0;
      if (!SegRead(SegCustData, at, x)) return std::nullopt;
      v.real = x;
      return v;
    }
    case VT_BSTR: case VT_LPSTR: case VT_LPWSTR: {
      int32_t size = 0;
      // A four-byte byte count precedes the text. A negative count, or bytes beyond the segment,
      // give nullopt. All bytes must fit even though only the first 4096 are kept.
      if (!SegRead(SegCustData, at, size) || size < 0) return std::nullopt;
      const uint8_t* p = SegPtr(SegCustData, at + 4, static_cast<uint64_t>(size));
      if (!p) return std::nullopt;
      v.text.assign(reinterpret_cast<const char*>(p), std::min<size_t>(static_cast<size_t>(size), 4096));
      return v;
    }
    // For other types only vt is filled in.
    default: return v;
  }
}

// The library's fields sit at fixed file offsets, but its GUID, name and texts are offsets into
// segments, so Read must load the directory first.
void MsftReader::ReadLibrary() {
  TLibAttr& a = out_.attr;
  if (auto g = GuidAt(FileValue<int32_t>(0x08, -1))) a.guid = *g;
  a.lcid = FileValue<uint32_t>(0x0C, 0);
  const uint32_t varflags = FileValue<uint32_t>(0x14, 0);
  a.syskind = static_cast<uint8_t>(varflags & 0xF);
  const uint32_t version = FileValue<uint32_t>(0x18, 0);
  // The major version is in the low word and the minor in the high word; 0x00020001 reads as 1.2.
  a.wMajorVerNum = static_cast<uint16_t>(version & 0xFFFF);
  a.wMinorVerNum = static_cast<uint16_t>(version >> 16);
  a.wLibFlags = static_cast<uint16_t>(FileValue<uint32_t>(0x1C, 0));
  out_.doc.name = Name(FileValue<int32_t>(0x38, -1));
  out_.doc.docString = String(FileValue<int32_t>(0x24, -1));
  out_.doc.helpContext = FileValue<uint32_t>(0x2C, 0);
  helpFile_ = String(FileValue<int32_t>(0x3C, -1));
  out_.doc.helpFile = helpFile_;
}

void MsftReader::ReadImports() {
  // Each import info names a type of another library, by GUID when flagged so.
  const uint64_t count = seg_[SegImpInfo].length / 12;
  for (uint64_t i = 0; i < count; ++i) {
    const int64_t at = static_cast<int64_t>(i * 12);
    int32_t flags = 0, guidOffset = -1;
    SegRead(SegImpInfo, at, flags);
    SegRead(SegImpInfo, at + 8, guidOffset);
    ImportedType t;
    // The reference number is the entry's byte offset, so the third import is 24.
    t.hreftype = static_cast<uint32_t>(at);
    const uint32_t kind = static_cast<uint32_t>(flags) & 0xFF;
    // A kind above TKIND_UNION is read as TKIND_INTERFACE.
    t.typekind = kind <= TKIND_UNION ? static_cast<TypeKind>(kind) : TKIND_INTERFACE;
    if (static_cast<uint32_t>(flags) & kImportIsGuid)
      if (auto g = GuidAt(guidOffset)) t.guid = *g;
    out_.imports.push_back(t);
  }
}

// At memoffset comes a four-byte length of the record area. The function records follow, then the
// variable records. After them come n member ids and then n name offsets of four bytes each. Every
// early return sets the counts to what was actually read, so they match the vectors.
void MsftReader::ReadMembers(TypeInfoRecord& r, int64_t memoffset) {
  const uint64_t n = uint64_t{r.attr.cFuncs} + r.attr.cVars;
  if (n == 0) return;
  int32_t infolen = 0;
  if (memoffset < 0 || !b_.Read(static_cast<uint64_t>(memoffset), infolen) || infolen < 0) {
    Problem("a type info's member records lie outside the file");
    r.attr.cFuncs = r.attr.cVars = 0;
    return;
  }
  const uint64_t records = static_cast<uint64_t>(memoffset) + 4;
  const uint64_t tables = records + static_cast<uint64_t>(infolen);
  if (!b_.Contains(records, static_cast<uint64_t>(infolen)) || !b_.Contains(tables, n * 8)) {
    Problem("a type info's member records run past the end of the file");
    r.attr.cFuncs = r.attr.cVars = 0;
    return;
  }
  // The budget is shared by all type infos. A 2000-byte file allows 2000 / 20 + 64 = 164 members
  // in total before later type infos lose theirs.
  if (n > recordBudget_) {
    Problem("type infos share their member records");
    r.attr.cFuncs = r.attr.cVars = 0;
    return;
  }
  recordBudget_ -= n;
  // Records are read through this view, so a record can never reach into the id and name tables.
  const ByteView rec(b_.Base() + records, static_cast<uint64_t>(infolen));
  auto memid = [&](uint64_t i) { return FileValue<int32_t>(tables + 4 * i, 0); };
  auto nameOf = [&](uint64_t i) { return Name(FileValue<int32_t>(tables + 4 * (n + i), -1)); };

  uint64_t at = 0;
  for (uint64_t i = 0; i < r.attr.cFuncs; ++i) {
    const uint8_t* p = rec.Ptr(at, 24);
    const uint32_t length = p ? LoadUnaligned<uint32_t>(p) & 0xFFFF : 0;
    // A record's length is the low 16 bits of its first word and must cover the 24-byte fixed
    // part. On failure the variables go too, because they start only after the last function.
    if (!p || length < 24 || !rec.Contains(at, length)) {
      Problem("a function record runs past its type info's records");
      r.attr.cFuncs = static_cast<uint16_t>(i);
      r.attr.cVars = 0;
      return;
    }
    const uint8_t* f = p;
    FuncRecord fr;
    FuncDesc& d = fr.desc;
    // Bits 0 to 2 give the function kind, bits 3 to 6 the invoke kind and bits 8 to 11 the calling
    // convention. 0x1000 marks default values and 0x2000 an entry given by ordinal.
    const uint32_t fkccic = LoadUnaligned<uint32_t>(f + 16);
    // A negative parameter count is read as zero.
    const int16_t nrargs = std::max<int16_t>(LoadUnaligned<int16_t>(f + 20), 0);
    d.memid = memid(i);
    d.elemdescFunc.tdesc = Type(LoadUnaligned<int32_t>(f + 4));
    d.wFuncFlags = static_cast<uint16_t>(LoadUnaligned<uint32_t>(f + 8));
    d.oVft = LoadUnaligned<int16_t>(f + 12);
    d.funckind = static_cast<FuncKind>(fkccic & 7);
    d.invkind = static_cast<InvokeKind>((fkccic >> 3) & 0xF);
    d.callconv = static_cast<uint8_t>((fkccic >> 8) & 0xF);
    d.cParamsOpt = LoadUnaligned<int16_t>(f + 22);
    const bool defaults = (fkccic & 0x1000) != 0;
    const uint64_t paramBytes = uint64_t(nrargs) * 12;
    // Parameters sit at the record's end, 12 bytes each (type, name, flags). With defaults they
    // are preceded by four bytes per parameter; two parameters with defaults take 24 + 8 = 32
    // bytes.
    const uint64_t tail = paramBytes + (defaults ? uint64_t(nrargs) * 4 : 0);
    if (tail > length - 24) {
      Problem("a function record's parameters run past the record");
      d.cParams = 0;
    } else {
      d.cParams = nrargs;
    }
    // The optional words fill the space between the fixed part and the tail. A 68-byte record with
    // that 32-byte tail has (68 - 24 - 32) / 4 = 3 words: help context, doc string and entry. When
    // the parameters were dropped, the whole remainder counts as optional words.
    const uint64_t optional = (length - 24 - (d.cParams ? tail : 0)) / 4;
    auto opt = [&](uint64_t k) { return LoadUnaligned<int32_t>(f + 24 + 4 * k); };
    fr.names.push_back(nameOf(i));
    if (optional > 0) fr.doc.helpContext = static_cast<uint32_t>(opt(0));
    if (optional > 1) fr.doc.docString = String(opt(1));
    if (optional > 2 && opt(2) != -1) {
      if (fkccic & 0x2000) fr.entryOrdinal = opt(2) & 0xFFFF;
      else fr.entryName = String(opt(2));
    }
    fr.doc.name = fr.names[0];
    fr.doc.helpFile = helpFile_;
    // The parameters are the last paramBytes of the record; the default values before them are not
    // read.
    const uint8_t* params = f + length - paramBytes;
    for (int16_t k = 0; k < d.cParams; ++k) {
      const uint8_t* q = params + 12 * k;
      ElemDesc e;
      e.tdesc = Type(LoadUnaligned<int32_t>(q));
      e.wParamFlags = static_cast<uint16_t>(LoadUnaligned<uint32_t>(q + 8));
      d.params.push_back(std::move(e));
      fr.names.push_back(Name(LoadUnaligned<int32_t>(q + 4)));
    }
    r.funcs.push_back(std::move(fr));
    at += length;
  }
  for (uint64_t j = 0; j < r.attr.cVars; ++j) {
    // Variable records follow the functions in the same area and have a 20-byte fixed part. On
    // failure only the variables read so far remain.
    const uint8_t* v = rec.Ptr(at, 20);
    const uint32_t length = v ? LoadUnaligned<uint32_t>(v) & 0xFFFF : 0;
    if (!v || length < 20 || !rec.Contains(at, length)) {
      Problem("a variable record runs past its type info's records");
      r.attr.cVars = static_cast<uint16_t>(j);
      return;
    }
    VarRecord vr;
    VarDesc& d = vr.desc;
    // Variables take the id and name slots after all the functions.
    d.memid = memid(r.attr.cFuncs + j);
    d.elemdescVar.tdesc = Type(LoadUnaligned<int32_t>(v + 4));
    d.wVarFlags = static_cast<uint16_t>(LoadUnaligned<uint32_t>(v + 8));
    d.varkind = static_cast<VarKind>(LoadUnaligned<uint16_t>(v + 12) & 3);
    const int32_t value = LoadUnaligned<int32_t>(v + 16);
    // For a constant, the word at 16 is an encoded value for Value; otherwise it is the instance
    // offset.
    if (d.varkind == VAR_CONST) d.value = Value(value);
    else d.oInst = static_cast<uint32_t>(value);
    vr.name = nameOf(r.attr.cFuncs + j);
    vr.doc.name = vr.name;
    vr.doc.helpFile = helpFile_;
    // The help context and doc string are present only when the record is longer than its fixed
    // part.
    if (length > 20) vr.doc.helpContext = LoadUnaligned<uint32_t>(v + 20);
    if (length > 24) vr.doc.docString = String(LoadUnaligned<int32_t>(v + 24));
    r.vars.push_back(std::move(vr));
    at += length;
  }
}

void MsftReader::ReadTypeInfo(uint32_t index) {
  // Entries are fixed-size, so an index maps straight to an offset within the type info segment.
  const uint8_t* t = SegPtr(SegTypeInfo, int64_t{index} * int64_t{kTypeInfoSize}, kTypeInfoSize);
  if (!t) {
    Problem("a type info lies outside its table");
    return;
  }
  auto i32 = [&](int at) { return LoadUnaligned<int32_t>(t + at); };
  TypeInfoRecord r;
  TypeAttr& a = r.attr;
  const uint32_t kind = static_cast<uint32_t>(i32(0));
  a.typekind = static_cast<TypeKind>(kind & 0xF);
  // A type info of an unknown kind is left out of infos and localRefs.
  if (a.typekind > TKIND_UNION) {
    Problem("a type info of an unknown kind");
    return;
  }
  // Bits 0 to 3 give the kind and bits 11 to 15 the alignment. The word at 0x18 holds the function
  // count low and the variable count high.
  a.cbAlignment = static_cast<uint16_t>((kind >> 11) & 0x1F);
  const uint32_t elements = static_cast<uint32_t>(i32(0x18));
  a.cFuncs = static_cast<uint16_t>(elements & 0xFFFF);
  a.cVars = static_cast<uint16_t>(elements >> 16);
  if (auto g = GuidAt(i32(0x2C))) a.guid = *g;
  a.wTypeFlags = static_cast<uint16_t>(i32(0x30));
  const uint32_t version = static_cast<uint32_t>(i32(0x38));
  a.wMajorVerNum = static_cast<uint16_t>(version & 0xFFFF);
  a.wMinorVerNum = static_cast<uint16_t>(version >> 16);
  // ReadLibrary must have run already.
  a.lcid = out_.attr.lcid;
  a.cImplTypes = LoadUnaligned<uint16_t>(t + 0x4C);
  a.cbSizeVft = LoadUnaligned<uint16_t>(t + 0x4E);
  a.cbSizeInstance = static_cast<uint32_t>(i32(0x50));
  r.doc.name = Name(i32(0x34));
  r.doc.docString = String(i32(0x3C));
  r.doc.helpContext = static_cast<uint32_t>(i32(0x44));
  r.doc.helpFile = helpFile_;
  // The word at 0x54 depends on the kind. It is the offset of the interface chain for a coclass,
  // the base reference for an interface or dispatch, an encoded type for an alias, and a string
  // offset for a module.
  const int32_t datatype1 = i32(0x54);
  switch (a.typekind) {
    case TKIND_COCLASS: {
      // The implemented interfaces are a chain of 16-byte reference records.
      int32_t at = datatype1;
      // Each reference record is 16 bytes: reference at 0, flags at 4, next at 12. The loop ends
      // at the count, at a negative next or at a step that does not go forward.
      for (uint32_t k = 0; k < a.cImplTypes && at >= 0; ++k) {
        int32_t href = 0, flags = 0, next = -1;
        if (!SegRead(SegRefTab, at, href) || !SegRead(SegRefTab, int64_t{at} + 4, flags) ||
            !SegRead(SegRefTab, int64_t{at} + 12, next)) {
          Problem("a coclass's interface list lies outside its table");
          break;
        }
        r.impls.push_back({static_cast<uint32_t>(href), flags});
        if (next <= at) break;  // the chain only goes forward
        at = next;
      }
      // The count becomes the number of records actually read.
      a.cImplTypes = static_cast<uint16_t>(r.impls.size());
      break;
    }
    case TKIND_INTERFACE:
    case TKIND_DISPATCH:
      // Only one base interface is recorded, and only when the count is nonzero and the word is
      // not -1.
      if (a.cImplTypes > 0 && datatype1 != -1) r.impls.push_back({static_cast<uint32_t>(datatype1), 0});
      a.cImplTypes = static_cast<uint16_t>(r.impls.size());
      break;
    case TKIND_ALIAS: a.tdescAlias = Type(datatype1); break;
    case TKIND_MODULE: r.dllName = String(datatype1); break;
    default: break;
  }
  ReadMembers(r, i32(0x04));
  // The pair maps the entry's byte offset to its position in infos, so entries skipped earlier do
  // not shift the lookups.
  out_.localRefs.emplace_back(static_cast<uint32_t>(index * kTypeInfoSize), static_cast<uint32_t>(out_.infos.size()));
  out_.infos.push_back(std::move(r));
}

std::optional<TypeLibData> MsftReader::Read(std::string* why) {
  uint32_t magic = 0, varflags = 0, count = 0;
  if (!b_.Read(0, magic) || magic != kMagic || !b_.Read(0x14, varflags) || !b_.Read(0x20, count)) {
    if (why) *why = "the MSFT header is incomplete";
    return std::nullopt;
  }
  const uint64_t offsets = kHeaderSize + ((varflags & kHelpDllFlag) ? 4 : 0);
  // The directory follows the offset table: 15 entries of 16 bytes, each with offset then length.
  // A count of 3 with the flag clear puts it at 0x54 + 12 = 0x60.
  const uint64_t directory = offsets + uint64_t{count} * 4;
  if (!b_.Contains(directory, kSegments * 16)) {
    if (why) *why = "the segment directory lies outside the file";
    return std::nullopt;
  }
  out_.format = "MSFT";
  recordBudget_ = b_.Size() / 20 + 64;  // no member record is shorter than 20 bytes
  for (int s = 0; s < kSegments; ++s) {
    const int32_t offset = FileValue<int32_t>(directory + 16 * s, -1);
    const int32_t length = FileValue<int32_t>(directory + 16 * s + 4, 0);
    // Absent segments keep zero length and read as empty.
    if (offset < 0 || length <= 0) continue;
    if (!b_.Contains(static_cast<uint64_t>(offset), static_cast<uint64_t>(length))) {
      Problem("segment " + std::to_string(s) + " lies outside the file");
      continue;
    }
    seg_[s] = {static_cast<uint64_t>(offset), static_cast<uint64_t>(length)};
  }
  // ReadLibrary comes first because every type info copies the lcid and help file it sets.
  ReadLibrary();
  ReadImports();
  // The count is bounded by the type info table, not by what the header claims.
  const uint64_t fit = seg_[SegTypeInfo].length / kTypeInfoSize;
  if (fit < count) Problem("the header counts more type infos than its table holds");
  for (uint32_t i = 0; i < std::min<uint64_t>(count, fit); ++i) ReadTypeInfo(i);
  return std::move(out_);
}

}  // namespace

// Each call builds a fresh reader, so no budget, problems or segments carry over between calls.
std::optional<TypeLibData> ReadMsftTypeLib(ByteView bytes, std::string* why) { return MsftReader(bytes).Read(why); }

}  // namespace platform::typelib
