// The on-disk structures of PE/COFF images, written from the published format.
// Every structure is byte-packed: it may lie at any offset of a hostile file.
#pragma once
#include <cstdint>

namespace platform::pe {

#pragma pack(push, 1)

// Packed to the on-disk layout, 64 bytes (checked below); e_lfanew is the file offset of the
// "PE\0\0" signature, and it is signed, so a reader must reject negative values before using it as
// an offset.
struct DosHeader {
  uint16_t e_magic, e_cblp, e_cp, e_crlc, e_cparhdr, e_minalloc, e_maxalloc, e_ss, e_sp, e_csum, e_ip, e_cs,
      e_lfarlc, e_ovno;
  uint16_t e_res[4];
  uint16_t e_oemid, e_oeminfo;
  uint16_t e_res2[10];
  int32_t e_lfanew;
};

// Follows the 4-byte NT signature; the optional header comes next and is SizeOfOptionalHeader
// bytes long, and the NumberOfSections section headers follow it.
struct FileHeader {
  uint16_t Machine;
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};

struct DataDirectory {
  uint32_t VirtualAddress;
  uint32_t Size;
};

constexpr int kNumberOfDirectoryEntries = 16;

// The PE32 form, chosen when Magic is kOptionalMagic32; only the first NumberOfRvaAndSizes entries
// of DataDirectory are meaningful, even though the array always has 16.
struct OptionalHeader32 {
  uint16_t Magic;
  uint8_t MajorLinkerVersion, MinorLinkerVersion;
  uint32_t SizeOfCode, SizeOfInitializedData, SizeOfUninitializedData, AddressOfEntryPoint, BaseOfCode, BaseOfData;
  uint32_t ImageBase, SectionAlignment, FileAlignment;
  uint16_t MajorOperatingSystemVersion, MinorOperatingSystemVersion, MajorImageVersion, MinorImageVersion,
      MajorSubsystemVersion, MinorSubsystemVersion;
  uint32_t Win32VersionValue, SizeOfImage, SizeOfHeaders, CheckSum;
  uint16_t Subsystem, DllCharacteristics;
  uint32_t SizeOfStackReserve, SizeOfStackCommit, SizeOfHeapReserve, SizeOfHeapCommit;
  uint32_t LoaderFlags, NumberOfRvaAndSizes;
  pe::DataDirectory DataDirectory[kNumberOfDirectoryEntries];
};

// The PE32+ form: BaseOfData is gone and ImageBase and the four stack and heap sizes are 64-bit,
// so the directories move 16 bytes further in (4 - 4 + 4 * 4).
struct OptionalHeader64 {
  uint16_t Magic;
  uint8_t MajorLinkerVersion, MinorLinkerVersion;
  uint32_t SizeOfCode, SizeOfInitializedData, SizeOfUninitializedData, AddressOfEntryPoint, BaseOfCode;
  uint64_t ImageBase;
  uint32_t SectionAlignment, FileAlignment;
  uint16_t MajorOperatingSystemVersion, MinorOperatingSystemVersion, MajorImageVersion, MinorImageVersion,
      MajorSubsystemVersion, MinorSubsystemVersion;
  uint32_t Win32VersionValue, SizeOfImage, SizeOfHeaders, CheckSum;
  uint16_t Subsystem, DllCharacteristics;
  uint64_t SizeOfStackReserve, SizeOfStackCommit, SizeOfHeapReserve, SizeOfHeapCommit;
  uint32_t LoaderFlags, NumberOfRvaAndSizes;
  pe::DataDirectory DataDirectory[kNumberOfDirectoryEntries];
};

constexpr uint16_t kOptionalMagic32 = 0x10B;
constexpr uint16_t kOptionalMagic64 = 0x20B;
// Offset of the data directories in each optional-header form.
constexpr uint32_t kDirectoriesOffset32 = 96;
// Each equals the header size less 16 directories of 8 bytes: 224 - 128 = 96 and 240 - 128 = 112.
constexpr uint32_t kDirectoriesOffset64 = 112;

// Name is padded with zeros but has no terminator when all 8 bytes are used; ImageRvaToSection
// bounds a section by SizeOfRawData, not VirtualSize.
struct SectionHeader {
  uint8_t Name[8];
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};

// Header of a separate debug (.dbg) file, identified by kSeparateDebugSignature.
struct SeparateDebugHeader {
  uint16_t Signature;
  uint16_t Flags;
  uint16_t Machine;
  uint16_t Characteristics;
  uint32_t TimeDateStamp;
  uint32_t CheckSum;
  uint32_t ImageBase;
  uint32_t SizeOfImage;
  uint32_t NumberOfSections;
  uint32_t ExportedNamesSize;
  uint32_t DebugDirectorySize;
  uint32_t SectionAlignment;
  uint32_t Reserved[2];
};

// AddressOfNames and AddressOfNameOrdinals are parallel arrays of NumberOfNames entries; an
// ordinal indexes AddressOfFunctions, and the exported ordinal is that index plus Base.
struct ExportDirectory {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion, MinorVersion;
  uint32_t Name;
  uint32_t Base;
  uint32_t NumberOfFunctions;
  uint32_t NumberOfNames;
  uint32_t AddressOfFunctions;
  uint32_t AddressOfNames;
  uint32_t AddressOfNameOrdinals;
};

// OriginalFirstThunk names the lookup table and FirstThunk the address table the loader
// overwrites.
struct ImportDescriptor {
  uint32_t OriginalFirstThunk;  // also Characteristics
  uint32_t TimeDateStamp;
  uint32_t ForwarderChain;
  uint32_t Name;
  uint32_t FirstThunk;
};

struct DelayImportDescriptor {
  uint32_t Attributes;
  uint32_t DllNameRva;
  uint32_t ModuleHandleRva;
  uint32_t ImportAddressTableRva;
  uint32_t ImportNameTableRva;
  uint32_t BoundImportAddressTableRva;
  uint32_t UnloadInformationTableRva;
  uint32_t TimeDateStamp;
};

// Followed directly by NumberOfNamedEntries named entries, then NumberOfIdEntries id entries.
struct ResourceDirectory {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion, MinorVersion;
  uint16_t NumberOfNamedEntries;
  uint16_t NumberOfIdEntries;
};

struct ResourceDirectoryEntry {
  uint32_t Name;          // high bit: offset of a counted UTF-16 name; else the id
  uint32_t OffsetToData;  // high bit: offset of a subdirectory; else of a data entry
};

struct ResourceDataEntry {
  uint32_t OffsetToData;
  uint32_t Size;
  uint32_t CodePage;
  uint32_t Reserved;
};

// SizeOfBlock counts this 8-byte header, and the rest holds 16-bit entries: a block of 16 bytes
// carries (16 - 8) / 2 = 4.
struct BaseRelocation {
  uint32_t VirtualAddress;
  uint32_t SizeOfBlock;
};

// AddressOfRawData is an RVA and PointerToRawData a file offset for the same data; a file-laid-out
// reader uses the latter.
struct DebugDirectory {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion, MinorVersion;
  uint32_t Type;
  uint32_t SizeOfData;
  uint32_t AddressOfRawData;
  uint32_t PointerToRawData;
};

#pragma pack(pop)

// These fail the build if packing ever lets padding in, which would shift every field read from a
// file.
static_assert(sizeof(DosHeader) == 64);
static_assert(sizeof(FileHeader) == 20);
static_assert(sizeof(OptionalHeader32) == 224);
static_assert(sizeof(OptionalHeader64) == 240);
static_assert(sizeof(SectionHeader) == 40);
static_assert(sizeof(SeparateDebugHeader) == 48);
static_assert(sizeof(ExportDirectory) == 40);
static_assert(sizeof(ImportDescriptor) == 20);
static_assert(sizeof(DelayImportDescriptor) == 32);
static_assert(sizeof(ResourceDirectory) == 16);
static_assert(sizeof(ResourceDataEntry) == 16);
static_assert(sizeof(DebugDirectory) == 28);

constexpr uint16_t kDosSignature = 0x5A4D;        // "MZ"
constexpr uint32_t kNtSignature = 0x00004550;     // "PE\0\0"
constexpr uint16_t kSeparateDebugSignature = 0x4944;  // "DI"

// A bit of FileHeader::Characteristics; kScnMemExecute is a bit of SectionHeader::Characteristics.
constexpr uint16_t kFileRelocsStripped = 0x0001;
constexpr uint32_t kScnMemExecute = 0x20000000;

// Indexes into DataDirectory; the kDirSecurity entry holds a file offset, not an RVA.
enum DirectoryIndex {
  kDirExport = 0,
  kDirImport = 1,
  kDirResource = 2,
  kDirException = 3,
  kDirSecurity = 4,
  kDirBaseReloc = 5,
  kDirDebug = 6,
  kDirArchitecture = 7,
  kDirGlobalPtr = 8,
  kDirTls = 9,
  kDirLoadConfig = 10,
  kDirBoundImport = 11,
  kDirIat = 12,
  kDirDelayImport = 13,
  kDirComDescriptor = 14,
};

}  // namespace platform::pe
