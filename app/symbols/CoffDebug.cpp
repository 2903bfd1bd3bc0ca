/*
 * Reads a COFF debug block from a byte view into plain lists. The header's eight words come first,
 * then the line-number entries, then 18-byte symbol records, each followed by its auxiliary
 * records. Long names are resolved through the string table that follows the symbols. Each header
 * count is clipped to the bytes present, and the first problem is kept in problem while everything
 * read so far is returned. The ...Of wrappers find the type-1 debug entry in the image first; the
 * list builders then derive external symbols, per-file records, one file's line entries or all
 * line addresses from a parsed block.
 */
#include "symbols/CoffDebug.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "dumps/DebugEntry.h"

namespace tarvex::symbols {

namespace {

using platform::ByteView;

// Names in the table lists are cut here; the records handed on are cut shorter.
constexpr size_t kMaxName = 4096;
constexpr size_t kMaxRecordName = 254;
constexpr size_t kMaxFileName = 255;

// Both numbers are passed as unsigned long long, so every conversion in format must be %llu or
// %llx. b defaults to 0 for one-conversion formats, and text longer than 159 characters is cut by
// snprintf.
std::string Problem(const char* format, unsigned long long a, unsigned long long b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The text at offset in view up to a NUL, end or limit bytes, whichever is first.
std::string TextAt(ByteView view, uint64_t offset, uint64_t end, size_t limit) {
  std::string s;
  // Clamping end to the view keeps the loop inside the bytes present, even when the string table's
  // stated size runs past them.
  end = std::min<uint64_t>(end, view.Size());
  for (uint64_t at = offset; at < end && s.size() < limit; ++at) {
    char c = static_cast<char>(*view.Ptr(at));
    if (c == '\0') break;
    s.push_back(c);
  }
  return s;
}

// A non-zero first word marks a short name stored inline. strnlen caps it at 8, so an 8-character
// name needs no NUL.
void NameOf(ByteView view, const CoffDebugInfo& info, const uint8_t* record, CoffSymbol& symbol) {
  if (platform::LoadUnaligned<uint32_t>(record) != 0) {
    symbol.name.assign(reinterpret_cast<const char*>(record), strnlen(reinterpret_cast<const char*>(record), 8));
    return;
  }
  // A long name: the second word is its offset in the string table, counted from the
  // table's size word.
  uint32_t offset = platform::LoadUnaligned<uint32_t>(record + 4);
  // An offset below 4 would land in the table's own size word. When the size word was unreadable,
  // stringTableSize is 0 and every long name is rejected here.
  if (offset < 4 || offset >= info.stringTableSize || !view.Contains(info.stringTable + offset, 1)) {
    symbol.badName = true;
    return;
  }
  symbol.name = TextAt(view, info.stringTable + offset, info.stringTable + info.stringTableSize, kMaxName);
}

std::string Cut(std::string s, size_t limit) {
  if (s.size() > limit) s.resize(limit);
  return s;
}

}  // namespace

std::optional<CoffDebugInfo> ReadCoffDebug(ByteView view, uint64_t start) {
  const uint8_t* h = view.Ptr(start, kCoffHeaderSize);
  if (!h) return std::nullopt;
  CoffDebugInfo info;
  info.start = start;
  uint32_t words[8];
  for (int i = 0; i < 8; ++i) words[i] = platform::LoadUnaligned<uint32_t>(h + 4 * i);
  info.header = {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]};
  const CoffSymbolsHeader& hd = info.header;

