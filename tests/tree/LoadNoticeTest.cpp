// A file whose tree shows less than it should says why in the last status panel:
// an empty file, or an image cut short, above all when that cost its imports.
#include <gtest/gtest.h>

#include <cstdio>

#include "TreeFixtures.h"

namespace tarvex::test {
namespace {

namespace pe = platform::pe;

class RecordingSink : public image::StatusSink {
 public:
  void SetStatusText(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

// Opens bytes as the main window does; the load result's text and what reached the panel.
struct Loaded {
  std::string statusText;
  std::vector<std::string> panel;
  bool treeBuilt = false;
};

Loaded Load(const std::vector<uint8_t>& bytes, const std::string& name) {
  std::string path = WriteTempFile(name, bytes);
  common::Settings settings = TestSettings();
  image::InputSource source;
  RecordingSink status;
  image::UserPrompt prompt;
  Loaded out;
  {
    image::ImageTree tree(source, settings, status, prompt);
    source.FileName = path;
    image::LoadResult r = tree.LoadInputFile();
    out.statusText = r.statusText;
    out.treeBuilt = r.treeBuilt;
    out.panel = status.texts;
    tree.CloseFile();
  }
  std::remove(path.c_str());
  return out;
}

// .text at file offset 0x200, .rdata with the imports at 0x400, .data at 0x600.
std::vector<uint8_t> ImageWithImports() {
  PeBuilder b = PeBuilder::Pe32();
  SectionLayout rdata(0x2000);
  b.directories[pe::kDirImport] = AddImports(rdata, {{"kernel32.dll", {{"GetTickCount"}}}}, false);
  rdata.Bytes().resize(0x200);
  b.sections = {{".text", 0x1000, 0, 0x60000020, std::vector<uint8_t>(0x200, 0xC3)},
                {".rdata", 0x2000, 0, 0x40000040, rdata.Bytes()},
                {".data", 0x3000, 0, 0xC0000040, std::vector<uint8_t>(0x200, 0)}};
  return b.Build();
}

TEST(LoadNotice, ShortTreesSayWhy) {
  std::vector<uint8_t> whole = ImageWithImports();
  ASSERT_EQ(whole.size(), 0x800u);
  std::vector<uint8_t> lostData(whole.begin(), whole.begin() + 0x700);
  std::vector<uint8_t> lostImports(whole.begin(), whole.begin() + 0x300);
  std::vector<uint8_t> cutTable(whole.begin(), whole.begin() + 0x1A0);
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string text;
  };
  const Row rows[] = {
      {"whole.dll", whole, ""},
      {"empty.dll", {}, "empty.dll cannot be opened: the file is empty."},
      {"lostdata.dll", lostData, "Truncated image: the file ends at 0x00000700, its sections at 0x00000800."},
      {"lostimports.dll", lostImports,
       "Truncated image: the file ends at 0x00000300, its sections at 0x00000800. The imports at RVA 0x0000203C "
       "are not in the file."},
      {"cuttable.dll", cutTable,
       "Truncated image: the file ends inside its section table. The imports at RVA 0x0000203C are not in the file."},
  };
  for (const Row& row : rows) {
    Loaded l = Load(row.bytes, row.name);
    // The file's name is the temporary file's, which ends in the row's name.
    bool endsWell = l.statusText.size() >= row.text.size() &&
                    l.statusText.compare(l.statusText.size() - row.text.size(), row.text.size(), row.text) == 0;
    EXPECT_TRUE(endsWell) << row.name << ": " << l.statusText;
    if (row.text.empty()) {
      EXPECT_EQ(l.statusText, "") << row.name;
      EXPECT_TRUE(l.panel.empty()) << row.name;
    } else {
      ASSERT_FALSE(l.panel.empty()) << row.name;
      EXPECT_EQ(l.panel.back(), l.statusText) << row.name;
    }
  }
}

// The imports node is gone exactly when the notice says so.
TEST(LoadNotice, LostImportsLeaveNoImportsNode) {
  std::vector<uint8_t> whole = ImageWithImports();
  OpenedBytes full(whole, "full.dll");
  EXPECT_NE(full.Find("Imports"), nullptr);
  OpenedBytes cut(std::vector<uint8_t>(whole.begin(), whole.begin() + 0x300), "cut.dll");
  EXPECT_TRUE(cut.Result().treeBuilt);
  EXPECT_EQ(cut.Find("Imports"), nullptr);
  EXPECT_NE(cut.Result().statusText.find("The imports at RVA"), std::string::npos);
}

}  // namespace
}  // namespace tarvex::test
