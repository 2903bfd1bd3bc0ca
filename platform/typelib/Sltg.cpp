// The SLTG form of a type library (what the older tools write).
#include "platform/typelib/TypeLib.h"

namespace platform::typelib {

std::optional<TypeLibData> ReadSltgTypeLib(ByteView bytes, std::string* why) {
  (void)bytes;
  if (why) *why = "SLTG type libraries are not read yet";
  return std::nullopt;
}

}  // namespace platform::typelib
