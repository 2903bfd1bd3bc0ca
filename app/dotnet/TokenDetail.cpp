/*
 * Renders one metadata token's properties as text lines. BuildTokenDetail opens the engine's scope
 * on the file and closes it on return. BuildTokenDetailInOpenScope needs the caller to hold the
 * scope open, because DetailWriter fetches the metadata and assembly import interfaces when it is
 * constructed. Write adds the token and table lines, then picks a handler by the token's top byte.
 * Each handler calls one engine export and writes a Failed line on a nonzero result; otherwise it
 * writes name, related-token, flag and signature lines through shared helpers.
 */
#include "dotnet/TokenDetail.h"

#include <cstdio>
#include <cstring>

#include "common/Corvane.h"
#include "corvane/Metadata.h"
#include "dotnet/MetadataScopeGuard.h"

namespace tarvex::dotnet {
namespace {

// Formats one value into a 64-byte buffer; longer output is cut at the buffer's end.
std::string Format(const char* format, uint32_t v) {
  char s[64];
  std::snprintf(s, sizeof s, format, v);
  return s;
}

// Drops trailing spaces only; leading ones stay, so "int32  " becomes "int32".
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Appends the lines for one token to a vector it holds by reference, so that vector must outlive
// it. Both import pointers are read once, at construction, from whatever scope is open then.
class DetailWriter {
 public:
  explicit DetailWriter(std::vector<std::string>& lines)
      : lines_(lines),
        im_(CorvaneFn<CvGetMetadataImportFn>(CvOrdGetMetadataImport)()),
        as_(CorvaneFn<CvGetAssemblyImportFn>(CvOrdGetAssemblyImport)()) {}

  void Write(uint32_t token) {
    // These two lines come first for every token, even when the table's handler later fails or the
    // table has no handler.
    Add("Token:           " + Format("%8.8x", token));
    Add(std::string("Table:           ") + CorvaneFn<CvTokenTypeNameFn>(CvOrdTokenTypeName)(token));
    // The top byte of a token selects its table; 0x11 and 0x1B share Blob but pass different
    // export ordinals.
    switch (token >> 24) {
      case 0x01: TypeRef(token); break;
      case 0x02: TypeDef(token); break;
      case 0x04: Field(token); break;
      case 0x06: Method(token); break;
      case 0x08: Param(token); break;
      case 0x09: InterfaceImpl(token); break;
      case 0x0A: MemberRef(token); break;
      case 0x0C: CustomAttribute(token); break;
      case 0x0E: Permission(token); break;
      case 0x11: Blob(token, CvOrdGetSigFromToken); break;
      case 0x14: Event(token); break;
      case 0x17: Property(token); break;
      case 0x1A: Named(token); break;
      case 0x1B: Blob(token, CvOrdGetTypeSpecFromToken); break;
      case 0x20: Assembly(token); break;
      case 0x23: AssemblyRef(token); break;
      case 0x26: File(token); break;
      case 0x27: ExportedType(token); break;
      case 0x28: ManifestResource(token); break;
      case 0x70: UserString(token); break;
      // Any other top byte, for example 0x03, gets only the token and table lines plus this note.
      default: Add("No properties can be read for this token."); break;
    }
  }

 private:
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  // The result is shown as unsigned so a negative code prints as eight hex digits: -2147467259
  // becomes 80004005.
  void Failed(int32_t hr) { Add(Format("The properties cannot be read (HRESULT %8.8x).", static_cast<uint32_t>(hr))); }

  // A related token as "Name (token) Table", or the token alone.
  std::string Describe(uint32_t token) {
    // A zero token writes the word "none" instead of asking the engine.
    if (!token) return "none";
    char text[CV_MD_NAME_SIZE + 64];
    // A positive result means the engine wrote a description; otherwise the hex token, a space and
    // the table name stand in for it.
    if (CorvaneFn<CvTokenNameFn>(CvOrdTokenDescription)(im_, token, text) > 0) return text;
    return Format("%8.8x ", token) + CorvaneFn<CvTokenTypeNameFn>(CvOrdTokenTypeName)(token);
  }
  void Related(const char* label, uint32_t token) { Add(std::string(label) + Describe(token)); }

