// Images whose headers lie at offsets that are no multiple of their fields' sizes, as
// real EFI images have them (e_lfanew 0x7A): every structure of the mapped file is read
// with unaligned loads, so under UBSan every view of every node builds without a report.
#include <gtest/gtest.h>

#include <string>

#include "TreeFixtures.h"
#include "analysis/Disassembly.h"
#include "dumps/DetailView.h"
#include "dumps/Structure.h"
#include "memdump/MemoryDump.h"
#include "tools/ErrorTable.h"

namespace tarvex::test {
namespace {

namespace pe = platform::pe;

// Code, exports, imports, delay imports, resources and relocations of either form, with
// the NT headers at lfanew.
std::vector<uint8_t> MisalignedImage(bool pe64, int32_t lfanew) {
  PeBuilder b = pe64 ? PeBuilder::Pe64() : PeBuilder::Pe32();
  b.lfanew = lfanew;
  b.characteristics = static_cast<uint16_t>(b.characteristics | 0x2000);  // a DLL, so the exports matter
  SectionLayout rdata(0x2000);
  ExportSpec e;
  e.functions = {0x1000, 0x1010, 0x2000};
  e.names = {{"First", 0}, {"Second", 1}, {"Data", 2}};
  b.directories[pe::kDirExport] = AddExports(rdata, e);
  b.directories[pe::kDirImport] =
      AddImports(rdata, {{"kernel32.dll", {{"GetTickCount"}, {"", 12}}}, {"user32.dll", {{"MessageBoxA"}}}}, pe64);
  b.directories[pe::kDirDelayImport] =
      AddDelayImports(rdata, {{"shlwapi.dll", {{"PathIsDirectoryA"}}, true}}, b.imageBase, 0x1020, pe64);
  SectionLayout rsrc(0x3000);
  b.directories[pe::kDirResource] = AddResources(rsrc, {{6, "", {{1, "text"}}}, {10, "", {{2, "\x01\x02\x03"}}}});
  // One relocation block whose entries point at an address in the code.
  SectionLayout reloc(0x4000);
  reloc.Add<uint32_t>(0x1000);
  reloc.Add<uint32_t>(12);
  reloc.Add<uint16_t>(pe64 ? 0xA001 : 0x3001);
  reloc.Add<uint16_t>(0);
  b.directories[pe::kDirBaseReloc] = {0x4000, 12};
  // push ebp; mov ebp,esp; call +0x0B; jmp +2; nop; nop; pop ebp; ret; then more code.
  std::vector<uint8_t> code = {0x55, 0x89, 0xE5, 0xE8, 0x0B, 0x00, 0x00, 0x00, 0xEB, 0x02, 0x90, 0x90, 0x5D, 0xC3};
  code.resize(0x40, 0xC3);
  b.sections = {{".text", 0x1000, 0, 0x60000020, code},
                {".rdata", 0x2000, 0, 0x40000040, rdata.Bytes()},
                {".rsrc", 0x3000, 0, 0x40000040, rsrc.Bytes()},
                {".reloc", 0x4000, 0, 0x42000040, reloc.Bytes()}};
  return b.Build();
}

struct ViewCount {
  int structure = 0, detail = 0, dump = 0, disassembly = 0;
};

// Opens every view that each node offers and reads all its lines: the header, structure
// and dump views, or the listings.
ViewCount OpenEveryViewOfEveryNode(image::ImageDocument& doc, const common::Settings& settings, bool listings) {
  ViewCount n;
  tools::ErrorTable errors;
  analysis::RemarkList remarks;
  doc.tree.FillAllLazyNodes();
  for (image::TreeNode* node = doc.tree.Tree().First(); node; node = node->Next()) {
    const image::NodeData& d = node->Data;
    dumps::ViewNode selected{node->Text(), &node->Data};
    if (listings) {
      if (!d.OffersDisassembly()) continue;
      analysis::Disassembly listing(doc.source, settings, &errors, &remarks);
      if (listing.OpenNode(node)) {
        listing.Build();
        for (size_t i = 0; i < listing.LineCount(); ++i) listing.DisplayText(i);
        n.disassembly += listing.LineCount() > 0 ? 1 : 0;
      }
      continue;
    }
    if (d.Offers(image::ViewStructure) && d.StructureType != 0) {
      dumps::Structure view(doc.source, settings.formats);
      if (view.Open(&selected)) n.structure += view.Lines().empty() ? 0 : 1;
    }
    if (d.Offers(image::ViewDetail)) {
      if (dumps::DetailBuilder build = dumps::DetailBuilderFor(d.NodeType)) {
        for (bool decimal : {false, true}) {
          dumps::DetailView v = build(doc.source, &selected, dumps::NumberMode{settings.formats, decimal});
          if (v.Ok() && !decimal) ++n.detail;
        }
      }
    }
    if (d.Offers(image::ViewDump)) {
      memdump::MemoryDump view(settings);
      if (view.OpenNode(&doc.source, node)) {
        for (uint64_t row = 0; row < view.LineCount(); ++row) view.LineRequest(row);
        ++n.dump;
      }
    }
  }
  return n;
}

bool operator==(const ViewCount& a, const ViewCount& b) {
  return a.structure == b.structure && a.detail == b.detail && a.dump == b.dump && a.disassembly == b.disassembly;
}

// The views of each image of both forms with its NT headers at 0x7A (as EFI images
// have them) and at an odd offset, beside those of the same image at 0x80: the odd
// offsets cost nothing.
void ExpectEveryViewBuilds(bool listings) {
  for (bool pe64 : {false, true}) {
    ViewCount aligned;
    for (int32_t lfanew : {0x80, 0x7A, 0x41}) {
      SCOPED_TRACE((pe64 ? "PE32+ e_lfanew " : "PE32 e_lfanew ") + std::to_string(lfanew));
      common::Settings settings = TestSettings();
      OpenedBytes f(MisalignedImage(pe64, lfanew), "misaligned.dll", settings);
      ASSERT_TRUE(f.Result().treeBuilt);
      ASSERT_EQ(f.Result().kind, image::LoadKind::PeImage);
      if (!listings) {
        std::string text = f.Text();
        for (const char* node : {"Optional Header", "---.reloc", "---First (1)", "---KERNEL32.DLL - 2 items",
                                 "------PathIsDirectoryA", "---STRING", "---RCDATA", "---Base Relocations"})
          EXPECT_NE(text.find(node), std::string::npos) << node << "\n" << text;
        EXPECT_EQ(f.Doc().source.relocationTargets.size(), 1u);
      }
      ViewCount n = OpenEveryViewOfEveryNode(f.Doc(), settings, listings);
      if (lfanew == 0x80) {
        aligned = n;
        if (listings) {
          EXPECT_GE(n.disassembly, 3);  // entry point, .text, exports
        } else {
          EXPECT_GE(n.structure, 7);  // DOS, file and optional header, four sections
          EXPECT_GE(n.detail, 8);     // the same and the exports
          EXPECT_GE(n.dump, 10);
        }
      } else {
        EXPECT_TRUE(n == aligned) << "structure " << n.structure << " detail " << n.detail << " dump " << n.dump
                                  << " listings " << n.disassembly;
      }
    }
  }
}

TEST(Misaligned, TheWholeTreeAndEveryHeaderStructureAndDumpView) { ExpectEveryViewBuilds(false); }

TEST(Misaligned, EveryListing) { ExpectEveryViewBuilds(true); }

}  // namespace
}  // namespace tarvex::test
