// Differential test against Zydis: lengths and validity agree within the covered
// instruction sets, on random byte streams and on the code sections of the fixtures.
// Every disagreement is either a deliberate one (with its reason) or a failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include <Zydis/Zydis.h>

#include <set>

#include "DecoderHarness.h"
#include "Samples.h"

namespace tarvex::disasmtest {
namespace {

// Compares this decoder's length and validity with Zydis, reached through PeerDecode, on random
// bytes, random VEX/EVEX encodings, the code sections of PE samples, an exhaustive sweep of
// selected opcode rows, and the instruction starts of real compiled code. CompareAt is the shared
// per-position check. It sets aside positions outside the covered sets, accepts agreement or a
// reason from DeliberateDifference, and records anything else as a failure in a Tally. Tally
// fields are accumulated by the tests and read by Print and ExpectNoFailures. CodeSections reads
// just enough PE structure to extract executable sections, and SweepAndCompare with StartTally
// compares two independent linear sweeps by where their instructions start.
struct Tally {
  int compared = 0, agreed = 0, outside = 0;
  int vexCompared = 0, vexAgreed = 0;  // starts at a C4/C5/62 that opens a VEX/EVEX prefix
  std::map<std::string, int> deliberate;
  std::vector<std::string> failures;

  // Reports agreement as a percentage of compared positions, using 100% when nothing was compared.
  // Deliberate reasons are listed in map order.
  void Print(const char* what) const {
    std::printf("%s: %d compared, %d agreed (%.3f%%), %d outside the covered sets; VEX/EVEX %d compared, %d agreed\n",
                what, compared, agreed, compared ? 100.0 * agreed / compared : 100.0, outside, vexCompared, vexAgreed);
    for (const auto& [reason, count] : deliberate) std::printf("  deliberate: %-60s %d\n", reason.c_str(), count);
  }
};

// Writes bytes as lower-case hex separated by spaces, for example {0x0f, 0x05} as "0f 05". The
// 4-byte buffer fits a space, two digits and the terminator.
std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
    s += b;
  }
  return s;
}

// Same rule as the vector test: skip legacy and, in long mode, REX prefixes, then require C4, C5
// or 62 with a following byte, which must be C0 or above outside 64-bit mode.
bool OpensVex(const std::vector<uint8_t>& bytes, bool longMode) {
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == 0x26 || bytes[i] == 0x2E || bytes[i] == 0x36 || bytes[i] == 0x3E ||
                              bytes[i] == 0x64 || bytes[i] == 0x65 || bytes[i] == 0x66 || bytes[i] == 0x67 ||
                              bytes[i] == 0xF0 || bytes[i] == 0xF2 || bytes[i] == 0xF3 || (longMode && (bytes[i] & 0xF0) == 0x40)))
    ++i;
  if (i + 1 >= bytes.size() || (bytes[i] != 0xC4 && bytes[i] != 0xC5 && bytes[i] != 0x62)) return false;
  return longMode || bytes[i + 1] >= 0xC0;
}

// Compares one position; returns our length (0 when rejected).
uint32_t CompareAt(const uint8_t* p, size_t available, bool longMode, Tally& t) {
  // x86 instructions are at most 15 bytes long, so neither decoder is shown more than that.
  size_t n = std::min<size_t>(available, 15);
  std::vector<uint8_t> bytes(p, p + n);
  Decoded ours = Decode(bytes, {longMode ? uint32_t{OptLongMode} : 0u});
  PeerDecoded peer = PeerDecode(p, n, longMode);
  // Outside positions still return our length, so a caller sweeping the bytes keeps advancing by
  // our decoding.
  if ((peer.valid && !peer.covered) || OutsideCoveredSets(bytes, longMode)) {
    ++t.outside;
    return ours.Rejected() ? 0 : ours.rec.Length;
  }
  ++t.compared;
  // Agreement means both sides accept with the same length, or both sides reject.
  bool agree = peer.valid ? (!ours.Rejected() && ours.rec.Length == static_cast<uint32_t>(peer.length))
                          : ours.Rejected();
  bool vex = OpensVex(bytes, longMode);
  t.vexCompared += vex;
  if (agree) {
    ++t.agreed;
    t.vexAgreed += vex;
  } else if (const char* reason = DeliberateDifference(bytes, longMode, ours, peer)) {
    ++t.deliberate[reason];
  } else {
    // Shows the bytes of the peer's instruction, or up to 8 bytes when the peer rejects them.
    size_t shown = peer.valid ? static_cast<size_t>(peer.length) : std::min<size_t>(n, 8);
    t.failures.push_back(std::string(longMode ? "64 " : "32 ") + Hex(p, shown) + " | ours " +
                         std::to_string(ours.rec.Length) + " " + ours.mnemonic + " " + ours.operands + " | zydis " +
                         (peer.valid ? std::to_string(peer.length) + " " + peer.mnemonic : "invalid"));
  }
  return ours.Rejected() ? 0 : ours.rec.Length;
}

