// Text VRAM: the code plane at A000h and the attribute plane at A200h, one
// word per cell, 4,096 cells each, in the machine's memory. The device holds
// what the text GDC and the console keep beside it: the display start (INT
// 18h AH=0Eh), the cursor, whether the text layer is shown, and the
// function-key row the console draws.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc98_abi.h"
#include "vm/machine.h"

namespace vm {

using pc98::seg_text_code;   // code plane
using pc98::seg_text_attr;   // attribute plane (low byte of each word)
constexpr int text_cells = 4096;             // cells per plane; the display address wraps here
using pc98::text_cols;
using pc98::text_rows;
constexpr int text_shown_cells = text_cols * text_rows;
using pc98::text_cell_bytes;

// Attribute byte: 7 green | 6 red | 5 blue | 4 vertical line / simple
// graphic | 3 underline | 2 reverse | 1 blink | 0 shown (0: "secret")
using pc98::text_attr_shown;
using pc98::text_attr_blink;
using pc98::text_attr_reverse;
using pc98::text_attr_underline;
using pc98::text_attr_vline;
using pc98::text_attr_colour_mask;

// A code word whose high byte is non-zero is a two-byte (JIS) character:
// high byte = JIS second byte, low byte = JIS first byte - 20h; bit 7 of
// either byte does not change the glyph (the right cell carries bit 7 of the
// low byte set). Low bytes 09h-0Bh are the NEC single-cell rows.
constexpr uint8_t cell_jis_offset = 0x20;
constexpr uint8_t cell_right_half = 0x80;
constexpr uint8_t cell_nec_first = 0x09;
constexpr uint8_t cell_nec_last = 0x0B;

// JIS X 0208 code of a two-byte cell word (bit 7 of both bytes ignored).
constexpr uint16_t cell_jis(uint16_t word) {
    return uint16_t((((word & 0x7F) + cell_jis_offset) << 8) | ((word >> 8) & 0x7F));
}
// The left cell's word for a JIS code.
constexpr uint16_t jis_cell(uint16_t jis) {
    return uint16_t(((jis & 0xFF) << 8) | ((jis >> 8) - cell_jis_offset));
}
static_assert(jis_cell(0x2341) == 0x4103);
static_assert(cell_jis(0x4183) == 0x2341);

// Is the cell word a character drawn across two cells?
constexpr bool cell_is_wide(uint16_t word) {
    uint8_t lo = uint8_t(word & 0x7F);
    return (word >> 8) != 0 && !(lo >= cell_nec_first && lo <= cell_nec_last);
}

class TextVram {
public:
    explicit TextVram(Machine &machine);

    void reset();

    // ---- cells, straight from machine memory ------------------------------
    uint16_t code(int cell) const;
    uint8_t attr(int cell) const;
    // The cell shown at column x, row y, given the display start.
    int shown_cell(int x, int y) const { return (display_start_ + y * text_cols + x) % text_cells; }

    // ---- what the text GDC and the console keep ---------------------------
    // Display start, in cells (INT 18h AH=0Eh gives a byte offset / 2).
    void set_display_start(int cell) { display_start_ = cell % text_cells; }
    int display_start() const { return display_start_; }
    void set_shown(bool on) { shown_ = on; }       // INT 18h AH=0Ch / 0Dh
    bool shown() const { return shown_; }
    void set_cursor(int cell) { cursor_cell_ = cell % text_cells; }  // INT 18h AH=13h (byte offset / 2)
    int cursor() const { return cursor_cell_; }
    void set_cursor_visible(bool on) { cursor_visible_ = on; }       // INT 18h AH=11h / 12h
    bool cursor_visible() const { return cursor_visible_; }
    // The console's function-key row: 0 off, 1 on, 2 the shifted keys' row.
    void set_function_row(uint8_t state) { function_row_ = state; }
    uint8_t function_row() const { return function_row_; }

    // ---- for people -------------------------------------------------------
    // The 25 shown rows as UTF-8, each ended by '\n', trailing blanks
    // removed. Hidden cells (attribute bit 0 clear) are blanks; a two-byte
    // character is read from its left cell and covers the next cell whatever
    // that holds (as the display draws it); an unknown one shows as 〓.
    std::string screen_text_utf8() const;
    // The same, one string per row.
    std::vector<std::string> screen_rows_utf8() const;

private:
    // The text of each shown row as last converted, with the cells it was
    // made from (code words and attribute words): a front end reads the
    // screen again and again, and most rows have not changed in between.
    struct RowText {
        std::array<uint8_t, text_cols * text_cell_bytes> codes{}, attrs{};
        bool known = false;
        std::string text;
    };
    void append_row_utf8(std::string &out, int y) const;
    static void convert_row_utf8(RowText &row);

    Machine &machine_;
    mutable std::array<RowText, text_rows> row_text_;

    // State, all of it reset by reset():
    int display_start_;
    bool shown_;
    int cursor_cell_;
    bool cursor_visible_;
    uint8_t function_row_;
};

}  // namespace vm
