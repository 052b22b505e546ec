// The cursor map's cells and switching, the animation's periods, how the
// two combine on a tick, and im_event's clicks.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

#include "tests/rvlib/mouse_fixture.h"
#include "vm/devices/keyboard.h"

namespace {

struct CurmapTest : MouseTest {
    // Something the person does `ms` from now, while the program waits.
    void at(int ms, std::function<void()> act) {
        // The act is captured by value because it runs after at has returned, while the program
        // under test is waiting.
        machine().add_event("test input", machine().now() + vm::Time(ms) * vm::ns_per_ms,
                            [act](vm::Time) -> std::optional<vm::Time> {
                                act();
                                return std::nullopt;
                            });
    }
    // Records whose hot-spot X is their table index, so the record in force
    // tells which cell the map looked at.
    std::deque<CursolRecord> records;
    // Entries are what record() returned for the elements of records. That is a deque because
    // growing it at the end leaves earlier elements where they are, whereas a vector could move
    // them.
    std::vector<CursolTable> table;
    void make_indexed_table(int n) {
        for (int i = 0; i < n; ++i) {
            // The index must fit an int8_t, so n may be at most 128.
            records.emplace_back(0, int8_t(i), 0);
            table.push_back(records.back().record());
        }
    }
};

TEST_F(CurmapTest, TheCellUnderTheImage) {
    struct Case {
        int16_t cell_w, cell_h;
        int16_t x, y;
        int want_index;
        int8_t hot_x = 0, hot_y = 0;   // of the cursor in force when the map looks
    } cases[] = {
        {80, 40, 100, 50, 9},     // 1 + 1 x 8
        {48, 16, 630, 0, 13},     // a row of 13: the partial column is the next row's first cell
        {8, 16, 639, 399, 79 + 24 * 80},
        {640, 400, 300, 300, 0},
        {80, 40, 60, 30, 0, 40, 20},   // its hot spot (100, 50) is in cell 9: the image counts
    };
    make_indexed_table(100);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want_index);
        std::vector<uint8_t> map(2000);
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = uint8_t(i == std::size_t(c.want_index) ? 51 : 50);
        CursolRecord in_force(0, c.hot_x, c.hot_y);
        run([&] {
            MouseInit(0);
            SetMouseCursol(in_force.record());
            SetMouse(c.x, c.y);
            EXPECT_EQ(SetCursolMap(map.data(), c.cell_w, c.cell_h, table.data()), 1);
            CursolMapChange(1);
            ticks(1);
            EXPECT_EQ(MouseInfoTable.hotX, 50) << "value 51: element 50";
            CursolMapChange(0);
            MouseCursolOff();
            MousePurge();
        });
    }
}

TEST_F(CurmapTest, SwitchingOnlyWhenTheValueChanges) {
    CursolRecord plain(0, 2, 2);
    // Class 2, hot spot (6, 6), four frames with frame time 3, which makes a frame last 3 * 10 + 1
    // = 31 ticks.
    CursolRecord anim(2, 6, 6, 1, 4, 3);
    std::vector<CursolTable> tab = {plain.record(), anim.record()};
    // 80 x 40 cells: row 0 is 2 2 0 0 1 1 1 1, the rest 0.
    std::vector<uint8_t> map(80, 0);
    const uint8_t row0[8] = {2, 2, 0, 0, 1, 1, 1, 1};
    std::copy(row0, row0 + 8, map.begin());
    run([&] {
        MouseInit(0);
        SetMouse(10, 10);
        SetCursolMap(map.data(), 80, 40, tab.data());
        CursolMapChange(1);
        ticks(1);
        EXPECT_EQ(MouseInfoTable.size, 2) << "value 2: element 1";
        EXPECT_EQ(MouseInfoTable.patTop, anim.frame(0));
        // Longer than one period of 31 ticks but shorter than two, so the frame has moved on from
        // 0 and the next change is still some 20 ticks away. That keeps the comparison after the
        // next tick from being upset by the animation itself.
        ticks(40);
        uint8_t frame_before = sPatNo;
        EXPECT_NE(frame_before, 0) << "the animation runs";
        SetMouse(90, 10);   // into the next cell of value 2
        ticks(1);
        EXPECT_EQ(sPatNo, frame_before) << "the same value changes nothing";
        // 170 / 80 = 2, a cell of row 0 that holds 0.
        SetMouse(170, 10);  // value 0
        ticks(1);
        EXPECT_EQ(MouseInfoTable.pattern, DefaultMouseCursol);
        EXPECT_EQ(MouseInfoTable.hotX, 0);
        EXPECT_EQ(MouseInfoTable.patMax, 4) << "quirk: the map's built-in cursor keeps patMax";
        SetMouse(10, 10);   // back into value 2
        ticks(1);
        EXPECT_EQ(MouseInfoTable.size, 2);
        EXPECT_EQ(sPatNo, 0) << "loaded again from frame 0";
        CursolMapChange(0);
        // 330 / 80 = 4, whose value 1 would load the plain record and put hotX at 2 if the map
        // were still looked at.
        SetMouse(330, 10);  // value 1, but the map is off
        ticks(2);
        EXPECT_EQ(MouseInfoTable.size, 2) << "the cursor in force stays";
        MouseCursolOff();
        MousePurge();
    });
}

