/*
 * Renders one WIN_CERTIFICATE entry in two ways: DumpCertificateEntry writes Structure-view lines
 * with field offsets, and BuildCertificateDetail fills a DetailView. Both read the header with
 * ReadWinCertificate. Only for PKCS signed-data entries do they run CheckSignature and flatten its
 * result through SignatureRows into depth-tagged Row records. The two views therefore show the
 * same signature facts and differ only in indentation and layout. A signature's rows cover the
 * signer, its time-stamps, and the stored image digest set against the one computed from the file,
 * with nested signatures following at depth 1.
 */
#include "dumps/CertificateDumps.h"

#include "dumps/DirectoryReader.h"
#include "symbols/Authenticode.h"

namespace tarvex::dumps {

using common::NumberFormats;
using detail::At;
using detail::Dec;
using detail::PadTo;
using detail::Reader;

namespace {

// Column that Structure-view labels are padded to, so every signature value starts at the same
// position.
constexpr size_t kLabelColumn = 30;
// Shown beside a computed digest to say which bytes of the file it was taken over.
constexpr const char* kDigestRule = "the whole file less CheckSum, the security directory entry and the certificate table";

// One labelled value of a signature; depth 1 for the details of a time-stamp and
// of a nested signature.
struct Row {
  // Each view turns depth into indentation: 2 + 2×depth spaces in the Structure view, and 2×depth
  // spaces in the Detail view.
  int depth = 0;
  std::string label, text;
};

// Hex value followed by its known name in parentheses; a null name, as for an unrecognised
// revision or type, gives the bare hex.
std::string Named(const NumberFormats& f, uint16_t v, const char* name) {
  return f.Hex4(v) + (name ? std::string(" (") + name + ")" : std::string());
}

std::string OrNone(const std::string& s, const char* none) { return s.empty() ? none : s; }

// Adds the time-stamp line at depth and its details one level deeper; a time-stamp that failed to
// decode gives a single row holding the error and nothing more.
void AddTimestampRows(const platform::TimestampInfo& ts, int depth, std::vector<Row>& rows) {
  const bool counter = ts.kind == platform::TimestampInfo::CounterSignature;
  const char* label = counter ? "Counter-signature:" : "RFC 3161 time-stamp:";
  if (!ts.error.empty()) return rows.push_back({depth, label, "cannot be decoded: " + ts.error});
  rows.push_back({depth, label, ts.time ? *ts.time : "no time"});
  rows.push_back({depth + 1, "Time-stamp authority:", OrNone(ts.authority, "(its certificate is not in the signature)")});
  rows.push_back({depth + 1, "Issuer:", ts.issuer});
  rows.push_back({depth + 1, "Serial number:", ts.serial});
  rows.push_back({depth + 1, "Digest algorithm:", ts.digestAlgorithm});
}

// Flattens one SignedData into rows. Signer rows appear only when there is at least one signer.
// The digest part stops at the first missing piece (no SpcIndirectDataContent, no stored digest,
// or no computed digest), each with its own reason row. Only when both digests exist are they
// compared with ==.
void AddSignatureRows(const platform::SignedDataInfo& info, const std::optional<symbols::ImageDigest>& computed,
                      int depth, std::vector<Row>& rows) {
  if (!info.error.empty()) return rows.push_back({depth, "Signature:", "cannot be decoded: " + info.error});
  rows.push_back({depth, "Content type:", info.contentType + (info.indirectData ? " (SpcIndirectDataContent)" : "")});
  rows.push_back({depth, "Certificates:", Dec(info.certificateCount)});
  rows.push_back({depth, "Signers:", Dec(info.signerCount)});
  if (info.signerCount > 0) {
    rows.push_back({depth, "Signer:", OrNone(info.signer, "(its certificate is not in the signature)")});
    rows.push_back({depth, "Issuer:", info.issuer});
    rows.push_back({depth, "Serial number:", info.serial});
    rows.push_back({depth, "Digest algorithm:", info.digestAlgorithm});
    rows.push_back({depth, "Signing time:", info.signingTime ? *info.signingTime : "not present"});
    if (info.timestamps.empty()) rows.push_back({depth, "Time-stamp:", "not present"});
    // Time-stamps stay at the signature's own depth; AddTimestampRows indents their details
    // itself.
    for (const platform::TimestampInfo& ts : info.timestamps) AddTimestampRows(ts, depth, rows);
  }
  if (!info.indirectData) {
    rows.push_back({depth, "Image digest:", "none: the signed content is not SpcIndirectDataContent"});
    return;
  }
  if (info.storedDigest.empty()) {
    rows.push_back({depth, "Image digest:", "none: the SpcIndirectDataContent holds no readable digest"});
    return;
  }
  rows.push_back({depth, "Stored image digest:", symbols::HexBytes(info.storedDigest)});
  rows.push_back({depth, "Stored digest algorithm:", info.storedDigestAlgorithm});
  if (!computed || computed->digest.empty()) {
    // When CheckSignature produced no computed result at all, there is no error text to show, so
    // "?" stands in its place.
    rows.push_back({depth, "Image digest:", "not computed: " + (computed ? computed->error : std::string("?"))});
    return;
  }
  rows.push_back({depth, "Computed image digest:", symbols::HexBytes(computed->digest)});
  rows.push_back({depth, "Digest covers:", kDigestRule});
  rows.push_back({depth, "Image digest:", computed->digest == info.storedDigest ? "matches" : "does not match"});
}

// The top-level signature goes at depth 0, then each nested signature at depth 1 behind a header
// row. This relies on nestedComputed having an element for every element of info.nested, at the
// same index.
std::vector<Row> SignatureRows(const symbols::SignatureCheck& check) {
  std::vector<Row> rows;
  if (!check.problem.empty()) {
    rows.push_back({0, "Signature:", "not decoded: " + check.problem});
    return rows;
  }
  AddSignatureRows(check.info, check.computed, 0, rows);
  for (size_t i = 0; i < check.info.nested.size(); ++i) {
    // The empty text makes both views print this label alone, as a heading.
    rows.push_back({0, "Nested signature " + std::to_string(i + 1) + ":", ""});
    AddSignatureRows(check.info.nested[i], check.nestedComputed[i], 1, rows);
  }
  return rows;
}

// Where the walk goes after this entry, as the table lays the entries out.
std::string NextEntryText(const NumberFormats& f, const symbols::WinCertificate& e, platform::ByteView file) {
  // A length below the header size gives no step to take, so the walk is reported as ended.
  if (e.length < symbols::kWinCertificateHeaderSize)
    return "none: dwLength is smaller than the 8-byte header, so no later entry can be found";
  auto table = symbols::FindCertificateDirectory(file);
  // Entries are 8-byte aligned: dwLength rounded up to a multiple of 8 is added to the entry's
  // offset. E.g. offset 0x2000 and dwLength 0x1235 give (0x1235+7)&~7 = 0x1238, so the next entry
  // is at 0x3238.
  const uint64_t next = e.offset + ((uint64_t{e.length} + 7) & ~uint64_t{7});
  if (!table) return "at file offset " + f.Hex8(next);
  const uint64_t end = table->offset + table->size;
  // A later entry needs room for a whole header before the table's end; otherwise the walk ends
  // there.
  if (next + symbols::kWinCertificateHeaderSize > end) return "none: the certificate table ends at " + f.Hex8(end);
  return "at file offset " + f.Hex8(next) + " (dwLength rounded up to 8 bytes)";
}

}  // namespace

void DumpCertificateEntry(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  const platform::ByteView file = in.view;
  r.Add("Starting at file offset: " + f.Hex8(in.location));
  auto e = symbols::ReadWinCertificate(file, in.start);
  if (!e) return void(r.Add(kPastEnd));
  // Gives the field's offset within the entry, two hex digits wide, then ") " and the field name
  // padded to 24 characters.
  auto label = [&](uint64_t offset, const char* text) { return At(f, offset, 2) + PadTo(std::string(") ") + text, 24); };
  r.Add(label(0x00, "dwLength:") + f.Hex8(e->length));
  r.Add(label(0x04, "wRevision:") + Named(f, e->revision, symbols::CertificateRevisionName(e->revision)));
  r.Add(label(0x06, "wCertificateType:") + Named(f, e->type, symbols::CertificateTypeName(e->type)));
  // The bCertificate size is shown only when dwLength covers the header, since the unsigned
  // subtraction below would otherwise wrap.
  if (e->length >= symbols::kWinCertificateHeaderSize)
    r.Add(label(0x08, "bCertificate:") + f.Hex8(e->length - symbols::kWinCertificateHeaderSize) + " bytes");
  r.Add(PadTo("Next entry:", kLabelColumn) + NextEntryText(f, *e, file));
  // These are notes, not failures: the dump still goes on to decode the signature.
  if (auto table = symbols::FindCertificateDirectory(file))
    if (e->offset + e->length > table->offset + table->size)
      r.Add("  (dwLength runs past the end of the certificate table at " + f.Hex8(table->offset + table->size) + ")");
  if (!file.Contains(e->offset, e->length)) r.Add("  (the entry runs past the end of the file)");
  if (e->type != symbols::kWinCertTypePkcsSignedData) {
    r.Add("Only WIN_CERT_TYPE_PKCS_SIGNED_DATA entries hold an Authenticode signature; this one is not decoded.");
    return;
  }
  r.Add("Authenticode signature (PKCS#7 SignedData):");
  for (const Row& row : SignatureRows(symbols::CheckSignature(file, *e))) {
    std::string indent(2 + 2 * row.depth, ' ');
    // A row with empty text, such as a nested-signature heading, is printed as its label alone
    // instead of being padded to the column.
    r.Add(row.text.empty() ? indent + row.label : PadTo(indent + row.label, kLabelColumn) + row.text);
  }
  r.Add(std::string("  ") + kNoTrustStore);
}

DetailView BuildCertificateDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode) {
  DetailView v;
  // CheckNode sets failure when the node is missing or is not a certificate node; nothing is read
  // from the file then.
  v.failure = detail::CheckNode(node, "CertificateDetailForm", image::NodeCertificate);
  if (!v.Ok()) return v;
  const platform::ByteView file = NodeBytes(source);
  // NodeHelper holds the entry's file offset.
  auto e = symbols::ReadWinCertificate(file, node->data->NodeHelper);
  if (!e) {
    v.failure = detail::Failure("CertificateDetailForm", "the entry lies outside the file");
    return v;
  }
  const NumberFormats& f = mode.formats;
  v.caption = "Details for " + node->text;
  v.Add("File Offset:", "FileOffset: ", f.Hex8(e->offset));
  v.Add("Length:", "dwLength: ", mode.Mode8(e->length));
  v.Add("Revision:", "wRevision: ", Named(f, e->revision, symbols::CertificateRevisionName(e->revision)));
  v.Add("Certificate Type:", "wCertificateType: ", Named(f, e->type, symbols::CertificateTypeName(e->type)));
  // Entries of any other type show only their header fields, with no signature rows and no trust
  // line.
  if (e->type != symbols::kWinCertTypePkcsSignedData) return v;
  for (const Row& row : SignatureRows(symbols::CheckSignature(file, *e))) {
    // The depth indent goes into both the label and the prefix passed as the second argument.
    std::string label = std::string(2 * row.depth, ' ') + row.label;
    v.Add(label, label + " ", row.text);
  }
  v.Add("Trust:", "Trust: ", kNoTrustStore);
  return v;
}

}  // namespace tarvex::dumps