void ExpectNoFailures(const Tally& t) {
  // The streamed message is evaluated only when the expectation fails, so front() is read only
  // from a non-empty list.
  EXPECT_TRUE(t.failures.empty()) << t.failures.size() << " unexplained disagreements, first: " << t.failures.front();
  // Prints at most 40 disagreements, to keep the log usable.
  for (size_t i = 0; i < t.failures.size() && i < 40; ++i) std::printf("  disagreement: %s\n", t.failures[i].c_str());
}

TEST(ZydisDifferential, RandomByteStreams) {
  for (bool longMode : {false, true}) {
    // Fixed seeds (32 and 64) make each mode's stream the same on every run.
    std::mt19937 random(longMode ? 64 : 32);
    std::vector<uint8_t> stream(400000);
    for (uint8_t& b : stream) b = static_cast<uint8_t>(random());
    Tally t;
    // Compares at every byte offset rather than along a sweep, so each start shares most of its
    // bytes with its neighbours.
    for (size_t pos = 0; pos < stream.size(); ++pos) CompareAt(&stream[pos], stream.size() - pos, longMode, t);
    t.Print(longMode ? "random, 64-bit" : "random, 32-bit");
    EXPECT_GT(t.compared, 100000);
    ExpectNoFailures(t);
  }
}

// Random VEX/EVEX encodings: the escape byte, prefix fields biased toward the defined maps,
// then random opcode, ModRM, SIB, displacement and immediate bytes.
TEST(ZydisDifferential, RandomVexAndEvex) {
  for (bool longMode : {false, true}) {
    std::mt19937 random(longMode ? 6464 : 3232);
    Tally t;
    for (int i = 0; i < 300000; ++i) {
      uint8_t b[15];
      for (uint8_t& x : b) x = static_cast<uint8_t>(random());
      size_t at = 0;
      // One case in eight puts a 67 or 2E prefix before the escape byte.
      if (random() % 8 == 0) b[at++] = (random() & 1) ? 0x67 : 0x2E;
      int kind = static_cast<int>(random() % 3);
      b[at] = kind == 0 ? 0xC5 : kind == 1 ? 0xC4 : 0x62;
      uint32_t bias = random() % 4;
      // Outside 64-bit mode the byte after the escape is forced to C0 or above, so the escape is
      // read as VEX/EVEX rather than LES, LDS or BOUND.
      if (!longMode) b[at + 1] |= 0xC0;
      // For C4, three times in four, the top three bits are kept and the low bits become map 1, 2
      // or 3.
      if (kind == 1 && bias) b[at + 1] = static_cast<uint8_t>((b[at + 1] & 0xE0) | (1 + random() % 3));
      if (kind == 2 && bias) {
        static constexpr uint8_t kMaps[5] = {1, 2, 3, 5, 6};
        // For 62, three times in four, the upper nibble is kept and the low nibble takes a map
        // from kMaps.
        b[at + 1] = static_cast<uint8_t>((b[at + 1] & 0xF0) | kMaps[random() % 5]);
        // Sets bit 2 of the second EVEX payload byte, which EVEX requires to be 1.
        b[at + 2] |= 0x04;
        if (!longMode) b[at + 3] |= 0x08;
      }
      CompareAt(b, sizeof b, longMode, t);
    }
    t.Print(longMode ? "random VEX/EVEX, 64-bit" : "random VEX/EVEX, 32-bit");
    // Most of the 300000 starts must open a VEX/EVEX prefix, otherwise the generator has stopped
    // producing what this test is for.
    EXPECT_GT(t.vexCompared, 200000);
    ExpectNoFailures(t);
  }
}

