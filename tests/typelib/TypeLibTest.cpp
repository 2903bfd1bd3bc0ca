// Type libraries: the MSFT reader and the ODL rendering against the IDL the library
// was built from, the COM view of a DLL's TYPELIB and REGISTRY resources, the
// rendering rules of single types and lines, and libraries whose offsets lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "RunCli.h"
#include "Samples.h"
#include "common/Settings.h"
#include "image/ImageDocument.h"
#include "platform/typelib/TypeLib.h"
#include "typelib/DecompileTypeLib.h"
#include "typelib/ImageCom.h"

namespace tarvex {
namespace {

using namespace platform::typelib;
using test::RunCli;
using test::RunCommand;

// Joins the compile-time source root with the fixtures folder; it does not check that the file
// exists.
std::string FixturePath(const std::string& name) {
  return std::string(TARVEX_SOURCE_ROOT) + "/tests/typelib/fixtures/" + name;
}

// Reads the whole file as raw bytes. If the file cannot be opened, the stream yields nothing and
// the vector comes back empty, so a missing fixture shows up as failed expectations further on.
std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Renders from raw bytes, the same way the command line does. The status is checked with EXPECT
// rather than ASSERT, so whatever lines were produced still come back. The path only feeds the
// filename line of the header: the full fixture path renders as just "sample.tlb", and an empty
// path gives the "could not determine" text.
std::vector<std::string> Odl(const std::vector<uint8_t>& bytes, const std::string& path) {
  std::vector<std::string> lines;
  EXPECT_EQ(typelib::Render(typelib::kGeneratorName, path, platform::ByteView(bytes.data(), bytes.size()), lines),
            typelib::RenderStatus::Done);
  return lines;
}

// Matches whole lines exactly, leading blanks included, so each check also fixes the indentation
// of that line.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every block, GUID, attribute, method, parameter and flag of the IDL, parsed on both sides.
TEST(Odl, CarriesEverythingTheIdlDeclares) {
  // The SLTG form is written by make_sltg.py from sample.idl (Debian's widl writes only MSFT).
  const std::pair<const char*, const char*> files[] = {
      {"sample.tlb", "sample"}, {"noversion.tlb", "noversion"}, {"sample-sltg.tlb", "sample"}};
  // Each library is rendered, written out one line at a time, and compared by the script against
  // the IDL named in the pair's second field.
  for (const auto& [tlb, name] : files) {
    std::vector<std::string> lines = Odl(Fixture(tlb), FixturePath(tlb));
    // mkstemp needs a writable array that ends in six X characters. It rewrites them in place, so
    // temp holds the real file name afterwards.
    char temp[] = "/tmp/tarvex-odl-XXXXXX";
    int fd = mkstemp(temp);
    ASSERT_GE(fd, 0);
    FILE* out = fdopen(fd, "w");
    for (const std::string& l : lines) std::fprintf(out, "%s\n", l.c_str());
    std::fclose(out);
    // The relaxed optional rule is passed only when the fixture's name contains "sltg".
    auto r = RunCommand("/usr/bin/python3 " + std::string(TARVEX_SOURCE_ROOT) + "/tests/typelib/odl_compare.py " +
                        FixturePath(std::string(name) + ".idl") + " " + temp +
                        (std::string(tlb).find("sltg") != std::string::npos ? " --trailing-optional" : ""));
    // The file is removed before the result is checked, so a failed expectation leaves nothing
    // behind in /tmp.
    std::remove(temp);
    EXPECT_EQ(r.status, 0) << tlb << "\n" << r.out;
    // rfind with position 0 is a starts-with test: besides exiting with 0, the script's output
    // must begin with "OK".
    EXPECT_EQ(r.out.rfind("OK", 0), 0u) << r.out;
  }
}

// What the reader gives through the calls the renderer makes.
TEST(MsftReader, SampleThroughTheCalls) {
  std::vector<uint8_t> bytes = Fixture("sample.tlb");
  std::string why;
  // On failure the returned pointer tests false and the reason is put into why, which the ASSERT
  // message prints.
  auto lib = LoadTypeLib(platform::ByteView(bytes.data(), bytes.size()), "sample.tlb", &why);
  ASSERT_TRUE(lib) << why;
  // A clean fixture reports no problems. The damaged-file tests below rely on the opposite: every
  // load that survives damage must list at least one.
  EXPECT_TRUE(lib->Data().problems.empty());
  TLibAttr attr;
  lib->GetLibAttr(attr);
  EXPECT_EQ(StringFromGUID2(attr.guid), "{6A3F0C51-2B7D-4E89-9C41-0F1E2D3C4B5A}");
  EXPECT_EQ(attr.wMajorVerNum, 2);
  EXPECT_EQ(attr.wMinorVerNum, 5);
  struct Row {
    const char* name;
    TypeKind kind;
    uint16_t funcs, vars, impls;
  };
  // Expected member counts for each type. For example, DThingEvents is a dispatch type with two
  // functions and two variables, and the coclass Thing has three implemented types.
  const Row rows[] = {
      {"Colour", TKIND_ENUM, 0, 3, 0},     {"ValueUnion", TKIND_UNION, 0, 2, 0}, {"Sample", TKIND_RECORD, 0, 4, 0},
      {"Handle", TKIND_ALIAS, 0, 0, 0},    {"IPlain", TKIND_INTERFACE, 4, 0, 1}, {"IDualThing", TKIND_DISPATCH, 4, 0, 1},
      {"DThingEvents", TKIND_DISPATCH, 2, 2, 0}, {"Thing", TKIND_COCLASS, 0, 0, 3}, {"ThingModule", TKIND_MODULE, 2, 0, 0},
  };
  for (const Row& r : rows) {
    const ITypeInfo* info = nullptr;
    // A type is found by asking for the documentation of every index and comparing names. The
    // index is signed because -1 addresses the library itself, as the SLTG test shows.
    for (unsigned i = 0; i < lib->GetTypeInfoCount(); ++i) {
      Documentation doc;
      lib->GetDocumentation(static_cast<int32_t>(i), doc);
      if (doc.name == r.name) lib->GetTypeInfo(i, info);
    }
    // info stays null when no type carries the row's name, which stops the row before GetTypeAttr
    // is called.
    ASSERT_TRUE(info) << r.name;
    TypeAttr a;
    ASSERT_EQ(info->GetTypeAttr(a), S_OK);
    EXPECT_EQ(a.typekind, r.kind) << r.name;
    EXPECT_EQ(a.cFuncs, r.funcs) << r.name;
    EXPECT_EQ(a.cVars, r.vars) << r.name;
    EXPECT_EQ(a.cImplTypes, r.impls) << r.name;
    if (r.kind == TKIND_ALIAS) {
      EXPECT_EQ(typelib::TypeText(*info, a.tdescAlias), "long");
    }
    if (r.kind == TKIND_MODULE) {
      std::string dll, entry;
      uint16_t ordinal = 0;
      FuncDesc f;
      // Uses the module's second function (index 1). Its entry must name thing.dll and ordinal 7;
      // the entry string is not checked.
      ASSERT_EQ(info->GetFuncDesc(1, f), S_OK);
      ASSERT_EQ(info->GetDllEntry(f.memid, f.invkind, dll, entry, ordinal), S_OK);
      EXPECT_EQ(dll, "thing.dll");
      EXPECT_EQ(ordinal, 7);
    }
  }
  const ITypeInfo* none = nullptr;
  // An index equal to the count is one past the last type info and must be refused.
  EXPECT_EQ(lib->GetTypeInfo(lib->GetTypeInfoCount(), none), TYPE_E_ELEMENTNOTFOUND);
}

// The two forms of the same IDL through the calls: every type info with its kind,
// GUID, flags and members, every function with its id, kind, parameters and flags.
TEST(SltgReader, SameAsTheMsftForm) {
  std::vector<uint8_t> msftBytes = Fixture("sample.tlb"), sltgBytes = Fixture("sample-sltg.tlb");
  std::string why;
  // Both forms are loaded with an empty path, and one why string is shared, so the message shows
  // the last failure.
  auto msft = LoadTypeLib(platform::ByteView(msftBytes.data(), msftBytes.size()), "", &why);
  auto sltg = LoadTypeLib(platform::ByteView(sltgBytes.data(), sltgBytes.size()), "", &why);
  ASSERT_TRUE(msft && sltg) << why;
  EXPECT_EQ(sltg->Data().format, "SLTG");
  // gtest evaluates the streamed message only when the check fails, so front() is read only when
  // the list is not empty.
  EXPECT_TRUE(sltg->Data().problems.empty()) << sltg->Data().problems.front();
  TLibAttr ma, sa;
  msft->GetLibAttr(ma);
  sltg->GetLibAttr(sa);
  EXPECT_EQ(sa.guid, ma.guid);
  EXPECT_EQ(std::make_pair(sa.wMajorVerNum, sa.wMinorVerNum), std::make_pair(ma.wMajorVerNum, ma.wMinorVerNum));
  Documentation md, sd;
  // Index -1 returns the library's own name, doc string and help context.
  msft->GetDocumentation(-1, md);
  sltg->GetDocumentation(-1, sd);
  EXPECT_EQ(sd.name, "TarvexSample");
  EXPECT_EQ(sd.docString, md.docString);
  EXPECT_EQ(sd.helpContext, md.helpContext);
  // Equal counts are asserted first, so that the search by name below has one candidate for each
  // MSFT type info.
  ASSERT_EQ(sltg->GetTypeInfoCount(), msft->GetTypeInfoCount());
  // Names are case-insensitive in a type library: each form keeps the first spelling it met.
  auto lower = [](std::vector<std::string> v) {
    for (std::string& s : v)
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
  };
  for (unsigned i = 0; i < msft->GetTypeInfoCount(); ++i) {
    const ITypeInfo *m = nullptr, *s = nullptr;
    msft->GetTypeInfo(i, m);
    msft->GetDocumentation(static_cast<int32_t>(i), md);
    // The name is copied because md is overwritten on the next pass of the outer loop.
    const std::string name = md.name;
    // The forms may order the interfaces of the imported IDL differently.
    for (unsigned j = 0; j < sltg->GetTypeInfoCount(); ++j) {
      sltg->GetDocumentation(static_cast<int32_t>(j), sd);
      if (sd.name == name) sltg->GetTypeInfo(j, s);
    }
    ASSERT_TRUE(s) << name;
    // MEMBERID_NIL asks the type info for its own documentation. It is compared with what the MSFT
    // library gave for index i.
    s->GetDocumentation(MEMBERID_NIL, sd);
    TypeAttr x, y;
    m->GetTypeAttr(x);
    s->GetTypeAttr(y);
    EXPECT_EQ(sd.docString, md.docString) << name;
    EXPECT_EQ(y.guid, x.guid) << name;
    EXPECT_EQ(y.typekind, x.typekind) << name;
    EXPECT_EQ(y.wTypeFlags, x.wTypeFlags) << name;
    EXPECT_EQ(std::make_pair(y.wMajorVerNum, y.wMinorVerNum), std::make_pair(x.wMajorVerNum, x.wMinorVerNum)) << name;
    EXPECT_EQ(y.cVars, x.cVars) << name;
    EXPECT_EQ(y.cFuncs, x.cFuncs) << name;
    EXPECT_EQ(y.cImplTypes, x.cImplTypes) << name;
    // Both loops stop at the smaller count, so a count mismatch already reported above does not
    // read past either side.
    for (unsigned k = 0; k < y.cImplTypes && k < x.cImplTypes; ++k) {
      uint32_t hm = 0, hs = 0;
      int32_t fm = 0, fs = 0;
      const ITypeInfo *rm = nullptr, *rs = nullptr;
      // Reference handles are never compared with each other. Only the names of the types they
      // resolve to, and the implementation flags, must agree.
      m->GetRefTypeOfImplType(k, hm);
      s->GetRefTypeOfImplType(k, hs);
      m->GetImplTypeFlags(k, fm);
      s->GetImplTypeFlags(k, fs);
      ASSERT_EQ(m->GetRefTypeInfo(hm, rm), S_OK) << name;
      ASSERT_EQ(s->GetRefTypeInfo(hs, rs), S_OK) << name << " " << k;
      Documentation a, b;
      rm->GetDocumentation(MEMBERID_NIL, a);
      rs->GetDocumentation(MEMBERID_NIL, b);
      EXPECT_EQ(b.name, a.name) << name;
      EXPECT_EQ(fs, fm) << name;
    }
    for (unsigned k = 0; k < y.cFuncs && k < x.cFuncs; ++k) {
      FuncDesc f, g;
      m->GetFuncDesc(k, f);
      s->GetFuncDesc(k, g);
      std::vector<std::string> fn, gn;
      // Asks for at most 64 names: the function's name followed by its parameter names.
      m->GetNames(f.memid, fn, 64);
      s->GetNames(g.memid, gn, 64);
      EXPECT_EQ(lower(gn), lower(fn)) << name;
      // Member ids must match only for dispatch types. For other kinds the ids are not compared.
      if (x.typekind == TKIND_DISPATCH) {
        EXPECT_EQ(g.memid, f.memid) << name << k;
      }
      EXPECT_EQ(g.funckind, f.funckind) << name << k;
      EXPECT_EQ(g.invkind, f.invkind) << name << k;
      // Only the 0x40 bit of the function flags is compared; the other bits may differ between the
      // forms.
      EXPECT_EQ(g.wFuncFlags & 0x40, f.wFuncFlags & 0x40) << name << k;
      EXPECT_EQ(typelib::TypeText(*s, g.elemdescFunc.tdesc), typelib::TypeText(*m, f.elemdescFunc.tdesc)) << name;
      ASSERT_EQ(g.params.size(), f.params.size()) << name << k;
      for (size_t p = 0; p < f.params.size(); ++p) {
        EXPECT_EQ(typelib::TypeText(*s, g.params[p].tdesc), typelib::TypeText(*m, f.params[p].tdesc)) << name << k;
        // in, out, lcid, retval; the SLTG form marks only a trailing run optional
        EXPECT_EQ(g.params[p].wParamFlags & 0xF, f.params[p].wParamFlags & 0xF) << name << k << " " << p;
      }
      Documentation a, b;
      m->GetDocumentation(f.memid, a);
      s->GetDocumentation(g.memid, b);
      EXPECT_EQ(b.docString, a.docString) << name << k;
    }
    for (unsigned k = 0; k < y.cVars && k < x.cVars; ++k) {
      VarDesc v, w;
      m->GetVarDesc(k, v);
      s->GetVarDesc(k, w);
      EXPECT_EQ(w.varkind, v.varkind) << name << k;
      EXPECT_EQ(w.wVarFlags, v.wVarFlags) << name << k;
      EXPECT_EQ(typelib::TypeText(*s, w.elemdescVar.tdesc), typelib::TypeText(*m, v.elemdescVar.tdesc)) << name << k;
      // Only variables that carry a constant in the MSFT form are checked, and only the integer
      // field of that constant.
      if (v.value) {
        ASSERT_TRUE(w.value) << name << k;
        EXPECT_EQ(w.value->integer, v.value->integer) << name << k;
      }
    }
    if (x.typekind == TKIND_ALIAS) {
      EXPECT_EQ(typelib::TypeText(*s, y.tdescAlias), "long");
    }
  }
}

// --- SLTG files whose offsets and counts lie ---

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  // Writes two bytes in host byte order only when both lie inside the buffer. Writes out of range
  // are silently dropped, so a case never grows the file.
  if (at + 2 <= b.size()) std::memcpy(b.data() + at, &v, 2);
}

TEST(Hostile, SltgOffsetsAndCountsLie) {
  const std::vector<uint8_t> good = Fixture("sample-sltg.tlb");
  uint16_t blocks = 0;
  // The count of 16-bit blocks is read from offset 4 of the header.
  std::memcpy(&blocks, good.data() + 4, 2);
  ASSERT_EQ(blocks, 13);  // eleven type infos, the library, and one
  uint16_t indexSize = 0;
  std::memcpy(&indexSize, good.data() + 8, 2);
  // Offset 0x24, plus twelve 8-byte entries, plus the index size read at offset 8, plus 9. That is
  // 141 plus the index size; with an index size of 64 the result is 205.
  const size_t first = 0x24 + 8 * 12 + indexSize + 9;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool loads;
  };
  // Each case makes one 16-bit write. The writes at 0x24 + 8*k + 2 or + 6 land inside the k-th
  // 8-byte entry. The loads flag says whether LoadTypeLib must still succeed. The last case writes
  // 0x0502, which on a little-endian host stores 02 05 and so no longer matches the 01 05 that the
  // scan below looks for.
  const Case cases[] = {
      {"more blocks than the file holds", [](auto& b) { Put16(b, 4, 0xFFFF); }, false},
      {"no blocks", [](auto& b) { Put16(b, 4, 1); }, false},
      {"a first block outside the list", [](auto& b) { Put16(b, 0x0A, 0x7FFF); }, false},
      {"a block longer than the file", [](auto& b) { Put16(b, 0x24 + 2, 0x7FFF); }, false},
      {"a chain that loops back", [](auto& b) { Put16(b, 0x24 + 8 * 3 + 6, 2); }, false},
      {"a chain that ends early", [](auto& b) { Put16(b, 0x24 + 8 * 2 + 6, 0); }, false},
      {"a damaged magic", [](auto& b) { b[0x24 + 8 * 12 + 3] = 'X'; }, false},
      {"a type info without its header", [first](auto& b) { Put16(b, first, 0x0502); }, true},
  };
  // Every case starts from an unchanged copy, so the damage never accumulates.
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.damage(b);
    std::string why;
    auto lib = LoadTypeLib(platform::ByteView(b.data(), b.size()), "x.tlb", &why);
    EXPECT_EQ(static_cast<bool>(lib), c.loads) << c.what << ": " << why;
    // A refused file must say why; the text is not checked, only that it is not empty.
    if (!lib) {
      EXPECT_FALSE(why.empty()) << c.what;
      continue;
    }
    // A file that loads despite the damage must report a problem, and rendering it must still
    // finish with Done.
    EXPECT_FALSE(lib->Data().problems.empty()) << c.what;
    std::vector<std::string> lines;
    EXPECT_EQ(typelib::RenderLibrary(typelib::kGeneratorName, *lib, lines), typelib::RenderStatus::Done) << c.what;
  }
  // Each type info's counts and offsets, in its tail, set to the largest values.
  for (size_t at = 0; at + 0x36 <= good.size(); ++at) {
    // Any offset holding the bytes 01 05 is treated as a type-info header. Each position is tried,
    // so a match inside other data is tested as well.
    if (!(good[at] == 0x01 && good[at + 1] == 0x05)) continue;  // a type info header
    uint32_t elem = 0, extra = 0;
    // elem is relative to the header. It is bounds-checked before the 32-bit value at at + elem +
    // 5 is read.
    std::memcpy(&elem, good.data() + at + 0x0A, 4);
    if (at + elem + 9 > good.size()) continue;
    std::memcpy(&extra, good.data() + at + elem + 5, 4);
    // For example, a header at 0x200 with elem 0x40 and extra 0x10 puts the tail at 0x259.
    const size_t tail = at + elem + 9 + extra;
    if (tail + 0x36 > good.size()) continue;
    // Six fields times three values gives 18 renderings per header. The status is ignored; only
    // the line count must stay below 20000.
    for (size_t field : {0x00u, 0x02u, 0x04u, 0x08u, 0x0Au, 0x14u}) {
      for (uint16_t value : {uint16_t{0xFFFE}, uint16_t{0x7FFF}, uint16_t{0}}) {
        std::vector<uint8_t> b = good;
        Put16(b, tail + field, value);
        std::vector<std::string> lines;
        typelib::Render(typelib::kGeneratorName, "x.tlb", platform::ByteView(b.data(), b.size()), lines);
        ASSERT_LT(lines.size(), 20000u) << tail << " " << field;
      }
    }
    // A member header whose byte count runs past the block.
    std::vector<uint8_t> b = good;
    // The same 32-bit field that extra was read from is given a size far past the end of the
    // block.
    const uint32_t huge = 0x7FFFFFF0;
    std::memcpy(b.data() + at + elem + 5, &huge, 4);
    // This overload takes no reason string; the load must succeed and record the specific problem.
    auto lib = LoadTypeLib(platform::ByteView(b.data(), b.size()), "x.tlb");
    ASSERT_TRUE(lib);
    const auto& problems = lib->Data().problems;
    EXPECT_NE(std::find(problems.begin(), problems.end(), "a type info's members run past its block"), problems.end());
  }
}

