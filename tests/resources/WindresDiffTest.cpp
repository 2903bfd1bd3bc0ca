// The script-like dumps against mingw-w64 windres's decompilation of the same file
// (`windres -i FILE -O rc`): dialogs, menus, string tables, accelerators and version
// blocks must carry the same ids, texts, styles, coordinates and values.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "ResourceFixtures.h"
#include "RunCli.h"
#include "Samples.h"
#include "dumps/ResourceData.h"
#include "dumps/ResourceDumps.h"

namespace tarvex::test {
namespace {

// Packs the value's low 16 bits into one little-endian UTF-16 unit and converts that unit, so only
// values up to 0xFFFF come through; the \x branch below reads at most four hex digits, which keeps
// it in that range.
std::string Utf8(uint32_t c) {
  const uint8_t unit[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), 0, 0};
  return dumps::Utf16ToUtf8(unit, 1);
}

// A string of the resource script: "..." or L"..." with C escapes and "" for a quote.
std::string Unquote(const std::string& s) {
  // Only the text between the first and the last quote counts, so an L prefix or anything before
  // the opening quote is dropped; without two distinct quotes the input comes back unchanged.
  size_t open = s.find('"');
  size_t close = s.rfind('"');
  if (open == std::string::npos || close <= open) return s;
  std::string out;
  for (size_t i = open + 1; i < close; ++i) {
    char c = s[i];
    // A doubled quote inside the string stands for one quote; the i + 1 < close test keeps the
    // closing quote from being taken as the second half of a pair.
    if (c == '"' && i + 1 < close && s[i + 1] == '"') {
      out += '"';
      ++i;
    } else if (c != '\\' || i + 1 >= close) {
      out += c;
    } else {
      char e = s[++i];
      if (e == 'n') out += '\n';
      else if (e == 'r') out += '\r';
      else if (e == 't') out += '\t';
      else if (e == 'a') out += '\a';
      else if (e == 'x') {
        // \x takes up to four hex digits, e.g. "\x41" gives 0x41 and then "A" through Utf8; values
        // below 0x20 stay one raw byte, as OurText decodes the view's \xNN control bytes.
        size_t n = 0;
        uint32_t v = 0;
        while (n < 4 && i + 1 < close && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) v = v * 16 + std::stoul(std::string(1, s[++i]), nullptr, 16), ++n;
        out += v < 0x20 ? std::string(1, static_cast<char>(v)) : Utf8(v);
      } else if (e >= '0' && e <= '7') {
        // An octal escape is its first digit plus up to two more, e.g. "\101" is 1*64 + 0*8 + 1 =
        // 65.
        uint32_t v = static_cast<uint32_t>(e - '0');
        for (int n = 0; n < 2 && i + 1 < close && s[i + 1] >= '0' && s[i + 1] <= '7'; ++n) v = v * 8 + static_cast<uint32_t>(s[++i] - '0');
        out += v < 0x20 ? std::string(1, static_cast<char>(v)) : Utf8(v);
      } else if (e == '\\' && i + 1 < close && s[i + 1] == 't') {
        // The dump shows a tab as \t and a backslash as itself, so a stored backslash
        // before a t (one of wine's translations has one) reads back as a tab there.
        out += '\t';
        // Skips the t as well, so it is not copied a second time.
        ++i;
      } else {
        // Any other escaped character, a quote or a lone backslash included, is kept without its
        // backslash.
        out += e;
      }
    }
  }
  return out;
}

// Our texts escape CR, LF and tab, and the view escapes other control bytes as \xNN.
std::string OurText(const std::string& quoted) {
  // Takes the text between the first and the last quote; unlike Unquote, it gives a doubled quote
  // no special meaning.
  size_t open = quoted.find('"'), close = quoted.rfind('"');
  std::string s = quoted.substr(open + 1, close - open - 1), out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    if (e == 'r') out += '\r';
    else if (e == 'n') out += '\n';
    else if (e == 't') out += '\t';
    else if (e == 'x' && i + 2 < s.size()) out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)), i += 2;
    else out += '\\', out += e;
  }
  return out;
}

