/*
 * Recognises frame-relative operands in an instruction's text and builds the rows of the
 * local-variable panel. The text scan is layered: SameLetters matches capitalised words,
 * ReadDisplacement reads a number in one of four hex styles, FindRegisterOperand finds the first
 * register-sign-number operand, and FindFrameOperand classifies that operand as an argument or
 * local with a frame offset. For x64 code, ParseX64Frame must first replay the unwind codes to get
 * the depths that FindFrameOperand measures against. VariableRenames keeps user names in a flat
 * list keyed by routine and offset, and VariableRows filters, labels and sorts ReferencedSymbol
 * entries for display.
 */
#include "analysis/Variables.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tarvex::analysis {

namespace {

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Only the text side is upper-cased, so `word` must be passed in capitals. A word that would run
// past the end of the text never matches.
bool SameLetters(std::string_view text, size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  return true;
}

// A displacement after the sign at `at`: the digits in the style's dress, ending
// where the operand goes on with something that is not part of a number (an index
// register such as EAX starts with hex letters and is no displacement).
struct Displacement {
  uint64_t value = 0;
  size_t begin = 0, end = 0;
};
// `begin` stays on the first character after the sign, so the written span includes any "0x" or
// "$" prefix and any "h" suffix.
std::optional<Displacement> ReadDisplacement(std::string_view text, size_t at, int hexStyle) {
  Displacement d;
  d.begin = at;
  if (hexStyle == 1 && SameLetters(text, at, "0X")) at += 2;
  else if (hexStyle == 2 && at < text.size() && text[at] == '$') at += 1;
  const size_t digits = at;
  while (at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]))) {
    // A seventeenth hex digit would overflow the 64-bit value, so such an operand is rejected
    // rather than wrapped.
    if (at - digits >= 16) return std::nullopt;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
    d.value = d.value << 4 | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    ++at;
  }
  if (at == digits) return std::nullopt;
  if (hexStyle == 3 && at < text.size() && (text[at] == 'h' || text[at] == 'H')) ++at;
  // For example, "EBP+EAX" reads "EA" as hex, then meets the word character 'X' and yields
  // nothing. With style 3, "EBP+8h]" yields 8 and ends before ']'.
  if (at < text.size() && WordChar(text[at])) return std::nullopt;
  d.end = at;
  return d;
}

// Register names as the listing writes them, by number.
constexpr const char* kRegisters64[16] = {"RAX", "RCX", "RDX", "RBX", "RSP", "RBP", "RSI", "RDI",
                                          "R8",  "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};

// The first operand "REG+d" or "REG-d" of the register in the text.
struct RegisterOperand {
  size_t registerAt = 0;
  bool plus = true;
  Displacement disp;
};
std::optional<RegisterOperand> FindRegisterOperand(std::string_view text, std::string_view reg, int hexStyle) {
  // The bound leaves at least one character after the register name for the sign read below.
  for (size_t at = 0; at + reg.size() < text.size(); ++at) {
    if (!SameLetters(text, at, reg)) continue;
    // Skips matches inside a longer word, so a register name that ends another token is not taken.
    if (at > 0 && WordChar(text[at - 1])) continue;
    const char sign = text[at + reg.size()];
    if (sign != '+' && sign != '-') continue;
    auto d = ReadDisplacement(text, at + reg.size() + 1, hexStyle);
    // A failed displacement does not end the search; later occurrences of the register are still
    // tried.
    if (!d) continue;
    return RegisterOperand{at, sign == '+', *d};
  }
  return std::nullopt;
}

FrameOperand MakeOperand(std::string_view text, const RegisterOperand& r) {
  FrameOperand op;
  // `written` covers only the displacement with its prefix or suffix. `operand` runs from the
  // register name to the end of the displacement.
  op.written = std::string(text.substr(r.disp.begin, r.disp.end - r.disp.begin));
  op.operand = std::string(text.substr(r.registerAt, r.disp.end - r.registerAt));
  op.position = r.disp.begin;
  return op;
}

}  // namespace

// Linear search. The returned pointer points into items_ and may be invalidated by the next Set or
// Clear, as with any vector element.
const std::string* VariableRenames::Find(uint64_t routine, int64_t offset) const {
  for (const VariableRename& r : items_)
    if (r.routine == routine && r.offset == offset) return &r.name;
  return nullptr;
}

void VariableRenames::Set(uint64_t routine, int64_t offset, std::string name) {
  // Truncation happens before the empty test, so only a truly empty name removes an entry. An
  // existing entry for the same routine and offset is renamed, not duplicated.
  if (name.size() > kNameMax) name.resize(kNameMax);
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const VariableRename& r) { return r.routine == routine && r.offset == offset; });
  if (name.empty()) {
    if (it != items_.end()) items_.erase(it);
    return;
  }
  if (it != items_.end()) it->name = std::move(name);
  else items_.push_back({routine, offset, std::move(name)});
}

