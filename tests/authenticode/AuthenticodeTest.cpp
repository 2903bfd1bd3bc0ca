// The security directory's certificate entries and the Authenticode check: signed
// npm binaries against the openssl tool and an image hash written in Python, one
// flipped byte, hostile tables, and the views through the command line.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Golden.h"
#include "PeBuilder.h"
#include "RunCli.h"
#include "Samples.h"
#include "common/Settings.h"
#include "dumps/CertificateDumps.h"
#include "dumps/Structure.h"
#include "image/ImageDocument.h"
#include "platform/PeImage.h"
#include "symbols/Authenticode.h"

namespace tarvex::test {
namespace {

namespace pe = platform::pe;

// Both samples are used in place through SamplePath. kFirstNode is the tree label of the first
// certificate entry: it is compared with the node text and also picks the node through --node on
// the command line.
constexpr const char* kSigntool = "electron-winstaller/vendor/signtool.exe";
constexpr const char* kVsceSign = "vscode-vsce-sign-win32-x64/bin/vsce-sign.exe";
constexpr const char* kFirstNode = "Certificate 1 (PKCS_SIGNED_DATA)";

// Runs the Python script on the file and reads its stdout as key=value lines; lines without '='
// are skipped, and a value is everything after the first '=', so it may itself hold '='. A failing
// script is recorded as a test failure, but the parsed map is still returned. Keys it did not
// print then read as empty strings through operator[] in the callers.
std::map<std::string, std::string> Oracle(const std::string& path) {
  CliRun run = RunCommand("/usr/bin/python3 " + std::string(TARVEX_SOURCE_ROOT) +
                          "/tests/authenticode/authenticode_oracle.py '" + path + "'");
  EXPECT_EQ(run.status, 0) << "the oracle failed on " << path;
  std::map<std::string, std::string> values;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);)
    if (size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

// A file opened as the program opens it, with its certificate nodes in tree order.
struct Opened {
  // Declared before doc on purpose: members are constructed in declaration order and doc takes a
  // reference to settings, so swapping the two would hand doc an unconstructed object.
  common::Settings settings;
  image::ImageDocument doc{settings};
  std::vector<image::TreeNode*> certificates;

  explicit Opened(const std::string& path) {
    doc.Open(path);
    // Walks the whole tree in First/Next order and keeps only certificate nodes, so
    // certificates[i] is the i-th entry as the tree lists it, whatever its parent.
    for (image::TreeNode* n = doc.tree.Tree().First(); n; n = n->Next())
      if (n->Data.NodeType == image::NodeCertificate) certificates.push_back(n);
  }

  // Each call builds fresh number formats with the given hex style, so one file can be viewed in
  // several styles; the goldens below use styles 0 to 3. A failing Open is reported with the
  // view's own failure text, and the lines are still returned.
  std::vector<std::string> Structure(const image::TreeNode* node, int style = 1) {
    common::NumberFormats f;
    f.ApplyHexStyle(style);
    dumps::ViewNode selected{node->Text(), &node->Data};
    dumps::Structure view(doc.source, f);
    EXPECT_TRUE(view.Open(&selected)) << view.Failure();
    return view.Lines();
  }
};

// The text after label on the first line that starts with it (after its indent).
std::string ValueOf(const std::vector<std::string>& lines, const std::string& label) {
  // The label must start at the first non-space character and match case for case. With label
  // "Image digest:", the line "  Image digest:               matches" gives start 2 and then
  // "matches" once the padding is skipped, while "  Stored image digest:  ..." is passed over.
  for (const std::string& line : lines) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, label.size(), label) != 0) continue;
    size_t value = line.find_first_not_of(' ', start + label.size());
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  // A missing label yields this marker, which no expected value equals, so the failing EXPECT_EQ
  // prints which label was absent.
  return "(no line " + label + ")";
}

// Every line, the last included, ends in '\n', so the golden texts end with a newline.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// --- Signed files from npm ---

