// The GRCG (graphic charger): while it is on, a processor access to any of
// the four plane segments reaches the same byte of every enabled plane at
// once. Tile mode writes the four tile registers from one write, and a read
// gives the compare of the planes with the tiles, not the planes;
// read-modify-write mode writes the tiles under the written byte as a bit
// mask, and reads the addressed plane as it is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/pc98_abi.h"
#include "vm/devices/graphics_vram.h"
#include "vm/machine.h"

namespace vm {

using pc98::port_grcg_mode;   // R/W: mode register
using pc98::port_grcg_tile;   // W: tile registers, planes 0, 1, 2, 3 in turn

// 7Ch mode: 7 on | 6 read-modify-write (0: tile write, compare read) | 5-4 unused |
//           3-0 plane 3..0 disabled
constexpr uint8_t grcg_on = 0x80;
constexpr uint8_t grcg_rmw = 0x40;
constexpr uint8_t grcg_plane_disable_mask = 0x0F;

class Grcg {
public:
    explicit Grcg(Machine &machine);

    // Off, tiles 0, the tile counter at plane 0.
    void reset();

    // Port 7Ch: the mode; any write sends the next tile write to plane 0.
    void write_mode(uint8_t value);
    uint8_t mode() const { return mode_; }
    // Port 7Eh: one tile register, then on to the next plane.
    void write_tile(uint8_t value);
    uint8_t tile(int plane) const { return tiles_[std::size_t(plane)]; }
    bool on() const { return (mode_ & grcg_on) != 0; }

private:
    bool plane_enabled(int plane) const { return (mode_ & (1u << plane)) == 0; }
    static uint32_t plane_byte(int plane, uint32_t addr) {
        return (uint32_t(seg_plane[std::size_t(plane)]) << 4) + (addr & (plane_bytes - 1));
    }
    uint8_t read(uint32_t addr) const;
    void write(uint32_t addr, uint8_t value);

    Machine &machine_;

    // State, all of it reset by reset():
    uint8_t mode_;
    std::array<uint8_t, graphics_planes> tiles_;
    int next_tile_;
    // While on: the claims of the plane segments (A800h-BFFFh, E000h-E7FFh).
    std::optional<MemoryClaim> claim_low_;
    std::optional<MemoryClaim> claim_high_;
};

}  // namespace vm
