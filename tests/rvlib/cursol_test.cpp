// The software cursor: composed into the planes dot by dot against an
// independent model of the drawing rule, erased back byte for byte, the
// request protocol with its pause nesting, and SetMouseCursol.
#include <gtest/gtest.h>

#include <string>

#include "platform/io.h"
#include "tests/rvlib/mouse_fixture.h"

namespace {

// A class-2 record whose dots use every colour, transparent dots and keep-0
// dots, so that each term of the rule shows.
CursolRecord busy_record(uint8_t size) {
    // The two numbers of a dot are its colour and whether it is drawn. Dot (1, 3) gives 7 + 9 =
    // 16, colour 0 and clear; (2, 1) gives 17, colour 0 but drawn, which blackens the background;
    // (4, 1) gives 31 % 19 = 12 with 4 + 1 divisible by 5, a colour whose drawn flag is off.
    CursolRecord rec(size, 0, 0);
    rec.paint(0, [](int i, int r) {
        int v = (i * 7 + r * 3) % 19;
        if (v >= 16) return std::pair<uint8_t, bool>{0, v == 16 ? false : true};  // colour 0: drawn or clear
        return std::pair<uint8_t, bool>{uint8_t(v), (i + r) % 5 != 0};
    });
    return rec;
}

// The busy rule in every third pattern byte only (by byte and row); the
// bytes between have no dot of the cursor at all and keep the background.
CursolRecord sparse_record(uint8_t size) {
    CursolRecord rec(size, 0, 0);
    rec.paint(0, [](int i, int r) {
        if ((i / 8 + r) % 3 != 0) return std::pair<uint8_t, bool>{0, true};
        int v = (i * 5 + r) % 17;
        return std::pair<uint8_t, bool>{uint8_t(v % 16), v != 16};
    });
    return rec;
}

struct DrawCase {
    const char *what;
    uint8_t size;     // 0xFF: the built-in cursor
    int16_t x, y;
    bool sparse = false;
};

const DrawCase draw_cases[] = {
    {"built-in at a byte boundary", 0xFF, 320, 100},
    {"built-in at x 321", 0xFF, 321, 100},
    {"class 0 at the right edge", 0, 636, 40},
    {"class 0 at the last dot", 0, 639, 399},
    {"class 1 shifted", 1, 203, 17},
    {"class 2 shifted 7", 2, 415, 0},
    {"class 2 at the bottom", 2, 100, 390},
    {"class 2 in the corner", 2, 626, 380},
    {"class 2 at a byte boundary", 2, 200, 60},
    {"class 2 with empty bytes, shifted 5", 2, 205, 60, true},
    {"class 1 with empty bytes at a byte boundary", 1, 48, 200, true},
    {"class 0 with empty bytes, shifted 6", 0, 630, 100, true},
};

struct Draws : MouseTest, ::testing::WithParamInterface<DrawCase> {};

TEST_P(Draws, ComposedDotByDotAndErasedByteForByte) {
    const DrawCase &c = GetParam();
    CursolRecord rec = c.sparse ? sparse_record(c.size) : busy_record(c.size == 0xFF ? 0 : c.size);
    run([&] {
        MouseInit(0);
        const Screen background = stripes();
        fill(background);
        std::vector<uint8_t> before[4];
        for (int k = 0; k < 4; ++k) before[k].assign(plane(k), plane(k) + vm::plane_bytes);
        SetMouseCursol(c.size == 0xFF ? nullptr : rec.record());
        SetMouse(c.x, c.y);
        ASSERT_EQ(MouseInfoTable.CursolOn, 1);
        const uint8_t *frame = c.size == 0xFF ? DefaultMouseCursol : rec.frame(0);
        Screen want = compose_reference(background, frame, c.size == 0xFF ? 0 : c.size, c.x, c.y);
        EXPECT_EQ(first_difference(screen(), want), "");
        ticks(3);
        EXPECT_EQ(first_difference(screen(), want), "") << "redrawn in place at every tick";
        MouseCursolOff();
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(std::equal(before[k].begin(), before[k].end(), plane(k))) << "plane " << k << " after the erase";
        EXPECT_EQ(pc().grcg()->mode(), 0) << "the GRCG back as the BIOS copies say";
        MousePurge();
    });
}

INSTANTIATE_TEST_SUITE_P(Positions, Draws, ::testing::ValuesIn(draw_cases),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "built-in at x 321" becomes built_in_at_x_321. Two descriptions
                             // must not become the same name.
                             std::string s = info.param.what;
                             for (char &ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

// The comparison itself can fail: a dot changed by hand is found.
TEST_F(MouseTest, TheReferenceComparisonFindsADifference) {
    Screen a = plain(3), b = plain(3);
    // Index 641 is 1 * 640 + 1, dot (1, 1). The first argument is what was found, the second what
    // was wanted.
    b[641] = 4;
    EXPECT_EQ(first_difference(a, b), "dot (1, 1): 3 instead of 4");
}

TEST_F(MouseTest, BuiltInCursorOverColourTwo) {
    run([&] {
        MouseInit(0);
        fill(plain(2));
        SetMouse(320, 100);
        Screen s = screen();
        // Takes dot i of cursor row r from a picture stored line by line, 640 dots to a line, with
        // the image's corner at (320, 100).
        auto dot = [&](int i, int r) { return s[std::size_t((100 + r) * 640 + 320 + i)]; };
        for (int i = 0; i < 16; ++i) EXPECT_EQ(dot(i, 0), 0) << "row 0 dot " << i;
        EXPECT_EQ(dot(0, 1), 0);
        for (int i = 1; i <= 13; ++i) EXPECT_EQ(dot(i, 1), 15) << "row 1 dot " << i;
        EXPECT_EQ(dot(14, 1), 0);
        EXPECT_EQ(dot(15, 1), 2);
        // Dot 16 lies just right of the 16-dot image. At x 320 the image fills two whole bytes,
        // but the drawing handles a third to allow for shifts, and that one must come out
        // unchanged.
        EXPECT_EQ(dot(16, 1), 2) << "the third byte written back as it was";
        MouseCursolOff();
        MousePurge();
    });
}

TEST_F(MouseTest, MovingTheCursorLeavesNoTrail) {
    run([&] {
        MouseInit(0);
        const Screen background = stripes();
        fill(background);
        SetMouse(200, 200);
        for (int i = 0; i < 5; ++i) {
            // Steps run from (-5, 2) to (7, -2), so the cursor goes both ways on each axis, and
            // the old and new images overlap.
            mouse().move(i * 3 - 5, 2 - i);
            ticks(1);
        }
        // The position is read back, not worked out from the steps, so this checks the drawing and
        // not the mouse's motion.
        Screen want = compose_reference(background, DefaultMouseCursol, 0, MouseInfoTable.x, MouseInfoTable.y);
        EXPECT_EQ(first_difference(screen(), want), "");
        MouseCursolOff();
        EXPECT_EQ(first_difference(screen(), background), "");
        MousePurge();
    });
}

// The tick draws with the GRCG and then loads it back from 0000:0495h-0499h.
TEST_F(MouseTest, DrawingPutsTheGrcgBackFromTheBiosCopies) {
    run([&] {
        MouseInit(0);
        // Mode first, then one tile for each plane; all differ, so swapped tiles would be noticed.
        const uint8_t copies[5] = {0xC3, 0x11, 0x22, 0x33, 0x44};
        cpu::write_far(0, 0x0495, copies, 5);
        MouseCursolOn();
        EXPECT_EQ(pc().grcg()->mode(), 0xC3);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(pc().grcg()->tile(k), copies[k + 1]);
        const uint8_t off[5] = {};
        // The copies go back to zero before the cursor is switched off, so that the tick which
        // erases it reloads a GRCG that is off.
        cpu::write_far(0, 0x0495, off, 5);
        MouseCursolOff();
        MousePurge();
    });
}

// ---- the request protocol and pause nesting ---------------------------------

TEST_F(MouseTest, PausesNestAndOnlyAResumeThatFindsTheCursorOffCountsDown) {
    // A pause adds one and hides the cursor; a resume that finds it hidden takes one off and shows
    // it once the count gets to 0. In opop the counts run 0, 1, 1, 2, so a single resume leaves 1
    // and the cursor hidden, and a second shows it. A lone r finds the count already at 0 and
    // changes nothing.
    struct Case {
        const char *ops;   // o on, f off, p pause, r resume, m SetMouse
        uint8_t want_on;
        uint8_t want_count;
    } cases[] = {
        {"opr", 1, 0},
        {"oppr", 0, 1},
        {"opprr", 1, 0},
        {"fm", 1, 0},
        {"pr", 1, 0},                     // a pause and resume around an off cursor turns it on
        {"opop", 0, 2},                   // MouseCursolOn during a pause keeps the count
        {"opopr", 0, 1},
        {"opoprr", 1, 0},                 // one more resume than pauses open
        {"f", 0, 0},
        {"r", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ops);
        run([&] {
            MouseInit(0);
            for (const char *p = c.ops; *p; ++p) {
                switch (*p) {
                case 'o': MouseCursolOn(); break;
                case 'f': MouseCursolOff(); break;
                case 'p': MouseCursolPause(); break;
                case 'r': MouseCursolResume(); break;
                case 'm': SetMouse(50, 50); break;
                }
                EXPECT_EQ(sCursolRequest, cursol_request_none) << "each call returns after its tick";
            }
            EXPECT_EQ(MouseInfoTable.CursolOn, c.want_on);
            EXPECT_EQ(sPauseCount, c.want_count);
            EXPECT_EQ(sBackSaved, c.want_on) << "the background is saved exactly while shown";
            // Cases such as opop end with pauses still open; the count is cleared by hand so that
            // they do not carry over.
            sPauseCount = 0;
            MouseCursolOff();
            MousePurge();
        });
    }
}

// ---- SetMouseCursol ---------------------------------------------------------

TEST_F(MouseTest, SetMouseCursolLoadsOrRefuses) {
    // The two records to be refused have hot spot (5, 3) and a class other than 0, so a partial
    // load would show as a hotX or size that is not 0.
    CursolRecord good(1, 5, 3, 1, 2, 3);
    CursolRecord not_mcd(1, 5, 3, 0, 1, 0, "MCX");
    CursolRecord class3(3, 5, 3);   // fault fixed: refused
    // The stored time is the frame time times 10 in one byte: 3 gives 30, while 26 gives 260 - 256
    // = 4.
    CursolRecord time26(0, 0, 0, 1, 2, 26);
    struct Case {
        const char *what;
        const MouseCursolRecord *record;
        uint8_t want_size;
        int8_t want_hot_x;
        uint8_t want_anime_time;
        bool loaded;
    } cases[] = {
        {"a class-1 record", good.record(), 1, 5, 30, true},
        {"no MCD", not_mcd.record(), 0, 0, 0, false},
        {"class 3", class3.record(), 0, 0, 0, false},
        {"frame time 26 wraps to 4", time26.record(), 0, 0, 4, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run([&] {
            MouseInit(0);
            // Set to a known 0 first, so that a refused record can be seen to leave it alone.
            MouseInfoTable.animeTime = 0;
            SetMouseCursol(c.record);
            EXPECT_EQ(MouseInfoTable.size, c.want_size);
            EXPECT_EQ(MouseInfoTable.hotX, c.want_hot_x);
            EXPECT_EQ(MouseInfoTable.animeTime, c.want_anime_time);
            // True on both sides or on neither: the built-in pattern is in force exactly when the
            // record was not loaded.
            EXPECT_EQ(MouseInfoTable.pattern == DefaultMouseCursol, !c.loaded);
            EXPECT_EQ(MouseInfoTable.CursolOn, 1) << "the resume shows the cursor either way";
            MouseCursolOff();
            MousePurge();
        });
    }
}

// Each change of cursor moves minX and minY by the change of the hot spot,
// so the move area's left and top bounds stay where the caller set them.
TEST_F(MouseTest, ChangingTheCursorKeepsTheAreasLeftAndTopBounds) {
    CursolRecord a(0, 4, 2);
    CursolRecord b(1, 10, 6);
    CursolRecord up_left(0, -7, -3);
    struct Step {
        const MouseCursolRecord *record;
        int16_t want_min_x, want_min_y;
    } steps[] = {
        {a.record(), 96, 48}, {b.record(), 90, 44}, {up_left.record(), 107, 53}, {nullptr, 100, 50}, {b.record(), 90, 44},
    };
    run([&] {
        MouseInit(0);
        SetMouseMoveSphere(100, 50, 500, 300);
        for (const auto &s : steps) {
            SetMouseCursol(s.record);
            EXPECT_EQ(MouseInfoTable.minX, s.want_min_x) << "after hot spot " << int(MouseInfoTable.hotX);
            EXPECT_EQ(MouseInfoTable.minY, s.want_min_y) << "after hot spot " << int(MouseInfoTable.hotY);
        }
        MouseCursolOff();
        MousePurge();
    });
}

TEST_F(MouseTest, BackToTheBuiltInCursorMovesTheHotSpotNotTheImage) {
    CursolRecord rec(0, 5, 3);
    run([&] {
        MouseInit(0);
        SetMouseCursol(rec.record());
        SetMouse(100, 100);
        MouseData before{};
        GetMouse(&before);
        // Read before the switch, which changes them. The limits hold for the hot spot but are
        // stored for the image's corner, so when the hot spot's offset drops from (5, 3) to (0, 0)
        // they rise by 5 and 3.
        int16_t min_x = MouseInfoTable.minX, min_y = MouseInfoTable.minY;
        SetMouseCursol(nullptr);
        MouseData after{};
        GetMouse(&after);
        EXPECT_EQ(MouseInfoTable.x, 100);
        // The reported position is the corner plus the offset: with the corner staying at 100, mx
        // goes from 105 to 100.
        EXPECT_EQ(after.mx, before.mx - 5);
        EXPECT_EQ(after.my, before.my - 3);
        EXPECT_EQ(MouseInfoTable.minX, min_x + 5);
        EXPECT_EQ(MouseInfoTable.minY, min_y + 3);
        EXPECT_EQ(MouseInfoTable.patMax, 0);
        MouseCursolOff();
        MousePurge();
    });
}

}  // namespace
