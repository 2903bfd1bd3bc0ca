// The Visual Basic image test (the listing names it; the tree's VB callbacks use it).
#pragma once
#include "image/ImageHeaders.h"

namespace tarvex::image {

// True when one of the image's import descriptors names MSVBVM50.DLL or MSVBVM60.DLL.
bool IsVisualBasicImage(ByteView image);

}  // namespace tarvex::image
