// The views of one WIN_CERTIFICATE entry of the security directory: its header and,
// for an Authenticode signature, what the signature holds and whether the image
// digest it signed matches the file.
#pragma once
#include <string>
#include <vector>

#include "dumps/DetailView.h"
#include "dumps/DirectoryDumps.h"

namespace tarvex::dumps {

// Structure view: in.start is the entry's file offset in in.view, the whole file.
void DumpCertificateEntry(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);

// Detail view of a certificate node (NodeHelper: the entry's file offset).
DetailView BuildCertificateDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode);

// The closing line of every signature view: no chain is built here.
inline constexpr const char* kNoTrustStore = "signature not verified against a trust store";

}  // namespace tarvex::dumps
