// input: the yes/no prompt.
#include "mkoplib/input.h"

#include "platform/crt.h"

// Shift-JIS bytes of the fullwidth answers: lead byte 82h, then the trail
// byte of Ｙ, ｙ, Ｎ or ｎ.
static constexpr int sjis_fullwidth_lead = 0x82;
static constexpr int sjis_fullwidth_Y = 0x78;
static constexpr int sjis_fullwidth_y = 0x99;
static constexpr int sjis_fullwidth_N = 0x6D;
static constexpr int sjis_fullwidth_n = 0x8E;

static constexpr int16_t answer_yes = -1;
static constexpr int16_t answer_no = 0;

static void chkyn_put(const char *s)
{
    crt::fputs(s, crt::stdout);
    crt::fflush(crt::stdout);
}

int16_t chkyn(void)
{
    for (;;) {
        chkyn_put("(Y/N)press key >");
        // getch checks for break, so Ctrl-C reaches the program's INT 23h.
        int c = crt::getch() & 0xFF;
        if (c == sjis_fullwidth_lead) {
            int c2 = crt::getch() & 0xFF;
            if (c2 == sjis_fullwidth_Y || c2 == sjis_fullwidth_y) c = 'Y';
            else if (c2 == sjis_fullwidth_N || c2 == sjis_fullwidth_n) c = 'N';
        }
        if (c == 'Y' || c == 'y') {
            chkyn_put("Y\n");
            return answer_yes;
        }
        if (c == 'N' || c == 'n') {
            chkyn_put("N\n");
            return answer_no;
        }
        chkyn_put("\n");
    }
}
