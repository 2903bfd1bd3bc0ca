// The bounded reads and line building shared by the directory and debug record
// renderers.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dumps/DirectoryDumps.h"
#include "image/ImageHeaders.h"

namespace tarvex::dumps::detail {

// Names, DLL names and forwarder texts are cut here; real ones are far shorter.
constexpr size_t kMaxText = 4096;

inline std::string Dec(int64_t v) { return std::to_string(v); }

// printf with one argument, for the few fixed decimal and "%4d"-style pieces.
template <typename T>
std::string Printf(const char* format, T v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// "0x%p": the pointer's hex digits, upper case, eight of them for 32 bits and
// sixteen for a 64-bit pointer, whatever the hex style.
inline std::string Pointer32(uint32_t v) { return Printf("0x%08X", v); }
inline std::string Pointer64(uint64_t v) { return Printf("0x%016llX", static_cast<unsigned long long>(v)); }

inline std::string PadTo(std::string s, size_t column) {
  if (s.size() < column) s.append(column - s.size(), ' ');
  return s;
}

inline std::string Stamp(uint32_t v) {
  auto text = common::FormatTimeStamp(v);
  return text ? *text : std::string();
}

class Reader {
 public:
  Reader(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines)
      : in_(in), f_(f), lines_(lines), sink_(lines) {
    FindDirectorySection();
  }

  const DirectoryInput& In() const { return in_; }
  const common::NumberFormats& F() const { return f_; }
  const platform::ByteView& View() const { return in_.view; }

  // Appends a line; false once the view is full (the last line then says so).
  bool Add(std::string line) { return sink_.Add(std::move(line)); }
  bool Full() const { return sink_.Full(); }
  std::vector<std::string>& Lines() { return lines_; }

  void Starting() { Add("Starting at: " + f_.Hex8(in_.imageBase + in_.location)); }

  // A value of the structure at offset (from its first byte).
  template <typename T>
  std::optional<T> Field(uint64_t offset) const {
    T v;
    if (offset > UINT64_MAX - in_.start || !in_.view.Read(in_.start + offset, v)) return std::nullopt;
    return v;
  }

  // The offset in the view of the byte for rva when it is readable.
  std::optional<uint64_t> Translate(uint64_t rva) const {
    if (rva > UINT32_MAX) return std::nullopt;
    // Tables are read in order: the last run found answers most reads without another
    // walk over the section table, which a hostile file fills with thousands of entries.
    if (runSize_ && rva >= runRva_ && rva - runRva_ < runSize_) return runOffset_ + (rva - runRva_);
    ++lookups_;
    auto run = image::LocateRva(in_.view, in_.sectionMapped, rva);
    if (!run || run->zeros || !in_.view.Contains(run->offset, 1)) return std::nullopt;
    runRva_ = rva;
    runOffset_ = run->offset;
    runSize_ = std::min<uint64_t>(run->size, in_.view.Size() - run->offset);
    return run->offset;
  }
  // How many translations walked the section table.
  uint64_t Lookups() const { return lookups_; }
  std::string TextAt(uint64_t offset) const { return in_.view.ReadCString(offset, kMaxText); }

  // The offset in the view of a directory-relative item of count bytes: the
  // directory's place plus (rva - the directory's RVA), which must stay inside the
  // section that holds the directory.
  std::optional<uint64_t> Relative(uint64_t rva, uint64_t count) const {
    const int64_t delta = static_cast<int64_t>(rva) - static_cast<int64_t>(in_.location);
    const int64_t at = static_cast<int64_t>(in_.start) + delta;
    if (at < 0) return std::nullopt;
    const uint64_t off = static_cast<uint64_t>(at);
    if (off < sectionLow_ || off >= sectionHigh_) return std::nullopt;
    if (count > sectionHigh_ - off) return std::nullopt;
    return off;
  }
  template <typename T>
  std::optional<T> RelativeValue(uint64_t rva) const {
    auto off = Relative(rva, sizeof(T));
    T v;
    if (!off || !in_.view.Read(*off, v)) return std::nullopt;
    return v;
  }
  // The text of a directory-relative item, cut at the section's end.
  std::optional<std::string> RelativeText(uint64_t rva) const {
    auto off = Relative(rva, 1);
    if (!off) return std::nullopt;
    const uint64_t room = sectionHigh_ - *off;
    return in_.view.ReadCString(*off, room < kMaxText ? room : kMaxText);
  }

  // The bytes from the structure's start to the end of the section that holds it.
  uint64_t SectionRoom() const { return sectionHigh_ > in_.start ? sectionHigh_ - in_.start : 0; }
  // The section that holds the directory's RVA (null: none).
  const platform::pe::SectionHeader* DirectorySection() const { return section_; }

 private:
  void FindDirectorySection() {
    sectionLow_ = 0;
    sectionHigh_ = in_.view.Size();
    if (in_.location > UINT32_MAX) return;
    section_ = image::FindSectionOfRva(in_.view, static_cast<uint32_t>(in_.location));
    if (!section_) return;
    const platform::pe::SectionHeader s = *section_;
    uint64_t low, span;
    if (in_.sectionMapped) {
      low = s.PointerToRawData;
      span = s.SizeOfRawData;
    } else {
      low = s.VirtualAddress;
      span = s.VirtualSize > s.SizeOfRawData ? s.VirtualSize : s.SizeOfRawData;
    }
    // The directory itself is the anchor: a section whose bytes do not hold it is no
    // bound to read by.
    if (in_.start < low || in_.start - low >= span) return;
    sectionLow_ = low;
    sectionHigh_ = low + span < in_.view.Size() ? low + span : in_.view.Size();
  }

  const DirectoryInput& in_;
  const common::NumberFormats& f_;
  std::vector<std::string>& lines_;
  LineSink sink_;
  const platform::pe::SectionHeader* section_ = nullptr;
  uint64_t sectionLow_ = 0, sectionHigh_ = 0;
  mutable uint64_t runRva_ = 0, runOffset_ = 0, runSize_ = 0, lookups_ = 0;
};

// "(+" offset ")" with the offset in the given width (2, 4 or 8).
inline std::string At(const common::NumberFormats& f, uint64_t offset, int width) {
  return "(+" + (width == 2 ? f.Hex2(offset) : width == 4 ? f.Hex4(offset) : f.Hex8(offset));
}

}  // namespace tarvex::dumps::detail
