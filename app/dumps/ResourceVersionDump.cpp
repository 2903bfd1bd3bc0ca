// The version resource: the fixed file information, then the VERSIONINFO statement
// with its string and var tables.
#include "dumps/DirectoryReader.h"
#include "dumps/ResourceData.h"
#include "dumps/ResourceDumps.h"

namespace tarvex::dumps {

using common::NumberFormats;
using detail::PadTo;
using detail::Printf;

namespace {

constexpr const char* kIndent1 = "    ";
constexpr const char* kIndent2 = "        ";
constexpr const char* kIndent3 = "            ";

// Rounds up to the next multiple of 4: 13 gives 16, and 16 stays 16. The next sibling block is
// read at the aligned end of the one before.
uint64_t Align4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

// Splits each 32-bit half into two 16-bit numbers, high word first: ms 0x00010002 and ls
// 0x00030004 give "1,2,3,4".
std::string VersionText(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "," + std::to_string(ms & 0xFFFF) + "," + std::to_string(ls >> 16) + "," +
         std::to_string(ls & 0xFFFF);
}

// The string tables of a StringFileInfo block of type 1.
void DumpStringTables(platform::ByteView data, const VersionBlock& info, LineSink& out) {
  // Each table's successor starts at its aligned start plus length, and the walk stops at the
  // parent's end or when the sink is full.
  for (uint64_t at = info.children; at < info.end && !out.Full();) {
    auto table = ReadVersionBlock(data, at);
    // A table that cannot be read ends the walk with the kResourceEnds line, and no END is written
    // for it.
    if (!table) return void(out.Add(kResourceEnds));
    out.Add(std::string(kIndent2) + "BLOCK \"" + table->key + "\"");
    out.Add(std::string(kIndent2) + "BEGIN");
    // Only type 1 (text) tables have their entries listed. Any other type prints one marker line
    // between BEGIN and END.
    if (table->type != 1) {
      out.Add("Binary resource");
    } else {
      for (uint64_t e = table->children; e < table->end && !out.Full();) {
        auto entry = ReadVersionBlock(data, e);
        // An unreadable entry ends only this table, so its END line is still written below.
        if (!entry) {
          out.Add(kResourceEnds);
          break;
        }
        // The value is closed with a literal \0 inside the quotes, the way a resource script
        // writes it.
        out.Add(std::string(kIndent3) + "VALUE \"" + entry->key + "\", \"" + VersionStringValue(data, *entry) + "\\0\"");
        e = Align4(entry->start + entry->length);
      }
    }
    out.Add(std::string(kIndent2) + "END");
    at = Align4(table->start + table->length);
  }
}

}  // namespace

void DumpResVersion(const ResourceInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  LineSink out(lines);
  const platform::ByteView data = in.data;
  // The fixed information and the first child are found by the blocks' own lengths;
  // in every well-formed resource that is offset 40 and 92.
  auto root = ReadVersionBlock(data, 0);
  // The fixed information starts at the root block's value offset when the root can be read, and
  // at 40 otherwise.
  const uint64_t fixed = root ? root->value : 40;
  static const char* const kFixed[13] = {"Signature:",        "StrucVersion:",    "FileVersionMS:", "FileVersionLS:",
                                         "ProductVersionMS:", "ProductVersionLS:", "FileFlagsMask:",  "FileFlags:",
                                         "FileOS:",           "FileType:",        "FileSubtype:",   "FileDateMS:",
                                         "FileDateLS:"};
  uint32_t v[13];
  for (int i = 0; i < 13; ++i) {
    // A resource that ends inside the 13 fixed dwords lists the fields read so far, then the
    // kResourceEnds line, and stops.
    if (!data.Read(fixed + 4 * i, v[i])) return void(out.Add(kResourceEnds));
    // Labels are padded to 18 columns so that every hex value starts in the same column.
    out.Add(PadTo(kFixed[i], 18) + f.Hex8(v[i]));
  }
  out.Add(" ");
  // The VERSIONINFO statement is written only when the 16-bit word at offset 2 is nonzero. A
  // resource too short to hold that word counts as 0, so the statement is skipped.
  if (data.ReadOr<uint16_t>(2, 0) != 0) {
    out.Add("VS_VERSION_INFO VERSIONINFO");
    out.Add("    FILEVERSION " + VersionText(v[2], v[3]));
    out.Add("    PRODUCTVERSION " + VersionText(v[4], v[5]));
    out.Add(Printf("    FILEFLAGSMASK 0x%XL", v[6]));
    out.Add(Printf("    FILEFLAGS 0x%XL", v[7]));
    out.Add(Printf("    FILEOS 0x%XL", v[8]));
    out.Add(Printf("    FILETYPE 0x%XL", v[9]));
    out.Add(Printf("    FILESUBTYPE 0x%XL", v[10]));
  }
  out.Add("BEGIN");
  // The first child block follows the root's value. Without a readable root, offset 92 is used.
  uint64_t next = root ? root->children : 92;
  auto block = ReadVersionBlock(data, next);
  // StringFileInfo is optional. When the first child has another key, that same block is tested as
  // VarFileInfo below.
  if (block && block->key == "StringFileInfo") {
    out.Add(std::string(kIndent1) + "BLOCK \"" + block->key + "\"");
    if (block->type == 1) {
      out.Add(std::string(kIndent1) + "BEGIN");
      DumpStringTables(data, *block, out);
      out.Add(std::string(kIndent1) + "END");
    } else {
      out.Add("Binary resource");
    }
    // Moves to the sibling after StringFileInfo, so that VarFileInfo is looked for second.
    next = Align4(block->start + block->length);
    block = ReadVersionBlock(data, next);
  }
  // Anything other than VarFileInfo at this point ends the listing here.
  if (!block || block->key != "VarFileInfo") return;
  out.Add(std::string(kIndent1) + "BLOCK \"" + block->key + "\"");
  if (block->type == 1) {
    out.Add(std::string(kIndent1) + "BEGIN");
    for (uint64_t at = block->children; at < block->end && !out.Full();) {
      auto var = ReadVersionBlock(data, at);
      if (!var) {
        out.Add(kResourceEnds);
        break;
      }
      // Each translation is one dword. The low word is the language and the high word is the code
      // page, so 0x04B00409 prints "0x409, 1200". A trailing part shorter than 4 bytes is ignored.
      for (uint64_t i = 0; i < var->valueLength / 4u; ++i) {
        uint32_t translation;
        // A translation that cannot be read ends only this var's list. The walk goes on to the
        // next var block.
        if (!data.Read(var->value + 4 * i, translation)) break;
        out.Add(std::string(kIndent2) + Printf("VALUE \"Translation\", 0x%X", translation & 0xFFFF) + ", " +
                std::to_string(translation >> 16));
      }
      at = Align4(var->start + var->length);
    }
    out.Add(std::string(kIndent1) + "END");
  } else {
    out.Add("Binary resource");
  }
  out.Add("END");
}

}  // namespace tarvex::dumps