struct SignedCase {
  const char* sample;
  // Read with `openssl asn1parse` on the blob: the counter-signature's signingTime
  // or the RFC 3161 token's genTime.
  const char* timestampLabel;
  const char* timestampTime;
};

// One sample carries a counter-signature time-stamp and the other an RFC 3161 token, so each
// time-stamp path is checked against a value read independently.
const SignedCase kSignedCases[] = {
    {kSigntool, "Counter-signature:", "2010-03-19 17:49:35 UTC"},
    {kVsceSign, "RFC 3161 time-stamp:", "2026-11-12 05:08:40 UTC"},
};

TEST(AuthenticodeSigned, SignerEqualsOpensslAndDigestEqualsIndependentHash) {
  for (const SignedCase& c : kSignedCases) {
    SCOPED_TRACE(c.sample);
    const std::string path = SamplePath(c.sample);
    auto oracle = Oracle(path);
    Opened file(path);
    ASSERT_EQ(file.certificates.size(), 1u);
    const image::TreeNode* node = file.certificates[0];
    EXPECT_EQ(node->Text(), kFirstNode);
    ASSERT_TRUE(node->Parent());
    EXPECT_EQ(node->Parent()->Text(), "Security");
    auto lines = file.Structure(node);
    EXPECT_EQ(ValueOf(lines, "Signer:"), oracle["signer_subject"]);
    EXPECT_EQ(ValueOf(lines, "Issuer:"), oracle["signer_issuer"]);
    EXPECT_EQ(ValueOf(lines, "Serial number:"), oracle["serial"]);
    EXPECT_EQ(ValueOf(lines, "Digest algorithm:"), oracle["digest_alg"]);
    const std::string algorithm = ValueOf(lines, "Stored digest algorithm:");
    // The prefix of the stored algorithm line chooses which independent hash to compare: "sha1
    // (1.3.14.3.2.26)" selects image_sha1. Any other algorithm gives a text no digest equals, so
    // both digest checks below fail and show it.
    const std::string independent = algorithm.rfind("sha1 ", 0) == 0     ? oracle["image_sha1"]
                                    : algorithm.rfind("sha256 ", 0) == 0 ? oracle["image_sha256"]
                                                                         : "unexpected " + algorithm;
    EXPECT_EQ(ValueOf(lines, "Stored image digest:"), independent);
    EXPECT_EQ(ValueOf(lines, "Computed image digest:"), independent);
    EXPECT_EQ(ValueOf(lines, "Image digest:"), "matches");
    EXPECT_EQ(ValueOf(lines, c.timestampLabel), c.timestampTime);
    EXPECT_NE(ValueOf(lines, "Time-stamp authority:").find("Time-Stamp"), std::string::npos);
    // The view ends with the no-trust-store note, indented two spaces like the other detail lines.
    EXPECT_EQ(lines.back(), std::string("  ") + dumps::kNoTrustStore);
  }
}

// The verdict through the command line, on the file and on a copy with one byte of
// its first section flipped.
TEST(AuthenticodeSigned, OneFlippedSectionByteDoesNotMatch) {
  struct Row {
    const char* sample;
    bool flip;
    const char* verdict;
  };
  const Row rows[] = {
      {kSigntool, false, "matches"},
      {kSigntool, true, "does not match"},
      {kVsceSign, false, "matches"},
      {kVsceSign, true, "does not match"},
  };
  // Unflipped rows read the sample where it lies; flipped rows write a changed copy and delete it
  // at the end of the row.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.sample) + (r.flip ? " flipped" : ""));
    std::string path = SamplePath(r.sample);
    if (r.flip) {
      std::vector<uint8_t> bytes = ReadFileBytes(path);
      // Only section 0's raw data is touched and the headers and certificate table stay as they
      // were, so the image digest is the only thing that can change. The section must hold more
      // than 0x100 raw bytes. Example: PointerToRawData 0x400 and SizeOfRawData 0x1000 flip the
      // low bit of the byte at 0xC00.
      auto h = platform::ReadPeHeaders(platform::ByteView(bytes.data(), bytes.size()));
      ASSERT_TRUE(h);
      const pe::SectionHeader* s = platform::SectionOf(platform::ByteView(bytes.data(), bytes.size()), *h, 0);
      ASSERT_TRUE(s && s->SizeOfRawData > 0x100);
      bytes[s->PointerToRawData + s->SizeOfRawData / 2] ^= 0x01;
      path = WriteTempFile("flipped.exe", bytes);
    }
    // The same Structure view through the command line; stdout is split into lines so that ValueOf
    // reads it exactly as it reads the in-process view.
    CliRun run = RunCli("structure '" + path + "' --node '" + kFirstNode + "'");
    ASSERT_EQ(run.status, 0);
    std::istringstream in(run.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(ValueOf(lines, "Image digest:"), r.verdict);
    if (r.flip) std::remove(path.c_str());
  }
}

