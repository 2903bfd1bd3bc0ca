// Name undecoration against llvm-undname, the platform undecorator's spacing, and the
// name-only form.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Undecorate.h"

namespace {

using platform::UndecorateName;

// Real MSVC names: functions, members, operators, templates, data, special symbols.
const char* const kNames[] = {
    "?Fn@@YAXH@Z",
    "??0Foo@@QAE@XZ",
    "??1Foo@@UAE@XZ",
    "?bar@Foo@@QBEHPBD@Z",
    "??_7Foo@@6B@",
    "??$f@H@@YAXH@Z",
    "?x@@3HA",
    "??2@YAPAXI@Z",
    "??3@YAXPAX@Z",
    "?get@?$vector@H@std@@QEAAAEAH_K@Z",
    "??_R0?AVFoo@@@8",
    "?Run@Worker@ns@@UEAAXXZ",
    "??4Foo@@QAEAAV0@ABV0@@Z",
    "?DllMain@@YGHPAXK0@Z",
    "??H@YA?AVBig@@ABV0@0@Z",
    "?s@Foo@@2HA",
    "?AfxMessageBox@@YGHPBDII@Z",
    "??0CString@@QAE@PBD@Z",
    "?GetLength@CString@@QBEHXZ",
    "??_ECWnd@@UAEPAXI@Z",
    "?_Xlength_error@std@@YAXPBD@Z",
    "??$make_shared@VWidget@@$$V@std@@YA?AV?$shared_ptr@VWidget@@@0@XZ",
    "?Invoke@?$Callback@P6AXH@Z@@QAEXH@Z",
    "?value@?1??Get@@YAHXZ@4HA",
    "??_8Foo@@7B@",
    "??_7B@@6BA@@@",
    "??_8?$basic_iostream@DU?$char_traits@D@std@@@std@@7B?$basic_istream@DU?$char_traits@D@std@@@1@@",
    "??5?$basic_istream@DU?$char_traits@D@std@@@std@@QAEAAV01@AAH@Z",
    "??Q@YAXUA@@0@Z",
    "?f@@YAXPAPAD@Z",
    "?f@@YAXP6AXHH@Z@Z",
    "??$f@$0A@$00@@YAXXZ",
};

// The same words as another text: blanks do not count.
std::string Words(std::string s) {
  // Drops only spaces. Tabs and newlines still count, so the comparison is blind to blanks alone.
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// llvm-undname run once over all the names: it prints each name, its text and a
// blank line.
std::vector<std::string> LlvmUndname(const std::vector<std::string>& names) {
  // A single process handles every name. Each name is wrapped in single quotes for the shell,
  // which works because none of them contains a quote.
  std::string command = "/usr/bin/llvm-undname";
  for (const auto& n : names) command += " '" + n + "'";
  std::string out;
  // stderr is merged into the output, so an error message shifts the groups of three and the size
  // check fails.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {};
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
  ::pclose(p);
  std::vector<std::string> lines;
  // Splits on newlines. For "a\nb\n" this gives "a" and "b", with no empty piece after the final
  // newline.
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> texts;
  // Keeps the second line of each group of three, the text. A partial final group with at least
  // two lines still gives its text.
  for (size_t i = 0; i + 1 < lines.size(); i += 3) texts.push_back(lines[i + 1]);
  return texts;
}

// llvm-undname gives the words; the spacing is the platform undecorator's (below).
TEST(Undecorate, CompleteFormHasTheWordsOfLlvmUndname) {
  // Without the platform undecorator the whole comparison is meaningless, so it stops here.
  ASSERT_TRUE(platform::UndecorationAvailable());
  std::vector<std::string> names(std::begin(kNames), std::end(kNames));
  std::vector<std::string> expected = LlvmUndname(names);
  ASSERT_EQ(expected.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    auto text = UndecorateName(name, platform::kUndecorate32BitDecode, 4096);
    ASSERT_TRUE(text) << name;
    // Only the words are compared, because the two tools space their texts differently.
    EXPECT_EQ(Words(*text), Words(expected[i])) << name << "\n" << *text << "\n" << expected[i];
    // The complete flag must give the same text as the 32-bit decode flag for every name in the
    // list.
    EXPECT_EQ(UndecorateName(name, platform::kUndecorateComplete, 4096), text) << name;
  }
}

struct SpacingRow {
  const char* decorated;
  const char* text;
};

// The platform undecorator's spacing: no blank after a comma, a blank between closing
// angle brackets and between the stars of a pointer to a pointer.
TEST(Undecorate, SpacedAsThePlatformUndecorator) {
  const SpacingRow rows[] = {
      {"??0?$basic_ostream@_WU?$char_traits@_W@std@@@std@@QAE@PAV?$basic_streambuf@_WU?$char_traits@_W@std@@@1@_N@Z",
       "public: __thiscall std::basic_ostream<wchar_t,struct std::char_traits<wchar_t> >::basic_ostream<wchar_t,struct "
       "std::char_traits<wchar_t> >(class std::basic_streambuf<wchar_t,struct std::char_traits<wchar_t> > *,bool)"},
      {"??5?$basic_istream@DU?$char_traits@D@std@@@std@@QAEAAV01@AAH@Z",
       "public: class std::basic_istream<char,struct std::char_traits<char> > & __thiscall "
       "std::basic_istream<char,struct std::char_traits<char> >::operator>>(int &)"},
      {"??6@YAAAV?$basic_ostream@DU?$char_traits@D@std@@@std@@AAV01@H@Z",
       "class std::basic_ostream<char,struct std::char_traits<char> > & __cdecl "
       "operator<<(class std::basic_ostream<char,struct std::char_traits<char> > &,int)"},
      {"?x@@3V?$A@V?$B@V?$C@H@@@@@@A", "class A<class B<class C<int> > > x"},
      {"??$f@$0A@$00@@YAXXZ", "void __cdecl f<0,1>(void)"},
      {"?DllMain@@YGHPAXK0@Z", "int __stdcall DllMain(void *,unsigned long,void *)"},
      {"?f@@YAXPAPAD@Z", "void __cdecl f(char * *)"},
      {"??Q@YAXUA@@0@Z", "void __cdecl operator,(struct A,struct A)"},
      {"??_7?$basic_ios@DU?$char_traits@D@std@@@std@@6B@", "const std::basic_ios<char,struct std::char_traits<char> >::`vftable'"},
      {"??_8Foo@@7B@", "const Foo::`vbtable'"},
      {"??_7B@@6BA@@@", "const B::`vftable'{for `A'}"},
      {"??_8?$basic_iostream@DU?$char_traits@D@std@@@std@@7B?$basic_istream@DU?$char_traits@D@std@@@1@@",
       "const std::basic_iostream<char,struct std::char_traits<char> >::`vbtable'{for "
       "`std::basic_istream<char,struct std::char_traits<char> >'}"},
  };
  // Whole texts must match exactly, spacing included, with a 4096-character buffer.
  for (const auto& r : rows) EXPECT_EQ(UndecorateName(r.decorated, platform::kUndecorate32BitDecode, 4096), r.text);
  // A string literal keeps its own text.
  auto literal = UndecorateName("??_C@_0M@ABCD@hello?0?5world?$AA@", platform::kUndecorate32BitDecode, 4096);
  ASSERT_TRUE(literal);
  // Only the literal's readable part is checked, not the rest of the text.
  EXPECT_NE(literal->find("hello, world"), std::string::npos) << *literal;
  // LLVM reads one base of a table name; a name with two is not read whole.
  EXPECT_FALSE(UndecorateName("??_7C@@6BA@@B@@@", platform::kUndecorate32BitDecode, 4096));
}

struct NameOnlyRow {
  const char* decorated;
  const char* name;
};

TEST(Undecorate, NameOnly) {
  const NameOnlyRow rows[] = {
      {"?Fn@@YAXH@Z", "Fn"},
      {"??0Foo@@QAE@XZ", "Foo::Foo"},
      {"??1Foo@@UAE@XZ", "Foo::~Foo"},
      {"?bar@Foo@@QBEHPBD@Z", "Foo::bar"},
      {"??_7Foo@@6B@", "Foo::`vftable'"},
      {"??$f@H@@YAXH@Z", "f<int>"},
      {"?x@@3HA", "x"},
      {"??2@YAPAXI@Z", "operator new"},
      {"?get@?$vector@H@std@@QEAAAEAH_K@Z", "std::vector<int>::get"},
      {"?Run@Worker@ns@@UEAAXXZ", "ns::Worker::Run"},
      {"??4Foo@@QAEAAV0@ABV0@@Z", "Foo::operator="},
      {"?s@Foo@@2HA", "Foo::s"},
      {"??_8Foo@@7B@", "Foo::`vbtable'"},
      {"?get@?$map@HV?$vector@H@std@@@std@@QAEXXZ", "std::map<int,class std::vector<int> >::get"},
  };
  // The name-only flag with a 260-character buffer leaves just the qualified name, templates
  // included.
  for (const auto& r : rows) EXPECT_EQ(UndecorateName(r.decorated, platform::kUndecorateNameOnly, 260), r.name);
}

TEST(Undecorate, FailuresAndTheCallersBuffer) {
  // Text that is not a decorated name, a bare "?@@" and an empty string all fail.
  EXPECT_FALSE(UndecorateName("notmangled", 0x0800, 4096));
  EXPECT_FALSE(UndecorateName("?@@", 0x0800, 4096));
  EXPECT_FALSE(UndecorateName("", 0x0800, 4096));
  // A buffer of 1 leaves no room for any text, so the call fails.
  EXPECT_FALSE(UndecorateName("?Fn@@YAXH@Z", 0x0800, 1));
  // A buffer of 11 keeps ten characters, one fewer than the buffer, so the complete text is cut to
  // "void __cde".
  EXPECT_EQ(UndecorateName("?Fn@@YAXH@Z", 0x0800, 11), "void __cde");
  // Under flag 0x1000 a buffer of 2 keeps one character, the first letter of Fn.
  EXPECT_EQ(UndecorateName("?Fn@@YAXH@Z", 0x1000, 2), "F");
  // Text after the decoration makes it no name (the library's forwarder texts).
  EXPECT_FALSE(UndecorateName("?Fn@@YAXH@Z (IsDir)", 0x0800, 4096));
  // Both flags reject the trailing text.
  EXPECT_FALSE(UndecorateName("?Fn@@YAXH@Z (IsDir)", 0x1000, 4096));
  // A truncated name must fail, not read past its end.
  std::string cut = "?get@?$vector@H@std@@QEAAAEAH";
  // The name stops partway through its argument list; it must fail.
  EXPECT_FALSE(UndecorateName(cut, 0x0800, 4096));
}

}  // namespace
