/*
 * Turns a .NET metadata root into text lines: the root and storage headers, each stream header,
 * then the contents of each recognised heap and of the table stream row by row. MetadataTables
 * parses once; RawDump only reads it and appends to the caller's vector, Root first and then
 * Streams. A partial parse still dumps what it reached, with the parse error added last. Numbers
 * go through the NumberFormats passed in, so they follow the current hex style.
 */
#include "dotnet/DotNetRawDump.h"

#include <cstdio>

#include "platform/metadata/ClrImage.h"
#include "platform/metadata/MetadataImport.h"
#include "platform/metadata/MetadataTables.h"

namespace tarvex::dotnet {
namespace {

using namespace platform::metadata;
using platform::ByteView;

// Above this stream count, Streams prints nothing at all, neither headers nor heap contents.
constexpr size_t kMaxStreams = 6;

class RawDump {
 public:
  RawDump(const MetadataTables& md, const common::NumberFormats& f, std::vector<std::string>& out)
      : md_(md), f_(f), out_(out) {}

  void Root() {
    const MetadataRoot& r = md_.Root();
    Line("");
    Line("GeneralMetadataHeader:");
    Line("  Signature:     " + f_.Hex8(r.signature));
    Line("  MajorVersion:  " + f_.Hex4(r.majorVersion));
    Line("  MinorVersion:  " + f_.Hex4(r.minorVersion));
    Line("  ExtraData:     " + f_.Hex8(r.extraData));
    Line("  VersionLength: " + f_.Hex8(r.versionLength));
    Line("  Version:       " + r.version);
    Line("StorageHeader:");
    Line("  Flags:   " + f_.Hex2(r.flags));
    Line("  Padding: " + f_.Hex2(r.padding));
    Line("  Streams: " + std::to_string(r.streamCount));
  }

  void Streams() {
    const MetadataRoot& r = md_.Root();
    if (r.streamCount > kMaxStreams) return;
    for (size_t i = 0; i < r.streams.size(); ++i) {
      const StreamHeader& s = r.streams[i];
      Line("  Stream " + std::to_string(i + 1) + ":");
      Line("    Offset: " + f_.Hex8(s.offset));
      Line("    Size:   " + f_.Hex8(s.size));
      Line("    Name:   " + s.name + (s.name == "#US" ? " - 0x70000000" : ""));
    }
    // A stream whose offset and size do not fit inside the metadata is listed above, but its
    // contents are skipped. The table stream is dumped only when this header's data starts where
    // MetadataTables found its table stream, so a second #~ or #- is not dumped.
    for (const StreamHeader& s : r.streams) {
      if (!md_.Bytes().Contains(uint64_t{s.offset}, s.size)) continue;
      ByteView data(md_.Bytes().Base() + s.offset, s.size);
      if (s.name == "#Strings") Strings(s.offset, data);
      else if (s.name == "#GUID") Guids(s.offset, data);
      else if (s.name == "#US") Entries(s.offset, data, true);
      else if (s.name == "#Blob") Entries(s.offset, data, false);
      else if ((s.name == "#~" || s.name == "#-") && data.Base() == md_.TableStream().Base()) Tables(s.offset);
    }
  }

  void Error(const std::string& why) { Line("      ***" + why + "***"); }

 private:
  void Line(std::string s) { out_.push_back(std::move(s)); }
  // An entry's absolute offset in the metadata, then its offset within the stream: entry 0x10 of a
  // stream at 0x200 shows 0x210 and then 0x10, each in the hex style.
  std::string Entry(uint64_t streamOffset, uint64_t at) {
    return "      (+" + f_.Hex8(streamOffset + at) + ") " + f_.Hex8(at);
  }

  void Strings(uint32_t streamOffset, ByteView heap) {
    Line("  #Strings:");
    // Offset 0 is skipped; an empty string yields no line but still advances one byte for its
    // terminator.
    uint64_t at = 1;
    while (at < heap.Size()) {
      std::string s = heap.ReadCString(at, heap.Size());
      bool terminated = heap.HasTerminatedString(at, heap.Size());
      if (!s.empty()) {
        // Strings of 256 bytes or more are cut to 240 plus "<more>".
        std::string text = s.size() >= 256 ? s.substr(0, 240) + "<more>" : s;
        Line(Entry(streamOffset, at) + " " + text);
      }
      // The unterminated tail is still printed before the error line ends the heap.
      if (!terminated) return Error("the #Strings heap ends inside a string");
      at += s.size() + 1;
    }
  }

