// The flattened resource tree (ordinals 17 to 20).
#include <cstdio>
#include <cstring>

#include "imagehelpers/ImageHelpers.h"
#include "imagehelpers/ImageModel.h"

using namespace corvane;
namespace pe = platform::pe;

namespace {

// Names of the predefined type IDs 0 to 16, indexed by ID; larger IDs are printed as numbers.
constexpr const char* kPredefinedTypes[17] = {
    "???_0", "CURSOR",       "BITMAP", "ICON",          "MENU",   "DIALOG", "STRING",     "FONTDIR", "FONT",
    "ACCELERATORS", "RCDATA", "MESSAGETABLE", "GROUP_CURSOR", "???_13", "GROUP_ICON", "???_15", "VERSION"};

// The block grows past its first 10000 records; a looping or absurd tree stops at
// this many so that memory stays bounded. The last record is always the all-zero end.
constexpr uint64_t kMaxRecords = 1u << 18;
// Directories may share or loop back into subdirectories; bound the entries visited.
constexpr uint64_t kMaxVisits = 1u << 22;

// The image view and the offset of the root directory. Every offset inside the resource tree, name
// offsets included, is relative to base.
struct ResourceRoot {
  platform::ByteView view;
  uint64_t base = 0;  // offset of the root directory
};

// mappedAsImage is handed to the platform directory lookup. The root must hold a whole
// ResourceDirectory inside the view.
std::optional<ResourceRoot> OpenResources(const void* image, bool mappedAsImage) {
  auto img = OpenPe(image);
  if (!img) return std::nullopt;
  uint32_t size = 0;
  const uint8_t* p =
      platform::ImageDirectoryEntryToData(img->view, img->headers, mappedAsImage, pe::kDirResource, &size);
  if (!p || !img->view.Contains(p, sizeof(pe::ResourceDirectory))) return std::nullopt;
  return ResourceRoot{img->view, img->view.OffsetOf(p)};
}

// The counted UTF-16 name at offset (relative to the root), in the ANSI code page
// (Latin-1 here; other characters become '?'), cut to max characters.
std::string ResourceName(const ResourceRoot& r, uint32_t offset, size_t max) {
  // The high bit of a name field only marks it as a name, so it is masked off before base is
  // added.
  uint64_t at = r.base + (offset & 0x7FFFFFFFu);
  uint16_t length = 0;
  if (!r.view.Read(at, length)) return {};
  std::string s;
  // length counts UTF-16 units; reading stops early at the end of the view.
  for (uint32_t i = 0; i < length && s.size() < max; ++i) {
    uint16_t c = 0;
    if (!r.view.Read(at + 2 + uint64_t{i} * 2, c)) break;
    s.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  }
  return s;
}

// Flattens the tree into one heap array in walk order. Each level-1 entry gets a Level 1 record,
// followed by one Level 0 record for each level-3 entry beneath it. Level-2 entries add no record
// of their own but pass their ID and text down.
class ResourceWalker {
 public:
  ResourceWalker(const ResourceRoot& root, CvHeap* heap) : root_(root), heap_(heap) {}

  // Starts with CORVANE_RESOURCE_BLOCK_RECORDS zeroed records. It returns the current block,
  // possibly a larger replacement, and returns null only when this first allocation fails.
  CvResourceRecord* Run() {
    capacity_ = CORVANE_RESOURCE_BLOCK_RECORDS;
    block_ = static_cast<CvResourceRecord*>(HeapAllocZero(heap_, capacity_ * sizeof(CvResourceRecord)));
    if (!block_) return nullptr;
    WalkDirectory(root_.base, 1, 0, {});
    return block_;
  }

 private:
  const pe::ResourceDirectory* Directory(uint64_t offset) const {
    return root_.view.At<pe::ResourceDirectory>(offset);
  }

  // Level 1 records get the counts of the type's subdirectory; Level 0 records get those of the
  // directory holding the language entry.
  static void CopyDirectory(CvResourceRecord& r, const pe::ResourceDirectory* d) {
    if (!d) return;
    r.Characteristics = d->Characteristics;
    r.TimeDateStamp = d->TimeDateStamp;
    r.MajorVersion = d->MajorVersion;
    r.MinorVersion = d->MinorVersion;
    r.NumberOfNamedEntries = d->NumberOfNamedEntries;
    r.NumberOfIdEntries = d->NumberOfIdEntries;
  }

  // Room for one more record before the terminating one; grows the block.
  CvResourceRecord* Next() {
    if (full_) return nullptr;
    // used_ + 1 keeps one record free, so the final zero record is never handed out. Example: with
    // capacity 4, records 0 to 2 are given out; the fourth request doubles the block to 8 and
    // copies the 3 used records.
    if (used_ + 1 >= capacity_) {
      uint64_t grown = capacity_ * 2;
      if (grown > kMaxRecords) grown = kMaxRecords;
      // At the kMaxRecords ceiling no growth is possible, and full_ then ends the whole walk.
      if (used_ + 1 >= grown) {
        full_ = true;
        return nullptr;
      }
      auto* bigger = static_cast<CvResourceRecord*>(HeapAllocZero(heap_, grown * sizeof(CvResourceRecord)));
      if (!bigger) {
        full_ = true;
        return nullptr;
      }
      // Only the used records are copied; the rest of the new block is already zero.
      std::memcpy(bigger, block_, used_ * sizeof(CvResourceRecord));
      block_ = bigger;
      capacity_ = grown;
    }
    return &block_[used_++];
  }

