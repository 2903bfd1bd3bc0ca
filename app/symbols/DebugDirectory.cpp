/*
 * Finds where debug directory entries lie in two layouts. A separate debug file, known by its
 * leading signature, keeps its directory after its header, section table and exported names. A PE
 * image has a debug data directory whose RVA is translated to an offset in the view. Entries are
 * then copied out whole, up to the directory size, the end of the view or a caller's limit. Two
 * fixed tables map a debug entry type to its tree name and to its node structure type.
 */
#include "symbols/DebugDirectory.h"

#include "image/ImageHeaders.h"

namespace tarvex::symbols {

namespace pe = platform::pe;

std::optional<DebugDirectorySpan> LocateDebugDirectory(platform::ByteView image, bool sectionMapped) {
  uint16_t signature = 0;
  if (image.Read(0, signature) && signature == pe::kSeparateDebugSignature) {
    const auto* d = image.At<pe::SeparateDebugHeader>(0);
    if (!d || d->DebugDirectorySize == 0) return std::nullopt;
    // The directory follows the header, NumberOfSections section headers and the exported names.
    // Widening to 64 bits keeps a large section count from wrapping; for example, 3 sections place
    // it at the header size plus three section headers plus ExportedNamesSize.
    return DebugDirectorySpan{sizeof(pe::SeparateDebugHeader) +
                                  uint64_t{d->NumberOfSections} * sizeof(pe::SectionHeader) + d->ExportedNamesSize,
                              d->DebugDirectorySize};
  }
  auto h = platform::ReadPeHeaders(image);
  if (!h) return std::nullopt;
  const pe::DataDirectory* dir = platform::DataDirectoryOf(image, *h, pe::kDirDebug);
  if (!dir) return std::nullopt;
  // The RVA is translated according to whether the view is laid out as loaded or as the file.
  auto off = image::RvaToOffset(image, sectionMapped, dir->VirtualAddress);
  if (!off) return std::nullopt;
  return DebugDirectorySpan{*off, dir->Size};
}

std::vector<pe::DebugDirectory> DebugDirectoryEntries(platform::ByteView image, bool sectionMapped,
                                                      size_t maxEntries) {
  std::vector<pe::DebugDirectory> entries;
  auto span = LocateDebugDirectory(image, sectionMapped);
  if (!span) return entries;
  // Only whole entries inside size are taken: a size of two and a half entries yields two.
  for (uint64_t at = 0; at + sizeof(pe::DebugDirectory) <= span->size && entries.size() < maxEntries;
       at += sizeof(pe::DebugDirectory)) {
    const auto* e = image.At<pe::DebugDirectory>(span->offset + at);
    // An entry that the view cannot hold ends the list, keeping the entries before it.
    if (!e) break;
    entries.push_back(*e);
  }
  return entries;
}

// Slots 15 and 18 are null, so those types, like any type from 21 up, get the "Unknown (n)" form.
// A value is always returned, never nullopt.
std::optional<std::string> DebugTypeName(uint32_t type) {
  static const char* const kNames[21] = {"Unknown",
                                         "COFF",
                                         "CodeView",
                                         "FPO",
                                         "Misc.",
                                         "Exception",
                                         "Fixup",
                                         "OMAP to source",
                                         "OMAP from source",
                                         "Borland",
                                         "Reserved",
                                         "CLSID",
                                         "VC_FEATURE",
                                         "POGO",
                                         "ILTCG",
                                         nullptr,
                                         "REPRO",
                                         "Embedded Portable PDB",
                                         nullptr,
                                         "PDB checksum",
                                         "EX_DLLCHARACTERISTICS"};
  if (type < 21 && kNames[type]) return std::string(kNames[type]);
  return "Unknown (" + std::to_string(type) + ")";
}

// Types without a case, such as 2 or 5, have no structure node and get 0.
uint8_t DebugEntryStructureType(uint32_t type) {
  switch (type) {
    case 1: return 35;
    case 3: return 37;
    case 4: return 38;
    case 7: return 39;
    case 8: return 40;
    case 12: return 51;
    case 13: return 52;
    case 16: return 53;
    case 17: return 54;
    case 19: return 55;
    case 20: return 56;
    default: return 0;
  }
}

}  // namespace tarvex::symbols
