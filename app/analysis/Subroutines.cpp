/*
 * Builds the subroutine tree for one image. The constructor collects subroutines from several
 * sources in order: code references (with their callers), uncalled exports, debug symbols
 * including virtual function table slots, the entry point, and the PE32+ function table. add
 * records each RVA in known, so later sources skip what earlier ones found. It then sorts by the
 * requested order, and MakeRows turns each subroutine into a level-0 row followed by its callers
 * as level-1 rows. Caption, SaveText, Find and RebasedText read these rows and the counters
 * statements_ and tables_ afterwards.
 */
#include "analysis/Subroutines.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "analysis/CodeScan.h"
#include "analysis/Disassembler.h"
#include "image/ImageHeaders.h"
#include "image/PeRead.h"

namespace tarvex::analysis {

namespace {

constexpr size_t kNameCut = 235;
constexpr size_t kTextCut = 255;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool LessIgnoringCase(const std::string& a, const std::string& b) { return Lower(a) < Lower(b); }

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

std::string Count(size_t n, const char* one, const char* many) {
  // Count(1, ...) gives " 1 Subroutine" and Count(3, ...) gives " 3 Subroutines"; the leading
  // space lets results be appended directly.
  return n == 1 ? std::string(" 1 ") + one : " " + std::to_string(n) + " " + many;
}

// The tree image of a category: jumps, calls and the rest.
int ImageOf(uint8_t category, bool caller) {
  // For callers: a direct jump gives image 0, category 0 gives 2, anything else 1. For
  // subroutines: category 0 (nothing decoded) gives 2, a direct or indirect jump gives 0, the rest
  // 1.
  if (caller) return category == CategoryJump ? 0 : category == 0 ? 2 : 1;
  return category == 0 ? 2 : category == CategoryIndirectJump || category == CategoryJump ? 0 : 1;
}

}  // namespace

SubroutineList::SubroutineList(image::InputSource& source, const common::NumberFormats& formats,
                               const Options& options, const SubroutineSymbols& symbols)
    : source_(source), formats_(formats), options_(options), symbols_(symbols), map_(source), base_(source.LoadAddress) {
  image::BuildExportAddressList(source_);
  const auto& exports = source_.exportAddressList;
  auto symbolAt = [&](uint64_t va) -> std::optional<std::string> {
    if (options_.suppressSymbols || !symbols_.at) return std::nullopt;
    return symbols_.at(va);
  };
  auto exportName = [&](uint64_t va) -> std::string {
    auto it = exports.firstByVa.find(va);
    return it == exports.firstByVa.end() ? std::string() : image::ExportItemName(exports.items[it->second]);
  };
  std::unordered_set<uint32_t> known;
  auto add = [&](Subroutine s) {
    known.insert(s.rva);
    entries_.push_back(std::move(s));
  };
  // A name and its address: "name {address}" or "name {address [section]}".
  auto named = [&](const std::string& name, uint64_t va) {
    const std::string section = SectionName(va);
    return Cut(name, kNameCut) + " {" + Address(va) + (section.empty() ? "}" : " [" + section + "]}");
  };
  // "name (address (section))", the form of symbols without callers and of the entry point.
  auto placed = [&](const std::string& name, uint64_t va) {
    return name + " (" + Address(va) + " (" + SectionName(va) + "))";
  };

  // 1. The code references, one subroutine per target.
  uint64_t previous = 0;
  for (const image::CodeReference& ref : source_.codeReferences) {
    // RVAs are stored as uint32_t, so references whose target or source lies below the base or
    // more than 4 GiB above it are skipped.
    if (ref.target < base_ || ref.target - base_ > UINT32_MAX || ref.source < base_ || ref.source - base_ > UINT32_MAX)
      continue;
    // Consecutive references with the same target share one subroutine; a target that reappears
    // after a different one starts a second entry.
    if (entries_.empty() || ref.target != previous) {
      previous = ref.target;
      Subroutine s;
      s.rva = static_cast<uint32_t>(ref.target - base_);
      uint64_t jumpTarget = 0;
      s.category = CategoryAt(ref.target, &jumpTarget);
      // The symbol wins over the export name; with neither, the name is empty.
      std::string name = symbolAt(ref.target).value_or(exportName(ref.target));
      // A call into a jump thunk carries the name of the thunk's target.
      if (s.category == CategoryJump && jumpTarget)
        if (auto target = symbolAt(jumpTarget)) name = *target + " (" + name + ")";
      // An empty name, or one that merely repeats the address text, falls back to the braced
      // address.
      s.label = !name.empty() && name != Address(ref.target) ? named(name, ref.target) : Braced(ref.target);
      add(std::move(s));
    }
    SubroutineCaller c;
    c.sourceRva = static_cast<uint32_t>(ref.source - base_);
    c.category = ref.category;
    std::string name;
    if (!options_.suppressSymbols && symbols_.containing)
      name = symbols_.containing(ref.source).value_or(std::string());
    const std::string section = SectionName(ref.source);
    c.label = name.empty() ? Braced(ref.source) : name + (section.empty() ? "" : " [" + section + "]");
    c.label = Cut(c.label, kTextCut);
    entries_.back().callers.push_back(std::move(c));
    // Counts every kept reference, not every subroutine; the caption reports it as statements.
    ++statements_;
  }

  // 2. Exports never called.
  if (options_.includeExports)
    for (const image::TEATItem& item : exports.items) {
      // The known check leaves out exports already found as call targets.
      if (item.Va < base_ || item.Va - base_ > UINT32_MAX) continue;
      const uint32_t rva = static_cast<uint32_t>(item.Va - base_);
      if (known.count(rva)) continue;
      Subroutine s;
      s.rva = rva;
      s.label = named(symbolAt(item.Va).value_or(image::ExportItemName(item)), item.Va);
      add(std::move(s));
    }

  // 3. Debug symbols: the entries of virtual function tables, and routines in code.
  for (const auto& symbol : symbols_.list) {
    const std::string& name = symbol.first;
    const uint32_t rva = symbol.second;
    const uint64_t va = base_ + rva;
    if (!map_.Maps(va)) continue;
    // A table symbol walks 4-byte slots while each value is nonzero and lies in code. Each slot's
    // routine is found or added, and the table is added to it as a caller.
    if (name.find("`vftable") != std::string::npos) {
      ++tables_;
      uint32_t entry = 0;
      for (uint64_t slot = va; map_.ReadU32(slot, entry) && entry && map_.IsCode(entry); slot += 4) {
        // The min clamps the RVA to 0 when a slot value lies below the base.
        const uint32_t entryRva = static_cast<uint32_t>(entry - std::min<uint64_t>(entry, base_));
        auto entryName = symbolAt(entry);
        // Slots named like data are passed over, and the walk goes on to the next slot.
        if (entryName && IsDataLikeName(*entryName)) continue;
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Subroutine& e) { return e.rva == entryRva; });
        if (it == entries_.end()) {
          Subroutine s;
          s.rva = entryRva;
          s.category = CategoryAt(entry);
          s.label = entryName ? named(*entryName, entry) : Braced(entry);
          add(std::move(s));
          // push_back may have moved the elements, so the iterator is set afresh to the new last
          // entry.
          it = entries_.end() - 1;
        }
        // A table is listed once per routine even when several of its slots point there; its
        // caller category is 0.
        if (std::none_of(it->callers.begin(), it->callers.end(), [&](const SubroutineCaller& c) { return c.sourceRva == rva; }))
          it->callers.push_back({named(name, va), rva, 0});
      }
      continue;
    }
    // Other symbols become subroutines only when new, in code, and not string-literal symbols.
    if (known.count(rva) || !map_.IsCode(va) || name.find("`string") != std::string::npos) continue;
    Subroutine s;
    s.rva = rva;
    s.label = placed(name, va);
    add(std::move(s));
  }

  // 4. The entry point.
  if (const uint32_t entry = image::GetEntryPointRva(source_.ImageView()); entry && !known.count(entry)) {
    Subroutine s;
    s.rva = entry;
    s.category = CategoryAt(base_ + entry);
    s.label = placed("Image Entrypoint", base_ + entry);
    add(std::move(s));
  }

  // 5. PE32+: the function table knows every routine with unwind data; those that
  // nothing above found are added, labelled by how they were found.
  if (source_.Is64Bit)
    if (auto dir = image::DirectoryAt(source_.ImageView(), platform::pe::kDirException); dir && dir->VirtualAddress) {
      // Each function table entry is 12 bytes with the begin RVA first. The count is capped at
      // 2^20, and the loop also stops at the first unreadable entry.
      const uint64_t count = std::min<uint64_t>(dir->Size / 12, uint64_t{1} << 20);
      uint32_t begin = 0;
      for (uint64_t i = 0; i < count && map_.ReadU32(base_ + dir->VirtualAddress + 12 * i, begin); ++i) {
        if (!begin || known.count(begin) || !map_.IsCode(base_ + begin)) continue;
        Subroutine s;
        s.rva = begin;
        s.category = CategoryAt(base_ + begin);
        s.label = placed("Function Table Entry", base_ + begin);
        add(std::move(s));
      }
    }

  // 6. The order the window asks for.
  switch (options_.sort) {
    case SubroutineSort::Address:
      std::stable_sort(entries_.begin(), entries_.end(), [](const Subroutine& a, const Subroutine& b) { return a.rva < b.rva; });
      break;
    case SubroutineSort::Name:
      std::stable_sort(entries_.begin(), entries_.end(),
                       [](const Subroutine& a, const Subroutine& b) { return LessIgnoringCase(a.label, b.label); });
      break;
    case SubroutineSort::Count:
      std::stable_sort(entries_.begin(), entries_.end(), [](const Subroutine& a, const Subroutine& b) {
        if (a.callers.size() != b.callers.size()) return a.callers.size() > b.callers.size();
        const std::string la = Lower(a.label), lb = Lower(b.label);
        return la != lb ? la < lb : a.rva < b.rva;
      });
      break;
  }
  MakeRows();
}

