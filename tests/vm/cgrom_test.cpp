// The character generator read through its ports, and the font behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/cpu.h"
#include "platform/io.h"
#include "vm/devices/cgrom.h"
#include "vm/devices/display.h"
#include "vm/view/font.h"
#include "vm/pc98.h"
#include "vm/devices/vsync.h"

namespace {

using namespace vm;

// Reads character patterns through the character generator's ports and compares them with the
// font; the later tests check the font directly. A port read has a fixed order: choose dot or code
// access, write the two code bytes, write a line number, then read one byte of that row. The
// selections stay in force between reads, so each port test sets the access mode first. Code
// access yields the pattern only during the vertical retrace, which is why the helpers watch the
// retrace bit.
struct CgRomTest : ::testing::Test {
    Pc98 pc;
    bool in_retrace() { return (io::inp(port_gdc_graphics_status) & gdc_status_vsync) != 0; }
    // The way a program reads an ANK glyph: at the start of a retrace, with
    // interrupts disabled.
    font::AnkGlyph read_ank_at_retrace(uint8_t code) {
        uint16_t flags = cpu::save_disable();
        while (in_retrace()) cpu::wait();
        while (!in_retrace()) cpu::wait();
        // The first loop leaves a retrace already under way and the second finds the start of the
        // next, so the reads have a whole retrace ahead and each call uses up exactly one.
        io::outp(port_cg_code_second, 0x00);
        io::outp(port_cg_code_first, code);
        font::AnkGlyph g{};
        for (int r = 0; r < cg_glyph_lines; ++r) {
            io::outp(port_cg_line, uint8_t(r));
            g[std::size_t(r)] = io::inp(port_cg_pattern);
        }
        // Puts back the caller's interrupt flag, whatever it was, instead of simply enabling.
        cpu::restore(flags);
        return g;
    }
};

TEST_F(CgRomTest, DotAccessReadsTheAnkGlyphAtEachRetrace) {
    io::outp(port_mode_ff1, mode_ff1_kcg_dot_access);
    uint64_t frame = pc.frames();
    const uint8_t codes[] = {'A', 'g', 0x5C, 0x80, 0x87, 0x8B, 0xB1};
    for (uint8_t k : codes) {
        EXPECT_EQ(read_ank_at_retrace(k), font::ank_glyph(k)) << std::hex << int(k);
    }
    EXPECT_EQ(pc.frames(), frame + std::size(codes)) << "one retrace per character";
    io::outp(port_mode_ff1, mode_ff1_kcg_code_access);
}

TEST_F(CgRomTest, DotAccessReadsAnyTime) {
    io::outp(port_mode_ff1, mode_ff1_kcg_dot_access);
    // Inside a retrace the read would succeed in either mode and prove nothing.
    ASSERT_FALSE(in_retrace());
    io::outp(port_cg_code_second, 0);
    io::outp(port_cg_code_first, 0x87);
    io::outp(port_cg_line, 3);
    // Code 87h is the full block, so whichever line is chosen reads FFh.
    EXPECT_EQ(io::inp(port_cg_pattern), 0xFF);
}

TEST_F(CgRomTest, CodeAccessReadsOnlyDuringTheRetrace) {
    io::outp(port_mode_ff1, mode_ff1_kcg_code_access);
    io::outp(port_cg_code_second, 0);
    io::outp(port_cg_code_first, 0x87);
    io::outp(port_cg_line, 15);
    ASSERT_FALSE(in_retrace());
    EXPECT_EQ(io::inp(port_cg_pattern), 0x00);
    while (!in_retrace()) cpu::wait();
    // Code and line are not written again: the selection survives the refused read, and only the
    // retrace makes the difference.
    EXPECT_EQ(io::inp(port_cg_pattern), 0xFF);
}

TEST_F(CgRomTest, BlockGlyphsFollowTheirDefinition) {
    struct Case {
        uint8_t code;
        int top_row;   // first row set (lower blocks), or -1
        uint8_t row;   // the byte of every set row
    } cases[] = {{0x80, 14, 0xFF}, {0x83, 8, 0xFF}, {0x86, 2, 0xFF}, {0x87, 0, 0xFF},
                 {0x88, 0, 0x80},  {0x8B, 0, 0xF0}, {0x8E, 0, 0xFE}};
    for (const auto &c : cases) {
        auto g = font::ank_glyph(c.code);
        // Rows from top_row down are set: 80h has top_row 14, so only rows 14 and 15 are FFh.
        // Codes from 88h grow from the left instead, with the same byte in all 16 rows.
        for (int r = 0; r < 16; ++r) EXPECT_EQ(g[std::size_t(r)], r >= c.top_row ? c.row : 0) << std::hex << int(c.code) << " row " << r;
    }
    auto cross = font::ank_glyph(0x8F);
    EXPECT_EQ(cross[8], 0xFF);
    EXPECT_EQ(cross[0], 0x08);
    EXPECT_EQ(font::ank_glyph(0x00), font::AnkGlyph{});
    EXPECT_NE(font::ank_glyph('A'), font::AnkGlyph{});
    EXPECT_EQ(font::ank_glyph(0x5C), font::system_unifont().narrow(U'¥')) << "yen, not a backslash";
}

TEST_F(CgRomTest, KanjiHalvesByLineBit5) {
    io::outp(port_mode_ff1, mode_ff1_kcg_dot_access);
    uint16_t jis = 0x3021;  // 亜
    io::outp(port_cg_code_second, 0x21);
    // The second JIS byte goes in as it is, but the first is written less 20h: for 3021h the ports
    // get 21h and 10h.
    io::outp(port_cg_code_first, 0x30 - 0x20);
    auto want = font::wide_glyph(jis);
    // A blank glyph would match a port that returns nothing but zeros.
    ASSERT_NE(want, font::WideGlyph{});
    for (int r = 0; r < 16; ++r) {
        io::outp(port_cg_line, uint8_t(cg_line_left_half | r));
        // A wide glyph keeps its two halves side by side, so row 3 is bytes 6 (left) and 7
        // (right).
        EXPECT_EQ(io::inp(port_cg_pattern), want[std::size_t(2 * r)]) << "left, row " << r;
        io::outp(port_cg_line, uint8_t(r));
        EXPECT_EQ(io::inp(port_cg_pattern), want[std::size_t(2 * r + 1)]) << "right, row " << r;
    }
    // 20 has bit 4 set and the left-half bit clear, so it lies past the 16 rows of the right half.
    io::outp(port_cg_line, 20);
    EXPECT_EQ(io::inp(port_cg_pattern), 0x00) << "lines 16-31 read nothing";
}

TEST(Font, MissingFileIsAClearError) {
    auto missing = std::filesystem::temp_directory_path() / "no-such-unifont-dir" / "unifont.hex";
    try {
        (void)font::Unifont::load({missing});
        FAIL();
    } catch (const std::runtime_error &e) {
        // The message must name both the path tried and the font, so that a user can tell what to
        // install and where.
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("unifont"), std::string::npos);
    }
}

