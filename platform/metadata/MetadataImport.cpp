/*
 * Answers metadata queries over tables parsed by MetadataTables: the properties of types, members,
 * parameters, attributes and assemblies, and enumerations of their tokens. Member lists come from
 * the run columns of parent rows (FieldList, MethodList and the map lists), read through the Ptr
 * tables when those have rows, and owners are found by a binary search over the same columns.
 * Lookups by a key column go through sorted row indexes that RowsWhere builds on first use and
 * caches per table and column, as ListOwner caches the inverse of each pointer table. The property
 * getters validate the token with CheckToken, read cells directly, and record the first heap or
 * coded-index failure with Keep while still filling the remaining fields.
 */
#include "platform/metadata/MetadataImport.h"

#include <algorithm>

namespace platform::metadata {
namespace {

// Column numbers, in the order of each table's schema.
namespace col {
constexpr unsigned kModuleName = 1, kModuleMvid = 2;
constexpr unsigned kTypeRefScope = 0, kTypeRefName = 1, kTypeRefNamespace = 2;
constexpr unsigned kTypeDefFlags = 0, kTypeDefName = 1, kTypeDefNamespace = 2, kTypeDefExtends = 3,
                   kTypeDefFieldList = 4, kTypeDefMethodList = 5;
constexpr unsigned kFieldFlags = 0, kFieldName = 1, kFieldSignature = 2;
constexpr unsigned kMethodRva = 0, kMethodImplFlags = 1, kMethodFlags = 2, kMethodName = 3, kMethodSignature = 4,
                   kMethodParamList = 5;
constexpr unsigned kParamFlags = 0, kParamSequence = 1, kParamName = 2;
constexpr unsigned kInterfaceImplClass = 0, kInterfaceImplInterface = 1;
constexpr unsigned kMemberRefClass = 0, kMemberRefName = 1, kMemberRefSignature = 2;
constexpr unsigned kConstantType = 0, kConstantParent = 1, kConstantValue = 2;
constexpr unsigned kCustomAttributeParent = 0, kCustomAttributeType = 1, kCustomAttributeValue = 2;
constexpr unsigned kFieldMarshalParent = 0, kFieldMarshalNativeType = 1;
constexpr unsigned kDeclSecurityAction = 0, kDeclSecurityParent = 1, kDeclSecurityPermissionSet = 2;
constexpr unsigned kStandAloneSigSignature = 0;
constexpr unsigned kEventMapParent = 0, kEventMapList = 1;
constexpr unsigned kEventFlags = 0, kEventName = 1, kEventType = 2;
constexpr unsigned kPropertyMapParent = 0, kPropertyMapList = 1;
constexpr unsigned kPropertyFlags = 0, kPropertyName = 1, kPropertyType = 2;
constexpr unsigned kSemanticsSemantic = 0, kSemanticsMethod = 1, kSemanticsAssociation = 2;
constexpr unsigned kMethodImplClass = 0, kMethodImplBody = 1, kMethodImplDeclaration = 2;
constexpr unsigned kModuleRefName = 0;
constexpr unsigned kTypeSpecSignature = 0;
constexpr unsigned kImplMapFlags = 0, kImplMapMember = 1, kImplMapName = 2, kImplMapScope = 3;
constexpr unsigned kFieldRvaRva = 0, kFieldRvaField = 1;
// Major is followed by minor, build and revision in columns 2 to 4, which GetAssemblyProps reads
// as kAssemblyMajor + 1 to + 3.
constexpr unsigned kAssemblyHashAlg = 0, kAssemblyMajor = 1, kAssemblyFlags = 5, kAssemblyPublicKey = 6,
                   kAssemblyName = 7, kAssemblyLocale = 8;
constexpr unsigned kAssemblyRefMajor = 0, kAssemblyRefFlags = 4, kAssemblyRefPublicKey = 5, kAssemblyRefName = 6,
                   kAssemblyRefLocale = 7, kAssemblyRefHash = 8;
constexpr unsigned kFileFlags = 0, kFileName = 1, kFileHash = 2;
constexpr unsigned kExportedTypeFlags = 0, kExportedTypeId = 1, kExportedTypeName = 2, kExportedTypeNamespace = 3,
                   kExportedTypeImplementation = 4;
constexpr unsigned kManifestOffset = 0, kManifestFlags = 1, kManifestName = 2, kManifestImplementation = 3;
constexpr unsigned kNestedClassNested = 0, kNestedClassEnclosing = 1;
constexpr unsigned kMethodSpecMethod = 0, kMethodSpecInstantiation = 1;
}  // namespace col

// Row 1 of TypeDef is the module's global type: a typeDef or parent of 0 stands for it in
// EnumFields, EnumMethods and EnumMemberRefs, and EnumTypeDefs leaves it out.
constexpr uint32_t kGlobalType = Token(kTypeDef, 1);

// Example: "System" and "String" give "System.String"; an empty namespace gives the bare name.
std::string JoinName(std::string_view ns, std::string_view name) {
  if (ns.empty()) return std::string(name);
  std::string s;
  s.reserve(ns.size() + 1 + name.size());
  s.append(ns).append(".").append(name);
  return s;
}

// The first failure of a series of reads wins.
void Keep(HResult& status, HResult r) {
  if (status == kOk && r != kOk) status = r;
}

}  // namespace

// Converts UTF-16 to UTF-8, one to four bytes per code point. A high surrogate followed by a low
// one joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written
// as four bytes. A surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  // Only a lower bound; non-ASCII text grows past it.
  out.reserve(text.size());
  auto put = [&](uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      put(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(c);
    }
  }
  return out;
}

// Tokens of every readable row, from rid 1 up; an absent or unreadable table gives an empty list.
std::vector<uint32_t> MetadataImport::AllRows(unsigned table) const {
  std::vector<uint32_t> v(md_.RowCount(table));
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = Token(static_cast<uint8_t>(table), i + 1);
  return v;
}

