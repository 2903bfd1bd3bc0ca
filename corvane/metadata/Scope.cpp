// The one open metadata scope and the thin wrappers over its import role. Each wrapper
// checks its role pointer and token table, calls one query and copies the results out.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "metadata/MetadataExports.h"
#include "metadata/ScopeAccess.h"

using namespace platform::metadata;

// Opaque handle for the import role. The magic tag lets Imp reject a pointer of another kind, such
// as a CvAssemblyImport. file points at the MetadataFile owned by the Scope and is not owned
// through this struct.
struct CvMetadataImport {
  uint32_t magic;
  const MetadataFile* file;
};
// Same layout as CvMetadataImport but a distinct type with its own tag. This lets the Imp and Asm
// checks reject each other's handle, even though both resolve to the same Import() object.
struct CvAssemblyImport {
  uint32_t magic;
  const MetadataFile* file;
};

namespace {

constexpr uint32_t kImportMagic = 0x494D444D;    // "MDMI"
constexpr uint32_t kAssemblyMagic = 0x414D444D;  // "MDMA"

// Owns the opened file. The two handles are embedded members, so their addresses are what
// CvGetMetadataImport and CvGetAssemblyImport hand out. Those addresses live until
// CvCloseMetadataScope deletes the Scope.
struct Scope {
  std::unique_ptr<MetadataFile> file;
  // Handles start with a null file, so Imp and Asm reject them until CvOpenMetadataScope attaches
  // the file.
  CvMetadataImport import{kImportMagic, nullptr};
  CvAssemblyImport assembly{kAssemblyMagic, nullptr};
};

// The process's one open scope (the design's metadata scope slot).
Scope* g_scope = nullptr;

// Returns null when the pointer is null, the tag differs from kImportMagic, or no file is
// attached. Each import-role wrapper turns that null into CV_E_INVALIDARG, or into 0 for
// enumerators.
const MetadataImport* Imp(const CvMetadataImport* i) {
  return i && i->magic == kImportMagic && i->file ? &i->file->Import() : nullptr;
}
// Performs the same check against kAssemblyMagic. The interface it returns is the same Import()
// object that Imp returns.
const MetadataImport* Asm(const CvAssemblyImport* a) {
  return a && a->magic == kAssemblyMagic && a->file ? &a->file->Import() : nullptr;
}

// Copies at most max tokens and returns the number copied. With a null array or max 0 it returns
// 0, so the total count is never reported. Example: 5 tokens with max 3 copies 3 and returns 3;
// getting n == max is the only hint that more may exist.
uint32_t Fill(const std::vector<uint32_t>& v, uint32_t* tokens, uint32_t max) {
  if (!tokens || max == 0) return 0;
  uint32_t n = v.size() < max ? static_cast<uint32_t>(v.size()) : max;
  // The factor 4 is the size of one uint32_t token, and size_t{n} widens before the multiply.
  // Skipping the copy when n is 0 avoids passing an empty vector's data pointer.
  if (n) std::memcpy(tokens, v.data(), size_t{n} * 4);
  return n;
}

// Every scalar output in the wrappers goes through Put, which is what makes each out-pointer
// optional.
template <typename T>
void Put(T* out, T value) {
  if (out) *out = value;
}

// Blob outputs use an in/out length. On input *length is the buffer capacity (taken as 0 when out
// is null). On output it is always the full blob size, so a null first call reports the size
// needed. Example: a 20-byte blob with *length 8 copies 8 bytes and sets *length to 20. A null
// length copies nothing at all.
void PutBlob(platform::ByteView b, void* out, uint32_t* length) {
  if (!length) return;
  uint32_t capacity = out ? *length : 0;
  // The smaller of the blob size and the capacity decides how much is copied. The caller detects
  // truncation by an output length larger than the capacity it passed in.
  uint64_t n = b.Size() < capacity ? b.Size() : capacity;
  if (n) std::memcpy(out, b.Base(), n);
  *length = static_cast<uint32_t>(b.Size());
}

// Unlike PutBlob, nothing is copied. The caller receives the view's own base pointer and size, so
// that pointer must not be kept beyond the lifetime of the bytes the view refers to.
void PutSignature(platform::ByteView b, const uint8_t** sig, uint32_t* length) {
  Put(sig, b.Base());
  Put(length, static_cast<uint32_t>(b.Size()));
}

// The constant's type is written independently of its value. The value follows PutBlob's
// capacity-in, size-out rule on length.
void PutConstant(const ConstantValue& c, uint32_t* type, void* value, uint32_t* length) {
  Put(type, c.type);
  PutBlob(c.value, value, length);
}

// Nothing is written when md is null. The locale goes through CopyText bounded by the Locale
// array's size, so it is NUL-terminated and cut at a whole UTF-8 character.
void PutVersion(const AssemblyVersion& v, const std::string& locale, CvAssemblyMetadata* md) {
  if (!md) return;
  md->MajorVersion = v.major;
  md->MinorVersion = v.minor;
  md->BuildNumber = v.build;
  md->RevisionNumber = v.revision;
  corvane::metadata::CopyText(locale, md->Locale, sizeof md->Locale);
}

// The meaning of count depends on out. With an array it is the number copied, capped at max. With
// a null out it is the full list size, so callers can size an array first. Example: 4 entries with
// a null out gives 4; with max 2 it copies 2 and gives 2. A non-null out with max 0 gives 0.
void PutList(const std::vector<uint32_t>& v, uint32_t* out, uint32_t max, uint32_t* count) {
  uint32_t n = Fill(v, out, max);
  Put(count, out ? n : static_cast<uint32_t>(v.size()));
}

// Picks the props getter for the token's table and extracts just the name, returning the getter's
// result code. The name is assigned even when that code is a failure. A Module token ignores the
// token value and reads the scope's own name. Tables not listed return kInvalidArg and leave name
// untouched.
int32_t NameOf(const MetadataImport& im, uint32_t token, std::string& name) {
  switch (TableOf(token)) {
    case kModule: {
      ScopeProps p;
      int32_t hr = im.GetScopeProps(p);
      name = p.name;
      return hr;
    }
    case kTypeDef: {
      TypeDefProps p;
      int32_t hr = im.GetTypeDefProps(token, p);
      name = p.name;
      return hr;
    }
    case kTypeRef: {
      TypeRefProps p;
      int32_t hr = im.GetTypeRefProps(token, p);
      name = p.name;
      return hr;
    }
    case kModuleRef: return im.GetModuleRefProps(token, name);
    case kField: {
      FieldProps p;
      int32_t hr = im.GetFieldProps(token, p);
      name = p.name;
      return hr;
    }
    case kMethod: {
      MethodProps p;
      int32_t hr = im.GetMethodProps(token, p);
      name = p.name;
      return hr;
    }
    case kMemberRef: {
      MemberRefProps p;
      int32_t hr = im.GetMemberRefProps(token, p);
      name = p.name;
      return hr;
    }
    case kParam: {
      ParamProps p;
      int32_t hr = im.GetParamProps(token, p);
      name = p.name;
      return hr;
    }
    case kProperty: {
      PropertyProps p;
      int32_t hr = im.GetPropertyProps(token, p);
      name = p.name;
      return hr;
    }
    case kEvent: {
      EventProps p;
      int32_t hr = im.GetEventProps(token, p);
      name = p.name;
      return hr;
    }
    default:
      return kInvalidArg;
  }
}

}  // namespace

