/*
 * Builds the structure-tree nodes for a library archive and for the COFF objects inside its
 * members. AddArchiveNodes takes the member list from ReadArchive and adds one node per linker
 * member and per short or long member. Each long member's data then goes to AddObjectNodes, which
 * adds nodes only when LooksLikeCoffObject accepts the bytes. Every node uses the same flags and
 * spans a byte range of the view.
 */
#include "coff/CoffTree.h"

#include <algorithm>
#include <cstdio>

#include "coff/Archive.h"
#include "coff/CoffObject.h"
#include "image/NodeData.h"

namespace tarvex::coff {

namespace {

using image::MakeNodeData;
using image::PackFlags;

constexpr uint16_t kArchiveFlags = PackFlags(0x0A, 0);  // Dump and Structure

}  // namespace

// A big object is accepted on its signature alone. Otherwise the machine must have a name and must
// not be 0, since 0 is named "UNKNOWN". The declared section table must also lie inside the bytes
// after the header and optional header.
bool LooksLikeCoffObject(platform::ByteView view, uint64_t start, uint64_t size) {
  platform::ByteView v = view.Sub(start);
  v = platform::ByteView(v.Base(), std::min(size, v.Size()));
  if (IsBigObjData(v, 0)) return true;
  uint16_t machine = 0, sections = 0, optional = 0;
  if (!v.Read(0, machine) || !v.Read(2, sections) || !v.Read(16, optional)) return false;
  if (*MachineName(machine) == '\0' || machine == 0) return false;
  return v.Contains(kFileHeaderSize + optional, uint64_t{sections} * kSectionHeaderSize);
}

image::TreeNode* AddObjectNodes(image::NodeTree& tree, image::TreeNode* parent, platform::ByteView view,
                                uint64_t start, uint64_t size) {
  if (!LooksLikeCoffObject(view, start, size)) return nullptr;
  // The node covers the stated size or the rest of the view, whichever is shorter.
  const int64_t itemSize = static_cast<int64_t>(std::min(size, view.Size() - start));
  image::TreeNode* object = tree.Add(
      parent, "COFF Object",
      MakeNodeData(image::NodeCoffObject, kArchiveFlags, image::StructCoffObject, start, itemSize));
  uint32_t symbols = 0;
  const bool big = IsBigObjData(view, start);
  // NumberOfSymbols sits at offset 52 in a big header and 12 in a plain one, as ReadHeader reads
  // it. The Symbol Table node is a sibling of the object node under parent and spans the same
  // bytes.
  if (view.Read(start + (big ? 52 : 12), symbols) && symbols != 0)
    tree.Add(parent, "Symbol Table",
             MakeNodeData(image::NodeCoffSymbolTable, kArchiveFlags, image::StructCoffSymbolTable, start, itemSize));
  return object;
}

bool AddArchiveNodes(image::NodeTree& tree, platform::ByteView view) {
  if (!HasArchiveSignature(view)) return false;
  image::TreeNode* root = tree.Add(nullptr, "Archive",
                                   MakeNodeData(image::NodeArchiveMember, kArchiveFlags, image::StructArchiveSignature,
                                                0, static_cast<int64_t>(view.Size())));
  // Members are walked header by header, each found by the size of the one before:
  // the GNU layout that llvm-dlltool writes has no 2nd linker member, and its
  // symbol table's offsets are big-endian, so neither offset table serves both.
  ArchiveLayout layout = ReadArchive(view);
  uint64_t number = 0;
  for (const ArchiveMember& m : layout.members) {
    // Member data is padded to an even length: 61 bytes of data take 62.
    const int64_t rounded = static_cast<int64_t>(m.size + (m.size & 1));
    switch (m.kind) {
      case MemberKind::FirstLinker:
        tree.Add(root, "1st Linker Member",
                 MakeNodeData(image::NodeFirstLinkerMember, kArchiveFlags, image::StructFirstLinkerMember, m.header,
                              rounded));
        break;
      case MemberKind::SecondLinker:
        tree.Add(root, "2nd Linker Member",
                 MakeNodeData(image::NodeSecondLinkerMember, kArchiveFlags, image::StructSecondLinkerMember, m.header,
                              rounded));
        break;
      case MemberKind::Short:
      case MemberKind::Long: {
        const bool isShort = m.kind == MemberKind::Short;
        char label[48];
        // number counts short and long members together, starting from 1.
        std::snprintf(label, sizeof label, "%s Member %llu", isShort ? "Short" : "Long",
                      static_cast<unsigned long long>(++number));
        image::TreeNode* node =
            tree.Add(root, label,
                     MakeNodeData(image::NodeArchiveMember, kArchiveFlags,
                                  isShort ? image::StructShortMember : image::StructLongMember, m.header,
                                  static_cast<int64_t>(m.Total())));
        // Only long members are tried as objects, and the returned node is not needed here.
        if (!isShort) AddObjectNodes(tree, node, view, m.Data(), m.size);
        break;
      }
      default: break;  // the longnames member and other tables are shown in the archive's dump
    }
  }
  return true;
}

}  // namespace tarvex::coff
