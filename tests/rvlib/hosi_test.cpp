// The star fades: the hook's timing in frames and palette steps, the stars
// (even columns, no overlaps, only on free places, filled only from outline
// stars in the first half), the cleared rectangle, the freed hook slot, the
// untouched resident block, and the calls that must do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "rvlib/ginit.h"
#include "rvlib/pallet.h"
#include "tests/rvlib/pallet_trace.h"
#include "tests/rvlib/rvlib_fixture.h"
#include "vm/devices/palette.h"
#include "tests/rvlib/transition_watch.h"
#include "vm/devices/text_vram.h"

namespace {

using transition_watch::capture;
using transition_watch::cells_both_pages;
using transition_watch::Record;
using transition_watch::Screen;
using transition_watch::source_record;
using transition_watch::watch_text;

// Each right half is its left half plus 0x80 (0x7901 and 0x7981), so a star on the screen is a
// pair of neighbouring cells whose codes must belong together.
constexpr uint16_t outline_l = 0x7901, outline_r = 0x7981, filled_l = 0x7A01, filled_r = 0x7A81;

// Marks the test puts on the screen: their cells must never change (those
// at odd columns inside the rectangle forbid a star to their left).
struct Mark {
    int col, row;
};

// What one fade leaves behind, copied out inside run() before GraphPurge so that the tests can
// compare it afterwards. The two colour records hold three bytes for each of the sixteen colours,
// in the order green, red, blue.
struct Outcome {
    uint64_t frames = 0;
    std::vector<Screen> states;   // the first: just before the call
    std::vector<PalletWrite> writes;
    std::array<uint8_t, 80> block_before{}, block_after{};
    Record registers_after{};
    Record spal_after{};
    int free_slots_after = 0;
    // Starts at a value the checks do not expect, so a run that stops before the copy fails the
    // comparison with 0.
    uint8_t flip_after = 0xFF;
};

enum class Bw { black, white };

struct HosiTest : RvlibTest {
    void SetUp() override {
        start();
        // The pointer belongs to the session that start() made, so a test that starts a second
        // session has to set it again.
        transition_watch::watched = &pc();
        // The list is shared by all tests of the process; states left from an earlier one would
        // shift the first state away from index 0.
        transition_watch::states.clear();
    }

