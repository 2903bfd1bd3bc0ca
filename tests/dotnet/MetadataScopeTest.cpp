// The scope and its wrappers on the mcs-built fixture (fixtures/Sample.cs), whose every
// part is known: generics, a nested type, an event, a property, P/Invoke, a marshalled
// parameter, a custom attribute, constants and user strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/Corvane.h"
#include "corvane/Metadata.h"

namespace tarvex::test {
namespace {

// TARVEX_SOURCE_ROOT comes from the build, so the fixture is found wherever the tests run from.
std::string Fixture() { return std::string(TARVEX_SOURCE_ROOT) + "/tests/dotnet/fixtures/Sample.exe"; }

class Scope : public ::testing::Test {
 protected:
  // Each test opens the fixture afresh, and the interfaces are fetched only after the open
  // succeeds, since SetUp stops at its first failed assertion.
  void SetUp() override {
    ASSERT_EQ(CorvaneFn<CvOpenMetadataScopeFn>(CvOrdOpenMetadataScope)(Fixture().c_str()), 1);
    im = CorvaneFn<CvGetMetadataImportFn>(CvOrdGetMetadataImport)();
    as = CorvaneFn<CvGetAssemblyImportFn>(CvOrdGetAssemblyImport)();
    ASSERT_NE(im, nullptr);
    ASSERT_NE(as, nullptr);
  }
  // Closing in TearDown keeps one test's scope from carrying into the next.
  void TearDown() override { CorvaneFn<CvCloseMetadataScopeFn>(CvOrdCloseMetadataScope)(); }

  // Lists the children of parent, such as a type's methods, fields, properties or events, or a
  // method's parameters or semantics.
  std::vector<uint32_t> Enum(int ordinal, uint32_t parent) {
    // At most 256 tokens are taken; the callee is given that cap and returns how many it wrote.
    uint32_t tokens[256];
    uint32_t n = CorvaneFn<CvEnumOfFn>(ordinal)(im, parent, tokens, 256);
    return {tokens, tokens + n};
  }
  std::vector<uint32_t> Enum(int ordinal) {
    uint32_t tokens[256];
    uint32_t n = CorvaneFn<CvEnumFn>(ordinal)(im, tokens, 256);
    return {tokens, tokens + n};
  }
  std::string Name(uint32_t token) {
    // The name getter writes into a caller buffer of CV_MD_NAME_SIZE bytes; no length is passed.
    char buffer[CV_MD_NAME_SIZE];
    CorvaneFn<CvTokenNameFn>(CvOrdTokenName)(im, token, buffer);
    return buffer;
  }
  // Linear search by full name, returning 0 when nothing matches.
  uint32_t TypeNamed(const std::string& name) {
    for (uint32_t t : Enum(CvOrdEnumTypeDefs))
      if (Name(t) == name) return t;
    return 0;
  }
  uint32_t MemberNamed(int ordinal, uint32_t type, const std::string& name) {
    for (uint32_t t : Enum(ordinal, type))
      if (Name(t) == name) return t;
    return 0;
  }

