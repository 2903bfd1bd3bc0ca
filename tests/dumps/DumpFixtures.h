// Fixture files for the structure and detail view tests, and the nodes views are
// opened on.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Golden.h"
#include "PeBuilder.h"
#include "dumps/ViewNode.h"
#include "image/InputSource.h"

namespace tarvex::test {

namespace pe = platform::pe;




// A PE32 DLL with a code section, a data section holding a debug directory, and a
// section whose name fills all eight bytes.
inline std::vector<uint8_t> Fixture32() {
  PeBuilder b = PeBuilder::Pe32();
  b.characteristics = 0x2102;
  b.timeDateStamp = 0x5F5E1000;
  b.entryPoint = 0x1010;
  std::vector<uint8_t> rdata(0x200, 0);
  pe::DebugDirectory cv{0, 0x5F5E1000, 1, 2, 2, 0x40, 0x2100, 0x500};
  pe::DebugDirectory misc{0, 0, 0, 0, 4, 0x110, 0x2140, 0x540};
  std::memcpy(rdata.data(), &cv, sizeof cv);
  std::memcpy(rdata.data() + sizeof cv, &misc, sizeof misc);
  b.directories[pe::kDirDebug] = {0x2000, 2 * sizeof(pe::DebugDirectory)};
  b.directories[pe::kDirSecurity] = {0x600, 0x10};
  b.sections = {
      {".text", 0x1000, 0x1F0, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)},
      {".rdata", 0x2000, 0x1A0, 0x40000040, rdata},
      {".textbss", 0x3000, 0x800, 0xC0500080, {}},
  };
  std::vector<uint8_t> f = b.Build();
  const size_t opt = 0x80 + 24;
  Put<uint16_t>(f, offsetof(pe::DosHeader, e_cblp), 0x90);
  Put<uint16_t>(f, offsetof(pe::DosHeader, e_cp), 3);
  Put<uint16_t>(f, offsetof(pe::DosHeader, e_cparhdr), 4);
  Put<uint16_t>(f, offsetof(pe::DosHeader, e_maxalloc), 0xFFFF);
  Put<uint16_t>(f, offsetof(pe::DosHeader, e_sp), 0xB8);
  Put<uint16_t>(f, offsetof(pe::DosHeader, e_lfarlc), 0x40);
  Put<uint16_t>(f, offsetof(pe::DosHeader, e_res) + 6, 0xABCD);
  Put<uint16_t>(f, offsetof(pe::DosHeader, e_res2) + 18, 0x1234);
  Put<uint8_t>(f, opt + offsetof(pe::OptionalHeader32, MajorLinkerVersion), 14);
  Put<uint8_t>(f, opt + offsetof(pe::OptionalHeader32, MinorLinkerVersion), 29);
  Put<uint32_t>(f, opt + offsetof(pe::OptionalHeader32, SizeOfInitializedData), 0x400);
  Put<uint32_t>(f, opt + offsetof(pe::OptionalHeader32, SizeOfUninitializedData), 0x800);
  Put<uint32_t>(f, opt + offsetof(pe::OptionalHeader32, BaseOfData), 0x2000);
  Put<uint16_t>(f, opt + offsetof(pe::OptionalHeader32, MajorOperatingSystemVersion), 6);
  Put<uint16_t>(f, opt + offsetof(pe::OptionalHeader32, MajorImageVersion), 1);
  Put<uint16_t>(f, opt + offsetof(pe::OptionalHeader32, MinorImageVersion), 2);
  Put<uint32_t>(f, opt + offsetof(pe::OptionalHeader32, CheckSum), 0x1A2B3);
  Put<uint16_t>(f, opt + offsetof(pe::OptionalHeader32, DllCharacteristics), 0x8140);
  Put<uint32_t>(f, opt + offsetof(pe::OptionalHeader32, SizeOfStackReserve), 0x100000);
  Put<uint32_t>(f, opt + offsetof(pe::OptionalHeader32, SizeOfStackCommit), 0x1000);
  Put<uint32_t>(f, opt + offsetof(pe::OptionalHeader32, SizeOfHeapReserve), 0x100000);
  Put<uint32_t>(f, opt + offsetof(pe::OptionalHeader32, SizeOfHeapCommit), 0x1000);
  return f;
}

