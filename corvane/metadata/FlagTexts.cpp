// The flag and enumeration renderers. Enumerations inside a flag word are compared by
// value after masking, so exactly one of their names appears; single bits are tested in
// the order the lists below give.
#include "metadata/FlagTexts.h"

#include "metadata/MetadataExports.h"

using corvane::metadata::FlagTextWriter;

namespace {

// Pairs a number with the name shown for it. The same shape serves for enumeration values, which
// are matched whole, and for single-bit masks, which are tested with AND.
struct ValueName {
  uint32_t value;
  const char* name;
};

// Walks the whole table and adds every entry whose value equals the given one. A value that is not
// in the table adds nothing. A value listed twice adds both names, in table order.
template <size_t N>
void AddValue(FlagTextWriter& w, uint32_t value, const ValueName (&names)[N]) {
  for (const ValueName& v : names)
    if (v.value == value) w.Add(v.name);
}

// Tests each mask in table order, not bit order, and adds the name when any of its bits is set.
// For example, field flags 0x2010 give "Static" before "PinvokeImpl".
template <size_t N>
void AddBits(FlagTextWriter& w, uint32_t flags, const ValueName (&names)[N]) {
  for (const ValueName& v : names) w.AddIf(flags & v.value, v.name);
}

// Names the 3-bit access field for values 0 to 6. Access 7 has no entry, so it adds no name.
const ValueName kFieldAccess[] = {{0, "PrivateScope"}, {1, "Private"}, {2, "Family and Assembly"}, {3, "Assembly"},
                                  {4, "Family"},       {5, "Family or Assembly"}, {6, "Public"}};
// Differs from kFieldAccess only in the text for value 3.
const ValueName kMethodAccess[] = {{0, "PrivateScope"}, {1, "Private"}, {2, "Family and Assembly"}, {3, "Assem"},
                                   {4, "Family"},       {5, "Family or Assembly"}, {6, "Public"}};

}  // namespace

extern "C" {

// All eight visibility values have names, so the visibility name always comes first, and its
// length is the return value whenever it fits. Trace for flags 0x100081: "Public", "AutoLayout",
// "Class", "Abstract", "AnsiClass", "BeforeFieldInit", returning 6. Layout value 0x18 and
// semantics values 0x40 or 0x60 have no entry and add nothing.
int32_t CvTypeDefFlagsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  AddValue(w, flags & 7, {{0, "Not Public"}, {1, "Public"}, {2, "Nested Public"}, {3, "Nested Private"},
                          {6, "Nested Family and Assembly"}, {7, "Nested Family or Assembly"}, {4, "Nested Family"},
                          {5, "Nested Assembly"}});
  AddValue(w, flags & 0x18, {{0, "AutoLayout"}, {8, "SequentialLayout"}, {0x10, "ExplicitLayout"}});
  AddValue(w, flags & 0x60, {{0, "Class"}, {0x20, "Interface"}});
  AddBits(w, flags, {{0x80, "Abstract"}, {0x100, "Sealed"}, {0x400, "SpecialName"}, {0x1000, "Import"},
                     {0x2000, "Serializable"}});
  AddValue(w, flags & 0x30000, {{0, "AnsiClass"}, {0x10000, "UnicodeClass"}, {0x20000, "AutoClass"}});
  AddBits(w, flags, {{0x100000, "BeforeFieldInit"}, {0x800, "RTSpecialName"}, {0x40000, "HasSecurity"}});
  return w.FirstLength();
}

int32_t CvAssemblyFlagsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  AddValue(w, flags & 0x70, {{0x10, "PA_MSIL"}, {0x20, "PA_x86"}, {0x30, "PA_IA64"}, {0x40, "PA_AMD64"}});
  w.AddIf(flags & 0x80, "PA_Specified");
  // Unlike the PA_ value above, "Index" appears for any nonzero architecture field, including 0x50
  // to 0x70, which have no PA_ name.
  w.AddIf(flags & 0x70, "Index");
  w.AddIf(flags & 7, "Flag");
  // With 0x80 set, any other bit counts. Without it, only bits outside 0xF0 count. So 0x80 and
  // 0x10 give nothing, while 0x81 and 0x01 add the name.
  w.AddIf((flags & 0x80) ? (flags & ~0x80u) != 0 : (flags & ~0xF0u) != 0, "PrepareForSaving");
  w.AddIf(flags & 0x8000, "EnableJITcompileTracking");
  w.AddIf(flags & 0x4000, "DisableJITcompileOptimizer");
  // One of these two names is always added last. Flags 0 therefore produce the list
  // "PublicKeyToken" alone and return 14.
  w.Add(flags & 1 ? "PublicKey" : "PublicKeyToken");
  return w.FirstLength();
}

