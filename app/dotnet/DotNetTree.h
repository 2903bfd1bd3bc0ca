// The .NET branch of the structure tree: ".NET MetaData" with its placeholder while the
// image tree is built, and the token categories read through the metadata engine when it
// is first expanded.
#pragma once

namespace tarvex::image {
class ImageTree;
}

namespace tarvex::dotnet {

// Plugs the branch into the tree's build order (addDotNetNode, fillDotNet).
void InstallDotNet(image::ImageTree& tree);

}  // namespace tarvex::dotnet
