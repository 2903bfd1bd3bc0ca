// PKCS#7 SignedData and digests through OpenSSL's libcrypto. Every decode starts and
// ends with an empty error queue, so one bad blob never colours the next call.
#include "platform/SignedData.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

// Compared with the dotted content type of the SignedData to set indirectData and to read the
// stored digest.
constexpr const char* kIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
// Unsigned attribute type whose values are read as time-stamp tokens by Rfc3161Token.
constexpr const char* kRfc3161Oid = "1.3.6.1.4.1.311.3.3.1";
// Unsigned attribute type whose values are decoded as further SignedData, one level deep.
constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";
// Dual-signed files carry one nested signature; a nested one is not searched again.
constexpr size_t kMaxNested = 8;
// Counter-signatures and tokens together; values past the eighth are skipped, not reported.
constexpr size_t kMaxTimestamps = 8;
// Names and serials come from the file; real ones are far shorter.
constexpr size_t kMaxText = 1024;
// Serial bytes printed; a longer serial shows its first 64 bytes as 128 hex digits, then "...".
constexpr int kMaxSerialBytes = 64;

// Deleters so that unique_ptr releases each library object on every early return.
struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct SignerInfoFree {
  void operator()(PKCS7_SIGNER_INFO* p) const { PKCS7_SIGNER_INFO_free(p); }
};
struct TstInfoFree {
  void operator()(TS_TST_INFO* p) const { TS_TST_INFO_free(p); }
};
struct SigFree {
  void operator()(X509_SIG* p) const { X509_SIG_free(p); }
};
struct CmsFree {
  void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
};
struct CertsFree {
  void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};

// The text of the oldest queued error after what, and an empty queue.
std::string LibraryError(const char* what) {
  // ERR_peek_error leaves the error queued, so the clear below is what empties the queue for the
  // next decode.
  std::string text = what;
  if (unsigned long e = ERR_peek_error()) {
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    text += " (";
    text += buffer;
    text += ")";
  }
  ERR_clear_error();
  return text;
}

// A text over 1024 characters keeps its first 1024 and gains "...", so results are at most 1027
// long.
std::string Cut(std::string s) {
  if (s.size() > kMaxText) {
    s.resize(kMaxText);
    s += "...";
  }
  return s;
}

std::string OidText(const ASN1_OBJECT* o) {
  if (!o) return "?";
  char buffer[128];
  // The last argument asks for the dotted form only; n is the full length, so an n of 128 or more
  // means the text was cut, which "..." marks.
  int n = OBJ_obj2txt(buffer, sizeof buffer, o, 1);
  if (n <= 0) return "?";
  return n < static_cast<int>(sizeof buffer) ? std::string(buffer) : std::string(buffer) + "...";
}

bool IsOid(const ASN1_OBJECT* o, const char* dotted) { return o && OidText(o) == dotted; }

// "sha256 (2.16.840.1.101.3.4.2.1)", or the OID alone when the library has no name.
std::string AlgorithmText(const X509_ALGOR* alg) {
  if (!alg) return "?";
  const ASN1_OBJECT* o = nullptr;
  X509_ALGOR_get0(&o, nullptr, nullptr, alg);
  const int nid = OBJ_obj2nid(o);
  if (nid == NID_undef) return OidText(o);
  return std::string(OBJ_nid2ln(nid)) + " (" + OidText(o) + ")";
}

std::string NameText(const X509_NAME* name) {
  if (!name) return {};
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio) return {};
  // The one-line form of the openssl tool, with UTF-8 left as it is.
  X509_NAME_print_ex(bio.get(), name, 0, (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
  char* data = nullptr;
  // The length bounds the copy, since the memory BIO's data need not end in a NUL.
  long n = BIO_get_mem_data(bio.get(), &data);
  return n > 0 && data ? Cut(std::string(data, static_cast<size_t>(n))) : std::string();
}

std::string SerialText(const ASN1_INTEGER* serial) {
  if (!serial) return {};
  const int n = ASN1_STRING_length(serial);
  const unsigned char* p = ASN1_STRING_get0_data(serial);
  // The bytes are the big-endian magnitude and the sign is kept in the type, so bytes 01 A2 print
  // as "01A2", or "-01A2" when negative.
  std::string text = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER ? "-" : "";
  // An empty integer prints as "00".
  if (n <= 0 || !p) return text + "00";
  for (int i = 0; i < n && i < kMaxSerialBytes; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", p[i]);
    text += hex;
  }
  if (n > kMaxSerialBytes) text += "...";
  return text;
}

std::optional<std::string> TimeText(const ASN1_TIME* t) {
  std::tm tm{};
  // A failed conversion may queue an error, which is cleared so it cannot colour later calls.
  if (!t || !ASN1_TIME_to_tm(t, &tm)) {
    ERR_clear_error();
    return std::nullopt;
  }
  char buffer[64];
  // tm_year counts from 1900 and tm_mon from zero, hence the offsets.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::string(buffer);
}

std::optional<std::string> SigningTime(const PKCS7_SIGNER_INFO* si) {
  // The signing time is an authenticated attribute and may hold either ASN.1 time type; any other
  // type gives nullopt.
  const ASN1_TYPE* t = PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime);
  if (!t) return std::nullopt;
  if (t->type == V_ASN1_UTCTIME) return TimeText(t->value.utctime);
  if (t->type == V_ASN1_GENERALIZEDTIME) return TimeText(t->value.generalizedtime);
  return std::nullopt;
}

