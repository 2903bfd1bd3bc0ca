/*
 * Walks a library archive's members from the signature onward, using each header's decimal size to
 * place the next header at an even offset. Every member is classified by its name field and, for
 * ordinary members, by its first data bytes, which tell import headers, objects and big objects
 * apart. The walk stops at the first malformed header or overrunning member and records why in the
 * layout.
 */
#include "coff/Archive.h"

#include <cstring>

namespace tarvex::coff {

namespace {

// Class id of a big-object header: {D1BAA1C7-BAEE-4BA9-AF20-FAF66AA4DCB8}.
constexpr uint8_t kBigObjClassId[16] = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                        0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};

// The last two bytes of the 60-byte header must be the end marker; a header cut off by the file's
// end fails here.
bool HasEndMarker(platform::ByteView view, uint64_t header) {
  const uint8_t* p = view.Ptr(header + kMemberHeaderSize - 2, 2);
  return p && p[0] == '`' && p[1] == '\n';
}

}  // namespace

bool HasArchiveSignature(platform::ByteView view) {
  const uint8_t* p = view.Ptr(0, kArchiveSignatureSize);
  return p && std::memcmp(p, "!<arch>\n", kArchiveSignatureSize) == 0;
}

std::optional<uint64_t> MemberSizeAt(platform::ByteView view, uint64_t header) {
  const uint8_t* p = view.Ptr(header, kMemberHeaderSize);
  if (!p) return std::nullopt;
  uint64_t size = 0;
  int digits = 0;
  // Reads the Size field (header bytes 48 to 57) up to the first non-digit, so "1234" padded with
  // spaces gives 1234.
  for (int i = 48; i < 58 && p[i] >= '0' && p[i] <= '9'; ++i, ++digits) size = size * 10 + (p[i] - '0');
  if (digits == 0) return std::nullopt;
  return size;
}

bool IsBigObjData(platform::ByteView view, uint64_t data) {
  uint16_t sig1 = 1, sig2 = 0, version = 0;
  const uint8_t* id = view.Ptr(data + 12, 16);
  // A big object shares the import header's first two words, so it is told apart by its version of
  // at least 2 plus the 16-byte class id at offset 12.
  return view.Read(data, sig1) && view.Read(data + 2, sig2) && view.Read(data + 4, version) && sig1 == 0 &&
         sig2 == 0xFFFF && version >= 2 && id && std::memcmp(id, kBigObjClassId, 16) == 0;
}

bool IsShortImportData(platform::ByteView view, uint64_t data) {
  uint16_t sig1 = 1, sig2 = 0;
  return view.Read(data, sig1) && view.Read(data + 2, sig2) && sig1 == 0 && sig2 == 0xFFFF &&
         !IsBigObjData(view, data);
}

ArchiveLayout ReadArchive(platform::ByteView view) {
  ArchiveLayout layout;
  if (!HasArchiveSignature(view)) {
    layout.problem = "no archive signature";
    return layout;
  }
  int linkers = 0;
  for (uint64_t header = kArchiveSignatureSize; header < view.Size();) {
    if (!view.Contains(header, kMemberHeaderSize)) {
      layout.problem = "the file ends inside a member header";
      break;
    }
    auto size = MemberSizeAt(view, header);
    if (!size || !HasEndMarker(view, header)) {
      layout.problem = "a member header without size or end marker";
      break;
    }
    ArchiveMember m;
    m.header = header;
    m.size = *size;
    const uint8_t* name = view.Ptr(header, 16);
    // The name pointer is not checked for null because the full header was already found inside
    // the view above.
    if (name[0] == '/' && name[1] == ' ') {
      // The first "/ " member is the first linker member; every later one counts as a second
      // linker member.
      m.kind = linkers++ == 0 ? MemberKind::FirstLinker : MemberKind::SecondLinker;
    } else if (name[0] == '/' && name[1] == '/') {
      m.kind = MemberKind::Longnames;
    } else if (name[0] == '/' && !(name[1] >= '0' && name[1] <= '9')) {
      m.kind = MemberKind::OtherTable;
    } else {
      m.kind = IsShortImportData(view, m.Data()) ? MemberKind::Short : MemberKind::Long;
    }
    // The member is recorded before its data is bounds-checked, so a member truncated by the
    // file's end still appears in the list with the problem set.
    layout.members.push_back(m);
    if (!view.Contains(m.Data(), m.size)) {
      layout.problem = "a member's size runs past the end of the file";
      break;
    }
    // Total() adds the odd-size padding byte, so the next header starts at an even offset.
    header += m.Total();
  }
  return layout;
}

}  // namespace tarvex::coff
