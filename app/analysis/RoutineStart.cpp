/*
 * Gathers what the routine windows need to name and draw code. ExportSymbols turns the export list
 * into a shared lookup closure. StartOfNode and StartOfAddress turn a tree node or an address into
 * a start address and caption. StatementText wraps one Disassembler: Decode fills it and remembers
 * the address, then Record, Instruction and Text read that decode. Calls are named through the
 * import tables first, then the symbols, then the bare address. StatementText keeps references to
 * the source, map, settings and symbols, so these must outlive it.
 */
#include "analysis/RoutineStart.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "image/AddressLists.h"
#include "image/ImageHeaders.h"
#include "image/NodeData.h"

namespace tarvex::analysis {

namespace {

// "Name (7)" of the export list without its ordinal; "(7)" stays as it is.
std::string ExportSymbolName(const image::TEATItem& item) {
  // Example: "Foo (7)" becomes "Foo". "(7)" has no " (" and stays as it is. " (7)" finds the
  // marker at position 0 and is also left whole.
  std::string name = item.UndecoratedName.empty() ? item.DisplayName : item.UndecoratedName;
  const size_t open = name.rfind(" (");
  if (open != std::string::npos && open > 0 && name.back() == ')') name.resize(open);
  return name;
}

}  // namespace

std::optional<std::string> RoutineSymbols::At(uint64_t va) const {
  auto s = Containing(va);
  // Only an exact hit counts; a symbol found below va with a nonzero displacement gives nothing.
  // The name is moved out of the temporary.
  if (!s || s->displacement != 0) return std::nullopt;
  return std::move(s->name);
}

RoutineSymbols ExportSymbols(image::InputSource& source) {
  if (!source.exportAddressList.built) image::BuildExportAddressList(source);
  struct Entry {
    uint64_t va;
    std::string name;
  };
  // The entries and the map are held by shared_ptr so the closure, and copies of the returned
  // RoutineSymbols, keep them alive after this function returns.
  auto entries = std::make_shared<std::vector<Entry>>();
  for (const image::TEATItem& item : source.exportAddressList.items) entries->push_back({item.Va, ExportSymbolName(item)});
  // A stable sort keeps export-list order among equal addresses, so unique keeps the first name of
  // each address.
  std::stable_sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.va < b.va; });
  // The first name of an address wins, as in the listing.
  entries->erase(std::unique(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.va == b.va; }),
                 entries->end());
  auto map = std::make_shared<CodeMap>(source);
  RoutineSymbols symbols;
  // With no exports, containing stays empty and every lookup yields nullopt.
  if (entries->empty()) return symbols;
  symbols.containing = [entries, map](uint64_t va) -> std::optional<RoutineSymbol> {
    // upper_bound finds the first export above va, and the one before it is at or below va.
    // Example: with exports at 0x1000 and 0x2000, va 0x1800 gives the 0x1000 name with
    // displacement 0x800; a va below 0x1000 gives nullopt.
    auto it = std::upper_bound(entries->begin(), entries->end(), va, [](uint64_t v, const Entry& e) { return v < e.va; });
    if (it == entries->begin()) return std::nullopt;
    --it;
    // An export names only what lies in its own section.
    if (it->va != va && map->SectionOf(it->va) != map->SectionOf(va)) return std::nullopt;
    return RoutineSymbol{it->name, va - it->va};
  };
  return symbols;
}

std::string AddressText(const image::InputSource& source, const common::NumberFormats& formats, uint64_t va) {
  return source.Is64Bit ? formats.Hex16(va) : formats.Hex8(va);
}

std::optional<RoutineStart> StartOfNode(const image::InputSource& source, const common::NumberFormats& formats,
                                        const image::TreeNode* node, const std::string& formName, std::string& failure) {
  auto fail = [&](const std::string& reason) -> std::optional<RoutineStart> {
    failure = "Internal logic error (" + formName + ") - " + reason;
    return std::nullopt;
  };
  if (!node) return fail("MainForm.MainTreeView.Selected is NULL");
  const image::NodeData& d = node->Data;
  if (d.NodeType == image::NodeNone) return fail("MainForm.MainTreeView.Selected.Data is NULL");
  RoutineStart start;
  switch (d.NodeType) {
    case image::NodeOptionalHeader: {
      // No image, or an entry point RVA of 0, is treated as a failure.
      const uint32_t entry = source.Image ? image::GetEntryPointRva(source.ImageView()) : 0;
      if (entry == 0) return fail("NodeHelper = 0");
      start.address = source.LoadAddress + entry;
      start.subject = "Entry Point";
      return start;
    }
    case image::NodeExportFunction:
    case image::NodeComMember:
    case image::NodeVbMethod:
    case image::NodeDebugSymbol: {
      if (d.NodeHelper == 0) return fail("NodeHelper = 0");
      // The node text up to its first "(", with trailing spaces trimmed: "Foo (00401000)" gives
      // "Foo".
      std::string name = node->Text().substr(0, node->Text().find('('));
      while (!name.empty() && name.back() == ' ') name.pop_back();
      // NodeHelper is taken as an offset from the load address; 0 was rejected above.
      start.address = source.LoadAddress + d.NodeHelper;
      start.subject = std::string(d.NodeType == image::NodeDebugSymbol ? "Debug Symbol " : "Function ") + name + " (" +
                      AddressText(source, formats, start.address) + ")";
      return start;
    }
    default:
      return fail("NodeType is not recognized.");
  }
}