// The subject of the certificate that issuer and serial name, from certs.
std::string SubjectOf(STACK_OF(X509) * certs, const PKCS7_ISSUER_AND_SERIAL* ias) {
  if (!certs || !ias || !ias->issuer || !ias->serial) return {};
  // Empty when the set lacks the certificate; the caller still gets issuer and serial from the
  // signer info.
  X509* cert = X509_find_by_issuer_and_serial(certs, ias->issuer, ias->serial);
  return cert ? NameText(X509_get_subject_name(cert)) : std::string();
}

void NameSigner(STACK_OF(X509) * certs, const PKCS7_SIGNER_INFO* si, std::string& subject, std::string& issuer,
                std::string& serial) {
  const PKCS7_ISSUER_AND_SERIAL* ias = si->issuer_and_serial;
  if (!ias) return;
  subject = SubjectOf(certs, ias);
  issuer = NameText(ias->issuer);
  serial = SerialText(ias->serial);
}

// The DER bytes of an attribute value that is a SEQUENCE (null: another type).
const ASN1_STRING* SequenceOf(const ASN1_TYPE* t) {
  return t && t->type == V_ASN1_SEQUENCE && t->value.sequence ? t->value.sequence : nullptr;
}

TimestampInfo CounterSignature(STACK_OF(X509) * certs, const ASN1_TYPE* value) {
  TimestampInfo ts;
  ts.kind = TimestampInfo::CounterSignature;
  const ASN1_STRING* der = SequenceOf(value);
  if (!der) {
    ts.error = "the counter-signature is not a SEQUENCE";
    return ts;
  }
  const unsigned char* p = ASN1_STRING_get0_data(der);
  // The attribute value holds the DER of a SignerInfo; p is a copy because d2i advances it.
  std::unique_ptr<PKCS7_SIGNER_INFO, SignerInfoFree> csi(d2i_PKCS7_SIGNER_INFO(nullptr, &p, ASN1_STRING_length(der)));
  if (!csi) {
    ts.error = LibraryError("the counter-signature cannot be decoded");
    return ts;
  }
  // The outer signature's certificates are searched, since a SignerInfo carries none of its own.
  NameSigner(certs, csi.get(), ts.authority, ts.issuer, ts.serial);
  ts.digestAlgorithm = AlgorithmText(csi->digest_alg);
  ts.time = SigningTime(csi.get());
  return ts;
}

// The token is CMS SignedData of version 3, whose certificate set the PKCS#7 reader
// refuses, so it is read through the CMS functions.
TimestampInfo Rfc3161Token(const ASN1_TYPE* value) {
  // Each failure leaves its reason in ts.error and returns the partial record, so one bad token
  // does not stop the others.
  TimestampInfo ts;
  ts.kind = TimestampInfo::Rfc3161;
  const ASN1_STRING* der = SequenceOf(value);
  if (!der) {
    ts.error = "the time-stamp token is not a SEQUENCE";
    return ts;
  }
  const unsigned char* p = ASN1_STRING_get0_data(der);
  std::unique_ptr<CMS_ContentInfo, CmsFree> token(d2i_CMS_ContentInfo(nullptr, &p, ASN1_STRING_length(der)));
  if (!token) {
    ts.error = LibraryError("the time-stamp token cannot be decoded");
    return ts;
  }
  ASN1_OCTET_STRING** content = CMS_get0_content(token.get());
  // The signed content must be a TSTInfo; any other type or absent content is refused.
  if (!content || !*content || OBJ_obj2nid(CMS_get0_eContentType(token.get())) != NID_id_smime_ct_TSTInfo) {
    ts.error = LibraryError("the time-stamp token holds no TSTInfo");
    return ts;
  }
  const unsigned char* q = ASN1_STRING_get0_data(*content);
  // The time comes from the TSTInfo inside the signed content, not from a signing-time attribute.
  std::unique_ptr<TS_TST_INFO, TstInfoFree> info(d2i_TS_TST_INFO(nullptr, &q, ASN1_STRING_length(*content)));
  if (!info) {
    ts.error = LibraryError("the TSTInfo cannot be decoded");
    return ts;
  }
  ts.time = TimeText(TS_TST_INFO_get_time(info.get()));
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(token.get());
  if (signers && sk_CMS_SignerInfo_num(signers) > 0) {
    // Only the first signer is read.
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
    X509_ALGOR* digestAlg = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digestAlg, nullptr);
    ts.digestAlgorithm = AlgorithmText(digestAlg);
    ASN1_OCTET_STRING* keyId = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    // A signer named by key identifier leaves issuer and serial null, and both texts then stay
    // empty.
    if (CMS_SignerInfo_get0_signer_id(si, &keyId, &issuer, &serial) == 1) {
      ts.issuer = NameText(issuer);
      ts.serial = SerialText(serial);
    }
    // The get1 call returns a new stack holding references, which CertsFree drops together with
    // the stack.
    std::unique_ptr<STACK_OF(X509), CertsFree> certs(CMS_get1_certs(token.get()));
    for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i) {
      X509* cert = sk_X509_value(certs.get(), i);
      if (CMS_SignerInfo_cert_cmp(si, cert) == 0) {
        ts.authority = NameText(X509_get_subject_name(cert));
        break;
      }
    }
  }
  // The token's own name field, where the signer certificate is missing.
  if (ts.authority.empty())
    if (const GENERAL_NAME* tsa = TS_TST_INFO_get_tsa(info.get()); tsa && tsa->type == GEN_DIRNAME)
      ts.authority = NameText(tsa->d.directoryName);
  // Lookups above that find nothing may queue errors; they are cleared before returning.
  ERR_clear_error();
  return ts;
}

