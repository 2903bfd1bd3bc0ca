/*
 * Parses a COFF object, plain or big, out of a byte view into a CoffObject, and names the numeric
 * codes it holds. ReadCoffObject runs ReadHeader, then ReadSymbols, then ReadSections on a view
 * cut to the object. Every offset they store is therefore relative to the object until
 * ReadCoffObject shifts it by start at the end. Counts taken from the file are trimmed to the
 * bytes present, and each trim adds a line to problems instead of failing. StringAt, the aux
 * readers and the name functions work on the finished object.
 */
#include "coff/CoffObject.h"

#include <algorithm>
#include <cstring>

#include "coff/Archive.h"

namespace tarvex::coff {

namespace {

using platform::ByteView;
using platform::LoadUnaligned;

// Section flag meaning the relocation count overflowed its 16 bits; ReadSections then takes the
// real count from the table's first entry.
constexpr uint32_t kRelocOverflow = 0x01000000;  // IMAGE_SCN_LNK_NRELOC_OVFL

template <typename T>
T At(const uint8_t* p, size_t offset) {
  return LoadUnaligned<T>(p + offset);
}

// Fills o.header from the first bytes of the object. It returns false only when the view is
// shorter than the header form that applies: 56 bytes for a big object, 20 otherwise. Only the big
// form changes symbolRecordSize, to 20; the plain form keeps the default 18 and alone carries the
// optional-header size and characteristics.
bool ReadHeader(ByteView v, CoffObject& o) {
  CoffHeader& h = o.header;
  if (IsBigObjData(v, 0)) {
    const uint8_t* p = v.Ptr(0, kBigObjHeaderSize);
    if (!p) return false;
    h.bigObj = true;
    h.Version = At<uint16_t>(p, 4);
    h.Machine = At<uint16_t>(p, 6);
    h.TimeDateStamp = At<uint32_t>(p, 8);
    h.Flags = At<uint32_t>(p, 32);
    h.MetaDataSize = At<uint32_t>(p, 36);
    h.MetaDataOffset = At<uint32_t>(p, 40);
    h.NumberOfSections = At<uint32_t>(p, 44);
    h.PointerToSymbolTable = At<uint32_t>(p, 48);
    h.NumberOfSymbols = At<uint32_t>(p, 52);
    o.symbolRecordSize = 20;
    return true;
  }
  const uint8_t* p = v.Ptr(0, kFileHeaderSize);
  if (!p) return false;
  h.Machine = At<uint16_t>(p, 0);
  h.NumberOfSections = At<uint16_t>(p, 2);
  h.TimeDateStamp = At<uint32_t>(p, 4);
  h.PointerToSymbolTable = At<uint32_t>(p, 8);
  h.NumberOfSymbols = At<uint32_t>(p, 12);
  h.SizeOfOptionalHeader = At<uint16_t>(p, 16);
  h.Characteristics = At<uint16_t>(p, 18);
  return true;
}

// Reads the symbol table and locates the string table that follows it. The string table starts
// after NumberOfSymbols records as declared, so its size word is read only when all of them fit.
// Otherwise stringTableSize stays 0 and every StringAt lookup fails.
void ReadSymbols(ByteView v, CoffObject& o) {
  const uint64_t rs = o.symbolRecordSize;
  const uint64_t table = o.header.PointerToSymbolTable;
  const uint64_t count = o.header.NumberOfSymbols;
  // An object with neither a symbol table nor symbols has nothing to report.
  if (count == 0 && table == 0) return;
  if (!v.Contains(table, 0)) {
    o.problems.push_back("the symbol table lies outside the object");
    return;
  }
  o.symbolTable = table;
  // Records that fit between the table and the end: a 1000-byte object with the table at 640 and
  // 18-byte records fits 360 / 18 = 20.
  const uint64_t fit = (v.Size() - table) / rs;
  if (fit < count) o.problems.push_back("the symbol table runs past the end of the object");
  const uint64_t records = std::min(count, fit);
  o.stringTable = table + count * rs;
  uint32_t stringSize = 0;
  if (records == count && v.Read(o.stringTable, stringSize)) {
    // A size word below 4 or one running past the end is cut to the bytes left, so StringAt never
    // reads beyond the object.
    if (stringSize < 4 || !v.Contains(o.stringTable, stringSize)) {
      o.problems.push_back("the string table's size runs past the end of the object");
      o.stringTableSize = static_cast<uint32_t>(std::min<uint64_t>(v.Size() - o.stringTable, stringSize));
    } else {
      o.stringTableSize = stringSize;
    }
  } else if (records == count) {
    o.problems.push_back("the object has no string table");
  }
  o.symbols.reserve(static_cast<size_t>(records));
  bool auxCut = false;
  // i counts records with auxiliary ones included, so s.index is the symbol's record position.
  for (uint64_t i = 0; i < records;) {
    const uint8_t* p = v.Ptr(table + i * rs, rs);
    CoffSymbolEntry s;
    s.index = static_cast<uint32_t>(i);
    s.Value = At<uint32_t>(p, 8);
    // A big object's 32-bit section number pushes Type, StorageClass and NumberOfAuxSymbols two
    // bytes later.
    if (o.header.bigObj) {
      s.SectionNumber = At<int32_t>(p, 12);
      s.Type = At<uint16_t>(p, 16);
      s.StorageClass = p[18];
      s.NumberOfAuxSymbols = p[19];
    } else {
      // Sign extension keeps negative section numbers such as -1 and -2 negative in the 32-bit
      // field.
      s.SectionNumber = At<int16_t>(p, 12);
      s.Type = At<uint16_t>(p, 14);
      s.StorageClass = p[16];
      s.NumberOfAuxSymbols = p[17];
    }
    // Zero in the first four bytes marks a long name whose string-table offset is in the next
    // four; StringAt resolves it against the object-relative string table set above.
    if (At<uint32_t>(p, 0) == 0) {
      auto name = StringAt(v, o, At<uint32_t>(p, 4));
      s.badName = !name;
      s.name = name.value_or(std::string());
    } else {
      // A short name takes up to 8 bytes and has no NUL when all 8 are used, hence strnlen.
      s.name = std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 8));
    }
    // Copies each aux record whole (rs bytes into the 20-byte array) until the table ends; a
    // symbol whose aux records pass the last record keeps only those present.
    for (uint64_t k = 1; k <= s.NumberOfAuxSymbols; ++k) {
      if (i + k >= records) {
        auxCut = true;
        break;
      }
      CoffAuxRecord a{};
      std::memcpy(a.data(), v.Ptr(table + (i + k) * rs, rs), rs);
      s.aux.push_back(a);
    }
    // Steps over the aux records just consumed, including any that were cut, which also ends the
    // loop.
    i += 1 + uint64_t{s.NumberOfAuxSymbols};
    o.symbols.push_back(std::move(s));
  }
  if (auxCut) o.problems.push_back("the last symbol's auxiliary records run past the symbol table");
}

