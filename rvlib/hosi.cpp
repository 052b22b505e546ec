// pallet: the star fades. A vertical-sync hook drifts the palette towards
// black or white one level at a time, while the main code scatters stars
// over a rectangle of the text screen and finally clears it.
#include "platform/cpu.h"
#include "platform/crt.h"
#include "platform/dgroup.h"
#include "rvlib/ginit.h"
#include "rvlib/pallet.h"
#include "rvlib/pc98io.h"

// --- module state -------------------------------------------------------

// Written by the hook alone once a fade runs; the main code reads single bytes.
DGROUP uint8_t spal[pallet_record_bytes] = {};
DGROUP uint16_t sBW = 0;
DGROUP volatile uint8_t sHosiTime = 0;
// 0 whenever no star fade runs: every fade starts and ends with it at 0.
DGROUP volatile uint8_t flip = 0;
DGROUP volatile uint8_t sTimeOut = 0;

static constexpr int16_t hosi_period_frames = 3;
static constexpr uint8_t flip_mask = 3;           // a palette step every fourth call
static constexpr uint16_t bw_black = 0;
static constexpr uint16_t bw_white = 1;

// Full-width stars as two cells: first JIS byte - 20h low (bit 7 in the
// right cell), second JIS byte high.
static constexpr uint16_t star_outline_left = 0x7901;    // ☆ JIS 2179h
static constexpr uint16_t star_outline_right = 0x7981;
static constexpr uint16_t star_filled_left = 0x7A01;     // ★ JIS 217Ah
static constexpr uint16_t star_filled_right = 0x7A81;
static constexpr uint16_t star_attr_black = 0x0401;      // attribute byte 01h: black, shown
static constexpr uint16_t star_attr_white = 0x04E1;      // E1h: white, shown
static constexpr uint16_t blank_code = text_space;

// The star fade's rectangle: stars go into columns col + 1 to col + w, the
// clearing covers columns col to col + w.
struct HosiRect {
    int16_t col, row;
    int16_t w, h;
};

static uint16_t cell_off(int16_t col, int16_t row)
{
    return text_cell_offset(text_page1_offset, col, row);
}

static void put_star(int16_t col, int16_t row, uint16_t left, uint16_t right, uint16_t attr)
{
    uint16_t off = cell_off(col, row);
    uint16_t right_off = cell_off(int16_t(col + 1), row);
    cpu::pokew(seg_text_code, off, left);
    cpu::pokew(seg_text_code, right_off, right);
    cpu::pokew(seg_text_code, uint16_t(off + text_attr_offset), attr);
    cpu::pokew(seg_text_code, uint16_t(right_off + text_attr_offset), attr);
}

// A random place, column first: always an even column, so two stars never
// share a cell.
static void random_place(const HosiRect &r, int16_t *col, int16_t *row)
{
    *col = int16_t((crt::rand() % (r.w - 2) + r.col + 2) & ~1);
    *row = int16_t(crt::rand() % r.h + r.row);
}

// An outline star where the cell to the right of the place is a space.
static void place_star(const HosiRect &r, uint16_t attr)
{
    int16_t col, row;
    random_place(r, &col, &row);
    if (cpu::peekw(seg_text_code, cell_off(int16_t(col + 1), row)) != blank_code) return;
    put_star(col, row, star_outline_left, star_outline_right, attr);
}

// An outline star at the place becomes a filled one.
static void fill_star(const HosiRect &r, uint16_t attr)
{
    int16_t col, row;
    random_place(r, &col, &row);
    if (cpu::peekw(seg_text_code, cell_off(int16_t(col + 1), row)) != star_outline_right) return;
    put_star(col, row, star_filled_left, star_filled_right, attr);
}

// The characters become spaces; the attributes stay.
static void clear_rect(const HosiRect &r)
{
    for (int16_t row = r.row; row < r.row + r.h; row++) {
        for (int16_t col = r.col; col <= r.col + r.w; col++) cpu::pokew(seg_text_code, cell_off(col, row), blank_code);
    }
}

static void hosi(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t time, uint16_t bw, uint16_t attr)
{
    TextRect cells = TextRectOfDots(x1, y1, x2, y2, 1);
    HosiRect r = {cells.col, cells.row, int16_t(cells.cols - 1), cells.rows};
    // fault fixed: the placement divides by w - 2 and by h; a rectangle
    // narrower than 4 cells or without rows does nothing.
    if (r.w - 2 < 1 || r.h < 1) return;

    // fault fixed: with all three hook slots taken the fade could never end;
    // the slot is taken first, and without one the call returns having
    // changed nothing (spal included). The start values are set in the same
    // disabled stretch, so the hook never sees a half-prepared fade.
    uint16_t flags = cpu::save_disable();
    if (SetUserFunc(HosiStep, hosi_period_frames) == 0) {
        cpu::restore(flags);
        return;
    }
    GetPalletAll(spal);
    sTimeOut = 0;
    sHosiTime = time;
    sBW = bw;
    cpu::restore(flags);

    uint8_t half = uint8_t(time >> 1);
    while (sTimeOut == 0) {
        place_star(r, attr);
        if (half < sHosiTime) fill_star(r, attr);
        // Stars are placed only while flip is 0; the hook sets it to 0 when
        // the time is up, which also ends this wait.
        while (flip != 0) cpu::wait();
    }
    clear_rect(r);
    ResetUserFunc(HosiStep);
}

void HosiBlackOut(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t time)
{
    hosi(x1, y1, x2, y2, time, bw_black, star_attr_black);
}

void HosiWhiteOut(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t time)
{
    hosi(x1, y1, x2, y2, time, bw_white, star_attr_white);
}

// One palette step: every component one level towards the limit, then the
// entry to its register, palette numbers 0 to 15.
static void hosi_pallet_step(void)
{
    for (uint8_t num = 0; num < pallet_colors; num++) {
        uint8_t *grb = spal + num * pallet_entry_bytes;
        for (int16_t c = 0; c < pallet_entry_bytes; c++) {
            if (sBW == bw_black) {
                if (grb[c] > 0) grb[c]--;
            } else if (grb[c] < pallet_component_max) {
                grb[c]++;
            }
        }
        pallet_out(num, grb[0], grb[1], grb[2]);
    }
}

void HosiStep(void)
{
    if (sHosiTime == 0) {
        sTimeOut = 1;
        flip = 0;
        return;
    }
    sHosiTime = uint8_t(sHosiTime - 1);
    flip = uint8_t((flip + 1) & flip_mask);
    if (flip != 0) return;
    hosi_pallet_step();
}
