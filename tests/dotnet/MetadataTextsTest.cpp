// The flag and enumeration renderers, the signature texts and the IL decoder, reached
// by ordinal as the program reaches them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/Corvane.h"
#include "corvane/Metadata.h"

namespace tarvex::test {
namespace {

// Splits a buffer of back-to-back NUL-terminated names into a vector. The list ends at an empty
// name, which is a second NUL in a row. For example, "Public\0Static\0\0" gives {"Public",
// "Static"}, and a buffer whose first byte is NUL gives an empty vector. The buffer must contain
// that final empty name, or the walk runs past its end.
std::vector<std::string> Names(const char* buffer) {
  std::vector<std::string> v;
  // Each step skips a name and its terminator, so p lands on the first byte of the next name or on
  // the closing NUL.
  for (const char* p = buffer; *p; p += std::strlen(p) + 1) v.emplace_back(p);
  return v;
}

// Describes one renderer call: the ordinal that selects the text function, the flag word passed to
// it, and the names it must produce, in order.
struct FlagCase {
  int ordinal;
  uint32_t flags;
  std::vector<std::string> names;
};

TEST(MetadataFlagTexts, RenderersFollowTheirBitRules) {
  const FlagCase cases[] = {
      {CvOrdTypeDefFlagsText, 0x00100001, {"Public", "AutoLayout", "Class", "AnsiClass", "BeforeFieldInit"}},
      {CvOrdTypeDefFlagsText, 0x000000A1, {"Public", "AutoLayout", "Interface", "Abstract", "AnsiClass"}},
      {CvOrdTypeDefFlagsText, 0x00052906,
       {"Nested Family and Assembly", "AutoLayout", "Class", "Sealed", "Serializable", "UnicodeClass", "RTSpecialName",
        "HasSecurity"}},
      {CvOrdTypeDefFlagsText, 0x00030018, {"Not Public", "Class"}},
      {CvOrdAssemblyFlagsText, 1, {"Flag", "PrepareForSaving", "PublicKey"}},
      {CvOrdAssemblyFlagsText, 0, {"PublicKeyToken"}},
      {CvOrdAssemblyFlagsText, 0x20, {"PA_x86", "Index", "PublicKeyToken"}},
      {CvOrdAssemblyFlagsText, 0xC0, {"PA_AMD64", "PA_Specified", "Index", "PrepareForSaving", "PublicKeyToken"}},
      {CvOrdAssemblyFlagsText, 0x8000, {"PrepareForSaving", "EnableJITcompileTracking", "PublicKeyToken"}},
      {CvOrdEventFlagsText, 0x600, {"SpecialName", "RTSpecialName"}},
      {CvOrdFieldFlagsText, 0x8056, {"Public", "Static", "Literal", "HasDefault"}},
      {CvOrdFieldFlagsText, 0x1703, {"Assembly", "SpecialName", "HasFieldRVA", "RTSpecialName", "HasFieldMarshal"}},
      {CvOrdFileFlagsText, 0, {"ContainsMetaData"}},
      {CvOrdFileFlagsText, 1, {"ContainsNoMetaData"}},
      {CvOrdManifestResourceFlagsText, 1, {"Public"}},
      {CvOrdManifestResourceFlagsText, 4, {}},
      {CvOrdMethodFlagsText, 0x0086, {"Public", "HideBySig", "ReuseSlot"}},
      {CvOrdMethodFlagsText, 0x05C3, {"Assem", "Virtual", "HideBySig", "NewSlot", "Abstract"}},
      {CvOrdMethodFlagsText, 0xD818, {"PrivateScope", "Static", "ReuseSlot", "SpecialName", "UnmanagedExport",
                                      "RTSpecialName", "HasSecurity", "RequireSecObject"}},
      {CvOrdMethodImplFlagsText, 0, {"IL", "Managed"}},
      {CvOrdMethodImplFlagsText, 0x10B7, {"Runtime", "Unmanaged", "ForwardRef", "PreserveSig", "InternalCall",
                                          "Synchronized"}},
      {CvOrdMethodImplFlagsText, 0x0009, {"Native", "Managed", "NoInlining"}},
      {CvOrdMethodSemanticsText, 0x3F, {"Setter", "Getter", "Other", "AddOn", "RemoveOn", "Fire"}},
      {CvOrdParamFlagsText, 0x3013, {"In", "Out", "Optional", "HasDefault", "HasFieldMarshal"}},
      {CvOrdPropertyFlagsText, 0x1600, {"SpecialName", "RTSpecialName", "HasDefault"}},
      {CvOrdElementTypeText, 0x0E, {"String"}},
      {CvOrdElementTypeText, 0x45, {"Pinned"}},
      {CvOrdElementTypeText, 0x13, {}},
      {CvOrdSecurityActionText, 2, {"Demand"}},
      {CvOrdSecurityActionText, 0x0F, {"MaximumValue", "NonCasInheritance"}},
      {CvOrdPinvokeMapFlagsText, 0x0145, {"NoMangle", "CharSetUnicode", "SupportsLastError", "CallConvWinapi"}},
      {CvOrdPinvokeMapFlagsText, 0x0306, {"CallConvStdcall"}},
  };
  // Every case checks two things: the whole rendered list, and the return value.
  for (const FlagCase& c : cases) {
    // ASSERT_NE stops the test at the first ordinal that resolves to no function, before that null
    // pointer is called.
    auto fn = CorvaneFn<CvFlagsTextFn>(c.ordinal);
    ASSERT_NE(fn, nullptr) << c.ordinal;
    char buffer[512];
    // The return value is not the total length. It is the length of the first name written, as the
    // next check shows.
    int32_t first = fn(c.flags, buffer, sizeof buffer);
    // The message streams std::hex after "0x", so a failing case names its flag word in hex.
    EXPECT_EQ(Names(buffer), c.names) << "ordinal " << c.ordinal << " flags 0x" << std::hex << c.flags;
    // A case with no names expects 0. Otherwise the expected value is the first name's length, for
    // example 6 when the list starts with "Public".
    EXPECT_EQ(first, c.names.empty() ? 0 : static_cast<int32_t>(c.names[0].size()));
  }
}

TEST(MetadataFlagTexts, NullAndSmallBuffers) {
  auto fn = CorvaneFn<CvFlagsTextFn>(CvOrdMethodFlagsText);
  // A null output buffer yields 0, even though a size of 100 is passed.
  EXPECT_EQ(fn(0x0086, nullptr, 100), 0);
  char small[12];
  // Filling the buffer with 'x' means any NUL found afterwards was written by the renderer.
  std::memset(small, 'x', sizeof small);
  // The return is still the first name's length, 6 for "Public", even though later names are
  // dropped.
  EXPECT_EQ(fn(0x0086, small, sizeof small), 6);
  // For 0x0086 the full list is Public, HideBySig, ReuseSlot. "Public" and its NUL take 7 of the
  // 12 bytes. "HideBySig" needs 10 more bytes, which do not fit, so the list stops after "Public".
  EXPECT_EQ(Names(small), (std::vector<std::string>{"Public"})) << "names that do not fit end the list";
  // The final byte must be NUL, so a cut-short list still leaves the buffer terminated for Names.
  EXPECT_EQ(small[sizeof small - 1], 0);
}

// Holds one decode call: a token passed beside the blob, then the expected convention text,
// return-type text, parameter count, parameter texts and hex dump.
struct SigCase {
  uint32_t token;
  std::vector<uint8_t> blob;
  std::string convention, type;
  uint32_t count;
  std::vector<std::string> params;
  // The dump prints each blob byte as two lowercase hex digits followed by a space.
  std::string hex;
};

TEST(MetadataSignatures, DecodeSignatureSplitsEveryKind) {
  const SigCase cases[] = {
      {0x06000001, {0x20, 0x02, 0x01, 0x08, 0x0E}, "Default HasThis", "Void ", 2, {"Int32 ", "String "},
       "20 02 01 08 0e "},
      {0x04000001, {0x06, 0x08}, "Field", "Int32 ", 0, {}, "06 08 "},
      {0x11000001, {0x07, 0x00}, "LocalSig", "", 0, {}, "07 00 "},
      {0x11000001, {0x07, 0x02, 0x45, 0x0F, 0x08, 0x1D, 0x0E}, "LocalSig", "", 2, {"Int32 * Pinned ", "String [] "},
       "07 02 45 0f 08 1d 0e "},
      {0x17000001, {0x28, 0x01, 0x0C, 0x0A}, "Property HasThis", "Real32 ", 1, {"Int64 "}, "28 01 0c 0a "},
      // Generic method: a generic parameter count before the parameter count.
      {0x0A000001, {0x30, 0x01, 0x02, 0x1E, 0x00, 0x1E, 0x00, 0x13, 0x01}, "Default HasThis", "!!0 ", 2,
       {"!!0 ", "!1 "}, "30 01 02 1e 00 1e 00 13 01 "},
      // A generic method instance: MethodSpec blob GENERICINST, 2 arguments.
      {0x2B000001, {0x0A, 0x02, 0x08, 0x1C}, "GenericInst", "", 2, {"Int32 ", "System.Object "}, "0a 02 08 1c "},
      // Custom modifier on the return type, and a two-dimensional array with bounds.
      {0x06000002, {0x00, 0x01, 0x1F, 0x00, 0x08, 0x14, 0x08, 0x02, 0x02, 0x04, 0x03, 0x02, 0x00, 0x02},
       "Default", "Cmod_Reqd Int32 ", 1, {"Array Int32 [0...3,1...3] "},
       "00 01 1f 00 08 14 08 02 02 04 03 02 00 02 "},
      // A function pointer parameter and a vararg sentinel.
      {0x0A000002, {0x05, 0x02, 0x01, 0x1B, 0x00, 0x01, 0x08, 0x0E, 0x41, 0x08}, "VarArg", "Void ", 2,
       {"FNPTR Default Int32 (String) ", "Sentinel Int32 "}, "05 02 01 1b 00 01 08 0e 41 08 "},
      {0x02000001, {0x06, 0x08}, "", "", 0, {}, ""},
  };
  auto decode = CorvaneFn<CvDecodeSignatureFn>(CvOrdDecodeSignature);
  for (const SigCase& c : cases) {
    char conv[64], type[256], params[512], hex[256];
    // count starts at 99 so the test can see the decoder write it. The last case expects 0, so
    // count is reset even when nothing is decoded.
    uint32_t count = 99;
    int32_t n = decode(nullptr, c.token, c.blob.data(), static_cast<uint32_t>(c.blob.size()), conv, sizeof conv, type,
                       sizeof type, &count, params, sizeof params, hex, sizeof hex);
    EXPECT_EQ(std::string(conv), c.convention) << c.hex;
    EXPECT_EQ(std::string(type), c.type) << c.hex;
    EXPECT_EQ(count, c.count) << c.hex;
    // Parameters are read back with Names, so the decoder writes them as a NUL-separated list that
    // ends with an empty name.
    EXPECT_EQ(Names(params), c.params) << c.hex;
    EXPECT_EQ(std::string(hex), c.hex);
    // The return value is the length of the hex text, three characters per byte. Five bytes give
    // 15 ("20 02 01 08 0e "), and the empty last case gives 0.
    EXPECT_EQ(n, static_cast<int32_t>(c.hex.size()));
  }
}

TEST(MetadataSignatures, TypeTextAndElementSize) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
    uint32_t size;
  };
  // size is the number of bytes the element occupies. For the well-formed cases here it is the
  // whole input, for example 6 for the generic instance. A malformed element gives 0 and an empty
  // text.
  const Case cases[] = {
      {{0x0F, 0x08}, "Int32 * ", 2},
      {{0x10, 0x08}, "Int32 & ", 2},
      {{0x1D, 0x08}, "Int32 [] ", 2},
      {{0x45, 0x08}, "Int32 Pinned ", 2},
      {{0x18}, "Native Integer ", 1},
      {{0x41}, "", 1},
      {{0x15, 0x12, 0x00, 0x02, 0x08, 0x0E}, "Class<Int32, String> ", 6},
      {{0x14, 0x0E, 0x01, 0x00, 0x00}, "Array String [] ", 5},
      {{0x20, 0x00, 0x0F, 0x01}, "Cmod_Opt Void * ", 4},
      {{0x1D}, "", 0},                          // element type missing
      {{0x12, 0xC0, 0x00}, "", 0},              // token cut short
      {{0x14, 0x08, 0x02, 0x03, 0x01}, "", 0},  // sizes promised, not present
      {{0x14, 0x08, 0x01, 0xDF, 0xFF, 0xFF, 0xFF}, "", 0},  // 0x1FFFFFFF sizes: refused before any allocation
  };
  auto text = CorvaneFn<CvTypeTextFn>(CvOrdTypeText);
  auto size = CorvaneFn<CvSignatureElementSizeFn>(CvOrdSignatureElementSize);
  for (const Case& c : cases) {
    char buffer[256];
    // The return value of the text call is not checked; only the buffer it fills is.
    text(nullptr, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), buffer, sizeof buffer);
    // Every case has at least one byte, so indexing bytes[0] for the failure message stays in
    // range.
    EXPECT_EQ(std::string(buffer), c.text) << int(c.bytes[0]);
    EXPECT_EQ(size(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.size) << int(c.bytes[0]);
  }
  // A chain of pointer modifiers deeper than any compiler writes ends the walk instead of the stack.
  std::vector<uint8_t> deep(100000, 0x0F);
  // The chain is well formed: 100000 pointer modifiers followed by one element type.
  deep.push_back(0x08);
  // A size of 0 here means the walk refused on depth alone, because nothing in the bytes is
  // missing.
  EXPECT_EQ(size(deep.data(), static_cast<uint32_t>(deep.size())), 0u);
  char conv[32];
  // The convention text is built from this single byte.
  const uint8_t method[] = {0x65};
  CorvaneFn<CvCallingConventionTextFn>(CvOrdCallingConventionText)(method, conv, sizeof conv);
  EXPECT_EQ(std::string(conv), "VarArg HasThis ExplicitThis");
}

