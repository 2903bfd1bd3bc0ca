// The error-code table: names and values of the system error codes, HRESULTs,
// NTSTATUS codes and .NET runtime codes, read from the program's own resource.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::tools {

// The "ERRORCODES" resource: "NAME#value" lines ended by CR LF.
extern const char* const kErrorCodesResource;

struct ErrorCode {
  std::string name;
  uint32_t value = 0;
};

class ErrorTable {
 public:
  // Reads resource text: the first 100 bytes of each line; the name before the first
  // "#", the value after it without one trailing "L", decimal or "0x" hexadecimal.
  // Empty lines, lines without "#" and values that do not convert are skipped.
  // autoSort sorts by value (stable, so equal values keep resource order).
  void Load(std::string_view text, bool autoSort);
  // The program's own resource.
  void LoadResource(bool autoSort) { Load(kErrorCodesResource, autoSort); }

  const std::vector<ErrorCode>& Rows() const { return rows_; }
  bool Sorted() const { return sorted_; }
  // Binary search by value; when that finds nothing, a linear search, so that an
  // unsorted table also answers.
  const ErrorCode* Find(uint32_t value) const;
  // The reference tools' search: the first row from `from` on, wrapping round once,
  // whose value is the query read as a hex-calculator expression in the style
  // (the HexStyle setting), or, when the query is no expression, whose name
  // contains the query in any case.
  std::optional<size_t> Search(std::string_view query, size_t from, int style) const;

  // One value as the resource writes it (nullopt when it does not convert).
  static std::optional<uint32_t> ParseValue(std::string_view text);

 private:
  std::vector<ErrorCode> rows_;
  bool sorted_ = false;
};

}  // namespace tarvex::tools
