// The x64 exception directory: its RUNTIME_FUNCTION entries, and the unwind
// information each one points at, with the unwind codes decoded.
#include "dumps/DirectoryReader.h"
#include "dumps/ModernDirectories.h"
#include "platform/PeImage.h"

namespace tarvex::dumps {

using common::NumberFormats;
using detail::At;
using detail::Dec;
using detail::Printf;
using detail::Reader;

namespace {

// A RUNTIME_FUNCTION is three 32-bit RVAs: its begin address, end address and unwind information.
constexpr uint64_t kEntrySize = 12;
// Chains that real compilers write are a link or two deep; a loop in a hostile file
// ends here.
constexpr int kMaxChainDepth = 32;

// These bits are tested against the header's first byte shifted right by 3, with the version taken
// from its low 3 bits.
constexpr uint8_t kFlagEHandler = 0x1, kFlagUHandler = 0x2, kFlagChainInfo = 0x4;

// Indexed by 4-bit register numbers 0 to 15, so any value in such a field has a name.
const char* const kRegisters[16] = {"RAX", "RCX", "RDX", "RBX", "RSP", "RBP", "RSI", "RDI",
                                    "R8",  "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};

// Flags 3 give "EHANDLER | UHANDLER", and 0 gives "none". Any bit above the three known ones adds
// "unknown bits".
std::string FlagText(uint8_t flags) {
  std::string text;
  auto add = [&](const char* name) { text += (text.empty() ? "" : " | ") + std::string(name); };
  if (flags & kFlagEHandler) add("EHANDLER");
  if (flags & kFlagUHandler) add("UHANDLER");
  if (flags & kFlagChainInfo) add("CHAININFO");
  if (flags & ~7u) add("unknown bits");
  return text.empty() ? "none" : text;
}

// Bytes of the image at an RVA, count of them readable in one piece.
struct Bytes {
  const Reader& r;
  // Returns the file offset only when all count bytes at it lie inside the view.
  std::optional<uint64_t> At(uint64_t rva, uint64_t count) const {
    auto off = r.Translate(rva);
    if (!off || !r.View().Contains(*off, count)) return std::nullopt;
    return off;
  }
  template <typename T>
  std::optional<T> Value(uint64_t rva) const {
    auto off = At(rva, sizeof(T));
    T v{};
    if (!off || !r.View().Read(*off, v)) return std::nullopt;
    return v;
  }
};

// One UNWIND_INFO and what follows its codes; chained entries are decoded under it.
void DecodeUnwind(Reader& r, uint32_t unwindRva, const std::string& indent, int depth) {
  const NumberFormats& f = r.F();
  Bytes bytes{r};
  auto header = bytes.Value<uint32_t>(unwindRva);
  if (!header) return void(r.Add(indent + "(the unwind information lies outside the image's data)"));
  // The header dword splits into bytes, low byte first. 0x00030209 gives version 1 with flags 1
  // (EHANDLER), prolog size 2, three codes and frame byte 0.
  const uint8_t versionFlags = static_cast<uint8_t>(*header), prolog = static_cast<uint8_t>(*header >> 8);
  const uint8_t codeCount = static_cast<uint8_t>(*header >> 16), frame = static_cast<uint8_t>(*header >> 24);
  const unsigned version = versionFlags & 7u;
  const uint8_t flags = versionFlags >> 3;
  r.Add(indent + "Version: " + Dec(version) + (version == 1 || version == 2 ? "" : " (unknown)"));
  r.Add(indent + "Flags: " + f.Hex2(flags) + " (" + FlagText(flags) + ")");
  r.Add(indent + "SizeOfProlog: " + f.Hex2(prolog));
  r.Add(indent + "CountOfCodes: " + Dec(codeCount));
  // The low nibble is the frame register and the high nibble is its offset in units of 16. Frame
  // byte 0x35 gives RBP with offset 0x30.
  const unsigned frameRegister = frame & 0xFu, frameOffset = (frame >> 4) * 16u;
  if (frameRegister)
    r.Add(indent + "FrameRegister: " + kRegisters[frameRegister] + "  FrameOffset: " + f.Hex2(frameOffset));
  else
    r.Add(indent + "FrameRegister: none" + (frameOffset ? "  FrameOffset: " + f.Hex2(frameOffset) : std::string()));

  // The codes: slot i of codeCount, two bytes each after the four-byte header.
  auto slot = [&](unsigned i) { return bytes.Value<uint16_t>(uint64_t{unwindRva} + 4 + 2 * uint64_t{i}); };
  // In version 2, the first UWOP_EPILOG code is read differently from the ones after it.
  bool firstEpilog = true;
  for (unsigned i = 0; i < codeCount && !r.Full();) {
    auto code = slot(i);
    if (!code) return void(r.Add(indent + "(the unwind codes run past the image's data)"));
    // Low byte: the prolog offset; bits 8 to 11: the operation; bits 12 to 15: its info. 0x3204 is
    // offset 4, op 2, info 3, which is UWOP_ALLOC_SMALL of 3*8+8 = 0x20.
    const unsigned codeOffset = *code & 0xFFu, op = (*code >> 8) & 0xFu, info = *code >> 12;
    // The slots an operation takes, and the value its extra slots hold.
    unsigned used = 1;
    std::string text;
    auto extra16 = [&]() -> std::optional<uint64_t> {
      auto x = slot(i + 1);
      return x ? std::optional<uint64_t>(*x) : std::nullopt;
    };
    auto extra32 = [&]() -> std::optional<uint64_t> {
      auto lo = slot(i + 1), hi = slot(i + 2);
      // The first extra slot is the low 16 bits and the second the high 16 bits.
      return lo && hi ? std::optional<uint64_t>(uint64_t{*lo} | uint64_t{*hi} << 16) : std::nullopt;
    };
    // Starts engaged, so operations with no extra slot pass the check below. Only a failed extra
    // read leaves it empty.
    std::optional<uint64_t> value = 0;
    switch (op) {
      case 0: text = std::string("UWOP_PUSH_NONVOL ") + kRegisters[info]; break;
      case 1:
        // With info 0, one extra slot holds the size divided by 8, so 0x0010 means 0x80. Otherwise
        // two slots hold the full 32-bit size.
        used = info == 0 ? 2 : 3;
        value = info == 0 ? extra16() : extra32();
        if (value) text = "UWOP_ALLOC_LARGE size " + f.Hex8(info == 0 ? *value * 8 : *value);
        break;
      case 2: text = "UWOP_ALLOC_SMALL size " + f.Hex2(info * 8u + 8u); break;
      // Uses the frame register and offset from the header, not the code's info bits.
      case 3: text = std::string("UWOP_SET_FPREG ") + kRegisters[frameRegister] + " offset " + f.Hex2(frameOffset); break;
      case 4:
        used = 2;
        value = extra16();
        if (value) text = std::string("UWOP_SAVE_NONVOL ") + kRegisters[info] + " offset " + f.Hex8(*value * 8);
        break;
      case 5:
        used = 3;
        value = extra32();
        if (value) text = std::string("UWOP_SAVE_NONVOL_FAR ") + kRegisters[info] + " offset " + f.Hex8(*value);
        break;
      case 6:
        if (version >= 2) {
          // The first epilog code gives the epilogs' size (and bit 0: one at the
          // function's end); each later one an epilog's distance from the end.
          if (firstEpilog)
            text = "UWOP_EPILOG size " + f.Hex2(codeOffset) + ((info & 1) ? " (at the end)" : "");
          else
            text = "UWOP_EPILOG offset " + f.Hex4(codeOffset | (info << 8));
          firstEpilog = false;
        } else {
          used = 2;
          value = extra16();
          if (value) text = "UWOP_SAVE_XMM XMM" + Dec(info) + " offset " + f.Hex8(*value * 8);
        }
        break;
      case 7:
        used = 3;
        value = extra32();
        if (value) text = "UWOP_SAVE_XMM_FAR XMM" + Dec(info) + " offset " + f.Hex8(*value);
        break;
      case 8:
        used = 2;
        value = extra16();
        if (value) text = "UWOP_SAVE_XMM128 XMM" + Dec(info) + " offset " + f.Hex8(*value * 16);
        break;
      case 9:
        used = 3;
        value = extra32();
        if (value) text = "UWOP_SAVE_XMM128_FAR XMM" + Dec(info) + " offset " + f.Hex8(*value);
        break;
      case 10: text = std::string("UWOP_PUSH_MACHFRAME") + (info ? " (with error code)" : ""); break;
      default: text = "unknown operation " + Dec(op); break;
    }
    // An extra slot that cannot be read ends the whole decode, including the chained entry and
    // handler below.
    if (!value) return void(r.Add(indent + "(the unwind codes run past the image's data)"));
    // An operation whose extra slots pass CountOfCodes is shown once with a note, and decoding
    // stops there.
    if (i + used > codeCount) {
      r.Add(indent + "  " + f.Hex2(codeOffset) + "  " + text + "  (its slots run past CountOfCodes)");
      break;
    }
    r.Add(indent + "  " + f.Hex2(codeOffset) + "  " + text);
    i += used;
  }

  // After the codes, kept at an even count of slots: a chained entry or a handler.
  const uint64_t after = uint64_t{unwindRva} + 4 + 2 * ((uint64_t{codeCount} + 1) & ~uint64_t{1});
  if (flags & kFlagChainInfo) {
    // The chained entry is a RUNTIME_FUNCTION of three dwords, and its unwind RVA is decoded one
    // level deeper.
    auto begin = bytes.Value<uint32_t>(after), end = bytes.Value<uint32_t>(after + 4),
         unwind = bytes.Value<uint32_t>(after + 8);
    if (!begin || !end || !unwind) return void(r.Add(indent + "(the chained entry lies outside the image's data)"));
    r.Add(indent + "Chained to: " + f.Hex8(*begin) + " - " + f.Hex8(*end) + ", unwind information at " +
          f.Hex8(*unwind));
    // The function's own entry is depth 0, so at most 32 levels are printed.
    if (depth + 1 >= kMaxChainDepth) return void(r.Add(indent + "  (the chain is too deep: it stops here)"));
    DecodeUnwind(r, *unwind, indent + "  ", depth + 1);
  } else if (flags & (kFlagEHandler | kFlagUHandler)) {
    auto handler = bytes.Value<uint32_t>(after);
    if (!handler) return void(r.Add(indent + "(the handler lies outside the image's data)"));
    // The handler's data starts right after the handler's RVA.
    r.Add(indent + "Handler: " + f.Hex8(*handler) + ", its data at " + f.Hex8(after + 4));
  }
}

// The number of entries the directory holds, with a line when its Size leaves a part.
uint64_t EntryCount(Reader& r) {
  // A Size of 50 gives 4 entries, and a note that 2 bytes are left over.
  const uint64_t size = r.In().size;
  if (size % kEntrySize)
    r.Add("(the directory's Size " + r.F().Hex8(size) + " is not a multiple of 12: the last " +
          Dec(static_cast<int64_t>(size % kEntrySize)) + " bytes are not an entry)");
  return size / kEntrySize;
}

}  // namespace

// Lists each entry's three RVAs with its offset in the directory and its index, with no decoding.
void DumpRuntimeFunctions(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  r.Starting();
  const uint64_t count = EntryCount(r);
  r.Add(Dec(static_cast<int64_t>(count)) + " runtime functions");
  r.Add("                 Index  BeginAddress  EndAddress  UnwindInfo");
  for (uint64_t i = 0; i < count && !r.Full(); ++i) {
    // Entries are read at offsets relative to the directory's start, 12 bytes apart.
    const uint64_t at = i * kEntrySize;
    auto begin = r.Field<uint32_t>(at), end = r.Field<uint32_t>(at + 4), unwind = r.Field<uint32_t>(at + 8);
    if (!begin || !end || !unwind) return void(r.Add(kPastEnd));
    r.Add(At(f, at, 8) + ")" + Printf(" %6llu", static_cast<unsigned long long>(i)) + "  " + f.Hex8(*begin) + "  " +
          f.Hex8(*end) + "  " + f.Hex8(*unwind));
  }
}

void DumpUnwindInfo(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  r.Starting();
  const uint64_t count = EntryCount(r);
  auto h = platform::ReadPeHeaders(in.view);
  // With headers that cannot be read, the section count used for the budget is 0.
  const uint64_t sections = h ? h->numberOfSections : 0;
  for (uint64_t i = 0; i < count && !r.Full(); ++i) {
    // Once OverWalkBudget rejects the lookups made so far for this section count, the rest is
    // replaced by the kScattered line.
    if (OverWalkBudget(r.Lookups(), sections)) return void(r.Add(kScattered));
    const uint64_t at = i * kEntrySize;
    auto begin = r.Field<uint32_t>(at), end = r.Field<uint32_t>(at + 4), unwind = r.Field<uint32_t>(at + 8);
    if (!begin || !end || !unwind) return void(r.Add(kPastEnd));
    // A blank line separates functions, so none comes before the first.
    if (i) r.Add("");
    r.Add("Function " + Dec(static_cast<int64_t>(i)) + ": " + f.Hex8(*begin) + " - " + f.Hex8(*end) +
          ", unwind information at " + f.Hex8(*unwind));
    DecodeUnwind(r, *unwind, "  ", 0);
  }
}

}  // namespace tarvex::dumps
