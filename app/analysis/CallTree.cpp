/*
 * Builds the tree of calls reachable from a start address. Collect traces each routine's flow with
 * TraceFlow and makes a child CallNode for each visited call statement. It recurses only into
 * direct calls that have a target and are not duplicate, recursive or external, and stops at the
 * depth option or when the progress callback asks it to. targets_ holds the target of each
 * non-register call added so far, so a later direct call to one is a duplicate and is not traced
 * again. stackCounts_ caches stack parameter counts per callee across builds. AddRows then
 * flattens the tree into rows_, hiding and sorting each level by options_, and the text methods
 * read rows_ and the counters.
 */
#include "analysis/CallTree.h"

#include <algorithm>
#include <strings.h>

#include "analysis/FlowTrace.h"
#include "corvane/DecodedInstruction.h"
#include "image/AddressLists.h"

namespace tarvex::analysis {

namespace {

// Bit 7 of the register mask, the position of "ESP" in kNames.
constexpr uint32_t kEsp = 0x80;

// The register a call goes through, by the mask's low bits (the stack pointer the call
// itself uses is not the operand).
std::string RegisterName(uint32_t mask) {
  static const char* const kNames[] = {"EAX", "EBX", "ECX", "EDX", "EDI", "ESI", "EBP", "ESP"};
  const uint32_t operand = (mask & 0xFF) == kEsp ? kEsp : mask & 0x7F;
  for (int bit = 0; bit < 8; ++bit)
    if (operand & (1u << bit)) return kNames[bit];
  return "???";
}

int CompareNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()); }

// A call through a register: not external, with registers set, and either not a direct call or a
// direct call without a target.
bool RegisterCall(const CallNode& n) { return !n.external && n.registers != 0 && (n.category != CategoryCall || !n.target); }

}  // namespace

CallTree::CallTree(image::InputSource& source, const common::Settings& settings, RoutineSymbols symbols)
    : source_(source), settings_(settings), symbols_(std::move(symbols)), map_(source) {
  if (source_.importAddressList.Empty()) image::BuildImportAddressList(source_);
}

std::string CallTree::Address(uint64_t va) const { return AddressText(source_, settings_.formats, va); }

std::string CallTree::SymbolName(uint64_t va) const {
  // With symbols suppressed every name is empty, so sorting by Name falls back to call address
  // order.
  if (settings_.suppressSymbols) return {};
  auto name = symbols_.At(va);
  return name ? *name : std::string();
}

std::string CallTree::SortText(CallTreeSort sort) {
  switch (sort) {
    case CallTreeSort::CallingAddress: return "Sorted by Calling Address";
    case CallTreeSort::CalledAddress: return "Sorted by Called Address";
    case CallTreeSort::Name: return "Sorted by Name";
    case CallTreeSort::StackParameters: return "Sorted by Stack Parameter Count";
  }
  return {};
}

void CallTree::Build(uint64_t start, const Options& options, const std::function<bool(const std::string&)>& progress) {
  options_ = options;
  options_.depth = std::clamp(options_.depth, 1, kMaxDepth);
  root_ = CallNode{};
  root_.callAddress = root_.target = start;
  reached_ = 0;
  statements_ = duplicates_ = 0;
  stopped_ = false;
  targets_.clear();
  Collect(root_, 0, progress);
  rows_.clear();
  AddRows(root_, 0);
}

bool CallTree::Recursive(const CallNode& parent, uint64_t call, uint64_t target) const {
  // A callee already on the path, or the same call statement again. A call statement
  // that is its routine's first (at the address an ancestor calls) is no recursion.
  for (const CallNode* a = &parent; a; a = a->parent) {
    if (target && target == a->target) return true;
    // The root is skipped because its callAddress is the start itself, so a call statement at the
    // routine's own start is not recursive there. A call statement at the same address as a
    // non-root ancestor's call is recursive.
    if (a->parent && call == a->callAddress) return true;
  }
  return false;
}

// Traces the callee and takes the largest low 16 bits of the immediate among its visited returns,
// divided by the pointer size. E.g. 12 in a 32-bit image gives 3, and 16 in a 64-bit image gives
// 2; a routine with no such return gives 0, which is cached as well.
uint32_t CallTree::StackParameters(uint64_t target) {
  if (auto it = stackCounts_.find(target); it != stackCounts_.end()) return it->second;
  FlowAnalysis analysis;
  TraceRequest request;
  request.start = target;
  request.tolerant = settings_.disassembleData;
  TraceFlow(map_, request, analysis);
  uint32_t largest = 0;
  for (const FlowRecord* r : analysis.Records())
    if (r->visitedMark == kVisitedMark && r->instructionCategory == CategoryReturn) largest = std::max(largest, r->immediate & 0xFFFF);
  const uint32_t count = largest / (source_.Is64Bit ? 8 : 4);
  stackCounts_.emplace(target, count);
  return count;
}

