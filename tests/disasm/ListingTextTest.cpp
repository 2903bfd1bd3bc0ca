// The decoder's texts as a listing shows them: the blank after a long mnemonic, the
// x64 unwind fields, and one shape for every hex number of a line, address and operand.
#include <gtest/gtest.h>

#include <regex>

#include "../analysis/ListingFixtures.h"

namespace tarvex::test {
namespace {

using analysis::Disassembly;

// A small image: the code below at RVA 0x1000 (and, for PE32+, one function-table entry
// per unwind-info byte at RVA 0x2000, each function 0x10 bytes long).
struct Image {
  bool pe64 = false;
  uint64_t base = 0x400000;
  std::vector<uint8_t> code;
  std::vector<uint8_t> unwindFlagBytes;
};

std::string Write(const Image& image, const std::string& name) {
  PeBuilder b = image.pe64 ? PeBuilder::Pe64() : PeBuilder::Pe32();
  b.imageBase = image.base;
  std::vector<uint8_t> text(0x200, 0xCC);
  std::copy(image.code.begin(), image.code.end(), text.begin());
  b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, text});
  if (!image.unwindFlagBytes.empty()) {
    std::vector<uint8_t> pdata(0x200, 0);
    std::vector<uint8_t> xdata(0x200, 0);
    for (size_t i = 0; i < image.unwindFlagBytes.size(); ++i) {
      const uint32_t start = 0x1000 + static_cast<uint32_t>(i) * 0x10;
      Put<uint32_t>(pdata, i * 12, start);
      Put<uint32_t>(pdata, i * 12 + 4, start + 0x10);
      Put<uint32_t>(pdata, i * 12 + 8, 0x3000 + static_cast<uint32_t>(i) * 8);
      // Version and flags, prologue size, count of codes, frame register and offset.
      xdata[i * 8] = image.unwindFlagBytes[i];
      xdata[i * 8 + 1] = 4;
      xdata[i * 8 + 2] = 1;
      xdata[i * 8 + 3] = 0x35;
    }
    b.sections.push_back({".pdata", 0x2000, 0x200, 0x40000040, pdata});
    b.sections.push_back({".xdata", 0x3000, 0x200, 0x40000040, xdata});
    b.directories[3] = {0x2000, static_cast<uint32_t>(image.unwindFlagBytes.size() * 12)};
  }
  return WriteTempFile(name, b.Build());
}

std::unique_ptr<Disassembly> Build(OpenListing& o, uint64_t at) {
  auto d = o.Make();
  EXPECT_TRUE(d->OpenAddress(at)) << d->Failure();
  d->Options().objectCode = analysis::ObjectCode::None;
  d->Build();
  return d;
}

std::string TextAt(const Disassembly& d, uint64_t address) {
  int i = d.FindLine(address);
  return i < 0 ? std::string() : d.LineText(static_cast<size_t>(i));
}

// --- The blank between mnemonic and operands ---

struct MnemonicRow {
  bool pe64;
  std::vector<uint8_t> bytes;
  bool upper;
  const char* text;  // the statement after "address: "
};