// The comma-separated arguments of a statement, strings kept whole.
std::vector<std::string> Arguments(const std::string& s) {
  // Splits on commas outside double quotes; a "" inside a string flips the flag twice, so the
  // string stays whole. A line without commas gives one argument, and an empty line gives one
  // empty argument.
  std::vector<std::string> args;
  std::string cur;
  bool quoted = false;
  for (char c : s) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      args.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  args.push_back(cur);
  for (std::string& a : args) {
    // Only spaces are trimmed; an all-space argument becomes empty, because the first erase
    // removes everything and find_last_not_of then returns npos, which wraps to 0 after the + 1.
    a.erase(0, a.find_first_not_of(' '));
    a.erase(a.find_last_not_of(' ') + 1);
  }
  return args;
}

// Base 0 reads decimal, 0x hex and leading-zero octal alike, so "0x10", "16" and "020" all give
// 16; text that does not start with a number throws.
long Number(const std::string& s) { return std::stol(s, nullptr, 0); }

using Control = std::tuple<std::string, long, long, long, long, long>;  // title, id, x, y, cx, cy

// Both parsers fill this one shape, so each map can be compared key by key; the per-resource maps
// use the resource name, with "#n" added for repeats from Occurrences.
struct Resources {
  // The key is the block's occurrence count shifted left by 32 and or-ed with the string id, e.g.
  // id 5 in the second block of a name is (1 << 32) | 5, so one id in two languages gives two
  // keys.
  std::map<long, std::string> strings;
  std::map<std::string, std::vector<long>> dialogs;  // name: x, y, cx, cy
  std::map<std::string, std::string> captions;
  std::map<std::string, std::vector<Control>> controls;
  std::map<std::string, std::vector<std::pair<std::string, long>>> menus;  // items; popups with id -1
  // Each entry holds the key as dump text, the command id, and the flags without NOINVERT.
  std::map<std::string, std::vector<std::tuple<std::string, long, std::set<std::string>>>> accelerators;
  // Kept in file order as a vector, so the order of the values counts in the comparison.
  std::vector<std::pair<std::string, std::string>> versionValues;
  // The pairs of numbers from each Translation value, in order.
  std::vector<std::pair<long, long>> translations;
  // The four FILEVERSION parts joined with commas.
  std::string fileVersion;
  // Our dump shows a StringFileInfo or VarFileInfo block whose type word is not 1 (text)
  // as "Binary resource", as wine's resource compiler writes them; windres reads them anyway.
  bool binaryVersionBlock = false;
};

// Files with several languages hold the same name once per language, in the same
// order on both sides: the second and later get "#n" after the name.
struct Occurrences {
  // Keyed by "kind/name", so equal names of different kinds are counted apart.
  std::map<std::string, long> counts;
  // Returns how often the pair was seen before this call, then counts this one: 0 the first time,
  // 1 the second.
  long Count(const std::string& kind, const std::string& name) { return counts[kind + "/" + name]++; }
  // The first "MENU"/"1" gives "1", the second "1#1" and the third "1#2", so both parsers must
  // meet the resources in the same order.
  std::string Key(const std::string& kind, const std::string& name) {
    const long n = Count(kind, name);
    return n == 0 ? name : name + "#" + std::to_string(n);
  }
};

