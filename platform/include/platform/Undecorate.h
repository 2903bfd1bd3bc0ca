// Name undecoration: the symbol handler's UnDecorateSymbolName role for MSVC names,
// over LLVM's Microsoft demangler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The undecoration flags the program passes (the symbol handler's values).
enum UndecorateFlag : uint32_t {
  kUndecorateComplete = 0x0000,
  kUndecorate32BitDecode = 0x0800,  // the full declaration, as the complete form
  kUndecorateNameOnly = 0x1000,     // the qualified name alone: "Foo::bar"
};

// The undecorated text of an MSVC-decorated name ("?..."), cut to bufferSize - 1
// characters as the caller's buffer would cut it; nullopt when the name cannot be
// undecorated or the buffer has no room. Flags other than the two above are
// treated as the complete form.
std::optional<std::string> UndecorateName(std::string_view decorated, uint32_t flags, size_t bufferSize);

// Whether undecoration is available in this build (LLVM's demangler was found).
bool UndecorationAvailable();

}  // namespace platform