// Every 16-bit word of the file (the form's unit) replaced by values that point far away,
// back at the start, or nowhere: the library loads or fails, and its text stays bounded.
TEST(Hostile, SltgEveryWordReplaced) {
  const std::vector<uint8_t> good = Fixture("sample-sltg.tlb");
  // Five values at each even offset. An odd final byte is never changed, because a write needs two
  // bytes.
  for (uint16_t value : {uint16_t{0xFFFF}, uint16_t{0xFFFE}, uint16_t{0x7FFF}, uint16_t{0}, uint16_t{8}}) {
    for (size_t at = 0; at + 2 <= good.size(); at += 2) {
      std::vector<uint8_t> b = good;
      Put16(b, at, value);
      std::vector<std::string> lines;
      typelib::Render(typelib::kGeneratorName, "x.tlb", platform::ByteView(b.data(), b.size()), lines);
      ASSERT_LT(lines.size(), 20000u) << at << " " << value;
    }
  }
}

// The edge cases of the rendering, by line.
TEST(Odl, RenderingRules) {
  std::vector<std::string> sample = Odl(Fixture("sample.tlb"), FixturePath("sample.tlb"));
  // The first three lines are the generator line, an empty comment and the file's base name. The
  // full fixture path comes out as "sample.tlb".
  EXPECT_EQ(sample[0], "// Generated .ODL file (by Tarvex Professional)");
  EXPECT_EQ(sample[1], "//");
  EXPECT_EQ(sample[2], "// typelib filename: sample.tlb");
  EXPECT_EQ(sample[3], "[");
  EXPECT_EQ(sample[4], "    uuid({6A3F0C51-2B7D-4E89-9C41-0F1E2D3C4B5A}),");
  EXPECT_EQ(sample[5], "    version(2.5),");
  // The help context is written as eight zero-padded digits in parentheses.
  EXPECT_TRUE(Has(sample, "    helpcontext (00000042)"));
  EXPECT_TRUE(Has(sample, "library TarvexSample"));
  // Methods are indented twelve spaces and parameters thirty-two.
  EXPECT_TRUE(Has(sample, "            HRESULT _stdcall Nothing();"));
  EXPECT_TRUE(Has(sample, "            [id(2)] void Closed();"));
  EXPECT_TRUE(Has(sample, "                                [in] SAFEARRAY(BSTR) Names,"));
  // Every parameter but the last ends with a comma; the last ends with ");", as in the noversion
  // check below.
  EXPECT_TRUE(Has(sample, "                                [in, optional] VARIANT extra,"));
  EXPECT_TRUE(Has(sample, "            [id(1), propput] HRESULT count("));
  EXPECT_TRUE(Has(sample, "            [id(11), readonly] BSTR Label;"));
  EXPECT_TRUE(Has(sample, "        [default, source] dispinterface DThingEvents;"));
  EXPECT_TRUE(Has(sample, "        unsigned char bytes[16];"));
  EXPECT_TRUE(Has(sample, "    typedef [public] long Handle;"));
  // Version 0.0 has no version attribute; BSTR* and SAFEARRAY(long) as the types read.
  std::vector<std::string> plain = Odl(Fixture("noversion.tlb"), FixturePath("noversion.tlb"));
  // Counts every line containing "version(", so neither the library nor any type may carry one.
  EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](auto& l) { return l.find("version(") != std::string::npos; }), 0);
  EXPECT_TRUE(Has(plain, "                                [in] BSTR* text,"));
  EXPECT_TRUE(Has(plain, "                                [in] SAFEARRAY(long) values);"));
  EXPECT_TRUE(Has(plain, "        hidden"));
  // Without a file the library counts as unregistered: no uuid line and no "[", but "]".
  std::vector<uint8_t> bytes = Fixture("noversion.tlb");
  std::vector<std::string> bare = Odl(bytes, "");
  // The filename line is replaced outright, with no comment prefix, and the next line is the
  // closing bracket.
  EXPECT_EQ(bare[2], "<could not determine filename>");
  EXPECT_EQ(bare[3], "]");
  EXPECT_FALSE(Has(bare, "["));
}

