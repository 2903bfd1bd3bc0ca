// The session file: its byte layout, the versions it reads, round trips of every item
// kind, hostile files, the node lookups of a restore, and `tarvex session`.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "PeBuilder.h"
#include "RunCli.h"
#include "image/ImageDocument.h"
#include "image/ImageHeaders.h"
#include "session/Session.h"
#include "session/SessionFile.h"

using namespace tarvex;
using namespace tarvex::session;

namespace {

// A sample image under the source tree, opened by the node tests.
const std::string kSample = std::string(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll";

// Reads four bytes at the offset in host byte order; memcpy avoids an unaligned read.
uint32_t At32(const Record& r, size_t at) {
  uint32_t v;
  std::memcpy(&v, r.data() + at, 4);
  return v;
}

// Writes four bytes in host byte order, so the tests can patch single fields of an encoded record.
void Set32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Concatenates whole records into one file image, header first when the caller puts it first.
std::vector<uint8_t> Bytes(const std::vector<Record>& records) {
  std::vector<uint8_t> out;
  for (const Record& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// The address goes through SetAddress, which spreads it over the item's address fields as the
// layout test below shows.
SessionItem Item(uint8_t kind, const std::string& text, uint64_t address = 0, int32_t value = 0) {
  SessionItem item;
  item.kind = kind;
  item.text = text;
  item.value = value;
  item.SetAddress(address);
  return item;
}

// A header with the given item count and a fixed input path, its other fields left at their
// defaults.
SessionHeader Header(uint32_t count = 0) {
  SessionHeader h;
  h.itemCount = count;
  h.inputPath = "/x/app.exe";
  return h;
}

}  // namespace

// Every field of both records at the offset the exchanged files use.
TEST(SessionLayout, HeaderAndItemFieldsLieAtTheirOffsets) {
  SessionHeader h;
  h.creationTime = 0x11111111;
  h.creationDate = 0x22222222;
  h.itemCount = 7;
  h.oldLoadAddress = 0x400000;
  h.timeDateStamp = 0x5E5E5E5E;
  h.loadAddressLow = 0x40000000;
  h.loadAddressHigh = 0x1;
  h.inputPath = "C:\\app.exe";
  const Record r = EncodeHeader(h);
  // The first four bytes are marker 1, version 4 and two zero bytes.
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[1], 4);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], 0);
  EXPECT_EQ(At32(r, 4), 0x11111111u);
  EXPECT_EQ(At32(r, 8), 0x22222222u);
  EXPECT_EQ(At32(r, 12), 7u);
  EXPECT_EQ(At32(r, 16), 0x400000u);
  EXPECT_EQ(At32(r, 20), 0x5E5E5E5Eu);
  EXPECT_EQ(At32(r, 24), 0x40000000u);
  EXPECT_EQ(At32(r, 28), 1u);
  // The words at 32 and 36 are not set by the test; the encoder writes 5 and 6 there.
  EXPECT_EQ(At32(r, 32), 5u);
  EXPECT_EQ(At32(r, 36), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 40)), "C:\\app.exe");
  // The 10-character path fills bytes 40 to 49 and its NUL byte 50, so every byte from 51 on must
  // be zero, with nothing left in the padding.
  EXPECT_TRUE(std::all_of(r.begin() + 51, r.end(), [](uint8_t b) { return b == 0; }));

  SessionItem item = Item(KindDisassembly, "Disassembly of main", 0x1'4000'1000ull, -2);
  item.firstLine = 12;
  item.flag = 1;
  item.extra = 3;
  item.offset = 0x1000;
  const Record i = EncodeItem(item);
  EXPECT_EQ(i[0], 8);
  // Value -2 is stored as two's complement, 0xFFFFFFFE.
  EXPECT_EQ(At32(i, 4), 0xFFFFFFFEu);
  EXPECT_EQ(At32(i, 8), 12u);
  // The low half of the address 0x1'4000'1000 is at 12 and again at 32, its high half 1 at 36; 28
  // stays 0 and 40 holds 5.
  EXPECT_EQ(At32(i, 12), 0x40001000u);
  EXPECT_EQ(At32(i, 16), 1u);
  EXPECT_EQ(At32(i, 20), 3u);
  EXPECT_EQ(At32(i, 24), 0x1000u);
  EXPECT_EQ(At32(i, 28), 0u);
  EXPECT_EQ(At32(i, 32), 0x40001000u);
  EXPECT_EQ(At32(i, 36), 1u);
  EXPECT_EQ(At32(i, 40), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(i.data() + 44)), "Disassembly of main");

  // The text fields are cut to leave room for their NUL.
  SessionItem longText = Item(KindRemark, std::string(400, 'r'));
  // A 400-character text comes back one short of kTextMax, and the path one short of kPathMax
  // below.
  EXPECT_EQ(DecodeItem(EncodeItem(longText).data(), nullptr).text.size(), kTextMax - 1);
  h.inputPath = std::string(400, 'p');
  EXPECT_EQ(DecodeHeader(EncodeHeader(h).data(), nullptr).inputPath.size(), kPathMax - 1);
}