  void Flags(const char* label, int ordinal, uint32_t flags) {
    Add(label + Format("%8.8x", flags));
    char buffer[1024];
    // The engine fills the buffer with NUL-terminated strings one after another; the loop stops at
    // the first empty one and writes each string as its own indented line under the hex value.
    CorvaneFn<CvFlagsTextFn>(ordinal)(flags, buffer, sizeof buffer);
    for (const char* p = buffer; *p; p += std::strlen(p) + 1) Add(std::string("  ") + p);
  }

  // Convention, type, the parameters or locals, and the blob in hex.
  void Signature(uint32_t token, const uint8_t* blob, uint32_t length) {
    // A null or empty blob writes one "none" line and skips the decoder.
    if (!blob || !length) {
      Add("Signature:       none");
      return;
    }
    char conv[64], type[1024], params[8192], hex[4096];
    uint32_t count = 0;
    // One decoder call fills four buffers: convention, type, the items as NUL-terminated strings
    // one after another, and the hex text.
    CorvaneFn<CvDecodeSignatureFn>(CvOrdDecodeSignature)(im_, token, blob, length, conv, sizeof conv, type, sizeof type,
                                                         &count, params, sizeof params, hex, sizeof hex);
    Add(std::string("Convention:      ") + conv);
    // An empty type buffer writes no Type line.
    if (type[0]) Add("Type:            " + Trim(type));
    int i = 0;
    // Items are numbered from 1, so a two-parameter signature shows "Item 1" and "Item 2".
    for (const char* p = params; *p; p += std::strlen(p) + 1) Add(Format("  Item %d:       ", ++i) + Trim(p));
    Add("Signature:       " + Trim(hex));
  }

  void TypeRef(uint32_t token) {
    uint32_t scope = 0;
    char name[CV_MD_NAME_SIZE];
    // Each handler treats any nonzero return as a failure code and then writes only the Failed
    // line after the token and table lines.
    if (int32_t hr = CorvaneFn<CvGetTypeRefPropsFn>(CvOrdGetTypeRefProps)(im_, token, &scope, name)) return Failed(hr);
    Add(std::string("Name:            ") + name);
    Related("ResolutionScope: ", scope);
  }

  void TypeDef(uint32_t token) {
    uint32_t flags = 0, extends = 0;
    char name[CV_MD_NAME_SIZE];
    if (int32_t hr = CorvaneFn<CvGetTypeDefPropsFn>(CvOrdGetTypeDefProps)(im_, token, name, &flags, &extends))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Related("Extends:         ", extends);
    Flags("Flags:           ", CvOrdTypeDefFlagsText, flags);
  }

  void Field(uint32_t token) {
    uint32_t type = 0, flags = 0, length = 0, constantType = 0, constantLength = 0;
    const uint8_t* sig = nullptr;
    char name[CV_MD_NAME_SIZE];
    // The constant's value pointer is passed as null, so only its element type and byte length are
    // read.
    if (int32_t hr = CorvaneFn<CvGetFieldPropsFn>(CvOrdGetFieldProps)(im_, token, &type, name, &flags, &sig, &length,
                                                                       &constantType, nullptr, &constantLength))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Related("Class:           ", type);
    Flags("Flags:           ", CvOrdFieldFlagsText, flags);
    Signature(token, sig, length);
    // A zero constant type writes no Constant line.
    if (constantType) Add(Format("Constant:        element type %2.2x", constantType) + Format(", %u byte(s)", constantLength));
    Marshal(token);
  }

