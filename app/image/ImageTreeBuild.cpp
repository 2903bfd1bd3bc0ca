// The tree builders for each kind of file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coff/CoffTree.h"
#include "common/Corvane.h"
#include "common/QueryHeap.h"
#include "image/CertificateNodes.h"
#include "image/ImageTree.h"
#include "image/ImageTreeModern.h"
#include "image/PeRead.h"
#include "symbols/DebugDirectory.h"

namespace tarvex::image {

namespace {

// The progress steps of BuildImageTree; with showCOM off, step 9 is skipped and the bar goes from
// 8 to 10.
constexpr int kImageTreeSteps = 11;

// The section names of the library's name block, in table order ("" when unreadable).
std::vector<std::string> SectionNames(const uint8_t* image) {
  // The block is read through the library function resolved by ordinal and comes from a heap local
  // to this call, so the names are copied into std::string before returning.
  static const auto getNames = CorvaneFn<CvGetSectionNamesFn>(CvOrdGetSectionNames);
  common::QueryHeap heap;
  char* block = nullptr;
  uint32_t count = getNames(image, heap.Heap(), &block);
  std::vector<std::string> names;
  // A null block gives no names, and AddSectionNodes then adds no Sections node.
  if (!block) return names;
  names.reserve(count);
  const char* p = block;
  for (uint32_t i = 0; i < count; ++i) {
    // Each name is read up to 8 bytes or its NUL, and the next name starts one byte after it:
    // "text\0data\0" gives two names.
    size_t n = strnlen(p, 8);
    names.emplace_back(p, n);
    p += n + 1;
  }
  return names;
}

std::optional<pe::SectionHeader> CopySection(const uint8_t* image, uint32_t index) {
  static const auto copy = CorvaneFn<CvCopySectionHeaderFn>(CvOrdCopySectionHeader);
  pe::SectionHeader s{};
  // nullopt when the library refuses the index.
  if (!copy(image, &s, static_cast<int32_t>(index))) return std::nullopt;
  return s;
}

// min(VirtualSize, SizeOfRawData) when the virtual size fits inside the mapped bytes
// counted from the image start, else SizeOfRawData.
uint32_t SectionDisplaySize(ByteView image, const pe::SectionHeader& s) {
  // A VirtualSize of 0, or one beyond the mapped bytes, falls back to SizeOfRawData. VirtualSize
  // 0x1234 with raw size 0x1400 in a 0x10000-byte image gives 0x1234; VirtualSize 0 with raw size
  // 0x200 gives 0x200.
  if (s.VirtualSize >= 1 && s.VirtualSize <= image.Size())
    return std::min(platform::Unaligned(s.VirtualSize), platform::Unaligned(s.SizeOfRawData));
  return s.SizeOfRawData;
}

std::string SectionLabel(const std::string& name, uint32_t index) {
  if (!name.empty()) return name;
  char text[32];
  // The fallback label is numbered from one: index 2 gives "<noname> (3)".
  std::snprintf(text, sizeof text, "<noname> (%u)", index + 1);
  return text;
}

// Shared by the image tree and the DOS-only tree: 64 bytes from offset 0.
constexpr NodeData kDosHeaderData = MakeNodeData(NodeDosHeader, kFlagsHeader, StructDosHeader, 0, 64);

}  // namespace

// --- The image tree ---

bool ImageTree::BuildImageTree(TreeNode* parent) {
  ByteView image = source_.ImageView();
  // A non-PE image returns before any progress or node.
  if (!IsPeImage(image)) return false;
  status_.ShowProgress(kImageTreeSteps);
  links_.root = parent;
  // Relocation targets and the symbol and code-scan hooks run before the first node is added.
  source_.relocationTargets = BuildRelocationTargets(image);
  if (ext_.loadDebugSymbols) ext_.loadDebugSymbols(*this);
  // The code scan is skipped for images with a CLR header.
  if (!HasClrHeader() && ext_.scanCodeSections) ext_.scanCodeSections(*this);

  Progress("Initializing DOS Header.");
  tree_.Add(parent, "DOS Header", kDosHeaderData);
  AddRichHeaderNode(tree_, parent, image);
  status_.SetProgress(1);

  Progress("Initializing File Header.");
  if (GetFileHeader(image))
    tree_.Add(parent, "File Header", MakeNodeData(NodeFileHeader, kFlagsHeader, StructFileHeader, 0, 20));
  status_.SetProgress(2);

  Progress("Initializing Optional Header.");
  AddOptionalHeaderNodes(parent);
  status_.SetProgress(3);

  Progress("Initializing Section Header(s).");
  AddSectionNodes(parent);
  status_.SetProgress(4);

  Progress("Initializing Export Information.");
  links_.exports = BuildExportsNode(parent);
  status_.SetProgress(5);

  Progress("Initializing Import Information.");
  BuildImportsNode(parent);
  status_.SetProgress(6);

  Progress("Initializing Resource Information.");
  BuildResourceTree(parent);
  if (ext_.addDotNetResources) ext_.addDotNetResources(*this, parent);
  status_.SetProgress(7);

  Progress("Initializing Debug Information.");
  // When the hook is set, it replaces AddDebugEntries entirely; links_.debug may be null.
  links_.debug = ext_.addDebugSubtree ? ext_.addDebugSubtree(*this, parent) : AddDebugEntries(parent);
  status_.SetProgress(8);

  if (settings_.showCOM) {
    Progress("Initializing COM Information.");
    if (ext_.addComSubtree) ext_.addComSubtree(*this, parent);
    status_.SetProgress(9);
  }

  Progress("Initializing VB Callback Information.");
  BuildVbCallbacks(parent);
  status_.SetProgress(10);

  Progress("Initializing .NET Information.");
  if (ext_.addDotNetNode) links_.dotNet = ext_.addDotNetNode(*this, parent);
  AddOverlayNode(tree_, parent, source_);

  // This selects the first node of the whole tree, which need not lie under parent.
  tree_.Select(tree_.First());
  status_.HideProgress();
  return true;
}

void ImageTree::AddOptionalHeaderNodes(TreeNode* parent) {
  ByteView image = source_.ImageView();
  auto h = platform::ReadPeHeaders(image);
  // Without readable headers there is no optional header node and no directory node.
  if (!h) return;
  bool is64 = h->is64;
  // A zero entry point takes the plain header flags instead of the code flags.
  uint16_t flags = GetEntryPointRva(image) != 0 ? kFlagsCode : PackFlags(0x0B, 0);
  TreeNode* node = tree_.Add(parent, is64 ? "Optional Header64" : "Optional Header",
                             MakeNodeData(NodeOptionalHeader, flags, StructOptionalHeader, 0, is64 ? 240 : 224));
  // low and high of 0 list every directory with a non-zero RVA.
  AddDirectoryNodes(node, 0, 0);
}

// The type-3 nodes of directories 0 to 14 with a non-zero RVA; with high > 0 only
// those whose RVA lies in [low, high) (the directories inside one section).
void ImageTree::AddDirectoryNodes(TreeNode* parent, uint32_t low, uint64_t high) {
  ByteView image = source_.ImageView();
  for (int i = 0; i < 15; ++i) {
    auto d = DirectoryAt(image, i);
    if (!d || d->VirtualAddress == 0) continue;
    // A section at 0x2000 with display size 0x800 takes directories with an RVA in [0x2000,
    // 0x2800); a directory at 0x2800 goes to the next section.
    if (high && (d->VirtualAddress < low || d->VirtualAddress >= high)) continue;
    TreeNode* directory = tree_.Add(parent, DirectoryName(i),
                                    MakeNodeData(NodeDataDirectory, PackFlags(0x0A, 0), DirectoryStructureType(i),
                                                 d->VirtualAddress, d->Size));
    AddDirectoryParts(directory, i);
    // The table's offsets are file offsets: a loaded image does not hold it, and the
    // section whose RVAs happen to cover the offset does not either.
    if (i == pe::kDirSecurity && high == 0 && source_.SectionMapped) AddCertificateNodes(tree_, directory, image);
  }
}

void ImageTree::AddSectionNodes(TreeNode* parent) {
  ByteView image = source_.ImageView();
  std::vector<std::string> names = SectionNames(image.Base());
  // No names means no Sections node at all.
  if (names.empty()) return;
  TreeNode* sections = tree_.Add(parent, "Sections", MakeNodeData(NodeSections));
  bool clr = HasClrHeader();
  for (uint32_t i = 0; i < names.size(); ++i) {
    auto s = CopySection(image.Base(), i);
    // A header the library will not copy is skipped, but i still numbers the rest, so labels and
    // helpers keep their table positions.
    if (!s) continue;
    uint32_t size = SectionDisplaySize(image, *s);
    // The code flag is dropped for .NET images.
    bool code = (s->Characteristics & kScnCntCode) && !clr;
    TreeNode* node = tree_.Add(sections, SectionLabel(names[i], i),
                               MakeNodeData(NodeSection, PackFlags(code ? 0x1B : 0x0B, 0), StructSectionHeader, i, size));
    // An empty range holds nothing, so directories never match a zero-sized section.
    if (size > 0) AddDirectoryNodes(node, s->VirtualAddress, uint64_t{s->VirtualAddress} + size);
  }
}

// --- The debug directory ---

TreeNode* ImageTree::AddDebugEntries(TreeNode* parent) {
  // Real directories hold a handful of entries; a hostile Size must not flood the tree.
  constexpr size_t kMaxDebugEntries = 4096;
  // "Debug" is created at the first entry with a known type name; entries without one are skipped,
  // so the result is null when none has a name.
  TreeNode* debug = nullptr;
  for (const pe::DebugDirectory& e :
       symbols::DebugDirectoryEntries(source_.ImageView(), source_.SectionMapped, kMaxDebugEntries)) {
    auto name = symbols::DebugTypeName(e.Type);
    if (!name) continue;
    if (!debug) debug = tree_.Add(parent, "Debug", MakeNodeData(NodeDebug));
    uint16_t flags = PackFlags(e.Type == 9 ? 0x03 : 0x0B, 0);
    TreeNode* entry = tree_.Add(debug, *name,
                                MakeNodeData(NodeDebugEntry, flags, symbols::DebugEntryStructureType(e.Type), e.Type,
                                             sizeof(pe::DebugDirectory)));
    AddCodeViewNode(tree_, entry, source_.ImageView(), source_.SectionMapped, e);
  }
  return debug;
}

// --- The separate debug file ---

bool ImageTree::BuildSeparateDebugTree(TreeNode* parent) {
  // Always returns true, over four progress steps; each missing part is simply left out.
  static const auto getHeader = CorvaneFn<CvGetSeparateDebugHeaderFn>(CvOrdGetSeparateDebugHeader);
  static const auto findSection = CorvaneFn<CvFindSectionHeaderFn>(CvOrdFindSectionHeader);
  ByteView image = source_.ImageView();
  status_.ShowProgress(4);
  links_.root = parent;
  Progress("Initializing Separate Debug Header.");
  if (getHeader(image.Base()))
    tree_.Add(parent, "Separate Debug Header",
              MakeNodeData(NodeSeparateDebugHeader, PackFlags(0x0B, 0), StructSeparateDebugHeader, 0, 48));
  status_.SetProgress(1);

  Progress("Initializing Section Headers.");
  std::vector<std::string> names = SectionNames(image.Base());
  if (!names.empty()) {
    TreeNode* sections = tree_.Add(parent, "Section Headers", MakeNodeData(NodeSections));
    for (uint32_t i = 0; i < names.size(); ++i) {
      pe::SectionHeader s{};
      // The header is looked up by name, and a name the lookup cannot find is skipped.
      if (!findSection(image.Base(), &s, names[i].c_str())) continue;
      // The section's index, as for an image, so that its views show this section
      // and not always the first.
      tree_.Add(sections, SectionLabel(names[i], i),
                MakeNodeData(NodeSection, PackFlags(0x09, 0), StructSectionHeader, i, SectionDisplaySize(image, s)));
    }
  }
  status_.SetProgress(2);

  Progress("Initializing Export List.");
  BuildSeparateDebugExports(parent);
  status_.SetProgress(3);

  Progress("Initializing Debug Information.");
  if (ext_.addSeparateDebugEntries)
    ext_.addSeparateDebugEntries(*this, parent);
  else
    AddDebugEntries(parent);
  status_.SetProgress(4);
  status_.HideProgress();
  return true;
}

// --- Files that are not images ---

bool ImageTree::BuildArchiveTree(ByteView view) { return coff::AddArchiveNodes(tree_, view); }

bool ImageTree::BuildObjectTree(ByteView view) {
  // The object counts as built only when AddObjectNodes returns a node.
  return coff::AddObjectNodes(tree_, nullptr, view, 0, view.Size()) != nullptr;
}

TreeNode* ImageTree::BuildTypeLibraryNode(ByteView view) {
  return tree_.Add(nullptr, "TypeLib",
                   MakeNodeData(NodeTypeLib, PackFlags(0x22, 0), 0, 0, static_cast<int64_t>(view.Size())));
}

TreeNode* ImageTree::BuildDosHeaderNode(ByteView image) {
  (void)image;  // the node's helper is the image start, offset 0
  return tree_.Add(nullptr, "DOS Header", kDosHeaderData);
}

TreeNode* ImageTree::BuildFileImageNode(ByteView view) {
  // Text and binary files get different flag pairs; a plain ASCII file takes 0x82.
  uint16_t flags = IsTextData(view) ? PackFlags(0x82, 0) : PackFlags(0x02, 0x08);
  return tree_.Add(nullptr, "File Image",
                   MakeNodeData(NodeFileImage, flags, 0, 0, static_cast<int64_t>(view.Size())));
}

}  // namespace tarvex::image