TEST(Odl, TypeTexts) {
  std::vector<uint8_t> bytes = Fixture("sample.tlb");
  auto lib = LoadTypeLib(platform::ByteView(bytes.data(), bytes.size()), "");
  ASSERT_TRUE(lib);
  const ITypeInfo* info = nullptr;
  // Type info 0 is used only as the context through which references are resolved.
  ASSERT_EQ(lib->GetTypeInfo(0, info), S_OK);
  auto simple = [](uint16_t vt) {
    TypeDesc t;
    t.vt = vt;
    return t;
  };
  // Nests one inner type, the shape that pointers, SAFEARRAY and C arrays take here.
  auto wrap = [](uint16_t vt, TypeDesc inner) {
    TypeDesc t;
    t.vt = vt;
    t.inner.push_back(std::move(inner));
    return t;
  };
  TypeDesc carray = wrap(VT_CARRAY, simple(VT_I2));
  // The dimensions print in order: {3, 4} becomes [3][4] after the element type.
  carray.dims = {3, 4};
  TypeDesc missing = simple(VT_USERDEFINED);
  // A reference that no type info answers renders as a marker text instead of failing.
  missing.hreftype = 0x7FFFFF00;
  // The last two rows render as empty text, not as an error.
  const std::pair<TypeDesc, const char*> rows[] = {
      {wrap(VT_PTR, simple(VT_BSTR)), "BSTR*"},
      {wrap(VT_SAFEARRAY, simple(VT_I4)), "SAFEARRAY(long)"},
      {wrap(VT_PTR, wrap(VT_PTR, simple(VT_VARIANT))), "VARIANT**"},
      {carray, "short[3][4]"},
      {missing, "<GetRefTypeInfo failed>"},
      {simple(VT_DISPATCH), "IDispatch*"},
      {simple(VT_BOOL), "boolean"},
      {simple(VT_HRESULT), "HRESULT"},
      {simple(VT_CLSID), "CLSID"},
      {simple(14), ""},
      {simple(VT_I4 | 0x4000), ""},
  };
  for (const auto& [type, text] : rows) EXPECT_EQ(typelib::TypeText(*info, type), text);
}

