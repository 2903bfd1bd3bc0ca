// The records behind debug entries that the classic renderers do not know: CodeView
// (RSDS, NB10) and the types after 9 whose layout is public.
#include <cstring>

#include "dumps/DebugEntry.h"
#include "dumps/DirectoryReader.h"
#include "dumps/ModernDumps.h"
#include "symbols/CodeViewRecord.h"

namespace tarvex::dumps {

using common::NumberFormats;
using detail::At;
using detail::Dec;
using detail::PadTo;
using detail::Reader;

namespace {

// Labels are padded to this width, so values start 24 characters after the offset prefix.
constexpr size_t kLabelColumn = 24;
// Number of bytes ByteRun puts on each line.
constexpr uint64_t kBytesPerLine = 16;

// "(+XX)  Label:   value", the offset two digits wide unless the record is larger.
std::string Labelled(const Reader& r, uint64_t offset, const std::string& label, const std::string& value) {
  // Records larger than 0xFF bytes get four offset digits, so every offset in them fits, e.g.
  // +0x01A4.
  const int width = r.In().size > 0xFF ? 4 : 2;
  return At(r.F(), offset, width) + ")  " + PadTo(label, kLabelColumn) + value;
}

std::string Why(const std::string& problem) { return "  (" + problem + ")"; }

// E.g. 0x1F gives "0000001F (31)" when Hex8 pads to eight digits.
std::string HexAndDecimal(const NumberFormats& f, uint32_t v) { return f.Hex8(v) + " (" + Dec(v) + ")"; }

// The count bytes from offset as upper-case hex pairs, 16 to a line; the first line
// carries the label. Stops where the file ends, with a line saying so.
void ByteRun(Reader& r, uint64_t offset, uint64_t count, const std::string& label) {
  // Continuation lines are indented by the width of the labelled prefix, so their bytes line up
  // under the first line's bytes.
  const std::string indent(Labelled(r, offset, label, "").size(), ' ');
  // E.g. a count of 20 gives one line of 16 bytes and one of 4; the run stops early once the
  // Reader is full.
  for (uint64_t done = 0; done < count && !r.Full(); done += kBytesPerLine) {
    std::string text;
    for (uint64_t i = done; i < count && i < done + kBytesPerLine; ++i) {
      auto b = r.Field<uint8_t>(offset + i);
      // When a byte cannot be read, the partial line so far is printed first, then the past-end
      // line, and nothing more.
      if (!b) {
        if (!text.empty()) r.Add((done == 0 ? Labelled(r, offset, label, "") : indent) + text);
        return void(r.Add(kPastEnd));
      }
      if (!text.empty()) text += ' ';
      text += detail::Printf("%02X", *b);
    }
    r.Add((done == 0 ? Labelled(r, offset, label, "") : indent) + text);
  }
}

// The NUL-terminated text at offset inside the record's size (and the file), cut at
// kMaxText; nullopt when no terminator comes first.
std::optional<std::string> RecordText(const Reader& r, uint64_t offset) {
  const DirectoryInput& in = r.In();
  // Rejects an offset outside the record, a record start beyond the view, or an offset at or past
  // the view's end; the order of the checks keeps the unsigned subtractions from wrapping.
  if (offset >= in.size || in.start > in.view.Size() || offset >= in.view.Size() - in.start) return std::nullopt;
  uint64_t room = in.size - offset;
  if (room > in.view.Size() - in.start - offset) room = in.view.Size() - in.start - offset;
  // The search room is the smallest of the record's rest, the file's rest and kMaxText.
  if (room > detail::kMaxText) room = detail::kMaxText;
  const char* text = reinterpret_cast<const char*>(in.view.Base() + in.start + offset);
  const void* nul = std::memchr(text, 0, room);
  // No NUL within the room, including a name longer than kMaxText, gives nullopt rather than a cut
  // string.
  if (!nul) return std::nullopt;
  return std::string(text, static_cast<const char*>(nul) - text);
}

// A fixed 32-bit field: its line, or a line saying why it cannot be read. False then.
bool Dword(Reader& r, uint64_t offset, const char* label, uint32_t& out) {
  // Two failures are told apart: the record is too short (a reason line naming the field) or the
  // file ends first (kPastEnd).
  if (offset + 4 > r.In().size) {
    r.Add(Why(std::string("the entry's data ends before ") + label));
    return false;
  }
  auto v = r.Field<uint32_t>(offset);
  if (!v) {
    r.Add(kPastEnd);
    return false;
  }
  out = *v;
  return true;
}

}  // namespace

void DumpCodeViewRecord(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  // The record's layout, path and any problem all come from ReadCodeViewRecord; this function only
  // lays out lines.
  auto read = symbols::ReadCodeViewRecord(in.view, in.start, in.size);
  // Without a record only the problem is shown.
  if (!read.record) return void(r.Add(Why(read.problem)));
  const symbols::CodeViewRecord& cv = *read.record;
  // RSDS: GUID at 4 (16 bytes), age at 20. Otherwise NB10: offset at 4, time stamp at 8, age at
  // 12.
  if (cv.format == symbols::CodeViewFormat::Rsds) {
    r.Add(Labelled(r, 0, "Signature:", "RSDS"));
    r.Add(Labelled(r, 4, "Guid:", symbols::GuidText(cv.guid)));
    r.Add(Labelled(r, 20, "Age:", HexAndDecimal(f, cv.age)));
  } else {
    r.Add(Labelled(r, 0, "Signature:", "NB10"));
    r.Add(Labelled(r, 4, "Offset:", f.Hex8(cv.offset)));
    r.Add(Labelled(r, 8, "TimeDateStamp:",
                   f.Hex8(cv.signature) + (cv.signature ? " (" + detail::Stamp(cv.signature) + ")" : "")));
    r.Add(Labelled(r, 12, "Age:", HexAndDecimal(f, cv.age)));
  }
  // The path's offset comes from the record, since it differs between the two formats.
  r.Add(Labelled(r, cv.pathOffset, "PdbFileName:", cv.path));
  // A problem can come with a readable record; it is shown after the fields.
  if (!read.problem.empty()) r.Add(Why(read.problem));
}

void DumpVcFeature(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  // Five consecutive 32-bit counters at offsets 0, 4, 8, 12 and 16, each labelled from this table
  // in order.
  static const char* const kCounters[5] = {"Pre-VC++ 11.00:", "C/C++:", "/GS:", "/sdl:", "guardN:"};
  Reader r(in, f, lines);
  for (uint64_t i = 0; i < 5; ++i) {
    uint32_t v;
    // The first counter that cannot be read ends the dump, after its reason line.
    if (!Dword(r, 4 * i, kCounters[i], v)) return;
    r.Add(Labelled(r, 4 * i, kCounters[i], HexAndDecimal(f, v)));
  }
}

void DumpPogo(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  uint32_t signature;
  if (!Dword(r, 0, "Signature", signature)) return;
  // Any other signature value is still shown, marked as unknown, and its contributions are listed
  // anyway.
  const char* name = signature == 0x4C544347 ? " (LTCG)"
                     : signature == 0x50475500 ? " (PGU)"
                     : signature == 0x50474900 ? " (PGI)"
                                               : " (unknown signature)";
  r.Add(Labelled(r, 0, "Signature:", f.Hex8(signature) + name));
  // Each column is as wide as a Hex8 value plus two spaces of gap.
  const size_t column = f.Hex8(0).size() + 2;
  // Width of the offset prefix alone (the empty label is padded to kLabelColumn, which is
  // subtracted again), so the header lines up with the rows.
  const std::string indent(Labelled(r, 0, "", "").size() - kLabelColumn, ' ');
  r.Add(indent + PadTo("RVA", column) + PadTo("Size", column) + "Name");
  // Each contribution: RVA, size and a name padded with NULs to four bytes.
  for (uint64_t at = 4; at < in.size && !r.Full();) {
    // A contribution needs at least 9 bytes: RVA, size and at least a terminating NUL.
    if (in.size - at < 9) return void(r.Add(Why("the data ends inside a contribution")));
    auto rva = r.Field<uint32_t>(at), size = r.Field<uint32_t>(at + 4);
    if (!rva || !size) return void(r.Add(kPastEnd));
    auto text = RecordText(r, at + 8);
    if (!text) {
      // Tells a file that ends inside the name apart from a name with no NUL before the record's
      // end.
      if (!r.Field<uint8_t>(at + 8)) return void(r.Add(kPastEnd));
      return void(r.Add(Why("a contribution's name runs past the end of the POGO data")));
    }
    r.Add(At(f, at, in.size > 0xFF ? 4 : 2) + ")  " + PadTo(f.Hex8(*rva), column) + PadTo(f.Hex8(*size), column) +
          *text);
    // The step covers the 8 bytes of RVA and size, the name and its NUL, rounded up to 4. E.g.
    // ".text": 8+5+1 = 14, (14+3)&~3 = 16.
    at += (8 + text->size() + 1 + 3) & ~uint64_t{3};
  }
}

void DumpRepro(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  uint32_t length;
  if (!Dword(r, 0, "HashLength", length)) return;
  r.Add(Labelled(r, 0, "HashLength:", HexAndDecimal(f, length)));
  // Dword has already shown that in.size is at least 4, so this cannot wrap.
  const uint64_t room = in.size - 4;
  // Only the bytes that lie inside the record are shown; a larger HashLength gets a note after
  // them.
  ByteRun(r, 4, length < room ? length : room, "Hash:");
  if (length > room) r.Add(Why("HashLength runs past the entry's data"));
}

void DumpEmbeddedPdb(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  uint32_t signature, size;
  if (!Dword(r, 0, "Signature", signature)) return;
  r.Add(Labelled(r, 0, "Signature:", f.Hex8(signature) + (signature == 0x4244504D ? " (MPDB)" : " (not MPDB)")));
  if (!Dword(r, 4, "UncompressedSize", size)) return;
  r.Add(Labelled(r, 4, "UncompressedSize:", HexAndDecimal(f, size)));
  // The second Dword read guarantees that in.size is at least 8, so the count cannot wrap.
  r.Add(Labelled(r, 8, "Compressed data:", Dec(static_cast<int64_t>(in.size - 8)) + " bytes (deflate)"));
}

void DumpPdbChecksum(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  auto algorithm = RecordText(r, 0);
  if (!algorithm) {
    if (!r.Field<uint8_t>(0)) return void(r.Add(kPastEnd));
    return void(r.Add(Why("the algorithm name runs past the entry's data")));
  }
  r.Add(Labelled(r, 0, "Algorithm:", *algorithm));
  // RecordText found the NUL inside the record, so at is at most in.size and the subtraction below
  // stays non-negative; a zero-byte checksum prints no lines.
  const uint64_t at = algorithm->size() + 1;
  ByteRun(r, at, in.size - at, "Checksum:");
}

void DumpExDllCharacteristics(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kFlags[] = {{0x01, "CET_COMPAT"},
                {0x02, "CET_COMPAT_STRICT_MODE"},
                {0x04, "CET_SET_CONTEXT_IP_VALIDATION_RELAXED_MODE"},
                {0x08, "CET_DYNAMIC_APIS_ALLOW_IN_PROC"},
                {0x10, "CET_RESERVED_1"},
                {0x20, "CET_RESERVED_2"},
                {0x40, "FORWARD_CFI_COMPAT"},
                {0x80, "HOTPATCH_COMPATIBLE"}};
  Reader r(in, f, lines);
  uint32_t v;
  if (!Dword(r, 0, "ExDllCharacteristics", v)) return;
  r.Add(Labelled(r, 0, "ExDllCharacteristics:", f.Hex8(v)));
  const std::string indent(Labelled(r, 0, "", "").size(), ' ');
  // Collects every bit the table names, so any bit outside them is reported once, together with
  // the others, as unknown.
  uint32_t known = 0;
  for (const auto& flag : kFlags) {
    known |= flag.bit;
    if (v & flag.bit) r.Add(indent + flag.name);
  }
  if (v & ~known) r.Add(indent + "unknown bits " + f.Hex8(v & ~known));
}

// Gives the Structure-view renderer for each structure type listed, and nullptr for any other
// type.
DirectoryRenderer ModernRendererFor(uint8_t structureType) {
  switch (structureType) {
    case image::StructCodeView: return DumpCodeViewRecord;
    case image::StructDebugVcFeature: return DumpVcFeature;
    case image::StructDebugPogo: return DumpPogo;
    case image::StructDebugRepro: return DumpRepro;
    case image::StructDebugEmbeddedPdb: return DumpEmbeddedPdb;
    case image::StructDebugPdbChecksum: return DumpPdbChecksum;
    case image::StructDebugExDllCharacteristics: return DumpExDllCharacteristics;
    case image::StructRichHeader: return DumpRichHeader;
    default: return nullptr;
  }
}

namespace {

// Maps a structure type to the debug directory entry type it is found under; any type not listed,
// such as ExDllCharacteristics, maps to 20.
uint32_t DebugTypeOfStructure(uint8_t structureType) {
  switch (structureType) {
    case image::StructDebugVcFeature: return 12;
    case image::StructDebugPogo: return 13;
    case image::StructDebugRepro: return 16;
    case image::StructDebugEmbeddedPdb: return 17;
    case image::StructDebugPdbChecksum: return 19;
    default: return 20;
  }
}

}  // namespace

// Returns nullptr on success, with offset and size set; otherwise returns a message and leaves
// them unchanged.
const char* LocateModernStructure(platform::ByteView view, bool sectionMapped, const image::NodeData& d,
                                  uint64_t& offset, uint64_t& size) {
  const uint8_t type = d.StructureType;
  if (type == image::StructCodeView || type == image::StructRichHeader) {
    offset = d.NodeHelper;
    // CodeView and Rich header nodes carry their own place; a negative or zero ItemSize becomes
    // size 0.
    size = d.ItemSize > 0 ? static_cast<uint64_t>(d.ItemSize) : 0;
    return nullptr;
  }
  // Types outside the debug-record range cannot be looked up in the debug directory.
  if (type < image::StructDebugVcFeature || type > image::StructDebugExDllCharacteristics)
    return "StructureType is not recognized";
  auto entry = FindDebugDirectoryEntry(view, sectionMapped, DebugTypeOfStructure(type));
  if (!entry) return "iddP is NULL";
  // Where the data lies depends on sectionMapped, so the same entry can have a place in one layout
  // and none in the other.
  auto at = symbols::DebugDataOffset(*entry, sectionMapped);
  if (!at) return "the debug entry's data has no place in the file";
  offset = *at;
  size = entry->SizeOfData;
  return nullptr;
}

}  // namespace tarvex::dumps
