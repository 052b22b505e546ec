/*
 * Keeps both banks of the graphics planes and reads either one: the mapped bank from machine
 * memory, the other from other_bank_.
 */
#include "vm/devices/graphics_vram.h"

#include <algorithm>
#include <cstring>

namespace vm {

GraphicsVram::GraphicsVram(Machine &machine) : machine_(machine) { reset(); }

void GraphicsVram::reset() {
    mapped_page_ = 0;
    for (int p = 0; p < graphics_planes; ++p) {
        other_bank_[p].assign(plane_bytes, 0);
        std::memset(machine_.memory() + plane_base(p), 0, plane_bytes);
    }
}

void GraphicsVram::select_drawing_page(uint8_t page) {
    page &= 1;
    // A swap for the page already mapped would bring the other bank into memory under the wrong
    // number.
    if (page == mapped_page_) return;
    for (int p = 0; p < graphics_planes; ++p)
        std::swap_ranges(other_bank_[p].begin(), other_bank_[p].end(), machine_.memory() + plane_base(p));
    mapped_page_ = page;
}

uint8_t GraphicsVram::byte(uint8_t page, int plane, int offset) const {
    offset &= plane_bytes - 1;
    if ((page & 1) == mapped_page_) return machine_.read8(plane_base(plane) + uint32_t(offset));
    return other_bank_[plane][std::size_t(offset)];
}

uint8_t GraphicsVram::dot(uint8_t page, int x, int y, int planes) const {
    // Dot x = 10, y = 1 lies in byte 80 + 1 = 81 under mask 0x20, since bit 7 is the leftmost dot.
    int offset = y * plane_row_bytes + x / 8;
    uint8_t mask = uint8_t(0x80 >> (x % 8));
    uint8_t colour = 0;
    for (int p = 0; p < planes; ++p)
        if (byte(page, p, offset) & mask) colour |= uint8_t(1u << p);
    return colour;
}

}  // namespace vm
