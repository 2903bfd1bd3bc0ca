/* The metadata engine of libcorvane: the one open scope, the wrappers over its import
 * role, the flag and signature texts and the IL decoder, all reached by ordinal.
 *
 * Every name leaves the library as UTF-8 (the #Strings heap's own encoding), in caller
 * buffers of CV_MD_NAME_SIZE bytes unless an export takes a size; a longer name is cut
 * at a character boundary. Blobs are copied into caller buffers whose capacity the
 * length argument brings in and whose real length it takes back. Signatures come back
 * as pointers into the open file, valid until the scope is closed. */
#ifndef CORVANE_METADATA_H
#define CORVANE_METADATA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Name parameters typed as a bare char pointer, with no size argument beside them, take buffers of
   this many bytes. */
#define CV_MD_NAME_SIZE 1024u

/* The two roles of the open scope; the library checks which one it is handed. */
typedef struct CvMetadataImport CvMetadataImport;
/* Both roles are opaque: callers only hold and pass back the pointers returned by the scope
   getters. */
typedef struct CvAssemblyImport CvAssemblyImport;

/* A fixed 264-byte record: four 16-bit version parts followed by the locale text stored inline. */
typedef struct CvAssemblyMetadata {
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint16_t BuildNumber;
  uint16_t RevisionNumber;
  char Locale[256];
} CvAssemblyMetadata;

/* One switch table of DecodeIlInstruction: the caller's array of Capacity entries. */
typedef struct CvIlSwitch {
  /* May exceed Capacity; for example, a switch of 5 targets with Capacity 3 reports Count 5 while
     Targets holds 3 entries. */
  uint32_t Count;   /* targets in the instruction */
  /* Number of int32_t entries the caller's Targets array can take. */
  uint32_t Capacity;
  int32_t *Targets; /* relative to the end of the instruction; the first Capacity are stored */
} CvIlSwitch;

/* Export ordinals of the engine. Flag texts start at 100 and property and enumeration wrappers run
   up to 179, with no constant for 112, 118, 125, 130, 171 or 177. The scope lifecycle uses 200 to
   203 and the IL decoder uses 300. */
enum {
  CvOrdTypeDefFlagsText = 100,
  CvOrdAssemblyFlagsText = 101,
  CvOrdEventFlagsText = 102,
  CvOrdFieldFlagsText = 103,
  CvOrdFileFlagsText = 104,
  CvOrdManifestResourceFlagsText = 105,
  CvOrdMethodFlagsText = 106,
  CvOrdMethodImplFlagsText = 107,
  CvOrdMethodSemanticsText = 108,
  CvOrdParamFlagsText = 109,
  CvOrdPropertyFlagsText = 110,
  CvOrdCallingConventionText = 111,
  CvOrdSignatureElementSize = 113,
  CvOrdSignatureTokenName = 114,
  CvOrdTypeText = 115,
  CvOrdDecodeSignature = 116,
  CvOrdElementTypeText = 117,
  CvOrdTokenTypeName = 119,
  CvOrdTokenName = 120,
  CvOrdTokenDescription = 121,
  CvOrdGetScopeProps = 122,
  CvOrdEnumAssemblyRefs = 123,
  CvOrdGetAssemblyRefProps = 124,
  CvOrdEnumCustomAttributes = 126,
  CvOrdGetCustomAttributeProps = 127,
  CvOrdEnumEvents = 128,
  CvOrdGetEventProps = 129,
  CvOrdEnumFields = 131,
  CvOrdGetFieldProps = 132,
  CvOrdEnumFiles = 133,
  CvOrdGetFileProps = 134,
  CvOrdEnumInterfaceImpls = 135,
  CvOrdGetInterfaceImplProps = 136,
  CvOrdEnumManifestResources = 137,
  CvOrdGetManifestResourceProps = 138,
  CvOrdEnumMemberRefs = 139,
  CvOrdGetMemberRefProps = 140,
  CvOrdEnumMembers = 141,
  CvOrdGetMemberProps = 142,
  CvOrdEnumMethodImpls = 143,
  CvOrdEnumMethods = 144,
  CvOrdGetMethodProps = 145,
  CvOrdEnumMethodSemantics = 146,
  CvOrdGetMethodSemantics = 147,
  CvOrdEnumModuleRefs = 148,
  CvOrdGetModuleRefProps = 149,
  CvOrdEnumParams = 150,
  CvOrdGetParamProps = 151,
  CvOrdEnumProperties = 152,
  CvOrdGetPropertyProps = 153,
  CvOrdEnumSignatures = 154,
  CvOrdGetSigFromToken = 155,
  CvOrdEnumTypeDefs = 156,
  CvOrdGetTypeDefProps = 157,
  CvOrdEnumTypeRefs = 158,
  CvOrdGetTypeRefProps = 159,
  CvOrdResolveTypeRef = 160,
  CvOrdEnumTypeSpecs = 161,
  CvOrdGetTypeSpecFromToken = 162,
  CvOrdEnumUserStrings = 163,
  CvOrdGetUserString = 164,
  CvOrdParseMethodHeader = 165,
  CvOrdGetAssemblyProps = 166,
  CvOrdEnumExportedTypes = 167,
  CvOrdGetExportedTypeProps = 168,
  CvOrdGetPermissionSetProps = 169,
  CvOrdSecurityActionText = 170,
  CvOrdGetRva = 172,
  CvOrdGetPinvokeMap = 173,
  CvOrdPinvokeMapFlagsText = 174,
  CvOrdGetAssemblyFromScope = 175,
  CvOrdEnumPermissionSets = 176,
  CvOrdFieldMarshalText = 178,
  CvOrdIsUnmanagedMethod = 179,
  /* Ordinals 200 to 203 open, close and expose the single scope; the role getters are meaningful
     only between open and close. */
  CvOrdOpenMetadataScope = 200,
  CvOrdCloseMetadataScope = 201,
  CvOrdGetMetadataImport = 202,
  CvOrdGetAssemblyImport = 203,
  CvOrdDecodeIlInstruction = 300
};

