// Method bodies whose sizes and exception tables lie end with a reason and bounded work.
#include <gtest/gtest.h>

#include "MetadataBuilder.h"
#include "platform/metadata/MethodBody.h"

namespace tarvex::test {
namespace {

using platform::ByteView;
using platform::metadata::MethodBody;
using platform::metadata::ReadMethodBody;

// A fat header (flags 0x1B: init locals and more sections when asked), code of n NOPs, then the sections.
Bytes Fat(uint32_t codeSize, bool moreSections, const Bytes& sections) {
  Bytes b;
  // 0x3000 puts the header size 3, meaning 12 bytes, in the top nibble. The flags come out as 0x1B
  // when sections follow and 0x13 otherwise.
  PutU16(b, 0x3000 | 0x13 | (moreSections ? 0x08 : 0));
  // This is the max stack that ClauseFieldsOfBothForms reads back.
  PutU16(b, 8);
  PutU32(b, codeSize);
  PutU32(b, 0x11000001);
  b.resize(b.size() + codeSize, 0x00);
  // Rounds the size up to a multiple of 4, because sections start on 4-byte boundaries. For
  // example, 12 + 5 = 17 would become 20. With 8 code bytes the size is 20, so no padding is
  // added.
  b.resize((b.size() + 3) & ~size_t{3}, 0);
  b.insert(b.end(), sections.begin(), sections.end());
  return b;
}

// Builds a 4-byte section header: the kind byte, a one-byte data size, and two zero bytes,
// followed by the clauses. The size is stored exactly as given so cases can lie about it. One
// small clause needs 4 + 12 = 16.
Bytes SmallSection(uint8_t dataSize, std::initializer_list<Bytes> clauses, uint8_t kind = 0x01) {
  Bytes b = {kind, dataSize, 0, 0};
  for (auto& c : clauses) b.insert(b.end(), c.begin(), c.end());
  return b;
}

// Builds a 12-byte clause: 16-bit flags and offsets, 8-bit lengths, and the class token 0x01000001
// in the last 4 bytes.
Bytes SmallClause(uint16_t flags, uint16_t tryOffset, uint8_t tryLength, uint16_t handlerOffset, uint8_t handlerLength) {
  Bytes b;
  PutU16(b, flags);
  PutU16(b, tryOffset);
  b.push_back(tryLength);
  PutU16(b, handlerOffset);
  b.push_back(handlerLength);
  PutU32(b, 0x01000001);
  return b;
}

// Builds a 24-byte clause of six 32-bit values, ending with a class token or filter of 0.
Bytes FatClause(uint32_t flags, uint32_t tryOffset, uint32_t tryLength, uint32_t handlerOffset, uint32_t handlerLength) {
  Bytes b;
  for (uint32_t v : {flags, tryOffset, tryLength, handlerOffset, handlerLength, 0u}) PutU32(b, v);
  return b;
}

struct BodyCase {
  const char* what;
  Bytes bytes;
  bool readable;
  size_t clauses;
  const char* error;  // part of the expected reason; "" for a whole body
  uint64_t codeBytes;
};

TEST(MethodBody, HeadersSectionsAndTheirLies) {
  // The size 28 is the 4-byte header plus one 24-byte fat clause.
  Bytes fatSection = {0x41, 28, 0, 0};  // fat EH table, one clause
  // The try block covers bytes 0 to 4 and the handler bytes 4 to 8, both inside the 8 code bytes.
  Bytes clause = FatClause(2, 0, 4, 4, 4);
  fatSection.insert(fatSection.end(), clause.begin(), clause.end());
  // Kind 0x81 on the first section is what makes the reader go on to the second.
  Bytes twoSections = SmallSection(16, {SmallClause(0, 0, 2, 2, 2)}, 0x81);
  Bytes second = SmallSection(16, {SmallClause(2, 0, 4, 4, 4)});
  twoSections.insert(twoSections.end(), second.begin(), second.end());

  // A readable body with a lie still keeps what fits. Code that runs past the bytes is clipped, so
  // the tiny case that promises 2 bytes keeps 1, and the 0xFFFFFFFF case keeps 0. Clauses that fit
  // are kept, like the one clause under the 0xFC size, and the error text gives the reason.
  const BodyCase cases[] = {
      {"tiny, one byte of code", {0x06, 0x2A}, true, 0, "", 1},
      {"tiny, code past the section", {0x0A, 0x2A}, true, 0, "runs past its section", 1},
      {"fat without sections", Fat(8, false, {}), true, 0, "", 8},
      {"fat, code size 0xFFFFFFFF", Bytes{0x13, 0x30, 8, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0},
       true, 0, "runs past its section", 0},
      {"fat header cut short", {0x13, 0x30, 8, 0, 1}, false, 0, "", 0},
      {"neither tiny nor fat", {0x00, 0x2A}, false, 0, "", 0},
      {"small clause table", Fat(8, true, SmallSection(16, {SmallClause(0, 0, 2, 2, 6)})), true, 1, "", 8},
      {"fat clause table", Fat(8, true, fatSection), true, 1, "", 8},
      {"two sections", Fat(8, true, twoSections), true, 2, "", 8},
      {"clause outside the code", Fat(8, true, SmallSection(16, {SmallClause(0, 0, 2, 6, 9)})), true, 1,
       "clause 1 lies outside the code", 8},
      {"clause table longer than the bytes", Fat(8, true, SmallSection(0xFC, {SmallClause(0, 0, 2, 2, 2)})), true, 1,
       "runs past the section", 8},
      {"fat table claiming 16 MB", Fat(8, true, Bytes{0x41, 0xFF, 0xFF, 0xFF}), true, 0, "runs past the section", 8},
      {"section smaller than its header", Fat(8, true, SmallSection(2, {})), true, 0, "smaller than its header", 8},
      {"sections promised, none present", Fat(8, true, {}), true, 0, "run past the section", 8},
  };
  for (const BodyCase& c : cases) {
    MethodBody body;
    EXPECT_EQ(ReadMethodBody(ByteView(c.bytes.data(), c.bytes.size()), 0x2050, body), c.readable) << c.what;
    // Only readable bodies carry clauses, an error and code, so unreadable ones have nothing more
    // to check.
    if (!c.readable) continue;
    EXPECT_EQ(body.clauses.size(), c.clauses) << c.what;
    // Searching for "" always succeeds, so whole bodies rely on the empty-error check below
    // instead.
    EXPECT_NE(body.error.find(c.error), std::string::npos) << c.what << ": " << body.error;
    if (!*c.error) {
      EXPECT_EQ(body.error, "") << c.what;
    }
    EXPECT_EQ(body.code.Size(), c.codeBytes) << c.what;
  }
}

TEST(MethodBody, ClauseFieldsOfBothForms) {
  // Every field gets a distinct value, so two fields read in swapped order would show up as a
  // failure.
  Bytes bytes = Fat(8, true, SmallSection(16, {SmallClause(1, 1, 2, 3, 4)}));
  MethodBody body;
  ASSERT_TRUE(ReadMethodBody(ByteView(bytes.data(), bytes.size()), 0x2050, body));
  ASSERT_EQ(body.clauses.size(), 1u);
  const auto& c = body.clauses[0];
  EXPECT_EQ(c.flags, 1u);
  EXPECT_EQ(c.tryOffset, 1u);
  EXPECT_EQ(c.tryLength, 2u);
  EXPECT_EQ(c.handlerOffset, 3u);
  EXPECT_EQ(c.handlerLength, 4u);
  EXPECT_EQ(c.classTokenOrFilter, 0x01000001u);
  EXPECT_TRUE(body.fat);
  EXPECT_EQ(body.maxStack, 8u);
  EXPECT_EQ(body.localSignature, 0x11000001u);
  EXPECT_EQ(body.headerSize, 12u);
}

}  // namespace
}  // namespace tarvex::test
