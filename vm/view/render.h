// The screen renderer: what the monitor shows, as a 640x400 RGB picture.
// The graphics planes of the displayed page go through the palette (when
// the graphics display is on), and the text layer is drawn over them with
// its attributes. Shared by the screenshots and the window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/pc98_abi.h"
#include "vm/devices/graphics_vram.h"
#include "vm/devices/text_vram.h"

namespace vm {

class Pc98;
class Palette;
class Display;

using pc98::cell_width_dots;     // 8
using pc98::cell_height_lines;  // 16
constexpr int rgb_bytes = 3;

// The colour bits of the text attribute byte (see text_vram.h).
constexpr uint8_t attr_blue = 0x20, attr_red = 0x40, attr_green = 0x80;
static_assert((attr_blue | attr_red | attr_green) == text_attr_colour_mask);

// The text blink: the hardware shows blinking characters in alternating
// phases of this many frames (about 0.9 s on, 0.9 s off at 56.4 Hz).
constexpr uint64_t blink_phase_frames = 32;

struct RenderOptions {
    // Whether blinking characters are drawn (the "on" phase). The window
    // sets it from the frame count; screenshots keep the "on" phase.
    bool blink_on = true;
    // Whether to draw the text cursor (a block at the cursor cell, in
    // reverse), when the console shows it.
    bool cursor = false;
};

// A 640x400 picture, three bytes a dot (red, green, blue), rows top down.
struct Image {
    int width = screen_width_dots;
    int height = screen_height_lines;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(std::size_t(width) * height * rgb_bytes);

    uint8_t *dot(int x, int y) { return &rgb[(std::size_t(y) * width + x) * rgb_bytes]; }
    const uint8_t *dot(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * rgb_bytes]; }

    // Writes the picture as an 8-bit RGB PNG. Throws std::runtime_error
    // naming the file when it cannot be written.
    void write_png(const std::filesystem::path &path) const;
    // Reads an 8-bit RGB or RGBA PNG (for comparing with golden pictures).
    // Throws std::runtime_error naming the file when it cannot be read.
    static Image read_png(const std::filesystem::path &path);

    friend bool operator==(const Image &, const Image &) = default;
};

// The devices the picture is made from; each may be used on its own, so a
// test can build a screen without a whole board.
struct ScreenSources {
    const TextVram &text;
    const GraphicsVram &graphics;
    const Palette &palette;
    const Display &display;
};

Image render(const ScreenSources &sources, const RenderOptions &options = {});
Image render(Pc98 &pc, const RenderOptions &options = {});

// The 8-bit RGB value of a 4-bit palette component (0-15 spread over 0-255).
constexpr uint8_t component_8bit(uint8_t v4) { return uint8_t((v4 & 0x0F) * 0x11); }

}  // namespace vm