namespace corvane::metadata {

// Always NUL-terminates when given a buffer, and returns the bytes written excluding the
// terminator. At most capacity - 1 bytes are copied. A null buffer or zero capacity returns 0 and
// writes nothing.
size_t CopyText(const std::string& text, char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  // Example: capacity 4 and a text whose bytes 2 to 4 form one three-byte character. n starts at 3
  // and text[3] is a continuation byte, so n backs up to 2. The output keeps two bytes and drops
  // the split character.
  size_t n = text.size() < capacity ? text.size() : capacity - 1;
  // Never end inside a UTF-8 sequence.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return n;
}

// Exposes the same tag-and-file check as Imp to other code in the namespace, so it accepts and
// rejects exactly the handles the wrappers here do.
const MetadataImport* ImportOf(const CvMetadataImport* import) { return Imp(import); }

// Only a kOk result counts as success. On other results name may still have been assigned by
// NameOf.
bool TokenNameText(const MetadataImport& im, uint32_t token, std::string& name) {
  return NameOf(im, token, name) == kOk;
}

}  // namespace corvane::metadata

using corvane::metadata::CopyText;

extern "C" {

// Returns 1 on success and 0 for a null name or a failed open. The error text is discarded. The
// old scope is closed only after the new file has opened, so a failed open leaves the current
// scope and its handles intact.
int32_t CvOpenMetadataScope(const char* fileName) {
  if (!fileName) return 0;
  std::string error;
  auto file = MetadataFile::Open(fileName, error);
  if (!file) return 0;
  // A second open closes the first instead of leaking it.
  CvCloseMetadataScope();
  // The handles live inside the new Scope. Any handle pointer obtained before this call pointed
  // into the deleted Scope and must be fetched again.
  g_scope = new Scope;
  g_scope->file = std::move(file);
  // Attaching the file only after it has been moved in makes both handles point at the file this
  // Scope owns. Until then Imp and Asm would reject them.
  g_scope->import.file = g_scope->file.get();
  g_scope->assembly.file = g_scope->file.get();
  return 1;
}

// Deleting null does nothing, so closing with no scope open has no effect. Otherwise the
// unique_ptr destroys the MetadataFile, and the embedded handles go with the Scope.
void CvCloseMetadataScope(void) {
  delete g_scope;
  g_scope = nullptr;
}

// Returns null with no open scope. For one open scope, every call returns the same address.
CvMetadataImport* CvGetMetadataImport(void) { return g_scope ? &g_scope->import : nullptr; }
CvAssemblyImport* CvGetAssemblyImport(void) { return g_scope ? &g_scope->assembly : nullptr; }

// Defines export Cv##Name calling the member of the same name with no argument. For example,
// EnumTypeDefs defines CvEnumTypeDefs calling im->EnumTypeDefs(), so the macro's Name must match
// both the export and the member. A rejected handle gives 0.
#define CV_ENUM_ALL(Name, Role, Getter)                                         \
  uint32_t Cv##Name(const Role* role, uint32_t* tokens, uint32_t max) {       \
    const MetadataImport* im = Getter(role);                                  \
    return im ? Fill(im->Name(), tokens, max) : 0;                            \
  }
