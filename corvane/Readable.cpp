#include "Readable.h"

#include <cstdint>

#include "imagehelpers/ImageHelpers.h"

namespace corvane {
namespace {

struct Range {
  const uint8_t* base;
  uint64_t size;
};

// A handful of live mappings at most: the input file, its symbol file, a copy read
// from a process, the caller's scratch buffers.
constexpr int kMaxRanges = 64;
Range g_ranges[kMaxRanges];

}  // namespace

platform::ByteView ReadableFrom(const void* p) {
  auto a = reinterpret_cast<uintptr_t>(p);
  if (!p) return {};
  for (const Range& r : g_ranges) {
    auto b = reinterpret_cast<uintptr_t>(r.base);
    if (r.base && a >= b && a - b < r.size) return platform::ByteView(p, r.size - (a - b));
  }
  return {};
}

}  // namespace corvane

using corvane::g_ranges;
using corvane::kMaxRanges;

extern "C" int CvDeclareReadableRange(const void* base, uint64_t size) {
  if (!base || size == 0) return 0;
  for (auto& r : g_ranges)
    if (r.base == base) {
      r.size = size;
      return 1;
    }
  for (auto& r : g_ranges)
    if (!r.base) {
      r = {static_cast<const uint8_t*>(base), size};
      return 1;
    }
  return 0;
}

extern "C" void CvForgetReadableRange(const void* base) {
  for (auto& r : g_ranges)
    if (r.base == base) r = {nullptr, 0};
}
