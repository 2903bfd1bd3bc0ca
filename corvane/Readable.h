// What the library may read. The published routines take a bare image pointer; the
// caller declares the ranges it has mapped, and a pointer is readable only inside one.
#pragma once
#include "platform/ByteView.h"

namespace corvane {

// The bytes from p to the end of the declared range that holds p (empty when none).
platform::ByteView ReadableFrom(const void* p);

}  // namespace corvane
