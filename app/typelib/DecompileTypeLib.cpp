#include "typelib/DecompileTypeLib.h"

#include <cstdio>
#include <filesystem>

#include "common/LabelText.h"

namespace tarvex::typelib {

namespace {

using namespace platform::typelib;

// Four spaces per level, so Indent(3) is twelve spaces.
std::string Indent(int n) { return std::string(static_cast<size_t>(n) * 4, ' '); }

std::string FileNameOnly(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Eight upper-case hex digits, zero padded: 0x1A2 gives "000001A2".
std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%8.8X", v);
  return text;
}

// Maps a variant type code to its ODL name; codes without a case, such as 14 or 32, give an empty
// name, so TypeText writes nothing for them.
const char* VariantTypeName(uint16_t vt) {
  switch (vt) {
    case 0: return "void";
    case 1: return "null";
    case 2: return "short";
    case 3: return "long";
    case 4: return "single";
    case 5: return "double";
    case 6: return "CURRENCY";
    case 7: return "DATE";
    case 8: return "BSTR";
    case 9: return "IDispatch*";
    case 10: return "SCODE";
    case 11: return "boolean";
    case 12: return "VARIANT";
    case 13: return "IUnknown*";
    case 16: return "char";
    case 17: return "unsigned char";
    case 18: return "unsigned short";
    case 19: return "unsigned long";
    case 20: return "int64";
    case 21: return "uint64";
    case 22: return "int";
    case 23: return "unsigned int";
    case 24: return "void";
    case 25: return "HRESULT";
    case 26: return "PTR";
    case 27: return "SAFEARRAY";
    case 28: return "CARRAY";
    case 29: return "USERDEFINED";
    case 30: return "LPSTR";
    case 31: return "LPWSTR";
    case 64: return "FILETIME";
    case 65: return "BLOB";
    case 66: return "STREAM";
    case 67: return "STORAGE";
    case 68: return "STREAMED_OBJECT";
    case 69: return "STORED_OBJECT";
    case 70: return "BLOB_OBJECT";
    case 71: return "CF";
    case 72: return "CLSID";
    default: return "";
  }
}

// Attribute lines, each but the last closed with ",".
class AttributeList {
 public:
  void Add(std::string text) { items_.push_back(std::move(text)); }
  bool Empty() const { return items_.empty(); }
  // indent "[", the attributes one level deeper, indent "]" + closing.
  void Write(std::vector<std::string>& lines, int indent, const std::string& closing = "") const {
    // An empty list still writes the two bracket lines. With items a and b at indent 1 the lines
    // are "    [", "        a,", "        b" and "    ]" followed by closing.
    lines.push_back(Indent(indent) + "[");
    for (size_t i = 0; i < items_.size(); ++i)
      lines.push_back(Indent(indent + 1) + items_[i] + (i + 1 < items_.size() ? "," : ""));
    lines.push_back(Indent(indent) + "]" + closing);
  }
  // "[a, b, c] " on one line, or "" when empty.
  std::string Inline() const {
    if (items_.empty()) return {};
    std::string text = "[";
    // For a and b this gives "[a, b] ", whose trailing space separates it from the type that
    // follows.
    for (size_t i = 0; i < items_.size(); ++i) text += (i ? ", " : "") + items_[i];
    return text + "] ";
  }

