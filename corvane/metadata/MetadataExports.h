// The metadata engine's entries in the ordinal table.
#pragma once
#include <cstdint>

#include "corvane/Metadata.h"

extern "C" {
// Flag and enumeration renderers (FlagTexts).
int32_t CvTypeDefFlagsText(uint32_t flags, char* buffer, uint32_t size);
// The renderers from CvTypeDefFlagsText to CvNativeTypeText share one contract from FlagTexts.cpp.
// A null buffer returns 0 and nothing is written. Otherwise the whole buffer is zeroed and names
// are written as a NUL-separated list closed by an empty name. A name that does not fit, with room
// left for that closing NUL, ends the list. The return value is the length of the first name
// written, or 0 when none applies or none fits.
int32_t CvAssemblyFlagsText(uint32_t flags, char* buffer, uint32_t size);
int32_t CvEventFlagsText(uint32_t flags, char* buffer, uint32_t size);
int32_t CvFieldFlagsText(uint32_t flags, char* buffer, uint32_t size);
int32_t CvFileFlagsText(uint32_t flags, char* buffer, uint32_t size);
int32_t CvManifestResourceFlagsText(uint32_t flags, char* buffer, uint32_t size);
int32_t CvMethodFlagsText(uint32_t flags, char* buffer, uint32_t size);
int32_t CvMethodImplFlagsText(uint32_t flags, char* buffer, uint32_t size);
int32_t CvMethodSemanticsText(uint32_t flags, char* buffer, uint32_t size);
int32_t CvParamFlagsText(uint32_t flags, char* buffer, uint32_t size);
int32_t CvPropertyFlagsText(uint32_t flags, char* buffer, uint32_t size);
// CvElementTypeText, CvSecurityActionText and CvNativeTypeText match the whole argument with no
// mask. A value absent from their tables writes an empty list and returns 0.
int32_t CvElementTypeText(uint32_t type, char* buffer, uint32_t size);
int32_t CvSecurityActionText(uint32_t action, char* buffer, uint32_t size);
int32_t CvPinvokeMapFlagsText(uint32_t flags, char* buffer, uint32_t size);
int32_t CvNativeTypeText(uint32_t nativeType, char* buffer, uint32_t size);

// Scope life cycle.
int32_t CvOpenMetadataScope(const char* fileName);
void CvCloseMetadataScope(void);
CvMetadataImport* CvGetMetadataImport(void);
CvAssemblyImport* CvGetAssemblyImport(void);

// Enumerations.
uint32_t CvEnumAssemblyRefs(const CvAssemblyImport* assembly, uint32_t* tokens, uint32_t max);
uint32_t CvEnumCustomAttributes(const CvMetadataImport* import, uint32_t owner, uint32_t type, uint32_t* tokens,
                                uint32_t max);
uint32_t CvEnumEvents(const CvMetadataImport* import, uint32_t type, uint32_t* tokens, uint32_t max);
uint32_t CvEnumFields(const CvMetadataImport* import, uint32_t type, uint32_t* tokens, uint32_t max);
uint32_t CvEnumFiles(const CvAssemblyImport* assembly, uint32_t* tokens, uint32_t max);
uint32_t CvEnumInterfaceImpls(const CvMetadataImport* import, uint32_t type, uint32_t* tokens, uint32_t max);
uint32_t CvEnumManifestResources(const CvAssemblyImport* assembly, uint32_t* tokens, uint32_t max);
uint32_t CvEnumMemberRefs(const CvMetadataImport* import, uint32_t parent, uint32_t* tokens, uint32_t max);
uint32_t CvEnumMembers(const CvMetadataImport* import, uint32_t type, uint32_t* tokens, uint32_t max);
uint32_t CvEnumMethodImpls(const CvMetadataImport* import, uint32_t type, uint32_t* bodies, uint32_t* declarations,
                           uint32_t max);
uint32_t CvEnumMethods(const CvMetadataImport* import, uint32_t type, uint32_t* tokens, uint32_t max);
uint32_t CvEnumMethodSemantics(const CvMetadataImport* import, uint32_t method, uint32_t* tokens, uint32_t max);
uint32_t CvEnumModuleRefs(const CvMetadataImport* import, uint32_t* tokens, uint32_t max);
uint32_t CvEnumParams(const CvMetadataImport* import, uint32_t method, uint32_t* tokens, uint32_t max);
uint32_t CvEnumProperties(const CvMetadataImport* import, uint32_t type, uint32_t* tokens, uint32_t max);
uint32_t CvEnumSignatures(const CvMetadataImport* import, uint32_t* tokens, uint32_t max);
uint32_t CvEnumTypeDefs(const CvMetadataImport* import, uint32_t* tokens, uint32_t max);
uint32_t CvEnumTypeRefs(const CvMetadataImport* import, uint32_t* tokens, uint32_t max);
uint32_t CvEnumTypeSpecs(const CvMetadataImport* import, uint32_t* tokens, uint32_t max);
uint32_t CvEnumUserStrings(const CvMetadataImport* import, uint32_t* tokens, uint32_t max);
uint32_t CvEnumExportedTypes(const CvAssemblyImport* assembly, uint32_t* tokens, uint32_t max);
uint32_t CvEnumPermissionSets(const CvMetadataImport* import, uint32_t owner, uint32_t action, uint32_t* tokens,
                              uint32_t max);

// Property wrappers.
int32_t CvGetScopeProps(const CvMetadataImport* import, char* name, char* mvidText);
int32_t CvGetAssemblyRefProps(const CvAssemblyImport* assembly, uint32_t token, void* publicKey,
                              uint32_t* publicKeyLength, char* name, CvAssemblyMetadata* metadata, void* hash,
                              uint32_t* hashLength, uint32_t* flags);
int32_t CvGetCustomAttributeProps(const CvMetadataImport* import, uint32_t token, uint32_t* owner,
                                  uint32_t* constructor, void* value, uint32_t* valueLength);
int32_t CvGetEventProps(const CvMetadataImport* import, uint32_t token, uint32_t* type, char* name, uint32_t* flags,
                        uint32_t* eventType, uint32_t* addOn, uint32_t* removeOn, uint32_t* fire, uint32_t* others,
                        uint32_t maxOthers, uint32_t* otherCount);
int32_t CvGetFieldProps(const CvMetadataImport* import, uint32_t token, uint32_t* type, char* name, uint32_t* flags,
                        const uint8_t** signature, uint32_t* signatureLength, uint32_t* constantType, void* constant,
                        uint32_t* constantLength);
int32_t CvGetFileProps(const CvAssemblyImport* assembly, uint32_t token, char* name, void* hash, uint32_t* hashLength,
                       uint32_t* flags);
int32_t CvGetInterfaceImplProps(const CvMetadataImport* import, uint32_t token, uint32_t* type,
                                uint32_t* interfaceToken);
int32_t CvGetManifestResourceProps(const CvAssemblyImport* assembly, uint32_t token, char* name,
                                   uint32_t* implementation, uint32_t* offset, uint32_t* flags);
int32_t CvGetMemberRefProps(const CvMetadataImport* import, uint32_t token, uint32_t* parent, char* name,
                            const uint8_t** signature, uint32_t* signatureLength);
int32_t CvGetMemberProps(const CvMetadataImport* import, uint32_t token, uint32_t* type, char* name, uint32_t* flags,
                         const uint8_t** signature, uint32_t* signatureLength, uint32_t* rva, uint32_t* implFlags,
                         uint32_t* constantType, void* constant, uint32_t* constantLength);
int32_t CvGetMethodProps(const CvMetadataImport* import, uint32_t token, uint32_t* type, char* name, uint32_t* flags,
                         const uint8_t** signature, uint32_t* signatureLength, uint32_t* rva, uint32_t* implFlags);
int32_t CvGetMethodSemantics(const CvMetadataImport* import, uint32_t method, uint32_t eventOrProperty,
                             uint32_t* semantics);
int32_t CvGetModuleRefProps(const CvMetadataImport* import, uint32_t token, char* name);
int32_t CvGetParamProps(const CvMetadataImport* import, uint32_t token, uint32_t* method, uint32_t* sequence,
                        char* name, uint32_t* flags, uint32_t* constantType, void* constant, uint32_t* constantLength);
int32_t CvGetPropertyProps(const CvMetadataImport* import, uint32_t token, uint32_t* type, char* name,
                           uint32_t* flags, const uint8_t** signature, uint32_t* signatureLength,
                           uint32_t* constantType, void* constant, uint32_t* constantLength, uint32_t* setter,
                           uint32_t* getter, uint32_t* others, uint32_t maxOthers, uint32_t* otherCount);
int32_t CvGetSigFromToken(const CvMetadataImport* import, uint32_t token, const uint8_t** blob, uint32_t* length);
int32_t CvGetTypeDefProps(const CvMetadataImport* import, uint32_t token, char* name, uint32_t* flags,
                          uint32_t* extends);
int32_t CvGetTypeRefProps(const CvMetadataImport* import, uint32_t token, uint32_t* scope, char* name);
int32_t CvResolveTypeRef(const CvMetadataImport* import, uint32_t token, char* moduleName, uint32_t* typeDef);
int32_t CvGetTypeSpecFromToken(const CvMetadataImport* import, uint32_t token, const uint8_t** blob,
                               uint32_t* length);
int32_t CvGetUserString(const CvMetadataImport* import, uint32_t token, char* text, uint32_t size);
int32_t CvGetAssemblyProps(const CvAssemblyImport* assembly, uint32_t token, void* publicKey,
                           uint32_t* publicKeyLength, uint32_t* hashAlgorithm, char* name,
                           CvAssemblyMetadata* metadata, uint32_t* flags);
int32_t CvGetExportedTypeProps(const CvAssemblyImport* assembly, uint32_t token, char* name,
                               uint32_t* implementation, uint32_t* typeDef, uint32_t* flags);
int32_t CvGetPermissionSetProps(const CvMetadataImport* import, uint32_t token, uint32_t* action, void* permission,
                                uint32_t* permissionLength);
int32_t CvGetRva(const CvMetadataImport* import, uint32_t token, uint32_t* rva, uint32_t* implFlags);
int32_t CvGetPinvokeMap(const CvMetadataImport* import, uint32_t token, uint32_t* flags, char* importName,
                        uint32_t* moduleRef);
int32_t CvGetAssemblyFromScope(const CvAssemblyImport* assembly, uint32_t* token);
int32_t CvFieldMarshalText(const CvMetadataImport* import, uint32_t token, char* buffer, uint32_t size);
int32_t CvIsUnmanagedMethod(const CvMetadataImport* import, uint32_t token);

// Token texts.
const char* CvTokenTypeName(uint32_t token);
int32_t CvTokenName(const CvMetadataImport* import, uint32_t token, char* buffer);
int32_t CvTokenDescription(const CvMetadataImport* import, uint32_t token, char* buffer);

// Signatures.
int32_t CvCallingConventionText(const uint8_t* blob, char* buffer, uint32_t size);
uint32_t CvSignatureElementSize(const uint8_t* p, uint32_t available);
int32_t CvSignatureTokenName(const CvMetadataImport* import, const uint8_t* p, uint32_t available, char* buffer,
                             uint32_t size);
int32_t CvTypeText(const CvMetadataImport* import, const uint8_t* p, uint32_t available, char* buffer, uint32_t size);
int32_t CvDecodeSignature(const CvMetadataImport* import, uint32_t token, const uint8_t* blob, uint32_t length,
                          char* convention, uint32_t conventionSize, char* type, uint32_t typeSize, uint32_t* count,
                          char* parameters, uint32_t parametersSize, char* hex, uint32_t hexSize);

// IL.
int32_t CvDecodeIlInstruction(const uint8_t** code, uint32_t* available, uint32_t* offset, uint8_t* bytes, char* name,
                              uint32_t* length, uint32_t* flowKind, uint32_t* operandType, int64_t* operand,
                              CvIlSwitch* switchTable);
int32_t CvParseMethodHeader(const uint8_t* body, uint32_t available, uint32_t* kind, uint32_t* flags,
                            uint32_t* headerSize, uint32_t* maxStack, uint32_t* codeSize, uint32_t* localSignature);
}
