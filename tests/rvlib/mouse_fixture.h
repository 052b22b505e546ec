// The mouse driver's tests: a running machine with the bus mouse, ticks
// counted in timer periods, the planes read straight from the machine, and
// an independent model of the cursor's drawing rule to compare against.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "rvlib/curmap.h"
#include "rvlib/mousedrv.h"
#include "tests/rvlib/rvlib_fixture.h"
#include "vm/devices/graphics_vram.h"
#include "vm/devices/grcg.h"
#include "vm/devices/mouse_if.h"
#include "vm/devices/opn.h"

// A cursor record of `size` with `frames` frames, built in host memory.
struct CursolRecord {
    std::vector<uint8_t> bytes;

    CursolRecord(uint8_t size, int8_t hot_x, int8_t hot_y, uint8_t anime = 0, uint8_t frames = 1,
                 uint8_t frame_time = 0, const char *sig = "MCD") {
        uint8_t cls = size < cursol_classes ? size : 0;
        bytes.assign(16 + std::size_t(cursol_frame_bytes(cls)) * (frames ? frames : 1), 0);
        std::memcpy(bytes.data(), sig, 3);
        bytes[4] = size;
        bytes[5] = uint8_t(hot_x);
        bytes[6] = uint8_t(hot_y);
        bytes[7] = anime;
        bytes[8] = frames;
        bytes[9] = frame_time;
    }
    const MouseCursolRecord *record() const { return reinterpret_cast<const MouseCursolRecord *>(bytes.data()); }
    uint8_t *frame(int n) { return bytes.data() + 16 + std::size_t(n) * cursol_frame_bytes(bytes[4]); }
    // Dot (i, r) of frame n: colour `colour` (0-15), keep bit `keep`.
    void set_dot(int n, int i, int r, uint8_t colour, bool keep) {
        uint8_t size = bytes[4];
        int pb = cursol_pattern_bytes[size];
        int plane_bytes = cursol_rows[size] * pb;
        uint8_t bit = uint8_t(0x80 >> (i % 8));
        uint8_t *f = frame(n);
        for (int k = 0; k < 5; ++k) {
            bool on = k < 4 ? (colour >> k) & 1 : keep;
            uint8_t &b = f[k * plane_bytes + r * pb + i / 8];
            b = uint8_t(on ? (b | bit) : (b & ~bit));
        }
    }
    // Every dot of frame n from a rule of (i, r).
    template <class Rule>
    void paint(int n, Rule rule) {
        int dots = cursol_pattern_bytes[bytes[4]] * 8;
        for (int r = 0; r < cursol_rows[bytes[4]]; ++r)
            for (int i = 0; i < dots; ++i) {
                auto [colour, keep] = rule(i, r);
                set_dot(n, i, r, colour, keep);
            }
    }
};

// The four planes as colour numbers, 640 x 400.
using Screen = std::vector<uint8_t>;

struct MouseTest : RvlibTest {
    vm::MouseInterface &mouse() { return *pc().mouse(); }
    vm::Opn &opn() { return *pc().opn(); }

    // Lets `n` mouse ticks pass (the timer's periods from power-on).
    void ticks(int n) {
        const vm::Time p = mouse().period_ns();
        for (int i = 0; i < n; ++i) {
            vm::Time target = (machine().now() / p + 1) * p;
            while (machine().now() < target) cpu::wait();
        }
    }

    uint8_t *plane(int k) { return machine().memory() + (uint32_t(vm::seg_plane[std::size_t(k)]) << 4); }
    Screen screen() {
        Screen s(640 * 400);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) s[std::size_t(y * 640 + x)] = pc().graphics().dot(0, x, y);
        return s;
    }
    void fill(const Screen &s) {
        for (int k = 0; k < 4; ++k) std::memset(plane(k), 0, vm::plane_shown_bytes);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x)
                for (int k = 0; k < 4; ++k)
                    if ((s[std::size_t(y * 640 + x)] >> k) & 1) plane(k)[y * 80 + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    // A background of many colours, so that every plane matters.
    static Screen stripes() {
        Screen s(640 * 400);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 640; ++x) s[std::size_t(y * 640 + x)] = uint8_t((x / 3 + y / 2) % 16);
        return s;
    }
    static Screen plain(uint8_t colour) { return Screen(640 * 400, colour); }
};

// The drawing rule dot by dot, from the frame alone: a dot with colour c and
// keep bit f over colour old becomes (c != 0 ? c : old) if f, else 0.
inline Screen compose_reference(Screen s, const uint8_t *frame, uint8_t size, int x, int y) {
    int pb = cursol_pattern_bytes[size];
    int rows = cursol_rows[size];
    int n = rows * pb;
    for (int r = 0; r < rows; ++r)
        for (int i = 0; i < pb * 8; ++i) {
            int sx = x + i, sy = y + r;
            if (sx >= 640 || sy >= 400) continue;
            uint8_t bit = uint8_t(0x80 >> (i % 8));
            uint8_t c = 0;
            for (int k = 0; k < 4; ++k)
                if (frame[k * n + r * pb + i / 8] & bit) c |= uint8_t(1 << k);
            bool keep = frame[4 * n + r * pb + i / 8] & bit;
            uint8_t &d = s[std::size_t(sy * 640 + sx)];
            d = keep ? (c != 0 ? c : d) : 0;
        }
    return s;
}

// The first dot where two screens differ, as text, or "" when they agree.
inline std::string first_difference(const Screen &got, const Screen &want) {
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "dot (" + std::to_string(i % 640) + ", " + std::to_string(i / 640) + "): " +
                   std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
    return "";
}
