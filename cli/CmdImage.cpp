// Commands over the image model: kind and relocs.
#include <cstdio>
#include <cstring>

#include "common/Corvane.h"

#include "Commands.h"
#include "image/InputSource.h"

namespace tarvex::cli {

namespace {

// Maps the FILE argument; prints the reason and returns false when that fails.
bool OpenInput(CommandContext& ctx, image::InputSource& source) {
  // With no FILE argument this returns false without printing a message.
  if (ctx.args.empty()) return false;
  source.FileName = ctx.args[0];
  if (image::OpenMappedFile(source)) return true;
  std::fprintf(stderr, "tarvex: cannot open %s: %s\n", source.FileName.c_str(), source.file.error.c_str());
  return false;
}

}  // namespace

int CmdKind(CommandContext& ctx) {
  if (ctx.args.size() != 1) return ExitUsage;
  image::InputSource source;
  if (!OpenInput(ctx, source)) return ExitNoFile;
  // The image kind is printed as text, and the mapped file is closed afterwards.
  std::printf("%s\n", image::KindText(image::GetImageKind(source)).c_str());
  image::CloseInputFile(source);
  return ExitDone;
}

int CmdRelocs(CommandContext& ctx) {
  if (ctx.args.size() != 1) return ExitUsage;
  image::InputSource source;
  source.FileName = ctx.args[0];
  // Relocs open the file through DecideLoadKind rather than OpenInput. Only the NotOpened result
  // counts as failure, and it prints the file's error text.
  if (image::DecideLoadKind(source) == image::LoadKind::NotOpened) {
    std::fprintf(stderr, "tarvex: cannot open %s: %s\n", source.FileName.c_str(), source.file.error.c_str());
    return ExitNoFile;
  }
  // Each relocation prints its RVA and value as tab-separated uppercase hex with no padding.
  for (const auto& r : image::BuildRelocationTargets(source.ImageView()))
    std::printf("%llX\t%llX\n", static_cast<unsigned long long>(r.rva), static_cast<unsigned long long>(r.value));
  image::CloseInputFile(source);
  return ExitDone;
}

}  // namespace tarvex::cli

namespace tarvex::cli {

// The section table through the image helper library, one line per section.
int CmdSections(CommandContext& ctx) {
  if (ctx.args.size() != 1) return ExitUsage;
  image::InputSource source;
  if (!OpenInput(ctx, source)) return ExitNoFile;
  // The function pointers are resolved once, on the first call, and kept for later calls.
  static const auto count = CorvaneFn<CvGetSectionCountFn>(CvOrdGetSectionCount);
  static const auto copy = CorvaneFn<CvCopySectionHeaderFn>(CvOrdCopySectionHeader);
  const auto& f = ctx.settings->formats;
  uint32_t n = count(source.View());
  for (uint32_t i = 0; i < n; ++i) {
    platform::pe::SectionHeader s{};
    // A failed header copy stops the loop. The sections read before it stay printed, and the
    // command still returns ExitDone.
    if (!copy(source.View(), &s, static_cast<int32_t>(i))) break;
    // A section name fills up to 8 bytes with no terminator when all 8 are used. strnlen caps the
    // length at 8 so the read stays inside the field.
    std::string name(reinterpret_cast<const char*>(s.Name), strnlen(reinterpret_cast<const char*>(s.Name), 8));
    std::printf("%-8s\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), f.Hex8(s.VirtualAddress).c_str(),
                f.Hex8(s.VirtualSize).c_str(), f.Hex8(s.PointerToRawData).c_str(), f.Hex8(s.SizeOfRawData).c_str(),
                f.Hex8(s.Characteristics).c_str());
  }
  image::CloseInputFile(source);
  return ExitDone;
}

}  // namespace tarvex::cli
