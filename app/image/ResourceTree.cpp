// The resource subtree of the image tree.
#include <map>

#include "common/Corvane.h"
#include "common/QueryHeap.h"
#include "image/ImageTree.h"

namespace tarvex::image {

namespace {

// One row of the known-type table: a numeric resource type id, the label its group node shows, and
// the view flags, structure id and picture that each item of that type is given.
struct KnownType {
  int32_t id;
  const char* label;
  uint8_t viewFlags;
  uint8_t structure;
  int picture;
};

// FindKnown searches this table linearly. A type id that is not listed (13, 15, 18 or 23, for
// example) is handled as a custom type.
constexpr KnownType kKnownTypes[] = {
    {1, "CURSOR", 0x2F, StructResCursor, 2},
    {2, "BITMAP", 0x2F, StructResBitmap, 3},
    {3, "ICON", 0x2F, StructResIcon, 6},
    {4, "MENU", 0x0F, StructResMenu, 4},
    {5, "DIALOG", 0x2F, StructResDialog, 1},
    {6, "STRING", 0x0F, StructResStringTable, 7},
    {7, "FONTDIR", 0x0F, StructResFontDir, 10},
    {8, "FONT", 0x0F, StructResFont, 5},
    {9, "ACCELERATOR", 0x0F, StructResAccelerator, 0},
    {10, "RCDATA", 0x07, 0, 5},
    {11, "MESSAGETABLE", 0x0F, StructResMessageTable, 10},
    {12, "GROUPCURSOR", 0x2F, StructResGroupCursor, 2},
    {14, "GROUPICON", 0x2F, StructResGroupIcon, 6},
    {16, "VERSION", 0x0F, StructResVersion, 8},
    {17, "DLGINCLUDE", 0x07, 0, 5},
    {19, "PLUGPLAY", 0x07, 0, 5},
    {20, "VXD", 0x07, 0, 5},
    {21, "ANICURSOR", 0x07, 0, 5},
    {22, "ANIICON", 0x27, 0, 5},
};

// Only the first 16 unknown level-1 types get a group node. Later ones add no node and leave
// current unchanged.
constexpr int kMaxCustomGroups = 16;
constexpr int kCustomPicture = 5;
// Items of this type id always get flags 0xA7, without a look at their data.
constexpr int32_t kManifestType = 24;

// Returns nullptr for any id not in kKnownTypes. Callers then treat the record as a custom type.
const KnownType* FindKnown(int32_t id) {
  for (const auto& k : kKnownTypes)
    if (k.id == id) return &k;
  return nullptr;
}

// The record list has no count. It ends at a record whose fields are all zero and whose Text is
// null, and the walk below stops there.
bool IsEndRecord(const CvResourceRecord& r) {
  return r.Type == 0 && r.NameId == 0 && r.Text == nullptr && r.DataRva == 0 && r.DataSize == 0;
}

}  // namespace

void ImageTree::BuildResourceTree(TreeNode* parent) {
  // Both entry points are resolved once, on the first call, and kept in statics.
  static const auto count = CorvaneFn<CvGetResourceCountFn>(CvOrdGetResourceCount);
  static const auto list = CorvaneFn<CvGetResourceListFn>(CvOrdGetResourceList);
  ByteView image = source_.ImageView();
  // An image without resources gets no "Resources" node at all.
  if (count(image.Base(), 0) == 0) return;
  common::QueryHeap heap;
  // The records, and the Text strings they point to, live in heap. heap is destroyed when this
  // method returns, so every string is copied into a std::string before it is used.
  const CvResourceRecord* records = list(image.Base(), heap.Heap(), 0);
  if (!records) return;
  TreeNode* resources = tree_.Add(parent, "Resources", MakeNodeData(NodeResources));
  // A known type that appears again at level 1 replaces its earlier entry here. Later items of
  // that type then go to the newest group.
  std::map<int32_t, TreeNode*> knownGroups;  // the latest group of each known type id
  TreeNode* current = nullptr;
  int customGroups = 0;
  // The index i of each record goes into its node's data. The memory dump's resource case walks
  // the same list to that index to find the record again.
  for (uint32_t i = 0; !IsEndRecord(records[i]); ++i) {
    const CvResourceRecord& r = records[i];
    std::string text = r.Text ? r.Text : "";
    const KnownType* known = FindKnown(r.Type);
    // A level-1 record opens a type group. Every other level is an item that is placed under a
    // group.
    if (r.Level == 1) {
      if (known) {
        current = tree_.Add(resources, known->label, MakeNodeData(NodeResourceGroup, PackFlags(0x01, 0), 0, i));
        knownGroups[r.Type] = current;
      } else if (customGroups < kMaxCustomGroups) {
        ++customGroups;
        current = tree_.Add(resources, "\"" + text + "\"", MakeNodeData(NodeResourceGroup, PackFlags(0x01, 0), 0, i));
      }
      continue;
    }
    // An item without text is labelled by its number: NameId 101 with no Text shows "101".
    std::string label = text.empty() ? std::to_string(r.NameId) : text;
    // A known-type item goes under the latest group of its own type id, which need not be current.
    // An item whose type has no group yet is dropped.
    if (known) {
      auto group = knownGroups.find(r.Type);
      if (group == knownGroups.end()) continue;
      TreeNode* item =
          tree_.Add(group->second, label, MakeNodeData(NodeResourceItem, known->viewFlags, known->structure, i));
      item->Picture = known->picture;
      continue;
    }
    // A custom item goes under the group most recently opened, of either kind. Before any group
    // exists, it is dropped.
    if (!current) continue;
    uint8_t flags = 0x27;
    // A manifest is XML, whatever script its texts are written in.
    if (r.Type == kManifestType) {
      flags = 0xA7;
    } else if (!text.empty()) {
      // A named custom item is marked as text only when its data maps into the image, is
      // non-empty, lies inside the view and passes IsTextData. Otherwise it keeps 0x27.
      auto off = RvaToOffset(image, true, r.DataRva);
      if (off && r.DataSize && image.Contains(*off, r.DataSize) && IsTextData(ByteView(image.Base() + *off, r.DataSize)))
        flags = 0xA7;
    }
    TreeNode* item = tree_.Add(current, label, MakeNodeData(NodeResourceItem, flags, 0, i));
    item->Picture = kCustomPicture;
  }
}

}  // namespace tarvex::image
