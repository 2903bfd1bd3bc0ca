// The header detail views: labelled fields, a flag list and Copy, built without a
// window so that the GUI and the command line show the same texts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/NumberFormats.h"
#include "dumps/ViewNode.h"
#include "image/InputSource.h"

namespace tarvex::dumps {

struct DetailField {
  std::string label;      // the form's label ("Image Base:")
  std::string column;     // the column of a grouped row ("Reserve"), else empty
  std::string copyLabel;  // "ImageBase: "
  std::string text;       // as shown; a field of several boxes holds them joined by one space
  bool copied = true;
};

struct DetailView {
  std::string failure;  // the status-bar text when the view could not be built
  std::string caption;
  std::vector<DetailField> fields;  // in copy order
  std::vector<std::string> flags;   // the decoded characteristics; the first one is selected

  bool Ok() const { return failure.empty(); }
  DetailField& Add(std::string label, std::string copyLabel, std::string text) {
    fields.push_back({std::move(label), {}, std::move(copyLabel), std::move(text), true});
    return fields.back();
  }
  // The caption and one "copy label + text" line per copied field, each ending in CR LF.
  std::string CopyText() const;
};

// The main window's number mode: "mode" fields are hex (HexFmt4/HexFmt8) or decimal.
struct NumberMode {
  const common::NumberFormats& formats;
  bool decimal = false;

  std::string Mode4(uint64_t v) const;
  std::string Mode8(uint64_t v) const;
  // PE32+ sizes: FormatHex64 in hex mode, the 64-bit decimal otherwise.
  std::string Mode64(uint64_t v) const;
};

DetailView BuildDOSHeaderDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode);
DetailView BuildFileHeaderDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode);
DetailView BuildOptionalHeaderDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode);
DetailView BuildSectionHeaderDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode);
DetailView BuildDebugTypeDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode);
DetailView BuildExportFunctionDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode);
DetailView BuildLoadConfigDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode);
DetailView BuildSeparateDebugDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode);

using DetailBuilder = DetailView (*)(const image::InputSource&, const ViewNode*, const NumberMode&);
// The detail view the main window opens on a node of that type; null when none.
DetailBuilder DetailBuilderFor(uint8_t nodeType);

// Shared by the builders.
namespace detail {

// The common checks: a node, its record and (when expectedType >= 0) its NodeType.
// Returns the failure text, or empty when the node may be shown. dataReason replaces
// the "Data is NULL" reason where a view has its own.
std::string CheckNode(const ViewNode* node, const char* form, int expectedType, const char* dataReason = nullptr);

std::string Failure(const char* form, const char* reason);
// The input file's name without its folder.
std::string BaseName(const std::string& path);
// HexFmt8, then " (%s)" with the local time when not zero and convertible.
std::string StampText(const common::NumberFormats& f, uint32_t stamp);
std::string Decimal(uint64_t v);

}  // namespace detail

}  // namespace tarvex::dumps
