// Module load order over folders of small built DLLs: NTDLL first for an executable,
// names found under another case, delay-load descriptors with VA-style names, a module
// that imports itself and an import cycle across DLLs (each module once), the
// initialization order, " not found!" and " loaded already.".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "PeBuilder.h"
#include "analysis/ModuleOrder.h"

namespace tarvex::test {
namespace {

using analysis::ModuleOrder;

// A PE32 image whose import directory names `imports` and whose delay-import directory
// names `delayed` (old-style descriptors, with VAs, when vaNames is set).
std::vector<uint8_t> ImportingImage(const std::vector<std::string>& imports, const std::vector<std::string>& delayed = {},
                                    bool vaNames = false) {
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xC3)});
  std::vector<uint8_t> idata(0x1000, 0);
  // Descriptors at 0, names from 0x800 on; each descriptor's thunks point at one zero entry.
  uint32_t name = 0x2800;
  for (size_t i = 0; i < imports.size(); ++i) {
    const size_t d = i * 20;
    Put<uint32_t>(idata, d + 0, 0x2F00);
    Put<uint32_t>(idata, d + 12, name);
    Put<uint32_t>(idata, d + 16, 0x2F00);
    std::copy(imports[i].begin(), imports[i].end(), idata.begin() + (name - 0x2000));
    name += static_cast<uint32_t>(imports[i].size()) + 1;
  }
  const uint32_t delayAt = 0x2600;
  for (size_t i = 0; i < delayed.size(); ++i) {
    const size_t d = (delayAt - 0x2000) + i * 32;
    Put<uint32_t>(idata, d + 0, vaNames ? 0 : 1);
    Put<uint32_t>(idata, d + 4, vaNames ? 0x400000 + name : name);
    std::copy(delayed[i].begin(), delayed[i].end(), idata.begin() + (name - 0x2000));
    name += static_cast<uint32_t>(delayed[i].size()) + 1;
  }
  b.sections.push_back({".idata", 0x2000, 0x1000, 0xC0000040, idata});
  if (!imports.empty()) b.directories[1] = {0x2000, static_cast<uint32_t>(20 * (imports.size() + 1))};
  if (!delayed.empty()) b.directories[13] = {delayAt, static_cast<uint32_t>(32 * (delayed.size() + 1))};
  return b.Build();
}

struct Folder {
  Folder() {
    dir = std::filesystem::temp_directory_path() / ("modorder-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "system");
  }
  ~Folder() { std::filesystem::remove_all(dir); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path p = dir / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
  static inline int counter = 0;
};

std::string Text(const ModuleOrder& m) {
  std::string out;
  for (const auto& r : m.Rows()) out += std::string(3 * r.level, '-') + r.text + "\n";
  return out;
}

TEST(ModuleOrder, LoadMapAndInitializationOrder) {
  Folder f;
  const std::string exe = f.Write("app.exe", ImportingImage({"A.DLL", "missing.dll", "b.dll"}, {"late.dll"}));
  f.Write("a.dll", ImportingImage({"B.dll", "a.dll"}));  // found under another case; imports itself
  f.Write("b.dll", ImportingImage({"A.dll"}));           // a cycle back to a.dll
  f.Write("system/ntdll.dll", ImportingImage({}));
  ModuleOrder m;
  ModuleOrder::Options o;
  o.systemDirectory = f.Path("system");
  o.suppressMultipleLoads = false;
  m.Build(exe, o);
  const std::string root = f.dir.string();
  std::string upper = root + "/APP.EXE";
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ("Predicted Load/Map Order for app.exe", m.Caption());
  EXPECT_EQ(upper + "\n"
            "---" + root + "/system/ntdll.dll\n"
            "---" + root + "/a.dll\n"
            "------" + root + "/b.dll\n"
            "---------" + root + "/a.dll loaded already.\n"
            "------" + root + "/a.dll loaded already.\n"
            "---missing.dll not found!\n"
            "---" + root + "/b.dll loaded already.\n"
            "DelayLoaded\n"
            "---late.dll\n",
            Text(m));

  // With "Suppress Multiple Loads" every module appears once.
  o.suppressMultipleLoads = true;
  m.Build(exe, o);
  EXPECT_EQ(std::string::npos, Text(m).find("loaded already."));

  // Initialization order: the deepest dependency first; NTDLL at the top for an .EXE.
  o.initializationOrder = true;
  m.Build(exe, o);
  EXPECT_EQ("Predicted Initialization Order for app.exe", m.Caption());
  EXPECT_EQ(root + "/system/ntdll.dll\n" +
            root + "/b.dll\n"
            "---Loaded by " + root + "/a.dll\n" +
            root + "/a.dll\n"
            "---Loaded by " + root + "/app.exe\n"
            "missing.dll not found!\n"
            "DelayLoaded\n"
            "---late.dll\n",
            Text(m));
}

TEST(ModuleOrder, ADllComesLastInInitializationOrderAndVaStyleDelayNames) {
  Folder f;
  const std::string dll = f.Write("lib.dll", ImportingImage({"lib.dll"}, {"ONE.dll", "two.dll"}, true));
  ModuleOrder m;
  ModuleOrder::Options o;
  o.initializationOrder = true;
  m.Build(dll, o);
  EXPECT_EQ("DelayLoaded\n---ONE.dll\n---two.dll\n" + f.Path("lib.dll") + "\n", Text(m));
  // No NTDLL for a DLL; the self-import is the opened file, loaded already.
  o.initializationOrder = false;
  o.suppressMultipleLoads = false;
  m.Build(dll, o);
  EXPECT_EQ(2u + 1u + 2u, m.Rows().size());
  EXPECT_EQ(f.Path("lib.dll") + " loaded already.", m.Rows()[1].text);
}

TEST(ModuleOrder, SearchPathAndSystemDirectory) {
  Folder f;
  f.Write("system/KERNEL32.DLL", ImportingImage({}));
  std::filesystem::create_directories(f.dir / "bin");
  f.Write("bin/Tool.DLL", ImportingImage({}));
  ModuleOrder m;
  ModuleOrder::Options o;
  o.systemDirectory = f.Path("system");
  o.path = "/nonexistent::" + f.Path("bin");
  m.Build(f.Write("x.dll", ImportingImage({})), o);
  EXPECT_EQ(f.Path("system/KERNEL32.DLL"), m.Resolve("kernel32.dll").value_or(""));
  EXPECT_EQ(f.Path("bin/Tool.DLL"), m.Resolve("tool.dll").value_or(""));
  EXPECT_FALSE(m.Resolve("absent.dll"));
  // The wine prefix gives the default: system32 for PE32+, syswow64 for PE32.
  std::filesystem::create_directories(f.dir / "wine/drive_c/windows/system32");
  ::setenv("WINEPREFIX", f.Path("wine").c_str(), 1);
  EXPECT_EQ(f.Path("wine/drive_c/windows/system32"), ModuleOrder::DefaultSystemDirectory(true));
  EXPECT_EQ("", ModuleOrder::DefaultSystemDirectory(false));
  ::unsetenv("WINEPREFIX");
}

}  // namespace
}  // namespace tarvex::test
