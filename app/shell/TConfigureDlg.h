// "Configure TarvexPro": the seven pages of options.
#pragma once
#include <QDialog>
#include <map>
#include <vector>

#include "common/Settings.h"

class QCheckBox;
class QComboBox;
class QSpinBox;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QPushButton;

namespace tarvex::shell {

class TConfigureDlg : public QDialog {
  Q_OBJECT
 public:
  static const char* const kPageCaptions[7];
  // Whether a page has options this build acts on; the others stay hidden.
  static bool PageShown(int page);
  // Whether an option acts in this build (a hidden control keeps its value).
  static bool OptionShown(const std::string& key);

  TConfigureDlg(common::Settings& settings, int page, QWidget* parent = nullptr);

  // Whether the accepted values change what the tree shows.
  bool NeedsTreeRebuild() const { return rebuild_; }

  // --- controls, for the tests ---
  QCheckBox* Check(const char* key) const;
  QComboBox* Combo(const char* key) const;
  QSpinBox* Spin(const char* key) const;
  QTabWidget* Pages() const { return pages_; }
  QLineEdit* SymbolPath() const { return symbolPath_; }
  uint32_t Colour(int i) const { return colours_[i]; }

  void accept() override;
  void RestoreDefaults();

 private:
  void BuildPages();
  void Load(const common::Settings& from);
  void Store(common::Settings& to) const;
  void UpdateInterplay();
  void DumpbinToggled(bool on);

  common::Settings& settings_;
  QTabWidget* pages_;
  std::map<std::string, QCheckBox*> checks_;
  std::map<std::string, QComboBox*> combos_;
  std::map<std::string, QSpinBox*> spins_;
  QLineEdit* symbolPath_ = nullptr;
  QLineEdit* calculator_ = nullptr;
  QListWidget* helpFiles_ = nullptr;
  QPushButton* printerFont_ = nullptr;
  QString printerFontName_;
  int printerFontSize_ = 10;
  uint32_t colours_[8] = {};
  // What DUMPBIN mode overrode: zero suppression, DWORD PTR, hex syntax.
  bool savedZeroSuppress_ = false, savedDwordPtr_ = false;
  int savedHexStyle_ = 1;
  bool rebuild_ = false;
};

}  // namespace tarvex::shell