std::vector<uint32_t> MetadataImport::EnumTypeDefs() const {
  std::vector<uint32_t> v = AllRows(kTypeDef);
  // Drops row 1, the global type.
  if (!v.empty()) v.erase(v.begin());
  return v;
}

std::vector<uint32_t> MetadataImport::EnumUserStrings() const {
  std::vector<uint32_t> v;
  ByteView heap = md_.UserStringsHeap();
  // Offset 0 is the empty string every heap starts with.
  uint64_t at = 1;
  // Stops at the end of the heap or where the offset no longer fits the 24-bit rid of a token.
  while (at < heap.Size() && at <= 0x00FFFFFF) {
    auto e = MetadataTables::HeapEntryAt(heap, static_cast<uint32_t>(at));
    if (!e) break;
    // Zero-length entries get no token, but the walk still steps over their header.
    if (e->data.Size() > 0) v.push_back(kTokenUserString | static_cast<uint32_t>(at));
    at += e->headerSize + e->data.Size();
  }
  return v;
}

// Lists the child tokens owned by one parent row. The parent's column holds the first position of
// its run, and the run ends where the next parent row's run starts, or just past the last position
// for the last parent row. When the pointer table has rows, positions are pointer rows whose
// column 0 names the child; otherwise they are child rids. Example: TypeDef row 2 with FieldList
// 4, row 3 with FieldList 7, and 9 Field rows: row 2 owns fields 4 to 6, row 3 owns 7 to 9.
std::vector<uint32_t> MetadataImport::ListOf(unsigned parent, uint32_t rid, unsigned column, unsigned child,
                                             unsigned pointer) const {
  std::vector<uint32_t> v;
  if (!md_.ValidRow(parent, rid)) return v;
  uint32_t viaPointer = md_.RowCount(pointer);
  uint64_t count = viaPointer ? viaPointer : md_.RowCount(child);
  uint64_t start = md_.CellUnchecked(parent, rid, column);
  uint64_t end = rid < md_.RowCount(parent) ? md_.CellUnchecked(parent, rid + 1, column) : count + 1;
  // Clamps the run into 1..count, so a start of 0 or an end past the table reads nothing outside
  // it; a start at or past the end gives an empty list.
  start = std::max<uint64_t>(start, 1);
  end = std::min<uint64_t>(end, count + 1);
  for (uint64_t pos = start; pos < end; ++pos) {
    uint32_t member = viaPointer ? md_.CellUnchecked(pointer, static_cast<uint32_t>(pos), 0) : static_cast<uint32_t>(pos);
    // Positions whose child rid is not a readable row are skipped.
    if (md_.ValidRow(child, member)) v.push_back(Token(static_cast<uint8_t>(child), member));
  }
  return v;
}

// Finds the parent row whose run contains a child rid, or 0 when none does. With a pointer table,
// the child rid is first turned into its position in that table.
uint32_t MetadataImport::ListOwner(unsigned parent, unsigned column, unsigned child, unsigned pointer,
                                   uint32_t childRid) const {
  if (!md_.ValidRow(child, childRid)) return 0;
  uint32_t pos = childRid;
  if (uint32_t n = md_.RowCount(pointer)) {
    auto [it, fresh] = pointerInverse_.try_emplace(pointer);
    // Built on the first query for this pointer table: entry m holds the first pointer row naming
    // child m, 0 where none does; later duplicates are ignored and values past the child table are
    // skipped.
    if (fresh) {
      it->second.assign(md_.RowCount(child) + 1, 0);
      for (uint32_t p = 1; p <= n; ++p) {
        uint32_t m = md_.CellUnchecked(pointer, p, 0);
        if (m < it->second.size() && it->second[m] == 0) it->second[m] = p;
      }
    }
    pos = it->second[childRid];
    if (pos == 0) return 0;
  }
  // The last parent row whose list starts at or before pos owns it; lists ascend.
  uint32_t lo = 1, hi = md_.RowCount(parent) + 1;
  // Binary search over rows 1..n for the first row whose start exceeds pos; the row before it is
  // the owner. Example: starts 1, 4, 7 and pos 5: row 3 is the first above 5, so row 2 owns it.
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (md_.CellUnchecked(parent, mid, column) <= pos)
      lo = mid + 1;
    else
      hi = mid;
  }
  uint32_t owner = lo - 1;
  // 0 when pos lies before the first row's start.
  if (owner == 0) return 0;
  // Rechecks through ListOf, so a pos past the clamped end of the owner's run, or one whose child
  // is unreadable, gives 0 instead of a wrong owner.
  auto members = ListOf(parent, owner, column, child, pointer);
  for (uint32_t t : members)
    if (RidOf(t) == childRid) return owner;
  return 0;
}

// Rids of the rows whose column equals value, in rid order. On the first call for a table and
// column it sorts all rids by that cell and caches the order in indexes_; each later call is a
// binary search. The stable sort keeps equal cells in rid order, so callers that take rows[0] get
// the lowest rid.
std::vector<uint32_t> MetadataImport::RowsWhere(unsigned table, unsigned column, uint32_t value) const {
  std::vector<uint32_t> rows;
  uint32_t n = md_.RowCount(table);
  if (n == 0) return rows;
  auto [it, fresh] = indexes_.try_emplace({table, column});
  std::vector<uint32_t>& index = it->second;
  if (fresh) {
    index.resize(n);
    for (uint32_t i = 0; i < n; ++i) index[i] = i + 1;
    std::stable_sort(index.begin(), index.end(), [&](uint32_t a, uint32_t b) {
      return md_.CellUnchecked(table, a, column) < md_.CellUnchecked(table, b, column);
    });
  }
  auto lo = std::lower_bound(index.begin(), index.end(), value,
                             [&](uint32_t rid, uint32_t v) { return md_.CellUnchecked(table, rid, column) < v; });
  // Walks the run of equal cells from the first match.
  for (auto p = lo; p != index.end() && md_.CellUnchecked(table, *p, column) == value; ++p) rows.push_back(*p);
  return rows;
}

