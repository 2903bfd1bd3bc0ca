/*
 * Lists the resources embedded in an assembly's manifest as structure-tree nodes, and finds the
 * bytes that a method, field or resource definition covers in the image. Both entry points open a
 * metadata scope through MetadataScopeGuard before asking the metadata engine. Both also share
 * EmbeddedResources, which keeps only runs whose length word and data fit in both the resource
 * directory and the file.
 */
#include "dotnet/DotNetResources.h"

#include <cstdio>
#include <vector>

#include "common/Corvane.h"
#include "corvane/Metadata.h"
#include "dotnet/MetadataScopeGuard.h"
#include "image/ImageTree.h"
#include "platform/metadata/ClrImage.h"
#include "platform/metadata/MethodBody.h"

namespace tarvex::dotnet {
namespace {

using image::MakeNodeData;
using image::TreeNode;

// The node of the image's own resources, under which the managed ones are listed.
TreeNode* ResourcesNode(image::ImageTree& t, TreeNode* parent) {
  // Only direct children of parent are searched, or the tree's top level when parent is null; the
  // first resources node wins, and nullptr makes the caller hang the group on parent itself.
  const size_t n = parent ? parent->ChildCount() : t.Tree().TopLevelCount();
  for (size_t i = 0; i < n; ++i) {
    TreeNode* child = parent ? parent->Child(i) : t.Tree().TopLevel(i);
    if (child->Data.NodeType == image::NodeResources) return child;
  }
  return nullptr;
}

struct Embedded {
  uint32_t token = 0;
  std::string name;
  uint32_t rva = 0, size = 0;  // the data after the length word
};

// The resources stored in this file (implementation 0) whose length word and data lie
// inside the runtime header's resource directory and the file.
std::vector<Embedded> EmbeddedResources(const platform::metadata::ClrImage& clr) {
  std::vector<Embedded> found;
  auto* as = CorvaneFn<CvGetAssemblyImportFn>(CvOrdGetAssemblyImport)();
  // One call with room for 0x10000 tokens; unlike the tree's enumerations, this array is never
  // grown.
  std::vector<uint32_t> tokens(0x10000);
  uint32_t n = CorvaneFn<CvEnumAsmFn>(CvOrdEnumManifestResources)(as, tokens.data(), static_cast<uint32_t>(tokens.size()));
  for (uint32_t i = 0; i < n; ++i) {
    Embedded e{tokens[i], {}, 0, 0};
    char name[CV_MD_NAME_SIZE];
    uint32_t implementation = 0, offset = 0, flags = 0;
    // Failed reads are skipped, and so are resources with a nonzero implementation, which lie
    // outside this file.
    if (CorvaneFn<CvGetManifestResourcePropsFn>(CvOrdGetManifestResourceProps)(as, e.token, name, &implementation,
                                                                                &offset, &flags) != 0 ||
        implementation != 0)
      continue;
    // Computed in 64 bits so an offset near the top of the range cannot wrap; with a 0x100-byte
    // directory, offset 0xFE gives 0x102 and is skipped, because the length word would overrun it.
    const uint64_t at = uint64_t{offset} + 4;
    if (at > clr.clr.resourcesSize) continue;
    platform::ByteView run = clr.AtRva(static_cast<uint32_t>(clr.clr.resourcesRva + offset));
    // An unreadable length word reads as 0xFFFFFFFF, which then fails the size check below.
    const uint32_t length = run.ReadOr<uint32_t>(0, 0xFFFFFFFFu);
    // Both bounds apply: the data must lie in the bytes the view holds and in the directory, so
    // offset 0x10 with length 0x20 needs a directory of at least 0x34 bytes.
    if (uint64_t{length} + 4 > run.Size() || at + length > clr.clr.resourcesSize) continue;
    e.name = name;
    e.rva = clr.clr.resourcesRva + offset + 4;
    e.size = length;
    found.push_back(std::move(e));
  }
  return found;
}

}  // namespace

void InstallDotNetResources(image::ImageTree& tree) {
  tree.Extensions().addDotNetResources = [](image::ImageTree& t, TreeNode* parent) {
    auto clr = platform::metadata::FindClrImage(t.Source().FileView());
    if (!clr || !clr->clr.resourcesRva || !clr->clr.resourcesSize) return;
    MetadataScopeGuard scope(t.Source().FileName);
    if (!scope.Open()) return;
    std::vector<Embedded> resources = EmbeddedResources(*clr);
    if (resources.empty()) return;
    TreeNode* resourcesNode = ResourcesNode(t, parent);
    TreeNode* group =
        t.Tree().Add(resourcesNode ? resourcesNode : parent, ".NET Resources", MakeNodeData(image::NodeDotNetGroup));
    for (const Embedded& e : resources) {
      char text[CV_MD_NAME_SIZE + 64];
      std::snprintf(text, sizeof text, "%s (%8.8x) ManifestResource - %u byte(s)", e.name.c_str(), e.token, e.size);
      t.Tree().Add(group, text,
                   MakeNodeData(image::NodeDotNetItem, image::ViewDetail | image::ViewDump, 0, e.token, e.size));
    }
  };
}

DefinitionBytes DefinitionRegion(const std::string& path, platform::ByteView file, uint32_t token) {
  DefinitionBytes d;
  auto clr = platform::metadata::FindClrImage(file);
  MetadataScopeGuard scope(path);
  if (!clr || !scope.Open()) {
    d.failure = "Unable to load metadata.  Exiting.";
    return d;
  }
  auto* im = CorvaneFn<CvGetMetadataImportFn>(CvOrdGetMetadataImport)();
  // The token's top byte picks its table: 0x06 method definitions, 0x04 fields, 0x28 manifest
  // resources; any other table gets the no-RVA failure.
  switch (token >> 24) {
    case 0x06: {
      uint32_t rva = 0, implFlags = 0;
      if (CorvaneFn<CvGetMethodPropsFn>(CvOrdGetMethodProps)(im, token, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                             &rva, &implFlags) != 0) {
        d.failure = "GetMethodProperties failed.  Exiting.";
        return d;
      }
      if (rva == 0) {
        d.failure = "RVA = 0.  Exiting.";
        return d;
      }
      d.rva = rva;
      platform::metadata::MethodBody body;
      // Native and unmanaged bodies have no header to measure them by.
      if ((implFlags & 7) == 0 && platform::metadata::ReadMethodBody(clr->AtRva(rva), rva, body))
        d.size = uint64_t{body.headerSize} + body.codeSize;
      return d;
    }
    case 0x04: {
      uint32_t rva = 0, implFlags = 0;
      if (CorvaneFn<CvGetRvaFn>(CvOrdGetRva)(im, token, &rva, &implFlags) != 0) {
        d.failure = "GetRVA failed.  Exiting.";
        return d;
      }
      if (rva == 0) {
        d.failure = "RVA = 0.  Exiting.";
        return d;
      }
      // Fields get only a start, and size stays 0.
      d.rva = rva;
      return d;
    }
    case 0x28:
      for (const Embedded& e : EmbeddedResources(*clr)) {
        if (e.token != token) continue;
        // Moved back over the length word so that the dump covers it: data at 0x2014 with 0x20
        // bytes becomes 0x2010 with 0x24.
        d.rva = e.rva - 4;
        d.size = uint64_t{e.size} + 4;
        return d;
      }
      // Resources that are not embedded, or that fail the bounds checks, report the same text as a
      // missing RVA.
      d.failure = "RVA = 0.  Exiting.";
      return d;
    default:
      d.failure = "RVA = 0.  Exiting.";
      return d;
  }
}

}  // namespace tarvex::dotnet
