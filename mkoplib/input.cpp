// input: the yes/no prompt and the line editor.
#include "mkoplib/input.h"

#include "mkoplib/console.h"
#include "mkoplib/file.h"
#include "platform/crt.h"
#include "platform/dgroup.h"
#include "platform/sjis.h"

// Shift-JIS bytes of the fullwidth answers: lead byte 82h, then the trail
// byte of Ｙ, ｙ, Ｎ or ｎ.
static constexpr int sjis_fullwidth_lead = 0x82;
static constexpr int sjis_fullwidth_Y = 0x78;
static constexpr int sjis_fullwidth_y = 0x99;
static constexpr int sjis_fullwidth_N = 0x6D;
static constexpr int sjis_fullwidth_n = 0x8E;

static constexpr int16_t answer_yes = -1;
static constexpr int16_t answer_no = 0;

// The editor's keys, as the console delivers them.
static constexpr int key_ctrl_a = 0x01;   // cursor one character left
static constexpr int key_ctrl_d = 0x04;   // cursor one character right
static constexpr int key_bs = 0x08;       // delete before the cursor
static constexpr int key_return = 0x0D;   // keep the edit
static constexpr int key_esc = 0x1B;      // put the text back
static constexpr int key_del = 0x7F;

// Control bytes of the PC-98 console that move its cursor one cell; the
// console of this machine moves for them, so the editor writes them as they
// are.
static constexpr char con_left = 0x08;
static constexpr char con_right = 0x0C;

static constexpr int16_t input_done = 0;
static constexpr int16_t input_cancelled = -1;

// The caller's buffer as it was on entry, put back on ESC.
DGROUP static char bak[input_bak_bytes] = {};

static void chkyn_put(const char *s)
{
    crt::fputs(s, crt::stdout);
    crt::fflush(crt::stdout);
}

