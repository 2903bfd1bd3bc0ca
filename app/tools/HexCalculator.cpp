/*
 * Evaluates 64-bit integer expressions by recursive descent with one token of lookahead, and
 * formats a value in several bases. Next reads tokens on demand. Each precedence method, from
 * ParseOr down to ParsePrimary, calls the next tighter one and folds its own operators left to
 * right. The first Fail records its message and position in result_ and later Fails are ignored,
 * so the parse unwinds returning zeros while the first message stands. Evaluate builds a fresh
 * Parser per call; Display uses NumberFormats for the hex columns and Digits for the others.
 */
#include "tools/HexCalculator.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "common/NumberFormats.h"

namespace tarvex::tools {

namespace {

// Deeper nesting than any hand-typed expression; it bounds the recursion.
constexpr int kMaxDepth = 200;

enum class Op { None, Or, Xor, And, Shl, Shr, Add, Sub, Mul, Div, Mod, Not, LParen, RParen, Number, End };

struct Token {
  Op op = Op::End;
  uint64_t value = 0;
  size_t position = 0;
};

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

class Parser {
 public:
  Parser(std::string_view text, int style, bool isSigned) : text_(text), style_(style), signed_(isSigned) {}

  CalcResult Run() {
    Next();
    // Blank input is reported at its end, before any level parses.
    if (!Failed() && token_.op == Op::End) return Fail("Expression expected", token_.position);
    uint64_t v = ParseOr(0);
    // Text left over after a complete expression, as in "1 2", is reported up to the next space.
    if (!Failed() && token_.op != Op::End) Fail("Unexpected \"" + std::string(Spelling()) + "\"", token_.position);
    if (Failed()) return result_;
    result_.value = v;
    return result_;
  }

 private:
  bool Failed() const { return !result_.error.empty(); }

  // Returns result_ so that callers can return the failure directly.
  CalcResult Fail(std::string message, size_t position) {
    if (!Failed()) {
      result_.error = std::move(message);
      result_.position = position;
    }
    return result_;
  }

  std::string_view Spelling() const {
    size_t end = token_.position;
    while (end < text_.size() && !std::isspace(static_cast<unsigned char>(text_[end]))) ++end;
    // At least one character is taken, so a lone ")" is still named.
    return text_.substr(token_.position, std::max<size_t>(end - token_.position, 1));
  }

  // Reads digits of the base from [begin, end); false when one is not a digit or
  // the number does not fit in 64 bits.
  bool ReadNumber(size_t begin, size_t end, unsigned base, uint64_t& out) {
    if (begin >= end) {
      Fail("Number expected", begin);
      return false;
    }
    uint64_t v = 0;
    for (size_t i = begin; i < end; ++i) {
      const char c = text_[i];
      // A digit above the base fails here, as "1A" does in a decimal style. "_" passes as a word
      // character in Next but fails here, so "1_000" is an error.
      if (!IsHexDigit(c) || DigitValue(c) >= static_cast<int>(base)) {
        Fail("\"" + std::string(1, c) + "\" is not a digit", i);
        return false;
      }
      const unsigned d = static_cast<unsigned>(DigitValue(c));
      // The check comes before the multiply, so v never wraps. FFFFFFFFFFFFFFFF fits, but a
      // seventeenth significant hex digit gives "Number too large".
      if (v > (UINT64_MAX - d) / base) {
        Fail("Number too large", begin);
        return false;
      }
      v = v * base + d;
    }
    out = v;
    return true;
  }

  void Next() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    token_ = Token{};
    token_.position = pos_;
    if (pos_ >= text_.size()) return;
    const char c = text_[pos_];
    // A "$" with nothing after it gives "Number expected" just past the "$".
    if (c == '$') {
      size_t end = pos_ + 1;
      while (end < text_.size() && IsWordChar(text_[end])) ++end;
      Number(pos_ + 1, end, 16, end);
      return;
    }
    if (IsWordChar(c)) {
      size_t end = pos_;
      while (end < text_.size() && IsWordChar(text_[end])) ++end;
      Word(pos_, end);
      return;
    }
    const char n = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
    // The two-character shifts are matched before the switch, so a lone "<" or ">" is an
    // unexpected character.
    if ((c == '<' && n == '<') || (c == '>' && n == '>')) {
      token_.op = c == '<' ? Op::Shl : Op::Shr;
      pos_ += 2;
      return;
    }
    switch (c) {
      case '|': token_.op = Op::Or; break;
      case '^': token_.op = Op::Xor; break;
      case '&': token_.op = Op::And; break;
      case '+': token_.op = Op::Add; break;
      case '-': token_.op = Op::Sub; break;
      case '*': token_.op = Op::Mul; break;
      case '/': token_.op = Op::Div; break;
      case '%': token_.op = Op::Mod; break;
      case '~': token_.op = Op::Not; break;
      case '(': token_.op = Op::LParen; break;
      case ')': token_.op = Op::RParen; break;
      default:
        token_.op = Op::None;
        Fail("Unexpected \"" + std::string(1, c) + "\"", pos_);
        return;
    }
    ++pos_;
  }