  void WalkDirectory(uint64_t offset, int level, uint32_t itemId, const std::string& itemName) {
    const pe::ResourceDirectory* d = Directory(offset);
    if (!d) return;
    // Named entries come first in the table, then ID entries; one loop over 8-byte entries covers
    // both.
    uint32_t entries = uint32_t{d->NumberOfNamedEntries} + d->NumberOfIdEntries;
    for (uint32_t i = 0; i < entries && !full_; ++i) {
      const auto* e = root_.view.At<pe::ResourceDirectoryEntry>(offset + sizeof(pe::ResourceDirectory) + uint64_t{i} * 8);
      if (!e) return;  // the count lies: stop at the end of the view
      // The count spans the whole walk, so a cycle ends after kMaxVisits entries and marks the
      // block full.
      if (++visits_ > kMaxVisits) {
        full_ = true;
        return;
      }
      bool named = (e->Name & 0x80000000u) != 0;
      bool isDirectory = (e->OffsetToData & 0x80000000u) != 0;
      // child is the subdirectory or data entry that this entry points at, with the directory flag
      // masked off.
      uint64_t child = root_.base + (e->OffsetToData & 0x7FFFFFFFu);
      if (level == 1) {
        CvResourceRecord* r = Next();
        if (!r) return;
        // A named type is stored as Type -1, and the records beneath it inherit that value through
        // currentType_.
        currentType_ = named ? -1 : static_cast<int32_t>(e->Name & 0xFFFF);
        std::string text;
        // Type names are cut at 63 characters and item names at 127. For example, ID 3 gives ICON
        // and ID 24 gives 24.
        if (named) text = ResourceName(root_, e->Name, 63);
        else if (currentType_ <= 16) text = kPredefinedTypes[currentType_];
        else text = std::to_string(currentType_);
        r->Type = currentType_;
        r->Level = 1;
        r->Text = HeapString(heap_, text);
        // A type entry that points straight at data still gets its record, but no counts and no
        // children.
        if (isDirectory) {
          CopyDirectory(*r, Directory(child));
          WalkDirectory(child, 2, 0, {});
        }
      } else if (level == 2) {
        // Data entries found at the name level are skipped.
        if (!isDirectory) continue;
        // Named items carry NameId 0, so only the text tells them apart.
        uint32_t id = named ? 0 : (e->Name & 0xFFFF);
        std::string name = named ? ResourceName(root_, e->Name, 127) : std::to_string(id);
        WalkDirectory(child, 3, id, name);
      } else {
        // Each level-3 entry yields one record carrying the item ID and text passed down from
        // level 2.
        CvResourceRecord* r = Next();
        if (!r) return;
        r->Type = currentType_;
        r->NameId = itemId;
        r->Text = HeapString(heap_, itemName);
        r->Level = 0;
        CopyDirectory(*r, d);
        if (!isDirectory) {
          // The data fields stay zero when the entry is a further directory or its data entry lies
          // outside the view.
          if (const auto* data = root_.view.At<pe::ResourceDataEntry>(child)) {
            // DataRva is stored as found and is not translated to an offset.
            r->DataRva = data->OffsetToData;
            r->DataSize = data->Size;
            r->CodePage = data->CodePage;
          }
        }
      }
    }
  }

  ResourceRoot root_;
  CvHeap* heap_;
  CvResourceRecord* block_ = nullptr;
  uint64_t capacity_ = 0, used_ = 0, visits_ = 0;
  bool full_ = false;
  int32_t currentType_ = 0;
};

}  // namespace

extern "C" {

// Counts without walking the tree. It adds 2 for each named root entry, then, for each of the
// first NumberOfIdEntries root entries, 1 plus the entry count of the directory that entry points
// at (or 1 when that directory is unreadable). Example: no named entries and two ID entries
// pointing at directories of 3 and 1 entries give 4 + 2 = 6.
uint32_t CvGetResourceCount(const void* image, int mappedAsImage) {
  auto root = OpenResources(image, mappedAsImage != 0);
  if (!root) return 0;
  // OpenResources has already checked that a whole directory lies here, so d is not null.
  const auto* d = root->view.At<pe::ResourceDirectory>(root->base);
  uint32_t named = d->NumberOfNamedEntries, ids = d->NumberOfIdEntries;
  uint64_t total = 2ull * named;
  if (ids == 0) return static_cast<uint32_t>(total);
  for (uint32_t i = 0; i < ids; ++i) {
    const auto* e = root->view.At<pe::ResourceDirectoryEntry>(root->base + sizeof(pe::ResourceDirectory) + i * 8ull);
    if (!e) break;
    const auto* sub = root->view.At<pe::ResourceDirectory>(root->base + (e->OffsetToData & 0x7FFFFFFFu));
    total += sub ? uint64_t{sub->NumberOfNamedEntries} + sub->NumberOfIdEntries + 1 : 1;
  }
  // The 64-bit total is clamped to 32 bits rather than wrapped.
  return static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

// Returns null on a non-PE image, a missing or unreadable resource directory, or a failed first
// allocation.
CvResourceRecord* CvGetResourceList(const void* image, CvHeap* heap, int mappedAsImage) {
  auto root = OpenResources(image, mappedAsImage != 0);
  if (!root) return nullptr;
  return ResourceWalker(*root, heap).Run();
}

uint32_t CvGetResourceCountFile(const void* image) { return CvGetResourceCount(image, 0); }
CvResourceRecord* CvGetResourceListFile(const void* image, CvHeap* heap) { return CvGetResourceList(image, heap, 0); }

}  // extern "C"
