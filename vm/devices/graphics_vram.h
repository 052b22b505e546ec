// The graphics planes: 640x400 dots, one bit per dot in each of four planes
// in the machine's memory (A800h blue, B000h red, B800h green, E000h
// intensity). There are two banks (pages); the one the CPU reaches (the
// drawing page, port A6h) lies in machine memory, the other is kept here and
// swapped in when the drawing page changes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc98_abi.h"
#include "vm/machine.h"

namespace vm {

using pc98::seg_plane_blue;       // plane 0
using pc98::seg_plane_red;        // plane 1
using pc98::seg_plane_green;      // plane 2
using pc98::seg_plane_intensity;  // plane 3 (16-colour board only)
using pc98::graphics_planes;
using pc98::seg_plane;
using pc98::screen_width_dots;
using pc98::screen_height_lines;
using pc98::plane_row_bytes;
constexpr int plane_shown_bytes = plane_row_bytes * screen_height_lines;  // 32,000
constexpr int plane_bytes = 0x8000;                                  // the segment's window

class GraphicsVram {
public:
    explicit GraphicsVram(Machine &machine);

    // All planes of both banks cleared, bank 0 in memory.
    void reset();

    // The bank in machine memory becomes `page` (port A6h changed).
    void select_drawing_page(uint8_t page);
    uint8_t drawing_page() const { return mapped_page_; }

    // A plane byte of either bank.
    uint8_t byte(uint8_t page, int plane, int offset) const;
    // The colour number 0-15 of a dot of either bank: bit 0 blue, 1 red,
    // 2 green, 3 intensity. `planes` is 3 in 8-colour mode (the intensity
    // plane is not shown).
    uint8_t dot(uint8_t page, int x, int y, int planes = graphics_planes) const;

private:
    uint32_t plane_base(int plane) const { return uint32_t(seg_plane[plane]) << 4; }

    Machine &machine_;

    // State, all of it reset by reset():
    uint8_t mapped_page_;
    std::array<std::vector<uint8_t>, graphics_planes> other_bank_;  // the bank not in memory
};

}  // namespace vm
