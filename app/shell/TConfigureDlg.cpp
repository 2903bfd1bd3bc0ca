/*
 * Builds a tabbed options dialog from static tables that pair each store key and caption with a
 * pointer to a Settings member, so one loop per table creates the controls and Load and Store copy
 * values both ways. The constructor builds every page, then Load fills the controls from the bound
 * Settings. Edits stay in the widgets and in a few shadow fields (colours, printer font) until
 * accept runs Store into that same Settings and records whether symbol-related options changed.
 * The DumpbinMode box forces three other controls and keeps their earlier values, and
 * UpdateInterplay enables controls that depend on others.
 */
#include "TConfigureDlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvex::shell {

namespace {

using common::Settings;

// One boolean option. page is the tab index (0 to 6) that owns the box, key names the box in
// checks_ and decides its group in BuildPages, and member is the Settings field that Load reads
// and Store writes.
struct CheckDef {
  int page;
  const char* key;
  const char* caption;
  bool Settings::*member;
};

// Every boolean option with its caption; the members hold the caption's sense, so
// inverted store keys need no turning round here.
const CheckDef kChecks[] = {
    {0, "SessionPrompt", "Prompt for session save?", &Settings::sessionPrompt},
    {0, "MouseOverActivation", "Enable mouse-over activation?", &Settings::mouseOverActivation},
    {0, "ShowCOM", "Display COM Interfaces?", &Settings::showCOM},
    {0, "AutoSort", "Automatically sort error codes and messages tables?", &Settings::autoSort},
    {0, "OpenHexTable", "Hex Table", &Settings::openHexTable},
    {0, "OpenCalculator", "Calculator", &Settings::openCalculator},
    {0, "OpenScratchPad", "ScratchPad", &Settings::openScratchPad},
    {0, "OpenOptHdrDisassembly", "Optional Header - Disassembly", &Settings::openOptHdrDisassembly},
    {0, "OpenOptHdrDetail", "Optional Header - Details", &Settings::openOptHdrDetail},
    {0, "OpenFileDump", "File Dump", &Settings::openFileDump},
    {0, "OpenText", "Text", &Settings::openText},
    {0, "ExpandOptHdr", "Optional Header", &Settings::expandOptHdr},
    {0, "ExpandSecHdr", "Section Headers", &Settings::expandSecHdr},
    {0, "ExpandExport", "Exports", &Settings::expandExport},
    {0, "ExpandResource", "Resources", &Settings::expandResource},
    {0, "ExpandDebug", "Debug", &Settings::expandDebug},
    {0, "ExpandCOM", "COM Interface(s)", &Settings::expandCOM},
    {1, "DisplaySource", "Display source code?", &Settings::displaySource},
    {1, "ObjCode", "Display object code?", &Settings::objCode},
    {1, "NoiseBytes", "Display \"noise\" bytes (INT 3, NOP, etc.)?", &Settings::noiseBytes},
    {1, "DisassembleData", "Continue disassembling through possible data bytes?", &Settings::disassembleData},
    {1, "UpperCase", "Display instructions in uppercase?", &Settings::upperCase},
    {1, "AnalyzeMode", "Enable analyze mode instead of linear mode?", &Settings::analyzeMode},
    {1, "ZeroSuppress", "Suppress leading zeroes?", &Settings::zeroSuppress},
    {1, "DWordPtr", "Display DWORD PTR always in instruction display?", &Settings::dwordPtr},
    {1, "DumpbinMode", "Use DUMPBIN mode?", &Settings::dumpbinMode},
    {1, "HighlightJump", "Highlight immediate jump source and target(s)?", &Settings::highlightJump},
    {1, "HighlightJumpTargets", "Highlight all jump targets?", &Settings::highlightJumpTargets},
    {1, "EmbedSymbols", "Embed symbols in the instruction display?", &Settings::embedSymbols},
    {1, "JumpTarget", "Enable jump/call target tooltips?", &Settings::jumpTarget},
    {1, "HideOffsets", "Hide jump/targets offsets and addresses?", &Settings::hideOffsets},
    {1, "EnableZeroReg", "Enable zero/null register references display?", &Settings::enableZeroReg},
    {1, "DisplaySYMs", "SYM", &Settings::displaySYMs},
    {1, "DisplayARGs", "ARG", &Settings::displayARGs},
    {1, "DisplayVARs", "VAR", &Settings::displayVARs},
    {6, "ClassView", "Display debug symbols in a class hierarchy?", &Settings::classView},
    {6, "UseDia", "Use Microsoft's Debug Interface Access?", &Settings::useDia},
    {6, "DbgHelpDebug", "Display DbgHelp's debug output?", &Settings::dbgHelpDebug},
    {6, "SuppressSymbols", "Do NOT build the debug symbol list?", &Settings::suppressSymbols},
    {6, "InclTableItems", "Include table items in debug symbol list?", &Settings::inclTableItems},
    {6, "InclStrings", "Include strings in debug symbol list?", &Settings::inclStrings},
    {6, "InclStaticCtor", "Include static ctors in debug symbol list?", &Settings::inclStaticCtor},
    {6, "DisplayRVAs", "Display RVAs in symbol lists?", &Settings::displayRVAs},
};

// One drop-down option. The selected index itself is stored as the member's value, so items must
// stay in the order whose positions the setting means; an ampersand doubled in an item is shown as
// one.
struct ComboDef {
  int page;
  const char* key;
  const char* caption;
  int Settings::*member;
  std::vector<const char*> items;
};

// Each member holds an index into items; for example, HexStyle 3 selects "Suffix", the style
// DumpbinToggled forces.
const ComboDef kCombos[] = {
    {0, "HexStyle", "Display hex-values using the following syntax:", &Settings::hexStyle,
     {"None", "C", "Pascal", "Suffix"}},
    {1, "DebugSource", "Source:", &Settings::debugSource, {"Line && File", "All"}},
    {1, "SortVariables", "Sort Variables:", &Settings::sortVariables, {"Address", "Name", "Init Reference"}},
    {2, "MemoryAlignment", "Default Alignment:", &Settings::memoryAlignment, {"Byte", "Word", "DWord", "QWord"}},
    {2, "HexOrText", "Type Search:", &Settings::hexOrText, {"Hex", "Text"}},
    {2, "AnsiOrUnicode", "Text Search:", &Settings::ansiOrUnicode, {"Ansi", "Unicode"}},
    {3, "JumpStyle", "Jump:", &Settings::jumpStyle, {"None", "Bold", "Italic", "Bold Italic"}},
    {3, "CallStyle", "Call:", &Settings::callStyle, {"None", "Bold", "Italic", "Bold Italic"}},
    {3, "OtherStyle", "Other:", &Settings::otherStyle, {"None", "Bold", "Italic", "Bold Italic"}},
    {6, "DebugSymbolsOption", "Debug Symbols Location:", &Settings::debugSymbolsOption,
     {"_NT_SYMBOL_PATH", "Current Path", "User Supplied"}},
    {6, "MatchSymbolsOption", "Match Debug Symbols", &Settings::matchSymbolsOption,
     {"Default", "Exact Only", "Any Available"}},
};

// One number option. QSpinBox clamps a loaded value into low..high; step governs only the arrows
// and the wheel, so a typed value inside the range is kept as typed.
struct SpinDef {
  int page;
  const char* key;
  const char* caption;
  int Settings::*member;
  int low, high, step;
};

// DumpMax steps by 16 from 16 up to 65536. MaxHistoryList may be 0, and accept passes it to both
// recent lists as their capacity.
const SpinDef kSpins[] = {
    {0, "MaxHistoryList", "Maximum history size:", &Settings::maxHistoryList, 0, 36, 1},
    {1, "DisplayCount", "Default number of instructions to display in linear mode:", &Settings::displayCount, 1, 2000, 1},
    {1, "CommentsStart", "Starting column for comments:", &Settings::commentsStart, 30, 255, 1},
    {1, "JumpTargetDelay", "Instr. count (1-20):", &Settings::jumpTargetDelay, 1, 20, 1},
    {1, "ScanNearMax", "Maximum Scan After Value:", &Settings::scanNearMax, 1, 10, 1},
    {2, "DumpMax", "Max. Bytes to dump (increments of 16 bytes):", &Settings::dumpMax, 16, 65536, 16},
    {4, "DefaultTextSize", "Default Record Size:", &Settings::defaultTextSize, 1, 32767, 1},
};

// One caption per entry of kColourMembers at the same index. Indexes 0 and 6 share the caption
// "Jump..." but edit jumpColor and jumpHiliteColor respectively.
const char* const kColourCaptions[8] = {"Jump...", "Call...", "Return...", "Code...",
                                        "Test...", "Reg/Var...", "Jump...", "Jump Tar..."};
uint32_t Settings::*const kColourMembers[8] = {&Settings::jumpColor,       &Settings::callColor,
                                               &Settings::returnColor,     &Settings::codeColor,
                                               &Settings::testColor,       &Settings::registerColor,
                                               &Settings::jumpHiliteColor, &Settings::jumpTargetHiliteColor};

// Options with no effect yet: their views, tools and symbol sources come with
// their own issues, and the dialog shows them only then.
const char* const kNotYetActing[] = {
    "SessionPrompt", "MouseOverActivation",
    "UseDia", "DbgHelpDebug", "InclTableItems", "InclStrings", "InclStaticCtor",
    "HexOrText", "AnsiOrUnicode", "DebugSymbolsOption", "MatchSymbolsOption", "ScanNearMax", "DefaultTextSize",
};

// Settings colours are 0x00BBGGRR: 0x0000FF80 gives red 0x80, green 0xFF, blue 0. ToBgr packs the
// other way and drops alpha, so a round trip keeps the three channels.
QColor FromBgr(uint32_t v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }
uint32_t ToBgr(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

// Help entries are edited in place: a URL pattern is typed, not chosen.
void AddHelpEntry(QListWidget* list, const QString& text) {
  // Constructing the item with the list as parent appends it at the end and gives the list
  // ownership; Load's clear() deletes it.
  auto* item = new QListWidgetItem(text, list);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
}

}  // namespace

// Window titles by tab index, set whenever the tab changes and once in the constructor.
const char* const TConfigureDlg::kPageCaptions[7] = {
    "Configure Default Environment Options", "Configure Default Disassembly Options",
    "Configure Default Memory Options",      "Configure Default Print Options",
    "Configure Default Text Options",        "Configure Default Tools Options",
    "Configure Default Debug Symbols Options"};

// Only the Text page (index 4) is hidden. Its tab still exists, so tab indexes keep matching
// kPageCaptions and the page numbers in the tables.
bool TConfigureDlg::PageShown(int page) { return page != 4; }

// Linear search of kNotYetActing. A listed key still gets its control, hidden but loaded and
// stored, so its saved value survives an accept unchanged.
bool TConfigureDlg::OptionShown(const std::string& key) {
  for (const char* k : kNotYetActing)
    if (key == k) return false;
  return true;
}

TConfigureDlg::TConfigureDlg(Settings& settings, int page, QWidget* parent) : QDialog(parent), settings_(settings) {
  setObjectName("ConfigureDlg");
  setWindowTitle("Configure TarvexPro");
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  layout->addWidget(pages_);
  // Load writes into the controls, so every page must be built before it runs.
  BuildPages();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* defaults = buttons->addButton("Defaults", QDialogButtonBox::ResetRole);
  connect(defaults, &QPushButton::clicked, this, &TConfigureDlg::RestoreDefaults);
  connect(buttons, &QDialogButtonBox::accepted, this, &TConfigureDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TConfigureDlg::reject);
  layout->addWidget(buttons);
  connect(pages_, &QTabWidget::currentChanged, this,
          [this](int i) { setWindowTitle(i >= 0 && i < 7 ? kPageCaptions[i] : "Configure TarvexPro"); });
  Load(settings_);
  // An out-of-range page is clamped (9 becomes 6, -2 becomes 0) and a hidden page falls back to 0,
  // so the dialog never opens on an invisible tab.
  page = std::clamp(page, 0, 6);
  if (!PageShown(page)) page = 0;
  pages_->setCurrentIndex(page);
  // setCurrentIndex emits no change when the index is already 0, so the title is set here as well.
  setWindowTitle(kPageCaptions[page]);
}

// Creates all seven pages, each a two-column check grid above a form layout, then places every
// table control and wires the dependencies. Each control is parented to its page even when hidden,
// so Load and Store reach all of them by key.
void TConfigureDlg::BuildPages() {
  const char* tabNames[7] = {"Environment", "Disassembly", "Memory", "Print", "Text", "Tools", "Debug Symbols"};
  QFormLayout* forms[7];
  QGridLayout* checkGrids[7];
  int checkCounts[7] = {};
  QWidget* pageWidgets[7];
  for (int i = 0; i < 7; ++i) {
    pageWidgets[i] = new QWidget(pages_);
    auto* v = new QVBoxLayout(pageWidgets[i]);
    // Plain check boxes in two columns, so that the longest page fits a small screen.
    checkGrids[i] = new QGridLayout();
    v->addLayout(checkGrids[i]);
    forms[i] = new QFormLayout();
    forms[i]->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    v->addLayout(forms[i]);
    v->addStretch(1);
    pages_->addTab(pageWidgets[i], tabNames[i]);
    // Hidden tabs stay in the widget so that the tab index always equals the page number.
    pages_->setTabVisible(i, PageShown(i));
  }
  // Check boxes: the Auto-Open and Auto-Expand groups, "Display Variables:", the rest plain.
  QGroupBox* autoOpen = new QGroupBox("Auto-Open", pageWidgets[0]);
  QGroupBox* autoExpand = new QGroupBox("Auto-Expand", pageWidgets[0]);
  QGroupBox* variables = new QGroupBox("Display Variables:", pageWidgets[1]);
  auto* openLayout = new QGridLayout(autoOpen);
  auto* expandLayout = new QGridLayout(autoExpand);
  auto* varLayout = new QHBoxLayout(variables);
  int openCount = 0, expandCount = 0;
  // Keys starting "Open" go to Auto-Open and "Expand" to Auto-Expand; eleven-character "Display"
  // keys other than DisplayRVAs (DisplaySYMs, DisplayARGs, DisplayVARs) go to Display Variables;
  // the rest go to their page's grid. Grids fill row by row in two columns: the fifth box (count
  // 4) lands at row 2, column 0.
  for (const auto& c : kChecks) {
    std::string key = c.key;
    QWidget* owner = pageWidgets[c.page];
    auto* box = new QCheckBox(c.caption, owner);
    box->setObjectName(c.key);
    checks_[key] = box;
    if (!OptionShown(key)) {
      // A hidden box sits in no layout; without hide() it would still draw at its page's top-left
      // corner.
      box->hide();
    } else if (key.rfind("Open", 0) == 0) {
      openLayout->addWidget(box, openCount / 2, openCount % 2);
      ++openCount;
    } else if (key.rfind("Expand", 0) == 0) {
      expandLayout->addWidget(box, expandCount / 2, expandCount % 2);
      ++expandCount;
    } else if (key.rfind("Display", 0) == 0 && key.size() == 11 && key != "DisplayRVAs") {
      varLayout->addWidget(box);
    } else {
      checkGrids[c.page]->addWidget(box, checkCounts[c.page] / 2, checkCounts[c.page] % 2);
      ++checkCounts[c.page];
    }
  }
  forms[0]->addRow(autoOpen);
  forms[0]->addRow(autoExpand);
  // The group is added only if at least one of its boxes is shown.
  if (varLayout->count()) forms[1]->addRow(variables);
  else variables->hide();
  for (const auto& c : kCombos) {
    auto* combo = new QComboBox(pageWidgets[c.page]);
    combo->setObjectName(c.key);
    // Turns a doubled ampersand into one, so "Line && File" reads "Line & File" in the list.
    for (const char* item : c.items) combo->addItem(QString(item).replace("&&", "&"));
    combos_[c.key] = combo;
    if (OptionShown(c.key)) forms[c.page]->addRow(c.caption, combo);
    else combo->hide();
  }
  for (const auto& s : kSpins) {
    auto* spin = new QSpinBox(pageWidgets[s.page]);
    spin->setObjectName(s.key);
    spin->setRange(s.low, s.high);
    spin->setSingleStep(s.step);
    spins_[s.key] = spin;
    if (OptionShown(s.key)) forms[s.page]->addRow(s.caption, spin);
    else spin->hide();
  }
  // Colours of the listing.
  auto* colours = new QGroupBox("Colors", pageWidgets[1]);
  auto* colourLayout = new QGridLayout(colours);
  // Each button edits colours_[i] through the colour picker, and Store writes that array back; a
  // cancelled picker returns an invalid colour, so the old value stays. Four buttons per row: i =
  // 5 sits at row 1, column 1.
  for (int i = 0; i < 8; ++i) {
    auto* button = new QPushButton(kColourCaptions[i], colours);
    connect(button, &QPushButton::clicked, this, [this, i] {
      QColor c = QColorDialog::getColor(FromBgr(colours_[i]), this);
      if (c.isValid()) colours_[i] = ToBgr(c);
    });
    colourLayout->addWidget(button, i / 4, i % 4);
  }
  forms[1]->addRow(colours);
  // Printer font.
  printerFont_ = new QPushButton("Printer Font...", pageWidgets[3]);
  connect(printerFont_, &QPushButton::clicked, this, [this] {
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, QFont(printerFontName_, printerFontSize_), this, "Printer Font",
                                   QFontDialog::MonospacedFonts);
    if (!ok) return;
    printerFontName_ = f.family();
    // pointSize() is -1 for a pixel-sized font, so the clamp turns such a choice into 1.
    printerFontSize_ = std::clamp(f.pointSize(), 1, 80);
    printerFont_->setText(QString("Printer Font... (%1, %2)").arg(printerFontName_).arg(printerFontSize_));
  });
  forms[3]->addRow(printerFont_);
  // Tools: calculator and help files.
  calculator_ = new QLineEdit(pageWidgets[5]);
  calculator_->setObjectName("Calculator");
  auto* calcRow = new QHBoxLayout();
  auto* calcBrowse = new QPushButton("...", pageWidgets[5]);
  connect(calcBrowse, &QPushButton::clicked, this, [this] {
    QString p = QFileDialog::getOpenFileName(this, "Find another calculator:", calculator_->text(),
                                             "Program Files (*.EXE *.exe);;All Files (*)");
    if (!p.isEmpty()) calculator_->setText(p);
  });
  calcRow->addWidget(calculator_);
  calcRow->addWidget(calcBrowse);
  forms[5]->addRow("Choose an alternate default Calculator:", calcRow);
  helpFiles_ = new QListWidget(pageWidgets[5]);
  helpFiles_->setObjectName("HelpFiles");
  auto* helpBrowse = new QPushButton("...", pageWidgets[5]);
  connect(helpBrowse, &QPushButton::clicked, this, [this] {
    QString p = QFileDialog::getOpenFileName(this, "Select default help file:", {},
                                             "WinHelp Files (*.HLP);;Compiled HTML Files (*.CHM);;All Files (*)");
    if (!p.isEmpty()) AddHelpEntry(helpFiles_, p);
  });
  // On Linux the API help is a web page or a local file: a pattern in which "%s"
  // stands for the function name. Entries are edited in place (double click).
  auto* helpUrl = new QPushButton("URL...", pageWidgets[5]);
  connect(helpUrl, &QPushButton::clicked, this, [this] {
    bool ok = false;
    QString p = QInputDialog::getText(this, "Select default help file:", "API help URL (%s = function name):",
                                      QLineEdit::Normal, "https://learn.microsoft.com/search/?terms=%s", &ok);
    if (ok && !p.isEmpty()) AddHelpEntry(helpFiles_, p);
  });
  auto* helpButtons = new QHBoxLayout();
  helpButtons->addWidget(helpBrowse);
  helpButtons->addWidget(helpUrl);
  helpButtons->addStretch(1);
  forms[5]->addRow("Select default help file:", helpFiles_);
  forms[5]->addRow(helpButtons);
  symbolPath_ = new QLineEdit(pageWidgets[6]);
  symbolPath_->setObjectName("DebugSymbolsPath");
  // The path field shares the visibility of the Debug Symbols Location combo; UpdateInterplay
  // enables it only for "User Supplied".
  if (OptionShown("DebugSymbolsOption")) forms[6]->addRow("Path:", symbolPath_);
  else symbolPath_->hide();

