/*
 * Test-side access to the decoder plus an independent oracle. Decode copies the bytes into an
 * exactly sized buffer, fills a DecodedInstruction from a Request and calls the bounded entry; it
 * returns the record, the success flag and the texts. LoadVectors reads the tab-separated vector
 * rows. PeerDecode runs Zydis on the same bytes and marks whether the result lies in the sets this
 * decoder covers. OutsideCoveredSets and DeliberateDifference both use ScanPrefixes to name, from
 * the bytes, the known reasons the two decoders may disagree. FoldMnemonic brings spellings from
 * both sides to one form before they are compared.
 */
#include "DecoderHarness.h"

#include <Zydis/Zydis.h>

#include <cctype>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "common/Corvane.h"

namespace tarvex::disasmtest {

DecodeFn Ordinal22() { return CorvaneFn<DecodeFn>(CvOrdDecodeInstruction); }
// Ordinal38's signature adds a 64-bit byte count before the two 32-bit words, which Decode fills
// with the address halves.
DecodeBoundedFn Ordinal38() { return CorvaneFn<DecodeBoundedFn>(CvOrdDecodeInstructionBounded); }

// Tokens are split on whitespace and read in base 16. A token strtoul cannot read becomes 0, and
// values above FF keep only their low byte. For example, "8b 45 08" gives {0x8b, 0x45, 0x08}.
std::vector<uint8_t> ParseHex(const std::string& hex) {
  std::vector<uint8_t> out;
  std::istringstream in(hex);
  std::string token;
  while (in >> token) out.push_back(static_cast<uint8_t>(std::strtoul(token.c_str(), nullptr, 16)));
  return out;
}

// Removes trailing spaces only, so a padded mnemonic compares equal to the plain name.
static std::string TrimRight(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The record starts zeroed, with only Size, Mode, HexStyle and Options set from the request. Both
// text buffers start zeroed, so they stay NUL-terminated even if nothing is written to them.
Decoded Decode(const std::vector<uint8_t>& bytes, const Request& req) {
  Decoded d;
  d.rec.Size = req.size;
  d.rec.Mode = req.mode;
  d.rec.HexStyle = req.hexStyle;
  d.rec.Options = req.options;
  char mnemonic[DECODE_TEXT_BUFFER_SIZE] = {};
  char operands[DECODE_TEXT_BUFFER_SIZE] = {};
  // An exactly sized heap copy, so that a read past the end is a sanitizer report.
  std::vector<uint8_t> copy(bytes);
  // An empty input passes null with length 0. The 64-bit address is split into halves: 0x140001000
  // gives a low word of 0x40001000 and a high word of 1. Any nonzero return counts as success.
  d.result = Ordinal38()(copy.empty() ? nullptr : copy.data(), copy.size(), static_cast<uint32_t>(req.address),
                         static_cast<uint32_t>(req.address >> 32), &d.rec, mnemonic, operands) != 0;
  d.mnemonic = TrimRight(mnemonic);
  d.operands = operands;
  return d;
}

Decoded DecodeHex(const std::string& hex, const Request& req) { return Decode(ParseHex(hex), req); }

// "suite:file:Option" has two colons and "suite:file" has one, so only the first counts.
bool VectorRow::HasOption() const { return std::count(source.begin(), source.end(), ':') >= 2; }

// The first line is dropped as the header. A missing file yields an empty vector, because the
// first getline already fails.
std::vector<VectorRow> LoadVectors(const std::string& name) {
  std::vector<VectorRow> rows;
  std::ifstream in(std::string(TARVEX_SHARED_ROOT) + "/x86-decoder-vectors/" + name);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    if (f.size() < 6) continue;
    VectorRow r;
    r.hex = f[0];
    // A non-numeric mode becomes 0. The ip column f[4] is read but not stored.
    r.mode = std::atoi(f[1].c_str());
    r.expected = f[2];
    r.source = f[3];
    r.exact = f[5] == "1";
    rows.push_back(r);
  }
  return rows;
}

namespace {

// The VEX/EVEX families the decoder covers; the Xeon Phi sets (ER, PF, 4FMAPS, 4VNNIW),
// VP2INTERSECT, AMX and XOP/FMA4 stay outside.
bool VexCovered(const ZydisDecodedInstruction& ins) {
  // The extension decides first. Only AVX512EVEX also looks at isa_set, to leave out the listed
  // sets. This is reached only for VEX and EVEX encodings.
  switch (ins.meta.isa_ext) {
    case ZYDIS_ISA_EXT_AVX: case ZYDIS_ISA_EXT_AVX2: case ZYDIS_ISA_EXT_AVX2GATHER: case ZYDIS_ISA_EXT_AVXAES:
    case ZYDIS_ISA_EXT_AVX_VNNI: case ZYDIS_ISA_EXT_F16C: case ZYDIS_ISA_EXT_FMA: case ZYDIS_ISA_EXT_BMI1:
    case ZYDIS_ISA_EXT_BMI2: case ZYDIS_ISA_EXT_VAES: case ZYDIS_ISA_EXT_VPCLMULQDQ: case ZYDIS_ISA_EXT_GFNI:
    case ZYDIS_ISA_EXT_AVX512VEX:
      return true;
    case ZYDIS_ISA_EXT_AVX512EVEX:
      switch (ins.meta.isa_set) {
        case ZYDIS_ISA_SET_AVX512ER_512: case ZYDIS_ISA_SET_AVX512ER_SCALAR: case ZYDIS_ISA_SET_AVX512PF_512:
        case ZYDIS_ISA_SET_AVX512_4FMAPS_512: case ZYDIS_ISA_SET_AVX512_4FMAPS_SCALAR: case ZYDIS_ISA_SET_AVX512_4VNNIW_512:
        case ZYDIS_ISA_SET_AVX512_VP2INTERSECT_128: case ZYDIS_ISA_SET_AVX512_VP2INTERSECT_256:
        case ZYDIS_ISA_SET_AVX512_VP2INTERSECT_512:
          return false;
        default:
          return true;
      }
    default:
      return false;
  }
}

}  // namespace

// Long mode selects 64-bit machine and stack width; otherwise 32-bit compatibility mode is used,
// and 16-bit is never tried. On a decode failure the default is returned: valid and covered false,
// length 0.
PeerDecoded PeerDecode(const uint8_t* bytes, size_t size, bool longMode) {
  PeerDecoded p;
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, longMode ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LONG_COMPAT_32,
                   longMode ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
  ZydisDecoderContext context;
  ZydisDecodedInstruction ins;
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, bytes, size, &ins))) return p;
  p.valid = true;
  p.length = ins.length;
  p.mnemonic = ZydisMnemonicGetString(ins.mnemonic);
  // Legacy-encoded instructions are covered when their extension is on this list. The VEX/EVEX
  // check below overrides the verdict.
  switch (ins.meta.isa_ext) {
    case ZYDIS_ISA_EXT_BASE:
    case ZYDIS_ISA_EXT_LONGMODE:
    case ZYDIS_ISA_EXT_X87:
    case ZYDIS_ISA_EXT_MMX:
    case ZYDIS_ISA_EXT_SSE:
    case ZYDIS_ISA_EXT_SSE2:
    case ZYDIS_ISA_EXT_SSE3:
    case ZYDIS_ISA_EXT_AMD3DNOW:
    case ZYDIS_ISA_EXT_AMD3DNOW_PREFETCH:
    case ZYDIS_ISA_EXT_VTX:
    case ZYDIS_ISA_EXT_PAUSE:
    case ZYDIS_ISA_EXT_MONITOR:
    case ZYDIS_ISA_EXT_RDTSCP:
    case ZYDIS_ISA_EXT_CLFSH:
    // The 0F 38 / 0F 3A maps and the later legacy-encoded extensions.
    case ZYDIS_ISA_EXT_SSSE3:
    case ZYDIS_ISA_EXT_SSE4:
    case ZYDIS_ISA_EXT_AES:
    case ZYDIS_ISA_EXT_PCLMULQDQ:
    case ZYDIS_ISA_EXT_SHA:
    case ZYDIS_ISA_EXT_GFNI:
    case ZYDIS_ISA_EXT_MOVBE:
    case ZYDIS_ISA_EXT_ADOX_ADCX:
    case ZYDIS_ISA_EXT_LZCNT:
    case ZYDIS_ISA_EXT_BMI1:  // only tzcnt is not VEX-encoded
    case ZYDIS_ISA_EXT_RDRAND:
    case ZYDIS_ISA_EXT_RDSEED:
    case ZYDIS_ISA_EXT_RDPID:
    case ZYDIS_ISA_EXT_RDWRFSGS:
    case ZYDIS_ISA_EXT_XSAVE:
    case ZYDIS_ISA_EXT_XSAVEC:
    case ZYDIS_ISA_EXT_XSAVEOPT:
    case ZYDIS_ISA_EXT_XSAVES:
    case ZYDIS_ISA_EXT_CLFLUSHOPT:
    case ZYDIS_ISA_EXT_CLWB:
    case ZYDIS_ISA_EXT_SMAP:
    case ZYDIS_ISA_EXT_SGX:
    case ZYDIS_ISA_EXT_SGX_ENCLV:
    case ZYDIS_ISA_EXT_RTM:
    case ZYDIS_ISA_EXT_PKU:
    case ZYDIS_ISA_EXT_SERIALIZE:
    case ZYDIS_ISA_EXT_INVPCID:
    case ZYDIS_ISA_EXT_SVM:
    case ZYDIS_ISA_EXT_VMFUNC:
    case ZYDIS_ISA_EXT_WAITPKG:
    case ZYDIS_ISA_EXT_MONITORX:
    case ZYDIS_ISA_EXT_CLZERO:
    case ZYDIS_ISA_EXT_RDPRU:
    case ZYDIS_ISA_EXT_PCONFIG:
      p.covered = true;
      break;
    case ZYDIS_ISA_EXT_CET:  // of the shadow-stack extension only the branch markers
      p.covered = ins.mnemonic == ZYDIS_MNEMONIC_ENDBR32 || ins.mnemonic == ZYDIS_MNEMONIC_ENDBR64;
      break;
    default:
      p.covered = false;
  }
  // For example, a VEX-encoded BMI1 andn is judged by VexCovered, while legacy BMI1 tzcnt is
  // judged by the list above.
  if (ins.encoding == ZYDIS_INSTRUCTION_ENCODING_VEX || ins.encoding == ZYDIS_INSTRUCTION_ENCODING_EVEX)
    p.covered = VexCovered(ins);
  return p;
}

