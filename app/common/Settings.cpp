/*
 * Ties each option to its store key through three tables of member pointers, so defaults, loading
 * and saving all walk the same lists. Loading goes from the file through SettingsFromXml into a
 * key/value map and then LoadFromValues, which restores defaults before overriding each key that
 * parses and lies in range. Saving goes through ToValues, SettingsToXml and an atomic write. The
 * recent lists are rebuilt from numbered keys, and the hex formats are reapplied last so they
 * follow the loaded style.
 */
#include "common/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/MappedFile.h"

namespace tarvex::common {

namespace {

// One boolean option; inverted means the store keeps the opposite of the member, so a stored "1"
// for DisplaySource leaves displaySource false.
struct BoolKey {
  const char* name;
  bool Settings::*member;
  bool inverted;
  int defaultStored;  // the stored value the Defaults button sets; -1 leaves it unchanged
};

struct IntKey {
  const char* name;
  int Settings::*member;
  int defaultValue;
  int low, high;  // values outside keep the default
};

struct ColorKey {
  const char* name;
  uint32_t Settings::*member;
  uint32_t defaultValue;
};

// defaultStored is in the stored sense, so an inverted key's member gets the opposite:
// HighlightJumpTargets with 1 makes highlightJumpTargets false, while EnableZeroReg with 1 makes
// enableZeroReg true.
const BoolKey kBoolKeys[] = {
    {"DisplaySource", &Settings::displaySource, true, 0},
    {"ObjCode", &Settings::objCode, true, 0},
    {"NoiseBytes", &Settings::noiseBytes, true, 0},
    {"DisassembleData", &Settings::disassembleData, false, 0},
    {"UpperCase", &Settings::upperCase, true, 0},
    {"AnalyzeMode", &Settings::analyzeMode, true, 0},
    {"ZeroSuppress", &Settings::zeroSuppress, true, 0},
    {"DWordPtr", &Settings::dwordPtr, true, 0},
    {"DumpbinMode", &Settings::dumpbinMode, false, 0},
    {"HighlightJump", &Settings::highlightJump, true, 0},
    {"HighlightJumpTargets", &Settings::highlightJumpTargets, true, 1},
    {"EmbedSymbols", &Settings::embedSymbols, true, 0},
    {"JumpTarget", &Settings::jumpTarget, true, 0},
    {"HideOffsets", &Settings::hideOffsets, false, 0},
    {"EnableZeroReg", &Settings::enableZeroReg, false, 1},
    {"OpenHexTable", &Settings::openHexTable, false, 0},
    {"OpenCalculator", &Settings::openCalculator, false, 0},
    {"OpenScratchPad", &Settings::openScratchPad, false, 0},
    {"OpenOptHdrDisassembly", &Settings::openOptHdrDisassembly, false, 0},
    {"OpenOptHdrDetail", &Settings::openOptHdrDetail, false, 0},
    {"OpenFileDump", &Settings::openFileDump, false, 0},
    {"OpenText", &Settings::openText, false, 0},
    {"ExpandOptHdr", &Settings::expandOptHdr, false, 0},
    {"ExpandSecHdr", &Settings::expandSecHdr, false, 0},
    {"ExpandExport", &Settings::expandExport, false, 0},
    {"ExpandResource", &Settings::expandResource, false, 0},
    {"ExpandDebug", &Settings::expandDebug, false, 0},
    {"ExpandCOM", &Settings::expandCOM, false, 0},
    {"SessionPrompt", &Settings::sessionPrompt, true, 0},
    {"ShowCOM", &Settings::showCOM, false, 0},
    {"ClassView", &Settings::classView, false, 0},
    {"UseDia", &Settings::useDia, false, 0},
    {"DbgHelpDebug", &Settings::dbgHelpDebug, false, -1},
    {"AutoSort", &Settings::autoSort, false, 1},
    {"SuppressSymbols", &Settings::suppressSymbols, false, 0},
    {"InclTableItems", &Settings::inclTableItems, true, 0},
    {"InclStrings", &Settings::inclStrings, true, 0},
    {"InclStaticCtor", &Settings::inclStaticCtor, true, 0},
    {"DisplayRVAs", &Settings::displayRVAs, true, 0},
    {"DisplaySYMs", &Settings::displaySYMs, true, 0},
    {"DisplayARGs", &Settings::displayARGs, true, 0},
    {"DisplayVARs", &Settings::displayVARs, true, 0},
    {"Mode", &Settings::hexMode, false, 1},
    {"MouseOverActivation", &Settings::mouseOverActivation, false, 0},
    {"SymbolServerDownloads", &Settings::symbolServerDownloads, false, 1},
};

// The smallest int, used as a low bound that no stored value can fall below.
constexpr int kAny = -2147483647 - 1;
constexpr int kMaxInt = 2147483647;
// Entry counts are bounded so that a hostile store cannot make loading spin.
constexpr int kMaxEntries = 1000;

// A value is taken only when it parses and lies within low..high inclusive, so PrinterSize 0 or 81
// keeps 10. A stored -1 is always skipped, which for the window keys simply keeps their -1
// default.
const IntKey kIntKeys[] = {
    {"Sorted", &Settings::sorted, 1, 0, 2},
    {"MainLeft", &Settings::mainLeft, -1, kAny, kMaxInt},
    {"MainTop", &Settings::mainTop, -1, kAny, kMaxInt},
    {"MainWidth", &Settings::mainWidth, -1, kAny, kMaxInt},
    {"MainHeight", &Settings::mainHeight, -1, kAny, kMaxInt},
    {"MainTreeViewWidth", &Settings::mainTreeViewWidth, 200, kAny, kMaxInt},
    {"LocalVarsTypeWidth", &Settings::localVarsTypeWidth, 64, 0, kMaxInt},
    {"LocalVarsCharWidth", &Settings::localVarsCharWidth, 64, 0, kMaxInt},
    {"ILLocalVarsTypeWidth", &Settings::ilLocalVarsTypeWidth, 64, 0, kMaxInt},
    {"SortVariables", &Settings::sortVariables, 1, 0, 2},
    {"DebugSource", &Settings::debugSource, 0, 0, 1},
    {"DefaultTextSize", &Settings::defaultTextSize, 255, 1, 32767},
    {"PrinterSize", &Settings::printerSize, 10, 1, 80},
    {"DisplayCount", &Settings::displayCount, 150, 1, 2000},
    // Ten recent files: four was too few to be of use.
    {"MaxHistoryList", &Settings::maxHistoryList, 10, 0, 36},
    {"ScanNearMax", &Settings::scanNearMax, 5, 1, 10},
    {"HexOrText", &Settings::hexOrText, 0, 0, 1},
    {"AnsiOrUnicode", &Settings::ansiOrUnicode, 0, 0, 1},
    {"HelpFileIndex", &Settings::helpFileIndex, 0, 0, kMaxEntries},
    {"DebugSymbolsOption", &Settings::debugSymbolsOption, 0, 0, 2},
    {"HexStyle", &Settings::hexStyle, 1, 0, 3},
    {"MatchSymbolsOption", &Settings::matchSymbolsOption, 1, 0, 2},
    {"DumpMax", &Settings::dumpMax, 256, 16, 65536},
    {"MemoryAlignment", &Settings::memoryAlignment, 0, 0, 3},
    {"CommentsStart", &Settings::commentsStart, 56, 30, 255},
    {"JumpTargetDelay", &Settings::jumpTargetDelay, 5, 1, 20},
    {"JumpStyle", &Settings::jumpStyle, 3, 0, 3},
    {"CallStyle", &Settings::callStyle, 1, 0, 3},
    {"OtherStyle", &Settings::otherStyle, 0, 0, 3},
};

// Colors have no per-key range; LoadFromValues accepts 0 through 0xFFFFFF.
const ColorKey kColorKeys[] = {
    {"JumpColor", &Settings::jumpColor, 0x008000},
    {"CallColor", &Settings::callColor, 0xFF0000},
    {"ReturnColor", &Settings::returnColor, 0x0000FF},
    {"CodeColor", &Settings::codeColor, 0x000080},
    {"TestColor", &Settings::testColor, 0x800080},
    {"RegisterColor", &Settings::registerColor, 0x808080},
    {"JumpHiliteColor", &Settings::jumpHiliteColor, 0x808080},
    {"JumpTargetHiliteColor", &Settings::jumpTargetHiliteColor, 0xC0C0C0},
};

// Decimal text as the standard conversion reads it; nullopt when it is not a number.
std::optional<long long> ParseInteger(const std::string& text) {
  // strtoll skips leading whitespace and trailing whitespace is skipped below, so " 42 " gives 42.
  // "42x", an empty text or an out-of-range value gives nullopt.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str()) return std::nullopt;
  while (*end && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end) return std::nullopt;
  return v;
}

const std::string* Find(const std::map<std::string, std::string>& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() ? nullptr : &it->second;
}

// A missing, unparsable or negative count gives 0, and a larger one is cut to kMaxEntries, so
// "5000" yields 1000.
int CountOf(const std::map<std::string, std::string>& values, const char* key) {
  const std::string* text = Find(values, key);
  auto v = text ? ParseInteger(*text) : std::nullopt;
  if (!v || *v < 0) return 0;
  return static_cast<int>(std::min<long long>(*v, kMaxEntries));
}

}  // namespace

// A negative capacity counts as 0; shrinking drops entries from the end, the oldest ones.
void RecentList::SetCapacity(int capacity) {
  capacity_ = std::max(0, capacity);
  if (items_.size() > static_cast<size_t>(capacity_)) items_.resize(capacity_);
}

// Removing first makes an existing equal path move to the top instead of repeating; trimming
// afterwards keeps the list within its capacity.
void RecentList::AddTop(const std::string& path) {
  Remove(path);
  items_.insert(items_.begin(), path);
  if (items_.size() > static_cast<size_t>(capacity_)) items_.resize(capacity_);
}

void RecentList::Remove(const std::string& path) { std::erase(items_, path); }

// A plain substring test after upper-casing, so "/a/b.txs.bak" and "/x.TXS/f" both count as
// sessions.
bool IsSessionPath(const std::string& path) {
  std::string upper = path;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find(".TXS") != std::string::npos;
}

Settings::Settings() {
  // Set here because its defaultStored is -1, so RestoreDefaults never assigns it and it would
  // otherwise have no value.
  dbgHelpDebug = false;
  RestoreDefaults();
  recentFiles.SetCapacity(maxHistoryList);
  recentSessions.SetCapacity(maxHistoryList);
}

void Settings::RestoreDefaults() {
  for (const auto& k : kBoolKeys)
    if (k.defaultStored >= 0) this->*k.member = k.inverted ? k.defaultStored == 0 : k.defaultStored != 0;
  for (const auto& k : kIntKeys) this->*k.member = k.defaultValue;
  for (const auto& k : kColorKeys) this->*k.member = k.defaultValue;
  printerFont = "Courier New";
  calculator.clear();
  debugSymbolsPath.clear();
  scratchPad.clear();
  // The default help file is looked for beside the running program.
  helpFiles = {ProgramDirectory() + "OPCODES2.HLP"};
  // Style 1 is also hexStyle's default in kIntKeys, so formats and hexStyle agree after a reset.
  ApplyHexStyle(1);
}

void Settings::LoadFromValues(const std::map<std::string, std::string>& values) {
  RestoreDefaults();
  for (const auto& k : kBoolKeys) {
    const std::string* text = Find(values, k.name);
    // A missing boolean is stored false, except HighlightJumpTargets.
    bool stored = text ? *text == "1" : std::string(k.name) == "HighlightJumpTargets";
    this->*k.member = k.inverted ? !stored : stored;
  }
  for (const auto& k : kIntKeys) {
    const std::string* text = Find(values, k.name);
    auto v = text ? ParseInteger(*text) : std::nullopt;
    if (!v || *v == -1 || *v < k.low || *v > k.high) continue;
    this->*k.member = static_cast<int>(*v);
  }
  // A stored width below 2, negatives included since its low bound is kAny, falls back to 200.
  if (mainTreeViewWidth < 2) mainTreeViewWidth = 200;
  // Rounds down to a multiple of 16, so 300 becomes 288; the range starts at 16, so it never
  // reaches 0.
  dumpMax -= dumpMax % 16;
  for (const auto& k : kColorKeys) {
    const std::string* text = Find(values, k.name);
    auto v = text ? ParseInteger(*text) : std::nullopt;
    if (!v || *v == -1 || *v < 0 || *v > 0xFFFFFF) continue;
    this->*k.member = static_cast<uint32_t>(*v);
  }
  // Text keys are taken as stored, even when empty.
  if (const std::string* s = Find(values, "PrinterFont")) printerFont = *s;
  if (const std::string* s = Find(values, "Calculator")) calculator = *s;
  if (const std::string* s = Find(values, "DebugSymbolsPath")) debugSymbolsPath = *s;
  if (const std::string* s = Find(values, "ScratchPad")) scratchPad = *s;
  // The default help list is replaced only when HelpFileCount is positive; empty or missing
  // HelpFileN entries are skipped, so the list may end up empty.
  if (int n = CountOf(values, "HelpFileCount"); n > 0) {
    helpFiles.clear();
    for (int i = 0; i < n; ++i)
      if (const std::string* s = Find(values, "HelpFile" + std::to_string(i)); s && !s->empty())
        helpFiles.push_back(*s);
  }

  recentFiles.Clear();
  recentSessions.Clear();
  // Capacity is set before filling so each AddTop trims as it goes.
  recentFiles.SetCapacity(maxHistoryList);
  recentSessions.SetCapacity(maxHistoryList);
  // Walks from the highest index down with AddTop, so File_0 ends on top: with File_0=a and
  // File_1=b the list is [a, b], and past capacity the higher indexes fall off. Session paths
  // among the files go to the session list, and "-" entries are skipped.
  for (int i = CountOf(values, "HistoryCount") - 1; i >= 0; --i) {
    const std::string* s = Find(values, "File_" + std::to_string(i));
    if (!s || s->empty() || *s == "-") continue;
    (IsSessionPath(*s) ? recentSessions : recentFiles).AddTop(*s);
  }
  // Session keys are added after the history, so they rank above sessions found among the files,
  // and a path in both moves rather than repeats. Only paths that pass IsSessionPath are kept.
  for (int i = CountOf(values, "SessionCount") - 1; i >= 0; --i) {
    const std::string* s = Find(values, "Session_" + std::to_string(i));
    if (s && IsSessionPath(*s)) recentSessions.AddTop(*s);
  }
  // Rebuilds the formats from the hexStyle just loaded.
  ApplyHexStyle(hexStyle);
}

// Inverted members are flipped back to their stored sense. Each list is written with its count so
// LoadFromValues can read it back: recentFiles under HistoryCount/File_N, recentSessions under
// SessionCount/Session_N.
std::map<std::string, std::string> Settings::ToValues() const {
  std::map<std::string, std::string> values;
  for (const auto& k : kBoolKeys) {
    bool stored = k.inverted ? !(this->*k.member) : this->*k.member;
    values[k.name] = stored ? "1" : "0";
  }
  for (const auto& k : kIntKeys) values[k.name] = std::to_string(this->*k.member);
  for (const auto& k : kColorKeys) values[k.name] = std::to_string(this->*k.member);
  values["PrinterFont"] = printerFont;
  values["Calculator"] = calculator;
  values["DebugSymbolsPath"] = debugSymbolsPath;
  values["ScratchPad"] = scratchPad;
  values["HelpFileCount"] = std::to_string(helpFiles.size());
  for (size_t i = 0; i < helpFiles.size(); ++i) values["HelpFile" + std::to_string(i)] = helpFiles[i];
  values["HistoryCount"] = std::to_string(recentFiles.Items().size());
  for (size_t i = 0; i < recentFiles.Items().size(); ++i) values["File_" + std::to_string(i)] = recentFiles.Items()[i];
  values["SessionCount"] = std::to_string(recentSessions.Items().size());
  for (size_t i = 0; i < recentSessions.Items().size(); ++i)
    values["Session_" + std::to_string(i)] = recentSessions.Items()[i];
  return values;
}

void Settings::LoadSettings(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::map<std::string, std::string> values;
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    values = SettingsFromXml(text.str());
  }
  LoadFromValues(values);
}