  void Guids(uint32_t streamOffset, ByteView heap) {
    Line("  #GUID:");
    // Records are 16 bytes each and a shorter tail is ignored; the first three fields are read
    // little-endian, the last eight bytes in order.
    for (uint64_t at = 0; at + 16 <= heap.Size(); at += 16) {
      const uint8_t* g = heap.Ptr(at, 16);
      char text[48];
      std::snprintf(text, sizeof text, " %8.8X-%4.4X-%4.4X-%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X%2.2X",
                    g[0] | g[1] << 8 | g[2] << 16 | unsigned(g[3]) << 24, g[4] | g[5] << 8, g[6] | g[7] << 8, g[8],
                    g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
      Line(Entry(streamOffset, at) + text);
    }
  }

  // #US and #Blob: entries of two bytes or more; a user string also shows its text.
  void Entries(uint32_t streamOffset, ByteView heap, bool userStrings) {
    Line(userStrings ? "  #US:" : "  #Blob:");
    uint64_t at = 0;
    while (at < heap.Size()) {
      auto e = MetadataTables::HeapEntryAt(heap, static_cast<uint32_t>(at));
      if (!e) return Error("the entry at " + f_.Hex8(at) + " runs past the heap");
      // Entries with under two data bytes get no line but are still stepped over.
      if (e->data.Size() >= 2) {
        std::string line = Entry(streamOffset, at);
        if (userStrings) {
          std::u16string units;
          // Little-endian UTF-16 code units; an odd final byte is left out.
          for (uint64_t i = 0; i + 1 < e->data.Size(); i += 2)
            units.push_back(static_cast<char16_t>(e->data.Base()[i] | e->data.Base()[i + 1] << 8));
          std::string text = Utf16ToUtf8(units);
          // More than 236 units are cut to 236 plus "<more>".
          if (units.size() > 236) text = Utf16ToUtf8(units.substr(0, 236)) + "<more>";
          line += " " + text;
        }
        Line(std::move(line));
      }
      // The next entry begins after this one's length header and data.
      at += e->headerSize + e->data.Size();
    }
  }

  void Tables(uint32_t streamOffset) {
    const TableStreamHeader& h = md_.TablesHeader();
    Line("  " + std::string(h.unoptimized ? "#-" : "#~") + ":");
    Line(h.unoptimized ? "      unoptimized" : "      optimized");
    Line("      Reserved:           " + f_.Hex8(h.reserved));
    Line("      MajorVersion:       " + f_.Hex2(h.majorVersion));
    Line("      MinorVersion:       " + f_.Hex2(h.minorVersion));
    Line("      HeapOffsetSizeFlag: " + f_.Hex2(h.heapSizes));
    // Bits 0x01, 0x02 and 0x04 choose four-byte indexes into the string, GUID and blob heaps; bits
    // 0x20 and 0x80 are only reported.
    Line(h.heapSizes & 0x01 ? "        String: 4 byte offset" : "        String: 2 byte offset");
    Line(h.heapSizes & 0x02 ? "        GUID:   4 byte offset" : "        GUID:   2 byte offset");
    Line(h.heapSizes & 0x04 ? "        Blob:   4 byte offset" : "        Blob:   2 byte offset");
    if (h.heapSizes & 0x20) Line("        Only Edit and Continue Changes");
    if (h.heapSizes & 0x80) Line("        Contains Items Marked For Deletion");
    Line("      Rid:                " + f_.Hex2(h.rid));
    char mask[64];
    std::snprintf(mask, sizeof mask, "%16.16llX", static_cast<unsigned long long>(h.validMask));
    Line("      ValidTables:        " + std::string(mask) + " (Count: " +
         std::to_string(__builtin_popcountll(h.validMask)) + ")");
    // Lists every set bit with its row count, including tables the schema does not know.
    for (int t = 0; t < kMaskBits; ++t) {
      if (!(h.validMask >> t & 1)) continue;
      Line("        " + TableLabel(t) + " - " + std::to_string(h.rowCounts[t]) + " Record(s)");
    }
    std::snprintf(mask, sizeof mask, "%16.16llX", static_cast<unsigned long long>(h.sortedMask));
    Line("      SortedTables:       " + std::string(mask));
    Line("      Data Offset: " + f_.Hex8(h.dataOffset));
    bool unknown = false;
    // Rows are dumped only for known tables; any unknown bits produce one summary line afterwards.
    for (int t = 0; t < kMaskBits; ++t) {
      if (!(h.validMask >> t & 1)) continue;
      if (t >= kKnownTables) {
        unknown = true;
        continue;
      }
      Table(static_cast<unsigned>(t), streamOffset);
    }
    if (unknown) Line("        ***Unknown***");
  }

  // Unknown tables are named by number, so bit 45 gives "Table 0x2D".
  static std::string TableLabel(int t) {
    if (t < kKnownTables) return TableName(static_cast<unsigned>(t));
    char s[24];
    std::snprintf(s, sizeof s, "Table 0x%2.2X", t);
    return s;
  }

  void Table(unsigned t, uint32_t streamOffset) {
    const TableLayout& l = md_.Layout(t);
    // The tables listed here show "none" instead of a token prefix; the others show the table
    // number in the top byte, so t = 2 gives 0x02000000.
    bool hasTokens = !(t == kFieldPtr || t == kMethodPtr || t == kParamPtr || t == kEventPtr || t == kPropertyPtr ||
                       t == kConstant || t == kFieldMarshal || t == kClassLayout || t == kFieldLayout ||
                       t == kEventMap || t == kPropertyMap || t == kMethodSemantics || t == kMethodImpl ||
                       t == kImplMap || t == kFieldRva || t == kEncLog || t == kEncMap || t == kAssemblyProcessor ||
                       t == kAssemblyOs || t == kAssemblyRefProcessor || t == kAssemblyRefOs || t == kNestedClass ||
                       t == kGenericParamConstraint);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "0x%8.8X", t << 24);
    Line("        " + std::string(TableName(t)) + " - " + (hasTokens ? prefix : "none") + " (" +
         std::to_string(md_.TablesHeader().rowCounts[t]) + (md_.IsSorted(t) ? " sorted" : "") + " records)");
    // The unchecked cell reads below rely on this check that every row lies inside the table
    // stream.
    if (!l.readable) return Error(std::string("the rows of ") + TableName(t) + " run past the table stream");
    const TableDef* def = TableSchema(t);
    for (uint32_t rid = 1; rid <= l.rows; ++rid) {
      // Row rid begins at l.offset + (rid - 1) * rowSize within the stream, so with rowSize 6, row
      // 3 is 12 bytes in.
      std::string line = "          (+" + f_.Hex8(streamOffset + l.offset + uint64_t{rid - 1} * l.rowSize) + ") " +
                         std::to_string(rid);
      for (unsigned c = 0; c < def->columnCount; ++c) {
        uint32_t v = md_.CellUnchecked(t, rid, c);
        line += " ";
        line += def->columns[c].label;
        line += ": ";
        // Four-byte columns print eight digits, all others four.
        line += l.columnSize[c] == 4 ? f_.Hex8(v) : f_.Hex4(v);
      }
      Line(std::move(line));
    }
  }

  const MetadataTables& md_;
  const common::NumberFormats& f_;
  std::vector<std::string>& out_;
};

}  // namespace

std::vector<std::string> BuildRawMetadataDumpOfRoot(platform::ByteView metadata, const common::NumberFormats& formats) {
  std::vector<std::string> lines;
  MetadataTables md;
  // Parse may stop partway; the dump still goes ahead when the root signature was read, and the
  // parse error is appended after everything reached.
  bool whole = md.Parse(metadata);
  // Without this signature nothing is dumped, only the parse error.
  if (md.Root().signature != 0x424A5342) {
    lines.push_back("No .NET metadata: " + md.Error());
    return lines;
  }
  RawDump dump(md, formats, lines);
  dump.Root();
  dump.Streams();
  if (!whole) dump.Error(md.Error());
  return lines;
}

std::vector<std::string> BuildRawMetadataDump(platform::ByteView file, const common::NumberFormats& formats) {
  std::string error;
  // Finds the metadata inside the file first; a file without it gives a single error line.
  auto image = FindClrImage(file, &error);
  if (!image) return {"No .NET metadata: " + error};
  return BuildRawMetadataDumpOfRoot(image->metadata, formats);
}

}  // namespace tarvex::dotnet
