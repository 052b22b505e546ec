// The palette as the port trace shows it: register writes (a selection on
// port A8h, then green, red and blue), with the waits and frames that passed
// before each.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/machine.h"

struct PalletWrite {
    uint8_t num = 0, g = 0, r = 0, b = 0;
    int waits_before = 0;    // CompulsoryWait calls since the previous write (its read of port 02h)
    // Vertical syncs begun since the previous write: the handler writes 64h
    // when it starts and again when it ends, so a write made by a hook
    // inside the handler counts its own frame.
    int frames_before = 0;
};

inline std::vector<PalletWrite> pallet_writes(const std::vector<vm::PortAccess> &trace) {
    std::vector<PalletWrite> out;
    PalletWrite w;
    int rearms = 0, waits = 0;
    for (const vm::PortAccess &a : trace) {
        if (a.port == 0x02 && !a.write) ++waits;
        if (a.port == 0x64 && a.write) ++rearms;
        if (!a.write) continue;
        switch (a.port) {
        case 0xA8:
            w = PalletWrite{};
            w.num = uint8_t(a.value);
            w.waits_before = waits;
            // A wait arms the sync once; the handler re-arms twice a frame.
            w.frames_before = (rearms - waits + 1) / 2;
            rearms = waits = 0;
            break;
        case 0xAA: w.g = uint8_t(a.value); break;
        case 0xAC: w.r = uint8_t(a.value); break;
        case 0xAE:
            w.b = uint8_t(a.value);
            out.push_back(w);
            break;
        default: break;
        }
    }
    return out;
}