// The executable sections of a PE file, read with just enough of the format.
struct CodeSection {
  // Raw file bytes of one executable section. is64 is set from the file's machine field.
  std::vector<uint8_t> bytes;
  bool is64 = false;
};

// The bounds check tests off first, so f.size() - off cannot wrap. A read that runs past the end
// returns false and leaves out unchanged.
template <typename T>
bool ReadAt(const std::vector<uint8_t>& f, uint64_t off, T& out) {
  if (off > f.size() || f.size() - off < sizeof(T)) return false;
  std::memcpy(&out, f.data() + off, sizeof(T));
  return true;
}

// Reads the PE header offset at 0x3C and checks the "PE\0\0" signature. It takes the machine,
// section count and optional header size from the file header, then walks the 40-byte section
// table entries that follow. Only sections flagged executable (0x20000000) are kept, each capped
// at limit bytes (1 MiB by default), with at most 96 entries read. An unreadable or non-PE file
// yields no sections.
std::vector<CodeSection> CodeSections(const std::string& path, uint64_t limit = 1 << 20) {
  std::vector<CodeSection> out;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint32_t peOffset = 0, signature = 0;
  uint16_t machine = 0, count = 0, optionalSize = 0;
  if (!ReadAt(f, 0x3C, peOffset) || !ReadAt(f, peOffset, signature) || signature != 0x4550) return out;
  if (!ReadAt(f, peOffset + 4, machine) || !ReadAt(f, peOffset + 6, count) || !ReadAt(f, peOffset + 20, optionalSize))
    return out;
  uint64_t table = uint64_t{peOffset} + 24 + optionalSize;
  for (uint16_t i = 0; i < count && i < 96; ++i) {
    uint32_t rawSize = 0, rawOffset = 0, flags = 0;
    uint64_t at = table + i * 40ull;
    if (!ReadAt(f, at + 16, rawSize) || !ReadAt(f, at + 20, rawOffset) || !ReadAt(f, at + 36, flags)) break;
    if (!(flags & 0x20000000) || rawOffset >= f.size()) continue;
    // Clamps the section to what the file holds and to limit, so a raw size larger than the file
    // cannot read past its end.
    uint64_t size = std::min<uint64_t>(std::min<uint64_t>(rawSize, f.size() - rawOffset), limit);
    // Machine 0x8664 is x64, and any other machine value is decoded in 32-bit mode.
    out.push_back({std::vector<uint8_t>(f.begin() + rawOffset, f.begin() + static_cast<long>(rawOffset + size)),
                   machine == 0x8664});
  }
  return out;
}

// MSVC-built x64 code with AVX/AVX2 routines, swept linearly as the listing does.
TEST(ZydisDifferential, MsvcX64Samples) {
  for (const char* sample : {"electron-winstaller/vendor/7z-x64.dll", "vscode-vsce-sign-win32-x64/bin/vsce-sign.exe"}) {
    Tally t;
    // ~0ull removes the size cap, so whole sections are swept.
    for (const CodeSection& s : CodeSections(test::SamplePath(sample), ~0ull)) {
      for (size_t pos = 0; pos < s.bytes.size();) {
        uint32_t length = CompareAt(&s.bytes[pos], s.bytes.size() - pos, s.is64, t);
        // A rejected position advances by one byte, as a listing would do.
        pos += length ? length : 1;
      }
    }
    t.Print(sample);
    EXPECT_GT(t.compared, 10000);
    // Deliberate differences are printed with their reasons; the agreement itself must
    // reach 99.95% of the starts.
    EXPECT_GE(t.agreed * 10000.0, t.compared * 9995.0) << sample;
    ExpectNoFailures(t);
  }
}

