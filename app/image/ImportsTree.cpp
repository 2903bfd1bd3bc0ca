// The "Imports" subtree, normal and delay-loaded (Part 1.3).
#include <algorithm>
#include <cstdio>

#include "image/ImageTree.h"
#include "image/ImportTables.h"
#include "image/PeRead.h"
#include "platform/Undecorate.h"

namespace tarvex::image {

namespace {

constexpr size_t kUndecorateBuffer = 4096;
constexpr size_t kMaxDelayName = 255;

std::string CountSuffix(size_t n) {
  if (n == 1) return " - 1 item";
  char text[40];
  std::snprintf(text, sizeof text, " - %zu items", n);
  return text;
}

// Sorted by upper-cased text, duplicates (case-insensitive) dropped.
void SortUnique(std::vector<std::string>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const std::string& a, const std::string& b) { return CompareUpper(a, b) < 0; });
  list.erase(std::unique(list.begin(), list.end(),
                         [](const std::string& a, const std::string& b) { return CompareUpper(a, b) == 0; }),
             list.end());
}

}  // namespace

TreeNode* ImageTree::BuildImportsNode(TreeNode* parent) {
  ByteView image = source_.ImageView();
  std::vector<ImportDescriptorInfo> descriptors = ReadImportDescriptors(image, true, ImportWalk::OftOrName);
  std::vector<std::string> modules;
  for (const auto& d : descriptors)
    if (d.name) modules.push_back(*d.name);
  SortUnique(modules);
  if (modules.empty()) return nullptr;
  TreeNode* imports = tree_.Add(parent, "Imports", MakeNodeData(NodeImports));
  bool is64 = IsPe32Plus(image);
  for (const std::string& module : modules) {
    std::string label = UpperCase(module);
    TreeNode* node = tree_.Add(imports, label, MakeNodeData(NodeImportModule));
    status_.SetProgressText("Searching " + module);
    std::vector<std::string> functions;
    for (const auto& d : descriptors) {
      if (!d.name || CompareUpper(*d.name, module) != 0) continue;
      bool useLookup = d.header.OriginalFirstThunk != 0 && d.header.ForwarderChain == 0xFFFFFFFFu;
      uint32_t table = useLookup ? d.header.OriginalFirstThunk : d.header.FirstThunk;
      for (const ThunkEntry& e : ReadThunks(image, true, table, is64)) {
        if (e.byOrdinal) functions.push_back(std::to_string(e.ordinal));
        else if (e.name) functions.push_back(*e.name);
      }
    }
    SortUnique(functions);
    for (std::string& name : functions) {
      if (!decorated_ && !name.empty() && name[0] == '?') {
        if (auto plain = platform::UndecorateName(name, platform::kUndecorate32BitDecode, kUndecorateBuffer))
          name = *plain;
      }
      tree_.Add(node, std::move(name), MakeNodeData(NodeImportFunction, PackFlags(0x01, 0)));
    }
    tree_.SetText(node, label + CountSuffix(functions.size()));
  }
  AddDelayImports(imports);
  return imports;
}

void ImageTree::AddDelayImports(TreeNode* importsNode) {
  ByteView image = source_.ImageView();
  std::vector<DelayDescriptorInfo> descriptors = ReadDelayDescriptors(image);
  if (sortMode_ == 1) {
    std::stable_sort(descriptors.begin(), descriptors.end(), [](const DelayDescriptorInfo& a, const DelayDescriptorInfo& b) {
      return CompareUpper(a.name, b.name) < 0;
    });
  }
  uint64_t imageBase = GetImageBase(image);
  bool is64 = IsPe32Plus(image);
  for (const DelayDescriptorInfo& d : descriptors) {
    std::string label = UpperCase(d.name) + " (DelayLoad)";
    TreeNode* node = tree_.Add(importsNode, label, MakeNodeData(NodeImportModule));
    struct Record {
      uint64_t thunkRva;
      std::string text;
    };
    std::vector<Record> records;
    for (const DelaySlot& slot : ReadDelaySlots(image, d, is64, kMaxDelayName)) {
      uint64_t thunkRva = slot.addressEntry - imageBase;
      std::optional<std::string> symbol;
      if (ext_.debugSymbolAt && thunkRva <= 0xFFFFFFFFu) symbol = ext_.debugSymbolAt(static_cast<uint32_t>(thunkRva));
      std::string text;
      if (symbol) text = *symbol;
      else if (slot.byOrdinal) text = "(" + std::to_string(slot.ordinal) + ")";
      else text = slot.name.value_or("");
      records.push_back({thunkRva, std::move(text)});
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return CompareUpper(a.text, b.text) < 0; });
    for (Record& r : records)
      tree_.Add(node, std::move(r.text), MakeNodeData(NodeImportFunction, PackFlags(0x12, 0), 0, r.thunkRva));
    tree_.SetText(node, label + CountSuffix(records.size()));
  }
}

}  // namespace tarvex::image