TEST(Font, NecSingleCellRowsUseTheLeftHalf) {
    // 'A' is 20h past the first cell, giving 2941h.
    auto g = font::wide_glyph(0x2921 + ('A' - 0x21));
    auto a = font::ank_glyph('A');
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(g[std::size_t(2 * r)], a[std::size_t(r)]);
        EXPECT_EQ(g[std::size_t(2 * r + 1)], 0);
    }
}

TEST(Font, NarrowOnlySymbolsAreStretchedOverBothHalves) {
    // ★ (JIS 217Ah, U+2605) has only an 8-dot glyph in unifont: each dot
    // becomes two, so the full-width star shows in both halves.
    auto g = font::wide_glyph(0x217A);
    // An empty glyph would pass the pair check below, since 0 is an accepted pair.
    ASSERT_NE(g, font::WideGlyph{});
    for (int r = 0; r < 16; ++r) {
        const int row = (g[std::size_t(2 * r)] << 8) | g[std::size_t(2 * r + 1)];
        for (int bit = 0; bit < 8; ++bit) {
            // Bit 0 looks at the leftmost pair (shift 14) and bit 7 at the last (shift 0). A
            // narrow row A0h becomes CC00h, whose pairs are all 0 or 3.
            const int pair = (row >> (14 - 2 * bit)) & 3;
            EXPECT_TRUE(pair == 0 || pair == 3) << "row " << r << " dot " << bit;
        }
    }
}

}  // namespace