std::string Settings::SaveSettings(const std::string& path) const {
  // Everything up to and including the last '/'; empty for a bare file name.
  std::string directory = path.substr(0, path.find_last_of('/') + 1);
  if (!directory.empty()) {
    // Create the store's folder (and its parents) when it is not there yet.
    for (size_t i = 1; i <= directory.size(); ++i)
      if (i == directory.size() || directory[i] == '/') ::mkdir(directory.substr(0, i).c_str(), 0700);
  }
  // The writer's own error text is not shown; only whether it is empty decides the result.
  std::string failure = platform::WriteFileAtomically(path, SettingsToXml(ToValues()));
  if (failure.empty()) return {};
  return "Unable to save settings.  Try changing the update permissions on this directory - " + directory;
}

std::string Settings::DefaultStorePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // XDG_CONFIG_HOME counts only when it is absolute; otherwise HOME/.config is used, or the
  // current directory when HOME is unset or empty.
  if (xdg && *xdg == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.config";
  else base = ".";
  return base + "/tarvexpro/TarvexPro.xml";
}

std::string Settings::ProgramDirectory() {
  char buffer[4096];
  // readlink does not terminate its result, so its returned length builds the string; the trailing
  // '/' is kept so a file name can be appended directly.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "./";
  std::string exe(buffer, static_cast<size_t>(n));
  return exe.substr(0, exe.find_last_of('/') + 1);
}