// Reads the section headers with their relocation and line-number tables. Each count is cut to
// what fits and to a byte budget shared by all sections.
void ReadSections(ByteView v, CoffObject& o) {
  // The section table follows the file header and the optional header; a big object has no
  // optional header, so its size stays 0.
  const uint64_t first = (o.header.bigObj ? kBigObjHeaderSize : kFileHeaderSize) + o.header.SizeOfOptionalHeader;
  if (o.header.SizeOfOptionalHeader) o.optionalHeader = kFileHeaderSize;
  // Guarded so an object shorter than its headers fits 0 sections rather than wrapping around.
  const uint64_t fit = v.Size() < first ? 0 : (v.Size() - first) / kSectionHeaderSize;
  if (fit < o.header.NumberOfSections) o.problems.push_back("the section table runs past the end of the object");
  const uint64_t count = std::min<uint64_t>(o.header.NumberOfSections, fit);
  o.sections.reserve(static_cast<size_t>(count));
  bool relocCut = false, linesCut = false, overlap = false;
  // Tables that do not overlap hold at most one entry per byte group of the object;
  // sections that all point at one table would otherwise read it once each.
  uint64_t relocBudget = v.Size() / kRelocationSize, lineBudget = v.Size() / kLineNumberSize;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = first + i * kSectionHeaderSize;
    const uint8_t* p = v.Ptr(at, kSectionHeaderSize);
    CoffSection s;
    s.number = static_cast<uint32_t>(i + 1);
    s.headerOffset = at;
    s.rawName.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 8));
    s.name = s.rawName;
    // A name of "/" followed by decimal digits is a string-table offset: "/4" reads offset 4, the
    // first string after the size word. Parsing stops at the first non-digit, and an offset that
    // StringAt rejects leaves name equal to rawName.
    if (s.rawName.size() > 1 && s.rawName[0] == '/' && s.rawName[1] >= '0' && s.rawName[1] <= '9') {
      uint64_t offset = 0;
      for (size_t k = 1; k < s.rawName.size() && s.rawName[k] >= '0' && s.rawName[k] <= '9'; ++k)
        offset = offset * 10 + static_cast<uint64_t>(s.rawName[k] - '0');
      if (auto name = StringAt(v, o, offset)) s.name = *name;
    }
    s.VirtualSize = At<uint32_t>(p, 8);
    s.VirtualAddress = At<uint32_t>(p, 12);
    s.SizeOfRawData = At<uint32_t>(p, 16);
    s.PointerToRawData = At<uint32_t>(p, 20);
    s.PointerToRelocations = At<uint32_t>(p, 24);
    s.PointerToLinenumbers = At<uint32_t>(p, 28);
    s.NumberOfRelocations = At<uint16_t>(p, 32);
    s.NumberOfLinenumbers = At<uint16_t>(p, 34);
    s.Characteristics = At<uint32_t>(p, 36);
    uint64_t relocStart = s.PointerToRelocations;
    uint64_t relocs = s.NumberOfRelocations;
    // An overflowed table keeps its count in the first entry's address, itself counted.
    if ((s.Characteristics & kRelocOverflow) && relocs == 0xFFFF) {
      uint32_t real = 0;
      // The first entry holds the count itself, so 70000 means 69999 relocations after it. A zero
      // or unreadable count leaves 0xFFFF entries read from the original pointer.
      if (v.Read(relocStart, real) && real > 0) {
        s.NumberOfRelocations = real;
        relocs = real - 1;
        relocStart += kRelocationSize;
      }
    }
    // A zero pointer or a zero count means the section has no table.
    if (relocs && relocStart) {
      const uint64_t relocFit = v.Contains(relocStart, 0) ? (v.Size() - relocStart) / kRelocationSize : 0;
      relocCut |= relocFit < relocs;
      relocs = std::min(relocs, relocFit);
      // Example: a 1000-byte object has a budget of 100 relocations. Two sections that both claim
      // 80 get 80 and then 20, and overlap is reported.
      overlap |= relocs > relocBudget;
      relocs = std::min(relocs, relocBudget);
      relocBudget -= relocs;
      s.relocations.reserve(static_cast<size_t>(relocs));
      for (uint64_t r = 0; r < relocs; ++r) {
        const uint8_t* q = v.Ptr(relocStart + r * kRelocationSize, kRelocationSize);
        s.relocations.push_back({At<uint32_t>(q, 0), At<uint32_t>(q, 4), At<uint16_t>(q, 8)});
      }
    }
    uint64_t lines = s.NumberOfLinenumbers;
    if (lines && s.PointerToLinenumbers) {
      const uint64_t lineFit =
          v.Contains(uint64_t{s.PointerToLinenumbers}, 0) ? (v.Size() - s.PointerToLinenumbers) / kLineNumberSize : 0;
      linesCut |= lineFit < lines;
      lines = std::min(lines, lineFit);
      overlap |= lines > lineBudget;
      lines = std::min(lines, lineBudget);
      lineBudget -= lines;
      for (uint64_t l = 0; l < lines; ++l) {
        const uint8_t* q = v.Ptr(s.PointerToLinenumbers + l * kLineNumberSize, kLineNumberSize);
        s.lineNumbers.push_back({At<uint32_t>(q, 0), At<uint16_t>(q, 4)});
      }
    }
    o.sections.push_back(std::move(s));
  }
  if (relocCut) o.problems.push_back("a relocation table runs past the end of the object");
  if (linesCut) o.problems.push_back("a line-number table runs past the end of the object");
  if (overlap) o.problems.push_back("the sections' relocation or line-number tables overlap");
}

}  // namespace

