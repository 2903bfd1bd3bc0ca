// The detail views of a resource item and of a resource type group: the fields of the
// resource directory that holds them.
#pragma once
#include "dumps/DetailView.h"

namespace tarvex::resources {

dumps::DetailView BuildResourceItemDetail(const image::InputSource& source, const dumps::ViewNode* node,
                                          const dumps::NumberMode& mode);
dumps::DetailView BuildResourceGroupDetail(const image::InputSource& source, const dumps::ViewNode* node,
                                           const dumps::NumberMode& mode);

// The hint of a resource node: for a version block "company, product, file version"
// (the parts it has); empty for any other node.
std::string ResourceNodeHint(const image::InputSource& source, const image::NodeData& node);
// The same summary from a version resource's bytes.
std::string VersionSummary(platform::ByteView version);

}  // namespace tarvex::resources
