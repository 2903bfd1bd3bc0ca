/*
 * Finds and parses the CodeView debug record that links an image to its PDB file.
 * ReadImageCodeViewRecord picks the first CodeView debug directory entry with data,
 * DebugDataOffset chooses where its data starts, and ReadCodeViewRecord checks the RSDS or NB10
 * signature, copies the fixed fields and reads the path up to its terminator. The path is clipped
 * by the entry's size, the file's end and kMaxPdbPath, and a clipped path comes back with both the
 * text and a problem. GuidText formats an RSDS GUID in braces.
 */
#include "symbols/CodeViewRecord.h"

#include <cstdio>
#include <cstring>

#include "symbols/DebugDirectory.h"

namespace tarvex::symbols {

namespace {

// The path follows the 4-byte signature, the 16-byte GUID and the 4-byte age.
constexpr uint64_t kRsdsPathAt = 24;
// The path follows the 4-byte signature, the offset, the signature value and the age, 4 bytes
// each.
constexpr uint64_t kNb10PathAt = 16;

}  // namespace

CodeViewRead ReadCodeViewRecord(platform::ByteView view, uint64_t offset, uint64_t size) {
  CodeViewRead out;
  char magic[4];
  if (size < 4) {
    out.problem = "the CodeView data is shorter than its signature";
    return out;
  }
  if (!view.Contains(offset, 4)) {
    out.problem = "the CodeView data lies past the end of the file";
    return out;
  }
  std::memcpy(magic, view.Ptr(offset, 4), 4);
  CodeViewRecord r;
  uint64_t pathAt = 0;
  if (std::memcmp(magic, "RSDS", 4) == 0) {
    r.format = CodeViewFormat::Rsds;
    pathAt = kRsdsPathAt;
  } else if (std::memcmp(magic, "NB10", 4) == 0) {
    r.format = CodeViewFormat::Nb10;
    pathAt = kNb10PathAt;
  } else {
    out.problem = "the CodeView signature is neither RSDS nor NB10";
    return out;
  }
  // Both the declared size and the file must hold the fixed fields before they are copied.
  if (size < pathAt || !view.Contains(offset, pathAt)) {
    out.problem = size < pathAt ? "the CodeView data is shorter than its fixed fields"
                                : "the CodeView data runs past the end of the file";
    return out;
  }
  const uint8_t* p = view.Ptr(offset, pathAt);
  if (r.format == CodeViewFormat::Rsds) {
    std::memcpy(r.guid.data(), p + 4, 16);
    std::memcpy(&r.age, p + 20, 4);
  } else {
    std::memcpy(&r.offset, p + 4, 4);
    std::memcpy(&r.signature, p + 8, 4);
    std::memcpy(&r.age, p + 12, 4);
  }
  // The path ends at its terminator, the entry's data, the end of the file or the cap.
  r.pathOffset = pathAt;
  // Room starts as the entry's bytes after the fixed fields. With size 100 and RSDS, room is 76;
  // if only 50 bytes of file lie past the path start, it drops to 50 and the result counts as cut
  // by the file.
  uint64_t room = size - pathAt;
  // Cannot wrap, because Contains(offset, pathAt) passed above.
  const uint64_t inFile = view.Size() - offset - pathAt;
  const bool fileCut = inFile < room;
  if (fileCut) room = inFile;
  const bool capped = room > kMaxPdbPath;
  if (capped) room = kMaxPdbPath;
  const char* text = reinterpret_cast<const char*>(view.Base() + offset + pathAt);
  // With no room the path is empty and counts as unterminated.
  const void* nul = room ? std::memchr(text, 0, room) : nullptr;
  if (nul) {
    r.path.assign(text, static_cast<const char*>(nul) - text);
  } else {
    // Without a terminator the clipped bytes are still returned. pathUnterminated is set together
    // with a problem naming which limit came first: the file, then the cap, then the entry's size.
    r.path.assign(text, room);
    r.pathUnterminated = true;
    out.problem = fileCut   ? "the PDB path runs past the end of the file"
                  : capped  ? "the PDB path is longer than any file system takes"
                            : "the PDB path runs past the end of the CodeView data";
  }
  out.record = std::move(r);
  return out;
}

std::optional<uint64_t> DebugDataOffset(const platform::pe::DebugDirectory& entry, bool sectionMapped) {
  // sectionMapped picks PointerToRawData, otherwise AddressOfRawData. A zero in the chosen field
  // means the entry has no data to read.
  const uint32_t at = sectionMapped ? entry.PointerToRawData : entry.AddressOfRawData;
  if (at == 0) return std::nullopt;
  return at;
}

CodeViewRead ReadImageCodeViewRecord(platform::ByteView image, bool sectionMapped) {
  constexpr size_t kMaxEntries = 4096;
  for (const auto& e : DebugDirectoryEntries(image, sectionMapped, kMaxEntries)) {
    // Type 2 is the CodeView debug type. Entries with no data are skipped, and only the first
    // remaining CodeView entry is read.
    if (e.Type != 2 || e.SizeOfData == 0) continue;
    auto at = DebugDataOffset(e, sectionMapped);
    // Stops at this entry rather than trying a later CodeView entry.
    if (!at) return {std::nullopt, "the CodeView entry has no data in the file"};
    return ReadCodeViewRecord(image, *at, e.SizeOfData);
  }
  return {std::nullopt, "the image has no CodeView entry"};
}

std::string GuidText(const std::array<uint8_t, 16>& g) {
  uint32_t d1;
  uint16_t d2, d3;
  // The first three GUID groups are read as integers in host byte order; the last eight bytes are
  // printed as stored.
  std::memcpy(&d1, g.data(), 4);
  std::memcpy(&d2, g.data() + 4, 2);
  std::memcpy(&d3, g.data() + 6, 2);
  // The braced GUID text is 38 characters, so 40 bytes hold it with its terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", d1, d2, d3, g[8], g[9], g[10],
                g[11], g[12], g[13], g[14], g[15]);
  return text;
}

}  // namespace tarvex::symbols
