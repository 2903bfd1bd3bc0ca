// Fixtures of the memory dump tests: golden files, the test images and an open
// document with a node tree the dumps are opened on.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Golden.h"
#include "PeBuilder.h"
#include "image/ImageDocument.h"
#include "memdump/MemoryDump.h"

namespace tarvex::test {



// Raw layout of the fixture: headers up to 0x200, then .text, .data and .rdata with
// 0x200 bytes each.
constexpr uint32_t kTextRaw = 0x200, kDataRaw = 0x400, kRdataRaw = 0x600;
constexpr uint32_t kDataSize = 0x2B;  // .data's VirtualSize: a partial last row

// A small image: .text starts with two addresses inside the image and two outside,
// .data holds "MZ", every byte value pattern and some text, .rdata a debug directory
// entry (type 2) whose data lies at 0x3040.
inline std::vector<uint8_t> DumpFixture(bool pe64) {
  PeBuilder b = pe64 ? PeBuilder::Pe64() : PeBuilder::Pe32();
  std::vector<uint8_t> text(0x200, 0xCC);
  uint32_t low = static_cast<uint32_t>(b.imageBase);
  Put<uint32_t>(text, 0, low + 0x2000);   // .data
  Put<uint32_t>(text, 4, 0x12345678);     // outside
  Put<uint32_t>(text, 8, low + 0x1010);   // .text
  Put<uint32_t>(text, 12, low + 0x9000);  // past the image
  std::vector<uint8_t> data(0x200, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  data[0] = 0x4D;
  data[1] = 0x5A;
  std::memcpy(data.data() + 0x10, "Hello, dump!", 12);
  std::vector<uint8_t> rdata(0x200, 0);
  platform::pe::DebugDirectory cv{0, 0, 0, 0, 2, 0x20, 0x3040, kRdataRaw + 0x40};
  std::memcpy(rdata.data(), &cv, sizeof cv);
  std::memcpy(rdata.data() + 0x40, "RSDS-debug-data-of-32-bytes....!", 32);
  b.directories[platform::pe::kDirDebug] = {0x3000, sizeof cv};
  b.directories[platform::pe::kDirSecurity] = {kDataRaw, 0x10};
  b.sections = {
      {".text", 0x1000, 0x200, 0x60000020, text},
      {".data", 0x2000, kDataSize, 0xC0000040, data},
      {".rdata", 0x3000, 0x200, 0x40000040, rdata},
  };
  return b.Build();
}

// One opened file with its tree and the settings the dumps read.
struct OpenFile {
  common::Settings settings;
  std::unique_ptr<image::ImageDocument> doc;

  explicit OpenFile(const std::string& path) {
    doc = std::make_unique<image::ImageDocument>(settings);
    doc->Open(path);
    doc->tree.FillAllLazyNodes();
  }
  const image::InputSource* Source() const { return &doc->source; }
  // The first node with that text (and parent text when given).
  image::TreeNode* Node(const std::string& text, const std::string& parent = {}) const {
    image::TreeNode* found = nullptr;
    doc->tree.Tree().ForEach([&](image::TreeNode* n) {
      if (n->Text() != text || (!parent.empty() && (!n->Parent() || n->Parent()->Text() != parent))) return true;
      found = n;
      return false;
    });
    return found;
  }
};

inline std::string FixturePath(bool pe64) {
  return WriteTempFile(pe64 ? "memdump64.exe" : "memdump32.exe", DumpFixture(pe64));
}

// Every row of a dump, one per line.
inline std::string AllLines(const memdump::MemoryDump& d) {
  std::string text;
  for (uint64_t row = 0; row < d.LineCount(); ++row) text += d.LineRequest(row) + "\n";
  return text;
}

}  // namespace tarvex::test