namespace {

bool IsLegacyPrefix(uint8_t b) {
  switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: case 0x66: case 0x67: case 0xF0: case 0xF2:
    case 0xF3:
      return true;
    default:
      return false;
  }
}

// Where the opcode starts after the prefix run, and whether two REX bytes stand in a row.
struct PrefixScan {
  size_t opcode = 0;
  bool doubleRex = false;
};

// Steps over legacy prefixes, and over REX bytes 40 to 4F in long mode only, because in 32-bit
// code those are inc/dec opcodes. opcode equals the size when every byte is a prefix. "48 48 90"
// sets doubleRex; "48 66 48 90" does not, because the 66 resets lastRex.
PrefixScan ScanPrefixes(const std::vector<uint8_t>& bytes, bool longMode) {
  PrefixScan s;
  bool lastRex = false;
  for (; s.opcode < bytes.size(); ++s.opcode) {
    uint8_t b = bytes[s.opcode];
    bool rex = longMode && (b & 0xF0) == 0x40;
    if (!rex && !IsLegacyPrefix(b)) break;
    if (rex && lastRex) s.doubleRex = true;
    lastRex = rex;
  }
  return s;
}

// VEX extensions after the covered families (AVX-VNNI-INT8/INT16, AVX-IFMA, AVX-NE-CONVERT,
// SHA512, SM3, SM4, CMPccXADD, AMX), by map, opcode and mandatory prefix.
const char* LaterVexExtension(const std::vector<uint8_t>& bytes, size_t at) {
  // The caller guarantees at+3 is in range. C5 implies map 1 and has pp in the byte after it. C4
  // has the map in the low five bits of the next byte and pp in the one after. C5 can therefore
  // never match below. Example: "c4 e2 79 92" gives map 2, pp 1, opcode 92, which is not listed,
  // so the result is null.
  int map = 1, pp, opcode;
  if (bytes[at] == 0xC5) {
    pp = bytes[at + 1] & 3;
    opcode = bytes[at + 2];
  } else {
    map = bytes[at + 1] & 0x1F;
    pp = bytes[at + 2] & 3;
    opcode = bytes[at + 3];
  }
  if (map == 2) {
    if ((opcode >= 0x50 && opcode <= 0x53 && pp != 1) || opcode == 0xD2 || opcode == 0xD3 || opcode == 0xDA ||
        opcode == 0xB4 || opcode == 0xB5 || opcode == 0xB0 || opcode == 0xB1 || (opcode == 0x72 && pp >= 2) ||
        (opcode >= 0xCB && opcode <= 0xCD && pp == 3) || (opcode >= 0xE0 && pp == 1 && opcode <= 0xEF) ||
        opcode == 0x49 || opcode == 0x4B || opcode == 0x5C || opcode == 0x5E || opcode == 0x6C)
      return "VEX extensions after AVX2 (VNNI-INT8/16, IFMA, NE-CONVERT, SHA512, SM3, SM4, CMPccXADD, AMX)";
  }
  if (map == 3 && opcode == 0xDE) return "VEX extensions after AVX2 (VNNI-INT8/16, IFMA, NE-CONVERT, SHA512, SM3, SM4, CMPccXADD, AMX)";
  return nullptr;
}

}  // namespace

