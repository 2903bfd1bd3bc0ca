// Every export of real MSVC and mingw DLLs against python3-pefile: the library's
// export list, the tree's labels and the listing's export names. The DLLs hold what
// the old forwarder test took for forwarders (variables, vftables, GUIDs), exports
// in a section's virtual tail, and real forwarders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "PeBuilder.h"
#include "PeerCompare.h"
#include "common/Corvane.h"
#include "common/LabelText.h"
#include "common/QueryHeap.h"
#include "image/ImageTree.h"
#include "image/PeRead.h"

namespace tarvex::test {
namespace {

namespace fs = std::filesystem;
namespace pe = platform::pe;

std::string Fixture(const char* name) { return std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/" + name; }

// A DLL of Debian's mingw-w64 runtime packages (installed by scripts/bootstrap), found
// under whatever GCC version the package carries.
std::string Mingw(const std::string& relative) {
  std::vector<std::string> found;
  const fs::path gcc = "/usr/lib/gcc/x86_64-w64-mingw32";
  std::error_code ec;
  for (const auto& version : fs::directory_iterator(gcc, ec))
    if (version.path().filename().string().find("-win32") != std::string::npos && fs::exists(version.path() / relative))
      found.push_back((version.path() / relative).string());
  std::sort(found.begin(), found.end());
  return found.empty() ? std::string() : found.back();
}

// What kinds of export a file holds, by where its RVA lies.
struct Kinds {
  size_t data = 0;        // in a section without code or execute rights
  size_t tail = 0;        // past its section's raw data, inside its virtual size
  size_t vftables = 0;    // MSVC ??_7 or Itanium _ZTV names
  size_t forwarders = 0;
};

Kinds Classify(platform::ByteView image, const std::vector<PeerExport>& exports) {
  Kinds k;
  auto h = platform::ReadPeHeaders(image);
  if (!h) return k;
  for (const PeerExport& e : exports) {
    if (!e.forwarder.empty()) {
      ++k.forwarders;
      continue;
    }
    if (e.name.rfind("??_7", 0) == 0 || e.name.rfind("_ZTV", 0) == 0) ++k.vftables;
    for (uint32_t i = 0; i < h->numberOfSections; ++i) {
      const pe::SectionHeader* s = platform::SectionOf(image, *h, i);
      uint64_t start = s->VirtualAddress, raw = s->SizeOfRawData, virt = s->VirtualSize;
      if (e.rva < start || e.rva >= start + std::max(raw, virt)) continue;
      if (!(s->Characteristics & (pe::kScnMemExecute | image::kScnCntCode))) ++k.data;
      if (e.rva >= start + raw) ++k.tail;
      break;
    }
  }
  return k;
}

struct DllRow {
  std::string path;
  size_t exports;  // what pefile reads
  Kinds least;     // at least this many of each kind
};

class RealDlls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rows_ = new std::vector<DllRow>{
        {Fixture("msvc32.dll"), 10, {1, 0, 0, 1}},
        {Fixture("msvc64.dll"), 20, {9, 1, 1, 2}},
        {Mingw("libstdc++-6.dll"), 5781, {1400, 0, 150, 0}},
        {Mingw("adalib/libgnat-12.dll"), 14242, {5000, 235, 0, 0}},
        {"/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll", 137, {1, 1, 0, 0}},
    };
    std::vector<std::string> paths;
    for (const DllRow& r : *rows_) paths.push_back(r.path);
    peer_ = new std::map<std::string, PeerView>(RunPefile(paths));
  }
  static void TearDownTestSuite() {
    delete rows_;
    delete peer_;
  }
  static std::vector<DllRow>* rows_;
  static std::map<std::string, PeerView>* peer_;
};
std::vector<DllRow>* RealDlls::rows_ = nullptr;
std::map<std::string, PeerView>* RealDlls::peer_ = nullptr;

TEST_F(RealDlls, ArePresentAndHoldEveryKindOfExport) {
  for (const DllRow& r : *rows_) {
    ASSERT_FALSE(r.path.empty()) << "a mingw-w64 runtime DLL is missing: run scripts/bootstrap";
    ASSERT_TRUE(fs::exists(r.path)) << r.path;
    const PeerView& p = (*peer_)[r.path];
    ASSERT_FALSE(p.error) << r.path;
    EXPECT_EQ(p.exports.size(), r.exports) << r.path;
    std::vector<uint8_t> bytes = ReadFileBytes(r.path);
    Kinds k = Classify(platform::ByteView(bytes.data(), bytes.size()), p.exports);
    EXPECT_GE(k.data, r.least.data) << r.path;
    EXPECT_GE(k.tail, r.least.tail) << r.path;
    EXPECT_GE(k.vftables, r.least.vftables) << r.path;
    EXPECT_GE(k.forwarders, r.least.forwarders) << r.path;
  }
}

// The library's records (ordinal 14, as the program calls it): one per export, with
// pefile's ordinal, name and RVA; a forwarder is "name (text)" with RVA 0.
TEST_F(RealDlls, LibraryListEqualsPefile) {
  static const auto count = CorvaneFn<CvGetExportCountMappedFn>(CvOrdGetExportCountMapped);
  static const auto list = CorvaneFn<CvGetExportListMappedFn>(CvOrdGetExportListMapped);
  for (const DllRow& r : *rows_) {
    SCOPED_TRACE(r.path);
    image::InputSource source;
    source.FileName = r.path;
    ASSERT_EQ(image::DecideLoadKind(source), image::LoadKind::PeImage);
    uint32_t n = count(source.Image);
    common::QueryHeap heap;
    const CvExportRecord* records = list(source.Image, heap.Heap());
    ASSERT_NE(records, nullptr);
    const PeerView& p = (*peer_)[r.path];
    ASSERT_EQ(n, p.exports.size());
    std::map<uint32_t, const CvExportRecord*> byOrdinal;
    for (uint32_t i = 0; i < n; ++i) byOrdinal[records[i].Ordinal] = &records[i];
    size_t mismatches = 0;
    for (const PeerExport& e : p.exports) {
      auto it = byOrdinal.find(static_cast<uint32_t>(e.ordinal));
      ASSERT_NE(it, byOrdinal.end()) << e.ordinal;
      const CvExportRecord& rec = *it->second;
      std::string name = rec.Name ? common::EscapeControlBytes(rec.Name) : std::string();
      std::string expected = e.forwarder.empty() || e.name.empty() ? e.name : e.name + " (" + e.forwarder + ")";
      uint32_t rva = !e.forwarder.empty() && !e.name.empty() ? 0 : e.rva;
      if (name != expected || rec.Rva != rva) {
        if (++mismatches <= 5) ADD_FAILURE() << e.ordinal << ": \"" << name << "\" " << rec.Rva << ", pefile \"" << expected << "\" " << rva;
      }
    }
    EXPECT_EQ(mismatches, 0u);
    image::CloseInputFile(source);
  }
}

// The tree's labels, exactly (PeerCompare), and not one control byte in any node's text.
TEST_F(RealDlls, TreeLabelsEqualPefile) {
  for (const DllRow& r : *rows_) {
    TreeView ours = BuildTreeView(r.path);
    ASSERT_TRUE(ours.opened) << r.path;
    EXPECT_EQ(Compare(ours, (*peer_)[r.path]), "") << r.path;
    EXPECT_EQ(ours.controlLabels, 0u) << r.path;
  }
}

// The listing's names: every export with an address is found at LoadAddress + RVA
// under its name, a forwarder names no address, and no name holds a control byte.
TEST_F(RealDlls, ExportAddressListNamesEveryAddress) {
  for (const DllRow& r : *rows_) {
    SCOPED_TRACE(r.path);
    image::InputSource source;
    source.FileName = r.path;
    ASSERT_EQ(image::DecideLoadKind(source), image::LoadKind::PeImage);
    image::BuildExportAddressList(source);
    size_t withAddress = 0;
    for (const PeerExport& e : (*peer_)[r.path].exports) {
      if (!e.forwarder.empty()) {
        EXPECT_EQ(image::LookupExportName(source, source.LoadAddress + e.rva), "") << e.name;
        continue;
      }
      ++withAddress;
      std::string name = image::LookupExportName(source, source.LoadAddress + e.rva);
      ASSERT_NE(name, "") << e.ordinal;
      // Several exports may share an address; the first one names it.
      if (!e.name.empty() && name.find(e.name + " (" + std::to_string(e.ordinal) + ")") != std::string::npos) continue;
      bool shared = false;
      for (const auto& item : source.exportAddressList.items)
        shared |= item.Va == source.LoadAddress + e.rva && item.DisplayName.find("(" + std::to_string(e.ordinal) + ")") != std::string::npos;
      EXPECT_TRUE(shared) << e.ordinal << " " << e.name;
    }
    EXPECT_EQ(source.exportAddressList.items.size(), withAddress);
    for (const auto& item : source.exportAddressList.items) {
      ASSERT_FALSE(common::HasControlByte(item.DisplayName)) << item.DisplayName;
      ASSERT_FALSE(common::HasControlByte(item.UndecoratedName)) << item.UndecoratedName;
    }
    image::CloseInputFile(source);
  }
}

}  // namespace
}  // namespace tarvex::test
