// input: keyboard questions and the line editor on the console.
#ifndef MKOPLIB_INPUT_H
#define MKOPLIB_INPUT_H

#include <cstdint>

// Asks for Y or N (ASCII, or fullwidth Shift-JIS Ｙ ｙ Ｎ ｎ) after the
// caller's question, on the standard output, until one is given. Returns -1
// for yes and 0 for no; the answer is echoed as "Y\n" or "N\n".
int16_t chkyn(void);

// What chkyn writes before each key it waits for (ASCII, the same bytes in
// every character set).
constexpr char chkyn_prompt[] = "(Y/N)press key >";

// The largest field: the editor keeps a copy of this many bytes of the
// caller's buffer to put back on ESC.
constexpr int16_t input_bak_bytes = 256;

// Edits the NUL-terminated Shift-JIS text in buf, a field of size bytes
// (size - 1 bytes of text), at the console's cursor. Keys, read one at a
// time without echo: printable bytes insert at the cursor (a lead byte with
// the byte after it, never split at the end of the field), BS deletes the
// character before the cursor, Ctrl-A and Ctrl-D move over one character,
// other control bytes are ignored. Returns 0 on RETURN with the edited text
// in buf, -1 on ESC with all size bytes of buf as they were on entry; either
// key writes a line feed and leaves the cursor shown. Nothing is written
// outside buf's size bytes.
// fault fixed: a size of 0 or less or above 256, or a buf with no
// terminator within its size bytes, is refused at once with -1: buf is left
// untouched and nothing is written to the console.
// limit: the field and the cell after it lie on one row of the screen.
int16_t input(char *buf, int16_t size);

// crt_locate(x, y) (column and row from 0), then input(buf, size).
int16_t kop_input(int16_t x, int16_t y, char *buf, int16_t size);

#endif
