/*
 * Builds and queries the two naming lists that InputSource holds. The export list comes from the
 * Corvane library's mapped export records, and the import list from the image's import descriptors
 * and thunk tables. Each Build function fills its list in place and indexes it by VA in a hash map
 * that keeps the first item per address, since emplace leaves an existing key alone. The Lookup
 * and Find functions only read those maps, so they find nothing until the matching Build has run
 * on the same source. Their stored indices point into vectors that stay as built until the lists
 * are cleared.
 */
#include "image/AddressLists.h"

#include <cstdio>

#include "common/Corvane.h"
#include "common/LabelText.h"
#include "common/QueryHeap.h"
#include "image/ImageTree.h"
#include "image/ImportTables.h"
#include "platform/Undecorate.h"

namespace tarvex::image {

namespace {

// The export record list is built on a heap capped at 10 MiB (10 << 20 bytes).
constexpr size_t kExportHeapLimit = 10u << 20;
constexpr size_t kExportUndecorateBuffer = 1024;
constexpr size_t kImportUndecorateBuffer = 4096;

// Only names starting with '?' are tried; a name that does not undecorate gives an empty optional,
// which value_or turns into an empty input for the escape.
std::string Undecorated(const std::string& name, size_t buffer) {
  if (name.empty() || name[0] != '?') return {};
  return common::EscapeControlBytes(platform::UndecorateName(name, platform::kUndecorate32BitDecode, buffer).value_or(""));
}

}  // namespace

void BuildExportAddressList(InputSource& source) {
  static const auto count = CorvaneFn<CvGetExportCountMappedFn>(CvOrdGetExportCountMapped);
  static const auto list = CorvaneFn<CvGetExportListMappedFn>(CvOrdGetExportListMapped);
  ExportAddressList& eat = source.exportAddressList;
  // built is set before any early return, so an image with no exports or an unreadable list is not
  // queried again until the list is cleared.
  if (eat.built || !source.Image) return;
  eat.built = true;
  uint32_t n = count(source.Image);
  if (n == 0) return;
  common::QueryHeap heap(kExportHeapLimit);
  const CvExportRecord* records = list(source.Image, heap.Heap());
  if (!records) return;
  // Forwarders are skipped below, so items can end up shorter than n.
  eat.items.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const CvExportRecord& r = records[i];
    // A forwarder has no address in this image (the library gives it RVA 0); listed,
    // it would name the load address.
    if (r.Rva == 0) continue;
    char ordinal[24];
    std::snprintf(ordinal, sizeof ordinal, "(%d)", static_cast<int>(r.Ordinal));
    TEATItem item;
    if (r.Name) {
      item.DisplayName = common::EscapeControlBytes(std::string(r.Name) + " " + ordinal);
      item.UndecoratedName = Undecorated(r.Name, kExportUndecorateBuffer);
    } else {
      item.DisplayName = ordinal;
    }
    item.Va = source.LoadAddress + r.Rva;
    // The index is the item's position before push_back; a later export at the same VA leaves the
    // first one's entry in place.
    eat.firstByVa.emplace(item.Va, eat.items.size());
    eat.items.push_back(std::move(item));
  }
}

void BuildImportAddressList(InputSource& source) {
  ImportAddressList& iat = source.importAddressList;
  // There is no built flag here: an image whose walk yields no modules is walked again on each
  // call.
  if (!iat.Empty() || !source.Image) return;
  ByteView image = source.ImageView();
  bool is64 = IsPe32Plus(image);
  uint64_t entrySize = is64 ? 8 : 4;
  uint64_t imageBase = GetImageBase(image);
  // One budget, passed by pointer, is shared by every module's thunk walk, so it bounds the entry
  // count across all modules together.
  uint64_t budget = ThunkBudget(image, is64);
  for (const ImportDescriptorInfo& d : ReadImportDescriptors(image, source.SectionMapped, ImportWalk::ThunkAndName)) {
    TIATListItem module;
    module.ModuleName = d.name ? common::EscapeControlBytes(UpperCase(*d.name)) : "????????";
    // Without a lookup table (OriginalFirstThunk 0), the names are read from the address table
    // itself.
    uint32_t table = d.header.OriginalFirstThunk ? d.header.OriginalFirstThunk : d.header.FirstThunk;
    uint64_t index = 0;
    for (const ThunkEntry& e : ReadThunks(image, source.SectionMapped, table, is64, nullptr, &budget)) {
      TIATItem item;
      item.Hint = e.hint;
      if (e.byOrdinal) {
        item.Name = std::to_string(e.ordinal);
      } else {
        item.Name = common::EscapeControlBytes(e.name.value_or("????????"));
        item.UndecoratedName = Undecorated(item.Name, kImportUndecorateBuffer);
      }
      // Example: image base 0x400000, FirstThunk 0x2000, 4-byte entries and index 3 give AddressVa
      // 0x40200C.
      item.LookupVa = imageBase + d.header.OriginalFirstThunk + index * entrySize;
      item.AddressVa = imageBase + d.header.FirstThunk + index * entrySize;
      auto at = std::make_pair(static_cast<uint32_t>(iat.modules.size()), static_cast<uint32_t>(module.Items.size()));
      // Both slot VAs map to the same (module, item) pair, so an address in either table finds the
      // import.
      iat.firstBySlot.emplace(item.LookupVa, at);
      iat.firstBySlot.emplace(item.AddressVa, at);
      module.Items.push_back(std::move(item));
      ++index;
    }
    iat.modules.push_back(std::move(module));
  }
}

std::string LookupExportName(const InputSource& source, uint64_t va) {
  const ExportAddressList& eat = source.exportAddressList;
  auto it = eat.firstByVa.find(va);
  if (it == eat.firstByVa.end()) return {};
  return ExportItemName(eat.items[it->second]);
}

std::string ExportItemName(const TEATItem& item) {
  if (!item.UndecoratedName.empty() && item.UndecoratedName != item.DisplayName)
    return item.UndecoratedName + " - " + item.DisplayName;
  return item.DisplayName;
}

const TIATItem* FindImportItem(const InputSource& source, uint64_t va, const TIATListItem** module) {
  const ImportAddressList& iat = source.importAddressList;
  auto it = iat.firstBySlot.find(va);
  if (it == iat.firstBySlot.end()) return nullptr;
  const TIATListItem& m = iat.modules[it->second.first];
  if (module) *module = &m;
  return &m.Items[it->second.second];
}

std::optional<ImportSlot> LookupImportSlot(const InputSource& source, uint64_t va) {
  const TIATListItem* module = nullptr;
  const TIATItem* item = FindImportItem(source, va, &module);
  if (!item) return std::nullopt;
  return ImportSlot{module->ModuleName, ImportItemName(*item)};
}

}  // namespace tarvex::image