const char* OutsideCoveredSets(const std::vector<uint8_t>& bytes, bool longMode) {
  PrefixScan s = ScanPrefixes(bytes, longMode);
  // Needs the opcode plus one more byte; shorter input is never flagged.
  if (s.opcode + 1 >= bytes.size()) return nullptr;
  uint8_t op = bytes[s.opcode], next = bytes[s.opcode + 1];
  bool modIsRegister = (next & 0xC0) == 0xC0;
  // In 32-bit code 62, C4 and C5 are EVEX/VEX only when the next byte has mod 11; otherwise they
  // are bound, les and lds. These checks test the low three bits after 62.
  if (op == 0x62 && (longMode || modIsRegister) && ((next & 7) == 4 || (next & 7) == 7)) return "EVEX maps 4 and 7 (APX, later)";
  // Flags bit 3 of the first byte after 62 set, or bit 2 of the second clear.
  if (op == 0x62 && longMode && s.opcode + 2 < bytes.size() && ((next & 0x08) || !(bytes[s.opcode + 2] & 0x04)))
    return "EVEX with APX register bits";
  if ((op == 0xC4 || op == 0xC5) && (longMode || modIsRegister) && s.opcode + 3 < bytes.size()) {
    if (const char* later = LaterVexExtension(bytes, s.opcode)) return later;
  }
  // Below 8 in those five bits, 8F stays the ordinary pop r/m form.
  if (op == 0x8F && (next & 0x1F) >= 8) return "XOP";
  if (op == 0xD5 && longMode) return "REX2";
  if (op == 0x0F && (next == 0xA6 || next == 0xA7)) return "VIA PadLock";
  // Tests the reg field (bits 3 to 5) of the ModRM after 0F 00; "0f 00 f0" has reg 6.
  if (op == 0x0F && next == 0x00 && s.opcode + 2 < bytes.size() && ((bytes[s.opcode + 2] >> 3) & 7) >= 6)
    return "group 6 /6 and /7 (lkgs and later)";
  return nullptr;
}

