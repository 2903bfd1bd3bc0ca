/*
 * Wraps parsed type-library data in ITypeLib, which builds one ITypeInfo view per type record and
 * one per imported type, and names unnamed imports that match the stdole table. Record views
 * answer attributes, functions, variables, names, documentation and DLL entries from their record,
 * while import views carry only a GUID, a kind and a name. Cross-references go through
 * ITypeLib::Resolve, which tries local references before named imports. LoadTypeLib picks a reader
 * from the leading magic, and the platform calls answer only from an already loaded library.
 */
#include "platform/typelib/TypeLib.h"

#include <cstdio>

namespace platform::typelib {

namespace {

// Types of the automation library (stdole2) that other libraries import by GUID;
// without the platform's registry these are the imports that can be named.
struct KnownImport {
  // Compared against a GUID's Data1 and Data2, and the two must match together for an entry to
  // apply.
  uint32_t data1;
  uint16_t data2;
  const char* name;
  TypeKind kind;
};
constexpr KnownImport kStdOle[] = {
    {0x00000000, 0x0000, "IUnknown", TKIND_INTERFACE},   {0x00020400, 0x0000, "IDispatch", TKIND_INTERFACE},
    {0x00020404, 0x0000, "IEnumVARIANT", TKIND_INTERFACE}, {0xBEF6E002, 0xA874, "IFont", TKIND_INTERFACE},
    {0xBEF6E003, 0xA874, "Font", TKIND_DISPATCH},        {0x7BF80980, 0xBF32, "IPicture", TKIND_INTERFACE},
    {0x7BF80981, 0xBF32, "Picture", TKIND_DISPATCH},     {0x00020430, 0x0000, "stdole", TKIND_MODULE},
};

bool IsOleGuid(const Guid& g) {
  // {xxxxxxxx-0000-0000-C000-000000000046} and the font and picture GUIDs share no
  // tail, so the first two fields and the tail of the OLE range are checked apart.
  static constexpr std::array<uint8_t, 8> kOleTail = {0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  // Only the eight-byte tail is compared here, because the caller matches Data1 and Data2 itself.
  return g.Data4 == kOleTail;
}

}  // namespace

// --- ITypeLib ---

ITypeLib::ITypeLib(TypeLibData data) : data_(std::move(data)) {
  // GetTypeInfo and Resolve hand out pointers into infos_ and imports_, and each view points into
  // data_, so none of these vectors may grow or shrink after construction.
  infos_.reserve(data_.infos.size());
  for (const TypeInfoRecord& r : data_.infos) infos_.emplace_back(*this, &r, nullptr);
  for (ImportedType& t : data_.imports) {
    // Imports that already carry a name from the data are kept as read.
    if (!t.name.empty()) continue;
    for (const KnownImport& k : kStdOle) {
      // Entries with a zero data2 sit in the OLE range and also need the OLE tail, while the font
      // and picture entries match on the first two fields alone. For example, Data1 0x00020400
      // with Data2 0 names IDispatch only if Data4 is C0 00 00 00 00 00 00 46.
      const bool ole = k.data2 == 0 ? IsOleGuid(t.guid) : true;
      if (t.guid.Data1 == k.data1 && t.guid.Data2 == k.data2 && ole) {
        t.name = k.name;
        t.typekind = k.kind;
      }
    }
  }
  // Built index for index with data_.imports, because Resolve returns imports_[i] for a match on
  // data_.imports[i].
  imports_.reserve(data_.imports.size());
  for (const ImportedType& t : data_.imports) imports_.emplace_back(*this, nullptr, &t);
}

HRESULT ITypeLib::GetTypeInfo(unsigned index, const ITypeInfo*& out) const {
  if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
  out = &infos_[index];
  return S_OK;
}

HRESULT ITypeLib::GetLibAttr(TLibAttr& out) const {
  out = data_.attr;
  return S_OK;
}

HRESULT ITypeLib::GetDocumentation(int32_t index, Documentation& out) const {
  // An index of -1 returns the library's own documentation, and any other negative index is not
  // found.
  if (index == -1) {
    out = data_.doc;
    return S_OK;
  }
  if (index < 0 || static_cast<size_t>(index) >= data_.infos.size()) return TYPE_E_ELEMENTNOTFOUND;
  out = data_.infos[static_cast<size_t>(index)].doc;
  return S_OK;
}

// Local references come first, and one whose index is out of range is skipped. Imports are matched
// with the low two bits of href cleared, so href 0x13 finds an import whose hreftype is 0x10.
// Imports left unnamed never resolve.
const ITypeInfo* ITypeLib::Resolve(uint32_t href) const {
  for (const auto& [ref, index] : data_.localRefs)
    if (ref == href && index < infos_.size()) return &infos_[index];
  for (size_t i = 0; i < data_.imports.size(); ++i)
    if (data_.imports[i].hreftype == (href & ~3u) && !data_.imports[i].name.empty()) return &imports_[i];
  return nullptr;
}

// --- ITypeInfo ---

HRESULT ITypeInfo::GetTypeAttr(TypeAttr& out) const {
  if (record_) {
    out = record_->attr;
    return S_OK;
  }
  // A view with no record is an import, so it reports a default TypeAttr holding only the GUID and
  // the kind.
  out = TypeAttr{};
  out.guid = imported_->guid;
  out.typekind = imported_->typekind;
  return S_OK;
}

HRESULT ITypeInfo::GetFuncDesc(unsigned index, FuncDesc& out) const {
  if (!record_ || index >= record_->funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  out = record_->funcs[index].desc;
  return S_OK;
}

HRESULT ITypeInfo::GetVarDesc(unsigned index, VarDesc& out) const {
  if (!record_ || index >= record_->vars.size()) return TYPE_E_ELEMENTNOTFOUND;
  out = record_->vars[index].desc;
  return S_OK;
}

// A kind of 0 accepts any invoke kind, and the first function in record order wins. If a get and a
// put share a memid, kind 0 returns whichever is listed first.
const FuncRecord* ITypeInfo::FindFunc(int32_t memid, InvokeKind kind) const {
  if (!record_) return nullptr;
  for (const FuncRecord& f : record_->funcs)
    if (f.desc.memid == memid && (kind == 0 || f.desc.invkind == kind)) return &f;
  return nullptr;
}

HRESULT ITypeInfo::GetNames(int32_t memid, std::vector<std::string>& names, unsigned max) const {
  names.clear();
  if (!record_) return TYPE_E_ELEMENTNOTFOUND;
  // Functions are searched before variables, and at most max names are returned. A variable gives
  // only its own name, and only when max is above 0.
  if (const FuncRecord* f = FindFunc(memid, static_cast<InvokeKind>(0))) {
    for (size_t i = 0; i < f->names.size() && names.size() < max; ++i) names.push_back(f->names[i]);
    return S_OK;
  }
  for (const VarRecord& v : record_->vars)
    if (v.desc.memid == memid) {
      if (max > 0) names.push_back(v.name);
      return S_OK;
    }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT ITypeInfo::GetDocumentation(int32_t memid, Documentation& out) const {
  out = Documentation{};
  // MEMBERID_NIL asks about the type itself, and an import can only supply its name.
  if (memid == MEMBERID_NIL) {
    if (record_) out = record_->doc;
    else out.name = imported_->name;
    return S_OK;
  }
  if (!record_) return TYPE_E_ELEMENTNOTFOUND;
  if (const FuncRecord* f = FindFunc(memid, static_cast<InvokeKind>(0))) {
    out = f->doc;
    return S_OK;
  }
  for (const VarRecord& v : record_->vars)
    if (v.desc.memid == memid) {
      out = v.doc;
      return S_OK;
    }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT ITypeInfo::GetRefTypeOfImplType(unsigned index, uint32_t& href) const {
  if (!record_ || index >= record_->impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  href = record_->impls[index].hreftype;
  return S_OK;
}

HRESULT ITypeInfo::GetImplTypeFlags(unsigned index, int32_t& flags) const {
  if (!record_ || index >= record_->impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  flags = record_->impls[index].flags;
  return S_OK;
}

HRESULT ITypeInfo::GetRefTypeInfo(uint32_t href, const ITypeInfo*& out) const {
  const ITypeInfo* t = lib_.Resolve(href);
  if (!t) return TYPE_E_ELEMENTNOTFOUND;
  out = t;
  return S_OK;
}

HRESULT ITypeInfo::GetDllEntry(int32_t memid, InvokeKind kind, std::string& dll, std::string& name,
                               uint16_t& ordinal) const {
  // DLL entries exist only for records of module kind.
  if (!record_ || record_->attr.typekind != TKIND_MODULE) return TYPE_E_ELEMENTNOTFOUND;
  const FuncRecord* f = FindFunc(memid, kind);
  if (!f) return TYPE_E_ELEMENTNOTFOUND;
  dll = record_->dllName;
  name = f->entryName;
  // A negative entryOrdinal is reported as 0.
  ordinal = f->entryOrdinal >= 0 ? static_cast<uint16_t>(f->entryOrdinal) : 0;
  return S_OK;
}

// --- Loading and the platform calls ---

std::unique_ptr<ITypeLib> LoadTypeLib(ByteView bytes, const std::string& path, std::string* why) {
  uint32_t magic = 0;
  // A file too short to hold the four-byte magic fails the same way as an unknown magic.
  if (!bytes.Read(0, magic) || (magic != 0x5446534D && magic != 0x47544C53)) {
    if (why) *why = "not a type library";
    return nullptr;
  }
  std::optional<TypeLibData> data = magic == 0x5446534D ? ReadMsftTypeLib(bytes, why) : ReadSltgTypeLib(bytes, why);
  if (!data) return nullptr;
  auto lib = std::make_unique<ITypeLib>(std::move(*data));
  lib->SetPath(path);
  return lib;
}

HRESULT QueryPathOfRegTypeLib(const ITypeLib& loaded, const Guid& guid, uint16_t major, uint16_t minor, uint32_t,
                              std::string& path) {
  path.clear();
  const TLibAttr& a = loaded.Data().attr;
  // A path is known only for this loaded library, and only when its GUID and both version numbers
  // match exactly. The third number argument is ignored.
  if (loaded.Path().empty() || !(a.guid == guid) || a.wMajorVerNum != major || a.wMinorVerNum != minor)
    return TYPE_E_LIBNOTREGISTERED;
  path = loaded.Path();
  return S_OK;
}

HRESULT ProgIDFromCLSID(const Guid&, std::string& progId) {
  progId.clear();
  // No class registry is available, so every CLSID reports not registered.
  return REGDB_E_CLASSNOTREG;
}

std::string StringFromGUID2(const Guid& g) {
  // The braced form is 38 characters, so it fits with its terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

Guid GuidFromBytes(const uint8_t* p) {
  Guid g;
  // p must point to 16 readable bytes, and Data4 takes the last eight in order.
  g.Data1 = LoadUnaligned<uint32_t>(p);
  g.Data2 = LoadUnaligned<uint16_t>(p + 4);
  g.Data3 = LoadUnaligned<uint16_t>(p + 6);
  for (int i = 0; i < 8; ++i) g.Data4[static_cast<size_t>(i)] = p[8 + i];
  return g;
}

}  // namespace platform::typelib
