// WIPE.EXE: the text-layer wipes over the test picture.
//
//   WIPE in|out X1 Y1 X2 Y2 DIRECTION COLOUR SPEED
//   WIPE                      directions 0 to 7 in turn, each covering the
//                             whole screen and uncovering it again
//
// `out` uncovers a rectangle that was covered: it is first covered at once
// (WipeIn in the same direction and colour at speed 0), then wiped out.
#include "demos/args.h"
#include "demos/demos.h"
#include "demos/setup.h"
#include "demos/testpic.h"
#include "platform/crt.h"
#include "rvlib/ginit.h"
#include "rvlib/pallet.h"

static constexpr int16_t wipe_kinds = 2;
static const char *const wipe_words[wipe_kinds] = {"in", "out"};
static constexpr int16_t wipe_in = 0;

struct WipeCall {
    int16_t kind;
    DotRect r;
    int16_t direction;
    uint8_t colour, speed;
};

// Without arguments: the whole screen, every direction, a colour each.
static constexpr int16_t demo_directions = 8;
static constexpr int16_t demo_x2 = 639, demo_y2 = 399;
static constexpr uint8_t demo_speed = 32;
static constexpr int16_t demo_pause_frames = 20;

static void show_wipe(const WipeCall &w, const char *title)
{
    SetPalletAll(TestPicPallet);
    DrawTestPic(title);
    const DotRect &r = w.r;
    if (w.kind == wipe_in) {
        WipeIn(r.x1, r.y1, r.x2, r.y2, w.direction, w.colour, w.speed);
    } else {
        WipeIn(r.x1, r.y1, r.x2, r.y2, w.direction, w.colour, 0);
        WipeOut(r.x1, r.y1, r.x2, r.y2, w.direction, w.colour, w.speed);
    }
}

static void show_all(void)
{
    char title[testpic_title_bytes];
    for (int16_t d = 0; d < demo_directions; d++) {
        uint8_t colour = uint8_t(d % 7 + 1);
        crt::sprintf(title, "WIPE in, then out: direction %d, colour %u", d, unsigned(colour));
        SetPalletAll(TestPicPallet);
        DrawTestPic(title);
        WipeIn(0, 0, demo_x2, demo_y2, d, colour, demo_speed);
        CompulsoryWait(demo_pause_frames);
        WipeOut(0, 0, demo_x2, demo_y2, d, colour, demo_speed);
        CompulsoryWait(demo_pause_frames);
    }
}

// The command line into `w`; 0 when it is malformed.
static int16_t read_call(int argc, char **argv, WipeCall *w)
{
    if (argc != 9) return 0;
    w->kind = arg_word(argv[1], wipe_words, wipe_kinds);
    return w->kind >= 0 && arg_dots(argv + 2, &w->r) && arg_int16(argv[6], &w->direction) &&
           arg_uint8(argv[7], &w->colour) && arg_uint8(argv[8], &w->speed);
}

namespace wipe {

int main(int argc, char **argv)
{
    WipeCall w = {};
    if (argc != 1 && !read_call(argc, argv, &w)) {
        crt::fputs("usage: WIPE in|out X1 Y1 X2 Y2 DIRECTION COLOUR SPEED (COLOUR, SPEED 0-255)\n", crt::stderr);
        return demo_usage_status;
    }
    DemoGraphInit();
    if (argc == 1) {
        show_all();
    } else {
        char title[testpic_title_bytes];
        crt::sprintf(title, "WIPE %s %d %d %d %d %d %u %u", wipe_words[w.kind], w.r.x1, w.r.y1, w.r.x2, w.r.y2,
                     w.direction, unsigned(w.colour), unsigned(w.speed));
        show_wipe(w, title);
    }
    DemoGraphPurge();
    return 0;
}

}  // namespace wipe
