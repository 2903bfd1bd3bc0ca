// The resource list of the open image, as the image helper library builds it, copied
// out of the library's heap, and the bytes of one item.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/InputSource.h"
#include "platform/ByteView.h"

namespace tarvex::resources {

// Resource type ids the views treat alike.
enum ResourceTypeId : int32_t {
  RtCursor = 1,
  RtBitmap = 2,
  RtIcon = 3,
  RtMenu = 4,
  RtDialog = 5,
  RtString = 6,
  RtGroupCursor = 12,
  RtGroupIcon = 14,
  RtVersion = 16,
  RtAniCursor = 21,
  RtAniIcon = 22,
  RtManifest = 24,
};

struct ResourceRecord {
  int32_t type = 0;  // -1 for a named type
  uint32_t nameId = 0;
  std::string text;
  uint32_t dataRva = 0, dataSize = 0, codePage = 0;
  bool typeRecord = false;  // level 1
  uint32_t characteristics = 0, timeDateStamp = 0;
  uint16_t majorVersion = 0, minorVersion = 0, namedEntries = 0, idEntries = 0;
};

// The records in the library's order (the tree's NodeHelper indexes them); empty when
// the image has no resources.
std::vector<ResourceRecord> ReadResourceList(const image::InputSource& source);

// The data of an item: the bytes of its Size inside the section that holds it, cut at
// the end of the file. On failure the reason of the views ("ishP is NULL",
// "OffsetToData is invalid").
struct ResourceBytes {
  platform::ByteView bytes;
  uint64_t fileOffset = 0;
  const char* failure = nullptr;
};
ResourceBytes LocateResourceBytes(const image::InputSource& source, const ResourceRecord& record);

// The type record an item belongs to (the last one before it); null when none.
const ResourceRecord* TypeRecordOf(const std::vector<ResourceRecord>& list, size_t item);

// The first item of a type whose numeric name is id (icons and cursors of a group).
const ResourceRecord* FindItemById(const std::vector<ResourceRecord>& list, int32_t type, uint32_t id);

}  // namespace tarvex::resources
