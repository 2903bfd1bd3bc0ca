// Cabinet files as symbol stores keep compressed program databases ("name.pd_"): one
// file in an MS-ZIP or LZX folder, expanded with libmspack over bounds-checked bytes.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ByteView.h"

namespace platform {

// Expands the first file of the cabinet in bytes to destination, through a temporary
// file beside it that is renamed into place only when the whole file came out at
// exactly the length the cabinet claims. A claimed length above maxBytes, output
// beyond the claim, a short or corrupt stream all end in a reason (one line) and
// leave no file behind. Returns "" on success.
std::string ExpandCabinet(ByteView bytes, const std::string& destination, uint64_t maxBytes);

// Whether bytes start like a cabinet ("MSCF").
bool IsCabinet(ByteView bytes);

}  // namespace platform
