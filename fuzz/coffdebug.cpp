// Fuzzes the COFF debug reader and the Structure view of every node: the input is read
// as COFF debug information by itself (with its lists and view), then opened as a file
// whose tree nodes (data directories, debug entries, records) each open their view.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/NumberFormats.h"
#include "dumps/DirectoryDumps.h"
#include "dumps/Structure.h"
#include "dumps/ViewNode.h"
#include "image/ImageDocument.h"
#include "symbols/CoffDebug.h"

namespace {

void ReadEverything(const tarvex::symbols::CoffDebugInfo& info) {
  using namespace tarvex::symbols;
  std::vector<CoffSymbolRecord> records;
  std::vector<SourceFileRecord> files;
  std::vector<uint32_t> addresses;
  ReadCoffSymbols(info, records);
  ReadCoffSourceFiles(info, files);
  uint32_t first = 0;
  for (SourceFileRecord& f : files) {
    ReadCoffFileLines(info, f, first);
    first += static_cast<uint32_t>(f.lineCount);
  }
  ReadCoffLineAddresses(info, addresses);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  // A private copy, so that reading one byte too far is caught by the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  platform::ByteView view(bytes.data(), bytes.size());
  common::NumberFormats formats;
  if (auto info = symbols::ReadCoffDebug(view, 0)) ReadEverything(*info);
  {
    dumps::DirectoryInput in;
    in.view = view;
    in.size = size;
    std::vector<std::string> lines;
    dumps::DumpCoffSymbols(in, formats, lines);
  }

  // The document opens files; the input goes to one of this process's own.
  static const std::string path = "/tmp/fuzz-coffdebug-" + std::to_string(::getpid()) + ".exe";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(path);
  if (!doc.source.Image) return 0;
  platform::ByteView image = doc.source.ImageView();
  for (bool sectionMapped : {true, false})
    if (auto info = symbols::ReadCoffDebugOf(image, sectionMapped, image)) ReadEverything(*info);
  int nodes = 0;
  for (image::TreeNode* n = doc.tree.Tree().First(); n && nodes < 4000; n = n->Next(), ++nodes) {
    if (n->Data.StructureType == 0) continue;
    dumps::ViewNode node{n->Text(), &n->Data};
    dumps::Structure s(doc.source, formats);
    if (s.Open(&node))
      for (const std::string& line : s.Lines()) (void)line.size();
  }
  return 0;
}
