/*
 * Turns raw header values into display texts. Switch lookups map one value to one string. The flag
 * decoders walk ordered bit tables through AppendSet, so each set bit adds its text in table order
 * rather than in bit order. The section decoder also puts an alignment text, taken from a four-bit
 * field, between its two bit tables. Nothing keeps state beyond the constant tables, so the
 * functions can be called in any order.
 */
#include "dumps/FlagTexts.h"

namespace tarvex::dumps {

namespace {

// One row of a flag table: the mask to test, and the text added when value and mask share a set
// bit.
struct BitText {
  uint32_t bit;
  const char* text;
};

// Tests every row against value in table order, so the output order comes from the table. A bit
// listed twice gives two texts, and bits that no row names are dropped without any text.
template <size_t N>
void AppendSet(uint32_t value, const BitText (&table)[N], std::vector<std::string>& out) {
  for (const BitText& row : table)
    if (value & row.bit) out.push_back(row.text);
}

}  // namespace

// Several codes share one text, and every unlisted code falls to "Unknown", so a text cannot
// always be mapped back to a single value.
std::string MachineText(uint16_t machine) {
  switch (machine) {
    case 0x014C: return "Intel 386";
    case 0x0162:
    case 0x0166:
    case 0x0168: return "MIPS little-endian";
    case 0x0169: return "MIPS little-endian WCE v2";
    case 0x0184: return "ALPHA64";
    case 0x01A2: return "Hitachi SH3";
    case 0x01A3: return "SH3DSP";
    case 0x01A4: return "SH3E little-endian";
    case 0x01A6: return "Hitachi SH4";
    case 0x01A8: return "SH5";
    case 0x01C0: return "ARM processors";
    case 0x01C2: return "MACHINE THUMB";
    case 0x01C4: return "ARM Thumb-2 (ARMNT)";
    case 0x01D3: return "AM33";
    case 0x01F0: return "IBM PowerPC Little-Endian";
    case 0x01F1: return "POWERPCFP";
    case 0x0200: return "Intel 64";
    case 0x0266:
    case 0x0366:
    case 0x0466: return "MIPS";
    case 0x0268: return "Motorola 68000 Series";
    case 0x0284: return "Alpha_AXP64";
    case 0x0520: return "Infineon";
    case 0x0CEF: return "MACHINE CEF";
    case 0x0EBC: return "EFI Byte Code";
    case 0x8664: return "AMD64 (K8)";
    case 0x9041: return "M32R little-endian";
    case 0xA641: return "ARM64EC";
    case 0xA64E: return "ARM64X";
    case 0xAA64: return "ARM64";
    case 0xC0EE: return "CEE";
    default: return "Unknown";
  }
}

// Each of the sixteen bits has a row, so each set bit yields exactly one text. For example, 0x2102
// gives "File is executable.", then "32 bit word machine.", then "File is a DLL.".
std::vector<std::string> FileCharacteristicsTexts(uint16_t characteristics) {
  // 0x0800 comes last, after 0x8000.
  static const BitText kTable[] = {
      {0x0001, "Relocation info stripped from file."},
      {0x0002, "File is executable."},
      {0x0004, "Line numbers stripped from file."},
      {0x0008, "Local symbols stripped from file."},
      {0x0010, "Aggressively trim working set."},
      {0x0020, "App can handle > 2gb addresses."},
      {0x0040, "Reserved for future use."},
      {0x0080, "Low bytes of machine word are reversed."},
      {0x0100, "32 bit word machine."},
      {0x0200, "Debugging info stripped from file in .DBG file."},
      {0x0400, "Copy and run from swap file, if on removable media."},
      {0x1000, "System File."},
      {0x2000, "File is a DLL."},
      {0x4000, "File should be run only on a UP machine."},
      {0x8000, "High bytes of machine word are reversed."},
      {0x0800, "If Image is on Net, copy and run from the swap file."},
  };
  std::vector<std::string> out;
  AppendSet(characteristics, kTable, out);
  return out;
}

// Unlisted values, such as 4 or 6, give an empty string, which callers can tell apart from the
// text for 0.
std::string SubsystemText(uint16_t subsystem) {
  switch (subsystem) {
    case 0: return "Unknown subsystem.";
    case 1: return "Device driver.";
    case 2: return "Windows GUI subsystem.";
    case 3: return "Windows character subsystem.";
    case 5: return "OS/2 character subsystem.";
    case 7: return "Posix character subsystem.";
    case 8: return "Image run in the 8 subsystem.";
    case 9: return "Windows CE GUI.";
    case 10: return "EFI application.";
    case 11: return "EFI boot service driver.";
    case 12: return "EFI runtime driver.";
    case 13: return "EFI runtime ROM.";
    case 14: return "XBox.";
    case 16: return "Windows Boot Application.";
    default: return {};
  }
}

std::vector<std::string> SectionCharacteristicsTexts(uint32_t characteristics) {
  // One bit (0x00020000) gives both "Purgeable" and "16 bit".
  static const BitText kBefore[] = {
      {0x00000020, "Contains code"}, {0x00000040, "Contains initialized data"},
      {0x00000080, "Contains uninitialized data"}, {0x00008000, "Far data"},
      {0x00020000, "Purgeable"}, {0x00020000, "16 bit"},
      {0x00040000, "Locked"}, {0x00080000, "Preload"},
  };
  // Indexed by bits 20 to 23 of the characteristics. Indexes 0 and 15 hold nullptr, so they add no
  // alignment text. For 0x60500020 the index is 5, which gives "16 bytes aligned".
  static const char* const kAlignment[] = {nullptr,
                                           "1 byte aligned",
                                           "2 bytes aligned",
                                           "4 bytes aligned",
                                           "8 bytes aligned",
                                           "16 bytes aligned",
                                           "32 bytes aligned",
                                           "64 bytes aligned",
                                           "128 bytes aligned",
                                           "256 bytes aligned",
                                           "512 bytes aligned",
                                           "1024 bytes aligned",
                                           "2048 bytes aligned",
                                           "4096 bytes aligned",
                                           "8192 bytes aligned",
                                           nullptr};
  static const BitText kAfter[] = {
      {0x02000000, "Discardable"}, {0x04000000, "Cannot be cached"}, {0x08000000, "Cannot be paged"},
      {0x10000000, "Shareable"},   {0x20000000, "Executable"},       {0x40000000, "Readable"},
      {0x80000000, "Writeable"},   {0x01000000, "Contains extended relocations"},
  };
  // Worked example for 0x60500020: "Contains code" from kBefore, then "16 bytes aligned", then
  // "Executable" and "Readable" from kAfter.
  std::vector<std::string> out;
  AppendSet(characteristics, kBefore, out);
  // The mask keeps the index in 0..15, matching the sixteen table entries.
  if (const char* align = kAlignment[(characteristics >> 20) & 0xF]) out.push_back(align);
  AppendSet(characteristics, kAfter, out);
  return out;
}

// Only four kinds have texts; every other value, including 0, gives "Unknown".
std::string ImageTypeText(uint16_t kind) {
  switch (kind) {
    case 0x454C: return "VXD";
    case 0x454E: return "Win16";
    case 0x4550: return "NT";
    case 0x5A4D: return "DOS";
    default: return "Unknown";
  }
}

}  // namespace tarvex::dumps
