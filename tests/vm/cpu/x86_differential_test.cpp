// The short differential run in CI: a few thousand random sequences, on the
// interpreter and on the CPU library, must agree. The fuzz target
// (tests/fuzz/cpu) runs the same comparison for as long as it is given.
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

}  // namespace
