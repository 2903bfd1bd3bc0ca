// What the signature texts share with the scope's wrappers.
#pragma once
#include <cstddef>
#include <string>

#include "corvane/Metadata.h"
#include "platform/metadata/ClrImage.h"

namespace corvane::metadata {

// Copies text into a caller buffer of capacity bytes, cut at a UTF-8 character boundary; the length written.
size_t CopyText(const std::string& text, char* out, size_t capacity);

// The import role behind a handle (null when the handle is not one).
const platform::metadata::MetadataImport* ImportOf(const CvMetadataImport* import);

// The name of a TypeDef, TypeRef, ModuleRef, field, method, member reference, parameter, property or event.
bool TokenNameText(const platform::metadata::MetadataImport& im, uint32_t token, std::string& name);

}  // namespace corvane::metadata