TEST_F(CurmapTest, SetCursolMapWithNothingChangesNothing) {
    std::vector<uint8_t> map(80, 0);
    CursolTable tab[1] = {nullptr};
    run([&] {
        // The result tells whether a table is in force, and a table outlasts the call that set it.
        // The first line therefore has to come before the other two: once tab has been passed, the
        // same null arguments return 1.
        EXPECT_EQ(SetCursolMap(nullptr, 5, 5, nullptr), 0) << "nothing set yet";
        EXPECT_EQ(SetCursolMap(nullptr, 0, 0, tab), 1) << "a table alone";
        EXPECT_EQ(SetCursolMap(nullptr, 0, 0, nullptr), 1) << "an earlier call set one";
    });
}

// Fault fixed: while a cell width or height is 0 or less the map never
// switches the cursor; mapOn stays as CursolMapChange set it.
TEST_F(CurmapTest, ACellSizeOfZeroDisablesTheMap) {
    CursolRecord rec(1, 0, 0);
    std::vector<CursolTable> tab = {rec.record()};
    std::vector<uint8_t> map(4000, 1);
    for (auto [w, h] : {std::pair<int16_t, int16_t>{0, 40}, {80, 0}, {-8, 16}}) {
        run([&] {
            MouseInit(0);
            SetCursolMap(map.data(), w, h, tab.data());
            CursolMapChange(1);
            ticks(2);
            EXPECT_EQ(MouseInfoTable.size, 0) << w << "x" << h;
            EXPECT_EQ(MouseInfoTable.mapOn, 1) << w << "x" << h;
            CursolMapChange(0);
            MousePurge();
        });
    }
}

// A frame lasts frame_time * 10 + 1 ticks: 3 gives 31, 1 gives 11 and 0 gives 1. With one frame or
// none the number stays 0, yet the end of each period still counts as a change, so sChangeCursol
// is what the loop watches, not the frame number.
TEST_F(CurmapTest, FramesRunInTurnEachForTheirPeriod) {
    struct Case {
        uint8_t frames, frame_time;
        int period;                       // ticks per frame
        std::vector<uint8_t> want_frames; // frames shown at the changes
    } cases[] = {
        {4, 3, 31, {1, 2, 3, 0, 1}},
        {1, 1, 11, {0, 0, 0}},
        {0, 0, 1, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.frames));
        CursolRecord rec(0, 0, 0, 1, c.frames, c.frame_time);
        run([&] {
            MouseInit(0);
            SetMouseCursol(rec.record());
            std::vector<int> change_ticks;
            std::vector<uint8_t> shown;
            // The bound, 31 * 5 + 2 = 157 ticks in the first case, ends the loop even if no change
            // comes; shown is then too short and the comparison fails.
            for (int t = 0; t < c.period * int(c.want_frames.size()) + 2 && shown.size() < c.want_frames.size(); ++t) {
                ticks(1);
                // Looked at after every single tick, since the flag tells of a change on the tick
                // just done.
                if (sChangeCursol != 0) {
                    change_ticks.push_back(t);
                    shown.push_back(sPatNo);
                    EXPECT_EQ(MouseInfoTable.pattern, rec.frame(sPatNo));
                }
            }
            EXPECT_EQ(shown, c.want_frames);
            // Compares the gaps between changes, not the tick of the first one, which depends on
            // how many ticks the setup calls used up.
            for (std::size_t i = 1; i < change_ticks.size(); ++i)
                EXPECT_EQ(change_ticks[i] - change_ticks[i - 1], c.period);
            MouseCursolOff();
            MousePurge();
        });
    }
}

// The map's switch to an animated cursor counts as a change on its tick,
// though the animation did not change the frame: the background is saved
// again with the new, larger rectangle before it is composed.
TEST_F(CurmapTest, AMapSwitchToAnAnimatedCursorRedrawsOnItsTick) {
    // Two frames of 31 ticks each: the few ticks of this test end before frame 1 is due, so a
    // change seen here comes from the map.
    CursolRecord anim(2, 0, 0, 1, 2, 3);
    anim.paint(0, [](int i, int r) { return std::pair<uint8_t, bool>{uint8_t((i + r) % 16), true}; });
    std::vector<CursolTable> tab = {anim.record()};
    std::vector<uint8_t> map(80, 0);
    // Cell 1 covers x 80 to 159 in the top 40 lines. The mouse starts at x 20 in cell 0 and the
    // move of 80 takes it to x 100.
    map[1] = 1;
    run([&] {
        MouseInit(0);
        const Screen background = stripes();
        fill(background);
        SetMouse(20, 20);
        SetCursolMap(map.data(), 80, 40, tab.data());
        CursolMapChange(1);
        ticks(1);
        mouse().move(80, 0);   // into cell 1 on the next tick
        ticks(1);
        // A tick consults the map with the old position and moves the mouse afterwards, so the new
        // cell takes effect one tick later.
        ASSERT_EQ(MouseInfoTable.size, 0) << "the map looks before the move";
        ticks(1);
        EXPECT_EQ(MouseInfoTable.size, 2);
        EXPECT_NE(sChangeCursol, 0);
        // The expected picture is built on the untouched background, so a background saved with
        // the smaller rectangle of the old cursor would show here or after the erase.
        Screen want = compose_reference(background, anim.frame(0), 2, MouseInfoTable.x, MouseInfoTable.y);
        EXPECT_EQ(first_difference(screen(), want), "");
        CursolMapChange(0);
        MouseCursolOff();
        EXPECT_EQ(first_difference(screen(), background), "");
        MousePurge();
    });
}

