/* The request and result record of one instruction decode (ordinals 22 and 38).
 *
 * A plain little-endian record of 120 bytes: the caller clears it, fills the first
 * four fields and passes it once per instruction. */
#ifndef CORVANE_DECODED_INSTRUCTION_H
#define CORVANE_DECODED_INSTRUCTION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DecodedInstruction {
  uint32_t Size;     /* callers set 120; register sets are written only when >= 120 */
  uint32_t Mode;     /* 0 nothing, 1 decode with text, 2..6 decode without text */
  uint32_t HexStyle; /* 0 plain, 1 "0x", 2 "$", 3 "h" suffix */
  uint32_t Options;  /* DecodeOptions bits */
  uint32_t Status;   /* 0 success, 2 invalid, 3 text requested without buffers */
  uint32_t Length;
  uint64_t Target;
  uint64_t Immediate;
  uint32_t Category;
  uint32_t InstructionSet;
  uint64_t RegistersUsed;
  uint64_t Flags;
  uint64_t CallerValue;
  const char *Description;
  uint64_t SourceRegisters;
  uint64_t DestinationRegisters;
  uint64_t IndexRegisters;
  uint64_t Reserved;
  uint64_t ThirdRegisters;
} DecodedInstruction;

/* Options bits. */
enum {
  OptUpperCase = 1,
  OptSuppressZeros = 2,
  OptAlwaysPtrSize = 4,
  OptZeroFlagNames = 8,
  OptLongMode = 16,
  OptDumpbinSyntax = 32
};

/* Status values. */
enum { DecodeStatusOk = 0, DecodeStatusInvalid = 2, DecodeStatusNoBuffer = 3 };

/* Category values. */
enum {
  CategoryGeneral = 0,
  CategoryNoise = 1,
  CategoryFlagControl = 2,
  CategoryHalt = 3,
  CategoryPush = 4,
  CategoryPop = 5,
  CategoryPushAll = 6,
  CategoryPopAll = 7,
  CategoryReturn = 8,
  CategoryCall = 9,
  CategoryConditionalJump = 10,
  CategoryLoop = 11,
  CategoryIndirectJump = 12,
  CategoryAdd = 13,
  CategorySubtract = 14,
  CategoryCompare = 15,
  CategoryTest = 16,
  CategoryMultiply = 17,
  CategoryDivide = 18,
  CategoryIndirectCall = 19,
  CategoryJump = 20,
  CategoryMove = 21,
  CategoryLogical = 22,
  CategoryRepeatPrefix = 23
};

/* InstructionSet values; 0 also marks a row that is not a known instruction. */
enum {
  SetUnclassified = 0,
  SetGeneral = 1,
  SetX87 = 3,
  SetMmxSse = 4,
  SetSse2 = 5,
  SetSse3 = 6,
  SetVmx = 7,
  Set3DNow = 8
};
/* VEX and EVEX encodings: AVX/AVX2/FMA/F16C/VAES/VPCLMULQDQ, AVX-512, BMI1/BMI2. */
enum { SetAvx = 12, SetAvx512 = 13, SetBmi = 14 };

/* Flags bits. */
enum { FlagSibFirst = 1, FlagRepeat = 16 };

#define DECODED_INSTRUCTION_SIZE 120u
#define DECODE_TEXT_BUFFER_SIZE 257u

#ifdef __cplusplus
}
static_assert(sizeof(DecodedInstruction) == 120, "DecodedInstruction is a 120-byte record");
static_assert(sizeof(void *) == 8, "the record layout assumes 64-bit pointers");
static_assert(offsetof(DecodedInstruction, Status) == 16);
static_assert(offsetof(DecodedInstruction, Length) == 20);
static_assert(offsetof(DecodedInstruction, Target) == 24);
static_assert(offsetof(DecodedInstruction, Immediate) == 32);
static_assert(offsetof(DecodedInstruction, Category) == 40);
static_assert(offsetof(DecodedInstruction, InstructionSet) == 44);
static_assert(offsetof(DecodedInstruction, RegistersUsed) == 48);
static_assert(offsetof(DecodedInstruction, Flags) == 56);
static_assert(offsetof(DecodedInstruction, CallerValue) == 64);
static_assert(offsetof(DecodedInstruction, Description) == 72);
static_assert(offsetof(DecodedInstruction, SourceRegisters) == 80);
static_assert(offsetof(DecodedInstruction, DestinationRegisters) == 88);
static_assert(offsetof(DecodedInstruction, IndexRegisters) == 96);
static_assert(offsetof(DecodedInstruction, Reserved) == 104);
static_assert(offsetof(DecodedInstruction, ThirdRegisters) == 112);
#else
_Static_assert(sizeof(DecodedInstruction) == 120, "DecodedInstruction is a 120-byte record");
#endif

#endif
