// Fuzzes the four hex line formatters and the dump's line request over random bytes,
// regions, line offsets and adjusts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/Settings.h"
#include "image/InputSource.h"
#include "image/NodeTree.h"
#include "memdump/MemoryDump.h"

namespace {

template <typename T>
T Take(const uint8_t*& data, size_t& size) {
  T v{};
  size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  static const common::Settings settings;
  const auto grouping = static_cast<memdump::Grouping>(Take<uint8_t>(data, size) & 3);
  const bool pe64 = Take<uint8_t>(data, size) & 1;
  const int bytesPerLine = (Take<uint8_t>(data, size) & 1) ? 16 : 8;
  const uint16_t region = Take<uint16_t>(data, size);
  const uint16_t regionSize = Take<uint16_t>(data, size);
  const int16_t line = Take<int16_t>(data, size);
  const int8_t valid = Take<int8_t>(data, size);
  const int8_t adjust = Take<int8_t>(data, size);
  // A private copy, so that reading one byte too far is caught by the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  platform::ByteView memory(bytes.empty() ? nullptr : bytes.data(), bytes.size());

  memdump::HexLineInput in{memory, region, regionSize, line, pe64, bytesPerLine, valid, 0x401000};
  memdump::FormatHexLine(grouping, settings.formats, in);

  // The view over the same bytes as a plain file node, with the adjust applied.
  image::InputSource source;
  source.file.view = memory.Base();
  source.file.size = memory.Size();
  source.Is64Bit = pe64;
  image::NodeTree tree;
  image::TreeNode* node = tree.Add(nullptr, "Member", image::MakeNodeData(image::NodeArchiveMember, 0x0A, 0, region, regionSize));
  memdump::MemoryDump dump(settings);
  if (dump.OpenNode(&source, node)) {
    dump.SetGrouping(grouping);
    dump.SetAdjust(adjust);
    dump.HeaderText();
    uint64_t rows = dump.LineCount();
    for (uint64_t row = 0; row <= rows && row < 4096; ++row) dump.LineRequest(row);
    dump.ContextEntries(0);
    dump.Find({bytes.empty() ? uint8_t{0} : bytes[0]}, 0);
  }
  source.file.view = nullptr;  // not ours to unmap
  return 0;
}
