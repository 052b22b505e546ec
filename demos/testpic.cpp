// testpic: the colour bars and the rows of text of the test picture.
#include "demos/testpic.h"

#include "platform/cpu.h"
#include "rvlib/ginit.h"
#include "rvlib/pc98io.h"

const uint8_t TestPicPallet[pallet_record_bytes] = {
    0, 0, 0,      // 0 black
    0, 0, 8,      // 1 blue
    0, 8, 0,      // 2 red
    0, 8, 8,      // 3 magenta
    8, 0, 0,      // 4 green
    8, 0, 8,      // 5 cyan
    8, 8, 0,      // 6 yellow
    8, 8, 8,      // 7 white
    4, 4, 4,      // 8 grey
    0, 0, 15,     // 9 light blue
    0, 15, 0,     // 10 light red
    0, 15, 15,    // 11 light magenta
    15, 0, 0,     // 12 light green
    15, 0, 15,    // 13 light cyan
    15, 15, 0,    // 14 light yellow
    15, 15, 15,   // 15 bright white
};

static constexpr int16_t planes = 4;
static constexpr int16_t bar_colours = pallet_colors;
static constexpr int16_t bar_bytes = plane_row_bytes / bar_colours;   // 40 dots
static constexpr int16_t bar_cells = bar_bytes * 8 / cell_width_dots;

static constexpr int16_t title_row = 0;
static constexpr int16_t bars_first_row = 2;
static constexpr int16_t numbers_row = 21;
static constexpr int16_t reversed_first_row = 22;
static constexpr int16_t band_row = 24;

// One line of dots on every plane: bar k in colour k, or 15 - k reversed.
static void draw_bar_line(int16_t line, bool reversed)
{
    uint8_t bytes[plane_row_bytes];
    for (int16_t plane = 0; plane < planes; plane++) {
        for (int16_t k = 0; k < bar_colours; k++) {
            int16_t colour = reversed ? int16_t(bar_colours - 1 - k) : k;
            uint8_t fill = (colour >> plane) & 1 ? 0xFF : 0x00;
            for (int16_t b = 0; b < bar_bytes; b++) bytes[k * bar_bytes + b] = fill;
        }
        cpu::write_far(seg_plane[plane], uint16_t(line * plane_row_bytes), bytes, sizeof bytes);
    }
}

static void draw_black_lines(int16_t first_row, int16_t rows)
{
    for (int16_t plane = 0; plane < planes; plane++) {
        cpu::fill_far(seg_plane[plane], uint16_t(first_row * cell_height_lines * plane_row_bytes), 0,
                      uint16_t(rows * cell_height_lines * plane_row_bytes));
    }
}

static void draw_bars(int16_t first_row, int16_t rows, bool reversed)
{
    int16_t first = int16_t(first_row * cell_height_lines);
    for (int16_t line = first; line < first + rows * cell_height_lines; line++) draw_bar_line(line, reversed);
}

static void write_numbers(void)
{
    // Each number near the middle of its bar.
    char text[4];
    for (int16_t k = 0; k < bar_colours; k++) {
        int16_t n = 0;
        if (k >= 10) text[n++] = char('0' + k / 10);
        text[n++] = char('0' + k % 10);
        text[n] = 0;
        PutStringText(0, int16_t(k * bar_cells + bar_cells / 2 - (k >= 10 ? 1 : 0)), numbers_row, text);
    }
}

void DrawTestPic(const char *title)
{
    draw_black_lines(title_row, bars_first_row - title_row);
    draw_bars(bars_first_row, numbers_row - bars_first_row, false);
    draw_black_lines(numbers_row, 1);
    draw_bars(reversed_first_row, band_row - reversed_first_row, true);
    draw_black_lines(band_row, 1);

    ClearTextVram(1);
    PutStringText(0, 1, title_row, title);
    write_numbers();
    PutStringText(0, 1, band_row, "ＰＣ－９８　１６色テストパターン　text over graphics");
}
