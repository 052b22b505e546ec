// The evaluator's tests, one file a phase: this one holds the operand
// cells (reading, writing and sizing by mode, and the byte image that items
// of code are cut from); gchar_test.cpp the tokenizer, parse_test.cpp the
// parser and emitter, calc_test.cpp the calculator, model_test.cpp all of
// them against a reference model, cli_test.cpp the command-line tool.
#include <gtest/gtest.h>

#include <cstring>

#include "poland.h"
#include "poland_test_util.h"

using namespace poland_test;

namespace {

struct op cell_of(uint8_t mode)
{
    struct op c = {};
    c.mode = mode;
    return c;
}

// A variable cell of mode pointing at at.
struct op variable(uint8_t mode, void *at)
{
    struct op c = cell_of(mode);
    switch (mode) {
    case code_cvar: c.d.C = static_cast<int8_t *>(at); break;
    case code_ivar: c.d.I = static_cast<int16_t *>(at); break;
    default: c.d.L = static_cast<int32_t *>(at); break;
    }
    return c;
}

TEST(CellSize, ByMode)
{
    struct { int mode; int size; } cases[] = {
        {2, 2}, {3, 3}, {4, 5}, {5, 3}, {6, 3}, {7, 3},
        {0, 1}, {1, 1}, {8, 1}, {9, 1}, {10, 1}, {33, 1}, {34, 1}, {35, 1}, {200, 1}, {255, 1},
    };
    for (auto c : cases) {
        struct op cell = cell_of(static_cast<uint8_t>(c.mode));
        EXPECT_EQ(kop_opsiz(&cell), c.size) << "mode " << c.mode;
    }
}

TEST(CellSize, SizesCodeInPlaceAtAnyAddress)
{
    // The items of 1+c2 as they stand in code, each sized where it starts.
    bytes code = from_hex("04 01 00 00 00 05 02 00 0A");
    std::vector<int> sizes;
    for (size_t at = 0; at < code.size();) {
        int size = kop_opsiz(reinterpret_cast<const struct op *>(code.data() + at));
        sizes.push_back(size);
        at += static_cast<size_t>(size);
    }
    EXPECT_EQ(sizes, (std::vector<int>{5, 3, 1}));
}

TEST(CellGet, ConstantsSignExtend)
{
    struct op c = cell_of(code_cconst);
    c.d.c = static_cast<int8_t>(0xC8);
    EXPECT_EQ(kop_getop(&c), -56);
    struct op i = cell_of(code_iconst);
    i.d.i = static_cast<int16_t>(0x8000);
    EXPECT_EQ(kop_getop(&i), -32768);
    struct op l = cell_of(code_lconst);
    l.d.l = -123456789;
    EXPECT_EQ(kop_getop(&l), -123456789);
}

TEST(CellGet, VariablesReadTheBlockUnaligned)
{
    // Little-endian values at odd offsets: a char FFh at 1, an int 8001h at
    // 3, a long 80000002h at 5.
    bytes block = from_hex("00 FF 00 01 80 02 00 00 80 00");
    char *dat = reinterpret_cast<char *>(block.data());
    struct op c = variable(code_cvar, dat + 1);
    struct op i = variable(code_ivar, dat + 3);
    struct op l = variable(code_lvar, dat + 5);
    EXPECT_EQ(kop_getop(&c), -1);
    EXPECT_EQ(kop_getop(&i), -32767);
    EXPECT_EQ(kop_getop(&l), static_cast<int32_t>(0x80000002u));
}

TEST(CellGet, ValueCellRoundTrip)
{
    struct op v = cell_of(mode_value);
    EXPECT_EQ(kop_setop(&v, -123456), 0);
    EXPECT_EQ(kop_getop(&v), -123456);
}

TEST(CellGet, ModesWithoutValueReadZero)
{
    // Chosen: the end mark and operator cells hold no value and read as 0.
    for (int mode : {1, 8, 10, 25, 33, 34, 200}) {
        struct op cell = cell_of(static_cast<uint8_t>(mode));
        cell.d.l = 77;
        EXPECT_EQ(kop_getop(&cell), 0) << "mode " << mode;
    }
}

TEST(CellSet, VariablesTakeTheirWidthOnly)
{
    struct { uint8_t mode; int32_t value; const char *block_after; } cases[] = {
        {code_cvar, 300, "A5 A5 2C A5 A5 A5 A5 A5"},
        {code_ivar, 70000, "A5 A5 70 11 A5 A5 A5 A5"},
        {code_lvar, -1, "A5 A5 FF FF FF FF A5 A5"},
        {code_lvar, 0x12345678, "A5 A5 78 56 34 12 A5 A5"},
    };
    for (auto c : cases) {
        bytes block = from_hex("A5 A5 A5 A5 A5 A5 A5 A5");
        struct op cell = variable(c.mode, block.data() + 2);  // guards on both sides
        EXPECT_EQ(kop_setop(&cell, c.value), 0);
        EXPECT_EQ(to_hex(block), c.block_after) << "mode " << int{c.mode} << " value " << c.value;
    }
}

TEST(CellSet, ConstantsAndOtherModesAreLeftAlone)
{
    for (int mode : {2, 3, 4, 1, 10, 29, 200}) {
        struct op cell = cell_of(static_cast<uint8_t>(mode));
        cell.d.l = 0x01020304;
        struct op before = cell;
        EXPECT_EQ(kop_setop(&cell, 99), 0);
        EXPECT_EQ(std::memcmp(&cell, &before, sizeof cell), 0) << "mode " << mode;
    }
}

TEST(CellImage, ItemIsThePrefixOfTheCell)
{
    struct op cell = cell_of(code_iconst);
    cell.d.l = 0x00071234;  // the item keeps the low 16 bits
    bytes image(reinterpret_cast<uint8_t *>(&cell),
                reinterpret_cast<uint8_t *>(&cell) + kop_opsiz(&cell));
    EXPECT_EQ(to_hex(image), "03 34 12");
}

}  // namespace
