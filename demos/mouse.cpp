// MOUSE.EXE: the mouse driver over the test picture.
//
//   MOUSE [hidden]
//
// The screen is cut into four columns of 160 dots by a cursor map: the
// built-in arrow on the left, then a cross (16 x 16), a box (24 x 24) and a
// ring (32 x 32); the bottom quarter shows an animated bar (24 x 24, four
// frames). An event map of 80 x 80 cells numbers the screen 1 to 40: a left
// click prints the number of the cell under the hot spot on text row 1. It
// ends on ESC, or on the right button held for a second. Other typed keys
// are taken and dropped. With `hidden` the cursor stays off: the tick then
// reads the mouse, the sticks and the keys and draws nothing.
#include "demos/args.h"
#include "demos/demos.h"
#include "demos/setup.h"
#include "demos/testpic.h"
#include "platform/bios.h"
#include "platform/crt.h"
#include "platform/dgroup.h"
#include "rvlib/curmap.h"
#include "rvlib/ginit.h"
#include "rvlib/mousedrv.h"
#include "rvlib/pallet.h"

// --- the cursor records, drawn at the start -----------------------------

static constexpr int16_t record_header_bytes = 16;
static constexpr int16_t anim_frames = 4;
static constexpr uint8_t anim_frame_time = 2;   // 20 ticks a frame, 1/6 s

DGROUP static uint8_t sCross[record_header_bytes + 160] = {};
DGROUP static uint8_t sBox[record_header_bytes + 360] = {};
DGROUP static uint8_t sRing[record_header_bytes + 640] = {};
DGROUP static uint8_t sBar[record_header_bytes + 360 * anim_frames] = {};

// A dot of a shape: transparent, the black edge (colour 0, keep 0), or a colour.
static constexpr int16_t dot_clear = -1;
static constexpr int16_t dot_edge = 0;
using ShapeRule = int16_t (*)(int16_t i, int16_t r, int16_t frame);

static int16_t abs16(int16_t v)
{
    return v < 0 ? int16_t(-v) : v;
}

// A cross of colour 14 through (7, 7), edged in black.
static int16_t cross_dot(int16_t i, int16_t r, int16_t)
{
    int16_t di = abs16(int16_t(i - 7)), dr = abs16(int16_t(r - 7));
    if (i > 14 || r > 14) return dot_clear;
    if (di == 0 || dr == 0) return 14;
    if (di == 1 || dr == 1) return dot_edge;
    return dot_clear;
}

// A square frame of colour 10 around (11, 11).
static int16_t box_dot(int16_t i, int16_t r, int16_t)
{
    int16_t d = abs16(int16_t(i - 11)) > abs16(int16_t(r - 11)) ? abs16(int16_t(i - 11)) : abs16(int16_t(r - 11));
    if (i > 22 || r > 22) return dot_clear;
    if (d == 9 || d == 10) return 10;
    if (d == 8 || d == 11 || d == 0) return d == 0 ? 15 : dot_edge;
    return dot_clear;
}

// A ring of colour 12 around (15, 15), radius 11 to 13.
static int16_t ring_dot(int16_t i, int16_t r, int16_t)
{
    int16_t di = int16_t(i - 15), dr = int16_t(r - 15);
    int16_t d2 = int16_t(di * di + dr * dr);
    if (d2 >= 11 * 11 && d2 <= 13 * 13) return 12;
    if ((d2 >= 10 * 10 && d2 < 11 * 11) || (d2 > 13 * 13 && d2 <= 14 * 14)) return dot_edge;
    if (d2 <= 1) return 15;
    return dot_clear;
}

// A bar of colour 11 through (11, 11), a quarter turn further each frame:
// across, down-right, down, down-left.
static int16_t bar_dot(int16_t i, int16_t r, int16_t frame)
{
    int16_t di = int16_t(i - 11), dr = int16_t(r - 11);
    if (abs16(di) > 10 || abs16(dr) > 10) return dot_clear;
    int16_t off = 0;
    if (frame == 0) off = dr;
    if (frame == 1) off = int16_t(di - dr);
    if (frame == 2) off = di;
    if (frame == 3) off = int16_t(di + dr);
    if (abs16(off) <= 1) return 11;
    if (abs16(off) == 2) return dot_edge;
    return dot_clear;
}

static void make_record(uint8_t *rec, uint8_t size, int8_t hot, int16_t frames, uint8_t frame_time, ShapeRule rule)
{
    rec[0] = 'M';
    rec[1] = 'C';
    rec[2] = 'D';
    rec[4] = size;
    rec[5] = uint8_t(hot);
    rec[6] = uint8_t(hot);
    rec[7] = frames > 1 ? 1 : 0;
    rec[8] = uint8_t(frames);
    rec[9] = frame_time;
    int16_t rows = cursol_rows[size], pb = cursol_pattern_bytes[size];
    int16_t plane_bytes = int16_t(rows * pb);
    for (int16_t n = 0; n < frames; n++) {
        uint8_t *f = rec + record_header_bytes + n * cursol_frame_bytes(size);
        for (int16_t r = 0; r < rows; r++) {
            for (int16_t i = 0; i < pb * 8; i++) {
                int16_t dot = rule(i, r, n);
                uint8_t bit = uint8_t(0x80 >> (i % 8));
                int16_t at = int16_t(r * pb + i / 8);
                if (dot != dot_edge) f[keep_plane * plane_bytes + at] |= bit;
                for (int16_t k = 0; k < colour_planes; k++)
                    if (dot > 0 && (dot >> k) & 1) f[k * plane_bytes + at] |= bit;
            }
        }
    }
}

