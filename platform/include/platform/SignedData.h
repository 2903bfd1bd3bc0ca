// Reading a PKCS#7 SignedData blob and computing message digests: the cryptographic
// library's role, behind plain records so that the core never names the library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A time as "YYYY-MM-DD HH:MM:SS UTC".
using UtcText = std::string;

// A counter-signature (PKCS#9) or an RFC 3161 time-stamp token on a signer.
struct TimestampInfo {
  enum Kind { CounterSignature, Rfc3161 } kind = CounterSignature;
  std::optional<UtcText> time;  // the signing time or the token's genTime
  std::string authority;        // the time-stamping authority's name (the signer certificate's subject, or the TSA field)
  std::string issuer;           // issuer and serial of the time-stamp signer
  std::string serial;
  std::string digestAlgorithm;  // "sha256 (2.16.840.1.101.3.4.2.1)"
  std::string error;            // non-empty: the attribute could not be decoded
};

struct SignedDataInfo {
  std::string error;  // non-empty: the blob is no readable SignedData (the other fields are unset)

  std::string contentType;  // the OID of the signed content, dotted
  bool indirectData = false;  // the content is an Authenticode SpcIndirectDataContent
  int certificateCount = 0;
  int signerCount = 0;

  // The first signer: its certificate's subject (empty when the blob lacks it), and the
  // issuer and serial number that name it.
  std::string signer;
  std::string issuer;
  std::string serial;  // upper-case hex digits
  std::string digestAlgorithm;
  std::optional<UtcText> signingTime;
  std::vector<TimestampInfo> timestamps;

  // The SpcIndirectDataContent's DigestInfo: the image digest that was signed.
  std::string storedDigestAlgorithm;     // its name and OID as digestAlgorithm
  std::string storedDigestAlgorithmOid;  // dotted, for Digest
  std::vector<uint8_t> storedDigest;

  // Nested signatures (the signer's 1.3.6.1.4.1.311.2.4.1 attribute), each decoded alike.
  std::vector<SignedDataInfo> nested;
};

// Decodes der (the whole of it, nothing past size). Never throws; every failure,
// including OpenSSL's own error text, lands in error. The library's error queue is
// left empty.
SignedDataInfo DecodeSignedData(const uint8_t* der, size_t size);

// A message digest named by its dotted OID.
class Digest {
 public:
  explicit Digest(const std::string& oid);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  bool Ok() const { return ctx_ != nullptr; }
  void Update(const uint8_t* data, size_t size);
  // The digest; empty when the algorithm is unknown or the library failed.
  std::vector<uint8_t> Final();

 private:
  struct Context;
  Context* ctx_ = nullptr;
};

}  // namespace platform
