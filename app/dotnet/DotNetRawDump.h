// The raw metadata dump: the metadata root of the file itself, walked without the
// metadata engine, listing every header field, heap entry and table row.
#pragma once
#include <string>
#include <vector>

#include "common/NumberFormats.h"
#include "platform/ByteView.h"

namespace tarvex::dotnet {

// The dump of the metadata that the CLR header of a file-laid-out PE image points at.
// An image without one gives a single line saying so; metadata that lies is listed up to
// the lie and ends with a line naming it.
std::vector<std::string> BuildRawMetadataDump(platform::ByteView file, const common::NumberFormats& formats);
// The same from the metadata root itself.
std::vector<std::string> BuildRawMetadataDumpOfRoot(platform::ByteView metadata, const common::NumberFormats& formats);

}  // namespace tarvex::dotnet
