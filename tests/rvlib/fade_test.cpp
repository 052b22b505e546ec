// The fades: 16 steps of 16 registers in palette-number order, the values
// of every step, the waits between the steps, the skip mark of the fades in,
// and the resident palette block: read only by the fades out, written only
// in its stored palette by the fades in, its level byte never.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/cpu.h"
#include "rvlib/ginit.h"
#include "rvlib/pallet.h"
#include "tests/rvlib/pallet_trace.h"
#include "tests/rvlib/rvlib_fixture.h"
#include "tests/rvlib/transition_watch.h"
#include "vm/devices/palette.h"

namespace {

using transition_watch::Record;
using transition_watch::source_record;

constexpr std::initializer_list<uint16_t> fade_ports = {0xA8, 0xAA, 0xAC, 0xAE, 0x02, 0x64};

enum class Kind { white_out, black_out, white_in, black_in };

// The value shown in step k, straight from the table of the four curves.
int expected(Kind kind, int v, int k) {
    switch (kind) {
    case Kind::white_out: return std::min(v + k, 15);
    case Kind::black_out: return std::max(v - k, 0);
    case Kind::white_in: return std::max(v, 15 - k);
    case Kind::black_in: return std::min(v, k);
    }
    return -1;
}

struct FadeCase {
    const char *name;
    Kind kind;
    uint8_t speed;
    std::vector<int> skipped;   // fades in: entries with the skip mark
};

const FadeCase fade_cases[] = {
    {"white_out_160", Kind::white_out, 160, {}},
    {"black_out_32", Kind::black_out, 32, {}},
    {"black_out_15", Kind::black_out, 15, {}},
    {"white_in_16", Kind::white_in, 16, {}},
    {"black_in_255", Kind::black_in, 255, {}},
    {"black_in_0_skip_0", Kind::black_in, 0, {0}},
    {"white_in_48_skip_3_15", Kind::white_in, 48, {3, 15}},
};

struct Fades : RvlibTest, ::testing::WithParamInterface<FadeCase> {};

TEST_P(Fades, SixteenStepsOfSixteenRegisters) {
    const FadeCase &c = GetParam();
    const bool in = c.kind == Kind::white_in || c.kind == Kind::black_in;
    const Record source = source_record();
    Record target = source;
    for (int n : c.skipped) target[std::size_t(n * 3)] = uint8_t(0x10 + n);   // any green of 16 or more
    // What the block holds before: a palette of its own, level 40.
    Record before{};
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = uint8_t((i * 5) % 16);
    if (!in) before = source;

    // The block's memory control block, the 80 bytes of the block, and the
    // control block of the memory after it.
    constexpr std::size_t around = 16, block_bytes = 80;
    std::array<uint8_t, around + block_bytes + around> memory_before{}, memory_after{};
    uint8_t result = 0;
    uint64_t frames = 0;
    run([&] {
        GraphInit(0);
        SetPalletAll(before.data());
        PalletControl(40);
        cpu::far_ptr p = ResidentPalletAddress();
        cpu::read_far(uint16_t(p.seg - 1), p.off, memory_before.data(), memory_before.size());
        machine().clear_trace();
        machine().set_trace(true);
        uint64_t f0 = pc().frames();
        switch (c.kind) {
        case Kind::white_out: result = WhiteOut(c.speed); break;
        case Kind::black_out: result = BlackOut(c.speed); break;
        case Kind::white_in: WhiteIn(c.speed, target.data()); break;
        case Kind::black_in: BlackIn(c.speed, target.data()); break;
        }
        frames = pc().frames() - f0;
        machine().set_trace(false);
        cpu::read_far(uint16_t(p.seg - 1), p.off, memory_after.data(), memory_after.size());
        GraphPurge();
    });

    // A step writes the palette ports and nothing else; the rest is the
    // waits and the vertical-sync handlers (re-arming, the end of interrupt).
    for (const vm::PortAccess &a : machine().trace()) {
        const bool palette = a.port == 0xA8 || a.port == 0xAA || a.port == 0xAC || a.port == 0xAE;
        EXPECT_TRUE(palette || a.port == 0x02 || a.port == 0x64 || a.port == 0x00) << "port " << a.port;
        EXPECT_TRUE(!palette || a.write) << "a read of palette port " << a.port;
    }
    const int per_step = 16 - int(c.skipped.size());
    std::vector<PalletWrite> writes = pallet_writes(machine().trace());
    ASSERT_EQ(writes.size(), std::size_t(16 * per_step));
    const int wait = c.speed >> 4;
    for (int k = 0; k < 16; ++k) {
        int waits = 0, step_frames = 0, i = 0;
        for (int n = 0; n < 16; ++n) {
            if (std::find(c.skipped.begin(), c.skipped.end(), n) != c.skipped.end()) continue;
            const PalletWrite &w = writes[std::size_t(k * per_step + i++)];
            ASSERT_EQ(w.num, n) << "step " << k;
            EXPECT_EQ(w.g, expected(c.kind, source[std::size_t(n * 3)], k)) << "step " << k << " register " << n;
            EXPECT_EQ(w.r, expected(c.kind, source[std::size_t(n * 3 + 1)], k)) << "step " << k << " register " << n;
            EXPECT_EQ(w.b, expected(c.kind, source[std::size_t(n * 3 + 2)], k)) << "step " << k << " register " << n;
            waits += w.waits_before;
            step_frames += w.frames_before;
        }
        if (k == 0) continue;
        // One wait of speed / 16 frames between the steps; none below 16.
        EXPECT_EQ(waits, wait > 0 ? 1 : 0) << "before step " << k;
        if (wait > 0) {
            EXPECT_EQ(step_frames, wait) << "before step " << k;
        }
    }
    if (wait > 0) {
        EXPECT_EQ(frames, uint64_t(16 * wait));
    } else {
        EXPECT_LE(frames, 1u) << "no waiting at all";
    }

    // The level byte is never written; the fades out return it.
    const uint8_t *block_after = memory_after.data() + around;
    EXPECT_EQ(block_after[0x0A], 40);
    if (!in) {
        EXPECT_EQ(result, 40);
    }
    // Everything but the stored palette is as it was; the fades out leave
    // the palette too, the fades in leave the target in every unmarked entry.
    Record stored_after{};
    std::copy_n(block_after + 0x10, 48, stored_after.begin());
    for (int n = 0; n < 16; ++n) {
        const bool skipped = std::find(c.skipped.begin(), c.skipped.end(), n) != c.skipped.end();
        for (int i = 0; i < 3; ++i) {
            const std::size_t at = std::size_t(n * 3 + i);
            EXPECT_EQ(stored_after[at], in && !skipped ? target[at] : before[at]) << "entry " << n;
        }
    }
    // Nothing around the stored palette is written, in the block or beyond it.
    for (std::size_t i = 0; i < memory_after.size(); ++i) {
        if (i < around + 0x10 || i >= around + 0x40) {
            EXPECT_EQ(memory_after[i], memory_before[i]) << "byte " << int(i) - int(around) << " of the block";
        }
    }
    // The registers end on the last step.
    for (int n = 0; n < 16; ++n) {
        if (std::find(c.skipped.begin(), c.skipped.end(), n) != c.skipped.end()) continue;
        EXPECT_EQ(pc().palette().entry(n).g, expected(c.kind, source[std::size_t(n * 3)], 15));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Fades, ::testing::ValuesIn(fade_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A component of 7, step by step, as the four curves give it.
struct SevenCase {
    Kind kind;
    std::array<int, 16> shown;
};

const SevenCase seven_cases[] = {
    {Kind::white_out, {7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15, 15, 15, 15, 15, 15}},
    {Kind::black_out, {7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {Kind::white_in, {15, 14, 13, 12, 11, 10, 9, 8, 7, 7, 7, 7, 7, 7, 7, 7}},
    {Kind::black_in, {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
};

struct Sevens : RvlibTest, ::testing::WithParamInterface<SevenCase> {};

TEST_P(Sevens, ComponentSevenStepByStep) {
    const SevenCase &c = GetParam();
    Record seven{};
    seven.fill(7);
    run([&] {
        GraphInit(0);
        SetPalletAll(seven.data());
        machine().clear_trace();
        machine().set_trace(true);
        switch (c.kind) {
        case Kind::white_out: WhiteOut(0); break;
        case Kind::black_out: BlackOut(0); break;
        case Kind::white_in: WhiteIn(0, seven.data()); break;
        case Kind::black_in: BlackIn(0, seven.data()); break;
        }
        machine().set_trace(false);
        GraphPurge();
    });
    std::vector<PalletWrite> writes = pallet_writes(accesses(fade_ports));
    ASSERT_EQ(writes.size(), 256u);
    for (int k = 0; k < 16; ++k) {
        const PalletWrite &w = writes[std::size_t(k * 16 + 9)];
        EXPECT_EQ(w.r, c.shown[std::size_t(k)]) << "step " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Sevens, ::testing::ValuesIn(seven_cases));

using FadeTest = RvlibTest;

TEST_F(FadeTest, FadeOutStartsAtFullBrightnessAndBlackInBringsThePictureBack) {
    const Record source = source_record();
    run([&] {
        GraphInit(0);
        SetPalletAll(source.data());
        PalletControl(50);
        machine().clear_trace();
        machine().set_trace(true);
        EXPECT_EQ(BlackOut(0), 50);
        machine().set_trace(false);
        std::vector<PalletWrite> writes = pallet_writes(accesses(fade_ports));
        ASSERT_EQ(writes.size(), 256u);
        for (int n = 0; n < 16; ++n) EXPECT_EQ(writes[std::size_t(n)].g, source[std::size_t(n * 3)]) << n;
        // The block still records level 50: the same level writes nothing
        // and the registers stay black.
        machine().clear_trace();
        machine().set_trace(true);
        EXPECT_EQ(PalletControl(50), 50);
        machine().set_trace(false);
        EXPECT_TRUE(pallet_writes(accesses(fade_ports)).empty());
        for (int n = 0; n < 16; ++n) EXPECT_EQ(pc().palette().entry(n), vm::Rgb4{}) << n;
        Record stored{};
        GetPalletAll(stored.data());
        EXPECT_EQ(stored, source);
        BlackIn(0, stored.data());
        for (int n = 0; n < 16; ++n) {
            EXPECT_EQ(pc().palette().entry(n).g, source[std::size_t(n * 3)]);
            EXPECT_EQ(pc().palette().entry(n).b, source[std::size_t(n * 3 + 2)]);
        }
        GraphPurge();
    });
}

TEST_F(FadeTest, WithoutABlockNothingIsWritten) {
    const Record source = source_record();
    run([&] {
        GraphInit(0);
        PurgeResidentPallet();
        ASSERT_TRUE(ResidentPalletAddress().is_null());
        machine().clear_trace();
        machine().set_trace(true);
        uint64_t f0 = pc().frames();
        EXPECT_EQ(WhiteOut(255), 0);
        EXPECT_EQ(BlackOut(255), 0);
        WhiteIn(255, source.data());
        BlackIn(255, source.data());
        EXPECT_EQ(pc().frames(), f0) << "returns at once";
        machine().set_trace(false);
        EXPECT_TRUE(accesses(fade_ports).empty());
        GraphPurge();
    });
}

}  // namespace
