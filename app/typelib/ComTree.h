// The "COM Interface(s)" branch of an image's tree (built only with ShowCOM): the
// interfaces that the image's own type library (its first TYPELIB resource) declares,
// each with its methods.
#pragma once
#include <optional>

#include "image/ImageTree.h"
#include "platform/ByteView.h"

namespace tarvex::typelib {

// Sets the image tree's COM hook.
void InstallComSubtree(image::ImageTree& tree);

// Adds the branch under parent; null when the image has no readable type library.
image::TreeNode* AddComInterfaces(image::ImageTree& tree, image::TreeNode* parent);

// The data of the image's first TYPELIB resource (nullopt when there is none).
std::optional<platform::ByteView> FirstTypeLibResource(const image::InputSource& source);

}  // namespace tarvex::typelib
