// Every method body's IL, walked with the decoder export, beside monodis's disassembly:
// the same instructions at the same offsets, the same branch and switch targets and
// as many exception clauses.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "RunCli.h"
#include "Samples.h"
#include "common/Corvane.h"
#include "corvane/Metadata.h"
#include "platform/metadata/ClrImage.h"
#include "platform/metadata/MethodBody.h"

namespace tarvex::test {
namespace {

using namespace platform::metadata;

// One decoded instruction: its offset, mnemonic and the offsets it can jump to. The defaulted ==
// compares all three fields, so a difference in any of them counts as a mismatch.
struct Instruction {
  uint32_t offset = 0;
  std::string name;
  std::vector<uint32_t> targets;
  bool operator==(const Instruction&) const = default;
};

// One method body from either side. The RVA pairs the two sides, and clauses holds only a count of
// exception handlers.
struct Method {
  uint32_t rva = 0;
  std::vector<Instruction> code;
  size_t clauses = 0;
};

// Parses monodis text into methods. Each "Method begins at RVA" line starts a new method, and
// lines before the first one are skipped. An instruction line gives a hex offset, a mnemonic and
// an optional operand. An operand that is only a label becomes one target. After a switch, each
// following label line adds a target. Each "} // end handler" line counts one clause.
std::vector<Method> MonodisMethods(const std::string& file, bool mixed) {
  CliRun r = RunCommand("monodis '" + file + "' 2>/dev/null");
  // On a C++/CLI image monodis stops on an assertion among the .data declarations that
  // follow the last method, every body printed.
  if (!mixed) {
    EXPECT_EQ(r.status, 0) << "monodis " << file;
  }
  static const std::regex begins(R"(// Method begins at RVA 0x([0-9a-f]+))");
  // The two spaces after the colon match monodis's layout; lines without them are not read as
  // instructions.
  static const std::regex instruction(R"(^\s*IL_([0-9a-f]+):  (\S+)(?: (.*))?$)");
  static const std::regex target(R"(^\s*IL_([0-9a-f]+)[,)]\s*$)");
  static const std::regex label(R"(^IL_([0-9a-f]+)\s*$)");
  std::vector<Method> methods;
  std::istringstream in(r.out);
  bool inSwitch = false;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, begins)) {
      methods.push_back(Method{static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)), {}, 0});
      inSwitch = false;
    } else if (methods.empty()) {
      continue;
    } else if (inSwitch && std::regex_match(line, m, target)) {
      methods.back().code.back().targets.push_back(std::stoul(m[1], nullptr, 16));
      // The switch's list of targets closes on the line that carries the ')'.
      inSwitch = line.find(')') == std::string::npos;
    } else if (std::regex_match(line, m, instruction)) {
      Instruction i{static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)), m[2], {}};
      if (i.name == "endfault") i.name = "endfinally";  // one opcode; monodis names it after its handler
      std::string rest = m[3];
      std::smatch t;
      if (std::regex_match(rest, t, label)) i.targets.push_back(std::stoul(t[1], nullptr, 16));
      // Only a switch opens a list of targets; any other instruction ends an open list.
      inSwitch = i.name == "switch";
      methods.back().code.push_back(i);
    } else if (line.find("} // end handler") != std::string::npos) {
      ++methods.back().clauses;
    }
  }
  return methods;
}

// Our walk of one body, as the listing walks it.
Method OurMethod(const ClrImage& image, uint32_t rva, std::string& error) {
  Method out{rva, {}, 0};
  MethodBody body;
  if (!ReadMethodBody(image.AtRva(rva), rva, body)) {
    error = "no method header";
    return out;
  }
  // Errors from the body reader go back to the caller, which requires the error to be empty.
  error = body.error;
  out.clauses = body.clauses.size();
  auto decode = CorvaneFn<CvDecodeIlInstructionFn>(CvOrdDecodeIlInstruction);
  const uint8_t* p = body.code.Base();
  uint32_t available = static_cast<uint32_t>(body.code.Size()), offset = 0;
  // A switch with more entries than this buffer holds gives only its first Capacity targets,
  // because the loop below stops at both limits.
  std::vector<int32_t> targets(4096);
  while (available > 0) {
    uint32_t start = offset, length = 0, flow = 0, type = 0;
    int64_t operand = 0;
    char name[32];
    CvIlSwitch table{0, static_cast<uint32_t>(targets.size()), targets.data()};
    // If decoding fails, one byte is recorded as <unknown> and skipped. The walk goes on, and the
    // mismatch is reported at that offset.
    if (!decode(&p, &available, &offset, nullptr, name, &length, &flow, &type, &operand, &table)) {
      out.code.push_back({start, "<unknown>", {}});
      ++p;
      --available;
      ++offset;
      continue;
    }
    Instruction i{start, name, {}};
    // Flow 1 with operand type 5 or 7 is read as a branch. decode has already moved offset past
    // the instruction, so the target is relative to the next instruction: a 2-byte branch at 0x10
    // with operand 4 gives 0x12 + 4 = 0x16.
    if (flow == 1 && (type == 5 || type == 7)) i.targets.push_back(static_cast<uint32_t>(offset + operand));
    if (i.name == "switch")
      for (uint32_t k = 0; k < table.Count && k < table.Capacity; ++k) i.targets.push_back(offset + targets[k]);
    out.code.push_back(i);
  }
  return out;
}

