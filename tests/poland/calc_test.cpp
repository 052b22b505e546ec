// The calculator: code or text against the result, the data block after
// the run and the messages printed.
#include <gtest/gtest.h>

#include <iconv.h>

#include <sstream>
#include <string>

#include "poland.h"
#include "poland_test_util.h"
#include "tests/mkoplib/mkoplib_fixture.h"

using namespace poland_test;

namespace {

struct calc_case {
    const char *source;    // text, or code in hexadecimal after a '#'
    const char *init;      // the block's first bytes, hexadecimal
    int32_t result;
    const char *changes;   // "offset:bytes" pairs split by ';', the rest as init
    const char *messages;  // the messages in order: '1' for error1, '2' for error2
};

std::ostream &operator<<(std::ostream &os, const calc_case &c)
{
    return os << "\"" << c.source << "\" on " << (*c.init ? c.init : "zeros");
}

// The block expected after a run: init, zeros, with the changes applied.
bytes expected_block(const calc_case &c, int block_bytes)
{
    bytes block = from_hex(c.init);
    block.resize(static_cast<size_t>(block_bytes), 0);
    std::stringstream all(c.changes);
    for (std::string change; std::getline(all, change, ';');) {
        size_t colon = change.find(':');
        size_t at = std::stoul(change.substr(0, colon), nullptr, 0);
        for (uint8_t b : from_hex(change.substr(colon + 1)))
            block.at(at++) = b;
    }
    return block;
}

std::string expected_messages(const char *which)
{
    std::string out;
    for (const char *p = which; *p; ++p)
        out += *p == '1' ? error1_sjis : error2_sjis;
    return out;
}

class Calc : public testing::TestWithParam<calc_case> {};

TEST_P(Calc, ResultDataMessages)
{
    const calc_case &c = GetParam();
    bytes init = from_hex(c.init);
    ran got = c.source[0] == '#' ? run_code(from_hex(c.source + 1), init) : run_text(c.source, init);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(to_hex(got.data), to_hex(expected_block(c, default_block_bytes)));
    EXPECT_EQ(got.messages, expected_messages(c.messages));
    EXPECT_TRUE(got.guard_ok);
}

INSTANTIATE_TEST_SUITE_P(Code, Calc, testing::Values(
    calc_case{"#04 05 00 00 00 01 04 06 00 00 00 0A", "", 11, "", ""},  // end mark stepped over
    calc_case{"#08 09 04 02 00 00 00", "", 2, "", ""},
    calc_case{"#22 FF 04 02 00 00 00", "", 2, "", ""},
    calc_case{"#02 FF", "", -1, "", ""},
    calc_case{"#03 00 80", "", -32768, "", ""},
    calc_case{"#04 07 00 00 00 04 02 00 00 00 1D 0D", "", -3, "", ""},
    calc_case{"#06 01 00 02 01 19", "", 1, "1:01 00", ""}));

INSTANTIATE_TEST_SUITE_P(Arithmetic, Calc, testing::Values(
    calc_case{"1+2*3", "", 7, "", ""},
    calc_case{"10/3", "", 3, "", ""},
    calc_case{"-7/2", "", -3, "", ""},
    calc_case{"-7%2", "", -1, "", ""},
    calc_case{"7%-2", "", 1, "", ""},
    calc_case{"-9/4", "", -2, "", ""},  // by a power of two, rounded toward zero all the same
    calc_case{"-9%4", "", -1, "", ""},
    calc_case{"-8/4", "", -2, "", ""},
    calc_case{"9/1", "", 9, "", ""},
    calc_case{"0x80000000 / 2", "", -1073741824, "", ""},
    calc_case{"0x80000000 % 0x40000000", "", 0, "", ""},
    calc_case{"0x80000001 % 16", "", -15, "", ""},
    calc_case{"0x7FFFFFFF / 0x40000000", "", 1, "", ""},
    calc_case{"-9/3", "", -3, "", ""},
    calc_case{"10 - 4 - 3", "", 3, "", ""},
    calc_case{"-5", "", -5, "", ""},
    calc_case{"0x7FFFFFFF + 1", "", INT32_MIN, "", ""},
    calc_case{"0x10000 * 0x10001", "", 65536, "", ""},
    calc_case{"-0x80000000", "", INT32_MIN, "", ""},
    calc_case{"0 - 0x80000000 - 1", "", INT32_MAX, "", ""},
    calc_case{"255c + 65535i", "", -2, "", ""},   // each widened with its sign
    calc_case{"200c", "", -56, "", ""}));

INSTANTIATE_TEST_SUITE_P(ComparisonsAndLogic, Calc, testing::Values(
    calc_case{"3<5", "", 1, "", ""},
    calc_case{"5<=5", "", 1, "", ""},
    calc_case{"2>3", "", 0, "", ""},
    calc_case{"3>=4", "", 0, "", ""},
    calc_case{"4==4", "", 1, "", ""},
    calc_case{"4!=4", "", 0, "", ""},
    calc_case{"0xFFFFFFFF < 0", "", 1, "", ""},  // signed
    calc_case{"1&&0", "", 0, "", ""},
    calc_case{"2&&3", "", 1, "", ""},
    calc_case{"0||5", "", 1, "", ""},
    calc_case{"0||0", "", 0, "", ""},
    calc_case{"6&3", "", 2, "", ""},
    calc_case{"6|3", "", 7, "", ""},
    calc_case{"!0", "", 1, "", ""},
    calc_case{"!7", "", 0, "", ""},
    // Both sides of && and || run: there is no short-circuit.
    calc_case{"0 && c0++", "05", 0, "0:06", ""},
    calc_case{"1 || c0++", "05", 1, "0:06", ""}));

INSTANTIATE_TEST_SUITE_P(Variables, Calc, testing::Values(
    calc_case{"c0", "2A", 42, "", ""},
    calc_case{"c0", "FF", -1, "", ""},
    calc_case{"i1", "00 FF 7F", 32767, "", ""},
    calc_case{"l3", "00 00 00 FE FF FF FF", -2, "", ""},
    calc_case{"c0=300", "", 300, "0:2C", ""},
    calc_case{"c0", "2C", 44, "", ""},
    calc_case{"i2=70000", "", 70000, "2:70 11", ""},
    calc_case{"i2", "00 00 70 11", 4464, "", ""},
    calc_case{"l4=-1", "", -1, "4:FF FF FF FF", ""},
    calc_case{"(c0 = 200) + 0", "", -56, "0:C8", ""},  // the result keeps 32 bits, the variable 8
    calc_case{"c0 += 2c", "05", 7, "0:07", ""},
    calc_case{"l4 -= 1", "", -1, "4:FF FF FF FF", ""},
    calc_case{"c0 = c1 = 5", "00 09", 5, "0:05", ""},  // (c0 = c1) = 5
    calc_case{"(c0 = 5) + 1", "", 6, "0:05", ""},
    calc_case{"(i0 = 0x1234) + c1", "", 0x1246, "0:34 12", ""},  // overlapping variables
    calc_case{"c0 + c0++", "05", 12, "0:06", ""},  // the add reads both after the increment
    calc_case{"c0++", "05", 5, "0:06", ""},
    calc_case{"++c0", "05", 6, "0:06", ""},
    calc_case{"c0++ + 1", "05", 7, "0:06", ""},
    calc_case{"c0--", "05", 5, "0:04", ""},
    calc_case{"--c0", "05", 4, "0:04", ""},
    calc_case{"c0++++", "05", 6, "0:07", ""},
    calc_case{"i0++", "FF 7F", 32767, "0:00 80", ""},
    calc_case{"-c0++", "05", -5, "", ""},  // (-c0)++ increments a value, not c0
    calc_case{"5=3", "", 3, "", ""},
    calc_case{"(1+2)++", "", 3, "", ""},
    calc_case{"c1 += 200", "00 64", 300, "1:2C", ""},  // cut to the char on the store
    calc_case{"i0 -= 70000", "", -70000, "0:90 EE", ""},
    calc_case{"l0 -= 0x80000001", "", INT32_MAX, "0:FF FF FF 7F", ""},
    // Each read gives the variable's content at that moment, also right
    // after a store in the same expression.
    calc_case{"l0 + (l0 = 5)", "07", 10, "0:05", ""},
    calc_case{"(l0 = 5) + l0", "07", 10, "0:05", ""},
    calc_case{"c0++ + c0", "05", 12, "0:06", ""},
    calc_case{"(c0 += 1) * c0", "05", 36, "0:06", ""},
    calc_case{"1 + -c0", "05", -4, "", ""},
    calc_case{"2 * !c0", "", 2, "", ""},
    // A value cell takes a store; the operator after it reads the stored value.
    calc_case{"((1+2) = 7) + 1", "", 8, "", ""},
    calc_case{"((1+2) += 7) * 2", "", 20, "", ""},
    // quirk: a constant that takes a store keeps its value.
    calc_case{"(5=3)+1", "", 6, "", ""}));

INSTANTIATE_TEST_SUITE_P(Messages, Calc, testing::Values(
    calc_case{"c512", "", 0, "", ""},
    calc_case{"c513", "", 0, "", "1"},
    calc_case{"c513 + c513", "", 0, "", "11"},
    calc_case{"c0 + c513", "05", 5, "", "1"},
    calc_case{"c0 = c514 + 1", "05", 1, "0:01", "1"},
    calc_case{"c0 * 2 - c513", "05", 10, "", "1"},
    calc_case{"i514 = 0x0102", "", 0x0102, "514:02 01", "1"},
    calc_case{"#05 00 02 05 01 02 0A", "", 0, "", "1"},  // offsets 0200h and 0201h
    calc_case{"#0A", "", 0, "", "2"},
    calc_case{"#05 01 02 0A 0A", "", 0, "", "12"},
    calc_case{"#04 05 00 00 00 0A", "", 5, "", ""},   // one operand short, count back at 0
    calc_case{"#04 05 00 00 00 0A 0A", "", 0, "", "2"}));

// Chosen behaviours where code asks for the impossible.
INSTANTIATE_TEST_SUITE_P(Choices, Calc, testing::Values(
    // Nothing pushed, nothing run: 0.
    calc_case{"#", "", 0, "", ""},
    calc_case{"#01 08 FF", "", 0, "", ""},
    // fault fixed: division and remainder never trap.
    calc_case{"7/0", "", 0, "", ""},
    calc_case{"7%0", "", 7, "", ""},
    calc_case{"-7%0", "", -7, "", ""},
    calc_case{"0x80000000 / -1", "", INT32_MIN, "", ""},
    calc_case{"0x80000000 % -1", "", 0, "", ""},
    calc_case{"0x80000000 / 1", "", INT32_MIN, "", ""},
    calc_case{"c0 = 9 / c1", "", 0, "", ""},
    // fault fixed: a missing cell reads as 0 and takes no store.
    calc_case{"#19", "", 0, "", "2"},
    calc_case{"#04 05 00 00 00 19", "", 5, "", ""},
    calc_case{"#1E", "", 1, "", ""},
    calc_case{"#20", "", 0, "", ""},
    calc_case{"#0A 04 07 00 00 00 04 02 00 00 00 0A", "", 2, "", ""},
    calc_case{"#0A 0A 04 07 00 00 00", "", 0, "", "2"},
    calc_case{"#0A 0A 05 00 00 19", "2A", 0, "", "2"},
    // Below 0 nothing is kept; the push that brings the count back to 0 is
    // not kept either, and the next one is the result.
    calc_case{"#0A 02 05 02 03 0A", "", 3, "", ""},
    calc_case{"#0A 02 05 02 03 0C", "", 0, "", ""},
    calc_case{"#0A 0A 02 05 02 03 0A", "", 0, "", "2"},
    calc_case{"#0A 05 00 00 05 00 00 19 1E", "2A", 1, "", ""}));

// Operands pushed at the edge of the stack: n pushes of the constant 1, then
// the tail, then adds that sum what is left. Cells 0 to 15 are kept.
struct edge_case {
    int pushes;
    const char *tail;  // hexadecimal code
    int adds;
    const char *init;
    int32_t result;
    const char *changes;
};

std::ostream &operator<<(std::ostream &os, const edge_case &c)
{
    return os << c.pushes << " pushes, " << c.tail << ", " << c.adds << " adds";
}

class CalcEdge : public testing::TestWithParam<edge_case> {};

TEST_P(CalcEdge, ResultAndData)
{
    const edge_case &c = GetParam();
    bytes code;
    for (int k = 0; k < c.pushes; ++k)
        code.insert(code.end(), {code_cconst, 1});
    bytes tail = from_hex(c.tail);
    code.insert(code.end(), tail.begin(), tail.end());
    code.insert(code.end(), static_cast<size_t>(c.adds), code_add);
    ran got = run_code(code, from_hex(c.init));
    EXPECT_EQ(got.result, c.result);
    calc_case as_calc{"", c.init, 0, c.changes, ""};
    EXPECT_EQ(to_hex(got.data), to_hex(expected_block(as_calc, default_block_bytes)));
    EXPECT_EQ(got.messages, "");
    EXPECT_TRUE(got.guard_ok);
}

INSTANTIATE_TEST_SUITE_P(Stack, CalcEdge, testing::Values(
    // An operand and the operator after it, on the fifteenth cell and past it.
    edge_case{14, "02 02 0A", 14, "", 16, ""},
    edge_case{15, "02 02 0A", 14, "", 17, ""},
    edge_case{16, "02 02 0A", 15, "", 16, ""},   // the seventeenth reads 0
    edge_case{15, "04 FF FF FF FF 0C", 14, "", 13, ""},
    edge_case{16, "04 FF FF FF FF 0C", 15, "", 15, ""},
    // Two operands and an operator: both kept, one kept, neither.
    edge_case{13, "02 02 02 03 0C", 13, "", 19, ""},
    edge_case{14, "02 02 02 03 0C", 14, "", 20, ""},
    edge_case{15, "02 02 02 03 0C", 15, "", 15, ""},
    edge_case{16, "02 02 02 03 0C", 16, "", 16, ""},
    // Unary operators on an operand just pushed.
    edge_case{15, "02 05 1D", 15, "", 10, ""},
    edge_case{16, "02 05 1D", 16, "", 16, ""},
    edge_case{15, "02 00 1C", 15, "", 16, ""},
    // Stores through a variable pushed at the edge: into char, int and long
    // variables while the cell is kept, nowhere once it is not.
    // The stored cell still reads the variable, cut.
    edge_case{14, "05 01 00 04 2C 01 00 00 19", 14, "", 14 + 44, "1:2C"},
    edge_case{14, "06 02 00 04 70 11 01 00 19", 14, "", 14 + 4464, "2:70 11"},
    edge_case{15, "06 02 00 04 70 11 01 00 19", 15, "", 15, ""},  // stores the 0 of the cell not kept
    edge_case{14, "07 04 00 02 07 1A", 14, "00 00 00 00 01", 14 + 8, "4:08"},
    edge_case{15, "07 04 00 02 07 1A", 15, "00 00 00 00 01", 16, ""},
    edge_case{16, "05 01 00 02 09 19", 16, "", 16, ""},
    // A variable pushed at the edge and read after a store to it.
    edge_case{13, "05 00 00 05 00 00 02 09 19 0A", 13, "", 13 + 18, "0:09"},
    edge_case{14, "05 00 00 05 00 00 02 09 19 0A", 14, "05", 14, "0:00"}));

// Pushes past the sixteenth cell are counted but not kept.
TEST(CalcStack, SixteenCellsAreKept)
{
    bytes one = from_hex("04 01 00 00 00");
    bytes sixteen, seventeen;
    for (int k = 0; k < 16; ++k)
        sixteen.insert(sixteen.end(), one.begin(), one.end());
    seventeen = sixteen;
    seventeen.insert(seventeen.end(), one.begin(), one.end());
    for (int k = 0; k < 15; ++k)
        sixteen.push_back(code_add);
    for (int k = 0; k < 16; ++k)
        seventeen.push_back(code_add);
    EXPECT_EQ(run_code(sixteen).result, 16);
    // fault fixed: the seventeenth push is not kept and its cell reads as 0.
    ran r = run_code(seventeen);
    EXPECT_EQ(r.result, 16);
    EXPECT_EQ(r.messages, "");
}

TEST(CalcStack, ManyPushesAndPopsStayInside)
{
    // Far more pushes than cells, then far more pops than pushes, and stores
    // into cells that are not kept: the data block is not touched.
    bytes code;
    for (int k = 0; k < 100; ++k)
        code.insert(code.end(), {code_cvar, 0, 0});
    for (int k = 0; k < 250; ++k)
        code.push_back(k % 2 ? code_assign : code_preinc);
    ran r = run_code(code, from_hex("05"));
    // The first assignment that reaches a kept cell stores the 0 of the
    // seventeenth cell, which was not kept; then the sixteen pre-increments
    // on kept cells of c0 store.
    EXPECT_EQ(r.data[0], 16);
    EXPECT_EQ(r.messages, error2_sjis);
    EXPECT_TRUE(r.guard_ok);
}

// The count is 16 bits, as the code expects: 32768 pushes take it to
// -32768, below 0, and error2 follows; one push fewer leaves it at 32767.
TEST(CalcStack, CountIsSixteenBits)
{
    for (int pushes : {32767, 32768}) {
        bytes code;
        code.insert(code.end(), {code_cconst, 9});
        for (int k = 1; k < pushes; ++k)
            code.insert(code.end(), {code_cconst, 1});
        ran r = run_code(code);
        EXPECT_EQ(r.result, 9) << pushes;
        EXPECT_EQ(r.messages, pushes == 32768 ? error2_sjis : "") << pushes;
        EXPECT_TRUE(r.guard_ok);
    }
}

// --- code lists -------------------------------------------------------------

struct list_run_case {
    const char *list;  // hexadecimal
    int num;
    const char *init;
    int32_t result;
    const char *changes;
    const char *messages;
};

std::ostream &operator<<(std::ostream &os, const list_run_case &c)
{
    return os << c.list << " entry " << c.num;
}

class CalcList : public testing::TestWithParam<list_run_case> {};

TEST_P(CalcList, ResultDataMessages)
{
    const list_run_case &c = GetParam();
    ran got = run_list(from_hex(c.list), c.num, from_hex(c.init));
    EXPECT_EQ(got.result, c.result);
    calc_case as_calc{"", c.init, 0, c.changes, ""};
    EXPECT_EQ(to_hex(got.data), to_hex(expected_block(as_calc, default_block_bytes)));
    EXPECT_EQ(got.messages, expected_messages(c.messages));
    EXPECT_TRUE(got.guard_ok);
}

// The list of "1+2,c10=7,c10*2".
constexpr const char *three =
    "0B 04 01 00 00 00 04 02 00 00 00 0A 09 05 0A 00 04 07 00 00 00 19 09 05 0A 00 04 02 00 00 00 0C 00";

INSTANTIATE_TEST_SUITE_P(Lists, CalcList, testing::Values(
    list_run_case{three, 2, "", 0, "", ""},
    list_run_case{three, -1, "", 14, "10:07", ""},
    list_run_case{three, 0, "00 00 00 00 00 00 00 00 00 00 07", 3, "", ""},
    list_run_case{three, 2, "00 00 00 00 00 00 00 00 00 00 07", 14, "", ""},
    list_run_case{three, 1, "", 7, "10:07", ""},
    // No entry runs: 0.
    list_run_case{"00", -1, "", 0, "", ""},
    list_run_case{"00", 0, "", 0, "", ""},
    list_run_case{three, 3, "", 0, "", ""},
    list_run_case{three, -2, "", 0, "", ""},
    list_run_case{"04 05 01 02 1E 03 05 01 02 00", -1, "", 1, "513:01", "11"}));

// fault fixed: a length byte from 80h up ends the list.
INSTANTIATE_TEST_SUITE_P(LengthByte, CalcList, testing::Values(
    list_run_case{"05 04 05 00 00 00 80 04 07 00 00 00 00", -1, "", 5, "", ""},
    list_run_case{"05 04 05 00 00 00 FF 04 07 00 00 00 00", 1, "", 0, "", ""}));

// An item cut by the end of its entry reads zeros and the run stops inside
// the work buffer, whatever an earlier entry left there.
INSTANTIATE_TEST_SUITE_P(CutItems, CalcList, testing::Values(
    list_run_case{"0A 04 11 22 33 44 04 55 66 77 08 01 04 00", 1, "", 0, "", ""},
    list_run_case{"0A 04 11 22 33 44 04 55 66 77 08 02 03 01 00", 1, "", 1, "", ""},
    list_run_case{"0A 04 11 22 33 44 04 55 66 77 08 01 05 00", 1, "", 0, "", ""}));

TEST(CalcList, LongestEntryFitsTheWorkBuffer)
{
    // 127 bytes: 16 long constants, 46 no-op bytes and an add.
    bytes list = {127};
    for (int k = 0; k < 16; ++k)
        list.insert(list.end(), {code_lconst, static_cast<uint8_t>(k + 1), 0, 0, 0});
    list.insert(list.end(), 46, 8);
    list.insert(list.end(), {code_add, 0});
    ASSERT_EQ(list.size(), 1u + 127u + 1u);
    EXPECT_EQ(run_list(list, 0).result, 16 + 15);
}

// --- the messages -------------------------------------------------------------

std::string sjis_to_utf8(const std::string &sjis)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = sjis;
    std::string out(4 * in.size() + 4, '\0');
    char *src = in.data();
    char *dst = out.data();
    size_t src_left = in.size();
    size_t dst_left = out.size();
    EXPECT_NE(iconv(cd, &src, &src_left, &dst, &dst_left), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

TEST(CalcMessages, AreShiftJisText)
{
    EXPECT_EQ(std::string(kop_error1), error1_sjis);
    EXPECT_EQ(std::string(kop_error2), error2_sjis);
    EXPECT_EQ(sjis_to_utf8(kop_error1), "error1 このメッセージが出たら開発担当に連絡下さい\n");
    EXPECT_EQ(sjis_to_utf8(kop_error2), "error2 このメッセージが出たら開発担当に連絡下さい\n");
    // The comparison can fail: another text does not match.
    EXPECT_NE(sjis_to_utf8(kop_error1), "error1 このメッセージが出たら開発担当に連絡して下さい\n");
}

// The default writer is the running program's standard output, as DOS
// gives it: captured here through a redirection of handle 1, in text mode,
// so each line ends in CR LF on the file.
struct CalcMessagesOnDos : MkoplibTest {};

TEST_F(CalcMessagesOnDos, GoToTheProgramsStandardOutputByDefault)
{
    std::string out;
    run([&] {
        out = capture_stdout([] {
            char block[600] = {};
            bytes code = from_hex("05 01 02 0A 0A 00");
            kop_calc(reinterpret_cast<const char *>(code.data()), block);
        });
    });
    std::string expected;
    for (char c : error1_sjis + error2_sjis) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(out, expected);
}

}  // namespace
