// Shift-JIS classification and conversion, as the DOS compilers' run-time
// libraries give them.
#pragma once

#include <cstdint>

namespace sjis {

// A lead byte: 81h-9Fh or E0h-FCh.
constexpr bool iskanji(int c) {
    c &= 0xFF;
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// A trail byte: 40h-7Eh or 80h-FCh.
constexpr bool iskanji2(int c) {
    c &= 0xFF;
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// The standard Shift-JIS to JIS X 0208 conversion (lead byte high).
constexpr uint16_t jmstojis(uint16_t code) {
    unsigned hi = code >> 8, lo = code & 0xFF;
    hi -= (hi >= 0xE0) ? 0xB0 : 0x70;
    hi <<= 1;
    if (lo >= 0x9F) {
        lo -= 0x7E;
    } else {
        hi -= 1;
        lo -= (lo >= 0x80) ? 0x20 : 0x1F;
    }
    return uint16_t(((hi & 0xFF) << 8) | (lo & 0xFF));
}

// The inverse: JIS X 0208 to Shift-JIS.
constexpr uint16_t jistojms(uint16_t code) {
    unsigned hi = code >> 8, lo = code & 0xFF;
    if (hi & 1) {
        lo += (lo >= 0x60) ? 0x20 : 0x1F;
    } else {
        lo += 0x7E;
    }
    hi = ((hi + 1) >> 1) + ((hi >= 0x5F) ? 0xB0 : 0x70);
    return uint16_t((hi << 8) | lo);
}

static_assert(jmstojis(0x8260) == 0x2341);   // Ａ
static_assert(jistojms(0x2341) == 0x8260);
static_assert(jmstojis(0x889F) == 0x3021);   // 亜
static_assert(jistojms(0x3021) == 0x889F);

}  // namespace sjis
