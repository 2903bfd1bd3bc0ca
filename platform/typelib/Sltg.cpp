// The SLTG form of a type library (what the older tools write): a header with a chain
// of blocks, one per type info and the library block last; the library block holds the
// library's attributes, a record per type info (name, GUID, help) and the offset of the
// name table. Each type info block has a header, an optional table of references, the
// member records (implemented interfaces, functions, variables) with their type words,
// and a tail with the counts and the offsets of each group.
//
// Points the public notes on the form leave open, settled here:
//  * a type's help string is a counted string in the extra bytes of its library record,
//    a member's help string a name-table offset (0xFFFF: none);
//  * an implemented interface names its reference by the reference's index times four,
//    as type words do;
//  * a module's DLL name and entry points are not read (no layout is documented);
//  * references into stdole2 are named for the types a library derives from (IUnknown,
//    IDispatch, IEnumVARIANT); other imported types stay unnamed.
// Every offset is checked against its block; chains only go forward or are bounded by
// their counts, so a lying file ends in bounded time.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/typelib/TypeLib.h"

namespace platform::typelib {

namespace {

constexpr uint32_t kMagic = 0x47544C53;
constexpr uint64_t kHeaderSize = 0x24;
constexpr uint64_t kBlockEntrySize = 8;
constexpr uint64_t kMagicSize = 13;  // 01 "CompObj" 00 "dir" 00
constexpr uint64_t kIndexSize = 11;
constexpr uint64_t kTypeHeaderSize = 0x22;
constexpr uint64_t kMemberHeaderSize = 9;
constexpr uint64_t kTailSize = 0x36;
constexpr uint64_t kImplSize = 0x16;
constexpr uint16_t kNone = 0xFFFF;
constexpr int kMaxTypeDepth = 32;
constexpr size_t kMaxName = 1024;
constexpr uint32_t kStdOleData1 = 0x00020430;

struct Block {
  uint64_t offset = 0;
  uint64_t length = 0;
  std::string index;
};

struct OtherInfo {
  std::string index;
  uint16_t name = kNone;
  std::string doc;
  uint32_t helpContext = 0;
  Guid guid;
};

struct Tail {
  uint16_t cFuncs = 0, cVars = 0, cImplTypes = 0;
  uint16_t funcsOff = kNone, varsOff = kNone, implsOff = kNone;
  uint16_t aliasVt = kNone, simpleAlias = 0;
  uint16_t cbSizeInstance = 0, cbAlignment = 0, cbSizeVft = 0;
};

class SltgReader {
 public:
  explicit SltgReader(ByteView bytes) : b_(bytes) {}
  std::optional<TypeLibData> Read(std::string* why);

 private:
  void Problem(std::string text) {
    if (std::find(out_.problems.begin(), out_.problems.end(), text) == out_.problems.end())
      out_.problems.push_back(std::move(text));
  }
  std::string NameAt(uint16_t offset) const {
    if (!haveNames_ || offset == kNone) return {};
    return b_.ReadCString(names_ + offset, kMaxName);
  }
  // A counted string (length word, then the bytes; 0xFFFF for none) at at; advances at.
  bool Counted(uint64_t& at, std::string* text) const;
  bool ReadLibrary(const Block& lib, std::vector<OtherInfo>& others);
  void ReadRefs(ByteView block, uint64_t at, std::vector<uint32_t>& table);
  void ReadTypeInfo(const Block& block, const OtherInfo& other);
  // The type described by the words at at in the member data; first, the flags word.
  TypeDesc Type(ByteView mem, uint64_t at, const std::vector<uint32_t>& refs, uint16_t* first);
  ElemDesc Elem(ByteView mem, uint64_t at, const std::vector<uint32_t>& refs);
  void Impls(ByteView mem, uint64_t at, const std::vector<uint32_t>& refs, TypeInfoRecord& r, bool oneOnly);
  void Funcs(ByteView mem, const Tail& t, const std::vector<uint32_t>& refs, TypeInfoRecord& r);
  void Vars(ByteView mem, const Tail& t, const std::vector<uint32_t>& refs, TypeInfoRecord& r);

