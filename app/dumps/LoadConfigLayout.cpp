// The load configuration in its current layout and the guard tables it points at.
//
// How much is read: what the structure's own Size field says, as the loader reads it,
// within the section that holds it. Linkers that keep older loaders working write a
// shorter directory Size (0x40) beside a longer structure; the view says when the two
// differ.
#include <iterator>
#include <optional>

#include "dumps/DirectoryReader.h"
#include "dumps/ModernDirectories.h"
#include "platform/PeImage.h"

namespace tarvex::dumps {

using common::NumberFormats;
using detail::At;
using detail::Dec;
using detail::PadTo;
using detail::Printf;
using detail::Reader;
using detail::Stamp;

namespace {

// Pointer: 4 bytes in PE32 and 8 in PE32+.
enum class Kind : uint8_t { Word, Dword, Pointer };

struct LayoutField {
  const char* name;
  Kind kind;
};

// The fields in order; their offsets follow from the widths. The only place where the
// two forms differ in more than width is ProcessHeapFlags and ProcessAffinityMask,
// whose order is swapped in PE32+.
constexpr LayoutField kFields32[] = {
    {"Size", Kind::Dword},
    {"TimeDateStamp", Kind::Dword},
    {"MajorVersion", Kind::Word},
    {"MinorVersion", Kind::Word},
    {"GlobalFlagsClear", Kind::Dword},
    {"GlobalFlagsSet", Kind::Dword},
    {"CriticalSectionDefaultTimeout", Kind::Dword},
    {"DeCommitFreeBlockThreshold", Kind::Pointer},
    {"DeCommitTotalFreeThreshold", Kind::Pointer},
    {"LockPrefixTable", Kind::Pointer},
    {"MaximumAllocationSize", Kind::Pointer},
    {"VirtualMemoryThreshold", Kind::Pointer},
    {"ProcessHeapFlags", Kind::Dword},
    {"ProcessAffinityMask", Kind::Pointer},
    {"CSDVersion", Kind::Word},
    {"DependentLoadFlags", Kind::Word},
    {"EditList", Kind::Pointer},
    {"SecurityCookie", Kind::Pointer},
    {"SEHandlerTable", Kind::Pointer},
    {"SEHandlerCount", Kind::Pointer},
    {"GuardCFCheckFunctionPointer", Kind::Pointer},
    {"GuardCFDispatchFunctionPointer", Kind::Pointer},
    {"GuardCFFunctionTable", Kind::Pointer},
    {"GuardCFFunctionCount", Kind::Pointer},
    {"GuardFlags", Kind::Dword},
    {"CodeIntegrity.Flags", Kind::Word},
    {"CodeIntegrity.Catalog", Kind::Word},
    {"CodeIntegrity.CatalogOffset", Kind::Dword},
    {"CodeIntegrity.Reserved", Kind::Dword},
    {"GuardAddressTakenIatEntryTable", Kind::Pointer},
    {"GuardAddressTakenIatEntryCount", Kind::Pointer},
    {"GuardLongJumpTargetTable", Kind::Pointer},
    {"GuardLongJumpTargetCount", Kind::Pointer},
    {"DynamicValueRelocTable", Kind::Pointer},
    {"CHPEMetadataPointer", Kind::Pointer},
    {"GuardRFFailureRoutine", Kind::Pointer},
    {"GuardRFFailureRoutineFunctionPointer", Kind::Pointer},
    {"DynamicValueRelocTableOffset", Kind::Dword},
    {"DynamicValueRelocTableSection", Kind::Word},
    {"Reserved2", Kind::Word},
    {"GuardRFVerifyStackPointerFunctionPointer", Kind::Pointer},
    {"HotPatchTableOffset", Kind::Dword},
    {"Reserved3", Kind::Dword},
    {"EnclaveConfigurationPointer", Kind::Pointer},
    {"VolatileMetadataPointer", Kind::Pointer},
    {"GuardEHContinuationTable", Kind::Pointer},
    {"GuardEHContinuationCount", Kind::Pointer},
    {"GuardXFGCheckFunctionPointer", Kind::Pointer},
    {"GuardXFGDispatchFunctionPointer", Kind::Pointer},
    {"GuardXFGTableDispatchFunctionPointer", Kind::Pointer},
    {"CastGuardOsDeterminedFailureMode", Kind::Pointer},
    {"GuardMemcpyFunctionPointer", Kind::Pointer},
    {"UmaFunctionPointers", Kind::Pointer},
};
constexpr size_t kFieldCount = std::size(kFields32);
constexpr size_t kProcessHeapFlags = 12;  // swapped with the next field in PE32+

constexpr size_t kLabelColumn = 44;

LayoutField FieldAt(size_t i, bool is64) {
  if (is64 && i == kProcessHeapFlags) return kFields32[i + 1];
  if (is64 && i == kProcessHeapFlags + 1) return kFields32[i - 1];
  return kFields32[i];
}

unsigned Width(Kind k, bool is64) { return k == Kind::Word ? 2 : k == Kind::Dword ? 4 : is64 ? 8 : 4; }

const char* const kGuardFlagNames[32] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "CF_INSTRUMENTED",                     // 0x00000100
    "CFW_INSTRUMENTED",                    // 0x00000200
    "CF_FUNCTION_TABLE_PRESENT",           // 0x00000400
    "SECURITY_COOKIE_UNUSED",              // 0x00000800
    "PROTECT_DELAYLOAD_IAT",               // 0x00001000
    "DELAYLOAD_IAT_IN_ITS_OWN_SECTION",    // 0x00002000
    "CF_EXPORT_SUPPRESSION_INFO_PRESENT",  // 0x00004000
    "CF_ENABLE_EXPORT_SUPPRESSION",        // 0x00008000
    "CF_LONGJUMP_TABLE_PRESENT",           // 0x00010000
    "RF_INSTRUMENTED",                     // 0x00020000
    "RF_ENABLE",                           // 0x00040000
    "RF_STRICT",                           // 0x00080000
    "RETPOLINE_PRESENT",                   // 0x00100000
    nullptr,
    "EH_CONTINUATION_TABLE_PRESENT",       // 0x00400000
    "XFG_ENABLED",                         // 0x00800000
    "CASTGUARD_PRESENT",                   // 0x01000000
    "MEMCPY_PRESENT",                      // 0x02000000
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The flags byte of a guard table entry (its first metadata byte).
std::string EntryFlagNames(uint8_t flags) {
  static const char* const kNames[4] = {"FID_SUPPRESSED", "EXPORT_SUPPRESSED", "FID_LANGEXCPTHANDLER", "FID_XFG"};
  std::string text;
  for (int bit = 0; bit < 4; ++bit)
    if (flags & (1u << bit)) text += (text.empty() ? "" : " | ") + std::string(kNames[bit]);
  return text;
}

// The values read so far, by field index.
struct Values {
  std::optional<uint64_t> v[kFieldCount];
  std::optional<uint64_t> Of(const char* name) const {
    for (size_t i = 0; i < kFieldCount; ++i)
      if (std::string(kFields32[i].name) == name) return v[i];
    return std::nullopt;
  }
};

// A table of RVAs the load configuration points at (by virtual address), each entry
// stride bytes: the RVA and stride - 4 bytes of metadata. The count comes from the
// file: the listing stops where the image's data ends, so a hostile count costs no
// more than the bytes that are there.
void ListTable(Reader& r, const char* title, std::optional<uint64_t> va, std::optional<uint64_t> count,
               unsigned stride, uint64_t imageBase, uint64_t sizeOfImage, uint64_t sections) {
  if (!va || !count || *va == 0 || *count == 0 || r.Full()) return;
  const NumberFormats& f = r.F();
  r.Add("");
  std::string heading = std::string(title) + ": " + std::to_string(*count) + " entries of " + Dec(stride) + " bytes";
  if (*va < imageBase || *va - imageBase >= sizeOfImage)
    return void(r.Add(heading + " at " + f.Hex16(*va) + "  (the address lies outside the image)"));
  const uint64_t rva = *va - imageBase;
  r.Add(heading + " at RVA " + f.Hex8(rva));
  if (*count > (sizeOfImage - rva) / stride)
    r.Add("  (the count exceeds the image: it holds at most " +
          Dec(static_cast<int64_t>((sizeOfImage - rva) / stride)) + " entries from there)");
  for (uint64_t i = 0; i < *count && !r.Full(); ++i) {
    if (OverWalkBudget(r.Lookups(), sections)) return void(r.Add(kScattered));
    const uint64_t at = rva + i * stride;
    auto off = at + stride <= sizeOfImage ? r.Translate(at) : std::nullopt;
    uint32_t entry = 0;
    if (!off || !r.View().Contains(*off, stride) || !r.View().Read(*off, entry)) {
      r.Add("  (the table's data ends after " + Dec(static_cast<int64_t>(i)) + " entries)");
      return;
    }
    std::string line = Printf("  %6llu  ", static_cast<unsigned long long>(i)) + f.Hex8(entry);
    if (stride > 4) {
      line += "  [";
      for (unsigned k = 4; k < stride; ++k) {
        uint8_t b = 0;
        r.View().Read(*off + k, b);
        line += (k > 4 ? " " : "") + f.Hex2(b);
      }
      line += "]";
      uint8_t flags = 0;
      r.View().Read(*off + 4, flags);
      if (std::string names = EntryFlagNames(flags); !names.empty()) line += " " + names;
    }
    r.Add(std::move(line));
  }
}

// A table of fixed-size records at rva, each drawn by line(entry words); the count is
// the file's, the listing stops where the image's data does.
template <class Line>
void ListRecords(Reader& r, const std::string& title, uint32_t rva, uint32_t count, unsigned words,
                 uint64_t sizeOfImage, const Line& line) {
  if (!rva || !count || r.Full()) return;
  const unsigned stride = 4 * words;
  r.Add("  " + title + ": " + Dec(count) + " entries at RVA " + r.F().Hex8(rva));
  for (uint64_t i = 0; i < count && !r.Full(); ++i) {
    const uint64_t at = uint64_t{rva} + i * stride;
    auto off = at + stride <= sizeOfImage ? r.Translate(at) : std::nullopt;
    uint32_t e[3] = {};
    bool ok = off.has_value();
    for (unsigned k = 0; ok && k < words; ++k) ok = r.View().Read(*off + 4 * k, e[k]);
    if (!ok) return void(r.Add("    (the table's data ends after " + Dec(static_cast<int64_t>(i)) + " entries)"));
    r.Add("    " + line(e));
  }
}

// The hybrid (ARM64EC/ARM64X) metadata the load configuration points at: its fields,
// the code map that says which ranges hold which machine's code, the entry points of
// code ranges and the redirections.
void ListChpeMetadata(Reader& r, std::optional<uint64_t> va, uint64_t imageBase, uint64_t sizeOfImage, bool is64) {
  if (!va || *va == 0 || r.Full()) return;
  const NumberFormats& f = r.F();
  r.Add("");
  if (*va < imageBase || *va - imageBase >= sizeOfImage)
    return void(r.Add("CHPE metadata at " + f.Hex16(*va) + "  (the address lies outside the image)"));
  const uint32_t rva = static_cast<uint32_t>(*va - imageBase);
  if (!is64) return void(r.Add("CHPE metadata at RVA " + f.Hex8(rva) + "  (x86 code for ARM64 machines: not shown)"));
  r.Add("CHPE metadata at RVA " + f.Hex8(rva));
  static const char* const kNames[] = {
      "Version", "CodeMap", "CodeMapCount", "CodeRangesToEntryPoints", "RedirectionMetadata",
      "__os_arm64x_dispatch_call_no_redirect", "__os_arm64x_dispatch_ret", "__os_arm64x_dispatch_call",
      "__os_arm64x_dispatch_icall", "__os_arm64x_dispatch_icall_cfg", "AlternateEntryPoint", "AuxiliaryIAT",
      "CodeRangesToEntryPointsCount", "RedirectionMetadataCount", "GetX64InformationFunctionPointer",
      "SetX64InformationFunctionPointer", "ExtraRFETable", "ExtraRFETableSize", "__os_arm64x_dispatch_fptr",
      "AuxiliaryIATCopy"};
  constexpr size_t kCount = std::size(kNames);
  uint32_t v[kCount] = {};
  for (size_t n = 0; n < kCount; ++n) {
    auto off = uint64_t{rva} + 4 * n + 4 <= sizeOfImage ? r.Translate(rva + 4 * n) : std::nullopt;
    if (!off || !r.View().Read(*off, v[n]))
      return void(r.Add("  (the metadata's data ends after " + Dec(static_cast<int64_t>(n)) + " fields)"));
    r.Add(PadTo("  " + std::string(kNames[n]) + ":", kLabelColumn + 6) + f.Hex8(v[n]));
  }
  static const char* const kMachines[4] = {"ARM64", "ARM64EC", "X64", "(type 3)"};
  ListRecords(r, "Code map", v[1], v[2], 2, sizeOfImage, [&](const uint32_t* e) {
    const uint32_t start = e[0] & ~3u;
    return f.Hex8(start) + " - " + f.Hex8(start + e[1]) + "  " + kMachines[e[0] & 3];
  });
  ListRecords(r, "Code ranges to entry points", v[3], v[12], 3, sizeOfImage, [&](const uint32_t* e) {
    return f.Hex8(e[0]) + " - " + f.Hex8(e[1]) + " -> " + f.Hex8(e[2]);
  });
  ListRecords(r, "Redirection metadata", v[4], v[13], 2, sizeOfImage,
              [&](const uint32_t* e) { return f.Hex8(e[0]) + " -> " + f.Hex8(e[1]); });
}

}  // namespace

uint32_t LoadConfigLayoutSize(bool is64) {
  uint32_t size = 0;
  for (size_t i = 0; i < kFieldCount; ++i) size += Width(kFields32[i].kind, is64);
  return size;
}

std::optional<LoadConfigField> FindLoadConfigField(std::string_view name, bool is64) {
  uint32_t offset = 0;
  for (size_t i = 0; i < kFieldCount; ++i) {
    const LayoutField field = FieldAt(i, is64);
    const unsigned width = Width(field.kind, is64);
    if (name == field.name) return LoadConfigField{offset, width};
    offset += width;
  }
  return std::nullopt;
}

std::vector<std::string> GuardFlagNames(uint32_t flags) {
  std::vector<std::string> names;
  for (int bit = 0; bit < 32; ++bit)
    if ((flags & (1u << bit)) && kGuardFlagNames[bit]) names.emplace_back(kGuardFlagNames[bit]);
  return names;
}

void DumpLoadConfigLayout(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  const bool is64 = in.is64;
  r.Starting();

  // The limit: the Size field within the section (see above).
  uint64_t limit = in.size;
  auto sizeField = in.size >= 4 ? r.Field<uint32_t>(0) : std::nullopt;
  if (in.size >= 4 && !sizeField) return void(r.Add(kPastEnd));
  if (sizeField) {
    if (*sizeField != in.size)
      r.Add("The structure's Size " + f.Hex8(*sizeField) + " and the directory's Size " + f.Hex8(in.size) +
            " differ: the structure's Size is followed, as the loader does");
    // The Size field is shown even when it claims less than its own four bytes.
    limit = std::max<uint64_t>(4, *sizeField);
    if (limit > r.SectionRoom() && r.SectionRoom() >= 4) {
      r.Add("Size " + f.Hex8(limit) + " reaches past the section that holds the structure: the fields within " +
            f.Hex8(r.SectionRoom()) + " bytes are shown");
      limit = r.SectionRoom();
    }
  }

  Values values;
  uint64_t offset = 0;
  for (size_t i = 0; i < kFieldCount && !r.Full(); ++i) {
    const LayoutField field = FieldAt(i, is64);
    const unsigned width = Width(field.kind, is64);
    if (offset + width > limit) {
      if (offset < limit)
        r.Add("Size " + f.Hex8(limit) + " ends inside " + field.name + " (" + Dec(static_cast<int64_t>(limit - offset)) +
              " of its " + Dec(width) + " bytes): it is not shown");
      break;
    }
    uint64_t v = 0;
    bool ok = false;
    if (width == 2) {
      auto x = r.Field<uint16_t>(offset);
      if ((ok = x.has_value())) v = *x;
    } else if (width == 4) {
      auto x = r.Field<uint32_t>(offset);
      if ((ok = x.has_value())) v = *x;
    } else {
      auto x = r.Field<uint64_t>(offset);
      if ((ok = x.has_value())) v = *x;
    }
    if (!ok) return void(r.Add(kPastEnd));
    // Values are stored by their PE32 index so that lookups by name see one layout.
    const size_t index = is64 && i == kProcessHeapFlags ? i + 1 : is64 && i == kProcessHeapFlags + 1 ? i - 1 : i;
    values.v[index] = v;
    std::string text = width == 2 ? f.Hex4(v) : width == 4 ? f.Hex8(v) : f.Hex16(v);
    const std::string name = field.name;
    if (name == "TimeDateStamp" && v != 0) text += " (" + Stamp(static_cast<uint32_t>(v)) + ")";
    r.Add(At(f, offset, 4) + PadTo(") " + name + ":", kLabelColumn) + text);
    if (name == "GuardFlags") {
      for (const std::string& n : GuardFlagNames(static_cast<uint32_t>(v))) r.Add(std::string(kLabelColumn + 7, ' ') + n);
      if (const unsigned nibble = static_cast<unsigned>(v >> 28))
        r.Add(std::string(kLabelColumn + 7, ' ') + "CF_FUNCTION_TABLE_SIZE: " + Dec(nibble) +
              " metadata byte(s) per table entry");
    }
    offset += width;
  }
  if (limit > LoadConfigLayoutSize(is64) && offset == LoadConfigLayoutSize(is64))
    r.Add("Size " + f.Hex8(limit) + " goes past the known layout (" + f.Hex8(offset) +
          " bytes): the remaining bytes are not shown");

  // The tables. Their addresses are virtual addresses against the file's ImageBase.
  auto h = platform::ReadPeHeaders(r.View());
  if (!h) return;
  const uint64_t imageBase = platform::ImageBaseOf(r.View(), *h);
  const uint64_t sizeOfImage = platform::OptionalField(r.View(), *h, 56, 56, 4, 4);
  const uint64_t sections = h->numberOfSections;
  if (!is64)
    ListTable(r, "SEHandlerTable", values.Of("SEHandlerTable"), values.Of("SEHandlerCount"), 4, imageBase,
              sizeOfImage, sections);
  // The guard tables' entry size comes from GuardFlags.
  const auto guardFlags = values.Of("GuardFlags");
  ListChpeMetadata(r, values.Of("CHPEMetadataPointer"), imageBase, sizeOfImage, is64);
  if (!guardFlags) {
    if (values.Of("GuardCFFunctionTable").value_or(0) != 0)
      r.Add("(GuardFlags lies past Size: the guard tables' entry size is unknown and they are not listed)");
    return;
  }
  const unsigned stride = 4 + static_cast<unsigned>(*guardFlags >> 28);
  ListTable(r, "GuardCFFunctionTable", values.Of("GuardCFFunctionTable"), values.Of("GuardCFFunctionCount"), stride,
            imageBase, sizeOfImage, sections);
  ListTable(r, "GuardAddressTakenIatEntryTable", values.Of("GuardAddressTakenIatEntryTable"),
            values.Of("GuardAddressTakenIatEntryCount"), stride, imageBase, sizeOfImage, sections);
  ListTable(r, "GuardLongJumpTargetTable", values.Of("GuardLongJumpTargetTable"),
            values.Of("GuardLongJumpTargetCount"), stride, imageBase, sizeOfImage, sections);
  ListTable(r, "GuardEHContinuationTable", values.Of("GuardEHContinuationTable"),
            values.Of("GuardEHContinuationCount"), stride, imageBase, sizeOfImage, sections);
}

}  // namespace tarvex::dumps
