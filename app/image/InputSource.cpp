/*
 * Maps and releases the input file and decides how it is to be loaded. OpenMappedFile maps the
 * file and declares its bytes to the image helper library, and CloseInputFile reverses that and
 * resets the per-file state. DecideLoadKind calls both itself, then sets Image, ImageSize, Is64Bit
 * and LoadAddress for PE and DI images, and otherwise falls back to DecideFallbackKind. Declared
 * ranges are forgotten before their memory is released, both for the mapping and for the process
 * copy.
 */
#include "image/InputSource.h"

#include <cctype>
#include <cstdio>

#include "common/Corvane.h"
#include "platform/typelib/TypeLib.h"

namespace tarvex::image {

namespace {

void Declare(const platform::MappedFile& f) {
  // The function pointer is resolved once, on the first call.
  static const auto declare = CorvaneFn<CvDeclareReadableRangeFn>(CvOrdDeclareReadableRange);
  if (f.view) declare(f.view, f.size);
}

void Forget(const void* base) {
  static const auto forget = CorvaneFn<CvForgetReadableRangeFn>(CvOrdForgetReadableRange);
  if (base) forget(base);
}

std::string UpperExtension(const std::string& path) {
  // Only '/' separates directories here, and a dot before the last one is not an extension:
  // "dir.v2/file" gives "" and "a/b.tlb" gives ".TLB".
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// Whether the type-library loader accepts the file.
bool LooksLikeTypeLibrary(ByteView v) { return platform::typelib::LoadTypeLib(v, {}) != nullptr; }

// Hex digits of a "%p" text in upper case ("0x" stays as it is).
std::string UpperHex(std::string s) {
  // For example, "0x7ffe10" becomes "0x7FFE10".
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] >= 'a' && s[i] <= 'f') s[i] = static_cast<char>(s[i] - 'a' + 'A');
  return s;
}

}  // namespace

bool OpenMappedFile(InputSource& source) {
  source.file = platform::MapFileReadOnly(source.FileName);
  if (!source.file.view) return false;
  Declare(source.file);
  return true;
}

std::vector<std::string> CloseInputFile(InputSource& source) {
  std::vector<std::string> failures;
  // These resets happen before any release, so a failed release still leaves no stale image or
  // load address.
  source.SymbolType = SymbolSource::Undetermined;
  source.SectionMapped = false;
  source.LineNumbersFromImage = false;
  source.SymbolsLoaded = false;
  source.LoadAddress = 0;
  source.Image = nullptr;
  source.ImageSize = 0;
  // The status texts of failed releases, written as the program has always written them.
  auto release = [&](platform::MappedFile& f) {
    // The view, mapping and handle are copied before UnmapFile so the failure texts can show them.
    const void* view = f.view;
    void* mapping = f.mappingHandle;
    int handle = f.fileHandle;
    // The range is forgotten before the view is unmapped.
    Forget(view);
    platform::UnmapResult r = platform::UnmapFile(f);
    char text[128];
    if (r.viewError) {
      std::snprintf(text, sizeof text, "FileViewP (%p): %d", view, r.viewError);
      // Each failed step adds its own text, so one file can add up to three.
      failures.push_back(UpperHex(text));
    }
    if (r.mappingError) {
      std::snprintf(text, sizeof text, "FileMapping (%0lX8.8x): %d", reinterpret_cast<unsigned long>(mapping),
                    r.mappingError);
      failures.push_back(text);
    }
    if (r.handleError) {
      std::snprintf(text, sizeof text, "FileHandle (%0X8.8x): %d", static_cast<unsigned>(handle), r.handleError);
      failures.push_back(text);
    }
  };
  release(source.file);
  source.DebugFileName.clear();
  release(source.debugFile);
  source.relocationTargets.clear();
  source.exportAddressList.Clear();
  source.importAddressList.Clear();
  source.codeReferences.clear();
  source.codeReferences.shrink_to_fit();
  source.debugSymbols = {};
  source.InstructionCategories = 0;
  // The process copy's range is forgotten before its buffer is freed.
  Forget(source.processCopy.data());
  source.processCopy.clear();
  source.processCopy.shrink_to_fit();
  return failures;
}

uint16_t GetImageKind(const InputSource& source) {
  static const auto kind = CorvaneFn<CvGetImageKindFn>(CvOrdGetImageKind);
  return source.file.view ? kind(source.file.view) : 0;
}

std::string KindText(uint16_t kind) {
  char text[16];
  const char* letters = "";
  switch (kind) {
    case CvKindPE: letters = " PE"; break;
    case CvKindMZ: letters = " MZ"; break;
    case CvKindNE: letters = " NE"; break;
    case CvKindLE: letters = " LE"; break;
    case CvKindDI: letters = " DI"; break;
  }
  // The kind prints as four hex digits, followed by letters only for the five known kinds, e.g.
  // "4550 PE".
  std::snprintf(text, sizeof text, "%4.4X%s", kind, letters);
  return text;
}

LoadKind DecideLoadKind(InputSource& source, uint64_t sessionLoadAddress) {
  // Closing first drops whatever the previous load held.
  CloseInputFile(source);
  source.SectionMapped = true;
  source.LineNumbersFromImage = false;
  source.Is64Bit = false;
  if (!OpenMappedFile(source)) return LoadKind::NotOpened;
  uint16_t kind = GetImageKind(source);
  if (kind == CvKindPE || kind == CvKindDI) {
    source.Image = source.file.view;
    source.ImageSize = source.file.size;
    source.Is64Bit = IsPe32Plus(source.ImageView());
    // A DI file keeps LoadAddress 0, as set by CloseInputFile.
    if (kind == CvKindDI) return LoadKind::SeparateDebug;
    // A session's address replaces the header's ImageBase only when it is non-zero.
    source.LoadAddress = sessionLoadAddress ? sessionLoadAddress : GetImageBase(source.ImageView());
    return LoadKind::PeImage;
  }
  return DecideFallbackKind(source);
}

LoadKind DecideFallbackKind(InputSource& source) {
  // The file is not laid out as an image.
  source.SectionMapped = false;
  if (!source.file.view) return LoadKind::NotOpened;
  if (GetImageKind(source) == CvKindDI) {
    source.Image = source.file.view;
    source.ImageSize = source.file.size;
    return LoadKind::SeparateDebug;
  }
  std::string ext = UpperExtension(source.FileName);
  ByteView v = source.FileView();
  // The rules are tried in order. A .TLB or .OLB that the loader rejects falls through to the "MZ"
  // test, while .LIB and .OBJ are taken by extension alone.
  if ((ext == ".TLB" || ext == ".OLB") && LooksLikeTypeLibrary(v)) return LoadKind::TypeLibrary;
  if (ext == ".LIB") return LoadKind::Archive;
  if (ext == ".OBJ") return LoadKind::ObjectFile;
  uint16_t mz = 0;
  // A file that reaches here but starts with the DOS signature is shown through its DOS header,
  // with Image set to the whole file.
  if (v.Read(0, mz) && mz == pe::kDosSignature) {
    source.Image = source.file.view;
    source.ImageSize = source.file.size;
    return LoadKind::DosHeaderOnly;
  }
  // Anything else is left to the raw file-image view.
  return LoadKind::FileImageOnly;
}

}  // namespace tarvex::image