// Turns a token into the raw cell value of a coded index of this kind: the rid shifted left by the
// tag width, or-ed with the tag of the token's table. Example: with a 2-bit tag and the table at
// tag 1, rid 5 gives 5 << 2 | 1 = 21. A table the kind cannot name, or a value past 32 bits, gives
// 0xFFFFFFFF, so a RowsWhere search on it finds nothing.
uint32_t MetadataImport::EncodeCoded(CodedIndex kind, uint32_t token) const {
  const CodedDef& d = CodedSchema(kind);
  for (unsigned tag = 0; tag < d.count; ++tag) {
    if (d.tables[tag] != TableOf(token)) continue;
    uint64_t v = uint64_t{RidOf(token)} << d.tagBits | tag;
    return v <= 0xFFFFFFFF ? static_cast<uint32_t>(v) : 0xFFFFFFFF;
  }
  return 0xFFFFFFFF;  // matches no cell of a two-byte column, and no sane four-byte one
}

// kInvalidArg for a token of another table, kRecordNotFound for a rid outside the readable rows.
// The callers' if (HResult hr = ...) form returns on anything but kOk, so kOk converts to false.
HResult MetadataImport::CheckToken(uint32_t token, unsigned table) const {
  if (TableOf(token) != table) return kInvalidArg;
  return md_.ValidRow(table, RidOf(token)) ? kOk : kRecordNotFound;
}

// Str and BlobOf take a row the caller has checked and give kFileCorrupt when the heap offset in
// the cell lies outside its heap.
HResult MetadataImport::Str(unsigned table, uint32_t rid, unsigned column, std::string& out) const {
  auto s = md_.String(md_.CellUnchecked(table, rid, column));
  if (!s) return kFileCorrupt;
  out.assign(*s);
  return kOk;
}

HResult MetadataImport::BlobOf(unsigned table, uint32_t rid, unsigned column, ByteView& out) const {
  auto b = md_.Blob(md_.CellUnchecked(table, rid, column));
  if (!b) return kFileCorrupt;
  out = *b;
  return kOk;
}

// Reads the Constant row whose parent is the given field, parameter or property. No row leaves out
// untouched and still returns kOk. The type column keeps only its low byte.
HResult MetadataImport::Constant(uint32_t parent, ConstantValue& out) const {
  auto rows = RowsWhere(kConstant, col::kConstantParent, EncodeCoded(CodedIndex::HasConstant, parent));
  if (rows.empty()) return kOk;
  out.type = md_.CellUnchecked(kConstant, rows[0], col::kConstantType) & 0xFF;
  return BlobOf(kConstant, rows[0], col::kConstantValue, out.value);
}

// Sorts the MethodSemantics rows of an event or property into slots by their semantic bits: setter
// or AddOn to first, getter or RemoveOn to second, 0x20 to fire, anything else to others. Bits are
// tested in that order, so a row with several bits fills only the first matching slot, and a later
// row for the same slot overwrites an earlier one. Slots with no row keep what the caller put
// there; the status is always kOk.
HResult MetadataImport::Semantics(uint32_t association, uint32_t& first, uint32_t& second, uint32_t& fire,
                                  std::vector<uint32_t>& others) const {
  auto rows = RowsWhere(kMethodSemantics, col::kSemanticsAssociation, EncodeCoded(CodedIndex::HasSemantics, association));
  for (uint32_t r : rows) {
    uint32_t semantic = md_.CellUnchecked(kMethodSemantics, r, col::kSemanticsSemantic);
    uint32_t method = Token(kMethod, md_.CellUnchecked(kMethodSemantics, r, col::kSemanticsMethod));
    if (semantic & (0x01 | 0x08)) first = method;  // Setter, AddOn
    else if (semantic & (0x02 | 0x10)) second = method;  // Getter, RemoveOn
    else if (semantic & 0x20) fire = method;
    else others.push_back(method);
  }
  return kOk;
}

std::vector<uint32_t> MetadataImport::EnumFields(uint32_t typeDef) const {
  if (typeDef == 0) typeDef = kGlobalType;
  if (TableOf(typeDef) != kTypeDef) return {};
  return ListOf(kTypeDef, RidOf(typeDef), col::kTypeDefFieldList, kField, kFieldPtr);
}

std::vector<uint32_t> MetadataImport::EnumMethods(uint32_t typeDef) const {
  if (typeDef == 0) typeDef = kGlobalType;
  if (TableOf(typeDef) != kTypeDef) return {};
  return ListOf(kTypeDef, RidOf(typeDef), col::kTypeDefMethodList, kMethod, kMethodPtr);
}

// Methods come first, then fields, in one list.
std::vector<uint32_t> MetadataImport::EnumMembers(uint32_t typeDef) const {
  auto v = EnumMethods(typeDef);
  auto f = EnumFields(typeDef);
  v.insert(v.end(), f.begin(), f.end());
  return v;
}

std::vector<uint32_t> MetadataImport::EnumParams(uint32_t method) const {
  if (TableOf(method) != kMethod) return {};
  return ListOf(kMethod, RidOf(method), col::kMethodParamList, kParam, kParamPtr);
}

std::vector<uint32_t> MetadataImport::EnumEvents(uint32_t typeDef) const {
  if (TableOf(typeDef) != kTypeDef || RidOf(typeDef) == 0) return {};
  // Only the first EventMap row for the type is used; a type with none has no events.
  auto maps = RowsWhere(kEventMap, col::kEventMapParent, RidOf(typeDef));
  if (maps.empty()) return {};
  return ListOf(kEventMap, maps[0], col::kEventMapList, kEvent, kEventPtr);
}

