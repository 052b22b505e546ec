// The parser and emitter: text against the code bytes written and the
// length returned, single expressions and code lists.
#include <gtest/gtest.h>

#include <string>

#include "alloc_hook.h"
#include "poland.h"
#include "poland_int.h"
#include "poland_test_util.h"

using namespace poland_test;

namespace {

struct compile_case {
    const char *text;
    int length;        // kop_poland's result
    const char *code;  // the bytes written before the end mark
};

std::ostream &operator<<(std::ostream &os, const compile_case &c)
{
    return os << "\"" << c.text << "\"";
}

class Compile : public testing::TestWithParam<compile_case> {};

TEST_P(Compile, CodeAndLength)
{
    const compile_case &c = GetParam();
    compiled got = compile(c.text);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(to_hex(got.written), to_hex(from_hex(c.code)));
    EXPECT_TRUE(got.end_mark) << "the end mark 1 follows the code";
    EXPECT_TRUE(got.guard_ok) << "nothing written past the end mark";
}

INSTANTIATE_TEST_SUITE_P(Expressions, Compile, testing::Values(
    compile_case{"1+2*3", 17, "04 01 00 00 00 04 02 00 00 00 04 03 00 00 00 0C 0A"},
    compile_case{"(1+2)*3", 17, "04 01 00 00 00 04 02 00 00 00 0A 04 03 00 00 00 0C"},
    compile_case{"10 - 4 - 3", 17, "04 0A 00 00 00 04 04 00 00 00 0B 04 03 00 00 00 0B"},
    compile_case{"i4 = 5", 9, "06 04 00 04 05 00 00 00 19"},
    compile_case{"c0 += 2c", 6, "05 00 00 02 02 1A"},
    compile_case{"l8 -= 0x10i", 7, "07 08 00 03 10 00 1B"},
    compile_case{"-c3", 4, "05 03 00 1D"},
    compile_case{"!c1", 4, "05 01 00 1C"},
    compile_case{"++c2", 4, "05 02 00 1E"},
    compile_case{"--c2", 4, "05 02 00 1F"},
    compile_case{"l8++", 4, "07 08 00 20"},
    compile_case{"l8--", 4, "07 08 00 21"},
    compile_case{"c0++--", 5, "05 00 00 20 21"},
    compile_case{"-c0++", 5, "05 00 00 1D 20"},
    compile_case{"-(c0++)", 5, "05 00 00 20 1D"},
    compile_case{"c0 = c1 = 5", 13, "05 00 00 05 01 00 19 04 05 00 00 00 19"},
    compile_case{"255c", 2, "02 FF"},
    compile_case{"65535i", 3, "03 FF FF"},
    compile_case{"c65535", 3, "05 FF FF"},
    compile_case{"((((7c))))", 2, "02 07"},
    compile_case{" 1 \t+\n2 ", 11, "04 01 00 00 00 04 02 00 00 00 0A"}));

// Levels: assignments share the lowest with && and ||, comparisons share one
// with & and |; each level groups to the left.
INSTANTIATE_TEST_SUITE_P(Levels, Compile, testing::Values(
    compile_case{"1 < 2 == 1", 17, "04 01 00 00 00 04 02 00 00 00 12 04 01 00 00 00 0F"},
    compile_case{"c0 & 1 == 1", 15, "05 00 00 04 01 00 00 00 15 04 01 00 00 00 0F"},
    compile_case{"c0 = 1 || 0", 15, "05 00 00 04 01 00 00 00 19 04 00 00 00 00 18"},
    compile_case{"c0 && c1 = 2c", 10, "05 00 00 05 01 00 16 02 02 19"},
    compile_case{"c0 | c1 != c2 & c3", 15, "05 00 00 05 01 00 17 05 02 00 14 05 03 00 15"},
    compile_case{"c0 <= c1 >= c2 < c3 > c4", 19,
                 "05 00 00 05 01 00 10 05 02 00 11 05 03 00 12 05 04 00 13"},
    compile_case{"c0 + c1 * c2 - c3 / c4 % c5", 23,
                 "05 00 00 05 01 00 05 02 00 0C 0A 05 03 00 05 04 00 0D 05 05 00 0E 0B"},
    compile_case{"c0 == c1 + c2", 11, "05 00 00 05 01 00 05 02 00 0A 0F"},
    compile_case{"c0 = c1 == c2", 11, "05 00 00 05 01 00 05 02 00 0F 19"},
    compile_case{"c0 * -c1", 8, "05 00 00 05 01 00 1D 0C"},
    compile_case{"c0 - -c1", 8, "05 00 00 05 01 00 1D 0B"},
    compile_case{"c0++ * 2c", 7, "05 00 00 20 02 02 0C"},
    compile_case{"c0 - --c1", 8, "05 00 00 05 01 00 1F 0B"}));

// Texts that do not compile give 0; what was parsed is still written.
INSTANTIATE_TEST_SUITE_P(Failures, Compile, testing::Values(
    compile_case{"", 0, ""},
    compile_case{"   ", 0, ""},
    compile_case{"(1", 0, ""},
    compile_case{"()", 0, ""},
    compile_case{"1 2", 0, "04 01 00 00 00"},
    compile_case{"1)", 0, "04 01 00 00 00"},
    compile_case{"1;", 0, "04 01 00 00 00"},
    compile_case{"1+2,3", 0, "04 01 00 00 00 04 02 00 00 00 0A"},
    compile_case{"1\r", 0, "04 01 00 00 00"},
    compile_case{"c0 = x", 0, "05 00 00 19"},
    compile_case{"*2", 0, ""},
    compile_case{")", 0, ""},
    compile_case{"1 + 2 \x82\xa0", 0, "04 01 00 00 00 04 02 00 00 00 0A"}));

// Chosen: an operator whose operand is missing fails the compilation; the
// code lacks the operand.
INSTANTIATE_TEST_SUITE_P(MissingOperands, Compile, testing::Values(
    compile_case{"1+", 0, "04 01 00 00 00 0A"},
    compile_case{"1+(2", 0, "04 01 00 00 00 0A"},
    compile_case{"1+()", 0, "04 01 00 00 00 0A"},
    compile_case{"- -5", 0, "1D 04 05 00 00 00 0B"},
    compile_case{"-", 0, "1D"},
    compile_case{"!()", 0, "1C"},
    compile_case{"c0 = ", 0, "05 00 00 19"},
    compile_case{"1 * * 2", 0, "04 01 00 00 00 0C 04 02 00 00 00 0C"}));

// 1+(1+(...(1)...)) with `operators` additions.
std::string right_nested(int operators)
{
    std::string text = "1";
    for (int k = 0; k < operators; ++k)
        text = "1+(" + text + ")";
    return text;
}

// Why a compilation failed and where: the first fault, at the start of the
// token (or the byte) where it shows, as a column from 1.
struct fault_case {
    std::string text;
    uint8_t why;
    int column;
};

std::ostream &operator<<(std::ostream &os, const fault_case &c)
{
    return os << "\"" << c.text << "\"";
}

class Faults : public testing::TestWithParam<fault_case> {};

TEST_P(Faults, ReasonAndColumn)
{
    const fault_case &c = GetParam();
    EXPECT_EQ(compile(c.text).length, 0);
    EXPECT_EQ(int(fail_why), int(c.why));
    // compile passes c.text itself, so fail_p points into it.
    EXPECT_EQ(fail_p - c.text.c_str() + 1, c.column);
}

INSTANTIATE_TEST_SUITE_P(Texts, Faults, testing::Values(
    fault_case{"", fail_no_expression, 1},
    fault_case{"   ", fail_no_expression, 4},
    fault_case{"c0 = = 1", fail_no_operand, 6},
    fault_case{"1 +* 2", fail_no_operand, 4},
    fault_case{"1+", fail_no_operand, 3},
    fault_case{"*2", fail_no_operand, 1},
    fault_case{"1+()", fail_no_operand, 4},
    fault_case{"(1+2", fail_unclosed, 5},
    fault_case{"(1 2)", fail_unclosed, 4},
    fault_case{"1 2", fail_trailing, 3},
    fault_case{"1)", fail_trailing, 2},
    fault_case{"c0 = 1;", fail_no_token, 7},
    fault_case{"x4 + 1", fail_no_token, 1},
    fault_case{"c0 + d4", fail_no_token, 6},
    // The first fault counts: the missing operand before the stray byte.
    fault_case{"1 + * 2 ;", fail_no_operand, 5},
    // The operand that would take the seventeenth cell: the innermost 1.
    fault_case{right_nested(stack_cells), fail_too_deep, 3 * stack_cells + 1},
    fault_case{std::string(paren_nesting_max + 1, '(') + "1", fail_nesting, paren_nesting_max + 1},
    // A constant beyond its width, an offset beyond 16 bits: refused where
    // they stand, however many digits they have.
    fault_case{"c0 = 4294967296", fail_constant_range, 6},
    fault_case{"0x100000000", fail_constant_range, 1},
    fault_case{std::string(100000, '9'), fail_constant_range, 1},
    fault_case{"1 + 256c", fail_constant_range, 5},
    fault_case{"65536i", fail_constant_range, 1},
    fault_case{"0x10000I", fail_constant_range, 1},
    fault_case{"i65536 = 1", fail_offset_range, 1},
    fault_case{"1 + c4294967295", fail_offset_range, 5},
    // The first fault counts.
    fault_case{"1 + * 65536i", fail_no_operand, 5}));

// fault fixed: code whose values would need more than the calculator's 16
// cells does not compile. Each binary operator keeps its left operand on the
// stack while its right one is worked out, so a chain nested to the right
// reaches one cell deeper per operator; one nested to the left never does.
TEST(Compile, DepthUpToTheStackCells)
{
    // Fifteen operators: sixteen cells, the result is right.
    EXPECT_EQ(run_text(right_nested(stack_cells - 1)).result, stack_cells);
    EXPECT_EQ(compile(right_nested(stack_cells)).length, 0);
    EXPECT_EQ(int(fail_why), int(fail_too_deep));
    // 1+1+...+1 needs two cells whatever its length.
    std::string left_nested = "1";
    for (int k = 0; k < 40; ++k)
        left_nested += "+1";
    EXPECT_EQ(run_text(left_nested).result, 41);
    // Assignments and unary operators cost no cell of their own.
    EXPECT_GT(compile("c0 = -(1 + (2 * (3 - !(4 + ++c1))))").length, 0);
    EXPECT_EQ(int(fail_why), int(fail_none));
}

TEST(Compile, NestingUpToTheLimit)
{
    // limit: parentheses nest up to 256 deep; one more fails at its "(".
    std::string deep = std::string(paren_nesting_max, '(') + "1" + std::string(paren_nesting_max, ')');
    compiled ok = compile(deep);
    EXPECT_EQ(ok.length, 5);
    std::string deeper = "(" + deep + ")";
    EXPECT_EQ(compile(deeper).length, 0);
    EXPECT_EQ(compile(std::string(100000, '(')).length, 0);
}

TEST(Compile, LongChainsNeedNoDeepStack)
{
    // A chain of 200000 additions and one of 100000 postfix increments:
    // the emitter climbs such chains without recursing.
    std::string sum = "1";
    for (int k = 0; k < 200000; ++k)
        sum += "+1";
    compiled s = compile(sum);
    EXPECT_EQ(s.length, 0) << "longer than the 16-bit result can tell";  // limit
    EXPECT_EQ(s.written.size(), 5u + 6u * 200000u);
    EXPECT_EQ(s.written.back(), code_add);

    std::string inc = "c0" + std::string(2 * 10000, '+');
    compiled i = compile(inc);
    EXPECT_EQ(i.length, 3 + 10000);
    EXPECT_EQ(i.written[3], code_postinc);
}

TEST(Compile, LengthUpToTheSixteenBitResult)
{
    // limit: code of up to 32767 bytes compiles; 32768 does not.
    std::string text = "c0";  // 3 bytes, then 4 for each "+c0"
    while (3 + 4 * ((text.size() - 2) / 3) < 32767 - 4)
        text += "+c0";
    int length = 3 + 4 * static_cast<int>((text.size() - 2) / 3);
    ASSERT_EQ(length, 32767 - 4);
    EXPECT_EQ(compile(text + "++++").length, 32767 - 2);
    EXPECT_EQ(compile(text + "++++++").length, 32767 - 1);
    EXPECT_EQ(compile(text + "++++++++").length, 32767);
    EXPECT_EQ(compile(text + "++++++++++").length, 0);
}

// --- node allocation ------------------------------------------------------

TEST(CompileNodes, EveryNodeIsReleased)
{
    for (const char *text : {"1+2*3", "c0 = c1 = (l4++ - -c2) * !3", "1 2", "1+", "- -5"}) {
        alloc_hook::reset();
        compile(text);
        EXPECT_GT(alloc_hook::nothrow_calls(), 0) << text;
        EXPECT_EQ(alloc_hook::nothrow_live(), 0) << text;
    }
}

TEST(CompileNodes, DroppedSubtreeIsReleased)
{
    // fault fixed: the subtree read before a missing ")" is released.
    for (const char *text : {"(1+2*3", "1 + (c0 = (2 - 3)", "((((c0++"}) {
        alloc_hook::reset();
        EXPECT_EQ(compile(text).length, 0) << text;
        EXPECT_GE(alloc_hook::nothrow_calls(), 2) << text;
        EXPECT_EQ(alloc_hook::nothrow_live(), 0) << text;
    }
}

TEST(CompileNodes, FailedAllocationFailsTheCompilation)
{
    // fault fixed: whichever node cannot be had, the compilation gives 0 and
    // keeps no node.
    const char *text = "c0 = (l4 + 2) * -c1++ - !(3 < i2)";
    alloc_hook::reset();
    compiled whole = compile(text);
    ASSERT_GT(whole.length, 0);
    long nodes = alloc_hook::nothrow_calls();
    ASSERT_EQ(nodes, 14);
    for (long fail = 1; fail <= nodes; ++fail) {
        alloc_hook::reset(fail);
        EXPECT_EQ(compile(text).length, 0) << "node " << fail << " failed";
        EXPECT_EQ(alloc_hook::nothrow_live(), 0) << "node " << fail << " failed";
    }
    alloc_hook::reset();
}

// --- code lists -------------------------------------------------------------

struct list_case {
    const char *text;
    int length;
    const char *list;        // the whole list, final 0 included
    const char *text_after;  // the caller's text afterwards, NUL shown as '|'
};

std::ostream &operator<<(std::ostream &os, const list_case &c)
{
    return os << "\"" << c.text << "\"";
}

class List : public testing::TestWithParam<list_case> {};

TEST_P(List, EntriesAndText)
{
    const list_case &c = GetParam();
    listed got = compile_list(c.text);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(to_hex(got.list), to_hex(from_hex(c.list)));
    std::string after = got.text;
    for (char &ch : after)
        if (ch == 0)
            ch = '|';
    EXPECT_EQ(after, c.text_after);
}

INSTANTIATE_TEST_SUITE_P(Lists, List, testing::Values(
    list_case{"1+2,,c0=3,", 23,
              "0B 04 01 00 00 00 04 02 00 00 00 0A 09 05 00 00 04 03 00 00 00 19 00",
              "1+2|,c0=3|"},
    list_case{"1+2,x,3", 19, "0B 04 01 00 00 00 04 02 00 00 00 0A 05 04 03 00 00 00 00", "1+2|x|3"},
    // A piece too deep for the calculator leaves no entry, as one that does
    // not compile.
    list_case{"1c,1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c)))))))))))))))),3c", 7,
              "02 02 01 02 02 03 00",
              "1c|1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c+(1c))))))))))))))))|3c"},
    list_case{"", 1, "00", ""},
    list_case{",,", 1, "00", ",,"},
    list_case{" , ", 1, "00", " | "},
    list_case{"c1", 5, "03 05 01 00 00", "c1"},
    list_case{"1 2,c1", 5, "03 05 01 00 00", "1 2|c1"},
    list_case{"1+,c1", 5, "03 05 01 00 00", "1+|c1"}));

TEST(List, PieceLongerThanAnEntryIsLeftOut)
{
    // fault fixed: code of 128 bytes or more leaves no entry, as a piece that
    // does not compile; 127 bytes still make one.
    std::string fits = "c0";
    for (int k = 0; k < 31; ++k)
        fits += "+c0";  // 3 + 31 * 4 = 127 bytes of code
    std::string too_long = fits + "+c0";
    ASSERT_EQ(compile(fits).length, 127);
    ASSERT_EQ(compile(too_long).length, 131);

    listed l = compile_list(too_long + "," + fits + "," + too_long + ",7c");
    ASSERT_EQ(l.length, 1 + 127 + 1 + 2 + 1);
    EXPECT_EQ(l.list[0], 127);
    EXPECT_EQ(to_hex(bytes(l.list.begin() + 1, l.list.begin() + 128)), to_hex(compile(fits).written));
    EXPECT_EQ(to_hex(bytes(l.list.begin() + 128, l.list.end())), "02 02 07 00");
}

TEST(List, StopsGrowingAtTheSixteenBitResult)
{
    // limit: a piece whose entry would take the list past 32767 bytes is left
    // out; a shorter one after it may still fit.
    std::string piece = "c0";
    for (int k = 0; k < 31; ++k)
        piece += "+c0";  // 127 bytes of code, an entry of 128
    std::string text;
    for (int k = 0; k < 300; ++k)
        text += piece + ",";
    text += "7c";
    listed l = compile_list(text);
    EXPECT_EQ(l.length, 255 * 128 + 3 + 1);
    EXPECT_EQ(to_hex(bytes(l.list.end() - 4, l.list.end())), "02 02 07 00");
}

}  // namespace
