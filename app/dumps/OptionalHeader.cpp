// The optional header detail view, for PE32 and PE32+.
#include "common/Corvane.h"
#include "dumps/DetailView.h"
#include "dumps/FlagTexts.h"
#include "platform/PeFormat.h"

namespace tarvex::dumps {

namespace {

namespace pe = platform::pe;

// The fields both forms share, copied in the view's order.
template <typename Header>
void AddFields(DetailView& v, const Header& h, const NumberMode& mode, bool is64) {
  // Each row has a label, a prefix for copied text and a value; rows that share a label, such as
  // Stack or Linker, are set apart by their column.
  const common::NumberFormats& f = mode.formats;
  // Stack and heap sizes are pointer-wide, 8 bytes in PE32+ and 4 in PE32, so they take Mode64 or
  // Mode8 to match; every other size here is 32-bit in both forms.
  auto size = [&](uint64_t value) { return is64 ? mode.Mode64(value) : mode.Mode8(value); };
  auto dec = detail::Decimal;
  // ImageBase is 64-bit only in PE32+, so Hex8 would cut its upper half there.
  v.Add("Image Base:", "ImageBase: ", is64 ? f.FormatHex64(h.ImageBase) : f.Hex8(h.ImageBase));
  v.Add("Address of Entry Point:", "ModuleEntryPoint: ", f.Hex8(h.AddressOfEntryPoint));
  v.Add("Base Of Code:", "BaseOfCode: ", f.Hex8(h.BaseOfCode));
  v.Add("Size Of Code:", "SizeOfCode: ", mode.Mode8(h.SizeOfCode));
  // Only PE32 has BaseOfData; the check is made at compile time, and PE32+ still gets the row,
  // empty and marked as not copied, so both forms show the same rows.
  if constexpr (requires { h.BaseOfData; }) {
    v.Add("Base Of Data:", "BaseOfData: ", f.Hex8(h.BaseOfData));
  } else {
    v.Add("Base Of Data:", "BaseOfData: ", "").copied = false;
  }
  v.Add("Size Of Initialized Data:", "SizeOfInitializedData: ", mode.Mode8(h.SizeOfInitializedData));
  v.Add("Checksum:", "Checksum: ", mode.Mode8(h.CheckSum));
  v.Add("Size Of Uninitialized Data:", "SizeOfUninitializedData: ", mode.Mode8(h.SizeOfUninitializedData));
  v.Add("Section Alignment:", "SectionAlignment: ", mode.Mode8(h.SectionAlignment));
  v.Add("Number of RVAs and Sizes:", "NumberOfRVAsAndSizes: ", dec(h.NumberOfRvaAndSizes));
  v.Add("Subsystem:", "Subsystem: ", SubsystemText(h.Subsystem));
  v.Add("File Alignment:", "FileAlignment: ", mode.Mode8(h.FileAlignment));
  v.Add("Magic:", "Magic: ", f.Hex4(h.Magic));
  v.Add("Characteristics:", "DllCharacteristics: ", f.Hex4(h.DllCharacteristics));
  v.Add("Image Size:", "ImageSize: ", mode.Mode8(h.SizeOfImage));
  v.Add("Header Size:", "HeaderSize: ", mode.Mode8(h.SizeOfHeaders));
  // Reserve and Commit share one label each for Stack and Heap, as Major and Minor do for the
  // version rows below.
  v.Add("Stack:", "StackReserve: ", size(h.SizeOfStackReserve)).column = "Reserve";
  v.Add("Stack:", "StackCommit: ", size(h.SizeOfStackCommit)).column = "Commit";
  v.Add("Heap:", "HeapReserve: ", size(h.SizeOfHeapReserve)).column = "Reserve";
  v.Add("Heap:", "HeapCommit: ", size(h.SizeOfHeapCommit)).column = "Commit";
  v.Add("Linker:", "MajorLinkerVersion: ", dec(h.MajorLinkerVersion)).column = "Major";
  v.Add("Linker:", "MinorLinkerVersion: ", dec(h.MinorLinkerVersion)).column = "Minor";
  v.Add("OS:", "OSMajorVersion: ", dec(h.MajorOperatingSystemVersion)).column = "Major";
  v.Add("OS:", "OSMinorVersion: ", dec(h.MinorOperatingSystemVersion)).column = "Minor";
  v.Add("Image:", "UserMajorVersion: ", dec(h.MajorImageVersion)).column = "Major";
  v.Add("Image:", "UserMinorVersion: ", dec(h.MinorImageVersion)).column = "Minor";
  v.Add("SubSys:", "SubsystemMajor: ", dec(h.MajorSubsystemVersion)).column = "Major";
  v.Add("SubSys:", "SubsystemMinor: ", dec(h.MinorSubsystemVersion)).column = "Minor";
}

}  // namespace

// Node type 2 is required; the header is copied from the node's bytes at NodeHelper by the helper
// that matches the file's bitness.
DetailView BuildOptionalHeaderDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode) {
  // Both helpers are set up once, on the first call, and reused by every later call.
  static const auto copy32 = CorvaneFn<CvCopyOptionalHeaderFn>(CvOrdCopyOptionalHeader);
  static const auto copy64 = CorvaneFn<CvCopyOptionalHeader64Fn>(CvOrdCopyOptionalHeader64);
  DetailView v;
  v.failure = detail::CheckNode(node, "OptionalHeaderForm", 2);
  if (!v.Ok()) return v;
  const platform::ByteView image = NodeBytes(source).Sub(node->data->NodeHelper);
  // The helper copies the whole header, zero-filling what lies past the end of the file.
  if (source.Is64Bit) {
    pe::OptionalHeader64 h{};
    // An empty view fails before the helper is called, as does a copy the helper reports as
    // failed.
    if (image.Empty() || !copy64(image.Base(), &h)) {
      v.failure = detail::Failure("OptionalHeaderForm", "optional header is invalid");
      return v;
    }
    AddFields(v, h, mode, true);
  } else {
    pe::OptionalHeader32 h{};
    if (image.Empty() || !copy32(image.Base(), &h)) {
      v.failure = detail::Failure("OptionalHeaderForm", "optional header is invalid");
      return v;
    }
    AddFields(v, h, mode, false);
  }
  // The caption is set only once the fields are filled, so a failed view has none.
  v.caption = "Optional Header Details for " + detail::BaseName(source.FileName);
  return v;
}

}  // namespace tarvex::dumps