TEST(AuthenticodeSigned, DetailAndDumpThroughTheCommandLine) {
  const std::string path = SamplePath(kVsceSign);
  CliRun detail = RunCli("detail '" + path + "' --node '" + kFirstNode + "'");
  ASSERT_EQ(detail.status, 0);
  // Searched with a newline on each side, so a whole line has to match and not just the end of a
  // longer one.
  EXPECT_NE(detail.out.find("\nImage digest: matches\n"), std::string::npos) << detail.out;
  EXPECT_NE(detail.out.find("\nTrust: signature not verified against a trust store\n"), std::string::npos);

  // The dump starts at the entry's first byte, its address column counting file offsets.
  CliRun dump = RunCli("dump '" + path + "' --node '" + kFirstNode + "'");
  ASSERT_EQ(dump.status, 0);
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  auto directory = symbols::FindCertificateDirectory(platform::ByteView(bytes.data(), bytes.size()));
  ASSERT_TRUE(directory);
  // The expected start is the 16-digit hex file offset, two spaces, then the entry's first four
  // bytes, which are its little-endian dwLength. That is 31 characters, well within the buffer.
  char expected[64];
  std::snprintf(expected, sizeof expected, "0x%016llX  %02X %02X %02X %02X",
                static_cast<unsigned long long>(directory->offset), bytes[directory->offset],
                bytes[directory->offset + 1], bytes[directory->offset + 2], bytes[directory->offset + 3]);
  EXPECT_EQ(dump.out.substr(0, std::strlen(expected)), expected);
}

// From the golden names, style 1 is the C form, 2 the Pascal form, 0 no prefix and 3 a suffix.
TEST(AuthenticodeSigned, GoldensOfAPe32AndAPe32PlusSignatureInTwoHexStyles) {
  Opened file(SamplePath(kSigntool));
  ASSERT_EQ(file.certificates.size(), 1u);
  ExpectGolden("authenticode_signtool_c.txt", Joined(file.Structure(file.certificates[0], 1)));
  ExpectGolden("authenticode_signtool_pascal.txt", Joined(file.Structure(file.certificates[0], 2)));
  Opened file64(SamplePath(kVsceSign));
  ASSERT_FALSE(file64.certificates.empty());
  ExpectGolden("authenticode_vscesign_none.txt", Joined(file64.Structure(file64.certificates[0], 0)));
  ExpectGolden("authenticode_vscesign_suffix.txt", Joined(file64.Structure(file64.certificates[0], 3)));
}

// --- Hostile tables ---

std::vector<uint8_t> Entry(uint32_t length, uint16_t type, const std::vector<uint8_t>& body) {
  // The length is written exactly as given and is never checked against the body, which lets the
  // cases below make dwLength lie about the entry's real size.
  std::vector<uint8_t> e;
  Put<uint32_t>(e, 0, length);
  Put<uint16_t>(e, 4, 0x0200);
  Put<uint16_t>(e, 6, type);
  e.insert(e.end(), body.begin(), body.end());
  return e;
}

