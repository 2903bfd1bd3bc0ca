// Fuzzes the archive and COFF object readers and their Structure views: the input is
// read as an archive and as an object by itself, then opened as a ".lib" and as an
// ".obj" file whose tree nodes each open their Structure view.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "coff/Archive.h"
#include "coff/CoffDumps.h"
#include "coff/CoffObject.h"
#include "common/NumberFormats.h"
#include "dumps/Structure.h"
#include "dumps/ViewNode.h"
#include "image/ImageDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  // A private copy, so that reading one byte too far is caught by the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  platform::ByteView view(bytes.data(), bytes.size());
  common::NumberFormats formats;
  coff::ReadArchive(view);
  if (auto object = coff::ReadCoffObject(view, 0, size))
    for (const coff::CoffSymbolEntry& s : object->symbols) coff::FileNameOf(s, object->symbolRecordSize);
  dumps::StructureData s;
  s.bytes = view;
  s.size = size;
  for (uint8_t type : {41, 42, 43, 44, 45, 75, 76}) {
    std::vector<std::string> lines;
    if (auto render = coff::CoffRendererFor(type)) render(s, formats, lines);
  }

  // The document opens files; the input goes to files of this process's own.
  for (const char* extension : {".lib", ".obj"}) {
    const std::string path = "/tmp/fuzz-coff-" + std::to_string(::getpid()) + extension;
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    common::Settings settings;
    image::ImageDocument doc(settings);
    doc.Open(path);
    int nodes = 0;
    for (image::TreeNode* n = doc.tree.Tree().First(); n && nodes < 2000; n = n->Next(), ++nodes) {
      if (n->Data.StructureType == 0) continue;
      dumps::ViewNode node{n->Text(), &n->Data};
      dumps::Structure structure(doc.source, formats);
      structure.Open(&node);
    }
  }
  return 0;
}
