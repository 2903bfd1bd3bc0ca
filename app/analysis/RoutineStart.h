// What the routine windows (call tree, chains/links, analysis outline, flow graph)
// share: the start address and title taken from a tree node or an address, the
// symbol lookups they name addresses with, and the statement text they draw.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analysis/CodeMap.h"
#include "analysis/Disassembler.h"
#include "common/Settings.h"
#include "image/InputSource.h"
#include "image/NodeTree.h"

namespace tarvex::analysis {

// A symbol found for an address: its name and the address's distance from its start.
struct RoutineSymbol {
  std::string name;
  uint64_t displacement = 0;
};

// Where the windows ask for names. Every hook may be empty (no symbols).
struct RoutineSymbols {
  // The symbol at or below va, with the displacement.
  std::function<std::optional<RoutineSymbol>(uint64_t va)> containing;
  std::optional<std::string> At(uint64_t va) const;  // the symbol that starts at va
  std::optional<RoutineSymbol> Containing(uint64_t va) const { return containing ? containing(va) : std::nullopt; }
};

// The exports as symbols, the way the symbol handler names an image without debug
// information: the export at or below an address in the same section. Builds the
// export address list when it is empty.
RoutineSymbols ExportSymbols(image::InputSource& source);

// The routine a window opens on.
struct RoutineStart {
  uint64_t address = 0;
  // "Entry Point", "Function NAME (ADDRESS)", "Debug Symbol NAME (ADDRESS)", "NAME (ADDRESS)"
  // or "ADDRESS": the caption after the window's own words ("Call Tree for ", "Links for ").
  std::string subject;
};

// The start for a tree node (entry point, exported function, COM member, VB method,
// debug symbol). Without one, failure holds "Internal logic error (FORM) - reason".
std::optional<RoutineStart> StartOfNode(const image::InputSource& source, const common::NumberFormats& formats,
                                        const image::TreeNode* node, const std::string& formName, std::string& failure);
// The start for an address: the symbol that starts there names it.
RoutineStart StartOfAddress(const image::InputSource& source, const common::NumberFormats& formats,
                            const RoutineSymbols& symbols, uint64_t address);

// The address in the format of the image (16 digits for PE32+).
std::string AddressText(const image::InputSource& source, const common::NumberFormats& formats, uint64_t va);

// Decodes statements with text the way the chains/links view and the outline show
// them: "ADDRESS: mnemonic operands", calls named, padded to 50 characters and followed
// by " ; " and the name the statement refers to.
class StatementText {
 public:
  StatementText(const image::InputSource& source, const CodeMap& map, const common::Settings& settings,
                const RoutineSymbols& symbols, bool upperCase);
  // Decodes at va; false when the file holds nothing there or the bytes do not decode.
  // zeroTest names conditions after add/test/logical statements (jz rather than je).
  bool Decode(uint64_t va, bool zeroTest);
  const DecodedInstruction& Record() const { return decoder_.Record(); }
  std::string Text() const;
  // The mnemonic and operands without the address and notes, for the graph's nodes.
  std::string Instruction() const;
  // The operand name of a call: "DLL!function", the symbol at the target, or the target.
  std::string CallName(uint64_t target) const;

 private:
  const image::InputSource& source_;
  const CodeMap& map_;
  const common::Settings& settings_;
  const RoutineSymbols& symbols_;
  bool upperCase_;
  Disassembler decoder_;
  uint64_t va_ = 0;
};

// True for a category after which the next condition is named by the zero flag.
bool SetsZeroTest(uint32_t category);

}  // namespace tarvex::analysis
