// The OLE type-library loader role: a stand-alone type library (MSFT or SLTG form)
// read from bytes into plain records, and the calls the ODL renderer makes on it in
// the shape of the automation interfaces (LoadTypeLib, ITypeLib, ITypeInfo,
// QueryPathOfRegTypeLib, ProgIDFromCLSID, StringFromGUID2). Everything is read and
// bounds-checked once, when the library is loaded; the calls only look things up.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteView.h"

namespace platform::typelib {

// Result codes of the calls, as the automation interfaces give them.
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801D);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline bool Failed(HRESULT hr) { return hr < 0; }

constexpr int32_t MEMBERID_NIL = -1;

struct Guid {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0, Data3 = 0;
  std::array<uint8_t, 8> Data4{};
  bool operator==(const Guid&) const = default;
};

enum TypeKind : uint8_t {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};

enum VarType : uint16_t {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7, VT_BSTR = 8,
  VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13, VT_DECIMAL = 14, VT_I1 = 16,
  VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22, VT_UINT = 23, VT_VOID = 24,
  VT_HRESULT = 25, VT_PTR = 26, VT_SAFEARRAY = 27, VT_CARRAY = 28, VT_USERDEFINED = 29, VT_LPSTR = 30,
  VT_LPWSTR = 31, VT_FILETIME = 64, VT_CLSID = 72,
};
constexpr uint16_t VT_TYPEMASK = 0x0FFF;

// A type: pointers and safe arrays carry their element in inner, C arrays their
// element and dimensions, user-defined types a reference (hreftype).
struct TypeDesc {
  uint16_t vt = VT_EMPTY;
  std::vector<TypeDesc> inner;    // one element for VT_PTR, VT_SAFEARRAY and VT_CARRAY
  std::vector<uint32_t> dims;     // VT_CARRAY: the element count of each dimension
  uint32_t hreftype = 0;          // VT_USERDEFINED
};

enum FuncKind : uint8_t { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL = 1, FUNC_NONVIRTUAL = 2, FUNC_STATIC = 3, FUNC_DISPATCH = 4 };
enum InvokeKind : uint8_t { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };
enum VarKind : uint8_t { VAR_PERINSTANCE = 0, VAR_STATIC = 1, VAR_CONST = 2, VAR_DISPATCH = 3 };

struct ElemDesc {
  TypeDesc tdesc;
  uint16_t wParamFlags = 0;  // PARAMFLAG_ bits: in 0x1, out 0x2, lcid 0x4, retval 0x8, opt 0x10
};

struct FuncDesc {
  int32_t memid = 0;
  FuncKind funckind = FUNC_PUREVIRTUAL;
  InvokeKind invkind = INVOKE_FUNC;
  uint8_t callconv = 4;  // CC_STDCALL
  int16_t cParams = 0;
  int16_t cParamsOpt = 0;  // -1: vararg
  int16_t oVft = 0;
  uint16_t wFuncFlags = 0;
  ElemDesc elemdescFunc;
  std::vector<ElemDesc> params;
};

// A constant's value as the renderer shows it.
struct ConstValue {
  uint16_t vt = VT_EMPTY;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};

struct VarDesc {
  int32_t memid = 0;
  VarKind varkind = VAR_PERINSTANCE;
  uint16_t wVarFlags = 0;
  uint32_t oInst = 0;
  ElemDesc elemdescVar;
  std::optional<ConstValue> value;  // VAR_CONST
};

struct TypeAttr {
  Guid guid;
  uint32_t lcid = 0;
  uint32_t cbSizeInstance = 0;
  TypeKind typekind = TKIND_INTERFACE;
  uint16_t cFuncs = 0, cVars = 0, cImplTypes = 0, cbSizeVft = 0, cbAlignment = 0;
  uint16_t wTypeFlags = 0;
  uint16_t wMajorVerNum = 0, wMinorVerNum = 0;
  TypeDesc tdescAlias;  // TKIND_ALIAS
};

struct TLibAttr {
  Guid guid;
  uint32_t lcid = 0;
  uint8_t syskind = 0;
  uint16_t wMajorVerNum = 0, wMinorVerNum = 0;
  uint16_t wLibFlags = 0;
};

// What GetDocumentation gives: absent texts are empty.
struct Documentation {
  std::string name;
  std::string docString;
  uint32_t helpContext = 0;
  std::string helpFile;
};

// --- The loaded library in plain records ---

struct FuncRecord {
  FuncDesc desc;
  std::vector<std::string> names;  // the function's name, then its parameters' (empty when unnamed)
  Documentation doc;
  std::string entryName;  // a module function's entry point by name
  int32_t entryOrdinal = -1;
};

struct VarRecord {
  VarDesc desc;
  std::string name;
  Documentation doc;
};

struct ImplRecord {
  uint32_t hreftype = 0;
  int32_t flags = 0;  // IMPLTYPEFLAG_ bits: default 0x1, source 0x2, restricted 0x4
};