const char* DeliberateDifference(const std::vector<uint8_t>& bytes, bool longMode, const Decoded& ours,
                                 const PeerDecoded& peer) {
  // There are two directions. When ours accepts and the peer rejects, only the two 0F families
  // below are excused. When ours rejects and the peer accepts, only double REX and the listed
  // single-byte rows are excused. When both sides agree, the result is null.
  PrefixScan s = ScanPrefixes(bytes, longMode);
  if (!ours.Rejected() && !peer.valid) {
    if (s.opcode + 1 < bytes.size() && bytes[s.opcode] == 0x0F && (bytes[s.opcode + 1] == 0x1A || bytes[s.opcode + 1] == 0x1B))
      return "0F 1A/1B are hint no-ops with a ModRM operand (MPX forms only on MPX processors)";
    if (s.opcode + 2 < bytes.size() && bytes[s.opcode] == 0x0F && bytes[s.opcode + 1] == 0x01 &&
        (bytes[s.opcode + 2] == 0xC6 || bytes[s.opcode + 2] == 0xCA))
      return "WRMSRNS, MSRLIST and FRED (0F 01 C6, F2/F3 0F 01 C6 and CA) are newer than Zydis 4";
    return nullptr;
  }
  if (!ours.Rejected() || !peer.valid) return nullptr;
  if (s.doubleRex) return "two REX bytes in a row are rejected";
  // Checks the first byte after the prefixes, for any mode. For example, "82 c0 01" is rejected by
  // ours with status 2.
  if (s.opcode < bytes.size()) {
    switch (bytes[s.opcode]) {
      case 0x82: case 0x9A: case 0xD6: case 0xEA: case 0xF1:
        return "82, 9A, D6, EA and F1 are invalid rows";
      default:
        break;
    }
  }
  return nullptr;
}

