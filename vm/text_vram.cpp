/*
 * Reads the text screen out of the machine's memory as UTF-8. Each cell's code word and attribute
 * byte lie at the same offset in two separate areas, and screen_rows_utf8() walks the shown cells
 * from left to right to build the text.
 */
#include "vm/text_vram.h"

#include "vm/kanji.h"

namespace vm {

namespace {
constexpr uint32_t text_code_base = uint32_t(seg_text_code) << 4;
constexpr uint32_t text_attr_base = uint32_t(seg_text_attr) << 4;
constexpr const char *unknown_wide = "〓";
}  // namespace

TextVram::TextVram(Machine &machine) : machine_(machine) { reset(); }

void TextVram::reset() {
    display_start_ = 0;
    shown_ = true;
    cursor_cell_ = 0;
    cursor_visible_ = true;
    function_row_ = 0;
}

uint16_t TextVram::code(int cell) const {
    // The modulo wraps cells past the end back to the start; a negative cell would stay negative,
    // so callers must not pass one.
    return machine_.read16(text_code_base + uint32_t(cell % text_cells) * text_cell_bytes);
}

uint8_t TextVram::attr(int cell) const {
    return machine_.read8(text_attr_base + uint32_t(cell % text_cells) * text_cell_bytes);
}

std::vector<std::string> TextVram::screen_rows_utf8() const {
    std::vector<std::string> rows;
    rows.reserve(text_rows);
    for (int y = 0; y < text_rows; ++y) {
        std::string line;
        line.reserve(text_cols * 3);
        for (int x = 0; x < text_cols; ++x) {
            int cell = shown_cell(x, y);
            uint16_t word = code(cell);
            // A wide character in the last column has no cell left for its right half, so it
            // counts as one cell.
            bool wide = cell_is_wide(word) && x + 1 < text_cols;
            if (!(attr(cell) & attr_shown)) {
                line += wide ? "  " : " ";
            } else if ((word >> 8) == 0) {
                kanji::append_utf8(line, kanji::ank_code_point(uint8_t(word)));
            } else if (char32_t cp = kanji::jis_code_point(cell_jis(word))) {
                kanji::append_utf8(line, cp);
            } else {
                line += wide ? unknown_wide : " ";
            }
            if (wide) ++x;
        }
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
        // is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(std::move(line));
    }
    return rows;
}

std::string TextVram::screen_text_utf8() const {
    std::string out;
    for (const auto &row : screen_rows_utf8()) {
        out += row;
        out += '\n';
    }
    return out;
}

}  // namespace vm