void CallTree::Collect(CallNode& node, int depth, const std::function<bool(const std::string&)>& progress) {
  const uint64_t start = node.target;
  // stopped_ stays set until the next Build, so each remaining Collect returns at once and the
  // tree keeps what was found.
  if (progress && !progress("Collecting call statements starting at " + Address(start))) stopped_ = true;
  if (stopped_) return;
  FlowAnalysis analysis;
  TraceRequest request;
  request.start = start;
  request.tolerant = settings_.disassembleData;
  TraceFlow(map_, request, analysis);
  for (const FlowRecord* r : analysis.Records()) {
    if (r->visitedMark != kVisitedMark) continue;
    if (r->instructionCategory != CategoryCall && r->instructionCategory != CategoryIndirectCall) continue;
    auto child = std::make_unique<CallNode>();
    CallNode& c = *child;
    c.parent = &node;
    c.callAddress = r->address;
    c.target = r->callTarget;
    c.category = r->instructionCategory;
    c.registers = r->registers & 0xFFFF;
    c.recursive = Recursive(node, c.callAddress, c.target);
    // repeated means an earlier sibling has the same target, and that includes two calls whose
    // target is 0.
    for (const auto& sibling : node.children)
      if (sibling->target == c.target) c.repeated = true;
    // A direct call whose target was already added anywhere in the tree, earlier siblings
    // included, is a duplicate. duplicates_ counts only these and the repeated calls of the other
    // branch.
    if (c.category == CategoryCall && c.target) {
      c.registers = 0;  // a direct call names no register
      c.name = SymbolName(c.target);
      c.stackParameters = StackParameters(c.target);
      if (targets_.count(c.target)) {
        c.duplicate = true;
        ++duplicates_;
      }
    } else {
      // Through memory or a register: not followed.
      c.external = c.category == CategoryIndirectCall && c.target != 0;
      // An indirect call whose mask is exactly kEsp is treated as naming no register.
      if (c.category == CategoryIndirectCall && c.registers == kEsp) c.registers = 0;
      if (c.repeated) ++duplicates_;
    }
    // Register calls stay out of targets_, so they never make later calls duplicates.
    if (!RegisterCall(c)) targets_.insert(c.target);
    ++statements_;
    node.children.push_back(std::move(child));
  }
  if (node.children.empty()) return;
  reached_ = std::max(reached_, depth + 1);
  // Children at the depth limit are listed but not traced. E.g. with depth 2, the root's callees
  // are traced and their calls are listed at level 2, but nothing goes deeper; reached_ becomes 2
  // if any such call exists, so Complete is false.
  if (depth + 1 >= options_.depth) return;
  // Every child's target enters targets_ before any child is traced, so a deeper call to one of
  // these callees is a duplicate and the callee is traced at the shallower place.
  for (auto& c : node.children)
    if (c->category == CategoryCall && c->target && !c->duplicate && !c->recursive && !c->external)
      Collect(*c, depth + 1, progress);
}

bool CallTree::Hidden(const CallNode& n) const {
  const bool reg = RegisterCall(n);
  // A hidden node is left out together with its subtree; register calls are also hidden under the
  // two sorts keyed on target or name.
  if (options_.prune && (n.repeated || reg)) return true;
  return reg && (options_.sort == CallTreeSort::CalledAddress || options_.sort == CallTreeSort::Name);
}

// Each sort is stable and breaks ties by call address. By stack parameters, fewer come first, then
// the larger register mask, then the name.
void CallTree::Sort(std::vector<const CallNode*>& nodes) const {
  auto byCall = [](const CallNode* a, const CallNode* b) { return a->callAddress < b->callAddress; };
  switch (options_.sort) {
    case CallTreeSort::CallingAddress: std::stable_sort(nodes.begin(), nodes.end(), byCall); break;
    case CallTreeSort::CalledAddress:
      std::stable_sort(nodes.begin(), nodes.end(), [&](const CallNode* a, const CallNode* b) {
        return a->target != b->target ? a->target < b->target : byCall(a, b);
      });
      break;
    case CallTreeSort::Name:
      std::stable_sort(nodes.begin(), nodes.end(), [&](const CallNode* a, const CallNode* b) {
        const int c = CompareNoCase(a->name, b->name);
        return c != 0 ? c < 0 : byCall(a, b);
      });
      break;
    case CallTreeSort::StackParameters:
      std::stable_sort(nodes.begin(), nodes.end(), [&](const CallNode* a, const CallNode* b) {
        if (a->stackParameters != b->stackParameters) return a->stackParameters < b->stackParameters;
        if (a->registers != b->registers) return a->registers > b->registers;
        const int c = CompareNoCase(a->name, b->name);
        return c != 0 ? c < 0 : byCall(a, b);
      });
      break;
  }
}