 private:
  std::vector<std::string> items_;
};

void AddCommonAttributes(AttributeList& list, const TypeAttr& attr, const Documentation& doc) {
  // A type without a GUID (an alias, most often) has none to show.
  if (!(attr.guid == Guid{})) list.Add("uuid(" + StringFromGUID2(attr.guid) + ")");
  if (attr.wMajorVerNum != 0 || attr.wMinorVerNum != 0)
    list.Add("version(" + std::to_string(attr.wMajorVerNum) + "." + std::to_string(attr.wMinorVerNum) + ")");
  if (!doc.docString.empty()) list.Add("helpstring(" + doc.docString + ")");
  if (doc.helpContext != 0) list.Add("helpcontext(" + Hex8(doc.helpContext) + ")");
}

std::string ValueText(const std::optional<ConstValue>& value) {
  // A constant with no value is written as 0. Reals and dates use %g, so 2.5 gives "2.5"; strings
  // are quoted as stored, and every other type writes the integer.
  if (!value) return "0";
  switch (value->vt) {
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      char text[64];
      std::snprintf(text, sizeof text, "%g", value->real);
      return text;
    }
    case VT_BSTR:
    case VT_LPSTR:
    case VT_LPWSTR: return "\"" + value->text + "\"";
    default: return std::to_string(value->integer);
  }
}

// Holds references to the library and the output vector, so it must not outlive either; Library is
// the only public entry and appends after any lines already present.
class Decompiler {
 public:
  Decompiler(const ITypeLib& lib, std::vector<std::string>& lines) : lib_(lib), lines_(lines) {}

  void Library(const std::string& generatorName);

 private:
  void Line(std::string text) { lines_.push_back(std::move(text)); }
  void ProgIdComment(const Guid& guid) {
    std::string progId;
    // Writes the ProgID comment only when the lookup succeeds; otherwise nothing is written.
    if (!Failed(ProgIDFromCLSID(guid, progId))) Line("//  ProgID = " + progId);
  }
  std::string RefName(const ITypeInfo& info, uint32_t href, TypeKind* kind = nullptr) const;
  void Interface(const ITypeInfo& info, const TypeAttr& attr);
  void Dispinterface(const ITypeInfo& info, const TypeAttr& attr);
  void Coclass(const ITypeInfo& info, const TypeAttr& attr);
  void Module(const ITypeInfo& info, const TypeAttr& attr);
  void Typedef(const ITypeInfo& info, const TypeAttr& attr);
  void Function(const ITypeInfo& info, const TypeAttr& attr, unsigned index);
  std::string Variable(const ITypeInfo& info, const TypeAttr& attr, const VarDesc& var);

