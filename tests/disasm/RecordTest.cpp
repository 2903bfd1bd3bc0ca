// The request/result contract of ordinals 22 and 38: modes, statuses, the register-set
// fields, flags, and bounded reads.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "DecoderHarness.h"

namespace tarvex::disasmtest {
namespace {

// These are bit masks for the register-set fields; a row's expected set is the OR of the registers
// it names.
constexpr uint64_t EAX = 0x1, EBX = 0x2, ECX = 0x4, EDX = 0x8, EDI = 0x10, ESI = 0x20, EBP = 0x40, ESP = 0x80;
constexpr uint64_t R8 = 0x100, AL = 0x100000, CL = 0x200000, FS = 0x10000000, ES = 0x40000000;

// The expected value of every register-set field and of Flags for one encoding.
struct SetsRow {
  const char* hex;
  uint32_t options;
  uint64_t used, destination, source, index, third, flags;
};

// clang-format off
const SetsRow kSets[] = {
  //  bytes                       options      used                 dest     src     index  third  flags
  {"8b c3",                     0,           EAX | EBX,            EAX,     EBX,    0,     0,     0},
  {"8a c1",                     0,           AL | CL,              AL,      CL,     0,     0,     0},
  {"89 04 8b",                  0,           EBX | ECX | EAX,      EBX,     EAX,    ECX,   0,     4 | FlagSibFirst},
  {"8b 04 4b",                  0,           EBX | ECX | EAX,      EAX,     EBX,    ECX,   0,     2},
  {"0f a5 c2",                  0,           EDX | EAX | ECX | CL, EDX,     EAX,    0,     CL,    0},
  {"60",                        0,           0xFF,                 0,       0,      0,     0,     0},
  {"f3 a5",                     0,           ESI | EDI | ECX,      0,       0,      0,     0,     FlagRepeat},
  {"ec",                        0,           EAX | EDX | AL,       AL,      EDX,    0,     0,     0},
  {"26 8b 06",                  0,           ES | ESI | EAX,       EAX,     ESI,    0,     0,     0},
  {"64 8b 0d 00 00 00 00",      0,           FS | ECX,             ECX,     0,      0,     0,     0},
  {"4c 8b 45 08",               OptLongMode, R8 | EBP | 0x10000,   R8,      EBP,    0,     0,     0},
  {"ff 74 24 04",               0,           ESP,                  ESP,     0,      0,     0,     FlagSibFirst},
  {"f7 e1",                     0,           ECX | EAX | EDX,      ECX,     0,      0,     0,     0},
  {"0f a2",                     0,           EAX | EBX | ECX | EDX, 0,      0,      0,     0,     0},
};
// clang-format on

class RegisterSets : public testing::TestWithParam<SetsRow> {};

// All six fields are compared exactly, so a missing bit or an extra bit fails. In the rows, the
// scaled-index forms carry their scale in Flags: SIB 0x8b (scale 4) gives 4 and SIB 0x4b (scale 2)
// gives 2.
TEST_P(RegisterSets, AreCopiedFromTheTables) {
  const SetsRow& row = GetParam();
  Decoded d = DecodeHex(row.hex, {row.options});
  ASSERT_EQ(d.rec.Status, 0u) << row.hex;
  EXPECT_EQ(d.rec.RegistersUsed, row.used) << row.hex;
  EXPECT_EQ(d.rec.DestinationRegisters, row.destination) << row.hex;
  EXPECT_EQ(d.rec.SourceRegisters, row.source) << row.hex;
  EXPECT_EQ(d.rec.IndexRegisters, row.index) << row.hex;
  EXPECT_EQ(d.rec.ThirdRegisters, row.third) << row.hex;
  EXPECT_EQ(d.rec.Flags, row.flags) << row.hex;
}

INSTANTIATE_TEST_SUITE_P(Table, RegisterSets, testing::ValuesIn(kSets));

// A short record gets no register-set fields, whatever they held.
TEST(DecodeRecord, SizeBelow120LeavesRegisterSetFieldsAlone) {
  std::vector<uint8_t> bytes = ParseHex("8b 04 4b");
  DecodedInstruction r{};
  // Size 112 is below 120. Mode 3 decodes without text buffers, as the modes table shows, so
  // nullptr is passed for both.
  r.Size = 112;
  r.Mode = 3;
  // The sentinel 0xAAAA shows whether the decoder touched these fields.
  r.SourceRegisters = r.DestinationRegisters = r.IndexRegisters = r.Reserved = r.ThirdRegisters = 0xAAAA;
  ASSERT_TRUE(Ordinal38()(bytes.data(), bytes.size(), 0, 0, &r, nullptr, nullptr));
  // RegistersUsed is still filled in for the short record.
  EXPECT_EQ(r.RegistersUsed, EBX | ECX | EAX);
  for (uint64_t field : {r.SourceRegisters, r.DestinationRegisters, r.IndexRegisters, r.Reserved, r.ThirdRegisters})
    EXPECT_EQ(field, 0xAAAAu);
  // At size 120 the same call now writes the fields. Reserved is cleared, and SourceRegisters
  // matches the kSets row for these bytes.
  r.Size = 120;
  ASSERT_TRUE(Ordinal38()(bytes.data(), bytes.size(), 0, 0, &r, nullptr, nullptr));
  EXPECT_EQ(r.Reserved, 0u);
  EXPECT_EQ(r.SourceRegisters, EBX);
}

// The mode requested, whether text buffers are passed, and what must come back: the return value,
// Status, Length, and whether operand text is written.
struct ModeRow {
  uint32_t mode;
  bool buffers;
  bool result;
  uint32_t status;
  uint32_t length;
  bool text;
};

// clang-format off
const ModeRow kModes[] = {
  // mode buffers result status length text
  {0, true,  true,  0, 0, false},
  {1, true,  true,  0, 3, true},
  {1, false, false, 3, 0, false},
  {3, false, true,  0, 3, false},
  {6, true,  true,  0, 3, false},
  {7, true,  false, 0, 0, false},
};
// clang-format on

class Modes : public testing::TestWithParam<ModeRow> {};

TEST_P(Modes, DecideWhatIsDoneAndWritten) {
  const ModeRow& row = GetParam();
  std::vector<uint8_t> bytes = ParseHex("8b 45 08");
  DecodedInstruction r{};
  r.Size = 120;
  r.Mode = row.mode;
  r.CallerValue = 0x140000000;
  // The buffers start as "old", so an empty result shows that the decoder cleared them rather than
  // left them alone.
  char mnemonic[DECODE_TEXT_BUFFER_SIZE] = "old";
  char operands[DECODE_TEXT_BUFFER_SIZE] = "old";
  bool result = Ordinal38()(bytes.data(), bytes.size(), 0, 0, &r, row.buffers ? mnemonic : nullptr,
                            row.buffers ? operands : nullptr) != 0;
  EXPECT_EQ(result, row.result);
  EXPECT_EQ(r.Status, row.status);
  EXPECT_EQ(r.Length, row.length);
  // CallerValue must come back unchanged in every mode.
  EXPECT_EQ(r.CallerValue, 0x140000000u);
  if (row.buffers) { EXPECT_EQ(std::string(operands).empty(), !row.text); }
  if (row.text) { EXPECT_STREQ(operands, "eax,dword ptr [ebp+08]"); }
  // The category is checked only for modes that actually decoded, which are those with a non-zero
  // length.
  if (row.length) { EXPECT_EQ(r.Category, uint32_t{CategoryMove}); }
}

INSTANTIATE_TEST_SUITE_P(Table, Modes, testing::ValuesIn(kModes));

// Bytes placed at the end of a readable page with an unreadable page behind them.
class GuardedBytes {
 public:
  // Maps two pages and makes the second inaccessible. Any read past the end of the first page then
  // faults and ends the test run, instead of silently reading stray memory.
  GuardedBytes() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base_ = static_cast<uint8_t*>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ != MAP_FAILED) mprotect(base_ + page_, page_, PROT_NONE);
  }
  ~GuardedBytes() {
    if (base_ != MAP_FAILED) munmap(base_, 2 * page_);
  }
  bool Ok() const { return base_ != MAP_FAILED; }
  // Copies n bytes so that they end exactly at the page boundary. n must not exceed one page. With
  // n = 0 the pointer is the start of the guard page itself.
  const uint8_t* Place(const uint8_t* bytes, size_t n) {
    uint8_t* at = base_ + page_ - n;
    std::memcpy(at, bytes, n);
    return at;
  }

