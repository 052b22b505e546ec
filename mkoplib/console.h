// console: the PC-98 console's escape sequences as named operations.
//
// Each operation writes one fixed sequence, filled with its arguments, to
// the standard output, writes it through, and does nothing else; the
// console driver interprets it. Coordinates and counts are cells.
#ifndef MKOPLIB_CONSOLE_H
#define MKOPLIB_CONSOLE_H

#include <cstdint>

// Selects the character attribute or colour numbered `color` (ESC[%dm).
void crt_color(int16_t color);
// Non-zero shows the cursor, 0 hides it; the cursor does not move.
void crt_cusor(int16_t mode);
// Non-zero shows the function-key line, 0 hides it.
void crt_func(int16_t mode);
// Clears the screen; its line feed leaves the cursor at the start of row 1.
void crt_cls(void);
// Cursor to column `x`, row `y`, both from 0.
void crt_locate(int16_t x, int16_t y);
// Remembers the cursor position / returns to it.
void crt_save(void);
void crt_load(void);
// Moves the cursor vertically by `y`, then horizontally by `x` cells; a zero
// component writes nothing.
void crt_move(int16_t x, int16_t y);
// Erases the `num` cells left of the cursor and leaves it on the leftmost;
// 0 or less writes nothing.
void crt_curback(int16_t num);

#endif