// Same pattern, but the parent token is forwarded without a table check. What a parent from the
// wrong table yields is up to the member.
#define CV_ENUM_OF(Name)                                                                   \
  uint32_t Cv##Name(const CvMetadataImport* import, uint32_t parent, uint32_t* tokens, uint32_t max) { \
    const MetadataImport* im = Imp(import);                                              \
    return im ? Fill(im->Name(parent), tokens, max) : 0;                                 \
  }

// Only these first four use the assembly handle and Asm. The rest check the import handle's tag.
CV_ENUM_ALL(EnumAssemblyRefs, CvAssemblyImport, Asm)
CV_ENUM_ALL(EnumFiles, CvAssemblyImport, Asm)
CV_ENUM_ALL(EnumManifestResources, CvAssemblyImport, Asm)
CV_ENUM_ALL(EnumExportedTypes, CvAssemblyImport, Asm)
CV_ENUM_ALL(EnumModuleRefs, CvMetadataImport, Imp)
CV_ENUM_ALL(EnumSignatures, CvMetadataImport, Imp)
CV_ENUM_ALL(EnumTypeDefs, CvMetadataImport, Imp)
CV_ENUM_ALL(EnumTypeRefs, CvMetadataImport, Imp)
CV_ENUM_ALL(EnumTypeSpecs, CvMetadataImport, Imp)
CV_ENUM_ALL(EnumUserStrings, CvMetadataImport, Imp)
CV_ENUM_OF(EnumEvents)
CV_ENUM_OF(EnumFields)
CV_ENUM_OF(EnumInterfaceImpls)
CV_ENUM_OF(EnumMemberRefs)
CV_ENUM_OF(EnumMembers)
CV_ENUM_OF(EnumMethods)
CV_ENUM_OF(EnumMethodSemantics)
CV_ENUM_OF(EnumParams)
CV_ENUM_OF(EnumProperties)

uint32_t CvEnumCustomAttributes(const CvMetadataImport* import, uint32_t owner, uint32_t type, uint32_t* tokens,
                                uint32_t max) {
  // owner and type go to the member unchecked. The result follows Fill's rules, so the total is
  // never reported beyond max.
  const MetadataImport* im = Imp(import);
  return im ? Fill(im->EnumCustomAttributes(owner, type), tokens, max) : 0;
}