std::optional<X64Frame> ParseX64Frame(const uint8_t* codes, size_t count, uint8_t frameRegister, uint8_t frameOffset) {
  // The codes list the prologue's operations last first; each takes one to three slots.
  std::vector<size_t> starts;
  // First pass: records where each operation starts, since the codes must be replayed in reverse
  // and operations span one to three two-byte slots.
  for (size_t i = 0; i < count;) {
    starts.push_back(i);
    // The second byte of a slot holds the operation in its low nibble and its info in its high
    // nibble.
    const uint8_t op = codes[2 * i + 1] & 0x0F, info = codes[2 * i + 1] >> 4;
    size_t slots = 1;
    switch (op) {
      case 0: case 2: case 3: case 10: slots = 1; break;
      case 1: slots = info == 0 ? 2 : 3; break;
      case 4: case 6: case 8: slots = 2; break;
      case 5: case 7: case 9: slots = 3; break;
      default: return std::nullopt;
    }
    i += slots;
    // An operation whose slots run past `count` makes the whole list invalid. This check also
    // keeps the second pass's reads of c[2] to c[5] inside the codes.
    if (i > count) return std::nullopt;
  }
  X64Frame f;
  f.frameRegister = frameRegister;
  bool frameSet = false;
  // Walking the starts backwards replays the prologue in execution order, so depth grows as the
  // stack pointer did.
  for (auto s = starts.rbegin(); s != starts.rend(); ++s) {
    const uint8_t* c = codes + 2 * *s;
    const uint8_t op = c[1] & 0x0F, info = c[1] >> 4;
    uint64_t add = 0;
    switch (op) {
      case 0: add = 8; break;
      case 1:
        // With info 0, the next slot is a 16-bit count of 8-byte units; for example 0x0010 gives
        // 128 bytes. Otherwise the next two slots hold a 32-bit byte size.
        add = info == 0 ? uint64_t{static_cast<uint16_t>(c[2] | c[3] << 8)} * 8
                        : uint64_t{c[2]} | uint64_t{c[3]} << 8 | uint64_t{c[4]} << 16 | uint64_t{c[5]} << 24;
        break;
      // For example, info 3 allocates 3*8+8 = 32 bytes.
      case 2: add = info * 8u + 8; break;
      case 3:
        // The frame register is captured at this point of the prologue, so later allocations
        // deepen `depth` but not `frameDepth`. For example, depth 40 and frameOffset 1 give
        // frameDepth 24.
        if (f.depth < 16u * frameOffset) return std::nullopt;
        f.frameDepth = f.depth - 16u * frameOffset;
        frameSet = true;
        break;
      // Adds 48 bytes when info is set and 40 otherwise.
      case 10: add = info ? 48 : 40; break;
      default: break;
    }
    // Caps depth at 0x7FFFFFFF so the signed arithmetic in FindFrameOperand cannot overflow.
    if (f.depth + add > 0x7FFFFFFF) return std::nullopt;
    f.depth += static_cast<uint32_t>(add);
  }
  // A frame register with no set-frame code is placed relative to the full prologue depth instead.
  if (frameRegister && !frameSet) {
    if (f.depth < 16u * frameOffset) return std::nullopt;
    f.frameDepth = f.depth - 16u * frameOffset;
  }
  return f;
}

std::optional<FrameOperand> FindFrameOperand(std::string_view text, int hexStyle, const X64Frame* x64) {
  // 32-bit code: a plus sign marks an argument and a minus sign a local. For example, "EBP-0x10"
  // gives local offset -16.
  if (!x64) {
    auto r = FindRegisterOperand(text, "EBP", hexStyle);
    if (!r) return std::nullopt;
    FrameOperand op = MakeOperand(text, *r);
    op.kind = r->plus ? VariableArgument : VariableLocal;
    op.offset = r->plus ? static_cast<int64_t>(r->disp.value) : -static_cast<int64_t>(r->disp.value);
    return op;
  }
  // x64: a slot's distance below the stack pointer at entry decides: locals lie below
  // it, the return address at it, the caller's home space and arguments above.
  auto classify = [&](const RegisterOperand& r, uint32_t registerDepth) -> std::optional<FrameOperand> {
    const int64_t disp = r.plus ? static_cast<int64_t>(r.disp.value) : -static_cast<int64_t>(r.disp.value);
    // For example, at depth 0x28, "RSP+0x20" gives below = 8, a local at -8. "RSP+0x30" gives
    // below = -8, an argument at offset 8.
    const int64_t below = static_cast<int64_t>(registerDepth) - disp;
    // Distances from 0 down to -7 fall on the return address, which is neither a local nor an
    // argument.
    if (below <= 0 && below > -8) return std::nullopt;
    FrameOperand op = MakeOperand(text, r);
    op.kind = below > 0 ? VariableLocal : VariableArgument;
    op.offset = -below;
    return op;
  };
  // Only a plus operand of RSP is classified. An "RSP-" operand falls through to the
  // frame-register check.
  if (auto r = FindRegisterOperand(text, "RSP", hexStyle); r && r->plus) return classify(*r, x64->depth);
  // Register 4 (RSP) is already handled above, and numbers of 16 or more would index past
  // kRegisters64.
  if (x64->frameRegister && x64->frameRegister < 16 && x64->frameRegister != 4)
    if (auto r = FindRegisterOperand(text, kRegisters64[x64->frameRegister], hexStyle))
      return classify(*r, x64->frameDepth);
  return std::nullopt;
}

