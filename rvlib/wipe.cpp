// pallet: the text-layer wipes. The text screen lies over the graphics
// screen, so cells filled with block characters in a colour hide the
// picture, and emptying them shows it again.
#include "platform/cpu.h"
#include "rvlib/ginit.h"
#include "rvlib/pallet.h"
#include "rvlib/pc98io.h"

static constexpr int16_t wipe_phases = 8;
static constexpr int16_t wipe_shapes = 4;        // directions 0-3; 4-7 sweep with the same rows
static constexpr int16_t wipe_directions = 2 * wipe_shapes;
static constexpr uint8_t wipe_wait_shift = 3;    // speed / 8 frames after each phase
static constexpr uint8_t text_colour_mask = 0x07;

// How a sweeping direction walks the rectangle.
struct WipeSweep {
    uint8_t by_cols;    // 0: row by row, 1: column by column
    uint8_t backward;   // 0: top to bottom or left to right
};

// One function's shapes. Block characters: 80h-86h fill the lower one to
// seven eighths of a cell, 87h the whole cell, 88h-8Eh the left one to seven
// eighths; 20h is the space. In reverse video the colour shows where the
// block is not.
struct WipeTable {
    uint8_t chr[wipe_shapes][wipe_phases];
    uint8_t attr[wipe_shapes];   // text_attr_shown, with text_attr_reverse
    WipeSweep sweep[wipe_shapes];
};

static constexpr uint8_t shown = text_attr_shown;
static constexpr uint8_t shown_reverse = text_attr_shown | text_attr_reverse;

// Phase 7 of every direction leaves the cell all in the colour.
static const WipeTable sWipeIn = {
    {
        {0x86, 0x85, 0x84, 0x83, 0x82, 0x81, 0x80, 0x20},   // grows down from the top
        {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87},   // grows up from the bottom
        {0x8E, 0x8D, 0x8C, 0x8B, 0x8A, 0x89, 0x88, 0x20},   // grows left from the right
        {0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x87},   // grows right from the left
    },
    {shown_reverse, shown, shown_reverse, shown},
    {{0, 0}, {0, 1}, {1, 1}, {1, 0}},
};

// Phase 7 of every direction leaves the cell without colour: each direction
// undoes the WipeIn of the same direction.
static const WipeTable sWipeOut = {
    {
        {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87},   // shrinks up, the bottom freed first
        {0x86, 0x85, 0x84, 0x83, 0x82, 0x81, 0x80, 0x20},   // shrinks down, the top freed first
        {0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x87},   // shrinks right, the left freed first
        {0x8E, 0x8D, 0x8C, 0x8B, 0x8A, 0x89, 0x88, 0x20},   // shrinks left, the right freed first
    },
    {shown_reverse, shown, shown_reverse, shown},
    {{0, 1}, {0, 0}, {1, 0}, {1, 1}},
};

static int16_t dots_or_zero(int16_t dots)
{
    return dots < 0 ? 0 : dots;
}

static int16_t at_most(int16_t value, int16_t limit)
{
    return value > limit ? limit : value;
}

// fault fixed: the rectangle is clipped to the text screen, so no call
// writes outside page 1; inside the screen the cells are exactly those the
// dots give.
TextRect TextRectOfDots(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t right_cols)
{
    TextRect r;
    r.col = at_most(int16_t(dots_or_zero(x1) / cell_width_dots), text_cols);
    r.row = at_most(int16_t(dots_or_zero(y1) / cell_height_lines), text_rows);
    int16_t last_col = at_most(int16_t(dots_or_zero(x2) / cell_width_dots - right_cols), text_cols - 1);
    int16_t last_row = at_most(int16_t(dots_or_zero(y2) / cell_height_lines), text_rows - 1);
    r.cols = int16_t(last_col - r.col + 1);
    r.rows = int16_t(last_row - r.row + 1);
    return r;
}

// One cell: its code word, then its attribute word.
static void wipe_cell(cpu::far_span &text, uint16_t off, uint8_t chr, uint8_t attr)
{
    text.put16(off, chr);
    text.put16(uint16_t(off + text_attr_offset), attr);
}

// Directions 0-3: every cell at once, rows top to bottom, each row left to
// right, speed / 8 frames between the phases.
static void wipe_all(const TextRect &r, const uint8_t *chr, uint8_t attr, uint8_t speed)
{
    for (int16_t phase = 0; phase < wipe_phases; phase++) {
        {
            const uint8_t code = chr[phase];
            cpu::far_span text(seg_text_code);
            for (int16_t row = r.row; row < r.row + r.rows; row++) {
                uint16_t off = text_cell_offset(text_page1_offset, r.col, row);
                for (int16_t i = 0; i < r.cols; i++, off = uint16_t(off + text_cell_bytes))
                    wipe_cell(text, off, code, attr);
            }
        }
        CompulsoryWait(int16_t(speed >> wipe_wait_shift));
    }
}

// Directions 4-7: each row (column) in turn goes through all eight phases
// at once, then one wait of speed / rows (columns) frames, at least one.
static void wipe_sweep(const TextRect &r, const uint8_t *chr, uint8_t attr, WipeSweep sweep, uint8_t speed)
{
    int16_t lines = sweep.by_cols ? r.cols : r.rows;
    int16_t cells = sweep.by_cols ? r.rows : r.cols;
    int16_t wait = int16_t(speed / lines);
    if (wait == 0) wait = 1;
    // From one cell of the line to the next: down a column or along a row.
    uint16_t along = sweep.by_cols ? uint16_t(text_cols * text_cell_bytes) : text_cell_bytes;
    for (int16_t i = 0; i < lines; i++) {
        int16_t line = sweep.backward ? int16_t(lines - 1 - i) : i;
        uint16_t first = sweep.by_cols ? text_cell_offset(text_page1_offset, int16_t(r.col + line), r.row)
                                       : text_cell_offset(text_page1_offset, r.col, int16_t(r.row + line));
        {
            cpu::far_span text(seg_text_code);
            for (int16_t phase = 0; phase < wipe_phases; phase++) {
                const uint8_t code = chr[phase];
                uint16_t off = first;
                for (int16_t j = 0; j < cells; j++, off = uint16_t(off + along)) wipe_cell(text, off, code, attr);
            }
        }
        CompulsoryWait(wait);
    }
}

static void wipe(const WipeTable &table, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t direction,
                 uint8_t colour, uint8_t speed)
{
    // Only directions 0-7 exist; a negative one does nothing, like 8 and above.
    if (direction < 0 || direction >= wipe_directions) return;
    // quirk: the columns end at x2/8 - 2, so the whole screen 0, 0, 639, 399
    // covers columns 0 to 77 only.
    TextRect r = TextRectOfDots(x1, y1, x2, y2, 2);
    // fault fixed: a rectangle without rows or columns does nothing (the
    // sweep's wait would divide by zero).
    if (r.cols <= 0 || r.rows <= 0) return;
    int16_t shape = int16_t(direction % wipe_shapes);
    uint8_t attr = uint8_t(((colour & text_colour_mask) << text_attr_colour_shift) | table.attr[shape]);
    if (direction < wipe_shapes) {
        wipe_all(r, table.chr[shape], attr, speed);
    } else {
        wipe_sweep(r, table.chr[shape], attr, table.sweep[shape], speed);
    }
}

void WipeIn(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t direction, uint8_t colour, uint8_t speed)
{
    wipe(sWipeIn, x1, y1, x2, y2, direction, colour, speed);
}

void WipeOut(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t direction, uint8_t colour, uint8_t speed)
{
    wipe(sWipeOut, x1, y1, x2, y2, direction, colour, speed);
}