std::vector<uint32_t> MetadataImport::EnumProperties(uint32_t typeDef) const {
  if (TableOf(typeDef) != kTypeDef || RidOf(typeDef) == 0) return {};
  auto maps = RowsWhere(kPropertyMap, col::kPropertyMapParent, RidOf(typeDef));
  if (maps.empty()) return {};
  return ListOf(kPropertyMap, maps[0], col::kPropertyMapList, kProperty, kPropertyPtr);
}

std::vector<uint32_t> MetadataImport::EnumInterfaceImpls(uint32_t typeDef) const {
  std::vector<uint32_t> v;
  if (TableOf(typeDef) != kTypeDef || RidOf(typeDef) == 0) return v;
  // The Class column is a plain TypeDef rid, so the rid itself is the key rather than a coded
  // value.
  for (uint32_t r : RowsWhere(kInterfaceImpl, col::kInterfaceImplClass, RidOf(typeDef)))
    v.push_back(Token(kInterfaceImpl, r));
  return v;
}

std::vector<std::pair<uint32_t, uint32_t>> MetadataImport::EnumMethodImpls(uint32_t typeDef) const {
  std::vector<std::pair<uint32_t, uint32_t>> v;
  if (TableOf(typeDef) != kTypeDef || RidOf(typeDef) == 0) return v;
  for (uint32_t r : RowsWhere(kMethodImpl, col::kMethodImplClass, RidOf(typeDef))) {
    // Each pair is body then declaration; an unused tag decodes as 0.
    auto body = MetadataTables::DecodeCoded(CodedIndex::MethodDefOrRef, md_.CellUnchecked(kMethodImpl, r, col::kMethodImplBody));
    auto decl = MetadataTables::DecodeCoded(CodedIndex::MethodDefOrRef,
                                            md_.CellUnchecked(kMethodImpl, r, col::kMethodImplDeclaration));
    v.emplace_back(body.value_or(0), decl.value_or(0));
  }
  return v;
}

std::vector<uint32_t> MetadataImport::EnumMethodSemantics(uint32_t method) const {
  std::vector<uint32_t> v;
  if (TableOf(method) != kMethod || RidOf(method) == 0) return v;
  for (uint32_t r : RowsWhere(kMethodSemantics, col::kSemanticsMethod, RidOf(method))) {
    auto a = MetadataTables::DecodeCoded(CodedIndex::HasSemantics,
                                         md_.CellUnchecked(kMethodSemantics, r, col::kSemanticsAssociation));
    // Keeps each nonzero association once, in order of first appearance.
    if (a && *a && std::find(v.begin(), v.end(), *a) == v.end()) v.push_back(*a);
  }
  return v;
}

std::vector<uint32_t> MetadataImport::EnumMemberRefs(uint32_t parent) const {
  std::vector<uint32_t> v;
  if (parent == 0) parent = kGlobalType;
  for (uint32_t r : RowsWhere(kMemberRef, col::kMemberRefClass, EncodeCoded(CodedIndex::MemberRefParent, parent)))
    v.push_back(Token(kMemberRef, r));
  return v;
}

// With owner 0 every CustomAttribute row is taken; otherwise the rows whose parent coded index
// names owner. A nonzero type keeps only attributes whose constructor belongs to that type: a
// MethodDef constructor's owner comes from OwnerOfMember, a MemberRef's from its class column
// decoded as MemberRefParent. A constructor whose owner cannot be found yields 0 and is dropped.
std::vector<uint32_t> MetadataImport::EnumCustomAttributes(uint32_t owner, uint32_t type) const {
  std::vector<uint32_t> rows;
  if (owner == 0) {
    for (uint32_t r = 1; r <= md_.RowCount(kCustomAttribute); ++r) rows.push_back(r);
  } else {
    rows = RowsWhere(kCustomAttribute, col::kCustomAttributeParent, EncodeCoded(CodedIndex::HasCustomAttribute, owner));
  }
  std::vector<uint32_t> v;
  for (uint32_t r : rows) {
    if (type != 0) {
      auto ctor = MetadataTables::DecodeCoded(CodedIndex::CustomAttributeType,
                                              md_.CellUnchecked(kCustomAttribute, r, col::kCustomAttributeType));
      uint32_t ctorType = 0;
      if (ctor && TableOf(*ctor) == kMethod) ctorType = OwnerOfMember(*ctor);
      if (ctor && TableOf(*ctor) == kMemberRef && md_.ValidToken(*ctor))
        ctorType = MetadataTables::DecodeCoded(CodedIndex::MemberRefParent,
                                               md_.CellUnchecked(kMemberRef, RidOf(*ctor), col::kMemberRefClass))
                       .value_or(0);
      if (ctorType != type) continue;
    }
    v.push_back(Token(kCustomAttribute, r));
  }
  return v;
}

// Owner 0 takes every DeclSecurity row; action 0 keeps any action.
std::vector<uint32_t> MetadataImport::EnumPermissionSets(uint32_t owner, uint32_t action) const {
  std::vector<uint32_t> rows;
  if (owner == 0) {
    for (uint32_t r = 1; r <= md_.RowCount(kDeclSecurity); ++r) rows.push_back(r);
  } else {
    rows = RowsWhere(kDeclSecurity, col::kDeclSecurityParent, EncodeCoded(CodedIndex::HasDeclSecurity, owner));
  }
  std::vector<uint32_t> v;
  for (uint32_t r : rows)
    if (action == 0 || md_.CellUnchecked(kDeclSecurity, r, col::kDeclSecurityAction) == action)
      v.push_back(Token(kDeclSecurity, r));
  return v;
}

