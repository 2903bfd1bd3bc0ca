// Renderers of the image headers for the Structure view: each appends one line per
// field and stops where the structure's bytes end.
#pragma once
#include <string>
#include <vector>

#include "common/NumberFormats.h"
#include "platform/ByteView.h"

namespace tarvex::dumps {

// What a renderer is given: the bytes from the first byte of the structure to the end
// of what is readable, the structure's size and its RVA or file offset.
struct StructureData {
  platform::ByteView bytes;
  uint64_t size = 0;
  uint64_t location = 0;
  bool is64 = false;  // the input's PE32+ flag
};

using StructureRenderer = void (*)(const StructureData&, const common::NumberFormats&, std::vector<std::string>&);

void DumpDosHeader(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpNtHeaders(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpOptionalHeader(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpSectionHeader(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpSeparateDebugHeader(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);

}  // namespace tarvex::dumps
