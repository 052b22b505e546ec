// The console sequences, byte for byte as the standard output stream writes
// them (text mode: a line feed goes out as CR LF).
#include <gtest/gtest.h>

#include <functional>

#include "mkoplib/console.h"
#include "tests/mkoplib/mkoplib_fixture.h"

namespace {

// Checks console calls at two levels. Each table row holds a call and the exact bytes it must
// write, which the parameterized test compares with captured standard output. The last test
// captures nothing and reads the session's screen text instead, so it sees the effect of the
// bytes.
struct SequenceCase {
    const char *name;
    std::function<void()> call;
    std::string bytes;
};

// Positions go in zero-based, column first, and come out one-based, row first: crt_locate(9, 4)
// gives 5;10. A move sends its vertical part first and skips a zero part, so (3, -2) gives 2A,
// then 3C.
const SequenceCase sequence_cases[] = {
    {"color_31", [] { crt_color(31); }, "\x1b[31m"},
    {"color_0", [] { crt_color(0); }, "\x1b[0m"},
    {"cusor_on", [] { crt_cusor(1); }, "\x1b[>5l"},
    {"cusor_minus_1_is_on", [] { crt_cusor(-1); }, "\x1b[>5l"},
    {"cusor_off", [] { crt_cusor(0); }, "\x1b[>5h"},
    {"func_on", [] { crt_func(2); }, "\x1b[>1l"},
    {"func_off", [] { crt_func(0); }, "\x1b[>1h"},
    {"cls_is_a_line", [] { crt_cls(); }, "\x1b[2J\r\n"},
    {"locate_0_0", [] { crt_locate(0, 0); }, "\x1b[1;1H"},
    {"locate_row_first", [] { crt_locate(9, 4); }, "\x1b[5;10H"},
    {"save", [] { crt_save(); }, "\x1b[s"},
    {"load", [] { crt_load(); }, "\x1b[u"},
    {"move_up_then_right", [] { crt_move(3, -2); }, "\x1b[2A\x1b[3C"},
    {"move_down_then_left", [] { crt_move(-4, 5); }, "\x1b[5B\x1b[4D"},
    {"move_x_only", [] { crt_move(7, 0); }, "\x1b[7C"},
    {"move_nothing", [] { crt_move(0, 0); }, ""},
    {"curback_3", [] { crt_curback(3); }, "\b \b\b \b\b \b"},
    {"curback_0", [] { crt_curback(0); }, ""},
    {"curback_negative", [] { crt_curback(-2); }, ""},
};

struct Sequences : MkoplibTest, ::testing::WithParamInterface<SequenceCase> {};

TEST_P(Sequences, ByteForByte) {
    const SequenceCase &c = GetParam();
    std::string got;
    run([&] { got = capture_stdout(c.call); });
    EXPECT_EQ(got, c.bytes);
}

// GoogleTest needs these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Console, Sequences, ::testing::ValuesIn(sequence_cases),
                         [](const auto &info) { return std::string(info.param.name); });

using ConsoleScreen = MkoplibTest;

TEST_F(ConsoleScreen, ClsLeavesTheCursorOnTheSecondLine) {
    start();
    run([] {
        crt::fputs("before", crt::stdout);
        crt_cls();
        crt::fputs("after", crt::stdout);
        crt::fflush(crt::stdout);
    });
    std::string screen = session->screen_text();
    EXPECT_EQ(screen.find("before"), std::string::npos);
    // rfind from position 0 matches only at the very start, so the first row must be empty: the
    // line feed after the clear moved the cursor down.
    EXPECT_EQ(screen.rfind("\nafter", 0), 0u) << screen;
}

}  // namespace