// Flags with neither bit set leave the list empty and return 0.
int32_t CvEventFlagsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  AddBits(w, flags, {{0x200, "SpecialName"}, {0x400, "RTSpecialName"}});
  return w.FirstLength();
}

int32_t CvFieldFlagsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  // Access comes first, so the return value is the access name's length unless access is 7 and no
  // access name is written.
  AddValue(w, flags & 7, kFieldAccess);
  AddBits(w, flags, {{0x10, "Static"}, {0x20, "InitOnly"}, {0x40, "Literal"}, {0x80, "NotSerialized"},
                     {0x2000, "PinvokeImpl"}, {0x200, "SpecialName"}, {0x100, "HasFieldRVA"}, {0x400, "RTSpecialName"},
                     {0x1000, "HasFieldMarshal"}, {0x8000, "HasDefault"}});
  return w.FirstLength();
}

int32_t CvFileFlagsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  // Always exactly one name, so the return value is 18 or 16 when the buffer holds it.
  w.Add(flags & 1 ? "ContainsNoMetaData" : "ContainsMetaData");
  return w.FirstLength();
}

int32_t CvManifestResourceFlagsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  // Only values 1 and 2 have names. Values 0 and 3 to 7 leave the list empty and return 0.
  AddValue(w, flags & 7, {{1, "Public"}, {2, "Private"}});
  return w.FirstLength();
}

int32_t CvMethodFlagsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  // Bit 8, "UnmanagedExport" below, lies outside this 3-bit mask and is tested separately. Flags
  // 0x86 give "Public", "HideBySig", "ReuseSlot" and return 6.
  AddValue(w, flags & 7, kMethodAccess);
  AddBits(w, flags, {{0x10, "Static"}, {0x20, "Final"}, {0x40, "Virtual"}, {0x80, "HideBySig"}});
  // The slot name is always present, so a method list is never empty when the buffer has room.
  w.Add(flags & 0x100 ? "NewSlot" : "ReuseSlot");
  AddBits(w, flags, {{0x400, "Abstract"}, {0x800, "SpecialName"}, {0x2000, "PinvokeImpl"}, {8, "UnmanagedExport"},
                     {0x1000, "RTSpecialName"}, {0x4000, "HasSecurity"}, {0x8000, "RequireSecObject"}});
  return w.FirstLength();
}

int32_t CvMethodImplFlagsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  // All four code types have names. The first name is therefore always one of these, and the
  // return value is 2, 6, 5 or 7.
  AddValue(w, flags & 3, {{0, "IL"}, {1, "Native"}, {2, "OPTIL"}, {3, "Runtime"}});
  w.Add(flags & 4 ? "Unmanaged" : "Managed");
  AddBits(w, flags, {{0x10, "ForwardRef"}, {0x80, "PreserveSig"}, {0x1000, "InternalCall"}, {0x20, "Synchronized"},
                     {8, "NoInlining"}});
  return w.FirstLength();
}

int32_t CvMethodSemanticsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  // Each set bit adds its name independently, so a combination such as 3 gives "Setter" then
  // "Getter".
  AddBits(w, flags, {{1, "Setter"}, {2, "Getter"}, {4, "Other"}, {8, "AddOn"}, {0x10, "RemoveOn"}, {0x20, "Fire"}});
  return w.FirstLength();
}

int32_t CvParamFlagsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  AddBits(w, flags, {{1, "In"}, {2, "Out"}, {0x10, "Optional"}, {0x1000, "HasDefault"}, {0x2000, "HasFieldMarshal"}});
  return w.FirstLength();
}

int32_t CvPropertyFlagsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  AddBits(w, flags, {{0x200, "SpecialName"}, {0x400, "RTSpecialName"}, {0x1000, "HasDefault"}});
  return w.FirstLength();
}

