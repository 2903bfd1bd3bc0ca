// Renderers of single resource items and of the resource directory for the Structure
// view. Script-like items (ACCELERATORS, VERSIONINFO, MENU, DIALOG, STRINGTABLE) are
// printed in the statement syntax of a resource script, with the node's text as the
// resource's name.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/NumberFormats.h"
#include "dumps/DirectoryDumps.h"
#include "platform/ByteView.h"

namespace tarvex::dumps {

struct ResourceInput {
  platform::ByteView data;  // exactly the item's bytes (its Size, cut at the end of the file)
  std::string name;         // the node's text
};

using ResourceRenderer = void (*)(const ResourceInput&, const common::NumberFormats&, std::vector<std::string>&);

void DumpResCursor(const ResourceInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpResBitmap(const ResourceInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpResGroup(const ResourceInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpResAccelerators(const ResourceInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpResVersion(const ResourceInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpResMenu(const ResourceInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpResDialog(const ResourceInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpResFontDir(const ResourceInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpResFont(const ResourceInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpResMessageTable(const ResourceInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpResStringTable(const ResourceInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);

// The renderer of a resource item's StructureType (3 to 15); null for any other.
ResourceRenderer ResourceRendererFor(uint8_t structureType);

// The resource directory tree (the data directory's node).
void DumpResourceDirectory(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);

// Texts of the window and dialog styles as the dialog renderer prints them.
std::string DialogStyleText(uint32_t style);
std::string DialogExStyleText(uint32_t exStyle);
// The key of an accelerator: "VK_F1" or the character in double quotes.
std::string AcceleratorKeyText(uint16_t key);


// The line that ends a listing whose data stops before its counts or lengths say.
inline constexpr const char* kResourceEnds = "  (the resource data ends here)";

}  // namespace tarvex::dumps
