// The listing's help command: what it offers for a line under each kind of help
// file, where the API help opens, and the scratch pad's text in the store.
#include <gtest/gtest.h>

#include "common/Settings.h"
#include "tools/ListingHelp.h"

using namespace tarvex;
using tools::ListingHelp;

namespace {

// A help file named OPCODES2.HLP, in any case and after either path separator, offers OpCode help
// on the upper-cased mnemonic; a "%s" help file offers API help. The API keyword drops a trailing
// W or A ("CreateFileW" gives "CreateFile"), but a name that is only "W" stays "W". An empty
// mnemonic, no API name, the name "12", a ".bak" name or an empty help file offer nothing.
TEST(ListingHelp, Offers) {
  struct {
    const char *helpFile, *mnemonic, *api;
    ListingHelp::Kind kind;
    const char *caption, *keyword;
  } cases[] = {
      {"/opt/tarvex/OPCODES2.HLP", "vpxor", "", ListingHelp::OpCode, "&OpCode Help on VPXOR", "VPXOR"},
      {"opcodes2.hlp", "rep movsb", "CreateFileW", ListingHelp::OpCode, "&OpCode Help on REP MOVSB", "REP MOVSB"},
      {"C:\\TARVEX\\OPCODES2.HLP", "ret", "", ListingHelp::OpCode, "&OpCode Help on RET", "RET"},
      {"/opt/tarvex/OPCODES2.HLP", "", "", ListingHelp::None, "", ""},
      {"https://example.invalid/?q=%s", "call", "CreateFileW", ListingHelp::Api, "&API Help on CreateFileW",
       "CreateFile"},
      {"https://example.invalid/?q=%s", "call", "MessageBoxA", ListingHelp::Api, "&API Help on MessageBoxA",
       "MessageBox"},
      {"/usr/share/doc/win32/%s.html", "call", "ExitProcess", ListingHelp::Api, "&API Help on ExitProcess",
       "ExitProcess"},
      {"/usr/share/doc/win32/%s.html", "call", "W", ListingHelp::Api, "&API Help on W", "W"},
      {"https://example.invalid/?q=%s", "mov", "", ListingHelp::None, "", ""},
      {"https://example.invalid/?q=%s", "call", "12", ListingHelp::None, "", ""},
      {"/opt/OPCODES2.HLP.bak", "mov", "", ListingHelp::None, "", ""},
      {"", "mov", "CreateFileW", ListingHelp::None, "", ""},
  };
  for (const auto& c : cases) {
    const ListingHelp h = tools::HelpForLine(c.helpFile, c.mnemonic, c.api);
    EXPECT_EQ(h.kind, c.kind) << c.helpFile << " " << c.mnemonic << " " << c.api;
    EXPECT_EQ(h.caption, c.caption);
    EXPECT_EQ(h.keyword, c.keyword);
  }
}

// Every "%s" in the target is replaced by the keyword, a target without one is returned as it
// stands, and other % sequences such as "%d" or a trailing "%" are kept as written.
TEST(ListingHelp, Targets) {
  EXPECT_EQ(tools::ApiHelpTarget("https://example.invalid/search?terms=%s&x=%s", "CreateFile"),
            "https://example.invalid/search?terms=CreateFile&x=CreateFile");
  EXPECT_EQ(tools::ApiHelpTarget("/usr/share/doc/api.html", "CreateFile"), "/usr/share/doc/api.html");
  EXPECT_EQ(tools::ApiHelpTarget("100%", "x"), "100%");
  EXPECT_EQ(tools::ApiHelpTarget("%d%s", "x"), "%dx");
}

// The current file is helpFiles[helpFileIndex]; an index past the end gives the first entry, and
// an empty list gives "".
TEST(ListingHelp, CurrentHelpFile) {
  common::Settings s;
  EXPECT_TRUE(tools::IsOpCodeHelpFile(tools::CurrentHelpFile(s)));  // the default
  s.helpFiles = {"a", "b"};
  s.helpFileIndex = 1;
  EXPECT_EQ(tools::CurrentHelpFile(s), "b");
  s.helpFileIndex = 7;  // a stale index falls back to the first entry
  EXPECT_EQ(tools::CurrentHelpFile(s), "a");
  s.helpFiles.clear();
  EXPECT_EQ(tools::CurrentHelpFile(s), "");
}

// The scratch pad's text, with line breaks and markup characters, survives the store.
TEST(ScratchPad, TextInTheStore) {
  common::Settings s;
  s.scratchPad = "line one\r\n<two> & \"three\"\ttab\nü";
  common::Settings back;
  back.LoadFromValues(common::SettingsFromXml(common::SettingsToXml(s.ToValues())));
  EXPECT_EQ(back.scratchPad, s.scratchPad);
  common::Settings empty;
  empty.LoadFromValues({});
  EXPECT_EQ(empty.scratchPad, "");
}

}  // namespace
