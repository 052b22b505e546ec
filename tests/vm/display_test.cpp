// Mode flip-flops, pages and the graphics planes behind them.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/io.h"
#include "vm/devices/display.h"
#include "vm/devices/graphics_vram.h"
#include "vm/pc98.h"

namespace {

using namespace vm;

// Drives the display device through its I/O ports and checks both its accessors and the values the
// ports read back. The last test pokes bytes through the CPU's plane segments and looks for them
// as dots in GraphicsVram. Each test gets a new Pc98, and d refers into pc, so pc must stay
// declared first.
struct DisplayTest : ::testing::Test {
    Pc98 pc;
    Display &d = pc.display();
};

// Bit 0 of the byte is the new value and the bits above it number the flip-flop: 0x0B is number 5
// set, 0x0A number 5 cleared.
TEST_F(DisplayTest, ModeFlipFlop1SetsOneFlipFlopPerWrite) {
    struct Case {
        uint8_t write;
        ModeFlipFlop1 which;
        bool value;
    } cases[] = {{0x01, ff1_simple_graphic, true}, {0x03, ff1_monochrome, true}, {0x02, ff1_monochrome, false},
                 {0x0B, ff1_kcg_dot_access, true}, {0x0A, ff1_kcg_dot_access, false}, {0x0E, ff1_display_on, false},
                 {0x0F, ff1_display_on, true},     {0x09, ff1_hide_odd, true}};
    for (const auto &c : cases) {
        io::outp(port_mode_ff1, c.write);
        EXPECT_EQ(d.ff1(c.which), c.value) << std::hex << int(c.write);
    }
    uint8_t byte = io::inp(port_mode_ff1);
    // Flip-flops 7, 4 and 0 are left set; those for monochrome and KCG dot access were cleared
    // again above.
    EXPECT_EQ(byte, 0x80 | 0x10 | 0x01) << "display on, hide odd, simple graphic";
}

TEST_F(DisplayTest, ModeFlipFlop2) {
    struct Case {
        uint8_t write;
        // State carries from step to step: the first ff2_egc_extended changes nothing, the second
        // works because ff2_permit_modes came between.
        bool analog, egc, plasma;
    } steps[] = {{ff2_plasma, false, false, true}, {mode_ff2_analog, true, false, true}, {ff2_egc_extended, true, false, true},
                 {ff2_permit_modes, true, false, true}, {ff2_egc_extended, true, true, true},
                 {ff2_crt, true, true, false}, {ff2_digital, false, true, false}};
    for (const auto &s : steps) {
        io::outp(port_mode_ff2, s.write);
        EXPECT_EQ(d.analog(), s.analog) << std::hex << int(s.write);
        EXPECT_EQ(d.egc_extended(), s.egc) << std::hex << int(s.write);
        EXPECT_EQ(d.plasma(), s.plasma) << std::hex << int(s.write);
    }
}

TEST_F(DisplayTest, PagesReadBackBitZero) {
    io::outp(port_display_page, 0xFF);
    EXPECT_EQ(io::inp(port_display_page), 1);
    io::outp(port_display_page, 0x02);
    EXPECT_EQ(d.display_page(), 0);
    io::outp(port_drawing_page, 1);
    EXPECT_EQ(io::inp(port_drawing_page), 1);
}

// The drawing page decides which bank the CPU's plane segments reach; the
// renderer reads either bank.
TEST_F(DisplayTest, DrawingPageSwitchesTheBankTheCpuSees) {
    GraphicsVram &g = pc.graphics();
    cpu::pokeb(seg_plane_blue, 0, 0x80);      // bank 0: dot (0,0) blue
    io::outp(port_drawing_page, 1);
    EXPECT_EQ(cpu::peekb(seg_plane_blue, 0), 0) << "bank 1 is empty";
    cpu::pokeb(seg_plane_intensity, 0, 0x80);  // bank 1: dot (0,0) intensity
    // One row down, lowest bit: the high bit is the leftmost dot, so 0x01 is x = 7.
    cpu::pokeb(seg_plane_green, plane_row_bytes, 0x01);  // bank 1: dot (7,1) green
    EXPECT_EQ(g.dot(0, 0, 0), 1);
    EXPECT_EQ(g.dot(1, 0, 0), 8);
    EXPECT_EQ(g.dot(1, 7, 1), 4);
    EXPECT_EQ(g.dot(1, 0, 0, 3), 0) << "8-colour mode does not show the intensity plane";
    io::outp(port_drawing_page, 0);
    EXPECT_EQ(cpu::peekb(seg_plane_blue, 0), 0x80);
    EXPECT_EQ(g.dot(1, 0, 0), 8);
}

}  // namespace
