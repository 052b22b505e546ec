/*
 * Holds digital and analog palette registers side by side; the mode callback, asked at each write,
 * decides which set the ports reach.
 */
#include "vm/devices/palette.h"

namespace vm {

namespace {
// Colour number bit 0 blue, 1 red, 2 green, 3 bright: half intensity for
// 0-7 (8 is grey), full for 9-15.
constexpr std::array<Rgb4, palette_entries> power_on_palette = {{
    {0, 0, 0}, {0, 0, 7}, {0, 7, 0}, {0, 7, 7}, {7, 0, 0}, {7, 0, 7}, {7, 7, 0}, {7, 7, 7},
    {4, 4, 4}, {0, 0, 15}, {0, 15, 0}, {0, 15, 15}, {15, 0, 0}, {15, 0, 15}, {15, 15, 0}, {15, 15, 15},
}};
}  // namespace

Palette::Palette(std::function<bool()> analog) : analog_mode_(std::move(analog)) { reset(); }

void Palette::reset() {
    analog_ = power_on_palette;
    selected_ = 0;
    digital_ = {};
}

void Palette::write(uint16_t port, uint8_t value) {
    if (!analog_mode_()) {
        // The registers lie two ports apart: an offset of 4 from port_palette_number gives index
        // 2.
        int index = (port - port_palette_number) / 2;
        if (index >= 0 && index < digital_palette_ports) digital_[std::size_t(index)] = value;
        return;
    }
    uint8_t v = value & palette_component_mask;
    // Colour writes go to the entry last selected, so the number must be written first; each
    // replaces one component and keeps the other two.
    Rgb4 &e = analog_[selected_];
    switch (port) {
    case port_palette_number: selected_ = v; break;
    case port_palette_green: e.g = v; break;
    case port_palette_red: e.r = v; break;
    case port_palette_blue: e.b = v; break;
    default: break;
    }
}

}  // namespace vm
