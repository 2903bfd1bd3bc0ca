// The Structure view of library archives (linker members, short import members and
// long object members) and of COFF objects with their symbol and string tables.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "coff/Archive.h"
#include "coff/CoffDumps.h"
#include "coff/CoffObject.h"
#include "dumps/DirectoryDumps.h"
#include "memdump/HexLine.h"

namespace tarvex::coff {

namespace {

using common::NumberFormats;
using platform::ByteView;

using Out = dumps::LineSink;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 512-byte buffer, so longer output is cut to 511 characters by vsnprintf.
std::string Printf(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Raw fixed-width bytes, kept with their padding; empty when the field is not all in the view.
std::string Field(ByteView v, uint64_t offset, size_t width) {
  const uint8_t* p = v.Ptr(offset, width);
  return p ? std::string(reinterpret_cast<const char*>(p), width) : std::string();
}

std::string Stamp(uint32_t v) {
  auto text = common::FormatTimeStamp(v);
  return text ? *text : std::string();
}

// The header lines every member dump starts with; the member's size, or nullopt
// when the header is not all there.
std::optional<uint64_t> MemberHeaderLines(ByteView v, const NumberFormats& f, Out& out) {
  // The header lines are still written when the size text cannot be parsed; the size then shows
  // and returns as 0.
  auto size = MemberSizeAt(v, 0);
  if (!v.Contains(0, kMemberHeaderSize)) {
    out.Add(dumps::kPastEnd);
    return std::nullopt;
  }
  // Archive member header fields at fixed offsets: name 16 bytes, date 12, user 6, group 6, mode
  // 8, size 10.
  out.Add("  Name:    " + Field(v, 0, 16));
  out.Add("  Date:    " + Field(v, 16, 12));
  out.Add("  UserId:  " + Field(v, 28, 6));
  out.Add("  GroupId: " + Field(v, 34, 6));
  out.Add("  Mode:    " + Field(v, 40, 8));
  out.Add("  Size:    " + Field(v, 48, 10) + " (" + f.Hex8(size.value_or(0)) + ")");
  return size.value_or(0);
}

// The member's data, cut to the file.
ByteView MemberData(ByteView v, uint64_t size) {
  // The bytes after the header, cut to the smaller of the header's size and what the file holds.
  ByteView data = v.Sub(kMemberHeaderSize);
  return ByteView(data.Base(), std::min(size, data.Size()));
}

// The 1st linker member stores its count and offsets big-endian, unlike the 2nd.
uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The names that follow a table, one after the other, each cut at the data's end.
class NameRun {
 public:
  NameRun(ByteView data, uint64_t at) : data_(data), at_(at) {}
  // Reads up to 4096 characters and advances past the name and its NUL, so successive calls walk
  // names stored back to back.
  std::string Next() {
    std::string name = data_.ReadCString(at_, 4096);
    at_ += name.size() + 1;
    return name;
  }

 private:
  ByteView data_;
  uint64_t at_;
};

// Layout: a big-endian count, count 4-byte offsets, then count NUL-terminated names. E.g. a count
// of 3 puts the names at byte 16.
uint64_t FirstLinker(const StructureData& s, const NumberFormats& f, Out& out) {
  out.Add("1st Linker Member found at " + f.Hex8(s.location));
  auto size = MemberHeaderLines(s.bytes, f, out);
  if (!size) return 0;
  ByteView data = MemberData(s.bytes, *size);
  const uint8_t* c = data.Ptr(0, 4);
  if (!c) return out.Add(dumps::kPastEnd), *size;
  const uint32_t count = BigEndian32(c);
  out.Add(Printf("  Count: %d", static_cast<int>(count)));
  // A count with the top bit set lists no entries, since the printed count is its signed value.
  if (count & 0x80000000u) return *size;
  NameRun names(data, 4 + uint64_t{count} * 4);
  for (uint64_t i = 0; i < count && !out.Full(); ++i) {
    const uint8_t* o = data.Ptr(4 + i * 4, 4);
    if (!o) return out.Add(dumps::kPastEnd), *size;
    // The offset bytes are printed in stored order, which reads as the big-endian value.
    out.Add(Printf("    Offset: %2.2X%2.2X%2.2X%2.2X %s", o[0], o[1], o[2], o[3], names.Next().c_str()));
  }
  return *size;
}

// Also gives the member offsets it lists.
uint64_t SecondLinker(const StructureData& s, const NumberFormats& f, Out& out, std::vector<uint32_t>* offsets) {
  out.Add("2nd Linker Member found at " + f.Hex8(s.location));
  auto size = MemberHeaderLines(s.bytes, f, out);
  if (!size) return 0;
  ByteView data = MemberData(s.bytes, *size);
  uint32_t members = 0;
  if (!data.Read(0, members)) return out.Add(dumps::kPastEnd), *size;
  out.Add(Printf("  Member Count: %d", static_cast<int>(members)));
  for (uint64_t i = 0; i < members && !out.Full(); ++i) {
    uint32_t offset = 0;
    if (!data.Read(4 + i * 4, offset)) return out.Add(dumps::kPastEnd), *size;
    out.Add("    Offset: " + f.Hex8(offset));
    if (offsets) offsets->push_back(offset);
  }
  const uint64_t symbolsAt = 4 + uint64_t{members} * 4;
  uint32_t symbols = 0;
  if (!data.Read(symbolsAt, symbols)) return out.Add(dumps::kPastEnd), *size;
  out.Add(Printf("  Symbol Count: %d", static_cast<int>(symbols)));
  NameRun names(data, symbolsAt + 4 + uint64_t{symbols} * 2);
  for (uint64_t i = 0; i < symbols && !out.Full(); ++i) {
    uint16_t index = 0;
    if (!data.Read(symbolsAt + 4 + i * 2, index)) return out.Add(dumps::kPastEnd), *size;
    out.Add("    Offset: " + f.Hex4(index) + " " + names.Next());
  }
  return *size;
}

// A short import member: a 20-byte import header followed by the import name and the DLL name,
// each NUL-terminated.
uint64_t ShortMember(const StructureData& s, const NumberFormats& f, Out& out) {
  out.Add("Short LIB Member found at " + f.Hex8(s.location));
  auto size = MemberHeaderLines(s.bytes, f, out);
  if (!size) return 0;
  ByteView data = MemberData(s.bytes, *size);
  out.Add("  Import Header:");
  const uint8_t* h = data.Ptr(0, 20);
  if (!h) return out.Add(dumps::kPastEnd), *size;
  auto u16 = [&](int at) { return platform::LoadUnaligned<uint16_t>(h + at); };
  auto u32 = [&](int at) { return platform::LoadUnaligned<uint32_t>(h + at); };
  out.Add("    Sig1:          " + f.Hex4(u16(0)) + " (IMAGE_FILE_MACHINE_UNKNOWN)");
  out.Add("    Sig2:          " + f.Hex4(u16(2)));
  out.Add("    Version:       " + f.Hex4(u16(4)));
  out.Add("    Machine:       " + f.Hex4(u16(6)) + " " + ArchiveMachineText(u16(6)));
  std::string stamp = "    TimeDateStamp: " + f.Hex8(u32(8));
  if (u32(8) != 0) stamp += " (" + Stamp(u32(8)) + ")";
  out.Add(stamp);
  out.Add("    SizeOfData:    " + f.Hex8(u32(12)));
  out.Add("    Ordinal/Hint:  " + f.Hex4(u16(16)));
  static const char* const kTypes[3] = {"CODE", "DATA", "CONST"};
  static const char* const kNameTypes[4] = {"ORDINAL", "NAME", "NOPREFIX", "UNDECORATE"};
  const uint16_t type = u16(18);
  // Type is in bits 0-1 and the name type in bits 2-4; values outside the tables print no line.
  // E.g. 0x0009 gives DATA (9&3 = 1) and NOPREFIX ((9>>2)&7 = 2).
  if ((type & 3) < 3) out.Add(std::string("    Type:          ") + kTypes[type & 3]);
  if (((type >> 2) & 7) < 4) out.Add(std::string("    Name Type:     ") + kNameTypes[(type >> 2) & 7]);
  NameRun names(data, 20);
  out.Add("    Import Name:   " + names.Next());
  out.Add("    DLL Name:      " + names.Next());
  return *size;
}

std::string SymbolTypeText(uint16_t type) {
  static const char* const kBase[16] = {
      "IMAGE_SYM_TYPE_NULL",  "IMAGE_SYM_TYPE_VOID",   "IMAGE_SYM_TYPE_CHAR",   "IMAGE_SYM_TYPE_SHORT",
      "IMAGE_SYM_TYPE_INT",   "IMAGE_SYM_TYPE_LONG",   "IMAGE_SYM_TYPE_FLOAT",  "IMAGE_SYM_TYPE_DOUBLE",
      "IMAGE_SYM_TYPE_STRUCT", "IMAGE_SYM_TYPE_UNION", "IMAGE_SYM_TYPE_ENUM",   "IMAGE_SYM_TYPE_MOE",
      "IMAGE_SYM_TYPE_BYTE",  "IMAGE_SYM_TYPE_WORD",   "IMAGE_SYM_TYPE_UINT",   "IMAGE_SYM_TYPE_DWORD"};
  // The low byte names the base type (only 0-15 have names); the high byte's range picks the
  // derived type.
  std::string text = (type & 0xFF) < 16 ? kBase[type & 0xFF] : "";
  if (type < 0x100) text += " IMAGE_SYM_DTYPE_NULL";
  else if (type >= 0x1000 && type <= 0x10FF) text += " IMAGE_SYM_DTYPE_POINTER";
  else if (type >= 0x2000 && type <= 0x20FF) text += " IMAGE_SYM_DTYPE_FUNCTION";
  else if (type >= 0x3000 && type <= 0x30FF) text += " IMAGE_SYM_DTYPE_ARRAY";
  return text;
}

std::string SectionNumberText(int32_t n) {
  switch (n) {
    case 0: return "IMAGE_SYM_UNDEFINED";
    case -1: return "IMAGE_SYM_ABSOLUTE";
    case -2: return "IMAGE_SYM_DEBUG";
    default: return "";
  }
}

// Reads the 32-bit optional header layout, with BaseOfData and a 4-byte ImageBase, then 16 data
// directories starting at offset 96.
void OptionalHeaderLines(ByteView opt, const NumberFormats& f, Out& out) {
  struct Row {
    uint8_t offset, bytes;
    const char* label;
  };
  static const Row kRows[] = {
      {0, 2, "Magic:"},
      {2, 1, "MajorLinkerVersion:"},
      {3, 1, "MinorLinkerVersion:"},
      {4, 4, "SizeOfCode:"},
      {8, 4, "SizeOfInitializedData:"},
      {12, 4, "SizeOfUninitializedData:"},
      {16, 4, "AddressOfEntryPoint:"},
      {20, 4, "BaseOfCode:"},
      {24, 4, "BaseOfData:"},
      {28, 4, "ImageBase:"},
      {32, 4, "SectionAlignment:"},
      {36, 4, "FileAlignment:"},
      {40, 2, "MajorOperatingSystemVersion:"},
      {42, 2, "MinorOperatingSystemVersion:"},
      {44, 2, "MajorImageVersion:"},
      {46, 2, "MinorImageVersion:"},
      {48, 2, "MajorSubsystemVersion:"},
      {50, 2, "MinorSubsystemVersion:"},
      {52, 4, "Reserved1:"},
      {56, 4, "SizeOfImage:"},
      {60, 4, "SizeOfHeaders:"},
      {64, 4, "CheckSum:"},
      {68, 2, "Subsystem:"},
      {70, 2, "DllCharacteristics:"},
      {72, 4, "SizeOfStackReserve:"},
      {76, 4, "SizeOfStackCommit:"},
      {80, 4, "SizeOfHeapReserve:"},
      {84, 4, "SizeOfHeapCommit:"},
      {88, 4, "LoaderFlags:"},
      {92, 4, "NumberOfRvaAndSizes:"},
  };
  static const char* const kDirectoryNames[16] = {
      " - IMAGE_DIRECTORY_ENTRY_EXPORT",       " - IMAGE_DIRECTORY_ENTRY_IMPORT",
      " - IMAGE_DIRECTORY_ENTRY_RESOURCE",     " - IMAGE_DIRECTORY_ENTRY_EXCEPTION",
      " - IMAGE_DIRECTORY_ENTRY_SECURITY",     " - IMAGE_DIRECTORY_ENTRY_BASERELOC",
      " - IMAGE_DIRECTORY_ENTRY_DEBUG",        " - IMAGE_DIRECTORY_ENTRY_ARCHITECTURE",
      " - IMAGE_DIRECTORY_ENTRY_GLOBALPTR",    " - IMAGE_DIRECTORY_ENTRY_TLS",
      " - IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG",  " - IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT",
      " - IMAGE_DIRECTORY_ENTRY_IAT",          " - IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT",
      " - IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR (aka IMAGE_COR20_HEADER)", ""};
  out.Add("  Optional Header:");
  for (const Row& r : kRows) {
    uint32_t v = 0;
    const uint8_t* p = opt.Ptr(r.offset, r.bytes);
    if (!p) return void(out.Add(dumps::kPastEnd));
    // Each field is copied into a zeroed 32-bit value, so 1- and 2-byte fields fill only its first
    // bytes.
    std::memcpy(&v, p, r.bytes);
    std::string label = std::string("    ") + r.label;
    // Labels are padded to 33 characters; a longer label is kept whole.
    label.resize(std::max<size_t>(label.size(), 33), ' ');
    out.Add(label + (r.bytes == 1 ? f.Hex2(v) : r.bytes == 2 ? f.Hex4(v) : f.Hex8(v)));
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t va = 0, size = 0;
    if (!opt.Read(96 + 8 * uint64_t(i), va) || !opt.Read(100 + 8 * uint64_t(i), size))
      return void(out.Add(dumps::kPastEnd));
    out.Add(Printf("    DataDirectory[%d]%s", i, kDirectoryNames[i]));
    out.Add("      VirtualAddress: " + f.Hex8(va));
    out.Add("      Size:           " + f.Hex8(size));
  }
}

// Byte-grouped hex lines of data, addresses counted from 0, each indented six spaces.
void HexLines(ByteView data, const NumberFormats& f, Out& out) {
  memdump::HexLineInput in;
  in.memory = data;
  in.region = 0;
  in.regionSize = data.Size();
  for (uint64_t at = 0; at < data.Size() && !out.Full(); at += 16) {
    in.line = static_cast<int64_t>(at);
    in.address = at;
    in.valid = static_cast<int>(std::min<uint64_t>(16, data.Size() - at));
    out.Add("      " + memdump::FormatByteLine(f, in));
  }
}

uint64_t LongMember(const StructureData& s, const NumberFormats& f, Out& out) {
  out.Add("Long LIB Member found at " + f.Hex8(s.location));
  auto size = MemberHeaderLines(s.bytes, f, out);
  if (!size) return 0;
  ByteView data = MemberData(s.bytes, *size);
  // The member's data is parsed as a COFF object that starts at its first byte.
  auto object = ReadCoffObject(data, 0, data.Size());
  if (!object) {
    out.Add("  File Header:");
    out.Add(dumps::kPastEnd);
    return *size;
  }
  const CoffHeader& h = object->header;
  const bool big = h.bigObj;
  out.Add(big ? "  Big Object Header:" : "  File Header:");
  if (big) out.Add("    Version:              " + f.Hex4(h.Version));
  out.Add("    Machine:              " + f.Hex4(h.Machine) + " " + ArchiveMachineText(h.Machine));
  out.Add("    NumberOfSections:     " + (big ? f.Hex8(h.NumberOfSections) : f.Hex4(h.NumberOfSections)));
  if (h.TimeDateStamp != 0)
    out.Add("    TimeDateStamp:        " + f.Hex8(h.TimeDateStamp) + " (" + Stamp(h.TimeDateStamp) + ")");
  else
    out.Add("    TimeDateStamp:      " + f.Hex8(h.TimeDateStamp));
  out.Add("    PointerToSymbolTable: " + f.Hex8(h.PointerToSymbolTable));
  out.Add("    NumberOfSymbols:      " + f.Hex8(h.NumberOfSymbols));
  if (!big) {
    out.Add("    SizeOfOptionalHeader: " + f.Hex4(h.SizeOfOptionalHeader));
    out.Add("    Characteristics:      " + f.Hex4(h.Characteristics));
    // The optional header follows the file header and is read only for regular objects that
    // declare one.
    if (h.SizeOfOptionalHeader != 0) OptionalHeaderLines(data.Sub(kFileHeaderSize), f, out);
  }
  for (const CoffSection& sec : object->sections) {
    if (out.Full()) return *size;
    std::string name = sec.rawName;
    name.resize(8, ' ');
    out.Add(Printf("  Section Header %u:", sec.number));
    out.Add("    Name:                  \"" + name + "\"");
    out.Add("    Misc:                  " + f.Hex8(sec.VirtualSize));
    out.Add("    VirtualAddress:        " + f.Hex8(sec.VirtualAddress));
    out.Add("    SizeOfRawData:         " + f.Hex8(sec.SizeOfRawData));
    out.Add("    PointerToRawData:      " + f.Hex8(sec.PointerToRawData));
    out.Add("    PointerToRelocations:  " + f.Hex8(sec.PointerToRelocations));
    out.Add("    PointerToLinenumbers:  " + f.Hex8(sec.PointerToLinenumbers));
    out.Add("    NumberOfRelocations:   " + f.Hex4(sec.NumberOfRelocations));
    out.Add("    NumberOfLinenumbers:   " + f.Hex4(sec.NumberOfLinenumbers));
    out.Add("    Characteristics:       " + f.Hex8(sec.Characteristics));
    if (sec.PointerToRawData != 0 && sec.SizeOfRawData != 0) {
      out.Add("    Dump of Section Data:");
      ByteView raw = data.Sub(sec.PointerToRawData);
      // The section's raw data is cut to the member's bytes; a shortfall gets a past-end line
      // after the hex.
      raw = ByteView(raw.Base(), std::min<uint64_t>(raw.Size(), sec.SizeOfRawData));
      HexLines(raw, f, out);
      if (raw.Size() < sec.SizeOfRawData) out.Add(dumps::kPastEnd);
    }
  }
  if (h.NumberOfSymbols == 0) return *size;
  // The symbol table is where the header says it is: the data between the sections'
  // raw data and the table (relocations, line numbers) is not symbols.
  const uint64_t rs = object->symbolRecordSize;
  const uint64_t table = h.PointerToSymbolTable;
  uint32_t strings = 0;
  // The string-table size lies right after the last symbol record and is shown only when it can be
  // read.
  if (data.Read(table + uint64_t{h.NumberOfSymbols} * rs, strings)) out.Add("  Size of strings: " + f.Hex8(strings));
  // Every record is printed as a symbol, auxiliary records included, since the loop steps over all
  // NumberOfSymbols records.
  for (uint64_t j = 0; j < h.NumberOfSymbols && !out.Full(); ++j) {
    const uint8_t* p = data.Ptr(table + j * rs, rs);
    if (!p) return out.Add(dumps::kPastEnd), *size;
    const uint32_t value = platform::LoadUnaligned<uint32_t>(p + 8);
    // Big-object records widen the section number to 4 bytes, moving type, storage class and aux
    // count two bytes later.
    const int32_t section = big ? platform::LoadUnaligned<int32_t>(p + 12) : platform::LoadUnaligned<int16_t>(p + 12);
    const uint16_t type = platform::LoadUnaligned<uint16_t>(p + (big ? 16 : 14));
    const uint8_t storage = p[big ? 18 : 16];
    const uint8_t aux = p[big ? 19 : 17];
    out.Add(Printf("  COFF Symbol Table %llu", static_cast<unsigned long long>(j + 1)));
    out.Add("    Value:              " + f.Hex8(value));
    out.Add("    SectionNumber:      " +
            (big ? f.Hex8(static_cast<uint32_t>(section)) : f.Hex4(static_cast<uint16_t>(section))) + " " +
            SectionNumberText(section));
    out.Add("    SymbolType:         " + f.Hex4(type) + " " + SymbolTypeText(type));
    const char* cls = StorageClassName(storage);
    // A storage-class prefix is printed only for a class with a name, and never for 107.
    const bool published = *cls && storage != 107;
    out.Add("    StorageClass:       " + f.Hex2(storage) + " " + (published ? std::string("IMAGE_SYM_CLASS_") + cls : ""));
    out.Add("    NumberOfAuxSymbols: " + f.Hex2(aux));
  }
  return *size;
}

// Lists each name with its offset inside the member, which is the offset name references point to.
uint64_t LongnamesMember(const StructureData& s, const NumberFormats& f, Out& out) {
  out.Add("Longnames Member found at " + f.Hex8(s.location));
  auto size = MemberHeaderLines(s.bytes, f, out);
  if (!size) return 0;
  ByteView data = MemberData(s.bytes, *size);
  uint64_t at = 0;
  while (at < data.Size() && !out.Full()) {
    // Names end with NUL (Microsoft) or "/\n" (GNU); padding newlines hold no name.
    uint64_t end = at;
    while (end < data.Size() && data.Base()[end] != 0 && data.Base()[end] != '\n') ++end;
    std::string name(reinterpret_cast<const char*>(data.Base() + at), std::min<uint64_t>(end - at, 4096));
    // Strips the trailing '/' of the "/\n" form; an empty name is padding and prints nothing.
    if (!name.empty() && name.back() == '/') name.pop_back();
    if (!name.empty()) out.Add("    Offset: " + f.Hex8(at) + " " + name);
    at = end + 1;
  }
  if (data.Size() < *size) out.Add(dumps::kPastEnd);
  return *size;
}

// A view of the member at offset within whole, with its absolute location and the size from its
// header (0 when the size cannot be parsed).
StructureData MemberAt(const StructureData& whole, uint64_t offset) {
  StructureData m;
  m.bytes = whole.bytes.Sub(offset);
  m.location = whole.location + offset;
  m.size = MemberSizeAt(m.bytes, 0).value_or(0);
  return m;
}

}  // namespace

// Maps a structure type to its Structure-view renderer; any type not listed gives nullptr.
dumps::StructureRenderer CoffRendererFor(uint8_t structureType) {
  switch (structureType) {
    case 41: return DumpArchive;
    case 42: return DumpFirstLinkerMember;
    case 43: return DumpSecondLinkerMember;
    case 44: return DumpLongMember;
    case 45: return DumpShortMember;
    case 75: return DumpCoffObject;
    case 76: return DumpCoffSymbolTable;
    default: return nullptr;
  }
}

const char* ArchiveMachineText(uint16_t machine) {
  switch (machine) {
    case 0x14C: return "Intel 386";
    case 0x162:
    case 0x166:
    case 0x168: return "MIPS little-endian";
    case 0x184: return "Alpha_AXP";
    case 0x1A2: return "Hitachi SH3";
    case 0x1A6: return "Hitachi SH4";
    case 0x1C0: return "ARM processors";
    case 0x1F0: return "IBM PowerPC Little-Endian";
    case 0x268: return "Motorola 68000 Series";
    default: return "Unknown";
  }
}

void DumpFirstLinkerMember(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  Out out(lines);
  FirstLinker(s, f, out);
}

void DumpSecondLinkerMember(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  Out out(lines);
  SecondLinker(s, f, out, nullptr);
}

void DumpShortMember(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  Out out(lines);
  ShortMember(s, f, out);
}

void DumpLongMember(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  Out out(lines);
  LongMember(s, f, out);
}

void DumpArchive(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  Out out(lines);
  // The signature's first 7 bytes are followed by the literal text "\n" for the byte that ends it.
  out.Add("File Signature: " + Field(s.bytes, 0, 7) + "\\n");
  ArchiveLayout layout = ReadArchive(s.bytes);
  std::vector<uint32_t> offsets;
  bool second = false;
  for (const ArchiveMember& m : layout.members) {
    // Linker and longnames members are shown in the order the walk found them, before the listed
    // members.
    if (m.kind == MemberKind::FirstLinker) {
      FirstLinker(MemberAt(s, m.header), f, out);
    } else if (m.kind == MemberKind::SecondLinker) {
      out.Add("");
      SecondLinker(MemberAt(s, m.header), f, out, &offsets);
      second = true;
    } else if (m.kind == MemberKind::Longnames) {
      out.Add("");
      LongnamesMember(MemberAt(s, m.header), f, out);
    }
  }
  // The Microsoft layout lists its members in the 2nd linker member; the GNU layout
  // has none, and its members are those the walk found.
  if (!second)
    for (const ArchiveMember& m : layout.members)
      if (m.kind == MemberKind::Short || m.kind == MemberKind::Long) offsets.push_back(static_cast<uint32_t>(m.header));
  // Members that overlap would have the same bytes read again and again: the members
  // shown may read at most a few times the file.
  uint64_t budget = 4 * s.bytes.Size() + (uint64_t{1} << 20);
  for (uint32_t offset : offsets) {
    if (out.Full()) return;
    out.Add("");
    StructureData m = MemberAt(s, offset);
    // A listed offset whose header is not whole in the file is noted, and the listing goes on with
    // the next one.
    if (!s.bytes.Contains(uint64_t{offset}, kMemberHeaderSize)) {
      out.Add("Member at " + f.Hex8(offset) + " lies outside the file");
      continue;
    }
    const uint64_t cost = kMemberHeaderSize + std::min<uint64_t>(m.size, s.bytes.Size() - offset);
    if (cost > budget) {
      out.Add("  (the listing stops here: the members overlap)");
      return;
    }
    budget -= cost;
    // The member's first data bytes decide whether it is a short import member or a full object.
    if (IsShortImportData(s.bytes, uint64_t{offset} + kMemberHeaderSize)) ShortMember(m, f, out);
    else LongMember(m, f, out);
  }
  if (!layout.problem.empty()) out.Add("  (" + layout.problem + ")");
}

// --- COFF objects ---

namespace {

// Positive section numbers print as SECTn, e.g. SECT3.
std::string SectionText(int32_t n) {
  switch (n) {
    case 0: return "UNDEF";
    case -1: return "ABS";
    case -2: return "DEBUG";
    default: return Printf("SECT%d", n);
  }
}

std::string Padded(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// Any index that has no entry in the list, or an index past its end, gives "(no symbol)".
std::string SymbolName(const CoffObject& o, uint32_t index) {
  // Symbols are sorted by index; a binary search finds the record or the gap.
  auto it = std::lower_bound(o.symbols.begin(), o.symbols.end(), index,
                             [](const CoffSymbolEntry& s, uint32_t i) { return s.index < i; });
  if (it == o.symbols.end() || it->index != index) return "(no symbol)";
  return it->name;
}

}  // namespace

void DumpCoffObject(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  Out out(lines);
  auto object = ReadCoffObject(s.bytes, 0, s.size);
  if (!object) return void(out.Add(dumps::kPastEnd));
  const CoffObject& o = *object;
  const CoffHeader& h = o.header;
  out.Add((h.bigObj ? "Big COFF Object at " : "COFF Object at ") + f.Hex8(s.location));
  out.Add(h.bigObj ? "  Big Object Header:" : "  File Header:");
  if (h.bigObj) out.Add("    Version:              " + f.Hex4(h.Version));
  out.Add("    Machine:              " + f.Hex4(h.Machine) + " " + MachineName(h.Machine));
  out.Add("    NumberOfSections:     " + f.Hex8(h.NumberOfSections));
  std::string stamp = "    TimeDateStamp:        " + f.Hex8(h.TimeDateStamp);
  if (h.TimeDateStamp) stamp += " (" + Stamp(h.TimeDateStamp) + ")";
  out.Add(stamp);
  out.Add("    PointerToSymbolTable: " + f.Hex8(h.PointerToSymbolTable));
  out.Add("    NumberOfSymbols:      " + f.Hex8(h.NumberOfSymbols));
  if (h.bigObj) {
    out.Add("    Flags:                " + f.Hex8(h.Flags));
    out.Add("    MetaDataSize:         " + f.Hex8(h.MetaDataSize));
    out.Add("    MetaDataOffset:       " + f.Hex8(h.MetaDataOffset));
  } else {
    out.Add("    SizeOfOptionalHeader: " + f.Hex4(h.SizeOfOptionalHeader));
    out.Add("    Characteristics:      " + f.Hex4(h.Characteristics));
  }
  for (const CoffSection& sec : o.sections) {
    if (out.Full()) return;
    out.Add(Printf("  Section Header %u:", sec.number));
    std::string name = "    Name:                  \"" + sec.rawName + "\"";
    if (sec.name != sec.rawName) name += " " + sec.name;
    out.Add(name);
    out.Add("    VirtualSize:           " + f.Hex8(sec.VirtualSize));
    out.Add("    VirtualAddress:        " + f.Hex8(sec.VirtualAddress));
    out.Add("    SizeOfRawData:         " + f.Hex8(sec.SizeOfRawData));
    out.Add("    PointerToRawData:      " + f.Hex8(sec.PointerToRawData));
    out.Add("    PointerToRelocations:  " + f.Hex8(sec.PointerToRelocations));
    out.Add("    PointerToLinenumbers:  " + f.Hex8(sec.PointerToLinenumbers));
    out.Add("    NumberOfRelocations:   " + f.Hex8(sec.NumberOfRelocations));
    out.Add("    NumberOfLinenumbers:   " + f.Hex4(sec.NumberOfLinenumbers));
    out.Add("    Characteristics:       " + f.Hex8(sec.Characteristics));
    if (!sec.relocations.empty()) out.Add("    Relocations:");
    for (const CoffRelocation& r : sec.relocations) {
      if (out.Full()) return;
      out.Add("      " + f.Hex8(r.VirtualAddress) + " " + f.Hex4(r.Type) + " " +
              Padded(RelocationTypeName(h.Machine, r.Type), 24) + " " + f.Hex8(r.SymbolTableIndex) + " " +
              SymbolName(o, r.SymbolTableIndex));
    }
    if (!sec.lineNumbers.empty()) out.Add("    Line Numbers:");
    for (const CoffLineNumber& l : sec.lineNumbers) {
      if (out.Full()) return;
      // A line number of 0 marks a function's start; its address field then holds a symbol index,
      // which is resolved to a name.
      if (l.line == 0)
        out.Add("      function " + f.Hex8(l.address) + " " + SymbolName(o, l.address));
      else
        out.Add("      " + f.Hex8(l.address) + Printf(" %5u", l.line));
    }
  }
  // Problems found while reading the object are listed after all the sections.
  for (const std::string& p : o.problems) out.Add("  (" + p + ")");
}

void DumpCoffSymbolTable(const StructureData& s, const NumberFormats& f, std::vector<std::string>& lines) {
  Out out(lines);
  auto object = ReadCoffObject(s.bytes, 0, s.size);
  if (!object) return void(out.Add(dumps::kPastEnd));
  const CoffObject& o = *object;
  const bool big = o.header.bigObj;
  out.Add("Symbol Table at " + f.Hex8(s.location + o.symbolTable) + ", " + std::to_string(o.header.NumberOfSymbols) +
          " records of " + std::to_string(o.symbolRecordSize) + " bytes");
  for (const CoffSymbolEntry& sym : o.symbols) {
    if (out.Full()) return;
    std::string cls = StorageClassName(sym.StorageClass);
    if (cls.empty()) cls = f.Hex2(sym.StorageClass);
    // A type whose bits 4-5 are 0x20, the function derived type, is marked "()"; e.g. 0x0020 gets
    // it and 0x0004 does not.
    std::string line = Printf("  %4.4X ", sym.index) + f.Hex8(sym.Value) + " " + Padded(SectionText(sym.SectionNumber), 7) +
                       " " + f.Hex4(sym.Type) + ((sym.Type & 0x30) == 0x20 ? " ()" : "   ") + " " +
                       Padded(cls, 16) + " | " + (sym.badName ? "(bad string offset)" : sym.name);
    out.Add(line);
    // Aux records are decoded by the kind AuxKindOf picks; a file name spans all of them, and any
    // other kind is shown as raw bytes.
    switch (AuxKindOf(sym)) {
      case AuxKind::FunctionDefinition:
        for (const CoffAuxRecord& a : sym.aux) {
          AuxFunctionDefinition d = ReadAuxFunction(a);
          out.Add("        Function: tag index " + f.Hex8(d.TagIndex) + ", size " + f.Hex8(d.TotalSize) +
                  ", line numbers " + f.Hex8(d.PointerToLinenumber) + ", next function " +
                  f.Hex8(d.PointerToNextFunction));
        }
        break;
      case AuxKind::BfEf:
        for (const CoffAuxRecord& a : sym.aux) {
          AuxBfEf d = ReadAuxBfEf(a);
          std::string text = "        Line: " + std::to_string(d.Linenumber);
          if (sym.name == ".bf") text += ", next function " + f.Hex8(d.PointerToNextFunction);
          out.Add(text);
        }
        break;
      case AuxKind::File:
        out.Add("        File: " + FileNameOf(sym, o.symbolRecordSize));
        break;
      case AuxKind::SectionDefinition:
        for (const CoffAuxRecord& a : sym.aux) {
          AuxSectionDefinition d = ReadAuxSection(a, big);
          std::string text = "        Section: length " + f.Hex8(d.Length) + ", relocations " +
                             f.Hex4(d.NumberOfRelocations) + ", line numbers " + f.Hex4(d.NumberOfLinenumbers) +
                             ", checksum " + f.Hex8(d.CheckSum);
          if (d.Selection != 0) {
            text += ", selection " + std::to_string(d.Selection);
            if (*ComdatSelectionName(d.Selection)) text += std::string(" (") + ComdatSelectionName(d.Selection) + ")";
            // A selection of 5 also names the associated section number.
            if (d.Selection == 5) text += ", associated section " + std::to_string(d.Number);
          }
          out.Add(text);
        }
        break;
      case AuxKind::WeakExternal:
        for (const CoffAuxRecord& a : sym.aux) {
          AuxWeakExternal d = ReadAuxWeakExternal(a);
          std::string text = "        Weak external: default " + f.Hex8(d.TagIndex) + " " + SymbolName(o, d.TagIndex) +
                             ", search " + std::to_string(d.Characteristics);
          if (*WeakSearchName(d.Characteristics)) text += std::string(" (") + WeakSearchName(d.Characteristics) + ")";
          out.Add(text);
        }
        break;
      default:
        for (const CoffAuxRecord& a : sym.aux) {
          std::string text = "        Aux:";
          for (uint64_t k = 0; k < o.symbolRecordSize; ++k) text += Printf(" %2.2X", a[k]);
          out.Add(text);
        }
        break;
    }
    // The symbol declared more aux records than were read.
    if (sym.aux.size() < sym.NumberOfAuxSymbols) out.Add("        (auxiliary records missing)");
  }
  out.Add("String Table at " + f.Hex8(s.location + o.stringTable) + ", size " + f.Hex8(o.stringTableSize));
  // Starts at 4, past the table's size field, and steps over each string and its NUL until a
  // string cannot be read.
  for (uint64_t at = 4; at < o.stringTableSize && !out.Full();) {
    auto text = StringAt(s.bytes, o, at);
    if (!text) break;
    out.Add("  " + f.Hex8(at) + " " + *text);
    at += text->size() + 1;
  }
  for (const std::string& p : o.problems) out.Add("  (" + p + ")");
}

}  // namespace tarvex::coff
