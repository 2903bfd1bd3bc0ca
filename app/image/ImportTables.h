// Readers of the import and delay-load import tables, shared by the Imports subtree
// and the import address table list. Every walk ends at the end of the
// mapped bytes, so a lying table cannot run away.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "image/ImageHeaders.h"

namespace tarvex::image {

struct ImportDescriptorInfo {
  pe::ImportDescriptor header{};
  uint64_t offset = 0;              // where the descriptor lies in the image
  std::optional<std::string> name;  // nullopt when the Name RVA does not translate
};

enum class ImportWalk {
  // The tree's walk: the first descriptor, then on while the next one has a
  // non-zero OriginalFirstThunk or Name.
  OftOrName,
  // The address list's walk: while OriginalFirstThunk or FirstThunk is non-zero and
  // Name is non-zero.
  ThunkAndName,
};

// The descriptors of data directory 1 (of the image's own optional-header form).
std::vector<ImportDescriptorInfo> ReadImportDescriptors(ByteView image, bool sectionMapped, ImportWalk walk);

struct ThunkEntry {
  bool byOrdinal = false;
  int32_t ordinal = 0;              // the entry with its top bit cleared, as "%d" prints it
  uint16_t hint = 0;                // the hint word, or the ordinal's low 16 bits
  std::optional<std::string> name;  // nullopt when the hint/name entry cannot be read
};

// The entries of a thunk table from tableRva up to the first zero entry (32-bit
// entries for PE32, 64-bit for PE32+). Empty when the table does not translate.
// With visited, the walk also stops at an entry already read by an earlier walk
// (whose entries from there on were collected then) and records the entries it
// reads: a hostile file with thousands of overlapping tables is read once. With
// budget, each entry read counts it down and the walk stops at 0.
std::vector<ThunkEntry> ReadThunks(ByteView image, bool sectionMapped, uint32_t tableRva, bool is64,
                                   std::unordered_set<uint64_t>* visited = nullptr, uint64_t* budget = nullptr);

// The budget of entries for all the walks over one image: as many as the image
// holds slots, so that overlapping tables (a real loader accepts them) cannot turn
// a megabyte into billions of entries.
inline uint64_t ThunkBudget(ByteView image, bool is64) { return image.Size() / (is64 ? 8 : 4) + 1; }

struct DelayDescriptorInfo {
  pe::DelayImportDescriptor header{};
  bool rvaBased = false;  // Attributes = 1: the fields are RVAs, else VAs
  std::string name;
};

// The delay-load descriptors of data directory 13 up to the one whose DllNameRVA is
// 0; descriptors whose name cannot be read are left out.
std::vector<DelayDescriptorInfo> ReadDelayDescriptors(ByteView image);

struct DelaySlot {
  uint64_t addressEntry = 0;  // the import address table entry (a VA)
  bool byOrdinal = false;
  int32_t ordinal = 0;
  std::optional<std::string> name;  // from the name table entry, at most maxName characters
};

// The import address table and the import name table of one descriptor, walked
// in parallel until either entry is 0.
std::vector<DelaySlot> ReadDelaySlots(ByteView image, const DelayDescriptorInfo& d, bool is64, size_t maxName,
                                      uint64_t* budget = nullptr);

}  // namespace tarvex::image
