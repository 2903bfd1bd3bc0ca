/*
 * Parses "name#value" text into error-code rows and looks them up by value or by a free-form
 * query. Load records whether it sorted the rows, and Find relies on that to try binary search.
 * Search reads the query with the hex calculator and matches by name only when the query is not an
 * expression.
 */
#include "tools/ErrorTable.h"

#include <algorithm>
#include <cctype>

#include "tools/HexCalculator.h"

namespace tarvex::tools {

namespace {
constexpr size_t kLineReadLimit = 100;
}

std::optional<uint32_t> ErrorTable::ParseValue(std::string_view text) {
  if (!text.empty() && text.back() == 'L') text.remove_suffix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // "0x" alone is not taken as a prefix, so it fails on the "x". No sign is accepted, so "-1"
  // fails.
  if (text.empty() || text.size() > (base == 16 ? 8u : 10u)) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    v = v * base + digit;
  }
  // Ten decimal digits can still exceed 32 bits, so "4294967296" is rejected here.
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

void ErrorTable::Load(std::string_view text, bool autoSort) {
  rows_.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // After a last line with no "\n", pos passes the end and the loop stops.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, kLineReadLimit);
    size_t hash = line.find('#');
    if (line.empty() || hash == std::string_view::npos) continue;
    auto value = ParseValue(line.substr(hash + 1));
    if (!value) continue;
    rows_.push_back({std::string(line.substr(0, hash)), *value});
  }
  sorted_ = autoSort;
  if (autoSort)
    std::stable_sort(rows_.begin(), rows_.end(), [](const ErrorCode& a, const ErrorCode& b) { return a.value < b.value; });
}

const ErrorCode* ErrorTable::Find(uint32_t value) const {
  if (sorted_) {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), value,
                               [](const ErrorCode& row, uint32_t v) { return row.value < v; });
    // lower_bound finds the first of equal values, which the stable sort left in resource order.
    if (it != rows_.end() && it->value == value) return &*it;
  }
  for (const ErrorCode& row : rows_)
    if (row.value == value) return &row;
  return nullptr;
}

std::optional<size_t> ErrorTable::Search(std::string_view query, size_t from, int style) const {
  while (!query.empty() && query.front() == ' ') query.remove_prefix(1);
  while (!query.empty() && query.back() == ' ') query.remove_suffix(1);
  if (query.empty() || rows_.empty()) return std::nullopt;
  // Only one kind of match is tried. In style 0, "dead" reads as 0xDEAD and is matched by value,
  // never by name.
  CalcResult number = HexCalculator::Evaluate(query, style, false);
  // A negative decimal (as an HRESULT is often written) names its 32-bit pattern;
  // anything wider names no row.
  const bool fits = number.value && (*number.value <= UINT32_MAX || *number.value >= 0xFFFFFFFF80000000ull);
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string needle = lower(query);
  from %= rows_.size();
  for (size_t n = 0; n < rows_.size(); ++n) {
    const size_t i = (from + n) % rows_.size();
    // A value too wide for any row ends the search at once.
    if (number.value && !fits) return std::nullopt;
    const bool hit = number.value ? rows_[i].value == static_cast<uint32_t>(*number.value)
                                  : lower(rows_[i].name).find(needle) != std::string::npos;
    if (hit) return i;
  }
  return std::nullopt;
}

}  // namespace tarvex::tools
