/*
 * Turns a PeBuilder's fields and sections into the bytes of a PE file, and reads or writes whole
 * files for the tests. Build writes the DOS header, NT signature, file header, the 32- or 64-bit
 * optional header and the section table through Put, which grows the buffer as needed. It then
 * copies each section's data at its raw pointer, laying sections without one end to end from the
 * end of the headers on 0x200 boundaries.
 */
#include "PeBuilder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tarvex::test {

namespace pe = platform::pe;

std::vector<uint8_t> PeBuilder::Build() const {
  // Zero-filled from the start, so every field Build leaves unset reads as zero.
  std::vector<uint8_t> b(0x400, 0);
  Put<uint16_t>(b, 0, pe::kDosSignature);
  Put<int32_t>(b, offsetof(pe::DosHeader, e_lfanew), lfanew);
  size_t nt = static_cast<size_t>(lfanew);
  Put<uint32_t>(b, nt, pe::kNtSignature);
  pe::FileHeader fh{};
  fh.Machine = machine;
  fh.NumberOfSections = static_cast<uint16_t>(sections.size());
  fh.TimeDateStamp = timeDateStamp;
  fh.SizeOfOptionalHeader = pe64 ? sizeof(pe::OptionalHeader64) : sizeof(pe::OptionalHeader32);
  fh.Characteristics = characteristics;
  Put(b, nt + 4, fh);
  size_t opt = nt + 24;
  size_t table = opt + fh.SizeOfOptionalHeader;
  size_t headersEnd = table + sections.size() * sizeof(pe::SectionHeader);
  // Rounded up to the 0x200 file alignment: a header end of 0x1C8 gives 0x200, one of 0x201 gives
  // 0x400.
  uint32_t sizeOfHeaders = static_cast<uint32_t>((headersEnd + 0x1FF) & ~size_t{0x1FF});
  uint32_t sizeOfImage = 0x1000;
  // Each section's end comes from virtualSize, a zero counted as one byte, rounded up to a page:
  // address 0x2000 with size 0x430 gives 0x3000; the image is at least one page.
  for (const auto& s : sections)
    sizeOfImage = std::max<uint32_t>(sizeOfImage, (s.virtualAddress + std::max<uint32_t>(s.virtualSize, 1) + 0xFFF) & ~0xFFFu);
  // Both forms are filled the same way; only ImageBase's width differs.
  auto fill = [&](auto oh, uint16_t magic) {
    oh.Magic = magic;
    oh.SizeOfCode = sizeOfCode;
    oh.AddressOfEntryPoint = entryPoint;
    oh.BaseOfCode = baseOfCode;
    // For PE32 the 64-bit imageBase keeps only its low 32 bits.
    oh.ImageBase = static_cast<decltype(oh.ImageBase)>(imageBase);
    oh.SectionAlignment = 0x1000;
    oh.FileAlignment = 0x200;
    oh.MajorSubsystemVersion = pe64 ? 6 : 4;
    oh.SizeOfImage = sizeOfImage;
    oh.SizeOfHeaders = sizeOfHeaders;
    oh.Subsystem = 2;
    oh.NumberOfRvaAndSizes = numberOfRvaAndSizes;
    // All 16 directories are written whatever numberOfRvaAndSizes says, so a test can declare a
    // count apart from what is filled.
    for (int i = 0; i < 16; ++i) oh.DataDirectory[i] = directories[i];
    Put(b, opt, oh);
  };
  if (pe64) fill(pe::OptionalHeader64{}, pe::kOptionalMagic64);
  else fill(pe::OptionalHeader32{}, pe::kOptionalMagic32);
  uint32_t raw = sizeOfHeaders;
  for (size_t i = 0; i < sections.size(); ++i) {
    const PeSection& s = sections[i];
    pe::SectionHeader sh{};
    // A name longer than 8 bytes is cut, and an 8-byte name has no terminating zero.
    std::memcpy(sh.Name, s.name.data(), std::min<size_t>(8, s.name.size()));
    sh.VirtualAddress = s.virtualAddress;
    sh.VirtualSize = s.virtualSize ? s.virtualSize : static_cast<uint32_t>(s.data.size());
    sh.SizeOfRawData = s.rawSize ? s.rawSize : static_cast<uint32_t>(s.data.size());
    sh.PointerToRawData = s.rawPointer ? s.rawPointer : (s.data.empty() ? 0 : raw);
    sh.Characteristics = s.characteristics;
    Put(b, table + i * sizeof(pe::SectionHeader), sh);
    if (!s.data.empty()) {
      if (b.size() < sh.PointerToRawData + s.data.size()) b.resize(sh.PointerToRawData + s.data.size());
      std::memcpy(b.data() + sh.PointerToRawData, s.data.data(), s.data.size());
      // Only automatically placed sections move the cursor: data of 0x210 bytes at 0x400 ends at
      // 0x610, so the next section starts at 0x800.
      if (!s.rawPointer) raw = (sh.PointerToRawData + static_cast<uint32_t>(s.data.size()) + 0x1FF) & ~0x1FFu;
    }
  }
  return b;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* dir = std::getenv("TEST_TMPDIR");
  std::string base = dir && *dir ? dir : "/tmp";
  // The process id keeps parallel test processes apart; the same name within one process
  // overwrites the earlier file.
  std::string path = base + "/tarvex-test-" + std::to_string(::getpid()) + "-" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace tarvex::test