// Shows the instruction at the first index where the two sides differ, or "(end)" when that side's
// list is shorter.
std::string Show(const std::vector<Instruction>& code, size_t at) {
  if (at >= code.size()) return "(end)";
  std::ostringstream s;
  s << std::hex << "IL_" << code[at].offset << " " << code[at].name;
  for (uint32_t t : code[at].targets) s << " IL_" << t;
  return s.str();
}

TEST(IlPeer, EveryMethodBodyMatchesMonodis) {
  std::vector<std::string> files = {std::string(TARVEX_SOURCE_ROOT) + "/tests/dotnet/fixtures/Sample.exe",
                                    SamplePath("electron-winstaller/vendor/Microsoft.Deployment.WindowsInstaller.dll"),
                                    SamplePath("electron-winstaller/vendor/wix.dll")};
  // mscorlib is added only where Mono is installed at this path.
  if (std::filesystem::exists("/usr/lib/mono/4.5/mscorlib.dll")) files.push_back("/usr/lib/mono/4.5/mscorlib.dll");
  // Files at indexes from here on are mixed-mode images, which are handled more loosely below.
  const size_t managed = files.size();
  // C++/CLI (mixed-mode) images, when scripts/fetch-samples has fetched them.
  for (const char* s : {"x64/26", "ia32/22"}) {
    const std::string mixed = std::string(TARVEX_SAMPLES_DIR) + "/edge-js/lib/native/win32/" + s + "/edge_nativeclr.node";
    if (std::filesystem::exists(mixed)) files.push_back(mixed);
  }
  for (size_t f = 0; f < files.size(); ++f) {
    const std::string& file = files[f];
    SCOPED_TRACE(file);
    std::string error;
    auto md = MetadataFile::Open(file, error);
    ASSERT_TRUE(md) << error;
    // For mixed images monodis's exit status is not checked, because it stops on an assertion.
    auto methods = MonodisMethods(file, f >= managed);
    ASSERT_GT(methods.size(), 0u);
    if (f >= managed) {
      // Since monodis stops early on mixed images, this check proves it printed a body for every
      // Method row.
      EXPECT_EQ(methods.size(), md->Tables().RowCount(kMethod)) << "monodis stopped before the last method";
    }
    int mismatches = 0;
    size_t instructions = 0;
    for (const Method& peer : methods) {
      // Abstract, extern, runtime and native methods have no IL body; monodis prints no code for a body it cannot resolve.
      if (peer.rva == 0 || peer.code.empty()) continue;
      std::string bodyError;
      Method ours = OurMethod(md->Image(), peer.rva, bodyError);
      EXPECT_EQ(bodyError, "") << std::hex << "RVA 0x" << peer.rva;
      EXPECT_EQ(ours.clauses, peer.clauses) << std::hex << "RVA 0x" << peer.rva;
      instructions += ours.code.size();
      // Equal sequences pass; otherwise the scan finds the first index that differs, and one
      // failure is reported for this method.
      if (ours.code == peer.code) continue;
      size_t at = 0;
      while (at < ours.code.size() && at < peer.code.size() && ours.code[at] == peer.code[at]) ++at;
      ADD_FAILURE() << std::hex << "RVA 0x" << peer.rva << ": ours " << Show(ours.code, at) << ", monodis "
                    << Show(peer.code, at);
      // Checking stops after eleven mismatching methods per file to keep the output short.
      if (++mismatches > 10) break;
    }
    // Requiring more instructions than methods catches a parse that found methods but almost no
    // code.
    EXPECT_GT(instructions, methods.size());
  }
}

}  // namespace
}  // namespace tarvex::test
