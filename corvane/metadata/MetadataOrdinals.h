#pragma once
#include "corvane/corvane.h"

namespace corvane::metadata {
// Fills the metadata engine's ordinals of the table.
void AddMetadataOrdinals(CvAnyFn* slots);
}  // namespace corvane::metadata
