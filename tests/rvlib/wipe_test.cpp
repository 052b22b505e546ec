// The text-layer wipes, watched frame by frame: a vertical-sync hook keeps
// every new state of text page 1, so each test sees the cells of the
// rectangle at every phase or sweep step and the frames between them, and
// that nothing outside the rectangle (page 2 included) changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rvlib/ginit.h"
#include "rvlib/pallet.h"
#include "tests/rvlib/rvlib_fixture.h"
#include "tests/rvlib/transition_watch.h"
#include "vm/devices/text_vram.h"

namespace {

using transition_watch::capture;
using transition_watch::cells_both_pages;
using transition_watch::Screen;
using transition_watch::watch_text;

// A rectangle in text cells, 80 to a row. The tables below set it beside the pixel corners it
// comes from: the columns run from x1 / 8 to x2 / 8 - 2 and the rows from y1 / 16 to y2 / 16. So
// 64, 32, 200, 100 gives columns 8 to 23 and rows 2 to 6, written {8, 2, 16, 5}.
struct Rect {
    int col, row, cols, rows;
    // Cells from 2000 up, past the 25 rows of page 1, are never inside, so page 2 counts as
    // outside and must stay unchanged.
    bool has(int cell) const {
        int c = cell % 80, r = cell / 80;
        return cell < 2000 && c >= col && c < col + cols && r >= row && r < row + rows;
    }
};

enum class Fn { in, out };

struct WipeTest : RvlibTest {
    // The hook is a plain function that reaches the machine and its results through globals, so
    // both must be set up for this test's session before watch() runs.
    void SetUp() override {
        start();
        transition_watch::watched = &pc();
        transition_watch::states.clear();
    }

