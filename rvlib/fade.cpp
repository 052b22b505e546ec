// pallet: the fades of the whole palette to and from black and white.
//
// Every fade is 16 steps k = 0 to 15; a step writes registers 0 to 15 in
// order and then waits speed / 16 frames. The fades out move each component
// one level a step from its own stored value; the fades in move a common
// bound (a floor falling from 15, a ceiling rising from 0) and show each
// component's target once the bound has passed it.
#include "platform/cpu.h"
#include "rvlib/ginit.h"
#include "rvlib/pallet.h"

static constexpr uint8_t fade_steps = 16;
static constexpr uint8_t fade_wait_shift = 4;   // speed / 16 frames after each step

// The value a component shows in step k, from its stored value s or its
// target t. Sums are taken in int, so a stored byte above 15 cannot wrap.
static uint8_t white_out_shade(uint8_t s, uint8_t k)
{
    return s + k > pallet_component_max ? pallet_component_max : uint8_t(s + k);
}

static uint8_t black_out_shade(uint8_t s, uint8_t k)
{
    return s < k ? 0 : uint8_t(s - k);
}

static uint8_t white_in_shade(uint8_t t, uint8_t k)
{
    uint8_t floor = uint8_t(pallet_component_max - k);
    return t > floor ? t : floor;
}

static uint8_t black_in_shade(uint8_t t, uint8_t k)
{
    return t < k ? t : k;
}

static void fade_wait(uint8_t speed)
{
    CompulsoryWait(int16_t(speed >> fade_wait_shift));
}

// A fade's shade is a template argument, so that each fade's step is one
// loop with its arithmetic inline.
using FadeShade = uint8_t (*)(uint8_t value, uint8_t step);

// Fades from the stored colours at full brightness, whatever level the
// registers show; the block is only read.
template <FadeShade shade>
static uint8_t fade_out(uint8_t speed)
{
    cpu::far_ptr block = ResidentPalletAddress();
    if (block.is_null()) return 0;
    uint8_t stored[pallet_record_bytes];
    GetPalletAll(stored);
    uint8_t level = cpu::peekb(block.seg, uint16_t(block.off + respal_off_level));
    for (uint8_t k = 0; k < fade_steps; k++) {
        for (uint8_t num = 0; num < pallet_colors; num++) {
            const uint8_t *grb = stored + num * pallet_entry_bytes;
            pallet_out(num, shade(grb[0], k), shade(grb[1], k), shade(grb[2], k));
        }
        fade_wait(speed);
    }
    return level;
}

// Every shown value is stored in the block first, so that the block holds
// the target when the fade ends; the level byte is not touched.
template <FadeShade shade>
static void fade_in(uint8_t speed, const uint8_t *target)
{
    if (ResidentPalletAddress().is_null()) return;
    for (uint8_t k = 0; k < fade_steps; k++) {
        for (uint8_t num = 0; num < pallet_colors; num++) {
            const uint8_t *t = target + num * pallet_entry_bytes;
            if (t[0] >= pallet_skip_mark) continue;
            uint8_t grb[pallet_entry_bytes] = {shade(t[0], k), shade(t[1], k), shade(t[2], k)};
            pallet_store_out(num, grb);
        }
        fade_wait(speed);
    }
}

uint8_t WhiteOut(uint8_t speed)
{
    return fade_out<white_out_shade>(speed);
}

uint8_t BlackOut(uint8_t speed)
{
    return fade_out<black_out_shade>(speed);
}

void WhiteIn(uint8_t speed, const uint8_t *target)
{
    fade_in<white_in_shade>(speed, target);
}

void BlackIn(uint8_t speed, const uint8_t *target)
{
    fade_in<black_in_shade>(speed, target);
}