std::string SubroutineList::Address(uint64_t va) const { return source_.Is64Bit ? formats_.Hex16(va) : formats_.Hex8(va); }

std::string SubroutineList::SectionName(uint64_t va) const { return CodeMap::SectionName(map_.SectionOf(va)); }

// Example: "{00401000 [.text]}", or "{00401000}" when the address lies in no section.
std::string SubroutineList::Braced(uint64_t va) const {
  const std::string section = SectionName(va);
  return "{" + Address(va) + (section.empty() ? "}" : " [" + section + "]}");
}

// Decodes one instruction with default formatting. It returns 0 when the address is unmapped or
// the bytes do not decode, and then leaves jumpTarget untouched.
uint8_t SubroutineList::CategoryAt(uint64_t va, uint64_t* jumpTarget) const {
  uint64_t available = 0;
  const uint8_t* p = map_.Bytes(va, &available);
  if (!p) return 0;
  Disassembler decoder;
  decoder.DecodeBytes(p, available, va, 1, 0, source_.Is64Bit ? OptLongMode : 0);
  const DecodedInstruction& r = decoder.Record();
  if (r.Status != DecodeStatusOk) return 0;
  if (jumpTarget) *jumpTarget = r.Target;
  return static_cast<uint8_t>(r.Category);
}