  // operator[] cannot insert empty entries here: all these keys were inserted above from the
  // tables.
  connect(checks_["DisplaySource"], &QCheckBox::toggled, this, &TConfigureDlg::UpdateInterplay);
  connect(checks_["AnalyzeMode"], &QCheckBox::toggled, this, &TConfigureDlg::UpdateInterplay);
  connect(combos_["DebugSymbolsOption"], &QComboBox::currentIndexChanged, this, &TConfigureDlg::UpdateInterplay);
  connect(checks_["DumpbinMode"], &QCheckBox::toggled, this, &TConfigureDlg::DumpbinToggled);
}

// find rather than operator[]: an unknown key yields nullptr instead of adding a null entry to the
// map.
QCheckBox* TConfigureDlg::Check(const char* key) const {
  auto it = checks_.find(key);
  return it == checks_.end() ? nullptr : it->second;
}
QComboBox* TConfigureDlg::Combo(const char* key) const {
  auto it = combos_.find(key);
  return it == combos_.end() ? nullptr : it->second;
}
QSpinBox* TConfigureDlg::Spin(const char* key) const {
  auto it = spins_.find(key);
  return it == spins_.end() ? nullptr : it->second;
}

void TConfigureDlg::Load(const Settings& from) {
  // Blocks DumpbinMode's toggled signal while the boxes are set, so DumpbinToggled does not run
  // while the saved fields still hold old values; it is called below once they are set.
  QSignalBlocker block(checks_["DumpbinMode"]);
  for (const auto& c : kChecks) checks_[c.key]->setChecked(from.*c.member);
  for (const auto& c : kCombos) combos_[c.key]->setCurrentIndex(from.*c.member);
  for (const auto& s : kSpins) spins_[s.key]->setValue(from.*s.member);
  for (int i = 0; i < 8; ++i) colours_[i] = from.*kColourMembers[i];
  printerFontName_ = QString::fromStdString(from.printerFont);
  printerFontSize_ = from.printerSize;
  printerFont_->setText(QString("Printer Font... (%1, %2)").arg(printerFontName_).arg(printerFontSize_));
  calculator_->setText(QString::fromStdString(from.calculator));
  helpFiles_->clear();
  for (const auto& h : from.helpFiles) AddHelpEntry(helpFiles_, QString::fromStdString(h));
  // A stored index outside the list selects row 0.
  helpFiles_->setCurrentRow(from.helpFileIndex >= 0 && from.helpFileIndex < helpFiles_->count() ? from.helpFileIndex : 0);
  symbolPath_->setText(QString::fromStdString(from.debugSymbolsPath));
  savedZeroSuppress_ = from.zeroSuppress;
  savedDwordPtr_ = from.dwordPtr;
  savedHexStyle_ = from.hexStyle;
  // With the mode on, the controls show the forced zero suppression, DWORD PTR and hex style while
  // the saved fields keep the loaded ones. With it off but the controls still disabled from an
  // earlier on state, the loaded values are put back and the controls re-enabled.
  if (from.dumpbinMode) DumpbinToggled(true);
  else DumpbinToggled(false);
  UpdateInterplay();
}

