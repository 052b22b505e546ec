// The palette ports in analog and digital mode.
#include <gtest/gtest.h>

#include "platform/io.h"
#include "vm/devices/display.h"
#include "vm/devices/palette.h"
#include "vm/pc98.h"

namespace {

using namespace vm;

// Writes colours through the palette ports and checks what the palette object then holds. In
// analog mode the number port picks an entry and the other three fill in its parts, while in
// digital mode the same four ports are plain registers.
struct PaletteTest : ::testing::Test {
    Pc98 pc;
    Palette &pal = pc.palette();
    // The number goes first, because the colour writes land in the entry it selects.
    void set(uint8_t n, uint8_t g, uint8_t r, uint8_t b) {
        io::outp(port_palette_number, n);
        io::outp(port_palette_green, g);
        io::outp(port_palette_red, r);
        io::outp(port_palette_blue, b);
    }
};

TEST_F(PaletteTest, AnalogRegistersTakeTheLowFourBits) {
    io::outp(port_mode_ff2, mode_ff2_analog);
    set(5, 0x1A, 0x2B, 0xFC);
    EXPECT_EQ(pal.entry(5), (Rgb4{0x0A, 0x0B, 0x0C}));
    set(0x1F, 1, 2, 3);  // the number too
    EXPECT_EQ(pal.entry(15), (Rgb4{1, 2, 3}));
    EXPECT_EQ(pal.entry(4), (Rgb4{7, 0, 0})) << "others keep their power-on colour";
}

TEST_F(PaletteTest, TheNumberStaysAfterAWrite) {
    io::outp(port_mode_ff2, mode_ff2_analog);
    set(3, 1, 1, 1);
    // Only blue is written, so green and red must keep their 1.
    io::outp(port_palette_blue, 9);
    EXPECT_EQ(pal.entry(3), (Rgb4{1, 1, 9}));
    EXPECT_EQ(pal.entry(4), (Rgb4{7, 0, 0}));
}

TEST_F(PaletteTest, DigitalModeWritesDoNotTouchTheAnalogRegisters) {
    set(2, 15, 15, 15);
    EXPECT_EQ(pal.entry(2), (Rgb4{0, 7, 0}));
    // Index 0 is the number port's register and 3 is blue's, each holding the byte as written.
    EXPECT_EQ(pal.digital(0), 2);
    EXPECT_EQ(pal.digital(3), 15);
}

TEST_F(PaletteTest, AnalogModeNeedsTheSixteenColourBoard) {
    Pc98 eight(MachineConfig::no_16colour());
    io::outp(port_mode_ff2, mode_ff2_analog);
    // Without the board the mode write has no effect, so the colours below leave entry 1 alone.
    EXPECT_FALSE(eight.display().analog());
    set(1, 5, 5, 5);
    EXPECT_EQ(eight.palette().entry(1), (Rgb4{0, 0, 7}));
}

TEST_F(PaletteTest, PortsCannotBeReadOnAPc9801) {
    EXPECT_EQ(io::inp(port_palette_green), 0xFF);
}

}  // namespace