  void Method(uint32_t token) {
    uint32_t type = 0, flags = 0, length = 0, rva = 0, implFlags = 0;
    const uint8_t* sig = nullptr;
    char name[CV_MD_NAME_SIZE];
    if (int32_t hr = CorvaneFn<CvGetMethodPropsFn>(CvOrdGetMethodProps)(im_, token, &type, name, &flags, &sig, &length,
                                                                         &rva, &implFlags))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Related("Class:           ", type);
    Add("RVA:             " + Format("%8.8x", rva));
    Flags("Flags:           ", CvOrdMethodFlagsText, flags);
    Flags("ImplFlags:       ", CvOrdMethodImplFlagsText, implFlags);
    Signature(token, sig, length);
    // The parameter export is given room for 256 tokens; n is the count it returns.
    uint32_t params[256];
    uint32_t n = CorvaneFn<CvEnumOfFn>(CvOrdEnumParams)(im_, token, params, 256);
    for (uint32_t i = 0; i < n; ++i) Related("Parameter:       ", params[i]);
    uint32_t mapFlags = 0, module = 0;
    char importName[CV_MD_NAME_SIZE];
    // A zero result means the method has a P/Invoke map and its three lines follow; any other
    // result adds nothing, not a Failed line.
    if (CorvaneFn<CvGetPinvokeMapFn>(CvOrdGetPinvokeMap)(im_, token, &mapFlags, importName, &module) == 0) {
      Add(std::string("P/Invoke import: ") + importName);
      Related("P/Invoke module: ", module);
      Flags("P/Invoke flags:  ", CvOrdPinvokeMapFlagsText, mapFlags);
    }
  }

  void Param(uint32_t token) {
    uint32_t method = 0, sequence = 0, flags = 0;
    char name[CV_MD_NAME_SIZE];
    if (int32_t hr = CorvaneFn<CvGetParamPropsFn>(CvOrdGetParamProps)(im_, token, &method, &sequence, name, &flags,
                                                                       nullptr, nullptr, nullptr))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Related("Method:          ", method);
    Add(Format("Sequence:        %u", sequence));
    Flags("Flags:           ", CvOrdParamFlagsText, flags);
    // Parameters, like fields, go through the marshal helper after their other lines.
    Marshal(token);
  }

  void Marshal(uint32_t token) {
    // The buffer is zeroed first, so if the export writes nothing the empty text adds no line.
    char marshal[256] = {};
    CorvaneFn<CvFieldMarshalTextFn>(CvOrdFieldMarshalText)(im_, token, marshal, sizeof marshal);
    if (marshal[0]) Add(std::string("Marshal:         ") + marshal);
  }

  void InterfaceImpl(uint32_t token) {
    uint32_t type = 0, interfaceToken = 0;
    if (int32_t hr = CorvaneFn<CvGetInterfaceImplPropsFn>(CvOrdGetInterfaceImplProps)(im_, token, &type, &interfaceToken))
      return Failed(hr);
    Related("Class:           ", type);
    Related("Interface:       ", interfaceToken);
  }

  void MemberRef(uint32_t token) {
    uint32_t parent = 0, length = 0;
    const uint8_t* sig = nullptr;
    char name[CV_MD_NAME_SIZE];
    if (int32_t hr = CorvaneFn<CvGetMemberRefPropsFn>(CvOrdGetMemberRefProps)(im_, token, &parent, name, &sig, &length))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Related("Parent:          ", parent);
    Signature(token, sig, length);
  }

  void CustomAttribute(uint32_t token) {
    uint32_t owner = 0, constructor = 0, length = 0;
    if (int32_t hr = CorvaneFn<CvGetCustomAttributePropsFn>(CvOrdGetCustomAttributeProps)(im_, token, &owner,
                                                                                           &constructor, nullptr, &length))
      return Failed(hr);
    Related("Owner:           ", owner);
    Related("Constructor:     ", constructor);
    Add(Format("Value:           %u byte(s)", length));
  }