TEST(ZydisDifferential, FixtureCodeSections) {
  // Collects sample64.dll plus every regular file in the shared corkami-pe directory. Files
  // without executable sections simply contribute nothing.
  std::vector<std::string> files = {std::string(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll"};
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TARVEX_SHARED_ROOT) + "/corkami-pe"))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  Tally t;
  int sections = 0;
  for (const std::string& file : files) {
    for (const CodeSection& s : CodeSections(file)) {
      ++sections;
      // A linear sweep as the listings do it, compared at every instruction start.
      for (size_t pos = 0; pos < s.bytes.size();) {
        uint32_t length = CompareAt(&s.bytes[pos], s.bytes.size() - pos, s.is64, t);
        pos += length ? length : 1;
      }
    }
  }
  t.Print("fixture code sections");
  // Requires more than 50 sections in total, so that a missing fixture directory cannot pass
  // silently.
  EXPECT_GT(sections, 50);
  ExpectNoFailures(t);
}

// The new rows in full: the 0F 38 and 0F 3A maps (each opcode with a register and a memory
// operand) and the groups and rows that gained members (every ModRM byte), under each
// mandatory prefix, with and without REX.W, in both modes. Within the covered sets
// validity, length and name agree with Zydis, and what is accepted is described.
TEST(ZydisDifferential, NewRowsInFull) {
  // Builds 512 three-byte opcodes from the 0F 38 and 0F 3A maps, ten 0F rows and the C6 and C7
  // groups. Each is tried under no prefix, 66, F3 and F2, with and without REX.W, in both modes.
  std::vector<std::vector<uint8_t>> opcodes;
  for (uint8_t map : {0x38, 0x3A})
    for (int op = 0; op < 256; ++op) opcodes.push_back({0x0F, map, static_cast<uint8_t>(op)});
  for (uint8_t op : {0x01, 0x09, 0x0D, 0x18, 0x1E, 0xAE, 0xB8, 0xBC, 0xBD, 0xC7}) opcodes.push_back({0x0F, op});
  opcodes.push_back({0xC6});
  opcodes.push_back({0xC7});
  int compared = 0, accepted = 0;
  std::vector<std::string> failures;
  for (bool longMode : {false, true})
    for (const std::vector<uint8_t>& opcode : opcodes)
      for (uint8_t prefix : {0x00, 0x66, 0xF3, 0xF2})
        for (uint8_t rex : {0x00, 0x48})
          for (int modrm = 0; modrm < 256; ++modrm) {
            // REX 48 is an instruction byte (dec eax) outside 64-bit mode, so that combination is
            // skipped.
            if (rex && !longMode) continue;
            // The maps: one register and one memory form; the rest: every ModRM byte.
            if (opcode.size() == 3 && modrm != 0xC1 && modrm != 0x44) continue;
            std::vector<uint8_t> bytes;
            if (prefix) bytes.push_back(prefix);
            if (rex) bytes.push_back(rex);
            bytes.insert(bytes.end(), opcode.begin(), opcode.end());
            bytes.push_back(static_cast<uint8_t>(modrm));
            // The same seven bytes follow every ModRM byte, so any SIB, displacement or immediate
            // the form needs is present.
            bytes.insert(bytes.end(), {0x24, 0x08, 0x01, 0x02, 0x03, 0x04, 0x05});  // SIB, displacement, immediate
            Decoded ours = Decode(bytes, {longMode ? uint32_t{OptLongMode} : 0u});
            PeerDecoded peer = PeerDecode(bytes.data(), bytes.size(), longMode);
            if (peer.valid && !peer.covered) continue;
            ++compared;
            // Names the case by the peer's instruction bytes, or by the first six bytes when the
            // peer rejects it.
            std::string where = std::string(longMode ? "64 " : "32 ") + Hex(bytes.data(), peer.valid ? peer.length : 6);
            // When Zydis rejects, ours must reject too, unless DeliberateDifference explains the
            // acceptance.
            if (!peer.valid) {
              if (!ours.Rejected() && !DeliberateDifference(bytes, longMode, ours, peer))
                failures.push_back(where + " | ours " + ours.mnemonic + ", Zydis invalid");
              continue;
            }
            // When Zydis accepts, ours must accept with the same length and the same folded
            // mnemonic.
            if (ours.Rejected() || ours.rec.Length != static_cast<uint32_t>(peer.length) ||
                FoldMnemonic(ours.mnemonic) != FoldMnemonic(peer.mnemonic)) {
              failures.push_back(where + " | ours " + std::to_string(ours.rec.Length) + " " + ours.mnemonic + ", Zydis " +
                                 std::to_string(peer.length) + " " + peer.mnemonic);
              continue;
            }
            ++accepted;
            // Every instruction that both decoders accept must also carry a non-empty description.
            if (!ours.rec.Description || !*ours.rec.Description) failures.push_back(where + " | no description");
          }
  std::printf("new rows: %d compared, %d accepted by both\n", compared, accepted);
  for (size_t i = 0; i < failures.size() && i < 60; ++i) std::printf("  disagreement: %s\n", failures[i].c_str());
  EXPECT_TRUE(failures.empty()) << failures.size() << " disagreements";
  EXPECT_GT(accepted, 5000);
}

