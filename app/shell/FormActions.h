// Actions of a child window's own menus.
#pragma once
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QString>

namespace tarvex::shell {

// Adds an item to one of form's menus. Its shortcut works while the form (or a widget
// inside it) has the focus, so windows that offer the same key do not clash.
template <class Form, class Slot>
QAction* AddFormAction(Form* form, QMenu* menu, const QString& caption, Slot slot, const QKeySequence& key = {}) {
  QAction* a = menu->addAction(caption, form, slot);
  if (!key.isEmpty()) a->setShortcut(key);
  a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  form->addAction(a);
  return a;
}

}  // namespace tarvex::shell
