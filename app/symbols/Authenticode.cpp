/*
 * Reads the certificate table that a PE file's security directory names and checks signature
 * entries against the file. FindCertificateDirectory gives the table's offset and size,
 * ReadCertificateTable walks its entries with ReadWinCertificate, and CheckSignature hands one
 * entry's bytes after the 8-byte header to the signed-data decoder. When the decoded data has
 * indirect data and a stored digest algorithm, it recomputes the image digest with
 * ComputeImageDigest for the signature and for each nested one. The name lookups and HexBytes
 * format values for display.
 */
#include "symbols/Authenticode.h"

#include <algorithm>
#include <array>

#include "platform/PeFormat.h"
#include "platform/PeImage.h"

namespace tarvex::symbols {

namespace pe = platform::pe;
using platform::ByteView;

namespace {

// CheckSum sits at the same place in both forms of the optional header.
constexpr uint64_t kCheckSumOffset = 64;

// A half-open byte range [start, end) of the file left out of the image digest.
struct Range {
  uint64_t start, end;
};

}  // namespace

std::optional<CertificateDirectory> FindCertificateDirectory(ByteView file) {
  auto h = platform::ReadPeHeaders(file);
  if (!h) return std::nullopt;
  const pe::DataDirectory* d = platform::DataDirectoryOf(file, *h, pe::kDirSecurity);
  // A zero address or zero size both count as no certificate table.
  if (!d || d->VirtualAddress == 0 || d->Size == 0) return std::nullopt;
  return CertificateDirectory{d->VirtualAddress, d->Size};
}

// Reads the three header fields at offset, offset + 4 and offset + 6. If any read fails the partly
// filled entry is discarded.
std::optional<WinCertificate> ReadWinCertificate(ByteView file, uint64_t offset) {
  WinCertificate e;
  e.offset = offset;
  if (!file.Read(offset, e.length) || !file.Read(offset + 4, e.revision) || !file.Read(offset + 6, e.type))
    return std::nullopt;
  return e;
}

CertificateTable ReadCertificateTable(ByteView file, uint64_t offset, uint64_t size, size_t maxEntries) {
  CertificateTable table;
  table.offset = offset;
  table.size = size;
  // Both values fit in 32 bits, so their sum cannot overflow 64 bits.
  const uint64_t end = offset + size;  // both come from 32-bit fields
  // The walk stops with the default Complete end once fewer than 8 bytes remain before end.
  for (uint64_t at = offset; end - at >= kWinCertificateHeaderSize;) {
    // The limit is checked before reading, so at most maxEntries entries are kept.
    if (table.entries.size() >= maxEntries) {
      table.end = CertificateTableEnd::Limit;
      break;
    }
    auto e = ReadWinCertificate(file, at);
    if (!e) {
      table.end = CertificateTableEnd::PastFile;
      break;
    }
    // The entry is kept even when its length then ends the walk, so the table shows it.
    table.entries.push_back(*e);
    // A shorter length would not move the walk on: no later entry can be placed.
    if (e->length < kWinCertificateHeaderSize) {
      table.end = CertificateTableEnd::ShortLength;
      break;
    }
    // Entries are 8-byte aligned: at 0x1000 with dwLength 0x5A3 (1443), the length rounds up to
    // 1448 and the next entry is at 0x15A8.
    const uint64_t next = at + ((uint64_t{e->length} + 7) & ~uint64_t{7});
    if (next >= end) break;
    at = next;
  }
  return table;
}

const char* CertificateTypeName(uint16_t type) {
  switch (type) {
    case 1: return "WIN_CERT_TYPE_X509";
    case 2: return "WIN_CERT_TYPE_PKCS_SIGNED_DATA";
    case 3: return "WIN_CERT_TYPE_RESERVED_1";
    case 4: return "WIN_CERT_TYPE_TS_STACK_SIGNED";
    // Any other value gets null, leaving the caller to show the number.
    default: return nullptr;
  }
}

const char* CertificateRevisionName(uint16_t revision) {
  switch (revision) {
    case 0x0100: return "WIN_CERT_REVISION_1_0";
    case 0x0200: return "WIN_CERT_REVISION_2_0";
    default: return nullptr;
  }
}

ImageDigest ComputeImageDigest(ByteView file, const std::string& algorithmOid) {
  ImageDigest out;
  auto h = platform::ReadPeHeaders(file);
  if (!h) {
    out.error = "the file has no readable PE headers";
    return out;
  }
  const pe::DataDirectory* directory = platform::DataDirectoryOf(file, *h, pe::kDirSecurity);
  // Offset 64 inside the optional header, added to where that header starts in the file.
  const uint64_t checkSum = h->optionalOffset + kCheckSumOffset;
  if (!directory || !file.Contains(checkSum, 4)) {
    out.error = "the optional header has no security directory entry";
    return out;
  }
  platform::Digest digest(algorithmOid);
  if (!digest.Ok()) {
    out.error = "the digest algorithm " + algorithmOid + " is not supported";
    return out;
  }
  // The directory entry's own file offset, since its 8 bytes are among those excluded.
  const uint64_t entry = file.OffsetOf(directory);
  const uint64_t tableStart = std::min<uint64_t>(directory->VirtualAddress, file.Size());
  // The table's range is clipped to the file, so a table naming bytes past the end excludes only
  // what exists.
  const uint64_t tableEnd = std::min<uint64_t>(uint64_t{directory->VirtualAddress} + directory->Size, file.Size());
  std::array<Range, 3> excluded = {Range{checkSum, checkSum + 4}, Range{entry, entry + sizeof(pe::DataDirectory)},
                                   Range{tableStart, tableEnd}};
  // Sorting by start lets one forward pass hash the gaps in file order.
  std::sort(excluded.begin(), excluded.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  // The ranges may overlap in a hostile file; what lies between them is hashed once, in file order.
  uint64_t cursor = 0;
  for (const Range& r : excluded) {
    if (r.start > cursor) digest.Update(file.Base() + cursor, r.start - cursor);
    // Taking the maximum keeps an overlapping or nested range from moving the cursor back. With
    // ranges [0xD8,0xDC), [0x128,0x130), [0x9000,0x9800) in a 0x9800-byte file, the hashed bytes
    // are [0,0xD8), [0xDC,0x128) and [0x130,0x9000).
    cursor = std::max(cursor, r.end);
  }
  // Hashes the bytes after the last excluded range; nothing remains when the table runs to the end
  // of the file.
  if (cursor < file.Size()) digest.Update(file.Base() + cursor, file.Size() - cursor);
  out.digest = digest.Final();
  // An empty result from Final is reported as an error, matching the rule that the digest is empty
  // on failure.
  if (out.digest.empty()) out.error = "the digest could not be computed";
  return out;
}

namespace {

std::optional<ImageDigest> DigestFor(ByteView file, const platform::SignedDataInfo& info) {
  // No digest is computed for a signature that failed to decode, has no indirect data, or names no
  // digest algorithm.
  if (!info.error.empty() || !info.indirectData || info.storedDigestAlgorithmOid.empty()) return std::nullopt;
  return ComputeImageDigest(file, info.storedDigestAlgorithmOid);
}

}  // namespace

SignatureCheck CheckSignature(ByteView file, const WinCertificate& entry) {
  SignatureCheck check;
  if (entry.length < kWinCertificateHeaderSize) {
    check.problem = "dwLength is smaller than the 8-byte header";
    return check;
  }
  // The whole dwLength span must lie in the file before anything is decoded.
  const uint8_t* bytes = file.Ptr(entry.offset, entry.length);
  if (!bytes) {
    check.problem = "the entry runs past the end of the file";
    return check;
  }
  // The decoder gets the bytes after the 8-byte header; the length check above keeps this
  // subtraction from wrapping.
  check.info = platform::DecodeSignedData(bytes + kWinCertificateHeaderSize, entry.length - kWinCertificateHeaderSize);
  check.computed = DigestFor(file, check.info);
  // nestedComputed gets one slot per nested signature, in order, with nullopt where no digest
  // applies.
  for (const platform::SignedDataInfo& nested : check.info.nested) check.nestedComputed.push_back(DigestFor(file, nested));
  return check;
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // Each byte becomes two digits, high nibble first, so {0x0A, 0xF3} gives "0AF3".
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace tarvex::symbols