// --- The COM view ---

TEST(ImageCom, TypeLibAndRegistryResources) {
  common::Settings settings;
  image::ImageDocument doc(settings);
  // Open reports through treeBuilt whether the resource tree was built.
  ASSERT_TRUE(doc.Open(FixturePath("comserver.dll")).treeBuilt);
  image::TreeNode* typeLibItem = nullptr;
  image::TreeNode* registryItem = nullptr;
  // Walks the whole tree in order and keeps the last resource item under each named parent. The
  // parent's text includes the quotes.
  for (image::TreeNode* t = doc.tree.Tree().First(); t; t = t->Next()) {
    if (t->Data.NodeType != image::NodeResourceItem) continue;
    if (t->Parent()->Text() == "\"TYPELIB\"") typeLibItem = t;
    if (t->Parent()->Text() == "\"REGISTRY\"") registryItem = t;
  }
  ASSERT_TRUE(typeLibItem && registryItem);
  typelib::ImageCom com(doc.source);
  // The view node points at data owned by the document's tree, so doc must outlive node and reg.
  dumps::ViewNode node{typeLibItem->Text(), &typeLibItem->Data};
  ASSERT_TRUE(com.Open(&node, "\"TYPELIB\""));
  EXPECT_EQ(com.Caption(), "COM - 1");
  // The resource renders to the same lines as sample.tlb rendered under the DLL's path, so the
  // filename line names the DLL.
  EXPECT_EQ(com.Lines(), Odl(Fixture("sample.tlb"), FixturePath("comserver.dll")));
  dumps::ViewNode reg{registryItem->Text(), &registryItem->Data};
  ASSERT_TRUE(com.Open(&reg, "\"REGISTRY\""));
  EXPECT_EQ(com.Caption(), "COM - 101");
  EXPECT_EQ(com.Lines()[2], "    Tarvex.Thing = s 'The thing'");
  // Text joins the lines with CRLF, so the first line is followed by "\r\n".
  EXPECT_EQ(com.Text().substr(0, 6), "HKCR\r\n");
  // An unknown resource type still opens, as plain text, and the caption changes to "Text".
  ASSERT_TRUE(com.Open(&reg, "\"OTHER\""));
  EXPECT_EQ(com.Caption(), "Text - 101");
  // A null node fails, and Failure returns the fixed message checked below.
  EXPECT_FALSE(com.Open(nullptr, ""));
  EXPECT_EQ(com.Failure(), "Internal logic error (ImageCOMForm) - MainForm.MainTreeView.Selected is NULL");
}

