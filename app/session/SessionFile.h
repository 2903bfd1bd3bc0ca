// The session file (*.TXS): fixed records of 300 bytes, little-endian and zero-filled.
// Record 0 is the header, records 1 to N the items. Files are exchanged between
// installations, so the layout below is kept byte for byte.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteView.h"

namespace tarvex::session {

constexpr size_t kRecordSize = 300;
constexpr size_t kPathMax = 260;  // header offset 40, with its NUL
constexpr size_t kTextMax = 256;  // item offset 44, with its NUL
constexpr uint8_t kCurrentVersion = 4;

using Record = std::array<uint8_t, kRecordSize>;

enum ItemKind : uint8_t {
  KindFileHeader = 0,
  KindOptionalHeader = 1,
  KindSectionHeader = 2,
  KindExportFunction = 3,
  KindDebugEntry = 4,
  KindResourceGroup = 5,
  KindResourceItem = 6,
  KindMemoryDump = 7,
  KindDisassembly = 8,
  KindStructure = 9,
  KindImportFunction = 10,
  KindDosHeader = 11,
  KindPicture = 12,
  KindOdl = 13,
  KindSeparateDebugHeader = 14,
  KindText = 15,
  KindAnalyze = 17,
  KindScratchPad = 18,
  KindRemark = 19,
  KindIlDisassembly = 20,
  KindDotNetMetadata = 21,
  KindFavorite = 22,
  KindChainsLinks = 23,
  KindRenamedVariable = 24,
  KindSubroutines = 25,
  KindModuleOrder = 26,
};

// The kind's name ("Remark", "Disassembly"...), or null for a kind that does not exist.
const char* KindName(uint8_t kind);
// Whether the kind stores a tree node index at offset 4.
bool IsNodeKind(uint8_t kind);

// The header as stored, field by field, and what the reader makes of it.
struct SessionHeader {
  uint8_t marker = 1;
  uint8_t version = kCurrentVersion;
  uint32_t creationTime = 0;  // milliseconds since midnight
  uint32_t creationDate = 0;  // days since 1 January of year 1, plus one
  uint32_t itemCount = 0;     // N
  uint32_t oldLoadAddress = 1;  // offset 16: the load address of versions 2 and 3 (1: none)
  uint32_t timeDateStamp = 0;   // offset 20 (versions 3 and later; 2: none)
  uint32_t loadAddressLow = 0, loadAddressHigh = 0;
  uint32_t constant32 = 5, constant36 = 6;
  std::string inputPath;

  // N = 0 in effect: a marker of 0 or above 127, or marker 1 with a version above 127.
  bool UnknownVersion() const;
  // The load address as the version stores it; 0 when none.
  uint64_t LoadAddress() const;
  // The image's TimeDateStamp; nullopt for versions before 3.
  std::optional<uint32_t> TimeDateStamp() const;
};

// An item as stored. The reader keeps every field so that a record read and written
// again comes out the same.
struct SessionItem {
  uint8_t kind = 0;          // offset 0 (the low 7 bits count)
  int32_t value = 0;         // offset 4: node index or window value
  int32_t firstLine = 0;     // offset 8
  uint32_t oldAddress = 0;   // offset 12: the older layout's address
  uint32_t flag = 0;         // offset 16
  int32_t extra = 0;         // offset 20
  uint32_t offset = 0;       // offset 24: offset or token
  uint32_t addressLow = 0, addressHigh = 0;  // offsets 32, 36
  uint32_t constant40 = 5;
  std::string text;

  uint8_t Kind() const { return kind & 0x7F; }
  // The pair at 32 and 36, or for the older layout (the pair 4, 5) the value at 12.
  uint64_t Address() const;
  void SetAddress(uint64_t address);
};

Record EncodeHeader(const SessionHeader& header);
Record EncodeItem(const SessionItem& item);
// Decoding never fails on its own bytes; problems found go to *problem (empty when none).
SessionHeader DecodeHeader(const uint8_t* record, std::string* problem);
SessionItem DecodeItem(const uint8_t* record, std::string* problem);

struct SessionContents {
  bool found = false;       // the file could be read
  bool headerRead = false;  // it holds a whole header record
  SessionHeader header;
  std::vector<SessionItem> items;  // the valid item records, in file order
  std::vector<uint64_t> records;   // the record number of each of items
  uint32_t declaredItems = 0;      // N as read (0 for an unknown version)
  // One line for each record that was not taken, and for items the count promised
  // but the file does not hold.
  std::vector<std::string> problems;
};

// Reads a session from its bytes. Time and memory follow the size of the bytes, not
// the count the header claims.
SessionContents ParseSession(platform::ByteView bytes);
SessionContents ReadSessionFile(const std::string& path);

// Writes header (its item count set from items) and items through a temporary file
// and a rename. Returns an empty string or the reason it failed.
std::string WriteSessionFile(const std::string& path, SessionHeader header, const std::vector<SessionItem>& items);

// The creation time and date fields for a moment (seconds since 1970, local time).
void StampCreation(SessionHeader& header, int64_t unixSeconds);
// "YYYY-MM-DD HH:MM:SS" of the creation fields.
std::string CreationText(const SessionHeader& header);

// The header and each item as text lines, for `tarvex session`.
std::vector<std::string> DescribeHeader(const SessionHeader& header);
std::string DescribeItem(size_t record, const SessionItem& item);

}  // namespace tarvex::session
