// The ECMA-335 metadata of one assembly, read from its bytes: the root, the streams,
// the heaps and every table with its column widths. Every read is checked against the
// bytes of its stream; an index outside its heap or table answers "not found".
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ByteView.h"

namespace platform::metadata {

// Table numbers, as the bits of the valid mask and the top byte of a token.
enum TableId : uint8_t {
  kModule = 0x00,
  kTypeRef = 0x01,
  kTypeDef = 0x02,
  kFieldPtr = 0x03,
  kField = 0x04,
  kMethodPtr = 0x05,
  kMethod = 0x06,
  kParamPtr = 0x07,
  kParam = 0x08,
  kInterfaceImpl = 0x09,
  kMemberRef = 0x0A,
  kConstant = 0x0B,
  kCustomAttribute = 0x0C,
  kFieldMarshal = 0x0D,
  kDeclSecurity = 0x0E,
  kClassLayout = 0x0F,
  kFieldLayout = 0x10,
  kStandAloneSig = 0x11,
  kEventMap = 0x12,
  kEventPtr = 0x13,
  kEvent = 0x14,
  kPropertyMap = 0x15,
  kPropertyPtr = 0x16,
  kProperty = 0x17,
  kMethodSemantics = 0x18,
  kMethodImpl = 0x19,
  kModuleRef = 0x1A,
  kTypeSpec = 0x1B,
  kImplMap = 0x1C,
  kFieldRva = 0x1D,
  kEncLog = 0x1E,
  kEncMap = 0x1F,
  kAssembly = 0x20,
  kAssemblyProcessor = 0x21,
  kAssemblyOs = 0x22,
  kAssemblyRef = 0x23,
  kAssemblyRefProcessor = 0x24,
  kAssemblyRefOs = 0x25,
  kFile = 0x26,
  kExportedType = 0x27,
  kManifestResource = 0x28,
  kNestedClass = 0x29,
  kGenericParam = 0x2A,
  kMethodSpec = 0x2B,
  kGenericParamConstraint = 0x2C,
};
constexpr int kKnownTables = 0x2D;  // tables whose rows we can lay out
constexpr int kMaskBits = 64;

// Token tables that are not metadata tables.
constexpr uint32_t kTokenUserString = 0x70000000;
constexpr uint32_t kTokenName = 0x71000000;
constexpr uint32_t kTokenBaseType = 0x72000000;

constexpr uint32_t Token(uint8_t table, uint32_t rid) { return uint32_t{table} << 24 | (rid & 0x00FFFFFF); }
constexpr uint8_t TableOf(uint32_t token) { return static_cast<uint8_t>(token >> 24); }
constexpr uint32_t RidOf(uint32_t token) { return token & 0x00FFFFFF; }

enum class CodedIndex : uint8_t {
  TypeDefOrRef,
  HasConstant,
  HasCustomAttribute,
  HasFieldMarshal,
  HasDeclSecurity,
  MemberRefParent,
  HasSemantics,
  MethodDefOrRef,
  MemberForwarded,
  Implementation,
  CustomAttributeType,
  ResolutionScope,
  TypeOrMethodDef,
};

enum class ColumnType : uint8_t { U16, U32, String, Guid, Blob, Table, Coded };

struct ColumnDef {
  const char* label;
  ColumnType type;
  uint8_t arg;  // the table of a Table column, the CodedIndex of a Coded one
};

struct TableDef {
  const char* name;
  uint8_t columnCount;
  std::array<ColumnDef, 9> columns;
};

// The schema of a known table (null for numbers at or above kKnownTables).
const TableDef* TableSchema(unsigned table);
// "TypeDef", ... ; "" for an unknown number.
const char* TableName(unsigned table);

// The tables a coded index can name, in tag order (kNoTable where the tag is unused), and its tag width.
constexpr uint8_t kNoTable = 0xFF;
struct CodedDef {
  uint8_t tagBits;
  uint8_t count;
  std::array<uint8_t, 24> tables;
};
const CodedDef& CodedSchema(CodedIndex kind);

struct StreamHeader {
  uint32_t offset = 0;  // from the metadata root
  uint32_t size = 0;
  std::string name;
  uint64_t headerOffset = 0;  // of the header itself, from the root
};

struct MetadataRoot {
  uint32_t signature = 0;
  uint16_t majorVersion = 0;
  uint16_t minorVersion = 0;
  uint32_t extraData = 0;
  uint32_t versionLength = 0;
  std::string version;
  uint8_t flags = 0;
  uint8_t padding = 0;
  uint16_t streamCount = 0;
  uint64_t storageHeaderOffset = 0;
  std::vector<StreamHeader> streams;  // those whose header could be read
};

struct TableLayout {
  uint32_t rows = 0;
  uint32_t rowSize = 0;
  uint64_t offset = 0;      // of row 1, from the start of the table stream
  bool readable = false;    // all rows lie inside the stream
  std::array<uint8_t, 9> columnOffset{};
  std::array<uint8_t, 9> columnSize{};
};

struct TableStreamHeader {
  uint32_t reserved = 0;
  uint8_t majorVersion = 0;
  uint8_t minorVersion = 0;
  uint8_t heapSizes = 0;
  uint8_t rid = 0;
  uint64_t validMask = 0;
  uint64_t sortedMask = 0;
  bool unoptimized = false;  // "#-"
  uint64_t rowCountsOffset = 0;  // from the start of the table stream
  uint64_t dataOffset = 0;       // first row of the first table
  std::array<uint32_t, kMaskBits> rowCounts{};  // 0 for absent tables
};

// One entry of the #US or #Blob heap.
struct HeapEntry {
  uint32_t offset = 0;  // of the length bytes, in the heap
  uint32_t headerSize = 0;
  ByteView data;
};

// Decodes a compressed unsigned integer (one, two or four bytes); false when it runs past the view.
bool ReadCompressed(ByteView v, uint64_t offset, uint32_t& value, uint32_t& size);

class MetadataTables {
 public:
  // Parses the metadata that starts at the root (the "BSJB" signature). False, with
  // Error() set, when the root, a stream or the table stream cannot be read whole;
  // what was read before the fault stays available (the raw dump shows it).
  bool Parse(ByteView metadata);
  const std::string& Error() const { return error_; }

