/*
 * Copies the resource list that the image helper library builds into ResourceRecord values, and
 * resolves an item's data to bytes of the mapped file. TypeRecordOf and FindItemById search that
 * list, in which each item follows the type record it belongs to.
 */
#include "resources/ResourceList.h"

#include <algorithm>

#include "common/Corvane.h"
#include "common/QueryHeap.h"
#include "dumps/ViewNode.h"
#include "image/ImageHeaders.h"
#include "platform/PeFormat.h"

namespace tarvex::resources {

namespace {

// A record with every field zero or null ends the list.
bool IsEndRecord(const CvResourceRecord& r) {
  return r.Type == 0 && r.NameId == 0 && r.Text == nullptr && r.DataRva == 0 && r.DataSize == 0;
}

}  // namespace

std::vector<ResourceRecord> ReadResourceList(const image::InputSource& source) {
  // The library entry point is looked up once by ordinal and kept for later calls.
  static const auto list = CorvaneFn<CvGetResourceListFn>(CvOrdGetResourceList);
  std::vector<ResourceRecord> out;
  const platform::ByteView view = dumps::NodeBytes(source);
  if (view.Empty() || !source.Image) return out;
  common::QueryHeap heap;
  const CvResourceRecord* records = list(view.Base(), heap.Heap(), 0);
  if (!records) return out;
  // The list ends at the end record or at the block's record limit, whichever comes first. Each
  // field, text included, is copied while the heap is still in scope, and a null text becomes
  // empty.
  for (uint32_t i = 0; i < CORVANE_RESOURCE_BLOCK_RECORDS && !IsEndRecord(records[i]); ++i) {
    const CvResourceRecord& r = records[i];
    ResourceRecord c;
    c.type = r.Type;
    c.nameId = r.NameId;
    c.text = r.Text ? r.Text : "";
    c.dataRva = r.DataRva;
    c.dataSize = r.DataSize;
    c.codePage = r.CodePage;
    c.typeRecord = r.Level == 1;
    c.characteristics = r.Characteristics;
    c.timeDateStamp = r.TimeDateStamp;
    c.majorVersion = r.MajorVersion;
    c.minorVersion = r.MinorVersion;
    c.namedEntries = r.NumberOfNamedEntries;
    c.idEntries = r.NumberOfIdEntries;
    out.push_back(std::move(c));
  }
  return out;
}

ResourceBytes LocateResourceBytes(const image::InputSource& source, const ResourceRecord& record) {
  ResourceBytes out;
  const platform::ByteView view = dumps::NodeBytes(source);
  const platform::pe::SectionHeader* section = image::FindSectionOfRva(view, record.dataRva);
  if (!section) {
    out.failure = "ishP is NULL";
    return out;
  }
  // The section spans its virtual size, unless that would run past the file; then the smaller of
  // the virtual and raw sizes applies.
  uint64_t size = platform::Unaligned(section->VirtualSize);
  if (!view.Contains(uint64_t{section->PointerToRawData} + section->VirtualSize, 1))
    size = std::min(platform::Unaligned(section->VirtualSize), platform::Unaligned(section->SizeOfRawData));
  auto off = image::RvaToOffset(view, source.SectionMapped, record.dataRva);
  // The item's offset within the section plus its size must fit that span, and its RVA must map to
  // a file offset.
  if (uint64_t{record.dataRva} - section->VirtualAddress + record.dataSize > size || !off) {
    out.failure = "OffsetToData is invalid";
    return out;
  }
  const platform::ByteView from = view.Sub(*off);
  // The bytes are cut at the end of the file.
  out.bytes = platform::ByteView(from.Base(), std::min<uint64_t>(record.dataSize, from.Size()));
  out.fileOffset = *off;
  return out;
}

// Walks back from the item itself, or from the list's last record when item is past the end, and
// returns the nearest type record. An item that is itself a type record returns itself.
const ResourceRecord* TypeRecordOf(const std::vector<ResourceRecord>& list, size_t item) {
  for (size_t i = std::min(item + 1, list.size()); i-- > 0;)
    if (list[i].typeRecord) return &list[i];
  return nullptr;
}

const ResourceRecord* FindItemById(const std::vector<ResourceRecord>& list, int32_t type, uint32_t id) {
  for (const ResourceRecord& r : list)
    if (!r.typeRecord && r.type == type && r.nameId == id && r.text == std::to_string(id)) return &r;
  return nullptr;
}

}  // namespace tarvex::resources