  void Number(size_t begin, size_t end, unsigned base, size_t next) {
    token_.op = Op::Number;
    pos_ = next;
    if (!ReadNumber(begin, end, base, token_.value)) token_.op = Op::None;
  }

  void Word(size_t begin, size_t end) {
    const std::string_view w = text_.substr(begin, end - begin);
    static const struct {
      const char* name;
      Op op;
    } kWords[] = {{"or", Op::Or},   {"xor", Op::Xor}, {"and", Op::And}, {"shl", Op::Shl},
                  {"shr", Op::Shr}, {"mod", Op::Mod}, {"not", Op::Not}};
    // Keywords come first and match in any case, so in style 0 "add" is the number 0xADD but "and"
    // is the operator.
    for (const auto& k : kWords)
      if (EqualsNoCase(w, k.name)) {
        token_.op = k.op;
        pos_ = end;
        return;
      }
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) return Number(begin + 2, end, 16, end);
    const char last = w.back();
    const bool digitFirst = std::isdigit(static_cast<unsigned char>(w[0])) != 0;
    // In styles other than 0, "ffh" is an unknown name and must be written "0ffh". A lone "h" is
    // never a suffix.
    if (w.size() > 1 && (last == 'h' || last == 'H') && (digitFirst || style_ == 0))
      return Number(begin, end - 1, 16, end);
    // In style 0, "10" is 16; elsewhere a word that starts with a digit is decimal, so "10" is 10.
    if (style_ == 0) return Number(begin, end, 16, end);
    if (digitFirst) return Number(begin, end, 10, end);
    token_.op = Op::None;
    Fail("Unknown name \"" + std::string(w) + "\"", begin);
  }

  using Level = uint64_t (Parser::*)(int);

  // One left-associative level of binary operators.
  template <typename Apply>
  uint64_t Binary(int depth, Level operand, std::initializer_list<Op> ops, Apply apply) {
    uint64_t left = (this->*operand)(depth);
    while (!Failed()) {
      Op op = Op::None;
      for (Op o : ops)
        if (token_.op == o) op = o;
      if (op == Op::None) break;
      // Next moves the token on, so the operator's position is kept here for a "Division by zero"
      // report.
      const size_t at = token_.position;
      Next();
      const uint64_t right = (this->*operand)(depth);
      if (Failed()) break;
      left = apply(op, left, right, at);
    }
    return left;
  }

  uint64_t ParseOr(int depth) {
    return Binary(depth, &Parser::ParseXor, {Op::Or}, [](Op, uint64_t a, uint64_t b, size_t) { return a | b; });
  }
  uint64_t ParseXor(int depth) {
    return Binary(depth, &Parser::ParseAnd, {Op::Xor}, [](Op, uint64_t a, uint64_t b, size_t) { return a ^ b; });
  }
  uint64_t ParseAnd(int depth) {
    return Binary(depth, &Parser::ParseShift, {Op::And}, [](Op, uint64_t a, uint64_t b, size_t) { return a & b; });
  }
  uint64_t ParseShift(int depth) {
    return Binary(depth, &Parser::ParseAdd, {Op::Shl, Op::Shr}, [this](Op op, uint64_t a, uint64_t b, size_t) {
      // A count of 64 or more shifts every bit out, as the mathematics says, not as
      // the processor's masked count would.
      const bool negative = signed_ && (a >> 63) != 0;
      // A negative count such as -1 is huge as an unsigned value, so it also shifts everything
      // out.
      if (b >= 64) return op == Op::Shl || !negative ? uint64_t{0} : UINT64_MAX;
      if (op == Op::Shl) return a << b;
      if (!negative) return a >> b;
      // Example: -8 >> 1 complements to 7, shifts to 3 and complements back to -4.
      return ~(~a >> b);
    });
  }
  uint64_t ParseAdd(int depth) {
    return Binary(depth, &Parser::ParseMul, {Op::Add, Op::Sub},
                  [](Op op, uint64_t a, uint64_t b, size_t) { return op == Op::Add ? a + b : a - b; });
  }
  uint64_t ParseMul(int depth) {
    return Binary(depth, &Parser::ParseUnary, {Op::Mul, Op::Div, Op::Mod},
                  [this](Op op, uint64_t a, uint64_t b, size_t at) -> uint64_t {
                    if (op == Op::Mul) return a * b;
                    if (b == 0) {
                      Fail("Division by zero", at);
                      return 0;
                    }
                    if (!signed_) return op == Op::Div ? a / b : a % b;
                    // The one signed quotient that does not fit wraps round, as the
                    // rest of the arithmetic does.
                    if (a == (uint64_t{1} << 63) && b == UINT64_MAX) return op == Op::Div ? a : 0;
                    const auto sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
                    return static_cast<uint64_t>(op == Op::Div ? sa / sb : sa % sb);
                  });
  }

