// FADE.EXE: the palette fades over the test picture.
//
//   FADE blackout|whiteout|blackin|whitein SPEED
//                             SPEED 0-255: 16 steps, SPEED / 16 frames apart
//   FADE                      the four in turn: out to black, back in,
//                             out to white, back in
//
// The fades out start from the picture's palette; the fades in start from
// black or white and end on it.
#include "demos/args.h"
#include "demos/demos.h"
#include "demos/setup.h"
#include "demos/testpic.h"
#include "platform/crt.h"
#include "rvlib/ginit.h"
#include "rvlib/pallet.h"

static constexpr int16_t fade_kinds = 4;
static const char *const fade_words[fade_kinds] = {"blackout", "whiteout", "blackin", "whitein"};
static constexpr int16_t fade_blackout = 0, fade_whiteout = 1, fade_blackin = 2, fade_whitein = 3;

// The cases shown without arguments, and the pause after each.
static const int16_t demo_order[fade_kinds] = {fade_blackout, fade_blackin, fade_whiteout, fade_whitein};
static constexpr uint8_t demo_speed = 64;
static constexpr int16_t demo_pause_frames = 40;

static void show_fade(int16_t kind, uint8_t speed)
{
    // The start first, so that the picture appears already in it.
    if (kind == fade_blackin) {
        SetBlack();
    } else if (kind == fade_whitein) {
        SetWhite();
    } else {
        SetPalletAll(TestPicPallet);
    }
    char title[testpic_title_bytes];
    crt::sprintf(title, "FADE %s %u", fade_words[kind], unsigned(speed));
    DrawTestPic(title);
    if (kind == fade_blackout) BlackOut(speed);
    if (kind == fade_whiteout) WhiteOut(speed);
    if (kind == fade_blackin) BlackIn(speed, TestPicPallet);
    if (kind == fade_whitein) WhiteIn(speed, TestPicPallet);
}

namespace fade {

int main(int argc, char **argv)
{
    int16_t kind = -1;
    uint8_t speed = 0;
    if (argc != 1) {
        if (argc == 3) kind = arg_word(argv[1], fade_words, fade_kinds);
        if (kind < 0 || !arg_uint8(argv[2], &speed)) {
            // The library's fades are 16 steps, each followed by a wait of
            // SPEED / 16 frames, so a SPEED below 16 fades at once.
            crt::fputs("usage: FADE blackout|whiteout|blackin|whitein SPEED (SPEED/16 frames a step)\n", crt::stderr);
            return demo_usage_status;
        }
    }
    DemoGraphInit();
    if (kind >= 0) {
        show_fade(kind, speed);
    } else {
        for (int16_t i = 0; i < fade_kinds; i++) {
            show_fade(demo_order[i], demo_speed);
            CompulsoryWait(demo_pause_frames);
        }
    }
    DemoGraphPurge();
    return 0;
}

}  // namespace fade
