// The DOS console device (CON) of the PC-98: what standard output and
// standard error become on the screen.
//
// The PC-98's CON driver writes text VRAM itself (the BIOS has no teletype)
// and always interprets its escape sequences. This class is that driver's
// output side: it takes the bytes a program writes to CON, acts on control
// bytes and escape sequences, and writes one-byte and full-width characters
// into text VRAM page 1 with the current attribute. Its state (cursor,
// attribute, modes) is kept here and read through the accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vm/machine.h"
#include "vm/devices/text_vram.h"

namespace vm {
class Pc98;
}

namespace vm::dosvm {

class Console {
public:
    // Screen geometry of the 25-line mode.
    static constexpr int cols = 80;
    static constexpr int rows = 25;
    static constexpr int function_row = rows - 1;   // row 24 while the function-key line is shown
    static constexpr int tab_cells = 8;

    // Text VRAM page 1: the code plane, and the attribute plane whose words
    // carry the attribute in their low byte.
    static constexpr uint32_t text_code_base = uint32_t(seg_text_code) << 4;
    static constexpr uint32_t text_attr_base = uint32_t(seg_text_attr) << 4;

    static constexpr uint8_t attr_default = 0xE1;            // white, shown
    static constexpr uint8_t attr_function_label = 0xE5;     // white, reverse

    static constexpr uint8_t blank = 0x20;

    // The machine's time for one byte put on the screen (a real DOS console
    // takes tens of microseconds; this one is brisker, but never free).
    static constexpr Time cost_byte = 1 * ns_per_us;

    // The console of the board: it also shows its cursor and function-key
    // line through the board's text VRAM device.
    explicit Console(Pc98 &pc);
    // The console over a bare machine's memory (tests, tools).
    explicit Console(Machine &machine);

    // Output to CON: `n` bytes, interpreted in order. A sequence or a
    // two-byte character cut between calls continues with the next call.
    void write(const uint8_t *data, std::size_t n);
    void write(const std::string &s) { write(reinterpret_cast<const uint8_t *>(s.data()), s.size()); }

    // The state at DOS start: screen cleared, function-key line shown,
    // cursor home and shown, attribute E1h, kanji mode, nothing pending.
    void reset();

    int cursor_x() const { return x_; }
    int cursor_y() const { return y_; }
    bool cursor_shown() const { return cursor_shown_; }
    bool function_row_shown() const { return function_row_shown_; }
    uint8_t attribute() const { return attr_; }
    // Whether bytes 80h-9Fh and E0h-FFh start two-byte characters (ESC)0)
    // or are one-byte graphic characters (ESC)3).
    bool kanji_mode() const { return kanji_mode_; }
    // BEL bytes written since reset; the front end may beep for each.
    uint64_t bells() const { return bells_; }
    // The last row that text and scrolling use: 23 while the function-key
    // line is shown, 24 otherwise.
    int last_row() const { return function_row_shown_ ? function_row - 1 : rows - 1; }

private:
    enum class Parse : uint8_t {
        text,        // plain output
        lead,        // a Shift-JIS lead byte waits for its trail byte
        escape,      // after ESC
        bracket,     // after ESC [ : parameters
        equals_row,  // after ESC = : the row byte
        equals_col,  // after ESC = row : the column byte
        paren,       // after ESC ) : the mode letter
    };

    static constexpr int max_params = 16;
    static constexpr int max_param_value = 9999;

    void byte(uint8_t b);
    void text_byte(uint8_t b);
    void escape_byte(uint8_t b);
    void bracket_byte(uint8_t b);
    void bracket_final(uint8_t b);

    // Output of characters.
    void put_single(uint16_t code);
    void put_double(uint8_t lead, uint8_t trail);
    void wrap_if_pending();
    void advance_cells(int n);

    // Cursor motion and scrolling.
    void line_feed();
    void reverse_line_feed();
    void move_to(int x, int y);
    void scroll_up(int top, int bottom);
    void scroll_down(int top, int bottom);

    // Cells.
    void put_cell(int x, int y, uint16_t code, uint8_t attr);
    void fill_cells(int x0, int y0, int x1, int y1, uint8_t attr);
    void copy_row(int from, int to);
    void clear_screen();
    void set_attribute();
    void show_function_row(bool on);
    void draw_function_row();
    void publish();

    int param(int i, int dflt) const;

    Machine &machine_;
    TextVram *text_ = nullptr;

    // Cursor and modes.
    int x_ = 0;
    int y_ = 0;
    bool wrap_pending_ = false;   // a character went into column 79
    bool cursor_shown_ = true;
    bool function_row_shown_ = true;
    bool kanji_mode_ = true;
    uint8_t attr_ = attr_default;
    int saved_x_ = 0;
    int saved_y_ = 0;
    uint8_t saved_attr_ = attr_default;
    uint64_t bells_ = 0;

    // The sequence being parsed.
    Parse parse_ = Parse::text;
    uint8_t lead_ = 0;
    uint8_t equals_row_ = 0;
    bool private_marker_ = false;   // ESC [ >
    int params_[max_params] = {};
    int param_count_ = 0;
    bool param_digits_ = false;
};

}  // namespace vm::dosvm