TEST(ListingText, AMnemonicIsFollowedByAtLeastOneBlank) {
  // clang-format off
  const MnemonicRow rows[] = {
      {false, {0x89, 0xC8},             false, "mov         eax,ecx"},
      {false, {0xF0, 0x0F, 0xB1, 0x08}, false, "lock cmpxchg dword ptr [eax],ecx"},
      {false, {0xF0, 0x0F, 0xB1, 0x08}, true,  "LOCK CMPXCHG DWORD PTR [EAX],ECX"},
      {false, {0xF0, 0x0F, 0xC7, 0x08}, false, "lock cmpxchg8b qword ptr [eax]"},
      {false, {0xF3, 0x0F, 0x2C, 0xC1}, false, "cvttss2si   eax,xmm1"},
      {true,  {0xF0, 0x0F, 0xB1, 0x08}, false, "lock cmpxchg      dword ptr [rax],ecx"},
      {true,  {0xF0, 0x48, 0x0F, 0xC7, 0x08}, false, "lock cmpxchg16b   xmmword ptr [rax]"},
  };
  // clang-format on
  for (const MnemonicRow& r : rows) {
    Image image;
    image.pe64 = r.pe64;
    if (r.pe64) image.base = 0x140000000ull;
    image.code = r.bytes;
    image.code.push_back(0xC3);
    common::Settings s = PlainSettings(0);
    s.upperCase = r.upper;
    s.zeroSuppress = true;
    OpenListing o(Write(image, "mnemonic.exe"), s);
    auto d = Build(o, image.base + 0x1000);
    const std::string line = TextAt(*d, image.base + 0x1000);
    const size_t colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    EXPECT_EQ(line.substr(colon + 2, std::string(r.text).size()), r.text) << line;
  }
}

// --- x64 unwind information ---

