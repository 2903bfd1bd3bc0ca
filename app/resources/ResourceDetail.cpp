/*
 * Builds the detail views of resource items and type groups, and the one-line hint shown for
 * version resources. Both builders check the node, re-read the resource list, pick the record by
 * the node's NodeHelper index through RecordOf and add the directory fields. The item view also
 * adds OffsetToData, SizeOfResource and CodePage. VersionSummary walks the version block tree in a
 * resource's bytes, and ResourceNodeHint locates those bytes for version items only.
 */
#include "resources/ResourceDetail.h"

#include "dumps/ResourceData.h"
#include "resources/ResourceList.h"

namespace tarvex::resources {

namespace {

using dumps::DetailView;
using dumps::detail::CheckNode;
using dumps::detail::Failure;

// The directory fields every resource detail view shows.
void AddDirectoryFields(DetailView& v, const ResourceRecord& r, const dumps::NumberMode& mode) {
  v.Add("Characteristics:", "Characteristics: ", mode.Mode8(r.characteristics));
  v.Add("TimeDateStamp:", "TimeDateStamp: ", dumps::detail::StampText(mode.formats, r.timeDateStamp));
  v.Add("MajorVersion:", "MajorVersion: ", mode.Mode4(r.majorVersion));
  v.Add("MinorVersion:", "MinorVersion: ", mode.Mode4(r.minorVersion));
  v.Add("NamedEntries:", "NamedEntries: ", mode.Mode4(r.namedEntries));
  v.Add("IDEntries:", "IDEntries: ", mode.Mode4(r.idEntries));
}

// The record behind a node of the expected type, or the view's failure.
const ResourceRecord* RecordOf(const std::vector<ResourceRecord>& list, const dumps::ViewNode* node, const char* form,
                               bool typeRecord, DetailView& v) {
  // An empty list fails as "Count = 0"; an index past the end, or a record whose typeRecord
  // differs from the one asked for, fails as "p is NULL". node->data is read unchecked, so both
  // builders call this only after CheckNode passed. The result points into list, which must
  // outlive its use.
  if (list.empty()) {
    v.failure = Failure(form, "Count = 0");
    return nullptr;
  }
  const uint64_t index = node->data->NodeHelper;
  if (index >= list.size() || list[index].typeRecord != typeRecord) {
    v.failure = Failure(form, "p is NULL");
    return nullptr;
  }
  return &list[index];
}

}  // namespace

DetailView BuildResourceItemDetail(const image::InputSource& source, const dumps::ViewNode* node,
                                   const dumps::NumberMode& mode) {
  constexpr const char* kForm = "ResourceItemDetailForm";
  DetailView v;
  v.failure = CheckNode(node, kForm, image::NodeResourceItem);
  if (!v.Ok()) return v;
  const auto list = ReadResourceList(source);
  const ResourceRecord* r = RecordOf(list, node, kForm, false, v);
  if (!r) return v;
  // With no type record found, the caption leaves the type's text out.
  const ResourceRecord* type = TypeRecordOf(list, static_cast<size_t>(node->data->NodeHelper));
  v.caption = "Resource " + (type ? type->text : std::string()) + " Item Details for " + node->text;
  AddDirectoryFields(v, *r, mode);
  v.Add("OffsetToData:", "OffsetToData: ", mode.Mode8(r->dataRva));
  v.Add("SizeOfResource:", "SizeOfResource: ", mode.Mode8(r->dataSize));
  v.Add("CodePage:", "CodePage: ", mode.Mode8(r->codePage));
  return v;
}

DetailView BuildResourceGroupDetail(const image::InputSource& source, const dumps::ViewNode* node,
                                    const dumps::NumberMode& mode) {
  constexpr const char* kForm = "ResourceGroupDetailForm";
  DetailView v;
  v.failure = CheckNode(node, kForm, image::NodeResourceGroup);
  if (!v.Ok()) return v;
  const auto list = ReadResourceList(source);
  const ResourceRecord* r = RecordOf(list, node, kForm, true, v);
  if (!r) return v;
  v.caption = "Resource Group Details for " + node->text;
  AddDirectoryFields(v, *r, mode);
  return v;
}

std::string VersionSummary(platform::ByteView data) {
  auto root = dumps::ReadVersionBlock(data, 0);
  if (!root) return {};
  std::string company, product, fileVersion;
  // The first string table that names them; the fixed part's version when none does.
  for (uint64_t at = root->children; at < root->end;) {
    auto block = dumps::ReadVersionBlock(data, at);
    if (!block) break;
    if (block->key == "StringFileInfo")
      for (uint64_t t = block->children; t < block->end;) {
        auto table = dumps::ReadVersionBlock(data, t);
        if (!table) break;
        for (uint64_t e = table->children; e < table->end;) {
          auto entry = dumps::ReadVersionBlock(data, e);
          if (!entry) break;
          std::string* slot = entry->key == "CompanyName"   ? &company
                              : entry->key == "ProductName" ? &product
                              : entry->key == "FileVersion" ? &fileVersion
                                                            : nullptr;
          // Only the first value found for each key is kept, even if later string tables name it
          // again.
          if (slot && slot->empty()) *slot = dumps::VersionStringValue(data, *entry);
          // Blocks start on 4-byte boundaries, so the next sibling lies at the end rounded up: a
          // block at 0x20 of length 0x1E ends at 0x3E, and the next one starts at 0x40.
          e = (entry->start + entry->length + 3) & ~uint64_t{3};
        }
        t = (table->start + table->length + 3) & ~uint64_t{3};
      }
    at = (block->start + block->length + 3) & ~uint64_t{3};
  }
  if (fileVersion.empty() && root->valueLength >= 16) {
    const uint32_t ms = data.ReadOr<uint32_t>(root->value + 8, 0), ls = data.ReadOr<uint32_t>(root->value + 12, 0);
    if (data.ReadOr<uint32_t>(root->value, 0) == 0xFEEF04BD)
      fileVersion = std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) +
                    "." + std::to_string(ls & 0xFFFF);
  }
  std::string hint;
  // Empty parts are skipped, so company "A", no product and version "1.2" give "A, 1.2".
  for (const std::string* part : {&company, &product, &fileVersion}) {
    if (part->empty()) continue;
    if (!hint.empty()) hint += ", ";
    hint += *part;
  }
  return hint;
}

std::string ResourceNodeHint(const image::InputSource& source, const image::NodeData& node) {
  // Only resource items whose structure is a version block get a hint; an out-of-range index or a
  // failed byte lookup gives an empty one.
  if (node.NodeType != image::NodeResourceItem || node.StructureType != image::StructResVersion) return {};
  const auto list = ReadResourceList(source);
  if (node.NodeHelper >= list.size()) return {};
  ResourceBytes bytes = LocateResourceBytes(source, list[node.NodeHelper]);
  return bytes.failure ? std::string() : VersionSummary(bytes.bytes);
}

}  // namespace tarvex::resources