void TConfigureDlg::Store(Settings& to) const {
  // at() because the method is const; every table key was inserted by BuildPages.
  for (const auto& c : kChecks) to.*c.member = checks_.at(c.key)->isChecked();
  for (const auto& c : kCombos) to.*c.member = combos_.at(c.key)->currentIndex();
  for (const auto& s : kSpins) to.*s.member = spins_.at(s.key)->value();
  for (int i = 0; i < 8; ++i) to.*kColourMembers[i] = colours_[i];
  to.printerFont = printerFontName_.toStdString();
  to.printerSize = printerFontSize_;
  to.calculator = calculator_->text().toStdString();
  // Empty entries are dropped and the selected row is renumbered among the kept ones: "a", "", "c"
  // with row 2 current store "a", "c" and index 1. If no kept row is current, the index stays 0.
  to.helpFiles.clear();
  to.helpFileIndex = 0;
  for (int i = 0; i < helpFiles_->count(); ++i) {
    if (helpFiles_->item(i)->text().isEmpty()) continue;
    if (i == helpFiles_->currentRow()) to.helpFileIndex = static_cast<int>(to.helpFiles.size());
    to.helpFiles.push_back(helpFiles_->item(i)->text().toStdString());
  }
  to.debugSymbolsPath = symbolPath_->text().toStdString();
}

