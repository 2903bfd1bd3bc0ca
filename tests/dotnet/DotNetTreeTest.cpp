// The .NET branch of the structure tree: its placeholder while the tree is built, and the
// token categories it fills on expansion.
#include <gtest/gtest.h>

#include "Golden.h"
#include "RunCli.h"
#include "Samples.h"

namespace tarvex::test {
namespace {

// The path is built from the compile-time source root, so the test does not depend on the working
// directory it runs from.
std::string Fixture() { return std::string(TARVEX_SOURCE_ROOT) + "/tests/dotnet/fixtures/Sample.exe"; }

TEST(DotNetTree, PlaceholderUntilExpanded) {
  // Without --fill the .NET branch holds only its DUMMY child, which stands in for the categories
  // until the branch is expanded.
  CliRun tree = RunCli("tree " + Fixture());
  ASSERT_EQ(tree.status, 0);
  EXPECT_NE(tree.out.find("\n.NET MetaData (2.0)\n---DUMMY\n"), std::string::npos) << tree.out;
  // With --fill every node is expanded, so no DUMMY is left and the TypeDefs category lists each
  // type with its token and table name.
  CliRun filled = RunCli("tree " + Fixture() + " --fill");
  EXPECT_EQ(filled.out.find("DUMMY"), std::string::npos);
  EXPECT_NE(filled.out.find("\n---TypeDefs\n------Fixture.NoteAttribute (02000002) TypeDef\n"), std::string::npos);
  std::string native = std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/msvc64.dll";
  // A native DLL has no metadata: its tree has no .NET branch, and the metadata command exits with
  // status 2 rather than 0.
  EXPECT_EQ(RunCli("tree " + native + " --fill").out.find(".NET"), std::string::npos);
  EXPECT_EQ(RunCli("metadata " + native).status, 2);
}

TEST(DotNetTree, FixtureBranchGolden) {
  CliRun r = RunCli("metadata " + Fixture());
  ASSERT_EQ(r.status, 0);
  ExpectGolden("metadata_tree_sample.txt", r.out);
}

TEST(DotNetTree, CategoriesOfARealAssembly) {
  CliRun r = RunCli("metadata " + SamplePath("electron-winstaller/vendor/Microsoft.Deployment.WindowsInstaller.dll"));
  ASSERT_EQ(r.status, 0);
  for (const char* line : {"\n---AssemblyRefs\n------mscorlib (23000001) AssemblyRef\n",
                           "\n------msi.dll (1a000001) ModuleRef\n", "\n------70000001 - [FileComments]\n",
                           "\n---Assembly\n------20000001\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace tarvex::test
