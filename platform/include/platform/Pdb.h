// Program databases: the Debug Interface Access role. A PdbFile reads one PDB
// (MSF 7.00) with LLVM's native PDB, CodeView and MSF readers and hands out plain
// records: symbols with RVAs, tags, lengths and type names, the members of
// user-defined types, frame data, line numbers and the GUID and age.
//
// The container is checked here before LLVM sees it (superblock, block map,
// stream directory), and every record is read through LLVM's error-returning
// deserialisers, so a hostile file ends in an error text, never an abort.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteView.h"

namespace platform::pdb {

// The DIA symbol tags the program sees.
enum SymTag : uint8_t {
  SymTagNull = 0,
  SymTagExe = 1,
  SymTagCompiland = 2,
  SymTagFunction = 5,
  SymTagBlock = 6,
  SymTagData = 7,
  SymTagLabel = 9,
  SymTagPublicSymbol = 10,
  SymTagUDT = 11,
  SymTagEnum = 12,
  SymTagFunctionType = 13,
  SymTagPointerType = 14,
  SymTagArrayType = 15,
  SymTagBaseType = 16,
  SymTagTypedef = 17,
  SymTagBaseClass = 18,
  SymTagThunk = 27,
};

// Where a symbol was found.
enum class SymbolOrigin : uint8_t { Public, Global, Module };

struct PdbSymbol {
  SymbolOrigin origin = SymbolOrigin::Public;
  uint8_t tag = SymTagNull;      // the symbol's own tag (Function, Data, PublicSymbol, Thunk, Label)
  uint8_t typeTag = SymTagNull;  // the tag of its type (UDT, Enum, PointerType, BaseType, ...), 0 when untyped
  bool isCode = false;           // a function, or a public flagged as code
  uint16_t section = 0;          // 1-based section and offset as stored
  uint32_t offset = 0;
  uint32_t rva = 0;              // 0 when the section is unknown
  uint64_t length = 0;           // code size of a function, the type's size of data
  uint32_t typeIndex = 0;        // TPI index, 0 when none
  std::string name;              // as stored (publics are decorated)
  std::string typeName;          // "" when none
  uint32_t module = 0xFFFFFFFF;  // module index for module symbols
};

// One member of a user-defined type (or enumerator of an enum).
struct PdbMember {
  std::string name;
  std::string typeName;
  uint8_t typeTag = SymTagNull;
  uint32_t offset = 0;       // byte offset (enumerators: 0)
  uint32_t bitPosition = 0;  // bit-field members only
  uint32_t bitLength = 0;    // 0 when not a bit field
  uint64_t length = 0;       // size of the member's type
  int64_t value = 0;         // enumerators: the value
  bool isBaseClass = false;
  bool isEnumerator = false;
};

// Frame data in the DIA's terms; old FPO records give frame types 0 to 3, new
// frame data (a frame program) is reported as 3, the standard frame.
struct PdbFrame {
  uint32_t rva = 0;
  uint32_t blockLength = 0;
  uint32_t localsLength = 0;
  uint32_t paramsLength = 0;
  uint32_t savedRegsLength = 0;
  uint32_t prologLength = 0;
  uint32_t maxStack = 0;
  uint32_t frameType = 3;
  bool cppExceptions = false;
  bool systemExceptions = false;
  bool functionStart = true;
};

struct PdbLine {
  uint32_t rva = 0;
  uint32_t length = 0;  // bytes up to the next line entry of the block
  uint32_t line = 0;
  uint32_t file = 0;  // index into Files()
};

// A parameter or local of a function, with its frame-relative place.
struct PdbLocal {
  uint32_t procRva = 0;
  std::string name;
  std::string typeName;
  bool isParameter = false;
  int32_t offset = 0;     // from the frame register
  uint16_t reg = 0;       // CodeView register number (0 when unknown)
  bool frameRelative = false;
};

struct PdbIdentity {
  std::array<uint8_t, 16> guid{};  // as stored in the info stream
  uint32_t age = 0;                // the DBI stream's age (the info stream's when there is none)
  uint32_t signature = 0;
};

class PdbFile {
 public:
  // Reads bytes (which must outlive the object). Returns null and sets error
  // (one line) when the file is not a usable PDB.
  static std::unique_ptr<PdbFile> Open(ByteView bytes, std::string& error);
  // Maps path read-only and reads it; the mapping is owned by the object.
  static std::unique_ptr<PdbFile> OpenPath(const std::string& path, std::string& error);
  ~PdbFile();
  PdbFile(const PdbFile&) = delete;
  PdbFile& operator=(const PdbFile&) = delete;

  const PdbIdentity& Identity() const;
  bool Is64Bit() const;  // x64 (or ARM64) machine in the DBI stream

  // Publics, globals and module symbols (functions, data, thunks, labels), in
  // stream order: publics first, then globals, then each module's.
  const std::vector<PdbSymbol>& Symbols() const;
  // The symbols a DIA or symbol-handler client lists: every private symbol, then the
  // publics at addresses no private symbol names (there the public is the same
  // routine or datum under its decorated name).
  std::vector<const PdbSymbol*> DistinctSymbols() const;
  // Members of the type with that TPI index (a forward reference is resolved).
  std::vector<PdbMember> Members(uint32_t typeIndex) const;
  // Type name, tag and size of a TPI index.
  std::string TypeName(uint32_t typeIndex) const;
  uint8_t TypeTag(uint32_t typeIndex) const;
  uint64_t TypeSize(uint32_t typeIndex) const;
  // Whether the type has members that Members() would list.
  bool HasMembers(uint32_t typeIndex) const;

  // Frame data: old FPO records, then new frame data, in stream order.
  const std::vector<PdbFrame>& Frames() const;
  // Line entries sorted by RVA, and the source file names they index.
  const std::vector<PdbLine>& Lines() const;
  const std::vector<std::string>& Files() const;
  // Parameters and locals of every function, by function RVA.
  const std::vector<PdbLocal>& Locals() const;
  // Problems met while reading (a bad record ends its stream's walk, not the file).
  const std::vector<std::string>& Warnings() const;

  // RVA of a section:offset pair (0 when the section is unknown).
  uint32_t SectionOffsetToRva(uint16_t section, uint32_t offset) const;

  struct Impl;

 private:
  explicit PdbFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The program database of a PE image as the DIA's load-for-executable finds it:
// the path its CodeView record stores, then the image's directory; only a file
// whose GUID (or signature) and age match the record is returned. found receives
// the path used; error the last reason a candidate was refused.
std::unique_ptr<PdbFile> OpenPdbForImage(const std::string& imagePath, std::string& found, std::string& error);

// The container check alone, done before LLVM reads anything: "" when the MSF
// superblock, block map and stream directory are consistent with the file,
// else the reason.
std::string CheckMsfContainer(ByteView bytes);

// The symbol-store directory name of a PDB: 32 upper-case hex digits of the GUID
// (first three groups little-endian as stored, as in the registry form) and the age
// in hex without leading zeros ("1A2B...9F1").
std::string SymbolStoreKey(const std::array<uint8_t, 16>& guid, uint32_t age);

}  // namespace platform::pdb