  // Counts come from the file: every list is bounded by the bytes that are there.
  const uint64_t linesStart = start + kCoffHeaderSize;
  // Ptr succeeded for the header, so linesStart is within the view and this cannot underflow. For
  // example, a 1000-byte view with start 0 gives (1000 - 32) / 6 = 161 whole entries.
  const uint64_t linesHere = (view.Size() - linesStart) / kCoffLineSize;
  const uint64_t lineCount = std::min<uint64_t>(hd.NumberOfLinenumbers, linesHere);
  info.lines.reserve(lineCount);
  for (uint64_t i = 0; i < lineCount; ++i) {
    const uint8_t* p = view.Ptr(linesStart + i * kCoffLineSize, kCoffLineSize);
    info.lines.push_back({platform::LoadUnaligned<uint32_t>(p), platform::LoadUnaligned<uint16_t>(p + 4)});
  }
  // Returning here leaves symbols empty and stringTable at 0, because both offsets depend on the
  // full line table.
  if (lineCount < hd.NumberOfLinenumbers) {
    info.problem = Problem("the line-number table runs past the end of the file after %llu of %llu entries",
                           lineCount, hd.NumberOfLinenumbers);
    return info;
  }

  // The symbols start where the full line table would end, not at the header's Lva fields.
  const uint64_t symbolsStart = linesStart + uint64_t{hd.NumberOfLinenumbers} * kCoffLineSize;
  info.stringTable = symbolsStart + uint64_t{hd.NumberOfSymbols} * kCoffSymbolSize;
  if (const uint8_t* p = view.Ptr(info.stringTable, 4)) info.stringTableSize = platform::LoadUnaligned<uint32_t>(p);

