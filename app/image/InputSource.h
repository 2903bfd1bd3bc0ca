// The one open input file: its mapping, kind, load address and per-file lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/AddressLists.h"
#include "image/ImageHeaders.h"
#include "platform/MappedFile.h"
#include "symbols/DebugSymbol.h"

namespace tarvex::image {

// Where the debug-symbol list came from.
enum class SymbolSource : uint8_t { None = 0, Dia = 1, DbgHelp = 2, Coff = 3, Undetermined = 4 };

struct InputSource {
  std::string FileName;
  platform::MappedFile file;  // handles, view and size of the input file
  std::string DebugFileName;
  platform::MappedFile debugFile;  // the separate symbol file, when one was found

  SymbolSource SymbolType = SymbolSource::Undetermined;
  uint32_t InstructionCategories = 0;
  bool SymbolsLoaded = false;
  bool SectionMapped = true;
  bool LineNumbersFromImage = false;
  bool Is64Bit = false;
  uint64_t LoadAddress = 0;

  // The executable image the views read: the view itself, or a private copy read
  // from another process. ImageSize bounds every read through Image.
  const uint8_t* Image = nullptr;
  uint64_t ImageSize = 0;
  std::vector<uint8_t> processCopy;

  std::vector<RelocationTarget> relocationTargets;
  ExportAddressList exportAddressList;
  ImportAddressList importAddressList;
  // The code scan's references, sorted by target, then source.
  std::vector<CodeReference> codeReferences;
  // The debug-symbol list, the DIA frame list and the symbol handler's log.
  symbols::DebugSymbolList debugSymbols;

  const uint8_t* View() const { return file.view; }
  uint32_t FileSize() const { return static_cast<uint32_t>(file.size); }
  ByteView ImageView() const { return ByteView(Image, ImageSize); }
  ByteView FileView() const { return ByteView(file.view, file.size); }
  ByteView DebugView() const { return ByteView(debugFile.view, debugFile.size); }
};

// OpenMappedFile: maps FileName read-only into source.file and declares the bytes
// readable to the image helper library. Returns false (with file.error set) on failure.
bool OpenMappedFile(InputSource& source);

// Releases everything the load acquired. Release failures are returned as the
// status-bar texts of the release steps (empty when all went well).
std::vector<std::string> CloseInputFile(InputSource& source);

// The image helper library's kind query on the first byte of the view (0 when closed).
uint16_t GetImageKind(const InputSource& source);
// "4550 PE", "5A4D MZ", ..., "0000".
std::string KindText(uint16_t kind);

// What the extension rules and the kind decide for a file.
enum class LoadKind { NotOpened, PeImage, SeparateDebug, TypeLibrary, Archive, ObjectFile, DosHeaderOnly, FileImageOnly };

// The kind decision of loading: maps the file, decides by kind and extension, and
// sets Image, Is64Bit, SectionMapped and LoadAddress accordingly. sessionLoadAddress,
// when non-zero, replaces the header's ImageBase. The tree is built by the caller.
LoadKind DecideLoadKind(InputSource& source, uint64_t sessionLoadAddress = 0);

// The fallback rules alone, for a mapped file whose image tree could not be built:
// clears SectionMapped and decides by kind DI, then by extension and "MZ".
LoadKind DecideFallbackKind(InputSource& source);

}  // namespace tarvex::image
