// The public decoder vectors: exact lengths, rejected (bad) rows and mnemonic agreement,
// within the instruction sets this decoder covers. Rows outside them are counted apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "DecoderHarness.h"

namespace tarvex::disasmtest {
namespace {

// Scores this decoder against the decoder vector files and prints one line of figures per file.
// RunFile reads each file's rows, skips 16-bit rows and rows with options, and asks the peer
// decoder and OutsideCoveredSets whether a row lies within the covered sets. It then checks that
// bad rows are rejected, that valid rows are accepted unless DeliberateDifference gives a reason,
// that exact rows have the right length, and that mnemonics agree once folded. Mismatches go into
// a shared failure set keyed by file, mode, hex and kind. The test then requires that set to equal
// known_shortfalls.txt exactly, and mnemonic agreement to reach 99.5% overall and on VEX/EVEX
// rows.
struct Figures {
  int rows = 0, outside = 0, covered = 0;
  int exactAccepted = 0, exactLengthOk = 0;
  int bad = 0, badRejected = 0;
  int validRejected = 0;
  int named = 0, nameAgreed = 0, unnamed = 0;
  int newer = 0;  // valid rows the peer does not decode: extensions newer than it
  // Maps each reason returned by DeliberateDifference to the number of valid rows rejected for it.
  std::map<std::string, int> deliberate;
  // One printable line per named row whose mnemonic did not agree. These lines are listed but are
  // not failures by themselves.
  std::vector<std::string> nameDifferences;
  // The same figures for the rows that open a VEX/EVEX prefix.
  int vexCovered = 0, vexExact = 0, vexExactOk = 0, vexBad = 0, vexBadRejected = 0, vexNamed = 0, vexNameAgreed = 0;
};

// Skips segment overrides, 66, 67, F0, F2, F3 and, in long mode, REX bytes 40–4F, then looks for
// C4, C5 or 62 followed by at least one byte. Outside 64-bit mode the next byte must be C0 or
// above, because otherwise these bytes start LES, LDS or BOUND. For example, 32-bit "c5 fd" counts
// as VEX but "c5 45" does not.
bool OpensVex(const std::vector<uint8_t>& bytes, bool longMode) {
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == 0x26 || bytes[i] == 0x2E || bytes[i] == 0x36 || bytes[i] == 0x3E ||
                              bytes[i] == 0x64 || bytes[i] == 0x65 || bytes[i] == 0x66 || bytes[i] == 0x67 ||
                              bytes[i] == 0xF0 || bytes[i] == 0xF2 || bytes[i] == 0xF3 || (longMode && (bytes[i] & 0xF0) == 0x40)))
    ++i;
  // i + 1 >= size also covers a lone escape byte as the last byte, which has nothing after it to
  // inspect.
  if (i + 1 >= bytes.size() || (bytes[i] != 0xC4 && bytes[i] != 0xC5 && bytes[i] != 0x62)) return false;
  return longMode || bytes[i + 1] >= 0xC0;
}

// Words skipped when picking the mnemonic out of an expected text. They are matched as whole
// lower-case words.
const char* const kPrefixWords[] = {"lock", "rep", "repe", "repz", "repne", "repnz", "xacquire", "xrelease",
                                    "bnd", "notrack", "data16", "data64", "addr16", "addr32", "rex", "rex.w",
                                    "hint-taken", "hint-not-taken", "cs", "ds", "es", "fs", "gs", "ss"};

// The mnemonic of an expected text: its first word that is not a prefix.
std::string ExpectedMnemonic(const std::string& expected) {
  // For example, "rep movsb" gives "movsb", "ret far" gives "retf", and an empty or all-prefix
  // text gives an empty string.
  std::istringstream in(expected);
  std::string word;
  while (in >> word) {
    bool prefix = false;
    for (const char* p : kPrefixWords) prefix = prefix || word == p;
    if (prefix) continue;
    std::string next;
    if (word == "ret" && in >> next && next == "far") return "retf";
    return word;
  }
  return {};
}

// True only for an expected text of the form "code:XOP_…" or "code:MVEX_…". Any other "code:" name
// stays covered.
bool OutsideByName(const std::string& expected) {
  if (expected.rfind("code:", 0) != 0) return false;
  std::string name = expected.substr(5);
  return name.rfind("XOP_", 0) == 0 || name.rfind("MVEX_", 0) == 0;
}

// A missing file yields an empty set, because getline fails at once. Blank lines and lines
// starting with '#' are skipped, and the other lines are kept verbatim, tabs included, so they
// must match the failure keys exactly.
std::set<std::string> LoadShortfalls() {
  std::set<std::string> out;
  std::ifstream in(std::string(TARVEX_SOURCE_ROOT) + "/tests/disasm/known_shortfalls.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    out.insert(line);
  }
  return out;
}

