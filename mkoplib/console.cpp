// console: the PC-98 console's escape sequences.
#include "mkoplib/console.h"

#include "platform/crt.h"

// The prompt must be on the screen before the program waits for a key, and
// text on stdout and stderr must reach the screen in program order, so every
// operation writes its sequence through.
static void crt_put(const char *sequence)
{
    crt::fputs(sequence, crt::stdout);
    crt::fflush(crt::stdout);
}

static void crt_putnum(const char *format, int16_t value)
{
    crt::printf(format, value);
    crt::fflush(crt::stdout);
}

void crt_color(int16_t color)
{
    crt_putnum("\x1b[%dm", color);
}

void crt_cusor(int16_t mode)
{
    crt_put(mode != 0 ? "\x1b[>5l" : "\x1b[>5h");
}

void crt_func(int16_t mode)
{
    crt_put(mode != 0 ? "\x1b[>1l" : "\x1b[>1h");
}

void crt_cls(void)
{
    crt_put("\x1b[2J\n");
}

void crt_locate(int16_t x, int16_t y)
{
    // The console takes the row first, both counted from 1.
    crt::printf("\x1b[%d;%dH", y + 1, x + 1);
    crt::fflush(crt::stdout);
}

void crt_save(void)
{
    crt_put("\x1b[s");
}

void crt_load(void)
{
    crt_put("\x1b[u");
}

void crt_move(int16_t x, int16_t y)
{
    if (y < 0) {
        crt_putnum("\x1b[%dA", int16_t(-y));
    } else if (y > 0) {
        crt_putnum("\x1b[%dB", y);
    }
    if (x > 0) {
        crt_putnum("\x1b[%dC", x);
    } else if (x < 0) {
        crt_putnum("\x1b[%dD", int16_t(-x));
    }
}

void crt_curback(int16_t num)
{
    for (int16_t i = 0; i < num; i++) {
        crt::fputs("\b \b", crt::stdout);
    }
    crt::fflush(crt::stdout);
}
