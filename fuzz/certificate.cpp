// Fuzzes the certificate decoder: the input is read as a whole file (its security
// directory walked, each entry checked and rendered), as a certificate table placed
// behind a fixed PE header, and as one entry's PKCS#7 bytes alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/NumberFormats.h"
#include "dumps/CertificateDumps.h"
#include "platform/SignedData.h"
#include "symbols/Authenticode.h"

namespace {

using namespace tarvex;

constexpr size_t kMaxEntries = 16;
constexpr uint32_t kTableOffset = 0x200;

// A PE32 header with no sections whose security directory names the table at 0x200.
std::vector<uint8_t> HeaderFor(size_t tableSize) {
  std::vector<uint8_t> f(kTableOffset, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(f.data() + at, &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(f.data() + at, &v, 2); };
  f[0] = 'M';
  f[1] = 'Z';
  put32(0x3C, 0x40);
  std::memcpy(f.data() + 0x40, "PE\0\0", 4);
  put16(0x44, 0x14C);       // Machine
  put16(0x54, 0xE0);        // SizeOfOptionalHeader
  put16(0x56, 0x0102);      // Characteristics
  put16(0x58, 0x10B);       // Magic
  put32(0x58 + 60, 0x200);  // SizeOfHeaders
  put32(0x58 + 92, 16);     // NumberOfRvaAndSizes
  put32(0x58 + 96 + 32, kTableOffset);
  put32(0x58 + 96 + 36, static_cast<uint32_t>(tableSize));
  return f;
}

void CheckFile(platform::ByteView file) {
  auto directory = symbols::FindCertificateDirectory(file);
  if (!directory) return;
  common::NumberFormats formats;
  auto table = symbols::ReadCertificateTable(file, directory->offset, directory->size, kMaxEntries);
  for (const symbols::WinCertificate& e : table.entries) {
    dumps::DirectoryInput in;
    in.view = file;
    in.start = e.offset;
    in.location = e.offset;
    in.size = e.length;
    std::vector<std::string> lines;
    dumps::DumpCertificateEntry(in, formats, lines);
    for (const std::string& line : lines) (void)line.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Private copies, so that reading one byte too far is caught by the sanitizer.
  {
    std::vector<uint8_t> bytes(data, data + size);
    CheckFile(platform::ByteView(bytes.data(), bytes.size()));
  }
  {
    std::vector<uint8_t> file = HeaderFor(size);
    file.insert(file.end(), data, data + size);
    CheckFile(platform::ByteView(file.data(), file.size()));
  }
  if (size > symbols::kWinCertificateHeaderSize) {
    std::vector<uint8_t> blob(data + symbols::kWinCertificateHeaderSize, data + size);
    platform::SignedDataInfo info = platform::DecodeSignedData(blob.data(), blob.size());
    (void)info;
  }
  return 0;
}
