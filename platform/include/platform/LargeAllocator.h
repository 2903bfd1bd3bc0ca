// Storage for large record arrays (a listing of a whole code section holds millions
// of lines). Blocks of 2 MB and more are aligned to 2 MB and marked for huge pages,
// so filling them takes a few hundred page faults instead of hundreds of thousands.
#pragma once
#include <cstddef>
#include <new>

namespace platform {

// Throws std::bad_alloc when the memory cannot be had.
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* p, std::size_t bytes) noexcept;

template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace platform
