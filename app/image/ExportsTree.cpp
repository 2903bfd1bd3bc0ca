// The "Exports" subtree.
#include <algorithm>
#include <cstdio>

#include "common/Corvane.h"
#include "common/LabelText.h"
#include "common/QueryHeap.h"
#include "image/ImageTree.h"
#include "image/PeRead.h"
#include "platform/Undecorate.h"

namespace tarvex::image {

namespace {

// Labels are cut to this many bytes after control bytes are escaped.
constexpr size_t kMaxLabel = 255;
constexpr size_t kUndecorateBuffer = 4096;
// Upper bound on the bytes read for a forwarder's target text.
constexpr size_t kMaxForwardText = 4096;

// Keeps the RVA beside the label so sorting can use it as key or tie-break.
struct TSortedItem {
  std::string text;
  NodeData data;
  uint32_t rva;
};

std::string Printf(const char* format, const std::string& a, uint32_t ordinal) {
  int value = static_cast<int>(ordinal);
  // Leaves room for the string argument plus 64 bytes for the format text and ordinal; a negative
  // snprintf result leaves an empty string.
  std::string out(a.size() + 64, '\0');
  int n = std::snprintf(out.data(), out.size(), format, a.c_str(), value);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string OrdinalText(uint32_t ordinal) {
  char text[24];
  std::snprintf(text, sizeof text, "(%d)", static_cast<int>(ordinal));
  return text;
}

// The loader's forwarder rule: an export whose RVA points into the export directory
// itself names a function of another module; the text there says which.
class ExportDirectoryRange {
 public:
  explicit ExportDirectoryRange(ByteView image) {
    if (auto d = DirectoryAt(image, pe::kDirExport)) {
      begin_ = d->VirtualAddress;
      // The end is computed in 64 bits so VirtualAddress + Size cannot wrap; without an export
      // directory the range stays 0..0 and Holds is false for every RVA.
      end_ = uint64_t{d->VirtualAddress} + d->Size;
    }
  }
  bool Holds(uint32_t rva) const { return rva >= begin_ && rva < end_; }

 private:
  uint64_t begin_ = 0, end_ = 0;
};

}  // namespace

TreeNode* ImageTree::BuildExportsNode(TreeNode* parent) {
  static const auto count = CorvaneFn<CvGetExportCountMappedFn>(CvOrdGetExportCountMapped);
  static const auto list = CorvaneFn<CvGetExportListMappedFn>(CvOrdGetExportListMapped);
  const uint8_t* image = source_.Image;
  // The node appears only when the library reports exports and can also build their list; its
  // children are added later by FillExports.
  if (count(image) == 0) return nullptr;
  {
    // Built only to learn that it can be.
    common::QueryHeap heap;
    if (!list(image, heap.Heap())) return nullptr;
  }
  TreeNode* node = tree_.Add(parent, "Exports", MakeNodeData(NodeExports));
  // A placeholder child, removed by FillExports, so the node can show as expandable before it is
  // filled.
  tree_.Add(node, "DUMMY", MakeNodeData(NodeExportsPlaceholder));
  return node;
}

void ImageTree::FillExports(TreeNode* exportsNode) {
  static const auto count = CorvaneFn<CvGetExportCountMappedFn>(CvOrdGetExportCountMapped);
  static const auto list = CorvaneFn<CvGetExportListMappedFn>(CvOrdGetExportListMapped);
  // Returns unless this is an exports node that IsLazyUnfilled reports as unfilled, so each node
  // is filled once.
  if (!exportsNode || exportsNode->Data.NodeType != NodeExports || !IsLazyUnfilled(exportsNode)) return;
  ByteView image = source_.ImageView();
  uint32_t n = count(image.Base());
  common::QueryHeap heap;
  const CvExportRecord* records = list(image.Base(), heap.Heap());
  status_.ShowProgress(static_cast<int>(n));
  // Removes the placeholder added by BuildExportsNode.
  tree_.Remove(exportsNode->FirstChild());
  std::vector<TSortedItem> items;
  items.reserve(records ? n : 0);
  ExportDirectoryRange forwarders(image);
  // When the list could not be built, the loop runs zero times, yet the title below still reports
  // n.
  for (uint32_t i = 0; records && i < n; ++i) {
    const CvExportRecord& r = records[i];
    std::string address = AddressText(r.Rva);
    std::string label;
    if (r.Name) {
      std::string name = r.Name;
      // An RVA inside the export directory marks a forwarder; its label shows the target text when
      // that can be read, else just name and ordinal.
      if (r.Rva != 0 && forwarders.Holds(r.Rva)) {
        auto target = StringAtRva(image, source_.SectionMapped, r.Rva, kMaxForwardText);
        label = target ? Printf("%s (%d) forward to ", name, r.Ordinal) + *target : Printf("%s (%d)", name, r.Ordinal);
      } else {
        // Names are undecorated only when decorated_ is false; if undecoration yields nothing, the
        // raw name stays.
        if (!decorated_ && !name.empty() && name[0] == '?') {
          if (auto plain = platform::UndecorateName(name, platform::kUndecorate32BitDecode, kUndecorateBuffer))
            name = *plain;
        }
        label = Printf("%s (%d)", name, r.Ordinal);
      }
    } else if (r.Rva != 0 && forwarders.Holds(r.Rva)) {
      auto target = StringAtRva(image, source_.SectionMapped, r.Rva, kMaxForwardText);
      label = OrdinalText(r.Ordinal) + (target ? " forwarded to " + *target : "");
    } else {
      std::optional<std::string> symbol;
      // An unnamed export that is no forwarder may take a name from debug symbols, when such a
      // lookup is installed.
      if (ext_.debugSymbolAt) symbol = ext_.debugSymbolAt(r.Rva);
      label = OrdinalText(r.Ordinal) + (symbol ? " from debug symbols " + *symbol : "");
    }
    // An empty address text adds nothing to the label.
    if (!address.empty()) label += " " + address;
    label = common::EscapeControlBytes(std::move(label));
    if (label.size() > kMaxLabel) label.resize(kMaxLabel);
    // A forwarder's RVA holds its text, never code, whatever section the directory is in.
    const bool code = IsExecutableRva(r.Rva) && !forwarders.Holds(r.Rva);
    // Picks one of three flag sets: one for RVA 0, one for a code RVA, one for any other RVA.
    uint16_t flags = r.Rva == 0 ? PackFlags(0x01, 0) : code ? PackFlags(0x13, 0x07) : PackFlags(0x03, 0);
    items.push_back({std::move(label), MakeNodeData(NodeExportFunction, flags, 0, r.Rva), r.Rva});
    status_.SetProgress(static_cast<int>(i + 1));
  }
  // Mode 1 orders by label in CompareUpper order with ties broken by RVA, mode 2 by RVA with ties
  // broken by label, and any other mode keeps the library's order; stable_sort keeps that order
  // for full ties.
  if (sortMode_ == 1) {
    std::stable_sort(items.begin(), items.end(), [](const TSortedItem& a, const TSortedItem& b) {
      int c = CompareUpper(a.text, b.text);
      return c != 0 ? c < 0 : a.rva < b.rva;
    });
  } else if (sortMode_ == 2) {
    std::stable_sort(items.begin(), items.end(), [](const TSortedItem& a, const TSortedItem& b) {
      return a.rva != b.rva ? a.rva < b.rva : CompareUpper(a.text, b.text) < 0;
    });
  }
  for (auto& item : items) tree_.Add(exportsNode, std::move(item.text), item.data);
  char suffix[32];
  // n is the count the library reported, not the number of child nodes added.
  std::snprintf(suffix, sizeof suffix, " - %u Items", n);
  tree_.SetText(exportsNode, exportsNode->Text() + suffix);
  status_.HideProgress();
}

TreeNode* ImageTree::BuildSeparateDebugExports(TreeNode* parent) {
  ByteView view = source_.ImageView();
  const auto* header = view.At<pe::SeparateDebugHeader>(0);
  if (!header || header->ExportedNamesSize == 0) return nullptr;
  // The names block follows the header and its section table; for example, 3 sections put it at
  // the header size plus three section header sizes.
  uint64_t start = sizeof(pe::SeparateDebugHeader) + uint64_t{header->NumberOfSections} * sizeof(pe::SectionHeader);
  // The block ends where the file does when its size lies.
  uint64_t end = std::min<uint64_t>(start + header->ExportedNamesSize, view.Size());
  std::vector<std::string> names;
  for (uint64_t at = start; at < end;) {
    // Each name ends at its NUL or at the block end; stepping past name and NUL makes consecutive
    // NULs give empty names, which are skipped, so "A\0\0B\0" yields two names.
    std::string name = view.ReadCString(at, static_cast<size_t>(end - at));
    at += name.size() + 1;
    if (!name.empty()) names.push_back(std::move(name));
  }
  char label[48];
  std::snprintf(label, sizeof label, "Exports (%zu Items)", names.size());
  TreeNode* node = tree_.Add(parent, label, MakeNodeData(NodeExports));
  for (auto& name : names) tree_.Add(node, std::move(name), MakeNodeData(NodeExportFunction));
  return node;
}

}  // namespace tarvex::image
