// The "VB Callbacks" subtree of a Visual Basic 5/6 program.
#include <array>

#include "common/Corvane.h"
#include "common/QueryHeap.h"
#include "image/ImageTree.h"
#include "image/PeRead.h"
#include "image/VbCallbacks.h"

namespace tarvex::image {

namespace {

// Export names are upper-cased before they are compared with these, so the match ignores case.
constexpr std::array<const char*, 4> kVbDllExports = {"DLLCANUNLOADNOW", "DLLGETCLASSOBJECT", "DLLREGISTERSERVER",
                                                      "DLLUNREGISTERSERVER"};

// Reads 32-bit and 16-bit values at VAs of the image; every miss ends the walk.
struct VbReader {
  ByteView image;
  uint64_t imageBase;
  // A VA below the image base cannot be turned into an RVA, so it counts as a miss rather than
  // wrapping around.
  std::optional<uint32_t> U32(uint64_t va) const {
    if (va < imageBase) return std::nullopt;
    auto v = ValueAtRva(image, true, va - imageBase, 4);
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v);
  }
  // Two bytes are read at the file offset of the RVA. A VA that does not map, or an offset past
  // the end of the view, gives nullopt.
  std::optional<uint16_t> U16(uint64_t va) const {
    if (va < imageBase) return std::nullopt;
    auto off = RvaToOffset(image, true, va - imageBase);
    uint16_t v = 0;
    if (!off || !image.Read(*off, v)) return std::nullopt;
    return v;
  }
};

// The VB header's VA: through the first of the COM exports of a DLL, or the
// "push header" at the entry point of an executable.
std::optional<uint32_t> VbHeaderAddress(ByteView image) {
  const pe::FileHeader* fh = GetFileHeader(image);
  if (!fh) return std::nullopt;
  // For an executable, the four bytes at entry point + 1 are taken as the header VA, which is the
  // operand of the "push" opcode that sits at the entry point.
  if (!(fh->Characteristics & kFileDll)) {
    auto v = ValueAtRva(image, true, uint64_t{GetEntryPointRva(image)} + 1, 4);
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v);
  }
  static const auto exportList = CorvaneFn<CvGetExportListMappedFn>(CvOrdGetExportListMapped);
  static const auto exportCount = CorvaneFn<CvGetExportCountMappedFn>(CvOrdGetExportCountMapped);
  uint32_t n = exportCount(image.Base());
  common::QueryHeap heap;
  // A DLL with no exports has no records to search, so the result is nullopt.
  const CvExportRecord* records = n ? exportList(image.Base(), heap.Heap()) : nullptr;
  if (!records) return std::nullopt;
  uint32_t position = 0;
  bool found = false;
  // position counts the named exports before the first VB export. Exports without a name are
  // skipped and not counted.
  for (uint32_t i = 0; i < n && !found; ++i) {
    if (!records[i].Name) continue;
    std::string upper = UpperCase(records[i].Name);
    for (const char* wanted : kVbDllExports)
      if (upper == wanted) found = true;
    if (!found) ++position;
  }
  if (!found) return std::nullopt;
  auto exports = DirectoryAt(image, pe::kDirExport);
  if (!exports) return std::nullopt;
  auto directoryOffset = RvaToOffset(image, true, exports->VirtualAddress);
  if (!directoryOffset) return std::nullopt;
  const auto* dir = image.At<pe::ExportDirectory>(*directoryOffset);
  if (!dir) return std::nullopt;
  // Reads the first entry of the export address table. The header VA is then read at that RVA + 4
  // * position + 2. For example, first entry 0x1000 and position 1 read four bytes at 0x1006.
  auto firstFunction = ValueAtRva(image, true, dir->AddressOfFunctions, 4);
  if (!firstFunction) return std::nullopt;
  auto v = ValueAtRva(image, true, *firstFunction + 4ull * position + 2, 4);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

}  // namespace

