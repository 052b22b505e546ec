#include "vm/dos/console.h"

#include <algorithm>

#include "platform/sjis.h"
#include "vm/pc98.h"

namespace vm::dosvm {

namespace {

constexpr uint8_t ch_bell = 0x07;
constexpr uint8_t ch_backspace = 0x08;
constexpr uint8_t ch_tab = 0x09;
constexpr uint8_t ch_line_feed = 0x0A;
constexpr uint8_t ch_up = 0x0B;
constexpr uint8_t ch_right = 0x0C;
constexpr uint8_t ch_return = 0x0D;
constexpr uint8_t ch_clear = 0x1A;
constexpr uint8_t ch_escape = 0x1B;
constexpr uint8_t ch_home = 0x1E;

// NEC's default labels of the function-key line, F1 to F10.
constexpr const char *function_labels[10] = {" C1 ", " CU ", " CA ", " S1 ", " SU ",
                                             "VOID", "NWL ", "INS ", "REP ", " ^Z "};
// The line is 72 cells wide with 4 blank cells on each side, two halves of
// five 7-cell fields; each label takes 6 cells of its field.
constexpr int function_first_col[2] = {4, 42};
constexpr int function_field_cells = 7;
constexpr int function_label_cells = 6;

// NEC's half-width two-byte characters (Shift-JIS 8540h-869Eh, JIS rows
// 29h-2Bh) take one cell, not two.
constexpr bool is_half_width_jis_row(unsigned j1) { return j1 >= 0x29 && j1 <= 0x2B; }

// The ESC[...m colour parameters 30-37 (and 40-47), as attribute bits 7-5.
constexpr uint8_t colour_bits[8] = {0x00, 0x40, 0x80, 0xC0, 0x20, 0x60, 0xA0, 0xE0};
// The alternative colour codes 17-23: red, blue, magenta, green, yellow, cyan, white.
constexpr uint8_t alt_colour_bits[7] = {0x40, 0x20, 0x60, 0x80, 0xC0, 0xA0, 0xE0};

}  // namespace

Console::Console(Pc98 &pc) : machine_(pc.machine()), text_(&pc.text()) { reset(); }

Console::Console(Machine &machine) : machine_(machine) { reset(); }

void Console::reset() {
    x_ = 0;
    y_ = 0;
    wrap_pending_ = false;
    cursor_shown_ = true;
    function_row_shown_ = true;
    kanji_mode_ = true;
    attr_ = attr_default;
    saved_x_ = 0;
    saved_y_ = 0;
    saved_attr_ = attr_default;
    bells_ = 0;
    parse_ = Parse::text;
    lead_ = 0;
    equals_row_ = 0;
    private_marker_ = false;
    std::fill(std::begin(params_), std::end(params_), 0);
    param_count_ = 0;
    param_digits_ = false;
    clear_screen();
    publish();
}

void Console::write(const uint8_t *data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) byte(data[i]);
    publish();
    // Putting text on the screen takes the machine time, so a program that
    // floods the console pays for it in virtual time as well as host time.
    machine_.spend(Time(n) * cost_byte);
}

// The cursor and the function-key line are shown by the text device.
void Console::publish() {
    if (text_ == nullptr) return;
    text_->set_cursor(y_ * cols + x_);
    text_->set_cursor_visible(cursor_shown_);
    text_->set_function_row(function_row_shown_ ? 1 : 0);
}

// ---- parsing ------------------------------------------------------------

void Console::byte(uint8_t b) {
    switch (parse_) {
    case Parse::text:
        text_byte(b);
        return;
    case Parse::lead:
        parse_ = Parse::text;
        if (sjis::iskanji2(b)) {
            put_double(lead_, b);
        } else {
            // Not a trail byte: the lead byte stands alone and this byte is
            // taken afresh.
            put_single(lead_);
            text_byte(b);
        }
        return;
    case Parse::escape:
        escape_byte(b);
        return;
    case Parse::bracket:
        bracket_byte(b);
        return;
    case Parse::equals_row:
        equals_row_ = b;
        parse_ = Parse::equals_col;
        return;
    case Parse::equals_col: {
        parse_ = Parse::text;
        move_to(int(b) - 0x20, int(equals_row_) - 0x20);
        return;
    }
    case Parse::paren:
        parse_ = Parse::text;
        if (b == '0') kanji_mode_ = true;
        if (b == '3') kanji_mode_ = false;
        return;
    }
}