// ---- im_event ---------------------------------------------------------------

TEST_F(CurmapTest, ImEventClicks) {
    std::vector<uint8_t> map(2000);
    // Each cell in use has its own value, 100 plus its index: 109 means cell 9, 110 cell 10 and
    // 113 cell 13. From index 156 on the byte wraps, but no case reaches that far.
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = uint8_t(100 + i);
    struct Case {
        const char *what;
        int16_t cell_w, cell_h;
        int16_t hx, hy;
        std::function<void(CurmapTest &)> person;
        int want;
    } cases[] = {
        {"left click", 80, 40, 100, 50,
         [](CurmapTest &t) {
             t.at(30, [&t] { t.mouse().set_buttons(vm::mouse_button_left); });
         },
         109},
        {"cell width 48", 48, 16, 630, 0,
         [](CurmapTest &t) { t.at(30, [&t] { t.mouse().set_buttons(vm::mouse_button_left); }); }, 113},
        {"right button", 80, 40, 100, 50,
         [](CurmapTest &t) { t.at(30, [&t] { t.mouse().set_buttons(vm::mouse_button_right); }); }, -1},
        {"both buttons", 80, 40, 100, 50,
         [](CurmapTest &t) {
             t.at(30, [&t] { t.mouse().set_buttons(vm::mouse_button_left | vm::mouse_button_right); });
         },
         -1},
        {"held from before: waits for a new click", 80, 40, 100, 50,
         [](CurmapTest &t) {
             // The button held at the start must not count. It is let go at 60 ms, the mouse moves
             // from x 100 to x 180 at 90 ms, and the new click at 150 ms finds column 2 of row 1,
             // cell 10. Taking the old press would give 109.
             t.mouse().set_buttons(vm::mouse_button_left);
             t.ticks(2);   // the tick has seen it when im_event starts
             t.at(60, [&t] { t.mouse().set_buttons(0); });
             t.at(90, [&t] { t.mouse().move(80, 0); });
             t.at(150, [&t] { t.mouse().set_buttons(vm::mouse_button_left); });
         },
         110},
        {"RETURN with keyboard emulation", 80, 40, 100, 50,
         [](CurmapTest &t) {
             // With emulation on, RETURN answers like the left button, with the cell's value, and
             // SPACE like the right one, with -1.
             ChangeKeyMode(1);
             t.at(30, [&t] { t.pc().keyboard().press(vm::scan_return); });
         },
         109},
        {"SPACE with keyboard emulation", 80, 40, 100, 50,
         [](CurmapTest &t) {
             ChangeKeyMode(1);
             t.at(30, [&t] { t.pc().keyboard().press(vm::scan_space); });
         },
         -1},
        {"no event map", 0, 0, 100, 50, [](CurmapTest &) {}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run([&] {
            MouseInit(0);
            SetMouse(c.hx, c.hy);
            MouseCursolOff();
            // A cell width of 0 in the case table stands for passing no map at all.
            SetEventMap(c.cell_w == 0 ? nullptr : map.data(), c.cell_w, c.cell_h);
            // Must come before im_event, which does not return until something happens; the acts
            // queued here fire during its wait.
            c.person(*this);
            EXPECT_EQ(im_event(), c.want);
            // Lets go of all inputs whichever the case used, so that a held button or key does not
            // leak into the next one.
            mouse().set_buttons(0);
            pc().keyboard().release(vm::scan_return);
            pc().keyboard().release(vm::scan_space);
            ticks(30);   // every scripted act has happened, every key is up
            MousePurge();
        });
    }
}

// Fault fixed: an event map with a cell size of 0 is no event map.
TEST_F(CurmapTest, ImEventWithACellSizeOfZeroReturnsAtOnce) {
    std::vector<uint8_t> map(80, 7);
    run([&] {
        MouseInit(0);
        SetEventMap(map.data(), 0, 40);
        // No input is scripted here, so the call has to return by itself, without waiting for a
        // click.
        EXPECT_EQ(im_event(), -1);
        SetEventMap(map.data(), 80, 0);
        EXPECT_EQ(im_event(), -1);
        MousePurge();
    });
}

}  // namespace
