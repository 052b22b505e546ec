// args: the command-line arguments of the demonstration programs.
//
// A number is taken only when it fits the C type of the parameter it feeds,
// so that any value the library can be called with can be tried from the
// command line, and nothing is cut to fit. Numbers are decimal, with an
// optional sign: "-5", "+7", "0012". Anything else is malformed.
#ifndef DEMOS_ARGS_H
#define DEMOS_ARGS_H

#include <cstdint>

// 1 with *value set when `text` is a decimal integer from `lo` to `hi`;
// 0 otherwise, with *value untouched.
int16_t arg_long(const char *text, int32_t lo, int32_t hi, int32_t *value);

// The same for the C types the library's parameters have.
int16_t arg_int16(const char *text, int16_t *value);     // -32768 to 32767
int16_t arg_uint16(const char *text, uint16_t *value);   // 0 to 65535
int16_t arg_uint8(const char *text, uint8_t *value);     // 0 to 255

// A rectangle of the graphics screen in dots, as the library's calls take it.
struct DotRect {
    int16_t x1, y1, x2, y2;
};
// The four texts as X1 Y1 X2 Y2, each a 16-bit integer; 1 with *rect set,
// 0 when one is malformed, with *rect untouched.
int16_t arg_dots(char *const *texts, DotRect *rect);

// The index of `text` among the `count` words, compared without regard to
// the case of ASCII letters; -1 when it is none of them.
int16_t arg_word(const char *text, const char *const *words, int16_t count);

#endif
