// The exported function detail view: the function's address.
#include "dumps/DetailView.h"

namespace tarvex::dumps {

DetailView BuildExportFunctionDetail(const image::InputSource&, const ViewNode* node, const NumberMode& mode) {
  DetailView v;
  v.failure = detail::CheckNode(node, "ExportFunctionDetailForm", -1);
  if (!v.Ok()) return v;
  v.caption = "API Details for " + node->text;
  v.Add("Entry Point:", "EntryPoint: ", mode.formats.Hex8(node->data->NodeHelper));
  return v;
}

}  // namespace tarvex::dumps