void Console::text_byte(uint8_t b) {
    switch (b) {
    case ch_bell:
        ++bells_;
        return;
    case ch_backspace:
        move_to(x_ - 1, y_);
        return;
    case ch_tab:
        // Spaces up to the next multiple of 8; at column 79 the space that
        // fills it leaves the wrap pending, as any character there does.
        do {
            put_single(blank);
        } while (x_ % tab_cells != 0 && !wrap_pending_);
        return;
    case ch_line_feed:
        wrap_pending_ = false;
        line_feed();
        return;
    case ch_up:
        move_to(x_, y_ - 1);
        return;
    case ch_right:
        move_to(x_ + 1, y_);
        return;
    case ch_return:
        move_to(0, y_);
        return;
    case ch_clear:
        clear_screen();
        return;
    case ch_escape:
        parse_ = Parse::escape;
        return;
    case ch_home:
        move_to(0, 0);
        return;
    default:
        break;
    }
    if (kanji_mode_ && sjis::iskanji(b)) {
        lead_ = b;
        parse_ = Parse::lead;
        return;
    }
    put_single(b);
}

void Console::escape_byte(uint8_t b) {
    parse_ = Parse::text;
    switch (b) {
    case '[':
        parse_ = Parse::bracket;
        private_marker_ = false;
        param_count_ = 0;
        param_digits_ = false;
        std::fill(std::begin(params_), std::end(params_), 0);
        return;
    case '=':
        parse_ = Parse::equals_row;
        return;
    case ')':
        parse_ = Parse::paren;
        return;
    case '*':
        clear_screen();
        return;
    case 'D':
        wrap_pending_ = false;
        line_feed();
        return;
    case 'E':
        move_to(0, y_);
        line_feed();
        return;
    case 'M':
        wrap_pending_ = false;
        reverse_line_feed();
        return;
    default:
        return;  // unknown sequences are dropped
    }
}

void Console::bracket_byte(uint8_t b) {
    if (b == '>' && param_count_ == 0 && !param_digits_ && !private_marker_) {
        private_marker_ = true;
        return;
    }
    if (b >= '0' && b <= '9') {
        if (param_count_ == 0) param_count_ = 1;
        int &p = params_[param_count_ - 1];
        p = std::min(p * 10 + (b - '0'), max_param_value);
        param_digits_ = true;
        return;
    }
    if (b == ';') {
        if (param_count_ == 0) param_count_ = 1;
        if (param_count_ < max_params) ++param_count_;
        param_digits_ = false;
        return;
    }
    // Other parameter and intermediate bytes (20h-3Fh) are passed over.
    if (b >= 0x20 && b <= 0x3F) return;
    parse_ = Parse::text;
    // A final byte is 40h-7Eh; anything else ends the sequence unheard.
    if (b >= 0x40 && b <= 0x7E) bracket_final(b);
}

int Console::param(int i, int dflt) const {
    if (i >= param_count_) return dflt;
    return params_[i] == 0 ? dflt : params_[i];
}

