// Structure-view renderers of library archives and COFF objects. Each takes the
// bytes from the structure's first byte to the end of the file, its size and its
// file offset (StructureData) and appends its lines.
#pragma once
#include <string>
#include <vector>

#include "common/NumberFormats.h"
#include "dumps/HeaderDumps.h"

namespace tarvex::coff {

using dumps::StructureData;

// The whole archive: signature, linker members, then every member.
void DumpArchive(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpFirstLinkerMember(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpSecondLinkerMember(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);
// A long (object) member, in the archive dump's fixed layout.
void DumpLongMember(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);
// A short (import) member.
void DumpShortMember(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);

// A COFF object (a .obj file or the data of a long member): file header, section
// table with relocations and line numbers.
void DumpCoffObject(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);
// The object's symbol table with names and decoded auxiliary records, and its string table.
void DumpCoffSymbolTable(const StructureData& s, const common::NumberFormats& f, std::vector<std::string>& lines);

// The renderer of an archive or COFF StructureType (41 to 45, 75, 76); null for others.
dumps::StructureRenderer CoffRendererFor(uint8_t structureType);

// The archive dumps' machine text ("Intel 386"; "Unknown" for the rest).
const char* ArchiveMachineText(uint16_t machine);

}  // namespace tarvex::coff