// The header fields each version stores, as the reader takes them.
TEST(SessionVersions, EachVersionGivesItsLoadAddressAndStamp) {
  // Each row patches the header words at 16 to 28 and gives the load address and stamp the reader
  // must derive from them.
  struct Row {
    const char* name;
    uint8_t marker, version;
    uint32_t at16, at20, at24, at28;
    uint64_t load;
    std::optional<uint32_t> stamp;
    bool unknown;
  } rows[] = {
      {"version 1: neither", 1, 1, 0x400000, 0x1234, 0x10000000, 0, 0, std::nullopt, false},
      {"version 2: load address at 16", 1, 2, 0x400000, 0x1234, 3, 4, 0x400000, std::nullopt, false},
      {"version 2: 1 means none", 1, 2, 1, 0, 3, 4, 0, std::nullopt, false},
      {"version 3: stamp at 20", 1, 3, 0x10000000, 0x5F000000, 3, 4, 0x10000000, 0x5F000000u, false},
      {"version 3: stamp 2 means none", 1, 3, 0x10000000, 2, 3, 4, 0x10000000, 0u, false},
      {"version 4: the pair at 24", 1, 4, 0x40000000, 0x5F000000, 0x40000000, 1, 0x140000000ull, 0x5F000000u, false},
      {"version 4 with the pair 3, 4: as version 3", 1, 4, 0x400000, 7, 3, 4, 0x400000, 7u, false},
      {"marker 0", 0, 4, 0, 0, 0, 0, 0, 0u, true},
      {"marker above 127", 200, 4, 0, 0, 0, 0, 0, 0u, true},
      {"marker 1, version above 127", 1, 200, 0, 0, 0, 0, 0, 0u, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts from a valid header that counts one item, then overwrites the marker, the
    // version and the four words.
    Record r = EncodeHeader(Header(1));
    r[0] = row.marker;
    r[1] = row.version;
    Set32(r.data() + 16, row.at16);
    Set32(r.data() + 20, row.at20);
    Set32(r.data() + 24, row.at24);
    Set32(r.data() + 28, row.at28);
    const Record item = EncodeItem(Item(KindRemark, "note", 0x401000));
    const SessionContents c = ParseSession(platform::ByteView(Bytes({r, item}).data(), 600));
    EXPECT_EQ(c.header.UnknownVersion(), row.unknown);
    // With an unknown version, nothing is read, although the header counts one item.
    if (row.unknown) {
      EXPECT_EQ(c.declaredItems, 0u);
      EXPECT_TRUE(c.items.empty());
      continue;
    }
    // Example from the version 4 row: low 0x40000000 at 24 and high 1 at 28 give 0x140000000.
    EXPECT_EQ(c.header.LoadAddress(), row.load);
    EXPECT_EQ(c.header.TimeDateStamp(), row.stamp);
    EXPECT_EQ(c.header.inputPath, "/x/app.exe");
    ASSERT_EQ(c.items.size(), 1u);
    EXPECT_EQ(c.items[0].Address(), 0x401000u);
  }
}

// Items of the older layout keep their address at 12, marked by the pair 4, 5 at 32.
TEST(SessionVersions, OlderItemLayoutTakesTheAddressAt12) {
  // An item with address 0, patched to the older layout: an address at 12 and the pair 4, 5 at 32
  // and 36.
  Record r = EncodeItem(Item(KindAnalyze, "", 0));
  Set32(r.data() + 12, 0x401234);
  Set32(r.data() + 32, 4);
  Set32(r.data() + 36, 5);
  EXPECT_EQ(DecodeItem(r.data(), nullptr).Address(), 0x401234u);
  Set32(r.data() + 36, 0);  // (4, 0) is a real address
  EXPECT_EQ(DecodeItem(r.data(), nullptr).Address(), 4u);
  r[0] = 0x80 | KindAnalyze;  // the reader takes the low 7 bits of the kind
  EXPECT_EQ(DecodeItem(r.data(), nullptr).Kind(), KindAnalyze);
}

// A record of every kind, written to a file and read back, comes out field for field.
TEST(SessionRoundTrip, EveryKindSurvivesAFile) {
  std::vector<SessionItem> items;
  // Walks every kind number up to KindModuleOrder and keeps the ones KindName knows, which must be
  // 26.
  for (uint8_t kind = 0; kind <= KindModuleOrder; ++kind) {
    if (!KindName(kind)) continue;
    // Each kind gets its own values, e.g. kind 2 gets address 0x140000020, value -14 and firstLine
    // 14.
    SessionItem item = Item(kind, std::string("caption of ") + KindName(kind), 0x1'4000'0000ull + kind * 0x10,
                            kind * 3 - 20);
    item.firstLine = kind * 7;
    item.flag = kind & 1;
    item.extra = kind % 4;
    item.offset = 0x06000000u + kind;
    items.push_back(item);
  }
  ASSERT_EQ(items.size(), 26u);
  // An empty temporary file whose path the write then replaces.
  const std::string path = test::WriteTempFile("every-kind.TXS", {});
  SessionHeader h = NewHeader(image::InputSource{}, 1'700'000'000);
  h.inputPath = "/data/app.exe";
  h.loadAddressLow = 0x40000000;
  h.loadAddressHigh = 1;
  ASSERT_EQ(WriteSessionFile(path, h, items), "");
  // One header plus 26 items gives 27 records of kRecordSize each.
  EXPECT_EQ(std::filesystem::file_size(path), 27u * kRecordSize);
  const SessionContents c = ReadSessionFile(path);
  EXPECT_TRUE(c.problems.empty());
  EXPECT_EQ(c.header.itemCount, 26u);
  EXPECT_EQ(c.header.LoadAddress(), 0x140000000ull);
  EXPECT_EQ(c.header.inputPath, "/data/app.exe");
  ASSERT_EQ(c.items.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(KindName(items[i].kind));
    // Comparing the encodings checks every stored field at once.
    EXPECT_EQ(EncodeItem(c.items[i]), EncodeItem(items[i]));
    EXPECT_EQ(c.items[i].Address(), items[i].Address());
    EXPECT_EQ(c.items[i].text, items[i].text);
    // records gives each item's record number in the file; the header is record 0.
    EXPECT_EQ(c.records[i], i + 1);
  }
  // No temporary file stays behind, and a write that fails leaves the old file whole.
  const std::string name = std::filesystem::path(path).filename().string();
  size_t files = 0;
  // Counts the entries whose names start with the file's name, so a temporary copy left beside it
  // would count too.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    files += e.path().filename().string().rfind(name, 0) == 0;
  EXPECT_EQ(files, 1u);
  // A path below a regular file cannot be created, so the write must return an error text.
  EXPECT_NE(WriteSessionFile(path + "/inside-a-file.TXS", h, items), "");
  EXPECT_NE(WriteSessionFile("/nonexistent-dir/x.TXS", h, items), "");
  // After the two failed writes, the file still reads back with all its items.
  EXPECT_EQ(ReadSessionFile(path).items.size(), items.size());
}

// The three lists become records and come back the same, row by row.
TEST(SessionRoundTrip, ListsComeBackTheSame) {
  // Each row fills the three lists through its lambda before they are saved.
  struct Row {
    const char* name;
    std::function<void(analysis::RemarkList&, FavoriteList&, analysis::VariableRenames&)> fill;
  } rows[] = {
      {"a remark", [](auto& r, auto&, auto&) { r.Add(0x140001000ull, "entry of the unpacker"); }},
      {"a favourite", [](auto&, auto& f, auto&) { f.Add(image::NodeSection, ".text"); }},
      {"a rename with a negative offset", [](auto&, auto&, auto& v) { v.Set(0x140001000ull, -0x18, "counter"); }},
      {"all three, two of each",
       [](auto& r, auto& f, auto& v) {
         r.Add(0x401000, "one");
         r.Add(0xFFFFFFFF'00000010ull, "high address");
         f.Add(image::NodeExportFunction, "Add (ordinal 1)");
         f.Add(image::NodeDebugSymbolClass, "class view");
         v.Set(0x401000, 8, "argument");
         v.Set(0x402000, -4, "local");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    analysis::RemarkList remarks, remarks2;
    FavoriteList favorites, favorites2;
    analysis::VariableRenames renames, renames2;
    row.fill(remarks, favorites, renames);
    const std::string path = test::WriteTempFile("lists.TXS", {});
    // ListItems turns the three lists into records for the file.
    ASSERT_EQ(WriteSessionFile(path, Header(), ListItems(remarks, favorites, renames)), "");
    const SessionContents c = ReadSessionFile(path);
    ASSERT_TRUE(c.problems.empty());
    // RestoreListItem returns true for each item it takes into one of the three lists.
    for (const SessionItem& item : c.items) EXPECT_TRUE(RestoreListItem(item, remarks2, favorites2, renames2));
    EXPECT_EQ(remarks2.Items(), remarks.Items());
    EXPECT_EQ(favorites2.Items(), favorites.Items());
    ASSERT_EQ(renames2.Items().size(), renames.Items().size());
    // Renames are compared field by field: routine, offset and name.
    for (size_t i = 0; i < renames.Items().size(); ++i) {
      EXPECT_EQ(renames2.Items()[i].routine, renames.Items()[i].routine);
      EXPECT_EQ(renames2.Items()[i].offset, renames.Items()[i].offset);
      EXPECT_EQ(renames2.Items()[i].name, renames.Items()[i].name);
    }
  }
}

TEST(SessionFavorites, SameTextAndTypeAreOneFavourite) {
  // A favourite is the pair of node type and text; Add returns false when the pair is already
  // there.
  FavoriteList f;
  EXPECT_TRUE(f.Add(image::NodeSection, ".text"));
  EXPECT_FALSE(f.Add(image::NodeSection, ".text"));
  EXPECT_TRUE(f.Add(image::NodeSection, ".data"));
  EXPECT_TRUE(f.Add(image::NodeExportFunction, ".text"));  // another type
  EXPECT_TRUE(f.Add(0x80 | image::NodeSection, ".rdata"));  // kept as its low 7 bits
  EXPECT_EQ(f.Items().back().nodeType, image::NodeSection);
  EXPECT_TRUE(f.Remove({image::NodeSection, ".text"}));
  EXPECT_FALSE(f.Remove({image::NodeSection, ".text"}));
  EXPECT_EQ(f.Items().size(), 3u);
}

// Hostile files keep what is valid, report the rest, and stay within the bytes.
TEST(SessionHostile, BadFilesKeepTheValidRecords) {
  // A valid remark; the copies below change only its kind, its text area or the header's path
  // area.
  const Record remark = EncodeItem(Item(KindRemark, "kept", 0x401000));
  Record unknown = remark;
  unknown[0] = 16;
  Record unknownHigh = remark;
  unknownHigh[0] = 99;
  Record noText = remark;
  // Fills the whole text area, so no NUL ends the text.
  std::memset(noText.data() + 44, 'x', kTextMax);
  Record noPath = EncodeHeader(Header(2));
  std::memset(noPath.data() + 40, 'p', kPathMax);

  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t items;
    size_t problems;
    const char* problem;  // a text the first problem holds
  } rows[] = {
      {"empty file", {}, 0, 1, "header: truncated"},
      {"half a header", std::vector<uint8_t>(150, 1), 0, 1, "header: truncated"},
      {"count past the end", Bytes({EncodeHeader(Header(5)), remark, remark}), 2, 1, "counts 5 items; the file holds 2"},
      {"count 0xFFFFFFFF", Bytes({EncodeHeader(Header(0xFFFFFFFF)), remark}), 1, 1, "counts 4294967295 items"},
      {"a truncated item", [&] {
         // Dropping the last 100 bytes cuts the second item short.
         auto b = Bytes({EncodeHeader(Header(2)), remark, remark});
         b.erase(b.end() - 100, b.end());
         return b;
       }(), 1, 1, "and a truncated record"},
      {"unknown kind 16", Bytes({EncodeHeader(Header(3)), remark, unknown, remark}), 2, 1, "record 2: unknown kind 16"},
      {"unknown kind 99", Bytes({EncodeHeader(Header(2)), unknownHigh, remark}), 1, 1, "record 1: unknown kind 99"},
      {"text without NUL", Bytes({EncodeHeader(Header(2)), noText, remark}), 1, 1, "record 1: the text has no"},
      {"path without NUL", Bytes({noPath, remark, remark}), 2, 1, "header: the input file path has no"},
      {"records past the count are not items", Bytes({EncodeHeader(Header(1)), remark, unknown}), 1, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row parses from memory, so the byte counts are exact.
    const SessionContents c = ParseSession(platform::ByteView(row.bytes.data(), row.bytes.size()));
    EXPECT_EQ(c.items.size(), row.items);
    ASSERT_EQ(c.problems.size(), row.problems);
    if (row.problems) {
      // The row's text only has to appear somewhere in the first problem.
      EXPECT_NE(c.problems[0].find(row.problem), std::string::npos) << c.problems[0];
    }
    for (const SessionItem& item : c.items) EXPECT_EQ(item.text, "kept");
    // A path without NUL is reported and left empty, while the items are still read.
    if (std::string(row.name) == "path without NUL") {
      EXPECT_EQ(c.header.inputPath, "");
    }
  }
}

TEST(SessionHostile, MissingFileIsNotFound) {
  // A path that does not exist gives found false, not a problem list.
  EXPECT_FALSE(ReadSessionFile("/nonexistent/dir/none.TXS").found);
}

// The last status panel's text, first match wins.
TEST(SessionReport, FirstMatchWins) {
  LoadOutcome ok{true, true, 3, 3, false, "2026-12-14 10:00:00"};
  struct Row {
    const char* name;
    std::function<void(LoadOutcome&)> change;
    std::string text;
  } rows[] = {
      {"success", [](auto&) {}, "Session file created on 2026-12-14 10:00:00 was successfully opened."},
      {"no image", [](auto& o) { o.imageLoaded = false, o.sessionFound = false; }, "Unable to map the source file."},
      {"no session file", [](auto& o) { o.sessionFound = false; }, "Session file not found."},
      {"N = 0", [](auto& o) { o.declaredItems = 0, o.restoredItems = 0; }, "Unknown session file version numaber."},
      {"fewer restored", [](auto& o) { o.restoredItems = 2, o.stampDiffers = true; }, "Not all windows could be opened."},
      {"another image", [](auto& o) { o.stampDiffers = true; }, "Possible executable version mismatch."},
  };
  // Rows rely on the order of the checks: a missing image wins over a missing session file, and
  // fewer restored items win over a different stamp.
  for (const Row& row : rows) {
    LoadOutcome o = ok;
    row.change(o);
    EXPECT_EQ(LoadReport(o), row.text) << row.name;
  }
}

// A version-3 or later session of a rebuilt image is one the user is asked about.
TEST(SessionReport, StampDiffersOnlyFromVersion3) {
  // Header() leaves the version at its default, which compares stamps; version 2 never does.
  SessionHeader h = Header();
  h.timeDateStamp = 0x5F000000;
  EXPECT_FALSE(StampDiffers(h, 0x5F000000));
  EXPECT_TRUE(StampDiffers(h, 0x5F000001));
  h.version = 2;
  EXPECT_FALSE(StampDiffers(h, 0x5F000001));
  h.version = 3;
  // In version 3, a stamp of 2 means none, and then no stamp of the image counts as different.
  h.timeDateStamp = 2;  // none
  EXPECT_FALSE(StampDiffers(h, 0));
  EXPECT_TRUE(StampDiffers(h, 0x5F000001));
}

TEST(SessionNames, ProposedNameAndCreationText) {
  // Only the last extension is replaced: "lib.so.1" gives "lib.so.TXS", a dot in a directory name
  // is ignored, and an empty path gives "*.TXS".
  EXPECT_EQ(ProposedSessionName(""), "*.TXS");
  EXPECT_EQ(ProposedSessionName("/a/b/app.exe"), "app.TXS");
  EXPECT_EQ(ProposedSessionName("/a/b/lib.so.1"), "lib.so.TXS");
  EXPECT_EQ(ProposedSessionName("/a/b.d/noext"), "noext.TXS");
  SessionHeader h;
  StampCreation(h, 0);  // TZ=UTC
  // The date is a count of days and the time a count of milliseconds since midnight.
  EXPECT_EQ(h.creationDate, 719163u);
  EXPECT_EQ(h.creationTime, 0u);
  StampCreation(h, 1'797'245'550);  // 2026-12-14 10:52:30 UTC
  // 10:52:30 is (36000 + 3120 + 30) * 1000 = 39,150,000 milliseconds.
  EXPECT_EQ(h.creationTime, (10u * 3600 + 52 * 60 + 30) * 1000);
  EXPECT_EQ(CreationText(h), "2026-12-14 10:52:30");
}

// The node kinds restore on the node at their flat index only when its type fits; a
// saved tree with its exports filled resolves in a fresh tree whose exports are lazy.
TEST(SessionNodes, IndexesResolveAgainstTheTree) {
  // The saved document fills its lazy nodes so the export has a flat index; the fresh one does
  // not, so ResolveNode must fill as it walks.
  common::Settings settings;
  image::ImageDocument saved(settings);
  ASSERT_TRUE(saved.Open(kSample).opened);
  saved.tree.FillAllLazyNodes();
  image::TreeNode* fileHeader = saved.tree.Tree().FindFirstNodeOfType(image::NodeFileHeader);
  image::TreeNode* exported = saved.tree.Tree().FindFirstNodeOfType(image::NodeExportFunction);
  ASSERT_TRUE(fileHeader && exported);
  const int32_t fileIndex = *NodeIndex(saved.tree.Tree(), fileHeader);
  const int32_t exportIndex = *NodeIndex(saved.tree.Tree(), exported);
  // The node count of the filled tree; indexes past it must be refused.
  const int32_t count = static_cast<int32_t>(saved.tree.Tree().Count());

  image::ImageDocument fresh(settings);
  ASSERT_TRUE(fresh.Open(kSample).opened);
  struct Row {
    const char* name;
    uint8_t kind;
    int32_t index;
    std::string nodeText;  // empty: not resolved
    const char* problem;
  } rows[] = {
      {"file header detail on its node", KindFileHeader, fileIndex, fileHeader->Text(), ""},
      {"export detail behind the lazy Exports node", KindExportFunction, exportIndex, exported->Text(), ""},
      {"structure on any node", KindStructure, fileIndex, fileHeader->Text(), ""},
      {"another type", KindSectionHeader, fileIndex, "", "is of another type"},
      {"past the tree", KindFileHeader, count + 1000, "", "lies past the tree"},
      {"0x7FFFFFFF", KindDosHeader, 0x7FFFFFFF, "", "lies past the tree"},
      {"negative", KindDosHeader, -1, "", "lies past the tree"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SessionItem item = Item(row.kind, "", 0, row.index);
    std::string problem;
    // On failure, ResolveNode returns null and writes the reason into problem.
    image::TreeNode* node = ResolveNode(fresh.tree, item, &problem);
    if (row.nodeText.empty()) {
      EXPECT_EQ(node, nullptr);
      EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
    } else {
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->Text(), row.nodeText);
    }
  }
  // A favourite under a lazy node is found once its subtree is filled.
  image::ImageDocument third(settings);
  ASSERT_TRUE(third.Open(kSample).opened);
  // A fresh document again: FindFavorite must fill the lazy Exports subtree to find the node by
  // type and text.
  image::TreeNode* found = FindFavorite(third.tree, {image::NodeExportFunction, exported->Text()});
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Text(), exported->Text());
  // The same text with another node type is not found.
  EXPECT_EQ(FindFavorite(third.tree, {image::NodeSection, exported->Text()}), nullptr);
}

// The header a save writes names the open image: its stamp, load address and path.
TEST(SessionNodes, NewHeaderDescribesTheImage) {
  common::Settings settings;
  image::ImageDocument doc(settings);
  ASSERT_TRUE(doc.Open(kSample).opened);
  // Creation time 0; the header takes stamp, load address and path from the opened source.
  const SessionHeader h = NewHeader(doc.source, 0);
  EXPECT_EQ(h.version, 4);
  EXPECT_EQ(h.inputPath, kSample);
  EXPECT_EQ(h.timeDateStamp, image::GetTimeDateStamp(doc.source.ImageView()));
  EXPECT_EQ(h.LoadAddress(), doc.source.LoadAddress);
  EXPECT_NE(h.LoadAddress(), 0u);
}

TEST(SessionCli, PrintsTheHeaderAndItems) {
  SessionHeader h = Header();
  h.timeDateStamp = 0x5F000000;
  h.loadAddressLow = 0x10000000;
  // Sets the creation fields that the Created line prints.
  StampCreation(h, 1'797'245'550);
  SessionItem dump = Item(KindMemoryDump, "dump", 0x10001000, 0);
  dump.extra = 2;
  dump.offset = 0x1000;
  const std::string path = test::WriteTempFile("cli.TXS", {});
  // A favourite's address holds its node type, which prints as type=5, and a rename's value prints
  // as its offset.
  ASSERT_EQ(WriteSessionFile(path, h,
                             {Item(KindRemark, "a note", 0x10001000), Item(KindFavorite, ".text", image::NodeSection),
                              Item(KindRenamedVariable, "count", 0x10001000, -8), dump}),
            "");
  const test::CliRun r = test::RunCli("session " + path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Marker: 1\nVersion: 4\nCreated: 2026-12-14 10:52:30 (date 739964, time 39150000)\nItems: 4\n"
            "Load address: 0x10000000\nTimeDateStamp: 0x5F000000\nInput file: /x/app.exe\n"
            "1 Remark (19): address=0x10001000 text=\"a note\"\n"
            "2 Favorite (22): type=5 text=\".text\"\n"
            "3 RenamedVariable (24): routine=0x10001000 offset=-8 text=\"count\"\n"
            "4 MemoryDump (7): value=0 line=0 unit=2 offset=0x1000 address=0x10001000 text=\"dump\"\n");
}

TEST(SessionCli, BadRecordsGoToStderrWithExit3) {
  Record unknown = EncodeItem(Item(KindRemark, "x"));
  unknown[0] = 42;
  // The header counts 0xFFFFFFFF items; the file holds one valid item, then one of unknown kind
  // 42.
  auto bytes = Bytes({EncodeHeader(Header(0xFFFFFFFF)), EncodeItem(Item(KindAnalyze, "", 0x401000)), unknown});
  const std::string path = test::WriteTempFile("bad.TXS", bytes);
  const test::CliRun out = test::RunCli("session " + path);
  // Exit 3 means bad records: valid items still go to stdout, and the problems go to stderr only.
  EXPECT_EQ(out.status, 3);
  EXPECT_NE(out.out.find("1 Analyze (17): address=0x401000"), std::string::npos);
  EXPECT_EQ(out.out.find("record 2"), std::string::npos);
  // Redirects stderr into the captured stream and stdout to /dev/null, so only the problem lines
  // are captured.
  const test::CliRun err = test::RunCommand(std::string(TARVEX_CLI) + " session " + path + " 2>&1 >/dev/null");
  EXPECT_EQ(err.out,
            "tarvex: record 2: unknown kind 42\n"
            "tarvex: the header counts 4294967295 items; the file holds 2\n");
  // A missing session file exits with 2.
  EXPECT_EQ(test::RunCli("session /nonexistent/none.TXS").status, 2);
}