// The owning TypeDef of a field, method, event or property, or 0 for other tables and for members
// no run contains. Fields and methods are found in the TypeDef runs; events and properties in the
// map runs, whose Parent column then gives the TypeDef rid.
uint32_t MetadataImport::OwnerOfMember(uint32_t token) const {
  uint32_t rid = RidOf(token);
  switch (TableOf(token)) {
    case kField:
      if (uint32_t r = ListOwner(kTypeDef, col::kTypeDefFieldList, kField, kFieldPtr, rid)) return Token(kTypeDef, r);
      return 0;
    case kMethod:
      if (uint32_t r = ListOwner(kTypeDef, col::kTypeDefMethodList, kMethod, kMethodPtr, rid)) return Token(kTypeDef, r);
      return 0;
    case kEvent:
      if (uint32_t r = ListOwner(kEventMap, col::kEventMapList, kEvent, kEventPtr, rid))
        return Token(kTypeDef, md_.CellUnchecked(kEventMap, r, col::kEventMapParent));
      return 0;
    case kProperty:
      if (uint32_t r = ListOwner(kPropertyMap, col::kPropertyMapList, kProperty, kPropertyPtr, rid))
        return Token(kTypeDef, md_.CellUnchecked(kPropertyMap, r, col::kPropertyMapParent));
      return 0;
    default:
      return 0;
  }
}

// Reads module row 1, its name and MVID. A bad GUID index only sets kFileCorrupt when the name
// read succeeded, since Keep lets the first failure stand.
HResult MetadataImport::GetScopeProps(ScopeProps& out) const {
  if (!md_.ValidRow(kModule, 1)) return kRecordNotFound;
  HResult hr = Str(kModule, 1, col::kModuleName, out.name);
  auto g = md_.Guid(md_.CellUnchecked(kModule, 1, col::kModuleMvid));
  if (g) out.mvid = *g;
  else Keep(hr, kFileCorrupt);
  return hr;
}

// The name is namespace and name joined; a string that cannot be read contributes "" and makes the
// status kFileCorrupt, while flags and base type are still filled. A null Extends decodes to 0.
HResult MetadataImport::GetTypeDefProps(uint32_t token, TypeDefProps& out) const {
  if (HResult hr = CheckToken(token, kTypeDef)) return hr;
  uint32_t rid = RidOf(token);
  auto name = md_.String(md_.CellUnchecked(kTypeDef, rid, col::kTypeDefName));
  auto ns = md_.String(md_.CellUnchecked(kTypeDef, rid, col::kTypeDefNamespace));
  HResult hr = name && ns ? kOk : kFileCorrupt;
  out.name = JoinName(ns.value_or(""), name.value_or(""));
  out.flags = md_.CellUnchecked(kTypeDef, rid, col::kTypeDefFlags);
  auto extends = MetadataTables::DecodeCoded(CodedIndex::TypeDefOrRef, md_.CellUnchecked(kTypeDef, rid, col::kTypeDefExtends));
  if (!extends) Keep(hr, kFileCorrupt);
  out.extends = extends.value_or(0);
  return hr;
}

HResult MetadataImport::GetTypeRefProps(uint32_t token, TypeRefProps& out) const {
  if (HResult hr = CheckToken(token, kTypeRef)) return hr;
  uint32_t rid = RidOf(token);
  auto name = md_.String(md_.CellUnchecked(kTypeRef, rid, col::kTypeRefName));
  auto ns = md_.String(md_.CellUnchecked(kTypeRef, rid, col::kTypeRefNamespace));
  HResult hr = name && ns ? kOk : kFileCorrupt;
  out.name = JoinName(ns.value_or(""), name.value_or(""));
  auto scope = MetadataTables::DecodeCoded(CodedIndex::ResolutionScope, md_.CellUnchecked(kTypeRef, rid, col::kTypeRefScope));
  if (!scope) Keep(hr, kFileCorrupt);
  out.scope = scope.value_or(0);
  return hr;
}

// Finds a TypeDef with the same joined name when the scope is null or a Module token; references
// into other modules or assemblies give kCannotResolve. The scan is linear and takes the first
// matching row; rows whose properties fail to read are passed over.
HResult MetadataImport::ResolveTypeRef(uint32_t token, uint32_t& typeDef) const {
  TypeRefProps ref;
  if (HResult hr = GetTypeRefProps(token, ref)) return hr;
  // Only this module's own types can be found without loading another assembly.
  if (ref.scope != 0 && TableOf(ref.scope) != kModule) return kCannotResolve;
  for (uint32_t r = 1; r <= md_.RowCount(kTypeDef); ++r) {
    TypeDefProps def;
    if (GetTypeDefProps(Token(kTypeDef, r), def) == kOk && def.name == ref.name) {
      typeDef = Token(kTypeDef, r);
      return kOk;
    }
  }
  return kCannotResolve;
}

HResult MetadataImport::GetMemberRefProps(uint32_t token, MemberRefProps& out) const {
  if (HResult hr = CheckToken(token, kMemberRef)) return hr;
  uint32_t rid = RidOf(token);
  HResult hr = Str(kMemberRef, rid, col::kMemberRefName, out.name);
  Keep(hr, BlobOf(kMemberRef, rid, col::kMemberRefSignature, out.signature));
  auto parent = MetadataTables::DecodeCoded(CodedIndex::MemberRefParent, md_.CellUnchecked(kMemberRef, rid, col::kMemberRefClass));
  if (!parent) Keep(hr, kFileCorrupt);
  out.parent = parent.value_or(0);
  return hr;
}

