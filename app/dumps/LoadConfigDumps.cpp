// TLS and load configuration directories (PE32 and PE32+), and the debug records
// that the debug directory points at: FPO, miscellaneous and OMAP.
#include "dumps/DirectoryDumps.h"
#include "dumps/DirectoryReader.h"

namespace tarvex::dumps {

using common::NumberFormats;
using detail::At;
using detail::Dec;
using detail::PadTo;
using detail::Printf;
using detail::Reader;
using detail::Stamp;

namespace {

// The display choice per row. Pointer32 and Pointer64 go through the detail pointer formatters,
// and Decimal prints the low 32 bits as a signed number.
enum class Show { Hex4, Hex8, Hex16, Pointer32, Pointer64, Decimal };

// One table entry. FieldRows reads 2 and 4 bytes as such and treats any other width as 8 bytes.
struct Row {
  uint16_t offset;
  const char* label;
  uint8_t bytes;
  Show show;
};

std::string Value(const NumberFormats& f, uint64_t v, Show show) {
  switch (show) {
    case Show::Hex4: return f.Hex4(v);
    case Show::Hex8: return f.Hex8(v);
    case Show::Hex16: return f.Hex16(v);
    case Show::Pointer32: return detail::Pointer32(static_cast<uint32_t>(v));
    case Show::Pointer64: return detail::Pointer64(v);
    // The cast to int32_t makes 0xFFFFFFFF print as -1.
    case Show::Decimal: return Dec(static_cast<int32_t>(v));
  }
  return {};
}

// One field line per row, in the rows' order; the rows end at the first field that
// the limit (the directory's Size) or the file cuts, with a line saying which.
void FieldRows(Reader& r, const Row* rows, size_t count, size_t column, uint64_t limit) {
  const NumberFormats& f = r.F();
  for (size_t i = 0; i < count; ++i) {
    const Row& row = rows[i];
    // A row reaching past limit ends the output. If the row starts before limit, a message names
    // the field: a PE32 load config with limit 58 cuts EditList at 56 and says so. A row starting
    // at or past limit ends the output silently.
    if (uint64_t{row.offset} + row.bytes > limit) {
      if (row.offset < limit)
        r.Add("Size " + f.Hex8(limit) + " ends inside " + std::string(row.label, std::string(row.label).size() - 1));
      return;
    }
    uint64_t v = 0;
    if (row.bytes == 2) {
      auto x = r.Field<uint16_t>(row.offset);
      // A read that the file cuts adds kPastEnd and ends the rows.
      if (!x) return void(r.Add(kPastEnd));
      v = *x;
    } else if (row.bytes == 4) {
      auto x = r.Field<uint32_t>(row.offset);
      if (!x) return void(r.Add(kPastEnd));
      v = *x;
    } else {
      auto x = r.Field<uint64_t>(row.offset);
      if (!x) return void(r.Add(kPastEnd));
      v = *x;
    }
    std::string line = At(f, row.offset, 2) + PadTo(std::string(") ") + row.label, column) + Value(f, v, row.show);
    // Stamps are found by label, so any row labelled "TimeDateStamp:" gets the decoded date when
    // it is non-zero.
    if (std::string(row.label) == "TimeDateStamp:" && v != 0) line += " (" + Stamp(static_cast<uint32_t>(v)) + ")";
    r.Add(std::move(line));
  }
}

}  // namespace

void DumpTlsDirectory(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  static const Row kRows32[] = {
      {0, "StartAddressOfRawData:", 4, Show::Hex8}, {4, "EndAddressOfRawData:", 4, Show::Hex8},
      {8, "AddressOfIndex:", 4, Show::Pointer32},   {12, "AddressOfCallBacks:", 4, Show::Pointer32},
      {16, "SizeOfZeroFill:", 4, Show::Decimal},    {20, "Characteristics:", 4, Show::Hex8},
  };
  // AddressOfIndex is a whole 64-bit pointer; AddressOfCallBacks shows its low half.
  static const Row kRows64[] = {
      {0, "StartAddressOfRawData:", 8, Show::Hex16}, {8, "EndAddressOfRawData:", 8, Show::Hex16},
      {16, "AddressOfIndex:", 8, Show::Pointer64},   {24, "AddressOfCallBacks:", 4, Show::Pointer32},
      {32, "SizeOfZeroFill:", 4, Show::Decimal},     {36, "Characteristics:", 4, Show::Hex8},
  };
  Reader r(in, f, lines);
  // TLS rows pass UINT64_MAX as the limit, so only the file's end can cut them.
  if (in.is64)
    FieldRows(r, kRows64, std::size(kRows64), 26, UINT64_MAX);
  else
    FieldRows(r, kRows32, std::size(kRows32), 26, UINT64_MAX);
}

void DumpLoadConfig(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  static const Row kRows32[] = {
      {0, "Characteristics:", 4, Show::Hex8},
      {4, "TimeDateStamp:", 4, Show::Hex8},
      {8, "MajorVersion:", 2, Show::Hex4},
      {10, "MinorVersion:", 2, Show::Hex4},
      {12, "GlobalFlagsClear:", 4, Show::Hex8},
      {16, "GlobalFlagsSet:", 4, Show::Hex8},
      {20, "CriticalSectionDefaultTimeout:", 4, Show::Hex8},
      {24, "DeCommitFreeBlockThreshold:", 4, Show::Hex8},
      {28, "DeCommitTotalFreeThreshold:", 4, Show::Hex8},
      {32, "LockPrefixTable:", 4, Show::Pointer32},
      {36, "MaximumAllocationSize:", 4, Show::Hex8},
      {40, "VirtualMemoryThreshold:", 4, Show::Hex8},
      {44, "ProcessHeapFlags:", 4, Show::Hex8},
      {48, "ProcessAffinityMask:", 4, Show::Hex8},
      {52, "CSDVersion:", 2, Show::Hex4},
      {54, "Reserved1:", 2, Show::Hex4},
      {56, "EditList:", 4, Show::Hex8},
      {60, "SecurityCookie:", 4, Show::Hex8},
      {64, "SEHandlerTable:", 4, Show::Hex8},
      {68, "SEHandlerCount:", 4, Show::Hex8},
  };
  static const Row kRows64[] = {
      {0, "Characteristics:", 4, Show::Hex8},
      {4, "TimeDateStamp:", 4, Show::Hex8},
      {8, "MajorVersion:", 2, Show::Hex4},
      {10, "MinorVersion:", 2, Show::Hex4},
      {12, "GlobalFlagsClear:", 4, Show::Hex8},
      {16, "GlobalFlagsSet:", 4, Show::Hex8},
      {20, "CriticalSectionDefaultTimeout:", 4, Show::Hex8},
      {24, "DeCommitFreeBlockThreshold:", 8, Show::Hex16},
      {32, "DeCommitTotalFreeThreshold:", 8, Show::Hex16},
      {40, "LockPrefixTable:", 8, Show::Pointer64},
      {48, "MaximumAllocationSize:", 8, Show::Hex16},
      {56, "VirtualMemoryThreshold:", 8, Show::Hex16},
      {64, "ProcessAffinityMask:", 8, Show::Hex16},
      {72, "ProcessHeapFlags:", 4, Show::Hex8},
      {76, "CSDVersion:", 2, Show::Hex4},
      {78, "Reserved1:", 2, Show::Hex4},
      {80, "EditList:", 8, Show::Hex16},
      {88, "SecurityCookie:", 8, Show::Hex16},
      {96, "SEHandlerTable:", 8, Show::Hex16},
      {104, "SEHandlerCount:", 8, Show::Hex16},
  };
  Reader r(in, f, lines);
  // Fields past the directory's Size are not part of the structure.
  if (in.is64)
    FieldRows(r, kRows64, std::size(kRows64), 34, in.size);
  else
    FieldRows(r, kRows32, std::size(kRows32), 34, in.size);
}

// ---------------------------------------------------------------------------------
// Debug records

void DumpFpoRecords(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  // Indexed by the top two bits of the attribute byte, which can only be 0 to 3.
  static const char* const kFrames[4] = {"FPO", "TRAP", "TSS", "NONFPO"};
  Reader r(in, f, lines);
  // Only whole 16-byte records within in.size are shown, so a size of 40 gives records 0 and 1.
  // The loop also stops once the reader reports Full.
  for (uint64_t k = 0; 16 * (k + 1) <= in.size && !r.Full(); ++k) {
    const uint64_t at = 16 * k;
    auto start = r.Field<uint32_t>(at), procSize = r.Field<uint32_t>(at + 4), locals = r.Field<uint32_t>(at + 8);
    auto params = r.Field<uint16_t>(at + 12);
    auto prolog = r.Field<uint8_t>(at + 14), attributes = r.Field<uint8_t>(at + 15);
    // All six fields must be readable; otherwise kPastEnd ends the dump.
    if (!start || !procSize || !locals || !params || !prolog || !attributes) return void(r.Add(kPastEnd));
    r.Add(Printf("FPO Record %4d", static_cast<int>(k)));
    r.Add("  OffStart:       " + f.Hex8(*start));
    r.Add("  ProcSize:       " + f.Hex8(*procSize));
    r.Add("  Locals:         " + f.Hex8(*locals));
    r.Add("  Params:         " + f.Hex4(*params));
    r.Add("  Prolog:         " + f.Hex2(*prolog));
    // Attribute byte 0x1A decodes as Regs 2, SEH TRUE, UseBP TRUE and frame type FPO.
    r.Add("  Regs:           " + Dec(*attributes & 7));
    r.Add(std::string("  SEH:            ") + (*attributes & 0x08 ? "TRUE" : "FALSE"));
    r.Add(std::string("  UseBP:          ") + (*attributes & 0x10 ? "TRUE" : "FALSE"));
    r.Add(std::string("  Frame Type:     ") + kFrames[*attributes >> 6]);
  }
}

void DumpMiscRecord(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  // The record starts with a 32-bit type, a 32-bit length and a one-byte Unicode flag at offset 8;
  // the text starts at offset 12.
  auto type = r.Field<uint32_t>(0), length = r.Field<uint32_t>(4);
  auto unicode = r.Field<uint8_t>(8);
  if (!type || !length || !unicode) return void(r.Add(kPastEnd));
  r.Add("DataType:  " + f.Hex8(*type));
  r.Add("Length:    " + f.Hex8(*length));
  if (*unicode) r.Add("UNICODE");
  auto word = r.Field<uint32_t>(12);
  // A zero first word at offset 12 counts as no text, and the Data entry is left out.
  if (!word || *word == 0) return;
  // The text ends at its terminator, the record's Length, the entry's size or the file.
  uint64_t room = *length > 12 ? *length - 12 : 0;
  // The entry's size caps the room only when it exceeds the 12 header bytes. The room is then
  // capped at twice kMaxText.
  if (in.size > 12 && in.size - 12 < room) room = in.size - 12;
  if (room > detail::kMaxText * 2) room = detail::kMaxText * 2;
  std::string text;
  if (*unicode) {
    // Reads 16-bit units until a zero unit, the end of the room, or an unreadable unit. An odd
    // last byte of the room is ignored.
    for (uint64_t i = 0; i + 2 <= room; i += 2) {
      auto unit = r.Field<uint16_t>(12 + i);
      if (!unit || *unit == 0) break;
      text += *unit < 0x80 ? static_cast<char>(*unit) : '?';  // no ANSI code page here: one '?' per unit outside ASCII
    }
  } else {
    // Reads single bytes until a zero byte, the end of the room, or an unreadable byte.
    for (uint64_t i = 0; i < room; ++i) {
      auto c = r.Field<uint8_t>(12 + i);
      if (!c || *c == 0) break;
      text += static_cast<char>(*c);
    }
  }
  r.Add("Data:      " + text);
}

namespace {

// Each entry is a pair of 32-bit values printed under the heading. Only whole 8-byte entries
// within in.size are shown, so a size of 20 gives entries 0 and 1.
void DumpOmap(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines, const char* heading) {
  Reader r(in, f, lines);
  r.Add(heading);
  for (uint64_t k = 0; 8 * (k + 1) <= in.size && !r.Full(); ++k) {
    auto a = r.Field<uint32_t>(8 * k), b = r.Field<uint32_t>(8 * k + 4);
    if (!a || !b) return void(r.Add(kPastEnd));
    // Each row is the entry index in decimal, then both values through Hex8.
    r.Add(Printf("%5d ", static_cast<int>(k)) + f.Hex8(*a) + " " + f.Hex8(*b));
  }
}

}  // namespace

// Reads the same layout as DumpOmapFromSource; only the column order of the heading differs.
void DumpOmapToSource(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  DumpOmap(in, f, lines, "        Target     Source");
}

void DumpOmapFromSource(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  DumpOmap(in, f, lines, "        Source     Target");
}

}  // namespace tarvex::dumps