  uint64_t ParseUnary(int depth) {
    // Prefix operators are collected, not recursed into, so a long run of them is cheap.
    std::vector<Op> prefixes;
    while (token_.op == Op::Sub || token_.op == Op::Add || token_.op == Op::Not) {
      // Unary plus is dropped.
      if (token_.op != Op::Add) prefixes.push_back(token_.op);
      Next();
    }
    uint64_t v = ParsePrimary(depth);
    // Prefixes apply innermost first: "-~0" is ~0 (all ones) negated, which is 1.
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) v = *it == Op::Sub ? uint64_t{0} - v : ~v;
    return v;
  }

  uint64_t ParsePrimary(int depth) {
    if (Failed()) return 0;
    if (token_.op == Op::Number) {
      const uint64_t v = token_.value;
      Next();
      return v;
    }
    if (token_.op == Op::LParen) {
      // Only parentheses add depth: 200 nested pairs parse and the 201st fails.
      if (depth + 1 > kMaxDepth) {
        Fail("Too many parentheses", token_.position);
        return 0;
      }
      Next();
      const uint64_t v = ParseOr(depth + 1);
      if (Failed()) return 0;
      if (token_.op != Op::RParen) {
        Fail("Missing \")\"", token_.position);
        return 0;
      }
      Next();
      return v;
    }
    if (token_.op == Op::End) Fail("Number expected", token_.position);
    else Fail("Unexpected \"" + std::string(Spelling()) + "\"", token_.position);
    return 0;
  }

  std::string_view text_;
  int style_;
  bool signed_;
  size_t pos_ = 0;
  Token token_;
  CalcResult result_;
};

// Uses uppercase digits for any base up to 16; zero gives "0".
std::string Digits(uint64_t v, unsigned base) {
  if (v == 0) return "0";
  std::string s;
  for (; v; v /= base) s.insert(s.begin(), "0123456789ABCDEF"[v % base]);
  return s;
}

}  // namespace

CalcResult HexCalculator::Evaluate(std::string_view expression, int style, bool isSigned) {
  return Parser(expression, style, isSigned).Run();
}

CalcDisplay HexCalculator::Display(uint64_t value, int style, bool isSigned) {
  common::NumberFormats formats;
  formats.ApplyHexStyle(style);
  CalcDisplay d;
  d.hex = formats.Hex(value);
  d.hex64 = formats.FormatHex64(value);
  const bool negative = isSigned && (value >> 63) != 0;
  // 0 - value gives the magnitude even for 0x8000000000000000, which no positive int64 can hold.
  d.decimal = negative ? "-" + Digits(uint64_t{0} - value, 10) : Digits(value, 10);
  d.octal = Digits(value, 8);
  const std::string bits = Digits(value, 2);
  // Pads on the left to whole bytes: 0x130 has 9 bits, gets 7 zeros and shows as "00000001
  // 00110000".
  const std::string padded = std::string((8 - bits.size() % 8) % 8, '0') + bits;
  for (size_t i = 0; i < padded.size(); i += 8) {
    if (i) d.binary += ' ';
    d.binary += padded.substr(i, 8);
  }
  return d;
}

}  // namespace tarvex::tools