TEST(ListingText, UnwindVersionAndFlagsAreBitsZeroToTwoAndThreeToSeven) {
  const struct {
    uint8_t first;
    const char* version;
    const char* flags;
  } rows[] = {
      {0x01, "0x01", "0x00"},  // no handler
      {0x09, "0x01", "0x01"},  // UNW_FLAG_EHANDLER
      {0x11, "0x01", "0x02"},  // UNW_FLAG_UHANDLER
      {0x19, "0x01", "0x03"},  // both handlers
      {0x21, "0x01", "0x04"},  // UNW_FLAG_CHAININFO
      {0xFA, "0x02", "0x1F"},  // version 2, every flag bit
  };
  Image image;
  image.pe64 = true;
  image.base = 0x140000000ull;
  image.code.assign(0x10 * std::size(rows), 0xC3);
  for (const auto& r : rows) image.unwindFlagBytes.push_back(r.first);
  common::Settings s = PlainSettings(1);
  OpenListing o(Write(image, "unwind.exe"), s);
  for (size_t i = 0; i < std::size(rows); ++i) {
    auto d = Build(o, image.base + 0x1000 + i * 0x10);
    std::string text = OpenListing::Text(*d);
    EXPECT_NE(text.find(";   Version: " + std::string(rows[i].version) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(";   Flags: " + std::string(rows[i].flags) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(";   Size of prologue: 0x04\n"), std::string::npos) << text;
    EXPECT_NE(text.find(";   Frame register: 0x05\n"), std::string::npos) << text;
    EXPECT_NE(text.find(";   Frame offset: 0x03\n"), std::string::npos) << text;
  }
}

// --- Hex numbers: one shape for the address and the operands of a line ---

// The shape every number of a style has: upper-case digits, a lower-case prefix or
// suffix, and in the suffix style no letter first.
const char* const kShapes[4] = {"[0-9A-F]+", "0x[0-9A-F]+", "\\$[0-9A-F]+", "(0[A-F]|[0-9])[0-9A-F]*h"};

// The numbers of "mnemonic operands": the tokens between the separators of an operand text.
std::vector<std::string> OperandNumbers(const std::string& operands) {
  std::vector<std::string> out;
  static const std::regex token("[^,\\[\\]+*\\- ]+");
  static const std::regex name("[a-zA-Z][a-zA-Z]*[0-9]*");  // registers, size words
  for (auto it = std::sregex_iterator(operands.begin(), operands.end(), token); it != std::sregex_iterator(); ++it) {
    std::string t = it->str();
    if (std::regex_match(t, name) && !std::regex_match(t, std::regex("[0-9A-F]+h?"))) continue;
    out.push_back(t);
  }
  return out;
}

TEST(ListingText, AddressAndOperandsOfALineShareOneHexShape) {
  // A jump to itself: its operand is its own address, so the two texts must be equal.
  // Then a memory operand with a displacement, an immediate that starts with a letter,
  // and an absolute address.
  const std::vector<uint8_t> code = {
      0xEB, 0xFE,                          // 1000 jmp 1000
      0x8B, 0x45, 0xF4,                    // 1002 mov eax,[ebp-0C] / [rbp-0C]
      0xB8, 0x40, 0x00, 0x00, 0xC0,        // 1005 mov eax,C0000040
      0x83, 0xC4, 0x2C,                    // 100A add esp,2C / rsp
      0xC3,                                // 100D ret
  };
  const uint64_t jumpRva = 0x1000;
  const uint64_t others[] = {0x1002, 0x1005, 0x100A};
  for (bool pe64 : {false, true}) {
    Image image;
    image.pe64 = pe64;
    image.base = pe64 ? 0xA000000000ull : 0xA0000000ull;  // addresses that start with a letter
    image.code = code;
    if (pe64) image.code.insert(image.code.begin() + 10, 0x48);  // add rsp,2C
    const std::string path = Write(image, pe64 ? "shape64.exe" : "shape32.exe");
    for (int style = 0; style < 4; ++style) {
      for (bool upper : {false, true}) {
        for (bool zeroSuppress : {false, true}) {
          common::Settings s = PlainSettings(style);
          s.upperCase = upper;
          s.zeroSuppress = zeroSuppress;
          s.embedSymbols = false;
          OpenListing o(path, s);
          auto d = Build(o, image.base + jumpRva);
          const std::string where = std::string(pe64 ? "PE32+" : "PE32") + " style " + std::to_string(style) +
                                    (upper ? " upper" : " lower") + (zeroSuppress ? " suppressed" : "");
          const std::regex shape(kShapes[style]);

          std::string jump = TextAt(*d, image.base + jumpRva);
          std::smatch m;
          ASSERT_TRUE(std::regex_search(jump, m, std::regex("^(\\S+): +(jmp|JMP) +([^ ;]+)"))) << where << ": " << jump;
          EXPECT_EQ(m[1].str(), m[3].str()) << where << ": " << jump;
          EXPECT_TRUE(std::regex_match(m[1].str(), shape)) << where << ": " << jump;

          for (uint64_t rva : others) {
            std::string line = TextAt(*d, image.base + rva);
            ASSERT_TRUE(std::regex_search(line, m, std::regex("^(\\S+): +[a-zA-Z]+ +(.*?)( {2,}|;|$)"))) << where << ": " << line;
            EXPECT_TRUE(std::regex_match(m[1].str(), shape)) << where << ": " << line;
            std::vector<std::string> numbers = OperandNumbers(m[2].str());
            EXPECT_FALSE(numbers.empty()) << where << ": " << line;
            for (const std::string& n : numbers) EXPECT_TRUE(std::regex_match(n, shape)) << where << ": " << n << " in " << line;
          }

          // With embedded symbols the status name replaces the number, and the note names
          // the number as the operand showed it (status names are looked up in PE32 only).
          if (pe64) continue;
          s.embedSymbols = true;
          OpenListing embedded(path, s);
          auto e = Build(embedded, image.base + jumpRva);
          std::string line = TextAt(*e, image.base + 0x1005);
          ASSERT_TRUE(std::regex_search(line, m, std::regex(",STATUS_SECTION_TOO_BIG +; ERR:(\\S+)"))) << where << ": " << line;
          EXPECT_TRUE(std::regex_match(m[1].str(), shape)) << where << ": " << line;
        }
      }
    }
  }
}

// --- Images of other machines ---

// Code of another machine read as x86 is noise: the listing is one line naming the
// machine, repeated in the status panel, whatever the bytes would decode to.
TEST(ListingText, AnotherMachineIsNamedNotDecoded) {
  struct MachineRow {
    bool pe64;
    uint16_t machine;
    const char* line;  // empty: the listing decodes
  };
  const MachineRow rows[] = {
      {true, 0xAA64, "No disassembly: the code of this image is ARM64 (machine AA64), and the disassembler decodes only x86 and x64 code."},
      {true, 0xA641, "No disassembly: the code of this image is ARM64EC (machine A641), and the disassembler decodes only x86 and x64 code."},
      {false, 0x1C4, "No disassembly: the code of this image is ARM Thumb-2 (ARMNT) (machine 01C4), and the disassembler decodes only x86 and x64 code."},
      {true, 0x200, "No disassembly: the code of this image is Itanium (IA64) (machine 0200), and the disassembler decodes only x86 and x64 code."},
      {false, 0x9041, "No disassembly: the code of this image is machine 9041, and the disassembler decodes only x86 and x64 code."},
      {true, 0x8664, ""},
      {false, 0x14C, ""},
  };
  for (const MachineRow& row : rows) {
    PeBuilder b = row.pe64 ? PeBuilder::Pe64() : PeBuilder::Pe32();
    b.machine = row.machine;
    std::vector<uint8_t> text(0x200, 0x90);  // nop in x86, something else elsewhere
    b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, text});
    OpenListing o(WriteTempFile("machine.exe", b.Build()));
    auto d = Build(o, b.imageBase + 0x1000);
    if (!*row.line) {
      EXPECT_TRUE(d->Built()) << std::hex << row.machine;
      EXPECT_TRUE(d->ForeignMachine().empty());
      EXPECT_GT(d->LineCount(), 1u);
      continue;
    }
    EXPECT_FALSE(d->Built());
    EXPECT_EQ(d->ForeignMachine(), row.line);
    ASSERT_EQ(d->LineCount(), 1u) << std::hex << row.machine;
    EXPECT_EQ(d->DisplayText(0), row.line);
    EXPECT_EQ(d->PanelText(5), row.line);
  }
}