  ByteView Bytes() const { return metadata_; }
  const MetadataRoot& Root() const { return root_; }
  ByteView StringsHeap() const { return strings_; }
  ByteView UserStringsHeap() const { return userStrings_; }
  ByteView GuidHeap() const { return guids_; }
  ByteView BlobHeap() const { return blobs_; }
  ByteView TableStream() const { return tableStream_; }
  bool HasTableStream() const { return hasTables_; }
  const TableStreamHeader& TablesHeader() const { return header_; }
  const TableLayout& Layout(unsigned table) const { return layout_[table < kKnownTables ? table : 0]; }

  // Rows of a table that can be read (0 when absent, unknown or not inside the stream).
  uint32_t RowCount(unsigned table) const {
    return table < kKnownTables && layout_[table].readable ? layout_[table].rows : 0;
  }
  bool ValidRow(unsigned table, uint32_t rid) const { return rid >= 1 && rid <= RowCount(table); }
  bool ValidToken(uint32_t token) const { return ValidRow(TableOf(token), RidOf(token)); }
  bool IsSorted(unsigned table) const { return table < kMaskBits && (header_.sortedMask >> table & 1); }

  // The raw value of a column (heap offset, row index or coded index); nullopt for a bad row or column.
  std::optional<uint32_t> Cell(unsigned table, uint32_t rid, unsigned column) const;
  // Cell without checks, for callers that checked ValidRow and know the column.
  uint32_t CellUnchecked(unsigned table, uint32_t rid, unsigned column) const;
  uint8_t ColumnWidth(unsigned table, unsigned column) const { return layout_[table].columnSize[column]; }

  // A coded index as a token (0 for a null index); nullopt for an unused tag.
  static std::optional<uint32_t> DecodeCoded(CodedIndex kind, uint32_t value);

  // Heap reads; nullopt when the index is outside the heap or the entry runs past it.
  std::optional<std::string_view> String(uint32_t index) const;
  std::optional<ByteView> Blob(uint32_t index) const;
  std::optional<ByteView> UserString(uint32_t index) const;  // the UTF-16 bytes and the final flag byte
  std::optional<std::array<uint8_t, 16>> Guid(uint32_t index) const;  // 1-based; index 0 is the null GUID

  // The entry of a #US or #Blob heap at offset; nullopt when it runs past the heap.
  static std::optional<HeapEntry> HeapEntryAt(ByteView heap, uint32_t offset);

 private:
  bool Fail(std::string why);
  bool ParseRoot();
  bool ParseTableStream();

  ByteView metadata_;
  MetadataRoot root_;
  ByteView strings_, userStrings_, guids_, blobs_, tableStream_;
  bool hasTables_ = false;
  TableStreamHeader header_;
  std::array<TableLayout, kKnownTables> layout_{};
  std::string error_;
};

}  // namespace platform::metadata
