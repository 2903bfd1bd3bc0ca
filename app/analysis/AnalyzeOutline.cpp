/*
 * Shows a routine as an expandable outline in two phases. Collect decodes statements from the
 * start address into items_, queuing each jump target it meets, and then sorts the items by
 * address. ShowRun lays out a run of contiguous items as sibling nodes; a branch to an unshown
 * item gets a placeholder child that Expand later replaces with the run at its target. shown_ maps
 * each shown address to its node, so a statement reached again gets a "; <==" note and a
 * conditional branch to a node above becomes a loop. Expand, LoopBeginning, Rows and CopyText read
 * the items_ and nodes_ that Build fills.
 */
#include "analysis/AnalyzeOutline.h"

#include <algorithm>
#include <functional>

#include "corvane/DecodedInstruction.h"

namespace tarvex::analysis {

namespace {

// Bounds the items of a hostile section (a real routine has far fewer statements).
constexpr size_t kItemLimit = 1'000'000;

}  // namespace

AnalyzeOutline::AnalyzeOutline(const image::InputSource& source, const common::Settings& settings, RoutineSymbols symbols)
    : source_(source), settings_(settings), symbols_(std::move(symbols)), map_(source) {}

std::string AnalyzeOutline::CannotAnalyzeQuestion() const {
  return "The requested address - " + AddressOf(start_) + " - cannot be analyzed.\nTry to display as data?";
}

int AnalyzeOutline::ItemAt(uint64_t va) const {
  // Binary search, valid only because Collect leaves items_ sorted; an address inside an item,
  // rather than at its start, gives -1.
  auto it = std::lower_bound(items_.begin(), items_.end(), va, [](const TAnalyzeItem& i, uint64_t a) { return i.address < a; });
  return it != items_.end() && it->address == va ? static_cast<int>(it - items_.begin()) : -1;
}

void AnalyzeOutline::Collect(uint64_t start) {
  const platform::pe::SectionHeader* section = map_.SectionOf(start);
  if (!section) return;
  StatementText text(source_, map_, settings_, symbols_, upperCase_);
  const uint64_t base = map_.ImageBase();
  // Stops a run that reaches code already decoded, and keeps a known target out of pending.
  std::unordered_map<uint64_t, bool> known;  // addresses with an item
  std::vector<uint64_t> pending{start};
  // Runs in the order their targets were found; the items are sorted once at the end.
  for (size_t next = 0; next < pending.size() && items_.size() < kItemLimit && !map_.Exhausted(); ++next) {
    uint64_t a = pending[next];
    // Reset at the start of each run; set after a statement whose category SetsZeroTest, cleared
    // by a compare, and passed to Decode.
    bool zeroTest = false;
    while (items_.size() < kItemLimit) {
      // A run ends when it leaves the start's section, when DataRangeEnd finds the RVA in a data
      // directory or import range, or at an address decoded before.
      if (map_.SectionOf(a) != section || map_.DataRangeEnd(a - base) || known.count(a)) break;
      if (!text.Decode(a, zeroTest)) break;
      const DecodedInstruction& d = text.Record();
      TAnalyzeItem item;
      item.address = a;
      item.length = d.Length;
      item.category = static_cast<uint8_t>(d.Category);
      item.text = text.Text();
      if (SetsZeroTest(d.Category)) zeroTest = true;
      else if (d.Category == CategoryCompare) zeroTest = false;
      const uint8_t c = item.category;
      if (c == CategoryConditionalJump || c == CategoryJump) {
        item.target = d.Target;
        if (d.Target && !known.count(d.Target) && map_.Maps(d.Target)) pending.push_back(d.Target);
      }
      known.emplace(a, true);
      items_.push_back(std::move(item));
      if (c == CategoryJump || c == CategoryReturn || c == CategoryIndirectJump) break;
      a += d.Length;
    }
  }
  // Addresses are unique here, since known admits each address once.
  std::sort(items_.begin(), items_.end(), [](const TAnalyzeItem& x, const TAnalyzeItem& y) { return x.address < y.address; });
}

bool AnalyzeOutline::Build(uint64_t start, uint64_t stop, bool upperCase) {
  start_ = start;
  stop_ = stop;
  upperCase_ = upperCase;
  items_.clear();
  nodes_.clear();
  top_.clear();
  shown_.clear();
  Collect(start);
  const int first = ItemAt(start);
  // False when the start itself was not decoded, as when it lies in a data range.
  if (first < 0) return false;
  ShowRun(-1, first);
  return true;
}

int AnalyzeOutline::AddNode(int parent, int item) {
  const int id = static_cast<int>(nodes_.size());
  OutlineNode n;
  n.item = item;
  n.parent = parent;
  if (item >= 0) {
    n.text = items_[item].text;
    n.image = items_[item].category == CategoryReturn ? 1 : 2;
    shown_.emplace(items_[item].address, id);
  } else {
    n.text = "DUMMY";
  }
  // The id goes into siblings before nodes_ grows, because push_back on nodes_ may reallocate and
  // leave this reference dangling.
  std::vector<int>& siblings = parent >= 0 ? nodes_[parent].children : top_;
  n.order = static_cast<int>(siblings.size());
  siblings.push_back(id);
  nodes_.push_back(std::move(n));
  return id;
}

void AnalyzeOutline::Note(int node, uint64_t source) {
  OutlineNode& n = nodes_[node];
  n.text += " ; <==" + AddressOf(source);
  if (n.text.size() > 256) n.text.resize(256);
}

bool AnalyzeOutline::Above(int node, uint64_t va) const {
  // Above a node: its ancestors and the earlier siblings of it and of every ancestor.
  // Asked through the shown node of va, this costs the node's depth, not the outline's size.
  const int x = NodeOf(va);
  if (x < 0 || x == node) return false;
  // x is above when it shares a parent with node or one of its ancestors and has a lower order, or
  // when it is the parent of one of them. E.g. take top nodes A (order 0) and B (order 1), with C
  // a child of B: from C the walk reaches B, whose sibling A has the lower order, so A is above C.
  for (int n = node; n >= 0; n = nodes_[n].parent) {
    if (nodes_[x].parent == nodes_[n].parent && nodes_[x].order < nodes_[n].order) return true;
    if (nodes_[n].parent == x) return true;
  }
  return false;
}

void AnalyzeOutline::ShowRun(int parent, int item) {
  uint64_t previous = 0;
  for (int i = item; i >= 0 && static_cast<size_t>(i) < items_.size(); ++i) {
    const TAnalyzeItem& it = items_[i];
    if (stop_ && it.address == stop_) return;
    if (i > item && items_[i - 1].address + items_[i - 1].length != it.address) return;  // not reached by falling through
    if (auto shown = shown_.find(it.address); shown != shown_.end()) {
      // Falling into a statement shown elsewhere: it gets the note.
      if (previous) Note(shown->second, previous);
      return;
    }
    const int node = AddNode(parent, i);
    previous = it.address;
    if (it.category == CategoryReturn || it.category == CategoryIndirectJump) return;
    if (it.category == CategoryConditionalJump || it.category == CategoryJump) {
      const bool jump = it.category == CategoryJump;
      if (!jump && it.target && Above(node, it.target)) {
        nodes_[node].image = 0;  // a loop: its beginning is above
      } else if (auto shown = shown_.find(it.target); it.target && shown != shown_.end()) {
        Note(shown->second, it.address);
      } else if (it.target && ItemAt(it.target) >= 0) {
        AddNode(node, -1);
      }
      if (jump) return;
    }
  }
}

bool AnalyzeOutline::HasPlaceholder(int node) const {
  const auto& c = nodes_[node].children;
  return c.size() == 1 && nodes_[c[0]].item < 0;
}

void AnalyzeOutline::Expand(int node) {
  if (node < 0 || static_cast<size_t>(node) >= nodes_.size() || !HasPlaceholder(node)) return;
  nodes_[node].children.clear();  // the placeholder record stays, unreferenced
  const TAnalyzeItem& jump = items_[nodes_[node].item];
  // Another expansion may have shown the target since the placeholder was made; then the target is
  // noted, and a plain statement's image becomes 7.
  if (auto shown = shown_.find(jump.target); shown != shown_.end()) {
    Note(shown->second, jump.address);
    if (nodes_[shown->second].image == 2) nodes_[shown->second].image = 7;
    return;
  }
  ShowRun(node, ItemAt(jump.target));
}

// nodes_.size() is reread at each step, so placeholders made by one expansion are expanded later
// in this same loop.
void AnalyzeOutline::ExpandAll() {
  // Each expansion shows statements not shown before, so this ends after at most one
  // pass per item.
  for (size_t n = 0; n < nodes_.size(); ++n)
    if (nodes_[n].item >= 0 && HasPlaceholder(static_cast<int>(n))) Expand(static_cast<int>(n));
}

int AnalyzeOutline::NodeOf(uint64_t va) const {
  auto it = shown_.find(va);
  return it == shown_.end() ? -1 : it->second;
}

int AnalyzeOutline::LoopBeginning(int node) const {
  if (node < 0 || static_cast<size_t>(node) >= nodes_.size() || nodes_[node].item < 0) return -1;
  const uint64_t target = items_[nodes_[node].item].target;
  return target && Above(node, target) ? NodeOf(target) : -1;
}

std::vector<std::pair<int, int>> AnalyzeOutline::Rows() const {
  std::vector<std::pair<int, int>> rows;
  // Iterative: a long chain of branches nests deeply.
  std::vector<std::pair<int, int>> stack;
  // Pushed in reverse, so the pops come out in preorder with the first child first; top-level
  // nodes have depth 0.
  for (auto it = top_.rbegin(); it != top_.rend(); ++it) stack.push_back({*it, 0});
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    rows.push_back({n, depth});
    const auto& c = nodes_[n].children;
    for (auto it = c.rbegin(); it != c.rend(); ++it) stack.push_back({*it, depth + 1});
  }
  return rows;
}

std::string AnalyzeOutline::CopyText() const {
  std::string out;
  for (auto [n, depth] : Rows()) {
    for (int i = 0; i < depth; ++i) out += "---";
    out += nodes_[n].text + "\r\n";
  }
  return out;
}

}  // namespace tarvex::analysis
