// Where an image's code lies, for the passes that walk it without a listing (the code
// scan, the flow tracer): the bytes the file holds at an address, the sections, and the
// ranges inside code sections that hold data (the data directories, the import data).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ImportDataRanges.h"
#include "corvane/DecodedInstruction.h"
#include "image/InputSource.h"
#include "platform/PeFormat.h"
#include "platform/PeImage.h"

namespace tarvex::analysis {

// The table address of jmp [disp32 + index*scale]: the engine gives no address for a
// memory operand with an index, so it is read from the SIB form (mod 0, base 5); 0
// when the statement has another form.
uint64_t JumpTableAddress(const uint8_t* p, uint32_t length, bool is64);

// Register-set bits by encoding number (eax ecx edx ebx esp ebp esi edi, r8..r15), as
// the engine writes 32-bit registers.
inline constexpr uint64_t kGprBits[16] = {0x1,   0x4,   0x8,   0x2,   0x80,   0x40,   0x20,   0x10,
                                          0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};
// The engine writes a 64-bit register of the first eight as the top bit and one bit per
// encoding number; one operand's set is of one width, so it reads back as kGprBits.
constexpr uint64_t NormalizedRegisters(uint64_t set) {
  if (!(set >> 63)) return set;
  uint64_t out = set & ~(0xFFull | 1ull << 63);
  for (int n = 0; n < 8; ++n)
    if (set & (1ull << n)) out |= kGprBits[n];
  return out;
}

// The range check a compiler puts in front of a jump through a table: `cmp index, N`
// then `ja default` (N + 1 entries) or `jae default` (N entries). Without it a table is
// read while its entries are code addresses, and tables laid out one after another
// read as one. Fed every statement in flow order; a write to the index register or a
// few statements without the jump forget the check.
class TableBound {
 public:
  void Note(const uint8_t* p, const DecodedInstruction& r);
  // The entries of the jump through memory r (decoded from p), or 0 when no range
  // check guards its index.
  uint32_t Limit(const DecodedInstruction& r) const { return LimitFor(r.IndexRegisters); }
  // The same for a table indexed by the registers of indexMask.
  uint32_t LimitFor(uint64_t indexMask) const;
  void Reset() { stage_ = 0; }
  // No range check is pending: what came before changes nothing after.
  bool Idle() const { return stage_ == 0; }

 private:
  uint64_t index_ = 0;  // the compared register
  uint32_t count_ = 0;
  int stage_ = 0;       // 0 none, 1 compared, 2 checked
  int age_ = 0;
};

// The switch of x64 code: a table of 32-bit offsets from its own start, read as
//   lea rB,[rip+T] ... movsxd rX,dword ptr [rB+rI*4]; add rX,rB; jmp rX
// Fed every statement of a run in flow order with its bytes and address.
class RelativeTable {
 public:
  struct Table {
    uint64_t address = 0;    // T: the entries are offsets from here
    uint64_t indexMask = 0;  // the register set of rI
  };
  void Note(const uint8_t* p, uint32_t length, uint64_t address);
  // For `jmp rX` (p, length) after the pattern: the table.
  std::optional<Table> At(const uint8_t* p, uint32_t length) const;
  // A run starts elsewhere: the registers' table addresses stay, the pattern starts over.
  void NewRun() { stage_ = 0; }

 private:
  uint64_t lea_[16] = {};  // the table address each register was loaded with, 0 none
  int stage_ = 0;          // 1 after movsxd, 2 after add
  int x_ = 0, b_ = 0;
  Table table_;
};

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
  // The first rva at or above `rva` where a data range starts or goes on (UINT64_MAX
  // when none does): below it DataRangeEnd has nothing to say.
  uint64_t NextDataRange(uint64_t rva) const;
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
