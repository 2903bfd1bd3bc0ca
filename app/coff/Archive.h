// The members of a library archive ("!<arch>\n"): found by walking the member
// headers, each placed by the size of the one before, with every read bounded by
// the file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteView.h"

namespace tarvex::coff {

constexpr uint64_t kArchiveSignatureSize = 8;
constexpr uint64_t kMemberHeaderSize = 60;

enum class MemberKind : uint8_t {
  FirstLinker,   // the first "/" member
  SecondLinker,  // the second "/" member of the Microsoft layout
  Longnames,     // "//"
  OtherTable,    // another "/..." table ("/SYM64/", "/<ECSYMBOLS>/")
  Short,         // an import header (0, 0xFFFF, version 0)
  Long,          // an object, also a big object (0, 0xFFFF, version 2 and its class id)
};

struct ArchiveMember {
  MemberKind kind = MemberKind::Long;
  uint64_t header = 0;  // offset of the 60-byte header in the file
  uint64_t size = 0;    // the decimal Size field
  // Header plus size rounded up to even; may reach past the file's end.
  uint64_t Total() const { return kMemberHeaderSize + size + (size & 1); }
  uint64_t Data() const { return header + kMemberHeaderSize; }
};

struct ArchiveLayout {
  std::vector<ArchiveMember> members;  // in file order
  // Empty when the walk reached the end of the file; otherwise why it stopped.
  std::string problem;
};

bool HasArchiveSignature(platform::ByteView view);

// The decimal Size field of the member header at header (nullopt when the header is
// not wholly inside the view or its size holds no digit).
std::optional<uint64_t> MemberSizeAt(platform::ByteView view, uint64_t header);

// Whether the member data at data begins as an import header (short member), as
// opposed to an object or a big object.
bool IsShortImportData(platform::ByteView view, uint64_t data);
// Whether the data at data is a big-object COFF header.
bool IsBigObjData(platform::ByteView view, uint64_t data);

// Walks the members of the archive in view.
ArchiveLayout ReadArchive(platform::ByteView view);

}  // namespace tarvex::coff
