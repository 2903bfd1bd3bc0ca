// The hex calculator: 64-bit integer expressions in the program's hex styles, with
// signed or unsigned arithmetic and the bitwise operators.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex::tools {

struct CalcResult {
  std::optional<uint64_t> value;
  std::string error;    // empty when value is set
  size_t position = 0;  // where in the expression the error was found
};

// The value in every notation the calculator shows.
struct CalcDisplay {
  std::string hex;      // the style's dress, as few digits as needed ("0x30")
  std::string hex64;    // all sixteen digits with the style's separator ("0x00000000'00000030")
  std::string decimal;  // signed or unsigned as asked
  std::string octal;
  std::string binary;   // groups of eight bits, most significant first
};

class HexCalculator {
 public:
  // style: 0 "None", 1 "C", 2 "Pascal", 3 "Suffix" (the HexStyle setting). In every
  // style 0x1F, $1F and 01Fh are hexadecimal; plain digits are hexadecimal in the
  // style without a mark of its own ("None") and decimal in the others.
  // Operators, loosest first: | or; ^ xor; & and; << >> shl shr; + -; * / % mod;
  // unary - ~ not. Arithmetic wraps at 64 bits; signed mode divides, takes the
  // remainder and shifts right as two's complement numbers.
  static CalcResult Evaluate(std::string_view expression, int style, bool isSigned);
  static CalcDisplay Display(uint64_t value, int style, bool isSigned);
};

}  // namespace tarvex::tools