// A start past the view gives nullopt at once; with start 0, an empty view still fails in
// ReadHeader.
std::optional<CoffObject> ReadCoffObject(ByteView view, uint64_t start, uint64_t size) {
  ByteView whole = view.Sub(start);
  if (whole.Empty() && start != 0) return std::nullopt;
  // size is clamped to the bytes after start, so an archive member whose stated size overruns the
  // file is read as far as it goes.
  ByteView v(whole.Base(), std::min(size, whole.Size()));
  CoffObject o;
  o.start = start;
  o.size = v.Size();
  if (!ReadHeader(v, o)) return std::nullopt;
  // Offsets inside the object are relative to its start; keep them so, and shift the
  // view once for the caller's offsets below.
  ReadSymbols(v, o);  // first: section names may live in the string table
  ReadSections(v, o);
  // optionalHeader stays 0 when there is no optional header, so only a real offset is shifted.
  o.optionalHeader += o.header.SizeOfOptionalHeader ? start : 0;
  for (CoffSection& s : o.sections) s.headerOffset += start;
  // Without a symbol table both offsets stay 0 instead of becoming start.
  if (o.symbolTable || o.stringTable) {
    o.symbolTable += start;
    o.stringTable += start;
  }
  return o;
}

// offset counts the 4-byte size word, so offsets below 4 and at or past stringTableSize are
// rejected. The read is limited to the table's end and to 4096 bytes.
std::optional<std::string> StringAt(ByteView view, const CoffObject& object, uint64_t offset) {
  // While reading, offsets are relative to the object; afterwards to the view.
  if (offset < 4 || offset >= object.stringTableSize) return std::nullopt;
  const uint64_t limit = object.stringTableSize - offset;
  return view.ReadCString(object.stringTable + offset, static_cast<size_t>(std::min<uint64_t>(limit, 4096)));
}