int16_t chkyn(void)
{
    for (;;) {
        chkyn_put(chkyn_prompt);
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

// --- the line editor -----------------------------------------------------

static bool is_control(int c)
{
    return (c >= 0x00 && c <= 0x1F) || c == key_del;
}

static int byte_at(const char *buf, int16_t i)
{
    return buf[i] & 0xFF;
}

// Writes n copies of c, then writes the stream through.
static void put_bytes(char c, int16_t n)
{
    for (int16_t i = 0; i < n; i++) {
        crt::fputc(c, crt::stdout);
    }
    crt::fflush(crt::stdout);
}

// Writes the bytes from..to-1 of buf, then n blanks, and puts the cursor
// back where it was: the part of the field right of the cursor redrawn.
static void redraw(const char *buf, int16_t from, int16_t to, int16_t blanks)
{
    crt_save();
    for (int16_t i = from; i < to; i++) {
        crt::fputc(buf[i], crt::stdout);
    }
    put_bytes(' ', blanks);
    crt_load();
}

// Moves bytes from..end up (by > 0) or down (by < 0) by `by`; end is the
// index of the terminator, which moves too.
static void shift_bytes(char *buf, int16_t from, int16_t end, int16_t by)
{
    if (by > 0) {
        for (int16_t i = end; i >= from; i--) buf[i + by] = buf[i];
    } else {
        for (int16_t i = from; i <= end; i++) buf[i + by] = buf[i];
    }
}

// Width in bytes of the character at the cursor: 2 for a lead byte followed
// by a trail byte, else 1 (kop_charlen). Only the classes of the two bytes
// count, so the cursor must stand where a character starts.
static int16_t checkf(const char *buf, int16_t cur)
{
    return kop_charlen(&buf[cur]);
}

// Width in bytes of the character before the cursor. fault fixed: the text
// is read by characters from its start, since the classes overlap: in 亜b
// (88h 9Fh 62h) the bytes before the end are a lead and a trail byte, yet
// the character there is b alone, and taking two bytes would split 亜.
static int16_t checkb(const char *buf, int16_t cur)
{
    int16_t start = 0;
    for (int16_t at = 0; at < cur; at = int16_t(at + checkf(buf, at))) start = at;
    return int16_t(cur - start);
}

// Takes the lead byte before the cursor out of the text and off the
// screen. fault fixed: the lead byte took a cell on the screen, so the
// cursor steps back over it before the rest is drawn again.
static void take_out_lead(char *buf, int16_t *cnt, int16_t *cur)
{
    (*cur)--;
    (*cnt)--;
    shift_bytes(buf, *cur + 1, *cnt + 1, -1);
    crt_curback(1);
    redraw(buf, *cur, *cnt, 1);
}

// Inserts c at the cursor when the field has room (size bytes of text).
// When it is full and c is the trail byte of a lead byte just before the
// cursor, that lead byte is taken out again, so that a double-byte
// character never stands split at the end of the field; otherwise c is
// dropped. Always 0.
static int16_t set(char *buf, int c, int16_t *cnt, int16_t *cur, int16_t size)
{
    if (*cnt < size) {
        shift_bytes(buf, *cur, *cnt, 1);
        buf[*cur] = char(c);
        crt::fputc(c, crt::stdout);
        crt::fflush(crt::stdout);
        (*cur)++;
        (*cnt)++;
    } else if (*cur > 0 && sjis::iskanji(byte_at(buf, *cur - 1)) && sjis::iskanji2(c)) {
        take_out_lead(buf, cnt, cur);
    }
    return 0;
}

// Whether the character before the cursor is a lead byte standing alone
// (its next byte no trail byte, or the end of the text): read by
// characters from the start, so the trail byte of 亜 (9Fh, also a lead
// byte) is not one.
static bool lone_lead_before(const char *buf, int16_t cur)
{
    return cur > 0 && checkb(buf, cur) == 1 && sjis::iskanji(byte_at(buf, cur - 1));
}

// Length of the text in buf, or -1 when no terminator lies within its size
// bytes.
static int16_t text_length(const char *buf, int16_t size)
{
    for (int16_t i = 0; i < size; i++) {
        if (buf[i] == 0) return i;
    }
    return -1;
}

int16_t input(char *buf, int16_t size)
{
    if (size <= 0 || size > input_bak_bytes) return input_cancelled;
    int16_t cnt = text_length(buf, size);
    if (cnt < 0) return input_cancelled;
    int16_t limit = int16_t(size - 1);
    for (int16_t i = 0; i < size; i++) bak[i] = buf[i];

    crt_cusor(-1);
    crt_save();
    put_bytes(' ', limit);
    crt_load();
    crt::fputs(buf, crt::stdout);
    crt::fflush(crt::stdout);
    int16_t cur = cnt;

    for (;;) {
        int c = crt::getch() & 0xFF;
        if (c == key_bs && cur > 0) {
            int16_t j = checkb(buf, cur);
            cur = int16_t(cur - j);
            cnt = int16_t(cnt - j);
            shift_bytes(buf, int16_t(cur + j), int16_t(cnt + j), int16_t(-j));
            crt_curback(j);
            redraw(buf, cur, cnt, j);
        } else if (c == key_ctrl_a && cur > 0) {
            int16_t j = checkb(buf, cur);
            cur = int16_t(cur - j);
            put_bytes(con_left, j);
        } else if (c == key_ctrl_d && cur < cnt) {
            int16_t j = checkf(buf, cur);
            cur = int16_t(cur + j);
            put_bytes(con_right, j);
        } else if (c == key_return) {
            crt::fputs("\n", crt::stdout);
            crt::fflush(crt::stdout);
            return input_done;
        } else if (c == key_esc) {
            for (int16_t i = 0; i < size; i++) buf[i] = bak[i];
            crt::fputs("\n", crt::stdout);
            crt::fflush(crt::stdout);
            return input_cancelled;
        } else if (!is_control(c)) {
            if (cnt < limit) {
                set(buf, c, &cnt, &cur, limit);
                // The byte after a lead byte goes in with it, whatever it is.
                if (sjis::iskanji(c)) set(buf, crt::getch() & 0xFF, &cnt, &cur, limit);
            } else {
                // A full field: a lead byte standing alone before the cursor
                // is taken out by a key whose byte is of the trail class, as
                // when its own trail byte found the field full. fault fixed:
                // the key itself is dropped whole, so its bytes never take
                // out a byte of a character already there (the trail byte of
                // 亜, 9Fh, is also a lead byte), nor does the second byte of
                // a double-byte key go in alone where its first made room.
                if (lone_lead_before(buf, cur) && sjis::iskanji2(c)) take_out_lead(buf, &cnt, &cur);
                if (sjis::iskanji(c)) crt::getch();
            }
            redraw(buf, cur, cnt, 0);
        }
    }
}

int16_t kop_input(int16_t x, int16_t y, char *buf, int16_t size)
{
    crt_locate(x, y);
    return input(buf, size);
}
