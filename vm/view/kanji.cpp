#include "vm/view/kanji.h"

#include <iconv.h>

#include <array>
#include <cerrno>

#include "platform/sjis.h"

namespace vm::kanji {

namespace {

// One iconv conversion descriptor, closed when it goes out of scope.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in`; nullopt at the first sequence it cannot convert.
    std::optional<std::string> run(std::string_view in) {
        if (!ok()) return std::nullopt;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        char *src = const_cast<char *>(in.data());
        std::size_t src_left = in.size();
        std::array<char, 256> buf;
        while (src_left > 0) {
            char *dst = buf.data();
            std::size_t dst_left = buf.size();
            std::size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
            out.append(buf.data(), buf.size() - dst_left);
            if (r == std::size_t(-1) && errno != E2BIG) return std::nullopt;
        }
        return out;
    }

private:
    iconv_t cd_;
};

constexpr char32_t space = U' ';

// The ANK font's graphic codes 80h-9Fh and E0h-FFh as the nearest Unicode
// characters. 80h-8Fh follow the glyph shapes of the ANK font (lower blocks
// of 1/8 to 7/8, full block, left blocks of 1/8 to 7/8, a cross); 90h-9Fh
// and E0h-F7h are the usual PC-98 line, corner, triangle, card-suit and
// date/time graphics, reconstructed from memory and not confirmed against a
// NEC table; F8h-FFh are left as spaces.
constexpr std::array<char32_t, 32> ank_graphics_80 = {
    U'▁', U'▂', U'▃', U'▄', U'▅', U'▆', U'▇', U'█',   // 80h-87h
    U'▏', U'▎', U'▍', U'▌', U'▋', U'▊', U'▉', U'┼',   // 88h-8Fh
    U'┴', U'┬', U'┤', U'├', U'▔', U'─', U'│', U'▕',   // 90h-97h
    U'┌', U'┐', U'└', U'┘', U'╭', U'╮', U'╰', U'╯',   // 98h-9Fh
};
constexpr std::array<char32_t, 32> ank_graphics_e0 = {
    U'═', U'╞', U'╪', U'╡', U'◢', U'◣', U'◥', U'◤',   // E0h-E7h
    U'♠', U'♥', U'♦', U'♣', U'●', U'○', U'╱', U'╲',   // E8h-EFh
    U'╳', U'円', U'年', U'月', U'日', U'時', U'分', U'秒',  // F0h-F7h
    space, space, space, space, space, space, space, space,  // F8h-FFh
};

constexpr uint8_t ank_kana_first = 0xA1;
constexpr uint8_t ank_kana_last = 0xDF;
constexpr char32_t unicode_halfwidth_kana = 0xFF61;  // ｡, for ANK A1h

}  // namespace

char32_t ank_code_point(uint8_t code) {
    if (code >= 0x20 && code < 0x7F) return char32_t(code);
    if (code >= 0x80 && code <= 0x9F) return ank_graphics_80[code - 0x80];
    if (code >= ank_kana_first && code <= ank_kana_last) return unicode_halfwidth_kana + (code - ank_kana_first);
    if (code >= 0xE0) return ank_graphics_e0[code - 0xE0];
    return space;
}

std::optional<char32_t> decode_utf8(std::string_view s, std::size_t &i) {
    auto b = [&](std::size_t k) { return uint8_t(s[k]); };
    uint8_t c = b(i);
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return std::nullopt;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra; ++k) {
        if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    i += std::size_t(extra) + 1;
    return cp;
}