/* HRESULTs the property wrappers return besides the platform's own. */
#define CV_E_INVALIDARG ((int32_t)0x80070057)

/* Shared shape of every flags-to-text export: the flag bits in, the text written into a caller
   buffer of size bytes, with an int32_t result. */
typedef int32_t (*CvFlagsTextFn)(uint32_t flags, char *buffer, uint32_t size);

/* Takes the file name as a C string and returns an int32_t status. */
typedef int32_t (*CvOpenMetadataScopeFn)(const char *fileName);
typedef void (*CvCloseMetadataScopeFn)(void);
typedef CvMetadataImport *(*CvGetMetadataImportFn)(void);
typedef CvAssemblyImport *(*CvGetAssemblyImportFn)(void);

/* Enumeration shape for the import role: tokens is a caller array of max entries, and the result
   is a 32-bit count. */
typedef uint32_t (*CvEnumFn)(const CvMetadataImport *import, uint32_t *tokens, uint32_t max);
/* As CvEnumFn, but scoped to the parent token. */
typedef uint32_t (*CvEnumOfFn)(const CvMetadataImport *import, uint32_t parent, uint32_t *tokens, uint32_t max);
/* As CvEnumFn, but over the assembly role. */
typedef uint32_t (*CvEnumAsmFn)(const CvAssemblyImport *assembly, uint32_t *tokens, uint32_t max);
/* Enumerates under an owner token, also taking a type token. */
typedef uint32_t (*CvEnumCustomAttributesFn)(const CvMetadataImport *import, uint32_t owner, uint32_t type,
                                             uint32_t *tokens, uint32_t max);
/* Enumerates under an owner token, also taking an action value. */
typedef uint32_t (*CvEnumPermissionSetsFn)(const CvMetadataImport *import, uint32_t owner, uint32_t action,
                                           uint32_t *tokens, uint32_t max);
/* Fills two parallel caller arrays, bodies and declarations, each of max entries, for one type
   token. */
typedef uint32_t (*CvEnumMethodImplsFn)(const CvMetadataImport *import, uint32_t type, uint32_t *bodies,
                                        uint32_t *declarations, uint32_t max);

/* name is a CV_MD_NAME_SIZE buffer; mvidText takes a fixed 39-byte buffer. */
typedef int32_t (*CvGetScopePropsFn)(const CvMetadataImport *import, char *name, char *mvidText /* 39 bytes */);
/* publicKey and hash follow the blob rule: each length pointer brings in the buffer's capacity and
   takes back the real length. */
typedef int32_t (*CvGetAssemblyRefPropsFn)(const CvAssemblyImport *assembly, uint32_t token, void *publicKey,
                                           uint32_t *publicKeyLength, char *name, CvAssemblyMetadata *metadata,
                                           void *hash, uint32_t *hashLength, uint32_t *flags);
