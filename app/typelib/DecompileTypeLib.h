// A type library rendered as ODL (Object Description Language) text, through the
// loader role's ITypeLib and ITypeInfo calls.
#pragma once
#include <string>
#include <vector>

#include "platform/ByteView.h"
#include "platform/typelib/TypeLib.h"

namespace tarvex::typelib {

// The name the first line credits.
inline constexpr const char* kGeneratorName = " Tarvex Professional";

enum class RenderStatus { Done, LoadFailed, QueryFailed, DecompileFailed };

// The error box text of a failed render ("" for Done).
const char* RenderFailureText(RenderStatus status);

// Renders the library that bytes hold (a .tlb file, or the data of a TYPELIB
// resource), loaded from path, appending its lines.
RenderStatus Render(const std::string& generatorName, const std::string& path, platform::ByteView bytes,
                    std::vector<std::string>& lines);

// Renders an already loaded library (its registered path is where it was loaded from).
RenderStatus RenderLibrary(const std::string& generatorName, const platform::typelib::ITypeLib& lib,
                           std::vector<std::string>& lines);

// The text of a type as ODL writes it ("BSTR*", "SAFEARRAY(long)", a referenced type's name).
std::string TypeText(const platform::typelib::ITypeInfo& info, const platform::typelib::TypeDesc& type);

}  // namespace tarvex::typelib
