// The hex calculator's reading and arithmetic: the number forms of each hex style,
// precedence, signed and unsigned operations, wrap-around and the error cases.
#include <gtest/gtest.h>

#include "tools/HexCalculator.h"

using tarvex::tools::CalcResult;
using tarvex::tools::HexCalculator;

namespace {

// One expression evaluated under a hex style and signedness, with the expected 64-bit result; a
// negative result is written as its two's-complement bit pattern, so -3 is
// static_cast<uint64_t>(-3).
struct Case {
  const char* expression;
  int style;
  bool isSigned;
  uint64_t value;
};

// The "10 * 3" rows show how the styles read plain digits: style 0 reads them as hex (0x30),
// styles 1 and 2 as decimal (30), while 0x, $ and h forms are hex under every style. "1 << 4 + 1"
// gives 32 because + binds tighter than the shift, so it is 1 << 5.
const Case kValues[] = {
    // Number forms: every style reads the marked forms; plain digits follow the style.
    {"0x10 * 3", 1, false, 0x30},
    {"$10 * 3", 2, false, 0x30},
    {"10h * 3", 3, false, 0x30},
    {"10 * 3", 0, false, 0x30},
    {"10 * 3", 1, false, 30},
    {"10 * 3", 2, false, 30},
    {"0FFh", 1, false, 0xFF},
    {"FF", 0, false, 0xFF},
    {"ffh", 0, false, 0xFF},
    {"0XaB", 3, false, 0xAB},
    {"$FFFFFFFFFFFFFFFF", 1, false, UINT64_MAX},
    {"18446744073709551615", 1, false, UINT64_MAX},
    // Precedence as in C, loosest first: | ^ & shifts + - * / %.
    {"1 + 2 * 3", 1, false, 7},
    {"(1 + 2) * 3", 1, false, 9},
    {"1 | 2 ^ 3 & 6", 1, false, 1 | (2 ^ (3 & 6))},
    {"1 << 4 + 1", 1, false, 32},
    {"7 - 2 - 1", 1, false, 4},
    {"100 / 10 / 5", 1, false, 2},
    {"17 % 5", 1, false, 2},
    {"17 mod 5", 1, false, 2},
    {"0xF0 AND 0x3C OR 1 XOR 3", 1, false, ((0xF0 & 0x3C) | (1 ^ 3))},
    {"not 0", 1, false, UINT64_MAX},
    {"~0xFF", 1, false, 0xFFFFFFFFFFFFFF00ull},
    {"- - 5", 1, false, 5},
    {"-~5", 1, false, 6},
    {"1 shl 63", 1, false, 0x8000000000000000ull},
    {"0x80 shr 7", 1, false, 1},
    // Wrap-around at 64 bits.
    {"0xFFFFFFFFFFFFFFFF + 1", 1, false, 0},
    {"0 - 1", 1, false, UINT64_MAX},
    {"0x8000000000000000 * 2", 1, false, 0},
    {"-0x8000000000000000 / -1", 1, true, 0x8000000000000000ull},
    {"-0x8000000000000000 % -1", 1, true, 0},
    // Signed and unsigned division, remainder and right shift.
    {"-7 / 2", 1, true, static_cast<uint64_t>(-3)},
    {"-7 / 2", 1, false, (UINT64_MAX - 6) / 2},
    {"-7 % 2", 1, true, static_cast<uint64_t>(-1)},
    {"-16 >> 2", 1, true, static_cast<uint64_t>(-4)},
    {"-16 >> 2", 1, false, (uint64_t{0} - 16) >> 2},
    // Shift counts of 64 or more shift every bit out.
    {"1 << 64", 1, false, 0},
    {"-1 >> 70", 1, true, UINT64_MAX},
    {"-1 >> 70", 1, false, 0},
    {"1 << -1", 1, false, 0},
};

// ASSERT stops the loop at the first expression that does not evaluate and prints the calculator's
// error text, so later rows are not checked against a missing value.
TEST(HexCalculator, Values) {
  for (const Case& c : kValues) {
    const CalcResult r = HexCalculator::Evaluate(c.expression, c.style, c.isSigned);
    ASSERT_TRUE(r.value.has_value()) << c.expression << ": " << r.error;
    EXPECT_EQ(*r.value, c.value) << c.expression << " style " << c.style << (c.isSigned ? " signed" : "");
  }
}

// The expected message text and the character offset the calculator reports for it: "1 / 0"
// reports 2, the operator's offset, and "1 +" reports 3, the end of the input.
struct ErrorCase {
  const char* expression;
  int style;
  const char* error;
  size_t position;
};

// Offsets differ by case: a too-large hex number reports 2, just past "0x", a too-large decimal
// reports 0, and "   " reports 3, past the blanks. "FF" under style 1 and "ABh" under style 2 are
// taken as names, not numbers, because those styles do not read those forms as hex.
const ErrorCase kErrors[] = {
    {"1 / 0", 1, "Division by zero", 2},
    {"5 % (3 - 3)", 1, "Division by zero", 2},
    {"5 mod 0", 1, "Division by zero", 2},
    {"0x10000000000000000", 1, "Number too large", 2},
    {"18446744073709551616", 1, "Number too large", 0},
    {"", 1, "Expression expected", 0},
    {"   ", 1, "Expression expected", 3},
    {"1 +", 1, "Number expected", 3},
    {"(1 + 2", 1, "Missing \")\"", 6},
    {"1 + 2)", 1, "Unexpected \")\"", 5},
    {"1 2", 1, "Unexpected \"2\"", 2},
    {"FF", 1, "Unknown name \"FF\"", 0},
    {"ABh", 2, "Unknown name \"ABh\"", 0},
    {"12G", 1, "\"G\" is not a digit", 2},
    {"0x", 1, "\"x\" is not a digit", 1},
    {"$", 1, "Number expected", 1},
    {"19 @ 2", 1, "Unexpected \"@\"", 3},
};

// Every error case is evaluated unsigned; none of them depends on signedness.
TEST(HexCalculator, Errors) {
  for (const ErrorCase& c : kErrors) {
    const CalcResult r = HexCalculator::Evaluate(c.expression, c.style, false);
    EXPECT_FALSE(r.value.has_value()) << c.expression;
    EXPECT_EQ(r.error, c.error) << c.expression;
    EXPECT_EQ(r.position, c.position) << c.expression;
  }
}

// Deep nesting is refused instead of exhausting the stack; a long run of prefix
// operators is fine.
TEST(HexCalculator, NestingIsBounded) {
  // 100000 open parentheses are refused, 150 levels evaluate to 1, so the limit lies between those
  // depths.
  const std::string deep = std::string(100000, '(') + "1" + std::string(100000, ')');
  const CalcResult r = HexCalculator::Evaluate(deep, 1, false);
  EXPECT_FALSE(r.value.has_value());
  EXPECT_EQ(r.error, "Too many parentheses");
  const std::string ok = std::string(150, '(') + "1" + std::string(150, ')');
  EXPECT_EQ(HexCalculator::Evaluate(ok, 1, false).value, 1u);
  // 100001 minus signs is an odd count, so 1 is negated to 0 - 1, which wraps to UINT64_MAX.
  const std::string negations = std::string(100001, '-') + "1";
  EXPECT_EQ(HexCalculator::Evaluate(negations, 1, false).value, UINT64_MAX);
}

// Each row gives the five renderings of one value: hex with the style's marker, hex64 padded to 16
// digits with a ' between the halves, decimal signed or not (UINT64_MAX is "-1" signed), octal,
// and binary in groups of 8 bits, only as many groups as the value needs (0x1FF takes two).
TEST(HexCalculator, Display) {
  struct Row {
    uint64_t value;
    int style;
    bool isSigned;
    const char *hex, *hex64, *decimal, *octal, *binary;
  } rows[] = {
      {0x30, 1, false, "0x30", "0x00000000'00000030", "48", "60", "00110000"},
      {0x30, 2, false, "$30", "$00000000'00000030", "48", "60", "00110000"},
      {0xAB, 3, false, "0ABh", "00000000'000000ABh", "171", "253", "10101011"},
      {0x1FF, 0, false, "1FF", "00000000'000001FF", "511", "777", "00000001 11111111"},
      {UINT64_MAX, 1, true, "0xFFFFFFFFFFFFFFFF", "0xFFFFFFFF'FFFFFFFF", "-1", "1777777777777777777777",
       "11111111 11111111 11111111 11111111 11111111 11111111 11111111 11111111"},
      {UINT64_MAX, 1, false, "0xFFFFFFFFFFFFFFFF", "0xFFFFFFFF'FFFFFFFF", "18446744073709551615",
       "1777777777777777777777", "11111111 11111111 11111111 11111111 11111111 11111111 11111111 11111111"},
      {0x8000000000000000ull, 1, true, "0x8000000000000000", "0x80000000'00000000", "-9223372036854775808",
       "1000000000000000000000", "10000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"},
      {0, 1, true, "0x0", "0x00000000'00000000", "0", "0", "00000000"},
  };
  // All five strings come from a single Display call, so one row tests them together for the same
  // value, style and signedness.
  for (const Row& r : rows) {
    const auto d = HexCalculator::Display(r.value, r.style, r.isSigned);
    EXPECT_EQ(d.hex, r.hex);
    EXPECT_EQ(d.hex64, r.hex64);
    EXPECT_EQ(d.decimal, r.decimal);
    EXPECT_EQ(d.octal, r.octal);
    EXPECT_EQ(d.binary, r.binary);
  }
}

}  // namespace
