// input: keyboard questions on the console.
#ifndef MKOPLIB_INPUT_H
#define MKOPLIB_INPUT_H

#include <cstdint>

// Asks for Y or N (ASCII, or fullwidth Shift-JIS Ｙ ｙ Ｎ ｎ) after the
// caller's question, on the standard output, until one is given. Returns -1
// for yes and 0 for no; the answer is echoed as "Y\n" or "N\n".
int16_t chkyn(void);

#endif