/* value and valueLength follow the blob rule. */
typedef int32_t (*CvGetCustomAttributePropsFn)(const CvMetadataImport *import, uint32_t token, uint32_t *owner,
                                               uint32_t *constructor, void *value, uint32_t *valueLength);
/* others is a caller array of maxOthers tokens, with otherCount as its companion output. */
typedef int32_t (*CvGetEventPropsFn)(const CvMetadataImport *import, uint32_t token, uint32_t *type, char *name,
                                     uint32_t *flags, uint32_t *eventType, uint32_t *addOn, uint32_t *removeOn,
                                     uint32_t *fire, uint32_t *others, uint32_t maxOthers, uint32_t *otherCount);
/* signature receives a pointer into the open file; constant and constantLength follow the blob
   rule. */
typedef int32_t (*CvGetFieldPropsFn)(const CvMetadataImport *import, uint32_t token, uint32_t *type, char *name,
                                     uint32_t *flags, const uint8_t **signature, uint32_t *signatureLength,
                                     uint32_t *constantType, void *constant, uint32_t *constantLength);
/* hash and hashLength follow the blob rule; name is a CV_MD_NAME_SIZE buffer. */
typedef int32_t (*CvGetFilePropsFn)(const CvAssemblyImport *assembly, uint32_t token, char *name, void *hash,
                                    uint32_t *hashLength, uint32_t *flags);
typedef int32_t (*CvGetInterfaceImplPropsFn)(const CvMetadataImport *import, uint32_t token, uint32_t *type,
                                             uint32_t *interfaceToken);
typedef int32_t (*CvGetManifestResourcePropsFn)(const CvAssemblyImport *assembly, uint32_t token, char *name,
                                                uint32_t *implementation, uint32_t *offset, uint32_t *flags);
typedef int32_t (*CvGetMemberRefPropsFn)(const CvMetadataImport *import, uint32_t token, uint32_t *parent,
                                         char *name, const uint8_t **signature, uint32_t *signatureLength);
/* Combines the outputs of the method and field shapes: rva and implFlags alongside the constant
   outputs. */
typedef int32_t (*CvGetMemberPropsFn)(const CvMetadataImport *import, uint32_t token, uint32_t *type, char *name,
                                      uint32_t *flags, const uint8_t **signature, uint32_t *signatureLength,
                                      uint32_t *rva, uint32_t *implFlags, uint32_t *constantType, void *constant,
                                      uint32_t *constantLength);
typedef int32_t (*CvGetMethodPropsFn)(const CvMetadataImport *import, uint32_t token, uint32_t *type, char *name,
                                      uint32_t *flags, const uint8_t **signature, uint32_t *signatureLength,
                                      uint32_t *rva, uint32_t *implFlags);
typedef int32_t (*CvGetMethodSemanticsFn)(const CvMetadataImport *import, uint32_t method, uint32_t eventOrProperty,
                                          uint32_t *semantics);
typedef int32_t (*CvGetModuleRefPropsFn)(const CvMetadataImport *import, uint32_t token, char *name);
typedef int32_t (*CvGetParamPropsFn)(const CvMetadataImport *import, uint32_t token, uint32_t *method,
                                     uint32_t *sequence, char *name, uint32_t *flags, uint32_t *constantType,
                                     void *constant, uint32_t *constantLength);
/* Property outputs add setter, getter and a caller array of maxOthers other tokens to the
   field-style outputs. */
typedef int32_t (*CvGetPropertyPropsFn)(const CvMetadataImport *import, uint32_t token, uint32_t *type, char *name,
                                        uint32_t *flags, const uint8_t **signature, uint32_t *signatureLength,
                                        uint32_t *constantType, void *constant, uint32_t *constantLength,
                                        uint32_t *setter, uint32_t *getter, uint32_t *others, uint32_t maxOthers,
                                        uint32_t *otherCount);
/* One shape for token-to-blob lookups: blob receives a pointer and length its byte count. */
typedef int32_t (*CvGetBlobFromTokenFn)(const CvMetadataImport *import, uint32_t token, const uint8_t **blob,
                                        uint32_t *length);
typedef int32_t (*CvGetTypeDefPropsFn)(const CvMetadataImport *import, uint32_t token, char *name, uint32_t *flags,
                                       uint32_t *extends);
typedef int32_t (*CvGetTypeRefPropsFn)(const CvMetadataImport *import, uint32_t token, uint32_t *scope, char *name);
typedef int32_t (*CvResolveTypeRefFn)(const CvMetadataImport *import, uint32_t token, char *moduleName,
                                      uint32_t *typeDef);