RoutineStart StartOfAddress(const image::InputSource& source, const common::NumberFormats& formats,
                            const RoutineSymbols& symbols, uint64_t address) {
  RoutineStart start;
  start.address = address;
  const std::string a = AddressText(source, formats, address);
  // Named only when a symbol starts exactly at address; otherwise the caption is the bare address.
  if (auto name = symbols.At(address)) start.subject = *name + " (" + a + ")";
  else start.subject = a;
  return start;
}

bool SetsZeroTest(uint32_t category) {
  return category == CategoryAdd || category == CategorySubtract || category == CategoryTest ||
         category == CategoryLogical;
}

StatementText::StatementText(const image::InputSource& source, const CodeMap& map, const common::Settings& settings,
                             const RoutineSymbols& symbols, bool upperCase)
    : source_(source), map_(map), settings_(settings), symbols_(symbols), upperCase_(upperCase) {}

// Bytes reports how many bytes follow va, which bounds the decode. Options come from the settings
// and the image width. va_ is kept for Text. Success also needs a nonzero length.
bool StatementText::Decode(uint64_t va, bool zeroTest) {
  uint64_t available = 0;
  const uint8_t* p = map_.Bytes(va, &available);
  if (!p || !decoder_.Ready()) return false;
  uint32_t options = 0;
  if (upperCase_) options |= OptUpperCase;
  if (source_.Is64Bit) options |= OptLongMode;
  if (zeroTest) options |= OptZeroFlagNames;
  if (settings_.zeroSuppress) options |= OptSuppressZeros;
  if (settings_.dwordPtr) options |= OptAlwaysPtrSize;
  decoder_.DecodeBytes(p, available, va, 1, static_cast<uint32_t>(settings_.hexStyle), options);
  va_ = va;
  return decoder_.Record().Status == DecodeStatusOk && decoder_.Record().Length > 0;
}

// Import slots win over symbols, and symbols are skipped when the settings suppress them.
std::string StatementText::CallName(uint64_t target) const {
  const image::TIATListItem* module = nullptr;
  if (const image::TIATItem* item = image::FindImportItem(source_, target, &module))
    return module->ModuleName + "!" + image::ImportItemName(*item);
  if (!settings_.suppressSymbols)
    if (auto name = symbols_.At(target)) return *name;
  return AddressText(source_, settings_.formats, target);
}

std::string StatementText::Instruction() const {
  const DecodedInstruction& r = decoder_.Record();
  const bool call = r.Category == CategoryCall || r.Category == CategoryIndirectCall;
  std::string text = decoder_.Mnemonic();
  // For a call with a known target, the name replaces the decoded operands.
  const std::string operands = call && r.Target ? CallName(r.Target) : std::string(decoder_.Operands());
  if (!operands.empty()) text += " " + operands;
  return text;
}

std::string StatementText::Text() const {
  const DecodedInstruction& r = decoder_.Record();
  const bool call = r.Category == CategoryCall || r.Category == CategoryIndirectCall;
  // zeroSuppress chooses formats.Hex instead of the fixed 8- or 16-digit form.
  std::string text = settings_.zeroSuppress ? settings_.formats.Hex(va_) : AddressText(source_, settings_.formats, va_);
  text += ": ";
  const std::string mnemonic = decoder_.Mnemonic();
  const size_t width = source_.Is64Bit ? 18 : 12;
  text += mnemonic;
  // The mnemonic is padded to 12 columns (PE32) or 18 (PE32+), with at least one space when it is
  // longer.
  text.append(mnemonic.size() < width ? width - mnemonic.size() : 1, ' ');
  text += call && r.Target ? CallName(r.Target) : std::string(decoder_.Operands());
  // Padding to column 50 lines up the " ; " notes; longer text is not padded.
  if (text.size() < 50) text.resize(50, ' ');
  auto symbolAt = [&](uint64_t va) -> std::optional<std::string> {
    if (settings_.suppressSymbols || !va) return std::nullopt;
    return symbols_.At(va);
  };
  // Calls show the raw operands after " ; ", because the operand column already holds the name.
  // Otherwise a branch target is noted before an immediate, and at most one note is added.
  if (call) {
    text += " ; ";
    text += decoder_.Operands();
  } else if (r.Target) {
    if (auto name = symbolAt(r.Target)) text += " ; " + *name;
  } else if (r.Immediate) {
    if (auto name = symbolAt(r.Immediate)) text += " ; " + *name;
  }
  // Cut to 255 characters, the limit of stored display texts.
  if (text.size() > 255) text.resize(255);
  return text;
}

}  // namespace tarvex::analysis