uint32_t CvEnumPermissionSets(const CvMetadataImport* import, uint32_t owner, uint32_t action, uint32_t* tokens,
                              uint32_t max) {
  const MetadataImport* im = Imp(import);
  return im ? Fill(im->EnumPermissionSets(owner, action), tokens, max) : 0;
}

// Fills two parallel arrays: bodies[i] and declarations[i] form one pair. Both arrays and a
// nonzero max are required, otherwise 0 is returned. The copy is capped at max just as Fill caps
// it.
uint32_t CvEnumMethodImpls(const CvMetadataImport* import, uint32_t type, uint32_t* bodies, uint32_t* declarations,
                           uint32_t max) {
  const MetadataImport* im = Imp(import);
  if (!im || !bodies || !declarations || max == 0) return 0;
  auto v = im->EnumMethodImpls(type);
  uint32_t n = v.size() < max ? static_cast<uint32_t>(v.size()) : max;
  for (uint32_t i = 0; i < n; ++i) {
    bodies[i] = v[i].first;
    declarations[i] = v[i].second;
  }
  return n;
}

// name is assumed to hold CV_MD_NAME_SIZE bytes. Outputs are written from p whatever hr is, which
// holds for every Get wrapper below.
int32_t CvGetScopeProps(const CvMetadataImport* import, char* name, char* mvidText) {
  const MetadataImport* im = Imp(import);
  if (!im) return CV_E_INVALIDARG;
  ScopeProps p;
  int32_t hr = im->GetScopeProps(p);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  if (mvidText) {
    const uint8_t* g = p.mvid.data();
    // The 38 visible characters plus the NUL need 39 bytes. The first three groups are read
    // little-endian, so bytes 78 56 34 12 print as 12345678. The last eight bytes print in order.
    // unsigned(g[3]) keeps the top shift out of the sign bit.
    std::snprintf(mvidText, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g[0] | g[1] << 8 | g[2] << 16 | unsigned(g[3]) << 24, g[4] | g[5] << 8, g[6] | g[7] << 8, g[8], g[9],
                  g[10], g[11], g[12], g[13], g[14], g[15]);
  }
  return hr;
}

int32_t CvGetAssemblyRefProps(const CvAssemblyImport* assembly, uint32_t token, void* publicKey,
                              uint32_t* publicKeyLength, char* name, CvAssemblyMetadata* metadata, void* hash,
                              uint32_t* hashLength, uint32_t* flags) {
  const MetadataImport* im = Asm(assembly);
  if (!im || TableOf(token) != kAssemblyRef) return CV_E_INVALIDARG;
  AssemblyRefProps p;
  // The public key or token and the hash each use PutBlob's in/out length, so either can be sized
  // first with a null buffer.
  int32_t hr = im->GetAssemblyRefProps(token, p);
  PutBlob(p.publicKeyOrToken, publicKey, publicKeyLength);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  PutVersion(p.version, p.locale, metadata);
  PutBlob(p.hash, hash, hashLength);
  Put(flags, p.flags);
  return hr;
}

int32_t CvGetCustomAttributeProps(const CvMetadataImport* import, uint32_t token, uint32_t* owner,
                                  uint32_t* constructor, void* value, uint32_t* valueLength) {
  const MetadataImport* im = Imp(import);
  // Only CustomAttribute tokens are accepted. The attribute value blob follows the capacity-in,
  // size-out rule.
  if (!im || TableOf(token) != kCustomAttribute) return CV_E_INVALIDARG;
  CustomAttributeProps p;
  int32_t hr = im->GetCustomAttributeProps(token, p);
  Put(owner, p.owner);
  Put(constructor, p.constructor);
  PutBlob(p.value, value, valueLength);
  return hr;
}

int32_t CvGetEventProps(const CvMetadataImport* import, uint32_t token, uint32_t* type, char* name, uint32_t* flags,
                        uint32_t* eventType, uint32_t* addOn, uint32_t* removeOn, uint32_t* fire, uint32_t* others,
                        uint32_t maxOthers, uint32_t* otherCount) {
  const MetadataImport* im = Imp(import);
  // The others list follows PutList: pass a null others pointer to learn otherCount, then call
  // again with an array.
  if (!im || TableOf(token) != kEvent) return CV_E_INVALIDARG;
  EventProps p;
  int32_t hr = im->GetEventProps(token, p);
  Put(type, p.owner);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  Put(flags, p.flags);
  Put(eventType, p.eventType);
  Put(addOn, p.addOn);
  Put(removeOn, p.removeOn);
  Put(fire, p.fire);
  PutList(p.others, others, maxOthers, otherCount);
  return hr;
}

