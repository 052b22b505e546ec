// The screen renderer against computed expectations and one golden picture.
#include "vm/view/render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "vm/devices/display.h"
#include "vm/devices/graphics_vram.h"
#include "vm/machine.h"
#include "vm/devices/palette.h"
#include "vm/devices/text_vram.h"

namespace {

// Text and graphics go into the emulated video memory through the machine's bus and colours
// through the palette's ports, and the tests then read dots back from the rendered picture. The
// fixture owns the devices and hands all four to the renderer on each call, so a test can change
// one device and render again to see only that effect. Small tests compare whole cells or single
// dots with colours worked out by hand. A derived fixture builds one busy screen for the stored
// picture and for the PNG round trip.
constexpr uint8_t white = 0xE1;   // white, shown
constexpr uint8_t hidden_white = 0xE0;
constexpr uint8_t code_full_block = 0x87;
constexpr uint8_t code_lower_quarter = 0x80;   // the bottom 2 of 16 rows
constexpr uint16_t jis_kan = 0x3441;           // 漢
constexpr uint16_t jis_ji = 0x3B7A;            // 字
constexpr uint16_t jis_fullwidth_a = 0x2341;   // Ａ

// A screen made of the display devices alone, on a bare machine, with the
// text layer blank (spaces, white, shown) and the graphics planes clear.
class Screen : public ::testing::Test {
protected:
    // Must stay the first member: text and graphics are constructed from it, and members are
    // initialised in declaration order.
    vm::Machine machine;
    vm::TextVram text{machine};
    vm::GraphicsVram graphics{machine};
    vm::Display display{true};
    // The analog state is fetched through a callback, so a later mode write to the display changes
    // the colours without any palette write.
    vm::Palette palette{[this] { return display.analog(); }};

    Screen() {
        for (int cell = 0; cell < vm::text_cells; ++cell) put(cell, ' ', white);
    }

    // Code and attribute lie in two segments at the same offset, two bytes per cell. Cell 82 is at
    // offset 164 in both, and the attribute's high byte is written as zero.
    void put(int cell, uint16_t code, uint8_t attr) {
        machine.write16((uint32_t(vm::seg_text_code) << 4) + uint32_t(cell) * 2, code);
        machine.write16((uint32_t(vm::seg_text_attr) << 4) + uint32_t(cell) * 2, attr);
    }
    void put_text(int col, int row, const std::string &s, uint8_t attr) {
        // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into a 16-bit
        // code. Nothing clips at the right edge: a long string runs on into the next row.
        for (std::size_t i = 0; i < s.size(); ++i) put(row * vm::text_cols + col + int(i), uint8_t(s[i]), attr);
    }
    // A full-width character as the console stores it: left and right cell.
    void put_wide(int col, int row, uint16_t jis, uint8_t attr) {
        const uint16_t left = vm::jis_cell(jis);
        put(row * vm::text_cols + col, left, attr);
        put(row * vm::text_cols + col + 1, uint16_t(left | vm::cell_right_half), attr);
    }
    // A dot is one bit in each plane, with the leftmost dot in the top bit. For x = 10, y = 1 that
    // is the second byte of the second row, bit 0x80 >> 2 = 0x20. Colour 5 sets it in planes 0 and
    // 2 and clears it in plane 1.
    void dot(int x, int y, uint8_t colour) {
        const uint32_t off = uint32_t(y * vm::plane_row_bytes + x / 8);
        const uint8_t bit = uint8_t(0x80 >> (x % 8));
        for (int p = 0; p < vm::graphics_planes; ++p) {
            const uint32_t a = (uint32_t(vm::seg_plane[std::size_t(p)]) << 4) + off;
            // Read, change and write back, so that the other seven dots in the byte survive.
            machine.write8(a, uint8_t(colour & (1 << p) ? machine.read8(a) | bit : machine.read8(a) & ~bit));
        }
    }
    void fill(uint8_t colour) {
        for (int y = 0; y < vm::screen_height_lines; ++y)
            for (int x = 0; x < vm::screen_width_dots; ++x) dot(x, y, colour);
    }
    void set_palette(int n, uint8_t g, uint8_t r, uint8_t b) {
        // The entry number goes first, because the component writes that follow do not say which
        // entry they mean. The order is green, red, blue, unlike the red, green, blue of Rgb.
        palette.write(vm::port_palette_number, uint8_t(n));
        palette.write(vm::port_palette_green, g);
        palette.write(vm::port_palette_red, r);
        palette.write(vm::port_palette_blue, b);
    }
    // Both steps are needed: with analog mode set but the graphics not shown, the picture stays
    // black.
    void graphics_on() {
        display.write_ff2(vm::mode_ff2_analog);
        display.set_graphics_shown(true);
    }
    vm::Image render(vm::RenderOptions options = {}) {
        return vm::render(vm::ScreenSources{text, graphics, palette, display}, options);
    }

