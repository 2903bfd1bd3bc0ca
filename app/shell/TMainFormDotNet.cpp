// The main window's .NET views: the IL listing of a managed method, the token detail
// view, and where the dump of a method, field or resource item starts.
#include <QMdiSubWindow>

#include "TIlDisassemblyForm.h"
#include "TMainForm.h"
#include "TTokenDetailForm.h"
#include "dotnet/DotNetResources.h"
#include "dotnet/IlDisassembly.h"

namespace tarvex::shell {

// Opens a window with the IL listing of one method, or returns null when no file view is loaded.
// The hooks route links in the listing back through this window, so following a method opens
// another listing and following a token opens a token detail window. Each of these is a new child
// window.
QMdiSubWindow* TMainForm::ViewIlDisassembly(uint32_t method) {
  if (!source_.View()) return nullptr;
  TIlDisassemblyForm::Hooks hooks;
  hooks.openMethod = [this](uint32_t m) { ViewIlDisassembly(m); };
  hooks.openTokenDetails = [this](uint32_t token) { ViewTokenDetails(token); };
  auto* form = new TIlDisassemblyForm(source_.FileName, source_.FileView(), method, settings_, prompt_, hooks);
  return AddChild(form, form->Caption());
}

QMdiSubWindow* TMainForm::ViewTokenDetails(uint32_t token) {
  if (!source_.View()) return nullptr;
  // The detail is built before any window exists: if it fails, only the status bar shows the
  // failure and no form is created.
  dotnet::TokenDetail detail = dotnet::BuildTokenDetail(source_.FileName, token);
  if (!detail.Ok()) {
    prompt_.SetStatusText(detail.failure);
    return nullptr;
  }
  auto* form = new TTokenDetailForm(std::move(detail));
  return AddChild(form, form->Caption(), QSize(560, 420));
}

// Gives the method token to list for a tree node, or nothing. A .NET item qualifies directly. A
// debug symbol qualifies only in an image with a CLR header, and the lookup at its helper value is
// then left to ManagedMethodAt.
std::optional<uint32_t> TMainForm::ManagedMethodOf(const image::TreeNode* node) const {
  if (!node || !source_.View()) return std::nullopt;
  const image::NodeData& d = node->Data;
  // A .NET item whose helper has 0x06 in its top byte is returned unchanged, e.g. a helper of
  // 0x06000012 gives 0x06000012.
  if (d.NodeType == image::NodeDotNetItem && (d.NodeHelper >> 24) == 0x06) return static_cast<uint32_t>(d.NodeHelper);
  // The helper must be nonzero and fit in 32 bits before it is cut to uint32_t for the lookup, so
  // a larger value is refused rather than wrapped.
  if (d.NodeType != image::NodeDebugSymbol || !tree_.HasClrHeader() || d.NodeHelper == 0 || d.NodeHelper > UINT32_MAX)
    return std::nullopt;
  return dotnet::ManagedMethodAt(source_.FileView(), static_cast<uint32_t>(d.NodeHelper));
}

memdump::DumpServices TMainForm::DefinitionDumpServices() const {
  memdump::DumpServices services;
  // Used by node dumps to locate a definition's bytes. The node's helper is cut to 32 bits, and
  // the RVA, size and failure text from DefinitionRegion are passed through unchanged.
  services.definitionRegion = [this](const image::TreeNode& node) {
    auto bytes = dotnet::DefinitionRegion(source_.FileName, source_.FileView(),
                                          static_cast<uint32_t>(node.Data.NodeHelper));
    return memdump::DumpServices::DefinitionRegion{bytes.rva, bytes.size, bytes.failure};
  };
  return services;
}

}  // namespace tarvex::shell
