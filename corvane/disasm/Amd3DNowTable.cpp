// The 3DNow! table: 0F 0F ModRM [SIB] [displacement] suffix; the suffix byte names the operation.
#include "disasm/TableNames.h"

namespace corvane::disasm {

namespace {

struct SuffixLine {
  uint8_t suffix;
  const char* mnemonic;
};

// clang-format off
constexpr SuffixLine kLines[] = {
  {0x0C, "pi2fw"},   {0x0D, "pi2fd"},   {0x1C, "pf2iw"},    {0x1D, "pf2id"},
  {0x8A, "pfnacc"},  {0x8E, "pfpnacc"}, {0x90, "pfcmpge"},  {0x94, "pfmin"},
  {0x96, "pfrcp"},   {0x97, "pfrsqrt"}, {0x9A, "pfsub"},    {0x9E, "pfadd"},
  {0xA0, "pfcmpgt"}, {0xA4, "pfmax"},   {0xA6, "pfrcpit1"}, {0xA7, "pfrsqit1"},
  {0xAA, "pfsubr"},  {0xAE, "pfacc"},   {0xB0, "pfcmpeq"},  {0xB4, "pfmul"},
  {0xB6, "pfrcpit2"}, {0xB7, "pmulhrw"}, {0xBB, "pswapd"},  {0xBF, "pavgusb"},
};
// clang-format on

constexpr std::array<Amd3DNowRow, 256> Build() {
  std::array<Amd3DNowRow, 256> t{};
  for (const SuffixLine& line : kLines) t[line.suffix] = {line.mnemonic, ""};
  return t;
}

}  // namespace

extern const std::array<Amd3DNowRow, 256> k3DNowTable;
constexpr std::array<Amd3DNowRow, 256> k3DNowTable = Build();

}  // namespace corvane::disasm
