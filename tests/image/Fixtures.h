// Fixtures shared by the image-model tests.
#pragma once
#include <string>
#include <vector>

#include "Golden.h"
#include "PeBuilder.h"
#include "common/Corvane.h"
#include "common/QueryHeap.h"

namespace tarvex::test {

inline std::string CorkamiPath(const std::string& name) {
  return std::string(TARVEX_SHARED_ROOT) + "/corkami-pe/" + name;
}

// Bytes that the image helper library is told it may read, for as long as this lives.
class ReadableBytes {
 public:
  explicit ReadableBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    if (!bytes_.empty()) CorvaneFn<CvDeclareReadableRangeFn>(CvOrdDeclareReadableRange)(bytes_.data(), bytes_.size());
  }
  ~ReadableBytes() { CorvaneFn<CvForgetReadableRangeFn>(CvOrdForgetReadableRange)(bytes_.data()); }
  ReadableBytes(const ReadableBytes&) = delete;
  ReadableBytes& operator=(const ReadableBytes&) = delete;
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// A PE32 image with a code section, a data section and a relocation section.
inline PeBuilder SmallPe32() {
  PeBuilder b = PeBuilder::Pe32();
  PeSection text{".text", 0x1000, 0, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)};
  PeSection data{".data", 0x2000, 0, 0xC0000040, std::vector<uint8_t>(0x200, 0)};
  b.sections = {text, data};
  return b;
}

}  // namespace tarvex::test
