// The register forms of group 7 (0F 01 with ModRM C0-FF): VMX, SVM, SGX, TSX, SMAP, XSAVE
// control, protection keys and the other system extensions, one line per ModRM byte.
// smsw and lmsw (reg 4 and 6) keep their general form and are not listed. The first line
// that fits the ModRM byte and the mandatory prefix decides.
#include "disasm/TableNames.h"

namespace corvane::disasm {
using namespace names;

namespace {
// Prefix codes of the rows. Valid demands ascending prefixes within one ModRM byte. The rows for
// 0xC6 (none, F3, F2) and 0xD9 (F3, F2, PR) pass that check, so P0 < PF3 < PF2 < PR, and a PR row
// always sorts last among the rows of its byte. Since the first fitting row decides, 0xD9 with F3
// or F2 reads vmgexit, and vmmcall is left for the prefixes those rows do not fit.
constexpr uint8_t P0 = kPfxNone, PF3 = kPfxF3, PF2 = kPfxF2, PR = kSystemFormRepeatIgnored;
}  // namespace

// clang-format off
constexpr SystemForm kGroup7RegisterForms[] = {
//  modrm prefix 64-only mnemonic  set   implicit              description
  {0xC0, P0,  0, "enclv",    sGen, EAX | EBX | ECX | EDX,"Execute an Enclave VMM Function of Specified Leaf Number"},
  {0xC1, P0,  0, "vmcall",   sVmx, 0,                    "Call to VM Monitor"},
  {0xC2, P0,  0, "vmlaunch", sVmx, 0,                    "Launch Virtual Machine"},
  {0xC3, P0,  0, "vmresume", sVmx, 0,                    "Resume Virtual Machine"},
  {0xC4, P0,  0, "vmxoff",   sVmx, 0,                    "Leave VMX Operation"},
  {0xC5, P0,  0, "pconfig",  sGen, EAX | EBX | ECX | EDX,"Platform Configuration"},
  {0xC6, P0,  0, "wrmsrns",  sGen, EAX | ECX | EDX,      "Non-Serializing Write to Model Specific Register"},
  {0xC6, PF3, 1, "wrmsrlist",sGen, ECX,                  "Write List of Model Specific Registers"},
  {0xC6, PF2, 1, "rdmsrlist",sGen, ECX,                  "Read List of Model Specific Registers"},
  {0xC8, P0,  0, "monitor",  sGen, EAX | ECX | EDX,      "Set Up Monitor Address"},
  {0xC9, P0,  0, "mwait",    sGen, EAX | ECX,            "Monitor Wait"},
  {0xCA, P0,  0, "clac",     sGen, 0,                    "Clear AC Flag in EFLAGS Register"},
  {0xCA, PF3, 1, "eretu",    sGen, 0,                    "Event Return to User"},
  {0xCA, PF2, 1, "erets",    sGen, 0,                    "Event Return to Supervisor"},
  {0xCB, P0,  0, "stac",     sGen, 0,                    "Set AC Flag in EFLAGS Register"},
  {0xCF, P0,  0, "encls",    sGen, EAX | EBX | ECX | EDX,"Execute an Enclave System Function of Specified Leaf Number"},
  {0xD0, P0,  0, "xgetbv",   sGen, EAX | ECX | EDX,      "Get Value of Extended Control Register"},
  {0xD1, P0,  0, "xsetbv",   sGen, EAX | ECX | EDX,      "Set Extended Control Register"},
  {0xD4, P0,  0, "vmfunc",   sVmx, EAX | ECX,            "Invoke VM Function"},
  {0xD5, P0,  0, "xend",     sGen, 0,                    "Transactional End"},
  {0xD6, P0,  0, "xtest",    sGen, 0,                    "Test If In Transactional Execution"},
  {0xD7, P0,  0, "enclu",    sGen, EAX | EBX | ECX | EDX,"Execute an Enclave User Function of Specified Leaf Number"},
  {0xD8, PR,  0, "vmrun",    sVmx, EAX,                  "Run Virtual Machine"},
  {0xD9, PF3, 0, "vmgexit",  sVmx, 0,                    "Exit to the Hypervisor from a Guest"},
  {0xD9, PF2, 0, "vmgexit",  sVmx, 0,                    "Exit to the Hypervisor from a Guest"},
  {0xD9, PR,  0, "vmmcall",  sVmx, 0,                    "Call VM Monitor (AMD)"},
  {0xDA, PR,  0, "vmload",   sVmx, EAX,                  "Load State from VMCB"},
  {0xDB, PR,  0, "vmsave",   sVmx, EAX,                  "Save State to VMCB"},
  {0xDC, PR,  0, "stgi",     sVmx, 0,                    "Set Global Interrupt Flag"},
  {0xDD, PR,  0, "clgi",     sVmx, 0,                    "Clear Global Interrupt Flag"},
  {0xDE, PR,  0, "skinit",   sVmx, EAX,                  "Secure Init and Jump with Attestation"},
  {0xDF, PR,  0, "invlpga",  sVmx, EAX | ECX,            "Invalidate TLB Entry in a Specified ASID"},
  {0xE8, P0,  0, "serialize",sGen, 0,                    "Serialize Instruction Execution"},
  {0xE8, PF3, 0, "setssbsy", sGen, 0,                    "Mark Shadow Stack Busy"},
  {0xE8, PF2, 0, "xsusldtrk",sGen, 0,                    "Suspend Tracking Load Addresses"},
  {0xE9, PF2, 0, "xresldtrk",sGen, 0,                    "Resume Tracking Load Addresses"},
  {0xEA, PF3, 0, "saveprevssp",sGen, 0,                    "Save Previous Shadow Stack Pointer"},
  {0xEE, P0,  0, "rdpkru",   sGen, EAX | ECX | EDX,      "Read Protection Key Rights for User Pages"},
  {0xEE, PF3, 1, "clui",     sGen, 0,                    "Clear User Interrupt Flag"},
  {0xEF, P0,  0, "wrpkru",   sGen, EAX | ECX | EDX,      "Write Data to User Page Key Register"},
  {0xEF, PF3, 1, "stui",     sGen, 0,                    "Set User Interrupt Flag"},
  {0xF8, PR,  1, "swapgs",   sGen, 0,                    "Swap GS Base Register"},
  {0xF9, PR,  0, "rdtscp",   sGen, EAX | ECX | EDX,      "Read Time-Stamp Counter and Processor ID"},
  {0xFA, P0,  0, "monitorx", sGen, EAX | ECX | EDX,      "Set Up Monitor Address Extended"},
  {0xFB, P0,  0, "mwaitx",   sGen, EAX | EBX | ECX,      "Monitor Wait Extended"},
  {0xFC, PR,  0, "clzero",   sGen, EAX,                  "Zero Cache Line"},
  {0xFD, PR,  0, "rdpru",    sGen, EAX | ECX | EDX,      "Read Processor Register"},
  {0xFE, PF3, 1, "rmpadjust",sVmx, EAX | ECX | EDX,      "Adjust RMP Permissions"},
  {0xFE, PF2, 1, "rmpupdate",sVmx, EAX | ECX,            "Update the Reverse Map Table"},
  {0xFF, PF3, 1, "psmash",   sVmx, EAX,                  "Page Smash"},
  {0xFF, PF2, 0, "pvalidate",sVmx, EAX | ECX | EDX,      "Validate a Page in the Reverse Map Table"},
};
// clang-format on
constexpr size_t kGroup7RegisterFormCount = sizeof(kGroup7RegisterForms) / sizeof(kGroup7RegisterForms[0]);

namespace {
// Checks the whole table during constant evaluation and returns false at the first row that breaks
// a rule; the static_assert below turns that false into a build error.
constexpr bool Valid() {
  for (size_t i = 0; i < kGroup7RegisterFormCount; ++i) {
    const SystemForm& f = kGroup7RegisterForms[i];
    // reg is bits 5-3 of the ModRM byte. For 0xE8 that is (0xE8 >> 3) & 7 = 29 & 7 = 5. Every byte
    // in E0-E7 gives 4 and every byte in F0-F7 gives 6, so those two ranges can never hold a row.
    int reg = (f.modrm >> 3) & 7;
    if (f.modrm < 0xC0 || reg == 4 || reg == 6) return false;  // memory forms and smsw/lmsw are not here
    // Only the four prefix codes are accepted; any other value fails the build.
    if (f.prefix != P0 && f.prefix != PF3 && f.prefix != PF2 && f.prefix != PR) return false;
    if (i > 0) {
      const SystemForm& p = kGroup7RegisterForms[i - 1];
      // Rows must be strictly ascending by ModRM and then by prefix. No (ModRM, prefix) pair can
      // appear twice, and the rows of one ModRM byte sit together in the order the first-fit rule
      // tries them.
      if (p.modrm > f.modrm || (p.modrm == f.modrm && p.prefix >= f.prefix)) return false;
    }
    // Both strings are read at index 0 during constant evaluation, so an empty string fails here.
    // A null pointer would make Valid non-constant and stop the build as well.
    if (!f.mnemonic[0] || !f.description[0]) return false;
  }
  return true;
}
// Runs at compile time, so a misplaced, duplicated, memory-form or unnamed row stops the build
// instead of reaching the decoder.
static_assert(Valid(), "register forms only, sorted by ModRM and prefix, each once, each named and described");
}  // namespace

}  // namespace corvane::disasm