// The whole value is compared with no mask. Both 0x0F and 0x10 show as "Ptr". Any unlisted value,
// such as 0 or 0x13, leaves the list empty and returns 0.
int32_t CvElementTypeText(uint32_t type, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  AddValue(w, type, {{1, "Void"},           {2, "Boolean"},    {3, "WChar"},       {4, "Int8"},
                     {5, "Unsigned Int8"},  {6, "Int16"},      {7, "Unsigned Int16"}, {8, "Int32"},
                     {9, "Unsigned Int32"}, {0x0A, "Int64"},   {0x0B, "Unsigned Int64"}, {0x0C, "Real32"},
                     {0x0D, "Real64"},      {0x0E, "String"},  {0x0F, "Ptr"},       {0x10, "Ptr"},
                     {0x11, "ValueType"},   {0x12, "Class"},   {0x14, "Array"},     {0x16, "TypedByRef"},
                     {0x18, "I"},           {0x19, "U"},       {0x1B, "RFnptr"},    {0x1C, "Object"},
                     {0x1D, "SzArray"},     {0x1F, "Cmod_Reqd"}, {0x20, "Cmod_Opt"}, {0x22, "Max"},
                     {0x40, "Modifier"},    {0x41, "Sentinel"}, {0x45, "Pinned"}});
  return w.FirstLength();
}

int32_t CvSecurityActionText(uint32_t action, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  // 0x0F appears twice, so that action writes "MaximumValue" and then "NonCasInheritance", and
  // returns 12.
  AddValue(w, action, {{0, "ActionNil"},       {1, "Request"},          {2, "Demand"},
                       {3, "Assert"},          {4, "Deny"},             {5, "PermitOnly"},
                       {6, "LinktimeCheck"},   {7, "InheritanceCheck"}, {8, "RequestMinimum"},
                       {9, "RequestOptional"}, {0x0A, "RequestRefuse"}, {0x0B, "PrejitGrant"},
                       {0x0C, "PrejitDenied"}, {0x0D, "NonCasDemand"},  {0x0E, "NonCasLinkDemand"},
                       {0x0F, "MaximumValue"}, {0x0F, "NonCasInheritance"}});
  return w.FirstLength();
}

int32_t CvPinvokeMapFlagsText(uint32_t flags, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  // When bit 1 is set, "NoMangle" is first and the return value is 8. Otherwise the first name
  // comes from the char-set field.
  w.AddIf(flags & 1, "NoMangle");
  // Char-set value 6 has no entry and adds nothing, which can leave "SupportsLastError" or a
  // calling convention as the first name.
  AddValue(w, flags & 6, {{0, "CharSetNotSpec"}, {2, "CharSetAnsi"}, {4, "CharSetUnicode"}});
  w.AddIf(flags & 0x40, "SupportsLastError");
  // Field values 0, 0x600 and 0x700 add no calling-convention name.
  AddValue(w, flags & 0x700, {{0x100, "CallConvWinapi"}, {0x200, "CallConvCdecl"}, {0x300, "CallConvStdcall"},
                              {0x400, "CallConvThiscall"}, {0x500, "CallConvFastcall"}});
  return w.FirstLength();
}

int32_t CvNativeTypeText(uint32_t nativeType, char* buffer, uint32_t size) {
  if (!buffer) return 0;
  FlagTextWriter w(buffer, size);
  // Several codes share one text, for example 3, 7 and 0x1F all give "Marshal As Integer". A code
  // outside the table leaves the list empty and returns 0.
  AddValue(w, nativeType,
           {{2, "Marshal As Boolean"},           {3, "Marshal As Integer"},        {7, "Marshal As Integer"},
            {0x1F, "Marshal As Integer"},        {4, "Marshal As Unsigned Integer"}, {8, "Marshal As Unsigned Integer"},
            {0x20, "Marshal As Unsigned Integer"}, {5, "Marshal As Short"},        {6, "Marshal As Unsigned Short"},
            {9, "Marshal As Integer64"},         {0x0A, "Marshal As Unsigned Integer64"}, {0x0B, "Marshal As Float"},
            {0x0C, "Marshal As Double"},         {0x0F, "Marshal As Currency"},    {0x13, "Marshal As Bstr"},
            {0x14, "Marshal As Lpstr"},          {0x15, "Marshal As Lpwstr"},      {0x16, "Marshal As Lptstr"},
            {0x17, "Marshal As FixedSysTring"},  {0x19, "Marshal As IUnknown"},    {0x1A, "Marshal As IDispatch"},
            {0x1B, "Marshal As Struct"},         {0x1C, "Marshal As Interface"},   {0x1D, "Marshal As SafeArray"},
            {0x1E, "Marshal As FixedArray"},     {0x22, "Marshal As ByValStr"},    {0x23, "Marshal As AnsiBstr"},
            {0x24, "Marshal As Tbstr"},          {0x25, "Marshal As VariantBool"}, {0x26, "Marshal As Function"},
            {0x28, "Marshal As AsAny"},          {0x2A, "Marshal As Array"},       {0x2B, "Marshal As Lpstruct"},
            {0x2C, "Marshal As CustomMarshaler"}});
  return w.FirstLength();
}

}  // extern "C"
