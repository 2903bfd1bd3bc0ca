// The code scan: every code section of an image decoded once, linearly and without
// text, keeping the statements that refer to code (calls, jump-thunk tables, pushes of
// code addresses, and in PE32+ code RIP-relative loads of code addresses) and the
// instruction-set classes the code uses. The subroutine list and the listings read it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "image/ImageTree.h"
#include "image/InputSource.h"

namespace tarvex::analysis {

// The category of a RIP-relative lea of a code address (x64 code passes callbacks that
// way); outside the decoder's categories.
constexpr uint8_t kCategoryAddressLoad = 24;

// The name of the debug symbol that starts at an address, when there is one.
using SymbolNameAt = std::function<std::optional<std::string>(uint64_t va)>;

// Names of data that a push of a code address would otherwise be taken for: GUIDs,
// RTTI, strings and vtables (a template name, with "<" and ">", is not data).
bool IsDataLikeName(std::string_view name);

// The InstructionCategories bit of a decoder InstructionSet value (0 for the general sets).
uint32_t InstructionCategoryBit(uint32_t instructionSet);

// Fills source.codeReferences (sorted by target, then source) and
// source.InstructionCategories; returns the number of references.
size_t ScanCodeReferences(image::InputSource& source, const SymbolNameAt& symbolAt = {});

// Plugs the scan into the tree's build (its step after the debug symbols), with the
// tree's debug-symbol lookup for the data-name test.
void InstallCodeScan(image::ImageTree& tree);

}  // namespace tarvex::analysis
