/*
 * Builds 8x16 and 16x16 bitmaps for character codes. ank_glyph() draws the block codes itself and
 * looks others up among the narrow glyphs; wide_glyph() tries the single-cell characters first,
 * then a full-width glyph, then a narrow one stretched to double width. Both fall back to a blank
 * glyph and share one Unifont, loaded at the first lookup that needs it, so that call can throw.
 */
#include "vm/view/font.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include "vm/view/kanji.h"

namespace vm::font {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Needs at least 2 * N digits and does not check for them; load() tests the length first. "1A"
// gives 1 * 16 + 10 = 26. A bad digit returns false with out partly filled.
template <std::size_t N>
bool parse_bytes(std::string_view hex, std::array<uint8_t, N> &out) {
    for (std::size_t i = 0; i < N; ++i) {
        int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = uint8_t(hi * 16 + lo);
    }
    return true;
}

// The one code point a UTF-8 string holds.
std::optional<char32_t> single_code_point(std::string_view u) {
    // decode_utf8() reads the byte at i straight away, so an empty view must be turned away first.
    if (u.empty()) return std::nullopt;
    std::size_t i = 0;
    auto cp = kanji::decode_utf8(u, i);
    if (!cp || i != u.size()) return std::nullopt;
    return cp;
}

constexpr uint8_t ank_yen = 0x5C;
constexpr char32_t unicode_yen = 0xA5;
constexpr int glyph_rows = 16;

// 80h-8Fh: the ANK font's blocks, from their definition.
std::optional<AnkGlyph> block_glyph(uint8_t code) {
    AnkGlyph g{};
    if (code >= 0x80 && code <= 0x87) {
        int rows = 2 * (code - 0x80 + 1);  // 2, 4, ... 16 rows from the bottom
        for (int r = glyph_rows - rows; r < glyph_rows; ++r) g[std::size_t(r)] = 0xFF;
        return g;
    }
    if (code >= 0x88 && code <= 0x8E) {
        int cols = code - 0x88 + 1;  // 1 ... 7 columns from the left
        // For three columns, FFh << 5 is 1FE0h, and the cast keeps E0h, the three leftmost dots.
        uint8_t row = uint8_t(0xFF << (8 - cols));
        g.fill(row);
        return g;
    }
    if (code == 0x8F) {
        g.fill(0x08);  // vertical line in column 4
        g[8] = 0xFF;   // horizontal line on row 8
        return g;
    }
    return std::nullopt;
}

}  // namespace

Unifont Unifont::load(const std::vector<std::filesystem::path> &files) {
    Unifont f;
    for (const auto &path : files) {
        std::ifstream in(path);
        if (!in) {
            throw std::runtime_error("font: cannot read " + path.string() +
                                     " (the unifont package provides it: scripts/deps.sh installs it)");
        }
        std::string line;
        while (std::getline(in, line)) {
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            char32_t cp = char32_t(std::stoul(line.substr(0, colon), nullptr, 16));
            std::string_view hex = std::string_view(line).substr(colon + 1);
            // 32 digits are 16 rows of one byte and 64 are 16 rows of two; lines of other lengths
            // are skipped. The first good glyph of each width is kept for a code point, so earlier
            // files win.
            if (hex.size() == 32 && !f.narrow_.contains(cp)) {
                AnkGlyph g;
                if (parse_bytes(hex, g)) f.narrow_.emplace(cp, g);
            } else if (hex.size() == 64 && !f.wide_.contains(cp)) {
                WideGlyph g;
                if (parse_bytes(hex, g)) f.wide_.emplace(cp, g);
            }
        }
    }
    return f;
}

std::optional<AnkGlyph> Unifont::narrow(char32_t cp) const {
    auto it = narrow_.find(cp);
    if (it == narrow_.end()) return std::nullopt;
    return it->second;
}

std::optional<WideGlyph> Unifont::wide(char32_t cp) const {
    auto it = wide_.find(cp);
    if (it == wide_.end()) return std::nullopt;
    return it->second;
}

// If loading throws, the static stays uninitialised and the next call tries again.
const Unifont &system_unifont() {
    // Read once for the process: the glyphs are constant data.
    static const Unifont font = Unifont::load({unifont_jp_path, unifont_path});
    return font;
}

AnkGlyph ank_glyph(uint8_t code) {
    if (auto b = block_glyph(code)) return *b;
    if (code < 0x20 || code == 0x7F || code == 0xA0) return AnkGlyph{};
    char32_t cp = code == ank_yen ? unicode_yen : kanji::ank_code_point(code);
    // Also catches codes that ank_code_point() maps to a space, and spares them the font files.
    if (cp == U' ') return AnkGlyph{};
    return system_unifont().narrow(cp).value_or(AnkGlyph{});
}

WideGlyph wide_glyph(uint16_t jis) {
    WideGlyph g{};
    auto u = kanji::jis_to_utf8(jis);
    if (!u) return g;
    if (auto ank = kanji::nec_jis_to_ank(jis)) {
        // Single-cell characters: the ANK glyph of the same character.
        AnkGlyph narrow = ank_glyph(*ank);
        // Even bytes are the left half of each row; the odd ones keep the zeros from g{}.
        for (int r = 0; r < glyph_rows; ++r) g[std::size_t(2 * r)] = narrow[std::size_t(r)];
        return g;
    }
    auto cp = single_code_point(*u);
    if (!cp) return g;
    if (auto wide = system_unifont().wide(*cp)) return *wide;
    // Symbols of ambiguous width (☆ ★ ○ ...) have only a narrow glyph in
    // unifont; the full-width character shows it stretched over both halves.
    if (auto narrow = system_unifont().narrow(*cp)) {
        for (int r = 0; r < glyph_rows; ++r) {
            uint16_t wide_row = 0;
            for (int bit = 0; bit < 8; ++bit) {
                // Each dot becomes two: row 81h sets C000h and 0003h, so wide_row is C003h, stored
                // below as C0h and 03h.
                if ((*narrow)[std::size_t(r)] & (0x80 >> bit)) wide_row |= uint16_t(0xC000 >> (2 * bit));
            }
            g[std::size_t(2 * r)] = uint8_t(wide_row >> 8);
            g[std::size_t(2 * r + 1)] = uint8_t(wide_row);
        }
    }
    return g;
}

}  // namespace vm::font
