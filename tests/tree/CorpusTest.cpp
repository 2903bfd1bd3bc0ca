// Every file of the corkami corpus builds its tree with every lazy node filled, and
// its exports and imports agree with python3-pefile. Files that do not agree yet are
// listed with the reason; the test fails when a listed file starts to agree, so the
// list only shrinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "PeerCompare.h"

namespace tarvex::test {
namespace {

// Why a file's tree differs from pefile. Each reason is a rule of the published
// program (the Part named) or a liberty pefile takes, not an accident.
const char* const kFirstThunk =
    "ForwarderChain is not -1, so the tree reads the FirstThunk table; here it is unterminated or "
    "bogus, while pefile reads OriginalFirstThunk";
const char* const kLookupTableUnreadable =
    "OriginalFirstThunk 0xFFFFFFFF with ForwarderChain -1: the tree reads the lookup table, which "
    "does not translate; pefile falls back to FirstThunk";
const char* const kNoTranslation =
    "the import directory does not translate through the section table (RvaToPointer, the image model: no section, "
    "SizeOfOptionalHeader 0, or a raw pointer taken as it stands where the loader rounds it down)";
const char* const kPefileDrops =
    "pefile drops empty or invalid names and ordinal 0, or calls the module *INVALID*; the tree lists what it reads";

// Keyed by bare file name, not by path; several entries share the reason constants above. A listed
// file must still differ from pefile, and any file not listed must agree.
const std::map<std::string, std::string> kKnownShortfalls = {
    {"ctxt-ld.exe", kPefileDrops},
    {"ctxt.dll", kPefileDrops},
    {"delayimports.exe", "a delay descriptor with Attributes 0 whose tables hold RVAs: read as VAs"},
    {"dllemptyexp-ld.exe", kPefileDrops},
    {"dllmaxvals.dll", kLookupTableUnreadable},
    {"dllweirdexp-ld.exe", kPefileDrops},
    {"dllweirdexp.dll", kPefileDrops},
    {"duphead.exe", kNoTranslation},
    {"exceptions.exe", kFirstThunk},
    {"exports_doc.exe", kPefileDrops},
    {"exportsdata.exe", kPefileDrops},
    {"ibknoreloc64.exe", kFirstThunk},
    {"ibrelocW7.exe", kNoTranslation},
    {"impbyord.exe", kFirstThunk},
    {"imports_badterm.exe",
     "the descriptor walk ends where the next descriptor has OriginalFirstThunk and Name 0; pefile "
     "reads on"},
    {"imports_bogusIAT.exe", kFirstThunk},
    {"imports_corruptedIAT.exe", kFirstThunk},
    {"imports_nothunk.exe", "a descriptor with a name but no thunks is listed (the walk)"},
    {"importsdotXP.exe", kPefileDrops},
    {"ldrsnaps64.exe", kFirstThunk},
    {"manyimportsW7.exe",
     "52432 descriptors whose thunk tables overlap into 6.9e9 entries; the import walk stops after as many "
     "entries as the image holds slots"},
    {"maxsecXP.exe", kNoTranslation},
    {"maxvals.exe", kLookupTableUnreadable},
    {"normal64.exe", kFirstThunk},
    {"nothing.dll",
     "no section holds the export directory (it lies in the headers), so the library's translation of it "
     "fails; pefile reads the headers as they stand"},
    {"nullSOH-XP.exe", kNoTranslation},
    {"ownexportsdot.exe", kPefileDrops},
    {"relocsstripped64.exe", kFirstThunk},
    {"seh_change64.exe", kFirstThunk},
    {"tinyW7.exe", kNoTranslation},
    {"tinyW7_3264.exe", kNoTranslation},
    {"tinyW7x64.exe", kNoTranslation},
    {"tinygui.exe", kNoTranslation},
    {"tinynet.exe", kFirstThunk},
    {"tls64.exe", kFirstThunk},
    {"virtrelocXP.exe", kNoTranslation},
    {"virtsectblXP.exe", kNoTranslation},
    {"weirdsord.exe", kNoTranslation},
};

// Every regular file in the shared corkami-pe directory except README.md, sorted by path so the
// files are checked and reported in a fixed order.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(TARVEX_SHARED_ROOT) + "/corkami-pe"))
    if (e.is_regular_file() && e.path().filename() != "README.md") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// More than 100 files are required, so an empty or wrong corpus directory fails instead of passing
// with nothing checked.
TEST(Corpus, EveryFileBuildsItsTreeAndAgreesWithPefile) {
  std::vector<std::string> files = CorpusFiles();
  ASSERT_GT(files.size(), 100u);
  // pefile is run once for the whole corpus; its views are then looked up by path.
  std::map<std::string, PeerView> peer = RunPefile(files);
  std::set<std::string> differing;
  for (const std::string& path : files) {
    std::string name = std::filesystem::path(path).filename();
    TreeView ours = BuildTreeView(path);
    // Each file must open, give at least one node and have no label holding a control byte,
    // whether or not it is listed.
    EXPECT_TRUE(ours.opened) << name;
    EXPECT_GT(ours.nodes, 0u) << name;
    EXPECT_EQ(ours.controlLabels, 0u) << name;
    // A non-empty status text counts as the difference by itself; the export and import comparison
    // runs only when the status is empty.
    std::string why = ours.statusText;
    if (why.empty()) why = Compare(ours, peer[path]);
    if (!why.empty()) differing.insert(name);
    // For a listed file the test expects a difference; once the file agrees, the failure message
    // asks for its entry to be removed.
    auto known = kKnownShortfalls.find(name);
    if (known == kKnownShortfalls.end()) {
      EXPECT_EQ(why, "") << name;
    } else {
      EXPECT_NE(why, "") << name << " now agrees with pefile: remove it from kKnownShortfalls";
    }
  }
  // The count includes every differing file; when the test passes, each of them is a listed one.
  std::printf("corpus: %zu files, %zu differ from pefile (all listed)\n", files.size(), differing.size());
}

}  // namespace
}  // namespace tarvex::test
