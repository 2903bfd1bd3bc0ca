// The one home of bounded reading: every structure of an untrusted file is fetched
// through a ByteView, which answers null instead of reading outside its bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <concepts>
#include <string>
#include <type_traits>

namespace platform {

// The value of a field of a byte-packed structure, as a copy. Such a field may lie at
// any address, and handing it straight to a parameter that takes a reference
// (std::max, push_back, a comparison template) binds a misaligned reference, which is
// undefined behaviour; the by-value parameter does the unaligned load here instead.
template <typename T>
constexpr T Unaligned(T value) {
  return value;
}

// The little-endian value at p, which may lie at any address. The caller has checked
// that its bytes lie inside the view (ByteView::Ptr with the value's size).
template <typename T>
T LoadUnaligned(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class ByteView {
 public:
  ByteView() = default;
  ByteView(const void* base, uint64_t size) : base_(static_cast<const uint8_t*>(base)), size_(base ? size : 0) {}

  const uint8_t* Base() const { return base_; }
  uint64_t Size() const { return size_; }
  bool Empty() const { return base_ == nullptr || size_ == 0; }

  // True when [offset, offset + count) lies inside the view; sizes add in 64 bits.
  bool Contains(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }

  // Any other integer offset (a literal 0, an int): negative ones are outside.
  template <std::integral I>
  bool Contains(I offset, uint64_t count) const {
    if constexpr (std::is_signed_v<I>) {
      if (offset < 0) return false;
    }
    return Contains(static_cast<uint64_t>(offset), count);
  }

  // True when the count bytes at p lie inside the view.
  bool Contains(const void* p, uint64_t count) const {
    if (!base_ || !p) return false;
    auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base_);
    return a >= b && Contains(a - b, count);
  }

  // Offset of p inside the view (p must be inside).
  uint64_t OffsetOf(const void* p) const {
    return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(base_);
  }

  // The structure at offset when all of it is inside, else null. Structures are
  // byte-packed, so any offset is fine; a wider type would be read misaligned.
  template <typename T>
  const T* At(uint64_t offset) const {
    static_assert(alignof(T) == 1, "only byte-packed structures may lie at any offset; use Read for values");
    return Contains(offset, sizeof(T)) ? reinterpret_cast<const T*>(base_ + offset) : nullptr;
  }
  const uint8_t* Ptr(uint64_t offset, uint64_t count = 1) const {
    return Contains(offset, count) ? base_ + offset : nullptr;
  }

  // Reads a little-endian value; false when out of range.
  template <typename T>
  bool Read(uint64_t offset, T& out) const {
    if (!Contains(offset, sizeof(T))) return false;
    std::memcpy(&out, base_ + offset, sizeof(T));
    return true;
  }
  template <typename T>
  T ReadOr(uint64_t offset, T fallback) const {
    T v;
    return Read(offset, v) ? v : fallback;
  }

  // The NUL-terminated text at offset, at most max characters, stopping at the end of the view.
  std::string ReadCString(uint64_t offset, size_t max) const {
    std::string s;
    if (offset >= size_) return s;
    uint64_t limit = size_ - offset < max ? size_ - offset : max;
    const uint8_t* p = base_ + offset;
    const void* nul = std::memchr(p, 0, limit);
    s.assign(reinterpret_cast<const char*>(p), nul ? static_cast<const uint8_t*>(nul) - p : limit);
    return s;
  }

  // True when a NUL ends the text at offset inside the view (within max bytes).
  bool HasTerminatedString(uint64_t offset, size_t max) const {
    if (offset >= size_) return false;
    uint64_t limit = size_ - offset < max ? size_ - offset : max;
    return std::memchr(base_ + offset, 0, limit) != nullptr;
  }

  ByteView Sub(uint64_t offset) const { return offset <= size_ ? ByteView(base_ + offset, size_ - offset) : ByteView(); }

 private:
  const uint8_t* base_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace platform
