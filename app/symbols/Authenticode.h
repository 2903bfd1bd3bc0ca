// The security directory's WIN_CERTIFICATE entries and the Authenticode check of a
// PKCS#7 signature: the signature decoded, and the image digest computed over the file
// and set against the one that was signed. No chain is built: there is no trust store.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteView.h"
#include "platform/SignedData.h"

namespace tarvex::symbols {

constexpr uint16_t kWinCertTypePkcsSignedData = 2;
// The entry header: dwLength, wRevision, wCertificateType.
constexpr uint64_t kWinCertificateHeaderSize = 8;

struct WinCertificate {
  uint64_t offset = 0;  // in the file
  uint32_t length = 0;  // dwLength, the header included
  uint16_t revision = 0;
  uint16_t type = 0;
};

// Why a walk of the table ended.
enum class CertificateTableEnd {
  Complete,       // the last entry ends the table (fewer than 8 bytes after it)
  PastFile,       // the next entry's header lies past the end of the file
  ShortLength,    // an entry's dwLength is smaller than its own header: no next entry
  Limit,          // more entries than a walk takes
};

struct CertificateTable {
  uint64_t offset = 0, size = 0;  // as the directory entry gives them
  std::vector<WinCertificate> entries;
  CertificateTableEnd end = CertificateTableEnd::Complete;
};

// The security directory entry of a PE file (VirtualAddress is a file offset);
// nullopt when the file has none or it is empty.
struct CertificateDirectory {
  uint64_t offset = 0, size = 0;
};
std::optional<CertificateDirectory> FindCertificateDirectory(platform::ByteView file);

// The entry header at offset, when all 8 bytes lie in the file.
std::optional<WinCertificate> ReadWinCertificate(platform::ByteView file, uint64_t offset);

// The entries from offset, each following the one before at its dwLength rounded up
// to 8 bytes, inside [offset, offset + size) and the file.
CertificateTable ReadCertificateTable(platform::ByteView file, uint64_t offset, uint64_t size, size_t maxEntries);

// "WIN_CERT_TYPE_PKCS_SIGNED_DATA", ...; null when the value has no name.
const char* CertificateTypeName(uint16_t type);
// "WIN_CERT_REVISION_2_0", ...; null when the value has no name.
const char* CertificateRevisionName(uint16_t revision);

// The rule the image digest follows: the whole file less the optional header's
// CheckSum, the security directory entry and the certificate table it names. For a
// file whose sections follow the headers in file order without gaps this is the same
// stream as the published ordering (headers, sections by PointerToRawData, the rest).
struct ImageDigest {
  std::vector<uint8_t> digest;  // empty on failure
  std::string error;
};
ImageDigest ComputeImageDigest(platform::ByteView file, const std::string& algorithmOid);

// One entry checked: the bytes inside the file and dwLength go to the decoder; a
// decoded SpcIndirectDataContent (and each nested signature) has its digest computed.
struct SignatureCheck {
  std::string problem;  // non-empty: the entry's bytes were not decoded, and why
  platform::SignedDataInfo info;
  std::optional<ImageDigest> computed;               // for info
  std::vector<std::optional<ImageDigest>> nestedComputed;  // for info.nested, in order
};
SignatureCheck CheckSignature(platform::ByteView file, const WinCertificate& entry);

// Upper-case hex digits.
std::string HexBytes(const std::vector<uint8_t>& bytes);

}  // namespace tarvex::symbols