int32_t CvGetFieldProps(const CvMetadataImport* import, uint32_t token, uint32_t* type, char* name, uint32_t* flags,
                        const uint8_t** signature, uint32_t* signatureLength, uint32_t* constantType, void* constant,
                        uint32_t* constantLength) {
  const MetadataImport* im = Imp(import);
  // The signature comes back as a pointer without a copy. The constant value is copied into the
  // caller's buffer, with constantLength in/out.
  if (!im || TableOf(token) != kField) return CV_E_INVALIDARG;
  FieldProps p;
  int32_t hr = im->GetFieldProps(token, p);
  Put(type, p.owner);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  Put(flags, p.flags);
  PutSignature(p.signature, signature, signatureLength);
  PutConstant(p.constant, constantType, constant, constantLength);
  return hr;
}

int32_t CvGetFileProps(const CvAssemblyImport* assembly, uint32_t token, char* name, void* hash, uint32_t* hashLength,
                       uint32_t* flags) {
  const MetadataImport* im = Asm(assembly);
  if (!im || TableOf(token) != kFile) return CV_E_INVALIDARG;
  FileProps p;
  int32_t hr = im->GetFileProps(token, p);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  PutBlob(p.hash, hash, hashLength);
  Put(flags, p.flags);
  return hr;
}

int32_t CvGetInterfaceImplProps(const CvMetadataImport* import, uint32_t token, uint32_t* type,
                                uint32_t* interfaceToken) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(token) != kInterfaceImpl) return CV_E_INVALIDARG;
  InterfaceImplProps p;
  int32_t hr = im->GetInterfaceImplProps(token, p);
  Put(type, p.owner);
  Put(interfaceToken, p.interface);
  return hr;
}

int32_t CvGetManifestResourceProps(const CvAssemblyImport* assembly, uint32_t token, char* name,
                                   uint32_t* implementation, uint32_t* offset, uint32_t* flags) {
  const MetadataImport* im = Asm(assembly);
  if (!im || TableOf(token) != kManifestResource) return CV_E_INVALIDARG;
  ManifestResourceProps p;
  int32_t hr = im->GetManifestResourceProps(token, p);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  Put(implementation, p.implementation);
  Put(offset, p.offset);
  Put(flags, p.flags);
  return hr;
}

int32_t CvGetMemberRefProps(const CvMetadataImport* import, uint32_t token, uint32_t* parent, char* name,
                            const uint8_t** signature, uint32_t* signatureLength) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(token) != kMemberRef) return CV_E_INVALIDARG;
  MemberRefProps p;
  int32_t hr = im->GetMemberRefProps(token, p);
  Put(parent, p.parent);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  PutSignature(p.signature, signature, signatureLength);
  return hr;
}

int32_t CvGetMemberProps(const CvMetadataImport* import, uint32_t token, uint32_t* type, char* name, uint32_t* flags,
                         const uint8_t** signature, uint32_t* signatureLength, uint32_t* rva, uint32_t* implFlags,
                         uint32_t* constantType, void* constant, uint32_t* constantLength) {
  // Methods have no constant, so constantType becomes 0 and *constantLength becomes 0 (an empty
  // view copies nothing) before delegating. For fields, the RVA comes from GetRva, whose result
  // code and second output are ignored, so a failure leaves the RVA at 0. implFlags is reported as
  // 0.
  const MetadataImport* im = Imp(import);
  if (!im) return CV_E_INVALIDARG;
  if (TableOf(token) == kMethod) {
    Put(constantType, 0u);
    PutBlob(platform::ByteView(), constant, constantLength);
    return CvGetMethodProps(import, token, type, name, flags, signature, signatureLength, rva, implFlags);
  }
  if (TableOf(token) != kField) return CV_E_INVALIDARG;
  uint32_t fieldRva = 0, unused = 0;
  im->GetRva(token, fieldRva, unused);
  Put(rva, fieldRva);
  Put(implFlags, 0u);
  return CvGetFieldProps(import, token, type, name, flags, signature, signatureLength, constantType, constant,
                         constantLength);
}