    using Rgb = std::array<uint8_t, 3>;
    static Rgb at(const vm::Image &img, int x, int y) {
        const uint8_t *d = img.dot(x, y);
        return {d[0], d[1], d[2]};
    }
    // The colours of the 8x16 dots of one cell, row by row.
    static std::vector<Rgb> cell(const vm::Image &img, int col, int row) {
        std::vector<Rgb> dots;
        for (int y = 0; y < vm::cell_height_lines; ++y)
            for (int x = 0; x < vm::cell_width_dots; ++x)
                dots.push_back(at(img, col * vm::cell_width_dots + x, row * vm::cell_height_lines + y));
        return dots;
    }
    static std::vector<Rgb> solid(Rgb c) { return std::vector<Rgb>(vm::cell_width_dots * vm::cell_height_lines, c); }
};

constexpr std::array<uint8_t, 3> black{0, 0, 0}, white_rgb{255, 255, 255};

TEST_F(Screen, TextColourComesFromAttributeBits) {
    struct Case {
        uint8_t attr;
        std::array<uint8_t, 3> rgb;
    };
    // The top three attribute bits are green (0x80), red (0x40) and blue (0x20), and 0x01 makes
    // the character shown. So 0xC1 is green plus red, which is yellow.
    const Case cases[] = {
        {0x21, {0, 0, 255}}, {0x41, {255, 0, 0}}, {0x81, {0, 255, 0}},   {0x61, {255, 0, 255}},
        {0xA1, {0, 255, 255}}, {0xC1, {255, 255, 0}}, {0xE1, {255, 255, 255}},
    };
    for (const Case &c : cases) {
        put(0, code_full_block, c.attr);
        EXPECT_EQ(cell(render(), 0, 0), solid(c.rgb)) << std::hex << int(c.attr);
    }
}

TEST_F(Screen, AttributesChangeTheCellsDots) {
    graphics_on();
    set_palette(5, 0, 9, 0);
    fill(5);
    // A 4-bit palette level fills both halves of the byte: red 9 becomes 0x99.
    const Rgb graphics_colour{0x99, 0, 0};
    put(0, ' ', 0xE5);                        // reverse: a space becomes a white block
    // 0xE4 is 0xE5 without the shown bit 0x01. Hiding must win over reverse, or the cell would
    // show white dots.
    put(1, 'A', 0xE4);                       // reverse but hidden: nothing at all
    put(2, code_full_block, hidden_white);    // hidden: the graphics show through
    put(3, code_lower_quarter, white);
    put(4, ' ', 0xE9);                        // underline
    const vm::Image img = render();
    EXPECT_EQ(cell(img, 0, 0), solid(white_rgb));
    EXPECT_EQ(cell(img, 1, 0), solid(graphics_colour));
    EXPECT_EQ(cell(img, 2, 0), solid(graphics_colour));
    // One dot column in the middle of each cell is sampled, x = 28 and x = 36. The block covers
    // rows 14 and 15, the underline row 15 alone.
    for (int y = 0; y < vm::cell_height_lines; ++y) {
        const Rgb expect_block = y >= vm::cell_height_lines - 2 ? white_rgb : graphics_colour;
        const Rgb expect_underline = y == vm::cell_height_lines - 1 ? white_rgb : graphics_colour;
        EXPECT_EQ(at(img, 3 * 8 + 4, y), expect_block) << "row " << y;
        EXPECT_EQ(at(img, 4 * 8 + 4, y), expect_underline) << "row " << y;
    }
}

TEST_F(Screen, BlinkingCharactersShowOnlyInTheOnPhase) {
    put(0, code_full_block, white | vm::text_attr_blink);
    // The first option is the blink phase, the second asks for the cursor. Video memory is the
    // same in both renders.
    EXPECT_EQ(cell(render({true, false}), 0, 0), solid(white_rgb));
    EXPECT_EQ(cell(render({false, false}), 0, 0), solid(black));
}

TEST_F(Screen, DisplayStartChoosesTheFirstShownCell) {
    put(vm::text_cols, code_full_block, white);   // row 1 of VRAM
    // The start is counted in cells, so one row's worth brings the second row of memory to the
    // top. Picture row 1 then shows the third, still blank.
    text.set_display_start(vm::text_cols);
    const vm::Image img = render();
    EXPECT_EQ(cell(img, 0, 0), solid(white_rgb));
    EXPECT_EQ(cell(img, 0, 1), solid(black));
}

TEST_F(Screen, FullWidthCharacterCoversTheNextCellWhateverItHolds) {
    put_wide(0, 0, jis_kan, white);
    const vm::Image as_stored = render();
    // Overwrites the stored right half. The picture must not change, so both halves have to be
    // drawn from the left cell.
    put(1, 'Z', white);
    const vm::Image next_cell_changed = render();
    EXPECT_EQ(as_stored, next_cell_changed);
    // Equality alone would also hold for two blank pictures, so each half must have at least one
    // lit dot.
    EXPECT_NE(cell(as_stored, 0, 0), solid(black));
    EXPECT_NE(cell(as_stored, 1, 0), solid(black));
}

TEST_F(Screen, GraphicsGoThroughTheAnalogPaletteOnlyWhenShown) {
    fill(3);
    display.write_ff2(vm::mode_ff2_analog);
    set_palette(3, 1, 2, 3);
    EXPECT_EQ(at(render(), 100, 100), black) << "graphics display off";
    graphics_on();
    // Written as green 1, red 2, blue 3, and read back as red 0x22, green 0x11, blue 0x33.
    EXPECT_EQ(at(render(), 100, 100), (Rgb{0x22, 0x11, 0x33}));
    display.write_ff2(vm::ff2_digital);   // digital: colour 3 is blue + red at full intensity
    EXPECT_EQ(at(render(), 100, 100), (Rgb{0xFF, 0, 0xFF}));
}

TEST_F(Screen, CursorInvertsItsCellWhenAsked) {
    text.set_cursor(vm::text_cols + 2);
    text.set_cursor_visible(true);
    EXPECT_EQ(cell(render({true, true}), 2, 1), solid(white_rgb));
    // The cursor is still visible in the text device here, so the option alone keeps it out of the
    // picture.
    EXPECT_EQ(cell(render({true, false}), 2, 1), solid(black));
}

// A known screen, text and graphics, against its golden picture.
class GoldenScreen : public Screen {
protected:
    void build() {
        graphics_on();
        // The three components run differently, so mixing them up would alter the picture: entry 4
        // gets green 4, red 11, blue 2.
        for (int n = 0; n < vm::palette_entries; ++n) set_palette(n, uint8_t(n), uint8_t(15 - n), uint8_t(n / 2));
        // Bars 40 dots wide that move on by one colour every 100 lines: the dot at (80, 100) has
        // colour 2 + 1 = 3.
        for (int y = 0; y < vm::screen_height_lines; ++y)
            for (int x = 0; x < vm::screen_width_dots; ++x) dot(x, y, uint8_t((x / 40 + y / 100) % 16));
        put_text(1, 1, "PC-98 vm98", white);
        const uint8_t colours[] = {0x21, 0x41, 0x61, 0x81, 0xA1, 0xC1, 0xE1};
        for (int i = 0; i < 7; ++i) put_text(1 + i * 6, 3, "COLOR", colours[i]);
        put_text(1, 5, "REVERSE", 0xE5);
        put_text(10, 5, "UNDER", 0xE9);
        put_text(17, 5, "BLINK", 0xE3);
        put_text(24, 5, "HIDDEN", hidden_white);
        put_wide(1, 7, jis_kan, white);
        put_wide(3, 7, jis_ji, 0xC1);
        put_wide(5, 7, jis_fullwidth_a, 0x25);
        for (int i = 0; i < 16; ++i) put(9 * vm::text_cols + 1 + i, uint16_t(0x80 + i), white);
        for (int i = 0; i < 16; ++i) put(11 * vm::text_cols + 1 + i, uint16_t(0xB1 + i), 0xA1);
    }
};

TEST_F(GoldenScreen, MatchesTheGoldenPicture) {
    build();
    const vm::Image img = render();
    const std::filesystem::path golden = std::filesystem::path(VM98_GOLDEN_DIR) / "screen.png";
    // Being set is enough, whatever the value. The skip leaves the test at once, so a run that
    // writes the picture never compares against it.
    if (std::getenv("VM98_UPDATE_GOLDEN")) {
        img.write_png(golden);
        GTEST_SKIP() << "wrote " << golden;
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden << " is missing: run with VM98_UPDATE_GOLDEN=1";
    const vm::Image expected = vm::Image::read_png(golden);
    EXPECT_EQ(img, expected);

    // The comparison sees a change of one cell.
    put(0, code_full_block, white);
    // Cell 0 is blank in the built screen, so the block is a real change.
    EXPECT_NE(render(), expected);
}

TEST_F(GoldenScreen, PngKeepsThePictureExactly) {
    build();
    const vm::Image img = render();
    // The process id keeps test processes running at the same time from sharing a file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("vm98-render-" + std::to_string(::getpid()) + ".png");
    img.write_png(file);
    const vm::Image back = vm::Image::read_png(file);
    std::filesystem::remove(file);
    EXPECT_EQ(back, img);
}

TEST(Image, UnreadablePictureNamesTheFile) {
    try {
        vm::Image::read_png("/nonexistent/x.png");
        // Reached only if the read returns normally. An exception of a type other than
        // std::runtime_error is not caught below and fails the test as well.
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/x.png"), std::string::npos);
    }
}

}  // namespace
