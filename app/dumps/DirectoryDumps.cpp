// Export, import, import address table, bound and delay imports, base relocations,
// debug directory, security, COM runtime header and the directories without a
// documented layout.
#include "dumps/DirectoryDumps.h"

#include "dumps/CertificateDumps.h"
#include "dumps/DirectoryReader.h"
#include "dumps/ModernDumps.h"
#include "dumps/ModernDirectories.h"
#include "dumps/ResourceDumps.h"
#include "platform/PeFormat.h"
#include "platform/PeImage.h"

namespace tarvex::dumps {

using common::NumberFormats;
using detail::At;
using detail::Dec;
using detail::PadTo;
using detail::Printf;
using detail::Reader;
using detail::Stamp;
namespace pe = platform::pe;

namespace {

// The optional header's entry for a directory, read the way the headers lay it out.
std::optional<pe::DataDirectory> OptionalHeaderDirectory(platform::ByteView view, int index) {
  auto h = platform::ReadPeHeaders(view);
  if (!h) return std::nullopt;
  const pe::DataDirectory* d = platform::DataDirectoryOf(view, *h, index);
  if (!d) return std::nullopt;
  return *d;
}

}  // namespace

// Prints the starting address line and then the fixed "unknown format" text; no byte of the
// structure itself is read.
void DumpUnknownDirectory(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  r.Starting();
  r.Add(kUnknownFormat);
}

// ---------------------------------------------------------------------------------
// Export directory

void DumpExportDirectory(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  r.Starting();
  // Pads ") text" to 26 characters so every value starts in the same column after the four-digit
  // "(+offset" prefix.
  auto label = [&](uint64_t offset, const char* text) {
    return At(f, offset, 4) + PadTo(std::string(") ") + text, 26);
  };
  // All ten header fields are read up front, and each is nullopt when it runs past the view.
  // Printing stops with kPastEnd at the first group that is missing, so a truncated directory
  // still shows the fields that fit.
  auto flags = r.Field<uint32_t>(0x00);
  auto stamp = r.Field<uint32_t>(0x04);
  auto major = r.Field<uint16_t>(0x08), minor = r.Field<uint16_t>(0x0A);
  auto name = r.Field<uint32_t>(0x0C), base = r.Field<uint32_t>(0x10);
  auto functions = r.Field<uint32_t>(0x14), names = r.Field<uint32_t>(0x18);
  auto eat = r.Field<uint32_t>(0x1C), namePointers = r.Field<uint32_t>(0x20), ordinals = r.Field<uint32_t>(0x24);
  if (!flags) return void(r.Add(kPastEnd));
  r.Add(label(0x00, "ExportFlags:") + f.Hex8(*flags));
  if (!stamp) return void(r.Add(kPastEnd));
  r.Add(label(0x04, "TimeDateStamp:") + f.Hex8(*stamp) + (*stamp ? " (" + Stamp(*stamp) + ")" : ""));
  // Both version halves must be readable before either line is printed.
  if (!major || !minor) return void(r.Add(kPastEnd));
  r.Add(label(0x08, "MajorVersion:") + f.Hex4(*major));
  r.Add(label(0x0A, "MinorVersion:") + f.Hex4(*minor));
  if (!name) return void(r.Add(kPastEnd));
  std::string line = label(0x0C, "NameRVA:") + f.Hex8(*name);
  // The DLL name goes through the section table (Translate), not the directory-relative reads. It
  // is appended only when its first byte maps to a readable offset.
  if (auto off = r.Translate(*name)) line += " (" + r.TextAt(*off) + ")";
  r.Add(line);
  // The six remaining fields must all be present before any of them prints, because the tables
  // below need every count and RVA.
  if (!base || !functions || !names || !eat || !namePointers || !ordinals) return void(r.Add(kPastEnd));
  // The int32 cast shows a base or count with its top bit set as a negative number.
  r.Add(label(0x10, "OrdinalBase:") + Dec(static_cast<int32_t>(*base)));
  r.Add(label(0x14, "AddressTableEntries:") + Dec(static_cast<int32_t>(*functions)) + " (" + f.Hex8(*functions) + ")");
  r.Add(label(0x18, "NumberOfNamePointers:") + Dec(static_cast<int32_t>(*names)) + " (" + f.Hex8(*names) + ")");
  r.Add(label(0x1C, "ExportAddressTableRVA:") + f.Hex8(*eat));

  // rawSize is the raw size of the section that holds the directory, or zero when no section does.
  // It gates each table, so a huge count in a small section is never walked.
  const pe::SectionHeader* section = r.DirectorySection();
  const uint64_t rawSize = section ? uint64_t{platform::Unaligned(section->SizeOfRawData)} : 0;
  // running starts just past the 40-byte header and keeps growing across all three tables. The
  // printed "(+offset)" of each entry is therefore a running position, not where that table's
  // entry really lies.
  uint64_t running = 0x28;
  auto item = [&](uint64_t i) { return At(f, running, 4) + Printf(") %4d - ", static_cast<int>(i)); };

  // Example: functions = 0x40000000 needs 0x100000000 bytes, more than any 32-bit SizeOfRawData,
  // so the address table is skipped.
  if (*functions != 0 && rawSize >= 4 * uint64_t{*functions}) {
    // When the optional header has no export entry, dirRva and dirSize are zero and the forwarder
    // test below can never hold, so no "Forwarded to" lines appear.
    auto exportDir = OptionalHeaderDirectory(r.View(), pe::kDirExport);
    const uint64_t dirRva = exportDir ? uint64_t{exportDir->VirtualAddress} : 0;
    const uint64_t dirSize = exportDir ? uint64_t{exportDir->Size} : 0;
    for (uint64_t i = 0; i < *functions && !r.Full(); ++i, running += 4) {
      // Each address table entry is read directory-relative and must lie inside the directory's
      // section. The first entry that does not ends the table with kOutsideSection.
      auto rva = r.RelativeValue<uint32_t>(uint64_t{*eat} + 4 * i);
      if (!rva) {
        r.Add(kOutsideSection);
        break;
      }
      r.Add(item(i) + f.Hex8(*rva));
      // An entry that points back into the export directory's own range is read as a forwarder
      // string. The first 4*functions bytes past the directory RVA are excluded. Example: dirRva
      // 0x5000, Size 0x400, functions 3 makes RVAs 0x500D to 0x53FF forwarders.
      if (*rva > dirRva + 4 * uint64_t{*functions} && *rva < dirRva + dirSize)
        if (auto off = r.Translate(*rva)) r.Add("            Forwarded to " + r.TextAt(*off));
    }
  }

  r.Add(label(0x20, "NamePointerRVA:") + f.Hex8(*namePointers));
  if (*names != 0 && rawSize >= 4 * uint64_t{*names}) {
    for (uint64_t i = 0; i < *names && !r.Full(); ++i, running += 4) {
      // Both the pointer and the string it points to are read directory-relative. The string is
      // cut at the section's end, and failing either read ends the list.
      auto rva = r.RelativeValue<uint32_t>(uint64_t{*namePointers} + 4 * i);
      auto text = rva ? r.RelativeText(*rva) : std::nullopt;
      if (!text) {
        r.Add(kOutsideSection);
        break;
      }
      r.Add(item(i) + f.Hex8(*rva) + " (" + *text + ")");
    }
  }

  r.Add(label(0x24, "OrdinalTableRVA:") + f.Hex8(*ordinals));
  // With zero names the loop body never runs, so only the OrdinalTableRVA line is shown.
  if (rawSize >= 2 * uint64_t{*names}) {
    for (uint64_t i = 0; i < *names && !r.Full(); ++i, running += 2) {
      auto ordinal = r.RelativeValue<uint16_t>(uint64_t{*ordinals} + 2 * i);
      if (!ordinal) {
        r.Add(kOutsideSection);
        break;
      }
      // The ordinal plus OrdinalBase is truncated to 16 bits. Example: ordinal 2 with base 1
      // prints 3, and ordinal 0xFFFF with base 2 prints 1.
      r.Add(item(i) + Dec(static_cast<uint16_t>(*ordinal + *base)));
    }
  }
}

// ---------------------------------------------------------------------------------
// Import directory

namespace {

// The top bit of a thunk marks an import by ordinal: bit 31 for 32-bit images, bit 63 for 64-bit
// images.
constexpr uint64_t kOrdinalFlag32 = 0x80000000u;
constexpr uint64_t kOrdinalFlag64 = 0x8000000000000000ull;

// The five 32-bit fields of one 20-byte import descriptor, in the order they lie at +0, +4, +8,
// +12 and +16.
struct ImportDescriptorFields {
  uint32_t lookup, stamp, forwarder, name, thunks;
};

// Gives nullopt if any of the five fields runs past the view, so callers never see a partly read
// descriptor.
std::optional<ImportDescriptorFields> DescriptorAt(const Reader& r, uint64_t at) {
  auto a = r.Field<uint32_t>(at), b = r.Field<uint32_t>(at + 4), c = r.Field<uint32_t>(at + 8),
       d = r.Field<uint32_t>(at + 12), e = r.Field<uint32_t>(at + 16);
  if (!a || !b || !c || !d || !e) return std::nullopt;
  return ImportDescriptorFields{*a, *b, *c, *d, *e};
}

// Walks the thunks of one list from its first byte in the view until a zero thunk,
// the end of the view or a full view; each thunk goes to show with its offset.
template <typename Show>
void WalkThunks(Reader& r, uint64_t first, Show show) {
  // Thunks are 8 bytes in 64-bit images and 4 bytes otherwise, which also sets the step between
  // list entries.
  const unsigned width = r.In().is64 ? 8 : 4;
  for (uint64_t n = 0; !r.Full(); ++n) {
    uint64_t value = 0;
    // The bounds are checked before reading, so a list without a zero terminator ends with
    // kPastEnd at the view's end instead of reading beyond it.
    if (!r.View().Contains(first + n * width, width)) {
      r.Add(kPastEnd);
      return;
    }
    if (r.In().is64)
      r.View().Read(first + n * width, value);
    else
      value = r.View().ReadOr<uint32_t>(first + n * width, 0);
    // A zero thunk ends the list and is not shown.
    if (value == 0) return;
    // show receives the thunk's offset from the list start, its 1-based number and its value.
    show(n * width, static_cast<int>(n + 1), value);
  }
}

// The hint and name of a hint/name entry, read directory-relative.
struct HintName {
  uint16_t hint;
  std::string name;
};
// The two-byte hint sits at rva and the name at rva + 2, both read directory-relative. A readable
// hint with no readable name still gives nullopt.
std::optional<HintName> RelativeHintName(const Reader& r, uint64_t rva) {
  auto hint = r.RelativeValue<uint16_t>(rva);
  auto name = hint ? r.RelativeText(rva + 2) : std::nullopt;
  if (!name) return std::nullopt;
  return HintName{*hint, *name};
}

}  // namespace

void DumpImportDirectory(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  const bool is64 = in.is64;
  const uint64_t ordinalFlag = is64 ? kOrdinalFlag64 : kOrdinalFlag32;
  // For 64-bit thunks only the low 32 bits are shown, in the 64-bit format. A value of
  // 0x0000000100002040 therefore prints as 0x2040 in that width.
  auto thunkValue = [&](uint64_t v) { return is64 ? f.FormatHex64(v & 0xFFFFFFFFu) : f.Hex8(v); };
  auto thunkName = [&](int n) { return Printf("Thunk%2.2d", n); };
  r.Starting();

  // at is the current descriptor's offset within the directory, and n is the 1-based table number
  // used in the headings.
  uint64_t at = 0;
  int n = 1;
  // Without a readable first descriptor, nothing but kPastEnd follows the starting line.
  auto d = DescriptorAt(r, 0);
  if (!d) return void(r.Add(kPastEnd));
  // The loop ends when the sink is full, when the next descriptor is unreadable, or when the next
  // descriptor has both ImportLookupTableRVA and NameRVA zero. That last descriptor is printed
  // after the loop as the delimiter.
  while (!r.Full()) {
    std::string heading = "         Table #" + Dec(n);
    auto nameOff = r.Translate(d->name);
    r.Add(nameOff ? heading + " (" + r.TextAt(*nameOff) + "):" : heading + ":");
    r.Add(At(f, at, 2) + ")  ImportLookupTableRVA:  " + f.Hex8(d->lookup));

    // The lookup table is walked only when its RVA is nonzero and maps to a readable offset
    // through the section table.
    if (d->lookup != 0)
      if (auto first = r.Translate(d->lookup))
        WalkThunks(r, *first, [&](uint64_t offset, int number, uint64_t v) {
          std::string line = At(f, offset, 4) + ")    " + thunkName(number) + ":  ";
          // An ordinal import prints the number with the flag bit cleared.
          if (v & ordinalFlag) return void(r.Add(line + std::to_string(v & ~ordinalFlag)));
          const uint64_t rva = v & 0xFFFFFFFFu;
          // Translating rva + 2 checks only that the name's byte maps somewhere. The hint and name
          // are then read directory-relative, so an entry outside the directory's section prints
          // the value followed by kOutsideSection.
          if (r.Translate(rva + 2)) {
            if (auto hn = RelativeHintName(r, rva))
              return void(r.Add(line + thunkValue(v) + " (" + Dec(hn->hint) + ", " + hn->name + ")"));
            return void(r.Add(line + thunkValue(v) + kOutsideSection));
          }
          // For a ForwarderChain of 0xFFFFFFFF whose name RVA does not translate, a
          // directory-relative hint alone is tried.
          if (d->forwarder == 0xFFFFFFFFu)
            if (auto hint = r.RelativeValue<uint16_t>(rva))
              return void(r.Add(line + thunkValue(v) + " (" + Dec(*hint) + ")"));
          r.Add(line + thunkValue(v));
        });

    // Zero and 0xFFFFFFFF stamps print as raw hex; any other value prints as a formatted time.
    if (d->stamp != 0 && d->stamp != 0xFFFFFFFFu)
      r.Add(At(f, at + 4, 2) + ")  TimeDateStamp:          " + Stamp(d->stamp));
    else
      r.Add(At(f, at + 4, 2) + ")  TimeDateStamp:         " + f.Hex8(d->stamp));
    r.Add(At(f, at + 8, 2) + ")  ForwarderChain:        " + f.Hex8(d->forwarder));
    // The NameRVA line is printed only when the name translated; otherwise the line is left out.
    if (nameOff)
      r.Add(At(f, at + 12, 2) + ")  NameRVA:               " + f.Hex8(d->name) + " (" + r.TextAt(*nameOff) + ")");
    r.Add(At(f, at + 16, 2) + ")  ThunkTableRVA:         " + f.Hex8(d->thunks));

    if (d->thunks != 0)
      if (auto first = r.Translate(d->thunks))
        WalkThunks(r, *first, [&](uint64_t offset, int number, uint64_t v) {
          std::string line = At(f, offset, 4) + ")    " + thunkName(number) + " = ";
          // With ForwarderChain 0xFFFFFFFF the thunk's full raw value is printed, with no ordinal
          // or name decoding.
          if (d->forwarder == 0xFFFFFFFFu) return void(r.Add(line + (is64 ? f.FormatHex64(v) : f.Hex8(v))));
          // Ordinal and hint/name decoding of these thunks happens only when sectionMapped is
          // false. Otherwise the value is printed as is.
          if (!in.sectionMapped) {
            if (v & ordinalFlag) return void(r.Add(line + std::to_string(v & ~ordinalFlag)));
            const uint64_t rva = v & 0xFFFFFFFFu;
            if (r.Translate(rva + 2)) {
              if (auto hn = RelativeHintName(r, rva))
                return void(r.Add(line + thunkValue(v) + " (" + Dec(hn->hint) + ", " + hn->name + ")"));
              return void(r.Add(line + thunkValue(v) + kOutsideSection));
            }
          }
          r.Add(line + thunkValue(v));
        });

    // Descriptors follow each other at 20-byte steps.
    at += 20;
    auto next = DescriptorAt(r, at);
    // An unreadable next descriptor ends the listing with kPastEnd, and no delimiter table is
    // printed.
    if (!next) return void(r.Add(kPastEnd));
    d = next;
    ++n;
    // The terminator test runs after n has been advanced, so the delimiter gets the next table
    // number. A descriptor with only one of the two fields zero keeps the loop going.
    if (d->lookup == 0 && d->name == 0) break;
  }
  if (r.Full()) return;

  r.Add("         Table #" + Dec(n) + ": (Directory Delimiter)");
  r.Add(At(f, at, 2) + ")  ImportLookupTableRVA:  " + f.Hex8(d->lookup));
  // Unlike the loop above, any nonzero stamp here, 0xFFFFFFFF included, gets a formatted time next
  // to its hex.
  if (d->stamp != 0)
    r.Add(At(f, at + 4, 2) + ")  TimeDateStamp :        " + f.Hex8(d->stamp) + " (" + Stamp(d->stamp) + ")");
  else
    r.Add(At(f, at + 4, 2) + ")  TimeDateStamp:         " + f.Hex8(d->stamp));
  r.Add(At(f, at + 8, 2) + ")  ForwarderChain :       " + f.Hex8(d->forwarder));
  r.Add(At(f, at + 12, 2) + ")  NameRVA :              " + f.Hex8(d->name));
  r.Add(At(f, at + 16, 2) + ")  ThunkTableRVA :        " + f.Hex8(d->thunks));
}

// ---------------------------------------------------------------------------------
// Import address table

void DumpImportAddressTable(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  r.Starting();
  const unsigned width = in.is64 ? 8 : 4;
  // Only whole slots are listed, and leftover bytes are ignored. Example: Size 0x1E with 8-byte
  // slots gives 3 slots.
  for (uint64_t i = 0; i < in.size / width && !r.Full(); ++i) {
    const uint64_t offset = i * width;
    uint64_t v = 0;
    if (in.is64) {
      auto x = r.Field<uint64_t>(offset);
      if (!x) return void(r.Add(kPastEnd));
      v = *x;
    } else {
      auto x = r.Field<uint32_t>(offset);
      if (!x) return void(r.Add(kPastEnd));
      v = *x;
    }
    // A zero slot prints a blank line and the walk goes on; zero does not end this table.
    if (v == 0) {
      r.Add(" ");
      continue;
    }
    const std::string prefix = At(f, offset, 4) + ") ";
    // In 64-bit images the low 32 bits are taken as the name RVA. In 32-bit images the whole value
    // is used, flag bit included, so an ordinal entry usually fails to translate.
    const uint64_t rva = in.is64 ? (v & 0xFFFFFFFFu) : v;
    if (auto off = r.Translate(rva)) {
      uint16_t hint = 0;
      // Once the hint is read, the name is read from the view at off + 2, cut at kMaxText but not
      // bounded by the section.
      if (r.View().Read(*off, hint)) {
        const std::string name = r.TextAt(*off + 2);
        r.Add(prefix + (in.is64 ? f.FormatHex64(v) : f.Hex8(v)) + " (" + Dec(hint) + ", " + name + ")");
        continue;
      }
    }
    // As a fallback, a 32-bit value is shown with its top bit cleared. Example: 0x80000010 prints
    // as 0x00000010.
    if (in.is64)
      r.Add(prefix + f.FormatHex64(v & 0xFFFFFFFFu));
    else
      r.Add(prefix + f.Hex8(v & 0x7FFFFFFFu));
  }
}

// ---------------------------------------------------------------------------------
// Bound import directory

void DumpBoundImports(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  r.Starting();
  // Records are 8 bytes each: a stamp, a 16-bit name offset and a 16-bit count. Every record in
  // turn is printed as a table; NumberOfModuleForwarderRefs is shown but never used to skip
  // records.
  for (uint64_t k = 0; !r.Full(); ++k) {
    const uint64_t at = 8 * k;
    auto stamp = r.Field<uint32_t>(at);
    auto nameOffset = r.Field<uint16_t>(at + 4), forwarders = r.Field<uint16_t>(at + 6);
    if (!stamp || !nameOffset || !forwarders) return void(r.Add(kPastEnd));
    // A record whose stamp or name offset is zero ends the listing without a message.
    if (*stamp == 0 || *nameOffset == 0) return;
    r.Add("Table" + Dec(static_cast<int64_t>(k)));
    r.Add(At(f, at, 2) + ")  TimeDateStamp:                " + f.Hex8(*stamp) + " (" + Stamp(*stamp) + ")");
    // The name offset counts from the structure's first byte and is read straight from the view,
    // cut at kMaxText.
    r.Add(At(f, at + 4, 2) + ")  OffsetModuleName:             " + f.Hex4(*nameOffset) + " (" +
          r.View().ReadCString(in.start + *nameOffset, detail::kMaxText) + ")");
    r.Add(At(f, at + 6, 2) + ")  NumberOfModuleForwarderRefs:  " + f.Hex4(*forwarders));
  }
}

// ---------------------------------------------------------------------------------
// Delay import directory

void DumpDelayImports(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  // No "Starting at" line is printed for this directory. Each descriptor is eight 32-bit fields,
  // 32 bytes in all.
  const unsigned width = in.is64 ? 8 : 4;
  const uint64_t ordinalFlag = in.is64 ? kOrdinalFlag64 : kOrdinalFlag32;
  const std::string indent(11, ' ');
  for (uint64_t k = 0; !r.Full(); ++k) {
    const uint64_t at = 32 * k;
    uint32_t v[8];
    for (int i = 0; i < 8; ++i) {
      auto x = r.Field<uint32_t>(at + 4 * static_cast<uint64_t>(i));
      if (!x) return void(r.Add(kPastEnd));
      v[i] = *x;
    }
    // A descriptor whose Name field is zero ends the listing.
    if (v[1] == 0) return;
    const uint32_t attributes = v[0];
    // Before Attributes 1 the fields held virtual addresses.
    auto adjust = [&](uint64_t a) -> uint64_t { return attributes == 1 ? a : a - in.imageBase; };
    auto field = [&](int i, const char* label) {
      return At(f, at + 4 * static_cast<uint64_t>(i), 2) + label + f.Hex8(v[i]);
    };
    r.Add("       Table" + Dec(static_cast<int64_t>(k + 1)));
    r.Add(field(0, ")  Attributes:               ") + (attributes == 1 ? " VC 7.0 or higher" : ""));
    // The Name line is printed only when the name translates; otherwise it is left out.
    if (auto off = r.Translate(adjust(v[1])))
      r.Add(field(1, ")  Name:                     ") + " (" + r.TextAt(*off) + ")");
    r.Add(field(2, ")  ModuleHandle:             "));
    r.Add(field(3, ")  DelayImportAddressTable:  "));
    // Each table ends at its first zero slot.
    auto walk = [&](uint32_t table, auto show) {
      auto first = r.Translate(adjust(table));
      if (!first) return;
      for (uint64_t i = 0; !r.Full(); ++i) {
        uint64_t slot = 0;
        if (!r.View().Contains(*first + i * width, width)) return void(r.Add(kPastEnd));
        if (in.is64)
          r.View().Read(*first + i * width, slot);
        else
          slot = r.View().ReadOr<uint32_t>(*first + i * width, 0);
        if (slot == 0) return;
        show(slot);
      }
    };
    walk(v[3], [&](uint64_t slot) {
      // The slots hold the loader's targets as virtual addresses whatever Attributes says.
      std::string symbol;
      // A slot at or above imageBase has the base subtracted; a smaller slot is taken as an RVA
      // already. Example: imageBase 0x140000000 and slot 0x140001234 give 0x1234.
      const uint64_t rva = slot >= in.imageBase ? slot - in.imageBase : slot;
      // A symbol is looked up only when a callback is set and the RVA fits in 32 bits; otherwise
      // the symbol column stays empty.
      if (in.symbolAt && rva <= UINT32_MAX)
        if (auto s = in.symbolAt(static_cast<uint32_t>(rva))) symbol = *s;
      r.Add(indent + f.Hex8(slot) + "    " + symbol);
    });
    r.Add(field(4, ")  DelayImportNameTable:     "));
    walk(v[4], [&](uint64_t slot) {
      // An ordinal entry prints its number with the flag bit cleared.
      if (slot & ordinalFlag) return void(r.Add(indent + f.Hex8(slot) + "    " + std::to_string(slot & ~ordinalFlag)));
      auto off = r.Translate(adjust(slot));
      uint16_t hint = 0;
      // An entry that does not translate, or whose hint cannot be read, prints nothing.
      if (off && r.View().Read(*off, hint))
        r.Add(indent + f.Hex8(slot) + "    " + Dec(hint) + ", " + r.TextAt(*off + 2));
    });
    r.Add(field(5, ")  BoundDelayImportTable:    "));
    r.Add(field(6, ")  UnloadDelayImportTable:   "));
    r.Add(field(7, ")  TimeStamp:                "));
  }
}

// ---------------------------------------------------------------------------------
// Security directory

void DumpSecurityDirectory(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  r.Starting();
  // Only the first two 32-bit fields of the entry are shown.
  auto length = r.Field<uint32_t>(0), flags = r.Field<uint32_t>(4);
  if (!length || !flags) return void(r.Add(kPastEnd));
  r.Add("Size of data: " + f.Hex8(*length));
  r.Add("Flags:        " + f.Hex8(*flags));
}

// ---------------------------------------------------------------------------------
// Base relocations

namespace {

// Types 0 to 5 and 10 have names; any other type prints as "TYPE" plus its number, for example
// "TYPE7".
std::string RelocationType(unsigned type) {
  static const char* const kNames[6] = {"ABSOLUTE", "HIGH", "LOW", "HIGHLOW", "HIGHADJ", "MIPS_JMPADDRS"};
  if (type < 6) return kNames[type];
  if (type == 10) return "DIR64";
  return "TYPE" + std::to_string(type);
}

}  // namespace

void DumpBaseRelocations(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  // Remembers where this listing begins so the fixup count, known only at the end, can be inserted
  // above it.
  const size_t first = lines.size();
  Reader r(in, f, lines);
  r.Starting();
  int64_t shown = 0;
  uint64_t at = 0;
  while (!r.Full()) {
    // Each block begins with an 8-byte header: the page RVA, then the block size including the
    // header.
    auto page = r.Field<uint32_t>(at), blockSize = r.Field<uint32_t>(at + 4);
    if (!page || !blockSize) {
      r.Add(kPastEnd);
      break;
    }
    if (*blockSize == 0) break;
    // The section found for the page supplies only the name shown and an upper limit on the block
    // size.
    const pe::SectionHeader* section = image::FindSectionOfRva(r.View(), *page);
    std::string sectionName = "unknown";
    if (section) {
      sectionName = std::string(reinterpret_cast<const char*>(section->Name), 8);
      // Section names are 8 bytes and may lack a NUL; the name is cut at the first NUL if there is
      // one.
      sectionName.resize(sectionName.find('\0') == std::string::npos ? 8 : sectionName.find('\0'));
      // A block larger than its section's raw data ends the walk.
      if (*blockSize > platform::Unaligned(section->SizeOfRawData)) break;
    }
    r.Add(Printf("PageRVA:  %08.8X", *page) + " (Section: " + sectionName + ")");
    r.Add("BlockSize:  " + Dec(*blockSize));
    // Example: BlockSize 12 gives (12 - 8) / 2 = 2 entries. Sizes up to 9 give none.
    const uint64_t entries = *blockSize > 9 ? (uint64_t{*blockSize} - 8) / 2 : 0;
    for (uint64_t i = 0; i < entries && !r.Full(); ++i) {
      auto entry = r.Field<uint16_t>(at + 8 + 2 * i);
      if (!entry) {
        r.Add(kPastEnd);
        break;
      }
      // A zero entry (padding) prints nothing. The column header appears only when the block's
      // first entry is nonzero.
      if (*entry == 0) continue;
      if (i == 0) r.Add(" Offset   RVA      Type    Contents");
      const unsigned type = *entry >> 12;
      // The high 4 bits give the type and the low 12 bits the offset in the page. Example: entry
      // 0xA123 on page 0x2000 is DIR64 at 0x2123.
      const uint32_t target = *page + (*entry & 0xFFFu);
      std::string line =
          Printf("  %04d: ", static_cast<int>(i + 1)) + Printf("%08.8X", target) + ", " + RelocationType(type);
      if (auto off = r.Translate(target)) {
        uint64_t v64 = 0;
        uint32_t v32 = 0;
        // DIR64 targets show 8 bytes. Other types, or a failed 8-byte read, show 4 bytes.
        if (type == 10 && r.View().Read(*off, v64))
          line += " " + f.FormatHex64(v64);
        else if (r.View().Read(*off, v32))
          line += " " + f.Hex8(v32);
      }
      // Only lines the sink accepted are counted, so a truncated listing reports how many fixups
      // were actually shown.
      if (r.Add(line)) ++shown;
    }
    // A block smaller than 10 bytes is shown and then ends the walk, so the next header is never
    // taken from a place 1 to 9 bytes further on.
    if (*blockSize < 10) break;
    r.Add("");
    at += *blockSize;
  }
  // The count line goes in front of the "Starting at" line. A trailing "+" marks a listing cut
  // short by the line limit, and this insert can push the list one line past kMaxStructureLines.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first), Dec(shown) + (r.Full() ? "+ Fixups" : " Fixups"));
}

// ---------------------------------------------------------------------------------
// Debug directory

void DumpDebugDirectory(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  // Debug types 0 to 9 have names here; other type values get no _Type line at all.
  static const char* const kTypes[10] = {" (Unknown)",   " (COFF)",  " (CodeView)",       " (FPO)",
                                         " (Misc.)",     " (Exception)", " (Fixup)", " (OMAP to source)",
                                         " (OMAP from source)", " (Borland)"};
  Reader r(in, f, lines);
  // Entries are 28 bytes each, and a partial trailing entry is ignored. This renderer prints no
  // "Starting at" line.
  const uint64_t count = in.size / 28;
  for (uint64_t k = 0; k < count && !r.Full(); ++k) {
    const uint64_t at = 28 * k;
    uint32_t v[7];
    bool whole = true;
    // Reading stops at the first missing field, and the whole entry is then replaced by kPastEnd.
    for (int i = 0; i < 7 && whole; ++i) {
      auto x = r.Field<uint32_t>(at + 4 * static_cast<uint64_t>(i));
      whole = x.has_value();
      if (x) v[i] = *x;
    }
    if (!whole) return void(r.Add(kPastEnd));
    auto line = [&](uint64_t offset, const char* label) { return At(f, at + offset, 2) + label; };
    r.Add("Table " + Dec(static_cast<int64_t>(k + 1)) + ":");
    r.Add(line(0, "  Characteristics:   ") + f.Hex8(v[0]));
    r.Add(line(4, "  TimeDateStamp:     ") + f.Hex8(v[1]) + (v[1] ? " (" + Stamp(v[1]) + ")" : ""));
    // One 32-bit read covers both versions: its low half is the field at +8 and its high half the
    // field at +10.
    r.Add(line(8, "  MajorVersion:      ") + f.Hex4(v[2] & 0xFFFF));
    r.Add(line(10, "  MinorVersion:      ") + f.Hex4(v[2] >> 16));
    if (v[3] <= 9) r.Add(line(12, "  _Type:             ") + Dec(v[3]) + kTypes[v[3]]);
    r.Add(line(16, "  SizeOfData:        ") + f.Hex8(v[4]));
    r.Add(line(20, "  AddressOfRawData:  ") + f.Hex8(v[5]));
    r.Add(line(24, "  PointerToRawData:  ") + f.Hex8(v[6]));
  }
}

// ---------------------------------------------------------------------------------
// COM runtime header

void DumpComHeader(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  // Offsets of the (VirtualAddress, Size) pairs printed after EntryPointToken, each 8 bytes apart.
  static const struct {
    uint32_t offset;
    const char* heading;
  } kPairs[] = {{24, "  Resources"},    {32, "  StrongNameSignature"},     {40, "  CodeManagerTable"},
                {48, "  VTableFixups"}, {56, "  ExportAddressTableJumps"}, {64, "  EEInfoTable"},
                {72, "  HelperTable"},  {80, "  DynamicInfo"},             {88, "  DelayLoadInfo"},
                {96, "  ModuleImage"},  {104, "  ExternalFixups"},         {112, "  RidMap"},
                {120, "  DebugMap"},    {128, "  IPMap"}};
  Reader r(in, f, lines);
  r.Starting();
  auto cb = r.Field<uint32_t>(0);
  if (!cb) return void(r.Add(kPastEnd));
  r.Add("  Size:                 " + f.Hex8(*cb));
  // A field is shown only when the header's own size exceeds its offset. Example: a size of 72
  // shows pairs up to EEInfoTable at 64, but not HelperTable at 72.
  auto has = [&](uint32_t offset) { return *cb > offset; };
  if (has(4)) {
    auto major = r.Field<uint16_t>(4);
    if (!major) return void(r.Add(kPastEnd));
    r.Add("  MajorRuntimeVersion:  " + f.Hex4(*major));
  }
  if (has(6)) {
    auto minor = r.Field<uint16_t>(6);
    if (!minor) return void(r.Add(kPastEnd));
    r.Add("  MinorRuntimeVersion:  " + f.Hex4(*minor));
  }
  auto pair = [&](uint32_t offset, const char* heading) {
    auto va = r.Field<uint32_t>(offset), size = r.Field<uint32_t>(offset + 4);
    // The comma expression adds kPastEnd and returns false, and every caller then stops the
    // listing.
    if (!va || !size) return r.Add(kPastEnd), false;
    r.Add(heading);
    r.Add("    VirtualAddress:     " + f.Hex8(*va));
    r.Add("    Size:               " + f.Hex8(*size));
    return true;
  };
  if (has(8) && !pair(8, "  MetaData")) return;
  if (has(16)) {
    auto flags = r.Field<uint32_t>(16);
    if (!flags) return void(r.Add(kPastEnd));
    r.Add("  Flags:                " + f.Hex8(*flags));
    // Only these three flag bits are named; any other set bits appear only in the hex value.
    if (*flags & 0x1) r.Add("    COMIMAGE_FLAGS_ILONLY");
    if (*flags & 0x2) r.Add("    COMIMAGE_FLAGS_32BITREQUIRED");
    if (*flags & 0x10000) r.Add("    COMIMAGE_FLAGS_TRACKDEBUGDATA");
  }
  if (has(20)) {
    auto token = r.Field<uint32_t>(20);
    if (!token) return void(r.Add(kPastEnd));
    r.Add("  EntryPointToken:      " + f.Hex8(*token));
  }
  for (const auto& p : kPairs)
    if (has(p.offset) && !pair(p.offset, p.heading)) return;
}

// Maps a StructureType number to its renderer. Types 19, 23 and 24 share the unknown-format
// renderer, and any number not listed is passed to ModernRendererFor.
DirectoryRenderer DirectoryRendererFor(uint8_t structureType) {
  switch (structureType) {
    case 16: return DumpExportDirectory;
    case 17: return DumpImportDirectory;
    case 18: return DumpResourceDirectory;
    case 19: case 23: case 24: return DumpUnknownDirectory;
    case 20: return DumpSecurityDirectory;
    case 21: return DumpBaseRelocations;
    case 22: return DumpDebugDirectory;
    case 25: return DumpTlsDirectory;
    case 26: return DumpLoadConfig;
    case 27: return DumpBoundImports;
    case 28: return DumpImportAddressTable;
    case 29: return DumpDelayImports;
    case 35: return DumpCoffSymbols;
    case 36: return DumpComHeader;
    case 37: return DumpFpoRecords;
    case 38: return DumpMiscRecord;
    case 39: return DumpOmapToSource;
    case 40: return DumpOmapFromSource;
    case 60: return DumpLoadConfigLayout;
    case 61: return DumpRuntimeFunctions;
    case 62: return DumpUnwindInfo;
    case 70: return DumpCertificateEntry;
    default: return ModernRendererFor(structureType);
  }
}

}  // namespace tarvex::dumps
