/*
 * Answers questions about addresses in a loaded image: which section holds an address, where its
 * bytes lie in the view, whether it is code, and whether a data directory or import range covers
 * it. Bytes and SectionOf remember the last run or section span found, so nearby queries skip the
 * lookup. Each new lookup adds the section count plus one to walks_, and once Exhausted() is true
 * the query fails instead. TableBound and RelativeTable are fed statements one by one through Note
 * and then asked through LimitFor or At; they recognize an index bound and a relative jump table
 * sequence.
 */
#include "analysis/CodeMap.h"

#include <algorithm>
#include <cstring>

#include "image/ImageHeaders.h"
#include "image/PeRead.h"

namespace tarvex::analysis {

namespace pe = platform::pe;

// Skips the bytes the prefix lambda accepts, then needs opcode 0xFF with the checked ModRM and SIB
// fields and four displacement bytes after them. Returns that displacement zero-extended, or 0
// when the bytes do not match.
uint64_t JumpTableAddress(const uint8_t* p, uint32_t length, bool is64) {
  uint32_t i = 0;
  auto prefix = [&](uint8_t b) {
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 || b == 0x66 || b == 0x67 ||
           b == 0xF2 || b == 0xF3 || (is64 && b >= 0x40 && b <= 0x4F);
  };
  while (i < length && prefix(p[i])) ++i;
  if (i + 7 > length || p[i] != 0xFF) return 0;
  uint8_t modrm = p[i + 1], sib = p[i + 2];
  if ((modrm >> 6) != 0 || (modrm & 7) != 4 || ((modrm >> 3) & 7) != 4 || (sib & 7) != 5) return 0;
  uint32_t disp;
  std::memcpy(&disp, p + i + 3, 4);
  return disp;
}

// Stage 1 follows a compare of a register with an immediate below 0x10000; stage 2 follows only
// when the very next statement is a ja or jae. E.g. an immediate of 5 followed by ja gives count_
// 6; followed by jae it stays 5.
void TableBound::Note(const uint8_t* p, const DecodedInstruction& r) {
  if (r.Category == CategoryCompare && r.DestinationRegisters && !r.SourceRegisters && !r.IndexRegisters &&
      r.Immediate < 0x10000) {
    index_ = r.DestinationRegisters;
    count_ = static_cast<uint32_t>(r.Immediate);
    stage_ = 1;
    age_ = 0;
    return;
  }
  if (stage_ == 1) {
    stage_ = 0;
    if (r.Category != CategoryConditionalJump) return;
    uint32_t i = 0;
    while (i + 1 < r.Length && (p[i] == 0x2E || p[i] == 0x3E)) ++i;  // branch hints
    // A two-byte conditional jump is matched by its second byte minus 0x10, so both forms compare
    // against the same values.
    const uint8_t op = p[i] == 0x0F && i + 1 < r.Length ? static_cast<uint8_t>(p[i + 1] - 0x10) : p[i];
    if (op == 0x77) count_ += 1;        // ja: 0..N
    else if (op != 0x73) return;        // jae: 0..N-1
    // A bound of 0 never arms stage 2.
    if (count_) stage_ = 2;
    return;
  }
  // Stage 2 lasts up to four further statements, not counting indirect jumps, and ends early when
  // one writes the index register.
  if (stage_ == 2 && r.Category != CategoryIndirectJump && (++age_ > 4 || (r.DestinationRegisters & index_)))
    stage_ = 0;
}


uint32_t TableBound::LimitFor(uint64_t indexMask) const {
  return stage_ == 2 && (NormalizedRegisters(indexMask) & NormalizedRegisters(index_)) ? count_ : 0;
}

// Tracks three steps by register: a lea records its address in lea_, a movsxd from a base holding
// such an address sets stage 1, and an add of that base into the movsxd's destination sets stage
// 2. Any other statement resets the stage, except an 0xFF-opcode statement in stage 2, which At
// then checks.
void RelativeTable::Note(const uint8_t* p, uint32_t length, uint64_t address) {
  uint32_t i = 0;
  uint8_t rex = 0;
  if (length > 1 && (p[0] & 0xF0) == 0x40) rex = p[i++];
  const uint8_t op = p[i];
  const int r = (rex & 4) << 1, x = (rex & 2) << 2, b = (rex & 1) << 3;
  // lea r64,[rip+disp32]
  if ((rex & 8) && op == 0x8D && i + 6 == length && (p[i + 1] & 0xC7) == 0x05) {
    int32_t disp;
    std::memcpy(&disp, p + i + 2, 4);
    // RIP-relative: the end of this statement plus disp. E.g. at 0x1000 with length 7 and disp
    // 0x20, the table is at 0x1027.
    lea_[r | ((p[i + 1] >> 3) & 7)] = address + length + static_cast<int64_t>(disp);
    stage_ = 0;
    return;
  }
  // movsxd r64,dword ptr [base+index*4]
  if ((rex & 8) && op == 0x63 && i + 3 == length && (p[i + 1] & 0xC7) == 0x04 && (p[i + 2] >> 6) == 2) {
    const uint8_t sib = p[i + 2];
    const int base = b | (sib & 7), index = x | ((sib >> 3) & 7);
    if ((sib & 7) != 5 && index != 4 && lea_[base]) {
      x_ = r | ((p[i + 1] >> 3) & 7);
      b_ = base;
      table_ = {lea_[base], kGprBits[index]};
      stage_ = 1;
      return;
    }
  }
  // add rX,rB (01 /r or 03 /r)
  if (stage_ == 1 && (rex & 8) && (op == 0x01 || op == 0x03) && i + 2 == length && (p[i + 1] >> 6) == 3) {
    const int reg = r | ((p[i + 1] >> 3) & 7), rm = b | (p[i + 1] & 7);
    // Either operand order of the add is accepted.
    if ((op == 0x01 && rm == x_ && reg == b_) || (op == 0x03 && reg == x_ && rm == b_)) {
      stage_ = 2;
      return;
    }
  }
  if (!(op == 0xFF && stage_ == 2)) stage_ = 0;
}

std::optional<RelativeTable::Table> RelativeTable::At(const uint8_t* p, uint32_t length) const {
  if (stage_ != 2) return std::nullopt;
  uint32_t i = 0;
  uint8_t rex = 0;
  if (length > 2 && (p[0] & 0xF0) == 0x40) rex = p[i++];
  if (i + 2 != length || p[i] != 0xFF || (p[i + 1] & 0xF8) != 0xE0) return std::nullopt;
  // The jump's register must be the one the add wrote.
  if ((((rex & 1) << 3) | (p[i + 1] & 7)) != x_) return std::nullopt;
  return table_;
}

CodeMap::CodeMap(const image::InputSource& source)
    : view_(source.ImageView()),
      headers_(platform::ReadPeHeaders(source.ImageView())),
      sectionMapped_(source.SectionMapped),
      is64_(source.Is64Bit),
      base_(source.LoadAddress) {
  if (headers_)
    for (uint32_t i = 0; i < headers_->numberOfSections; ++i) {
      const pe::SectionHeader* s = platform::SectionOf(view_, *headers_, i);
      if (!s) break;
      pe::SectionHeader copy;
      std::memcpy(&copy, s, sizeof copy);
      sections_.push_back(copy);
    }
  // Directories 0 to 14 with both address and size nonzero become [begin, end) RVA ranges.
  for (int i = 0; i < 15; ++i) {
    auto d = image::DirectoryAt(view_, i);
    if (d && d->VirtualAddress && d->Size) directories_.push_back({d->VirtualAddress, uint64_t{d->VirtualAddress} + d->Size});
  }
  imports_ = BuildImportDataRanges(source);
}

const uint8_t* CodeMap::Bytes(uint64_t va, uint64_t* available) const {
  if (va < base_) return nullptr;
  const uint64_t rva = va - base_;
  // A cache hit needs rva within [runRva_, runRva_ + runSize_).
  if (rva < runRva_ || rva - runRva_ >= runSize_) {
    if (Exhausted()) return nullptr;
    walks_ += sections_.size() + 1;
    auto run = sectionMapped_ ? image::LocateRva(view_, headers_ ? &*headers_ : nullptr, rva)
                              : image::LocateRva(view_, false, rva);
    // A zero-filled run, or an offset outside the view, gives null.
    if (!run || run->zeros || !view_.Contains(run->offset, 1)) return nullptr;
    runRva_ = rva;
    runOffset_ = run->offset;
    runSize_ = std::min(run->size, view_.Size() - run->offset);
  }
  const uint64_t offset = runOffset_ + (rva - runRva_);
  if (available) *available = runSize_ - (rva - runRva_);
  return view_.Base() + offset;
}

bool CodeMap::ReadU32(uint64_t va, uint32_t& value) const {
  uint64_t available = 0;
  const uint8_t* p = Bytes(va, &available);
  // Fails when fewer than four bytes remain in the current run.
  if (!p || available < 4) return false;
  std::memcpy(&value, p, 4);
  return true;
}

const pe::SectionHeader* CodeMap::SectionOf(uint64_t va) const {
  // Only RVAs that fit in 32 bits are looked up, since the lookup receives the RVA as uint32_t.
  if (!headers_ || va < base_ || va - base_ > UINT32_MAX) return nullptr;
  const uint64_t rva = va - base_;
  if (rva >= sectionBegin_ && rva < sectionEnd_) return section_;
  if (Exhausted()) return nullptr;
  walks_ += sections_.size() + 1;
  section_ = image::FindSectionOfRva(view_, *headers_, static_cast<uint32_t>(rva));
  // The answer holds for the rest of that section's span (sections of a loadable
  // image do not overlap).
  sectionBegin_ = rva;
  sectionEnd_ = rva + 1;
  if (section_) {
    const uint64_t begin = section_->VirtualAddress;
    // The span covers the larger of the virtual and raw sizes; a miss caches just this one RVA.
    const uint64_t span = std::max<uint64_t>(section_->VirtualSize, section_->SizeOfRawData);
    sectionEnd_ = std::max<uint64_t>(rva + 1, begin + span);
  }
  return section_;
}

std::string CodeMap::SectionName(const pe::SectionHeader* s) {
  if (!s) return {};
  return std::string(reinterpret_cast<const char*>(s->Name), strnlen(reinterpret_cast<const char*>(s->Name), 8));
}

bool CodeMap::IsCode(uint64_t va) const {
  const pe::SectionHeader* s = SectionOf(va);
  if (!s || !(s->Characteristics & (image::kScnCntCode | pe::kScnMemExecute))) return false;
  const uint64_t rva = va - base_;
  return std::none_of(directories_.begin(), directories_.end(),
                      [rva](const RvaRange& d) { return rva >= d.begin && rva < d.end; });
}

// The furthest end among all ranges holding rva. E.g. rva 0x2010 in a directory [0x2000, 0x2100)
// gives 0x2100; when no range holds it, the result is nullopt.
std::optional<uint64_t> CodeMap::DataRangeEnd(uint64_t rva) const {
  std::optional<uint64_t> end;
  for (const RvaRange& d : directories_)
    if (rva >= d.begin && rva < d.end) end = std::max(end.value_or(0), d.end);
  if (const RvaRange* r = FindRange(imports_, rva)) end = std::max(end.value_or(0), r->end);
  return end;
}

// The start of the nearest range ending after rva, raised to rva when rva lies inside it. E.g.
// with ranges [0x100, 0x200) and [0x300, 0x400), rva 0x180 gives 0x180 and 0x250 gives 0x300; with
// no such range the result is UINT64_MAX.
uint64_t CodeMap::NextDataRange(uint64_t rva) const {
  uint64_t next = UINT64_MAX;
  for (const std::vector<RvaRange>* list : {&directories_, &imports_})
    for (const RvaRange& d : *list)
      if (d.end > rva) next = std::min(next, std::max(d.begin, rva));
  return next;
}

uint64_t CodeMap::SectionEnd(uint64_t va) const {
  uint64_t available = 0;
  // The end of the readable run holding va, or 0 when va cannot be read.
  return Bytes(va, &available) ? va + available : 0;
}

}  // namespace tarvex::analysis
