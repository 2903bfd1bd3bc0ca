/*
 * Shows one metadata token's detail as a read-only list in a fixed-width font, with a toolbar Copy
 * action. The form keeps its own copy of the detail, and the list reads its lines from that copy
 * on demand through the bound callback.
 */
#include "TTokenDetailForm.h"

#include <QFontDatabase>
#include <QToolBar>
#include <QVBoxLayout>

#include "ViewForms.h"

namespace tarvex::shell {

TTokenDetailForm::TTokenDetailForm(dotnet::TokenDetail detail, QWidget* parent)
    : QWidget(parent), detail_(std::move(detail)) {
  setObjectName("TokenDetailForm");
  setWindowTitle(Caption());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(this);
  QAction* copy = bar->addAction("&Copy", this, &TTokenDetailForm::EditCopy);
  copy->setShortcut(QKeySequence::Copy);
  // Limits the Copy shortcut to this form and its children, so that several open forms do not
  // share one shortcut.
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  layout->addWidget(bar);
  list_ = new LineListView(this);
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(list_);
  // The row count is fixed at bind time, and any index past the lines yields a single space.
  list_->Model()->Bind(detail_.lines.size(), [this](size_t i) {
    return i < detail_.lines.size() ? detail_.lines[i] : std::string(" ");
  });
}

void TTokenDetailForm::EditCopy() { CopyToClipboard(detail_.CopyText()); }

}  // namespace tarvex::shell
