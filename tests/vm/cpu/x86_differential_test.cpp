// The short differential run in CI: a few thousand random sequences, on the
// interpreter and on the CPU library, must agree. The fuzz target
// (tests/fuzz/cpu) runs the same comparison for as long as it is given.
// The interpreter's own two paths are held against each other the same way:
// its fast path (the common forms in a loop of their own) and its general
// path must leave the same registers, every flag, memory, clocks and stop.
#include <gtest/gtest.h>

#include "tests/vm/cpu/x86_differential.h"

namespace {

using namespace x86diff;

constexpr unsigned cases = 3000;
constexpr unsigned instructions_per_case = 12;

TEST(X86Differential, RandomSequencesAgreeWithTheLibrary) {
    Oracle oracle;
    ASSERT_TRUE(oracle.ok());
    const auto background = background_fill(1);
    Source src(20270101);
    Generator gen(src);
    int failures = 0;
    for (unsigned i = 0; i < cases; ++i) {
        Case c = gen.make(instructions_per_case);
        std::string diff = compare(oracle, background, c);
        if (!diff.empty() && ++failures <= 10) ADD_FAILURE() << "case " << i << ": " << diff;
    }
    EXPECT_EQ(failures, 0);
}

// The comparison itself finds a difference: a case whose code the library
// runs and the interpreter is handed another way (one register changed
// after the generator made it) must not pass.
TEST(X86Differential, TheComparisonCatchesADifference) {
    Oracle oracle;
    ASSERT_TRUE(oracle.ok());
    const auto background = background_fill(1);
    Case c;
    c.regs.seg[cs] = code_seg;
    c.regs.eip = 0x100;
    c.code = {0x40, 0xF4};   // INC AX; HLT
    EXPECT_EQ(compare(oracle, background, c), "");
    // Ours with a broken INC: run the library on INC and ours on DEC.
    std::vector<uint8_t> ours_mem(space_bytes);
    place(oracle.memory(), background, c);
    Case broken = c;
    broken.code = {0x48, 0xF4};
    place(ours_mem, background, broken);
    Outcome ours = run_ours(ours_mem, broken);
    Registers theirs;
    ASSERT_TRUE(oracle.run(c, ours.end_linear, theirs));
    EXPECT_NE(ours.regs.gpr[eax], theirs.gpr[eax]);
}

// ---- the fast path against the general path ------------------------------------

struct PathRun {
    Registers regs;
    StopInfo stop;
    uint64_t clocks = 0, instructions = 0;
    std::vector<uint8_t> &mem;
};

// Runs a case in runs of `budget` clocks until it stops (the HLT at its end,
// or an intercepted fault), on one path or the other, in `mem`.
PathRun run_path(const std::vector<uint8_t> &background, const Case &c, bool fast, uint64_t budget,
                 std::vector<uint8_t> &mem) {
    PathRun out{{}, {}, 0, 0, mem};
    place(out.mem, background, c);
    NoBus bus;
    Processor cpu(bus, out.mem.data(), space_bytes);
    for (int v = 0; v < 256; ++v) cpu.set_intercept(uint8_t(v), true);
    cpu.set_fast_path(fast);
    cpu.set_registers(c.regs);
    do {
        out.stop = cpu.run(budget);
    } while (out.stop.why == Stop::budget && cpu.clocks() < 1'000'000);
    out.regs = cpu.registers();
    out.clocks = cpu.clocks();
    out.instructions = cpu.instructions();
    return out;
}

std::string path_differences(const std::vector<uint8_t> &background, const Case &c, uint64_t budget) {
    static std::vector<uint8_t> fast_mem(space_bytes), general_mem(space_bytes);
    const PathRun fast = run_path(background, c, true, budget, fast_mem);
    const PathRun general = run_path(background, c, false, budget, general_mem);
    std::string diff;
    char t[96];
    for (int i = 0; i < 8; ++i)
        if (fast.regs.gpr[size_t(i)] != general.regs.gpr[size_t(i)]) {
            std::snprintf(t, sizeof t, "r%d %08X vs %08X; ", i, fast.regs.gpr[size_t(i)], general.regs.gpr[size_t(i)]);
            diff += t;
        }
    for (int i = 0; i < 6; ++i)
        if (fast.regs.seg[size_t(i)] != general.regs.seg[size_t(i)]) {
            std::snprintf(t, sizeof t, "sreg%d %04X vs %04X; ", i, fast.regs.seg[size_t(i)],
                          general.regs.seg[size_t(i)]);
            diff += t;
        }
    const std::pair<const char *, std::pair<uint64_t, uint64_t>> values[] = {
        {"eip", {fast.regs.eip, general.regs.eip}},
        {"eflags", {fast.regs.eflags, general.regs.eflags}},
        {"clocks", {fast.clocks, general.clocks}},
        {"instructions", {fast.instructions, general.instructions}},
        {"stop", {uint64_t(fast.stop.why), uint64_t(general.stop.why)}},
        {"stop ip", {fast.stop.ip, general.stop.ip}},
        {"stop vector", {fast.stop.vector, general.stop.vector}},
    };
    for (const auto &[name, v] : values)
        if (v.first != v.second) {
            std::snprintf(t, sizeof t, "%s %llX vs %llX; ", name, (unsigned long long)v.first,
                          (unsigned long long)v.second);
            diff += t;
        }
    diff += memory_difference(fast.mem, general.mem);
    return diff.empty() ? diff : diff + "in " + hex_bytes(c.code);
}

// Near transfers and the stack, which the random sequences leave out, each
// from the registers given (CS 7000h, IP 100h; SS:SP and DS as set), run to
// the HLT or the fault that ends it.
struct TransferCase {
    const char *what;
    std::vector<uint8_t> code;
    uint32_t sp = 0x8000, bx = 0x0200;
};

TEST(X86FastPath, AgreesWithTheGeneralPath) {
    const auto background = background_fill(2);
    std::vector<uint8_t> scratch(space_bytes);
    Source src(20270102);
    Generator gen(src);
    int failures = 0;
    // Random sequences, run whole and in runs of a few clocks (a run that
    // ends inside the fast loop's stretch and one that starts there).
    for (unsigned i = 0; i < cases; ++i) {
        Case c = gen.make(instructions_per_case);
        for (uint64_t budget : {uint64_t(1'000'000), uint64_t(1 + i % 7)}) {
            std::string diff = path_differences(background, c, budget);
            if (!diff.empty() && ++failures <= 10)
                ADD_FAILURE() << "case " << i << ", runs of " << budget << ": " << diff;
        }
    }
    const TransferCase transfers[] = {
        // CALL 0106h; HLT; ... 0106h: INC AX; RET
        {"CALL and RET near", {0xE8, 0x03, 0x00, 0xF4, 0x90, 0x90, 0x40, 0xC3}},
        {"CALL and RET near, 32-bit", {0x66, 0xE8, 0x02, 0x00, 0x00, 0x00, 0xF4, 0x90, 0x40, 0x66, 0xC3}},
        {"RET imm16 releases its bytes", {0x6A, 0x05, 0x6A, 0x06, 0xE8, 0x01, 0x00, 0xF4, 0xC2, 0x04, 0x00}},
        // MOV AX, 010Ah; CALL AX; HLT ... 010Ah: DEC CX; RET
        {"CALL near through a register", {0xB8, 0x08, 0x01, 0xFF, 0xD0, 0xF4, 0x90, 0x90, 0x49, 0xC3}},
        // MOV word [BX], 0109h; CALL [BX]; HLT; ... 0109h: RET
        {"CALL near through memory", {0xC7, 0x07, 0x09, 0x01, 0xFF, 0x17, 0xF4, 0x90, 0x90, 0xC3}},
        {"JMP near through a register", {0xB8, 0x07, 0x01, 0xFF, 0xE0, 0x90, 0x90, 0xF4}},
        {"JMP near and JMP short", {0xE9, 0x01, 0x00, 0x90, 0xEB, 0x00, 0xF4}},
        {"Jcc near taken and not", {0x31, 0xC0, 0x0F, 0x84, 0x01, 0x00, 0x90, 0x0F, 0x85, 0x01, 0x00, 0x40, 0xF4}},
        {"a 32-bit JMP past 64 KB faults at the target",
         {0x66, 0xE9, 0x00, 0x00, 0x01, 0x00, 0xF4}},
        {"a 32-bit RET to past 64 KB", {0x66, 0x68, 0x00, 0x00, 0x02, 0x00, 0x66, 0xC3}},
        {"PUSH and POP, imm and r/m",
         {0x68, 0x34, 0x12, 0xFF, 0x37, 0x8F, 0x07, 0x5A, 0x66, 0x6A, 0xFF, 0x66, 0x59, 0xF4}},
        {"ENTER-less frame: PUSH BP, MOV BP, SP, LEAVE", {0x55, 0x89, 0xE5, 0x83, 0xEC, 0x08, 0xC9, 0xF4}},
        {"a push at SP 1 faults", {0x50, 0xF4}, 0x0001},
        {"a pop at SP FFFFh faults", {0x58, 0xF4}, 0xFFFF},
        {"a word at offset FFFFh faults", {0x8B, 0x07, 0xF4}, 0x8000, 0xFFFF},
        {"32-bit addressing: SIB, disp32, an override",
         {0x67, 0x8B, 0x04, 0x5B, 0x67, 0x26, 0x89, 0x84, 0x9B, 0x10, 0x00, 0x00, 0x00, 0x67, 0x8D, 0x44, 0x24, 0x08,
          0x67, 0xA1, 0x00, 0x02, 0x00, 0x00, 0xF4}},
        {"a 32-bit offset past 64 KB faults",
         {0x66, 0xBB, 0x00, 0x00, 0x01, 0x00, 0x67, 0x8B, 0x03, 0xF4}},
        {"code that writes the next instruction",
         {0xC6, 0x06, 0x06, 0x01, 0x40, 0x90, 0x90, 0xF4}, 0x8000, 0x0000},
    };
    for (const auto &tc : transfers) {
        SCOPED_TRACE(tc.what);
        Case c;
        c.regs.seg[cs] = code_seg;
        c.regs.seg[ds] = code_seg;   // so that data at DS:0100h is the code
        c.regs.seg[es] = 0x5000;
        c.regs.seg[ss] = 0x6000;
        c.regs.eip = 0x100;
        c.regs.gpr[esp] = tc.sp;
        c.regs.gpr[ebx] = tc.bx;
        c.code = tc.code;
        for (uint64_t budget : {uint64_t(1'000'000), uint64_t(3)})
            EXPECT_EQ(path_differences(background, c, budget), "");
    }
    // A code segment that starts inside a page (its first page begins
    // before the segment does), and one that starts 16 bytes before a page
    // ends: MOV, a store, CALL and RET, JMP, from IP 0.
    const std::vector<uint8_t> code = {0xB8, 0x34, 0x12, 0x89, 0x47, 0x02, 0xE8, 0x02, 0x00, 0xEB, 0x02,
                                       0x40, 0xC3, 0x66, 0x43, 0xF4};
    for (uint16_t seg : {uint16_t(0x7001), uint16_t(0x70FF)}) {
        SCOPED_TRACE(seg);
        Case c;
        c.regs.seg[cs] = seg;
        c.regs.seg[ds] = 0x5000;
        c.regs.seg[ss] = 0x6000;
        c.regs.gpr[esp] = 0x8000;
        c.regs.gpr[ebx] = 0x0200;
        // place() puts c.code at code_seg:IP; this code goes where CS:0 is.
        for (std::size_t k = 0; k < code.size(); ++k)
            c.patches.emplace_back((uint32_t(seg) << 4) + uint32_t(k), code[k]);
        c.regs.eip = 0;
        for (uint64_t budget : {uint64_t(1'000'000), uint64_t(3)}) {
            EXPECT_EQ(path_differences(background, c, budget), "");
            EXPECT_EQ(run_path(background, c, true, budget, scratch).regs.gpr[eax] & 0xFFFF, 0x1235u);
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