// Returns the first entry's body: it skips the 8-byte header and stops at offset + dwLength, since
// dwLength counts the header too. Any padding inside dwLength is kept. It returns empty when the
// file has no certificate directory, and the callers assert against that.
std::vector<uint8_t> BlobOf(const char* sample) {
  std::vector<uint8_t> file = ReadFileBytes(SamplePath(sample));
  auto d = symbols::FindCertificateDirectory(platform::ByteView(file.data(), file.size()));
  if (!d) return {};
  uint32_t length = 0;
  std::memcpy(&length, file.data() + d->offset, 4);
  return std::vector<uint8_t>(file.begin() + static_cast<long>(d->offset) + 8,
                              file.begin() + static_cast<long>(d->offset + length));
}

// A PE32 image with the table appended at an 8-byte boundary; directorySize 0 means
// the table's own size.
std::vector<uint8_t> WithTable(const std::vector<uint8_t>& table, uint32_t directorySize) {
  PeBuilder b = PeBuilder::Pe32();
  b.sections = {{".text", 0x1000, 0, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)}};
  // The file is padded up to an 8-byte boundary before the table is appended: a size of 0x401
  // becomes (0x401 + 7) & ~7 = 0x408.
  std::vector<uint8_t> f = b.Build();
  f.resize((f.size() + 7) & ~size_t{7});
  const uint32_t offset = static_cast<uint32_t>(f.size());
  f.insert(f.end(), table.begin(), table.end());
  // This takes the PE signature of a built image to start at 0x80. After it come 4 signature bytes
  // and the 20-byte file header (24), then the 96 bytes of PE32 optional header that precede the
  // data directories. The security directory holds a file offset and not an RVA, so the appended
  // table's offset is stored as it is.
  const size_t entry = 0x80 + 24 + 96 + 8 * pe::kDirSecurity;
  Put<uint32_t>(f, entry, offset);
  Put<uint32_t>(f, entry + 4, directorySize ? directorySize : static_cast<uint32_t>(table.size()));
  return f;
}

// a is taken by value so it can be appended to and returned without touching the caller's vector.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct HostileCase {
  const char* name;
  std::vector<uint8_t> table;
  uint32_t directorySize;
  // The offsets are relative here and are compared against absolute file offsets by adding the
  // directory's offset.
  std::vector<uint64_t> entryOffsets;  // from the table's start
  symbols::CertificateTableEnd end;
  std::vector<std::vector<std::string>> expected;  // texts each entry's Structure view holds
};

