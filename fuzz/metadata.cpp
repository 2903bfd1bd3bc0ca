// Fuzzes the metadata reader: the input is a metadata root (first byte even) or a whole
// PE file (odd). Every table row, heap entry and token property is read through the
// import role, and the raw dump is built; nothing may read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/NumberFormats.h"
#include "dotnet/DotNetRawDump.h"
#include "platform/metadata/ClrImage.h"

using namespace platform::metadata;

namespace {

void Exercise(const MetadataImport& im) {
  const MetadataTables& t = im.Tables();
  ScopeProps scope;
  im.GetScopeProps(scope);
  // Bounded work per table: a hostile count must not make one input run for minutes.
  for (unsigned table = 0; table < kKnownTables; ++table)
    for (uint32_t rid = 1; rid <= t.RowCount(table) && rid <= 64; ++rid) {
      uint32_t token = Token(static_cast<uint8_t>(table), rid);
      TypeDefProps td;
      im.GetTypeDefProps(token, td);
      TypeRefProps tr;
      im.GetTypeRefProps(token, tr);
      MethodProps m;
      im.GetMethodProps(token, m);
      FieldProps f;
      im.GetFieldProps(token, f);
      ParamProps p;
      im.GetParamProps(token, p);
      PropertyProps pr;
      im.GetPropertyProps(token, pr);
      EventProps e;
      im.GetEventProps(token, e);
      MemberRefProps mr;
      im.GetMemberRefProps(token, mr);
      CustomAttributeProps ca;
      im.GetCustomAttributeProps(token, ca);
      AssemblyRefProps ar;
      im.GetAssemblyRefProps(token, ar);
      ExportedTypeProps et;
      im.GetExportedTypeProps(token, et);
      PinvokeProps pi;
      im.GetPinvokeMap(token, pi);
      platform::ByteView b;
      im.GetFieldMarshal(token, b);
      uint32_t enclosing = 0, resolved = 0;
      im.GetNestedClassProps(token, enclosing);
      im.ResolveTypeRef(token, resolved);
      im.EnumFields(token);
      im.EnumMethods(token);
      im.EnumParams(token);
      im.EnumEvents(token);
      im.EnumProperties(token);
      im.EnumInterfaceImpls(token);
      im.EnumMethodImpls(token);
      im.EnumMethodSemantics(token);
      im.EnumMemberRefs(token);
      im.EnumCustomAttributes(token, 0);
      im.EnumPermissionSets(token, 0);
    }
  for (uint32_t s : im.EnumUserStrings()) {
    std::u16string text;
    im.GetUserString(s, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // An exactly sized copy, so that any read past the end is an AddressSanitizer report.
  std::vector<uint8_t> bytes(data + 1, data + size);
  platform::ByteView view(bytes.data(), bytes.size());
  tarvex::common::NumberFormats formats;
  if (data[0] & 1) {
    std::string error;
    if (auto file = MetadataFile::FromBytes(view, error)) Exercise(file->Import());
    tarvex::dotnet::BuildRawMetadataDump(view, formats);
  } else {
    MetadataTables t;
    t.Parse(view);
    MetadataImport im(t);
    Exercise(im);
    tarvex::dotnet::BuildRawMetadataDumpOfRoot(view, formats);
  }
  return 0;
}