// Real compiler output: each side sweeps the code sections on its own, as a listing does,
// and the instruction starts are compared. Every start of Zydis's sweep that ours does not
// share is put in a class with its reason.
struct StartTally {
  // peerStarts counts Zydis's instruction starts. shared counts those where ours also starts and
  // agrees.
  uint64_t peerStarts = 0, shared = 0;
  std::map<std::string, std::pair<int, std::string>> classes;  // class -> count, first example

  // Keeps the example from the first time a class is added, so later examples do not replace it.
  void Add(const std::string& what, const std::string& example) {
    auto& c = classes[what];
    if (c.first++ == 0) c.second = example;
  }
};

// Picks the first matching explanation: outside the covered sets, a peer instruction outside them,
// a deliberate reason, our rejection, and finally a length mismatch.
std::string DifferenceClass(const uint8_t* p, size_t n, bool longMode, const Decoded& ours, const PeerDecoded& peer) {
  std::vector<uint8_t> bytes(p, p + n);
  if (const char* outside = OutsideCoveredSets(bytes, longMode)) return std::string(outside) + " (decoded on the VEX/EVEX branch)";
  if (peer.valid && !peer.covered) return "peer instruction outside the covered sets: " + peer.mnemonic;
  if (const char* reason = DeliberateDifference(bytes, longMode, ours, peer)) return reason;
  if (ours.Rejected()) return "rejected by ours, " + peer.mnemonic + " for Zydis";
  return "length " + std::to_string(ours.rec.Length) + " for ours (" + ours.mnemonic + "), " + std::to_string(peer.length) +
         " for Zydis (" + peer.mnemonic + ")";
}

// Sweeps the section twice. Our sweep only marks the offsets where ours starts an instruction. The
// peer's sweep then classifies each of its starts by whether ours starts there too and agrees.
void SweepAndCompare(const CodeSection& s, StartTally& t) {
  const bool longMode = s.is64;
  std::vector<uint8_t> ourStart(s.bytes.size(), 0);
  for (size_t pos = 0; pos < s.bytes.size();) {
    size_t n = std::min<size_t>(s.bytes.size() - pos, 15);
    Decoded ours = Decode(std::vector<uint8_t>(&s.bytes[pos], &s.bytes[pos] + n), {longMode ? uint32_t{OptLongMode} : 0u, 0, 0, 3});
    ourStart[pos] = 1;
    // Advances one byte on a rejection, otherwise by our length. Once the two sweeps split, their
    // starts can stay out of step.
    pos += ours.Rejected() ? 1 : ours.rec.Length;
  }
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, longMode ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LONG_COMPAT_32,
                   longMode ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
  for (size_t pos = 0; pos < s.bytes.size();) {
    size_t n = std::min<size_t>(s.bytes.size() - pos, 15);
    PeerDecoded peer = PeerDecode(&s.bytes[pos], n, longMode);
    ++t.peerStarts;
    // Where both sweeps start, ours is decoded again with the default options and judged by the
    // same agreement rule as CompareAt.
    if (ourStart[pos]) {
      Decoded ours = Decode(std::vector<uint8_t>(&s.bytes[pos], &s.bytes[pos] + n), {longMode ? uint32_t{OptLongMode} : 0u});
      bool same = peer.valid ? !ours.Rejected() && ours.rec.Length == static_cast<uint32_t>(peer.length) : ours.Rejected();
      if (same) ++t.shared;
      else t.Add(DifferenceClass(&s.bytes[pos], n, longMode, ours, peer), Hex(&s.bytes[pos], peer.valid ? peer.length : n));
    } else {
      t.Add("not a start of ours: inside an instruction of ours begun after a difference above", Hex(&s.bytes[pos], peer.valid ? peer.length : 1));
    }
    // The peer's sweep also advances one byte over an invalid position.
    pos += peer.valid ? peer.length : 1;
  }
}

