// Where an image's code lies, for the passes that walk it without a listing (the code
// scan, the flow tracer): the bytes the file holds at an address, the sections, and the
// ranges inside code sections that hold data (the data directories, the import data).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ImportDataRanges.h"
#include "image/InputSource.h"
#include "platform/PeFormat.h"
#include "platform/PeImage.h"

namespace tarvex::analysis {

// The table address of jmp [disp32 + index*scale]: the engine gives no address for a
// memory operand with an index, so it is read from the SIB form (mod 0, base 5); 0
// when the statement has another form.
uint64_t JumpTableAddress(const uint8_t* p, uint32_t length, bool is64);

class CodeMap {
 public:
  explicit CodeMap(const image::InputSource& source);

  uint64_t ImageBase() const { return base_; }
  bool Is64() const { return is64_; }
  // The file's bytes at va, with the count that follows in the same run (up to the end
  // of the section's raw data); null where the file holds nothing for va.
  const uint8_t* Bytes(uint64_t va, uint64_t* available = nullptr) const;
  bool Maps(uint64_t va) const { return Bytes(va) != nullptr; }
  bool ReadU32(uint64_t va, uint32_t& value) const;
  const platform::pe::SectionHeader* SectionOf(uint64_t va) const;
  static std::string SectionName(const platform::pe::SectionHeader* section);
  // Inside a code or executable section and outside the data directories 0 to 14.
  bool IsCode(uint64_t va) const;
  // The end (an RVA) of the data directory or import-data range that holds rva, when one does.
  std::optional<uint64_t> DataRangeEnd(uint64_t rva) const;
  const std::vector<platform::pe::SectionHeader>& Sections() const { return sections_; }
  // The first byte after the raw data of the section at va, as an address (0: none).
  uint64_t SectionEnd(uint64_t va) const;
  // True once the lookups have walked the section table more than a real image ever
  // needs: a file that claims tens of thousands of sections. Passes stop there.
  bool Exhausted() const { return walks_ > kWalkBudget; }

 private:
  image::ByteView view_;
  std::optional<platform::PeHeaders> headers_;
  bool sectionMapped_ = true, is64_ = false;
  uint64_t base_ = 0;
  std::vector<platform::pe::SectionHeader> sections_;
  std::vector<RvaRange> directories_, imports_;
  // The last answers: most lookups fall into the same section and the same run of
  // file bytes as the one before.
  static constexpr uint64_t kWalkBudget = uint64_t{1} << 26;
  mutable uint64_t walks_ = 0;
  mutable uint64_t sectionBegin_ = 1, sectionEnd_ = 0;
  mutable const platform::pe::SectionHeader* section_ = nullptr;
  mutable uint64_t runRva_ = 1, runSize_ = 0, runOffset_ = 0;
};

}  // namespace tarvex::analysis