// The ODL of a TYPELIB resource of a file, as the COM view renders it.
std::vector<std::string> ResourceOdl(const std::string& path) {
  common::Settings settings;
  image::ImageDocument doc(settings);
  EXPECT_TRUE(doc.Open(path).treeBuilt) << path;
  for (image::TreeNode* t = doc.tree.Tree().First(); t; t = t->Next()) {
    // Only the first TYPELIB item is rendered; the loop returns inside.
    if (t->Data.NodeType != image::NodeResourceItem || t->Parent()->Text() != "\"TYPELIB\"") continue;
    typelib::ImageCom com(doc.source);
    dumps::ViewNode node{t->Text(), &t->Data};
    EXPECT_TRUE(com.Open(&node, "\"TYPELIB\"")) << path << ": " << com.Failure() << com.ErrorBox();
    return com.Lines();
  }
  // A file without a TYPELIB item fails the test and yields no lines.
  ADD_FAILURE() << path << " has no TYPELIB resource";
  return {};
}

// Same steps as the first test, but with no relaxed optional rule.
test::CliRun CompareWithIdl(const std::vector<std::string>& lines, const std::string& idl) {
  char temp[] = "/tmp/tarvex-odl-XXXXXX";
  int fd = mkstemp(temp);
  EXPECT_GE(fd, 0);
  FILE* out = fdopen(fd, "w");
  for (const std::string& l : lines) std::fprintf(out, "%s\n", l.c_str());
  std::fclose(out);
  auto r = RunCommand("/usr/bin/python3 " + std::string(TARVEX_SOURCE_ROOT) + "/tests/typelib/odl_compare.py " + idl +
                      " " + temp);
  std::remove(temp);
  return r;
}