AuxFunctionDefinition ReadAuxFunction(const CoffAuxRecord& a) {
  return {At<uint32_t>(a.data(), 0), At<uint32_t>(a.data(), 4), At<uint32_t>(a.data(), 8), At<uint32_t>(a.data(), 12)};
}

AuxBfEf ReadAuxBfEf(const CoffAuxRecord& a) { return {At<uint16_t>(a.data(), 4), At<uint32_t>(a.data(), 12)}; }

AuxWeakExternal ReadAuxWeakExternal(const CoffAuxRecord& a) {
  return {At<uint32_t>(a.data(), 0), At<uint32_t>(a.data(), 4)};
}

// Number keeps its low 16 bits at offset 12 and, in a big object, its high 16 bits at offset 16:
// low 5 and high 1 give 0x10005.
AuxSectionDefinition ReadAuxSection(const CoffAuxRecord& a, bool bigObj) {
  AuxSectionDefinition d{};
  d.Length = At<uint32_t>(a.data(), 0);
  d.NumberOfRelocations = At<uint16_t>(a.data(), 4);
  d.NumberOfLinenumbers = At<uint16_t>(a.data(), 6);
  d.CheckSum = At<uint32_t>(a.data(), 8);
  d.Number = At<uint16_t>(a.data(), 12);
  d.Selection = a[14];
  if (bigObj) d.Number |= uint32_t{At<uint16_t>(a.data(), 16)} << 16;
  return d;
}

// Chooses the aux layout from the storage class and the symbol's other fields; a symbol with no
// aux records gives None whatever its class.
AuxKind AuxKindOf(const CoffSymbolEntry& s) {
  if (s.NumberOfAuxSymbols == 0) return AuxKind::None;
  switch (s.StorageClass) {
    case kClassExternal:
      // Type bits under mask 0x30 equal to 0x20, together with a section number above 0, select
      // the function-definition layout.
      if ((s.Type & 0x30) == 0x20 && s.SectionNumber > 0) return AuxKind::FunctionDefinition;
      // An undefined external with a zero value and an aux record is a weak external.
      if (s.SectionNumber == 0 && s.Value == 0) return AuxKind::WeakExternal;
      return AuxKind::Other;
    case kClassFunction: return AuxKind::BfEf;
    case kClassFile: return AuxKind::File;
    // A static symbol of value 0 takes the section-definition layout; other static symbols read as
    // Other.
    case kClassStatic: return s.Value == 0 ? AuxKind::SectionDefinition : AuxKind::Other;
    case kClassWeakExternal: return AuxKind::WeakExternal;
    case kClassClrToken: return AuxKind::ClrToken;
    default: return AuxKind::Other;
  }
}

// Joins the first recordSize bytes of every aux record and cuts at the first NUL: two 18-byte
// records give up to 36 characters.
std::string FileNameOf(const CoffSymbolEntry& s, uint64_t recordSize) {
  std::string name;
  for (const CoffAuxRecord& a : s.aux) name.append(reinterpret_cast<const char*>(a.data()), recordSize);
  return name.substr(0, strnlen(name.c_str(), name.size()));
}

