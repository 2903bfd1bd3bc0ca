// The search dialog behind the dump's Find (TMemorySearchDlg's model): up to sixteen
// byte values entered in hex.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvex::memdump {

constexpr const char* kInvalidValues = "Invalid value(s) entered. Try again.";
constexpr size_t kMaxSearchBytes = 16;

// The bytes of the entered text: values separated by spaces or commas, each one or two
// hex digits; a longer run of an even number of digits counts as bytes in the order
// written ("4D5A" is 4D 5A). nullopt (show kInvalidValues) when nothing usable was
// entered, a value is not hex, or there are more than sixteen bytes.
std::optional<std::vector<uint8_t>> ParseSearchValues(const std::string& text);

}  // namespace tarvex::memdump