void Console::bracket_final(uint8_t b) {
    if (private_marker_) {
        // ESC[>nh / ESC[>nl: the console's own modes.
        if (b != 'h' && b != 'l') return;
        bool h = b == 'h';
        switch (param(0, 0)) {
        case 1:
            show_function_row(!h);
            break;
        case 3:
            // Named the 20/25-line switch; in the 25-line mode the console
            // runs, it clears the screen either way.
            clear_screen();
            break;
        case 5:
            cursor_shown_ = !h;
            break;
        default:
            break;
        }
        return;
    }
    switch (b) {
    case 'H':
    case 'f':
        move_to(param(1, 1) - 1, param(0, 1) - 1);
        return;
    case 'A':
        move_to(x_, y_ - param(0, 1));
        return;
    case 'B':
        move_to(x_, y_ + param(0, 1));
        return;
    case 'C':
        move_to(x_ + param(0, 1), y_);
        return;
    case 'D':
        move_to(x_ - param(0, 1), y_);
        return;
    case 's':
        saved_x_ = x_;
        saved_y_ = y_;
        saved_attr_ = attr_;
        return;
    case 'u':
        attr_ = saved_attr_;
        move_to(saved_x_, saved_y_);
        return;
    case 'J': {
        int mode = param_count_ > 0 ? params_[0] : 0;
        if (mode == 2) {
            clear_screen();
        } else if (mode == 0) {
            fill_cells(x_, y_, cols - 1, last_row(), attr_);
        } else if (mode == 1) {
            fill_cells(0, 0, x_, y_, attr_);
        }
        return;
    }
    case 'K': {
        int mode = param_count_ > 0 ? params_[0] : 0;
        if (mode == 0) fill_cells(x_, y_, cols - 1, y_, attr_);
        if (mode == 1) fill_cells(0, y_, x_, y_, attr_);
        if (mode == 2) fill_cells(0, y_, cols - 1, y_, attr_);
        return;
    }
    case 'L':
        for (int i = std::min(param(0, 1), last_row() - y_ + 1); i > 0; --i) scroll_down(y_, last_row());
        move_to(0, y_);
        return;
    case 'M':
        for (int i = std::min(param(0, 1), last_row() - y_ + 1); i > 0; --i) scroll_up(y_, last_row());
        move_to(0, y_);
        return;
    case 'm':
        set_attribute();
        return;
    default:
        return;  // unknown (ESC[6n's report among them) are dropped
    }
}

// ESC[...m starts from the default attribute and applies each parameter in
// order, so ESC[31;7m and ESC[7;31m both give red reverse while ESC[31m
// followed by ESC[7m gives white reverse.
void Console::set_attribute() {
    uint8_t a = attr_default;
    int n = std::max(param_count_, 1);
    for (int i = 0; i < n; ++i) {
        int p = i < param_count_ ? params_[i] : 0;
        if (p == 0) {
            a = attr_default;
        } else if (p == 2) {
            a |= text_attr_vline;
        } else if (p == 4) {
            a |= text_attr_underline;
        } else if (p == 5) {
            a |= text_attr_blink;
        } else if (p == 7) {
            a |= text_attr_reverse;
        } else if (p == 8 || p == 16) {
            a &= uint8_t(~text_attr_shown);
        } else if (p >= 17 && p <= 23) {
            a = uint8_t((a & ~text_attr_colour_mask) | alt_colour_bits[p - 17]);
        } else if (p >= 30 && p <= 37) {
            a = uint8_t((a & ~text_attr_colour_mask) | colour_bits[p - 30]);
        } else if (p >= 40 && p <= 47) {
            // No background colour on PC-98 text: the colour is shown reversed.
            a = uint8_t((a & ~text_attr_colour_mask) | colour_bits[p - 40] | text_attr_reverse);
        }
        // 1 (highlight) changes nothing in colour mode; others are ignored.
    }
    attr_ = a;
}

// ---- characters ---------------------------------------------------------

void Console::wrap_if_pending() {
    if (!wrap_pending_) return;
    wrap_pending_ = false;
    x_ = 0;
    line_feed();
}

void Console::advance_cells(int n) {
    x_ += n;
    if (x_ >= cols) {
        x_ = cols - 1;
        wrap_pending_ = true;
    }
}

void Console::put_single(uint16_t code) {
    wrap_if_pending();
    put_cell(x_, y_, code, attr_);
    advance_cells(1);
}

