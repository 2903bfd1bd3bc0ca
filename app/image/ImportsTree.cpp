// The "Imports" subtree, normal and delay-loaded.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "image/ImageTree.h"
#include "image/ImportTables.h"
#include "image/PeRead.h"
#include "platform/Undecorate.h"

namespace tarvex::image {

namespace {

constexpr size_t kUndecorateBuffer = 4096;
constexpr size_t kMaxDelayName = 255;

// Count text for a module label: 1 gives " - 1 item" and 3 gives " - 3 items".
std::string CountSuffix(size_t n) {
  if (n == 1) return " - 1 item";
  char text[40];
  std::snprintf(text, sizeof text, " - %zu items", n);
  return text;
}

// Sorted by upper-cased text, duplicates (case-insensitive) dropped.
void SortUnique(std::vector<std::string>& list) {
  // stable_sort keeps file order among case-equal names, so unique keeps the first spelling met,
  // e.g. of "GetProcAddress" and "GETPROCADDRESS".
  std::stable_sort(list.begin(), list.end(),
                   [](const std::string& a, const std::string& b) { return CompareUpper(a, b) < 0; });
  list.erase(std::unique(list.begin(), list.end(),
                         [](const std::string& a, const std::string& b) { return CompareUpper(a, b) == 0; }),
             list.end());
}

}  // namespace

// Builds the Imports node from the import descriptors and then appends the delay-load modules. It
// returns null and adds nothing, delay imports included, when no descriptor has a readable name.
TreeNode* ImageTree::BuildImportsNode(TreeNode* parent) {
  ByteView image = source_.ImageView();
  std::vector<ImportDescriptorInfo> descriptors = ReadImportDescriptors(image, true, ImportWalk::OftOrName);
  // The descriptors of one module (names equal but for case) lie together once sorted.
  std::vector<const ImportDescriptorInfo*> named;
  for (const auto& d : descriptors)
    if (d.name) named.push_back(&d);
  std::stable_sort(named.begin(), named.end(), [](const ImportDescriptorInfo* a, const ImportDescriptorInfo* b) {
    return CompareUpper(*a->name, *b->name) < 0;
  });
  if (named.empty()) return nullptr;
  TreeNode* imports = tree_.Add(parent, "Imports", MakeNodeData(NodeImports));
  bool is64 = IsPe32Plus(image);
  // One budget covers every thunk walk of this image, including the delay-load slots read in
  // AddDelayImports.
  importBudget_ = ThunkBudget(image, is64);
  for (size_t first = 0, last = 0; first < named.size() && importBudget_ > 0; first = last) {
    const std::string& module = *named[first]->name;
    // Advances last past every descriptor of the same module, so first..last is one module's
    // group.
    for (last = first + 1; last < named.size() && CompareUpper(*named[last]->name, module) == 0;) ++last;
    std::string label = UpperCase(module);
    TreeNode* node = tree_.Add(imports, label, MakeNodeData(NodeImportModule));
    status_.SetProgressText("Searching " + module);
    std::vector<std::string> functions;
    // The set is shared by the module's descriptors, so tables they overlap are read once.
    std::unordered_set<uint64_t> visited;
    for (size_t i = first; i < last; ++i) {
      const pe::ImportDescriptor& d = named[i]->header;
      // The lookup table is read only when it is present and ForwarderChain is 0xFFFFFFFF;
      // otherwise the FirstThunk table is read.
      bool useLookup = d.OriginalFirstThunk != 0 && d.ForwarderChain == 0xFFFFFFFFu;
      for (const ThunkEntry& e : ReadThunks(image, true, useLookup ? d.OriginalFirstThunk : d.FirstThunk, is64, &visited, &importBudget_)) {
        // Ordinals are listed as decimal text. Named entries whose name did not read are dropped.
        if (e.byOrdinal) functions.push_back(std::to_string(e.ordinal));
        else if (e.name) functions.push_back(*e.name);
      }
    }
    SortUnique(functions);
    for (std::string& name : functions) {
      // Names starting with '?' are shown undecorated unless decorated_ is set. A failed
      // undecoration keeps the raw name.
      if (!decorated_ && !name.empty() && name[0] == '?') {
        if (auto plain = platform::UndecorateName(name, platform::kUndecorate32BitDecode, kUndecorateBuffer))
          name = *plain;
      }
      tree_.Add(node, std::move(name), MakeNodeData(NodeImportFunction, PackFlags(0x01, 0)));
    }
    // The label gets its count only after the list is deduplicated.
    tree_.SetText(node, label + CountSuffix(functions.size()));
  }
  AddDelayImports(imports);
  // A zero budget means a walk stopped early. The message states the budget, not the number of
  // entries shown.
  if (importBudget_ == 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Imports: stopped after %llu entries of overlapping tables.",
                  static_cast<unsigned long long>(ThunkBudget(image, is64)));
    status_.SetStatusText(text);
  }
  return imports;
}

void ImageTree::AddDelayImports(TreeNode* importsNode) {
  ByteView image = source_.ImageView();
  std::vector<DelayDescriptorInfo> descriptors = ReadDelayDescriptors(image);
  // Descriptors keep table order unless sortMode_ is 1.
  if (sortMode_ == 1) {
    std::stable_sort(descriptors.begin(), descriptors.end(), [](const DelayDescriptorInfo& a, const DelayDescriptorInfo& b) {
      return CompareUpper(a.name, b.name) < 0;
    });
  }
  uint64_t imageBase = GetImageBase(image);
  bool is64 = IsPe32Plus(image);
  for (const DelayDescriptorInfo& d : descriptors) {
    if (importBudget_ == 0) break;
    std::string label = UpperCase(d.name) + " (DelayLoad)";
    TreeNode* node = tree_.Add(importsNode, label, MakeNodeData(NodeImportModule));
    struct Record {
      uint64_t thunkRva;
      std::string text;
    };
    std::vector<Record> records;
    for (const DelaySlot& slot : ReadDelaySlots(image, d, is64, kMaxDelayName, &importBudget_)) {
      // The address table holds VAs; subtracting the image base gives the RVA that is passed to
      // the symbol lookup and stored in the node.
      uint64_t thunkRva = slot.addressEntry - imageBase;
      std::optional<std::string> symbol;
      // The lookup takes 32-bit RVAs, so larger differences get no symbol.
      if (ext_.debugSymbolAt && thunkRva <= 0xFFFFFFFFu) symbol = ext_.debugSymbolAt(static_cast<uint32_t>(thunkRva));
      std::string text;
      // A debug symbol wins over the ordinal form "(5)" and over the table name. A slot with
      // neither gives an empty text.
      if (symbol) text = *symbol;
      else if (slot.byOrdinal) text = "(" + std::to_string(slot.ordinal) + ")";
      else text = slot.name.value_or("");
      records.push_back({thunkRva, std::move(text)});
    }
    // Unlike the normal imports, these entries are sorted but not deduplicated.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return CompareUpper(a.text, b.text) < 0; });
    for (Record& r : records)
      tree_.Add(node, std::move(r.text), MakeNodeData(NodeImportFunction, PackFlags(0x12, 0), 0, r.thunkRva));
    tree_.SetText(node, label + CountSuffix(records.size()));
  }
}

}  // namespace tarvex::image