// Describes one instruction: its bytes, the expected return (1 if decoded, 0 if refused), name,
// length, flow kind, operand type and operand value.
struct IlCase {
  std::vector<uint8_t> bytes;
  int32_t decoded;
  std::string name;
  uint32_t length, flow, operandType;
  int64_t operand;
};

TEST(IlDecoder, OneInstructionPerCall) {
  const IlCase cases[] = {
      {{0x2A}, 1, "ret", 1, 3, 0, 0},
      {{0x2B, 0x05}, 1, "br.s", 2, 1, 5, 5},
      {{0x2B, 0xFE}, 1, "br.s", 2, 1, 5, -2},
      {{0xFE, 0x01}, 1, "ceq", 2, 0, 0, 0},
      {{0xFE, 0x16, 0x01, 0x00, 0x00, 0x02}, 1, "constrained.", 6, 0, 11, 0x02000001},
      {{0xFE, 0x0C, 0x34, 0x12}, 1, "ldloc", 4, 0, 2, 0x1234},
      {{0x28, 0x01, 0x00, 0x00, 0x0A}, 1, "call", 5, 2, 11, 0x0A000001},
      {{0x8C, 0x05, 0x00, 0x00, 0x01}, 1, "box", 5, 0, 0, 0x01000005},
      {{0x15}, 1, "ldc.i4.m1", 1, 0, 0, 0},
      {{0x20, 0xFF, 0xFF, 0xFF, 0xFF}, 1, "ldc.i4", 5, 0, 7, -1},
      {{0x11, 0x07}, 1, "ldloc.s", 2, 0, 16, 7},
      {{0x0E, 0x02}, 1, "ldarg.s", 2, 0, 21, 2},
      {{0xDD, 0x10, 0x00, 0x00, 0x00}, 1, "leave", 5, 1, 7, 16},
      {{0xFE, 0x1A}, 1, "rethrow", 2, 1, 0, 0},
      {{0x27, 0x01, 0x00, 0x00, 0x06}, 1, "jmp", 5, 1, 11, 0x06000001},
      {{0x24}, 1, "<unknown>", 1, 0, 0, 0},
      {{0xFE, 0x19}, 1, "<unknown>", 2, 0, 0, 0},
      {{0xFE, 0x1F}, 1, "<unknown>", 2, 0, 0, 0},
      {{0xFE, 0xFF}, 1, "<unknown>", 2, 0, 0, 0},
      {{0xE1}, 0, "", 0, 0, 0, 0},
      {{0xFF}, 0, "", 0, 0, 0, 0},
      {{0xFE}, 0, "", 0, 0, 0, 0},                   // prefix without its second byte
      {{0x28, 0x01, 0x00}, 0, "", 0, 0, 0, 0},       // token cut short
      {{0x45, 0x00, 0x00, 0x00, 0x00}, 1, "switch", 5, 1, 0, 0},  // zero targets
      {{0x45, 0xFF, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0}, 0, "", 0, 0, 0, 0},  // a count the bytes cannot hold
  };
  auto decode = CorvaneFn<CvDecodeIlInstructionFn>(CvOrdDecodeIlInstruction);
  for (const IlCase& c : cases) {
    const uint8_t* p = c.bytes.data();
    // offset starts at 0x10, not 0. The check below then proves the decoder adds the length to
    // offset rather than overwriting it.
    uint32_t available = static_cast<uint32_t>(c.bytes.size()), offset = 0x10, length, flow, type;
    int64_t operand;
    // The copy buffer is zeroed first. For refused cases the length is 0, so memcmp compares
    // nothing.
    uint8_t bytes[16] = {};
    char name[32];
    // The switch-table argument is null. The zero-target switch case still decodes without a
    // table.
    int32_t r = decode(&p, &available, &offset, bytes, name, &length, &flow, &type, &operand, nullptr);
    std::string what = c.name + " " + std::to_string(c.bytes[0]);
    EXPECT_EQ(r, c.decoded) << what;
    // Refused cases expect an empty name and zeros in length, flow, type and operand. So the
    // decoder must write these outputs even when it fails, because the test leaves them
    // uninitialised.
    EXPECT_EQ(std::string(name), c.name) << what;
    EXPECT_EQ(length, c.length) << what;
    EXPECT_EQ(flow, c.flow) << what;
    EXPECT_EQ(type, c.operandType) << what;
    // Operands are sign-extended, as the expected values show: br.s with byte 0xFE yields -2, and
    // ldc.i4 with four 0xFF bytes yields -1.
    EXPECT_EQ(operand, c.operand) << what;
    // On success p moves forward by exactly the instruction length. On refusal the length is 0, so
    // p must not move.
    EXPECT_EQ(p, c.bytes.data() + c.length) << what;
    EXPECT_EQ(offset, 0x10 + c.length) << what;
    EXPECT_EQ(std::memcmp(bytes, c.bytes.data(), c.length), 0) << what;
  }
}

