// The two lists that name addresses in listings: the export address list
// and the import address table list. They belong to InputSource and are emptied
// when the file is closed.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvex::image {

// One statement of the code scan that refers to code: a call, a jump of a jump-thunk
// table, a push (or in PE32+ a RIP-relative lea) of a code address.
struct CodeReference {
  uint64_t target = 0;  // the code address referred to
  uint64_t source = 0;  // the referring statement
  uint8_t category = 0;  // the statement's instruction category (see analysis/CodeScan.h)
};

struct TEATItem {
  std::string DisplayName;      // "%s (%d)" of name and ordinal, or "(%d)"
  std::string UndecoratedName;  // empty unless the name starts with "?" and undecorates
  uint64_t Va = 0;              // LoadAddress + RVA
};

struct ExportAddressList {
  bool built = false;
  std::vector<TEATItem> items;
  std::unordered_map<uint64_t, size_t> firstByVa;  // VA -> first item with it
  void Clear() { *this = {}; }
};

struct TIATItem {
  std::string Name;             // the imported name, or "%d" of the ordinal
  std::string UndecoratedName;  // empty unless the name starts with "?"
  uint16_t Hint = 0;            // the hint word, or the ordinal's low 16 bits
  uint64_t LookupVa = 0;        // ImageBase + OriginalFirstThunk + index * entry size
  uint64_t AddressVa = 0;       // ImageBase + FirstThunk + index * entry size
};

struct TIATListItem {
  std::string ModuleName;  // upper-cased; "????????" when unreadable
  std::vector<TIATItem> Items;
};

struct ImportAddressList {
  std::vector<TIATListItem> modules;
  // slot VA -> (module, item) of the first item with that lookup or address VA
  std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> firstBySlot;
  bool Empty() const { return modules.empty(); }
  void Clear() { *this = {}; }
};

}  // namespace tarvex::image

namespace tarvex::image {

struct InputSource;

// BuildExportAddressList: fills the export address list once (when the library
// reports exports), VA = LoadAddress + RVA; forwarders, which have no address here,
// are left out. Names hold no control byte (see common/LabelText.h).
void BuildExportAddressList(InputSource& source);
// BuildImportAddressList: fills the import address table list when it is empty,
// translating with the source's SectionMapped mode.
void BuildImportAddressList(InputSource& source);

// "%s - %s" of undecorated and display name when the undecorated name is non-empty
// and differs, else the display name; empty when no element has that VA.
std::string LookupExportName(const InputSource& source, uint64_t va);
// The same text for one element.
std::string ExportItemName(const TEATItem& item);

struct ImportSlot {
  std::string module;
  std::string name;  // the undecorated name when there is one
};
// The first import whose lookup-table or address-table slot VA equals va.
std::optional<ImportSlot> LookupImportSlot(const InputSource& source, uint64_t va);
// The same without copies: the item (null when none) and its module.
const TIATItem* FindImportItem(const InputSource& source, uint64_t va, const TIATListItem** module = nullptr);
inline const std::string& ImportItemName(const TIATItem& item) {
  return item.UndecoratedName.empty() ? item.Name : item.UndecoratedName;
}

}  // namespace tarvex::image