HResult MetadataImport::GetMethodProps(uint32_t token, MethodProps& out) const {
  if (HResult hr = CheckToken(token, kMethod)) return hr;
  uint32_t rid = RidOf(token);
  HResult hr = Str(kMethod, rid, col::kMethodName, out.name);
  Keep(hr, BlobOf(kMethod, rid, col::kMethodSignature, out.signature));
  // 0 when no TypeDef run contains the method.
  out.owner = OwnerOfMember(token);
  out.flags = md_.CellUnchecked(kMethod, rid, col::kMethodFlags);
  out.rva = md_.CellUnchecked(kMethod, rid, col::kMethodRva);
  out.implFlags = md_.CellUnchecked(kMethod, rid, col::kMethodImplFlags);
  return hr;
}

HResult MetadataImport::GetFieldProps(uint32_t token, FieldProps& out) const {
  if (HResult hr = CheckToken(token, kField)) return hr;
  uint32_t rid = RidOf(token);
  HResult hr = Str(kField, rid, col::kFieldName, out.name);
  Keep(hr, BlobOf(kField, rid, col::kFieldSignature, out.signature));
  out.owner = OwnerOfMember(token);
  out.flags = md_.CellUnchecked(kField, rid, col::kFieldFlags);
  Keep(hr, Constant(token, out.constant));
  return hr;
}

HResult MetadataImport::GetParamProps(uint32_t token, ParamProps& out) const {
  if (HResult hr = CheckToken(token, kParam)) return hr;
  uint32_t rid = RidOf(token);
  HResult hr = Str(kParam, rid, col::kParamName, out.name);
  // The method comes from the MethodDef ParamList runs; out.method keeps its old value when no run
  // holds the parameter.
  if (uint32_t m = ListOwner(kMethod, col::kMethodParamList, kParam, kParamPtr, rid)) out.method = Token(kMethod, m);
  out.sequence = md_.CellUnchecked(kParam, rid, col::kParamSequence);
  out.flags = md_.CellUnchecked(kParam, rid, col::kParamFlags);
  Keep(hr, Constant(token, out.constant));
  return hr;
}

HResult MetadataImport::GetPropertyProps(uint32_t token, PropertyProps& out) const {
  if (HResult hr = CheckToken(token, kProperty)) return hr;
  uint32_t rid = RidOf(token);
  HResult hr = Str(kProperty, rid, col::kPropertyName, out.name);
  Keep(hr, BlobOf(kProperty, rid, col::kPropertyType, out.signature));
  out.owner = OwnerOfMember(token);
  out.flags = md_.CellUnchecked(kProperty, rid, col::kPropertyFlags);
  Keep(hr, Constant(token, out.constant));
  uint32_t fire = 0;
  // Property semantics fill setter, then getter; the fire slot has no property meaning and is
  // discarded. Semantics always gives kOk, so its status is not kept.
  Semantics(token, out.setter, out.getter, fire, out.others);
  return hr;
}

HResult MetadataImport::GetEventProps(uint32_t token, EventProps& out) const {
  if (HResult hr = CheckToken(token, kEvent)) return hr;
  uint32_t rid = RidOf(token);
  HResult hr = Str(kEvent, rid, col::kEventName, out.name);
  out.owner = OwnerOfMember(token);
  out.flags = md_.CellUnchecked(kEvent, rid, col::kEventFlags);
  auto type = MetadataTables::DecodeCoded(CodedIndex::TypeDefOrRef, md_.CellUnchecked(kEvent, rid, col::kEventType));
  if (!type) Keep(hr, kFileCorrupt);
  out.eventType = type.value_or(0);
  Semantics(token, out.addOn, out.removeOn, out.fire, out.others);
  return hr;
}

HResult MetadataImport::GetCustomAttributeProps(uint32_t token, CustomAttributeProps& out) const {
  if (HResult hr = CheckToken(token, kCustomAttribute)) return hr;
  uint32_t rid = RidOf(token);
  HResult hr = BlobOf(kCustomAttribute, rid, col::kCustomAttributeValue, out.value);
  auto owner = MetadataTables::DecodeCoded(CodedIndex::HasCustomAttribute,
                                           md_.CellUnchecked(kCustomAttribute, rid, col::kCustomAttributeParent));
  auto ctor = MetadataTables::DecodeCoded(CodedIndex::CustomAttributeType,
                                          md_.CellUnchecked(kCustomAttribute, rid, col::kCustomAttributeType));
  if (!owner || !ctor) Keep(hr, kFileCorrupt);
  out.owner = owner.value_or(0);
  out.constructor = ctor.value_or(0);
  return hr;
}

HResult MetadataImport::GetInterfaceImplProps(uint32_t token, InterfaceImplProps& out) const {
  if (HResult hr = CheckToken(token, kInterfaceImpl)) return hr;
  uint32_t rid = RidOf(token);
  // The Class column is a TypeDef rid and is turned straight into a token.
  out.owner = Token(kTypeDef, md_.CellUnchecked(kInterfaceImpl, rid, col::kInterfaceImplClass));
  auto itf = MetadataTables::DecodeCoded(CodedIndex::TypeDefOrRef, md_.CellUnchecked(kInterfaceImpl, rid, col::kInterfaceImplInterface));
  out.interface = itf.value_or(0);
  return itf ? kOk : kFileCorrupt;
}

HResult MetadataImport::GetModuleRefProps(uint32_t token, std::string& name) const {
  if (HResult hr = CheckToken(token, kModuleRef)) return hr;
  return Str(kModuleRef, RidOf(token), col::kModuleRefName, name);
}

HResult MetadataImport::GetSigFromToken(uint32_t token, ByteView& signature) const {
  if (HResult hr = CheckToken(token, kStandAloneSig)) return hr;
  return BlobOf(kStandAloneSig, RidOf(token), col::kStandAloneSigSignature, signature);
}

HResult MetadataImport::GetTypeSpecFromToken(uint32_t token, ByteView& signature) const {
  if (HResult hr = CheckToken(token, kTypeSpec)) return hr;
  return BlobOf(kTypeSpec, RidOf(token), col::kTypeSpecSignature, signature);
}

