// A tiny PE writer for test fixtures: headers, a section table and raw section data.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PeFormat.h"

namespace tarvex::test {

struct PeSection {
  std::string name;
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;  // 0: the size of data
  uint32_t characteristics = 0x60000020;  // code, execute, read
  std::vector<uint8_t> data;              // raw bytes; SizeOfRawData is their size unless rawSize is set
  uint32_t rawSize = 0;                   // overrides SizeOfRawData when non-zero
  uint32_t rawPointer = 0;                // 0: placed after the previous section
};

struct PeBuilder {
  bool pe64 = false;
  uint64_t imageBase = 0x400000;
  uint16_t machine = 0x14C;
  uint16_t characteristics = 0x0102;
  uint32_t entryPoint = 0x1000;
  uint32_t baseOfCode = 0x1000;
  uint32_t sizeOfCode = 0x1000;
  uint32_t timeDateStamp = 0;
  uint32_t numberOfRvaAndSizes = 16;
  int32_t lfanew = 0x80;
  std::array<platform::pe::DataDirectory, 16> directories{};
  std::vector<PeSection> sections;

  static PeBuilder Pe32() { return PeBuilder{}; }
  static PeBuilder Pe64() {
    PeBuilder b;
    b.pe64 = true;
    b.machine = 0x8664;
    b.imageBase = 0x140000000ull;
    b.characteristics = 0x0022;
    return b;
  }

  // The file bytes. Raw data is placed on 0x200 boundaries after the headers.
  std::vector<uint8_t> Build() const;
};

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
  if (bytes.size() < offset + sizeof(T)) bytes.resize(offset + sizeof(T));
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Reads a whole file (empty when it cannot be read).
std::vector<uint8_t> ReadFileBytes(const std::string& path);
// Writes bytes to a fresh file under the test's temporary directory; returns its path.
std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace tarvex::test
