// The reference tables: the window-message table against its header, the search of
// the error and message tables, and the hex table's columns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/NumberFormats.h"
#include "tools/ErrorTable.h"
#include "tools/HexTable.h"
#include "tools/MessagesTable.h"

using namespace tarvex;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const tools::ErrorCode* Named(const tools::ErrorTable& t, const std::string& name) {
  for (const auto& row : t.Rows())
    if (row.name == name) return &row;
  return nullptr;
}

// Messages with values worth pinning: the first and last of the header, an alias
// defined as another name, and the ranges defined once per Windows version (the
// newest one counts).
TEST(MessagesTable, KnownMessages) {
  const tools::ErrorTable t = tools::LoadWindowMessages(false);
  ASSERT_EQ(t.Rows().size(), 256u);
  EXPECT_EQ(t.Rows().front().name, "WM_NULL");
  struct {
    const char* name;
    uint32_t value;
  } known[] = {{"WM_NULL", 0},         {"WM_CREATE", 1},          {"WM_PAINT", 0x000F},
               {"WM_SETTINGCHANGE", 0x001A}, {"WM_WININICHANGE", 0x001A}, {"WM_KEYLAST", 0x0109},
               {"WM_MOUSELAST", 0x020E},     {"WM_USER", 0x0400},         {"WM_APP", 0x8000}};
  for (const auto& k : known) {
    const tools::ErrorCode* row = Named(t, k.name);
    ASSERT_NE(row, nullptr) << k.name;
    EXPECT_EQ(row->value, k.value) << k.name;
  }
  for (const auto& row : t.Rows()) EXPECT_EQ(row.name.rfind("WM_", 0), 0u) << row.name;
}

TEST(MessagesTable, AutoSortOrdersByValue) {
  const tools::ErrorTable t = tools::LoadWindowMessages(true);
  ASSERT_EQ(t.Rows().size(), 256u);
  for (size_t i = 1; i < t.Rows().size(); ++i) EXPECT_LE(t.Rows()[i - 1].value, t.Rows()[i].value);
  EXPECT_EQ(t.Rows().back().name, "WM_APP");
  ASSERT_NE(t.Find(0x0400), nullptr);
  EXPECT_EQ(t.Find(0x0400)->name, "WM_USER");
}

// The committed table is what its script makes of the mingw-w64 header.
TEST(MessagesTable, DataFileMatchesItsScript) {
  const std::string header = "/usr/share/mingw-w64/include/winuser.h";
  if (!std::ifstream(header)) GTEST_SKIP() << "mingw-w64 headers are not installed";
  const std::string out = ::testing::TempDir() + "wm-messages.txt";
  const std::string command = std::string("cd ") + TARVEX_SOURCE_ROOT +
                              " && /usr/bin/python3 scripts/gen-wm-table /usr/share/mingw-w64/include " + out +
                              " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadText(out), ReadText(std::string(TARVEX_SOURCE_ROOT) + "/data/messages/wm-messages.txt"));
}

struct SearchCase {
  const char* query;
  size_t from;
  int style;
  const char* expected;  // nullptr: no row
};

// Search by value (as a calculator expression in the style) or by part of a name.
TEST(ErrorTableSearch, ByValueAndName) {
  tools::ErrorTable t;
  t.LoadResource(true);
  const SearchCase cases[] = {
      {"5", 0, 1, "ERROR_ACCESS_DENIED"},
      {" 5 ", 0, 1, "ERROR_ACCESS_DENIED"},
      {"0x80070005", 0, 1, "E_ACCESSDENIED"},
      {"$80070005", 0, 2, "E_ACCESSDENIED"},
      {"80070005h", 0, 3, "E_ACCESSDENIED"},
      {"80070005", 0, 0, "E_ACCESSDENIED"},
      {"-2147024891", 0, 1, "E_ACCESSDENIED"},
      {"0x80070000 | 5", 0, 1, "E_ACCESSDENIED"},
      {"error_file_not_found", 0, 1, "ERROR_FILE_NOT_FOUND"},
      {"0x100000005", 0, 1, nullptr},
      {"NO_SUCH_NAME_AT_ALL", 0, 1, nullptr},
      {"", 0, 1, nullptr},
  };
  for (const SearchCase& c : cases) {
    const auto hit = t.Search(c.query, c.from, c.style);
    if (!c.expected) {
      EXPECT_FALSE(hit.has_value()) << c.query;
      continue;
    }
    ASSERT_TRUE(hit.has_value()) << c.query;
    EXPECT_EQ(t.Rows()[*hit].name, c.expected) << c.query;
  }
}

// Searching again from the row after a hit finds the next one and wraps round to
// the first at the end.
TEST(ErrorTableSearch, NextAndWrapRound) {
  tools::ErrorTable t;
  t.Load("A_ONE#1\r\nB_TWO#2\r\nC_ONE#0x1L\r\n", false);
  auto first = t.Search("1", 0, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 0u);
  auto second = t.Search("1", *first + 1, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 2u);
  auto wrapped = t.Search("1", *second + 1, 1);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(*wrapped, 0u);
  EXPECT_EQ(t.Search("one", 1, 1), std::optional<size_t>(2));
  EXPECT_EQ(t.Search("two", 99, 1), std::optional<size_t>(1));
}

TEST(HexTable, Columns) {
  common::NumberFormats c;
  c.ApplyHexStyle(1);
  const auto rows = tools::BuildHexTable(c);
  struct {
    unsigned v;
    const char *dec, *hex, *oct, *bin, *ch;
  } expected[] = {
      {0, "0", "0x00", "000", "00000000", "NUL"},     {9, "9", "0x09", "011", "00001001", "HT"},
      {32, "32", "0x20", "040", "00100000", "SP"},    {0x41, "65", "0x41", "101", "01000001", "A"},
      {0x7F, "127", "0x7F", "177", "01111111", "DEL"}, {0x80, "128", "0x80", "200", "10000000", "\u20AC"},
      {0x81, "129", "0x81", "201", "10000001", ""},   {0xA0, "160", "0xA0", "240", "10100000", "NBSP"},
      {0xE9, "233", "0xE9", "351", "11101001", "\u00E9"}, {0xFF, "255", "0xFF", "377", "11111111", "\u00FF"},
  };
  for (const auto& e : expected) {
    const auto& r = rows[e.v];
    EXPECT_EQ(r.decimal, e.dec);
    EXPECT_EQ(r.hex, e.hex);
    EXPECT_EQ(r.octal, e.oct);
    EXPECT_EQ(r.binary, e.bin);
    EXPECT_EQ(r.character, e.ch) << e.v;
  }
  common::NumberFormats suffix;
  suffix.ApplyHexStyle(3);
  EXPECT_EQ(tools::BuildHexTable(suffix)[0xAB].hex, "0ABh");
  EXPECT_EQ(tools::BuildHexTable(suffix)[0x1F].hex, "1Fh");
  common::NumberFormats pascal;
  pascal.ApplyHexStyle(2);
  EXPECT_EQ(tools::BuildHexTable(pascal)[0x1F].hex, "$1F");
}

}  // namespace
