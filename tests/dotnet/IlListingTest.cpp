// The IL listing through `tarvex il`: header lines, exit texts, operand names, the
// opcode-byte options and the locals' references.
#include <gtest/gtest.h>

#include "Golden.h"
#include "RunCli.h"
#include "dotnet/IlDisassembly.h"
#include "platform/MappedFile.h"

namespace tarvex::test {
namespace {

std::string Fixture() { return std::string(TARVEX_SOURCE_ROOT) + "/tests/dotnet/fixtures/Sample.exe"; }

// The whole --all output is compared with the golden file, so any change in the format of the
// listing shows up as a diff here.
TEST(IlListing, EveryMethodOfTheFixtureGolden) {
  CliRun r = RunCli("il " + Fixture() + " --all");
  ASSERT_EQ(r.status, 0);
  ExpectGolden("il_all_sample.txt", r.out);
}

TEST(IlListing, HeadersAndExitTexts) {
  struct Case {
    const char* token;
    int status;
    std::string begins;
  };
  // Each case gives a token, the expected exit status and the prefix the output must begin with.
  // Status 3 marks a listing that stops at an exit text: the abstract method and the imported
  // method both have RVA 0, while a row past the Method table and a TypeDef token both fail the
  // property lookup.
  const Case cases[] = {
      // An instance method: "ARG: This" before its parameters.
      {"0x0600000C", 0,
       "Disassembly of Fixture.Circle::set_Radius (0600000C)\n// Calling Convention: Default HasThis\n// Returns: Void\n"
       "ARG: This\nARG: Real64 value\n// Code Size: "},
      // A static method has none.
      {"0x06000016", 0, "Disassembly of Fixture.Program::Classify (06000016)\n// Calling Convention: Default\n"
                        "// Returns: Int32\nARG: Int32 n\n// Code Size: 153 (0x99)\n// .maxstack 1\nIL_0000: ldarg.0\n"},
      {"0x06000006", 3, "Disassembly of Fixture.Shape::Area (06000006)\n"
                        "RVA = 0 - No intermediate language code can be found.  Exiting.\n"},
      {"0x06000014", 3, "Disassembly of Fixture.Native::GetTickCount (06000014)\nRVA = 0 - "},
      {"0x0600FFFF", 3, "The call to GetMethodProperties failed.  Exiting.\n"},
      {"0x02000002", 3, "The call to GetMethodProperties failed.  Exiting.\n"},
  };
  for (const Case& c : cases) {
    CliRun r = RunCli("il " + Fixture() + " --token " + c.token);
    EXPECT_EQ(r.status, c.status) << c.token;
    // Only the prefix is compared, so the listing after it can change without failing these cases.
    EXPECT_EQ(r.out.substr(0, c.begins.size()), c.begins) << c.token;
  }
  std::string native = std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/msvc64.dll";
  // A native DLL has no metadata, so the whole output is the single exit line.
  CliRun none = RunCli("il " + native + " --token 0x06000001");
  EXPECT_EQ(none.out, "Unable to load metadata.  Exiting.\n");
  // Without one of the three selectors the command fails with status 1.
  EXPECT_EQ(RunCli("il " + Fixture()).status, 1) << "one of --node, --token, --all";
}

TEST(IlListing, OperandsAndOptions) {
  // Method 0x06000017 holds a call with a MemberRef operand, a string literal, a leave out of its
  // try block, and both a catch and a finally handler.
  CliRun plain = RunCli("il " + Fixture() + " --token 0x06000017");
  EXPECT_NE(plain.out.find("\nIL_0002: callvirt String System.String::Substring // 0A000015\n"), std::string::npos);
  EXPECT_NE(plain.out.find("\nIL_000E: ldstr \"short\"\n"), std::string::npos);
  EXPECT_NE(plain.out.find("\nIL_0008: leave IL_0024\n"), std::string::npos);
  EXPECT_NE(plain.out.find("\n// catch System.ArgumentOutOfRangeException {\nIL_000D: pop\n"), std::string::npos);
  EXPECT_NE(plain.out.find("\n// finally {\nIL_0019: ldstr \"done\"\n"), std::string::npos);
  // --no-metatags drops the trailing "// token" comment, and --opcodes prints the instruction
  // bytes before the mnemonic: opcode 6F, then the token 0A000015 in little-endian order, 15 00 00
  // 0A.
  CliRun bare = RunCli("il " + Fixture() + " --token 0x06000017 --no-metatags --opcodes");
  EXPECT_NE(bare.out.find("\nIL_0002: 6F1500000A callvirt String System.String::Substring\n"), std::string::npos);
  // --opcodes-space separates the bytes with spaces; the metatag comment stays because it was not
  // turned off.
  CliRun spaced = RunCli("il " + Fixture() + " --token 0x06000017 --opcodes-space");
  EXPECT_NE(spaced.out.find("\nIL_001E: 28 16 00 00 0A call Void System.Console::WriteLine // 0A000016\n"),
            std::string::npos);
  // Selecting the method by its tree node text must give exactly the output of selecting it by
  // token.
  CliRun byNode = RunCli("il " + Fixture() + " --node 'Guarded (06000017) MethodDef'");
  EXPECT_EQ(byNode.out, plain.out);
}

TEST(IlListing, LocalsAndTheirReferences) {
  // The mapping stays open until Build has returned, because Build reads the method bytes from
  // this view.
  platform::MappedFile f = platform::MapFileReadOnly(Fixture());
  ASSERT_NE(f.view, nullptr);
  dotnet::IlDisassembly listing;
  ASSERT_TRUE(listing.Build(Fixture(), platform::ByteView(f.view, f.size), 0x06000018, {}));  // Sum(int*, int)
  platform::UnmapFile(f);
  // At least two locals are expected; the first takes the generated name V_0 and its type from the
  // local signature.
  ASSERT_GE(listing.Locals().size(), 2u);
  EXPECT_EQ(listing.Locals()[0].name, "V_0");
  EXPECT_EQ(listing.Locals()[0].type, "Int32");
  bool branch = false;
  // A line whose target is zero or more is treated as a branch; a target below zero means the line
  // has no jump.
  for (const auto& line : listing.Lines())
    if (line.target >= 0) branch = true;
  EXPECT_TRUE(branch) << "the loop's branch keeps its target offset";
  // A local built by hand from its index, type, name and the offsets that use it. ReferencesText
  // writes each offset as IL_ with four upper-case hex digits, separated by commas and with a
  // leading space, so {1, 0x1C} gives " IL_0001, IL_001C".
  dotnet::IlLocal local{0, "Int32", "V_0", {1, 0x1C}};
  EXPECT_EQ(local.ReferencesText(), " IL_0001, IL_001C");
}

}  // namespace
}  // namespace tarvex::test