// Takes a 0x70 token whose rid is a #US heap offset. The entry's bytes are read as little-endian
// UTF-16 units; the loop bound leaves out the trailing flag byte, so 5 bytes give 2 code units.
HResult MetadataImport::GetUserString(uint32_t token, std::u16string& text) const {
  if ((token & 0xFF000000) != kTokenUserString) return kInvalidArg;
  auto bytes = md_.UserString(RidOf(token));
  if (!bytes) return kRecordNotFound;
  text.clear();
  for (uint64_t i = 0; i + 1 < bytes->Size(); i += 2)
    text.push_back(static_cast<char16_t>(bytes->Base()[i] | bytes->Base()[i + 1] << 8));
  return kOk;
}

HResult MetadataImport::GetPermissionSetProps(uint32_t token, PermissionSetProps& out) const {
  if (HResult hr = CheckToken(token, kDeclSecurity)) return hr;
  uint32_t rid = RidOf(token);
  out.action = md_.CellUnchecked(kDeclSecurity, rid, col::kDeclSecurityAction);
  auto owner = MetadataTables::DecodeCoded(CodedIndex::HasDeclSecurity, md_.CellUnchecked(kDeclSecurity, rid, col::kDeclSecurityParent));
  out.owner = owner.value_or(0);
  HResult hr = BlobOf(kDeclSecurity, rid, col::kDeclSecurityPermissionSet, out.permission);
  if (!owner) Keep(hr, kFileCorrupt);
  return hr;
}

// ORs the semantic bits of every row that links method to the association; no such row gives 0 and
// kRecordNotFound.
HResult MetadataImport::GetMethodSemantics(uint32_t method, uint32_t eventOrProperty, uint32_t& semantics) const {
  if (HResult hr = CheckToken(method, kMethod)) return hr;
  semantics = 0;
  for (uint32_t r : RowsWhere(kMethodSemantics, col::kSemanticsAssociation,
                              EncodeCoded(CodedIndex::HasSemantics, eventOrProperty)))
    if (md_.CellUnchecked(kMethodSemantics, r, col::kSemanticsMethod) == RidOf(method))
      semantics |= md_.CellUnchecked(kMethodSemantics, r, col::kSemanticsSemantic);
  return semantics ? kOk : kRecordNotFound;
}

// A method's RVA and implementation flags are its own columns; a field's RVA comes from its
// FieldRva row and implFlags stays 0. A token of any other table fails the Field check with
// kInvalidArg.
HResult MetadataImport::GetRva(uint32_t token, uint32_t& rva, uint32_t& implFlags) const {
  rva = implFlags = 0;
  if (TableOf(token) == kMethod) {
    if (HResult hr = CheckToken(token, kMethod)) return hr;
    rva = md_.CellUnchecked(kMethod, RidOf(token), col::kMethodRva);
    implFlags = md_.CellUnchecked(kMethod, RidOf(token), col::kMethodImplFlags);
    return kOk;
  }
  if (HResult hr = CheckToken(token, kField)) return hr;
  auto rows = RowsWhere(kFieldRva, col::kFieldRvaField, RidOf(token));
  if (rows.empty()) return kRecordNotFound;
  rva = md_.CellUnchecked(kFieldRva, rows[0], col::kFieldRvaRva);
  return kOk;
}

HResult MetadataImport::GetPinvokeMap(uint32_t token, PinvokeProps& out) const {
  if (TableOf(token) != kField && TableOf(token) != kMethod) return kInvalidArg;
  if (!md_.ValidToken(token)) return kRecordNotFound;
  // ImplMap rows are keyed by the MemberForwarded coded index of the field or method; only the
  // first is read, and its scope cell is a ModuleRef rid.
  auto rows = RowsWhere(kImplMap, col::kImplMapMember, EncodeCoded(CodedIndex::MemberForwarded, token));
  if (rows.empty()) return kRecordNotFound;
  out.flags = md_.CellUnchecked(kImplMap, rows[0], col::kImplMapFlags);
  out.moduleRef = Token(kModuleRef, md_.CellUnchecked(kImplMap, rows[0], col::kImplMapScope));
  return Str(kImplMap, rows[0], col::kImplMapName, out.importName);
}

HResult MetadataImport::GetFieldMarshal(uint32_t token, ByteView& nativeType) const {
  if (TableOf(token) != kField && TableOf(token) != kParam) return kInvalidArg;
  if (!md_.ValidToken(token)) return kRecordNotFound;
  // FieldMarshal rows are keyed by the HasFieldMarshal coded index; only the first row's native
  // type blob is returned.
  auto rows = RowsWhere(kFieldMarshal, col::kFieldMarshalParent, EncodeCoded(CodedIndex::HasFieldMarshal, token));
  if (rows.empty()) return kRecordNotFound;
  return BlobOf(kFieldMarshal, rows[0], col::kFieldMarshalNativeType, nativeType);
}

HResult MetadataImport::GetNestedClassProps(uint32_t typeDef, uint32_t& enclosing) const {
  if (HResult hr = CheckToken(typeDef, kTypeDef)) return hr;
  // NestedClass is keyed by the nested type's rid; the enclosing rid becomes a TypeDef token.
  auto rows = RowsWhere(kNestedClass, col::kNestedClassNested, RidOf(typeDef));
  if (rows.empty()) return kRecordNotFound;
  enclosing = Token(kTypeDef, md_.CellUnchecked(kNestedClass, rows[0], col::kNestedClassEnclosing));
  return kOk;
}