const char* MachineName(uint16_t machine) {
  switch (machine) {
    case 0x0000: return "UNKNOWN";
    case 0x014C: return "I386";
    case 0x0166: return "R4000";
    case 0x01C0: return "ARM";
    case 0x01C4: return "ARMNT";
    case 0x0200: return "IA64";
    case 0x8664: return "AMD64";
    case 0xAA64: return "ARM64";
    case 0xA641: return "ARM64EC";
    default: return "";
  }
}

// Class 103 reads kHigh[3], "FILE"; 106 and any class without an entry give "".
const char* StorageClassName(uint8_t c) {
  static const char* const kLow[19] = {"NULL",          "AUTOMATIC",       "EXTERNAL",        "STATIC",
                                       "REGISTER",      "EXTERNAL_DEF",    "LABEL",           "UNDEFINED_LABEL",
                                       "MEMBER_OF_STRUCT", "ARGUMENT",     "STRUCT_TAG",      "MEMBER_OF_UNION",
                                       "UNION_TAG",     "TYPE_DEFINITION", "UNDEFINED_STATIC", "ENUM_TAG",
                                       "MEMBER_OF_ENUM", "REGISTER_PARAM", "BIT_FIELD"};
  static const char* const kHigh[8] = {"BLOCK", "FUNCTION", "END_OF_STRUCT", "FILE",
                                       "SECTION", "WEAK_EXTERNAL", "", "CLR_TOKEN"};
  if (c < 19) return kLow[c];
  if (c == 68) return "FAR_EXTERNAL";
  if (c >= 100 && c <= 107) return kHigh[c - 100];
  if (c == 255) return "END_OF_FUNCTION";
  return "";
}

const char* ComdatSelectionName(uint8_t selection) {
  static const char* const kNames[8] = {"",      "NODUPLICATES", "ANY",     "SAME_SIZE",
                                        "EXACT_MATCH", "ASSOCIATIVE", "LARGEST", "NEWEST"};
  return selection < 8 ? kNames[selection] : "";
}

const char* WeakSearchName(uint32_t characteristics) {
  switch (characteristics) {
    case 1: return "NOLIBRARY";
    case 2: return "LIBRARY";
    case 3: return "ALIAS";
    case 4: return "ANTI_DEPENDENCY";
    default: return "";
  }
}

// AMD64 types 0 to 16 index a dense table, I386 types are sparse and go through a switch, and any
// other machine gives "".
const char* RelocationTypeName(uint16_t machine, uint16_t type) {
  static const char* const kAmd64[17] = {
      "IMAGE_REL_AMD64_ABSOLUTE", "IMAGE_REL_AMD64_ADDR64",   "IMAGE_REL_AMD64_ADDR32",   "IMAGE_REL_AMD64_ADDR32NB",
      "IMAGE_REL_AMD64_REL32",    "IMAGE_REL_AMD64_REL32_1",  "IMAGE_REL_AMD64_REL32_2",  "IMAGE_REL_AMD64_REL32_3",
      "IMAGE_REL_AMD64_REL32_4",  "IMAGE_REL_AMD64_REL32_5",  "IMAGE_REL_AMD64_SECTION",  "IMAGE_REL_AMD64_SECREL",
      "IMAGE_REL_AMD64_SECREL7",  "IMAGE_REL_AMD64_TOKEN",    "IMAGE_REL_AMD64_SREL32",   "IMAGE_REL_AMD64_PAIR",
      "IMAGE_REL_AMD64_SSPAN32"};
  if (machine == 0x8664) return type < 17 ? kAmd64[type] : "";
  if (machine == 0x014C) {
    switch (type) {
      case 0x00: return "IMAGE_REL_I386_ABSOLUTE";
      case 0x01: return "IMAGE_REL_I386_DIR16";
      case 0x02: return "IMAGE_REL_I386_REL16";
      case 0x06: return "IMAGE_REL_I386_DIR32";
      case 0x07: return "IMAGE_REL_I386_DIR32NB";
      case 0x09: return "IMAGE_REL_I386_SEG12";
      case 0x0A: return "IMAGE_REL_I386_SECTION";
      case 0x0B: return "IMAGE_REL_I386_SECREL";
      case 0x0C: return "IMAGE_REL_I386_TOKEN";
      case 0x0D: return "IMAGE_REL_I386_SECREL7";
      case 0x14: return "IMAGE_REL_I386_REL32";
      default: return "";
    }
  }
  return "";
}

}  // namespace tarvex::coff
