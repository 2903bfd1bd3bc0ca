// The metadata import role: enumerations and property reads over the tables of one
// assembly, with the results and status codes that callers of the platform's metadata
// import interfaces expect. Names are UTF-8, as the #Strings heap holds them.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/metadata/MetadataTables.h"

namespace platform::metadata {

using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFalse = 1;
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);
constexpr HResult kRecordNotFound = static_cast<HResult>(0x80131130);  // a row index outside its table
constexpr HResult kFileCorrupt = static_cast<HResult>(0x8013110E);     // a heap index outside its heap
constexpr HResult kCannotResolve = static_cast<HResult>(0x80131120);   // a type reference to another scope

struct ScopeProps {
  std::string name;
  std::array<uint8_t, 16> mvid{};
};
struct TypeDefProps {
  std::string name;  // "Namespace.Name", or the name alone
  uint32_t flags = 0;
  uint32_t extends = 0;
};
struct TypeRefProps {
  uint32_t scope = 0;
  std::string name;
};
struct MemberRefProps {
  uint32_t parent = 0;
  std::string name;
  ByteView signature;
};
struct MethodProps {
  uint32_t owner = 0;  // TypeDef token, 0x02000001 for a global method
  std::string name;
  uint32_t flags = 0;
  ByteView signature;
  uint32_t rva = 0;
  uint32_t implFlags = 0;
};
struct ConstantValue {
  uint32_t type = 0;  // element type, 0 when the item has none
  ByteView value;
};
struct FieldProps {
  uint32_t owner = 0;
  std::string name;
  uint32_t flags = 0;
  ByteView signature;
  ConstantValue constant;
};
struct ParamProps {
  uint32_t method = 0;
  uint32_t sequence = 0;
  std::string name;
  uint32_t flags = 0;
  ConstantValue constant;
};
struct PropertyProps {
  uint32_t owner = 0;
  std::string name;
  uint32_t flags = 0;
  ByteView signature;
  ConstantValue constant;
  uint32_t setter = 0, getter = 0;
  std::vector<uint32_t> others;
};
struct EventProps {
  uint32_t owner = 0;
  std::string name;
  uint32_t flags = 0;
  uint32_t eventType = 0;
  uint32_t addOn = 0, removeOn = 0, fire = 0;
  std::vector<uint32_t> others;
};
struct CustomAttributeProps {
  uint32_t owner = 0;
  uint32_t constructor = 0;
  ByteView value;
};
struct InterfaceImplProps {
  uint32_t owner = 0;
  uint32_t interface = 0;
};
struct PermissionSetProps {
  uint32_t owner = 0;
  uint32_t action = 0;
  ByteView permission;
};
struct PinvokeProps {
  uint32_t flags = 0;
  std::string importName;
  uint32_t moduleRef = 0;
};
struct AssemblyVersion {
  uint16_t major = 0, minor = 0, build = 0, revision = 0;
};
struct AssemblyProps {
  ByteView publicKey;
  uint32_t hashAlgorithm = 0;
  std::string name;
  AssemblyVersion version;
  std::string locale;
  uint32_t flags = 0;
};
struct AssemblyRefProps {
  ByteView publicKeyOrToken;
  std::string name;
  AssemblyVersion version;
  std::string locale;
  ByteView hash;
  uint32_t flags = 0;
};
struct FileProps {
  std::string name;
  ByteView hash;
  uint32_t flags = 0;
};
struct ManifestResourceProps {
  std::string name;
  uint32_t implementation = 0;
  uint32_t offset = 0;
  uint32_t flags = 0;
};
struct ExportedTypeProps {
  std::string name;
  uint32_t implementation = 0;
  uint32_t typeDefId = 0;
  uint32_t flags = 0;
};

class MetadataImport {
 public:
  explicit MetadataImport(const MetadataTables& tables) : md_(tables) {}
  const MetadataTables& Tables() const { return md_; }

  // Enumerations; a token of the wrong table or outside it gives an empty list.
  std::vector<uint32_t> EnumTypeDefs() const;  // without the global type <Module>
  std::vector<uint32_t> EnumTypeRefs() const { return AllRows(kTypeRef); }
  std::vector<uint32_t> EnumTypeSpecs() const { return AllRows(kTypeSpec); }
  std::vector<uint32_t> EnumModuleRefs() const { return AllRows(kModuleRef); }
  std::vector<uint32_t> EnumSignatures() const { return AllRows(kStandAloneSig); }
  std::vector<uint32_t> EnumAssemblyRefs() const { return AllRows(kAssemblyRef); }
  std::vector<uint32_t> EnumFiles() const { return AllRows(kFile); }
  std::vector<uint32_t> EnumManifestResources() const { return AllRows(kManifestResource); }
  std::vector<uint32_t> EnumExportedTypes() const { return AllRows(kExportedType); }
  std::vector<uint32_t> EnumUserStrings() const;
  // A type token 0 stands for the module's global type.
  std::vector<uint32_t> EnumFields(uint32_t typeDef) const;
  std::vector<uint32_t> EnumMethods(uint32_t typeDef) const;
  std::vector<uint32_t> EnumMembers(uint32_t typeDef) const;  // methods, then fields
  std::vector<uint32_t> EnumParams(uint32_t method) const;
  std::vector<uint32_t> EnumEvents(uint32_t typeDef) const;
  std::vector<uint32_t> EnumProperties(uint32_t typeDef) const;
  std::vector<uint32_t> EnumInterfaceImpls(uint32_t typeDef) const;
  std::vector<std::pair<uint32_t, uint32_t>> EnumMethodImpls(uint32_t typeDef) const;  // body, declaration
  std::vector<uint32_t> EnumMethodSemantics(uint32_t method) const;  // the events and properties
  std::vector<uint32_t> EnumMemberRefs(uint32_t parent) const;       // parent 0: the global type
  // owner 0: every attribute; type 0: of any type.
  std::vector<uint32_t> EnumCustomAttributes(uint32_t owner, uint32_t type) const;
  // owner 0: every permission set; action 0: of any action.
  std::vector<uint32_t> EnumPermissionSets(uint32_t owner, uint32_t action) const;

