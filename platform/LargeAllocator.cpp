/*
 * Requests of 2 MiB or more get aligned storage rounded up to whole 2 MiB blocks and marked for
 * huge pages; smaller ones use operator new. FreeLarge needs the same byte count to choose the
 * matching release.
 */
#include "platform/LargeAllocator.h"

#include <sys/mman.h>

#include <cstdlib>

namespace platform {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

void* AllocateLarge(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  if (bytes > static_cast<std::size_t>(-1) - kHugePage) throw std::bad_alloc();
  // For example, 3 MiB rounds up to 4 MiB.
  const std::size_t size = RoundUp(bytes);
  void* p = std::aligned_alloc(kHugePage, size);
  if (!p) throw std::bad_alloc();
  // Advice only: without transparent huge pages the block works as usual.
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void FreeLarge(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kHugePage) {
    ::operator delete(p);
    return;
  }
  std::free(p);
}

}  // namespace platform
