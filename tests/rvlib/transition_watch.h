// Helpers of the transitions' tests: a palette record with every component
// value, and a vertical-sync hook that keeps every new state of text VRAM,
// so that a test sees what a transition wrote at each frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vm/pc98.h"
#include "vm/devices/text_vram.h"

namespace transition_watch {

using Record = std::array<uint8_t, 48>;

// Components 0 to 15 all occur, 0, 7 and 15 in every position.
inline Record source_record() {
    Record r{};
    for (int n = 0; n < 16; ++n) {
        r[std::size_t(n * 3)] = uint8_t(n);
        r[std::size_t(n * 3 + 1)] = uint8_t(15 - n);
        r[std::size_t(n * 3 + 2)] = uint8_t((n * 7) % 16);
    }
    return r;
}

constexpr int cells_both_pages = 4096;   // text pages 1 and 2

// Text VRAM as it stood at a frame.
struct Screen {
    uint64_t frame = 0;
    std::vector<uint16_t> code;
    std::vector<uint8_t> attr;
    friend bool operator==(const Screen &a, const Screen &b) { return a.code == b.code && a.attr == b.attr; }
};

// The machine watched, and the states kept; a test sets the one and clears
// the other before it starts.
inline vm::Pc98 *watched = nullptr;
inline std::vector<Screen> states;

inline Screen capture() {
    Screen s;
    s.frame = watched->frames();
    for (int cell = 0; cell < cells_both_pages; ++cell) {
        s.code.push_back(watched->text().code(cell));
        s.attr.push_back(watched->text().attr(cell));
    }
    return s;
}

// The hook (period 1): keeps the screen whenever it has changed.
inline void watch_text() {
    Screen s = capture();
    if (states.empty() || !(s == states.back())) states.push_back(s);
}

}  // namespace transition_watch