TEST(AuthenticodeHostile, TablesEndWithAClearLine) {
  const std::vector<uint8_t> blob = BlobOf(kSigntool);
  ASSERT_FALSE(blob.empty());
  std::vector<uint8_t> garbage(40);
  // Fixed bytes that vary from run to run never; each value wraps to a byte, so i = 7 gives 0x30 +
  // 259 = 0x133, stored as 0x33.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(0x30 + i * 37);
  // The first half of a real signature: it begins like a valid structure but ends early.
  const std::vector<uint8_t> truncated(blob.begin(), blob.begin() + static_cast<long>(blob.size() / 2));
  // In the unaligned case the first entry claims 8 + 0x1D = 0x25 bytes but occupies 8 + 0x20 =
  // 0x28, which is dwLength rounded up to 8, so the second entry must be found at 0x28. The
  // trailing zeros pad the table to a multiple of 8; a blob size with remainder 5 adds 3 zero
  // bytes. That second signature was made for another file, so its digest does not match.
  const HostileCase cases[] = {
      {"entry length past the file", Entry(0x100000, 2, std::vector<uint8_t>(24, 0x30)), 0x100000, {0},
       symbols::CertificateTableEnd::Complete,
       {{"(the entry runs past the end of the file)",
         "Signature:                  not decoded: the entry runs past the end of the file"}}},
      {"directory size past the file", Entry(0x10, 2, std::vector<uint8_t>(8, 0)), 0x10000, {0},
       symbols::CertificateTableEnd::PastFile,
       {{"Signature:                  cannot be decoded: not a PKCS#7 structure (error:"}}},
      {"dwLength past the directory's size", Entry(0x10, 2, std::vector<uint8_t>(8, 0)), 8, {0},
       symbols::CertificateTableEnd::Complete, {{"(dwLength runs past the end of the certificate table at 0x"}}},
      {"dwLength smaller than 8", Entry(4, 2, std::vector<uint8_t>(12, 0)), 0, {0},
       symbols::CertificateTableEnd::ShortLength,
       {{"Next entry:                   none: dwLength is smaller than the 8-byte header",
         "not decoded: dwLength is smaller than the 8-byte header"}}},
      {"dwLength zero", Entry(0, 2, std::vector<uint8_t>(24, 0)), 0, {0}, symbols::CertificateTableEnd::ShortLength,
       {{"none: dwLength is smaller than the 8-byte header"}}},
      {"garbage PKCS#7", Entry(8 + 40, 2, garbage), 0, {0}, symbols::CertificateTableEnd::Complete,
       {{"cannot be decoded: not a PKCS#7 structure (error:", "signature not verified against a trust store"}}},
      {"truncated PKCS#7", Entry(static_cast<uint32_t>(8 + truncated.size()), 2, truncated), 0, {0},
       symbols::CertificateTableEnd::Complete, {{"cannot be decoded: not a PKCS#7 structure (error:"}}},
      {"first length not aligned",
       Concat(Concat(Entry(8 + 0x1D, 1, std::vector<uint8_t>(0x1D + 3, 0xAB)), Entry(static_cast<uint32_t>(8 + blob.size()), 2, blob)),
              std::vector<uint8_t>((8 - blob.size() % 8) % 8, 0)),
       0, {0, 0x28}, symbols::CertificateTableEnd::Complete,
       {{"0x0001 (WIN_CERT_TYPE_X509)", "(dwLength rounded up to 8 bytes)", "this one is not decoded"},
        {"Signer:                     C = US, ST = Washington, L = Redmond, O = Microsoft Corporation, OU = MOPR, CN = Microsoft Corporation",
         "Image digest:               does not match"}}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = WithTable(c.table, c.directorySize);
    platform::ByteView view(bytes.data(), bytes.size());
    auto directory = symbols::FindCertificateDirectory(view);
    ASSERT_TRUE(directory);
    // The table is read directly first, and then the same bytes are opened as the program opens
    // them. Both must agree on how many entries there are.
    auto table = symbols::ReadCertificateTable(view, directory->offset, directory->size, 100);
    EXPECT_EQ(table.end, c.end);
    ASSERT_EQ(table.entries.size(), c.entryOffsets.size());
    for (size_t i = 0; i < c.entryOffsets.size(); ++i) EXPECT_EQ(table.entries[i].offset, directory->offset + c.entryOffsets[i]);

    // Every case reuses the same temporary name, and the file is removed at the end of each
    // iteration.
    const std::string path = WriteTempFile("hostile.exe", bytes);
    Opened file(path);
    ASSERT_EQ(file.certificates.size(), c.entryOffsets.size());
    for (size_t i = 0; i < file.certificates.size(); ++i) {
      const std::string text = Joined(file.Structure(file.certificates[i]));
      for (const std::string& want : c.expected[i]) EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
      // No error of one decode is left for the next caller to find.
      EXPECT_EQ(ERR_peek_error(), 0ul);
    }
    std::remove(path.c_str());
  }
}

// The outer signature with inner added as its signer's nested signature attribute,
// the way a dual-signed file carries its second signature.
std::vector<uint8_t> WithNestedSignature(const std::vector<uint8_t>& outer, const std::vector<uint8_t>& inner) {
  // d2i_PKCS7 advances p; an outer blob that fails to parse yields an empty result, and the test
  // asserts against that. The attribute is added to signer 0.
  const unsigned char* p = outer.data();
  PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(outer.size()));
  if (!p7) return {};
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
  // The entry's bytes end in padding; the attribute takes the DER object alone.
  const unsigned char* q = inner.data();
  long length = 0;
  int tag = 0, cls = 0;
  // The 0x80 bit of the return marks a malformed header. The object's size is its header plus its
  // content, so the trailing padding is dropped: a 4-byte header with content length 0x1000 gives
  // 0x1004 bytes.
  if (ASN1_get_object(&q, &length, &tag, &cls, static_cast<long>(inner.size())) & 0x80) return {};
  const int innerSize = static_cast<int>(q - inner.data() + length);
  ASN1_OBJECT* oid = OBJ_txt2obj("1.3.6.1.4.1.311.2.4.1", 1);
  X509_ATTRIBUTE* nested = X509_ATTRIBUTE_create_by_OBJ(nullptr, oid, V_ASN1_SEQUENCE, inner.data(), innerSize);
  ASN1_OBJECT_free(oid);
  sk_X509_ATTRIBUTE_push(si->unauth_attr, nested);
  unsigned char* der = nullptr;
  // With a null output pointer, i2d_PKCS7 allocates the DER itself; a non-positive length leaves
  // the result empty, and the buffer is released with OPENSSL_free.
  int n = i2d_PKCS7(p7, &der);
  std::vector<uint8_t> out(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  PKCS7_free(p7);
  return out;
}

TEST(AuthenticodeNested, SecondSignatureIsDecodedAndCheckedOnItsOwn) {
  std::vector<uint8_t> blob = WithNestedSignature(BlobOf(kSigntool), BlobOf(kVsceSign));
  ASSERT_FALSE(blob.empty());
  // The combined blob is padded to 8 bytes so that dwLength = 8 + padded size fills the table
  // exactly.
  blob.resize((blob.size() + 7) & ~size_t{7});
  std::vector<uint8_t> bytes = WithTable(Entry(static_cast<uint32_t>(8 + blob.size()), 2, blob), 0);
  const std::string path = WriteTempFile("nested.exe", bytes);
  Opened file(path);
  ASSERT_EQ(file.certificates.size(), 1u);
  auto lines = file.Structure(file.certificates[0]);
  std::remove(path.c_str());
  // Both signatures were made for other files, so the outer digest and the nested digest are each
  // checked on their own and neither matches.
  const std::vector<std::string> expected = {
      "  Stored digest algorithm:    sha1 (1.3.14.3.2.26)",
      "  Image digest:               does not match",
      "  Nested signature 1:",
      "    Signer:                   C = US, ST = Washington, L = Redmond, O = Microsoft Corporation, CN = Microsoft Corporation",
      "    RFC 3161 time-stamp:      2026-11-12 05:08:40 UTC",
      "    Stored digest algorithm:  sha256 (2.16.840.1.101.3.4.2.1)",
      "    Image digest:             does not match",
  };
  // In this order, the nested signature's lines after the outer one's.
  size_t at = 0;
  // Each expected line is searched for only after the previous match, so the lines must appear in
  // this order, though other lines may come between them.
  for (const std::string& want : expected) {
    auto it = std::find(lines.begin() + static_cast<long>(at), lines.end(), want);
    ASSERT_NE(it, lines.end()) << want << "\n" << Joined(lines);
    at = static_cast<size_t>(it - lines.begin()) + 1;
  }
  EXPECT_EQ(ERR_peek_error(), 0ul);
}

TEST(AuthenticodeHostile, DigestOfAnUnknownAlgorithmIsRefused) {
  // An algorithm the code does not know is refused with an empty digest and a message naming the
  // OID, and no error is left in the OpenSSL queue afterwards.
  std::vector<uint8_t> bytes = WithTable(Entry(16, 2, std::vector<uint8_t>(8, 0)), 0);
  auto digest = symbols::ComputeImageDigest(platform::ByteView(bytes.data(), bytes.size()), "1.2.3.4");
  EXPECT_TRUE(digest.digest.empty());
  EXPECT_EQ(digest.error, "the digest algorithm 1.2.3.4 is not supported");
  EXPECT_EQ(ERR_peek_error(), 0ul);
}

}  // namespace
}  // namespace tarvex::test
