// Shared helpers of the decoder tests: decoding hex through the ordinal table, the
// vector files, and the peer decoder (Zydis) used as an oracle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "corvane/DecodedInstruction.h"

namespace tarvex::disasmtest {

using DecodeFn = int32_t (*)(const uint8_t*, uint32_t, uint32_t, DecodedInstruction*, char*, char*);
using DecodeBoundedFn = int32_t (*)(const uint8_t*, uint64_t, uint32_t, uint32_t, DecodedInstruction*, char*, char*);

DecodeFn Ordinal22();
DecodeBoundedFn Ordinal38();

std::vector<uint8_t> ParseHex(const std::string& hex);

struct Decoded {
  DecodedInstruction rec{};
  bool result = false;
  std::string mnemonic;  // trimmed of trailing blanks
  std::string operands;
  // Status 2, or an undefined 0F row ("???", two bytes, status 0).
  bool Rejected() const { return rec.Status != 0 || mnemonic == "???"; }
  // Decoded, but left without a name (group 2 /6, group 3 /1, undefined x87 entries).
  bool Unnamed() const { return rec.Status == 0 && mnemonic.empty(); }
};

struct Request {
  uint32_t options = 0;
  uint32_t hexStyle = 0;
  uint64_t address = 0;
  uint32_t mode = 1;
  uint32_t size = DECODED_INSTRUCTION_SIZE;
};

// Decodes through ordinal 38 with exactly the given bytes readable.
Decoded Decode(const std::vector<uint8_t>& bytes, const Request& req);
Decoded DecodeHex(const std::string& hex, const Request& req = {});

// One row of ../shared/x86-decoder-vectors/*.tsv.
struct VectorRow {
  std::string hex;
  int mode = 0;
  std::string expected;
  std::string source;
  bool exact = false;
  bool Bad() const { return expected == "(bad)"; }
  bool HasOption() const;  // "suite:file:Option" rows need a non-default decoder
};
std::vector<VectorRow> LoadVectors(const std::string& name);

// The peer's view of one instruction.
struct PeerDecoded {
  bool valid = false;
  int length = 0;
  bool covered = false;  // in the instruction sets this decoder covers
  std::string mnemonic;
};
PeerDecoded PeerDecode(const uint8_t* bytes, size_t size, bool longMode);

// Why an encoding is outside the covered sets, judged from its bytes alone (VEX, EVEX,
// XOP, the 0F 38 and 0F 3A maps); null when it is inside.
const char* OutsideCoveredSets(const std::vector<uint8_t>& bytes, bool longMode);

// The deliberate differences from the peer, each with its reason; null when the
// difference is not one of them.
const char* DeliberateDifference(const std::vector<uint8_t>& bytes, bool longMode, const Decoded& ours,
                                 const PeerDecoded& peer);

// Mnemonic spellings that name the same instruction (jz/je, int3/int 3, movsd/movs, ...).
std::string FoldMnemonic(std::string m);

}  // namespace tarvex::disasmtest
