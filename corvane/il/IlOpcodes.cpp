// The CIL opcode tables (ECMA-335 Partition III), one row per opcode in code order.
// Rows of codes the runtime never assigned read "<unknown>".
#include "il/IlOpcodes.h"

namespace corvane::il {
namespace {

// Operand types.
constexpr uint8_t None = 0, U8 = 1, U16 = 2, S8 = 5, S32 = 7, I64 = 8, R4 = 9, R8 = 10, Tok = 11, Loc0 = 12,
                  Loc1 = 13, Loc2 = 14, Loc3 = 15, LocS = 16, Arg0 = 17, Arg1 = 18, Arg2 = 19, Arg3 = 20, ArgS = 21;
// Flow kinds.
constexpr uint8_t Next = 0, Branch = 1, Call = 2, Return = 3;

// Filler row for unassigned one-byte codes: length 1, no operand and fall-through flow, so a
// decoder meeting one steps over a single byte and goes on.
#define UNKNOWN1 {"<unknown>", 1, None, Next}

// Indexed directly by the opcode byte, so every row must sit at the position equal to its code;
// the hex comment marks the code of the first of each group of four. Lengths include the opcode
// byte, for example ldc.i8 is 9 = 1 + 8. The switch row gives 5 for the opcode and count only, and
// the decoder adds the targets. The box row carries no operand type, and the decoder reads its
// token by code. throw counts as a branch, endfinally as a return, and newobj and newarr as calls.
const IlOpcode kOneByte[kOneByteRows] = {
    /* 00 */ {"nop", 1, None, Next}, {"break", 1, None, Next}, {"ldarg.0", 1, Arg0, Next}, {"ldarg.1", 1, Arg1, Next},
    /* 04 */ {"ldarg.2", 1, Arg2, Next}, {"ldarg.3", 1, Arg3, Next}, {"ldloc.0", 1, Loc0, Next}, {"ldloc.1", 1, Loc1, Next},
    /* 08 */ {"ldloc.2", 1, Loc2, Next}, {"ldloc.3", 1, Loc3, Next}, {"stloc.0", 1, Loc0, Next}, {"stloc.1", 1, Loc1, Next},
    /* 0C */ {"stloc.2", 1, Loc2, Next}, {"stloc.3", 1, Loc3, Next}, {"ldarg.s", 2, ArgS, Next}, {"ldarga.s", 2, U8, Next},
    /* 10 */ {"starg.s", 2, ArgS, Next}, {"ldloc.s", 2, LocS, Next}, {"ldloca.s", 2, U8, Next}, {"stloc.s", 2, LocS, Next},
    /* 14 */ {"ldnull", 1, None, Next}, {"ldc.i4.m1", 1, None, Next}, {"ldc.i4.0", 1, None, Next}, {"ldc.i4.1", 1, None, Next},
    /* 18 */ {"ldc.i4.2", 1, None, Next}, {"ldc.i4.3", 1, None, Next}, {"ldc.i4.4", 1, None, Next}, {"ldc.i4.5", 1, None, Next},
    /* 1C */ {"ldc.i4.6", 1, None, Next}, {"ldc.i4.7", 1, None, Next}, {"ldc.i4.8", 1, None, Next}, {"ldc.i4.s", 2, S8, Next},
    /* 20 */ {"ldc.i4", 5, S32, Next}, {"ldc.i8", 9, I64, Next}, {"ldc.r4", 5, R4, Next}, {"ldc.r8", 9, R8, Next},
    /* 24 */ UNKNOWN1, {"dup", 1, None, Next}, {"pop", 1, None, Next}, {"jmp", 5, Tok, Branch},
    /* 28 */ {"call", 5, Tok, Call}, {"calli", 5, Tok, Call}, {"ret", 1, None, Return}, {"br.s", 2, S8, Branch},
    /* 2C */ {"brfalse.s", 2, S8, Branch}, {"brtrue.s", 2, S8, Branch}, {"beq.s", 2, S8, Branch}, {"bge.s", 2, S8, Branch},
    /* 30 */ {"bgt.s", 2, S8, Branch}, {"ble.s", 2, S8, Branch}, {"blt.s", 2, S8, Branch}, {"bne.un.s", 2, S8, Branch},
    /* 34 */ {"bge.un.s", 2, S8, Branch}, {"bgt.un.s", 2, S8, Branch}, {"ble.un.s", 2, S8, Branch}, {"blt.un.s", 2, S8, Branch},
    /* 38 */ {"br", 5, S32, Branch}, {"brfalse", 5, S32, Branch}, {"brtrue", 5, S32, Branch}, {"beq", 5, S32, Branch},
    /* 3C */ {"bge", 5, S32, Branch}, {"bgt", 5, S32, Branch}, {"ble", 5, S32, Branch}, {"blt", 5, S32, Branch},
    /* 40 */ {"bne.un", 5, S32, Branch}, {"bge.un", 5, S32, Branch}, {"bgt.un", 5, S32, Branch}, {"ble.un", 5, S32, Branch},
    /* 44 */ {"blt.un", 5, S32, Branch}, {"switch", 5, None, Branch}, {"ldind.i1", 1, None, Next}, {"ldind.u1", 1, None, Next},
    /* 48 */ {"ldind.i2", 1, None, Next}, {"ldind.u2", 1, None, Next}, {"ldind.i4", 1, None, Next}, {"ldind.u4", 1, None, Next},
    /* 4C */ {"ldind.i8", 1, None, Next}, {"ldind.i", 1, None, Next}, {"ldind.r4", 1, None, Next}, {"ldind.r8", 1, None, Next},
    /* 50 */ {"ldind.ref", 1, None, Next}, {"stind.ref", 1, None, Next}, {"stind.i1", 1, None, Next}, {"stind.i2", 1, None, Next},
    /* 54 */ {"stind.i4", 1, None, Next}, {"stind.i8", 1, None, Next}, {"stind.r4", 1, None, Next}, {"stind.r8", 1, None, Next},
    /* 58 */ {"add", 1, None, Next}, {"sub", 1, None, Next}, {"mul", 1, None, Next}, {"div", 1, None, Next},
    /* 5C */ {"div.un", 1, None, Next}, {"rem", 1, None, Next}, {"rem.un", 1, None, Next}, {"and", 1, None, Next},
    /* 60 */ {"or", 1, None, Next}, {"xor", 1, None, Next}, {"shl", 1, None, Next}, {"shr", 1, None, Next},
    /* 64 */ {"shr.un", 1, None, Next}, {"neg", 1, None, Next}, {"not", 1, None, Next}, {"conv.i1", 1, None, Next},
    /* 68 */ {"conv.i2", 1, None, Next}, {"conv.i4", 1, None, Next}, {"conv.i8", 1, None, Next}, {"conv.r4", 1, None, Next},
    /* 6C */ {"conv.r8", 1, None, Next}, {"conv.u4", 1, None, Next}, {"conv.u8", 1, None, Next}, {"callvirt", 5, Tok, Call},
    /* 70 */ {"cpobj", 5, Tok, Next}, {"ldobj", 5, Tok, Next}, {"ldstr", 5, Tok, Next}, {"newobj", 5, Tok, Call},
    /* 74 */ {"castclass", 5, Tok, Next}, {"isinst", 5, Tok, Next}, {"conv.r.un", 1, None, Next}, UNKNOWN1,
    /* 78 */ UNKNOWN1, {"unbox", 5, Tok, Next}, {"throw", 1, None, Branch}, {"ldfld", 5, Tok, Next},
    /* 7C */ {"ldflda", 5, Tok, Next}, {"stfld", 5, Tok, Next}, {"ldsfld", 5, Tok, Next}, {"ldsflda", 5, Tok, Next},
    /* 80 */ {"stsfld", 5, Tok, Next}, {"stobj", 5, Tok, Next}, {"conv.ovf.i1.un", 1, None, Next}, {"conv.ovf.i2.un", 1, None, Next},
    /* 84 */ {"conv.ovf.i4.un", 1, None, Next}, {"conv.ovf.i8.un", 1, None, Next}, {"conv.ovf.u1.un", 1, None, Next}, {"conv.ovf.u2.un", 1, None, Next},
    /* 88 */ {"conv.ovf.u4.un", 1, None, Next}, {"conv.ovf.u8.un", 1, None, Next}, {"conv.ovf.i.un", 1, None, Next}, {"conv.ovf.u.un", 1, None, Next},
    /* 8C */ {"box", 5, None, Next}, {"newarr", 5, Tok, Call}, {"ldlen", 1, None, Next}, {"ldelema", 5, Tok, Next},
    /* 90 */ {"ldelem.i1", 1, None, Next}, {"ldelem.u1", 1, None, Next}, {"ldelem.i2", 1, None, Next}, {"ldelem.u2", 1, None, Next},
    /* 94 */ {"ldelem.i4", 1, None, Next}, {"ldelem.u4", 1, None, Next}, {"ldelem.i8", 1, None, Next}, {"ldelem.i", 1, None, Next},
    /* 98 */ {"ldelem.r4", 1, None, Next}, {"ldelem.r8", 1, None, Next}, {"ldelem.ref", 1, None, Next}, {"stelem.i", 1, None, Next},
    /* 9C */ {"stelem.i1", 1, None, Next}, {"stelem.i2", 1, None, Next}, {"stelem.i4", 1, None, Next}, {"stelem.i8", 1, None, Next},
    /* A0 */ {"stelem.r4", 1, None, Next}, {"stelem.r8", 1, None, Next}, {"stelem.ref", 1, None, Next}, {"ldelem", 5, Tok, Next},
    /* A4 */ {"stelem", 5, Tok, Next}, {"unbox.any", 5, Tok, Next}, UNKNOWN1, UNKNOWN1,
    /* A8 */ UNKNOWN1, UNKNOWN1, UNKNOWN1, UNKNOWN1,
    /* AC */ UNKNOWN1, UNKNOWN1, UNKNOWN1, UNKNOWN1,
    /* B0 */ UNKNOWN1, UNKNOWN1, UNKNOWN1, {"conv.ovf.i1", 1, None, Next},
    /* B4 */ {"conv.ovf.u1", 1, None, Next}, {"conv.ovf.i2", 1, None, Next}, {"conv.ovf.u2", 1, None, Next}, {"conv.ovf.i4", 1, None, Next},
    /* B8 */ {"conv.ovf.u4", 1, None, Next}, {"conv.ovf.i8", 1, None, Next}, {"conv.ovf.u8", 1, None, Next}, UNKNOWN1,
    /* BC */ UNKNOWN1, UNKNOWN1, UNKNOWN1, UNKNOWN1,
    /* C0 */ UNKNOWN1, UNKNOWN1, {"refanyval", 5, Tok, Next}, {"ckfinite", 1, None, Next},
    /* C4 */ UNKNOWN1, UNKNOWN1, {"mkrefany", 5, Tok, Next}, UNKNOWN1,
    /* C8 */ UNKNOWN1, UNKNOWN1, UNKNOWN1, UNKNOWN1,
    /* CC */ UNKNOWN1, UNKNOWN1, UNKNOWN1, UNKNOWN1,
    /* D0 */ {"ldtoken", 5, Tok, Next}, {"conv.u2", 1, None, Next}, {"conv.u1", 1, None, Next}, {"conv.i", 1, None, Next},
    /* D4 */ {"conv.ovf.i", 1, None, Next}, {"conv.ovf.u", 1, None, Next}, {"add.ovf", 1, None, Next}, {"add.ovf.un", 1, None, Next},
    /* D8 */ {"mul.ovf", 1, None, Next}, {"mul.ovf.un", 1, None, Next}, {"sub.ovf", 1, None, Next}, {"sub.ovf.un", 1, None, Next},
    /* DC */ {"endfinally", 1, None, Return}, {"leave", 5, S32, Branch}, {"leave.s", 2, S8, Branch}, {"stind.i", 1, None, Next},
    /* E0 */ {"conv.u", 1, None, Next},
};

// Filler row for unassigned codes after the FE prefix; length 2 covers the prefix and second byte,
// with no operand and fall-through flow.
#define UNKNOWN2 {"<unknown>", 2, None, Next}

// Indexed by the byte after FE, with lengths that include both opcode bytes: ldftn is 6 = 2 + a
// 4-byte token, ldarg is 4 = 2 + a 16-bit index, and unaligned. is 3 = 2 + one byte. Rows run from
// FE 00 to FE 1E, 31 in all, matching kTwoByteRows.
const IlOpcode kTwoByte[kTwoByteRows] = {
    /* FE 00 */ {"arglist", 2, None, Next}, {"ceq", 2, None, Next}, {"cgt", 2, None, Next}, {"cgt.un", 2, None, Next},
    /* FE 04 */ {"clt", 2, None, Next}, {"clt.un", 2, None, Next}, {"ldftn", 6, Tok, Next}, {"ldvirtftn", 6, Tok, Next},
    /* FE 08 */ UNKNOWN2, {"ldarg", 4, U16, Next}, {"ldarga", 4, U16, Next}, {"starg", 4, U16, Next},
    /* FE 0C */ {"ldloc", 4, U16, Next}, {"ldloca", 4, U16, Next}, {"stloc", 4, U16, Next}, {"localloc", 2, None, Next},
    /* FE 10 */ UNKNOWN2, {"endfilter", 2, None, Return}, {"unaligned.", 3, U8, Next}, {"volatile.", 2, None, Next},
    /* FE 14 */ {"tail.", 2, None, Next}, {"initobj", 6, Tok, Next}, {"constrained.", 6, Tok, Next}, {"cpblk", 2, None, Next},
    /* FE 18 */ {"initblk", 2, None, Next}, UNKNOWN2, {"rethrow", 2, None, Branch}, UNKNOWN2,
    /* FE 1C */ {"sizeof", 6, Tok, Next}, {"refanytype", 2, None, Next}, {"readonly.", 2, None, Next},
};

// Returned for any second byte past the table, so FE followed by such a byte decodes as a 2-byte
// "<unknown>" instead of failing.
const IlOpcode kBeyondTable = UNKNOWN2;

}  // namespace

// Null for codes at or above kOneByteRows, which makes the decoder reject them.
const IlOpcode* OneByteOpcode(uint8_t code) { return code < kOneByteRows ? &kOneByte[code] : nullptr; }
// Never returns null, so every FE-prefixed pair has a row.
const IlOpcode* TwoByteOpcode(uint8_t code) { return code < kTwoByteRows ? &kTwoByte[code] : &kBeyondTable; }

}  // namespace corvane::il
