/*
 * Keeps the text layer's display state and turns the shown cells, read straight from machine
 * memory, into UTF-8. Both screen functions go row by row through append_row_utf8, which copies a
 * row's cells, compares them with the copy kept from the last call and converts again only if they
 * differ. That row cache is mutable, so even these const calls write to the object and must not
 * run concurrently on it.
 */
#include "vm/devices/text_vram.h"

#include <cstring>

#include "vm/view/kanji.h"

namespace vm {

namespace {
constexpr uint32_t text_code_base = uint32_t(seg_text_code) << 4;
constexpr uint32_t text_attr_base = uint32_t(seg_text_attr) << 4;
constexpr const char *unknown_wide = "〓";
}  // namespace

TextVram::TextVram(Machine &machine) : machine_(machine) { reset(); }

// The row cache needs no clearing here: an entry is used only while its stored cells equal those
// in memory.
void TextVram::reset() {
    display_start_ = 0;
    shown_ = true;
    cursor_cell_ = 0;
    cursor_visible_ = true;
    function_row_ = 0;
}

uint16_t TextVram::code(int cell) const {
    return machine_.read16(text_code_base + uint32_t(cell % text_cells) * text_cell_bytes);
}

uint8_t TextVram::attr(int cell) const {
    return machine_.read8(text_attr_base + uint32_t(cell % text_cells) * text_cell_bytes);
}

// One shown row as UTF-8, trailing blanks removed, appended to `out`: the
// text kept from the last time, when its cells are the same.
void TextVram::append_row_utf8(std::string &out, int y) const {
    const uint8_t *codes = machine_.memory() + text_code_base;
    const uint8_t *attrs = machine_.memory() + text_attr_base;
    RowText now;
    constexpr std::size_t row_bytes = text_cols * text_cell_bytes;
    // With 80 columns, a row starting at cell 4016 ends exactly at 4096 and is copied whole; one
    // starting at 4017 wraps.
    if (int first = shown_cell(0, y); first + text_cols <= text_cells) {
        std::memcpy(now.codes.data(), codes + first * text_cell_bytes, row_bytes);
        std::memcpy(now.attrs.data(), attrs + first * text_cell_bytes, row_bytes);
    } else {   // the row wraps at the planes' end
        for (int x = 0; x < text_cols; ++x) {
            uint32_t at = uint32_t(shown_cell(x, y)) * text_cell_bytes;
            for (int b = 0; b < text_cell_bytes; ++b) {
                now.codes[std::size_t(x * text_cell_bytes + b)] = codes[at + uint32_t(b)];
                now.attrs[std::size_t(x * text_cell_bytes + b)] = attrs[at + uint32_t(b)];
            }
        }
    }
    RowText &row = row_text_[std::size_t(y)];
    if (!row.known || row.codes != now.codes || row.attrs != now.attrs) {
        // The move also brings an empty text and known = false, so converting and setting the flag
        // must follow it.
        row = std::move(now);
        convert_row_utf8(row);
        row.known = true;
    }
    out += row.text;
}

// A row's cells to its text; ASCII bytes are copied as they are.
void TextVram::convert_row_utf8(RowText &row) {
    std::string &out = row.text;
    out.clear();
    std::size_t kept = 0;   // the text's length up to its last non-blank
    for (int x = 0; x < text_cols; ++x) {
        std::size_t at = std::size_t(x) * text_cell_bytes;
        // Low byte first: bytes 03h 41h give 4103h, which cell_jis turns into JIS 2341h.
        uint16_t word = uint16_t(row.codes[at] | (row.codes[at + 1] << 8));
        bool wide = cell_is_wide(word) && x + 1 < text_cols;
        if (!(row.attrs[at] & text_attr_shown)) {
            // Two blanks keep later columns aligned when a hidden character spans two cells.
            out += wide ? "  " : " ";
        } else if ((word >> 8) == 0) {
            uint8_t c = uint8_t(word);
            if (c == 0x20) {
                out += ' ';
            } else if (c > 0x20 && c < 0x7F) {
                out += char(c);
                kept = out.size();
            } else if (char32_t cp = kanji::ank_code_point(c); cp != U' ') {
                kanji::append_utf8(out, cp);
                kept = out.size();
            } else {
                out += ' ';
            }
        } else if (char32_t cp = kanji::jis_code_point(cell_jis(word))) {
            kanji::append_utf8(out, cp);
            // Taken after the whole sequence is appended, so the final resize cannot split a
            // character.
            kept = out.size();
        } else if (wide) {
            out += unknown_wide;
            kept = out.size();
        } else {
            out += ' ';
        }
        // The right cell is skipped unread, whatever its code or attribute.
        if (wide) ++x;
    }
    out.resize(kept);
}

std::vector<std::string> TextVram::screen_rows_utf8() const {
    std::vector<std::string> rows(text_rows);
    for (int y = 0; y < text_rows; ++y) append_row_utf8(rows[std::size_t(y)], y);
    return rows;
}

std::string TextVram::screen_text_utf8() const {
    std::string out;
    out.reserve(text_shown_cells + text_rows);
    for (int y = 0; y < text_rows; ++y) {
        append_row_utf8(out, y);
        out += '\n';
    }
    return out;
}

}  // namespace vm
