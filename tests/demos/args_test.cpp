// The demonstration programs' arguments: a number is taken only when it is
// decimal and fits the C type it feeds; words are matched whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "demos/args.h"

namespace {

// One text tried against two types. A value field counts only when its ok flag is true; in a
// refused row its 0 is a filler that the test never compares.
struct NumberCase {
    const char *text;
    bool int16_ok;
    int32_t int16_value;
    bool uint8_ok;
    int32_t uint8_value;
};

// The rows sit on both sides of each type's limits: "256" fits int16_t but not uint8_t, and
// "-32768" is taken where "-32769" is refused.
const NumberCase number_cases[] = {
    {"0", true, 0, true, 0},
    {"255", true, 255, true, 255},
    {"256", true, 256, false, 0},
    {"-1", true, -1, false, 0},
    {"-0", true, 0, true, 0},
    {"+7", true, 7, true, 7},
    {"0012", true, 12, true, 12},
    {"32767", true, 32767, false, 0},
    {"32768", false, 0, false, 0},
    {"-32768", true, -32768, false, 0},
    {"-32769", false, 0, false, 0},
    {"99999999999999999999", false, 0, false, 0},   // would wrap a 32- or 64-bit sum
    {"-4294967296", false, 0, false, 0},            // 2^32: wraps a 32-bit magnitude to 0
    {"", false, 0, false, 0},
    {"-", false, 0, false, 0},
    {"+", false, 0, false, 0},
    {"12a", false, 0, false, 0},
    {" 12", false, 0, false, 0},
    {"12 ", false, 0, false, 0},
    {"0x10", false, 0, false, 0},
    {"--1", false, 0, false, 0},
    {"1-", false, 0, false, 0},
};

struct Numbers : ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, TakenOnlyWhenTheyFitTheType) {
    const NumberCase &c = GetParam();
    // A value the parser must not touch when it refuses.
    int16_t i16 = 0x5A5A;
    // No row expects 0x5A5A (23130) or 0xA5 (165) as an accepted value, so a stored result can't
    // be mistaken for an untouched variable. Keep it so when adding rows.
    uint8_t u8 = 0xA5;
    EXPECT_EQ(arg_int16(c.text, &i16), c.int16_ok ? 1 : 0);
    EXPECT_EQ(i16, c.int16_ok ? c.int16_value : 0x5A5A);
    EXPECT_EQ(arg_uint8(c.text, &u8), c.uint8_ok ? 1 : 0);
    EXPECT_EQ(u8, c.uint8_ok ? c.uint8_value : 0xA5);
}

INSTANTIATE_TEST_SUITE_P(Texts, Numbers, ::testing::ValuesIn(number_cases));

// Here the row brings its own bounds, lo and hi, instead of taking them from a C type. As above,
// value is read only when ok is true.
struct RangeCase {
    const char *text;
    int32_t lo, hi;
    bool ok;
    int32_t value;
};

const RangeCase range_cases[] = {
    {"2147483647", INT32_MIN, INT32_MAX, true, INT32_MAX},
    {"-2147483648", INT32_MIN, INT32_MAX, true, INT32_MIN},
    {"2147483648", INT32_MIN, INT32_MAX, false, 0},
    {"-2147483649", INT32_MIN, INT32_MAX, false, 0},
    {"65535", 0, UINT16_MAX, true, 65535},
    {"65536", 0, UINT16_MAX, false, 0},
    {"-0", 5, 10, false, 0},      // zero below a positive floor
    {"4", 5, 10, false, 0},
    {"-7", -10, -5, true, -7},
    {"3", -10, -5, false, 0},     // above a negative ceiling
};

struct Ranges : ::testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, BoundsAreInclusive) {
    const RangeCase &c = GetParam();
    // 12345 is no row's accepted value, so finding it afterwards means nothing was stored.
    int32_t v = 12345;
    EXPECT_EQ(arg_long(c.text, c.lo, c.hi, &v), c.ok ? 1 : 0);
    EXPECT_EQ(v, c.ok ? c.value : 12345);
}

INSTANTIATE_TEST_SUITE_P(Texts, Ranges, ::testing::ValuesIn(range_cases));

TEST(Args, Uint16TakesTheWholeUnsignedRange) {
    // Starting from 1 makes the stored 65535 visible.
    uint16_t v = 1;
    EXPECT_EQ(arg_uint16("65535", &v), 1);
    EXPECT_EQ(v, 65535);
    EXPECT_EQ(arg_uint16("-1", &v), 0);
    EXPECT_EQ(v, 65535);
}

// A null text is refused like a malformed one: 0 for a number, with the variable kept, and -1 for
// a word.
TEST(Args, NoTextIsMalformed) {
    int16_t v = 3;
    EXPECT_EQ(arg_int16(nullptr, &v), 0);
    EXPECT_EQ(v, 3);
    const char *const words[] = {"in"};
    EXPECT_EQ(arg_word(nullptr, words, 1), -1);
}

TEST(Args, DotsAllFourOrNone) {
    // Writable arrays, since the list of texts below holds plain char pointers, which C++ does not
    // let point at string literals.
    char a[] = "-8", b[] = "16", c[] = "700", d[] = "32767", bad[] = "32768";
    char *good[] = {a, b, c, d};
    DotRect r = {1, 2, 3, 4};
    // The later checks need the rectangle filled here, so a failure ends the test.
    ASSERT_EQ(arg_dots(good, &r), 1);
    EXPECT_EQ(r.x1, -8);
    EXPECT_EQ(r.y1, 16);
    EXPECT_EQ(r.x2, 700);
    EXPECT_EQ(r.y2, 32767);
    // The last one does not fit: the rectangle is left whole.
    char *last_bad[] = {b, c, a, bad};
    // The first three texts are valid and differ from what r holds, so storing them one by one
    // would turn x1 from -8 into 16 before the fourth is refused.
    EXPECT_EQ(arg_dots(last_bad, &r), 0);
    EXPECT_EQ(r.x1, -8);
    EXPECT_EQ(r.y2, 32767);
}

// index is the word's position in fade_words, or -1 when none matches.
struct WordCase {
    const char *text;
    int16_t index;
};

const char *const fade_words[] = {"blackout", "whiteout", "blackin", "whitein"};

// "black" begins two of the words and "blackouts" runs past one, so neither a prefix nor an extra
// letter may match.
const WordCase word_cases[] = {
    {"blackout", 0}, {"WHITEOUT", 1}, {"BlackIn", 2}, {"whitein", 3},
    {"black", -1},   {"blackouts", -1}, {"", -1},      {"whitein ", -1},
};

struct Words : ::testing::TestWithParam<WordCase> {};

TEST_P(Words, WholeWordsInAnyCase) {
    // The 4 is the length of fade_words and must change with it.
    EXPECT_EQ(arg_word(GetParam().text, fade_words, 4), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Texts, Words, ::testing::ValuesIn(word_cases));

}  // namespace
