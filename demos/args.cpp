// args: decimal numbers and words of a command line, without the host's
// library.
#include "demos/args.h"

static constexpr uint32_t magnitude_max = 0x80000000u;   // of INT32_MIN

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

int16_t arg_long(const char *text, int32_t lo, int32_t hi, int32_t *value)
{
    if (text == nullptr) return 0;
    const char *p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        p++;
    }
    // At least one digit must follow the optional sign, so "", "-" and "+-5" are refused here.
    if (!is_digit(*p)) return 0;
    // The magnitude is checked before every digit is added, so a long run
    // of digits cannot overflow: nothing beyond 2^31 fits an int32_t.
    uint32_t magnitude = 0;
    for (; *p != 0; p++) {
        if (!is_digit(*p)) return 0;
        uint32_t digit = uint32_t(*p - '0');
        // The division keeps the test itself from overflowing. After 214748364, a digit 8 passes,
        // since (2147483648 - 8) / 10 is 214748364; a 9 gives 214748363 and is refused.
        if (magnitude > (magnitude_max - digit) / 10) return 0;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative && magnitude > uint32_t(INT32_MAX)) return 0;
    // Negated while unsigned, because 2^31 has no positive int32_t: 0u - 0x80000000 is 0x80000000
    // again, which converts to INT32_MIN.
    int32_t v = negative ? int32_t(0u - magnitude) : int32_t(magnitude);
    if (v < lo || v > hi) return 0;
    *value = int32_t(v);
    return 1;
}

int16_t arg_int16(const char *text, int16_t *value)
{
    int32_t v = 0;
    // The limits passed here make the narrowing below lossless.
    if (!arg_long(text, INT16_MIN, INT16_MAX, &v)) return 0;
    *value = int16_t(v);
    return 1;
}

int16_t arg_uint16(const char *text, uint16_t *value)
{
    int32_t v = 0;
    if (!arg_long(text, 0, UINT16_MAX, &v)) return 0;
    *value = uint16_t(v);
    return 1;
}

int16_t arg_uint8(const char *text, uint8_t *value)
{
    int32_t v = 0;
    if (!arg_long(text, 0, UINT8_MAX, &v)) return 0;
    *value = uint8_t(v);
    return 1;
}

int16_t arg_dots(char *const *texts, DotRect *rect)
{
    DotRect r;
    // Parsed into a local copy, so a bad fourth text cannot leave *rect half changed.
    if (!arg_int16(texts[0], &r.x1) || !arg_int16(texts[1], &r.y1) || !arg_int16(texts[2], &r.x2) ||
        !arg_int16(texts[3], &r.y2)) {
        return 0;
    }
    *rect = r;
    return 1;
}

static char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

static bool same_word(const char *a, const char *b)
{
    // If b ends first, its 0 differs from a's character and the loop stops, so neither string is
    // read past its end. A mere prefix fails the test below.
    while (*a != 0 && upper(*a) == upper(*b)) {
        a++;
        b++;
    }
    return *a == 0 && *b == 0;
}

int16_t arg_word(const char *text, const char *const *words, int16_t count)
{
    if (text == nullptr) return -1;
    for (int16_t i = 0; i < count; i++) {
        if (same_word(text, words[i])) return i;
    }
    return -1;
}
