/*
 * Reads the metadata block of a managed PE image: the root header and its stream directory, then
 * the table stream's header, row counts and the byte layout of every table, then single cells and
 * entries of the string, blob, user-string and GUID heaps. Parse must run first, because it fills
 * the stream views, the header and the per-table layouts that every accessor reads. Column widths
 * are not fixed; they depend on the heap-size flags and on row counts, so one layout pass computes
 * each column's offset and size before any cell is read. The first failure message is kept in
 * error_.
 */
#include "platform/metadata/MetadataTables.h"

#include <cstring>

namespace platform::metadata {
namespace {

using CT = ColumnType;
using CI = CodedIndex;
// Turns a CodedIndex into the byte kept in a column's arg, which codedSize later uses as an index
// into kCoded.
constexpr uint8_t C(CI k) { return static_cast<uint8_t>(k); }

// One row per table, columns in file order (ECMA-335 II.22, widths by II.24.2.6).
// U16 stands for every two-byte constant (the Constant table's type byte and its pad included).
const TableDef kTables[kKnownTables] = {
    {"Module", 5, {{{"Generation", CT::U16, 0}, {"Name", CT::String, 0}, {"Mvid", CT::Guid, 0},
                    {"EncId", CT::Guid, 0}, {"EncBaseId", CT::Guid, 0}}}},
    {"TypeRef", 3, {{{"ResolutionScope", CT::Coded, C(CI::ResolutionScope)}, {"Name", CT::String, 0},
                     {"NameSpace", CT::String, 0}}}},
    {"TypeDef", 6, {{{"Flags", CT::U32, 0}, {"Name", CT::String, 0}, {"NameSpace", CT::String, 0},
                     {"Extends", CT::Coded, C(CI::TypeDefOrRef)}, {"FieldList", CT::Table, kField},
                     {"MethodList", CT::Table, kMethod}}}},
    {"FieldPtr", 1, {{{"Field", CT::Table, kField}}}},
    {"Field", 3, {{{"Flags", CT::U16, 0}, {"Name", CT::String, 0}, {"Signature", CT::Blob, 0}}}},
    {"MethodPtr", 1, {{{"Method", CT::Table, kMethod}}}},
    {"Method", 6, {{{"RVA", CT::U32, 0}, {"ImplFlags", CT::U16, 0}, {"Flags", CT::U16, 0}, {"Name", CT::String, 0},
                    {"Signature", CT::Blob, 0}, {"ParamList", CT::Table, kParam}}}},
    {"ParamPtr", 1, {{{"Param", CT::Table, kParam}}}},
    {"Param", 3, {{{"Flags", CT::U16, 0}, {"Sequence", CT::U16, 0}, {"Name", CT::String, 0}}}},
    {"InterfaceImpl", 2, {{{"Class", CT::Table, kTypeDef}, {"Interface", CT::Coded, C(CI::TypeDefOrRef)}}}},
    {"MemberRef", 3, {{{"Class", CT::Coded, C(CI::MemberRefParent)}, {"Name", CT::String, 0},
                       {"Signature", CT::Blob, 0}}}},
    {"Constant", 3, {{{"Type", CT::U16, 0}, {"Parent", CT::Coded, C(CI::HasConstant)}, {"Value", CT::Blob, 0}}}},
    {"CustomAttribute", 3, {{{"Parent", CT::Coded, C(CI::HasCustomAttribute)},
                             {"Type", CT::Coded, C(CI::CustomAttributeType)}, {"Value", CT::Blob, 0}}}},
    {"FieldMarshal", 2, {{{"Parent", CT::Coded, C(CI::HasFieldMarshal)}, {"NativeType", CT::Blob, 0}}}},
    {"DeclSecurity", 3, {{{"Action", CT::U16, 0}, {"Parent", CT::Coded, C(CI::HasDeclSecurity)},
                          {"PermissionSet", CT::Blob, 0}}}},
    {"ClassLayout", 3, {{{"PackingSize", CT::U16, 0}, {"ClassSize", CT::U32, 0}, {"Parent", CT::Table, kTypeDef}}}},
    {"FieldLayout", 2, {{{"Offset", CT::U32, 0}, {"Field", CT::Table, kField}}}},
    {"StandAloneSig", 1, {{{"Signature", CT::Blob, 0}}}},
    {"EventMap", 2, {{{"Parent", CT::Table, kTypeDef}, {"EventList", CT::Table, kEvent}}}},
    {"EventPtr", 1, {{{"Event", CT::Table, kEvent}}}},
    {"Event", 3, {{{"EventFlags", CT::U16, 0}, {"Name", CT::String, 0}, {"EventType", CT::Coded, C(CI::TypeDefOrRef)}}}},
    {"PropertyMap", 2, {{{"Parent", CT::Table, kTypeDef}, {"PropertyList", CT::Table, kProperty}}}},
    {"PropertyPtr", 1, {{{"Property", CT::Table, kProperty}}}},
    {"Property", 3, {{{"PropFlags", CT::U16, 0}, {"Name", CT::String, 0}, {"Type", CT::Blob, 0}}}},
    {"MethodSemantics", 3, {{{"Semantic", CT::U16, 0}, {"Method", CT::Table, kMethod},
                             {"Association", CT::Coded, C(CI::HasSemantics)}}}},
    {"MethodImpl", 3, {{{"Class", CT::Table, kTypeDef}, {"MethodBody", CT::Coded, C(CI::MethodDefOrRef)},
                        {"MethodDeclaration", CT::Coded, C(CI::MethodDefOrRef)}}}},
    {"ModuleRef", 1, {{{"Name", CT::String, 0}}}},
    {"TypeSpec", 1, {{{"Signature", CT::Blob, 0}}}},
    {"ImplMap", 4, {{{"MappingFlags", CT::U16, 0}, {"MemberForwarded", CT::Coded, C(CI::MemberForwarded)},
                     {"ImportName", CT::String, 0}, {"ImportScope", CT::Table, kModuleRef}}}},
    {"FieldRVA", 2, {{{"RVA", CT::U32, 0}, {"Field", CT::Table, kField}}}},
    {"ENCLog", 2, {{{"Token", CT::U32, 0}, {"FuncCode", CT::U32, 0}}}},
    {"ENCMap", 1, {{{"Token", CT::U32, 0}}}},
    {"Assembly", 9, {{{"HashAlgId", CT::U32, 0}, {"MajorVersion", CT::U16, 0}, {"MinorVersion", CT::U16, 0},
                      {"BuildNumber", CT::U16, 0}, {"RevisionNumber", CT::U16, 0}, {"Flags", CT::U32, 0},
                      {"PublicKey", CT::Blob, 0}, {"Name", CT::String, 0}, {"Locale", CT::String, 0}}}},
    {"AssemblyProcessor", 1, {{{"Processor", CT::U32, 0}}}},
    {"AssemblyOS", 3, {{{"OSPlatformId", CT::U32, 0}, {"OSMajorVersion", CT::U32, 0}, {"OSMinorVersion", CT::U32, 0}}}},
    {"AssemblyRef", 9, {{{"MajorVersion", CT::U16, 0}, {"MinorVersion", CT::U16, 0}, {"BuildNumber", CT::U16, 0},
                         {"RevisionNumber", CT::U16, 0}, {"Flags", CT::U32, 0}, {"PublicKeyOrToken", CT::Blob, 0},
                         {"Name", CT::String, 0}, {"Locale", CT::String, 0}, {"HashValue", CT::Blob, 0}}}},
    {"AssemblyRefProcessor", 2, {{{"Processor", CT::U32, 0}, {"AssemblyRef", CT::Table, kAssemblyRef}}}},
    {"AssemblyRefOS", 4, {{{"OSPlatformId", CT::U32, 0}, {"OSMajorVersion", CT::U32, 0},
                           {"OSMinorVersion", CT::U32, 0}, {"AssemblyRef", CT::Table, kAssemblyRef}}}},
    {"File", 3, {{{"Flags", CT::U32, 0}, {"Name", CT::String, 0}, {"HashValue", CT::Blob, 0}}}},
    {"ExportedType", 5, {{{"Flags", CT::U32, 0}, {"TypeDefId", CT::U32, 0}, {"TypeName", CT::String, 0},
                          {"TypeNameSpace", CT::String, 0}, {"Implementation", CT::Coded, C(CI::Implementation)}}}},
    {"ManifestResource", 4, {{{"Offset", CT::U32, 0}, {"Flags", CT::U32, 0}, {"Name", CT::String, 0},
                              {"Implementation", CT::Coded, C(CI::Implementation)}}}},
    {"NestedClass", 2, {{{"NestedClass", CT::Table, kTypeDef}, {"EnclosingClass", CT::Table, kTypeDef}}}},
    {"GenericParam", 4, {{{"Number", CT::U16, 0}, {"Flags", CT::U16, 0}, {"Owner", CT::Coded, C(CI::TypeOrMethodDef)},
                          {"Name", CT::String, 0}}}},
    {"MethodSpec", 2, {{{"Method", CT::Coded, C(CI::MethodDefOrRef)}, {"Instantiation", CT::Blob, 0}}}},
    {"GenericParamConstraint", 2, {{{"Owner", CT::Table, kGenericParam},
                                    {"Constraint", CT::Coded, C(CI::TypeDefOrRef)}}}},
};

// Marks tag values that name no table; codedSize skips them when sizing and DecodeCoded rejects
// them. Each entry gives the tag width, the number of tags and the target tables in tag order, so
// 22 tables need 5 tag bits (2^5 = 32).
constexpr uint8_t N = kNoTable;
// Indexed by CodedIndex (II.24.2.6).
const CodedDef kCoded[] = {
    {2, 3, {kTypeDef, kTypeRef, kTypeSpec}},
    {2, 3, {kField, kParam, kProperty}},
    {5, 22, {kMethod, kField, kTypeRef, kTypeDef, kParam, kInterfaceImpl, kMemberRef, kModule, kDeclSecurity,
             kProperty, kEvent, kStandAloneSig, kModuleRef, kTypeSpec, kAssembly, kAssemblyRef, kFile,
             kExportedType, kManifestResource, kGenericParam, kGenericParamConstraint, kMethodSpec}},
    {1, 2, {kField, kParam}},
    {2, 3, {kTypeDef, kMethod, kAssembly}},
    {3, 5, {kTypeDef, kTypeRef, kModuleRef, kMethod, kTypeSpec}},
    {1, 2, {kEvent, kProperty}},
    {1, 2, {kMethod, kMemberRef}},
    {1, 2, {kField, kMethod}},
    {2, 3, {kFile, kAssemblyRef, kExportedType}},
    {3, 5, {N, N, kMethod, kMemberRef, N}},
    {2, 4, {kModule, kModuleRef, kAssemblyRef, kTypeRef}},
    {1, 2, {kTypeDef, kMethod}},
};

// ParseRoot compares the first four bytes of the metadata, read as a uint32, against this value.
constexpr uint32_t kRootSignature = 0x424A5342;  // "BSJB"

}  // namespace

// Out-of-range table numbers give null here and an empty name below; CodedSchema does no range
// check, so its argument must be a declared CodedIndex value.
const TableDef* TableSchema(unsigned table) { return table < kKnownTables ? &kTables[table] : nullptr; }
const char* TableName(unsigned table) { return table < kKnownTables ? kTables[table].name : ""; }
const CodedDef& CodedSchema(CodedIndex kind) { return kCoded[static_cast<unsigned>(kind)]; }

// Decodes an ECMA-335 compressed unsigned integer, where the top bits of the first byte choose its
// length. For example, bytes 0x81 0x23 match 10xxxxxx, so value = (0x01 << 8) | 0x23 = 0x123 and
// size = 2. A first byte matching 111xxxxx, or a value cut off by the end of the view, returns
// false.
bool ReadCompressed(ByteView v, uint64_t offset, uint32_t& value, uint32_t& size) {
  const uint8_t* p = v.Ptr(offset, 1);
  if (!p) return false;
  if ((p[0] & 0x80) == 0) {
    value = p[0];
    size = 1;
    return true;
  }
  if ((p[0] & 0xC0) == 0x80) {
    if (!(p = v.Ptr(offset, 2))) return false;
    value = uint32_t(p[0] & 0x3F) << 8 | p[1];
    size = 2;
    return true;
  }
  if ((p[0] & 0xE0) == 0xC0) {
    if (!(p = v.Ptr(offset, 4))) return false;
    value = uint32_t(p[0] & 0x1F) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    size = 4;
    return true;
  }
  return false;
}

// Keeps only the first reason given and always returns false, so callers can write return
// Fail(...).
bool MetadataTables::Fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

// Resets every field first, so a reused object keeps no streams, layouts or error from an earlier
// parse.
bool MetadataTables::Parse(ByteView metadata) {
  *this = MetadataTables();
  metadata_ = metadata;
  if (!ParseRoot()) return false;
  if (!hasTables_) return Fail("the metadata has no #~ or #- stream");
  return ParseTableStream();
}

// Root layout: signature at 0, versions at 4 and 6, a reserved word at 8, the version length at 12
// and the version string at 16, padded to a multiple of 4. For example, a length of 13 gives
// versionEnd = 16 + 16 = 32.
bool MetadataTables::ParseRoot() {
  ByteView m = metadata_;
  if (!m.Read(0, root_.signature) || root_.signature != kRootSignature) return Fail("no metadata signature (BSJB)");
  if (!m.Read(4, root_.majorVersion) || !m.Read(6, root_.minorVersion) || !m.Read(8, root_.extraData) ||
      !m.Read(12, root_.versionLength))
    return Fail("the metadata root is cut short");
  uint64_t versionEnd = 16 + ((uint64_t{root_.versionLength} + 3) & ~uint64_t{3});
  // The second check also makes sure the four bytes of flags, padding and stream count are
  // present, so the unchecked reads below cannot fail.
  if (!m.Contains(16, root_.versionLength) || !m.Contains(versionEnd, 4))
    return Fail("the metadata version string runs past the metadata");
  root_.version = m.ReadCString(16, root_.versionLength);
  root_.storageHeaderOffset = versionEnd;
  m.Read(versionEnd, root_.flags);
  m.Read(versionEnd + 1, root_.padding);
  m.Read(versionEnd + 2, root_.streamCount);
  uint64_t at = versionEnd + 4;
  // Flags for #Strings, #US, #GUID and #Blob, in that order; streams with other names are recorded
  // but not used.
  bool seen[4] = {};
  for (uint32_t i = 0; i < root_.streamCount; ++i) {
    StreamHeader s;
    s.headerOffset = at;
    if (!m.Read(at, s.offset) || !m.Read(at + 4, s.size)) return Fail("a stream header runs past the metadata");
    if (!m.HasTerminatedString(at + 8, 32)) return Fail("a stream name is not terminated");
    s.name = m.ReadCString(at + 8, 32);
    // Names are stored with their terminator and padded to 4 bytes: "#~" takes 4 bytes and
    // "#Strings" takes 12, so the headers advance by 12 and 20.
    at += 8 + ((s.name.size() + 4) & ~size_t{3});
    // The bad header is still appended so callers can see which stream failed.
    if (!m.Contains(uint64_t{s.offset}, s.size)) {
      root_.streams.push_back(std::move(s));
      return Fail("stream " + root_.streams.back().name + " runs past the metadata");
    }
    // Stream offsets are relative to the start of the metadata, not of the file.
    ByteView data(m.Base() + s.offset, s.size);
    // The first stream of a name counts, as the runtime's loader takes it.
    auto take = [&](ByteView& slot, bool& done) {
      if (!done) slot = data;
      done = true;
    };
    if (s.name == "#~" || s.name == "#-") {
      // The unoptimized flag follows only the first table stream, the same one take keeps.
      if (!hasTables_) header_.unoptimized = s.name == "#-";
      take(tableStream_, hasTables_);
    } else if (s.name == "#Strings") {
      take(strings_, seen[0]);
    } else if (s.name == "#US") {
      take(userStrings_, seen[1]);
    } else if (s.name == "#GUID") {
      take(guids_, seen[2]);
    } else if (s.name == "#Blob") {
      take(blobs_, seen[3]);
    }
    root_.streams.push_back(std::move(s));
  }
  return true;
}

// The header fields sit at fixed offsets; row counts start at 24, one uint32 for each set bit of
// validMask in ascending order, and the tables follow back to back in table-number order.
bool MetadataTables::ParseTableStream() {
  ByteView t = tableStream_;
  TableStreamHeader& h = header_;
  if (!t.Read(0, h.reserved) || !t.Read(4, h.majorVersion) || !t.Read(5, h.minorVersion) ||
      !t.Read(6, h.heapSizes) || !t.Read(7, h.rid) || !t.Read(8, h.validMask) || !t.Read(16, h.sortedMask))
    return Fail("the table stream header is cut short");
  h.rowCountsOffset = 24;
  uint64_t at = 24;
  // A count is read for every set bit, including tables this code has no schema for, so dataOffset
  // lands after all of them.
  for (int i = 0; i < kMaskBits; ++i) {
    if (!(h.validMask >> i & 1)) continue;
    if (!t.Read(at, h.rowCounts[i])) return Fail("the table row counts run past the table stream");
    at += 4;
  }
  // Edit-and-continue metadata may carry four more bytes after the counts.
  if (h.heapSizes & 0x40) at += 4;
  h.dataOffset = at;

  // A set heapSizes bit 0, 1 or 2 widens #Strings, #GUID or #Blob indexes to 4 bytes.
  const uint8_t stringSize = h.heapSizes & 0x01 ? 4 : 2;
  const uint8_t guidSize = h.heapSizes & 0x02 ? 4 : 2;
  const uint8_t blobSize = h.heapSizes & 0x04 ? 4 : 2;
  // A plain table index needs 4 bytes only when its target table has more than 65535 rows.
  auto tableIndexSize = [&](unsigned table) -> uint8_t { return h.rowCounts[table] > 0xFFFF ? 4 : 2; };
  // A coded index stays at 2 bytes only while every target table has fewer than 2^(16 - tagBits)
  // rows. With 2 tag bits the limit is 16384, so one target table holding 16384 rows makes the
  // column 4 bytes.
  auto codedSize = [&](uint8_t kind) -> uint8_t {
    const CodedDef& d = kCoded[kind];
    uint64_t limit = uint64_t{1} << (16 - d.tagBits);
    for (unsigned i = 0; i < d.count; ++i)
      if (d.tables[i] != kNoTable && h.rowCounts[d.tables[i]] >= limit) return 4;
    return 2;
  };

  // Column layout is worked out for every known table, present or not, but rows, offset and
  // readable are set only for tables marked in validMask.
  for (unsigned table = 0; table < kKnownTables; ++table) {
    TableLayout& l = layout_[table];
    const TableDef& def = kTables[table];
    uint32_t offset = 0;
    for (unsigned c = 0; c < def.columnCount; ++c) {
      const ColumnDef& col = def.columns[c];
      uint8_t size = 2;
      switch (col.type) {
        case CT::U16: size = 2; break;
        case CT::U32: size = 4; break;
        case CT::String: size = stringSize; break;
        case CT::Guid: size = guidSize; break;
        case CT::Blob: size = blobSize; break;
        case CT::Table: size = tableIndexSize(col.arg); break;
        case CT::Coded: size = codedSize(col.arg); break;
      }
      // A uint8_t offset is enough: the widest row, nine columns of at most 4 bytes, is 36 bytes.
      l.columnOffset[c] = static_cast<uint8_t>(offset);
      l.columnSize[c] = size;
      offset += size;
    }
    l.rowSize = offset;
    if (!(h.validMask >> table & 1)) continue;
    l.rows = h.rowCounts[table];
    l.offset = at;
    // Multiplying in 64 bits stops a huge row count times the row size from wrapping before the
    // bounds check.
    uint64_t bytes = uint64_t{l.rows} * l.rowSize;
    if (!t.Contains(at, bytes)) {
      return Fail(std::string("table ") + def.name + " (" + std::to_string(l.rows) +
                  " rows) runs past the table stream");
    }
    // A token keeps 24 bits for the row, so 0x00FFFFFF is the largest row number it can hold.
    if (l.rows > 0x00FFFFFF) return Fail(std::string("table ") + def.name + " has more rows than a token can name");
    l.readable = true;
    // Each present table starts where the one before it ends.
    at += bytes;
  }
  return true;
}

// Row ids are 1-based; an invalid row or a column past the table's column count gives nullopt
// instead of a read.
std::optional<uint32_t> MetadataTables::Cell(unsigned table, uint32_t rid, unsigned column) const {
  if (!ValidRow(table, rid) || column >= kTables[table].columnCount) return std::nullopt;
  return CellUnchecked(table, rid, column);
}

// Address = table offset + (rid - 1) * rowSize + column offset; with rowSize 14, rid 3 and column
// offset 4 that is offset + 32. Callers must already have checked the row and column, and 2-byte
// cells are zero-extended.
uint32_t MetadataTables::CellUnchecked(unsigned table, uint32_t rid, unsigned column) const {
  const TableLayout& l = layout_[table];
  const uint8_t* p = tableStream_.Base() + l.offset + uint64_t{rid - 1} * l.rowSize + l.columnOffset[column];
  if (l.columnSize[column] == 4) return LoadUnaligned<uint32_t>(p);
  return LoadUnaligned<uint16_t>(p);
}

// The low tagBits bits pick the table and the rest is the row: with 2 tag bits, 0x0D gives tag 1
// and row 3. A row of 0 gives 0 instead of a token, so a null reference stays null.
std::optional<uint32_t> MetadataTables::DecodeCoded(CodedIndex kind, uint32_t value) {
  const CodedDef& d = kCoded[static_cast<unsigned>(kind)];
  uint32_t tag = value & ((1u << d.tagBits) - 1);
  uint32_t rid = value >> d.tagBits;
  if (tag >= d.count || d.tables[tag] == kNoTable) return std::nullopt;
  return rid == 0 ? 0 : Token(d.tables[tag], rid);
}

// Index 0 on a missing or empty #Strings heap gives an empty string. Any other index must fall
// inside the heap and reach a terminator before the heap ends; the result is a view into the heap,
// not a copy.
std::optional<std::string_view> MetadataTables::String(uint32_t index) const {
  if (index == 0 && strings_.Empty()) return std::string_view();
  if (index >= strings_.Size()) return std::nullopt;
  const char* p = reinterpret_cast<const char*>(strings_.Base()) + index;
  const void* nul = std::memchr(p, 0, strings_.Size() - index);
  if (!nul) return std::nullopt;
  return std::string_view(p, static_cast<const char*>(nul) - p);
}

// Blob and user-string entries are a compressed length followed by that many bytes: a byte 0x03 at
// offset 10 gives data at 11 to 13. The entry must end inside the heap.
std::optional<HeapEntry> MetadataTables::HeapEntryAt(ByteView heap, uint32_t offset) {
  uint32_t length = 0, size = 0;
  if (!ReadCompressed(heap, offset, length, size)) return std::nullopt;
  uint64_t start = uint64_t{offset} + size;
  if (!heap.Contains(start, length)) return std::nullopt;
  return HeapEntry{offset, size, ByteView(heap.Base() + start, length)};
}

// Index 0 on an empty or missing #Blob heap gives an empty view instead of a failure.
std::optional<ByteView> MetadataTables::Blob(uint32_t index) const {
  if (index == 0 && blobs_.Empty()) return ByteView();
  auto e = HeapEntryAt(blobs_, index);
  if (!e) return std::nullopt;
  return e->data;
}

// Index 0 gets no special case here, so on an empty #US heap every index fails.
std::optional<ByteView> MetadataTables::UserString(uint32_t index) const {
  auto e = HeapEntryAt(userStrings_, index);
  if (!e) return std::nullopt;
  return e->data;
}

// GUID indexes are 1-based 16-byte slots, so index 2 reads bytes 16 to 31; index 0 gives a zeroed
// array without touching the heap.
std::optional<std::array<uint8_t, 16>> MetadataTables::Guid(uint32_t index) const {
  std::array<uint8_t, 16> g{};
  if (index == 0) return g;
  const uint8_t* p = guids_.Ptr(uint64_t{index - 1} * 16, 16);
  if (!p) return std::nullopt;
  std::memcpy(g.data(), p, 16);
  return g;
}

}  // namespace platform::metadata
