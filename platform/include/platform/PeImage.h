// Locating the headers, sections and directories of a PE image inside a bounded view.
// This is our stand-in for the platform's image-helper routines (NT-header lookup,
// RVA-to-section, RVA-to-VA, directory-entry-to-data).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/ByteView.h"
#include "platform/PeFormat.h"

namespace platform {

struct PeHeaders {
  uint64_t ntOffset = 0;        // e_lfanew
  uint64_t fileHeaderOffset = 0;
  uint64_t optionalOffset = 0;  // optional header
  uint16_t magic = 0;           // optional-header Magic
  bool is64 = false;
  uint64_t sectionTableOffset = 0;
  uint32_t numberOfSections = 0;  // as the file header says
  pe::FileHeader file{};
};

// Kind test shared by everything: "MZ", e_lfanew inside, "PE\0\0" there, and a
// readable file header and optional-header Magic.
std::optional<PeHeaders> ReadPeHeaders(ByteView image);

// Value of a field of the optional header, for either form: pass the offsets of
// the field in the PE32 and the PE32+ form. Missing bytes read as zero.
uint64_t OptionalField(ByteView image, const PeHeaders& h, uint32_t offset32, uint32_t offset64, unsigned width32,
                       unsigned width64);

uint64_t ImageBaseOf(ByteView image, const PeHeaders& h);
uint32_t SizeOfCodeOf(ByteView image, const PeHeaders& h);
uint32_t BaseOfCodeOf(ByteView image, const PeHeaders& h);
uint32_t NumberOfRvaAndSizesOf(ByteView image, const PeHeaders& h);

// Data directory entry index, or null when the header has fewer entries or it is unreadable.
const pe::DataDirectory* DataDirectoryOf(ByteView image, const PeHeaders& h, int index);

// Section header number i of the table, or null when outside the view or the count.
const pe::SectionHeader* SectionOf(ByteView image, const PeHeaders& h, uint32_t i);

// The platform's section lookup: VirtualAddress <= rva < VirtualAddress + SizeOfRawData.
const pe::SectionHeader* ImageRvaToSection(ByteView image, const PeHeaders& h, uint32_t rva);

// The platform's translation for a file-laid-out image: the byte for an RVA through
// the section that holds it (by raw size); null when none holds it or it is outside.
const uint8_t* ImageRvaToVa(ByteView image, const PeHeaders& h, uint32_t rva, const pe::SectionHeader** section);
// The same translation as a bounded run: the bytes from rva's byte to the end of its
// section's raw data (and of the view). A read that stays inside it never shows the
// bytes of the next section; empty when no section holds rva.
ByteView ImageRvaToRawRun(ByteView image, const PeHeaders& h, uint32_t rva, const pe::SectionHeader** section = nullptr);

// The data of directory index: laid out as in memory (image + RVA) or as in the
// file (through the section table). size receives the directory's size.
const uint8_t* ImageDirectoryEntryToData(ByteView image, const PeHeaders& h, bool mappedAsImage, int index,
                                         uint32_t* size, const pe::SectionHeader** section = nullptr);

}  // namespace platform