  ByteView b_;
  TypeLibData out_;
  uint64_t names_ = 0;
  bool haveNames_ = false;
  uint32_t nextHref_ = 4;  // a reference of 0 would read as "none"
  size_t typeCount_ = 0;
  // Member records and parameters of all type infos together: chains may point back,
  // and blocks may share bytes, so the work is bounded by the file's size.
  uint64_t budget_ = 0;
  bool Spend(uint64_t n) {
    if (n > budget_) {
      Problem("the type infos hold more members than the file has room for");
      budget_ = 0;
      return false;
    }
    budget_ -= n;
    return true;
  }
};

bool SltgReader::Counted(uint64_t& at, std::string* text) const {
  uint16_t length = 0;
  if (!b_.Read(at, length)) return false;
  at += 2;
  if (length == kNone) return true;
  const uint8_t* p = b_.Ptr(at, length);
  if (!p) return false;
  if (text) text->assign(reinterpret_cast<const char*>(p), std::min<size_t>(length, kMaxName));
  at += length;
  return true;
}

bool SltgReader::ReadLibrary(const Block& lib, std::vector<OtherInfo>& others) {
  uint64_t at = lib.offset;
  uint16_t magic = 0, name = kNone, res06 = kNone;
  if (!b_.Read(at, magic) || magic != 0x51CC || !b_.Read(at + 4, name) || !b_.Read(at + 6, res06)) {
    Problem("the library block has no library header");
    return false;
  }
  at += 8;
  if (res06 != kNone) at += res06;  // a text the readers skip
  std::string helpFile;
  if (!Counted(at, &out_.doc.docString) || !Counted(at, &helpFile)) {
    Problem("the library block's help texts run past the file");
    return false;
  }
  out_.doc.helpFile = helpFile;
  uint32_t helpContext = 0, reserved = 0;
  uint16_t syskind = 0, lcid = 0, flags = 0, major = 0, minor = 0;
  const uint8_t* g = b_.Ptr(at + 18, 16);
  if (!b_.Read(at, helpContext) || !b_.Read(at + 4, syskind) || !b_.Read(at + 6, lcid) || !b_.Read(at + 8, reserved) ||
      !b_.Read(at + 12, flags) || !b_.Read(at + 14, major) || !b_.Read(at + 16, minor) || !g) {
    Problem("the library block runs past the file");
    return false;
  }
  out_.doc.helpContext = helpContext;
  out_.attr.syskind = static_cast<uint8_t>(syskind);
  out_.attr.lcid = lcid;
  out_.attr.wLibFlags = flags;
  out_.attr.wMajorVerNum = major;
  out_.attr.wMinorVerNum = minor;
  out_.attr.guid = GuidFromBytes(g);
  at += 34 + 0x40;

  // A record per type info. Each begins with a word the readers skip (the count, then
  // the previous record's last word).
  for (size_t i = 0; i < typeCount_; ++i) {
    OtherInfo o;
    uint64_t p = at + 2;
    uint16_t extra = 0;
    if (!Counted(p, &o.index) || !Counted(p, nullptr) || !b_.Read(p + 2, o.name) || !b_.Read(p + 4, extra)) {
      Problem("the library's type info records run past the file");
      return false;
    }
    p += 6;
    if (extra >= 2) {
      uint64_t q = p;
      Counted(q, &o.doc);
    }
    p += extra;
    const uint8_t* guid = b_.Ptr(p + 8, 16);
    if (!b_.Read(p + 2, o.helpContext) || !guid) {
      Problem("the library's type info records run past the file");
      return false;
    }
    o.guid = GuidFromBytes(guid);
    others.push_back(std::move(o));
    at = p + 24;
  }
  // A word, then the name table's offset from the library block; the table itself
  // follows the help-string area (0x20 bytes longer when it holds a decoding table).
  uint32_t table = 0;
  if (!b_.Read(at + 2, table)) {
    Problem("the library block has no name table");
    return false;
  }
  uint64_t names = lib.offset + table;
  uint16_t kind = 0;
  if (b_.Read(names, kind) && kind == 0x0200) names += 0x20;
  names += 0x218;
  if (names >= b_.Size()) {
    Problem("the name table lies outside the file");
    return false;
  }
  names_ = names;
  haveNames_ = true;
  out_.doc.name = NameAt(name);
  return true;
}

void SltgReader::ReadRefs(ByteView block, uint64_t at, std::vector<uint32_t>& table) {
  uint8_t magic = 0;
  uint32_t number = 0;
  if (!block.Read(at, magic) || magic != 0xDF || !block.Read(at + 0x44, number)) {
    Problem("a type info's reference table is damaged");
    return;
  }
  const uint64_t count = number / 8;
  uint64_t p = at + 0x48 + uint64_t{number} + 7;
  if (!block.Contains(at + 0x48, number) || count > block.Size() / 2) {
    Problem("a type info's reference table runs past its block");
    return;
  }
  for (uint64_t i = 0; i < count; ++i) {
    uint16_t length = 0;
    const uint8_t* text = block.Read(p, length) ? block.Ptr(p + 2, length) : nullptr;
    if (!text || length > 255) {
      Problem("a type info's reference table runs past its block");
      return;
    }
    p += 2 + uint64_t{length};
    const std::string ref(reinterpret_cast<const char*>(text), length);
    unsigned lib = 0, index = 0;
    const uint32_t href = nextHref_;
    nextHref_ += 4;
    table.push_back(href);
    if (std::sscanf(ref.c_str(), "*\\R%x*#%x", &lib, &index) != 2) {
      Problem("a reference is not of the form *\\Rlib*#index");
      continue;
    }
    if (lib == 0xFFFF) {
      if (index < typeCount_) out_.localRefs.emplace_back(href, index);
      else Problem("a reference names a type info the library does not have");
      continue;
    }
    // "*\G{guid}#major.minor#lcid#file#" in the name table names the other library.
    ImportedType t;
    t.hreftype = href;
    const std::string library = NameAt(static_cast<uint16_t>(lib));
    unsigned d1 = 0;
    if (library.rfind("*\\G{", 0) == 0 && std::sscanf(library.c_str() + 4, "%8x", &d1) == 1 && d1 == kStdOleData1) {
      static constexpr const char* kStdOle[] = {nullptr, nullptr, nullptr, "IUnknown", "IDispatch", "IEnumVARIANT"};
      if (index < std::size(kStdOle) && kStdOle[index]) t.name = kStdOle[index];
    }
    out_.imports.push_back(std::move(t));
  }
}

TypeDesc SltgReader::Type(ByteView mem, uint64_t at, const std::vector<uint32_t>& refs, uint16_t* first) {
  TypeDesc root;
  TypeDesc* cur = &root;
  for (int step = 0; step < kMaxTypeDepth; ++step) {
    uint16_t word = 0;
    if (!mem.Read(at, word)) {
      Problem("a type description runs past its block");
      return root;
    }
    if (step == 0 && first) *first = word;
    if ((word & 0x0E00) == 0x0E00) {
      cur->vt = VT_PTR;
      cur->inner.emplace_back();
      cur = &cur->inner[0];
    }
    const uint16_t vt = word & 0x3F;
    switch (vt) {
      case VT_PTR:
        cur->vt = VT_PTR;
        cur->inner.emplace_back();
        cur = &cur->inner[0];
        at += 2;
        continue;
      case VT_USERDEFINED: {
        uint16_t ref = 0;
        cur->vt = VT_USERDEFINED;
        if (!mem.Read(at + 2, ref) || ref / 4u >= refs.size()) {
          Problem("a type names a reference its type info does not have");
          cur->hreftype = 0xFFFFFFFF;
        } else {
          cur->hreftype = refs[ref / 4u];
        }
        return root;
      }
      case VT_CARRAY: {
        uint16_t offset = 0;
        uint16_t dims = 0;
        cur->vt = VT_CARRAY;
        if (!mem.Read(at + 2, offset) || !mem.Read(offset, dims)) {
          Problem("an array description lies outside its block");
          cur->inner.emplace_back();
          return root;
        }
        for (uint16_t d = 0; d < dims; ++d) {
          uint32_t elements = 0;
          if (!mem.Read(uint64_t{offset} + 16 + 8 * uint64_t{d}, elements)) {
            Problem("an array description's dimensions run past its block");
            break;
          }
          cur->dims.push_back(elements);
        }
        cur->inner.emplace_back();
        cur = &cur->inner[0];
        at += 4;
        continue;
      }
      case VT_SAFEARRAY:
        cur->vt = VT_SAFEARRAY;
        cur->inner.emplace_back();
        cur = &cur->inner[0];
        at += 4;  // the word after is an offset the readers do not need
        continue;
      default: cur->vt = vt; return root;
    }
  }
  Problem("a type description nests too deep");
  return root;
}

ElemDesc SltgReader::Elem(ByteView mem, uint64_t at, const std::vector<uint32_t>& refs) {
  ElemDesc e;
  uint16_t w = 0;
  e.tdesc = Type(mem, at, refs, &w);
  if ((w & 0xC000) == 0xC000) e.wParamFlags = 0;
  else if (w & 0x8000) e.wParamFlags = 0x1 | 0x2;
  else if (w & 0x4000) e.wParamFlags = 0x2;
  else e.wParamFlags = 0x1;
  if (w & 0x2000) e.wParamFlags |= 0x4;
  if (w & 0x80) e.wParamFlags |= 0x8;
  return e;
}

void SltgReader::Impls(ByteView mem, uint64_t at, const std::vector<uint32_t>& refs, TypeInfoRecord& r, bool oneOnly) {
  // The list is chained by offsets that only go forward.
  while (true) {
    uint16_t magic = 0, next = 0, ref = 0;
    uint8_t flags = 0;
    if (!mem.Read(at, magic) || magic != 0x004A || !mem.Read(at + 2, next) || !mem.Read(at + 6, flags) ||
        !mem.Read(at + 10, ref) || !mem.Contains(at, kImplSize)) {
      Problem("an implemented interface's record lies outside its block");
      return;
    }
    if (!Spend(1)) return;
    if (ref / 4u < refs.size()) r.impls.push_back({refs[ref / 4u], flags});
    else Problem("an implemented interface names a reference its type info does not have");
    if (next == kNone || oneOnly || next <= at) return;
    at = next;
  }
}

void SltgReader::Funcs(ByteView mem, const Tail& t, const std::vector<uint32_t>& refs, TypeInfoRecord& r) {
  uint64_t at = t.funcsOff;
  for (uint16_t i = 0; i < t.cFuncs; ++i) {
    const uint8_t* f = mem.Ptr(at, 22);
    if (!f) {
      Problem("a function record runs past its block");
      return;
    }
    if (!Spend(1 + (f[16] >> 3))) break;
    FuncRecord fr;
    FuncDesc& d = fr.desc;
    const uint8_t magic = f[0];
    switch (magic & ~0x20) {
      case 0x4C: d.funckind = FUNC_PUREVIRTUAL; break;
      case 0xCB: d.funckind = FUNC_DISPATCH; break;
      case 0x8B: d.funckind = FUNC_STATIC; break;
      default: Problem("a function record of an unknown kind"); return;
    }
    const uint16_t next = LoadUnaligned<uint16_t>(f + 2);
    const uint16_t helpString = LoadUnaligned<uint16_t>(f + 12);
    const uint16_t argOff = LoadUnaligned<uint16_t>(f + 14);
    const uint8_t nacc = f[16], retnextopt = f[17];
    d.invkind = static_cast<InvokeKind>(f[1] >> 4);
    d.memid = LoadUnaligned<int32_t>(f + 6);
    d.callconv = nacc & 7;
    d.cParams = static_cast<int16_t>(nacc >> 3);
    d.cParamsOpt = static_cast<int16_t>((retnextopt & 0x7E) >> 1);
    d.oVft = LoadUnaligned<int16_t>(f + 20);
    if ((magic & 0x20) && mem.Contains(at, 24)) d.wFuncFlags = LoadUnaligned<uint16_t>(f + 22);
    d.elemdescFunc = Elem(mem, (retnextopt & 0x80) ? at + 18 : LoadUnaligned<uint16_t>(f + 18), refs);
    fr.names.push_back(NameAt(LoadUnaligned<uint16_t>(f + 4)));
    fr.doc.name = fr.names[0];
    fr.doc.docString = NameAt(helpString);
    fr.doc.helpFile = out_.doc.helpFile;
    uint64_t p = argOff;
    for (int16_t k = 0; k < d.cParams; ++k) {
      uint16_t name = 0;
      if (!mem.Read(p, name)) {
        Problem("a function's parameters run past its block");
        d.cParams = k;
        break;
      }
      // A name that points at its second letter has its type word inline; one that
      // points at its first has an offset to the type words (0xFFFF, 0xFFFE: unnamed).
      bool offset = name == 0xFFFE;
      std::string text;
      if (name != 0xFFFF && name != 0xFFFE) {
        const uint8_t before = haveNames_ ? b_.ReadOr<uint8_t>(names_ + name - 1, 0) : 0;
        offset = before != 0 && !std::isalnum(before) && before != '_';
        text = NameAt(static_cast<uint16_t>(offset ? name : name - 1));
      }
      uint16_t typeAt = 0;
      if (offset && !mem.Read(p + 2, typeAt)) {
        Problem("a function's parameters run past its block");
        d.cParams = k;
        break;
      }
      ElemDesc e = Elem(mem, offset ? uint64_t{typeAt} : p + 2, refs);
      if (d.cParams - k <= d.cParamsOpt) e.wParamFlags |= 0x10;
      d.params.push_back(std::move(e));
      fr.names.push_back(std::move(text));
      p += 4;
    }
    r.funcs.push_back(std::move(fr));
    if (next == kNone) break;
    at = next;
  }
  r.attr.cFuncs = static_cast<uint16_t>(r.funcs.size());
}

void SltgReader::Vars(ByteView mem, const Tail& t, const std::vector<uint32_t>& refs, TypeInfoRecord& r) {
  uint64_t at = t.varsOff;
  std::string previous;
  for (uint16_t i = 0; i < t.cVars; ++i) {
    const uint8_t* v = mem.Ptr(at, 18);
    if (!v || (v[0] != 0x0A && v[0] != 0x2A)) {
      Problem("a variable record runs past its block");
      break;
    }
    if (!Spend(1)) break;
    VarRecord vr;
    VarDesc& d = vr.desc;
    const uint8_t flags = v[1];
    const uint16_t next = LoadUnaligned<uint16_t>(v + 2);
    const uint16_t name = LoadUnaligned<uint16_t>(v + 4);
    const uint16_t byteOffs = LoadUnaligned<uint16_t>(v + 6);
    d.memid = LoadUnaligned<int32_t>(v + 10);
    vr.name = name == 0xFFFE ? previous : NameAt(name);
    d.elemdescVar = Elem(mem, (flags & 0x02) ? at + 8 : LoadUnaligned<uint16_t>(v + 8), refs);
    d.elemdescVar.wParamFlags = 0;
    if (flags & 0x40) {
      d.varkind = VAR_DISPATCH;
    } else if (flags & 0x10) {
      d.varkind = VAR_CONST;
      ConstValue value;
      value.vt = VT_I4;
      if (flags & 0x08) {
        value.integer = byteOffs;
      } else {
        const uint16_t vt = d.elemdescVar.tdesc.vt;
        if (vt == VT_BSTR || vt == VT_LPSTR || vt == VT_LPWSTR) {
          uint64_t p = byteOffs;
          uint16_t length = 0;
          const uint8_t* s = mem.Read(p, length) && length != kNone ? mem.Ptr(p + 2, length) : nullptr;
          value.vt = VT_BSTR;
          if (s) value.text.assign(reinterpret_cast<const char*>(s), std::min<size_t>(length, 4096));
        } else {
          int32_t x = 0;
          if (!mem.Read(byteOffs, x)) Problem("a constant's value lies outside its block");
          value.integer = x;
        }
      }
      d.value = value;
    } else {
      d.varkind = VAR_PERINSTANCE;
      d.oInst = byteOffs;
    }
    if (v[0] == 0x2A && mem.Contains(at, 20)) d.wVarFlags = LoadUnaligned<uint16_t>(v + 18);
    if (flags & 0x80) d.wVarFlags |= 0x1;  // readonly
    vr.doc.name = vr.name;
    vr.doc.docString = NameAt(LoadUnaligned<uint16_t>(v + 16));
    vr.doc.helpFile = out_.doc.helpFile;
    previous = vr.name;
    r.vars.push_back(std::move(vr));
    if (next == kNone) break;
    at = next;
  }
  r.attr.cVars = static_cast<uint16_t>(r.vars.size());
}

void SltgReader::ReadTypeInfo(const Block& block, const OtherInfo& other) {
  const ByteView blk(b_.Base() + block.offset, block.length);
  uint16_t magic = 0;
  uint32_t hrefTable = 0, elemTable = 0;
  uint8_t tf1 = 0, tf2 = 0, kind = 0;
  TypeInfoRecord r;
  r.doc.name = NameAt(other.name);
  r.attr.guid = other.guid;
  if (!blk.Read(0, magic) || magic != 0x0501 || !blk.Contains(0, kTypeHeaderSize)) {
    // Kept, so that references by index still find the type infos after it.
    Problem("a type info block has no type info header");
    out_.infos.push_back(std::move(r));
    return;
  }
  blk.Read(2, hrefTable);
  blk.Read(0x0A, elemTable);
  blk.Read(0x12, r.attr.wMajorVerNum);
  blk.Read(0x14, r.attr.wMinorVerNum);
  blk.Read(0x1A, tf1);
  blk.Read(0x1B, tf2);
  blk.Read(0x1D, kind);
  if (kind > TKIND_UNION) {
    Problem("a type info of an unknown kind");
    out_.infos.push_back(std::move(r));
    return;
  }
  TypeAttr& a = r.attr;
  a.typekind = static_cast<TypeKind>(kind);
  a.wTypeFlags = static_cast<uint16_t>((tf1 >> 3) | (tf2 << 5));
  a.guid = other.guid;
  a.lcid = out_.attr.lcid;
  r.doc.name = NameAt(other.name);
  r.doc.docString = other.doc;
  r.doc.helpContext = other.helpContext;
  r.doc.helpFile = out_.doc.helpFile;

  std::vector<uint32_t> refs;
  if (hrefTable != 0xFFFFFFFF) ReadRefs(blk, hrefTable, refs);

  uint32_t extra = 0;
  const uint64_t memAt = uint64_t{elemTable} + kMemberHeaderSize;
  const uint8_t* tail = blk.Read(uint64_t{elemTable} + 5, extra) ? blk.Ptr(memAt + extra, kTailSize) : nullptr;
  if (!tail) {
    Problem("a type info's members run past its block");
  } else {
    auto word = [&](int at) { return LoadUnaligned<uint16_t>(tail + at); };
    Tail t;
    t.cFuncs = word(0x00);
    t.cVars = word(0x02);
    t.cImplTypes = word(0x04);
    t.funcsOff = word(0x08);
    t.varsOff = word(0x0A);
    t.implsOff = word(0x0C);
    t.aliasVt = word(0x14);
    t.simpleAlias = word(0x1C);
    a.cbSizeInstance = word(0x20);
    a.cbAlignment = word(0x22);
    a.cbSizeVft = word(0x28);
    const ByteView mem(blk.Base() + memAt, extra);
    uint16_t first = 0;
    const bool impls = mem.Read(0, first) && first == 0x004A;
    switch (a.typekind) {
      case TKIND_ENUM:
      case TKIND_RECORD:
      case TKIND_UNION:
        if (t.varsOff != kNone) Vars(mem, t, refs, r);
        break;
      case TKIND_INTERFACE:
        if (impls) Impls(mem, 0, refs, r, true);
        if (t.funcsOff != kNone) Funcs(mem, t, refs, r);
        break;
      case TKIND_DISPATCH:
        if (impls) Impls(mem, 0, refs, r, true);
        if (t.varsOff != kNone) Vars(mem, t, refs, r);
        if (t.funcsOff != kNone) Funcs(mem, t, refs, r);
        break;
      case TKIND_COCLASS:
        if (impls) Impls(mem, 0, refs, r, false);
        break;
      case TKIND_MODULE:
        if (t.varsOff != kNone) Vars(mem, t, refs, r);
        if (t.funcsOff != kNone) Funcs(mem, t, refs, r);
        break;
      case TKIND_ALIAS:
        if (t.simpleAlias) a.tdescAlias.vt = t.aliasVt & 0x3F;
        else a.tdescAlias = Type(mem, t.aliasVt, refs, nullptr);
        break;
    }
  }
  a.cFuncs = static_cast<uint16_t>(r.funcs.size());
  a.cVars = static_cast<uint16_t>(r.vars.size());
  a.cImplTypes = static_cast<uint16_t>(r.impls.size());
  out_.infos.push_back(std::move(r));
}

std::optional<TypeLibData> SltgReader::Read(std::string* why) {
  uint32_t magic = 0;
  uint16_t fileBlocks = 0, indexSize = 0, firstBlock = 0;
  if (!b_.Read(0, magic) || magic != kMagic || !b_.Read(4, fileBlocks) || !b_.Read(8, indexSize) ||
      !b_.Read(0x0A, firstBlock) || fileBlocks < 2) {
    if (why) *why = "the SLTG header is incomplete";
    return std::nullopt;
  }
  const uint64_t entries = fileBlocks - 1u;
  const uint64_t magicAt = kHeaderSize + entries * kBlockEntrySize;
  const uint8_t* m = b_.Ptr(magicAt, kMagicSize);
  if (!m || std::memcmp(m, "\x01" "CompObj\0dir\0", kMagicSize) != 0) {
    if (why) *why = "the SLTG block list lies outside the file";
    return std::nullopt;
  }
  typeCount_ = fileBlocks - 2u;
  out_.format = "SLTG";
  budget_ = b_.Size() / 4 + 64;  // no record or parameter is shorter than four bytes
  // The index strings: the header gives their size; older files have eleven bytes each.
  const uint64_t index = indexSize >= kMagicSize ? indexSize : kMagicSize + typeCount_ * kIndexSize;
  uint64_t at = magicAt + index + 9;

  // The blocks lie in the order of their chain; the last one is the library's.
  std::vector<Block> blocks;
  std::vector<bool> seen(entries, false);
  uint64_t order = firstBlock;
  while (order >= 1 && order <= entries && !seen[order - 1]) {
    seen[order - 1] = true;
    const uint64_t e = kHeaderSize + (order - 1) * kBlockEntrySize;
    const uint32_t length = b_.ReadOr<uint32_t>(e, 0);
    const uint16_t name = b_.ReadOr<uint16_t>(e + 4, 0);
    const uint16_t next = b_.ReadOr<uint16_t>(e + 6, 0);
    if (!b_.Contains(at, length)) {
      Problem("a block runs past the end of the file");
      break;
    }
    blocks.push_back({at, length, b_.ReadCString(magicAt + name, 64)});
    at += length;
    if (next == 0) break;
    order = next;
  }
  if (blocks.empty()) {
    if (why) *why = "the SLTG block list lies outside the file";
    return std::nullopt;
  }
  // A short chain holds fewer type infos than the header counts.
  if (blocks.size() - 1 < typeCount_) {
    Problem("the block chain holds fewer type infos than the header counts");
    typeCount_ = blocks.size() - 1;
  }
  std::vector<OtherInfo> others;
  if (!ReadLibrary(blocks.back(), others)) {
    if (why) *why = out_.problems.empty() ? "the library block cannot be read" : out_.problems.back();
    return std::nullopt;
  }
  for (size_t i = 0; i < others.size() && i + 1 < blocks.size(); ++i) {
    if (others[i].index != blocks[i].index) Problem("a type info's index string does not match its block's");
    ReadTypeInfo(blocks[i], others[i]);
  }
  return std::move(out_);
}

}  // namespace

std::optional<TypeLibData> ReadSltgTypeLib(ByteView bytes, std::string* why) { return SltgReader(bytes).Read(why); }

}  // namespace platform::typelib