int32_t CvGetMethodProps(const CvMetadataImport* import, uint32_t token, uint32_t* type, char* name, uint32_t* flags,
                         const uint8_t** signature, uint32_t* signatureLength, uint32_t* rva, uint32_t* implFlags) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(token) != kMethod) return CV_E_INVALIDARG;
  MethodProps p;
  int32_t hr = im->GetMethodProps(token, p);
  Put(type, p.owner);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  Put(flags, p.flags);
  PutSignature(p.signature, signature, signatureLength);
  Put(rva, p.rva);
  Put(implFlags, p.implFlags);
  return hr;
}

// Only the method token is table-checked; eventOrProperty is passed through as it is. semantics
// stays 0 if the query does not set s.
int32_t CvGetMethodSemantics(const CvMetadataImport* import, uint32_t method, uint32_t eventOrProperty,
                             uint32_t* semantics) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(method) != kMethod) return CV_E_INVALIDARG;
  uint32_t s = 0;
  int32_t hr = im->GetMethodSemantics(method, eventOrProperty, s);
  Put(semantics, s);
  return hr;
}

int32_t CvGetModuleRefProps(const CvMetadataImport* import, uint32_t token, char* name) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(token) != kModuleRef) return CV_E_INVALIDARG;
  std::string n;
  int32_t hr = im->GetModuleRefProps(token, n);
  CopyText(n, name, CV_MD_NAME_SIZE);
  return hr;
}

int32_t CvGetParamProps(const CvMetadataImport* import, uint32_t token, uint32_t* method, uint32_t* sequence,
                        char* name, uint32_t* flags, uint32_t* constantType, void* constant, uint32_t* constantLength) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(token) != kParam) return CV_E_INVALIDARG;
  ParamProps p;
  int32_t hr = im->GetParamProps(token, p);
  Put(method, p.method);
  Put(sequence, p.sequence);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  Put(flags, p.flags);
  PutConstant(p.constant, constantType, constant, constantLength);
  return hr;
}

int32_t CvGetPropertyProps(const CvMetadataImport* import, uint32_t token, uint32_t* type, char* name,
                           uint32_t* flags, const uint8_t** signature, uint32_t* signatureLength,
                           uint32_t* constantType, void* constant, uint32_t* constantLength, uint32_t* setter,
                           uint32_t* getter, uint32_t* others, uint32_t maxOthers, uint32_t* otherCount) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(token) != kProperty) return CV_E_INVALIDARG;
  PropertyProps p;
  int32_t hr = im->GetPropertyProps(token, p);
  Put(type, p.owner);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  Put(flags, p.flags);
  PutSignature(p.signature, signature, signatureLength);
  PutConstant(p.constant, constantType, constant, constantLength);
  Put(setter, p.setter);
  Put(getter, p.getter);
  PutList(p.others, others, maxOthers, otherCount);
  return hr;
}

int32_t CvGetSigFromToken(const CvMetadataImport* import, uint32_t token, const uint8_t** blob, uint32_t* length) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(token) != kStandAloneSig) return CV_E_INVALIDARG;
  platform::ByteView b;
  int32_t hr = im->GetSigFromToken(token, b);
  PutSignature(b, blob, length);
  return hr;
}

int32_t CvGetTypeDefProps(const CvMetadataImport* import, uint32_t token, char* name, uint32_t* flags,
                          uint32_t* extends) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(token) != kTypeDef) return CV_E_INVALIDARG;
  TypeDefProps p;
  int32_t hr = im->GetTypeDefProps(token, p);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  Put(flags, p.flags);
  Put(extends, p.extends);
  return hr;
}

int32_t CvGetTypeRefProps(const CvMetadataImport* import, uint32_t token, uint32_t* scope, char* name) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(token) != kTypeRef) return CV_E_INVALIDARG;
  TypeRefProps p;
  int32_t hr = im->GetTypeRefProps(token, p);
  Put(scope, p.scope);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  return hr;
}

// typeDef is written even on failure. moduleName is filled only on success, and always with this
// scope's own name read from GetScopeProps, whose result code is ignored.
int32_t CvResolveTypeRef(const CvMetadataImport* import, uint32_t token, char* moduleName, uint32_t* typeDef) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(token) != kTypeRef) return CV_E_INVALIDARG;
  uint32_t def = 0;
  int32_t hr = im->ResolveTypeRef(token, def);
  Put(typeDef, def);
  if (hr == kOk && moduleName) {
    ScopeProps s;
    im->GetScopeProps(s);
    CopyText(s.name, moduleName, CV_MD_NAME_SIZE);
  }
  return hr;
}

