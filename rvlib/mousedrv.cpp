// mousedrv: the application calls that read the driver's state. The driver
// itself (its tick, MouseInit, MousePurge) is not written yet; until it is,
// these answer as a driver that has not started: 0.
#include "rvlib/mousedrv.h"

#include "platform/dgroup.h"

DGROUP uint8_t sKeyGroup[key_groups] = {};
DGROUP uint8_t sMouseStat = 0;
DGROUP int16_t sMouseX = 0;
DGROUP int16_t sMouseY = 0;

int16_t GetShiftKey(int16_t mask)
{
    return int16_t(sKeyGroup[key_group_shift] & (mask & 0xFF));
}

uint8_t GetMouse(MouseData *data)
{
    if (data != nullptr) {
        data->stat = sMouseStat;
        data->mx = sMouseX;
        data->my = sMouseY;
    }
    return sMouseStat;
}