    // Runs the wipe with the screen blank (or covered first by `cover`,
    // a WipeIn at speed 0) and returns the states from the start on, the
    // first being the screen before the wipe; `frames` is the wipe's length.
    std::vector<Screen> watch(Fn fn, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dir, uint8_t colour,
                              uint8_t speed, bool cover, uint64_t *frames) {
        run([&] {
            GraphInit(0);
            ClearTextVram(0);
            if (cover) WipeIn(x1, y1, x2, y2, dir, colour, 0);
            // Something to see on page 2, which no wipe may touch.
            PutStringText(1, 0, 0, "PAGE 2");
            // Taken by hand after the page 2 text, so that the later states are compared with the
            // complete screen, and before the hook is set, so that states[0] is the screen before
            // the wipe even when the wipe ends within a frame.
            transition_watch::states.push_back(capture());
            ASSERT_EQ(SetUserFunc(watch_text, 1), 1);
            uint64_t f0 = pc().frames();
            if (fn == Fn::in) {
                WipeIn(x1, y1, x2, y2, dir, colour, speed);
            } else {
                WipeOut(x1, y1, x2, y2, dir, colour, speed);
            }
            *frames = pc().frames() - f0;
            ResetUserFunc(watch_text);
            // The hook looks only at vertical syncs, so this direct call keeps a final state
            // written since the last one. It adds nothing when that state is already kept, so the
            // exact counts in the tests still hold.
            watch_text();
            GraphPurge();
        });
        return transition_watch::states;
    }
};

// Every cell outside the rectangle is as it was at the start.
void expect_outside_unchanged(const Screen &start, const Screen &s, const Rect &r) {
    // ASSERT leaves only this function, at the first differing cell: one stray write gives one
    // message, and the calling test goes on.
    for (int cell = 0; cell < cells_both_pages; ++cell) {
        if (r.has(cell)) continue;
        ASSERT_EQ(s.code[std::size_t(cell)], start.code[std::size_t(cell)]) << "cell " << cell;
        ASSERT_EQ(s.attr[std::size_t(cell)], start.attr[std::size_t(cell)]) << "cell " << cell;
    }
}

// --- directions 0-3: every cell at once -----------------------------------------

struct AllCase {
    const char *name;
    Fn fn;
    int16_t x1, y1, x2, y2, dir;
    uint8_t colour, speed;
    Rect rect;
    // The character code that fills the whole rectangle after each of the eight writes, in order;
    // the attribute stays the same through all of them.
    std::vector<uint8_t> phases;
    uint8_t attr;
};

// The attribute is colour << 5 | 01h, plus the reverse bit 04h in directions 0 and 2. Only three
// bits of the colour survive: 9 << 5 cut to a byte is 20h, and with 05h it gives 25h. Reversed, a
// 20h cell shows as all colour, which is why an in wipe ends at 20h in direction 0 but at 87h in
// direction 1; an out wipe ends at the other code of the two.
const AllCase all_cases[] = {
    {"in_1_full_screen", Fn::in, 0, 0, 639, 399, 1, 7, 80, {0, 0, 78, 25},
     {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}, 0xE1},
    {"in_0_full_screen", Fn::in, 0, 0, 639, 399, 0, 7, 80, {0, 0, 78, 25},
     {0x86, 0x85, 0x84, 0x83, 0x82, 0x81, 0x80, 0x20}, 0xE5},
    {"in_2_colour_9_is_1", Fn::in, 0, 0, 639, 399, 2, 9, 16, {0, 0, 78, 25},
     {0x8E, 0x8D, 0x8C, 0x8B, 0x8A, 0x89, 0x88, 0x20}, 0x25},
    {"in_3_from_column_8_row_2", Fn::in, 64, 32, 200, 100, 3, 2, 8, {8, 2, 16, 5},
     {0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x87}, 0x41},
    {"out_0", Fn::out, 80, 48, 399, 300, 0, 4, 24, {10, 3, 38, 16},
     {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87}, 0x85},
    {"out_1", Fn::out, 80, 48, 399, 300, 1, 4, 24, {10, 3, 38, 16},
     {0x86, 0x85, 0x84, 0x83, 0x82, 0x81, 0x80, 0x20}, 0x81},
    {"out_2", Fn::out, 0, 0, 23, 15, 2, 6, 64, {0, 0, 1, 1},
     {0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x87}, 0xC5},
    {"out_3", Fn::out, 0, 384, 639, 399, 3, 5, 8, {0, 24, 78, 1},
     {0x8E, 0x8D, 0x8C, 0x8B, 0x8A, 0x89, 0x88, 0x20}, 0xA1},
};

struct AllAtOnce : WipeTest, ::testing::WithParamInterface<AllCase> {};

TEST_P(AllAtOnce, EightPhasesSpeedOver8FramesApart) {
    const AllCase &c = GetParam();
    uint64_t frames = 0;
    std::vector<Screen> states = watch(c.fn, c.x1, c.y1, c.x2, c.y2, c.dir, c.colour, c.speed, c.fn == Fn::out, &frames);
    // Speed 80 waits 10 frames for each phase, 80 in all. The total holds eight waits, one more
    // than the gaps between the phases.
    const uint64_t wait = c.speed >> 3;
    EXPECT_EQ(frames, 8 * wait);
    // The count relies on each phase differing from the one before it, since the hook drops a
    // state equal to the last one kept.
    ASSERT_EQ(states.size(), 9u) << "the start and eight phases";
    for (std::size_t p = 0; p < 8; ++p) {
        const Screen &s = states[p + 1];
        for (int cell = 0; cell < 2000; ++cell) {
            if (!c.rect.has(cell)) continue;
            ASSERT_EQ(s.code[std::size_t(cell)], c.phases[p]) << "phase " << p << " cell " << cell;
            ASSERT_EQ(s.attr[std::size_t(cell)], c.attr) << "phase " << p << " cell " << cell;
        }
        expect_outside_unchanged(states[0], s, c.rect);
        // The first phase has no gap to check: states[0] carries the frame of the copy made by
        // hand, not that of a phase.
        if (p > 0) {
            EXPECT_EQ(s.frame - states[p].frame, wait) << "phase " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AllAtOnce, ::testing::ValuesIn(all_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// 7 >> 3 is 0, so the phases follow each other without a wait and the hook may catch some of them
// or none. Hence at least two states, of which only the last is certain: 87h with attribute 3 << 5
// | 01h = 61h.
TEST_F(WipeTest, BelowSpeed8AllPhasesWithoutWaiting) {
    uint64_t frames = 0;
    std::vector<Screen> states = watch(Fn::in, 0, 0, 639, 399, 1, 3, 7, false, &frames);
    EXPECT_LE(frames, 1u);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.back().code[0], 0x87);
    EXPECT_EQ(states.back().attr[0], 0x61);
}

// --- directions 4-7: a sweeping edge --------------------------------------------

struct SweepCase {
    const char *name;
    Fn fn;
    int16_t x1, y1, x2, y2, dir;
    uint8_t speed;
    Rect rect;
    bool by_cols;
    std::vector<int> order;   // rows or columns, in the order they change
    // Frames for each line: speed divided by the number of lines, rounded down, but at least 1.
    // Speed 255 over 22 columns gives 11 and 50 over 25 rows gives 2, while 30 over 78 columns
    // gives 0, raised to 1.
    uint64_t wait;
    uint8_t chr;              // each swept line's final character
};

// Both ends are included: up(1, 5) is the five rows 1 to 5, and down(5, 1) the same rows
// backwards.
std::vector<int> up(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}
std::vector<int> down(int from, int to) {
    std::vector<int> v;
    for (int i = from; i >= to; --i) v.push_back(i);
    return v;
}

// An out wipe sweeps against the in wipe of the same direction and leaves the other character:
// in_4 goes down rows 1 to 5 leaving 20h, out_4 goes back up from 5 to 1 leaving 87h.
const SweepCase sweep_cases[] = {
    {"in_5_rows_up_2_frames", Fn::in, 0, 0, 639, 399, 5, 50, {0, 0, 78, 25}, false, down(24, 0), 2, 0x87},
    {"in_6_columns_leftwards_1_frame", Fn::in, 0, 0, 639, 399, 6, 30, {0, 0, 78, 25}, true, down(77, 0), 1, 0x20},
    {"in_4_rows_down", Fn::in, 16, 16, 200, 95, 4, 20, {2, 1, 22, 5}, false, up(1, 5), 4, 0x20},
    {"in_7_columns_rightwards", Fn::in, 16, 16, 200, 95, 7, 44, {2, 1, 22, 5}, true, up(2, 23), 2, 0x87},
    {"out_4_rows_up", Fn::out, 16, 16, 200, 95, 4, 20, {2, 1, 22, 5}, false, down(5, 1), 4, 0x87},
    {"out_5_rows_down", Fn::out, 16, 16, 200, 95, 5, 5, {2, 1, 22, 5}, false, up(1, 5), 1, 0x20},
    {"out_6_columns_rightwards", Fn::out, 16, 16, 200, 95, 6, 255, {2, 1, 22, 5}, true, up(2, 23), 11, 0x87},
    {"out_7_columns_leftwards", Fn::out, 16, 16, 200, 95, 7, 21, {2, 1, 22, 5}, true, down(23, 2), 1, 0x20},
};

struct Sweeps : WipeTest, ::testing::WithParamInterface<SweepCase> {};

TEST_P(Sweeps, OneLineAtATimeInOrder) {
    const SweepCase &c = GetParam();
    uint64_t frames = 0;
    const uint8_t colour = 5;
    std::vector<Screen> states = watch(c.fn, c.x1, c.y1, c.x2, c.y2, c.dir, colour, c.speed, c.fn == Fn::out, &frames);
    // One state for each line and one for the start. Two lines written within the same frame would
    // merge into one state and fail here.
    ASSERT_EQ(states.size(), c.order.size() + 1);
    EXPECT_EQ(frames, c.order.size() * c.wait);
    // With colour 5 the attribute is A5h in directions 4 and 6, which draw reversed, and A1h in 5
    // and 7.
    const uint8_t reverse = (c.dir == 4 || c.dir == 6) ? 0x04 : 0x00;
    const uint8_t attr = uint8_t((colour << 5) | 0x01 | reverse);
    for (std::size_t i = 0; i < c.order.size(); ++i) {
        const Screen &before = states[i], &after = states[i + 1];
        // Exactly the i-th line changed, straight to its final state.
        Rect line = c.by_cols ? Rect{c.order[i], c.rect.row, 1, c.rect.rows} : Rect{c.rect.col, c.order[i], c.rect.cols, 1};
        // The comparison is with the state just before and the rectangle is this step's line
        // alone, so a line of the wipe that changes too early or a second time fails too.
        expect_outside_unchanged(before, after, line);
        for (int cell = 0; cell < 2000; ++cell) {
            if (!line.has(cell)) continue;
            ASSERT_EQ(after.code[std::size_t(cell)], c.chr) << "step " << i << " cell " << cell;
            ASSERT_EQ(after.attr[std::size_t(cell)], attr) << "step " << i << " cell " << cell;
        }
        if (i > 0) {
            EXPECT_EQ(after.frame - before.frame, c.wait) << "step " << i;
        }
    }
    expect_outside_unchanged(states[0], states.back(), c.rect);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sweeps, ::testing::ValuesIn(sweep_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- what does nothing, and what is clipped ---------------------------------------

struct NothingCase {
    const char *name;
    int16_t x1, y1, x2, y2, dir;
};

// Three kinds of call that must return at once: a direction outside 0 to 7, a last line that comes
// before the first, and a start past the screen. An x1 of 700 is column 87, beyond 79, and a y1 of
// 400 is row 25, beyond 24.
const NothingCase nothing_cases[] = {
    {"direction_8", 0, 0, 639, 399, 8},
    {"direction_minus_1", 0, 0, 639, 399, -1},
    {"direction_32767", 0, 0, 639, 399, 32767},
    {"no_columns", 8, 0, 23, 399, 1},      // columns 1 to 0
    {"no_columns_sweep", 8, 0, 23, 399, 6},
    {"no_rows", 0, 200, 639, 100, 5},      // rows 12 to 6
    {"right_of_the_screen", 700, 0, 900, 399, 1},
    {"below_the_screen", 0, 400, 639, 600, 4},
};

struct WipeDoesNothing : WipeTest, ::testing::WithParamInterface<NothingCase> {};

TEST_P(WipeDoesNothing, NoCellNoFrame) {
    const NothingCase &c = GetParam();
    for (Fn fn : {Fn::in, Fn::out}) {
        // Each function gets a fresh machine. The states must be emptied because watch() only
        // appends, and the watched pointer must be set again after start() because it pointed into
        // the session destroyed here.
        transition_watch::states.clear();
        session.reset();
        start();
        transition_watch::watched = &pc();
        uint64_t frames = 0;
        std::vector<Screen> states = watch(fn, c.x1, c.y1, c.x2, c.y2, c.dir, 7, 200, false, &frames);
        EXPECT_EQ(states.size(), 1u) << "a cell changed";
        EXPECT_EQ(frames, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WipeDoesNothing, ::testing::ValuesIn(nothing_cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct ClipCase {
    const char *name;
    int16_t x1, y1, x2, y2, dir;
    Rect rect;
};

// The limit applies after the last column is worked out: an x2 of 2000 gives 2000 / 8 - 2 = 248,
// cut to 79, so all 80 columns change, whereas 639 stops at column 77 and 647 at 78. Negative
// corners start at column 0 and row 0.
const ClipCase clip_cases[] = {
    {"all_around", -100, -50, 2000, 1000, 1, {0, 0, 80, 25}},
    {"all_around_sweep_rows", -100, -50, 2000, 1000, 4, {0, 0, 80, 25}},
    {"all_around_sweep_columns", -32768, -32768, 32767, 32767, 7, {0, 0, 80, 25}},
    {"last_column_78_stays", 0, 0, 647, 399, 3, {0, 0, 79, 25}},
    {"below", 0, 352, 639, 500, 1, {0, 22, 78, 3}},
};

struct WipeClipped : WipeTest, ::testing::WithParamInterface<ClipCase> {};

TEST_P(WipeClipped, NothingOutsideTheScreen) {
    const ClipCase &c = GetParam();
    uint64_t frames = 0;
    std::vector<Screen> states = watch(Fn::in, c.x1, c.y1, c.x2, c.y2, c.dir, 2, 0, false, &frames);
    const Screen &end = states.back();
    expect_outside_unchanged(states[0], end, c.rect);
    for (int cell = 0; cell < 2000; ++cell) {
        if (!c.rect.has(cell)) continue;
        // Only the colour bits are compared, because the character and the reverse bit depend on
        // the direction.
        ASSERT_EQ(end.attr[std::size_t(cell)] >> 5, 2) << "cell " << cell;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WipeClipped, ::testing::ValuesIn(clip_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WipeTest, OutUndoesInInEveryDirection) {
    run([&] {
        GraphInit(0);
        ClearTextVram(0);
        for (int16_t dir = 0; dir < 8; ++dir) {
            WipeIn(40, 40, 300, 200, dir, 3, 0);
            // Row 5, column 10 lies well inside the rectangle, which covers columns 5 to 35 and
            // rows 2 to 12.
            uint16_t covered = pc().text().code(5 * 80 + 10);
            WipeOut(40, 40, 300, 200, dir, 3, 0);
            uint16_t uncovered = pc().text().code(5 * 80 + 10);
            // Read after the out wipe but used for both checks, which relies on the two wipes of a
            // direction sharing the same reverse bit.
            const bool reverse = (pc().text().attr(5 * 80 + 10) & 0x04) != 0;
            // Covered: all colour; uncovered: none, whichever the video.
            EXPECT_EQ(covered, reverse ? 0x20 : 0x87) << "direction " << dir;
            EXPECT_EQ(uncovered, reverse ? 0x87 : 0x20) << "direction " << dir;
        }
        GraphPurge();
    });
}

}  // namespace