TEST(IlDecoder, SwitchTableAndTableSizes) {
  // The code holds a switch with a count of 2 and targets 4 and -8, then a ret. The switch takes 1
  // + 4 + 2 × 4 = 13 bytes.
  const uint8_t code[] = {0x45, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0x2A};
  int32_t targets[4] = {};
  // The table starts with a count of 0 and room for 4 targets. The decoder writes the real count
  // into Count.
  CvIlSwitch table{0, 4, targets};
  const uint8_t* p = code;
  uint32_t available = sizeof code, offset = 0, length = 0;
  char name[32];
  auto decode = CorvaneFn<CvDecodeIlInstructionFn>(CvOrdDecodeIlInstruction);
  // Null is passed for the byte copy, flow, operand type and operand, so those outputs are
  // optional.
  ASSERT_EQ(decode(&p, &available, &offset, nullptr, name, &length, nullptr, nullptr, nullptr, &table), 1);
  EXPECT_STREQ(name, "switch");
  EXPECT_EQ(length, 13u);
  EXPECT_EQ(table.Count, 2u);
  EXPECT_EQ(targets[0], 4);
  // The targets are the raw signed 32-bit values from the table, 0xFFFFFFF8 read as -8, not
  // offsets made absolute.
  EXPECT_EQ(targets[1], -8);
  // The 14 code bytes minus the 13 consumed leave 1 byte, which is exactly the ret.
  EXPECT_EQ(available, 1u);
  ASSERT_EQ(decode(&p, &available, &offset, nullptr, name, &length, nullptr, nullptr, nullptr, &table), 1);
  EXPECT_STREQ(name, "ret");
  // offset goes from 13 after the switch to 14 after the 1-byte ret.
  EXPECT_EQ(offset, 14u);

  // Every row of both tables decodes with its own length, and the tables end where the opcode map ends.
  for (unsigned b = 0; b < 0x100; ++b) {
    // Every byte after the opcode is zero, and the 16-byte buffer exceeds the 9-byte upper bound
    // that the test expects. So any refusal comes from the opcode itself, not from running short
    // of bytes.
    uint8_t bytes[16] = {static_cast<uint8_t>(b), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t* q = bytes;
    uint32_t avail = sizeof bytes, len = 0;
    // A null offset pointer is accepted.
    int32_t r = decode(&q, &avail, nullptr, nullptr, name, &len, nullptr, nullptr, nullptr, nullptr);
    // Single bytes up to 0xE0 decode, and so does 0xFE followed by 0x00. Bytes 0xE1 to 0xFD and
    // 0xFF are refused, matching the 0xE1 and 0xFF cases above.
    EXPECT_EQ(r, (b <= 0xE0 || b == 0xFE) ? 1 : 0) << b;
    if (r) {
      EXPECT_TRUE(len >= 1 && len <= 9) << b;
    }
  }
}

TEST(IlDecoder, MethodHeaders) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t ok;
    // Each case lists the expected outputs in the order the parser writes them.
    uint32_t kind, flags, headerSize, maxStack, codeSize, locals;
  };
  // The cases show the low two bits of the first byte choosing the form: 2 for tiny, 3 for fat,
  // and 0 or 1 refused. A tiny header takes 1 byte and its code size is the byte shifted right by
  // 2, so 0x16 gives 5. For the fat header, the word 0x301B gives flags 0x01B, a header size of 3
  // × 4 = 12, max stack 8, code size 0x20 and locals token 0x11000005.
  const Case cases[] = {
      {{0x1B, 0x30, 0x08, 0x00, 0x20, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x11}, 1, 2, 0x01B, 12, 8, 0x20, 0x11000005},
      {{0x16}, 1, 0, 0, 1, 0, 5, 0},
      {{0x06}, 1, 0, 0, 1, 0, 1, 0},
      {{0x1B, 0x30, 0x08, 0x00, 0x20}, 0, 0, 0, 0, 0, 0, 0},  // fat header cut short
      {{0x00}, 0, 0, 0, 0, 0, 0, 0},
      {{0x05}, 0, 0, 0, 0, 0, 0, 0},
  };
  auto parse = CorvaneFn<CvParseMethodHeaderFn>(CvOrdParseMethodHeader);
  for (const Case& c : cases) {
    // The outputs start at 9 so that a write is visible. They are only checked when the parse
    // succeeds.
    uint32_t kind = 9, flags = 9, header = 9, stack = 9, size = 9, locals = 9;
    int32_t r = parse(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &kind, &flags, &header, &stack, &size,
                      &locals);
    EXPECT_EQ(r, c.ok) << int(c.bytes[0]);
    if (!r) continue;
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(header, c.headerSize);
    EXPECT_EQ(stack, c.maxStack);
    EXPECT_EQ(size, c.codeSize);
    EXPECT_EQ(locals, c.locals);
  }
  // Null data with a nonzero length returns 0 and accepts null for every output pointer.
  EXPECT_EQ(parse(nullptr, 12, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace tarvex::test