// A hybrid x64 image names its ARM64EC code in the CHPE code map: a listing that starts
// there says so, one that starts in the x64 ranges decodes.
TEST(ListingText, Arm64EcCodeOfAHybridImageIsNamedNotDecoded) {
  PeBuilder b = PeBuilder::Pe64();
  std::vector<uint8_t> text(0x200);
  for (size_t i = 0; i < text.size(); i += 2) text[i] = 0x31, text[i + 1] = 0xC0;  // xor eax,eax
  b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, text});
  std::vector<uint8_t> rdata(0x400, 0);
  Put<uint32_t>(rdata, 0, 0x100);                           // load configuration size
  Put<uint64_t>(rdata, 0xC8, b.imageBase + 0x2100);         // CHPE metadata
  Put<uint32_t>(rdata, 0x104, 0x2200);                      // code map
  Put<uint32_t>(rdata, 0x108, 2);                           // entries
  Put<uint32_t>(rdata, 0x200, 0x1000 | 1);                  // ARM64EC
  Put<uint32_t>(rdata, 0x204, 0x100);
  Put<uint32_t>(rdata, 0x208, 0x1100 | 2);                  // x64
  Put<uint32_t>(rdata, 0x20C, 0x100);
  b.sections.push_back({".rdata", 0x2000, 0x400, 0x40000040, rdata});
  b.directories[10] = {0x2000, 0x100};
  OpenListing o(WriteTempFile("hybrid.dll", b.Build()));
  auto native = Build(o, b.imageBase + 0x1040);
  EXPECT_EQ(native->ForeignMachine(),
            "No disassembly: the code at this address is ARM64EC native code of a hybrid image, and the disassembler "
            "decodes only x86 and x64 code.");
  EXPECT_EQ(native->LineCount(), 1u);
  EXPECT_EQ(native->PanelText(5), native->ForeignMachine());
  auto x64 = Build(o, b.imageBase + 0x1100);
  EXPECT_TRUE(x64->ForeignMachine().empty());
  EXPECT_TRUE(x64->Built());
  // The analyzed listing names its section first; the statement follows.
  EXPECT_EQ(x64->DisplayText(1).rfind("0x140001100: XOR ", 0), 0u) << x64->DisplayText(1);
}

}  // namespace
}  // namespace tarvex::test
