// The security directory's WIN_CERTIFICATE entries as nodes below its directory node.
#pragma once
#include <cstdint>
#include <string>

#include "image/NodeTree.h"
#include "platform/ByteView.h"

namespace tarvex::image {

// Real tables hold one or two entries; a hostile table must not flood the tree.
constexpr size_t kMaxCertificateNodes = 4096;

// One node per entry of the table that file's security directory names (file: the
// file's own bytes, as the table's offsets are file offsets).
void AddCertificateNodes(NodeTree& tree, TreeNode* securityNode, platform::ByteView file);

// "Certificate 1 (PKCS_SIGNED_DATA)" for entry number 1 (counted from 1).
std::string CertificateNodeText(size_t number, uint16_t type);

}  // namespace tarvex::image