/* Unlike name outputs, the text buffer here carries its own size. */
typedef int32_t (*CvGetUserStringFn)(const CvMetadataImport *import, uint32_t token, char *text, uint32_t size);
typedef int32_t (*CvGetAssemblyPropsFn)(const CvAssemblyImport *assembly, uint32_t token, void *publicKey,
                                        uint32_t *publicKeyLength, uint32_t *hashAlgorithm, char *name,
                                        CvAssemblyMetadata *metadata, uint32_t *flags);
typedef int32_t (*CvGetExportedTypePropsFn)(const CvAssemblyImport *assembly, uint32_t token, char *name,
                                            uint32_t *implementation, uint32_t *typeDef, uint32_t *flags);
/* permission and permissionLength follow the blob rule. */
typedef int32_t (*CvGetPermissionSetPropsFn)(const CvMetadataImport *import, uint32_t token, uint32_t *action,
                                             void *permission, uint32_t *permissionLength);
typedef int32_t (*CvGetRvaFn)(const CvMetadataImport *import, uint32_t token, uint32_t *rva, uint32_t *implFlags);
typedef int32_t (*CvGetPinvokeMapFn)(const CvMetadataImport *import, uint32_t token, uint32_t *flags,
                                     char *importName, uint32_t *moduleRef);
typedef int32_t (*CvGetAssemblyFromScopeFn)(const CvAssemblyImport *assembly, uint32_t *token);
/* Writes into a buffer of size bytes rather than CV_MD_NAME_SIZE. */
typedef int32_t (*CvFieldMarshalTextFn)(const CvMetadataImport *import, uint32_t token, char *buffer,
                                        uint32_t size);
/* The whole answer is the int32_t result; there are no output parameters. */
typedef int32_t (*CvIsUnmanagedMethodFn)(const CvMetadataImport *import, uint32_t token);

/* Needs no scope, only the token, and returns a constant C string rather than filling a buffer. */
typedef const char *(*CvTokenTypeNameFn)(uint32_t token);
/* buffer takes no size, so it must hold CV_MD_NAME_SIZE bytes. */
typedef int32_t (*CvTokenNameFn)(const CvMetadataImport *import, uint32_t token, char *buffer);

/* Reads the calling convention from the start of a signature blob and writes its text into a
   buffer of size bytes. */
typedef int32_t (*CvCallingConventionTextFn)(const uint8_t *blob, char *buffer, uint32_t size);
/* p and available bound the bytes that may be read; the result is an unsigned 32-bit size. */
typedef uint32_t (*CvSignatureElementSizeFn)(const uint8_t *p, uint32_t available);
/* Both the bytes read (available) and the text written (size) are bounded by explicit sizes. */
typedef int32_t (*CvSignatureTokenNameFn)(const CvMetadataImport *import, const uint8_t *p, uint32_t available,
                                          char *buffer, uint32_t size);
typedef int32_t (*CvTypeTextFn)(const CvMetadataImport *import, const uint8_t *p, uint32_t available, char *buffer,
                                uint32_t size);
/* Writes four separate texts (convention, type, parameters and hex), each with its own buffer
   size, plus a count. */
typedef int32_t (*CvDecodeSignatureFn)(const CvMetadataImport *import, uint32_t token, const uint8_t *blob,
                                       uint32_t length, char *convention, uint32_t conventionSize, char *type,
                                       uint32_t typeSize, uint32_t *count, char *parameters, uint32_t parametersSize,
                                       char *hex, uint32_t hexSize);

/* code, available and offset are passed by pointer, so the decoder can update them from one
   instruction to the next. bytes and name are fixed 16- and 32-byte buffers, and switchTable
   receives switch targets under the CvIlSwitch capacity rule. */
typedef int32_t (*CvDecodeIlInstructionFn)(const uint8_t **code, uint32_t *available, uint32_t *offset,
                                           uint8_t *bytes /* 16 */, char *name /* 32 */, uint32_t *length,
                                           uint32_t *flowKind, uint32_t *operandType, int64_t *operand,
                                           CvIlSwitch *switchTable);
/* Reads a method body header within available bytes, reporting its kind, flags and header size
   along with max stack, code size and local signature token. */
typedef int32_t (*CvParseMethodHeaderFn)(const uint8_t *body, uint32_t available, uint32_t *kind, uint32_t *flags,
                                         uint32_t *headerSize, uint32_t *maxStack, uint32_t *codeSize,
                                         uint32_t *localSignature);

#ifdef __cplusplus
}
#endif

#endif