  CvMetadataImport* im = nullptr;
  CvAssemblyImport* as = nullptr;
};

TEST_F(Scope, TypesAndTheirMembers) {
  std::vector<std::string> names;
  for (uint32_t t : Enum(CvOrdEnumTypeDefs)) names.push_back(Name(t));
  // The expected list has no <Module> entry, so the enumeration leaves the global type out;
  // Builder has no namespace.
  EXPECT_EQ(names, (std::vector<std::string>{"Fixture.NoteAttribute", "Fixture.IShape", "Fixture.Shape", "Fixture.Circle",
                                             "Builder", "Fixture.Box`1", "Fixture.Native", "Fixture.Program"}));
  uint32_t program = TypeNamed("Fixture.Program");
  uint32_t main = MemberNamed(CvOrdEnumMethods, program, "Main");
  ASSERT_NE(main, 0u);
  char text[CV_MD_NAME_SIZE];
  // The description getter shares the name getter's signature and adds the token in eight hex
  // digits and its table name.
  CorvaneFn<CvTokenNameFn>(CvOrdTokenDescription)(im, main, text);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Main (%08x) MethodDef", main);
  EXPECT_STREQ(text, expected);

  uint32_t owner = 0, flags = 0, rva = 0, impl = 0, sigLength = 0;
  const uint8_t* sig = nullptr;
  char name[CV_MD_NAME_SIZE];
  // 0 is success; the signature comes back as a pointer and length that the decoder below reads.
  ASSERT_EQ(CorvaneFn<CvGetMethodPropsFn>(CvOrdGetMethodProps)(im, main, &owner, name, &flags, &sig, &sigLength, &rva,
                                                               &impl),
            0);
  EXPECT_EQ(owner, program);
  EXPECT_STREQ(name, "Main");
  EXPECT_NE(rva, 0u);
  char conv[64], type[256], params[512], hex[256];
  uint32_t count = 0;
  CorvaneFn<CvDecodeSignatureFn>(CvOrdDecodeSignature)(im, main, sig, sigLength, conv, sizeof conv, type, sizeof type,
                                                       &count, params, sizeof params, hex, sizeof hex);
  EXPECT_STREQ(conv, "Default");
  // Each decoded type ends in a space.
  EXPECT_STREQ(type, "Int32 ");
  EXPECT_STREQ(params, "String [] ");

  // The abstract method has no body.
  uint32_t area = MemberNamed(CvOrdEnumMethods, TypeNamed("Fixture.Shape"), "Area");
  ASSERT_EQ(CorvaneFn<CvGetRvaFn>(CvOrdGetRva)(im, area, &rva, &impl), 0);
  EXPECT_EQ(rva, 0u);

  // Fold<U>'s second parameter is a generic instance over a method and a type variable.
  uint32_t fold = MemberNamed(CvOrdEnumMethods, TypeNamed("Fixture.Box`1"), "Fold");
  // Null out-pointers are passed for the parts not needed; only the signature is taken here.
  CorvaneFn<CvGetMethodPropsFn>(CvOrdGetMethodProps)(im, fold, nullptr, nullptr, nullptr, &sig, &sigLength, nullptr,
                                                     nullptr);
  CorvaneFn<CvDecodeSignatureFn>(CvOrdDecodeSignature)(im, fold, sig, sigLength, conv, sizeof conv, type, sizeof type,
                                                       &count, params, sizeof params, hex, sizeof hex);
  EXPECT_STREQ(conv, "Default HasThis");
  EXPECT_STREQ(type, "!!0 ");
  EXPECT_EQ(count, 2u);
  // params holds the parameters as NUL-separated strings, so the second starts one past the
  // first's terminator.
  EXPECT_STREQ(params + std::strlen(params) + 1, "Class System.Func`3<!!0, !0, !!0> ");
}

TEST_F(Scope, NestedPropertyEventAttribute) {
  uint32_t circle = TypeNamed("Fixture.Circle");
  uint32_t radius = MemberNamed(CvOrdEnumProperties, circle, "Radius");
  ASSERT_NE(radius, 0u);
  uint32_t setter = 0, getter = 0;
  // The setter's out-pointer comes before the getter's in the argument list.
  CorvaneFn<CvGetPropertyPropsFn>(CvOrdGetPropertyProps)(im, radius, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, &setter, &getter, nullptr, 0,
                                                         nullptr);
  EXPECT_EQ(Name(getter), "get_Radius");
  EXPECT_EQ(Name(setter), "set_Radius");
  uint32_t semantics = 0;
  EXPECT_EQ(CorvaneFn<CvGetMethodSemanticsFn>(CvOrdGetMethodSemantics)(im, getter, radius, &semantics), 0);
  EXPECT_EQ(semantics, 2u);
  // Enumerating semantics from the setter returns the property it belongs to.
  EXPECT_EQ(Enum(CvOrdEnumMethodSemantics, setter), (std::vector<uint32_t>{radius}));

  uint32_t shape = TypeNamed("Fixture.Shape");
  uint32_t changed = MemberNamed(CvOrdEnumEvents, shape, "Changed");
  uint32_t add = 0, remove = 0, eventType = 0;
  CorvaneFn<CvGetEventPropsFn>(CvOrdGetEventProps)(im, changed, nullptr, nullptr, nullptr, &eventType, &add, &remove,
                                                   nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(Name(add), "add_Changed");
  EXPECT_EQ(Name(remove), "remove_Changed");
  EXPECT_EQ(Name(eventType), "System.EventHandler");

  uint32_t tokens[8];
  // A filter of 0 lists every attribute on the type; filtering by Shape below returns none, since
  // the one attribute is of another type.
  uint32_t n = CorvaneFn<CvEnumCustomAttributesFn>(CvOrdEnumCustomAttributes)(im, circle, 0, tokens, 8);
  ASSERT_EQ(n, 1u);
  uint32_t ctor = 0, owner = 0, length = 64;
  uint8_t value[64];
  // length goes in as the buffer's 64 bytes and comes back as the value's size.
  CorvaneFn<CvGetCustomAttributePropsFn>(CvOrdGetCustomAttributeProps)(im, tokens[0], &owner, &ctor, value, &length);
  EXPECT_EQ(owner, circle);
  EXPECT_EQ(Name(ctor), ".ctor");
  ASSERT_EQ(length, 13u);  // prolog, the packed string "a circle", a count of no named arguments
  // Two prolog bytes and one length byte precede the text, so it starts at 3; with the two-byte
  // count that gives 2 + 1 + 8 + 2 = 13.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value) + 3, 8), "a circle");
  EXPECT_EQ(CorvaneFn<CvEnumCustomAttributesFn>(CvOrdEnumCustomAttributes)(im, circle, TypeNamed("Fixture.Shape"),
                                                                           tokens, 8),
            0u)
      << "filtered by another attribute type";
}

TEST_F(Scope, PinvokeMarshalConstantsAndStrings) {
  uint32_t native = TypeNamed("Fixture.Native");
  uint32_t tick = MemberNamed(CvOrdEnumMethods, native, "GetTickCount");
  uint32_t flags = 0, moduleRef = 0;
  char importName[CV_MD_NAME_SIZE], module[CV_MD_NAME_SIZE];
  // 0 means the method has a P/Invoke map; its ModuleRef token then gives the DLL name.
  ASSERT_EQ(CorvaneFn<CvGetPinvokeMapFn>(CvOrdGetPinvokeMap)(im, tick, &flags, importName, &moduleRef), 0);
  EXPECT_STREQ(importName, "GetTickCount");
  EXPECT_EQ(flags, 0x144u);  // Winapi, SupportsLastError, Unicode: as monodis shows 324
  CorvaneFn<CvGetModuleRefPropsFn>(CvOrdGetModuleRefProps)(im, moduleRef, module);
  EXPECT_STREQ(module, "kernel32.dll");

  uint32_t box = MemberNamed(CvOrdEnumMethods, native, "MessageBox");
  auto params = Enum(CvOrdEnumParams, box);
  ASSERT_EQ(params.size(), 4u);
  char marshal[64];
  // The second parameter carries a marshal descriptor; the first has none, which gives a nonzero
  // status and an empty string rather than stale text.
  EXPECT_EQ(CorvaneFn<CvFieldMarshalTextFn>(CvOrdFieldMarshalText)(im, params[1], marshal, sizeof marshal), 0);
  EXPECT_STREQ(marshal, "Marshal As Lpwstr");
  EXPECT_NE(CorvaneFn<CvFieldMarshalTextFn>(CvOrdFieldMarshalText)(im, params[0], marshal, sizeof marshal), 0);
  EXPECT_STREQ(marshal, "");

  uint32_t sides = MemberNamed(CvOrdEnumFields, TypeNamed("Fixture.Circle"), "Sides");
  // length goes in as 8, the room in value, and comes back as the constant's 4 bytes; value starts
  // at -1 so a written 0 is visible.
  uint32_t constantType = 0, length = 8;
  int32_t value = -1;
  ASSERT_EQ(CorvaneFn<CvGetFieldPropsFn>(CvOrdGetFieldProps)(im, sides, nullptr, nullptr, &flags, nullptr, nullptr,
                                                             &constantType, &value, &length),
            0);
  EXPECT_EQ(constantType, 8u);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(flags & 0x8050, 0x8050u) << "static literal with a default";

  std::vector<std::string> strings;
  // The strings are gathered and searched, so the test does not depend on heap order.
  for (uint32_t t : Enum(CvOrdEnumUserStrings)) {
    char text[256];
    CorvaneFn<CvGetUserStringFn>(CvOrdGetUserString)(im, t, text, sizeof text);
    strings.push_back(text);
  }
  EXPECT_NE(std::find(strings.begin(), strings.end(), "area {0} \xC3\xA9\xE4\xB8\xAD"), strings.end())
      << "user strings leave as UTF-8";
  EXPECT_NE(std::find(strings.begin(), strings.end(), "hello"), strings.end());
}

TEST_F(Scope, WrongRolesTablesAndTokens) {
  const int32_t invalid = CV_E_INVALIDARG;
  auto asmRef = CorvaneFn<CvGetAssemblyRefPropsFn>(CvOrdGetAssemblyRefProps);
  // A TypeDef token is not an AssemblyRef token.
  EXPECT_EQ(asmRef(as, 0x02000002, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), invalid);
  auto typeDef = CorvaneFn<CvGetTypeDefPropsFn>(CvOrdGetTypeDefProps);
  EXPECT_EQ(typeDef(reinterpret_cast<CvMetadataImport*>(as), 0x02000002, nullptr, nullptr, nullptr), invalid)
      << "the assembly role is not the import role";
  // A null interface is rejected with the same status.
  EXPECT_EQ(typeDef(nullptr, 0x02000002, nullptr, nullptr, nullptr), invalid);
  // A row number past the TypeDef table gives a status of its own, not the invalid-argument one.
  EXPECT_EQ(typeDef(im, 0x0200FFFF, nullptr, nullptr, nullptr), static_cast<int32_t>(0x80131130));
  // A null buffer yields a count of 0.
  EXPECT_EQ(CorvaneFn<CvEnumFn>(CvOrdEnumTypeDefs)(im, nullptr, 10), 0u);
  uint32_t one[1];
  EXPECT_EQ(CorvaneFn<CvEnumFn>(CvOrdEnumTypeDefs)(im, one, 1), 1u) << "at most max tokens";

  uint32_t assembly = 0;
  ASSERT_EQ(CorvaneFn<CvGetAssemblyFromScopeFn>(CvOrdGetAssemblyFromScope)(as, &assembly), 0);
  EXPECT_EQ(assembly, 0x20000001u);
  char name[CV_MD_NAME_SIZE];
  CvAssemblyMetadata md{};
  uint32_t flags = 7;
  ASSERT_EQ(CorvaneFn<CvGetAssemblyPropsFn>(CvOrdGetAssemblyProps)(as, assembly, nullptr, nullptr, nullptr, name, &md,
                                                                   &flags),
            0);
  EXPECT_STREQ(name, "Sample");
  uint32_t refs[4];
  // The fixture references exactly one assembly.
  ASSERT_EQ(CorvaneFn<CvEnumAsmFn>(CvOrdEnumAssemblyRefs)(as, refs, 4), 1u);
  asmRef(as, refs[0], nullptr, nullptr, name, &md, nullptr, nullptr, nullptr);
  EXPECT_STREQ(name, "mscorlib");
  EXPECT_EQ(md.MajorVersion, 4);

  char scopeName[CV_MD_NAME_SIZE], mvid[39];
  ASSERT_EQ(CorvaneFn<CvGetScopePropsFn>(CvOrdGetScopeProps)(im, scopeName, mvid), 0);
  EXPECT_STREQ(scopeName, "Sample.exe");
  // 38 characters plus the NUL fill the 39-byte buffer.
  EXPECT_EQ(std::strlen(mvid), 38u);
}

// Runs outside the Scope fixture, so no scope is open, and checks that failed opens leave none
// behind.
TEST(MetadataScopeLife, OpenFailsOnNativeAndMissingFiles) {
  auto open = CorvaneFn<CvOpenMetadataScopeFn>(CvOrdOpenMetadataScope);
  EXPECT_EQ(open("/nonexistent/file.dll"), 0);
  EXPECT_EQ(open(nullptr), 0);
  std::string native = std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/msvc64.dll";
  // The native DLL exists on disk, yet opening it fails as a missing file does.
  EXPECT_EQ(open(native.c_str()), 0);
  // After the failed opens no import interface is handed out.
  EXPECT_EQ(CorvaneFn<CvGetMetadataImportFn>(CvOrdGetMetadataImport)(), nullptr);
}

}  // namespace
}  // namespace tarvex::test
