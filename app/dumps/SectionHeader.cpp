// The section header detail view.
#include "common/Corvane.h"
#include "dumps/DetailView.h"
#include "dumps/FlagTexts.h"
#include "platform/PeFormat.h"

namespace tarvex::dumps {

// Copies one section header through the library call named by the node's index and lists its
// fields. The flag texts are derived from Characteristics.
DetailView BuildSectionHeaderDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode) {
  // Static, so the library function is looked up once and reused on every call.
  static const auto copySection = CorvaneFn<CvCopySectionHeaderFn>(CvOrdCopySectionHeader);
  DetailView v;
  v.failure = detail::CheckNode(node, "SectionHeaderForm", 5, "invalid index");
  if (!v.Ok()) return v;
  const platform::ByteView image = NodeBytes(source);
  platform::pe::SectionHeader h{};
  uint64_t index = node->data->NodeHelper;
  // Indexes above 0x7FFFFFFF are rejected first, so the cast to int32_t cannot turn negative. An
  // empty image or a refused copy gives the same failure text.
  if (image.Empty() || index > 0x7FFFFFFF || !copySection(image.Base(), &h, static_cast<int32_t>(index))) {
    v.failure = detail::Failure("SectionHeaderForm", "invalid header name");
    return v;
  }
  const common::NumberFormats& f = mode.formats;
  v.caption = "Section Details for " + node->text;
  v.Add("Virtual Address:", "VirtualAddress: ", f.Hex8(h.VirtualAddress));
  // The two sizes follow the number mode, while addresses and pointers are always shown in hex.
  v.Add("Virtual Size:", "VirtualSize: ", mode.Mode8(h.VirtualSize));
  v.Add("Pointer To Raw Data:", "PointerToRawData: ", f.Hex8(h.PointerToRawData));
  v.Add("Size Of Raw Data:", "SizeOfRawData: ", mode.Mode8(h.SizeOfRawData));
  v.Add("Characteristics:", "SectionCharacteristics: ", f.Hex8(h.Characteristics));
  v.Add("Pointer To Relocations:", "PointerToRelocations: ", f.Hex8(h.PointerToRelocations));
  // The two counts are 16-bit fields, printed in decimal.
  v.Add("Number Of Relocations:", "NumberOfRelocations: ", detail::Decimal(h.NumberOfRelocations));
  v.Add("Pointer To Line Numbers:", "PointerToLinenumbers: ", f.Hex8(h.PointerToLinenumbers));
  v.Add("Number Of Line Numbers:", "NumberOfLinenumbers: ", detail::Decimal(h.NumberOfLinenumbers));
  v.flags = SectionCharacteristicsTexts(h.Characteristics);
  return v;
}

}  // namespace tarvex::dumps
