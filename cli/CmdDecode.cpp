// `tarvex decode`: one instruction from hex, a linear sweep over a file, or a vector table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "common/Corvane.h"
#include "corvane/DecodedInstruction.h"

namespace tarvex::cli {

namespace {

using DecodeBoundedFn = int32_t (*)(const uint8_t*, uint64_t, uint32_t, uint32_t, DecodedInstruction*, char*, char*);

// ParseArgs accepts these arguments only when exactly one of hex, blob and tsv is non-empty. A
// size of UINT64_MAX means "to the end of the file" and is clamped in RunBlob.
struct DecodeArgs {
  std::string hex, blob, tsv;
  uint64_t offset = 0, size = UINT64_MAX, address = 0;
  bool haveAddress = false;
  int mode = 32;
  uint32_t options = 0;
  bool quick = false, summary = false;
};

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& out) {
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    // Each whitespace-separated token must be exactly two characters, so "8b45" or "8" fails the
    // whole parse. Empty text parses as zero bytes and succeeds.
    if (token.size() != 2) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(token.c_str(), &end, 16);
    // The token is accepted only if strtoul consumed both characters. For "8g", end stops at 'g'
    // and the parse fails.
    if (!end || *end) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

bool ParseArgs(const std::vector<std::string>& args, DecodeArgs& a) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    // The lambda moves i past the option's argument. It returns false when the option is the last
    // argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    uint64_t n = 0;
    if (opt == "--hex") {
      if (!value(a.hex)) return false;
    } else if (opt == "--blob") {
      if (!value(a.blob)) return false;
    } else if (opt == "--tsv") {
      if (!value(a.tsv)) return false;
    } else if (opt == "--mode") {
      // Only "32" and "64" are accepted. Any other mode, or a missing value, makes the whole parse
      // fail.
      if (!value(v) || (v != "32" && v != "64")) return false;
      a.mode = v == "64" ? 64 : 32;
    } else if (opt == "--address" || opt == "--offset" || opt == "--size") {
      if (!value(v) || !ParseUnsigned(v, n)) return false;
      // The comma operator records both the address and the fact that one was given, so an
      // explicit --address 0 still differs from no address.
      if (opt == "--address") a.address = n, a.haveAddress = true;
      if (opt == "--offset") a.offset = n;
      if (opt == "--size") a.size = n;
    } else if (opt == "--upper") {
      a.options |= OptUpperCase;
    } else if (opt == "--suppress-zeros") {
      a.options |= OptSuppressZeros;
    } else if (opt == "--ptr") {
      a.options |= OptAlwaysPtrSize;
    } else if (opt == "--zero-flags") {
      a.options |= OptZeroFlagNames;
    } else if (opt == "--dumpbin") {
      // --dumpbin turns on the pointer-size option as well, as if --ptr had also been given.
      a.options |= OptDumpbinSyntax | OptAlwaysPtrSize;
    } else if (opt == "--quick") {
      a.quick = true;
    } else if (opt == "--summary") {
      a.summary = true;
    } else {
      return false;
    }
  }
  // The three tests add up as 0 or 1 each. For example, --hex together with --blob gives 2 and is
  // rejected, and no source at all gives 0.
  return (!a.hex.empty()) + (!a.blob.empty()) + (!a.tsv.empty()) == 1;
}