int32_t CvGetTypeSpecFromToken(const CvMetadataImport* import, uint32_t token, const uint8_t** blob,
                               uint32_t* length) {
  const MetadataImport* im = Imp(import);
  if (!im || TableOf(token) != kTypeSpec) return CV_E_INVALIDARG;
  platform::ByteView b;
  int32_t hr = im->GetTypeSpecFromToken(token, b);
  PutSignature(b, blob, length);
  return hr;
}

int32_t CvGetUserString(const CvMetadataImport* import, uint32_t token, char* text, uint32_t size) {
  const MetadataImport* im = Imp(import);
  // Checks the token's top byte directly against kTokenUserString rather than using TableOf. The
  // UTF-16 text is converted to UTF-8 and cut by CopyText at the caller's size, not at
  // CV_MD_NAME_SIZE.
  if (!im || (token & 0xFF000000) != kTokenUserString) return CV_E_INVALIDARG;
  std::u16string s;
  int32_t hr = im->GetUserString(token, s);
  CopyText(Utf16ToUtf8(s), text, size);
  return hr;
}

int32_t CvGetAssemblyProps(const CvAssemblyImport* assembly, uint32_t token, void* publicKey,
                           uint32_t* publicKeyLength, uint32_t* hashAlgorithm, char* name,
                           CvAssemblyMetadata* metadata, uint32_t* flags) {
  const MetadataImport* im = Asm(assembly);
  if (!im || TableOf(token) != kAssembly) return CV_E_INVALIDARG;
  AssemblyProps p;
  int32_t hr = im->GetAssemblyProps(token, p);
  PutBlob(p.publicKey, publicKey, publicKeyLength);
  Put(hashAlgorithm, p.hashAlgorithm);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  PutVersion(p.version, p.locale, metadata);
  Put(flags, p.flags);
  return hr;
}

int32_t CvGetExportedTypeProps(const CvAssemblyImport* assembly, uint32_t token, char* name,
                               uint32_t* implementation, uint32_t* typeDef, uint32_t* flags) {
  const MetadataImport* im = Asm(assembly);
  if (!im || TableOf(token) != kExportedType) return CV_E_INVALIDARG;
  ExportedTypeProps p;
  int32_t hr = im->GetExportedTypeProps(token, p);
  CopyText(p.name, name, CV_MD_NAME_SIZE);
  Put(implementation, p.implementation);
  Put(typeDef, p.typeDefId);
  Put(flags, p.flags);
  return hr;
}

int32_t CvGetPermissionSetProps(const CvMetadataImport* import, uint32_t token, uint32_t* action, void* permission,
                                uint32_t* permissionLength) {
  const MetadataImport* im = Imp(import);
  // Accepts only DeclSecurity tokens. The permission blob follows PutBlob's in/out length.
  if (!im || TableOf(token) != kDeclSecurity) return CV_E_INVALIDARG;
  PermissionSetProps p;
  int32_t hr = im->GetPermissionSetProps(token, p);
  Put(action, p.action);
  PutBlob(p.permission, permission, permissionLength);
  return hr;
}

int32_t CvGetRva(const CvMetadataImport* import, uint32_t token, uint32_t* rva, uint32_t* implFlags) {
  const MetadataImport* im = Imp(import);
  // Accepts method and field tokens. rva and implFlags stay 0 when the query does not set them.
  if (!im || (TableOf(token) != kMethod && TableOf(token) != kField)) return CV_E_INVALIDARG;
  uint32_t r = 0, f = 0;
  int32_t hr = im->GetRva(token, r, f);
  Put(rva, r);
  Put(implFlags, f);
  return hr;
}

int32_t CvGetPinvokeMap(const CvMetadataImport* import, uint32_t token, uint32_t* flags, char* importName,
                        uint32_t* moduleRef) {
  const MetadataImport* im = Imp(import);
  if (!im || (TableOf(token) != kMethod && TableOf(token) != kField)) return CV_E_INVALIDARG;
  PinvokeProps p;
  int32_t hr = im->GetPinvokeMap(token, p);
  Put(flags, p.flags);
  CopyText(p.importName, importName, CV_MD_NAME_SIZE);
  Put(moduleRef, p.moduleRef);
  return hr;
}