// Drops a leading quote and the last character; an unquoted name such as a numeric id is kept as
// it is.
std::string Name(std::string s) {
  if (!s.empty() && s.front() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// windres's decompilation, statement by statement.
Resources ParseWindres(const std::string& text) {
  Resources r;
  std::istringstream in(text);
  std::string line, kind, name;
  // Counts BEGIN/END nesting: resource header lines are only recognised at depth 0, and statements
  // only count inside a block of a known kind.
  int depth = 0;
  Occurrences seen;
  // Set by every STRINGTABLE, so that only its first entry fixes the block number used by all its
  // entries.
  bool firstString = false;
  long stringBlock = 0;
  // Control statements whose first argument is a text, which shifts the id and the geometry one
  // place to the right.
  static const std::set<std::string> kWithText = {"LTEXT",    "RTEXT",       "CTEXT",     "PUSHBUTTON",     "DEFPUSHBUTTON",
                                                  "CHECKBOX", "AUTOCHECKBOX", "RADIOBUTTON", "AUTORADIOBUTTON", "GROUPBOX",
                                                  "STATE3",   "AUTO3STATE",  "ICON",      "PUSHBOX", "USERBUTTON"};
  static const std::set<std::string> kWithoutText = {"EDITTEXT", "LISTBOX", "COMBOBOX", "SCROLLBAR"};
  bool controlData = false;
  while (std::getline(in, line)) {
    std::smatch m;
    if (depth == 0) {
      // The header is "NAME DIALOG x, y, cx, cy" with optional arguments after it; only the first
      // four numbers are kept. A new std::regex is built on every line.
      if (std::regex_match(line, m, std::regex(R"((\S+) (DIALOG|DIALOGEX) (.*))"))) {
        kind = "DIALOG", name = seen.Key("DIALOG", Name(m[1]));
        auto a = Arguments(m[3]);
        if (a.size() >= 4) r.dialogs[name] = {Number(a[0]), Number(a[1]), Number(a[2]), Number(a[3])};
        // Creates an empty control list, so a dialog without controls still shows up on both
        // sides.
        r.controls[name];
      } else if (std::regex_match(line, m, std::regex(R"((\S+) (MENU|MENUEX))"))) {
        kind = "MENU", name = seen.Key("MENU", Name(m[1]));
      } else if (std::regex_match(line, m, std::regex(R"((\S+) ACCELERATORS)"))) {
        kind = "ACCEL", name = seen.Key("ACCEL", Name(m[1]));
      } else if (line == "STRINGTABLE") {
        kind = "STRING";
        firstString = true;
      } else if (std::regex_match(line, m, std::regex(R"(\S+ VERSIONINFO)"))) {
        kind = "VERSION";
      }
      // CAPTION and FILEVERSION come between the header line and BEGIN, still at depth 0, so they
      // are matched against the kind just set; FILEVERSION is expected with one leading space.
      if (kind == "DIALOG" && std::regex_match(line, m, std::regex(R"(CAPTION (.*))"))) r.captions[name] = Unquote(m[1]);
      if (kind == "VERSION" && std::regex_match(line, m, std::regex(R"( FILEVERSION (.*))"))) {
        auto a = Arguments(m[1]);
        // The parts are joined without spaces, e.g. "1, 2, 0, 0" becomes "1,2,0,0".
        for (auto& x : a) r.fileVersion += (r.fileVersion.empty() ? "" : ",") + x;
      }
    }
    // The statement without its indent; a line that is empty or all spaces gives an empty string.
    std::string t = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (t == "BEGIN") {
      ++depth;
      continue;
    }
    if (t == "END") {
      // kind is cleared only when the outermost block closes, so nested BLOCKs of a VERSIONINFO
      // keep it.
      if (--depth == 0) kind.clear();
      if (controlData) controlData = false;
      continue;
    }
    // Lines outside any block, and blocks of kinds not compared here, are skipped.
    if (depth == 0 || kind.empty()) continue;
    const std::string keyword = t.substr(0, t.find(' '));
    // Everything after the keyword and one space, or empty for a bare keyword.
    const std::string rest = t.size() > keyword.size() ? t.substr(keyword.size() + 1) : "";
    if (kind == "STRING") {
      // A string table line is "id, "text"", so the whole trimmed line is split rather than rest.
      auto a = Arguments(t);
      if (a.size() < 2) continue;
      // A block of sixteen strings is one resource, named after its first id / 16 + 1.
      if (firstString) stringBlock = seen.Count("STRING", std::to_string(Number(a[0]) / 16 + 1)), firstString = false;
      // The text is everything after the first comma, so a comma inside the string does not cut
      // it.
      r.strings[(stringBlock << 32) | Number(a[0])] = Unquote(t.substr(t.find(',') + 1));
    } else if (kind == "DIALOG" && depth == 1) {
      auto a = Arguments(rest);
      // A statement windres wraps over lines is not compared (the other side then differs).
      const size_t need = keyword == "CONTROL" ? 8 : kWithText.count(keyword) ? 6 : 5;
      if (a.size() < need || a[0].empty()) continue;
      // The id is masked to 16 bits, so -1 and 65535 compare equal: -1 & 0xFFFF is 65535.
      if (keyword == "CONTROL")
        r.controls[name].emplace_back(Unquote(a[0]), Number(a[1]) & 0xFFFF, Number(a[4]), Number(a[5]), Number(a[6]), Number(a[7]));
      else if (kWithText.count(keyword))
        r.controls[name].emplace_back(a[0].find('"') != std::string::npos ? Unquote(a[0]) : a[0], Number(a[1]) & 0xFFFF, Number(a[2]),
                                      Number(a[3]), Number(a[4]), Number(a[5]));
      else if (kWithoutText.count(keyword))
        r.controls[name].emplace_back("", Number(a[0]) & 0xFFFF, Number(a[1]), Number(a[2]), Number(a[3]), Number(a[4]));
    } else if (kind == "MENU") {
      auto a = Arguments(rest);
      // A popup is recorded with id -1, since only its text can be compared.
      if (keyword == "POPUP") r.menus[name].emplace_back(Unquote(a[0]), -1);
      else if (keyword == "MENUITEM" && rest != "SEPARATOR" && a.size() >= 2 && !(a.size() >= 3 && !a[2].empty() && std::isdigit(static_cast<unsigned char>(a[2][0])) && Number(a[2]) & 0x800))
        r.menus[name].emplace_back(Unquote(a[0]), Number(a[1]));
    } else if (kind == "ACCEL") {
      auto a = Arguments(t);
      // Lines with fewer than two arguments, an empty key or an empty quoted key are skipped.
      if (a.size() < 2 || a[0].empty() || (a[0].front() == '"' && Unquote(a[0]).size() < 1)) continue;
      // A quoted key is its first byte, e.g. "a" gives 97; anything else is read as a number.
      long key = a[0].front() == '"' ? static_cast<unsigned char>(Unquote(a[0])[0]) : Number(a[0]);
      // "^C" is a control key: 'C' - '@' is 67 - 64 = 3.
      if (a[0].front() == '"' && Unquote(a[0]).size() >= 2 && Unquote(a[0])[0] == '^') key = Unquote(a[0])[1] - '@';
      // Flags are every argument from the third on; NOINVERT is removed on both sides so it never
      // counts.
      std::set<std::string> flags(a.begin() + 2, a.end());
      flags.erase("NOINVERT");
      // The key is turned into the text our dump prints, so both sides compare as text.
      r.accelerators[name].emplace_back(dumps::AcceleratorKeyText(static_cast<uint16_t>(key)), Number(a[1]), flags);
    } else if (kind == "VERSION") {
      // Only VALUE statements carry data; BLOCK lines and the rest are skipped.
      if (keyword != "VALUE") continue;
      auto a = Arguments(rest);
      if (Unquote(a[0]) == "Translation") {
        // The numbers after "Translation" are taken two at a time, e.g. "Translation", 0x10, 20
        // gives (0x10, 20); an odd last number is dropped.
        for (size_t i = 1; i + 1 < a.size(); i += 2) r.translations.emplace_back(Number(a[i]), Number(a[i + 1]));
      } else {
        // The value is the unquoted text after the statement's first comma; a VALUE without one
        // gets "".
        r.versionValues.emplace_back(Unquote(a[0]), a.size() > 1 ? Unquote(t.substr(t.find(',') + 1)) : "");
      }
    }
  }
  return r;
}

// Our dumps of the same file, read back into the same shape.
Resources ParseOurs(const OpenedDocument& file) {
  Resources r;
  Occurrences seen;
  // ForEach visits every node; returning true keeps the walk going.
  file.doc->tree.Tree().ForEach([&](image::TreeNode* n) {
    if (n->Data.NodeType != image::NodeResourceItem) return true;
    const uint8_t type = n->Data.StructureType;
    // Only resource items of five structure types are read; by the branches below, 11 is a dialog,
    // 10 a menu, 8 accelerators, 15 a string block and 9 version info.
    if (type != 8 && type != 9 && type != 10 && type != 11 && type != 15) return true;
    const char* kind = type == 11 ? "DIALOG" : type == 10 ? "MENU" : type == 8 ? "ACCEL" : "";
    // String blocks and version info keep the node text as their name; other kinds get "#n" for
    // repeats, as windres's side does.
    const std::string name = type == 15 || type == 9 ? n->Text() : seen.Key(kind, n->Text());
    // String blocks are counted by node text in tree order, matching the count windres's side
    // keeps per STRINGTABLE.
    const long stringBlock = type == 15 ? seen.Count("STRING", n->Text()) : 0;
    dumps::ViewNode v{n->Text(), &n->Data};
    dumps::Structure dump(file.doc->source, file.settings.formats);
    // When the dump cannot open, its failure text is the only line, and it matches none of the
    // patterns below, so this resource adds nothing.
    const std::vector<std::string> lines = dump.Open(&v) ? dump.Lines() : std::vector<std::string>{dump.Failure()};
    for (const std::string& line : lines) {
      std::smatch m;
      const std::string t = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      const std::string keyword = t.substr(0, t.find(' '));
      const std::string rest = t.size() > keyword.size() ? t.substr(keyword.size() + 1) : "";
      // String lines are four spaces, the id, one space and the quoted text.
      if (type == 15 && std::regex_match(line, m, std::regex(R"(    (\d+) (".*"))"))) {
        r.strings[(stringBlock << 32) | std::stol(m[1])] = OurText(m[2]);
      } else if (type == 11) {
        // The same header shape as windres's, keeping the first four numbers.
        if (std::regex_match(line, m, std::regex(R"(\S+ DIALOG(EX)? (.*))"))) {
          auto a = Arguments(m[2]);
          if (a.size() >= 4) r.dialogs[name] = {Number(a[0]), Number(a[1]), Number(a[2]), Number(a[3])};
          r.controls[name];
        } else if (keyword == "CAPTION") {
          r.captions[name] = OurText(rest);
        } else if (keyword == "CONTROL") {
          auto a = Arguments(rest);
          if (a.size() < 8) continue;
          // Uses the same argument positions and the same 16-bit mask as windres's CONTROL.
          r.controls[name].emplace_back(OurText(a[0]), Number(a[1]) & 0xFFFF, Number(a[4]), Number(a[5]), Number(a[6]),
                                        Number(a[7]));
        }
      } else if (type == 10) {
        auto a = Arguments(rest);
        if (keyword == "POPUP") r.menus[name].emplace_back(OurText(a[0]), -1);
        // A plain menu's separator is an item without text, id or flags: windres names it
        // SEPARATOR, the dump shows it as it is stored.
        else if (keyword == "MENUITEM" && rest != "SEPARATOR" && a.size() >= 2 &&
                 !(a.size() == 2 && OurText(a[0]).empty() && Number(a[1]) == 0))
          r.menus[name].emplace_back(OurText(a[0]), Number(a[1]));
      } else if (type == 8 && line.rfind("    ", 0) == 0) {
        auto a = Arguments(t);
        if (a.size() < 2) continue;
        std::set<std::string> flags(a.begin() + 2, a.end());
        flags.erase("NOINVERT");
        // Empty arguments, such as one after a trailing comma, are not flags.
        flags.erase("");
        r.accelerators[name].emplace_back(a[0], Number(a[1]), flags);
      } else if (type == 9) {
        // Sets the flag that makes the test skip the value and translation comparison.
        if (t == "Binary resource") r.binaryVersionBlock = true;
        // Taken as the dump prints it, unlike windres's side, which rejoins the parts.
        if (std::regex_match(line, m, std::regex(R"(    FILEVERSION (.*))"))) r.fileVersion = m[1];
        if (keyword != "VALUE") continue;
        auto a = Arguments(rest);
        if (OurText(a[0]) == "Translation") {
          // Ours holds one pair per Translation line, so a block with two pairs needs two lines.
          r.translations.emplace_back(Number(a[1]), Number(a[2]));
        } else {
          std::string value = OurText(t.substr(t.find(',') + 1));
          // OurText keeps "\0" as a backslash and a zero, so a value ending in those two
          // characters has them cut, e.g. "1.0\0" compares as "1.0".
          if (value.size() >= 2 && value.compare(value.size() - 2, 2, "\\0") == 0) value.resize(value.size() - 2);
          r.versionValues.emplace_back(OurText(a[0]), value);
        }
      }
    }
    return true;
  });
  return r;
}

// Files with hundreds of resources: name the first few keys that differ, not every value.
template <typename Map>
void ExpectSameMap(const Map& ours, const Map& theirs, const char* what) {
  // One counter runs across both loops, so at most three failures are reported per map, however
  // many keys differ.
  int shown = 0;
  // First every windres key: missing from ours, or present with another value.
  for (const auto& [key, value] : theirs) {
    auto it = ours.find(key);
    if (it == ours.end()) {
      if (shown++ < 3) ADD_FAILURE() << what << " " << ::testing::PrintToString(key) << " is missing from ours";
    } else if (!(it->second == value) && shown++ < 3) {
      ADD_FAILURE() << what << " " << ::testing::PrintToString(key) << ": ours " << ::testing::PrintToString(it->second)
                    << ", windres " << ::testing::PrintToString(value);
    }
  }
  // Then the keys only ours has.
  for (const auto& entry : ours)
    if (!theirs.count(entry.first) && shown++ < 3)
      ADD_FAILURE() << what << " " << ::testing::PrintToString(entry.first) << " is only in ours";
}

// The parameter is "fixture", a "wine/" path into the fetched DLL cache, or a sample path.
class WindresDiff : public ::testing::TestWithParam<std::string> {};

TEST_P(WindresDiff, SameValues) {
  const bool wine = GetParam().rfind("wine/", 0) == 0;
  const std::string path = GetParam() == "fixture" ? ResourceFixturePath()
                           : wine                  ? WineDllPath(GetParam().substr(5))
                                                   : SamplePath(GetParam());
  // An empty path means the file is not in the cache, so the test is skipped rather than failed.
  if (path.empty()) GTEST_SKIP() << GetParam() << " is not in the cache: run scripts/fetch-wine-dlls";
  // windres's stderr is discarded, and a nonzero exit fails the test before anything is compared.
  CliRun windres = RunCommand("x86_64-w64-mingw32-windres -i '" + path + "' -O rc 2>/dev/null");
  ASSERT_EQ(windres.status, 0);
  Resources theirs = ParseWindres(windres.out);
  OpenedDocument file(path);
  Resources ours = ParseOurs(file);
  ExpectSameMap(ours.strings, theirs.strings, "string");
  ExpectSameMap(ours.dialogs, theirs.dialogs, "dialog");
  ExpectSameMap(ours.captions, theirs.captions, "caption");
  ExpectSameMap(ours.controls, theirs.controls, "controls");
  ExpectSameMap(ours.menus, theirs.menus, "menu");
  ExpectSameMap(ours.accelerators, theirs.accelerators, "accelerators");
  // Values and translations are only compared when our dump did not show a version block as
  // binary.
  if (!ours.binaryVersionBlock) {
    EXPECT_EQ(ours.versionValues, theirs.versionValues);
    EXPECT_EQ(ours.translations, theirs.translations);
  }
  EXPECT_EQ(ours.fileVersion, theirs.fileVersion);
  // Something was compared: each file has string tables or a version block, and the
  // fixture every kind.
  EXPECT_FALSE(theirs.strings.empty() && theirs.versionValues.empty());
  // The fixture's counts check windres's side too, so a parser that finds nothing cannot pass by
  // comparing two empty maps.
  if (GetParam() == "fixture") {
    EXPECT_EQ(theirs.strings.size(), 6u);
    EXPECT_EQ(theirs.controls["201"].size(), 5u);
    EXPECT_EQ(theirs.controls["200"].size(), 4u);
    EXPECT_EQ(theirs.menus["EXMENU"].size(), 6u);
    EXPECT_EQ(theirs.accelerators["ACCELS"].size(), 4u);
    EXPECT_EQ(theirs.translations.size(), 2u);
  }
}

// Debian's wine build: dialogs, menus, string tables, accelerators and version blocks
// from another compiler's resource tools, in quantity.
INSTANTIATE_TEST_SUITE_P(Wine, WindresDiff,
                         ::testing::Values("wine/x86_64-windows/comctl32.dll", "wine/x86_64-windows/shell32.dll",
                                           "wine/x86_64-windows/user32.dll", "wine/x86_64-windows/comdlg32.dll",
                                           "wine/x86_64-windows/notepad.exe", "wine/x86_64-windows/regedit.exe",
                                           "wine/x86_64-windows/winefile.exe", "wine/x86_64-windows/taskmgr.exe",
                                           "wine/x86_64-windows/wordpad.exe", "wine/x86_64-windows/oleaut32.dll"),
                         [](const auto& info) {
                           // The test name is the file name with every non-alphanumeric character
                           // replaced, e.g. "comctl32.dll" becomes "comctl32_dll".
                           std::string n = info.param.substr(info.param.rfind('/') + 1);
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

INSTANTIATE_TEST_SUITE_P(Files, WindresDiff,
                         ::testing::Values("fixture", "electron-winstaller/vendor/Setup.exe",
                                           "electron-winstaller/vendor/signtool.exe",
                                           "electron-winstaller/vendor/7z-x64.exe",
                                           "electron-winstaller/vendor/rcedit.exe"),
                         [](const auto& info) {
                           // The same naming: "7z-x64.exe" becomes "7z_x64_exe".
                           std::string n = info.param.substr(info.param.rfind('/') + 1);
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
}  // namespace tarvex::test