  // i counts records with their auxiliary records included. It advances at the loop's end, so
  // s.index matches the table's own numbering.
  for (uint64_t i = 0; i < hd.NumberOfSymbols;) {
    const uint8_t* p = view.Ptr(symbolsStart + i * kCoffSymbolSize, kCoffSymbolSize);
    if (!p) {
      info.problem = Problem("the symbol table runs past the end of the file at record %llu of %llu", i,
                             hd.NumberOfSymbols);
      break;
    }
    CoffSymbol s;
    s.index = static_cast<uint32_t>(i);
    s.value = platform::LoadUnaligned<uint32_t>(p + 8);
    s.section = platform::LoadUnaligned<uint16_t>(p + 12);
    s.type = platform::LoadUnaligned<uint16_t>(p + 14);
    s.storageClass = p[16];
    s.auxCount = p[17];
    // Auxiliary records must fit inside NumberOfSymbols as well as inside the view. The record is
    // dropped, and reading stops, when they do not.
    if (i + 1 + s.auxCount > hd.NumberOfSymbols) {
      info.problem = Problem("record %llu: its %llu auxiliary records run past the symbol table", i, s.auxCount);
      break;
    }
    const uint8_t* aux = view.Ptr(symbolsStart + (i + 1) * kCoffSymbolSize, s.auxCount * kCoffSymbolSize);
    if (!aux) {
      info.problem = Problem("record %llu: its %llu auxiliary records run past the end of the file", i, s.auxCount);
      break;
    }
    s.aux.resize(s.auxCount);
    for (uint8_t k = 0; k < s.auxCount; ++k) std::memcpy(s.aux[k].data(), aux + k * kCoffSymbolSize, kCoffSymbolSize);
    NameOf(view, info, p, s);
    // A bad name does not stop reading: the symbol is kept with an empty name, and only the first
    // problem found is reported.
    if (s.badName && info.problem.empty())
      info.problem = Problem("record %llu: its name's string table offset 0x%llx lies outside the string table", i,
                             platform::LoadUnaligned<uint32_t>(p + 4));
    info.symbols.push_back(std::move(s));
    i += 1 + p[17];
  }
  return info;
}

// The entry is found through image, section-mapped or not, but its data is always read at the file
// offset PointerToRawData within view.
std::optional<CoffDebugInfo> ReadCoffDebugOf(ByteView image, bool sectionMapped, ByteView view) {
  auto entry = dumps::FindDebugDirectoryEntry(image, sectionMapped, kDebugTypeCoff);
  if (!entry) return std::nullopt;
  return ReadCoffDebug(view, entry->PointerToRawData);
}

// The auxiliary records are read as one run of bytes. A name that fills them all without a NUL
// returns 18 characters per record.
std::string FileSymbolText(const CoffSymbol& symbol) {
  std::string s;
  for (const CoffAux& a : symbol.aux)
    for (uint8_t c : a) {
      if (c == 0) return s;
      s.push_back(static_cast<char>(c));
    }
  return s;
}

// Appends without clearing, so the returned count includes records already in list. For example,
// value 0x401000 and name "main" give the text "00401000 : main". The 11-character prefix leaves
// at most 243 name characters in text.
size_t ReadCoffSymbols(const CoffDebugInfo& info, std::vector<CoffSymbolRecord>& list) {
  for (const CoffSymbol& s : info.symbols) {
    if (s.storageClass != kClassExternal || s.value == 0) continue;
    CoffSymbolRecord r;
    r.value = s.value;
    r.name = Cut(s.name, kMaxRecordName);
    char head[16];
    std::snprintf(head, sizeof head, "%.8x : ", s.value);
    r.text = Cut(head + r.name, kMaxRecordName);
    list.push_back(std::move(r));
  }
  return list.size();
}

size_t ReadCoffSymbols(ByteView image, bool sectionMapped, ByteView view, std::vector<CoffSymbolRecord>& list) {
  auto info = ReadCoffDebugOf(image, sectionMapped, view);
  if (!info || info->header.NumberOfSymbols == 0) return list.size();
  return ReadCoffSymbols(*info, list);
}

size_t ReadCoffSourceFiles(const CoffDebugInfo& info, std::vector<SourceFileRecord>& list) {
  SourceFileRecord current;
  for (const CoffSymbol& s : info.symbols) {
    if (s.storageClass == kClassFile) {
      // A file is kept only once static symbols have given it lines, so file symbols without
      // sections add nothing.
      if (current.lineCount > 0) list.push_back(std::move(current));
      current = SourceFileRecord{};
      std::string path = FileSymbolText(s);
      // Only the file part is kept: "C:\src\a.c" gives "a.c".
      size_t slash = path.find_last_of("/\\:");
      current.name = Cut(slash == std::string::npos ? path : path.substr(slash + 1), kMaxFileName);
      // A new file counts from 0, whereas a default SourceFileRecord starts at -1.
      current.lineCount = 0;
    } else if (s.storageClass == kClassStatic && !s.aux.empty()) {
      // The section symbol's first auxiliary record holds its NumberOfLinenumbers.
      // Saturated: a hostile table of many sections must not overflow the count.
      const int64_t sum = int64_t{current.lineCount} + platform::LoadUnaligned<uint16_t>(s.aux[0].data() + 6);
      current.lineCount = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
    }
  }
  if (current.lineCount > 0 && !current.name.empty()) list.push_back(std::move(current));
  return list.size();
}

size_t ReadCoffSourceFiles(ByteView image, bool sectionMapped, ByteView view, std::vector<SourceFileRecord>& list) {
  auto info = ReadCoffDebugOf(image, sectionMapped, view);
  if (!info) return list.size();
  return ReadCoffSourceFiles(*info, list);
}

// firstIndex indexes the parsed line list. A start past its end yields no lines. A firstAddress
// the record already holds is kept, since only a 0 value is replaced.
void ReadCoffFileLines(const CoffDebugInfo& info, SourceFileRecord& record, uint32_t firstIndex) {
  record.lines.clear();
  if (record.lineCount <= 0) return;
  const uint64_t end = std::min<uint64_t>(uint64_t{firstIndex} + static_cast<uint64_t>(record.lineCount),
                                          info.lines.size());
  for (uint64_t i = firstIndex; i < end; ++i) {
    const CoffLine& l = info.lines[i];
    if (record.firstAddress == 0 && l.address != 0) record.firstAddress = l.address;
    record.lines.push_back(l);
  }
}

// Entries with address 0 are appended too.
size_t ReadCoffLineAddresses(const CoffDebugInfo& info, std::vector<uint32_t>& list) {
  for (const CoffLine& l : info.lines) list.push_back(l.address);
  return list.size();
}

size_t ReadCoffLineAddresses(ByteView view, ByteView image, bool sectionMapped, std::vector<uint32_t>& list) {
  auto info = ReadCoffDebugOf(image, sectionMapped, view);
  if (!info) return list.size();
  return ReadCoffLineAddresses(*info, list);
}

}  // namespace tarvex::symbols
