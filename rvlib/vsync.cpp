// ginit: the vertical-sync tick, the user hooks and the frame waits.
#include "platform/dgroup.h"
#include "platform/io.h"
#include "rvlib/ginit.h"
#include "rvlib/mousedrv.h"
#include "rvlib/pc98io.h"

// --- module state -------------------------------------------------------

struct UserFunc {
    cpu::far_proc func;   // null: the slot is free
    uint16_t period;      // frames
    uint16_t left;        // frames left until the next call
};

// Set by a wait with interrupts disabled, counted down by the handler.
DGROUP static volatile uint16_t sFrameCounter = 0;
DGROUP static UserFunc sUserFunc[user_func_slots] = {};
// 1 while the handler runs the hooks: a frame that arrives meanwhile runs none.
DGROUP static volatile uint16_t sHookLoop = 0;

static constexpr int16_t shift_caps_mask = 0x03;

static void vsync_rearm(void)
{
    cpu::disable();
    io::outp(port_vsync_rearm, 0);
    cpu::enable();
}

static void run_user_funcs(void)
{
    for (int16_t i = 0; i < user_func_slots; i++) {
        UserFunc &slot = sUserFunc[i];
        if (slot.func == nullptr) continue;
        // A period of 0 wraps the 16-bit countdown: 65,536 frames.
        if (--slot.left == 0) {
            slot.left = slot.period;
            slot.func();
        }
    }
}

// The previous handler, always called, sends the end of interrupt.
void Int0ahHandler(cpu::regs &frame)
{
    vsync_rearm();
    if (sFrameCounter != 0) sFrameCounter = uint16_t(sFrameCounter - 1);
    cpu::chain_int(Int0ahOld, frame);
    if (sHookLoop == 0) {
        sHookLoop = 1;
        run_user_funcs();
        sHookLoop = 0;
    }
    vsync_rearm();
}

int16_t SetUserFunc(cpu::far_proc func, int16_t period)
{
    int16_t placed = 0;
    uint16_t flags = cpu::save_disable();
    for (int16_t i = 0; i < user_func_slots; i++) {
        UserFunc &slot = sUserFunc[i];
        if (slot.func != nullptr) continue;
        slot.period = uint16_t(period);
        slot.left = uint16_t(period);
        slot.func = func;
        placed = 1;
        break;
    }
    cpu::restore(flags);
    return placed;
}

int16_t ResetUserFunc(cpu::far_proc func)
{
    int16_t found = 0;
    uint16_t flags = cpu::save_disable();
    for (int16_t i = 0; i < user_func_slots; i++) {
        UserFunc &slot = sUserFunc[i];
        if (slot.func != func) continue;
        slot = UserFunc{nullptr, 0, 0};
        found = 1;
        break;
    }
    cpu::restore(flags);
    return found;
}

// Unmasks and arms the vertical sync, in case something masked it, then
// spins until the interrupts have passed.
void CompulsoryWait(int16_t frames)
{
    uint8_t n = uint8_t(frames);
    if (n == 0) return;
    uint16_t flags = cpu::save_disable();
    uint8_t mask = uint8_t(io::inp(port_pic_master_mask) & ~pic_mask_vsync);
    io::outp(port_pic_master_mask, mask);
    io::outp(port_vsync_rearm, mask);
    cpu::restore(flags);

    flags = cpu::save_disable();
    sFrameCounter = n;
    cpu::restore(flags);
    while (sFrameCounter != 0) cpu::wait();
}

void AnyWait(int16_t frames)
{
    // A wait of no frames asks nothing of the mouse driver.
    if (uint8_t(frames) == 0) return;
    // quirk: CAPS is a lock, so the wait is skipped for as long as it is locked.
    if (GetShiftKey(shift_caps_mask) != 0) return;
    if (GetMouse(nullptr) & mouse_right_button) return;
    CompulsoryWait(frames);
}
