// The file header detail view.
#include "common/Corvane.h"
#include "dumps/DetailView.h"
#include "dumps/FlagTexts.h"
#include "platform/PeFormat.h"

namespace tarvex::dumps {

// The two helper functions are function-local statics, so they are looked up once, on the first
// call, and reused on every later call.
DetailView BuildFileHeaderDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode) {
  static const auto kindOf = CorvaneFn<CvGetImageKindFn>(CvOrdGetImageKind);
  static const auto copyFileHeader = CorvaneFn<CvCopyFileHeaderFn>(CvOrdCopyFileHeader);
  DetailView v;
  v.failure = detail::CheckNode(node, "FileHeaderForm", 1);
  if (!v.Ok()) return v;
  v.caption = "File Header Details for " + detail::BaseName(source.FileName);
  // The image bytes start NodeHelper bytes into the input. An empty view leaves every field blank
  // except the image type.
  const platform::ByteView image = NodeBytes(source).Sub(node->data->NodeHelper);
  const common::NumberFormats& f = mode.formats;

  // An empty image passes kind 0, which ImageTypeText shows as "Unknown".
  v.Add("Image Type:", "ImageType: ", ImageTypeText(image.Empty() ? 0 : kindOf(image.Base())));
  platform::pe::FileHeader h{};
  // h stays zeroed unless the copy succeeds, and nt records whether it did, so shown() hides those
  // zeros instead of printing them as values.
  bool nt = !image.Empty() && copyFileHeader(image.Base(), &h);
  // Without NT headers only the image type is filled.
  auto shown = [nt](std::string text) { return nt ? text : std::string(); };
  v.Add("Machine:", "Machine: ", shown(MachineText(h.Machine)));
  v.Add("Number of Sections:", "NumberOfSections: ", shown(detail::Decimal(h.NumberOfSections)));
  v.Add("Pointer To Symbol Table:", "PointerToSymbolTable: ", shown(f.Hex8(h.PointerToSymbolTable)));
  v.Add("Number Of Symbols:", "NumberOfSymbols: ", shown(detail::Decimal(h.NumberOfSymbols)));
  v.Add("Time/Date Stamp:", "FileTimeDateStamp: ", shown(detail::StampText(f, h.TimeDateStamp)));
  v.Add("Characteristics:", "FileCharacteristicsRaw: ", shown(f.Hex4(h.Characteristics)));
  v.Add("Size Of Optional Header:", "SizeOfOptionalHeader: ", shown(mode.Mode4(h.SizeOfOptionalHeader)));
  // The characteristics list stays empty when no NT headers were copied.
  if (nt) v.flags = FileCharacteristicsTexts(h.Characteristics);
  return v;
}

}  // namespace tarvex::dumps
