/*
 * Latches a character code and a line number from port writes, in any order, and computes each
 * pattern byte from them at read time, so a read leaves the latches unchanged.
 */
#include "vm/devices/cgrom.h"

#include "vm/view/font.h"
#include "vm/devices/text_vram.h"

namespace vm {

CgRom::CgRom(std::function<bool()> dot_access, std::function<bool()> in_retrace)
    : dot_access_(std::move(dot_access)), in_retrace_(std::move(in_retrace)) {
    reset();
}

void CgRom::reset() {
    code_second_ = 0;
    code_first_ = 0;
    line_ = 0;
}

void CgRom::write(uint16_t port, uint8_t value) {
    switch (port) {
    case port_cg_code_second: code_second_ = value; break;
    case port_cg_code_first: code_first_ = value; break;
    case port_cg_line: line_ = value; break;
    default: break;
    }
}

uint8_t CgRom::read_pattern() const {
    if (!dot_access_() && !in_retrace_()) return 0x00;
    int line = line_ & cg_line_mask;
    if (line >= cg_glyph_lines) return 0x00;
    if (code_second_ == 0) return font::ank_glyph(code_first_)[std::size_t(line)];
    uint16_t jis = cell_jis(uint16_t((code_second_ << 8) | code_first_));
    // A wide glyph has two bytes a line, left half first: line_ 23h gives byte 6, 03h gives byte
    // 7.
    int half = (line_ & cg_line_left_half) ? 0 : 1;
    return font::wide_glyph(jis)[std::size_t(2 * line + half)];
}

}  // namespace vm
