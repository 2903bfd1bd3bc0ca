// Short column values for the opcode tables, so that each row fits on one line.
#pragma once
#include "disasm/DecoderTypes.h"

namespace corvane::disasm::names {

// Registers (register-set bits).
constexpr uint64_t EAX = 0x1, EBX = 0x2, ECX = 0x4, EDX = 0x8, EDI = 0x10, ESI = 0x20, EBP = 0x40, ESP = 0x80;
constexpr uint64_t AL = 0x100000;
constexpr uint64_t ALL_GPR = 0xFF;

// Directions and operand sizes.
constexpr uint32_t RM = kRmFirst, REG = kRegFirst;
constexpr uint32_t S0 = kSizeNone, SB = kSizeByte, SW = kSizeWord, SV = kSizeVariable, SCR = kSizeControl,
                   SDR = kSizeDebug, SFAR = kSizeFar, SBND = kSizeBound;

// Categories.
constexpr uint32_t cGen = CategoryGeneral, cNoise = CategoryNoise, cFlag = CategoryFlagControl, cHalt = CategoryHalt,
                   cPush = CategoryPush, cPop = CategoryPop, cPushA = CategoryPushAll, cPopA = CategoryPopAll,
                   cRet = CategoryReturn, cCall = CategoryCall, cJcc = CategoryConditionalJump, cLoop = CategoryLoop,
                   cAdd = CategoryAdd, cSub = CategorySubtract, cCmp = CategoryCompare, cTest = CategoryTest,
                   cMul = CategoryMultiply, cDiv = CategoryDivide, cJmp = CategoryJump, cMov = CategoryMove,
                   cLogic = CategoryLogical, cRep = CategoryRepeatPrefix;

// Instruction sets.
constexpr uint32_t sBad = 0, sGen = SetGeneral, sX87 = SetX87, sMmx = SetMmxSse, sSse2 = SetSse2, sSse3 = SetSse3,
                   sVmx = SetVmx, s3dn = Set3DNow;

// Kinds.
constexpr uint32_t kNone = kNoOperands, kPfx = kPrefix, kEsc = kEscape0F, kFpu = kEscapeX87, kFix = kFixed,
                   kReg = kRegInOpcode, kRegI = kRegImm, kI = kImm, kBRegI = kByteRegImm, kAcc = kAccumulator,
                   kRm = kModRm, kG1 = kGroup1, kG2 = kGroup2, kG3 = kGroup3, kG4 = kGroup4, kG5 = kGroup5,
                   kG11 = kGroup11, kRmO = kRmOnly, k3Op = kThreeOperand, kSeg = kSegmentMove, kLk = kLockable,
                   kGrp = kTwoByteGroup, kSseF = kSseFloat, kInt = kSimdInteger, kPfxT = kSseByPrefix,
                   k3d = k3DNow, kUnd = kUndefined, k3Map = kThreeByteMap;

// One-byte form bits.
constexpr uint32_t fAccFull = 1;    // accumulator form with a full-size immediate
constexpr uint32_t fUByte = 4;      // plain unsigned byte immediate
constexpr uint32_t fMemNoSize = 8;  // memory only, written without a size word (lea)
constexpr uint32_t fMemOnly = 0x10; // memory only (bound, les, lds, lss)
constexpr uint32_t fSrcByte = 0x20; // r/m side is a byte (movzx/movsx 0F B6/BE)
constexpr uint32_t fSrcWord = 0x40; // r/m side is a word (movzx/movsx 0F B7/BF, lar, lsl)

// Mandatory-prefix masks of the SSE float stems.
constexpr uint32_t mPS = 1, mPD = 2, mSS = 4, mSD = 8, mAll = 15, mPacked = 3, mSingle = 5;
// Second form word of the SSE float stems and three-operand rows.
// Group number of the 0F 0D prefetch row (the other 0F groups carry their published numbers).
constexpr uint32_t kPrefetchGroup = 100;
constexpr uint32_t xImm8 = 1, xPredicate = 2, xCl = 4;
// Packed forms of the stem take "ups"/"upd" (movups, movupd beside movss, movsd).
constexpr uint32_t xUnaligned = 8;

}  // namespace corvane::disasm::names
