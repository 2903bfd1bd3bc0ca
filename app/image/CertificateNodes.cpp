/*
 * Turns each entry of the certificate table that a PE file's security directory names into a child
 * node of that directory's node, labelled with its 1-based number and type.
 */
#include "image/CertificateNodes.h"

#include <cstring>

#include "symbols/Authenticode.h"

namespace tarvex::image {

std::string CertificateNodeText(size_t number, uint16_t type) {
  std::string text = "Certificate " + std::to_string(number) + " (";
  if (const char* name = symbols::CertificateTypeName(type))
    text += name + std::strlen("WIN_CERT_TYPE_");
  else
    text += "type " + std::to_string(type);
  return text + ")";
}

void AddCertificateNodes(NodeTree& tree, TreeNode* securityNode, platform::ByteView file) {
  auto directory = symbols::FindCertificateDirectory(file);
  if (!directory) return;
  auto table = symbols::ReadCertificateTable(file, directory->offset, directory->size, kMaxCertificateNodes);
  for (size_t i = 0; i < table.entries.size(); ++i) {
    const symbols::WinCertificate& e = table.entries[i];
    NodeData d = MakeNodeData(NodeCertificate, PackFlags(ViewDetail | ViewDump | ViewStructure, 0), StructCertificate,
                              e.offset, e.length);
    // ItemExtra holds the 0-based table index, one less than the number in the text.
    d.ItemExtra = static_cast<int32_t>(i);
    tree.Add(securityNode, CertificateNodeText(i + 1, e.type), d);
  }
}

}  // namespace tarvex::image