  // Property reads: kOk, kInvalidArg for a token of another table, kRecordNotFound for
  // a row outside its table, kFileCorrupt for a heap index outside its heap.
  HResult GetScopeProps(ScopeProps& out) const;
  HResult GetTypeDefProps(uint32_t token, TypeDefProps& out) const;
  HResult GetTypeRefProps(uint32_t token, TypeRefProps& out) const;
  HResult ResolveTypeRef(uint32_t token, uint32_t& typeDef) const;
  HResult GetMemberRefProps(uint32_t token, MemberRefProps& out) const;
  HResult GetMethodProps(uint32_t token, MethodProps& out) const;
  HResult GetFieldProps(uint32_t token, FieldProps& out) const;
  HResult GetParamProps(uint32_t token, ParamProps& out) const;
  HResult GetPropertyProps(uint32_t token, PropertyProps& out) const;
  HResult GetEventProps(uint32_t token, EventProps& out) const;
  HResult GetCustomAttributeProps(uint32_t token, CustomAttributeProps& out) const;
  HResult GetInterfaceImplProps(uint32_t token, InterfaceImplProps& out) const;
  HResult GetModuleRefProps(uint32_t token, std::string& name) const;
  HResult GetSigFromToken(uint32_t token, ByteView& signature) const;
  HResult GetTypeSpecFromToken(uint32_t token, ByteView& signature) const;
  HResult GetUserString(uint32_t token, std::u16string& text) const;
  HResult GetPermissionSetProps(uint32_t token, PermissionSetProps& out) const;
  HResult GetMethodSemantics(uint32_t method, uint32_t eventOrProperty, uint32_t& semantics) const;
  HResult GetRva(uint32_t token, uint32_t& rva, uint32_t& implFlags) const;  // methods and fields
  HResult GetPinvokeMap(uint32_t token, PinvokeProps& out) const;
  HResult GetFieldMarshal(uint32_t token, ByteView& nativeType) const;
  HResult GetNestedClassProps(uint32_t typeDef, uint32_t& enclosing) const;
  HResult GetMethodSpecProps(uint32_t token, uint32_t& method, ByteView& instantiation) const;

  HResult GetAssemblyFromScope(uint32_t& token) const;
  HResult GetAssemblyProps(uint32_t token, AssemblyProps& out) const;
  HResult GetAssemblyRefProps(uint32_t token, AssemblyRefProps& out) const;
  HResult GetFileProps(uint32_t token, FileProps& out) const;
  HResult GetManifestResourceProps(uint32_t token, ManifestResourceProps& out) const;
  HResult GetExportedTypeProps(uint32_t token, ExportedTypeProps& out) const;

  // The type that owns a field, method, property or event (0 when none does).
  uint32_t OwnerOfMember(uint32_t token) const;

 private:
  std::vector<uint32_t> AllRows(unsigned table) const;
  // The members that a parent row owns through its list column (FieldList, ...), through the pointer table in "#-".
  std::vector<uint32_t> ListOf(unsigned parent, uint32_t rid, unsigned column, unsigned child, unsigned pointer) const;
  uint32_t ListOwner(unsigned parent, unsigned column, unsigned child, unsigned pointer, uint32_t childRid) const;
  // Rows of table whose column holds value; an index built on first use keeps this fast for any order.
  std::vector<uint32_t> RowsWhere(unsigned table, unsigned column, uint32_t value) const;
  HResult CheckToken(uint32_t token, unsigned table) const;
  HResult Str(unsigned table, uint32_t rid, unsigned column, std::string& out) const;
  HResult BlobOf(unsigned table, uint32_t rid, unsigned column, ByteView& out) const;
  HResult Constant(uint32_t parent, ConstantValue& out) const;
  HResult Semantics(uint32_t association, uint32_t& setterOrAdd, uint32_t& getterOrRemove, uint32_t& fire,
                    std::vector<uint32_t>& others) const;
  uint32_t EncodeCoded(CodedIndex kind, uint32_t token) const;

  const MetadataTables& md_;
  mutable std::map<std::pair<unsigned, unsigned>, std::vector<uint32_t>> indexes_;
  mutable std::map<unsigned, std::vector<uint32_t>> pointerInverse_;
};

// UTF-16 (little-endian units) to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace platform::metadata