TEST(ZydisDifferential, RealCodeInstructionStarts) {
  std::vector<std::string> files;
  // Adds mingw-w64 DLLs from these directories when they exist, so the file list depends on the
  // machine running the test.
  for (const char* dir : {"/usr/lib/gcc/x86_64-w64-mingw32", "/usr/x86_64-w64-mingw32/lib"}) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.is_regular_file() && e.path().extension() == ".dll") files.push_back(e.path().string());
  }
  for (const char* sample : {"electron-winstaller/vendor/7z-x64.dll", "electron-winstaller/vendor/7z-x64.exe",
                             "vscode-vsce-sign-win32-x64/bin/vsce-sign.exe", "7zip-bin/win/x64/7za.exe",
                             "7zip-bin/win/ia32/7za.exe", "electron-winstaller/vendor/signtool.exe",
                             "electron-winstaller/vendor/WriteZipToSetup.exe"})
    files.push_back(tarvex::test::SamplePath(sample));
  // Sorting and then removing duplicates ensures that no file is counted twice.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  StartTally all;
  for (const std::string& file : files) {
    StartTally t;
    for (const CodeSection& s : CodeSections(file)) SweepAndCompare(s, t);
    const std::filesystem::path path(file);
    std::printf("%-40s %9llu starts, %9llu shared (%7.3f%%)\n",
                (path.parent_path().filename() / path.filename()).string().c_str(),
                static_cast<unsigned long long>(t.peerStarts), static_cast<unsigned long long>(t.shared),
                t.peerStarts ? 100.0 * t.shared / t.peerStarts : 100.0);
    all.peerStarts += t.peerStarts;
    all.shared += t.shared;
    // Merges each file's classes into the total, keeping the first example seen for each class.
    for (const auto& [what, c] : t.classes) {
      auto& a = all.classes[what];
      if (a.first == 0) a.second = c.second;
      a.first += c.first;
    }
  }
  std::printf("all: %llu starts of Zydis, %llu shared (%.3f%%)\n", static_cast<unsigned long long>(all.peerStarts),
              static_cast<unsigned long long>(all.shared), all.peerStarts ? 100.0 * all.shared / all.peerStarts : 100.0);
  for (const auto& [what, c] : all.classes) std::printf("  %7d  %-90s e.g. %s\n", c.first, what.c_str(), c.second.c_str());
  // More than a million Zydis starts are required overall, so the comparison cannot pass on a
  // small sample.
  EXPECT_GT(all.peerStarts, 1000000u);
  // Only the VEX/EVEX forms (decoded on their own branch) and what they desynchronise may differ.
  uint64_t explained = 0;
  // Classes that mention VEX, starts lost after a desynchronisation, and peer instructions outside
  // the covered sets count as explained.
  for (const auto& [what, c] : all.classes)
    if (what.find("VEX") != std::string::npos || what.rfind("not a start of ours", 0) == 0 ||
        what.rfind("peer instruction outside", 0) == 0)
      explained += c.first;
  // Shared starts plus explained ones must reach 99.95% of the peer's starts, using integer
  // division: one million starts need at least 999500.
  EXPECT_GE(all.shared + explained, all.peerStarts * 9995 / 10000);
}

}  // namespace
}  // namespace tarvex::disasmtest
