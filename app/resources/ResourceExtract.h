// "Extract": a resource item as a file of its own. Icons and cursors (single images or
// whole groups) become .ico and .cur files, bitmaps .bmp files with their file header
// put back, anything else its raw bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dumps/ViewNode.h"
#include "image/InputSource.h"
#include "platform/ByteView.h"

namespace tarvex::resources {

// What the save dialog proposes.
struct ExtractDialog {
  std::string title;         // "Extract %s"
  std::string filter;        // "*.ICO"
  std::string defaultExtension;  // "ICO"
};

struct Extraction {
  std::string failure;  // empty when bytes hold the file
  std::vector<uint8_t> bytes;
  ExtractDialog dialog;
};

// The file for a resource item node (or its failure text for the status bar).
Extraction ExtractResource(const image::InputSource& source, const dumps::ViewNode* node);

// An .ico (kind 1) or .cur (kind 2) file from images; a cursor image starts with its
// hot spot, which goes into the file's directory entry.
std::vector<uint8_t> BuildIconFile(const std::vector<platform::ByteView>& images, int kind);
// A .bmp file: the file header in front of the resource's header, colours and pixels.
std::vector<uint8_t> BuildBitmapFile(platform::ByteView dib);

// Writes the extraction through a temporary file and a rename; the reason on failure.
std::string SaveExtraction(const Extraction& e, const std::string& path);

}  // namespace tarvex::resources