  const ITypeLib& lib_;
  std::vector<std::string>& lines_;
};

// Resolves an href to the referenced type's name and, when kind is given, its type kind. On
// failure it returns a placeholder text and leaves *kind unchanged, so callers must preset it.
std::string Decompiler::RefName(const ITypeInfo& info, uint32_t href, TypeKind* kind) const {
  const ITypeInfo* ref = nullptr;
  if (Failed(info.GetRefTypeInfo(href, ref))) return "<GetRefTypeInfo failed>";
  Documentation doc;
  ref->GetDocumentation(MEMBERID_NIL, doc);
  if (kind) {
    TypeAttr attr;
    ref->GetTypeAttr(attr);
    *kind = attr.typekind;
  }
  return doc.name;
}

std::string Decompiler::Variable(const ITypeInfo& info, const TypeAttr& attr, const VarDesc& var) {
  std::vector<std::string> names;
  info.GetNames(var.memid, names, 1);
  std::string name = names.empty() || names[0].empty() ? "(nameless)" : names[0];
  std::string text;
  // Dispatch members get an "[id(n), ...] " prefix: bit b of wVarFlags adds kFlags[b], so id 3
  // with flags 0x41 gives "[id(3), readonly, hidden] ".
  if (attr.typekind == TKIND_DISPATCH) {
    static const char* const kFlags[7] = {"readonly", "source", "bindable", "requestedit",
                                          "displaybind", "defaultbind", "hidden"};
    text = "[id(" + std::to_string(var.memid) + ")";
    for (int b = 0; b < 7; ++b)
      if (var.wVarFlags & (1u << b)) text += std::string(", ") + kFlags[b];
    Documentation doc;
    info.GetDocumentation(var.memid, doc);
    if (!doc.docString.empty()) text += ", helpstring(" + doc.docString + ")";
    if (doc.helpContext != 0) text += ", helpcontext(" + Hex8(doc.helpContext) + ")";
    text += "] ";
  }
  const TypeDesc& type = var.elemdescVar.tdesc;
  // For element type long and dims 4 and 2 this gives "long data[4][2]", where TypeText alone
  // would give "long[4][2] data".
  if (type.vt == VT_CARRAY && !type.inner.empty()) {
    // The dimensions follow the name, as ODL declares an array.
    text += TypeText(info, type.inner[0]) + " " + name;
    for (uint32_t d : type.dims) text += "[" + std::to_string(d) + "]";
    return text;
  }
  return text + TypeText(info, type) + " " + name;
}

// Writes one method at indent 3: an attribute block, the return type, the calling convention, the
// name, then one line per parameter. A failed GetFuncDesc writes nothing.
void Decompiler::Function(const ITypeInfo& info, const TypeAttr& attr, unsigned index) {
  FuncDesc f;
  if (Failed(info.GetFuncDesc(index, f))) return;
  std::vector<std::string> names;
  info.GetNames(f.memid, names, static_cast<unsigned>(f.cParams) + 1);
  std::string text = Indent(3);
  std::vector<std::string> attrs;
  switch (f.invkind) {
    case INVOKE_PROPERTYGET: attrs.push_back("propget"); break;
    case INVOKE_PROPERTYPUT: attrs.push_back("propput"); break;
    case INVOKE_PROPERTYPUTREF: attrs.push_back("propputref"); break;
    default: break;
  }
  static const char* const kFlags[7] = {"restricted", "source", "bindable", "requestedit",
                                        "displaybind", "defaultbind", "hidden"};
  // Bit b of wFuncFlags adds kFlags[b], so 0x41 adds restricted and hidden.
  for (int b = 0; b < 7; ++b)
    if (f.wFuncFlags & (1u << b)) attrs.push_back(kFlags[b]);
  // A cParamsOpt of -1 marks a vararg method; its last parameter is then also written as optional.
  if (f.cParamsOpt == -1) attrs.push_back("vararg");
  Documentation doc;
  info.GetDocumentation(f.memid, doc);
  if (!doc.docString.empty()) attrs.push_back("helpstring(" + doc.docString + ")");
  if (doc.helpContext != 0) attrs.push_back("helpcontext(" + Hex8(doc.helpContext) + ")");
  bool open = false;
  // The bracket opens with id(memid) for dispatch members and with entry("name") or entry(ordinal)
  // for module functions, so those always carry an attribute block; other kinds open one only when
  // there are attributes.
  if (attr.typekind == TKIND_DISPATCH) {
    text += "[id(" + std::to_string(f.memid) + ")";
    open = true;
  } else if (attr.typekind == TKIND_MODULE) {
    std::string dll, entry;
    uint16_t ordinal = 0;
    info.GetDllEntry(f.memid, f.invkind, dll, entry, ordinal);
    text += entry.empty() ? "[entry(" + std::to_string(ordinal) + ")" : "[entry(\"" + entry + "\")";
    open = true;
  } else if (!attrs.empty()) {
    text += "[";
    open = true;
  }
  // The first attribute takes no comma only when the text ends in a bare "[". So "[id(5)" plus
  // propget gives "[id(5), propget", while an interface method gives "[propget".
  for (size_t i = 0; i < attrs.size(); ++i) text += (i == 0 && text.back() == '[' ? "" : ", ") + attrs[i];
  if (open) text += "] ";
  text += TypeText(info, f.elemdescFunc.tdesc) + " ";
  if (attr.typekind != TKIND_DISPATCH) {
    // Indexed by callconv: entries 0 and 5 and any value of 9 or more add nothing, and dispatch
    // methods skip this step, so they never show a convention.
    static const char* const kConventions[9] = {"",          "_cdecl ",    "_pascal ",   "_macpascal ", "_stdcall ",
                                                "",          "_syscall ",  "_mpwcdecl ", "_mpwpascal "};
    if (f.callconv < 9) text += kConventions[f.callconv];
  }
  text += names.empty() ? std::string() : names[0];
  // A method with no parameters ends on its own line with "();"; otherwise each parameter gets a
  // line and the last one closes with ");".
  if (f.cParams == 0) {
    Line(text + "();");
    return;
  }
  Line(text + "(");
  for (int16_t p = 0; p < f.cParams && static_cast<size_t>(p) < f.params.size(); ++p) {
    const ElemDesc& e = f.params[static_cast<size_t>(p)];
    std::vector<std::string> flags;
    // The wParamFlags bits 0x1, 0x2, 0x4 and 0x8 give in, out, lcid and retval, in that order
    // within the brackets.
    if (e.wParamFlags & 0x1) flags.push_back("in");
    if (e.wParamFlags & 0x2) flags.push_back("out");
    if (e.wParamFlags & 0x4) flags.push_back("lcid");
    if (e.wParamFlags & 0x8) flags.push_back("retval");
    const bool last = p + 1 == f.cParams;
    // The optional flag marks the parameter itself; counting optional ones from the
    // end would mark a retval parameter that follows them.
    if ((f.cParamsOpt == -1 && last) || (e.wParamFlags & 0x10)) flags.push_back("optional");
    std::string param = Indent(8);
    if (!flags.empty()) {
      param += "[";
      for (size_t i = 0; i < flags.size(); ++i) param += (i ? ", " : "") + flags[i];
      param += "]";
    }
    // Parameter p's name is names[p+1]; the unnamed value parameter of a property put is called
    // rhs.
    std::string name = static_cast<size_t>(p) + 1 < names.size() ? names[static_cast<size_t>(p) + 1] : "";
    if (name.empty() && (f.invkind == INVOKE_PROPERTYPUT || f.invkind == INVOKE_PROPERTYPUTREF)) name = "rhs";
    if (e.tdesc.vt == VT_CARRAY && !e.tdesc.inner.empty()) {
      param += " " + TypeText(info, e.tdesc.inner[0]) + " " + name;
      for (uint32_t d : e.tdesc.dims) param += "[" + std::to_string(d) + "]";
    } else {
      param += " " + TypeText(info, e.tdesc) + " " + name;
    }
    // A parameter line looks like "        [in, optional] VARIANT index,", with eight spaces of
    // indent.
    Line(param + (last ? ");" : ","));
  }
}

// Writes an interface block: a separator line, the ProgID comment, an attribute block that always
// starts with odl, then "interface Name : Base {" with one " : " per implemented type, the
// methods, and "};".
void Decompiler::Interface(const ITypeInfo& info, const TypeAttr& attr) {
  Documentation doc;
  info.GetDocumentation(MEMBERID_NIL, doc);
  Line(" ");
  ProgIdComment(attr.guid);
  AttributeList list;
  list.Add("odl");
  AddCommonAttributes(list, attr, doc);
  if (attr.wTypeFlags & 0x100) list.Add("oleautomation");
  if (attr.wTypeFlags == 0x10) list.Add("hidden");
  list.Write(lines_, 1);
  std::string head = Indent(2) + "interface " + doc.name;
  for (unsigned i = 0; i < attr.cImplTypes; ++i) {
    uint32_t href = 0;
    // A base whose href cannot be read is left out of the head.
    if (!Failed(info.GetRefTypeOfImplType(i, href))) head += " : " + RefName(info, href);
  }
  Line(head + " {");
  for (unsigned i = 0; i < attr.cFuncs; ++i) Function(info, attr, i);
  Line(Indent(2) + "};");
}

// Writes a dispinterface with the properties, taken from the variable descriptors, and then the
// methods, each group under its own label; unlike Interface it writes no ProgID comment and no odl
// attribute.
void Decompiler::Dispinterface(const ITypeInfo& info, const TypeAttr& attr) {
  Documentation doc;
  info.GetDocumentation(MEMBERID_NIL, doc);
  Line(" ");
  AttributeList list;
  AddCommonAttributes(list, attr, doc);
  if (attr.wTypeFlags & 0x10) list.Add("hidden");
  if (attr.wTypeFlags & 0x40) list.Add("dual");
  if (attr.wTypeFlags & 0x100) list.Add("oleautomation");
  list.Write(lines_, 1);
  Line(Indent(1) + "dispinterface " + doc.name + " {");
  Line(Indent(2) + "properties:");
  for (unsigned i = 0; i < attr.cVars; ++i) {
    VarDesc v;
    if (!Failed(info.GetVarDesc(i, v))) Line(Indent(3) + Variable(info, attr, v) + ";");
  }
  Line(Indent(2) + "methods:");
  for (unsigned i = 0; i < attr.cFuncs; ++i) Function(info, attr, i);
  Line(Indent(1) + "};");
}

// Writes a coclass with one line per implemented type, such as "        [default] interface
// IFoo;", using dispinterface when the referenced type is a dispatch type.
void Decompiler::Coclass(const ITypeInfo& info, const TypeAttr& attr) {
  Documentation doc;
  info.GetDocumentation(MEMBERID_NIL, doc);
  Line(" ");
  ProgIdComment(attr.guid);
  AttributeList list;
  AddCommonAttributes(list, attr, doc);
  if (attr.wTypeFlags & 0x1) list.Add("appobject");
  if (attr.wTypeFlags & 0x4) list.Add("licensed");
  if (attr.wTypeFlags & 0x10) list.Add("hidden");
  if (attr.wTypeFlags & 0x20) list.Add("control");
  list.Write(lines_, 1);
  Line(Indent(1) + "coclass " + doc.name + " {");
  for (unsigned i = 0; i < attr.cImplTypes; ++i) {
    uint32_t href = 0;
    int32_t flags = 0;
    // An implemented type whose href cannot be read is left out entirely.
    if (Failed(info.GetRefTypeOfImplType(i, href))) continue;
    info.GetImplTypeFlags(i, flags);
    std::vector<std::string> names;
    if (flags & 0x1) names.push_back("default");
    if (flags & 0x2) names.push_back("source");
    if (flags & 0x4) names.push_back("restricted");
    std::string text = Indent(2);
    if (!names.empty()) {
      text += "[";
      for (size_t k = 0; k < names.size(); ++k) text += (k ? ", " : "") + names[k];
      text += "] ";
    }
    // Preset because RefName leaves the kind unchanged when the lookup fails, so an unresolved
    // type is written as interface.
    TypeKind kind = TKIND_INTERFACE;
    std::string name = RefName(info, href, &kind);
    Line(text + (kind == TKIND_DISPATCH ? "dispinterface " : "interface ") + name + ";");
  }
  Line(Indent(1) + "};");
}

// Writes a module: a fixed comment block, a dllname attribute, the common attributes, the
// functions, and then the constants as "const type name = value;".
void Decompiler::Module(const ITypeInfo& info, const TypeAttr& attr) {
  Documentation doc;
  info.GetDocumentation(MEMBERID_NIL, doc);
  Line(" ");
  Line(Indent(1) + "// BUGBUG:   There appears to be no way to retrieve the dllname of");
  Line(Indent(1) + "//           a module via ITypeInfo in a reliable way. ");
  Line(Indent(1) + "//           ITypeInfo::GetDllEntry offers a possibility, but it will");
  Line(Indent(1) + "//           only work if the module has entries in it.");
  AttributeList list;
  std::string dll;
  // The DLL name comes from the first function whose entry lookup fills it; the loop stops there,
  // and with no such function the attribute is "dllname()".
  for (unsigned i = 0; i < attr.cFuncs && dll.empty(); ++i) {
    FuncDesc f;
    std::string entry;
    uint16_t ordinal = 0;
    if (!Failed(info.GetFuncDesc(i, f))) info.GetDllEntry(f.memid, f.invkind, dll, entry, ordinal);
  }
  list.Add("dllname(" + dll + ")");
  AddCommonAttributes(list, attr, doc);
  list.Write(lines_, 1);
  Line(Indent(1) + "module " + doc.name + " {");
  for (unsigned i = 0; i < attr.cFuncs; ++i) Function(info, attr, i);
  for (unsigned i = 0; i < attr.cVars; ++i) {
    VarDesc v;
    if (Failed(info.GetVarDesc(i, v))) continue;
    std::vector<std::string> names;
    info.GetNames(v.memid, names, 1);
    // A constant line looks like "        const long MAX = 5;"; a missing value writes 0.
    Line(Indent(2) + "const " + TypeText(info, v.elemdescVar.tdesc) + " " + (names.empty() ? "" : names[0]) + " = " +
         ValueText(v.value) + ";");
  }
  Line(Indent(1) + "};");
}

// Writes every other type kind as a typedef: an alias on one line; otherwise an enum, a record as
// struct, or any other kind as union. Each gets the common attributes plus public.
void Decompiler::Typedef(const ITypeInfo& info, const TypeAttr& attr) {
  Documentation doc;
  info.GetDocumentation(MEMBERID_NIL, doc);
  Line(" ");
  AttributeList list;
  AddCommonAttributes(list, attr, doc);
  list.Add("public");
  if (attr.typekind == TKIND_ALIAS) {
    // An alias gives a line like "    typedef [uuid(...), public] long Name;", with the attributes
    // inline.
    Line(Indent(1) + "typedef " + list.Inline() + TypeText(info, attr.tdescAlias) + " " + doc.name + ";");
    return;
  }
  // The opening text is appended to the attribute block's closing bracket, so a record named Point
  // gives "    ] struct tagPoint {".
  std::string opening = attr.typekind == TKIND_ENUM     ? " enum {"
                        : attr.typekind == TKIND_RECORD ? " struct tag" + doc.name + " {"
                                                        : " union tag" + doc.name + " {";
  Line(Indent(1) + "typedef [");
  std::vector<std::string> attrLines;
  list.Write(attrLines, 1, opening);
  // The list's own "[" is the typedef line's.
  for (size_t i = 1; i < attrLines.size(); ++i) Line(attrLines[i]);
  for (unsigned i = 0; i < attr.cVars; ++i) {
    VarDesc v;
    if (Failed(info.GetVarDesc(i, v))) continue;
    if (attr.typekind == TKIND_ENUM) {
      std::vector<std::string> names;
      info.GetNames(v.memid, names, 1);
      // Enum members are written as "name = value", with a comma after each member whose index is
      // not the last.
      Line(Indent(2) + (names.empty() ? std::string("(nameless)") : names[0]) + " = " + ValueText(v.value) +
           (i + 1 < attr.cVars ? "," : ""));
    } else {
      // Record and union fields go through Variable, which adds an id prefix only for dispatch
      // types.
      Line(Indent(2) + Variable(info, attr, v) + ";");
    }
  }
  Line(Indent(1) + "} " + doc.name + ";");
}

// Writes the header comments and the library attribute block, then the library name and the braces
// around one section per type info. Type infos whose info or attributes cannot be read are
// skipped.
void Decompiler::Library(const std::string& generatorName) {
  TLibAttr attr;
  lib_.GetLibAttr(attr);
  Line("// Generated .ODL file (by" + generatorName + ")");
  Line("//");
  ProgIdComment(attr.guid);
  std::string registered;
  std::vector<std::string> attrs;
  // When the registered path is found, its file name is written as a comment, and the block opens
  // with "[" and the uuid.
  if (!Failed(QueryPathOfRegTypeLib(lib_, attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, registered))) {
    Line("// typelib filename: " + FileNameOnly(registered));
    Line("[");
    attrs.push_back(Indent(1) + "uuid(" + StringFromGUID2(attr.guid) + ")");
  } else {
    attrs.push_back("<could not determine filename>");
  }
  if (attr.wMajorVerNum != 0 || attr.wMinorVerNum != 0)
    attrs.push_back(Indent(1) + "version(" + std::to_string(attr.wMajorVerNum) + "." +
                    std::to_string(attr.wMinorVerNum) + ")");
  Documentation doc;
  // An index of -1 asks for the library's own documentation, which also supplies the library name.
  lib_.GetDocumentation(-1, doc);
  if (!doc.docString.empty()) attrs.push_back(Indent(1) + "helpstring (" + doc.docString + ")");
  if (!doc.helpFile.empty()) attrs.push_back(Indent(1) + FileNameOnly(doc.helpFile));
  if (doc.helpContext != 0) attrs.push_back(Indent(1) + "helpcontext (" + Hex8(doc.helpContext) + ")");
  // Commas go after every attribute line but the last, so uuid and version give "    uuid(...),"
  // and then "    version(1.0)".
  for (size_t i = 0; i < attrs.size(); ++i) Line(attrs[i] + (i + 1 < attrs.size() ? "," : ""));
  Line("]");
  Line("library " + doc.name);
  Line("{");
  for (unsigned i = 0; i < lib_.GetTypeInfoCount(); ++i) {
    const ITypeInfo* info = nullptr;
    TypeAttr typeAttr;
    if (Failed(lib_.GetTypeInfo(i, info)) || Failed(info->GetTypeAttr(typeAttr))) continue;
    switch (typeAttr.typekind) {
      case TKIND_MODULE: Module(*info, typeAttr); break;
      case TKIND_INTERFACE: Interface(*info, typeAttr); break;
      case TKIND_DISPATCH: Dispinterface(*info, typeAttr); break;
      case TKIND_COCLASS: Coclass(*info, typeAttr); break;
      default: Typedef(*info, typeAttr); break;
    }
  }
  Line("};");
}

}  // namespace