void Console::put_double(uint8_t lead, uint8_t trail) {
    uint16_t jis = sjis::jmstojis(uint16_t((lead << 8) | trail));
    unsigned j1 = jis >> 8, j2 = jis & 0xFF;
    uint16_t left = uint16_t((j2 << 8) | ((j1 - 0x20) & 0xFF));
    if (is_half_width_jis_row(j1)) {
        put_single(left);
        return;
    }
    wrap_if_pending();
    if (x_ == cols - 1) {
        // A full-width character never straddles rows: column 79 gets a
        // blank and the character starts the next row.
        put_cell(x_, y_, blank, attr_);
        x_ = 0;
        line_feed();
    }
    put_cell(x_, y_, left, attr_);
    put_cell(x_ + 1, y_, uint16_t(left | 0x80), attr_);
    advance_cells(2);
}

// ---- cursor and scrolling -----------------------------------------------

void Console::move_to(int x, int y) {
    wrap_pending_ = false;
    x_ = std::clamp(x, 0, cols - 1);
    y_ = std::clamp(y, 0, last_row());
}

void Console::line_feed() {
    if (y_ >= last_row()) {
        y_ = last_row();
        scroll_up(0, last_row());
    } else {
        ++y_;
    }
}

void Console::reverse_line_feed() {
    if (y_ <= 0) {
        y_ = 0;
        scroll_down(0, last_row());
    } else {
        --y_;
    }
}

// Rows top+1..bottom move up one; the new bottom row is blank in the default
// attribute.
void Console::scroll_up(int top, int bottom) {
    for (int r = top; r < bottom; ++r) copy_row(r + 1, r);
    fill_cells(0, bottom, cols - 1, bottom, attr_default);
}

void Console::scroll_down(int top, int bottom) {
    for (int r = bottom; r > top; --r) copy_row(r - 1, r);
    fill_cells(0, top, cols - 1, top, attr_default);
}

// ---- cells --------------------------------------------------------------

void Console::put_cell(int x, int y, uint16_t code, uint8_t attr) {
    if (x < 0 || x >= cols || y < 0 || y >= rows) return;
    uint32_t off = uint32_t(y * cols + x) * 2;
    machine_.write16(text_code_base + off, code);
    machine_.write8(text_attr_base + off, attr);
}

// Cells from (x0, y0) to (x1, y1) inclusive, in reading order, become blanks.
void Console::fill_cells(int x0, int y0, int x1, int y1, uint8_t attr) {
    int from = y0 * cols + x0, to = y1 * cols + x1;
    for (int i = from; i <= to; ++i) put_cell(i % cols, i / cols, blank, attr);
}

void Console::copy_row(int from, int to) {
    for (int c = 0; c < cols; ++c) {
        uint32_t src = uint32_t(from * cols + c) * 2, dst = uint32_t(to * cols + c) * 2;
        machine_.write16(text_code_base + dst, machine_.read16(text_code_base + src));
        machine_.write8(text_attr_base + dst, machine_.read8(text_attr_base + src));
    }
}

// 1Ah, ESC* and ESC[2J: every row blank in the current attribute, the
// function-key line drawn again, cursor home.
void Console::clear_screen() {
    fill_cells(0, 0, cols - 1, last_row(), attr_);
    if (function_row_shown_) draw_function_row();
    move_to(0, 0);
}

void Console::show_function_row(bool on) {
    if (on == function_row_shown_) return;
    if (on) {
        // Showing the line while the cursor is on row 24 moves the text up
        // one line first.
        if (y_ == function_row) scroll_up(0, function_row);
        function_row_shown_ = true;
        draw_function_row();
        y_ = std::min(y_, last_row());
    } else {
        function_row_shown_ = false;
        fill_cells(0, function_row, cols - 1, function_row, attr_default);
    }
}

void Console::draw_function_row() {
    fill_cells(0, function_row, cols - 1, function_row, attr_default);
    for (int k = 0; k < 10; ++k) {
        int col = function_first_col[k / 5] + (k % 5) * function_field_cells;
        const char *label = function_labels[k];
        for (int i = 0; i < function_label_cells; ++i) {
            uint8_t c = (i >= 1 && i <= 4) ? uint8_t(label[i - 1]) : blank;
            put_cell(col + i, function_row, c, attr_function_label);
        }
    }
}

}  // namespace vm::dosvm
