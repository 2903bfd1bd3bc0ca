// The DOS header detail view.
#include <cstddef>

#include "dumps/DetailView.h"
#include "platform/PeFormat.h"

namespace tarvex::dumps {

DetailView BuildDOSHeaderDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode) {
  namespace pe = platform::pe;
  DetailView v;
  // The node must be of type 19; on failure the view carries only the failure text.
  v.failure = detail::CheckNode(node, "DOSHeaderForm", 19);
  if (!v.Ok()) return v;
  v.caption = "DOS Header Details for " + detail::BaseName(source.FileName);
  // A header cut short by the end of the file leaves the missing fields empty.
  const platform::ByteView bytes = NodeBytes(source).Sub(node->data->NodeHelper);
  // A 16-bit field read past the end gives an empty string; otherwise it is hex or decimal per the
  // number mode.
  auto word = [&](size_t offset) {
    uint16_t w = 0;
    return bytes.Read(offset, w) ? mode.Mode4(w) : std::string();
  };
  // Joins up to count consecutive words with single spaces and stops at the first unreadable one,
  // so a header ending after two of four reserved words shows just those two.
  auto words = [&](size_t offset, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      std::string one = word(offset + 2 * static_cast<size_t>(i));
      if (one.empty()) break;
      text += (i ? " " : "") + one;
    }
    return text;
  };
  // Built from a two-character array: GCC 12 at -O3 misreads an assign() into an
  // empty string as a read of its uninitialised buffer.
  char magicChars[2] = {};
  const bool hasMagic = bytes.Read(0, magicChars);
  // The magic is shown as its two raw characters, not as a number, and is empty when fewer than
  // two bytes remain.
  const std::string magic = hasMagic ? std::string(magicChars, 2) : std::string();
  int32_t lfanew = 0;
  // e_lfanew is signed; the cast shows a negative value as its 32-bit pattern, so -1 prints as
  // 0xFFFFFFFF in hex mode.
  std::string newAddr = bytes.Read(offsetof(pe::DosHeader, e_lfanew), lfanew) ? mode.Mode8(static_cast<uint32_t>(lfanew)) : "";

  // The order of these Add calls is the order of the copied text.
  v.Add("Magic:", "Magic: ", magic);
  v.Add("Bytes on last page:", "BytesOnLastPage: ", word(offsetof(pe::DosHeader, e_cblp)));
  v.Add("Pages in file:", "PagesInFile: ", word(offsetof(pe::DosHeader, e_cp)));
  v.Add("Relocations:", "Relocations: ", word(offsetof(pe::DosHeader, e_crlc)));
  v.Add("Size of header:", "SizeOfHeader: ", word(offsetof(pe::DosHeader, e_cparhdr)));
  v.Add("Min. extra paragraphs:", "MinExtra: ", word(offsetof(pe::DosHeader, e_minalloc)));
  v.Add("Max. extra paragraphs:", "MaxExtra: ", word(offsetof(pe::DosHeader, e_maxalloc)));
  v.Add("Initial SS value:", "InitialSS: ", word(offsetof(pe::DosHeader, e_ss)));
  v.Add("Initial SP value:", "InitialSP: ", word(offsetof(pe::DosHeader, e_sp)));
  v.Add("Initial IP value:", "InitialIP: ", word(offsetof(pe::DosHeader, e_ip)));
  v.Add("Initial CS value:", "InitialCS: ", word(offsetof(pe::DosHeader, e_cs)));
  v.Add("Checksum:", "CheckSum: ", word(offsetof(pe::DosHeader, e_csum)));
  v.Add("Relocation table:", "RelocationTable: ", word(offsetof(pe::DosHeader, e_lfarlc)));
  v.Add("No. of overlays:", "Overlay: ", word(offsetof(pe::DosHeader, e_ovno)));
  v.Add("Reserved1:", "Reserved1: ", words(offsetof(pe::DosHeader, e_res), 4));
  v.Add("OEM Id:", "OEMID: ", word(offsetof(pe::DosHeader, e_oemid)));
  v.Add("OEM info:", "OEMInfo: ", word(offsetof(pe::DosHeader, e_oeminfo)));
  v.Add("Reserved2:", "Reserved2: ", words(offsetof(pe::DosHeader, e_res2), 10));
  v.Add("New header address:", "NewAddr: ", newAddr);
  return v;
}

}  // namespace tarvex::dumps
