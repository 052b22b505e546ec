// Glyphs for the character generator and the renderer, made from Debian's
// unifont: an 8x16 ANK font shaped like the PC-98's (ASCII, the block and
// line graphics, half-width katakana) and 16x16 full-width glyphs for JIS
// X 0208 codes.
//
// The font files are read once, on first use, and kept for the life of the
// process (they never change). A missing or unreadable file throws
// std::runtime_error naming the file and the package that provides it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vm::font {

using AnkGlyph = std::array<uint8_t, 16>;   // 16 rows of 8 dots, MSB left
using WideGlyph = std::array<uint8_t, 32>;  // 16 rows of 2 bytes (left half, right half)

constexpr const char *unifont_path = "/usr/share/unifont/unifont.hex";
constexpr const char *unifont_jp_path = "/usr/share/unifont/unifont_jp.hex";

// The glyphs of one or more unifont .hex files (later files fill what the
// earlier lack).
class Unifont {
public:
    static Unifont load(const std::vector<std::filesystem::path> &files);

    // The 8x16 glyph of a code point, if the font has one that narrow.
    std::optional<AnkGlyph> narrow(char32_t cp) const;
    // The 16x16 glyph of a code point, if the font has one that wide.
    std::optional<WideGlyph> wide(char32_t cp) const;

private:
    std::unordered_map<char32_t, AnkGlyph> narrow_;
    std::unordered_map<char32_t, WideGlyph> wide_;
};

// The font made from the system's unifont files.
const Unifont &system_unifont();

// The ANK glyph of code 00h-FFh. 80h-8Fh are drawn from their definition
// (80h-86h lower blocks of 2 to 14 rows, 87h full, 88h-8Eh left blocks of 1
// to 7 columns, 8Fh a cross); codes with no glyph are blank; 5Ch is the yen
// sign, as the PC-98 font has it.
AnkGlyph ank_glyph(uint8_t code);

// The 16x16 glyph of a JIS X 0208 code; the NEC single-cell rows give their
// ANK glyph in the left half; codes with no glyph are blank.
WideGlyph wide_glyph(uint16_t jis);

}  // namespace vm::font