// Lower-cases the name and keeps the text after its last space: "REP MOVSB" becomes "movsb", and
// the stem rule then gives "movs".
std::string FoldMnemonic(std::string m) {
  for (char& ch : m) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  size_t blank = m.find_last_of(' ');  // drop lock/rep texts
  if (blank != std::string::npos) m = m.substr(blank + 1);
  static const std::map<std::string, std::string> kAliases = {
      {"je", "jz"},         {"jne", "jnz"},         {"jpe", "jp"},         {"jpo", "jnp"},        {"jc", "jb"},
      {"jnae", "jb"},       {"jnb", "jae"},         {"jnc", "jae"},        {"jna", "jbe"},        {"jnbe", "ja"},
      {"jnge", "jl"},       {"jnl", "jge"},         {"jng", "jle"},        {"jnle", "jg"},        {"cmove", "cmovz"},
      {"cmovne", "cmovnz"}, {"cmovpe", "cmovp"},    {"cmovpo", "cmovnp"},  {"sete", "setz"},      {"setne", "setnz"},
      {"setpe", "setp"},    {"setpo", "setnp"},     {"int3", "int"},       {"fwait", "wait"},     {"xlatb", "xlat"},
      {"pushad", "pusha"},  {"popad", "popa"},      {"pushal", "pusha"},   {"popal", "popa"},     {"pushfd", "pushf"},
      {"popfd", "popf"},    {"pushfq", "pushf"},    {"popfq", "popf"},     {"iretd", "iret"},     {"iretq", "iret"},
      {"retn", "ret"},      {"loopnz", "loopne"},   {"loopz", "loope"},    {"sal", "shl"},        {"sysretd", "sysret"},
      {"sysexitd", "sysexit"}, {"aadb", "aad"},     {"aamb", "aam"},       {"cmovnae", "cmovb"},  {"cmovnb", "cmovae"},
      {"cmovc", "cmovb"},   {"cmovnc", "cmovae"},   {"setc", "setb"},      {"setnae", "setb"},    {"setnb", "setae"},
      {"setnc", "setae"},   {"movabs", "mov"},     {"reservednop", "nop"}, {"prefetch_reserved", "prefetch"},
      {"prefetch_exclusive", "prefetch"}, {"sysretq", "sysret"}, {"sysexitq", "sysexit"}, {"sgdtd", "sgdt"},
      {"sidtd", "sidt"},    {"lgdtd", "lgdt"},      {"lidtd", "lidt"},     {"fxsave64", "fxsave"}, {"fxrstor64", "fxrstor"},
      // F3 0F 09 and F2/F3 0F 01 D9 name newer instructions that Zydis 4 reads as the older ones.
      {"wbnoinvd", "wbinvd"}, {"vmgexit", "vmmcall"},
      {"pcmpestri64", "pcmpestri"}, {"pcmpestrm64", "pcmpestrm"},
      {"vpcmpestrm64", "vpcmpestrm"}, {"vpcmpestri64", "vpcmpestri"},  // iced's names of the W1 forms
      {"fstpnce", "fstp"},  {"feni8087_nop", "fneni"}, {"fdisi8087_nop", "fndisi"}, {"fsetpm287_nop", "fnsetpm"},
  };
  // An alias hit returns at once; only names not in the map reach the string-stem rule.
  if (auto it = kAliases.find(m); it != kAliases.end()) return it->second;
  // String instructions: movsb/movsw/movsd/movsq all fold to the bare name.
  static const char* const kStrings[] = {"movs", "cmps", "stos", "lods", "scas", "ins", "outs"};
  for (const char* s : kStrings) {
    std::string stem(s);
    // Needs exactly one extra character from b, w, d or q after the stem: "stosq" becomes "stos",
    // but "movsx" stays as it is.
    if (m.size() == stem.size() + 1 && m.compare(0, stem.size(), stem) == 0 && std::strchr("bwdq", m.back()))
      return stem;
  }
  return m;
}

}  // namespace tarvex::disasmtest
