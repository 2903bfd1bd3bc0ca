// The parts of a listing that read the analysis behind it: the variable names of a
// routine's frame and their panel, the register notes of the analyze build, the
// shortest execution path and the Locate items.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_set>

#include "analysis/CodeMap.h"
#include "analysis/Disassembly.h"

namespace tarvex::analysis {

namespace {

// A walk along predecessors stops after this many lines: chains are trees, but a
// listing of a whole section holds millions of lines.
constexpr int kWalkMax = 4096;
// The zero-register pass gives up after this many walked lines in all.
constexpr uint64_t kZeroPassBudget = 1 << 24;

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Where word occurs in text as a whole word at or after from, comparing without case.
size_t FindWord(std::string_view text, std::string_view word, size_t from = 0) {
  if (word.empty() || text.size() < word.size()) return std::string_view::npos;
  for (size_t at = from; at + word.size() <= text.size(); ++at) {
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(text[at + i])) == std::tolower(static_cast<unsigned char>(word[i]));
    if (!same) continue;
    if (at > 0 && WordChar(text[at - 1])) continue;
    if (at + word.size() < text.size() && WordChar(text[at + word.size()])) continue;
    return at;
  }
  return std::string_view::npos;
}

std::string Cased(std::string s, bool upper) {
  for (char& c : s) c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The names of one general register by size, as the zero pass tries them: the 32-bit
// name of r8 to r15, the 16-bit name, the full name, the 64-bit name, the byte name.
struct RegisterNames {
  uint32_t mask;
  const char* names[4];
  bool callerSaved;  // a call may leave anything in it
};
constexpr RegisterNames kZeroRegisters[] = {
    {0x1, {"ax", "eax", "rax", "al"}, true},       {0x2, {"bx", "ebx", "rbx", "bl"}, false},
    {0x4, {"cx", "ecx", "rcx", "cl"}, true},       {0x8, {"dx", "edx", "rdx", "dl"}, true},
    {0x10, {"di", "edi", "rdi", nullptr}, false},  {0x20, {"si", "esi", "rsi", nullptr}, false},
    {0x100, {"r8d", "r8w", "r8", "r8b"}, true},    {0x200, {"r9d", "r9w", "r9", "r9b"}, true},
    {0x400, {"r10d", "r10w", "r10", "r10b"}, true}, {0x800, {"r11d", "r11w", "r11", "r11b"}, true},
    {0x1000, {"r12d", "r12w", "r12", "r12b"}, false}, {0x2000, {"r13d", "r13w", "r13", "r13b"}, false},
    {0x4000, {"r14d", "r14w", "r14", "r14b"}, false}, {0x8000, {"r15d", "r15w", "r15", "r15b"}, false},
};

const RegisterNames* ZeroRegister(uint64_t mask) {
  for (const RegisterNames& r : kZeroRegisters)
    if (mask == r.mask) return &r;
  return nullptr;
}

// The names of the registers in the order of kGprBits.
constexpr const char* kNames32[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
constexpr const char* kNames64[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                      "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};

// A mixed set (the implicit one) may be read either way: both readings count.
bool MayInvolve(uint64_t set, uint64_t mask) { return (set & mask) || (NormalizedRegisters(set) & mask); }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// --- Variables ---

bool Disassembly::NamesVariables(const ListingLine& line) const {
  if (ExtendedInEffect() || MaximumMode() || !(frameRoutine_ || options_.forceVariables)) return false;
  const uint64_t bits = line.implicitRegisters;
  const bool frame = bits & (RegEbp | RegEbpPositive | RegEbpNegative);
  if (!frame && !(source_.Is64Bit && (bits & RegEsp))) return false;
  if (source_.Is64Bit) {
    if (!x64Frame_) return false;
    // An x64 frame is known for its own routine only.
    if (functionEnd_ && (line.address < imageBase_ + functionBegin_ || line.address >= imageBase_ + functionEnd_))
      return false;
  }
  return true;
}

std::optional<Disassembly::VariableName> Disassembly::NameVariable(std::string_view operands) const {
  const X64Frame* x64 = source_.Is64Bit && x64Frame_ ? &*x64Frame_ : nullptr;
  auto op = FindFrameOperand(operands, static_cast<int>(DecodeHexStyle()), x64);
  if (!op) return std::nullopt;
  VariableName v;
  v.operand = *op;
  // A slot the debug information names keeps its kind: an x64 routine may spill a
  // parameter below its entry stack pointer.
  const ReferencedSymbol* known = nullptr;
  for (const ReferencedSymbol& s : frameVariables_)
    if (s.kind != VariableSymbol && s.offset == op->offset) known = &s;
  if (known) v.operand.kind = static_cast<VariableKind>(known->kind);
  const std::string prefix = v.operand.kind == VariableArgument ? "ARG:" : "VAR:";
  if (const std::string* renamed = renames_ ? renames_->Find(routineStart_, op->offset) : nullptr) {
    v.name = *renamed;
    v.annotation = prefix + *renamed;
    v.embedded = *renamed;
  } else if (options_.forceVariables) {
    v.name = op->operand;
    v.annotation = prefix + op->operand;
    v.embedded = op->written;
  } else if (known) {
    v.name = known->name;
    v.annotation = prefix + known->name + (known->type.empty() ? "" : " <" + known->type + ">");
    v.embedded = known->name;
  } else {
    v.name = GeneratedVariableName(*op);
    v.annotation = v.name;
    v.embedded = op->written;
  }
  // With embedded symbols the name stands in the statement and the note keeps the number.
  if (options_.embedSymbols) v.annotation = prefix + op->written;
  return v;
}

void Disassembly::RecordVariable(const ListingLine& line) {
  const image::ByteView view = source_.ImageView();
  if (!view.Contains(line.bytes, 1)) return;
  variableDecoder_.DecodeBytes(line.bytes, view.Size() - view.OffsetOf(line.bytes), line.address, 1, DecodeHexStyle(),
                               DecodeOptions(line.zeroTest));
  auto v = NameVariable(variableDecoder_.Operands());
  if (!v) return;
  auto [it, added] = referencedIndex_.try_emplace(v->name, referenced_.size());
  if (added) referenced_.emplace_back().name = v->name;
  AddReferrer(it->second, line.address);
  ReferencedSymbol& s = referenced_[it->second];
  s.kind = v->operand.kind;
  s.offset = v->operand.offset;
  if (source_.Is64Bit && s.operand.empty()) s.operand = v->operand.operand;
  for (const ReferencedSymbol& known : frameVariables_)
    if (known.kind == s.kind && known.offset == s.offset) {
      if (s.type.empty()) s.type = known.type;
      if (!s.size) s.size = known.size;
    }
}

void Disassembly::LoadFrameVariables(uint64_t routine) {
  frameVariables_.clear();
  if (settings_.suppressSymbols || !services_.frameVariablesAt) return;
  frameVariables_ = services_.frameVariablesAt(routine);
  // They are listed whether or not a line names them ("Suppressed" shows those).
  for (const ReferencedSymbol& s : frameVariables_) {
    if (s.kind == VariableSymbol || s.name.empty()) continue;
    auto [it, added] = referencedIndex_.try_emplace(s.name, referenced_.size());
    if (added) {
      referenced_.push_back(s);
      referenced_.back().referrers.clear();
    }
  }
}

std::vector<VariableRow> Disassembly::VariableRows() const {
  if (referenced_.empty() || ExtendedInEffect() || MaximumMode()) return {};
  VariableRowContext context;
  context.forceDisplay = options_.forceVariables;
  context.x64 = source_.Is64Bit;
  context.parameterNames = &parameterNames_;
  context.addressText = [this](uint64_t a) { return AddressText(a); };
  context.hex2 = [this](uint64_t v) { return formats_.Hex2(v); };
  context.plain = [](uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return std::string(buf);
  };
  return analysis::VariableRows(referenced_, options_.variables, options_.variableSort, context);
}

bool Disassembly::RenameVariable(const VariableRow& row, const std::string& name) {
  if (!renames_ || row.index >= referenced_.size()) return false;
  const ReferencedSymbol& s = referenced_[row.index];
  if (s.kind == VariableSymbol) return false;
  StopIndexer();
  renames_->Set(routineStart_, s.offset, name);
  RebuildKeeping();
  return true;
}

void Disassembly::HighlightVariable(const VariableRow& row) {
  if (row.index >= referenced_.size()) return;
  highlighted_ = referenced_[row.index].referrers;
  registerHighlight_ = 0;
}

std::string Disassembly::CopyVariables() const {
  std::string out;
  for (const VariableRow& r : VariableRows()) out += r.name + "\t" + r.characteristics + "\t" + r.references + "\r\n";
  return out;
}

// --- Paths and Locate ---

// The fewest statements from the trace's start to a line: a breadth-first walk over
// the analysis's edges (fall-through into the next statement, and every branch, table
// and handler entry of the jump list). The predecessor chain is where the tracer first
// met a line, which is often the longer way round.
std::vector<int> Disassembly::PathTo(int index) const {
  std::vector<int> path;
  if (index < 0 || static_cast<size_t>(index) >= lines_.size() || !lines_[index].instructionLine) return path;
  std::vector<std::pair<uint64_t, int>> at;  // address -> line, sorted
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].instructionLine) at.emplace_back(lines_[i].address, static_cast<int>(i));
  std::sort(at.begin(), at.end());
  auto lineOf = [&](uint64_t address) {
    auto it = std::lower_bound(at.begin(), at.end(), std::pair<uint64_t, int>{address, -1});
    return it != at.end() && it->first == address ? it->second : -1;
  };
  std::vector<std::pair<uint64_t, uint64_t>> edges;  // source -> target, sorted by source
  for (const JumpPair& j : jumps_) edges.emplace_back(j.source, j.target);
  std::sort(edges.begin(), edges.end());
  std::vector<int> parent(lines_.size(), -2);  // -2 unvisited, -1 the root
  std::vector<int> queue;
  if (const int root = traceStart_ ? lineOf(traceStart_) : -1; root >= 0) {
    parent[static_cast<size_t>(root)] = -1;
    queue.push_back(root);
  }
  auto visit = [&](int from, int to) {
    if (to >= 0 && parent[static_cast<size_t>(to)] == -2) {
      parent[static_cast<size_t>(to)] = from;
      queue.push_back(to);
    }
  };
  for (size_t q = 0; q < queue.size() && parent[static_cast<size_t>(index)] == -2; ++q) {
    const int i = queue[q];
    const ListingLine& l = lines_[static_cast<size_t>(i)];
    const uint8_t c = l.instructionCategory;
    if (c != CategoryJump && c != CategoryIndirectJump && c != CategoryReturn) visit(i, lineOf(l.address + l.length));
    for (auto e = std::lower_bound(edges.begin(), edges.end(), std::pair<uint64_t, uint64_t>{l.address, 0});
         e != edges.end() && e->first == l.address; ++e) {
      // Calls are followed only where the analysis followed them.
      if ((c == CategoryCall || c == CategoryIndirectCall) && !ExtendedInEffect()) continue;
      visit(i, lineOf(e->second));
    }
  }
  if (parent[static_cast<size_t>(index)] == -2) {
    // Not reached from a root (a listing without an analysis): the predecessor chain.
    std::vector<bool> seen(lines_.size(), false);
    for (int p = index; p >= 0 && !seen[static_cast<size_t>(p)]; p = lines_[static_cast<size_t>(p)].predecessor) {
      seen[static_cast<size_t>(p)] = true;
      path.push_back(p);
    }
  } else {
    for (int p = index; p >= 0; p = parent[static_cast<size_t>(p)]) path.push_back(p);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

bool Disassembly::ToggleShortestPath(int index) {
  for (ListingLine& l : lines_) l.onPath = false;
  if (pathTo_ >= 0) {
    pathTo_ = -1;
    return false;
  }
  if (index < 0 || static_cast<size_t>(index) >= lines_.size() || !lines_[index].instructionLine) return false;
  StopIndexer();
  InvalidateFindIndex();
  pathTo_ = index;
  std::vector<int> path = PathTo(index);
  path.pop_back();  // the selected line itself is not marked
  for (int i : path) lines_[static_cast<size_t>(i)].onPath = true;
  return true;
}

std::string Disassembly::ShortestPathCaption() const {
  if (pathTo_ < 0 || static_cast<size_t>(pathTo_) >= lines_.size()) return "Display Shortest Execution Path";
  return "Display Shortest Execution Path to " + AddressText(lines_[static_cast<size_t>(pathTo_)].address);
}

int Disassembly::LocateStartingAddress() {
  uint64_t routine = start_;
  if (!settings_.suppressSymbols && services_.symbolAt)
    if (auto sym = services_.symbolAt(start_); sym && sym->displacement <= start_) routine = start_ - sym->displacement;
  int index = FindLine(routine);
  if (index < 0) return -1;
  Select(index);
  top_ = std::max(0, index - 5);
  return index;
}

int Disassembly::LocateReturn(int from) {
  int index = FindNextCategory(std::max(from, -1) + 1, CategoryReturn);
  if (index >= 0) Select(index);
  return index;
}

// --- Register notes ---

void Disassembly::ApplySubstitutions(uint64_t address, std::string& statement, size_t operandsAt) const {
  auto it = substitutions_.find(address);
  if (it == substitutions_.end()) return;
  for (const Substitution& s : it->second) {
    const size_t at = FindWord(std::string_view(statement).substr(operandsAt), s.from);
    if (at != std::string_view::npos) statement.replace(operandsAt + at, s.from.size(), s.to);
  }
  CutLineText(statement);
}

void Disassembly::AnnotateZeroRegisters() {
  const image::ByteView view = source_.ImageView();
  auto decode = [&](const ListingLine& l) -> bool {
    if (!view.Contains(l.bytes, 1)) return false;
    variableDecoder_.DecodeBytes(l.bytes, view.Size() - view.OffsetOf(l.bytes), l.address, 1, DecodeHexStyle(),
                                 DecodeOptions(l.zeroTest));
    return variableDecoder_.Record().Status == DecodeStatusOk;
  };
  // Candidates: a register xor-ed with itself. An xor of two registers zeroes nothing.
  std::vector<std::pair<const RegisterNames*, std::unordered_set<int32_t>>> zeroed;
  uint32_t masks = 0;
  for (size_t c : zeroCandidates_) {
    const ListingLine& l = lines_[c];
    if (!decode(l) || Cased(variableDecoder_.Mnemonic(), true).find("XOR") == std::string::npos) continue;
    std::string_view ops = variableDecoder_.Operands();
    const size_t comma = ops.find(',');
    if (comma == std::string_view::npos || Trimmed(ops.substr(0, comma)) != Trimmed(ops.substr(comma + 1))) continue;
    const RegisterNames* reg = ZeroRegister(NormalizedRegisters(variableDecoder_.Record().DestinationRegisters));
    if (!reg) continue;
    auto at = std::find_if(zeroed.begin(), zeroed.end(), [&](const auto& z) { return z.first == reg; });
    if (at == zeroed.end()) at = zeroed.insert(zeroed.end(), {reg, {}});
    at->second.insert(static_cast<int32_t>(c));
    masks |= reg->mask;
  }
  if (zeroed.empty()) return;
  const bool upper = options_.upperCase;
  uint64_t budget = kZeroPassBudget;
  for (size_t i = 0; i < lines_.size() && budget; ++i) {
    const ListingLine& l = lines_[i];
    if (!l.instructionLine || !MayInvolve(l.implicitRegisters, masks)) continue;
    for (const auto& [reg, candidates] : zeroed) {
      if (!MayInvolve(l.implicitRegisters, reg->mask) || candidates.count(static_cast<int32_t>(i))) continue;
      bool zero = false;
      int steps = 0;
      for (int32_t at = static_cast<int32_t>(i); at >= 0 && steps < kWalkMax && budget; ++steps, --budget) {
        if (candidates.count(at)) {
          zero = true;
          break;
        }
        const ListingLine& w = lines_[static_cast<size_t>(at)];
        const bool call = w.instructionCategory == CategoryCall || w.instructionCategory == CategoryIndirectCall;
        // A called routine may leave anything in a caller-saved register.
        if (call && reg->callerSaved && at != static_cast<int32_t>(i)) break;
        if (MayInvolve(w.implicitRegisters, reg->mask)) {
          if (!decode(w)) break;
          const DecodedInstruction& r = variableDecoder_.Record();
          if (r.Category == CategoryPop || r.Category == CategoryAdd || r.Category == CategorySubtract) break;
          if ((NormalizedRegisters(r.DestinationRegisters) | NormalizedRegisters(r.IndexRegisters)) & reg->mask) break;
          std::string_view ops = variableDecoder_.Operands();
          const size_t comma = ops.find(',');
          if (comma == std::string_view::npos && r.Category != CategoryPush) break;
          if (comma != std::string_view::npos) {
            bool named = false;
            for (const char* n : reg->names)
              if (n && FindWord(ops.substr(0, comma), n) != std::string_view::npos) named = true;
            if (named) break;
          }
          if (reg->mask == 0x1 && w.predecessor >= 0) {
            const uint8_t pc = lines_[static_cast<size_t>(w.predecessor)].instructionCategory;
            if (pc == CategoryCall || pc == CategoryIndirectCall) break;
          }
        }
        at = w.predecessor;
      }
      if (!zero || !decode(l)) continue;
      std::string_view ops = variableDecoder_.Operands();
      for (const char* n : reg->names) {
        if (!n) continue;
        const std::string name = Cased(n, upper), zeroForm = Cased(std::string(n) + "_is_zero", upper);
        if (FindWord(ops, name) == std::string_view::npos || FindWord(ops, zeroForm) != std::string_view::npos) continue;
        substitutions_[l.address].push_back({name, zeroForm});
        break;
      }
    }
  }
}

void Disassembly::AnnotateRegisterSources() {
  const image::ByteView view = source_.ImageView();
  const bool upper = options_.upperCase;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const ListingLine& l = lines_[i];
    if (!l.instructionLine || (l.instructionCategory != CategoryCall && l.instructionCategory != CategoryIndirectCall))
      continue;
    if (!view.Contains(l.bytes, 1)) continue;
    variableDecoder_.DecodeBytes(l.bytes, view.Size() - view.OffsetOf(l.bytes), l.address, 3, 0,
                                 source_.Is64Bit ? OptLongMode : 0);
    const DecodedInstruction& call = variableDecoder_.Record();
    const uint64_t reg = NormalizedRegisters(call.DestinationRegisters);
    // A call through a register: its one operand is the register itself.
    if (!reg || call.Target || call.IndexRegisters || (reg & (reg - 1))) continue;
    int steps = 0;
    for (int32_t at = l.predecessor; at >= 0 && steps < kWalkMax; at = lines_[static_cast<size_t>(at)].predecessor, ++steps) {
      const ListingLine& w = lines_[static_cast<size_t>(at)];
      if (w.instructionCategory != CategoryMove || !view.Contains(w.bytes, 1)) continue;
      variableDecoder_.DecodeBytes(w.bytes, view.Size() - view.OffsetOf(w.bytes), w.address, 3, 0,
                                   source_.Is64Bit ? OptLongMode : 0);
      const DecodedInstruction& move = variableDecoder_.Record();
      if (NormalizedRegisters(move.DestinationRegisters) != reg) continue;
      auto slot = move.Target ? image::LookupImportSlot(source_, move.Target) : std::nullopt;
      if (slot) {
        // The register as the call writes it, and its prefix.
        std::string name;
        for (int n = 0; n < 16; ++n)
          if (reg == kGprBits[n]) name = source_.Is64Bit ? kNames64[n] : n < 8 ? kNames32[n] : "";
        if (name.empty()) break;
        std::string from = Cased(name, upper);
        std::string to = Cased(name + "_is_", upper) + slot->module + "!" + slot->name;
        substitutions_[l.address].push_back({std::move(from), std::move(to)});
      }
      break;
    }
  }
}

}  // namespace tarvex::analysis
