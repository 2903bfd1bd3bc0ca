// The texts that decode machine types, characteristics and subsystems.
#include <gtest/gtest.h>

#include "dumps/FlagTexts.h"

namespace tarvex::dumps {
namespace {

// Each row pairs a machine value with the text MachineText must give for it. Several values share
// one text: 0x0162, 0x0166 and 0x0168 all read "MIPS little-endian", and 0x0266, 0x0366 and 0x0466
// all read "MIPS". Values outside the known set fall back to "Unknown", including 0xA640, which
// sits next to the ARM64 values, and 0xFFFF.
TEST(FlagTexts, Machine) {
  const struct {
    uint16_t value;
    const char* text;
  } rows[] = {
      {0x0000, "Unknown"},
      {0x014C, "Intel 386"},
      {0x0162, "MIPS little-endian"},
      {0x0166, "MIPS little-endian"},
      {0x0168, "MIPS little-endian"},
      {0x0169, "MIPS little-endian WCE v2"},
      {0x0184, "ALPHA64"},
      {0x01A2, "Hitachi SH3"},
      {0x01A3, "SH3DSP"},
      {0x01A4, "SH3E little-endian"},
      {0x01A6, "Hitachi SH4"},
      {0x01A8, "SH5"},
      {0x01C0, "ARM processors"},
      {0x01C2, "MACHINE THUMB"},
      {0x01C4, "ARM Thumb-2 (ARMNT)"},
      {0x01D3, "AM33"},
      {0x01F0, "IBM PowerPC Little-Endian"},
      {0x01F1, "POWERPCFP"},
      {0x0200, "Intel 64"},
      {0x0266, "MIPS"},
      {0x0366, "MIPS"},
      {0x0466, "MIPS"},
      {0x0268, "Motorola 68000 Series"},
      {0x0284, "Alpha_AXP64"},
      {0x0520, "Infineon"},
      {0x0CEF, "MACHINE CEF"},
      {0x0EBC, "EFI Byte Code"},
      {0x8664, "AMD64 (K8)"},
      {0x9041, "M32R little-endian"},
      {0xC0EE, "CEE"},
      {0xA641, "ARM64EC"},
      {0xA64E, "ARM64X"},
      {0xAA64, "ARM64"},
      {0xA640, "Unknown"},
      {0xFFFF, "Unknown"},
  };
  // The value is streamed in hex after a failed check because the loop gives no row number to
  // locate the failing row.
  for (const auto& r : rows) EXPECT_EQ(MachineText(r.value), r.text) << std::hex << r.value;
}

// FileCharacteristicsTexts gives one text per set bit, in ascending bit order, except that 0x0800
// always comes last. For example, 0x2102 = 0x0002 | 0x0100 | 0x2000 gives executable, 32-bit word
// and DLL, in that order.
TEST(FlagTexts, FileCharacteristics) {
  using List = std::vector<std::string>;
  const struct {
    uint16_t value;
    List texts;
  } rows[] = {
      {0x0000, {}},
      {0x2102, {"File is executable.", "32 bit word machine.", "File is a DLL."}},
      {0x0001, {"Relocation info stripped from file."}},
      {0x0004, {"Line numbers stripped from file."}},
      {0x0008, {"Local symbols stripped from file."}},
      {0x0010, {"Aggressively trim working set."}},
      {0x0020, {"App can handle > 2gb addresses."}},
      {0x0040, {"Reserved for future use."}},
      {0x0080, {"Low bytes of machine word are reversed."}},
      {0x0200, {"Debugging info stripped from file in .DBG file."}},
      {0x0400, {"Copy and run from swap file, if on removable media."}},
      {0x1000, {"System File."}},
      {0x4000, {"File should be run only on a UP machine."}},
      // 0x0800 always comes last.
      {0x8800, {"High bytes of machine word are reversed.", "If Image is on Net, copy and run from the swap file."}},
      {0x0801, {"Relocation info stripped from file.", "If Image is on Net, copy and run from the swap file."}},
  };
  for (const auto& r : rows) EXPECT_EQ(FileCharacteristicsTexts(r.value), r.texts) << std::hex << r.value;
  // With all sixteen bits set, the result holds sixteen texts, so every bit of the word has
  // exactly one text.
  EXPECT_EQ(FileCharacteristicsTexts(0xFFFF).size(), 16u);
}

// SubsystemText gives an empty string, not an "unknown" text, for 4, 6, 15, 17 and 0xFFFF. Only 0
// has its own "Unknown subsystem." text.
TEST(FlagTexts, Subsystem) {
  const struct {
    uint16_t value;
    const char* text;
  } rows[] = {
      {0, "Unknown subsystem."},
      {1, "Device driver."},
      {2, "Windows GUI subsystem."},
      {3, "Windows character subsystem."},
      {4, ""},
      {5, "OS/2 character subsystem."},
      {6, ""},
      {7, "Posix character subsystem."},
      {8, "Image run in the 8 subsystem."},
      {9, "Windows CE GUI."},
      {10, "EFI application."},
      {11, "EFI boot service driver."},
      {12, "EFI runtime driver."},
      {13, "EFI runtime ROM."},
      {14, "XBox."},
      {15, ""},
      {16, "Windows Boot Application."},
      {17, ""},
      {0xFFFF, ""},
  };
  // The failing value is printed in decimal here, unlike the hex of the other tables.
  for (const auto& r : rows) EXPECT_EQ(SubsystemText(r.value), r.text) << r.value;
}

// The alignment field, bits 20 to 23, yields at most one text, and its value 0xF yields none. For
// 0x01B88080 it holds 0xB, which reads "1024 bytes aligned". That is also why 0xFFFFFFFF lists
// sixteen texts with no alignment among them. The single bit 0x00020000 yields two texts.
TEST(FlagTexts, SectionCharacteristics) {
  using List = std::vector<std::string>;
  const struct {
    uint32_t value;
    List texts;
  } rows[] = {
      {0x00000000, {}},
      {0x60000020, {"Contains code", "Executable", "Readable"}},
      {0x00500000, {"16 bytes aligned"}},
      {0x00100000, {"1 byte aligned"}},
      {0x00200000, {"2 bytes aligned"}},
      {0x00E00000, {"8192 bytes aligned"}},
      {0x00F00000, {}},
      {0x00020000, {"Purgeable", "16 bit"}},
      {0xC0000040, {"Contains initialized data", "Readable", "Writeable"}},
      {0x01B88080, {"Contains uninitialized data", "Far data", "Preload", "1024 bytes aligned",
                    "Contains extended relocations"}},
      {0x1E040000, {"Locked", "Discardable", "Cannot be cached", "Cannot be paged", "Shareable"}},
      {0xFFFFFFFF, {"Contains code", "Contains initialized data", "Contains uninitialized data", "Far data",
                    "Purgeable", "16 bit", "Locked", "Preload", "Discardable", "Cannot be cached", "Cannot be paged",
                    "Shareable", "Executable", "Readable", "Writeable", "Contains extended relocations"}},
  };
  for (const auto& r : rows) EXPECT_EQ(SectionCharacteristicsTexts(r.value), r.texts) << std::hex << r.value;
  // Every alignment value from 1 to 14 has exactly one text.
  for (uint32_t n = 1; n <= 14; ++n) {
    // Shifting n by 20 places it in the alignment field. The expected size is 2^(n-1): n = 5 gives
    // 16, as in the 0x00500000 row, and n = 14 gives 8192.
    List texts = SectionCharacteristicsTexts(n << 20);
    ASSERT_EQ(texts.size(), 1u) << n;
    // Only n == 1 takes the singular "byte".
    EXPECT_EQ(texts[0], std::to_string(1u << (n - 1)) + (n == 1 ? " byte aligned" : " bytes aligned"));
  }
}

// ImageTypeText maps the image's signature word. Any word outside the four listed, such as 0x4944
// or 0, reads "Unknown".
TEST(FlagTexts, ImageType) {
  const struct {
    uint16_t kind;
    const char* text;
  } rows[] = {{0x454C, "VXD"}, {0x454E, "Win16"}, {0x4550, "NT"}, {0x5A4D, "DOS"}, {0x4944, "Unknown"}, {0, "Unknown"}};
  for (const auto& r : rows) EXPECT_EQ(ImageTypeText(r.kind), r.text);
}

}  // namespace
}  // namespace tarvex::dumps
