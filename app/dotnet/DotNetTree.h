// The .NET branch of the structure tree: ".NET MetaData" with its placeholder while the
// image tree is built, and the token categories read through the metadata engine when it
// is first expanded.
#pragma once
#include <cstdint>

namespace tarvex::image {
class ImageTree;
}

namespace tarvex::dotnet {

// Plugs the branch into the tree's build order (addDotNetNode, fillDotNet), with the
// resource pass (addDotNetResources).
void InstallDotNet(image::ImageTree& tree);

// The views an item node offers by its token's table: every item its details, method
// definitions their IL listing and a dump of the body, fields a dump of their data.
uint16_t ItemViews(uint32_t token);

}  // namespace tarvex::dotnet