// The mnemonic without its trailing blanks.
std::string Trimmed(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class Decoder {
 public:
  // The decode function is looked up by ordinal and may come back null. Callers must check Ready()
  // before calling Decode.
  Decoder(const DecodeArgs& a, int hexStyle, int mode) : fn_(CorvaneFn<DecodeBoundedFn>(CvOrdDecodeInstructionBounded)) {
    base_.Size = DECODED_INSTRUCTION_SIZE;
    base_.Mode = mode;
    // The dumpbin syntax always comes with the suffix style, as in the program.
    base_.HexStyle = (a.options & OptDumpbinSyntax) ? 3 : static_cast<uint32_t>(hexStyle);
    // In 64-bit mode the base record also carries OptLongMode. The mode value passed to the
    // constructor is stored separately in base_.Mode.
    base_.Options = a.options | (a.mode == 64 ? OptLongMode : 0);
  }
  bool Ready() const { return fn_ != nullptr; }
  // Decodes one instruction; the texts stay in mnemonic/operands.
  const DecodedInstruction& Decode(const uint8_t* code, uint64_t available, uint64_t address) {
    // rec_ is reset from base_ on every call, so no field from the previous instruction carries
    // into this one.
    rec_ = base_;
    // The 64-bit address goes in as a low and a high 32-bit half. For example, 0x100002000 is
    // passed as 0x2000 and 0x1.
    fn_(code, available, static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32), &rec_, mnemonic, operands);
    return rec_;
  }
  // Every Decode overwrites these buffers. The texts belong to the most recent instruction only.
  char mnemonic[DECODE_TEXT_BUFFER_SIZE] = {};
  char operands[DECODE_TEXT_BUFFER_SIZE] = {};

 private:
  DecodeBoundedFn fn_;
  DecodedInstruction base_{};
  DecodedInstruction rec_{};
};

// An undefined 0F row decodes with status 0 as "???": no instruction either.
bool Rejected(const DecodedInstruction& r, const std::string& mnemonic) { return r.Status != 0 || mnemonic == "???"; }