// Reads SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
// messageDigest DigestInfo }: the second element is an X509_SIG to the library.
void ReadIndirectData(const PKCS7_SIGNED* sd, SignedDataInfo& out) {
  // Only content held as a SEQUENCE value is read; anything else leaves the stored digest fields
  // empty.
  const ASN1_TYPE* other = sd->contents ? sd->contents->d.other : nullptr;
  const ASN1_STRING* der = SequenceOf(other);
  if (!der) return;
  const unsigned char* p = ASN1_STRING_get0_data(der);
  const unsigned char* const end = p + ASN1_STRING_length(der);
  long length = 0;
  int tag = 0, cls = 0;
  // The outer SEQUENCE, then the first element skipped whole.
  if (ASN1_get_object(&p, &length, &tag, &cls, end - p) & 0x80 || tag != V_ASN1_SEQUENCE) return ERR_clear_error();
  // The first element's header is read and its length checked against what is left, so skipping it
  // cannot pass end.
  if (ASN1_get_object(&p, &length, &tag, &cls, end - p) & 0x80 || length > end - p) return ERR_clear_error();
  p += length;
  // What follows is parsed as the DigestInfo, bounded by end.
  std::unique_ptr<X509_SIG, SigFree> sig(d2i_X509_SIG(nullptr, &p, end - p));
  if (!sig) return ERR_clear_error();
  const X509_ALGOR* alg = nullptr;
  const ASN1_OCTET_STRING* digest = nullptr;
  X509_SIG_get0(sig.get(), &alg, &digest);
  out.storedDigestAlgorithm = AlgorithmText(alg);
  const ASN1_OBJECT* o = nullptr;
  if (alg) X509_ALGOR_get0(&o, nullptr, nullptr, alg);
  // Also kept as dotted text, the form Digest's constructor accepts.
  out.storedDigestAlgorithmOid = OidText(o);
  if (digest) {
    const unsigned char* d = ASN1_STRING_get0_data(digest);
    out.storedDigest.assign(d, d + ASN1_STRING_length(digest));
  }
}

void ReadUnsignedAttributes(const PKCS7_SIGNER_INFO* si, STACK_OF(X509) * certs, bool nestedAllowed,
                            SignedDataInfo& out);

SignedDataInfo Decode(const uint8_t* der, size_t size, bool nestedAllowed) {
  SignedDataInfo out;
  if (!der || size == 0) {
    out.error = "the signature is empty";
    return out;
  }
  // d2i_PKCS7 takes its length as a long.
  if (size > LONG_MAX) {
    out.error = "the signature is too large";
    return out;
  }
  const unsigned char* p = der;
  std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(size)));
  if (!p7) {
    out.error = LibraryError("not a PKCS#7 structure");
    return out;
  }
  // Only SignedData is read; other PKCS#7 types are reported with their content type OID.
  if (!PKCS7_type_is_signed(p7.get()) || !p7->d.sign) {
    out.error = "the PKCS#7 content is not SignedData (" + OidText(p7->type) + ")";
    return out;
  }
  const PKCS7_SIGNED* sd = p7->d.sign;
  out.contentType = sd->contents ? OidText(sd->contents->type) : "?";
  out.indirectData = out.contentType == kIndirectDataOid;
  out.certificateCount = sd->cert ? sk_X509_num(sd->cert) : 0;
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7.get());
  out.signerCount = signers ? sk_PKCS7_SIGNER_INFO_num(signers) : 0;
  if (out.indirectData) ReadIndirectData(sd, out);
  // Only the first signer's identity, digest, signing time and unsigned attributes are read.
  if (out.signerCount > 0) {
    const PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, 0);
    NameSigner(sd->cert, si, out.signer, out.issuer, out.serial);
    out.digestAlgorithm = AlgorithmText(si->digest_alg);
    out.signingTime = SigningTime(si);
    ReadUnsignedAttributes(si, sd->cert, nestedAllowed, out);
  }
  ERR_clear_error();
  return out;
}

