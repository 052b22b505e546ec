// STARS.EXE: the star fades over the test picture.
//
//   STARS black|white X1 Y1 X2 Y2 TIME
//   STARS                     the whole screen to black, then to white
#include "demos/args.h"
#include "demos/demos.h"
#include "demos/setup.h"
#include "demos/testpic.h"
#include "platform/crt.h"
#include "rvlib/ginit.h"
#include "rvlib/pallet.h"

static constexpr int16_t star_kinds = 2;
static const char *const star_words[star_kinds] = {"black", "white"};
static constexpr int16_t stars_black = 0;

struct StarCall {
    int16_t kind;
    DotRect r;
    uint8_t time;
};

// Without arguments: the whole screen, long enough to reach black or white.
static constexpr int16_t demo_x2 = 639, demo_y2 = 399;
static constexpr uint8_t demo_time = 60;
static constexpr int16_t demo_pause_frames = 40;

static void show_stars(const StarCall &s)
{
    char title[testpic_title_bytes];
    const DotRect &r = s.r;
    crt::sprintf(title, "STARS %s %d %d %d %d %u", star_words[s.kind], r.x1, r.y1, r.x2, r.y2, unsigned(s.time));
    SetPalletAll(TestPicPallet);
    DrawTestPic(title);
    if (s.kind == stars_black) {
        HosiBlackOut(r.x1, r.y1, r.x2, r.y2, s.time);
    } else {
        HosiWhiteOut(r.x1, r.y1, r.x2, r.y2, s.time);
    }
}

static int16_t read_call(int argc, char **argv, StarCall *s)
{
    if (argc != 7) return 0;
    s->kind = arg_word(argv[1], star_words, star_kinds);
    return s->kind >= 0 && arg_dots(argv + 2, &s->r) && arg_uint8(argv[6], &s->time);
}

namespace stars {

int main(int argc, char **argv)
{
    StarCall s = {};
    if (argc != 1 && !read_call(argc, argv, &s)) {
        crt::fputs("usage: STARS black|white X1 Y1 X2 Y2 TIME (TIME 0-255)\n", crt::stderr);
        return demo_usage_status;
    }
    DemoGraphInit();
    if (argc == 1) {
        for (int16_t kind = 0; kind < star_kinds; kind++) {
            StarCall all = {kind, {0, 0, demo_x2, demo_y2}, demo_time};
            show_stars(all);
            CompulsoryWait(demo_pause_frames);
        }
    } else {
        show_stars(s);
    }
    DemoGraphPurge();
    return 0;
}

}  // namespace stars
