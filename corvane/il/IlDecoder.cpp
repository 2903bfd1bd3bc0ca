// One CIL instruction per call, and the method-body header. The caller says how many
// bytes it may read; an instruction whose operand or switch table runs past them is
// not decoded.
#include <cstring>

#include "il/IlOpcodes.h"
#include "metadata/MetadataExports.h"
#include "platform/ByteView.h"

using corvane::il::IlOpcode;
using platform::LoadUnaligned;

extern "C" {

// All outputs are cleared first, so a rejected instruction leaves them zeroed; *code, *available
// and *offset change only on success, which returns 1, and *offset is incremented rather than set,
// so the caller initializes it.
int32_t CvDecodeIlInstruction(const uint8_t** code, uint32_t* available, uint32_t* offset, uint8_t* bytes, char* name,
                              uint32_t* length, uint32_t* flowKind, uint32_t* operandType, int64_t* operand,
                              CvIlSwitch* switchTable) {
  if (name) name[0] = 0;
  if (length) *length = 0;
  if (flowKind) *flowKind = 0;
  if (operandType) *operandType = 0;
  if (operand) *operand = 0;
  // From here on at least one byte is readable, so p[0] is safe to inspect.
  if (!code || !*code || !available || *available == 0) return 0;
  const uint8_t* p = *code;
  uint32_t avail = *available;
  const IlOpcode* op = nullptr;
  uint32_t opcodeSize = 1;
  // A leading 0xFE selects the two-byte table by the following byte; two-byte codes past the table
  // still decode as a 2-byte "<unknown>" and never fail here.
  if (p[0] == 0xFE) {
    if (avail < 2) return 0;
    op = corvane::il::TwoByteOpcode(p[1]);
    opcodeSize = 2;
  } else {
    op = corvane::il::OneByteOpcode(p[0]);
  }
  // Only one-byte codes above the table (E1 and up) give null and stop the decode.
  if (!op) return 0;
  uint64_t size = op->length;
  uint32_t targets = 0;
  if (p[0] == 0x45) {
    if (avail < 5) return 0;
    targets = LoadUnaligned<uint32_t>(p + 1);
    // The table length of the switch covers only its count; the real size adds four bytes per
    // target, so 3 targets give 5 + 12 = 17 bytes. The 64-bit arithmetic keeps a huge count from
    // wrapping.
    size = 5 + uint64_t{targets} * 4;
  }
  // Rejects any instruction that would run past the readable bytes, for example ldc.i4 (5 bytes)
  // with only 3 available.
  if (size > avail) return 0;

  const uint8_t* arg = p + opcodeSize;
  int64_t value = 0;
  switch (op->operandType) {
    // Codes 12-15 and 17-20 carry no operand bytes, so they fall to default and report 0; floating
    // operands are returned as their raw bits.
    case 1: case 16: case 21: value = arg[0]; break;
    case 2: value = LoadUnaligned<uint16_t>(arg); break;
    case 5: value = static_cast<int8_t>(arg[0]); break;
    case 7: value = LoadUnaligned<int32_t>(arg); break;
    case 11: case 9: value = LoadUnaligned<uint32_t>(arg); break;
    case 8: case 10: value = LoadUnaligned<int64_t>(arg); break;
    default: break;
  }
  if (p[0] == 0x8C) value = LoadUnaligned<uint32_t>(arg);  // box keeps its token without naming its type
  if (p[0] == 0x45 && switchTable) {
    switchTable->Count = targets;
    // Count always reports the full number of targets, but only up to Capacity are stored, so
    // Count greater than Capacity signals a truncated list; targets are raw signed offsets as
    // encoded.
    uint32_t n = targets < switchTable->Capacity ? targets : switchTable->Capacity;
    for (uint32_t i = 0; i < n && switchTable->Targets; ++i)
      switchTable->Targets[i] = LoadUnaligned<int32_t>(p + 5 + 4 * uint64_t{i});
  }

  if (name) std::strcpy(name, op->name);
  if (length) *length = static_cast<uint32_t>(size);
  if (flowKind) *flowKind = op->flowKind;
  if (operandType) *operandType = op->operandType;
  if (operand) *operand = value;
  // At most 16 raw bytes are copied, so a switch longer than that is cut short in bytes while
  // length still gives its full size.
  if (bytes) std::memcpy(bytes, p, size < 16 ? size : 16);
  *code = p + size;
  *available = static_cast<uint32_t>(avail - size);
  if (offset) *offset += static_cast<uint32_t>(size);
  return 1;
}

// Returns 1 and fills the outputs for a recognized header, 0 otherwise; a tiny header reports kind
// 0, header size 1 and zero flags, stack and locals.
int32_t CvParseMethodHeader(const uint8_t* body, uint32_t available, uint32_t* kind, uint32_t* flags,
                            uint32_t* headerSize, uint32_t* maxStack, uint32_t* codeSize, uint32_t* localSignature) {
  if (!body || available == 0) return 0;
  uint32_t k = 0, f = 0, h = 1, stack = 0, size = 0, locals = 0;
  // Every byte ending in 110 also ends in 10, so the tiny test takes the odd form too (0x16 reads as five bytes of code).
  if ((body[0] & 3) == 2) {
    // A tiny header keeps the code size in its upper six bits: 0x1A has low bits 2 and gives 0x1A
    // >> 2 = 6 bytes of code.
    size = body[0] >> 2;
  } else if ((body[0] & 3) == 3) {
    if (available < 12) return 0;
    uint16_t first = LoadUnaligned<uint16_t>(body);
    k = 2;
    f = first & 0x0FFF;
    // The top four bits count the header in 4-byte units, so a value of 3 gives 12 bytes; the
    // 12-byte availability check above does not depend on this value.
    h = (first >> 12) * 4u;
    stack = LoadUnaligned<uint16_t>(body + 2);
    size = LoadUnaligned<uint32_t>(body + 4);
    locals = LoadUnaligned<uint32_t>(body + 8);
  } else {
    // Low bits 0 or 1 match neither form and reject the body.
    return 0;
  }
  if (kind) *kind = k;
  if (flags) *flags = f;
  if (headerSize) *headerSize = h;
  if (maxStack) *maxStack = stack;
  if (codeSize) *codeSize = size;
  if (localSignature) *localSignature = locals;
  return 1;
}

}  // extern "C"