namespace {

// NEC rows 9 to 11: the kanji ROM's single-cell copies of the ANK font.
// Our reconstruction: row 9 column c is ANK code c (ASCII 21h-7Eh), row 10
// column c is ANK code c + 80h (half-width katakana A1h-DFh, then the
// graphics E0h-FEh), row 11 columns 21h-40h are ANK codes 80h-9Fh (blocks
// and lines); the rest of row 11 is taken as no character. The real rows
// may order the graphics differently (unconfirmed).
std::optional<uint8_t> nec_cell_to_ank(uint16_t jis) {
    uint8_t row = uint8_t(jis >> 8), col = uint8_t(jis);
    if (col < 0x21 || col > 0x7E) return std::nullopt;
    switch (row) {
    case 0x29: return col;
    case 0x2A: return uint8_t(col + 0x80);
    case 0x2B:
        if (col <= 0x40) return uint8_t(col + 0x5F);
        return std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<uint16_t> ank_to_nec_cell(uint8_t ank) {
    if (ank >= 0x21 && ank <= 0x7E) return uint16_t(0x2900 | ank);
    if (ank >= 0xA1 && ank <= 0xFE) return uint16_t(0x2A00 | (ank - 0x80));
    if (ank >= 0x80 && ank <= 0x9F) return uint16_t(0x2B00 | (ank - 0x5F));
    return std::nullopt;
}

bool is_nec_row(uint16_t jis) {
    uint8_t row = uint8_t(jis >> 8);
    return row >= nec_row_first && row <= nec_row_last;
}


// The NEC-row character whose Unicode mapping is `cp`, for text iconv
// cannot encode.
std::optional<uint16_t> nec_jis_for(char32_t cp) {
    for (unsigned ank = 0x80; ank <= 0xFF; ++ank) {
        if (ank_code_point(uint8_t(ank)) != cp || cp == space) continue;
        if (auto jis = ank_to_nec_cell(uint8_t(ank))) return jis;
    }
    return std::nullopt;
}

}  // namespace

void append_utf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string encode_utf8(char32_t cp) {
    std::string out;
    append_utf8(out, cp);
    return out;
}

std::string ank_to_utf8(uint8_t code) { return encode_utf8(ank_code_point(code)); }

// Opening a converter costs more than converting a character, and a screen
// converts one character at a time: each thread keeps one of each direction.
std::optional<std::string> sjis_to_utf8(std::string_view sjis) {
    thread_local Converter cp932("UTF-8", "CP932");
    std::string out;
    std::size_t i = 0;
    while (i < sjis.size()) {
        uint8_t c = uint8_t(sjis[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        if (c >= ank_kana_first && c <= ank_kana_last) {
            out += ank_to_utf8(c);
            ++i;
            continue;
        }
        if (!sjis::iskanji(c) || i + 1 >= sjis.size() || !sjis::iskanji2(uint8_t(sjis[i + 1]))) return std::nullopt;
        uint16_t code = uint16_t((c << 8) | uint8_t(sjis[i + 1]));
        if (code >= sjis_nec_first && code <= sjis_nec_last) {
            auto ank = nec_cell_to_ank(sjis::jmstojis(code));
            if (!ank) return std::nullopt;
            out += ank_to_utf8(*ank);
        } else {
            auto piece = cp932.run(sjis.substr(i, 2));
            if (!piece) return std::nullopt;
            out += *piece;
        }
        i += 2;
    }
    return out;
}

std::optional<std::string> utf8_to_sjis(std::string_view utf8) {
    thread_local Converter to_cp932("CP932", "UTF-8");
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t start = i;
        auto cp = decode_utf8(utf8, i);
        if (!cp) return std::nullopt;
        if (*cp < 0x80) {
            out += char(*cp);
            continue;
        }
        if (auto piece = to_cp932.run(utf8.substr(start, i - start))) {
            out += *piece;
            continue;
        }
        auto jis = nec_jis_for(*cp);
        if (!jis) return std::nullopt;
        uint16_t code = sjis::jistojms(*jis);
        out += char(code >> 8);
        out += char(code & 0xFF);
    }
    return out;
}

std::optional<std::string> host_text_to_sjis(std::string_view utf8) {
    static constexpr std::string_view yen = "\xC2\xA5";   // U+00A5 in UTF-8
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        if (utf8.substr(i, yen.size()) == yen) {
            text += '\\';
            i += yen.size();
        } else {
            text += utf8[i++];
        }
    }
    return utf8_to_sjis(text);
}

std::optional<uint8_t> nec_jis_to_ank(uint16_t jis) {
    if (!is_nec_row(jis)) return std::nullopt;
    return nec_cell_to_ank(jis);
}

char32_t jis_code_point(uint16_t jis) {
    uint8_t j1 = uint8_t(jis >> 8), j2 = uint8_t(jis);
    if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return 0;
    if (is_nec_row(jis)) {
        auto ank = nec_cell_to_ank(jis);
        return ank ? ank_code_point(*ank) : 0;
    }
    // A screen asks for the same few characters again and again, and iconv
    // takes a thousand instructions for one: each thread keeps what it found.
    static constexpr char32_t not_looked_up = 0xFFFFFFFF;
    struct Known {
        std::array<char32_t, 94 * 94> cp;
        Known() { cp.fill(not_looked_up); }
    };
    thread_local Known known;
    char32_t &cp = known.cp[std::size_t(j1 - 0x21) * 94 + std::size_t(j2 - 0x21)];
    if (cp == not_looked_up) {
        uint16_t code = sjis::jistojms(jis);
        const char bytes[2] = {char(code >> 8), char(code & 0xFF)};
        auto utf8 = sjis_to_utf8(std::string_view(bytes, 2));
        std::size_t i = 0;
        auto decoded = utf8 && !utf8->empty() ? decode_utf8(*utf8, i) : std::nullopt;
        cp = decoded && i == utf8->size() ? *decoded : 0;
    }
    return cp;
}

std::optional<std::string> jis_to_utf8(uint16_t jis) {
    char32_t cp = jis_code_point(jis);
    if (cp == 0) return std::nullopt;
    return encode_utf8(cp);
}

std::optional<uint16_t> utf8_to_jis(std::string_view utf8) {
    auto s = utf8_to_sjis(utf8);
    if (!s || s->size() != 2 || !sjis::iskanji(uint8_t((*s)[0]))) return std::nullopt;
    return sjis::jmstojis(uint16_t((uint8_t((*s)[0]) << 8) | uint8_t((*s)[1])));
}

}  // namespace vm::kanji