void TConfigureDlg::UpdateInterplay() {
  // Enabled states only follow the boxes that govern them; values of disabled controls are still
  // stored.
  combos_["DebugSource"]->setEnabled(checks_["DisplaySource"]->isChecked());
  // While analyze mode is not offered, every listing is linear and uses the count.
  spins_["DisplayCount"]->setEnabled(!(OptionShown("AnalyzeMode") && checks_["AnalyzeMode"]->isChecked()));
  // Index 2 is "User Supplied", the only choice that uses the typed path.
  symbolPath_->setEnabled(combos_["DebugSymbolsOption"]->currentIndex() == 2);
}

// Whether ZeroSuppress is enabled tells whether the override is in force. A repeated "on"
// therefore keeps the first saved values instead of saving the forced ones, and "off" restores
// only after an "on".
void TConfigureDlg::DumpbinToggled(bool on) {
  QCheckBox* zero = checks_["ZeroSuppress"];
  QCheckBox* dword = checks_["DWordPtr"];
  QComboBox* style = combos_["HexStyle"];
  if (on) {
    // Remember what the user had, then force what DUMPBIN output looks like.
    if (zero->isEnabled()) {
      savedZeroSuppress_ = zero->isChecked();
      savedDwordPtr_ = dword->isChecked();
      savedHexStyle_ = style->currentIndex();
    }
    zero->setChecked(false);
    dword->setChecked(true);
    // Index 3 of HexStyle is "Suffix".
    style->setCurrentIndex(3);
  } else if (!zero->isEnabled()) {
    zero->setChecked(savedZeroSuppress_);
    dword->setChecked(savedDwordPtr_);
    style->setCurrentIndex(savedHexStyle_);
  }
  zero->setEnabled(!on);
  dword->setEnabled(!on);
  style->setEnabled(!on);
}

