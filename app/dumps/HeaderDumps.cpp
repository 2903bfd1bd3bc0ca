/*
 * Renders the DOS, NT, optional, section and separate debug headers as text lines for the
 * Structure view. Each renderer drives a FieldLines object over a static table of offset, label,
 * width and display format. FieldLines checks that a field's bytes are readable, reads the field
 * as a little-endian integer, formats it and appends the line. Once one field is not wholly
 * readable, stopped_ latches and every later field is refused, even ones that would fit. So
 * renderers list fields in ascending offset and call Has before Value.
 */
#include "dumps/HeaderDumps.h"

#include <cstring>

namespace tarvex::dumps {

namespace {

using common::NumberFormats;

// Picks the NumberFormats formatter that Show uses. It is set per row, apart from the field's byte
// width, as the PE32+ Subsystem row shows.
enum class Shown { Hex2, Hex4, Hex8, Hex64 };

// Appends spaces up to column. A longer string is returned unchanged, so labels are never cut.
std::string PadRight(std::string s, size_t column) {
  if (s.size() < column) s.append(column - s.size(), ' ');
  return s;
}

// Appends the lines of one structure. Fields come in ascending order; the first one
// that is not wholly readable ends the structure.
class FieldLines {
 public:
  FieldLines(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines, size_t column)
      : s_(s), f_(f), lines_(lines), column_(column) {}

  // The first failing check sets stopped_ for good. From then on every call returns false, even
  // for fields that lie within the bytes.
  bool Has(uint64_t offset, unsigned bytes) {
    if (!stopped_ && !s_.bytes.Contains(offset, bytes)) stopped_ = true;
    return !stopped_;
  }

  // Copies 1 to 8 bytes into the low end of a zeroed 64-bit value, so narrower fields come out
  // zero-extended. It does no bounds check, so a successful Has for the same offset and width must
  // come first.
  uint64_t Value(uint64_t offset, unsigned bytes) const {
    uint64_t v = 0;
    std::memcpy(&v, s_.bytes.Base() + offset, bytes);  // little-endian host
    return v;
  }

  std::string Show(uint64_t v, Shown how) const {
    switch (how) {
      case Shown::Hex2: return f_.Hex2(v);
      case Shown::Hex4: return f_.Hex4(v);
      case Shown::Hex8: return f_.Hex8(v);
      case Shown::Hex64: return f_.FormatHex64(v);
    }
    return {};
  }

  // "(+" offset ")" label padded to the column.
  std::string Prefix(uint64_t offset, const std::string& label, size_t column) const {
    // The column counts ") " plus the label. With column 17, ") DOS_magic:" is 12 characters and
    // gets five spaces before the value.
    return "(+" + f_.Hex2(offset) + PadRight(") " + label, column);
  }

  // Appends nothing when the field is cut, and the failed Has latches stopped_, which ends the
  // structure.
  void Field(uint64_t offset, const char* label, unsigned bytes, Shown how) {
    if (Has(offset, bytes)) lines_.push_back(Prefix(offset, label, column_) + Show(Value(offset, bytes), how));
  }

  // Appends text as given and leaves stopped_ untouched, so callers do their own Has check first.
  void Line(std::string text) { lines_.push_back(std::move(text)); }

