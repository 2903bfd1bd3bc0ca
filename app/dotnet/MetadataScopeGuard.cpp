/*
 * Opens the engine's scope on a path, and closes it when the guard is destroyed, but only if the
 * open call returned 1.
 */
#include "dotnet/MetadataScopeGuard.h"

#include "common/Corvane.h"
#include "corvane/Metadata.h"

namespace tarvex::dotnet {

MetadataScopeGuard::MetadataScopeGuard(const std::string& path)
    : open_(CorvaneFn<CvOpenMetadataScopeFn>(CvOrdOpenMetadataScope)(path.c_str()) == 1) {}

MetadataScopeGuard::~MetadataScopeGuard() {
  if (open_) CorvaneFn<CvCloseMetadataScopeFn>(CvOrdCloseMetadataScope)();
}

}  // namespace tarvex::dotnet