  void Permission(uint32_t token) {
    uint32_t action = 0, length = 0;
    if (int32_t hr = CorvaneFn<CvGetPermissionSetPropsFn>(CvOrdGetPermissionSetProps)(im_, token, &action, nullptr,
                                                                                       &length))
      return Failed(hr);
    Flags("Action:          ", CvOrdSecurityActionText, action);
    Add(Format("Permission set:  %u byte(s)", length));
  }

  // Serves the two blob-backed tables, with the export ordinal chosen by Write; both then pass the
  // blob to Signature.
  void Blob(uint32_t token, int ordinal) {
    const uint8_t* blob = nullptr;
    uint32_t length = 0;
    if (int32_t hr = CorvaneFn<CvGetBlobFromTokenFn>(ordinal)(im_, token, &blob, &length)) return Failed(hr);
    Signature(token, blob, length);
    // A TypeSpec is one type: its text is the whole signature.
    if ((token >> 24) == 0x1B && blob && length) {
      char text[1024] = {};
      CorvaneFn<CvTypeTextFn>(CvOrdTypeText)(im_, blob, length, text, sizeof text);
      Add("Type:            " + Trim(text));
    }
  }

  void Event(uint32_t token) {
    uint32_t type = 0, flags = 0, eventType = 0, addOn = 0, removeOn = 0, fire = 0;
    char name[CV_MD_NAME_SIZE];
    if (int32_t hr = CorvaneFn<CvGetEventPropsFn>(CvOrdGetEventProps)(im_, token, &type, name, &flags, &eventType,
                                                                       &addOn, &removeOn, &fire, nullptr, 0, nullptr))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Related("Class:           ", type);
    Related("EventType:       ", eventType);
    Related("AddOn:           ", addOn);
    Related("RemoveOn:        ", removeOn);
    Related("Fire:            ", fire);
    Flags("Flags:           ", CvOrdEventFlagsText, flags);
  }

  void Property(uint32_t token) {
    uint32_t type = 0, flags = 0, length = 0, setter = 0, getter = 0;
    const uint8_t* sig = nullptr;
    char name[CV_MD_NAME_SIZE];
    if (int32_t hr = CorvaneFn<CvGetPropertyPropsFn>(CvOrdGetPropertyProps)(im_, token, &type, name, &flags, &sig,
                                                                             &length, nullptr, nullptr, nullptr,
                                                                             &setter, &getter, nullptr, 0, nullptr))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Related("Class:           ", type);
    Related("Getter:          ", getter);
    Related("Setter:          ", setter);
    Flags("Flags:           ", CvOrdPropertyFlagsText, flags);
    Signature(token, sig, length);
  }

  void Named(uint32_t token) {
    char name[CV_MD_NAME_SIZE];
    CorvaneFn<CvTokenNameFn>(CvOrdTokenName)(im_, token, name);
    Add(std::string("Name:            ") + name);
  }

  static std::string Version(const CvAssemblyMetadata& md) {
    char s[64];
    std::snprintf(s, sizeof s, "%u.%u.%u.%u", md.MajorVersion, md.MinorVersion, md.BuildNumber, md.RevisionNumber);
    return s;
  }

  void Assembly(uint32_t token) {
    uint32_t keyLength = 0, hashAlgorithm = 0, flags = 0;
    char name[CV_MD_NAME_SIZE];
    CvAssemblyMetadata md{};
    // The assembly-level tables are read through the assembly import, not the metadata import.
    if (int32_t hr = CorvaneFn<CvGetAssemblyPropsFn>(CvOrdGetAssemblyProps)(as_, token, nullptr, &keyLength,
                                                                             &hashAlgorithm, name, &md, &flags))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Add("Version:         " + Version(md));
    Add(std::string("Locale:          ") + md.Locale);
    Add(Format("HashAlgorithm:   %8.8x", hashAlgorithm));
    Add(Format("PublicKey:       %u byte(s)", keyLength));
    Flags("Flags:           ", CvOrdAssemblyFlagsText, flags);
  }

