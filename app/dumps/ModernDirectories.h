// Renderers of the structures that current PE files carry beyond the older layouts:
// the load configuration with every field its Size covers and the guard tables it
// points at, and the x64 exception directory with its unwind information.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "dumps/DirectoryDumps.h"

namespace tarvex::dumps {

// Bytes of the current load configuration layout: through UmaFunctionPointers.
uint32_t LoadConfigLayoutSize(bool is64);

// in: the load configuration directory (start at its first byte, size the directory's Size).
void DumpLoadConfigLayout(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
// in: the exception directory (x64 RUNTIME_FUNCTION entries).
void DumpRuntimeFunctions(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpUnwindInfo(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);

// Where a field of the current layout lies (by its name in the Structure view).
struct LoadConfigField {
  uint32_t offset;
  unsigned width;
};
std::optional<LoadConfigField> FindLoadConfigField(std::string_view name, bool is64);

// The section headers a listing may visit in its translations: with a usual section
// table this never binds; a hostile one of tens of thousands of sections, with data
// scattered over them, stops the listing early instead of running for minutes.
constexpr uint64_t kSectionWalkBudget = uint64_t{1} << 26;
inline bool OverWalkBudget(uint64_t lookups, uint64_t sections) {
  return lookups * (sections ? sections : 1) > kSectionWalkBudget;
}
inline constexpr const char* kScattered = "  (the listing stops here: its data is scattered over too many sections)";

// The names of the GuardFlags bits that are set, in bit order (the entry-size nibble
// and unnamed bits aside).
std::vector<std::string> GuardFlagNames(uint32_t flags);

}  // namespace tarvex::dumps
