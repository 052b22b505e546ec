#include "vm/devices/grcg.h"

namespace vm {

namespace {
// The three planes A800h, B000h and B800h lie next to each other; E000h apart.
constexpr uint32_t planes_low_first = uint32_t(seg_plane_blue) << 4;
constexpr uint32_t planes_low_bytes = 3 * plane_bytes;
constexpr uint32_t planes_high_first = uint32_t(seg_plane_intensity) << 4;
constexpr uint32_t planes_high_bytes = plane_bytes;
}  // namespace

Grcg::Grcg(Machine &machine) : machine_(machine) { reset(); }

void Grcg::reset() {
    mode_ = 0;
    tiles_ = {0, 0, 0, 0};
    next_tile_ = 0;
    claim_low_.reset();
    claim_high_.reset();
}

void Grcg::write_mode(uint8_t value) {
    mode_ = value;
    next_tile_ = 0;
    if (on() && !claim_low_) {
        MemoryHandler h{[this](uint32_t a) { return read(a); }, [this](uint32_t a, uint8_t v) { write(a, v); }};
        claim_low_ = machine_.claim_memory(planes_low_first, planes_low_bytes, h);
        claim_high_ = machine_.claim_memory(planes_high_first, planes_high_bytes, h);
    } else if (!on()) {
        claim_low_.reset();
        claim_high_.reset();
    }
}

void Grcg::write_tile(uint8_t value) {
    tiles_[std::size_t(next_tile_)] = value;
    next_tile_ = (next_tile_ + 1) % graphics_planes;
}

// Tile mode compares: a bit is 1 where every enabled plane's dot equals that
// plane's tile bit. Read-modify-write mode reads the addressed plane.
uint8_t Grcg::read(uint32_t addr) const {
    if (mode_ & grcg_rmw) return machine_.read8(addr);
    uint8_t equal = 0xFF;
    for (int p = 0; p < graphics_planes; ++p)
        if (plane_enabled(p)) equal &= uint8_t(~(machine_.read8(plane_byte(p, addr)) ^ tiles_[std::size_t(p)]));
    return equal;
}

// Tile mode stores the tiles, whatever was written; read-modify-write mode
// takes the written byte as the mask of the dots that get the tiles.
void Grcg::write(uint32_t addr, uint8_t value) {
    for (int p = 0; p < graphics_planes; ++p) {
        if (!plane_enabled(p)) continue;
        uint32_t a = plane_byte(p, addr);
        uint8_t tile = tiles_[std::size_t(p)];
        if (mode_ & grcg_rmw) machine_.write8(a, uint8_t((machine_.read8(a) & ~value) | (tile & value)));
        else machine_.write8(a, tile);
    }
}

}  // namespace vm