// Renders a type recursively through its inner types. PTR to PTR to BSTR gives "BSTR**", CARRAY of
// long with dims 4 and 2 gives "long[4][2]", and SAFEARRAY of long gives "SAFEARRAY(long)". A
// user-defined type gives the referenced type's name, or a placeholder when the lookup fails.
std::string TypeText(const ITypeInfo& info, const TypeDesc& type) {
  switch (type.vt) {
    case VT_PTR: return (type.inner.empty() ? std::string() : TypeText(info, type.inner[0])) + "*";
    case VT_CARRAY: {
      std::string text = type.inner.empty() ? std::string() : TypeText(info, type.inner[0]);
      for (uint32_t d : type.dims) text += "[" + std::to_string(d) + "]";
      return text;
    }
    case VT_SAFEARRAY:
      return "SAFEARRAY(" + (type.inner.empty() ? std::string() : TypeText(info, type.inner[0])) + ")";
    case VT_USERDEFINED: {
      const ITypeInfo* ref = nullptr;
      if (Failed(info.GetRefTypeInfo(type.hreftype, ref))) return "<GetRefTypeInfo failed>";
      Documentation doc;
      ref->GetDocumentation(MEMBERID_NIL, doc);
      return doc.name;
    }
    default: return VariantTypeName(type.vt);
  }
}

const char* RenderFailureText(RenderStatus status) {
  switch (status) {
    case RenderStatus::LoadFailed: return "LoadTypeLib failed!";
    case RenderStatus::QueryFailed: return "QueryInterface on IID_ITypeLib failed!";
    case RenderStatus::DecompileFailed: return "Decompile of type library failed!";
    default: return "";
  }
}

RenderStatus RenderLibrary(const std::string& generatorName, const ITypeLib& lib, std::vector<std::string>& lines) {
  Decompiler(lib, lines).Library(generatorName);
  // Names and strings come from the file: no raw control byte may split a line.
  for (std::string& line : lines)
    if (common::HasControlByte(line)) line = common::EscapeControlBytes(std::move(line));
  return RenderStatus::Done;
}

RenderStatus Render(const std::string& generatorName, const std::string& path, platform::ByteView bytes,
                    std::vector<std::string>& lines) {
  // A load failure returns LoadFailed with no lines added.
  std::unique_ptr<ITypeLib> lib = LoadTypeLib(bytes, path);
  if (!lib) return RenderStatus::LoadFailed;
  return RenderLibrary(generatorName, *lib, lines);
}

}  // namespace tarvex::typelib