HResult MetadataImport::GetMethodSpecProps(uint32_t token, uint32_t& method, ByteView& instantiation) const {
  if (HResult hr = CheckToken(token, kMethodSpec)) return hr;
  auto m = MetadataTables::DecodeCoded(CodedIndex::MethodDefOrRef, md_.CellUnchecked(kMethodSpec, RidOf(token), col::kMethodSpecMethod));
  method = m.value_or(0);
  HResult hr = BlobOf(kMethodSpec, RidOf(token), col::kMethodSpecInstantiation, instantiation);
  if (!m) Keep(hr, kFileCorrupt);
  return hr;
}

HResult MetadataImport::GetAssemblyFromScope(uint32_t& token) const {
  // The manifest, when present, is taken to be Assembly row 1.
  if (!md_.ValidRow(kAssembly, 1)) return kRecordNotFound;
  token = Token(kAssembly, 1);
  return kOk;
}

HResult MetadataImport::GetAssemblyProps(uint32_t token, AssemblyProps& out) const {
  if (HResult hr = CheckToken(token, kAssembly)) return hr;
  uint32_t rid = RidOf(token);
  out.hashAlgorithm = md_.CellUnchecked(kAssembly, rid, col::kAssemblyHashAlg);
  // Major, minor, build and revision are four consecutive columns from kAssemblyMajor, each
  // narrowed to 16 bits.
  out.version = {static_cast<uint16_t>(md_.CellUnchecked(kAssembly, rid, col::kAssemblyMajor)),
                 static_cast<uint16_t>(md_.CellUnchecked(kAssembly, rid, col::kAssemblyMajor + 1)),
                 static_cast<uint16_t>(md_.CellUnchecked(kAssembly, rid, col::kAssemblyMajor + 2)),
                 static_cast<uint16_t>(md_.CellUnchecked(kAssembly, rid, col::kAssemblyMajor + 3))};
  out.flags = md_.CellUnchecked(kAssembly, rid, col::kAssemblyFlags);
  HResult hr = BlobOf(kAssembly, rid, col::kAssemblyPublicKey, out.publicKey);
  Keep(hr, Str(kAssembly, rid, col::kAssemblyName, out.name));
  Keep(hr, Str(kAssembly, rid, col::kAssemblyLocale, out.locale));
  return hr;
}

HResult MetadataImport::GetAssemblyRefProps(uint32_t token, AssemblyRefProps& out) const {
  if (HResult hr = CheckToken(token, kAssemblyRef)) return hr;
  uint32_t rid = RidOf(token);
  out.version = {static_cast<uint16_t>(md_.CellUnchecked(kAssemblyRef, rid, col::kAssemblyRefMajor)),
                 static_cast<uint16_t>(md_.CellUnchecked(kAssemblyRef, rid, col::kAssemblyRefMajor + 1)),
                 static_cast<uint16_t>(md_.CellUnchecked(kAssemblyRef, rid, col::kAssemblyRefMajor + 2)),
                 static_cast<uint16_t>(md_.CellUnchecked(kAssemblyRef, rid, col::kAssemblyRefMajor + 3))};
  out.flags = md_.CellUnchecked(kAssemblyRef, rid, col::kAssemblyRefFlags);
  HResult hr = BlobOf(kAssemblyRef, rid, col::kAssemblyRefPublicKey, out.publicKeyOrToken);
  Keep(hr, Str(kAssemblyRef, rid, col::kAssemblyRefName, out.name));
  Keep(hr, Str(kAssemblyRef, rid, col::kAssemblyRefLocale, out.locale));
  Keep(hr, BlobOf(kAssemblyRef, rid, col::kAssemblyRefHash, out.hash));
  return hr;
}

HResult MetadataImport::GetFileProps(uint32_t token, FileProps& out) const {
  if (HResult hr = CheckToken(token, kFile)) return hr;
  uint32_t rid = RidOf(token);
  out.flags = md_.CellUnchecked(kFile, rid, col::kFileFlags);
  HResult hr = Str(kFile, rid, col::kFileName, out.name);
  Keep(hr, BlobOf(kFile, rid, col::kFileHash, out.hash));
  return hr;
}

HResult MetadataImport::GetManifestResourceProps(uint32_t token, ManifestResourceProps& out) const {
  if (HResult hr = CheckToken(token, kManifestResource)) return hr;
  uint32_t rid = RidOf(token);
  out.offset = md_.CellUnchecked(kManifestResource, rid, col::kManifestOffset);
  out.flags = md_.CellUnchecked(kManifestResource, rid, col::kManifestFlags);
  auto impl = MetadataTables::DecodeCoded(CodedIndex::Implementation,
                                          md_.CellUnchecked(kManifestResource, rid, col::kManifestImplementation));
  out.implementation = impl.value_or(0);
  HResult hr = Str(kManifestResource, rid, col::kManifestName, out.name);
  if (!impl) Keep(hr, kFileCorrupt);
  return hr;
}

HResult MetadataImport::GetExportedTypeProps(uint32_t token, ExportedTypeProps& out) const {
  if (HResult hr = CheckToken(token, kExportedType)) return hr;
  uint32_t rid = RidOf(token);
  out.flags = md_.CellUnchecked(kExportedType, rid, col::kExportedTypeFlags);
  out.typeDefId = md_.CellUnchecked(kExportedType, rid, col::kExportedTypeId);
  auto impl = MetadataTables::DecodeCoded(CodedIndex::Implementation,
                                          md_.CellUnchecked(kExportedType, rid, col::kExportedTypeImplementation));
  out.implementation = impl.value_or(0);
  auto name = md_.String(md_.CellUnchecked(kExportedType, rid, col::kExportedTypeName));
  auto ns = md_.String(md_.CellUnchecked(kExportedType, rid, col::kExportedTypeNamespace));
  out.name = JoinName(ns.value_or(""), name.value_or(""));
  // Every field is filled before the status is chosen; an unreadable name or namespace, or an
  // unused implementation tag, gives kFileCorrupt.
  return name && ns && impl ? kOk : kFileCorrupt;
}

}  // namespace platform::metadata
