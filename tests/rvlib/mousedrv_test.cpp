// The mouse driver's tick against scripted motion, buttons, joysticks and
// emulated keys; MouseInit and MousePurge with their hardware accesses; the
// position, move area and mode calls.
#include <gtest/gtest.h>

#include <string>

#include "platform/io.h"
#include "tests/rvlib/mouse_fixture.h"
#include "vm/devices/keyboard.h"
#include "vm/devices/pic.h"

namespace {

// ---- one tick, from the initial state ---------------------------------------

struct TickCase {
    // One set of inputs and the result of a single tick. In want_stat the high four bits are
    // directions (0x10 up, 0x20 down, 0x40 left, 0x80 right) and the low four are buttons. A field
    // a case does not name keeps its default, so unnamed inputs are idle.
    const char *name;
    uint8_t mode = 0;
    // Divides the horizontal counts; 1 leaves them as they are.
    uint8_t div_x = 1;
    int dx = 0, dy = 0;             // mouse counts
    uint8_t buttons = 0;            // vm::mouse_button_*
    uint8_t stick0 = 0, stick1 = 0; // vm::stick_*
    std::vector<uint8_t> keys = {}; // held key codes
    uint8_t want_stat = 0;
    // Counted in dots and checked as a difference, so a case does not depend on where the image
    // stood.
    int want_dx = 0, want_dy = 0;   // motion of the image
};

using vm::stick_down;
using vm::stick_left;
using vm::stick_right;
using vm::stick_trigger1;
using vm::stick_trigger2;
using vm::stick_up;

// The division drops the remainder towards zero: 3 / 2 gives 1, -3 / 2 gives -1, and 1 / 2 gives
// no motion and no bit. A held stick or key moves one dot a tick, five with SHIFT. Mode 0x01 lets
// keys count, 0x04 keeps the sticks from moving the image, and 0x02 reports no direction for the
// mouse alone; with a stick held as well the bits follow the sum, 4 - 1 = 3, so right. Opposite
// directions cancel and show up as 0x08 or 0x04 instead.
const TickCase tick_cases[] = {
    {.name = "mouse_right_up", .dx = 5, .dy = -3, .want_stat = 0x90, .want_dx = 5, .want_dy = -3},
    {.name = "mouse_left_down", .dx = -7, .dy = 2, .want_stat = 0x60, .want_dx = -7, .want_dy = 2},
    {.name = "div2_of_3", .div_x = 2, .dx = 3, .want_stat = 0x80, .want_dx = 1},
    {.name = "div2_of_minus3", .div_x = 2, .dx = -3, .want_stat = 0x40, .want_dx = -1},
    {.name = "div2_of_1_is_still", .div_x = 2, .dx = 1, .want_stat = 0x00, .want_dx = 0},
    {.name = "left_button", .buttons = vm::mouse_button_left, .want_stat = 0x01},
    {.name = "right_button", .buttons = vm::mouse_button_right, .want_stat = 0x02},
    {.name = "middle_button", .buttons = vm::mouse_button_middle, .want_stat = 0x04},
    {.name = "stick_right", .stick0 = stick_right, .want_stat = 0x80, .want_dx = 1},
    {.name = "stick_right_shift", .stick0 = stick_right, .keys = {vm::scan_shift}, .want_stat = 0x80, .want_dx = 5},
    {.name = "stick_right_caps_is_not_fast", .stick0 = stick_right, .keys = {vm::scan_caps}, .want_stat = 0x80, .want_dx = 1},
    {.name = "second_stick_up", .stick1 = stick_up, .want_stat = 0x10, .want_dy = -1},
    {.name = "both_sticks_add_up", .stick0 = stick_left, .stick1 = stick_down, .want_stat = 0x60, .want_dx = -1, .want_dy = 1},
    {.name = "trigger1_is_right", .stick0 = stick_trigger1, .want_stat = 0x02},
    {.name = "trigger2_is_left", .stick0 = stick_trigger2, .want_stat = 0x01},
    {.name = "up_and_down_is_08", .stick0 = stick_up | stick_down, .want_stat = 0x08},
    {.name = "all_four_is_08", .stick0 = stick_up | stick_down | stick_left | stick_right, .want_stat = 0x08},
    {.name = "left_and_right_is_04", .stick0 = stick_left | stick_right, .want_stat = 0x04},
    {.name = "mode04_stick_does_not_move", .mode = 0x04, .stick0 = stick_left, .want_stat = 0x40},
    {.name = "mode04_mouse_still_moves", .mode = 0x04, .dx = 3, .stick0 = stick_left, .want_stat = 0x80, .want_dx = 3},
    {.name = "mode02_mouse_alone_no_bits", .mode = 0x02, .dx = 4, .want_stat = 0x00, .want_dx = 4},
    {.name = "mode02_with_stick_the_sum", .mode = 0x02, .dx = 4, .stick0 = stick_left, .want_stat = 0x80, .want_dx = 3},
    {.name = "keys_off_return_nothing", .keys = {vm::scan_return}, .want_stat = 0x00},
    {.name = "key_return", .mode = 0x01, .keys = {vm::scan_return}, .want_stat = 0x01},
    {.name = "key_z", .mode = 0x01, .keys = {vm::scan_z}, .want_stat = 0x01},
    {.name = "key_space", .mode = 0x01, .keys = {vm::scan_space}, .want_stat = 0x02},
    {.name = "key_x", .mode = 0x01, .keys = {vm::scan_x}, .want_stat = 0x02},
    {.name = "key_pad0", .mode = 0x01, .keys = {vm::scan_pad_0}, .want_stat = 0x02},
    {.name = "key_esc", .mode = 0x01, .keys = {vm::scan_esc}, .want_stat = 0x04},
    {.name = "key_help", .mode = 0x01, .keys = {vm::scan_help}, .want_stat = 0x04},
    {.name = "key_home", .mode = 0x01, .keys = {vm::scan_home}, .want_stat = 0x08},
    {.name = "key_tab", .mode = 0x01, .keys = {vm::scan_tab}, .want_stat = 0x08},
    {.name = "key_up", .mode = 0x01, .keys = {vm::scan_up}, .want_stat = 0x10, .want_dy = -1},
    {.name = "key_pad2", .mode = 0x01, .keys = {vm::scan_pad_2}, .want_stat = 0x20, .want_dy = 1},
    {.name = "key_pad4", .mode = 0x01, .keys = {vm::scan_pad_4}, .want_stat = 0x40, .want_dx = -1},
    {.name = "key_pad6_shift", .mode = 0x01, .keys = {vm::scan_pad_6, vm::scan_shift}, .want_stat = 0x80, .want_dx = 5},
    {.name = "key_pad8", .mode = 0x01, .keys = {vm::scan_pad_8}, .want_stat = 0x10, .want_dy = -1},
    {.name = "key_right_and_stick_left", .mode = 0x01, .stick0 = stick_left, .keys = {vm::scan_right}, .want_stat = 0x00},
};

struct Ticks : MouseTest, ::testing::WithParamInterface<TickCase> {};

// Brings all held inputs into force first, then measures across one tick, during which the mouse
// motion is added. Held keys already move the image while they settle, which is why the position
// is read just before that tick and not at the start.
TEST_P(Ticks, OneTickOfInput) {
    const TickCase &c = GetParam();
    run([&] {
        // The result is 1 on this machine; without a sound board it is 0, as a later test shows.
        ASSERT_EQ(MouseInit(0), 1);
        MouseInfoTable.mode = c.mode;
        MouseInfoTable.divX = c.div_x;
        for (uint8_t k : c.keys) pc().keyboard().press(k);
        ticks(8);   // the keys reach the BIOS
        // Set after the keys have settled, so that the stick does not push the image for eight
        // more ticks, perhaps as far as a bound.
        opn().set_joystick(0, c.stick0);
        opn().set_joystick(1, c.stick1);
        mouse().set_buttons(c.buttons);
        ticks(1);   // the sticks' and buttons' first tick
        MouseData before{};
        GetMouse(&before);
        mouse().move(c.dx, c.dy);
        ticks(1);
        MouseData after{};
        // The status comes back both as the return value and in the record, and the two must
        // agree.
        EXPECT_EQ(GetMouse(&after), c.want_stat);
        EXPECT_EQ(after.stat, c.want_stat);
        // Sticks and keys move at every tick, the mouse only on this one.
        EXPECT_EQ(after.mx - before.mx, c.want_dx);
        EXPECT_EQ(after.my - before.my, c.want_dy);
        opn().set_joystick(0, 0);
        opn().set_joystick(1, 0);
        mouse().set_buttons(0);
        for (uint8_t k : c.keys) pc().keyboard().release(k);
        // Gives the releases time to reach the BIOS as well, so no key is still held when the
        // driver goes away.
        ticks(8);
        // MouseInit keeps the modes it finds, so a mode left here would carry over to a later
        // start of the driver.
        MouseInfoTable.mode = 0;
        MousePurge();
    });
}

INSTANTIATE_TEST_SUITE_P(Input, Ticks, ::testing::ValuesIn(tick_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The position staying at the centre, with an empty status, shows that nothing is taken for stick
// input on a machine that has no port for it.
TEST_F(MouseTest, WithoutASoundBoardSticksAreNeverRead) {
    vm::SessionConfig config;
    config.machine = vm::MachineConfig::no_sound_board();
    // Starts again with the other configuration, before run(), so the driver meets the machine
    // without the board from its first call.
    start(config);
    run([&] {
        EXPECT_EQ(MouseInit(0), 0);
        ticks(2);
        MouseData d{};
        GetMouse(&d);
        EXPECT_EQ(d.mx, 320);
        EXPECT_EQ(d.stat, 0);
        MousePurge();
    });
}

// With SHIFT held the stick moves five dots a tick: 628, 633, 638, then 643 is cut to 639. The
// direction bit reports the stick, not the movement, so it stays set while the image stands still.
TEST_F(MouseTest, AHeldStickStopsAtTheBoundAndKeepsItsBit) {
    run([&] {
        MouseInit(0);
        pc().keyboard().press(vm::scan_shift);
        ticks(8);
        // Placed after the wait for SHIFT and before the stick is pushed, so the first recorded
        // tick starts from 628 at full speed.
        SetMouse(628, 200);
        opn().set_joystick(0, vm::stick_right);
        std::vector<int> xs;
        for (int i = 0; i < 4; ++i) {
            ticks(1);
            xs.push_back(MouseInfoTable.x);
            // A null record asks for the status alone.
            EXPECT_EQ(GetMouse(nullptr), 0x80) << "tick " << i;
        }
        EXPECT_EQ(xs, (std::vector<int>{633, 638, 639, 639}));
        opn().set_joystick(0, 0);
        pc().keyboard().release(vm::scan_shift);
        MousePurge();
    });
}

// A hot spot wider than the left bound: x stops at 0, the hot spot at hotX.
TEST_F(MouseTest, NegativeMinXStopsTheImageAtZero) {
    CursolRecord rec(0, 8, 8);
    run([&] {
        MouseInit(0);
        SetMouseCursol(rec.record());
        SetMouseMoveSphere(0, 0, 639, 399);
        // The area bounds the hot spot, but the stored left bound is for the image: 0 - 8 = -8.
        EXPECT_EQ(MouseInfoTable.minX, -8);
        SetMouse(3, 3);
        // 3 - 100 lies far below the stored bound of -8, so both limits are put to use; the image
        // has to end at 0 and the hot spot at 0 + 8 = 8.
        mouse().move(-100, -100);
        ticks(1);
        MouseData d{};
        GetMouse(&d);
        EXPECT_EQ(MouseInfoTable.x, 0);
        EXPECT_EQ(d.mx, 8);
        EXPECT_EQ(d.my, 8);
        MouseCursolOff();
        MousePurge();
    });
}

// Fault fixed: a move area narrower than the hot spot, or wholly off the
// screen, never lets the image leave the screen.
TEST_F(MouseTest, NarrowOrOffScreenAreasKeepTheImageOnTheScreen) {
    // With a hot spot at 16 and a right bound at 4, the image would have to stand at 4 - 16 = -12
    // to obey the area. Such a conflict must be settled in favour of the screen, whichever way the
    // mouse is pushed.
    struct Case {
        const char *what;
        int8_t hot;
        int16_t x1, y1, x2, y2;
        int dx, dy;
    } cases[] = {
        {"narrower than the hot spot", 16, 0, 0, 4, 4, -50, -50},
        {"narrower, pushed right", 16, 0, 0, 4, 4, 50, 50},
        {"wholly right and below", 0, 700, 450, 800, 500, 100, 100},
        {"wholly left and above", 0, -80, -60, -10, -5, -100, -100},
    };
    // Every case starts the driver afresh, so its area is applied to an image at the starting
    // position and not to where the last case ended.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CursolRecord rec(0, c.hot, c.hot);
        run([&] {
            MouseInit(0);
            SetMouseCursol(rec.record());
            SetMouseMoveSphere(c.x1, c.y1, c.x2, c.y2);
            // Pushing three times shows that the position does not creep past the edge when motion
            // goes on against a bound.
            for (int i = 0; i < 3; ++i) {
                mouse().move(c.dx, c.dy);
                ticks(1);
                EXPECT_GE(MouseInfoTable.x, 0);
                EXPECT_GE(MouseInfoTable.y, 0);
                EXPECT_LE(MouseInfoTable.x, 639);
                EXPECT_LE(MouseInfoTable.y, 399);
            }
            MouseCursolOff();
            MousePurge();
        });
    }
}

// A hot spot left of and above its image (hot-spot bytes of 80h or more):
// the hot spot reaches the move area's bounds, the image passes the
// screen's right and bottom edges, nothing is drawn there, and the cursor
// map, sized for the screen, is read at its edge and never past its end.
TEST_F(MouseTest, AHotSpotLeftOfTheImageReachesTheAreasBounds) {
    // The image stands 38 dots right of its hot spot and 20 below it. For a hot spot at 639, 399
    // the image is at 639 + 38 = 677 and 399 + 20 = 419, off the screen in both directions.
    CursolRecord rec(0, -38, -20);
    // Solid colour 7, so a frame drawn anywhere on the striped background would be noticed.
    rec.paint(0, [](int, int) { return std::pair<uint8_t, bool>{7, true}; });
    // Its hot spot, 5, differs from -38, so hotX tells which of the two records is in force.
    CursolRecord other(0, 5, 5);
    std::vector<CursolTable> tab = {other.record()};
    // 640 x 400 cells: one byte serves the screen; the bytes after it would
    // select the other record.
    const std::vector<uint8_t> map = {0, 1, 1};
    run([&] {
        MouseInit(0);
        const Screen background = stripes();
        // The background has to be in place before SetMouseCursol, which turns the cursor on and
        // so may draw over it.
        fill(background);
        SetMouseCursol(rec.record());
        SetMouseMoveSphere(613, 380, 639, 399);
        // The area does not contain the starting position; this tick brings the hot spot to the
        // nearest corner, with the image at 613 + 38 = 651, already right of the screen.
        ticks(1);
        MouseData d{};
        GetMouse(&d);
        EXPECT_EQ(d.mx, 613) << "the area's left bound";
        EXPECT_EQ(d.my, 380) << "the area's top bound";
        mouse().move(100, 100);
        ticks(1);
        GetMouse(&d);
        EXPECT_EQ(d.mx, 639) << "the area's right bound";
        EXPECT_EQ(d.my, 399) << "the area's bottom bound";
        EXPECT_EQ(MouseInfoTable.x, 677);
        EXPECT_EQ(MouseInfoTable.y, 419);
        // Makes the comparison that follows mean something: with the cursor off the screen would
        // be unchanged in any case.
        ASSERT_EQ(MouseInfoTable.CursolOn, 1);
        EXPECT_EQ(first_difference(screen(), background), "") << "the image lies wholly off the screen";
        // A cell as large as the screen leaves a single map byte in use, although the image
        // position, 677 and 419, is outside that cell.
        SetCursolMap(map.data(), 640, 400, tab.data());
        CursolMapChange(1);
        ticks(2);
        EXPECT_EQ(MouseInfoTable.hotX, -38) << "the map's one cell holds 0, the value in force";
        CursolMapChange(0);
        MouseCursolOff();
        MousePurge();
    });
}

// A button counts as pressed only when all four reads of port A in a tick
// show it pressed; the person changes it between the reads here.
TEST_F(MouseTest, AButtonCountsOnlyWhenEveryReadOfTheTickShowsItDown) {
    // The four patterns put the single released read last, first and in the middle, so a driver
    // that looks at some of the reads alone would fail one of them.
    struct Case {
        const char *what;
        std::array<bool, 4> down;   // at each read of port A, in order
        uint8_t want_stat;
    } cases[] = {
        {"down at all four reads", {true, true, true, true}, 0x01},
        {"let go before the last read", {true, true, true, false}, 0x00},
        {"pressed after the first read", {false, true, true, true}, 0x00},
        {"up at one read between", {true, false, true, true}, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run([&] {
            MouseInit(0);
            ticks(1);
            int reads = 0;
            // The state the button has at one read, numbered from 0.
            auto buttons_at = [&](int read) { return c.down[std::size_t(read)] ? vm::mouse_button_left : uint8_t(0); };
            // The first read's state must be there before the tick begins; the sink below prepares
            // the later ones, each right after the read before it.
            mouse().set_buttons(buttons_at(0));
            machine().set_trace_sink([&](const vm::PortAccess &a) {
                // The sink sees other accesses of the tick too, writes and other ports, which must
                // not move the count.
                if (a.write || a.port != vm::port_mouse_a) return;
                // After the fourth read there is no further state to prepare, and the test keeps
                // an index of 4 out of the array.
                if (++reads < 4) mouse().set_buttons(buttons_at(reads));
            });
            machine().set_trace(true);
            ticks(1);
            machine().set_trace(false);
            // The sink refers to variables of this function, so it has to be taken out before they
            // go.
            machine().set_trace_sink(nullptr);
            machine().clear_trace();
            // Confirms that the pattern was used up exactly once; with another number of reads the
            // status would prove nothing about it.
            EXPECT_EQ(reads, 4) << "one tick";
            EXPECT_EQ(GetMouse(nullptr), c.want_stat);
            mouse().set_buttons(0);
            MousePurge();
        });
    }
}

// A keyboard BIOS in front of the machine's for the tick's two looks at
// the keys (groups 0 to 15, twice a tick): it adds one key to the second
// look of every tick only. Installed between ticks, so its count starts
// with a tick's first look.
struct SecondLookBios {
    // The members are static because the handler is entered as an interrupt routine, without an
    // object to find them through.
    static inline cpu::far_ptr bios = {};
    static inline uint8_t key = 0;
    static inline int senses = 0;
    // Passes the call on to the saved handler first and then changes its answer, so the real keys
    // stay visible and the extra one is added to them.
    static void handler(cpu::regs &r) {
        // Function and group are taken from the registers before the call, because the answer
        // comes back in AH over the function number.
        bool sense = r.ah() == 0x04;
        uint8_t group = r.al();
        cpu::call_int(bios, r);
        if (!sense) return;
        // Sixteen calls make one look: calls 0 to 15 are a tick's first, 16 to 31 its second, 32
        // to 47 the first of the next tick.
        bool second_look = (senses / vm::key_groups) % 2 == 1;
        // A key code is group * 8 + bit, so a code of 28 would be bit 4 of group 3.
        if (second_look && group == key / 8) r.set_ah(uint8_t(r.ah() | (1u << (key % 8))));
        // Counted last, and for key senses alone, so that the division above sees the number of
        // senses finished before this one.
        senses++;
    }
};

// The second look's keys give buttons; its directions do not move.
TEST_F(MouseTest, TheSecondLookAtTheKeysGivesButtonsOnly) {
    // Two buttons and one direction: the keys that give a status bit when held normally are here
    // seen by the second look alone.
    struct Case {
        const char *what;
        uint8_t key;
        uint8_t want_stat;
    } cases[] = {
        {"RETURN", vm::scan_return, 0x01},
        {"SPACE", vm::scan_space, 0x02},
        {"up arrow", vm::scan_up, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run([&] {
            MouseInit(0);
            ChangeKeyMode(1);
            ticks(1);
            SecondLookBios::bios = cpu::get_vect(0x18);
            SecondLookBios::key = c.key;
            // The saved vector, the key and the count must be ready before the vector is changed,
            // since the next interrupt already goes through the handler.
            SecondLookBios::senses = 0;
            cpu::set_vect(0x18, cpu::code_address(SecondLookBios::handler));
            ticks(3);
            // Taken out before the checks, so the count stands still and later cases save the
            // machine's own handler, not this one.
            cpu::set_vect(0x18, SecondLookBios::bios);
            EXPECT_EQ(SecondLookBios::senses, 3 * 2 * vm::key_groups) << "two looks a tick";
            EXPECT_EQ(GetMouse(nullptr), c.want_stat);
            MouseData d{};
            GetMouse(&d);
            // The centre still, also for the arrow key: the second look gives neither a direction
            // bit nor a step.
            EXPECT_EQ(d.mx, 320);
            EXPECT_EQ(d.my, 200);
            MousePurge();
        });
    }
}

// A mouse interrupt that comes while a tick runs reads nothing; the next
// tick gets the motion of both periods.
TEST_F(MouseTest, ATickArrivingDuringATickOnlyEndsItself) {
    run([&] {
        MouseInit(0);
        // Makes the driver believe that a tick is already running, without having to interrupt a
        // real one.
        sInMouseInt = 1;
        mouse().move(3, 0);
        ticks(1);
        mouse().move(4, 0);
        ticks(1);
        // The counts are still waiting in the mouse interface; had the turned-away ticks read
        // them, they would be lost to the next one.
        EXPECT_EQ(MouseInfoTable.x, 320);
        EXPECT_EQ(pc().pic().isr(), 0) << "the turned-away ticks still end their interrupt";
        sInMouseInt = 0;
        ticks(1);
        // 320 + 3 + 4: the first tick that is let through collects both movements.
        EXPECT_EQ(MouseInfoTable.x, 327);
        MousePurge();
    });
}

// ---- MouseInit and MousePurge ----------------------------------------------

TEST_F(MouseTest, InitSetsTheRecordAndTakesTheInterruptInOrder) {
    run([&] {
        cpu::far_ptr before = cpu::get_vect(0x15);
        // A mode set before the call, to be found again after it.
        MouseInfoTable.mode = 0x06;
        machine().clear_trace();
        machine().set_trace(true);
        EXPECT_EQ(MouseInit(0), 1);
        machine().set_trace(false);
        // Keeps just the interrupt controller, mouse and sound board ports; other accesses made
        // during the call are left out of the comparison.
        auto t = accesses({0x00, 0x08, 0x0A, 0x7FDF, 0xBFDB, 0x188, 0x18A});
        // Each entry is port, write or read, and value, with -1 for a value not checked here. On
        // the 8255 at 7FDFh, 0x09 sets bit 4 of port C and 0x08 clears it, so the interface is
        // held off until the end. In between, IR5 is masked, the period written and a pending
        // interrupt ended: 0x20 is the 8259's end of interrupt, 0x0B selects its in-service
        // register for the read that follows. Register 7 of the sound chip comes last.
        expect_accesses(t, {{0x7FDF, true, 0x09}, {0x0A, false, -1}, {0x0A, true, -1}, {0xBFDB, true, 0x0000},
                            {0x08, true, 0x20}, {0x08, true, 0x0B}, {0x08, false, -1}, {0x00, true, 0x20},
                            {0x0A, false, -1}, {0x0A, true, -1}, {0x7FDF, true, 0x92}, {0x7FDF, true, 0x08},
                            {0x188, false, -1}, {0x188, true, 0x07}, {0x18A, false, -1}, {0x18A, true, 0x80}});
        // The checks below pick entries by their index, so the list must have its full length
        // first.
        ASSERT_EQ(t.size(), 16u);
        EXPECT_EQ(t[2].value & 0x20, 0x20) << "IR5 masked first";
        EXPECT_EQ(t[9].value & 0x20, 0) << "then unmasked";
        EXPECT_EQ(t[0].width, 16) << "word writes to 7FDFh";
        EXPECT_EQ(t[3].width, 16) << "and to BFDBh";
        // The handler found at the start has to be kept, because MousePurge puts it back.
        EXPECT_EQ(Int15hOld, before);
        EXPECT_EQ(cpu::get_vect(0x15), cpu::code_address(Int15hHandler));
        MouseData d{};
        EXPECT_EQ(GetMouse(&d), 0);
        EXPECT_EQ(d.mx, 320);
        EXPECT_EQ(d.my, 200);
        MoveSphere s{};
        GetMouseMoveSphere(&s);
        EXPECT_EQ((std::array<int, 4>{s.left, s.right, s.top, s.bottom}), (std::array<int, 4>{0, 639, 0, 399}));
        EXPECT_EQ(MouseInfoTable.mode, 0x06) << "the modes are kept";
        EXPECT_EQ(MouseInfoTable.reserveTable[3][1], 320);
        EXPECT_EQ(MouseInfoTable.pattern, DefaultMouseCursol);
        // Lets the handler run a few times: ticks alone must not bring the cursor up.
        ticks(3);
        EXPECT_EQ(MouseInfoTable.CursolOn, 0) << "the cursor stays off";
        MouseInfoTable.mode = 0;
        MousePurge();
    });
}

// One tick's reads of the interface and the sticks, in their order.
TEST_F(MouseTest, ATickReadsTheCountsAndTheSticksInOrder) {
    run([&] {
        MouseInit(0);
        // One tick goes by untraced, so the trace starts between two ticks and holds exactly one.
        ticks(1);
        machine().clear_trace();
        machine().set_trace(true);
        ticks(1);
        machine().set_trace(false);
        // Writing 0x0F sets bit 7 of port C, which latches the counts, and 0x0E at the end clears
        // it. Between them the two counts are read in four halves of four bits, which would not
        // fit together if the counts went on changing.
        std::vector<Access> want = {{0x7FDF, true, 0x0F}};
        // HC stays 1 while the nibbles are read: the selection keeps it.
        for (int sel : {0x20, 0x00, 0x60, 0x40}) {
            // The selection is changed by reading the port and writing it back; 0x80 in the
            // written value is the latch bit that must survive this.
            want.push_back({0x7FDD, false, -1});
            want.push_back({0x7FDD, true, 0x80 | sel});
            want.push_back({0x7FD9, false, -1});
        }
        want.push_back({0x7FDF, true, 0x0E});
        expect_accesses(accesses({0x7FD9, 0x7FDD, 0x7FDF}), want);
        // Register 0Fh chooses the stick and 0Eh reads it. The two values, 0x8F and 0xCF, differ
        // in bit 6 alone, so the sticks are read one after the other through the same register.
        expect_accesses(accesses({0x188, 0x18A}), {{0x188, true, 0x0F}, {0x18A, true, 0x8F}, {0x188, true, 0x0E},
                                                    {0x18A, false, -1}, {0x188, true, 0x0F}, {0x18A, true, 0xCF},
                                                    {0x188, true, 0x0E}, {0x18A, false, -1}});
        MousePurge();
    });
}

TEST_F(MouseTest, PurgeGivesTheVectorBackAndLeavesTheInterruptStopped) {
    run([&] {
        cpu::far_ptr before = cpu::get_vect(0x15);
        MouseInit(0);
        // Cursor and keyboard emulation are both switched on first, so that the checks can see
        // MousePurge switch them off.
        MouseCursolOn();
        ChangeKeyMode(1);
        machine().clear_trace();
        machine().set_trace(true);
        EXPECT_EQ(MousePurge(), 1) << "keyboard emulation was on";
        machine().set_trace(false);
        // Compared with the vector read before MouseInit, not with the driver's own saved copy.
        EXPECT_EQ(cpu::get_vect(0x15), before);
        EXPECT_EQ(MouseInfoTable.CursolOn, 0);
        EXPECT_NE(io::inp(0x0A) & 0x20, 0) << "IR5 stays masked";
        EXPECT_FALSE(mouse().interrupt_enabled()) << "the interface's interrupt stays off";
        EXPECT_TRUE(accesses({0xBFDB}).empty()) << "the period is not touched";
        EXPECT_EQ(MouseInfoTable.mode & 0x01, 0);
        // The result is the state of the keyboard emulation before the call, so a second call
        // reports 0.
        EXPECT_EQ(MousePurge(), 0) << "no longer on";
    });
}

// An argument of 1 takes up the old state, where 0 sets the defaults. Cursor, area, position and
// mode all differ from the defaults here, so one that was reset would show.
TEST_F(MouseTest, InitWithOneAfterPurgeKeepsEverything) {
    CursolRecord rec(1, 3, 4);
    run([&] {
        MouseInit(0);
        SetMouseCursol(rec.record());
        SetMouseMoveSphere(10, 20, 300, 200);
        SetMouse(100, 90);
        ChangeMode(0x04);
        MousePurge();
        MouseInit(1);
        ticks(2);
        EXPECT_EQ(MouseInfoTable.x, 100);
        EXPECT_EQ(MouseInfoTable.y, 90);
        // The area's left bound less the hot spot, 10 - 3 = 7; the far bounds are stored as given,
        // so maxY is 200.
        EXPECT_EQ(MouseInfoTable.minX, 7);
        EXPECT_EQ(MouseInfoTable.maxY, 200);
        EXPECT_EQ(MouseInfoTable.size, 1);
        EXPECT_EQ(MouseInfoTable.mode, 0x04);
        EXPECT_EQ(MouseInfoTable.CursolOn, 0) << "off until requested";
        ChangeMode(0);
        MousePurge();
    });
}

// ---- position, move area, modes --------------------------------------------

TEST_F(MouseTest, SetMouseClampsToTheArea) {
    // SetMouse places the image while GetMouse reports the hot spot, so setting 100 with a hot
    // spot of 8 reads back as 108. Without a record of its own the cursor has its hot spot at 0,
    // and 700 is simply cut to 639.
    CursolRecord hot8(0, 8, 8);
    struct Case {
        const char *what;
        const MouseCursolRecord *cursor;
        int16_t x, y;
        int16_t want_mx, want_my;
    } cases[] = {
        {"beyond the right, above the top", nullptr, 700, -5, 639, 0},
        {"hot spot 8,8", hot8.record(), 100, 100, 108, 108},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run([&] {
            MouseInit(0);
            SetMouseCursol(c.cursor);
            EXPECT_EQ(SetMouse(c.x, c.y), 0);
            MouseData d{};
            GetMouse(&d);
            EXPECT_EQ(d.mx, c.want_mx);
            EXPECT_EQ(d.my, c.want_my);
            MouseCursolOff();
            MousePurge();
        });
    }
}

// Fault fixed: SetMouse keeps the image at 0 or more at once.
TEST_F(MouseTest, SetMouseNeverStoresANegativePosition) {
    CursolRecord rec(0, 8, 8);
    run([&] {
        MouseInit(0);
        SetMouseCursol(rec.record());
        SetMouseMoveSphere(0, 0, 639, 399);
        // The stored left and top bounds are -8, so clamping to the area alone would leave the
        // image there. No tick is waited for: the position must be right as soon as the call
        // returns.
        SetMouse(-100, -100);
        EXPECT_EQ(MouseInfoTable.x, 0);
        EXPECT_EQ(MouseInfoTable.y, 0);
        MouseCursolOff();
        MousePurge();
    });
}

// Sets an area twice, once by four numbers and once by a record, and compares what is stored. The
// image starts at 320, 200 and moves only if it lies outside.
TEST_F(MouseTest, MoveSphereCornersAndTheImage) {
    CursolRecord hot42(0, 4, 2);
    CursolRecord hot88(0, 8, 8);
    // The near bounds are stored less the hot spot, the far ones as given: with a hot spot of 4, 2
    // the area from 10, 20 is stored as 6 and 18. In the last case the hot spot starts at 328,
    // 208, past the bounds of 325 and 205, and the image ends at 325 - 8 = 317 and 205 - 8 = 197.
    struct Case {
        const char *what;
        const MouseCursolRecord *cursor;
        int16_t x1, y1, x2, y2;
        std::array<int, 4> want;   // left, right, top, bottom as stored
        int want_x, want_y;        // the image after it
    } cases[] = {
        {"corners in either order", nullptr, 300, 200, 100, 50, {100, 300, 50, 200}, 100, 50},
        {"same area", nullptr, 100, 50, 300, 200, {100, 300, 50, 200}, 100, 50},
        {"image inside stays", nullptr, 300, 100, 400, 250, {300, 400, 100, 250}, 320, 200},
        {"beyond the screen", nullptr, -10, -10, 800, 500, {0, 639, 0, 399}, 320, 200},
        {"image outside moves to the corner", nullptr, 10, 20, 100, 150, {10, 100, 20, 150}, 10, 20},
        {"hot spot 4,2", hot42.record(), 10, 20, 100, 200, {6, 100, 18, 200}, 10, 20},
        {"wholly off the screen", nullptr, 700, 450, 800, 500, {639, 639, 399, 399}, 639, 399},
        // The image inside, its hot spot outside: the image stays, and the
        // resume's tick brings the hot spot to the right and bottom bounds.
        {"the image decides, not the hot spot", hot88.record(), 300, 180, 325, 205, {292, 325, 172, 205}, 317, 197},
    };
    // A fresh driver for each case puts the image back at 320, 200, on which the expected
    // positions depend.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run([&] {
            MouseInit(0);
            SetMouseCursol(c.cursor);
            SetMouseMoveSphere(c.x1, c.y1, c.x2, c.y2);
            MoveSphere s{};
            GetMouseMoveSphere(&s);
            EXPECT_EQ((std::array<int, 4>{s.left, s.right, s.top, s.bottom}), c.want);
            EXPECT_EQ(MouseInfoTable.x, c.want_x);
            EXPECT_EQ(MouseInfoTable.y, c.want_y);
            MoveSphere again{};
            // The record lists left, right, top, bottom, so x2 comes before y1, unlike in the call
            // with four numbers.
            const MoveSphere in{c.x1, c.x2, c.y1, c.y2};
            SetMouseMoveSphereStruct(&in);
            GetMouseMoveSphere(&again);
            EXPECT_EQ((std::array<int, 4>{again.left, again.right, again.top, again.bottom}), c.want)
                << "the record form sets the same area";
            MouseCursolOff();
            MousePurge();
        });
    }
}

// The record is five bytes, as MouseInfoTable is packed: stat, then mx and
// my as little-endian words, and nothing written past it.
TEST_F(MouseTest, GetMouseFillsAFiveByteRecord) {
    run([&] {
        MouseInit(0);
        // Both numbers have different high and low bytes, so a swapped byte order would show:
        // 0x123 is stored as 23, 01 and 0x45 as 45, 00.
        SetMouse(0x123, 0x45);
        mouse().set_buttons(vm::mouse_button_right);
        ticks(1);
        std::array<uint8_t, 9> bytes;
        bytes.fill(0xA5);
        // The record is placed two bytes into a nine-byte buffer, which leaves two marked bytes on
        // either side to show a write outside its five.
        EXPECT_EQ(GetMouse(reinterpret_cast<MouseData *>(bytes.data() + 2)), 0x02);
        EXPECT_EQ(bytes, (std::array<uint8_t, 9>{0xA5, 0xA5, 0x02, 0x23, 0x01, 0x45, 0x00, 0xA5, 0xA5}));
        mouse().set_buttons(0);
        MouseCursolOff();
        MousePurge();
    });
}

// Works on the mode byte alone, so the driver does not have to be started.
TEST_F(MouseTest, ChangeModeSetsBitsTwoAndFourOnly) {
    run([&] {
        // Bits 0x02 and 0x04 are replaced by the flags, both on and off, while bit 0x01, the
        // keyboard emulation, keeps its state: 0x07 with flags 0 becomes 0x01, and 0x00 with flags
        // 0x01 stays 0x00.
        struct Case {
            uint8_t before;
            int16_t flags;
            uint8_t want;
        } cases[] = {{0x00, 0x06, 0x06}, {0x07, 0x00, 0x01}, {0x01, 0xFF, 0x07}, {0x00, 0x01, 0x00}, {0x06, 0x02, 0x02}};
        for (const auto &c : cases) {
            MouseInfoTable.mode = c.before;
            ChangeMode(c.flags);
            EXPECT_EQ(MouseInfoTable.mode, c.want) << int(c.before) << " " << c.flags;
        }
        MouseInfoTable.mode = 0;
    });
}

// Follows bit 5 through switching on and off. The return value is the state before the call, so it
// tells at each step whether the emulation was already on.
TEST_F(MouseTest, ChangeKeyModeSavesAndGivesBackBitFiveOf0500h) {
    run([&] {
        uint8_t original = cpu::peekb(0, 0x0500);
        // A known start with bit 5 clear; otherwise setting it could not be told from finding it
        // set.
        cpu::pokeb(0, 0x0500, uint8_t(original & ~0x20));
        EXPECT_EQ(ChangeKeyMode(1), 0);
        EXPECT_NE(cpu::peekb(0, 0x0500) & 0x20, 0);
        EXPECT_EQ(ChangeKeyMode(0x100), 1) << "only the low byte counts: off";
        EXPECT_EQ(cpu::peekb(0, 0x0500) & 0x20, 0) << "bit 5 as before";
        EXPECT_EQ(ChangeKeyMode(1), 0);
        EXPECT_EQ(ChangeKeyMode(1), 1) << "on twice saves the byte again, bit 5 set";
        EXPECT_EQ(ChangeKeyMode(0), 1);
        EXPECT_NE(cpu::peekb(0, 0x0500) & 0x20, 0) << "so switching off leaves it set";
        // The last sequence leaves bit 5 set on purpose, so the byte is put back by hand.
        cpu::pokeb(0, 0x0500, original);
    });
}

TEST_F(MouseTest, GetShiftKeyIsZeroBeforeInitThenFollowsTheKeys) {
    run([&] {
        pc().keyboard().press(vm::scan_caps);
        // Time is advanced directly, since no mouse timer is running yet to wait for.
        pc().machine().advance(vm::Keyboard::key_interval);   // the key reaches the BIOS
        EXPECT_EQ(GetShiftKey(3), 0) << "no tick has run";
        MouseInit(0);
        ticks(8);
        // CAPS is bit 0x02 of the result, and the mask of 3 lets it through.
        EXPECT_EQ(GetShiftKey(3), 0x02);
        // The low byte of 0x101 is 1, which leaves out CAPS; a mask taken as a whole word would
        // give the same 0 here, as 0x100 matches no held key.
        EXPECT_EQ(GetShiftKey(0x101), 0) << "only the low byte of the mask";
        pc().keyboard().release(vm::scan_caps);
        ticks(8);
        // The release needs the same wait as the press: the driver's ticks take the state over
        // after the BIOS has seen it.
        EXPECT_EQ(GetShiftKey(3), 0);
        MousePurge();
    });
}

}  // namespace