namespace {

// Escapes the five XML specials and turns tab, line feed and carriage return into numeric
// references, so multi-line values such as the scratch pad fit in one attribute.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#9;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    // An entity is recognised only when its ';' lies within eight characters of the '&'; otherwise
    // the '&' is copied as is.
    size_t semi = s.find(';', i);
    if (semi == std::string::npos || semi - i > 8) {
      out += s[i];
      continue;
    }
    std::string entity = s.substr(i + 1, semi - i - 1);
    if (entity == "amp") out += '&';
    else if (entity == "lt") out += '<';
    else if (entity == "gt") out += '>';
    else if (entity == "quot") out += '"';
    else if (entity == "apos") out += '\'';
    else if (entity.size() > 1 && entity[0] == '#' && std::isdigit(static_cast<unsigned char>(entity[1]))) {
      long code = std::strtol(entity.c_str() + 1, nullptr, 10);
      out += (code > 0 && code < 256) ? static_cast<char>(code) : '?';
    } else {
      out += s.substr(i, semi - i + 1);
    }
    // Resumes after the ';', since the loop's ++i steps past it.
    i = semi;
  }
  return out;
}

// The value of attribute name inside one tag's text, if present.
std::optional<std::string> Attribute(const std::string& tag, const std::string& name) {
  // The leading space stops a match at the end of a longer attribute name; Escape leaves no raw
  // quote inside a value, so the next '"' ends it.
  std::string key = " " + name + "=\"";
  size_t at = tag.find(key);
  if (at == std::string::npos) return std::nullopt;
  size_t start = at + key.size();
  size_t end = tag.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  return Unescape(tag.substr(start, end - start));
}

}  // namespace

