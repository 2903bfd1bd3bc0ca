/*
 * Shared pieces of the header detail views: the Copy text, hex or decimal formatting by number
 * mode, the choice of builder for a tree node's type, and the checks and formats each builder
 * uses. A builder first calls CheckNode and stops on a failure text, then adds fields in copy
 * order.
 */
#include "dumps/DetailView.h"

#include "dumps/ModernDumps.h"
#include "dumps/CertificateDumps.h"
#include "resources/ResourceDetail.h"

namespace tarvex::dumps {

// Fields whose copied flag is false are left out; caption "X" with one field "Magic: " and "MZ"
// gives "X\r\nMagic: MZ\r\n".
std::string DetailView::CopyText() const {
  std::string text = caption + "\r\n";
  for (const DetailField& f : fields)
    if (f.copied) text += f.copyLabel + f.text + "\r\n";
  return text;
}

// The decimal flag alone chooses decimal; in hex the three differ only in width.
std::string NumberMode::Mode4(uint64_t v) const { return decimal ? detail::Decimal(v) : formats.Hex4(v); }
std::string NumberMode::Mode8(uint64_t v) const { return decimal ? detail::Decimal(v) : formats.Hex8(v); }
std::string NumberMode::Mode64(uint64_t v) const { return decimal ? detail::Decimal(v) : formats.FormatHex64(v); }

// Node types with no detail view return null.
DetailBuilder DetailBuilderFor(uint8_t nodeType) {
  switch (nodeType) {
    case image::NodeDosHeader: return BuildDOSHeaderDetail;
    case image::NodeFileHeader: return BuildFileHeaderDetail;
    case image::NodeOptionalHeader: return BuildOptionalHeaderDetail;
    case image::NodeSection: return BuildSectionHeaderDetail;
    case image::NodeDebugEntry: return BuildDebugTypeDetail;
    case image::NodeExportFunction: return BuildExportFunctionDetail;
    case image::NodeSeparateDebugHeader: return BuildSeparateDebugDetail;
    case image::NodeCodeViewRecord: return BuildCodeViewDetail;
    case image::NodeOverlay: return BuildOverlayDetail;
    case image::NodeCertificate: return BuildCertificateDetail;
    case image::NodeLoadConfigLayout: return BuildLoadConfigDetail;
    case image::NodeResourceItem: return resources::BuildResourceItemDetail;
    case image::NodeResourceGroup: return resources::BuildResourceGroupDetail;
    default: return nullptr;
  }
}

namespace detail {

std::string Failure(const char* form, const char* reason) {
  return std::string("Internal logic error (") + form + ") - " + reason;
}

// The checks run in order: null node, null record, then the type, and the first failure wins; a
// negative expectedType skips the type check.
std::string CheckNode(const ViewNode* node, const char* form, int expectedType, const char* dataReason) {
  if (!node) return Failure(form, "MainForm.MainTreeView.Selected is NULL");
  if (!node->data) return Failure(form, dataReason ? dataReason : "MainForm.MainTreeView.Selected.Data is NULL");
  if (expectedType >= 0 && node->data->NodeType != expectedType) return Failure(form, "Invalid NodeType");
  return {};
}

std::string BaseName(const std::string& path) {
  // Only '/' separates folders, so a path with backslashes is returned whole.
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StampText(const common::NumberFormats& f, uint32_t stamp) {
  std::string text = f.Hex8(stamp);
  // A zero stamp, or one FormatTimeStamp cannot convert, shows the hex value alone.
  if (stamp != 0)
    if (auto local = common::FormatTimeStamp(stamp)) text += " (" + *local + ")";
  return text;
}

std::string Decimal(uint64_t v) { return std::to_string(v); }

}  // namespace detail

}  // namespace tarvex::dumps