 private:
  const StructureData& s_;
  const NumberFormats& f_;
  std::vector<std::string>& lines_;
  size_t column_;
  bool stopped_ = false;
};

// One table entry. bytes must be at most 8 for Value, and rows must come in ascending offset
// because the first cut field ends the output.
struct FieldRow {
  uint16_t offset;
  const char* label;
  uint8_t bytes;
  Shown shown;
};

}  // namespace

void DumpDosHeader(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  static const FieldRow kRows[] = {
      {0, "DOS_magic:", 2, Shown::Hex4},     {2, "DOS_cblp:", 2, Shown::Hex4},
      {4, "DOS_cp:", 2, Shown::Hex4},        {6, "DOS_crlc:", 2, Shown::Hex4},
      {8, "DOS_cparhdr:", 2, Shown::Hex4},   {10, "DOS_minalloc:", 2, Shown::Hex4},
      {12, "DOS_maxalloc:", 2, Shown::Hex4}, {14, "DOS_ss:", 2, Shown::Hex4},
      {16, "DOS_sp:", 2, Shown::Hex4},       {18, "DOS_csum:", 2, Shown::Hex4},
      {20, "DOS_ip:", 2, Shown::Hex4},       {22, "DOS_cs:", 2, Shown::Hex4},
      {24, "DOS_lfarlc:", 2, Shown::Hex4},   {26, "DOS_ovno:", 2, Shown::Hex4},
      {28, "DOS_res(0):", 2, Shown::Hex4},   {30, "DOS_res(1):", 2, Shown::Hex4},
      {32, "DOS_res(2):", 2, Shown::Hex4},   {34, "DOS_res(3):", 2, Shown::Hex4},
      {36, "DOS_oemid:", 2, Shown::Hex4},    {38, "DOS_oeminfo:", 2, Shown::Hex4},
      {40, "DOS_res2(0):", 2, Shown::Hex4},  {42, "DOS_res2(1):", 2, Shown::Hex4},
      {44, "DOS_res2(2):", 2, Shown::Hex4},  {46, "DOS_res2(3):", 2, Shown::Hex4},
      {48, "DOS_res2(4):", 2, Shown::Hex4},  {50, "DOS_res2(5):", 2, Shown::Hex4},
      {52, "DOS_res2(6):", 2, Shown::Hex4},  {54, "DOS_res2(7):", 2, Shown::Hex4},
      {56, "DOS_res2(8):", 2, Shown::Hex4},  {58, "DOS_res2(9):", 2, Shown::Hex4},
      {60, "DOS_lfanew:", 4, Shown::Hex8},
  };
  FieldLines out(s, f, lines, 17);
  for (const FieldRow& r : kRows) out.Field(r.offset, r.label, r.bytes, r.shown);
}

void DumpNtHeaders(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  static const FieldRow kRows[] = {
      {4, "Machine:", 2, Shown::Hex4},
      {6, "NumberOfSections:", 2, Shown::Hex4},
      {8, "TimeDateStamp:", 4, Shown::Hex8},
      {12, "PointerToSymbolTable:", 4, Shown::Hex8},
      {16, "NumberOfSymbols:", 4, Shown::Hex8},
      {20, "SizeOfOptionalHeader:", 2, Shown::Hex4},
      {22, "Characteristics:", 2, Shown::Hex4},
  };
  FieldLines out(s, f, lines, 24);
  // The signature is shown as the constant it should be, not as read.
  if (out.Has(0, 4)) out.Line(out.Prefix(0, "IMAGE_NT_SIGNATURE:", 24) + f.Hex8(0x4550));
  // The rows start at offset 4, after the signature.
  for (const FieldRow& r : kRows) out.Field(r.offset, r.label, r.bytes, r.shown);
}

void DumpOptionalHeader(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  static const FieldRow kRows32[] = {
      {0, "Magic:", 2, Shown::Hex4},
      {2, "MajorLinkerVersion:", 1, Shown::Hex2},
      {3, "MinorLinkerVersion:", 1, Shown::Hex2},
      {4, "SizeOfCode:", 4, Shown::Hex8},
      {8, "SizeOfInitializedData:", 4, Shown::Hex8},
      {12, "SizeOfUninitializedData:", 4, Shown::Hex8},
      {16, "AddressOfEntryPoint:", 4, Shown::Hex8},
      {20, "BaseOfCode:", 4, Shown::Hex8},
      {24, "BaseOfData:", 4, Shown::Hex8},
      {28, "ImageBase:", 4, Shown::Hex8},
      {32, "SectionAlignment:", 4, Shown::Hex8},
      {36, "FileAlignment:", 4, Shown::Hex8},
      {40, "MajorOperatingSystemVersion:", 2, Shown::Hex4},
      {42, "MinorOperatingSystemVersion:", 2, Shown::Hex4},
      {44, "MajorImageVersion:", 2, Shown::Hex4},
      {46, "MinorImageVersion:", 2, Shown::Hex4},
      {48, "MajorSubsystemVersion:", 2, Shown::Hex4},
      {50, "MinorSubsystemVersion:", 2, Shown::Hex4},
      {52, "Reserved1:", 4, Shown::Hex8},
      {56, "SizeOfImage:", 4, Shown::Hex8},
      {60, "SizeOfHeaders:", 4, Shown::Hex8},
      {64, "CheckSum:", 4, Shown::Hex8},
      {68, "Subsystem:", 2, Shown::Hex4},
      {70, "DllCharacteristics:", 2, Shown::Hex4},
      {72, "SizeOfStackReserve:", 4, Shown::Hex8},
      {76, "SizeOfStackCommit:", 4, Shown::Hex8},
      {80, "SizeOfHeapReserve:", 4, Shown::Hex8},
      {84, "SizeOfHeapCommit:", 4, Shown::Hex8},
      {88, "LoaderFlags:", 4, Shown::Hex8},
      {92, "NumberOfRvaAndSizes:", 4, Shown::Hex8},
  };
  // PE32+ has no BaseOfData; the 16-bit Subsystem is shown with eight digits.
  static const FieldRow kRows64[] = {
      {0, "Magic:", 2, Shown::Hex4},
      {2, "MajorLinkerVersion:", 1, Shown::Hex2},
      {3, "MinorLinkerVersion:", 1, Shown::Hex2},
      {4, "SizeOfCode:", 4, Shown::Hex8},
      {8, "SizeOfInitializedData:", 4, Shown::Hex8},
      {12, "SizeOfUninitializedData:", 4, Shown::Hex8},
      {16, "AddressOfEntryPoint:", 4, Shown::Hex8},
      {20, "BaseOfCode:", 4, Shown::Hex8},
      {24, "ImageBase:", 8, Shown::Hex64},
      {32, "SectionAlignment:", 4, Shown::Hex8},
      {36, "FileAlignment:", 4, Shown::Hex8},
      {40, "MajorOperatingSystemVersion:", 2, Shown::Hex4},
      {42, "MinorOperatingSystemVersion:", 2, Shown::Hex4},
      {44, "MajorImageVersion:", 2, Shown::Hex4},
      {46, "MinorImageVersion:", 2, Shown::Hex4},
      {48, "MajorSubsystemVersion:", 2, Shown::Hex4},
      {50, "MinorSubsystemVersion:", 2, Shown::Hex4},
      {52, "Reserved1:", 4, Shown::Hex8},
      {56, "SizeOfImage:", 4, Shown::Hex8},
      {60, "SizeOfHeaders:", 4, Shown::Hex8},
      {64, "CheckSum:", 4, Shown::Hex8},
      {68, "Subsystem:", 2, Shown::Hex8},
      {70, "DllCharacteristics:", 2, Shown::Hex4},
      {72, "SizeOfStackReserve:", 8, Shown::Hex64},
      {80, "SizeOfStackCommit:", 8, Shown::Hex64},
      {88, "SizeOfHeapReserve:", 8, Shown::Hex64},
      {96, "SizeOfHeapCommit:", 8, Shown::Hex64},
      {104, "LoaderFlags:", 4, Shown::Hex8},
      {108, "NumberOfRvaAndSizes:", 4, Shown::Hex8},
  };
  static const char* const kDirectoryNames[16] = {
      " - IMAGE_DIRECTORY_ENTRY_EXPORT",
      " - IMAGE_DIRECTORY_ENTRY_IMPORT",
      " - IMAGE_DIRECTORY_ENTRY_RESOURCE",
      " - IMAGE_DIRECTORY_ENTRY_EXCEPTION",
      " - IMAGE_DIRECTORY_ENTRY_SECURITY",
      " - IMAGE_DIRECTORY_ENTRY_BASERELOC",
      " - IMAGE_DIRECTORY_ENTRY_DEBUG",
      " - IMAGE_DIRECTORY_ENTRY_ARCHITECTURE",
      " - IMAGE_DIRECTORY_ENTRY_GLOBALPTR",
      " - IMAGE_DIRECTORY_ENTRY_TLS",
      " - IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG",
      " - IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT",
      " - IMAGE_DIRECTORY_ENTRY_IAT",
      " - IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT",
      " - IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR (aka IMAGE_COR20_HEADER)",
      "",
  };
  FieldLines out(s, f, lines, 31);
  // is64 picks the layout. The PE32+ table has no BaseOfData and widens ImageBase and the four
  // stack and heap sizes to 8 bytes, which moves the later offsets.
  if (s.is64)
    for (const FieldRow& r : kRows64) out.Field(r.offset, r.label, r.bytes, r.shown);
  else
    for (const FieldRow& r : kRows32) out.Field(r.offset, r.label, r.bytes, r.shown);
  // Always sixteen entries, whatever NumberOfRvaAndSizes says.
  uint64_t base = s.is64 ? 112 : 96;
  // The directories follow the last row: 108+4 gives 112 for PE32+, and 92+4 gives 96 for PE32.
  // Entry i sits 8*i further on, so PE32 entry 2 is at 112.
  for (int i = 0; i < 16; ++i) {
    uint64_t at = base + 8 * static_cast<uint64_t>(i);
    // An entry whose VirtualAddress cannot be read ends the list. Because of the latched stop, so
    // does the entry after one whose Size was cut.
    if (!out.Has(at, 4)) break;
    // Entry 15 has an empty name, so its heading is just "DataDirectory[15]". Directory entries
    // use column 20 rather than the 31 of the header fields.
    out.Line("        DataDirectory[" + std::to_string(i) + "]" + kDirectoryNames[i]);
    if (out.Has(at, 4)) out.Line(out.Prefix(at, "  VirtualAddress:", 20) + f.Hex8(out.Value(at, 4)));
    // When only VirtualAddress is readable, the Size text is skipped, and the latched stop makes
    // the next iteration break.
    if (out.Has(at + 4, 4)) out.Line(out.Prefix(at + 4, "  Size:", 20) + f.Hex8(out.Value(at + 4, 4)));
  }
}

void DumpSectionHeader(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  static const FieldRow kRows[] = {
      {8, "Misc/VirtualSize:", 4, Shown::Hex8},
      {12, "VirtualAddress:", 4, Shown::Hex8},
      {16, "SizeOfRawData:", 4, Shown::Hex8},
      {20, "PointerToRawData:", 4, Shown::Hex8},
      {24, "PointerToRelocations:", 4, Shown::Hex8},
      {28, "PointerToLinenumbers:", 4, Shown::Hex8},
      {32, "NumberOfRelocations:", 2, Shown::Hex4},
      {34, "NumberOfLinenumbers:", 2, Shown::Hex4},
      {36, "Characteristics:", 4, Shown::Hex8},
  };
  FieldLines out(s, f, lines, 25);
  // Without all eight name bytes nothing is shown, since the latched stop would skip every row
  // anyway.
  if (!out.Has(0, 8)) return;
  // At most 8 bytes, up to the first zero, padded with spaces inside the quotes.
  std::string name = s.bytes.ReadCString(0, 8);
  // Pads short names to eight characters, so ".text" shows with three trailing spaces inside the
  // quotes.
  name.resize(8, ' ');
  out.Line(out.Prefix(0, "Name:", 25) + "\"" + name + "\"");
  // The rows resume at offset 8, right after the name.
  for (const FieldRow& r : kRows) out.Field(r.offset, r.label, r.bytes, r.shown);
}

void DumpSeparateDebugHeader(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  // Offsets 36 and 40 are shown as the two reserved words.
  static const FieldRow kRows[] = {
      {0, "Signature:", 2, Shown::Hex4},         {2, "Flags:", 2, Shown::Hex4},
      {4, "Machine:", 2, Shown::Hex4},           {6, "Characteristics:", 2, Shown::Hex4},
      {8, "TimeDateStamp:", 4, Shown::Hex8},     {12, "CheckSum:", 4, Shown::Hex8},
      {16, "ImageBase:", 4, Shown::Hex8},        {20, "SizeOfImage:", 4, Shown::Hex8},
      {24, "NumberOfSections:", 4, Shown::Hex8}, {28, "ExportedNamesSize:", 4, Shown::Hex8},
      {32, "DebugDirectorySize:", 4, Shown::Hex8}, {36, "Reserved[0]:", 4, Shown::Hex8},
      {40, "Reserved[1]:", 4, Shown::Hex8},
  };
  // Only Has, Value, Show and Line are used here, so these labels carry no "(+offset)" prefix.
  FieldLines out(s, f, lines, 21);
  for (const FieldRow& r : kRows) {
    // Output ends at the first row that is not wholly readable.
    if (!out.Has(r.offset, r.bytes)) return;
    uint64_t v = out.Value(r.offset, r.bytes);
    bool stamp = r.offset == 8;
    // The TimeDateStamp label is padded one column wider than the others.
    std::string line = PadRight(r.label, stamp ? 22 : 21) + out.Show(v, r.shown);
    // A zero stamp, or one that FormatTimeStamp gives no text for, shows only the hex value.
    if (stamp && v != 0)
      if (auto text = common::FormatTimeStamp(static_cast<uint32_t>(v))) line += " (" + *text + ")";
    out.Line(std::move(line));
  }
}

}  // namespace tarvex::dumps