void CallTree::AddRows(const CallNode& node, int level) {
  if (level == 0) {
    rows_.push_back({0, RootText(), 0, &node});
    if (node.children.empty()) return;
  }
  std::vector<const CallNode*> children;
  for (const auto& c : node.children)
    if (!Hidden(*c)) children.push_back(c.get());
  Sort(children);
  for (const CallNode* c : children) {
    // Recursive outranks duplicate, which outranks external or register.
    const int image = c->recursive ? 3 : c->duplicate ? 2 : (c->external || RegisterCall(*c)) ? 1 : 0;
    rows_.push_back({level + 1, NodeText(*c), image, c});
    AddRows(*c, level + 1);
  }
}

std::string CallTree::NodeText(const CallNode& n) const {
  const bool byCalled = options_.sort == CallTreeSort::CalledAddress;
  const std::string call = Address(n.callAddress);
  const std::string dup = n.duplicate ? " Duplicate" : "";
  if (RegisterCall(n)) {
    const std::string reg = RegisterName(n.registers);
    return byCalled ? reg + " called by " + call : call + ": calls " + reg;
  }
  if (n.external) {
    const std::string slot = Address(n.target);
    const image::TIATListItem* module = nullptr;
    if (const image::TIATItem* item = image::FindImportItem(source_, n.target, &module))
      return module->ModuleName + "!" + image::ImportItemName(*item) + " (" + slot + ") called by " + call + " " + dup;
    std::string name;
    if (!settings_.suppressSymbols)
      if (auto s = symbols_.Containing(n.target)) name = s->name;
    if (byCalled) return (name.empty() ? "External" : name) + " (" + slot + ") called by " + call + " " + dup;
    return call + ": calls " + (name.empty() ? "External" : name) + " (" + slot + ") " + dup;
  }
  std::string items;
  if (!options_.prune && !n.children.empty())
    items = n.children.size() == 1 ? "- 1 item" : "- " + std::to_string(n.children.size()) + " items";
  const std::string target = Address(n.target);
  // Empty when the target is in no section, which drops the section part of the text.
  const std::string section = CodeMap::SectionName(map_.SectionOf(n.target));
  const std::string params = std::to_string(n.stackParameters);
  if (byCalled) {
    const std::string part = section.empty() ? "" : "(" + section + ") ";
    return target + " (" + n.name + "  " + part + "Stack Parameters: " + params + ") called by " + call + " " + dup + " " +
           items;
  }
  if (section.empty())
    return call + ": calls " + n.name + " (" + target + ") Stack Parameters: " + params + " " + dup + " " + items;
  return call + ": calls " + n.name + " (" + target + " (" + section + ") Stack Parameters: " + params + " ) " + dup + " " +
         items;
}

std::string CallTree::RootText() const {
  if (root_.children.empty()) return "No call statements were found.";
  if (statements_ == 1) return "1 call statement was found.";
  // E.g. 5 statements with 0 duplicates read "5 call statements (0 duplicates) were found."; a
  // single statement takes the singular line even when it is a duplicate.
  if (duplicates_ == 1) return std::to_string(statements_) + " call statements (1 duplicate) were found.";
  return std::to_string(statements_) + " call statements (" + std::to_string(duplicates_) + " duplicates) were found.";
}

std::string CallTree::StatusText() const {
  return "Maximum Depth: " + std::to_string(options_.depth) + " Maximum Reached: " + std::to_string(reached_) + " " +
         (options_.prune ? "(Duplicates pruned.) " : "") + SortText(options_.sort);
}

std::string CallTree::CopyText(const std::string& caption) const {
  std::string out = caption + "\r\n";
  if (options_.prune) out += "Duplicates pruned.\r\n";
  for (const CallTreeRow& r : rows_) {
    for (int i = 0; i < r.level; ++i) out += "---";
    out += r.text + "\r\n";
  }
  return out;
}

int CallTree::Find(const std::string& text, int after) const {
  if (text.empty()) return -1;
  // An after of -1 starts at row 0; the match ignores case through strcasestr.
  for (size_t i = static_cast<size_t>(std::max(after + 1, 0)); i < rows_.size(); ++i)
    if (strcasestr(rows_[i].text.c_str(), text.c_str())) return static_cast<int>(i);
  return -1;
}

}  // namespace tarvex::analysis
