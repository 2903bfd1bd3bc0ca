// The Structure view of an image's COFF symbols: header, line numbers and the symbol
// table with its auxiliary records, in plain formats.
#include <cstring>

#include "dumps/DirectoryReader.h"
#include "symbols/CoffDebug.h"

namespace tarvex::dumps {

namespace {

using detail::Printf;
using detail::Reader;

// Values 0, 0xFFFF and 0xFFFE get fixed names; any other section number prints in decimal, so
// section 3 gives "(SECT3)".
std::string SectionText(uint16_t section) {
  if (section == 0) return "(UNDEF)";
  if (section == 0xFFFF) return "(ABS)";
  if (section == 0xFFFE) return "(DEBUG)";
  return Printf("(SECT%d)", static_cast<int>(section));
}

const char* TypeText(uint16_t type) {
  static const char* const kTypes[16] = {"(NULL)",  "(VOID)",  "(CHAR)",  "(SHORT)", "(INT)",  "(LONG)",
                                         "(FLOAT)", "(DOUBLE)", "(STRUCT)", "(UNION)", "(ENUM)", "(MOE)",
                                         "(BYTE)",  "(WORD)",  "(UINT)",  "(DWORD)"};
  // Types 0 to 15 index the table directly; 0x8000 gives "(PCODE)", and every other value, such as
  // 0x20, gives "(NOTYPE)".
  if (type < 16) return kTypes[type];
  return type == 0x8000 ? "(PCODE)" : "(NOTYPE)";
}

const char* ClassText(uint8_t c) {
  static const char* const kLow[19] = {"(null)",          "(automatic)",        "(external)",      "(static)",
                                       "(register)",      "(external def)",     "(label)",         "(undefined label)",
                                       "(member of struct)", "(argument)",      "(struct tag)",    "(member of union)",
                                       "(union tag)",     "(type definition)",  "(undefined static)", "(enum tag)",
                                       "(member of enum)", "(register param)",  "(bit field)"};
  static const char* const kHigh[6] = {"(block)",  "(function)", "(end of struct)",
                                       "(file)",   "(section)",  "(weak external)"};
  // Classes 0 to 18, 68, 100 to 105 (indexed as c - 100, so 103 gives "(file)") and 255 have
  // names; any other class gets an empty string, so only its hex number shows.
  if (c < 19) return kLow[c];
  if (c == 68) return "(far external)";
  if (c >= 100 && c <= 105) return kHigh[c - 100];
  if (c == 255) return "(end of function)";
  return "";
}

// Prints one line per auxiliary record, laid out by the owning symbol's storage class, and stops
// as soon as the reader is full; the fixed offsets read up to byte 15 of each record.
void AuxLines(Reader& r, const symbols::CoffSymbol& s) {
  char line[96];
  for (size_t k = 0; k < s.aux.size() && !r.Full(); ++k) {
    const uint8_t* a = s.aux[k].data();
    switch (s.storageClass) {
      case symbols::kClassExternal:
        std::snprintf(line, sizeof line, "    0x%8.8x 0x%8.8x 0x%8.8x 0x%8.8x", platform::LoadUnaligned<uint32_t>(a), platform::LoadUnaligned<uint32_t>(a + 4),
                      platform::LoadUnaligned<uint32_t>(a + 8), platform::LoadUnaligned<uint32_t>(a + 12));
        break;
      case symbols::kClassStatic:
        std::snprintf(line, sizeof line, "    0x%8.8x 0x%4.4x 0x%4.4x 0x%8.8x 0x%4.4x 0x%2.2x", platform::LoadUnaligned<uint32_t>(a),
                      platform::LoadUnaligned<uint16_t>(a + 4), platform::LoadUnaligned<uint16_t>(a + 6), platform::LoadUnaligned<uint32_t>(a + 8), platform::LoadUnaligned<uint16_t>(a + 12),
                      a[14]);
        break;
      case symbols::kClassFunction:
        std::snprintf(line, sizeof line, "    0x%4.4x 0x%8.8x", platform::LoadUnaligned<uint16_t>(a + 4), platform::LoadUnaligned<uint32_t>(a + 10));
        break;
      case symbols::kClassWeakExternal:
        std::snprintf(line, sizeof line, "    0x%8.8x 0x%8.8x", platform::LoadUnaligned<uint32_t>(a), platform::LoadUnaligned<uint32_t>(a + 4));
        break;
      // A file symbol's auxiliary records are printed as one text from FileSymbolText on the first
      // record only; `continue` skips the shared Add, so no stale buffer is printed.
      case symbols::kClassFile:
        if (k == 0) r.Add("    " + symbols::FileSymbolText(s));
        continue;
      // Other classes print no auxiliary lines.
      default:
        continue;
    }
    // Reached only by the four formatted cases.
    r.Add(line);
  }
}

}  // namespace

void DumpCoffSymbols(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  auto info = symbols::ReadCoffDebug(in.view, in.start);
  // When the debug info cannot be read, the view is a single past-the-end line.
  if (!info) return void(r.Add(kPastEnd));
  const symbols::CoffSymbolsHeader& h = info->header;
  r.Add("COFF Symbols Header:");
  r.Add(Printf("  NumberOfSymbols      = 0x%8.8x", h.NumberOfSymbols));
  r.Add(Printf("  LvaToFirstSymbol     = 0x%8.8x", h.LvaToFirstSymbol));
  r.Add(Printf("  NumberOfLinenumbers  = 0x%8.8x", h.NumberOfLinenumbers));
  r.Add(Printf("  LvaToFirstLinenumber = 0x%8.8x", h.LvaToFirstLinenumber));
  r.Add(Printf("  RvaToFirstByteOfCode = 0x%8.8x", h.RvaToFirstByteOfCode));
  r.Add(Printf("  RvaToLastByteOfCode  = 0x%8.8x", h.RvaToLastByteOfCode));
  r.Add(Printf("  RvaToFirstByteOfData = 0x%8.8x", h.RvaToFirstByteOfData));
  r.Add(Printf("  RvaToLastByteOfData  = 0x%8.8x", h.RvaToLastByteOfData));
  r.Add("COFF Line Numbers:");
  // 600 bytes holds the fixed columns plus a name cut at 500 characters by "%.500s".
  char line[600];
  for (const symbols::CoffLine& l : info->lines) {
    // Each loop returns on a full reader, which also drops the problem note at the end.
    if (r.Full()) return;
    std::snprintf(line, sizeof line, "  0x%8.8x - %5d", l.address, static_cast<int>(l.line));
    r.Add(line);
  }
  r.Add("COFF Symbol Table:");
  for (const symbols::CoffSymbol& s : info->symbols) {
    if (r.Full()) return;
    // For example, index 0x1a, section 2, type 0x20 and class 2 print as "  001a 0x...
    // 0x0002(SECT2) 0x0020(NOTYPE) 0x02(external) | name".
    std::snprintf(line, sizeof line, "  %4.4x 0x%8.8x 0x%4.4x%s 0x%4.4x%s 0x%2.2x%s | %.500s", s.index, s.value,
                  s.section, SectionText(s.section).c_str(), s.type, TypeText(s.type), s.storageClass,
                  ClassText(s.storageClass), s.name.c_str());
    r.Add(line);
    AuxLines(r, s);
  }
  // A problem reported by the reader follows the table, in parentheses.
  if (!info->problem.empty()) r.Add("  (" + info->problem + ")");
}

}  // namespace tarvex::dumps