// A PE32+ console image that declares only ten data directories and has large sizes.
inline std::vector<uint8_t> Fixture64() {
  PeBuilder b = PeBuilder::Pe64();
  b.timeDateStamp = 0x65000000;
  b.numberOfRvaAndSizes = 10;
  b.directories[pe::kDirImport] = {0x2000, 0x28};
  b.directories[pe::kDirIat] = {0x2100, 0x10};  // past the declared count, still listed
  b.sections = {
      {".text", 0x1000, 0x100, 0x60000020, std::vector<uint8_t>(0x200, 0xC3)},
      {".data", 0x2000, 0x300, 0xC0000040, std::vector<uint8_t>(0x200, 0)},
  };
  std::vector<uint8_t> f = b.Build();
  const size_t opt = 0x80 + 24;
  Put<uint16_t>(f, opt + offsetof(pe::OptionalHeader64, Subsystem), 3);
  Put<uint16_t>(f, opt + offsetof(pe::OptionalHeader64, DllCharacteristics), 0x0160);
  Put<uint64_t>(f, opt + offsetof(pe::OptionalHeader64, SizeOfStackReserve), 0x200000000ull);
  Put<uint64_t>(f, opt + offsetof(pe::OptionalHeader64, SizeOfStackCommit), 0x2000);
  Put<uint64_t>(f, opt + offsetof(pe::OptionalHeader64, SizeOfHeapReserve), 0x100000);
  Put<uint64_t>(f, opt + offsetof(pe::OptionalHeader64, SizeOfHeapCommit), 0x1000);
  Put<uint16_t>(f, opt + offsetof(pe::OptionalHeader64, MajorOperatingSystemVersion), 10);
  Put<uint16_t>(f, opt + offsetof(pe::OptionalHeader64, MinorSubsystemVersion), 2);
  return f;
}

// A separate debug file: header, one section header, a debug directory of one COFF entry.
inline std::vector<uint8_t> FixtureDbg() {
  std::vector<uint8_t> f(0x200, 0);
  pe::SeparateDebugHeader h{};
  h.Signature = pe::kSeparateDebugSignature;
  h.Machine = 0x14C;
  h.Characteristics = 0x010E;
  h.TimeDateStamp = 0x3A000000;
  h.CheckSum = 0x9ABC;
  h.ImageBase = 0x10000000;
  h.SizeOfImage = 0x5000;
  h.NumberOfSections = 1;
  h.DebugDirectorySize = sizeof(pe::DebugDirectory);
  h.SectionAlignment = 0x1000;  // shown as Reserved[0]
  h.Reserved[0] = 0x77;         // shown as Reserved[1]
  Put(f, 0, h);
  pe::SectionHeader s{};
  std::memcpy(s.Name, ".text", 5);
  s.VirtualAddress = 0x1000;
  s.VirtualSize = 0x300;
  s.Characteristics = 0x60000020;
  Put(f, sizeof h, s);
  pe::DebugDirectory coff{0, 0x3A000000, 0, 0, 1, 0x60, 0, 0x100};
  Put(f, sizeof h + sizeof s, coff);
  return f;
}

// Writes a fixture under its own name (captions show the name without folder) in a
// folder of this test process.
inline std::string WriteFixture(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvex-dumps-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A PE32 image whose resource section (RVA 0x2000, 0x200 bytes) holds one icon whose
// data entry gives dataRva and dataSize.
inline std::vector<uint8_t> FixtureResource(uint32_t dataRva, uint32_t dataSize) {
  std::vector<uint8_t> rsrc(0x200, 0);
  auto dir = [&](size_t at) { Put<uint16_t>(rsrc, at + offsetof(pe::ResourceDirectory, NumberOfIdEntries), 1); };
  auto entry = [&](size_t at, uint32_t name, uint32_t target) {
    Put(rsrc, at, pe::ResourceDirectoryEntry{name, target});
  };
  dir(0x00);
  entry(0x10, 3, 0x80000000u | 0x18);  // ICON
  dir(0x18);
  entry(0x28, 1, 0x80000000u | 0x30);  // item 1
  dir(0x30);
  entry(0x40, 0x409, 0x48);  // language: a data entry
  Put(rsrc, 0x48, pe::ResourceDataEntry{dataRva, dataSize, 0, 0});
  PeBuilder b = PeBuilder::Pe32();
  b.directories[pe::kDirResource] = {0x2000, 0x100};
  b.sections = {{".text", 0x1000, 0, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)},
                {".rsrc", 0x2000, 0x200, 0x40000040, rsrc}};
  return b.Build();
}

// A file mapped as the program maps it; closed when this goes.
class OpenedFile {
 public:
  OpenedFile(const std::string& name, const std::vector<uint8_t>& bytes) : OpenedFile(WriteFixture(name, bytes)) {}
  explicit OpenedFile(const std::string& path) {
    source.FileName = path;
    kind = image::DecideLoadKind(source);
  }
  ~OpenedFile() { image::CloseInputFile(source); }
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  image::InputSource source;
  image::LoadKind kind;
};

// The text of section i's node: its name.
inline std::string SectionName(const image::InputSource& source, uint32_t i) {
  auto h = platform::ReadPeHeaders(source.ImageView());
  const pe::SectionHeader* s = h ? platform::SectionOf(source.ImageView(), *h, i) : nullptr;
  return s ? std::string(reinterpret_cast<const char*>(s->Name), strnlen(reinterpret_cast<const char*>(s->Name), 8))
           : std::string();
}

// A node as the tree builder makes it: its text and record in one place.
struct TestNode {
  TestNode(std::string text, uint8_t type, uint8_t structure, uint64_t helper = 0, int64_t size = -1)
      : data(image::MakeNodeData(type, 0, structure, helper, size)), view{std::move(text), &data} {}
  TestNode(const TestNode&) = delete;
  TestNode& operator=(const TestNode&) = delete;
  const dumps::ViewNode* get() const { return &view; }

  image::NodeData data;
  dumps::ViewNode view;
};

}  // namespace tarvex::test
