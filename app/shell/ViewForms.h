// The child windows of the text and detail views. Each form binds a core view's
// lines and commands; it computes no text itself.
#pragma once
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "LineListView.h"
#include "common/Settings.h"
#include "dumps/DetailView.h"
#include "dumps/Structure.h"
#include "image/InputSource.h"

class QListWidget;

namespace tarvex::shell {

class ShellPrompt;

// Puts text on the clipboard.
void CopyToClipboard(const std::string& text);

class TStructureForm : public QWidget {
  Q_OBJECT
 public:
  // Builds the view for node; on failure Failure() holds the status text and the
  // form is not to be shown.
  TStructureForm(const image::InputSource& source, const common::Settings& settings, const dumps::ViewNode& node,
                 ShellPrompt& prompt, QWidget* parent = nullptr);
  bool Ok() const { return ok_; }
  std::string Failure() const { return structure_->Failure(); }
  QString Caption() const { return QString::fromStdString(structure_->Caption()); }
  LineListView* List() const { return list_; }
  const dumps::Structure& View() const { return *structure_; }

  // Builds the lines again with the current hex style.
  void Refresh(const common::Settings& settings);

  // Commands of the Edit menu.
  void EditFind(const std::string& text, bool matchCase = false, bool wholeWord = false);
  void EditFindAgain();
  void EditCopy();
  void EditTop() { list_->Top(); }
  void EditBottom() { list_->Bottom(); }

 private:
  void AskFind();
  void ShowResult(const dumps::Structure::FindResult& r);

  void Bind();

  const image::InputSource& source_;
  common::NumberFormats formats_;  // the style of the last build
  image::NodeData nodeData_;       // a copy: a refresh must not follow a node of a rebuilt tree
  dumps::ViewNode node_;
  std::unique_ptr<dumps::Structure> structure_;
  ShellPrompt& prompt_;
  LineListView* list_;
  bool ok_ = false;
};

// One form for the seven detail views: labelled read-only fields, the flag list, Copy.
class TDetailForm : public QWidget {
  Q_OBJECT
 public:
  TDetailForm(const char* formName, dumps::DetailView view, QWidget* parent = nullptr);
  bool Ok() const { return view_.Ok(); }
  const dumps::DetailView& View() const { return view_; }
  QString Caption() const { return QString::fromStdString(view_.caption); }
  void EditCopy() { CopyToClipboard(view_.CopyText()); }
  // Builds the view again (with the current hex style); set by the opener.
  std::function<dumps::DetailView()> rebuild;
  void Refresh();

 private:
  void Populate();
  dumps::DetailView view_;
};

// The named detail forms of the program, each bound to its builder.
#define TARVEX_DETAIL_FORM(Name)                                                      \
  class Name : public TDetailForm {                                                   \
   public:                                                                            \
    Name(dumps::DetailView view, QWidget* parent = nullptr)                           \
        : TDetailForm(#Name, std::move(view), parent) {}                               \
  };
TARVEX_DETAIL_FORM(TDOSHeaderForm)
TARVEX_DETAIL_FORM(TFileHeaderForm)
TARVEX_DETAIL_FORM(TOptionalHeaderForm)
TARVEX_DETAIL_FORM(TSectionHeaderForm)
TARVEX_DETAIL_FORM(TDebugTypeDetailForm)
TARVEX_DETAIL_FORM(TExportFunctionDetailForm)
TARVEX_DETAIL_FORM(TSeparateDebugForm)
#undef TARVEX_DETAIL_FORM

}  // namespace tarvex::shell