std::string SettingsToXml(const std::map<std::string, std::string>& values) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>\n  <Section Name=\"TarvexPro\">\n";
  // The map is ordered, so keys come out sorted by name.
  for (const auto& [key, value] : values)
    xml += "    <Key Name=\"" + Escape(key) + "\" Value=\"" + Escape(value) + "\"/>\n";
  xml += "  </Section>\n</Settings>\n";
  return xml;
}

std::map<std::string, std::string> SettingsFromXml(const std::string& xml) {
  std::map<std::string, std::string> values;
  size_t pos = 0;
  bool inSection = false;
  // A tag runs from '<' to the next '>'; text between tags is ignored, and scanning stops at the
  // first tag with no '>'.
  while (pos < xml.size()) {
    size_t open = xml.find('<', pos);
    if (open == std::string::npos) break;
    size_t close = xml.find('>', open);
    if (close == std::string::npos) break;
    std::string tag = xml.substr(open, close - open + 1);
    pos = close + 1;
    // Keys count only inside a Section named TarvexPro; other sections are read past, and a later
    // duplicate Name overwrites an earlier one.
    if (tag.rfind("<Section", 0) == 0) inSection = Attribute(tag, "Name") == std::optional<std::string>("TarvexPro");
    else if (tag.rfind("</Section", 0) == 0) inSection = false;
    else if (inSection && tag.rfind("<Key", 0) == 0) {
      auto name = Attribute(tag, "Name");
      auto value = Attribute(tag, "Value");
      // A Key missing either attribute is dropped.
      if (name && value) values[*name] = *value;
    }
  }
  return values;
}

}  // namespace tarvex::common
