// The metadata engine's rows of the ordinal table (100-203 and 300).
#include "metadata/MetadataOrdinals.h"

#include "metadata/MetadataExports.h"

namespace corvane::metadata {
namespace {
// Casts any function pointer to the single slot type CvAnyFn, so differently typed exports can
// share one array. Whoever calls a slot must cast it back to the export's exact signature first,
// because calling through a mismatched function type is undefined behaviour.
template <typename F>
CvAnyFn Entry(F f) {
  return reinterpret_cast<CvAnyFn>(f);
}
}  // namespace

// Writes one entry per ordinal constant and touches no other slot, so slots must already be large
// enough for the highest ordinal index used here. Nothing here checks bounds. Running it twice
// just stores the same pointers again. Slots it does not name keep whatever the caller put there.
void AddMetadataOrdinals(CvAnyFn* slots) {
  // The Cv...Text entries come first. They are grouped apart from the scope wrappers below, which
  // need an open scope and a handle.
  slots[CvOrdTypeDefFlagsText] = Entry(&CvTypeDefFlagsText);
  slots[CvOrdAssemblyFlagsText] = Entry(&CvAssemblyFlagsText);
  slots[CvOrdEventFlagsText] = Entry(&CvEventFlagsText);
  slots[CvOrdFieldFlagsText] = Entry(&CvFieldFlagsText);
  slots[CvOrdFileFlagsText] = Entry(&CvFileFlagsText);
  slots[CvOrdManifestResourceFlagsText] = Entry(&CvManifestResourceFlagsText);
  slots[CvOrdMethodFlagsText] = Entry(&CvMethodFlagsText);
  slots[CvOrdMethodImplFlagsText] = Entry(&CvMethodImplFlagsText);
  slots[CvOrdMethodSemanticsText] = Entry(&CvMethodSemanticsText);
  slots[CvOrdParamFlagsText] = Entry(&CvParamFlagsText);
  slots[CvOrdPropertyFlagsText] = Entry(&CvPropertyFlagsText);
  slots[CvOrdCallingConventionText] = Entry(&CvCallingConventionText);
  slots[CvOrdSignatureElementSize] = Entry(&CvSignatureElementSize);
  slots[CvOrdSignatureTokenName] = Entry(&CvSignatureTokenName);
  slots[CvOrdTypeText] = Entry(&CvTypeText);
  slots[CvOrdDecodeSignature] = Entry(&CvDecodeSignature);
  slots[CvOrdElementTypeText] = Entry(&CvElementTypeText);
  // CvTokenTypeName needs no scope; it maps the token's table byte to a fixed label. CvTokenName
  // and CvTokenDescription need an import handle and return 0 with an empty buffer when it is
  // invalid.
  slots[CvOrdTokenTypeName] = Entry(&CvTokenTypeName);
  slots[CvOrdTokenName] = Entry(&CvTokenName);
  slots[CvOrdTokenDescription] = Entry(&CvTokenDescription);
  // From here the entries are mostly Enum/Get pairs. An Enum fills a token array. Its matching Get
  // takes one of those tokens and rejects any token from another table with CV_E_INVALIDARG.
  slots[CvOrdGetScopeProps] = Entry(&CvGetScopeProps);
  slots[CvOrdEnumAssemblyRefs] = Entry(&CvEnumAssemblyRefs);
  slots[CvOrdGetAssemblyRefProps] = Entry(&CvGetAssemblyRefProps);
  slots[CvOrdEnumCustomAttributes] = Entry(&CvEnumCustomAttributes);
  slots[CvOrdGetCustomAttributeProps] = Entry(&CvGetCustomAttributeProps);
  slots[CvOrdEnumEvents] = Entry(&CvEnumEvents);
  slots[CvOrdGetEventProps] = Entry(&CvGetEventProps);
  slots[CvOrdEnumFields] = Entry(&CvEnumFields);
  slots[CvOrdGetFieldProps] = Entry(&CvGetFieldProps);
  slots[CvOrdEnumFiles] = Entry(&CvEnumFiles);
  slots[CvOrdGetFileProps] = Entry(&CvGetFileProps);
  slots[CvOrdEnumInterfaceImpls] = Entry(&CvEnumInterfaceImpls);
  slots[CvOrdGetInterfaceImplProps] = Entry(&CvGetInterfaceImplProps);
  slots[CvOrdEnumManifestResources] = Entry(&CvEnumManifestResources);
  slots[CvOrdGetManifestResourceProps] = Entry(&CvGetManifestResourceProps);
  slots[CvOrdEnumMemberRefs] = Entry(&CvEnumMemberRefs);
  slots[CvOrdGetMemberRefProps] = Entry(&CvGetMemberRefProps);
  slots[CvOrdEnumMembers] = Entry(&CvEnumMembers);
  slots[CvOrdGetMemberProps] = Entry(&CvGetMemberProps);
  slots[CvOrdEnumMethodImpls] = Entry(&CvEnumMethodImpls);
  slots[CvOrdEnumMethods] = Entry(&CvEnumMethods);
  slots[CvOrdGetMethodProps] = Entry(&CvGetMethodProps);
  slots[CvOrdEnumMethodSemantics] = Entry(&CvEnumMethodSemantics);
  slots[CvOrdGetMethodSemantics] = Entry(&CvGetMethodSemantics);
  slots[CvOrdEnumModuleRefs] = Entry(&CvEnumModuleRefs);
  slots[CvOrdGetModuleRefProps] = Entry(&CvGetModuleRefProps);
  slots[CvOrdEnumParams] = Entry(&CvEnumParams);
  slots[CvOrdGetParamProps] = Entry(&CvGetParamProps);
  slots[CvOrdEnumProperties] = Entry(&CvEnumProperties);
  slots[CvOrdGetPropertyProps] = Entry(&CvGetPropertyProps);
  slots[CvOrdEnumSignatures] = Entry(&CvEnumSignatures);
  slots[CvOrdGetSigFromToken] = Entry(&CvGetSigFromToken);
  slots[CvOrdEnumTypeDefs] = Entry(&CvEnumTypeDefs);
  slots[CvOrdGetTypeDefProps] = Entry(&CvGetTypeDefProps);
  slots[CvOrdEnumTypeRefs] = Entry(&CvEnumTypeRefs);
  slots[CvOrdGetTypeRefProps] = Entry(&CvGetTypeRefProps);
  slots[CvOrdResolveTypeRef] = Entry(&CvResolveTypeRef);
  slots[CvOrdEnumTypeSpecs] = Entry(&CvEnumTypeSpecs);
  slots[CvOrdGetTypeSpecFromToken] = Entry(&CvGetTypeSpecFromToken);
  slots[CvOrdEnumUserStrings] = Entry(&CvEnumUserStrings);
  slots[CvOrdGetUserString] = Entry(&CvGetUserString);
  slots[CvOrdParseMethodHeader] = Entry(&CvParseMethodHeader);
  // The assembly-level entries here take the CvAssemblyImport handle rather than the import
  // handle. Passing the wrong one fails the tag check and gives CV_E_INVALIDARG or an empty
  // result.
  slots[CvOrdGetAssemblyProps] = Entry(&CvGetAssemblyProps);
  slots[CvOrdEnumExportedTypes] = Entry(&CvEnumExportedTypes);
  slots[CvOrdGetExportedTypeProps] = Entry(&CvGetExportedTypeProps);
  slots[CvOrdGetPermissionSetProps] = Entry(&CvGetPermissionSetProps);
  slots[CvOrdSecurityActionText] = Entry(&CvSecurityActionText);
  slots[CvOrdGetRva] = Entry(&CvGetRva);
  slots[CvOrdGetPinvokeMap] = Entry(&CvGetPinvokeMap);
  slots[CvOrdPinvokeMapFlagsText] = Entry(&CvPinvokeMapFlagsText);
  slots[CvOrdGetAssemblyFromScope] = Entry(&CvGetAssemblyFromScope);
  slots[CvOrdEnumPermissionSets] = Entry(&CvEnumPermissionSets);
  slots[CvOrdFieldMarshalText] = Entry(&CvFieldMarshalText);
  slots[CvOrdIsUnmanagedMethod] = Entry(&CvIsUnmanagedMethod);
  // These four entries control the lifetime every other scope entry depends on. Both Get...Import
  // entries return null until an open succeeds. Handles fetched earlier stop being valid after a
  // close or a second open.
  slots[CvOrdOpenMetadataScope] = Entry(&CvOpenMetadataScope);
  slots[CvOrdCloseMetadataScope] = Entry(&CvCloseMetadataScope);
  slots[CvOrdGetMetadataImport] = Entry(&CvGetMetadataImport);
  slots[CvOrdGetAssemblyImport] = Entry(&CvGetAssemblyImport);
  slots[CvOrdDecodeIlInstruction] = Entry(&CvDecodeIlInstruction);
}

}  // namespace corvane::metadata
