// Our reader beside monodis (Debian's mono-utils) on the fixture, the .NET samples and
// assemblies of Debian's mono packages: table row counts and the TypeDef, TypeRef,
// MethodDef and MemberRef rows as monodis prints them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "RunCli.h"
#include "Samples.h"
#include "platform/metadata/ClrImage.h"

namespace tarvex::test {
namespace {

using namespace platform::metadata;

std::vector<std::string> Assemblies() {
  std::vector<std::string> files = {std::string(TARVEX_SOURCE_ROOT) + "/tests/dotnet/fixtures/Sample.exe"};
  for (const char* s : {"Microsoft.Deployment.WindowsInstaller.dll", "nuget.exe", "Squirrel.exe", "wix.dll"})
    files.push_back(SamplePath(std::string("electron-winstaller/vendor/") + s));
  for (const char* s : {"/usr/lib/mono/4.5/mscorlib.dll", "/usr/lib/mono/4.5/System.dll"})
    if (std::filesystem::exists(s)) files.push_back(s);
  // C++/CLI (mixed-mode) images, when scripts/fetch-samples has fetched them.
  for (const char* s : {"x64/26", "ia32/22"}) {
    const std::string mixed = std::string(TARVEX_SAMPLES_DIR) + "/edge-js/lib/native/win32/" + s + "/edge_nativeclr.node";
    if (std::filesystem::exists(mixed)) files.push_back(mixed);
  }
  return files;
}

std::vector<std::string> Monodis(const std::string& option, const std::string& file) {
  CliRun r = RunCommand("monodis " + option + " '" + file + "' 2>/dev/null");
  EXPECT_EQ(r.status, 0) << "monodis " << option << " " << file << " (install mono-utils: scripts/bootstrap)";
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "Method Table (1..994)" gives 994; a table monodis prints without a range counts its numbered lines.
uint32_t MonodisCount(const std::vector<std::string>& lines) {
  static const std::regex range(R"(Table \(1\.\.(\d+)\))");
  std::smatch m;
  for (const auto& l : lines)
    if (std::regex_search(l, m, range)) return static_cast<uint32_t>(std::stoul(m[1]));
  return 0;
}


TEST(MonodisPeer, TablesAndNamesAgree) {
  for (const std::string& file : Assemblies()) {
    SCOPED_TRACE(file);
    std::string error;
    auto md = MetadataFile::Open(file, error);
    ASSERT_TRUE(md) << error;
    const MetadataTables& t = md->Tables();
    const MetadataImport& im = md->Import();

    // TypeDef: name, lists, flags and the raw Extends index.
    static const std::regex typedefLine(R"(^(\d+): (.*) \(flist=(\d+), mlist=(\d+), flags=0x([0-9a-f]+), extends=0x([0-9a-f]+)\)$)");
    uint32_t rows = 0;
    for (const auto& line : Monodis("--typedef", file)) {
      std::smatch m;
      if (!std::regex_match(line, m, typedefLine)) continue;
      uint32_t rid = std::stoul(m[1]);
      ++rows;
      ASSERT_TRUE(t.ValidRow(kTypeDef, rid)) << line;
      EXPECT_EQ(t.CellUnchecked(kTypeDef, rid, 4), std::stoul(m[3])) << line;
      EXPECT_EQ(t.CellUnchecked(kTypeDef, rid, 5), std::stoul(m[4])) << line;
      EXPECT_EQ(t.CellUnchecked(kTypeDef, rid, 0), std::stoul(m[5], nullptr, 16)) << line;
      EXPECT_EQ(t.CellUnchecked(kTypeDef, rid, 3), std::stoul(m[6], nullptr, 16)) << line;
      if (rid == 1) continue;  // monodis prints the global type as "(null)"
      std::string name = m[2];
      TypeDefProps p;
      EXPECT_EQ(im.GetTypeDefProps(0x02000000 | rid, p), kOk);
      // monodis writes a nested type after its enclosing ones, and cuts some names at a dot.
      if (auto slash = name.rfind('/'); slash != std::string::npos) {
        name = name.substr(slash + 1);
        EXPECT_TRUE(p.name.size() >= name.size() && p.name.compare(p.name.size() - name.size(), name.size(), name) == 0)
            << line << " / " << p.name;
      } else {
        EXPECT_EQ(p.name, name) << line;
      }
    }
    EXPECT_EQ(rows, t.RowCount(kTypeDef));

    // TypeRef: "[scope]Namespace.Name".
    static const std::regex typerefLine(R"(^(\d+): (\[[^\]]*\])?(.*)$)");
    rows = 0;
    for (const auto& line : Monodis("--typeref", file)) {
      std::smatch m;
      if (!std::regex_match(line, m, typerefLine)) continue;
      ++rows;
      std::string name = m[3];
      TypeRefProps p;
      EXPECT_EQ(im.GetTypeRefProps(0x01000000 | std::stoul(m[1]), p), kOk) << line;
      if (name.find('/') == std::string::npos) {
        EXPECT_EQ(p.name, name) << line;
      }
    }
    EXPECT_EQ(rows, t.RowCount(kTypeRef));

    // MethodDef: "N: <signature> Name (...)  (param: P impl_flags: ...)".
    static const std::regex methodLine(R"(^(\d+): (.*)  \(param: (\d+) impl_flags: .*$)");
    auto methods = Monodis("--method", file);
    EXPECT_EQ(MonodisCount(methods), t.RowCount(kMethod));
    rows = 0;
    static const std::regex numbered(R"(^\d+: .*)");
    for (const auto& line : methods) {
      std::smatch m;
      // monodis cannot print a method whose signature names an assembly it lacks; the row still counts.
      if (std::regex_match(line, numbered)) ++rows;
      if (!std::regex_match(line, m, methodLine)) continue;
      uint32_t rid = std::stoul(m[1]);
      MethodProps p;
      ASSERT_EQ(im.GetMethodProps(0x06000000 | rid, p), kOk) << line;
      EXPECT_EQ(t.CellUnchecked(kMethod, rid, 5), std::stoul(m[3])) << line;
      std::string head = m[2];
      EXPECT_NE(head.find(p.name), std::string::npos) << line << " / " << p.name;
    }
    EXPECT_EQ(rows, t.RowCount(kMethod));

    // MemberRef: "N: TypeRef[k] name" for members of type references.
    static const std::regex memberrefLine(R"(^(\d+): TypeRef\[(\d+)\] (.*)$)");
    auto memberrefs = Monodis("--memberref", file);
    EXPECT_EQ(MonodisCount(memberrefs), t.RowCount(kMemberRef));
    for (const auto& line : memberrefs) {
      std::smatch m;
      if (!std::regex_match(line, m, memberrefLine)) continue;
      MemberRefProps p;
      ASSERT_EQ(im.GetMemberRefProps(0x0A000000 | std::stoul(m[1]), p), kOk) << line;
      EXPECT_EQ(p.parent, 0x01000000 | std::stoul(m[2])) << line;
      EXPECT_EQ(p.name, m[3].str()) << line;
    }

    struct Counted {
      const char* option;
      unsigned table;
    };
    for (Counted c : {Counted{"--customattr", kCustomAttribute}, Counted{"--param", kParam},
                      Counted{"--implmap", kImplMap}, Counted{"--nested", kNestedClass},
                      Counted{"--methodspec", kMethodSpec}, Counted{"--genericpar", kGenericParam}}) {
      auto lines = Monodis(c.option, file);
      uint32_t n = MonodisCount(lines);
      if (n || t.RowCount(c.table) == 0) {
        EXPECT_EQ(n, t.RowCount(c.table)) << c.option;
      }
    }
  }
}

}  // namespace
}  // namespace tarvex::test