int RunHex(const DecodeArgs& a, int hexStyle) {
  std::vector<uint8_t> bytes;
  if (!ParseHexBytes(a.hex, bytes)) return ExitUsage;
  // RunHex always passes 1 as the mode. RunBlob passes 3 under --quick, where it uses only length
  // and category.
  Decoder d(a, hexStyle, 1);
  if (!d.Ready()) return ExitViewFailed;
  const DecodedInstruction& r = d.Decode(bytes.data(), bytes.size(), a.address);
  // One line is printed: length, mnemonic, operands, category and status, separated by tabs. The
  // status is printed as it is, even when the bytes did not decode.
  std::printf("%u\t%s\t%s\t%u\t%u\n", r.Length, Trimmed(d.mnemonic).c_str(), d.operands, r.Category, r.Status);
  return ExitDone;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The whole file is read into memory. An empty file gives an empty vector and still counts as
  // success.
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// FNV-1a, enough to show that two sweeps produced the same lengths and texts.
void Mix(uint64_t& h, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
}

int RunBlob(const DecodeArgs& a, int hexStyle) {
  std::vector<uint8_t> file;
  if (!ReadFile(a.blob, file)) return ExitNoFile;
  // An offset equal to the file size is allowed. It leaves nothing to decode, so with --summary
  // the output is just "0 0" and the initial hash.
  if (a.offset > file.size()) return ExitNoFile;
  // The requested size is clamped to what remains after the offset. For example, with a
  // 0x1000-byte file, offset 0xF00 and no --size, 0x100 bytes are swept.
  uint64_t size = std::min<uint64_t>(a.size, file.size() - a.offset);
  Decoder d(a, hexStyle, a.quick ? 3 : 1);
  if (!d.Ready()) return ExitViewFailed;
  const uint8_t* code = file.data() + a.offset;
  const uint64_t base = a.haveAddress ? a.address : a.offset;  // file offsets unless told otherwise
  // The hash starts at the FNV-1a offset basis, so an empty sweep prints that value unchanged.
  uint64_t count = 0, invalid = 0, hash = 0xCBF29CE484222325ull;
  for (uint64_t pos = 0; pos < size;) {
    uint64_t address = base + pos;
    // The available byte count shrinks with pos, so a decode near the end is bounded to the swept
    // range.
    const DecodedInstruction& r = d.Decode(code + pos, size - pos, address);
    ++count;
    if (r.Status != 0) ++invalid;
    if (a.summary) {
      // Lengths are always hashed. Under --quick the category is hashed, otherwise both texts with
      // their terminating zero, so "ab"+"c" and "a"+"bc" hash differently.
      Mix(hash, &r.Length, sizeof r.Length);
      if (a.quick) Mix(hash, &r.Category, sizeof r.Category);
      else {
        Mix(hash, d.mnemonic, std::strlen(d.mnemonic) + 1);
        Mix(hash, d.operands, std::strlen(d.operands) + 1);
      }
    } else if (a.quick) {
      std::printf("%llx\t%u\t%u\n", static_cast<unsigned long long>(address), r.Length, r.Category);
    } else {
      std::printf("%llx\t%u\t%s\t%s\n", static_cast<unsigned long long>(address), r.Length,
                  Trimmed(d.mnemonic).c_str(), d.operands);
    }
    // A zero length advances by one byte, so the loop always moves forward and ends.
    pos += r.Length ? r.Length : 1;
  }
  if (a.summary)
    std::printf("%llu\t%llu\t%016llx\n", static_cast<unsigned long long>(count), static_cast<unsigned long long>(invalid),
                static_cast<unsigned long long>(hash));
  return ExitDone;
}

int RunTsv(const DecodeArgs& a, int hexStyle) {
  std::ifstream in(a.tsv);
  if (!in) return ExitNoFile;
  std::string line;
  // The first line is taken as the header and discarded without being checked.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string hex, mode;
    // A line with no tab after its hex field has no mode, so it is skipped and produces no output.
    if (!std::getline(fields, hex, '\t') || !std::getline(fields, mode, '\t')) continue;
    std::vector<uint8_t> bytes;
    bool parsed = ParseHexBytes(hex, bytes);
    // A per-row copy lets each row's mode apply without changing the shared arguments.
    DecodeArgs rowArgs = a;
    rowArgs.mode = mode == "64" ? 64 : 32;
    // These defaults are printed as "(bad)" with length 0 when the hex does not parse, the mode is
    // not 32 or 64, or Rejected refuses the decode.
    std::string mnemonic = "(bad)", operands;
    unsigned length = 0;
    if (parsed && (mode == "32" || mode == "64")) {
      // A fresh Decoder is made for each row because the mode is fixed when the decoder is built.
      Decoder d(rowArgs, hexStyle, 1);
      if (!d.Ready()) return ExitViewFailed;
      // Every row decodes at address 0.
      const DecodedInstruction& r = d.Decode(bytes.data(), bytes.size(), 0);
      std::string m = Trimmed(d.mnemonic);
      if (!Rejected(r, m)) {
        mnemonic = m;
        operands = d.operands;
        length = r.Length;
      }
    }
    std::printf("%s\t%s\t%u\t%s\t%s\n", hex.c_str(), mode.c_str(), length, mnemonic.c_str(), operands.c_str());
  }
  return ExitDone;
}

}  // namespace

int CmdDecode(CommandContext& ctx) {
  DecodeArgs a;
  if (!ParseArgs(ctx.args, a)) {
    std::fprintf(stderr,
                 "usage: tarvex decode --hex \"8b 45 08\" [--mode 32|64] [--address A] [--upper] [--suppress-zeros]"
                 " [--ptr] [--zero-flags] [--dumpbin]\n"
                 "       tarvex decode --blob FILE [--offset N] [--size N] [--mode 32|64] [--address A] [--quick]"
                 " [--summary]\n"
                 "       tarvex decode --tsv FILE\n");
    return ExitUsage;
  }
  // Without settings the hex style is 0. The first source given picks the mode, and ParseArgs has
  // already ensured there is exactly one.
  int hexStyle = ctx.settings ? ctx.settings->hexStyle : 0;
  if (!a.hex.empty()) return RunHex(a, hexStyle);
  if (!a.blob.empty()) return RunBlob(a, hexStyle);
  return RunTsv(a, hexStyle);
}

}  // namespace tarvex::cli