// Runs one file; failing rows are keyed "file<TAB>mode<TAB>hex<TAB>what".
Figures RunFile(const std::string& file, std::set<std::string>& failures) {
  Figures f;
  for (const VectorRow& row : LoadVectors(file)) {
    // These rows are skipped before rows is incremented, so they appear in no figure.
    if (row.mode == 16 || row.HasOption()) continue;
    ++f.rows;
    bool longMode = row.mode == 64;
    std::vector<uint8_t> bytes = ParseHex(row.hex);
    PeerDecoded peer = PeerDecode(bytes.data(), bytes.size(), longMode);
    // A row is covered when the peer either rejects it or decodes it within the covered sets, and
    // OutsideCoveredSets also finds nothing. Rows named XOP_ or MVEX_ are excluded afterwards.
    bool covered = (!peer.valid || peer.covered) && OutsideCoveredSets(bytes, longMode) == nullptr;
    if (OutsideByName(row.expected)) covered = false;
    if (!covered) {
      ++f.outside;
      continue;
    }
    // A valid row that the peer cannot decode is counted as newer and compared no further.
    if (!row.Bad() && !peer.valid) {
      ++f.newer;
      continue;
    }
    ++f.covered;
    const bool vex = OpensVex(bytes, longMode);
    f.vexCovered += vex;
    Decoded ours = DecodeHex(row.hex, {longMode ? uint32_t{OptLongMode} : 0u});
    // The failure kind is appended to this prefix, giving the exact line format that
    // known_shortfalls.txt must use.
    std::string key = file + "\t" + std::to_string(row.mode) + "\t" + row.hex + "\t";
    if (row.Bad()) {
      ++f.bad;
      f.vexBad += vex;
      // The comma operator lets one if both count the rejection and add the VEX flag.
      if (ours.Rejected()) ++f.badRejected, f.vexBadRejected += vex;
      else failures.insert(key + "accepts a (bad) row");
      continue;
    }
    if (ours.Rejected()) {
      // A valid row may be rejected only for one of the deliberate reasons.
      PeerDecoded valid = peer;
      // Marks the peer result valid, so that DeliberateDifference judges a case of ours rejecting
      // a row the vector file calls valid.
      valid.valid = true;
      if (const char* reason = DeliberateDifference(bytes, longMode, ours, valid)) ++f.deliberate[reason];
      else failures.insert(key + "rejects a valid row");
      ++f.validRejected;
      continue;
    }
    if (row.exact) {
      ++f.exactAccepted;
      f.vexExact += vex;
      // An exact row must be consumed completely: our length must equal the number of bytes in the
      // row.
      if (ours.rec.Length == bytes.size()) ++f.exactLengthOk, f.vexExactOk += vex;
      else failures.insert(key + "length " + std::to_string(ours.rec.Length));
    }
    // Rows whose expected text is a "code:" name carry no mnemonic, so they count toward lengths
    // only.
    if (row.expected.rfind("code:", 0) == 0) continue;
    if (ours.Unnamed()) {
      ++f.unnamed;
      continue;
    }
    ++f.named;
    f.vexNamed += vex;
    // Both sides pass through FoldMnemonic, so spelling variants that it folds count as agreement.
    if (FoldMnemonic(ours.mnemonic) == FoldMnemonic(ExpectedMnemonic(row.expected))) ++f.nameAgreed, f.vexNameAgreed += vex;
    else f.nameDifferences.push_back(row.hex + "  expected \"" + row.expected + "\", ours \"" + ours.mnemonic + "\"");
  }
  return f;
}

// Checks all four vector files in one test and prints a column header first, so the per-file lines
// below line up with it.
TEST(DecoderVectors, LengthsValidityAndMnemonicsWithinCoveredSets) {
  std::set<std::string> failures;
  std::printf("%-16s %6s %7s %6s %7s %13s %11s %15s %24s %8s\n", "file", "rows", "outside", "newer", "covered",
              "exact len ok", "bad reject", "valid rejected", "mnemonic ok", "unnamed");
  for (const char* file : {"decoder_32.tsv", "decoder_64.tsv", "intel_32.tsv", "intel_64.tsv"}) {
    Figures f = RunFile(file, failures);
    // A zero row count means the file was not found or had no usable rows, and the assertion stops
    // the test there.
    ASSERT_GT(f.rows, 0) << file << " not found";
    std::printf("%-16s %6d %7d %6d %7d %6d/%-6d %5d/%-5d %15d %6d/%-6d (%6.2f%%) %8d\n", file, f.rows, f.outside,
                f.newer, f.covered, f.exactLengthOk, f.exactAccepted, f.badRejected, f.bad, f.validRejected, f.nameAgreed,
                f.named, f.named ? 100.0 * f.nameAgreed / f.named : 100.0, f.unnamed);
    std::printf("  of which VEX/EVEX: %d covered, exact lengths %d/%d, bad rejected %d/%d, mnemonics %d/%d\n",
                f.vexCovered, f.vexExactOk, f.vexExact, f.vexBadRejected, f.vexBad, f.vexNameAgreed, f.vexNamed);
    for (const auto& [reason, count] : f.deliberate) std::printf("  rejected on purpose: %-60s %d\n", reason.c_str(), count);
    for (const std::string& d : f.nameDifferences) std::printf("  other name: %s\n", d.c_str());
    // Integer form of a 99.5% bound. For example, 2000 named VEX rows need at least 1990
    // agreements. When nothing is named, 0 >= 0 holds.
    EXPECT_GE(f.vexNameAgreed * 1000, f.vexNamed * 995) << file << ": VEX/EVEX mnemonic agreement below 99.5%";
    EXPECT_GE(f.nameAgreed * 1000, f.named * 995) << file << ": mnemonic agreement below 99.5%";
  }
  // Every failure is a known shortfall, and every known shortfall still fails (the list only shrinks).
  std::set<std::string> known = LoadShortfalls();
  // The check runs in both directions, so a new failure and a shortfall that has since passed both
  // fail the test.
  for (const std::string& f : failures) EXPECT_TRUE(known.count(f)) << "new failure: " << f;
  for (const std::string& k : known) EXPECT_TRUE(failures.count(k)) << "fixed, remove from known_shortfalls.txt: " << k;
}

}  // namespace
}  // namespace tarvex::disasmtest
