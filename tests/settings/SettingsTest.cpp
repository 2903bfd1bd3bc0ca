// The settings store: defaults, stored senses, ranges, recent lists, formats.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/Settings.h"

namespace tarvex::common {
namespace {

using Values = std::map<std::string, std::string>;

// Builds a fresh Settings and feeds it only the given key/value map, so each test exercises
// LoadFromValues without any store file. An empty map shows what every missing key reads as.
Settings Loaded(const Values& values) {
  Settings s;
  s.LoadFromValues(values);
  return s;
}

// Loading and RestoreDefaults disagree: an empty map leaves enableZeroReg and autoSort false,
// while RestoreDefaults turns both on. A missing key therefore does not yield the value
// RestoreDefaults would give.
TEST(Settings, MissingBooleansReadAsStoredFalse) {
  Settings s = Loaded({});
  EXPECT_FALSE(s.highlightJumpTargets) << "missing HighlightJumpTargets reads stored true: the option is off";
  EXPECT_FALSE(s.enableZeroReg) << "missing reads false although Defaults sets it";
  EXPECT_FALSE(s.autoSort);
  EXPECT_TRUE(s.displaySource) << "inverted: stored false means the option is on";
  EXPECT_FALSE(s.dumpbinMode);
  // A separately constructed object checks RestoreDefaults on its own, apart from anything loading
  // sets.
  Settings d;
  d.RestoreDefaults();
  EXPECT_TRUE(d.enableZeroReg);
  EXPECT_TRUE(d.autoSort);
  EXPECT_FALSE(d.highlightJumpTargets);
  EXPECT_TRUE(d.hexMode);
}

TEST(Settings, InvertedKeysRoundTrip) {
  struct Row {
    const char* key;
    bool Settings::*member;
    bool inverted;
  };
  // Each row names the stored key, the bool member it fills, and whether the stored bit is
  // inverted. For example, DisplaySource stored as "0" gives displaySource true.
  const Row rows[] = {{"DisplaySource", &Settings::displaySource, true},
                      {"UpperCase", &Settings::upperCase, true},
                      {"DumpbinMode", &Settings::dumpbinMode, false},
                      {"EnableZeroReg", &Settings::enableZeroReg, false},
                      {"DisplayVARs", &Settings::displayVARs, true},
                      {"Mode", &Settings::hexMode, false}};
  for (const auto& row : rows) {
    for (const char* stored : {"0", "1"}) {
      Settings s = Loaded({{row.key, stored}});
      // The expected value is the stored bit XOR the inversion flag. For UpperCase, "1" with
      // inverted true gives false, and "0" gives true.
      EXPECT_EQ(s.*(row.member), (stored[0] == '1') != row.inverted) << row.key << "=" << stored;
      // ToValues must write back exactly the text that was loaded, so any inversion is undone on
      // save.
      EXPECT_EQ(s.ToValues()[row.key], stored) << row.key;
    }
  }
}

TEST(Settings, IntegerRangesAndDefaults) {
  struct Row {
    const char* key;
    const char* stored;
    int Settings::*member;
    int expected;
  };
  // Out-of-range or unparsable values fall back to a per-key value rather than being clamped.
  // JumpStyle 7 gives 3 while 2 is kept, DisplayCount 2001 gives 150 while 2000 is kept, and "abc"
  // for Sorted gives 1. MainLeft accepts a negative value.
  const Row rows[] = {
      {"JumpStyle", "7", &Settings::jumpStyle, 3},        {"JumpStyle", "2", &Settings::jumpStyle, 2},
      {"CallStyle", "9", &Settings::callStyle, 1},        {"OtherStyle", "-5", &Settings::otherStyle, 0},
      {"DisplayCount", "2001", &Settings::displayCount, 150}, {"DisplayCount", "2000", &Settings::displayCount, 2000},
      {"MaxHistoryList", "37", &Settings::maxHistoryList, 10}, {"HexStyle", "-1", &Settings::hexStyle, 1},
      {"MainTreeViewWidth", "1", &Settings::mainTreeViewWidth, 200}, {"CommentsStart", "29", &Settings::commentsStart, 56},
      {"DumpMax", "100", &Settings::dumpMax, 96},         {"Sorted", "abc", &Settings::sorted, 1},
      {"MainLeft", "-300", &Settings::mainLeft, -300},
  };
  for (const auto& row : rows)
    EXPECT_EQ(Loaded({{row.key, row.stored}}).*(row.member), row.expected) << row.key << "=" << row.stored;
  // CallStyle reads 1 both when the key is missing and when it holds the out-of-range 9.
  EXPECT_EQ(Loaded({}).callStyle, 1) << "a missing CallStyle reads as 1";
  EXPECT_EQ(Loaded({{"JumpColor", "255"}}).jumpColor, 255u);
}

TEST(Settings, HexStyleSetsTheFormatsFromTheStart) {
  // Loading HexStyle must rebuild the format strings as well as store the number. Style 2 puts a
  // dollar sign before the digits.
  Settings s = Loaded({{"HexStyle", "2"}});
  EXPECT_EQ(s.formats.HexFmt16, "$%16.16x");
  EXPECT_EQ(s.formats.HexFmtForward, "(*+$%x)");
}

TEST(Settings, RecentLists) {
  // HistoryCount 6 exceeds MaxHistoryList 3. The "-" and empty entries are skipped, and File_2
  // ends in a session extension in mixed case.
  Settings s = Loaded({{"MaxHistoryList", "3"},
                       {"HistoryCount", "6"},
                       {"File_0", "/a/one.exe"},
                       {"File_1", "-"},
                       {"File_2", "/a/work.TxS"},
                       {"File_3", ""},
                       {"File_4", "/a/two.dll"},
                       {"File_5", "/a/three.dll"},
                       {"SessionCount", "2"},
                       {"Session_0", "/s/first.txs"},
                       {"Session_1", "/s/not-a-session.exe"}});
  // Of the four usable File_ entries, work.TxS moves to sessions and the other three exactly fill
  // the list of three.
  EXPECT_EQ(s.recentFiles.Items(), (std::vector<std::string>{"/a/one.exe", "/a/two.dll", "/a/three.dll"}));
  // The sessions list keeps Session_0 and then takes the moved File_ entry. Session_1, with an
  // .exe extension, does not appear.
  EXPECT_EQ(s.recentSessions.Items(), (std::vector<std::string>{"/s/first.txs", "/a/work.TxS"}))
      << "a File_ entry naming a session goes to the sessions list";
  // AddTop of an existing entry moves it to the front without duplicating it, so [one,two,three]
  // becomes [two,one,three]. The new entry then pushes out the last, giving [four,two,one].
  s.recentFiles.AddTop("/a/two.dll");
  s.recentFiles.AddTop("/a/four.exe");
  EXPECT_EQ(s.recentFiles.Items(), (std::vector<std::string>{"/a/four.exe", "/a/two.dll", "/a/one.exe"}));
  Values v = s.ToValues();
  // Counts are written from the current list sizes, and Session_1 now holds the entry that came
  // from File_2.
  EXPECT_EQ(v["HistoryCount"], "3");
  EXPECT_EQ(v["File_0"], "/a/four.exe");
  EXPECT_EQ(v["SessionCount"], "2");
  EXPECT_EQ(v["Session_1"], "/a/work.TxS");
  // A maximum of zero keeps no recent files, even when one is stored.
  EXPECT_TRUE(Loaded({{"MaxHistoryList", "0"}, {"HistoryCount", "1"}, {"File_0", "/x"}}).recentFiles.Items().empty());
}

TEST(Settings, TenRecentFilesByDefault) {
  // Both a default-constructed object and a load of an empty map must cap the recent list at ten.
  for (Settings s : {Settings(), Loaded({})}) {
    EXPECT_EQ(s.maxHistoryList, 10);
    // Adding twelve paths keeps the ten newest: 11 at the front down to 2 at the back, with 0 and
    // 1 dropped.
    for (int i = 0; i < 12; ++i) s.recentFiles.AddTop("/f/" + std::to_string(i) + ".exe");
    ASSERT_EQ(s.recentFiles.Items().size(), 10u);
    EXPECT_EQ(s.recentFiles.Items().front(), "/f/11.exe");
    EXPECT_EQ(s.recentFiles.Items().back(), "/f/2.exe");
  }
}

TEST(Settings, HostileCountsStayBounded) {
  // Counts at INT_MAX, beyond 32 bits, or negative must all be handled. The huge counts yield no
  // recent files, and the negative help-file count still leaves one help entry, which names
  // OPCODES2.HLP.
  Settings s = Loaded({{"HistoryCount", "2147483647"}, {"SessionCount", "999999999999"}, {"HelpFileCount", "-4"}});
  EXPECT_TRUE(s.recentFiles.Items().empty());
  ASSERT_EQ(s.helpFiles.size(), 1u);
  EXPECT_NE(s.helpFiles[0].find("OPCODES2.HLP"), std::string::npos);
}

TEST(Settings, StoreFileRoundTrip) {
  // The process id in the directory name keeps concurrent test runs from sharing files.
  std::string dir = ::testing::TempDir() + "tarvex-settings-" + std::to_string(::getpid());
  // The nested directory is created by nothing but the save, so SaveSettings must create the
  // missing parent directories.
  std::string path = dir + "/nested/TarvexPro.xml";
  Settings s;
  s.hexStyle = 3;
  s.upperCase = true;
  // The font name carries XML-special characters and quotes, which must survive escaping on save
  // and decoding on load.
  s.printerFont = "Fixed <&> \"quoted\"";
  s.helpFiles = {"/help/a.chm", "/help/b.hlp"};
  s.recentFiles.AddTop("/files/x.exe");
  ASSERT_EQ(s.SaveSettings(path), "");
  Settings t;
  t.LoadSettings(path);
  EXPECT_EQ(t.hexStyle, 3);
  // Loading hexStyle 3 from the file rebuilds HexFmt8 in the h-suffix form.
  EXPECT_EQ(t.formats.HexFmt8, "%8.8xh");
  EXPECT_TRUE(t.upperCase);
  EXPECT_EQ(t.printerFont, s.printerFont);
  EXPECT_EQ(t.helpFiles, s.helpFiles);
  EXPECT_EQ(t.recentFiles.Items(), s.recentFiles.Items());
  // Comparing the whole value maps covers every key ToValues writes, not only the ones checked
  // above.
  EXPECT_EQ(t.ToValues(), s.ToValues());
  // Saving replaces the file whole: no temporary file is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir + "/nested")) ++files;
  EXPECT_EQ(files, 1);
  std::filesystem::remove_all(dir);
}

TEST(Settings, SaveFailureIsReported) {
  Settings s;
  // Creating a directory under /proc fails on Linux. The failure comes back as a message, whereas
  // an empty string means success.
  std::string message = s.SaveSettings("/proc/no-such-dir/TarvexPro.xml");
  // rfind at position 0 checks only that the message starts with this prefix; more detail may
  // follow it.
  EXPECT_EQ(message.rfind("Unable to save settings.", 0), 0u) << message;
}

TEST(Settings, MalformedStoreKeepsDefaults) {
  // Four inputs must yield no HexStyle key: empty text, a section with another name, an attribute
  // cut off mid-value, and junk bytes.
  for (const std::string& xml : {std::string(""), std::string("<Settings><Section Name=\"Other\"><Key Name=\"HexStyle\" Value=\"3\"/>"),
                                std::string("<Section Name=\"TarvexPro\"><Key Name=\"HexStyle\" Value=\"3"),
                                std::string("\x01\x02<<<>>>&&&")}) {
    Values v = SettingsFromXml(xml);
    EXPECT_EQ(v.count("HexStyle"), 0u);
  }
  // Within the TarvexPro section, entity references are decoded: &amp; becomes & and &#10; becomes
  // a newline.
  EXPECT_EQ(SettingsFromXml("<Section Name=\"TarvexPro\"><Key Name=\"A\" Value=\"x&amp;y&#10;\"/></Section>")["A"],
            "x&y\n");
}

TEST(Settings, DefaultStorePathFollowsXdg) {
  // The previous value is kept so it can be put back, since setenv changes the environment for
  // every later test.
  std::string old = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(Settings::DefaultStorePath(), "/cfg/tarvexpro/TarvexPro.xml");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(Settings::DefaultStorePath(), "/home/u/.config/tarvexpro/TarvexPro.xml");
  if (old.empty()) ::unsetenv("XDG_CONFIG_HOME");
  else ::setenv("XDG_CONFIG_HOME", old.c_str(), 1);
}

TEST(NumberFormats, FormatHex64InAllStyles) {
  // Styles 0 to 3 are bare, 0x prefix, $ prefix and h suffix. The 64-bit form splits sixteen
  // digits into two halves of eight with an apostrophe.
  const char* expected[4] = {"00000001'40000000", "0x00000001'40000000", "$00000001'40000000", "00000001'40000000h"};
  NumberFormats f;
  for (int style = 0; style < 4; ++style) {
    f.ApplyHexStyle(style);
    EXPECT_EQ(f.FormatHex64(0x140000000ull), expected[style]) << style;
  }
}

TEST(NumberFormats, TheSevenFormatsUpperCaseDigits) {
  struct Row {
    int style;
    std::string hex, hex2, hex4, hex8, hex16, forward, backward;
  };
  const Row rows[] = {
      {0, "ABC", "0A", "00AB", "0000ABCD", "00000000DEADBEEF", "(*+1F)", "(*-1F)"},
      {1, "0xABC", "0x0A", "0x00AB", "0x0000ABCD", "0x00000000DEADBEEF", "(*+0x1F)", "(*-0x1F)"},
      {2, "$ABC", "$0A", "$00AB", "$0000ABCD", "$00000000DEADBEEF", "(*+$1F)", "(*-$1F)"},
      {3, "0ABCh", "0Ah", "00ABh", "0000ABCDh", "00000000DEADBEEFh", "(*+1Fh)", "(*-1Fh)"},
  };
  NumberFormats f;
  for (const auto& r : rows) {
    f.ApplyHexStyle(r.style);
    EXPECT_EQ(f.Hex(0xABC), r.hex);
    EXPECT_EQ(f.Hex2(0xA), r.hex2);
    EXPECT_EQ(f.Hex4(0xAB), r.hex4);
    EXPECT_EQ(f.Hex8(0xABCD), r.hex8);
    EXPECT_EQ(f.Hex16(0xDEADBEEF), r.hex16);
    EXPECT_EQ(f.Forward(0x1F), r.forward);
    EXPECT_EQ(f.Backward(0x1F), r.backward);
  }
  // The suffix style never starts a number with a letter, whatever its width.
  f.ApplyHexStyle(3);
  // Eight digits that start with C get a leading zero, giving nine digits before the h.
  EXPECT_EQ(f.Hex8(0xC0000040), "0C0000040h");
  EXPECT_EQ(f.Hex2(0xFF), "0FFh");
  EXPECT_EQ(f.Hex(0xA), "0Ah");
  // A number whose first digit is 9 already starts with a digit, so no zero is added.
  EXPECT_EQ(f.Hex(0x9), "9h");
  EXPECT_EQ(f.Forward(0xFF), "(*+0FFh)");
  EXPECT_EQ(f.Hex16(0xFFFFFFFFFFFFFFFFull), "0FFFFFFFFFFFFFFFFh");
  EXPECT_EQ(f.FormatHex64(0xC000000000000000ull), "0C0000000'00000000h");
  // Style 9 falls back to the 0x formats, the same as style 1.
  f.ApplyHexStyle(9);
  EXPECT_EQ(f.HexFmt8, "0x%8.8x") << "an unknown style reads as C";
  // The 8 in the format is a minimum width: nine digits print in full.
  EXPECT_EQ(f.Hex8(0x1FFFFFFFFull), "0x1FFFFFFFF") << "wider values are not cut";
}

// The hand-written path must print what printf prints for the same format.
TEST(NumberFormats, FormatAgreesWithPrintf) {
  // The formats cover prefixes, suffixes, precisions, precision 0, a width without precision, an
  // escaped %%, and a zero-fill flag.
  const char* formats[] = {"%x", "0x%8.8x", "%16.16x", "$%2.2x", "%4.4xh", "(*+%x)", "%x: ", " +%2.2x", "%8x",
                           "%.0x", "%.3x", "%5.2x", "100%%: %x", "%08x"};
  const uint64_t values[] = {0, 1, 0xA, 0xFF, 0x1234, 0xDEADBEEF, 0x140000000ull, UINT64_MAX};
  for (const char* format : formats)
    for (uint64_t v : values) {
      // The conversion's x (not the one of a "0x" prefix) becomes llX for printf.
      std::string wide = format;
      // The last % is the conversion, because the %% in "100%%: %x" comes before it.
      const size_t percent = wide.rfind('%');
      size_t at = percent;
      while (at < wide.size() && wide[at] != 'x') ++at;
      const bool suffixed = at + 1 < wide.size() && wide[at + 1] == 'h';
      // Replacing the x with llX makes printf read a 64-bit argument and print uppercase digits,
      // as Format does.
      wide.replace(at, 1, "llX");
      char printed[128];
      std::snprintf(printed, sizeof printed, wide.c_str(), static_cast<unsigned long long>(v));
      // Beyond printf: a number followed by "h" does not start with a letter.
      std::string expected = printed;
      // Suffixed formats have no text before the %, so the first digit sits at index percent. For
      // example, "%4.4xh" with 0xABCD prints ABCDh from printf and is expected as 0ABCDh.
      if (suffixed && std::isalpha(static_cast<unsigned char>(expected[percent]))) expected.insert(percent, "0");
      EXPECT_EQ(NumberFormats::Format(format, v), expected) << format << " " << v;
    }
  // A zero-fill flag is outside the hand-written shape and still prints through printf.
  EXPECT_EQ(NumberFormats::Format("%08x", 0xAB), "000000AB");
}

// The styles' own numbers are written without reading their formats; they must print
// what the formats print.
TEST(NumberFormats, StyledNumbersAgreeWithTheirFormats) {
  const uint64_t values[] = {0, 1, 0xA, 0x9F, 0xFF, 0x1234, 0xA000, 0xDEADBEEF, 0x140000000ull, 0xF000000000000000ull,
                             UINT64_MAX};
  // Style 4 is past the named styles, so its fallback formats are checked too.
  for (int style = 0; style <= 4; ++style) {
    NumberFormats f;
    f.ApplyHexStyle(style);
    for (uint64_t v : values) {
      EXPECT_EQ(f.Hex(v), NumberFormats::Format(f.HexFmt, v)) << style << " " << v;
      EXPECT_EQ(f.Hex2(v), NumberFormats::Format(f.HexFmt2, v)) << style << " " << v;
      EXPECT_EQ(f.Hex4(v), NumberFormats::Format(f.HexFmt4, v)) << style << " " << v;
      EXPECT_EQ(f.Hex8(v), NumberFormats::Format(f.HexFmt8, v)) << style << " " << v;
      EXPECT_EQ(f.Hex16(v), NumberFormats::Format(f.HexFmt16, v)) << style << " " << v;
      EXPECT_EQ(f.Forward(v), NumberFormats::Format(f.HexFmtForward, v)) << style << " " << v;
      EXPECT_EQ(f.Backward(v), NumberFormats::Format(f.HexFmtBackward, v)) << style << " " << v;
      // The Append helpers extend an existing string; the leading "x" must be kept.
      std::string appended = "x";
      f.AppendHex8(appended, v);
      f.AppendForward(appended, v);
      EXPECT_EQ(appended, "x" + f.Hex8(v) + f.Forward(v));
    }
  }
  // A default-constructed NumberFormats already uses the 0x style without a call to ApplyHexStyle.
  EXPECT_EQ(NumberFormats().Hex8(0xC0000040), "0xC0000040");
  NumberFormats suffix;
  suffix.ApplyHexStyle(3);
  EXPECT_EQ(suffix.Hex8(0xC0000040), "0C0000040h");
  // Padding to sixteen digits makes the first digit 0, so no extra zero is added.
  EXPECT_EQ(suffix.Hex16(0xA), "000000000000000Ah");
}

TEST(NumberFormats, FormatTimeStamp) {
  // Output 0 is the epoch at midnight, with the day padded by a space. 0xFFFFFFFF lands in 2106,
  // so the value is taken as unsigned 32 bits.
  EXPECT_EQ(FormatTimeStamp(0), "Thu Jan  1 00:00:00 1970");
  EXPECT_EQ(FormatTimeStamp(0xFFFFFFFF), "Sun Feb  7 06:28:15 2106");
}

}  // namespace
}  // namespace tarvex::common