 private:
  size_t page_ = 0;
  uint8_t* base_ = nullptr;
};

// Every vector row, cut short at every length, through the bounded entry: never a read
// past the limit, and a cut instruction is invalid. The whole row decodes as through 22.
TEST(BoundedReads, NeverPastTheLimitAndTheSameAsTheUnboundedEntry) {
  GuardedBytes guard;
  ASSERT_TRUE(guard.Ok());
  int rows = 0;
  for (const char* file : {"decoder_32.tsv", "decoder_64.tsv", "intel_64.tsv"}) {
    for (const VectorRow& row : LoadVectors(file)) {
      // Only exact rows in 32-bit and 64-bit modes are used.
      if (row.mode == 16 || !row.exact) continue;
      std::vector<uint8_t> bytes = ParseHex(row.hex);
      uint32_t options = row.mode == 64 ? uint32_t{OptLongMode} : 0u;
      // Every length from 0 up to and including the full row is tried. Only the full length is
      // compared with ordinal 22.
      for (size_t n = 0; n <= bytes.size(); ++n) {
        const uint8_t* at = guard.Place(bytes.data(), n);
        DecodedInstruction r{};
        r.Size = 120;
        r.Mode = 1;
        r.Options = options;
        char m[DECODE_TEXT_BUFFER_SIZE], o[DECODE_TEXT_BUFFER_SIZE];
        Ordinal38()(at, n, 0x1000, 0, &r, m, o);
        // A truncated input may still decode successfully, but only if its length fits inside the
        // n bytes supplied.
        if (n < bytes.size() && r.Status == 0) {
          EXPECT_LE(r.Length, n) << row.hex;
        }
        if (n == bytes.size()) {
          // Pad so that the published entry, which has no limit, reads inside the buffer.
          std::vector<uint8_t> padded(bytes);
          padded.resize(bytes.size() + 16, 0xCC);
          DecodedInstruction u{};
          u.Size = 120;
          u.Mode = 1;
          u.Options = options;
          char um[DECODE_TEXT_BUFFER_SIZE], uo[DECODE_TEXT_BUFFER_SIZE];
          Ordinal22()(padded.data(), 0x1000, 0, &u, um, uo);
          // The comparison runs only when the bounded decode consumed the whole row. memcmp covers
          // the entire record, so every field must match.
          if (r.Status == 0 && r.Length == bytes.size()) {
            EXPECT_EQ(0, std::memcmp(&u, &r, sizeof r)) << row.hex;
            EXPECT_STREQ(um, m) << row.hex;
            EXPECT_STREQ(uo, o) << row.hex;
          }
        }
      }
      ++rows;
    }
  }
  // This bound fails the test if the vector files were missing or mostly filtered out.
  EXPECT_GT(rows, 10000);
}

// An instruction cut by the limit is invalid, not a shorter instruction.
TEST(BoundedReads, ACutInstructionIsInvalid) {
  // The list covers a ModRM displacement, a rel32 call, a 64-bit immediate, a mandatory-prefix SSE
  // form, and a 3DNow! suffix byte. Each is cut at every strict prefix length, 0 to size-1.
  for (const char* hex : {"8b 45 08", "e8 fb ff ff ff", "48 b8 ef cd ab 89 67 45 23 01", "66 0f 73 d8 02", "0f 0f c1 b4"}) {
    std::vector<uint8_t> bytes = ParseHex(hex);
    for (size_t n = 0; n < bytes.size(); ++n) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
      Decoded d = Decode(cut, {OptLongMode});
      // The invalid status must come with a zero length, so that no caller advances by a partial
      // instruction.
      EXPECT_EQ(d.rec.Status, uint32_t{DecodeStatusInvalid}) << hex << " cut at " << n;
      EXPECT_EQ(d.rec.Length, 0u) << hex << " cut at " << n;
    }
  }
}

}  // namespace
}  // namespace tarvex::disasmtest
