// mousedrv: the bus-mouse driver's application calls.
#ifndef RVLIB_MOUSEDRV_H
#define RVLIB_MOUSEDRV_H

#include <cstdint>

// The record GetMouse fills.
struct MouseData {
    uint8_t stat;   // state bits; 02h is the right button
    int16_t mx;     // hot-spot x, dots
    int16_t my;     // hot-spot y, dots
};

constexpr int16_t key_groups = 16;
constexpr int16_t key_group_shift = 14;   // 0 SHIFT | 1 CAPS | 2 KANA | 3 GRPH | 4 CTRL
constexpr uint8_t mouse_right_button = 0x02;

// The key groups as the driver's tick last sensed them, and its state byte
// and position. No tick has run yet, so they hold their load-time zeros.
extern uint8_t sKeyGroup[key_groups];
extern uint8_t sMouseStat;
extern int16_t sMouseX;
extern int16_t sMouseY;

// Group 14 of the key state ANDed with the low byte of `mask`.
int16_t GetShiftKey(int16_t mask);
// The state byte; fills `data` when it is not null.
uint8_t GetMouse(MouseData *data);

#endif