std::string GeneratedVariableName(const FrameOperand& op) {
  return (op.kind == VariableArgument ? "ARG:" : "VAR:") + op.written;
}

std::vector<VariableRow> VariableRows(const std::vector<ReferencedSymbol>& symbols, const VariableFilter& filter,
                                      VariableSort sort, const VariableRowContext& context) {
  std::vector<VariableRow> rows;
  // "none" hides every row regardless of the other flags.
  if (filter.none) return rows;
  std::vector<size_t> order;
  for (size_t i = 0; i < symbols.size(); ++i) {
    const ReferencedSymbol& s = symbols[i];
    const bool shown = s.kind == VariableArgument ? filter.arguments
                       : s.kind == VariableLocal  ? filter.locals
                                                  : filter.symbols;
    // Rows that no line references appear only when `suppressed` is set.
    if (shown && (!s.referrers.empty() || filter.suppressed)) order.push_back(i);
  }
  // Unreferenced rows get the largest key, so they sort after every referenced row.
  auto firstReference = [&](size_t i) { return symbols[i].referrers.empty() ? UINT64_MAX : symbols[i].referrers.front(); };
  for (size_t i : order) {
    const ReferencedSymbol& s = symbols[i];
    VariableRow row;
    row.index = i;
    if (s.kind == VariableSymbol) {
      row.name = s.name;
    } else {
      const bool argument = s.kind == VariableArgument;
      const char* prefix = argument ? "ARG:" : "VAR:";
      const uint64_t magnitude = static_cast<uint64_t>(s.offset < 0 ? -s.offset : s.offset);
      // A name that already carries the generated prefix is shown as is, since it already holds
      // the displacement.
      if (s.name.find(prefix) != std::string::npos) row.name = s.name;
      else if (context.forceDisplay && (s.name.find("EBP") != std::string::npos || s.name.find("ebp") != std::string::npos))
        row.name = s.name;
      else if (context.x64 && !s.operand.empty()) row.name = s.name + " (" + s.operand + ")";
      else if (context.plain) row.name = s.name + (argument ? " (EBP+" : " (EBP-") + context.plain(magnitude) + ")";
      else row.name = s.name;
    }
    if (!s.type.empty()) {
      row.characteristics = "<" + s.type + "> ";
    } else if (s.kind == VariableArgument && !context.x64 && context.parameterNames && s.offset >= 8 &&
               (s.offset - 8) % 4 == 0) {
      // Above EBP, the first parameter sits at +8 and each later one 4 bytes on, so offset 16 maps
      // to parameterNames[2].
      const size_t n = static_cast<size_t>((s.offset - 8) / 4);
      if (n < context.parameterNames->size() && !(*context.parameterNames)[n].empty())
        row.characteristics = "<" + (*context.parameterNames)[n] + "> ";
    }
    // A known size is shown; otherwise non-symbol rows show their offset magnitude in the 2-digit
    // format.
    if (s.size == 1) row.characteristics += "(1 byte) ";
    else if (s.size) row.characteristics += "(" + std::to_string(s.size) + " bytes) ";
    else if (s.kind != VariableSymbol && context.hex2)
      row.characteristics += "(+" + context.hex2(static_cast<uint64_t>(s.offset < 0 ? -s.offset : s.offset)) + ") ";
    for (uint64_t r : s.referrers) {
      if (!row.references.empty()) row.references += ", ";
      // Without an address formatter, referrers are written in decimal.
      row.references += context.addressText ? context.addressText(r) : std::to_string(r);
    }
    rows.push_back(std::move(row));
  }
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  switch (sort) {
    case VariableSort::Address:
      // All sorts are stable, so rows with equal keys keep the order of the symbol list.
      std::stable_sort(rows.begin(), rows.end(), [&](const VariableRow& a, const VariableRow& b) {
        const ReferencedSymbol &x = symbols[a.index], &y = symbols[b.index];
        // Groups by kind (arguments, then locals, then symbols), then ascending offset within each
        // kind.
        return x.kind != y.kind ? x.kind < y.kind : x.offset < y.offset;
      });
      break;
    case VariableSort::Name:
      std::stable_sort(rows.begin(), rows.end(),
                       [&](const VariableRow& a, const VariableRow& b) { return lower(a.name) < lower(b.name); });
      break;
    case VariableSort::InitialReference:
      std::stable_sort(rows.begin(), rows.end(), [&](const VariableRow& a, const VariableRow& b) {
        return firstReference(a.index) < firstReference(b.index);
      });
      break;
  }
  return rows;
}

}  // namespace tarvex::analysis
