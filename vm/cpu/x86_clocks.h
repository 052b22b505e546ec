// The 386's real-mode clock counts, one table for the interpreter.
//
// The figures are the 80386 programmer's reference manual's, read as its
// tables are meant: execution clocks with the instruction already in the
// prefetch queue, zero wait states, aligned operands, no exception. `reg`
// is the register form, `mem` the memory form (for a form with no memory
// operand both are the one figure). The interpreter adds on top:
// - `m` after a taken transfer: the components (prefixes, opcode bytes,
//   ModRM, SIB, displacement, immediate) of the instruction at the target;
// - one clock for a memory operand addressed through a base and an index
//   register (the data sheet's rule);
// - the repetitions of string instructions (the rep_* rows);
// - the multiplier's early exit for MUL and IMUL;
// - the machine's own I/O wait, charged by the port bus's owner.
// Prefix bytes cost nothing of their own (LOCK is listed at 0; the other
// prefixes are taken at 0 likewise).
//
// Where the manual's pages disagree or leave a gap, the choice made is in
// the row's comment.
#pragma once

#include <array>
#include <cstdint>

namespace vm::x86::clocks {

struct Form {
    uint8_t reg = 2;
    uint8_t mem = 2;
};

// ---- figures that are not a fixed row ---------------------------------
constexpr uint8_t jcc_taken = 7, jcc_not_taken = 3;             // + m when taken
constexpr uint8_t jcxz_taken = 9, jcxz_not_taken = 5;           // + m when taken
// LOOP/LOOPE/LOOPNE: 11 + m taken. The manual gives no figure for the
// fall-through; it is taken as the JCXZ fall-through's.
constexpr uint8_t loop_taken = 11, loop_not_taken = 5;
constexpr uint8_t into_not_taken = 3;
// An interrupt or exception entry other than INT n (a hardware interrupt,
// a fault): the manual has no figure; INT n's is used.
constexpr uint8_t interrupt_entry = 37;
// The interpreter charges a HLT its own clocks; the time it then idles
// until an interrupt is the machine's.
constexpr uint8_t base_index = 1;   // EA with a base and an index register

// String instructions: one without REP takes `single`; with a REP prefix
// `setup + per * n`, n the repetitions made (for REPE/REPNE CMPS and
// SCAS, those run before the count or the condition ended the loop). A
// REP with a count of 0 takes the setup alone.
struct StringForm {
    uint8_t single, setup, per;
};
constexpr StringForm movs{7, 5, 4};
constexpr StringForm stos{4, 5, 5};
constexpr StringForm lods{5, 5, 6};    // REP LODS: the data sheet's figure
constexpr StringForm cmps{10, 5, 9};
constexpr StringForm scas{7, 5, 8};
constexpr StringForm ins{15, 13, 6};
// REP OUTS: the manual prints 5 + 12n; every other I/O row differs from its
// protected-mode twin (6 + 5n) by 6, so 12 + 5n is taken.
constexpr StringForm outs{14, 12, 5};

// MUL and IMUL stop after the multiplier's highest set bit: 9 clocks for a
// multiplier of 0 or 1, else 6 + max(3, bits of (m - 1)); 3 more with a
// memory operand. The multiplier is the r/m source, or the immediate of
// 69h/6Bh; for IMUL its magnitude.
constexpr uint8_t multiply_floor = 9, multiply_base = 6, multiply_least_bits = 3, multiply_memory = 3;
constexpr unsigned multiply(uint32_t multiplier, bool memory) {
    unsigned c = multiply_floor;
    if (multiplier > 1) {
        unsigned bits = 32 - unsigned(__builtin_clz(multiplier - 1));
        c = multiply_base + (bits < multiply_least_bits ? multiply_least_bits : bits);
    }
    return c + (memory ? multiply_memory : 0);
}

// BSF/BSR: 10 + 3n, n the bit positions passed over before the set bit
// found (from the bottom for BSF, the top for BSR); a zero source passes
// over all of them.
constexpr uint8_t bit_scan_base = 10, bit_scan_per_bit = 3;

// ENTER imm16, L: 10 for L = 0, 12 for L = 1, 15 + 4 (L - 1) beyond.
constexpr unsigned enter(unsigned level) { return level == 0 ? 10 : level == 1 ? 12 : 15 + 4 * (level - 1); }

// Divide by operand width (8, 16, 32): register / memory.
struct DivideForm {
    Form byte, word, dword;
};
constexpr DivideForm divide{{14, 17}, {22, 25}, {38, 41}};
constexpr DivideForm idivide{{19, 22}, {27, 30}, {43, 46}};   // memory forms: the data sheet's

// An ESC (D8-DF) with no coprocessor: no figure exists; charged as WAIT's
// minimum.
constexpr uint8_t escape_no_coprocessor = 6;

// ---- the one-byte opcodes ---------------------------------------------
// Rows of groups and of forms whose time depends on data are the constants
// above or the group tables below; their entry here is unused (0).
constexpr std::array<Form, 256> one_byte = [] {
    std::array<Form, 256> t{};
    // ALU: ADD OR ADC SBB AND SUB XOR CMP. The manual's OR/SUB/SBB/XOR pages
    // print the memory-destination and memory-source figures swapped against
    // ADD's; ADD's (7 and 6) are used for all, a read-modify-write never
    // being cheaper than a load.
    for (int op = 0; op < 8; ++op) {
        int b = op * 8;
        bool cmp = op == 7;
        t[b + 0] = t[b + 1] = {2, uint8_t(cmp ? 5 : 7)};   // r/m, r
        t[b + 2] = t[b + 3] = {2, 6};                      // r, r/m
        t[b + 4] = t[b + 5] = {2, 2};                      // acc, imm
    }
    t[0x06] = t[0x0E] = t[0x16] = t[0x1E] = {2, 2};   // PUSH sreg
    t[0x07] = t[0x17] = t[0x1F] = {7, 7};             // POP sreg
    t[0x27] = t[0x2F] = t[0x37] = t[0x3F] = {4, 4};   // DAA DAS AAA AAS
    for (int r = 0; r < 8; ++r) {
        t[0x40 + r] = t[0x48 + r] = {2, 2};   // INC/DEC r
        t[0x50 + r] = {2, 2};                 // PUSH r
        t[0x58 + r] = {4, 4};                 // POP r
        t[0xB0 + r] = t[0xB8 + r] = {2, 2};   // MOV r, imm
    }
    t[0x90] = {3, 3};                                          // NOP
    for (int r = 1; r < 8; ++r) t[0x90 + r] = {3, 3};          // XCHG eAX, r
    t[0x60] = {18, 18};                                        // PUSHA
    t[0x61] = {24, 24};                                        // POPA
    t[0x62] = {10, 10};                                        // BOUND (in range)
    t[0x68] = t[0x6A] = {2, 2};                                // PUSH imm
    t[0x84] = t[0x85] = {2, 5};                                // TEST r/m, r
    t[0x86] = t[0x87] = {3, 5};                                // XCHG r/m, r
    t[0x88] = t[0x89] = {2, 2};                                // MOV r/m, r
    t[0x8A] = t[0x8B] = {2, 4};                                // MOV r, r/m
    t[0x8C] = {2, 2};                                          // MOV r/m, sreg
    t[0x8D] = {2, 2};                                          // LEA
    t[0x8E] = {2, 5};                                          // MOV sreg, r/m
    t[0x8F] = {4, 5};                                          // POP r/m (register: POP r's)
    t[0x98] = {3, 3};                                          // CBW/CWDE
    t[0x99] = {2, 2};                                          // CWD/CDQ
    t[0x9A] = {17, 17};                                        // CALL far direct, + m
    t[0x9B] = {6, 6};                                          // WAIT
    t[0x9C] = {4, 4};                                          // PUSHF
    t[0x9D] = {5, 5};                                          // POPF
    t[0x9E] = {3, 3};                                          // SAHF
    t[0x9F] = {2, 2};                                          // LAHF
    t[0xA0] = t[0xA1] = {4, 4};                                // MOV acc, moffs
    t[0xA2] = t[0xA3] = {2, 2};                                // MOV moffs, acc
    t[0xA8] = t[0xA9] = {2, 2};                                // TEST acc, imm
    t[0xC2] = t[0xC3] = {10, 10};                              // RET near, + m
    t[0xC4] = t[0xC5] = {7, 7};                                // LES, LDS
    t[0xC6] = t[0xC7] = {2, 2};                                // MOV r/m, imm
    t[0xC9] = {4, 4};                                          // LEAVE
    t[0xCA] = t[0xCB] = {18, 18};                              // RET far, + m
    t[0xCC] = {33, 33};                                        // INT 3
    t[0xCD] = {37, 37};                                        // INT n
    t[0xCE] = {35, 35};                                        // INTO taken
    t[0xCF] = {22, 22};                                        // IRET
    t[0xD4] = {17, 17};                                        // AAM
    t[0xD5] = {19, 19};                                        // AAD
    t[0xD6] = {2, 2};                                          // SALC: no figure; a flag move's
    t[0xD7] = {5, 5};                                          // XLAT
    t[0xE4] = t[0xE5] = {12, 12};                              // IN acc, imm8
    t[0xE6] = t[0xE7] = {10, 10};                              // OUT imm8, acc
    t[0xE8] = {7, 7};                                          // CALL near, + m
    t[0xE9] = t[0xEB] = {7, 7};                                // JMP near/short, + m
    t[0xEA] = {12, 12};                                        // JMP far direct, + m
    t[0xEC] = t[0xED] = {13, 13};                              // IN acc, DX
    t[0xEE] = t[0xEF] = {11, 11};                              // OUT DX, acc
    t[0xF1] = {33, 33};                                        // ICEBP: INT 1, as INT 3
    t[0xF4] = {5, 5};                                          // HLT
    t[0xF5] = t[0xF8] = t[0xF9] = t[0xFC] = t[0xFD] = {2, 2};  // CMC CLC STC CLD STD
    t[0xFA] = t[0xFB] = {3, 3};                                // CLI STI
    return t;
}();

// ---- groups, indexed by the ModRM reg field -----------------------------
// 80-83: ADD OR ADC SBB AND SUB XOR CMP r/m, imm.
constexpr std::array<Form, 8> alu_imm = {{{2, 7}, {2, 7}, {2, 7}, {2, 7}, {2, 7}, {2, 7}, {2, 7}, {2, 5}}};
// C0, C1, D0-D3: ROL ROR RCL RCR SHL SHR SAL(alias of SHL) SAR, by 1, CL or
// imm8; the count does not change the time.
constexpr std::array<Form, 8> shift = {{{3, 7}, {3, 7}, {9, 10}, {9, 10}, {3, 7}, {3, 7}, {3, 7}, {3, 7}}};
// F6/F7: TEST, TEST (alias), NOT, NEG; MUL, IMUL, DIV, IDIV are figured
// above.
constexpr std::array<Form, 8> unary = {{{2, 5}, {2, 5}, {2, 6}, {2, 6}, {}, {}, {}, {}}};
// FE/FF: INC DEC CALL CALLF JMP JMPF PUSH. CALL and JMP are + m. JMP far
// indirect: the manual's 43 is out of line with every other far transfer
// (real mode is cheaper than protected mode everywhere else, whose figure
// is 31); CALL far indirect's step over CALL far direct (17 to 22) is
// applied to JMP far direct's 12, giving 17.
constexpr std::array<Form, 8> inc_call = {{{2, 6}, {2, 6}, {7, 10}, {22, 22}, {7, 10}, {17, 17}, {2, 5}, {}}};

// ---- the two-byte opcodes (0F xx) ---------------------------------------
constexpr std::array<Form, 256> two_byte = [] {
    std::array<Form, 256> t{};
    t[0x06] = {5, 5};                     // CLTS
    t[0x20] = {6, 6};                     // MOV r32, CRn
    t[0x21] = {22, 22};                   // MOV r32, DRn (DR6/DR7: 14, below)
    t[0x22] = {10, 10};                   // MOV CR0, r32 (CR2 4, CR3 5, below)
    t[0x23] = {22, 22};                   // MOV DRn, r32 (DR6/DR7: 16)
    t[0x24] = t[0x26] = {12, 12};         // MOV r32, TRn / TRn, r32
    for (int c = 0; c < 16; ++c) {
        t[0x90 + c] = {4, 5};             // SETcc
    }
    t[0xA0] = t[0xA8] = {2, 2};           // PUSH FS/GS
    t[0xA1] = t[0xA9] = {7, 7};           // POP FS/GS
    t[0xA3] = {3, 12};                    // BT r/m, r
    t[0xA4] = t[0xA5] = {3, 7};           // SHLD
    t[0xAC] = t[0xAD] = {3, 7};           // SHRD
    t[0xAB] = t[0xB3] = t[0xBB] = {6, 13};   // BTS BTR BTC r/m, r
    t[0xB2] = t[0xB4] = t[0xB5] = {7, 7};    // LSS LFS LGS
    t[0xB6] = t[0xB7] = {3, 6};           // MOVZX
    t[0xBE] = t[0xBF] = {3, 6};           // MOVSX
    return t;
}();
constexpr uint8_t mov_from_dr67 = 14, mov_to_dr67 = 16, mov_to_cr2 = 4, mov_to_cr3 = 5;
// 0F BA: BT BTS BTR BTC r/m, imm8 (reg 4-7).
constexpr std::array<Form, 8> bit_imm = {{{}, {}, {}, {}, {3, 6}, {6, 8}, {6, 8}, {6, 8}}};
// 0F 01: SGDT SIDT LGDT LIDT SMSW - LMSW -.
constexpr std::array<Form, 8> descriptor = {{{9, 9}, {9, 9}, {11, 11}, {11, 11}, {2, 3}, {}, {10, 13}, {}}};

}  // namespace vm::x86::clocks
