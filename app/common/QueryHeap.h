// The heap a caller creates for one library query and destroys afterwards: the
// library's list builders allocate their result blocks from it, and everything is
// freed at once when the QueryHeap goes out of scope.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "corvane/corvane.h"

namespace tarvex::common {

class QueryHeap {
 public:
  // limit: the most bytes the heap hands out in all (the program's private heaps
  // have a maximum size); 0 means no limit.
  explicit QueryHeap(size_t limit = 0);
  QueryHeap(const QueryHeap&) = delete;
  QueryHeap& operator=(const QueryHeap&) = delete;

  // What the library receives. Valid while this object lives.
  CvHeap* Heap() { return &heap_.cv; }
  size_t BytesAllocated() const { return used_; }

 private:
  static void* AllocThunk(CvHeap* heap, size_t size);
  void* Alloc(size_t size);

  struct Handle {
    CvHeap cv;  // first member, so that a CvHeap* is a Handle*
    QueryHeap* owner;
  } heap_;
  size_t limit_;
  size_t used_ = 0;
  // Small blocks are cut from chunks; a large one gets a chunk of its own.
  std::vector<std::unique_ptr<std::max_align_t[]>> chunks_;
  size_t chunkFree_ = 0;  // units left at the end of the last chunk
  std::max_align_t* next_ = nullptr;
};

}  // namespace tarvex::common
