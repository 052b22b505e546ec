#include "vm/view/render.h"

#include <png.h>

#include <array>
#include <stdexcept>

#include "vm/devices/display.h"
#include "vm/view/font.h"
#include "vm/devices/palette.h"
#include "vm/pc98.h"

namespace vm {

namespace {

using Rgb8 = std::array<uint8_t, rgb_bytes>;

// The text layer's eight colours, from attribute bits 7-5 (green, red,
// blue), each at full intensity: text has no palette of its own.
Rgb8 text_colour(uint8_t attr) {
    return {uint8_t(attr & attr_red ? 0xFF : 0), uint8_t(attr & attr_green ? 0xFF : 0),
            uint8_t(attr & attr_blue ? 0xFF : 0)};
}

// A graphics colour number 0-15 (bit 0 blue, 1 red, 2 green, 3 intensity).
constexpr uint8_t colour_blue = 0x01, colour_red = 0x02, colour_green = 0x04;

Rgb8 graphics_colour(const ScreenSources &s, uint8_t colour) {
    if (s.display.analog()) {
        const Rgb4 &e = s.palette.entry(colour);
        return {component_8bit(e.r), component_8bit(e.g), component_8bit(e.b)};
    }
    // Digital mode: the eight colours at full intensity (the digital
    // palette's own mapping is not applied; the system never programs it).
    return {uint8_t(colour & colour_red ? 0xFF : 0), uint8_t(colour & colour_green ? 0xFF : 0),
            uint8_t(colour & colour_blue ? 0xFF : 0)};
}

void draw_graphics(const ScreenSources &s, Image &img) {
    const uint8_t page = s.display.display_page();
    const int planes = s.display.analog() ? graphics_planes : graphics_planes - 1;
    std::array<Rgb8, palette_entries> colours;
    for (int n = 0; n < palette_entries; ++n) colours[std::size_t(n)] = graphics_colour(s, uint8_t(n));
    for (int y = 0; y < screen_height_lines; ++y) {
        for (int x = 0; x < screen_width_dots; ++x) {
            const Rgb8 &c = colours[s.graphics.dot(page, x, y, planes)];
            uint8_t *d = img.dot(x, y);
            d[0] = c[0], d[1] = c[1], d[2] = c[2];
        }
    }
}

// The 16 rows of 8 dots one cell shows, before attributes.
using CellRows = std::array<uint8_t, cell_height_lines>;

CellRows ank_rows(uint8_t code) {
    CellRows rows;
    const font::AnkGlyph g = font::ank_glyph(code);
    for (int r = 0; r < cell_height_lines; ++r) rows[std::size_t(r)] = g[std::size_t(r)];
    return rows;
}

// One half (0 left, 1 right) of a 16x16 glyph.
CellRows wide_rows(uint16_t jis, int half) {
    CellRows rows;
    const font::WideGlyph g = font::wide_glyph(jis);
    for (int r = 0; r < cell_height_lines; ++r) rows[std::size_t(r)] = g[std::size_t(r * 2 + half)];
    return rows;
}

// Applies the attribute to the glyph's dots. A hidden cell shows nothing,
// not even its underline or reverse; a blinking cell in its off phase shows
// its underline and reverse without the character.
CellRows apply_attribute(CellRows rows, uint8_t attr, bool blink_on) {
    if (!(attr & text_attr_shown)) return CellRows{};
    if ((attr & text_attr_blink) && !blink_on) rows = CellRows{};
    if (attr & text_attr_underline) rows[cell_height_lines - 1] = 0xFF;
    if (attr & text_attr_reverse)
        for (uint8_t &r : rows) r = uint8_t(~r);
    return rows;
}

void put_cell(Image &img, int col, int row, const CellRows &rows, const Rgb8 &colour) {
    for (int r = 0; r < cell_height_lines; ++r) {
        const uint8_t bits = rows[std::size_t(r)];
        for (int b = 0; b < cell_width_dots; ++b) {
            if (!(bits & (0x80 >> b))) continue;
            uint8_t *d = img.dot(col * cell_width_dots + b, row * cell_height_lines + r);
            d[0] = colour[0], d[1] = colour[1], d[2] = colour[2];
        }
    }
}

// The text layer over the picture. A two-byte character is drawn from its
// left cell: its right half goes into the next cell, whatever code that
// holds, with that cell's own attribute. The vertical-line and
// simple-graphic attribute (bit 4) is not drawn (limit).
void draw_text(const ScreenSources &s, Image &img, const RenderOptions &opt) {
    for (int row = 0; row < text_rows; ++row) {
        bool right_half_due = false;
        uint16_t wide_jis = 0;
        for (int col = 0; col < text_cols; ++col) {
            const int cell = s.text.shown_cell(col, row);
            const uint16_t word = s.text.code(cell);
            const uint8_t attr = s.text.attr(cell);
            CellRows rows;
            if (right_half_due) {
                rows = wide_rows(wide_jis, 1);
                right_half_due = false;
            } else if (cell_is_wide(word)) {
                wide_jis = cell_jis(word);
                rows = wide_rows(wide_jis, 0);
                right_half_due = true;
            } else if (word >> 8) {
                rows = wide_rows(cell_jis(word), 0);   // a NEC single-cell character
            } else {
                rows = ank_rows(uint8_t(word));
            }
            put_cell(img, col, row, apply_attribute(rows, attr, opt.blink_on), text_colour(attr));
        }
    }
}

// The cursor inverts the dots of its cell, as the text GDC's cursor does.
void draw_cursor(const ScreenSources &s, Image &img) {
    const int shown = (s.text.cursor() - s.text.display_start() + text_cells) % text_cells;
    if (shown >= text_shown_cells) return;
    const int col = shown % text_cols, row = shown / text_cols;
    for (int r = 0; r < cell_height_lines; ++r)
        for (int b = 0; b < cell_width_dots; ++b) {
            uint8_t *d = img.dot(col * cell_width_dots + b, row * cell_height_lines + r);
            d[0] = uint8_t(~d[0]), d[1] = uint8_t(~d[1]), d[2] = uint8_t(~d[2]);
        }
}

}  // namespace

Image render(const ScreenSources &s, const RenderOptions &opt) {
    Image img;
    if (s.display.graphics_shown()) draw_graphics(s, img);
    if (s.text.shown()) {
        draw_text(s, img, opt);
        if (opt.cursor && s.text.cursor_visible()) draw_cursor(s, img);
    }
    return img;
}

Image render(Pc98 &pc, const RenderOptions &opt) {
    return render(ScreenSources{pc.text(), pc.graphics(), pc.palette(), pc.display()}, opt);
}

void Image::write_png(const std::filesystem::path &path) const {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(width);
    png.height = png_uint_32(height);
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), width * rgb_bytes, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        throw std::runtime_error("cannot write the picture " + path.string() + ": " + why);
    }
}

Image Image::read_png(const std::filesystem::path &path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        throw std::runtime_error("cannot read the picture " + path.string() + ": " + png.message);
    png.format = PNG_FORMAT_RGB;
    Image img;
    img.width = int(png.width);
    img.height = int(png.height);
    img.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, img.rgb.data(), 0, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        throw std::runtime_error("cannot read the picture " + path.string() + ": " + why);
    }
    return img;
}

}  // namespace vm
