// Fuzzes the resource readers: every resource renderer reads the input as its item,
// the picture decoder reads it as a bitmap, an icon image and an animation frame's
// file, the text view and the version summary read it; then the input is opened as a
// file and every resource node's structure, picture, text and extraction is built.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/NumberFormats.h"
#include "dumps/ResourceDumps.h"
#include "dumps/Structure.h"
#include "image/ImageDocument.h"
#include "resources/ImagePicture.h"
#include "resources/ImageText.h"
#include "resources/ResourceDetail.h"
#include "resources/ResourceExtract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  // A private copy, so that reading one byte too far is caught by the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  platform::ByteView view(bytes.data(), bytes.size());
  common::NumberFormats formats;
  for (uint8_t type = 3; type <= 15; ++type) {
    std::vector<std::string> lines;
    dumps::ResourceRendererFor(type)(dumps::ResourceInput{view, type == 15 ? "7" : "X"}, formats, lines);
  }
  resources::Picture picture;
  std::string failure;
  resources::DecodeDib(view, false, picture, failure);
  resources::DecodeIconImage(view, picture, failure);
  resources::BuildTextLines(view, 17, 0);
  resources::BuildXmlLines(view, 40, 4);
  resources::VersionSummary(view);
  resources::BuildBitmapFile(view);
  resources::BuildIconFile({view, view.Sub(size / 2)}, 2);

  static const std::string path = "/tmp/fuzz-resources-" + std::to_string(::getpid()) + ".dll";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(path);
  if (!doc.source.Image) return 0;
  int items = 0;
  for (image::TreeNode* n = doc.tree.Tree().First(); n && items < 200; n = n->Next()) {
    if (n->Data.NodeType != image::NodeResourceItem && n->Data.StructureType != image::StructDirResource) continue;
    ++items;
    dumps::ViewNode node{n->Text(), &n->Data};
    dumps::Structure s(doc.source, formats);
    s.Open(&node);
    // Each of these views walks the whole resource directory again (up to a quarter of a
    // million records): the first items show what they do with a lying directory.
    if (n->Data.NodeType != image::NodeResourceItem || items > 24) continue;
    resources::BuildPictureView(doc.source, &node, "G");
    resources::ImageText text(doc.source, 80);
    text.Open(&node);
    resources::ExtractResource(doc.source, &node);
    resources::ResourceNodeHint(doc.source, n->Data);
  }
  return 0;
}