struct TypeInfoRecord {
  TypeAttr attr;
  Documentation doc;
  std::vector<FuncRecord> funcs;
  std::vector<VarRecord> vars;
  std::vector<ImplRecord> impls;
  std::string dllName;  // a module's
};

// A type that another library defines, as far as this one names it.
struct ImportedType {
  uint32_t hreftype = 0;
  Guid guid;
  std::string name;  // empty when it cannot be named
  TypeKind typekind = TKIND_INTERFACE;
};

struct TypeLibData {
  std::string format;  // "MSFT" or "SLTG"
  TLibAttr attr;
  Documentation doc;
  std::vector<TypeInfoRecord> infos;
  // Maps a reference to a type info of this library; unlisted references are imports.
  std::vector<std::pair<uint32_t, uint32_t>> localRefs;  // hreftype, index
  std::vector<ImportedType> imports;
  // Empty when every table could be read; otherwise what was skipped and why.
  std::vector<std::string> problems;
};

// --- The calls ---

class ITypeLib;

class ITypeInfo {
 public:
  ITypeInfo(const ITypeLib& lib, const TypeInfoRecord* record, const ImportedType* imported)
      : lib_(lib), record_(record), imported_(imported) {}
  HRESULT GetTypeAttr(TypeAttr& out) const;
  HRESULT GetFuncDesc(unsigned index, FuncDesc& out) const;
  HRESULT GetVarDesc(unsigned index, VarDesc& out) const;
  // The names of the member: the member's own, then its parameters' (at most max).
  HRESULT GetNames(int32_t memid, std::vector<std::string>& names, unsigned max) const;
  // MEMBERID_NIL: the type's own documentation.
  HRESULT GetDocumentation(int32_t memid, Documentation& out) const;
  HRESULT GetRefTypeOfImplType(unsigned index, uint32_t& href) const;
  HRESULT GetImplTypeFlags(unsigned index, int32_t& flags) const;
  HRESULT GetRefTypeInfo(uint32_t href, const ITypeInfo*& out) const;
  // A module function's DLL and entry point (by name, or by ordinal when name is empty).
  HRESULT GetDllEntry(int32_t memid, InvokeKind kind, std::string& dll, std::string& name, uint16_t& ordinal) const;
  const ITypeLib& GetContainingTypeLib() const { return lib_; }

 private:
  const FuncRecord* FindFunc(int32_t memid, InvokeKind kind) const;
  const ITypeLib& lib_;
  const TypeInfoRecord* record_;     // null for an imported type
  const ImportedType* imported_;     // null for a type of this library
};

class ITypeLib {
 public:
  explicit ITypeLib(TypeLibData data);
  // The type infos point into the records: the library stays where it was made.
  ITypeLib(const ITypeLib&) = delete;
  ITypeLib& operator=(const ITypeLib&) = delete;
  unsigned GetTypeInfoCount() const { return static_cast<unsigned>(data_.infos.size()); }
  HRESULT GetTypeInfo(unsigned index, const ITypeInfo*& out) const;
  HRESULT GetLibAttr(TLibAttr& out) const;
  // index -1: the library's own documentation.
  HRESULT GetDocumentation(int32_t index, Documentation& out) const;
  // The type info behind a reference of this library (or of an import it can name).
  const ITypeInfo* Resolve(uint32_t href) const;
  const TypeLibData& Data() const { return data_; }
  // The file the library was loaded from ("" for bytes without a file).
  const std::string& Path() const { return path_; }
  void SetPath(std::string path) { path_ = std::move(path); }

 private:
  TypeLibData data_;
  std::string path_;
  std::vector<ITypeInfo> infos_;
  std::vector<ITypeInfo> imports_;
};

// Loads a stand-alone type library from its bytes (a file's, or a TYPELIB resource's
// data) that came from path: MSFT or SLTG. Null and the reason in why when the bytes
// are neither or their tables cannot be read.
std::unique_ptr<ITypeLib> LoadTypeLib(ByteView bytes, const std::string& path, std::string* why = nullptr);
// Only the readers: the records of an MSFT or SLTG library.
std::optional<TypeLibData> ReadMsftTypeLib(ByteView bytes, std::string* why);
std::optional<TypeLibData> ReadSltgTypeLib(ByteView bytes, std::string* why);

// This platform has no registry of type libraries: a library counts as registered
// where it was loaded from, so the query answers for the loaded library's own GUID and
// version. No class has a ProgID.
HRESULT QueryPathOfRegTypeLib(const ITypeLib& loaded, const Guid& guid, uint16_t major, uint16_t minor,
                              uint32_t lcid, std::string& path);
HRESULT ProgIDFromCLSID(const Guid& clsid, std::string& progId);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string StringFromGUID2(const Guid& guid);
// Reads 16 bytes of a GUID in its stored (little-endian) layout.
Guid GuidFromBytes(const uint8_t* p);

}  // namespace platform::typelib