void ReadUnsignedAttributes(const PKCS7_SIGNER_INFO* si, STACK_OF(X509) * certs, bool nestedAllowed,
                            SignedDataInfo& out) {
  // Each value of a counter-signature or RFC 3161 attribute becomes one time stamp, and each value
  // of a nested-signature attribute one nested record.
  const STACK_OF(X509_ATTRIBUTE)* attributes = si->unauth_attr;
  const int count = attributes ? sk_X509_ATTRIBUTE_num(attributes) : 0;
  for (int i = 0; i < count; ++i) {
    X509_ATTRIBUTE* a = sk_X509_ATTRIBUTE_value(attributes, i);
    const ASN1_OBJECT* o = X509_ATTRIBUTE_get0_object(a);
    const bool counter = OBJ_obj2nid(o) == NID_pkcs9_countersignature;
    const bool rfc3161 = IsOid(o, kRfc3161Oid);
    const bool nested = IsOid(o, kNestedSignatureOid);
    const int values = X509_ATTRIBUTE_count(a);
    for (int v = 0; v < values; ++v) {
      const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(a, v);
      // Once eight time stamps are held, further time-stamp values fall through to the nested
      // branch, which they never match, and are dropped.
      if ((counter || rfc3161) && out.timestamps.size() < kMaxTimestamps) {
        out.timestamps.push_back(counter ? CounterSignature(certs, value) : Rfc3161Token(value));
      } else if (nested && nestedAllowed && out.nested.size() < kMaxNested) {
        const ASN1_STRING* der = SequenceOf(value);
        if (der) {
          // Nested decoding runs with nestedAllowed false, so a nested signature's own nested
          // attributes are never read and recursion stays one level deep.
          out.nested.push_back(Decode(ASN1_STRING_get0_data(der), static_cast<size_t>(ASN1_STRING_length(der)), false));
        } else {
          // A value that is not a SEQUENCE still gets a record, carrying only the error.
          out.nested.emplace_back();
          out.nested.back().error = "the nested signature is not a SEQUENCE";
        }
      }
    }
  }
}

}  // namespace

SignedDataInfo DecodeSignedData(const uint8_t* der, size_t size) {
  ERR_clear_error();
  SignedDataInfo info = Decode(der, size, true);
  ERR_clear_error();
  return info;
}

// Keeps the library context out of the header; a null ctx_ marks a digest that failed to start or
// is finished.
struct Digest::Context {
  EVP_MD_CTX* md = nullptr;
};

Digest::Digest(const std::string& oid) {
  // The last argument accepts only a dotted OID, so an algorithm name such as "sha256" finds no
  // digest.
  ASN1_OBJECT* o = OBJ_txt2obj(oid.c_str(), 1);
  const EVP_MD* md = o ? EVP_get_digestbyobj(o) : nullptr;
  ASN1_OBJECT_free(o);
  EVP_MD_CTX* c = md ? EVP_MD_CTX_new() : nullptr;
  // Any failure leaves ctx_ null: Update then does nothing and Final returns an empty vector.
  if (c && EVP_DigestInit_ex(c, md, nullptr) == 1) {
    ctx_ = new Context{c};
  } else {
    EVP_MD_CTX_free(c);
  }
  ERR_clear_error();
}

Digest::~Digest() {
  if (ctx_) EVP_MD_CTX_free(ctx_->md);
  delete ctx_;
}

void Digest::Update(const uint8_t* data, size_t size) {
  if (ctx_ && size) EVP_DigestUpdate(ctx_->md, data, size);
}

// Final frees the context, so a Digest yields one result; later Update calls do nothing and
// another Final returns empty.
std::vector<uint8_t> Digest::Final() {
  if (!ctx_) return {};
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  const bool ok = EVP_DigestFinal_ex(ctx_->md, out, &n) == 1;
  EVP_MD_CTX_free(ctx_->md);
  delete ctx_;
  ctx_ = nullptr;
  ERR_clear_error();
  return ok ? std::vector<uint8_t>(out, out + n) : std::vector<uint8_t>();
}

}  // namespace platform
