// Names for a routine's frame-relative operands (arguments above the frame, locals
// below it), the user's renames of them, and the rows of the local-variable panel.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::analysis {

enum VariableKind : uint8_t { VariableArgument = 0, VariableLocal = 1, VariableSymbol = 2 };

// One name the listing references: an argument, a local or a symbol, with the lines
// that reference it in listing order.
struct ReferencedSymbol {
  std::string name;
  std::vector<uint64_t> referrers;
  uint8_t kind = VariableSymbol;
  int64_t offset = 0;  // from the frame (arguments positive, locals negative) or the symbol's RVA
  uint32_t size = 0;   // 0 when unknown
  std::string type;    // from the debug information, "" when unknown
  std::string operand; // x64 slots: the operand as first written ("RSP+0x20")
};

// A user's name for a frame slot of one routine.
struct VariableRename {
  uint64_t routine = 0;
  int64_t offset = 0;
  std::string name;
};

// The renames of every listing, owned by the main window and kept in sessions.
class VariableRenames {
 public:
  static constexpr size_t kNameMax = 255;
  const std::string* Find(uint64_t routine, int64_t offset) const;
  // An empty name removes the rename; longer names are cut to kNameMax characters.
  void Set(uint64_t routine, int64_t offset, std::string name);
  const std::vector<VariableRename>& Items() const { return items_; }
  void Clear() { items_.clear(); }

 private:
  std::vector<VariableRename> items_;
};

// The stack frame of an x64 routine as its unwind codes build it: how far below the
// stack pointer at entry the fixed allocation ends, and where the frame register
// points when the routine sets one.
struct X64Frame {
  uint32_t depth = 0;          // pushes and allocations of the prologue, in bytes
  uint8_t frameRegister = 0;   // 0 none, else the register number (5 rbp)
  uint32_t frameDepth = 0;     // the frame register's distance below the entry stack pointer
};

// The frame of the unwind info's codes (count codes of two bytes each); nullopt when
// they do not describe one.
std::optional<X64Frame> ParseX64Frame(const uint8_t* codes, size_t count, uint8_t frameRegister, uint8_t frameOffset);

// A frame-relative operand found in an instruction's text.
struct FrameOperand {
  VariableKind kind = VariableArgument;
  // The slot's offset from the frame: EBP's for 32-bit code; for x64 code the offset
  // from the stack pointer at entry (arguments above, locals below).
  int64_t offset = 0;
  std::string written;  // the displacement as the text writes it ("0x8", "8h", "$8")
  std::string operand;  // the register and displacement as written ("EBP+0x8")
  size_t position = 0;  // where `written` starts in the text
};

// Finds the frame-relative operand in an instruction's text: "EBP+"/"EBP-" followed by
// a displacement in the hex style's dress (0 plain, 1 "0x", 2 "$", 3 "h" suffix). For
// x64 code with a known frame, RSP- and frame-register-relative operands count too.
std::optional<FrameOperand> FindFrameOperand(std::string_view text, int hexStyle, const X64Frame* x64);

// The generated name of an operand: "ARG:"/"VAR:" and the displacement as written.
std::string GeneratedVariableName(const FrameOperand& op);

// What the panel shows ("Display &Variables" and "&Sort Variables").
struct VariableFilter {
  bool arguments = true, locals = true, symbols = true;
  bool none = false;
  bool suppressed = false;  // also rows that no line references
};
enum class VariableSort { Address = 0, Name = 1, InitialReference = 2 };

struct VariableRow {
  size_t index = 0;  // into the referenced-symbol list
  std::string name, characteristics, references;
};

struct VariableRowContext {
  bool forceDisplay = false;
  bool x64 = false;
  // The parameter names of the routine's symbol text, in order (argument 8 + 4n).
  const std::vector<std::string>* parameterNames = nullptr;
  std::function<std::string(uint64_t)> addressText;
  std::function<std::string(uint64_t)> hex2;  // the 2-digit format
  std::function<std::string(uint64_t)> plain;  // the plain format
};

std::vector<VariableRow> VariableRows(const std::vector<ReferencedSymbol>& symbols, const VariableFilter& filter,
                                      VariableSort sort, const VariableRowContext& context);

}  // namespace tarvex::analysis
