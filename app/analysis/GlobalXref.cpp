/*
 * Lists every place in the image that holds or reaches an address, grouped by that address. Build
 * groups the source's relocation targets, which are sorted by stored value so that equal values
 * sit together; for a single address it also adds the code references. NewGroup and NewReference
 * label each entry from the routine symbols and AppendPlace, and Build then sorts the groups and
 * their references. MakeRows flattens them into the rows that Caption, CopyText, Find and
 * PositionText read. Relocation values are held at the header's ImageBase and are shifted by
 * delta_; code references are used at the load address as they stand.
 */
#include "analysis/GlobalXref.h"

#include <algorithm>
#include <strings.h>

#include "image/ImageHeaders.h"
#include "image/PeRead.h"

namespace tarvex::analysis {

namespace {

// Symbol names are cut to this many characters before the place in braces is appended, so the
// place itself is never cut.
constexpr size_t kNameCut = 240;

// Used for the Name sort, for breaking ties in the Count sort and for ordering each group's
// references.
bool LessNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

}  // namespace

GlobalXref::GlobalXref(const image::InputSource& source, const common::Settings& settings, RoutineSymbols symbols)
    : source_(source), settings_(settings), symbols_(std::move(symbols)), map_(source) {
  // Relocations hold addresses at the header's ImageBase; the view shows them at the load address.
  if (source_.Image) delta_ = static_cast<int64_t>(source_.LoadAddress - image::GetImageBase(source_.ImageView()));
}

// "ADDRESS" or "ADDRESS [section]" appended to out; the section's image as the result.
int GlobalXref::AppendPlace(uint64_t va, std::string& out) const {
  const platform::pe::SectionHeader* s = map_.SectionOf(va);
  if (source_.Is64Bit) settings_.formats.AppendHex16(out, va);
  else settings_.formats.AppendHex8(out, va);
  // Outside every section only the address is written and 2 is returned; otherwise the section
  // name follows, and the result is 1 when the section has the code flag and 0 when it does not.
  if (!s) return 2;
  out += " [";
  out += CodeMap::SectionName(s);
  out += ']';
  return (s->Characteristics & image::kScnCntCode) ? 1 : 0;
}

XrefGroup GlobalXref::NewGroup(uint64_t value) const {
  XrefGroup g;
  g.value = value;
  if (!settings_.suppressSymbols) {
    if (auto s = symbols_.Containing(value)) {
      g.label = s->name;
      // A symbol that starts exactly at value keeps a trailing space, giving e.g. "name  {ADDRESS
      // [section]}"; a symbol that only contains value gets no offset here, unlike a reference
      // label.
      if (s->displacement == 0) g.label += ' ';
      if (g.label.size() > kNameCut) g.label.resize(kNameCut);
    }
  }
  // With no symbol, or with symbols suppressed, the label begins with " {", so a group label
  // always carries its place in braces.
  g.label += " {";
  g.image = AppendPlace(value, g.label);
  g.label += '}';
  return g;
}

XrefReference GlobalXref::NewReference(uint64_t location) const {
  XrefReference r;
  r.address = location;
  std::optional<RoutineSymbol> s;
  if (!settings_.suppressSymbols) s = symbols_.Containing(location);
  if (s && !s->name.empty()) {
    r.label = s->name;
    // A symbol that starts before location gets "+" and the displacement in hex, e.g. "name+10
    // {ADDRESS [section]}".
    if (s->displacement) r.label += "+" + settings_.formats.Hex(s->displacement);
    if (r.label.size() > kNameCut) r.label.resize(kNameCut);
    r.label += " {";
    r.image = AppendPlace(location, r.label);
    r.label += '}';
  } else {
    // An unnamed reference is the bare place, without braces.
    r.image = AppendPlace(location, r.label);
  }
  return r;
}

bool GlobalXref::HasReferences(const image::InputSource& source, uint64_t address) {
  if (!source.Image) return false;
  // Undoes the rebase to get the value a relocation stores; code references are then searched with
  // the view address itself. Both lists must be sorted by these keys for the binary searches to
  // work.
  const uint64_t stored = address - (source.LoadAddress - image::GetImageBase(source.ImageView()));
  const auto& relocs = source.relocationTargets;
  auto r = std::lower_bound(relocs.begin(), relocs.end(), stored,
                            [](const image::RelocationTarget& t, uint64_t v) { return t.value < v; });
  if (r != relocs.end() && r->value == stored) return true;
  const auto& code = source.codeReferences;
  auto c = std::lower_bound(code.begin(), code.end(), address,
                            [](const image::CodeReference& x, uint64_t v) { return x.target < v; });
  return c != code.end() && c->target == address;
}

bool GlobalXref::Build(const Options& options) {
  options_ = options;
  failure_.clear();
  groups_.clear();
  references_ = 0;
  const auto& relocs = source_.relocationTargets;
  if (!options_.single) {
    // The full listing fails only when both lists are empty.
    if (relocs.empty() && source_.codeReferences.empty()) {
      failure_ = "Unable to locate relocations.";
      return false;
    }
    // The list is sorted by value: equal values are neighbours, one pass groups them.
    for (size_t i = 0; i < relocs.size(); ++i) {
      // Grouping compares stored values, while the shown value is moved by delta_ to the load
      // address; each reference's place is the load address plus the relocation's RVA.
      const uint64_t value = relocs[i].value + delta_;
      if (i == 0 || relocs[i].value != relocs[i - 1].value) groups_.push_back(NewGroup(value));
      groups_.back().references.push_back(NewReference(source_.LoadAddress + relocs[i].rva));
      ++references_;
    }
  } else {
    // A single address always shows its group, even when it has only one reference.
    options_.suppressSingletons = false;
    const uint64_t x = *options_.single;
    XrefGroup g = NewGroup(x);
    // Relocations store the header-base form of x, while code references hold x at the load
    // address.
    const uint64_t stored = x - delta_;
    auto it = std::lower_bound(relocs.begin(), relocs.end(), stored,
                               [](const image::RelocationTarget& t, uint64_t v) { return t.value < v; });
    for (; it != relocs.end() && it->value == stored; ++it) g.references.push_back(NewReference(source_.LoadAddress + it->rva));
    const auto& code = source_.codeReferences;
    auto c = std::lower_bound(code.begin(), code.end(), x, [](const image::CodeReference& r, uint64_t v) { return r.target < v; });
    for (; c != code.end() && c->target == x; ++c) g.references.push_back(NewReference(c->source));
    if (g.references.empty()) {
      failure_ = "Unable to locate relocation references.";
      return false;
    }
    // references_ counts this one group only.
    references_ = g.references.size();
    groups_.push_back(std::move(g));
  }
  // The stable sorts keep relocation order among equal keys; Count puts the smallest groups first
  // and breaks ties by label.
  switch (options_.sort) {
    case XrefSort::Name:
      std::stable_sort(groups_.begin(), groups_.end(), [](const XrefGroup& a, const XrefGroup& b) { return LessNoCase(a.label, b.label); });
      break;
    case XrefSort::Count:
      std::stable_sort(groups_.begin(), groups_.end(), [](const XrefGroup& a, const XrefGroup& b) {
        if (a.references.size() != b.references.size()) return a.references.size() < b.references.size();
        return LessNoCase(a.label, b.label);
      });
      break;
    case XrefSort::Address:
      std::stable_sort(groups_.begin(), groups_.end(), [](const XrefGroup& a, const XrefGroup& b) { return a.value < b.value; });
      break;
  }
  // References inside each group are ordered by label, ignoring case, whatever order the groups
  // are in.
  for (XrefGroup& g : groups_)
    std::stable_sort(g.references.begin(), g.references.end(),
                     [](const XrefReference& a, const XrefReference& b) { return LessNoCase(a.label, b.label); });
  MakeRows();
  return true;
}

void GlobalXref::MakeRows() {
  rows_.clear();
  displayed_ = 0;
  for (const XrefGroup& g : groups_) {
    const size_t n = g.references.size();
    // A skipped singleton does not count toward displayed_, which Caption compares with the number
    // of groups.
    if (options_.suppressSingletons && n == 1) continue;
    ++displayed_;
    // Example: a group with 3 references gives one level-0 row "LABEL - 3 Items" followed by three
    // level-1 rows.
    rows_.push_back({0, n == 1 ? g.label + " - 1 Item" : g.label + " - " + std::to_string(n) + " Items", g.value, g.image});
    for (const XrefReference& r : g.references) rows_.push_back({1, r.label, r.address, r.image});
  }
}

std::string GlobalXref::Caption() const {
  const std::string prefix = options_.captionName.empty() ? "" : "For " + options_.captionName + " ";
  const std::string refs = std::to_string(references_);
  // With one group only the references are counted, with a leading space when no name was passed,
  // e.g. " 2 References:" or "For NAME 1 Reference:".
  if (groups_.size() == 1) return prefix.empty() && references_ == 1 ? " 1 Reference:"
                                 : references_ == 1                  ? prefix + "1 Reference:"
                                 : prefix.empty()                    ? " " + refs + " References:"
                                                                     : prefix + refs + " References:";
  const std::string count = std::to_string(groups_.size());
  // Example: 3 groups of which 2 are shown, with 7 references, give "3 Relocations (2 Displayed)
  // with 7 References:".
  if (displayed_ == groups_.size()) return prefix + count + " Relocations with " + refs + " References:";
  return prefix + count + " Relocations (" + std::to_string(displayed_) + " Displayed) with " + refs + " References:";
}

std::string GlobalXref::RebasedText() const {
  if (delta_ == 0) return {};
  return "Current image view has been rebased at " + Address(source_.LoadAddress) + ".";
}

std::string GlobalXref::CopyText() const {
  std::string out;
  for (const XrefRow& r : rows_) out += (r.level ? "----" : "") + r.text + "\r\n";
  return out;
}

int GlobalXref::Find(const std::string& text, int after) const {
  if (text.empty()) return -1;
  // Searches forward from the row after `after`, ignoring case and matching any substring, without
  // wrapping; a value of -1 or less starts at row 0.
  for (size_t i = static_cast<size_t>(std::max(after + 1, 0)); i < rows_.size(); ++i)
    if (strcasestr(rows_[i].text.c_str(), text.c_str())) return static_cast<int>(i);
  return -1;
}

std::string GlobalXref::PositionText(int row) const {
  // Group rows and rows out of range give empty text.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size() || rows_[row].level == 0) return {};
  // The group's extent is the run of level-1 rows around row. Example: a group row at 4 with
  // references at rows 5 to 7 gives "2 of 3 items." for row 6.
  int first = row, last = row;
  while (first > 0 && rows_[first - 1].level == 1) --first;
  while (static_cast<size_t>(last + 1) < rows_.size() && rows_[last + 1].level == 1) ++last;
  const int count = last - first + 1, position = row - first + 1;
  if (count == 1) return "1 of 1 item.";
  return std::to_string(position) + " of " + std::to_string(count) + " items.";
}

}  // namespace tarvex::analysis