void TConfigureDlg::RestoreDefaults() {
  // Defaults are applied to a copy, so settings_ changes only on accept and fields this dialog
  // does not show keep their values.
  Settings defaults = settings_;
  defaults.RestoreDefaults();
  Load(defaults);
  // Outside Load's blocker, unchecking a checked box emits toggled, so DumpbinToggled restores the
  // saved values and re-enables the three controls; the mode ends off whatever the defaults hold.
  checks_["DumpbinMode"]->setChecked(false);
}

void TConfigureDlg::accept() {
  // Only accept writes settings_, so Cancel discards every edit. The copy taken first lets
  // rebuild_ compare the options that change the symbol tree.
  Settings before = settings_;
  Store(settings_);
  // These follow Store so that they see the new hex style index and history limit.
  settings_.ApplyHexStyle(settings_.hexStyle);
  settings_.recentFiles.SetCapacity(settings_.maxHistoryList);
  settings_.recentSessions.SetCapacity(settings_.maxHistoryList);
  rebuild_ = before.inclStrings != settings_.inclStrings || before.inclStaticCtor != settings_.inclStaticCtor ||
             before.inclTableItems != settings_.inclTableItems || before.classView != settings_.classView ||
             before.displayRVAs != settings_.displayRVAs || before.matchSymbolsOption != settings_.matchSymbolsOption ||
             before.debugSymbolsOption != settings_.debugSymbolsOption;
  QDialog::accept();
}

}  // namespace tarvex::shell