// The type libraries of Debian's wine build (widl's, from wine's own IDL) carry what a
// part of that IDL declares (skipped without scripts/fetch-wine-dlls).
TEST(Odl, WineTypeLibraries) {
  const std::pair<const char*, const char*> files[] = {{"x86_64-windows/stdole2.tlb", "stdole2.idl"},
                                                       {"x86_64-windows/shell32.dll", "shell32.idl"}};
  std::vector<std::vector<std::string>> rendered;
  for (const auto& [file, idl] : files) {
    // An empty path means the file is not cached. The skip stops the test at that file, so
    // comparisons already made stand.
    const std::string path = test::WineDllPath(file);
    if (path.empty()) GTEST_SKIP() << file << " is not in the cache: run scripts/fetch-wine-dlls";
    rendered.push_back(ResourceOdl(path));
    auto r = CompareWithIdl(rendered.back(), FixturePath(std::string("wine/") + idl));
    EXPECT_EQ(r.status, 0) << file << "\n" << r.out;
    EXPECT_EQ(r.out.rfind("OK", 0), 0u) << r.out;
  }
  // The comparison finds what is missing: one library's text against the other's IDL.
  auto crossed = CompareWithIdl(rendered[1], FixturePath("wine/stdole2.idl"));
  // rendered[1] is shell32's text. Checked against stdole2's IDL, the script must fail and report
  // a missing block. This is reached only when both files were rendered.
  EXPECT_NE(crossed.status, 0);
  EXPECT_NE(crossed.out.find("missing block"), std::string::npos) << crossed.out;
}

