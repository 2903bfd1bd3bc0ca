// The FlagTexts list that every flag and enumeration renderer writes: names one after
// the other, each ended by a NUL, the list ended by an empty name.
#pragma once
#include <cstdint>
#include <cstring>

namespace corvane::metadata {

class FlagTextWriter {
 public:
  FlagTextWriter(char* buffer, uint32_t size) : buffer_(buffer), size_(buffer ? size : 0) {
    if (size_) std::memset(buffer_, 0, size_);
  }
  // Appends a name when it fits with the list's closing NUL; a name that does not fit ends the list.
  void Add(const char* name) {
    size_t n = std::strlen(name);
    if (full_ || used_ + n + 2 > size_) {
      full_ = true;
      return;
    }
    std::memcpy(buffer_ + used_, name, n);
    used_ += n + 1;
    if (first_ < 0) first_ = static_cast<int32_t>(n);
  }
  void AddIf(bool condition, const char* name) {
    if (condition) Add(name);
  }
  int32_t FirstLength() const { return first_ < 0 ? 0 : first_; }

 private:
  char* buffer_;
  uint32_t size_;
  size_t used_ = 0;
  int32_t first_ = -1;
  bool full_ = false;
};

}  // namespace corvane::metadata
