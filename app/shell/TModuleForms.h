// The module load order window, the operand scan (its dialog and results window) and
// the raw disassembly window: thin forms over their Qt-free models.
#pragma once
#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

#include "analysis/DisassemblyMemory.h"
#include "analysis/DisassemblyScan.h"
#include "analysis/ModuleOrder.h"
#include "common/Settings.h"

// Forward declarations are enough here because the forms below hold these Qt types only as
// pointers.
class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QTreeWidget;

namespace tarvex::shell {

class ShellPrompt;

// Holds its model and the model's options by value. The tree and the two actions are child objects
// reached through accessors, and the caption comes straight from the model, converted from
// std::string.
class TModuleOrderForm : public QWidget {
  Q_OBJECT
 public:
  TModuleOrderForm(const image::InputSource& source, QWidget* parent = nullptr);
  QString Caption() const { return QString::fromStdString(model_.Caption()); }
  QTreeWidget* Tree() const { return tree_; }
  const analysis::ModuleOrder& Model() const { return model_; }
  QAction* InitItem() const { return init_; }
  QAction* SuppressItem() const { return suppress_; }
  void Rebuild();

 private:
  // Held by reference, so the input source must outlive this form.
  const image::InputSource& source_;
  analysis::ModuleOrder model_;
  analysis::ModuleOrder::Options options_;
  QTreeWidget* tree_ = nullptr;
  QAction* init_ = nullptr;
  QAction* suppress_ = nullptr;
};

// "Operand Scan:": the text, and optionally the text it must follow closely.
class TDisassemblyScanDlg : public QDialog {
  Q_OBJECT
 public:
  TDisassemblyScanDlg(const QString& text, int nearMax, QWidget* parent = nullptr);
  // Gathers the dialog's fields into options of the type that TDisassemblyScanForm::Run takes.
  analysis::DisassemblyScan::Options Options() const;
  QLineEdit* TextEdit() const { return text_; }
  QLineEdit* AfterEdit() const { return after_; }
  QCheckBox* AfterCheck() const { return afterCheck_; }

 private:
  QLineEdit* text_;
  QLineEdit* after_;
  QCheckBox* afterCheck_;
};

class TDisassemblyScanForm : public QWidget {
  Q_OBJECT
 public:
  // Unlike the other forms here, this one takes the source by non-const reference.
  TDisassemblyScanForm(image::InputSource& source, const common::Settings& settings, QWidget* parent = nullptr);
  // False with Failure() ("No operand was specified!").
  bool Run(const analysis::DisassemblyScan::Options& options);
  // Returns a reference into the model, valid only while the form lives.
  const std::string& Failure() const { return model_.Failure(); }
  QString Caption() const { return QString::fromStdString(model_.Caption()); }
  QListWidget* List() const { return list_; }
  QString Status() const { return status_->text(); }
  // A public hook taking an address, assigned by whoever owns the form.
  std::function<void(uint64_t address)> disassembleAt;

 private:
  analysis::DisassemblyScan model_;
  QListWidget* list_ = nullptr;
  QLabel* status_ = nullptr;
};

class TDisassemblyMemoryForm : public QWidget {
  Q_OBJECT
 public:
  TDisassemblyMemoryForm(const image::InputSource& source, const common::Settings& settings, QWidget* parent = nullptr);
  bool Open(const image::TreeNode* node);
  const std::string& Failure() const { return model_.Failure(); }
  QString Caption() const { return QString::fromStdString(model_.Caption()); }
  QListWidget* List() const { return list_; }
  // The only non-const model accessor here, so callers can change the raw disassembly model
  // directly.
  analysis::DisassemblyMemory& Model() { return model_; }
  void Rebuild();

 private:
  analysis::DisassemblyMemory model_;
  QListWidget* list_ = nullptr;
};

}  // namespace tarvex::shell