  void AssemblyRef(uint32_t token) {
    uint32_t keyLength = 0, hashLength = 0, flags = 0;
    char name[CV_MD_NAME_SIZE];
    CvAssemblyMetadata md{};
    if (int32_t hr = CorvaneFn<CvGetAssemblyRefPropsFn>(CvOrdGetAssemblyRefProps)(
            as_, token, nullptr, &keyLength, name, &md, nullptr, &hashLength, &flags))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Add("Version:         " + Version(md));
    Add(std::string("Locale:          ") + md.Locale);
    Add(Format("PublicKeyOrToken: %u byte(s)", keyLength));
    Flags("Flags:           ", CvOrdAssemblyFlagsText, flags);
  }

  void File(uint32_t token) {
    uint32_t hashLength = 0, flags = 0;
    char name[CV_MD_NAME_SIZE];
    if (int32_t hr = CorvaneFn<CvGetFilePropsFn>(CvOrdGetFileProps)(as_, token, name, nullptr, &hashLength, &flags))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Flags("Flags:           ", CvOrdFileFlagsText, flags);
  }

  void ExportedType(uint32_t token) {
    uint32_t implementation = 0, typeDef = 0, flags = 0;
    char name[CV_MD_NAME_SIZE];
    if (int32_t hr = CorvaneFn<CvGetExportedTypePropsFn>(CvOrdGetExportedTypeProps)(as_, token, name, &implementation,
                                                                                     &typeDef, &flags))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Related("Implementation:  ", implementation);
    Add(Format("TypeDefId:       %8.8x", typeDef));
    // Exported type flags are rendered with the TypeDef flag text.
    Flags("Flags:           ", CvOrdTypeDefFlagsText, flags);
  }

  void ManifestResource(uint32_t token) {
    uint32_t implementation = 0, offset = 0, flags = 0;
    char name[CV_MD_NAME_SIZE];
    if (int32_t hr = CorvaneFn<CvGetManifestResourcePropsFn>(CvOrdGetManifestResourceProps)(as_, token, name,
                                                                                             &implementation, &offset,
                                                                                             &flags))
      return Failed(hr);
    Add(std::string("Name:            ") + name);
    Related("Implementation:  ", implementation);
    Add(Format("Offset:          %8.8x", offset));
    Flags("Flags:           ", CvOrdManifestResourceFlagsText, flags);
  }

  void UserString(uint32_t token) {
    char text[4096];
    // The string's text is read into a 4096-byte buffer.
    if (int32_t hr = CorvaneFn<CvGetUserStringFn>(CvOrdGetUserString)(im_, token, text, sizeof text)) return Failed(hr);
    Add(std::string("Text:            ") + text);
  }

  std::vector<std::string>& lines_;
  CvMetadataImport* im_;
  CvAssemblyImport* as_;
};

}  // namespace

std::string TokenDetail::CopyText() const {
  std::string text = caption + "\r\n";
  // The caption comes first, then each line, each followed by CR LF.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TokenDetail BuildTokenDetailInOpenScope(uint32_t token) {
  TokenDetail d;
  d.token = token;
  // failure stays empty here, so Ok() is true even when a handler wrote a Failed line.
  d.caption = Format("Token Details for %8.8x", token);
  DetailWriter(d.lines).Write(token);
  return d;
}

TokenDetail BuildTokenDetail(const std::string& path, uint32_t token) {
  MetadataScopeGuard scope(path);
  // Without an open scope the detail keeps its token and caption but gets no lines, and the
  // failure text tells the caller not to open the view.
  if (!scope.Open()) {
    TokenDetail d;
    d.token = token;
    d.caption = Format("Token Details for %8.8x", token);
    d.failure = "No metadata available.";
    return d;
  }
  // The guard closes the scope only after this returns, so the details are built while the scope
  // is still open.
  return BuildTokenDetailInOpenScope(token);
}

}  // namespace tarvex::dotnet
