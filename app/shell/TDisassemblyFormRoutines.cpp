// The listing's routes to the routine analyses at its start address.
#include <QAction>
#include <QMenu>

#include "TDisassemblyForm.h"
#include "analysis/GlobalXref.h"

namespace tarvex::shell {

void TDisassemblyForm::AddRoutineItems(QMenu* edit) {
  auto start = [this] { return listing_->StartAddress(); };
  QAction* callTree = edit->addAction("View Call &Tree", this, [this, start] { if (hooks_.openCallTree) hooks_.openCallTree(start()); });
  QAction* links = edit->addAction("&View Chains/Links", this, [this, start] { if (hooks_.openLinks) hooks_.openLinks(start()); });
  QAction* references = edit->addAction("&View References", this, [this, start] {
    if (hooks_.openReferences) hooks_.openReferences(start(), listing_->ItemName());
  });
  QAction* graph = edit->addAction("View &Graph", this, [this, start] { if (hooks_.openGraph) hooks_.openGraph(start()); });
  // The call tree and the chains follow the flow as analyze mode does; the graph
  // traces by itself and needs only statements.
  auto update = [=, this] {
    const analysis::ListingOptions& o = listing_->Options();
    const bool lines = listing_->LineCount() > 0 && !o.extendedAnalyze;
    callTree->setEnabled(lines && o.analyze && hooks_.openCallTree);
    links->setEnabled(lines && o.analyze && hooks_.openLinks);
    references->setEnabled(lines && hooks_.openReferences &&
                           analysis::GlobalXref::HasReferences(listing_->Source(), listing_->StartAddress()));
    graph->setEnabled(lines && hooks_.openGraph);
  };
  connect(edit, &QMenu::aboutToShow, this, update);
  updateRoutineItems_ = update;
  update();
}

}  // namespace tarvex::shell