// Takes no input token. token gets 0 if the query leaves t unset.
int32_t CvGetAssemblyFromScope(const CvAssemblyImport* assembly, uint32_t* token) {
  const MetadataImport* im = Asm(assembly);
  if (!im) return CV_E_INVALIDARG;
  uint32_t t = 0;
  int32_t hr = im->GetAssemblyFromScope(t);
  Put(token, t);
  return hr;
}

int32_t CvFieldMarshalText(const CvMetadataImport* import, uint32_t token, char* buffer, uint32_t size) {
  const MetadataImport* im = Imp(import);
  // The buffer is cleared before the handle check, so a failing call still leaves an empty string.
  // Only the first byte of the marshal blob is passed to CvNativeTypeText. An empty blob returns
  // hr with the buffer still empty.
  if (buffer && size) std::memset(buffer, 0, size);
  if (!im || (TableOf(token) != kField && TableOf(token) != kParam)) return CV_E_INVALIDARG;
  platform::ByteView blob;
  int32_t hr = im->GetFieldMarshal(token, blob);
  if (hr == kOk && blob.Size() > 0) CvNativeTypeText(blob.Base()[0], buffer, size);
  return hr;
}

// Returns 1 only when bit 0x4 of the method's implFlags is set. A bad handle or any non-kOk result
// from GetMethodProps gives 0. There is no table check here; GetMethodProps decides what other
// tokens produce.
int32_t CvIsUnmanagedMethod(const CvMetadataImport* import, uint32_t token) {
  const MetadataImport* im = Imp(import);
  MethodProps p;
  if (!im || im->GetMethodProps(token, p) != kOk) return 0;
  return (p.implFlags & 4) ? 1 : 0;
}

// Needs no scope; the label depends only on the table byte. Any code not listed returns
// "<unknown>".
const char* CvTokenTypeName(uint32_t token) {
  switch (TableOf(token)) {
    case 0x00: return "Module";
    case 0x01: return "TypeRef";
    case 0x02: return "TypeDef";
    case 0x04: return "FieldDef";
    case 0x06: return "MethodDef";
    case 0x08: return "ParamDef";
    case 0x09: return "InterfaceImpl";
    case 0x0A: return "MemberRef";
    case 0x0C: return "CustomAttribute";
    case 0x0E: return "Permission";
    case 0x11: return "Signature";
    case 0x14: return "Event";
    case 0x17: return "Property";
    case 0x1A: return "ModuleRef";
    case 0x1B: return "TypeSpec";
    case 0x20: return "Assembly";
    case 0x23: return "AssemblyRef";
    case 0x26: return "File";
    case 0x27: return "ExportedType";
    case 0x28: return "ManifestResource";
    case 0x70: return "String";
    case 0x71: return "Name";
    case 0x72: return "BaseType";
    default: return "<unknown>";
  }
}

// Returns the bytes copied into a buffer assumed to hold CV_MD_NAME_SIZE bytes. Any failure
// returns 0 and leaves the buffer empty. Module tokens return 0 here, even though NameOf could
// name them.
int32_t CvTokenName(const CvMetadataImport* import, uint32_t token, char* buffer) {
  if (!buffer) return 0;
  buffer[0] = 0;
  const MetadataImport* im = Imp(import);
  std::string name;
  if (!im || TableOf(token) == kModule || NameOf(*im, token, name) != kOk) return 0;
  return static_cast<int32_t>(CopyText(name, buffer, CV_MD_NAME_SIZE));
}

// Unlike CvTokenName, Module tokens are accepted. Example: token 0x02000005 named Foo gives "Foo
// (02000005) " followed by CvTokenTypeName's label. The joined text is truncated to
// CV_MD_NAME_SIZE, so a long name can lose the tail entirely.
int32_t CvTokenDescription(const CvMetadataImport* import, uint32_t token, char* buffer) {
  if (!buffer) return 0;
  buffer[0] = 0;
  const MetadataImport* im = Imp(import);
  std::string name;
  if (!im || NameOf(*im, token, name) != kOk) return 0;
  char tail[48];
  std::snprintf(tail, sizeof tail, " (%08x) %s", token, CvTokenTypeName(token));
  return static_cast<int32_t>(CopyText(name + tail, buffer, CV_MD_NAME_SIZE));
}

}  // extern "C"
