// Commands over the image model: kind and relocs.
#include <cstdio>

#include "Commands.h"
#include "image/InputSource.h"

namespace tarvex::cli {

namespace {

// Maps the FILE argument; prints the reason and returns false when that fails.
bool OpenInput(CommandContext& ctx, image::InputSource& source) {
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
  std::printf("%s\n", image::KindText(image::GetImageKind(source)).c_str());
  image::CloseInputFile(source);
  return ExitDone;
}

int CmdRelocs(CommandContext& ctx) {
  if (ctx.args.size() != 1) return ExitUsage;
  image::InputSource source;
  source.FileName = ctx.args[0];
  if (image::DecideLoadKind(source) == image::LoadKind::NotOpened) {
    std::fprintf(stderr, "tarvex: cannot open %s: %s\n", source.FileName.c_str(), source.file.error.c_str());
    return ExitNoFile;
  }
  for (const auto& r : image::BuildRelocationTargets(source.ImageView()))
    std::printf("%llX\t%llX\n", static_cast<unsigned long long>(r.rva), static_cast<unsigned long long>(r.value));
  image::CloseInputFile(source);
  return ExitDone;
}

}  // namespace tarvex::cli