// --- the maps ------------------------------------------------------------

// 160 x 100 cells, 4 x 4: columns 0 to 3 by shape, the bottom row animated.
static constexpr int16_t map_cell_w = 160, map_cell_h = 100;
static const uint8_t cursol_map[16] = {
    0, 1, 2, 3,
    0, 1, 2, 3,
    0, 1, 2, 3,
    4, 4, 4, 4,
};
DGROUP static CursolTable sTable[4] = {};

// 80 x 80 cells, 8 x 5, numbered 1 to 40.
static constexpr int16_t event_cell = 80;
static constexpr int16_t event_cells = 40;
DGROUP static uint8_t sEvents[event_cells] = {};

// --- the ending ------------------------------------------------------------

static constexpr int16_t hold_frames = 57;   // a second of 56.4 frames
static constexpr uint8_t key_bios_take = 0x05;   // INT 18h: BH = 1 and AX = a key, or BH = 0
static constexpr uint8_t char_esc = 0x1B;
static constexpr int16_t status_row = 1;
DGROUP static volatile uint8_t sQuit = 0;

// A vertical-sync hook: it takes the typed keys from the BIOS buffer, and
// ESC ends the demo. im_event returns only on a button, so the hook shows
// the right button to it as well, in the public record the tick rebuilds.
static void esc_watch(void)
{
    cpu::regs r{};
    r.set_ah(key_bios_take);
    bios::int18(r, r);
    if (r.bh() != 0 && r.al() == char_esc) {
        sQuit = 1;
        MouseInfoTable.stat = uint16_t(MouseInfoTable.stat | mouse_stat_right);
    }
}

static void status(const char *text)
{
    char line[80];
    crt::sprintf(line, "%-60s", text);
    PutStringText(0, 1, status_row, line);
}

// Right button down: 1 once it has been held for a second.
static int16_t right_held_a_second(void)
{
    for (int16_t f = 0; f < hold_frames; f++) {
        if (!(GetMouse(nullptr) & mouse_stat_right) || sQuit) return sQuit;
        CompulsoryWait(1);
    }
    return 1;
}

static void set_up(void)
{
    make_record(sCross, 0, 7, 1, 0, cross_dot);
    make_record(sBox, 1, 11, 1, 0, box_dot);
    make_record(sRing, 2, 15, 1, 0, ring_dot);
    make_record(sBar, 1, 11, anim_frames, anim_frame_time, bar_dot);
    sTable[0] = reinterpret_cast<const MouseCursolRecord *>(sCross);
    sTable[1] = reinterpret_cast<const MouseCursolRecord *>(sBox);
    sTable[2] = reinterpret_cast<const MouseCursolRecord *>(sRing);
    sTable[3] = reinterpret_cast<const MouseCursolRecord *>(sBar);
    for (int16_t i = 0; i < event_cells; i++) sEvents[i] = uint8_t(i + 1);
}

namespace mousedemo {

int main(int argc, char **argv)
{
    static const char *const words[] = {"hidden"};
    if (argc > 2 || (argc == 2 && arg_word(argv[1], words, 1) != 0)) {
        crt::fputs("usage: MOUSE [hidden]\n", crt::stderr);
        return demo_usage_status;
    }
    const bool hidden = argc == 2;
    set_up();
    DemoGraphInit();
    SetPalletAll(TestPicPallet);
    DrawTestPic("MOUSE  left click: the cell's number  right button held 1 s or ESC: end");
    int16_t sticks = MouseInit(0);
    SetCursolMap(cursol_map, map_cell_w, map_cell_h, sTable);
    CursolMapChange(1);
    SetEventMap(sEvents, event_cell, event_cell);
    SetUserFunc(esc_watch, 1);
    if (!hidden) MouseCursolOn();
    // Said once everything is in place: a button already held when the
    // loop's first im_event comes makes it wait for the release, so a
    // person (or a script) who acts on this line must find the loop running.
    status(sticks ? "joysticks on the sound board" : "no sound board: mouse only");
    while (sQuit == 0) {
        int16_t v = im_event();
        if (v >= 0) {
            char text[40];
            crt::sprintf(text, "clicked cell %d", v);
            status(text);
        } else if (right_held_a_second()) {
            break;
        }
    }
    ResetUserFunc(esc_watch);
    CursolMapChange(0);
    MousePurge();
    DemoGraphPurge();
    return 0;
}

}  // namespace mousedemo
