// The ECMA-335 reader on hand-built blobs: column widths at their boundaries, the
// uncompressed "#-" form, and metadata that lies about its sizes and indexes.
#include <gtest/gtest.h>

#include <algorithm>

#include "MetadataBuilder.h"
#include "platform/metadata/MetadataImport.h"
#include "platform/metadata/MetadataTables.h"

namespace tarvex::test {
namespace {

using namespace platform::metadata;
using platform::ByteView;

// Builds a #Strings heap: the leading zero byte is the empty string at offset 0, and each name
// follows with its NUL, so {"<Module>", "T"} puts "<Module>" at 1 and "T" at 10.
Bytes Strings(std::initializer_list<const char*> names) {
  Bytes b{0};
  for (const char* n : names) {
    for (const char* p = n; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
    b.push_back(0);
  }
  return b;
}

// TypeDef, Field and Method rows with two-byte indexes.
Bytes TypeDefRow(uint32_t flags, uint16_t name, uint16_t ns, uint16_t extends, uint16_t fields, uint16_t methods) {
  Bytes b;
  // Four flag bytes and five two-byte columns make a 14-byte row, which is the TypeDef layout only
  // while every heap and index column is narrow.
  PutU32(b, flags);
  for (uint16_t v : {name, ns, extends, fields, methods}) PutU16(b, v);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes U16s(std::initializer_list<uint16_t> values) {
  Bytes b;
  for (uint16_t v : values) PutU16(b, v);
  return b;
}

// Parse gets a view of blob, so the bytes sit in the same heap object as the tables and keep their
// address when the pointer is returned.
struct Parsed {
  Bytes blob;
  MetadataTables tables;
  bool ok = false;
};

std::unique_ptr<Parsed> Parse(std::map<unsigned, TableRows> rows, Bytes strings = Bytes{0}, Bytes blobs = Bytes{0},
                              uint8_t heapSizes = 0, const char* tableStreamName = "#~") {
  auto p = std::make_unique<Parsed>();
  // Every blob carries these five streams in this order; #US holds only its empty entry, #GUID
  // exactly one 16-byte zero entry, and heapSizes reaches only the table stream header.
  p->blob = MetadataBlob({{tableStreamName, TableStream(rows, heapSizes)},
                          {"#Strings", strings},
                          {"#US", Bytes{0}},
                          {"#GUID", Bytes(16, 0)},
                          {"#Blob", blobs}});
  p->ok = p->tables.Parse(ByteView(p->blob.data(), p->blob.size()));
  return p;
}

struct WidthCase {
  const char* what;
  unsigned bigTable;
  uint32_t rows;
  uint32_t rowBytes;  // enough for the big table's widest row
  unsigned probeTable;
  unsigned probeColumn;
  uint8_t width;
};

TEST(MetadataReader, IndexWidthsSwitchAtTheirBoundaries) {
  // Each pair straddles the limit 2^(16 - tag bits): a 2-bit tag fits 0x3FFF rows in two bytes and
  // 0x4000 forces four, a 5-bit tag switches at 2048, a 3-bit at 0x2000, a 1-bit at 0x8000, and a
  // plain index at 0x10000.
  const WidthCase cases[] = {
      {"TypeDefOrRef, 2-bit tag", kTypeDef, 0x3FFF, 16, kInterfaceImpl, 1, 2},
      {"TypeDefOrRef, 2-bit tag", kTypeDef, 0x4000, 16, kInterfaceImpl, 1, 4},
      {"HasCustomAttribute, 5-bit tag", kMethod, 2047, 16, kCustomAttribute, 0, 2},
      {"HasCustomAttribute, 5-bit tag", kMethod, 2048, 16, kCustomAttribute, 0, 4},
      {"CustomAttributeType, 3-bit tag", kMemberRef, 0x1FFF, 8, kCustomAttribute, 1, 2},
      {"CustomAttributeType, 3-bit tag", kMemberRef, 0x2000, 8, kCustomAttribute, 1, 4},
      {"HasFieldMarshal, 1-bit tag", kField, 0x7FFF, 8, kFieldMarshal, 0, 2},
      {"HasFieldMarshal, 1-bit tag", kField, 0x8000, 8, kFieldMarshal, 0, 4},
      {"simple Field index", kField, 0xFFFF, 8, kTypeDef, 4, 2},
      {"simple Field index", kField, 0x10000, 8, kTypeDef, 4, 4},
  };
  for (const WidthCase& c : cases) {
    auto p = Parse({{c.bigTable, ZeroRows(c.rows, c.rowBytes)}});
    ASSERT_TRUE(p->ok) << c.what << ": " << p->tables.Error();
    EXPECT_EQ(p->tables.ColumnWidth(c.probeTable, c.probeColumn), c.width) << c.what << " with " << c.rows << " rows";
    EXPECT_EQ(p->tables.RowCount(c.bigTable), c.rows) << c.what;
  }
}

TEST(MetadataReader, HeapSizeBitsWidenHeapColumns) {
  // 0x07 sets all three heap-size bits at once, so string, GUID and blob indexes all go from two
  // bytes to four.
  for (uint8_t sizes : {uint8_t{0x00}, uint8_t{0x07}}) {
    auto p = Parse({{kModule, ZeroRows(1, 18)}}, Bytes{0}, Bytes{0}, sizes);
    ASSERT_TRUE(p->ok) << p->tables.Error();
    uint8_t w = sizes ? 4 : 2;
    EXPECT_EQ(p->tables.ColumnWidth(kModule, 1), w) << "Name";
    EXPECT_EQ(p->tables.ColumnWidth(kModule, 2), w) << "Mvid";
    // Field has no rows here, yet its blob column widens too, since the heap bits set widths for
    // every table.
    EXPECT_EQ(p->tables.ColumnWidth(kField, 2), w) << "Signature";
    // Generation takes two bytes and Name plus the three GUID columns take w each: 10 bytes
    // narrow, 18 wide.
    EXPECT_EQ(p->tables.Layout(kModule).rowSize, 2u + 4 * w);
  }
}

TEST(MetadataReader, UncompressedStreamReachesFieldsThroughFieldPtr) {
  Bytes strings = Strings({"<Module>", "T", "a", "b", "c"});  // 1, 10, 12, 14, 16
  // Both TypeDef rows start their field list at 1; in a #- stream that value indexes FieldPtr, so
  // the global type's list runs from 1 to 1 and is empty, while T's runs to the end of FieldPtr
  // and maps through 3, 1, 2 to Field rows in that order.
  std::map<unsigned, TableRows> rows = {
      {kTypeDef, {2, Cat({TypeDefRow(0, 1, 0, 0, 1, 1), TypeDefRow(1, 10, 0, 0, 1, 1)})}},
      {kFieldPtr, {3, U16s({3, 1, 2})}},
      {kField, {3, U16s({6, 12, 0, 6, 14, 0, 6, 16, 0})}},
  };
  auto p = Parse(rows, strings, Bytes{0}, 0, "#-");
  ASSERT_TRUE(p->ok) << p->tables.Error();
  EXPECT_TRUE(p->tables.TablesHeader().unoptimized);
  MetadataImport import(p->tables);
  // The order is FieldPtr's, not Field's, which shows the indirection was taken.
  EXPECT_EQ(import.EnumFields(0x02000002), (std::vector<uint32_t>{0x04000003, 0x04000001, 0x04000002}));
  EXPECT_TRUE(import.EnumFields(0).empty()) << "the global type owns no field";
  for (uint32_t f : {0x04000001u, 0x04000002u, 0x04000003u}) EXPECT_EQ(import.OwnerOfMember(f), 0x02000002u);
  FieldProps field;
  ASSERT_EQ(import.GetFieldProps(0x04000003, field), kOk);
  EXPECT_EQ(field.name, "c");
  EXPECT_EQ(field.owner, 0x02000002u);
}

TEST(MetadataReader, BadTokensAndIndexesGiveTheirStatus) {
  Bytes strings = {0, 'a', 'b', 'c'};  // no final NUL
  Bytes blobs = {0, 0x05, 0x01, 0x02, 0xC0};  // the entry at 1 claims 5 bytes; 4 has a cut four-byte length
  // Row 2 names itself at the unterminated offset 1 and holds 3 in its extends column; Field 1's
  // signature is the blob at 1; the attribute's coded columns keep the row index above the tag
  // bits.
  std::map<unsigned, TableRows> rows = {
      {kTypeDef, {2, Cat({TypeDefRow(0, 0, 0, 0, 1, 1), TypeDefRow(0, 1, 0, 3, 1, 1)})}},
      {kField, {1, U16s({0, 0, 1})}},
      {kCustomAttribute, {1, U16s({(1 << 5) | 3, (1 << 3) | 0, 0})}},  // owner TypeDef 1, constructor tag 0 (unused)
  };
  auto p = Parse(rows, strings, blobs);
  ASSERT_TRUE(p->ok) << p->tables.Error();
  const MetadataTables& t = p->tables;
  EXPECT_EQ(t.String(0), std::optional<std::string_view>(""));
  EXPECT_FALSE(t.String(1)) << "no NUL before the end of #Strings";
  EXPECT_FALSE(t.String(4)) << "outside #Strings";
  EXPECT_FALSE(t.Blob(1)) << "the length runs past #Blob";
  EXPECT_FALSE(t.Blob(4)) << "the length bytes run past #Blob";
  EXPECT_FALSE(t.Blob(99));
  EXPECT_FALSE(t.Guid(2)) << "#GUID holds one entry";
  EXPECT_FALSE(t.Cell(kTypeDef, 3, 0)) << "row past the table";
  EXPECT_FALSE(t.Cell(kTypeDef, 0, 0)) << "row 0";
  EXPECT_FALSE(t.Cell(kTypeDef, 1, 6)) << "column past the schema";

  MetadataImport import(t);
  TypeDefProps def;
  // A row that exists but holds bad cells gives kFileCorrupt, a row past the table gives
  // kRecordNotFound, and a MethodDef token handed to the TypeDef getter gives kInvalidArg.
  EXPECT_EQ(import.GetTypeDefProps(0x02000002, def), kFileCorrupt);
  EXPECT_EQ(import.GetTypeDefProps(0x02000003, def), kRecordNotFound);
  EXPECT_EQ(import.GetTypeDefProps(0x06000001, def), kInvalidArg);
  FieldProps field;
  EXPECT_EQ(import.GetFieldProps(0x04000001, field), kFileCorrupt) << "signature blob runs past the heap";
  CustomAttributeProps ca;
  // The call fails but still fills the owner from the Parent cell, and enumeration by owner still
  // finds the row, so a bad constructor does not hide the attribute.
  EXPECT_EQ(import.GetCustomAttributeProps(0x0C000001, ca), kFileCorrupt) << "unused constructor tag";
  EXPECT_EQ(ca.owner, 0x02000001u);
  EXPECT_EQ(import.EnumCustomAttributes(0x02000001, 0), (std::vector<uint32_t>{0x0C000001}));
}

TEST(MetadataReader, LyingListsStayInsideTheirTables) {
  // Field lists start at 9, 2 and 0 against two Field rows: row 1 starts past the table, row 2's
  // range ends at row 3's start, which lies before it, and row 3's 0 is read as 1 and runs to the
  // end.
  std::map<unsigned, TableRows> rows = {
      {kTypeDef, {3, Cat({TypeDefRow(0, 0, 0, 0, 9, 1), TypeDefRow(0, 0, 0, 0, 2, 1), TypeDefRow(0, 0, 0, 0, 0, 1)})}},
      {kField, {2, U16s({0, 0, 0, 0, 0, 0})}},
  };
  auto p = Parse(rows);
  ASSERT_TRUE(p->ok);
  MetadataImport import(p->tables);
  EXPECT_TRUE(import.EnumFields(0x02000001).empty()) << "list starts past the table";
  EXPECT_TRUE(import.EnumFields(0x02000002).empty()) << "next list starts before this one";
  EXPECT_EQ(import.EnumFields(0x02000003), (std::vector<uint32_t>{0x04000001, 0x04000002})) << "start 0 read as 1";
}

struct HostileRoot {
  const char* what;
  Bytes blob;
  const char* error;  // a part of the expected message
};

TEST(MetadataReader, HostileRootsFailWithAReason) {
  std::vector<HostileRoot> cases;
  cases.push_back({"row count 0xFFFFFFFF", MetadataBlob({{"#~", TableStream({{kTypeDef, {0xFFFFFFFF, Bytes(64, 0)}}})}}),
                   "TypeDef"});
  cases.push_back({"stream past the metadata",
                   MetadataBlob({{"#~", TableStream({}), 0x10000, -1}}), "runs past the metadata"});
  cases.push_back({"stream size past the metadata", MetadataBlob({{"#Strings", Bytes{0}, -1, 0x7FFFFFFF}}),
                   "runs past the metadata"});
  cases.push_back({"no table stream", MetadataBlob({{"#Strings", Bytes{0}}}), "no #~"});
  // The 24-byte header is followed by only two bytes; with every valid bit set, 64 four-byte
  // counts, 256 bytes, are expected.
  cases.push_back({"table stream cut in its counts", MetadataBlob({{"#~", Bytes(26, 0xFF)}}), "row counts"});
  Bytes manyStreams = MetadataBlob({{"#~", TableStream({})}});
  // 16 skips signature, versions, reserved word and length; 12 is the padded version; 2 skips the
  // flags.
  manyStreams[16 + 12 + 2] = 0xFF;  // stream count 0xFFFF with one header present
  manyStreams[16 + 12 + 3] = 0xFF;
  cases.push_back({"stream count past the headers", manyStreams, "stream"});
  Bytes longVersion = MetadataBlob({{"#~", TableStream({})}});
  // The length field sits at 12; with bytes 12 and 15 changed it reads 0x7F0000F0.
  longVersion[12] = 0xF0;  // version length far past the metadata
  longVersion[15] = 0x7F;
  cases.push_back({"version length past the metadata", longVersion, "version"});
  cases.push_back({"not metadata", Bytes(64, 0), "BSJB"});

  for (const HostileRoot& c : cases) {
    MetadataTables t;
    EXPECT_FALSE(t.Parse(ByteView(c.blob.data(), c.blob.size()))) << c.what;
    EXPECT_NE(t.Error().find(c.error), std::string::npos) << c.what << ": " << t.Error();
    EXPECT_EQ(t.RowCount(kTypeDef), 0u) << c.what;
  }
}

TEST(MetadataReader, OverlappingStreamsReadInsideTheirOwnBounds) {
  // #Blob claims the bytes of #Strings and runs on to the end of the metadata.
  Bytes strings = Strings({"abc"});
  Bytes blob = MetadataBlob({{"#~", TableStream({})}, {"#Strings", strings}, {"#Blob", Bytes{0}}});
  // Root 16, padded version 12, flags and stream count 4, then the 12-byte #~ header, land on the
  // #Strings header.
  size_t stringsHeader = 16 + 12 + 4 + 12;
  // The #Strings header is 8 bytes plus its name padded to 12.
  size_t blobHeader = stringsHeader + 8 + 12;
  std::copy_n(blob.begin() + stringsHeader, 4, blob.begin() + blobHeader);  // the same offset
  // Only the low two bytes of the #Strings offset are read and only the low two of the size are
  // written, which is enough because the blob is far smaller than 0x10000 and the old size's upper
  // bytes were zero.
  uint32_t rest = static_cast<uint32_t>(blob.size()) - (blob[stringsHeader] | blob[stringsHeader + 1] << 8);
  blob[blobHeader + 4] = static_cast<uint8_t>(rest);
  blob[blobHeader + 5] = static_cast<uint8_t>(rest >> 8);
  MetadataTables t;
  ASSERT_TRUE(t.Parse(ByteView(blob.data(), blob.size()))) << t.Error();
  EXPECT_EQ(t.BlobHeap().Base(), t.StringsHeap().Base());
  EXPECT_EQ(t.String(1), std::optional<std::string_view>("abc"));
  // Byte 1 of the shared region is 'a', 0x61, a one-byte length of 97, more than the bytes left in
  // the heap.
  EXPECT_FALSE(t.Blob(1)) << "'a' as a length runs past the heap";
  EXPECT_TRUE(t.Blob(0));
}

TEST(MetadataReader, CompressedIntegers) {
  struct Case {
    Bytes bytes;
    bool ok;
    uint32_t value, size;
  };
  // Lead bits 0, 10 and 110 select one, two and four bytes and the rest is the value, so 0xAE 0x57
  // gives 0x2E57; the last three are a cut four-byte form, a cut two-byte form and the unused 111
  // lead.
  const Case cases[] = {
      {{0x03}, true, 3, 1},
      {{0x7F}, true, 0x7F, 1},
      {{0x80, 0x80}, true, 0x80, 2},
      {{0xAE, 0x57}, true, 0x2E57, 2},
      {{0xBF, 0xFF}, true, 0x3FFF, 2},
      {{0xC0, 0x00, 0x40, 0x00}, true, 0x4000, 4},
      {{0xDF, 0xFF, 0xFF, 0xFF}, true, 0x1FFFFFFF, 4},
      {{0xC0, 0x00, 0x40}, false, 0, 0},
      {{0x80}, false, 0, 0},
      {{0xE0, 0, 0, 0}, false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t v = 0, n = 0;
    EXPECT_EQ(ReadCompressed(ByteView(c.bytes.data(), c.bytes.size()), 0, v, n), c.ok) << int(c.bytes[0]);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(n, c.size);
    }
  }
}

}  // namespace
}  // namespace tarvex::test