TEST(ImageCom, ResourceTextRules) {
  struct Row {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A tab becomes four spaces, and CR LF ends a line. In the UTF-16-like row the zero bytes
  // disappear, and the CR, NUL, LF, NUL run leaves one empty line between "Hi" and "x". A single
  // zero ends a line.
  const Row rows[] = {
      {"a\tb\r\nc", {"a    b", "c"}},
      {"one\ntwo\n", {"one", "wo"}},  // LF ends the line and skips the next byte
      {std::string("H\0i\0\r\0\n\0x\0", 10), {"Hi", "", "x"}},
      {std::string("ab\0cd", 5), {"ab", "cd"}},
      {std::string("ab\0\0\0\0cd", 8), {"ab", "", "cd"}},  // three zeros end a line, the fourth another
  };
  // Each row's bytes are printed on failure, so embedded zeros cut the message short.
  for (const Row& r : rows)
    EXPECT_EQ(typelib::ResourceTextLines(platform::ByteView(r.bytes.data(), r.bytes.size())), r.lines) << r.bytes;
  // 2500 characters split into lines of 1000, 1000 and 500.
  std::string longLine(2500, 'x');
  auto lines = typelib::ResourceTextLines(platform::ByteView(longLine.data(), longLine.size()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 1000u);
  EXPECT_EQ(lines[2].size(), 500u);
}

TEST(OdlCli, TypeLibFileAndExitCodes) {
  auto tlb = RunCli("odl " + FixturePath("sample.tlb"));
  EXPECT_EQ(tlb.status, 0);
  EXPECT_NE(tlb.out.find("coclass Thing {"), std::string::npos);
  // --caption prints the view's caption before the ODL text.
  auto dll = RunCli("--caption odl " + FixturePath("comserver.dll"));
  EXPECT_EQ(dll.status, 0);
  EXPECT_EQ(dll.out.rfind("COM - 1\n// Generated .ODL file", 0), 0u);
  // A file with no type library to render exits with status 2.
  EXPECT_EQ(RunCli("odl " + FixturePath("comserver.rc")).status, 2);
  // A bare .tlb opens as a two-node tree.
  EXPECT_EQ(RunCli("tree " + FixturePath("sample.tlb")).out, "TypeLib\nFile Image\n");
}

// --- Libraries whose offsets lie ---

std::vector<uint8_t> Damaged(std::vector<uint8_t> b, size_t at, uint32_t value) {
  // Takes its own copy, writes four bytes in host order when they fit, and returns the damaged
  // copy.
  if (at + 4 <= b.size()) std::memcpy(b.data() + at, &value, 4);
  return b;
}

TEST(Hostile, SegmentOffsetsOutsideTheFile) {
  std::vector<uint8_t> good = Fixture("sample.tlb");
  uint32_t count = 0;
  std::memcpy(&count, good.data() + 0x20, 4);
  // The directory follows a 0x54-byte header and one 4-byte entry per type info. With a count of
  // 11 it would start at 0x54 + 44 = 0x80.
  const size_t directory = 0x54 + 4 * count;
  // Thirteen 16-byte entries. The first 32-bit field of each is pushed far past the end, yet the
  // library must still load and name that segment in its problems.
  for (int segment = 0; segment < 13; ++segment) {  // the last two are reserved and empty
    auto b = Damaged(good, directory + 16 * segment, 0x7FFFFFF0);
    std::string why;
    auto lib = LoadTypeLib(platform::ByteView(b.data(), b.size()), "x.tlb", &why);
    ASSERT_TRUE(lib) << segment << why;
    const auto& problems = lib->Data().problems;
    EXPECT_NE(std::find(problems.begin(), problems.end(), "segment " + std::to_string(segment) + " lies outside the file"),
              problems.end())
        << segment;
    std::vector<std::string> lines;
    EXPECT_EQ(typelib::RenderLibrary(typelib::kGeneratorName, *lib, lines), typelib::RenderStatus::Done);
  }
  // A header that claims more type infos than its table holds, and a truncated directory.
  auto many = Damaged(good, 0x20, 0x7FFFFFFF);
  // A count of 0x7FFFFFFF moves the directory past the file, so the load fails with that exact
  // reason.
  std::string why;
  EXPECT_FALSE(LoadTypeLib(platform::ByteView(many.data(), many.size()), "", &why));
  EXPECT_EQ(why, "the segment directory lies outside the file");
  // Only the first 0x60 bytes are kept, which is too short to load.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 0x60);
  EXPECT_FALSE(LoadTypeLib(platform::ByteView(cut.data(), cut.size()), "", &why));
  std::vector<std::string> lines;
  // Render reports the load failure as a status rather than lines, and that status has its own
  // fixed text.
  EXPECT_EQ(typelib::Render(typelib::kGeneratorName, "", platform::ByteView(cut.data(), cut.size()), lines),
            typelib::RenderStatus::LoadFailed);
  EXPECT_STREQ(typelib::RenderFailureText(typelib::RenderStatus::LoadFailed), "LoadTypeLib failed!");
}

// Every 32-bit word of the file replaced by values that point far away or back at
// itself: the library loads or fails, and its text stays bounded.
TEST(Hostile, EveryWordReplaced) {
  std::vector<uint8_t> good = Fixture("sample.tlb");
  for (uint32_t value : {0xFFFFFFFFu, 0x7FFFFFF0u, 0x00000000u, 0x00000008u, 0x0000FFFFu}) {
    // Steps by four, so only aligned words are replaced: five values at each aligned offset.
    for (size_t at = 0; at + 4 <= good.size(); at += 4) {
      auto b = Damaged(good, at, value);
      std::vector<std::string> lines;
      typelib::Render(typelib::kGeneratorName, "x.tlb", platform::ByteView(b.data(), b.size()), lines);
      ASSERT_LT(lines.size(), 20000u) << at << " " << value;
    }
  }
}

}  // namespace
}  // namespace tarvex