void SubroutineList::MakeRows() {
  rows_.clear();
  for (const Subroutine& s : entries_) {
    std::string text = s.label;
    if (s.callers.size() == 1) text += " - called from 1 location";
    else if (s.callers.size() > 1) text += " - called from " + std::to_string(s.callers.size()) + " locations";
    rows_.push_back({0, text, s.rva, ImageOf(s.category, false)});
    std::vector<const SubroutineCaller*> callers;
    // Callers are sorted by label through pointers, so only the rows change order; entries_ keeps
    // its caller order.
    for (const SubroutineCaller& c : s.callers) callers.push_back(&c);
    std::stable_sort(callers.begin(), callers.end(),
                     [](const SubroutineCaller* a, const SubroutineCaller* b) { return LessIgnoringCase(a->label, b->label); });
    for (const SubroutineCaller* c : callers)
      rows_.push_back({1, Cut(c->label + " (" + Address(base_ + c->sourceRva) + ")", kTextCut), c->sourceRva,
                       ImageOf(c->category, true)});
  }
}

std::string SubroutineList::Caption() const {
  std::string text = Count(entries_.size(), "Subroutine", "Subroutines") + " Discovered By" +
                     Count(statements_, "Statement", "Statements") + " and" +
                     Count(symbols_.list.size(), "Debug Symbol", "Debug Symbols");
  if (tables_) text += " and" + Count(tables_, "Table", "Tables");
  if (options_.includeExports) text += " and Export Symbols";
  return text;
}

std::string SubroutineList::SaveText() const {
  std::string text;
  // Caller rows are prefixed with "----".
  for (const SubroutineRow& r : rows_) text += (r.level ? "----" : "") + r.text + "\n";
  return text;
}

int SubroutineList::Find(const std::string& text, int scope, int after) const {
  const std::string needle = Lower(text);
  // The search starts after the row `after`; -1 starts at row 0. Scope 0 searches subroutine rows
  // only, 1 caller rows only, and any other value all rows. The match is a case-insensitive
  // substring.
  for (size_t i = static_cast<size_t>(std::max(after + 1, 0)); i < rows_.size(); ++i) {
    const int level = rows_[i].level;
    if ((scope == 0 && level != 0) || (scope == 1 && level != 1)) continue;
    if (Lower(rows_[i].text).find(needle) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

std::string SubroutineList::RebasedText() const {
  // Empty when the load address equals the image base in the headers.
  if (base_ == image::GetImageBase(source_.ImageView())) return {};
  return "Current image view has been rebased at " + Address(base_) + ".";
}

}  // namespace tarvex::analysis
