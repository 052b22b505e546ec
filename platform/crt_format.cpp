// The run-time's formatter: printf's conversions, written out byte by byte
// to whatever the caller collects them in (a stream, a buffer).
//
// Conversions: d i u x X o c s %; flags - + space # 0; width and
// precision, each a number or *; sizes h, hh and l (l is the program's
// 32-bit long, the same width as int here). Limit: no floating point and no
// 64-bit values; an unknown conversion is written out as it stands.
#include "platform/crt_detail.h"

namespace crt::detail {

namespace {

struct Spec {
    bool left = false;       // -
    bool plus = false;       // +
    bool space = false;      // ' '
    bool alt = false;        // #
    bool zero = false;       // 0
    int width = 0;
    int precision = -1;      // -1: none given
    int size = 0;            // 0 int, 1 short (h), 2 char (hh)
};

struct Out {
    format_sink put;
    void *ctx;
    int count;

    void byte(char c) {
        put(ctx, c);
        ++count;
    }
    void repeat(char c, int n) {
        for (; n > 0; --n) byte(c);
    }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Flags, width, precision and size; `p` ends on the conversion letter.
const char *parse_spec(const char *p, Spec &s, va_list &args) {
    for (;; ++p) {
        if (*p == '-') s.left = true;
        else if (*p == '+') s.plus = true;
        else if (*p == ' ') s.space = true;
        else if (*p == '#') s.alt = true;
        else if (*p == '0') s.zero = true;
        else break;
    }
    if (*p == '*') {
        s.width = va_arg(args, int);
        if (s.width < 0) {
            s.left = true;
            s.width = -s.width;
        }
        ++p;
    } else {
        while (is_digit(*p)) s.width = s.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
        ++p;
        s.precision = 0;
        if (*p == '*') {
            s.precision = va_arg(args, int);
            if (s.precision < 0) s.precision = -1;
            ++p;
        } else {
            while (is_digit(*p)) s.precision = s.precision * 10 + (*p++ - '0');
        }
    }
    if (*p == 'h') {
        s.size = 1;
        if (*++p == 'h') {
            s.size = 2;
            ++p;
        }
    } else if (*p == 'l') {
        ++p;
    }
    return p;
}

// An integer conversion: sign or prefix, zeros, digits, padded to the width.
void put_number(Out &out, const Spec &s, uint32_t magnitude, bool negative, unsigned base, bool upper,
                const char *prefix) {
    char digits[12];
    int n = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // A precision of 0 writes no digits for the value 0.
    if (!(magnitude == 0 && s.precision == 0)) {
        do {
            digits[n++] = set[magnitude % base];
            magnitude /= base;
        } while (magnitude != 0);
    }
    char sign = negative ? '-' : s.plus ? '+' : s.space ? ' ' : '\0';
    int prefix_len = 0;
    while (prefix[prefix_len] != '\0') ++prefix_len;
    int zeros = s.precision > n ? s.precision - n : 0;
    // "#o" makes the first digit a 0.
    if (base == 8 && s.alt && zeros == 0 && (n == 0 || digits[n - 1] != '0')) zeros = 1;
    int body = (sign ? 1 : 0) + prefix_len + zeros + n;
    int pad = s.width > body ? s.width - body : 0;
    bool zero_pad = s.zero && !s.left && s.precision < 0;
    if (!s.left && !zero_pad) out.repeat(' ', pad);
    if (sign) out.byte(sign);
    for (int i = 0; i < prefix_len; ++i) out.byte(prefix[i]);
    if (zero_pad) out.repeat('0', pad);
    out.repeat('0', zeros);
    while (n > 0) out.byte(digits[--n]);
    if (s.left) out.repeat(' ', pad);
}

uint32_t sized(uint32_t v, int size) {
    if (size == 1) return uint16_t(v);
    if (size == 2) return uint8_t(v);
    return v;
}

int32_t sized_signed(int32_t v, int size) {
    if (size == 1) return int16_t(v);
    if (size == 2) return int8_t(v);
    return v;
}

void put_text(Out &out, const Spec &s, const char *text) {
    if (text == nullptr) text = "(null)";
    int n = 0;
    while (text[n] != '\0' && (s.precision < 0 || n < s.precision)) ++n;
    int pad = s.width > n ? s.width - n : 0;
    if (!s.left) out.repeat(' ', pad);
    for (int i = 0; i < n; ++i) out.byte(text[i]);
    if (s.left) out.repeat(' ', pad);
}

}  // namespace

int format_to(format_sink put, void *ctx, const char *format, va_list args) {
    Out out{put, ctx, 0};
    va_list ap;
    va_copy(ap, args);
    for (const char *p = format; *p != '\0';) {
        if (*p != '%') {
            out.byte(*p++);
            continue;
        }
        const char *start = p++;
        Spec s;
        p = parse_spec(p, s, ap);
        char conv = *p;
        if (conv != '\0') ++p;
        switch (conv) {
        case '%':
            out.byte('%');
            break;
        case 'c': {
            char text[2] = {char(va_arg(ap, int)), '\0'};
            Spec one = s;
            one.precision = 1;
            if (text[0] == '\0') {
                // The terminator itself is the character: written, padded.
                int pad = s.width > 1 ? s.width - 1 : 0;
                if (!s.left) out.repeat(' ', pad);
                out.byte('\0');
                if (s.left) out.repeat(' ', pad);
            } else {
                put_text(out, one, text);
            }
            break;
        }
        case 's':
            put_text(out, s, va_arg(ap, const char *));
            break;
        case 'd':
        case 'i': {
            int32_t v = sized_signed(va_arg(ap, int32_t), s.size);
            uint32_t m = v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v);
            put_number(out, s, m, v < 0, 10, false, "");
            break;
        }
        case 'u':
            put_number(out, s, sized(va_arg(ap, uint32_t), s.size), false, 10, false, "");
            break;
        case 'o':
            put_number(out, s, sized(va_arg(ap, uint32_t), s.size), false, 8, false, "");
            break;
        case 'x':
        case 'X': {
            uint32_t v = sized(va_arg(ap, uint32_t), s.size);
            const char *prefix = (s.alt && v != 0) ? (conv == 'x' ? "0x" : "0X") : "";
            put_number(out, s, v, false, 16, conv == 'X', prefix);
            break;
        }
        default:
            // Not a conversion of ours: the text goes out as written.
            while (start < p) out.byte(*start++);
            break;
        }
    }
    va_end(ap);
    return out.count;
}

}  // namespace crt::detail