    // Sets up palette, marks and page 2, then measures one fade between two captures of the
    // screen. The trace is on just around the call, so the palette writes of the set-up are not
    // counted. With watch off no hook but the fade's own is installed by this function and states
    // holds two entries, the one before and the one after.
    Outcome fade(Bw bw, int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t time,
                 const std::vector<Mark> &marks = {}, bool watch = true) {
        Outcome o;
        const Record source = source_record();
        run([&] {
            GraphInit(0);
            SetPalletAll(source.data());
            // A level other than the source's own values: the tests expect steps counted from the
            // source record as it stands and the level byte still 70 afterwards.
            PalletControl(70);
            ClearTextVram(0);
            // A cell is a 16-bit word, so column 3 of row 2 lies at offset (2 * 80 + 3) * 2 = 326.
            for (const Mark &m : marks) cpu::pokew(0xA000, uint16_t((m.row * 80 + m.col) * 2), 'X');
            PutStringText(1, 0, 0, "PAGE 2");
            cpu::far_ptr p = ResidentPalletAddress();
            cpu::read_far(p.seg, p.off, o.block_before.data(), 80);
            // Period 1 lets the watcher look at the screen at each hook call. It holds one of the
            // three hook slots while the fade runs and needs another.
            if (watch) {
                ASSERT_EQ(SetUserFunc(watch_text, 1), 1);
            }
            transition_watch::states.push_back(capture());
            machine().clear_trace();
            machine().set_trace(true);
            uint64_t f0 = pc().frames();
            if (bw == Bw::black) {
                HosiBlackOut(x1, y1, x2, y2, time);
            } else {
                HosiWhiteOut(x1, y1, x2, y2, time);
            }
            o.frames = pc().frames() - f0;
            machine().set_trace(false);
            // The watcher must give its slot back before the free slots are counted below, or the
            // count would be one short of 3.
            if (watch) ResetUserFunc(watch_text);
            transition_watch::states.push_back(capture());
            cpu::read_far(p.seg, p.off, o.block_after.data(), 80);
            std::memcpy(o.spal_after.data(), spal, 48);
            o.flip_after = flip;
            for (int n = 0; n < 16; ++n) {
                o.registers_after[std::size_t(n * 3)] = pc().palette().entry(n).g;
                o.registers_after[std::size_t(n * 3 + 1)] = pc().palette().entry(n).r;
                o.registers_after[std::size_t(n * 3 + 2)] = pc().palette().entry(n).b;
            }
            while (SetUserFunc(watch_text, 1) == 1) ++o.free_slots_after;
            // The count above was made by filling the table with the same function, so one release
            // is due for each registration.
            for (int i = 0; i < o.free_slots_after; ++i) ResetUserFunc(watch_text);
            GraphPurge();
        });
        o.writes = pallet_writes(machine().trace());
        o.states = transition_watch::states;
        return o;
    }
};

// --- timing in frames and palette steps ---------------------------------------

struct TimeCase {
    Bw bw;
    uint8_t time;
};

// Times 0 and 3 are too short for a palette step, 4 gives the first one, and 60 and 61 both give
// fifteen steps but differ in length: 183 and 186 frames.
const TimeCase time_cases[] = {{Bw::black, 0}, {Bw::white, 3}, {Bw::black, 4}, {Bw::white, 20},
                               {Bw::black, 20}, {Bw::black, 60}, {Bw::white, 61}};

struct HosiTiming : HosiTest, ::testing::WithParamInterface<TimeCase> {};

// Checks the sixteen writes of a step against the source record, not against the step before, so
// an error cannot carry over unseen from one step to the next.
TEST_P(HosiTiming, StepsEveryTwelveFramesEndAfterTimePlusOneCalls) {
    const TimeCase &c = GetParam();
    Outcome o = fade(c.bw, 0, 0, 639, 399, c.time, {}, false);
    // The hook runs every third frame and the fade lasts one call more than its time: time 20
    // takes 3 * 21 = 63 frames, time 0 still takes 3.
    EXPECT_EQ(o.frames, 3u * (c.time + 1u));
    const int steps = c.time / 4;
    // An ASSERT, because the loop below indexes the writes by step and register and would run past
    // the end of a shorter list.
    ASSERT_EQ(o.writes.size(), std::size_t(16 * steps));
    const Record source = source_record();
    for (int i = 1; i <= steps; ++i) {
        int frames = 0;
        for (int n = 0; n < 16; ++n) {
            const PalletWrite &w = o.writes[std::size_t((i - 1) * 16 + n)];
            // The gaps before the sixteen writes are added up, so the sum is the distance from the
            // end of the previous step, or from the start of the trace for the first.
            frames += w.frames_before;
            ASSERT_EQ(w.num, n);
            const uint8_t got[3] = {w.g, w.r, w.b};
            for (int k = 0; k < 3; ++k) {
                int s = source[std::size_t(n * 3 + k)];
                // Components stop at the ends of their range: after five steps a 3 fades to 0 in
                // black and a 13 to 15 in white.
                int want = c.bw == Bw::black ? std::max(s - i, 0) : std::min(s + i, 15);
                EXPECT_EQ(got[k], want) << "step " << i << " register " << n;
            }
        }
        // Every fourth call of a period-3 hook: 12 frames from the start and apart.
        EXPECT_EQ(frames, 12) << "step " << i;
    }
    // The registers show the last step; the block keeps what it had, level included.
    for (int n = 0; n < 48; ++n) {
        int s = source[std::size_t(n)];
        int want = c.bw == Bw::black ? std::max(s - steps, 0) : std::min(s + steps, 15);
        // Without a step the fade writes no register, so they still show what the set-up left
        // there; spal has to hold the source record even then.
        if (steps > 0) {
            EXPECT_EQ(o.registers_after[std::size_t(n)], want) << n;
        }
        EXPECT_EQ(o.spal_after[std::size_t(n)], want) << n;
    }
    EXPECT_EQ(o.block_after, o.block_before);
    EXPECT_EQ(o.block_after[0x0A], 70);
    EXPECT_EQ(o.free_slots_after, 3) << "the hook's slot is free again";
    EXPECT_EQ(o.flip_after, 0);
}

INSTANTIATE_TEST_SUITE_P(Times, HosiTiming, ::testing::ValuesIn(time_cases));

// Sixty calls are 60 / 4 = 15 steps, enough to bring the highest component, 15, down to 0. Twenty
// calls are 5 steps and leave 15 - 5 = 10.
TEST_F(HosiTest, SixtyCallsReachBlackAndTwentyLeaveTen) {
    Outcome sixty = fade(Bw::black, 0, 0, 639, 399, 60, {}, false);
    EXPECT_EQ(sixty.frames, 183u);
    for (uint8_t v : sixty.registers_after) EXPECT_EQ(v, 0);
    // Register 0's red is 15 in the source record.
    session.reset();
    // The second fade gets a machine of its own, so nothing of the first can count towards its
    // result.
    start();
    transition_watch::watched = &pc();
    Outcome twenty = fade(Bw::black, 0, 0, 639, 399, 20, {}, false);
    EXPECT_EQ(twenty.registers_after[1], 10);
}

// --- the stars ------------------------------------------------------------------

struct StarCase {
    const char *name;
    Bw bw;
    int16_t x1, y1, x2, y2;
    uint8_t time;
    int col, row, w, h;   // stars in columns col + 1 to col + w, cleared col to col + w
};

// The cell rectangles follow from x / 8 and y / 16. For white_box the columns are 64 / 8 = 8 and
// 300 / 8 = 37, so w is 37 - 8 - 1 = 28, and the rows 2 to 12 make h 11. The clipped case reaches
// one column further than the full screen: it clears up to column 79, the other up to 78.
const StarCase star_cases[] = {
    {"black_full_screen", Bw::black, 0, 0, 639, 399, 8, 0, 0, 78, 25},
    {"white_box", Bw::white, 64, 32, 300, 200, 20, 8, 2, 28, 11},
    {"black_odd_start", Bw::black, 24, 16, 160, 80, 12, 3, 1, 16, 5},
    {"white_narrowest", Bw::white, 40, 100, 79, 120, 8, 5, 6, 3, 2},
    {"black_time_0", Bw::black, 0, 0, 639, 399, 0, 0, 0, 78, 25},
    {"black_clipped", Bw::black, -80, -40, 2000, 1000, 8, 0, 0, 79, 25},
};

struct HosiStars : HosiTest, ::testing::WithParamInterface<StarCase> {};

// Compares each state taken during the fade with the screen before the call: a changed cell has to
// be half of a well-formed star in an allowed place. The last state is judged separately, since
// the rectangle has been cleared by then.
TEST_P(HosiStars, EvenColumnsNoOverlapsFreePlacesThenCleared) {
    const StarCase &c = GetParam();
    // Marks at odd columns inside the rectangle keep a star off their left,
    // marks just outside it must survive the clearing.
    std::vector<Mark> marks;
    // Marks go on every second row and shift by two columns from one marked row to the next. In
    // white_box, row 2 gets (9 | 1) + 2 = 11 and row 4 gets 9.
    for (int row = c.row; row < c.row + c.h; row += 2) marks.push_back({((c.col + 1) | 1) + ((row / 2) % 2) * 2, row});
    // The column just right of the cleared ones and the row just below them, where the screen has
    // such a place; the full screen has the column, 79, but no row 25.
    if (c.col + c.w + 1 < 80) marks.push_back({c.col + c.w + 1, c.row});
    if (c.row + c.h < 25) marks.push_back({c.col, c.row + c.h});
    auto is_mark = [&](int col, int row) {
        return std::any_of(marks.begin(), marks.end(), [&](const Mark &m) { return m.col == col && m.row == row; });
    };
    Outcome o = fade(c.bw, c.x1, c.y1, c.x2, c.y2, c.time, marks);
    const uint16_t star_attr = c.bw == Bw::black ? 0x01 : 0xE1;
    ASSERT_GE(o.states.size(), 2u);
    const Screen &start = o.states.front();

    int stars_seen = 0, filled_seen = 0;
    std::vector<uint16_t> prev = start.code;
    // Every state while the fade ran (the last is after the clearing).
    for (std::size_t i = 1; i + 1 < o.states.size(); ++i) {
        const Screen &s = o.states[i];
        for (int cell = 0; cell < cells_both_pages; ++cell) {
            const int col = cell % 80, row = cell / 80;
            const uint16_t code = s.code[std::size_t(cell)];
            // The first 2000 cells are page 1. Column c.col itself is cleared at the end but may
            // not hold a star, hence the strict comparison.
            const bool inside = cell < 2000 && row >= c.row && row < c.row + c.h && col > c.col && col <= c.col + c.w;
            if (code == start.code[std::size_t(cell)] && s.attr[std::size_t(cell)] == start.attr[std::size_t(cell)]) continue;
            ASSERT_TRUE(inside) << "cell " << col << "," << row << " outside the stars' columns changed";
            ASSERT_FALSE(is_mark(col, row)) << "a mark was overwritten at " << col << "," << row;
            ASSERT_EQ(s.attr[std::size_t(cell)], star_attr);
            if (code == outline_l || code == filled_l) {
                ASSERT_EQ(col % 2, 0) << "a star at an odd column";
                // The column was just found even, so it is 78 at most and the next cell is still
                // in the same row.
                const uint16_t right = s.code[std::size_t(cell + 1)];
                ASSERT_EQ(right, code == outline_l ? outline_r : filled_r) << "a broken or overlapped star";
                // A star is counted again in each state that shows it, so the totals below can
                // only be compared with zero.
                ++stars_seen;
                if (code == filled_l) ++filled_seen;
                // A filled star was an outline star or nothing before, never the reverse.
                if (prev[std::size_t(cell)] == filled_l) {
                    EXPECT_EQ(code, filled_l);
                }
            } else {
                ASSERT_TRUE(code == outline_r || code == filled_r) << "cell " << col << "," << row << " holds " << code;
                ASSERT_EQ(col % 2, 1);
            }
        }
        // After the loop this is the last screen before the clearing, which tells the check of the
        // attributes where stars stood.
        prev = s.code;
    }
    // Without this a fade that draws nothing would pass all the checks above.
    EXPECT_GT(stars_seen, 0);
    if (c.time == 0) {
        EXPECT_EQ(filled_seen, 0) << "no outline star becomes filled in a fade of time 0";
    } else {
        EXPECT_GT(filled_seen, 0);
    }

    // After the call: the rectangle's characters are spaces, the marks
    // outside it and page 2 are as they were, the star cells keep the
    // star attribute.
    const Screen &end = o.states.back();
    for (int cell = 0; cell < cells_both_pages; ++cell) {
        const int col = cell % 80, row = cell / 80;
        const bool cleared = cell < 2000 && row >= c.row && row < c.row + c.h && col >= c.col && col <= c.col + c.w;
        if (cleared) {
            ASSERT_EQ(end.code[std::size_t(cell)], 0x20) << col << "," << row;
            if (prev[std::size_t(cell)] != start.code[std::size_t(cell)]) {
                ASSERT_EQ(end.attr[std::size_t(cell)], star_attr);
            }
        } else {
            ASSERT_EQ(end.code[std::size_t(cell)], start.code[std::size_t(cell)]) << col << "," << row;
            ASSERT_EQ(end.attr[std::size_t(cell)], start.attr[std::size_t(cell)]) << col << "," << row;
        }
    }
    EXPECT_EQ(o.free_slots_after, 3) << "the hook's slot is free again";
    EXPECT_EQ(o.block_after, o.block_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, HosiStars, ::testing::ValuesIn(star_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Stars that are filled stay filled, so an equal count at the half and just before the clearing
// means that no further one was added.
TEST_F(HosiTest, FilledStarsOnlyInTheFirstHalf) {
    // Time 20: the hook's count is above 10 until call 10 (frame 30); the
    // last placements with it above 10 follow the step at call 8 (frames 24-26).
    Outcome o = fade(Bw::white, 0, 0, 639, 399, 20);
    auto filled = [](const Screen &s) { return std::count(s.code.begin(), s.code.begin() + 2000, filled_l); };
    const uint64_t f0 = o.states.front().frame;
    // Stays at -1, and fails the check below, if no state falls into the first 30 frames.
    long at_half = -1, before_clearing = 0;
    for (std::size_t i = 1; i + 1 < o.states.size(); ++i) {
        if (o.states[i].frame - f0 <= 30) at_half = filled(o.states[i]);
        before_clearing = filled(o.states[i]);
    }
    EXPECT_GT(at_half, 0);
    EXPECT_EQ(before_clearing, at_half);
}

// --- calls that do nothing ------------------------------------------------------------

void hook_1() {}
// Three separate functions, so that each slot can be taken and released under its own address.
void hook_2() {}
void hook_3() {}

struct NothingCase {
    const char *name;
    int16_t x1, y1, x2, y2;
    bool full_table;
};

// The odd case shows that columns are counted after the division: 13 to 39 spans 26 dots, but 39 /
// 8 - 13 / 8 is 4 - 1 = 3, still too narrow.
const NothingCase nothing_cases[] = {
    {"full_hook_table", 0, 0, 639, 399, true},
    {"three_columns", 0, 0, 31, 399, false},    // x2/8 - x1/8 = 3
    {"three_columns_odd", 13, 0, 39, 399, false},
    {"no_rows", 0, 300, 639, 200, false},
    {"right_of_the_screen", 640, 0, 900, 399, false},
    {"below_the_screen", 0, 400, 639, 700, false},
};

struct HosiDoesNothing : HosiTest, ::testing::WithParamInterface<NothingCase> {};

// Calls both fades in a row under one trace; neither may spend a frame, write a colour, change a
// character or alter the variables set beforehand.
TEST_P(HosiDoesNothing, ReturnsAtOnceChangingNothing) {
    const NothingCase &c = GetParam();
    Record marker{};
    for (std::size_t i = 0; i < 48; ++i) marker[i] = uint8_t(i % 13);
    bool again_free = false;
    uint64_t frames = 0;
    std::vector<uint16_t> code_before, code_after;
    run([&] {
        GraphInit(0);
        ClearTextVram(0);
        std::memcpy(spal, marker.data(), 48);
        // Values the calls would not store for a time of 60, so a change made before they turn
        // back is seen.
        sTimeOut = 7;
        sHosiTime = 9;
        if (c.full_table) {
            ASSERT_EQ(SetUserFunc(hook_1, 100), 1);
            ASSERT_EQ(SetUserFunc(hook_2, 100), 1);
            ASSERT_EQ(SetUserFunc(hook_3, 100), 1);
        }
        for (int cell = 0; cell < cells_both_pages; ++cell) code_before.push_back(pc().text().code(cell));
        machine().clear_trace();
        machine().set_trace(true);
        uint64_t f0 = pc().frames();
        HosiBlackOut(c.x1, c.y1, c.x2, c.y2, 60);
        HosiWhiteOut(c.x1, c.y1, c.x2, c.y2, 60);
        frames = pc().frames() - f0;
        machine().set_trace(false);
        for (int cell = 0; cell < cells_both_pages; ++cell) code_after.push_back(pc().text().code(cell));
        if (c.full_table) {
            // The three hooks are still there and nothing else was taken.
            EXPECT_EQ(ResetUserFunc(HosiStep), 0);
            ResetUserFunc(hook_1);
            ResetUserFunc(hook_2);
            ResetUserFunc(hook_3);
        }
        // All three slots must be free once the test's own hooks are gone, which shows that the
        // refused calls kept none.
        again_free = SetUserFunc(hook_1, 1) == 1 && SetUserFunc(hook_2, 1) == 1 && SetUserFunc(hook_3, 1) == 1;
        ResetUserFunc(hook_1);
        ResetUserFunc(hook_2);
        ResetUserFunc(hook_3);
        EXPECT_EQ(std::memcmp(spal, marker.data(), 48), 0) << "spal changed";
        EXPECT_EQ(sTimeOut, 7);
        EXPECT_EQ(sHosiTime, 9);
        GraphPurge();
    });
    EXPECT_EQ(frames, 0u);
    EXPECT_TRUE(pallet_writes(machine().trace()).empty());
    EXPECT_EQ(code_after, code_before);
    EXPECT_TRUE(again_free);
}

INSTANTIATE_TEST_SUITE_P(Cases, HosiDoesNothing, ::testing::ValuesIn(nothing_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HosiTest, WithoutABlockTheFadeStartsFromWhatSpalHolds) {
    Record marker{};
    for (std::size_t i = 0; i < 48; ++i) marker[i] = uint8_t(i % 16);
    // A component above 15 (a block never set) is not raised past it: it stays.
    marker[47] = 20;
    Record shown{};
    run([&] {
        GraphInit(0);
        // With the resident block gone there is no record to load, so the values put into spal
        // next must be the ones the fade starts from.
        PurgeResidentPallet();
        std::memcpy(spal, marker.data(), 48);
        HosiWhiteOut(0, 0, 639, 399, 8);
        for (int n = 0; n < 16; ++n) {
            shown[std::size_t(n * 3)] = pc().palette().entry(n).g;
            shown[std::size_t(n * 3 + 1)] = pc().palette().entry(n).r;
            shown[std::size_t(n * 3 + 2)] = pc().palette().entry(n).b;
        }
        GraphPurge();
    });
    // Time 8 gives 8 / 4 = 2 steps: a 3 becomes 5, a 14 stops at 15. The last component is left
    // out because it began above the range.
    for (std::size_t i = 0; i < 47; ++i) EXPECT_EQ(shown[i], std::min(marker[i] + 2, 15)) << i;
    EXPECT_EQ(shown[47], 20 & 0x0F) << "the register takes the low four bits of 20";
}

}  // namespace
