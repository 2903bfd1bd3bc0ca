/*
 * Hands out zeroed blocks for one query from owned chunks, rounding each request up to whole
 * max_align_t units. Small requests are cut one after another from a 4096-unit chunk, and larger
 * ones get a chunk of their own. The limit counts the bytes requested, not the rounded ones.
 */
#include "common/QueryHeap.h"

#include <cstring>
#include <new>

namespace tarvex::common {

QueryHeap::QueryHeap(size_t limit) : heap_{{&QueryHeap::AllocThunk}, this}, limit_(limit) {}

void* QueryHeap::AllocThunk(CvHeap* heap, size_t size) {
  return reinterpret_cast<Handle*>(heap)->owner->Alloc(size);
}

void* QueryHeap::Alloc(size_t size) {
  constexpr size_t kChunkUnits = 4096;  // 64 KiB
  if (size == 0) size = 1;
  // Compares against limit_ - size rather than adding size to used_, so the sum cannot wrap.
  if (limit_ && (size > limit_ || used_ > limit_ - size)) return nullptr;
  size_t units = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  std::max_align_t* p = nullptr;
  if (units <= chunkFree_) {
    p = next_;
  } else {
    // More than 1024 units (a quarter chunk) counts as large: with a 16-byte max_align_t, a
    // 20000-byte request gets its own 1250-unit chunk.
    size_t chunkUnits = units > kChunkUnits / 4 ? units : kChunkUnits;
    std::unique_ptr<std::max_align_t[]> chunk(new (std::nothrow) std::max_align_t[chunkUnits]);
    if (!chunk) return nullptr;
    p = chunk.get();
    chunks_.push_back(std::move(chunk));
    if (chunkUnits == units) {
      // A large block: the previous chunk keeps its free tail.
      std::memset(p, 0, units * sizeof(std::max_align_t));
      used_ += size;
      return p;
    }
    chunkFree_ = chunkUnits;
  }
  next_ = p + units;
  chunkFree_ -= units;
  std::memset(p, 0, units * sizeof(std::max_align_t));
  used_ += size;
  return p;
}

}  // namespace tarvex::common
