// The character generator (kanji ROM) read through ports A1h-A9h: the code
// of a character, a line number, then one byte of 8 dots of that line.
//
// In KCG code-access mode (port 68h <- 0Ah, the normal mode) the font can
// be read only during the vertical retrace; in dot-access mode (68h <- 0Bh)
// always. Outside those times a read gives 00h (the bus holds no pattern;
// what a real machine returns then is not known).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/pc98_abi.h"

namespace vm {

using pc98::port_cg_code_second;  // W: JIS second byte (code high); 00h for ANK
using pc98::port_cg_code_first;   // W: JIS first byte - 20h, or the ANK code
using pc98::port_cg_line;         // W: line select (below)
using pc98::port_cg_pattern;      // R: the pattern byte

// A5h: 7-6 unused | 5 half: 0 right, 1 left | 4-0 line (ANK glyphs: 0-15; 16-31 read 00h)
constexpr uint8_t cg_line_left_half = 0x20;
constexpr uint8_t cg_line_mask = 0x1F;
constexpr int cg_glyph_lines = 16;

class CgRom {
public:
    // `dot_access`: mode flip-flop 1 selects KCG dot access; `in_retrace`:
    // the vertical retrace is on.
    CgRom(std::function<bool()> dot_access, std::function<bool()> in_retrace);

    void reset();

    void write(uint16_t port, uint8_t value);
    uint8_t read_pattern() const;

    uint8_t code_second() const { return code_second_; }
    uint8_t code_first() const { return code_first_; }
    uint8_t line() const { return line_; }

private:
    std::function<bool()> dot_access_;
    std::function<bool()> in_retrace_;

    // State, all of it reset by reset():
    uint8_t code_second_;
    uint8_t code_first_;
    uint8_t line_;
};

}  // namespace vm
