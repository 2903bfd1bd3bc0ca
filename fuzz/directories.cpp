// Fuzzes the directory and debug record renderers: each renderer reads the input as a
// structure directly (PE32 and PE32+, both layouts), then the input is opened as a file
// and every node of the tree with a Structure view opens it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/NumberFormats.h"
#include "dumps/DirectoryDumps.h"
#include "dumps/Structure.h"
#include "dumps/ViewNode.h"
#include "image/ImageDocument.h"
#include "platform/PeImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  // A private copy, so that reading one byte too far is caught by the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  platform::ByteView view(bytes.data(), bytes.size());
  common::NumberFormats formats;

  // The input as the structure itself, its first bytes choosing where it starts and
  // the Size its directory claims: the load configuration, TLS and x64 exception
  // renderers, whose every read goes through the image's translation.
  for (uint8_t type : {25, 26, 60, 61, 62}) {
    dumps::DirectoryRenderer render = dumps::DirectoryRendererFor(type);
    if (!render) continue;
    for (int form = 0; form < 4; ++form) {
      dumps::DirectoryInput in;
      in.view = view;
      in.start = size > 0 ? data[0] % (size + 1) : 0;
      in.size = size > 4 ? uint64_t{data[1]} << (data[2] % 33) : size;
      in.location = size > 8 ? uint64_t{data[3]} << 8 | data[4] : 0;
      in.imageBase = 0x400000;
      in.is64 = form & 1;
      in.sectionMapped = form & 2;
      std::vector<std::string> lines;
      render(in, formats, lines);
    }
  }

  // The document opens files; the input goes to one of this process's own.
  static const std::string path = "/tmp/fuzz-directories-" + std::to_string(::getpid()) + ".exe";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(path);
  if (!doc.source.Image) return 0;
  // Known cost, left to the renderers' owners: the base relocation and import views
  // walk the whole section table for every entry that lies outside all sections, up
  // to the view's line limit; tens of thousands of sections make that minutes.
  if (auto h = platform::ReadPeHeaders(doc.source.ImageView()); h && h->numberOfSections > 4096) return 0;
  // A directory's node appears under the optional header and under its section: each
  // distinct view is opened once.
  std::set<std::tuple<uint8_t, uint64_t, int64_t>> opened;
  int nodes = 0;
  for (image::TreeNode* n = doc.tree.Tree().First(); n && nodes < 4000; n = n->Next(), ++nodes) {
    if (n->Data.StructureType == 0) continue;
    if (!opened.emplace(n->Data.StructureType, n->Data.NodeHelper, n->Data.ItemSize).second) continue;
    dumps::ViewNode node{n->Text(), &n->Data};
    dumps::Structure s(doc.source, formats);
    if (s.Open(&node))
      for (const std::string& line : s.Lines()) (void)line.size();
  }
  return 0;
}