bool IsVisualBasicImage(ByteView image) {
  auto dir = DirectoryAt(image, pe::kDirImport);
  if (!dir || dir->VirtualAddress == 0) return false;
  auto off = RvaToOffset(image, true, dir->VirtualAddress);
  if (!off) return false;
  // Each pass checks one descriptor. The loop only leaves through a return: true on a VB runtime
  // name, false at an unreadable or terminating descriptor.
  for (uint64_t at = *off;; at += sizeof(pe::ImportDescriptor)) {
    const auto* d = image.At<pe::ImportDescriptor>(at);
    if (!d) return false;
    if (d->Name != 0) {
      // Names are read up to 256 bytes. A name that cannot be read is skipped, and the walk goes
      // on.
      auto name = StringAtRva(image, true, d->Name, 256);
      if (name) {
        std::string upper = UpperCase(*name);
        if (upper == "MSVBVM50.DLL" || upper == "MSVBVM60.DLL") return true;
      }
    }
    const auto* next = image.At<pe::ImportDescriptor>(at + sizeof(pe::ImportDescriptor));
    // The next descriptor is checked before advancing. An entry with both OriginalFirstThunk and
    // Name zero ends the walk without being examined itself.
    if (!next || (next->OriginalFirstThunk == 0 && next->Name == 0)) return false;
  }
}

void ImageTree::BuildVbCallbacks(TreeNode* parent) {
  ByteView image = source_.ImageView();
  if (!IsVisualBasicImage(image)) return;
  VbReader r{image, GetImageBase(image)};
  auto header = VbHeaderAddress(image);
  if (!header) return;
  // The walk follows a chain of pointers: header + 0x30 gives project, project + 4 gives the
  // object table, and the table holds the count at + 0x2A and the object array at + 0x30.
  auto project = r.U32(uint64_t{*header} + 0x30);
  if (!project) return;
  auto objectTable = r.U32(uint64_t{*project} + 4);
  if (!objectTable) return;
  auto count = r.U16(uint64_t{*objectTable} + 0x2A);
  auto objects = r.U32(uint64_t{*objectTable} + 0x30);
  // With zero objects no "VB Callbacks" node is added.
  if (!count || !objects || *count == 0) return;
  // Reading the whole structure first keeps a broken one from leaving half a subtree.
  struct Method {
    uint32_t rva;
  };
  struct Object {
    std::string name;
    std::vector<Method> methods;
  };
  std::vector<Object> list;
  for (uint32_t i = 0; i < *count; ++i) {
    // Object entries are 48 bytes apart: object 2 starts at objects + 96. Its info pointer is at +
    // 0 and its name pointer at + 0x18.
    uint64_t entry = uint64_t{*objects} + 48ull * i;
    auto namePtr = r.U32(entry + 0x18);
    auto info = r.U32(entry);
    // Any unreadable pointer ends the whole walk. Because the tree is only built after the loop,
    // nothing is added in that case.
    if (!namePtr || !info || *namePtr < r.imageBase) return;
    auto name = StringAtRva(image, true, *namePtr - r.imageBase, 255);
    auto methodCount = r.U16(uint64_t{*info} + 0x60);
    auto methodTable = r.U32(uint64_t{*info} + 0x68);
    if (!name || !methodCount || !methodTable) return;
    Object object{*name, {}};
    // The method table is read from slot 1 through slot count, so slot 0 is never read. A count of
    // 3 reads table + 4, + 8 and + 12.
    for (uint32_t m = 1; m <= *methodCount; ++m) {
      auto address = r.U32(uint64_t{*methodTable} + 4ull * m);
      if (!address) return;
      // A method address below the image base, or one whose RVA is not executable, is skipped
      // without ending the walk.
      if (*address < r.imageBase) continue;
      uint64_t rva = *address - r.imageBase;
      if (rva <= 0xFFFFFFFFu && IsExecutableRva(static_cast<uint32_t>(rva)))
        object.methods.push_back({static_cast<uint32_t>(rva)});
    }
    list.push_back(std::move(object));
  }
  TreeNode* root = tree_.Add(parent, "VB Callbacks", MakeNodeData(NodeVbCallbacks));
  const auto& f = settings_.formats;
  for (const Object& o : list) {
    TreeNode* node = tree_.Add(root, o.name, MakeNodeData(NodeVbObject));
    for (const Method& m : o.methods) {
      // The label shows either the RVA or load address + RVA, as settings choose. The node's data
      // always keeps the RVA.
      uint64_t shown = settings_.displayRVAs ? m.rva : source_.LoadAddress + m.rva;
      tree_.Add(node, f.Hex8(shown), MakeNodeData(NodeVbMethod, kFlagsVbMethod, 0, m.rva));
    }
  }
}

}  // namespace tarvex::image
