// The palette, ports A8h-AEh. In 16-colour (analog) mode: 16 registers of
// 4-bit green, red and blue; A8h selects the register (the number stays
// after a write, no auto-increment), AAh/ACh/AEh write its green, red and
// blue (low 4 bits). In 8-colour (digital) mode the same ports hold the
// digital palette's colour pairs (A8h 3/7, AAh 1/5, ACh 2/6, AEh 0/4); they
// are kept as written bytes, not decoded (the system programs only the
// analog palette). The ports cannot be read on a PC-9801 (open bus).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/pc98_abi.h"

namespace vm {

using pc98::port_palette_number;  // W: analog register 0-15 / digital colours 3, 7
using pc98::port_palette_green;   // W: green 0-15 / digital colours 1, 5
using pc98::port_palette_red;     // W: red 0-15 / digital colours 2, 6
using pc98::port_palette_blue;    // W: blue 0-15 / digital colours 0, 4
constexpr int palette_entries = 16;
constexpr uint8_t palette_component_mask = 0x0F;
constexpr int digital_palette_ports = 4;

struct Rgb4 {
    uint8_t g = 0, r = 0, b = 0;  // the hardware's order: green, red, blue
    friend bool operator==(const Rgb4 &, const Rgb4 &) = default;
};

class Palette {
public:
    // `analog` tells whether mode flip-flop 2 selects the analog palette.
    explicit Palette(std::function<bool()> analog);

    void reset();

    void write(uint16_t port, uint8_t value);

    const Rgb4 &entry(int n) const { return analog_[std::size_t(n & 0x0F)]; }
    uint8_t selected() const { return selected_; }
    // The digital palette's bytes, in port order A8h, AAh, ACh, AEh.
    uint8_t digital(int port_index) const { return digital_[std::size_t(port_index)]; }

private:
    std::function<bool()> analog_mode_;

    // State, all of it reset by reset():
    std::array<Rgb4, palette_entries> analog_;
    uint8_t selected_;
    std::array<uint8_t, digital_palette_ports> digital_;
};

}  // namespace vm
