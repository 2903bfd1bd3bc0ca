// The managed side of an image's resources and definitions: the ".NET Resources" group
// of the structure tree (one node per resource embedded in the assembly) and the bytes a
// memory dump of a method, field or resource node covers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ByteView.h"

namespace tarvex::image {
class ImageTree;
}

namespace tarvex::dotnet {

// Plugs the resource pass into the tree's build order (addDotNetResources).
void InstallDotNetResources(image::ImageTree& tree);

// Where a definition's bytes lie in the image: a method's body (its header and code, or
// no size for a body without IL), a field's initial data, an embedded resource (its length
// word and data). failure holds the status text when they cannot be found.
struct DefinitionBytes {
  std::optional<uint32_t> rva;
  uint64_t size = 0;
  std::string failure;
};
DefinitionBytes DefinitionRegion(const std::string& path, platform::ByteView file, uint32_t token);

}  // namespace tarvex::dotnet