namespace tarvex {
namespace {

// With ShowCOM the image's type library gives the "COM Interface(s)" branch; sorted
// by name it lists interfaces and members in order.
TEST(ComTree, InterfacesAndMembers) {
  // The same checks run unsorted and sorted, each with a fresh document.
  for (int sorted : {0, 1}) {
    common::Settings settings;
    settings.showCOM = true;
    settings.sorted = sorted;
    image::ImageDocument doc(settings);
    ASSERT_TRUE(doc.Open(FixturePath("comserver.dll")).treeBuilt);
    image::TreeNode* root = nullptr;
    // Keeps the last node of the interfaces type; a missing branch stops the pass.
    for (image::TreeNode* t = doc.tree.Tree().First(); t; t = t->Next())
      if (t->Data.NodeType == image::NodeComInterfaces) root = t;
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Text(), "COM Interface(s)");
    std::vector<std::string> names;
    for (size_t i = 0; i < root->ChildCount(); ++i) names.push_back(root->Child(i)->Text());
    // Listed in the order the tree shows them unsorted: the base interfaces IUnknown and IDispatch
    // sit among the declared ones.
    const std::vector<std::string> declared = {"IPlain", "IUnknown", "IDispatch", "IDualThing", "DThingEvents"};
    std::vector<std::string> expected = declared;
    if (sorted) std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // Sorted by byte order the names are DThingEvents, IDispatch, IDualThing, IPlain, IUnknown,
    // which puts IPlain at index 3.
    image::TreeNode* plain = root->Child(sorted ? 3 : 0);
    ASSERT_EQ(plain->Text(), "IPlain");
    EXPECT_EQ(plain->Data.NodeType, image::NodeComInterface);
    std::vector<std::string> members;
    for (size_t i = 0; i < plain->ChildCount(); ++i) members.push_back(plain->Child(i)->Text());
    // Each member shows its name and its parameters with types and names, without the return type
    // or attributes.
    std::vector<std::string> want = {"Nothing()", "Add(long a, long b, long* sum)",
                                     "Names(SAFEARRAY(BSTR) Names, VARIANT extra, BSTR* first)",
                                     "Shape(Colour c, Sample* s, Handle h)"};
    if (sorted) std::sort(want.begin(), want.end());
    EXPECT_EQ(members, want);
    EXPECT_EQ(plain->Child(0)->Data.NodeType, image::NodeComMember);
    // Member nodes offer no disassembly.
    EXPECT_FALSE(plain->Child(0)->Data.OffersDisassembly());
  }
  // Without ShowCOM there is no branch.
  common::Settings settings;
  image::ImageDocument doc(settings);
  ASSERT_TRUE(doc.Open(FixturePath("comserver.dll")).treeBuilt);
  // With default settings, no node anywhere in the tree may be of the interfaces type.
  for (image::TreeNode* t = doc.tree.Tree().First(); t; t = t->Next()) EXPECT_NE(t->Data.NodeType, image::NodeComInterfaces);
}

}  // namespace
}  // namespace tarvex
