/*
 * Turns the tree node's StructureType into the structure's bytes, its place and its size, then
 * builds the view's lines from them. Open picks the bytes by type range and can then run up to
 * three renderers in turn, all writing into lines_: a header renderer, a resource renderer and a
 * directory renderer. Any failure goes through Fail, which clears the lines and leaves the status
 * text. After Open, Find and FindAgain share the search text, the options and the last position,
 * and Close stops Line from serving any more lines.
 */
#include "dumps/Structure.h"

#include <algorithm>
#include <cctype>

#include "coff/CoffDumps.h"
#include "common/Corvane.h"
#include "common/LabelText.h"
#include "dumps/DebugEntry.h"
#include "dumps/DirectoryDumps.h"
#include "dumps/HeaderDumps.h"
#include "dumps/ModernDumps.h"
#include "dumps/ResourceDumps.h"
#include "platform/PeFormat.h"
#include "resources/ResourceList.h"

namespace tarvex::dumps {

namespace {

namespace pe = platform::pe;
using platform::ByteView;

// The bytes from start to the end of the view; empty when start lies outside.
ByteView From(ByteView view, int64_t start) {
  // A negative start, as from a negative e_lfanew, gives an empty view rather than wrapping to a
  // huge unsigned offset.
  return start < 0 ? ByteView() : view.Sub(static_cast<uint64_t>(start));
}

std::string Upper(std::string s) {
  // Each char goes through unsigned char because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The debug record types behind StructureTypes 35 and 37 to 40.
uint32_t DebugTypeOf(uint8_t structureType) {
  switch (structureType) {
    case 35: return 1;  // COFF
    case 37: return 3;  // FPO
    case 38: return 4;  // miscellaneous
    case 39: return 7;  // OMAP to source
    default: return 8;  // OMAP from source
  }
}

}  // namespace

// Resource item number index of the library's resource list (in the tree's order):
// its data, which must lie inside the section that holds it.
const char* Structure::LocateResource(uint64_t index, StructureData& s) const {
  // The whole list is read again on every call. An index past its end, or one that names a type
  // record rather than an item, fails with "p is NULL".
  const std::vector<resources::ResourceRecord> list = resources::ReadResourceList(source_);
  if (index >= list.size() || list[index].typeRecord) return "p is NULL";
  const resources::ResourceBytes r = resources::LocateResourceBytes(source_, list[index]);
  // A failure from LocateResourceBytes is handed back as the reason, and s is left unchanged.
  if (r.failure) return r.failure;
  s.bytes = r.bytes;
  s.location = list[index].dataRva;
  s.size = list[index].dataSize;
  return nullptr;
}

// Returns false so that Open can end with return Fail(...). The lines already built are dropped,
// so a failed view shows nothing.
bool Structure::Fail(const char* reason) {
  failure_ = std::string("Internal logic error (StructureForm) - ") + reason;
  lines_.clear();
  return false;
}

bool Structure::Open(const ViewNode* node) {
  // Each library function is looked up once per process, on the first Open.
  static const auto copyDos = CorvaneFn<CvCopyDosHeaderFn>(CvOrdCopyDosHeader);
  static const auto copySection = CorvaneFn<CvCopySectionHeaderFn>(CvOrdCopySectionHeader);
  static const auto separateDebug = CorvaneFn<CvGetSeparateDebugHeaderFn>(CvOrdGetSeparateDebugHeader);
  // Clears the results of an earlier Open, so nothing is left over when the same object is reused.
  lines_.clear();
  failure_.clear();
  if (!node) return Fail("MainForm.MainTreeView.Selected is NULL");
  if (!node->data) return Fail("MainForm.MainTreeView.Selected.Data is NULL");
  const image::NodeData& d = *node->data;
  const ByteView view = NodeBytes(source_);
  const uint8_t type = d.StructureType;

  StructureData s;
  s.is64 = source_.Is64Bit;
  StructureRenderer render = nullptr;
  pe::SectionHeader section{};  // the copy a section header is rendered from
  if (type == image::StructCertificate) {
    // A certificate entry's place is a file offset, as the security directory's is.
    s.bytes = view.Sub(d.NodeHelper);
    s.location = d.NodeHelper;
    s.size = static_cast<uint64_t>(d.ItemSize);
  }

  if (type == 0) return Fail("StructureType is not recognized");
  if (type == 1 || type == 2 || type == 30) {
    pe::DosHeader dos{};
    if (view.Empty() || !copyDos(view.Base(), &dos)) return Fail("unable to read DOS Header");
    // The DOS header (type 30) starts at 0, and the NT headers (type 1) at e_lfanew. The optional
    // header (type 2) starts 24 bytes later: with e_lfanew 0x80, type 2 starts at 0x98.
    int64_t start = type == 30 ? 0 : int64_t{dos.e_lfanew} + (type == 2 ? 24 : 0);
    s.bytes = From(view, start);
    // A negative start is shown as location 0, matching the empty bytes From gives for it.
    s.location = static_cast<uint64_t>(std::max<int64_t>(start, 0));
    // The sizes are 64 for the DOS header, 20 for type 1, and 240 or 224 for the 64-bit or 32-bit
    // optional header.
    s.size = type == 30 ? 64 : type == 1 ? 20 : source_.Is64Bit ? 240 : 224;
    render = type == 30 ? DumpDosHeader : type == 1 ? DumpNtHeaders : DumpOptionalHeader;
  } else if (type >= 3 && type <= 15) {
    // For types 3 to 15, NodeHelper is the index of the item in the resource list, not an offset.
    if (const char* reason = LocateResource(d.NodeHelper, s)) return Fail(reason);
  } else if ((type >= 16 && type <= 29) || type == 36 || (type >= 60 && type <= 62)) {
    // For these types NodeHelper is an RVA, which is turned into a file offset below; types 20 and
    // 27 are the exceptions.
    s.location = d.NodeHelper;
    s.size = static_cast<uint64_t>(d.ItemSize);
    if (type == 20 || type == 27) {
      // The security and bound import directories hold file offsets.
      s.bytes = view.Sub(d.NodeHelper);
    } else {
      auto off = image::RvaToOffset(view, source_.SectionMapped, d.NodeHelper);
      // An RVA that maps to no file offset ends the view.
      if (!off) return Fail("unable to recognize StructureType");
      s.bytes = view.Sub(*off);
    }
  } else if (type == 31) {
    if (view.Empty() || d.NodeHelper > 0x7FFFFFFF ||
        !copySection(view.Base(), &section, static_cast<int32_t>(d.NodeHelper)))
      return Fail("section name is invalid");
    // The bytes point at the local copy. It lives only until Open returns, so every renderer that
    // reads s.bytes runs before then.
    s.bytes = ByteView(&section, sizeof section);
    s.location = d.NodeHelper;
    s.size = sizeof section;
    render = DumpSectionHeader;
  } else if (type == 32) {
    // The header pointer must lie inside the view before its offset is taken. The location stays
    // 0.
    const void* header = view.Empty() ? nullptr : separateDebug(view.Base());
    if (!header || !view.Contains(header, 1)) return Fail("DataP is NULL");
    s.bytes = view.Sub(view.OffsetOf(header));
    s.size = sizeof(pe::SeparateDebugHeader);
    render = DumpSeparateDebugHeader;
  } else if (type == 35 || (type >= 37 && type <= 40)) {
    // Finds the debug directory entry of the record type, whose data is then read at its
    // PointerToRawData file offset.
    auto entry = FindDebugDirectoryEntry(view, source_.SectionMapped, DebugTypeOf(type));
    if (!entry) return Fail("iddP is NULL");
    s.bytes = view.Sub(entry->PointerToRawData);
    s.location = entry->PointerToRawData;
    s.size = entry->SizeOfData;
  } else if ((type >= 41 && type <= 45) || type == 75 || type == 76) {
    // The archive root and an object file start the file, so only a member can have no place.
    if (type >= 42 && type <= 45 && d.NodeHelper == 0) return Fail("NodeHelper is 0");
    // A size of 0 fails for every type in this group, including the root and object-file types.
    if (d.ItemSize == 0) return Fail("Size is 0");
    s.bytes = view.Sub(d.NodeHelper);
    s.location = d.NodeHelper;
    s.size = static_cast<uint64_t>(d.ItemSize);
    render = coff::CoffRendererFor(type);
  } else if (type >= 50 && type <= 59) {
    if (const char* reason = LocateModernStructure(view, source_.SectionMapped, d, s.location, s.size))
      return Fail(reason);
    // The located place is used directly as the file offset of the bytes.
    s.bytes = view.Sub(s.location);
  }
  // The renderers of resources come with their own views; until then those open
  // empty, as any other type does.

  location_ = s.location;
  size_ = s.size;
  caption_ = "Structure for " + node->text;
  // Each kind of renderer is optional for a type, and those present append to lines_ in this
  // order.
  if (render) render(s, formats_, lines_);
  if (ResourceRenderer resource = ResourceRendererFor(type)) {
    // The resource renderer sees at most the structure's size and never more than is left of the
    // file. With size 0x400 but only 0x100 bytes remaining, it gets 0x100.
    const uint64_t size = std::min(s.size, s.bytes.Size());
    resource(ResourceInput{ByteView(s.bytes.Base(), size), node->text}, formats_, lines_);
  }
  if (DirectoryRenderer directory = DirectoryRendererFor(type)) {
    DirectoryInput in;
    in.view = view;
    // With no bytes, start is set to the view's end, so any field the renderer reads there is out
    // of range.
    in.start = s.bytes.Empty() ? view.Size() : view.OffsetOf(s.bytes.Base());
    in.size = s.size;
    in.location = s.location;
    in.imageBase = source_.LoadAddress;
    in.is64 = source_.Is64Bit;
    in.sectionMapped = source_.SectionMapped;
    in.symbolAt = symbolAt_;
    directory(in, formats_, lines_);
  }
  // Names and texts come from the file: no raw control byte may split or hide a line.
  for (std::string& line : lines_)
    if (common::HasControlByte(line)) line = common::EscapeControlBytes(std::move(line));
  return true;
}

std::string Structure::Line(size_t index) const {
  // Once Close has run, every index gets a single space, even if lines are still held.
  if (closing_ || index >= lines_.size()) return " ";
  return lines_[index];
}

Structure::FindResult Structure::Search(size_t from) {
  // Case is ignored by upper-casing both the needle and each line. Whole words are matched by
  // padding both with spaces: "AB" matches in "x AB y" and at a line's end, but not in "x AB,"
  // because of the comma.
  std::string needle = matchCase_ ? findText_ : Upper(findText_);
  if (wholeWord_) needle = " " + needle + " ";
  for (size_t i = from; i < lines_.size(); ++i) {
    std::string line = matchCase_ ? lines_[i] : Upper(lines_[i]);
    if (wholeWord_) line = " " + line + " ";
    if (line.find(needle) == std::string::npos) continue;
    // Records the match so that FindAgain resumes on the line after it.
    findPosition_ = static_cast<long>(i);
    missed_ = false;
    return {true, i, {}};
  }
  findPosition_ = 0;
  missed_ = true;
  return {false, 0, "The text \"" + findText_ + "\" was not found."};
}

Structure::FindResult Structure::Find(const std::string& text, bool matchCase, bool wholeWord) {
  findText_ = text;
  matchCase_ = matchCase;
  wholeWord_ = wholeWord;
  return Search(0);
}

Structure::FindResult Structure::FindAgain() {
  // Resumes after the last match. Before any search, or after a miss, it starts at 0.
  return Search(missed_ || findPosition_ < 0 ? 0 : static_cast<size_t>(findPosition_) + 1);
}

std::string Structure::CopyText() const {
  // Lines are joined with CR LF, and the last one is also ended with CR LF.
  std::string text = caption_ + "\r\n";
  for (const std::string& line : lines_) text += line + "\r\n";
  return text;
}

void Structure::Close() {
  // Sets closing_, so any later Line call gets a single space.
  closing_ = true;
  lines_.clear();
}

}  // namespace tarvex::dumps
