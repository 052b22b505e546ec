// The palette: the resident palette block found or made in DOS memory, the
// levels, the skip mark and the order of the palette ports.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/io.h"
#include "rvlib/pallet.h"
#include "tests/rvlib/rvlib_fixture.h"
#include "vm/devices/palette.h"

namespace {

// Nine visible characters plus the terminating NUL make the 10 bytes that the tests copy to the
// start of a block. The level follows at offset 0x0A.
constexpr char signature[] = "pal98 grb";
constexpr std::initializer_list<uint16_t> palette_ports = {0xA8, 0xAA, 0xAC, 0xAE};

// A block of `paragraphs` that this program allocates itself and marks as
// another program's resident palette would be.
uint16_t foreign_block(uint8_t level, const char *sig = signature, uint16_t paragraphs = 5) {
    // A failed allocation is recorded but does not stop the helper, because gtest's ASSERT macros
    // need a function that returns void. Only the signature and level are written here, so the
    // rest of the block holds whatever was in memory. The caller has to free the segment.
    uint16_t seg = 0;
    EXPECT_EQ(dos::allocmem(paragraphs, &seg), 0);
    cpu::write_far(seg, 0, sig, 10);
    cpu::pokeb(seg, 0x0A, level);
    return seg;
}

struct PalletTest : RvlibTest {
    void SetUp() override { start(); }
    vm::Rgb4 reg(int n) { return pc().palette().entry(n); }
    // The body, with mode flip-flop 2 on the analog palette as GraphInit sets it.
    vm::RunResult run(std::function<void()> body) {
        // The qualified call is needed: a plain run() here would call this wrapper again without
        // end.
        return RvlibTest::run([&] {
            io::outp(0x6A, 0x01);
            body();
        });
    }
};

TEST_F(PalletTest, MakesABlockWhenNoneIsInMemory) {
    run([&] {
        SetupResidentPallet();
        cpu::far_ptr p = ResidentPalletAddress();
        ASSERT_FALSE(p.is_null());
        char head[10];
        cpu::read_far(p.seg, p.off, head, sizeof head);
        EXPECT_EQ(std::memcmp(head, signature, 10), 0);
        EXPECT_EQ(cpu::peekb(p.seg, uint16_t(p.off + 0x0A)), 0) << "a new block starts at level 0";
        // Owned: purging gives the memory back.
        uint16_t before = 0, after = 0;
        // Asking for 0xFFFF paragraphs cannot succeed, and DOS then reports the largest free block
        // through the pointer. The figure is taken once while the palette block is held and once
        // after the purge, so growth shows that the memory came back.
        dos::allocmem(0xFFFF, &before);
        PurgeResidentPallet();
        dos::allocmem(0xFFFF, &after);
        EXPECT_GT(after, before);
        EXPECT_TRUE(ResidentPalletAddress().is_null());
    });
}

TEST_F(PalletTest, UsesABlockAlreadyInMemoryAndLeavesIt) {
    run([&] {
        uint16_t seg = foreign_block(50);
        SetupResidentPallet();
        // A block that was found is addressed from its memory control block, one paragraph below
        // the data. (seg - 1):0x10 and seg:0 are the same byte, but the segment values differ, and
        // other tests use that to tell a found block from a new one.
        EXPECT_EQ(ResidentPalletAddress(), cpu::make_far(uint16_t(seg - 1), 0x10));
        machine().clear_trace();
        machine().set_trace(true);
        // The 50 returned comes from the foreign block, which shows that its level byte was
        // adopted rather than reset.
        EXPECT_EQ(PalletControl(50), 50);
        machine().set_trace(false);
        EXPECT_TRUE(accesses(palette_ports).empty()) << "the same level writes no register";
        PurgeResidentPallet();
        // Still allocated: freeing it ourselves works.
        EXPECT_EQ(dos::freemem(seg), 0);
    });
}

struct SignatureMismatch : PalletTest, ::testing::WithParamInterface<int> {};

TEST_P(SignatureMismatch, AnyOfTheNineBytesDiffers) {
    int at = GetParam();
    run([&] {
        char sig[10];
        std::memcpy(sig, signature, 10);
        // Flipping bit 5 changes every possible byte, so exactly one position is wrong in each
        // run: 'p' becomes 'P', and the space at index 5 becomes 0.
        sig[at] = char(sig[at] ^ 0x20);
        uint16_t seg = foreign_block(50, sig);
        SetupResidentPallet();
        cpu::far_ptr p = ResidentPalletAddress();
        EXPECT_FALSE(p.is_null());
        EXPECT_NE(p.seg, uint16_t(seg - 1)) << "taken despite byte " << at;
        // Both forms of address are ruled out: seg - 1 is how a found block is reported, seg is
        // how a block made by the setup itself would be.
        EXPECT_NE(p.seg, seg);
        PurgeResidentPallet();
        dos::freemem(seg);
    });
}

// Indexes 0 to 8 cover the nine visible characters. Index 9, the NUL, has the opposite result and
// its own test below.
INSTANTIATE_TEST_SUITE_P(Bytes, SignatureMismatch, ::testing::Range(0, 9));

TEST_F(PalletTest, TenthByteIsNotCompared) {
    run([&] {
        char sig[10];
        std::memcpy(sig, signature, 10);
        sig[9] = 'X';
        uint16_t seg = foreign_block(50, sig);
        SetupResidentPallet();
        EXPECT_EQ(ResidentPalletAddress().seg, uint16_t(seg - 1));
        dos::freemem(seg);
    });
}

TEST_F(PalletTest, ABlockInTheLastMcbIsNotFound) {
    run([&] {
        // A hole low in memory, then a marked block that takes everything
        // above it, so it is the last in the chain.
        uint16_t hole = 0, largest = 0, last = 0;
        ASSERT_EQ(dos::allocmem(16, &hole), 0);
        // This call is meant to fail; it only learns the size that the next call then takes whole.
        // The hole must still be allocated at this point, and is freed afterwards so that it is
        // the only place left for a new block.
        dos::allocmem(0xFFFF, &largest);
        ASSERT_EQ(dos::allocmem(largest, &last), 0);
        // The type byte in the control block is 'Z' for the last block of the chain and 'M' for
        // the others. The test means nothing unless the marked block really is the last.
        ASSERT_EQ(cpu::peekb(uint16_t(last - 1), 0), 'Z');
        cpu::write_far(last, 0, signature, 10);
        dos::freemem(hole);
        SetupResidentPallet();
        cpu::far_ptr p = ResidentPalletAddress();
        EXPECT_FALSE(p.is_null());
        EXPECT_EQ(p.seg, hole) << "a new block, made in the hole";
        PurgeResidentPallet();
        dos::freemem(last);
    });
}

TEST_F(PalletTest, ADamagedChainEndsTheWalk) {
    run([&] {
        // fault fixed: a type byte neither 'M' nor 'Z' ends the walk; no
        // block is taken from past it and none is made.
        uint16_t damaged = 0;
        ASSERT_EQ(dos::allocmem(5, &damaged), 0);
        // Allocated after the damaged block so that it lies further along the chain. It carries a
        // valid signature, so a walk that went past the bad type byte would find it.
        uint16_t behind = foreign_block(50);
        cpu::pokeb(uint16_t(damaged - 1), 0, 'Q');
        SetupResidentPallet();
        // The chain is repaired as soon as the setup has run, since the dos::freemem calls at the
        // end need it whole.
        cpu::pokeb(uint16_t(damaged - 1), 0, 'M');
        EXPECT_TRUE(ResidentPalletAddress().is_null());
        machine().clear_trace();
        machine().set_trace(true);
        const uint8_t grb[3] = {1, 2, 3};
        SetPallet(grb, 1);
        SetWhite();
        // With no block, PalletControl answers 0 and nothing reaches the ports.
        EXPECT_EQ(PalletControl(30), 0);
        machine().set_trace(false);
        EXPECT_TRUE(accesses(palette_ports).empty());
        dos::freemem(behind);
        dos::freemem(damaged);
    });
}

// One level in percent and what the registers should show for stored values 9, 15 and 1. The
// result is value * level / 100, rounded down and limited to 15: at 150, 9 gives 13, 15 gives 22
// and so 15, and 1 stays 1.
struct LevelCase {
    uint8_t level;
    uint8_t shown_of_9, shown_of_15, shown_of_1;
};

const LevelCase level_cases[] = {
    {0, 0, 0, 0}, {30, 2, 4, 0}, {100, 9, 15, 1}, {150, 13, 15, 1}, {200, 15, 15, 2}, {255, 15, 15, 2},
};

struct Levels : PalletTest, ::testing::WithParamInterface<LevelCase> {};

TEST_P(Levels, ScaledAndLimitedOnTheHardwareOnly) {
    const LevelCase &c = GetParam();
    run([&] {
        SetupResidentPallet();
        cpu::far_ptr p = ResidentPalletAddress();
        uint8_t record[48] = {};
        for (int n = 0; n < 16; ++n) {
            record[n * 3] = 9;
            record[n * 3 + 1] = 15;
            record[n * 3 + 2] = 1;
        }
        SetPalletAll(record);
        // Setting the whole palette puts the level at 100, so every case starts from there.
        EXPECT_EQ(cpu::peekb(p.seg, uint16_t(p.off + 0x0A)), 100);
        machine().clear_trace();
        machine().set_trace(true);
        // The return value is the level before the call, not the one just set. For the case of 100
        // nothing changes and no port is written.
        EXPECT_EQ(PalletControl(c.level), 100);
        machine().set_trace(false);
        for (int n = 0; n < 16; ++n) {
            EXPECT_EQ(reg(n), (vm::Rgb4{c.shown_of_9, c.shown_of_15, c.shown_of_1})) << n;
        }
        auto t = accesses(palette_ports);
        if (c.level != 100) {
            // Sixteen registers with four writes each: the number, then the three colour values.
            // Access n * 4 therefore selects register n.
            ASSERT_EQ(t.size(), 64u);
            for (int n = 0; n < 16; ++n) {
                EXPECT_EQ(t[n * 4].port, 0xA8);
                EXPECT_EQ(t[n * 4].value, n);
                EXPECT_EQ(t[n * 4 + 1].port, 0xAA);
                EXPECT_EQ(t[n * 4 + 2].port, 0xAC);
                EXPECT_EQ(t[n * 4 + 3].port, 0xAE);
            }
        } else {
            EXPECT_TRUE(t.empty());
        }
        EXPECT_EQ(cpu::peekb(p.seg, uint16_t(p.off + 0x0A)), c.level);
        uint8_t stored[48];
        GetPalletAll(stored);
        EXPECT_EQ(std::memcmp(stored, record, 48), 0) << "the stored colours never scale";
        PurgeResidentPallet();
    });
}

INSTANTIATE_TEST_SUITE_P(Percent, Levels, ::testing::ValuesIn(level_cases));

TEST_F(PalletTest, SetPalletWritesOneRegisterInPortOrder) {
    run([&] {
        SetupResidentPallet();
        SetBlack();
        // Leaves a level other than 100, so the later check of the level byte shows that SetPallet
        // itself moved it back. Only register 5 is written even so; the other fifteen are not sent
        // again.
        PalletControl(40);
        machine().clear_trace();
        machine().set_trace(true);
        const uint8_t grb[3] = {0x0C, 0x05, 0x0A};
        SetPallet(grb, 5);
        machine().set_trace(false);
        expect_accesses(accesses(palette_ports), {{0xA8, true, 5}, {0xAA, true, 0x0C}, {0xAC, true, 0x05}, {0xAE, true, 0x0A}});
        cpu::far_ptr p = ResidentPalletAddress();
        EXPECT_EQ(cpu::peekb(p.seg, uint16_t(p.off + 0x0A)), 100);
        uint8_t stored[48];
        GetPalletAll(stored);
        // Entry 5 starts at byte 5 * 3 = 15, in the same order as the bytes passed in.
        EXPECT_EQ(stored[15], 0x0C);
        EXPECT_EQ(stored[16], 0x05);
        EXPECT_EQ(stored[17], 0x0A);
        PurgeResidentPallet();
    });
}

TEST_F(PalletTest, NumbersAbove15ChangeNothing) {
    run([&] {
        // fault fixed: only registers 0-15 exist; a higher number (or one
        // whose low byte is higher) writes neither the block nor a port.
        uint16_t seg = 0;
        SetupResidentPallet();
        cpu::far_ptr p = ResidentPalletAddress();
        seg = p.seg;
        // Every stored colour is now 15, so a stray write of 1, 2 or 3 into the colours would show
        // up in the comparison.
        SetWhite();
        std::array<uint8_t, 0x60> before{}, after{};
        cpu::read_far(seg, 0, before.data(), before.size());   // the block and what follows it
        machine().clear_trace();
        machine().set_trace(true);
        const uint8_t grb[3] = {1, 2, 3};
        for (int16_t n : {16, 17, 255, 0x7FFF}) SetPallet(grb, n);
        machine().set_trace(false);
        cpu::read_far(seg, 0, after.data(), after.size());
        EXPECT_EQ(before, after);
        EXPECT_TRUE(accesses(palette_ports).empty());
        SetPallet(grb, 0x0103);   // taken as 8 bits: register 3
        EXPECT_EQ(reg(3), (vm::Rgb4{1, 2, 3}));
        PurgeResidentPallet();
    });
}

TEST_F(PalletTest, SkipMarkLeavesOneEntry) {
    run([&] {
        SetupResidentPallet();
        SetWhite();
        PalletControl(50);
        uint8_t record[48] = {};
        // Values stay within 0 to 15, so no other entry gets the skip mark by accident.
        for (int i = 0; i < 48; ++i) record[i] = uint8_t(i % 16);
        record[3 * 3] = 0x10;   // entry 3: skip
        SetPalletAll(record);
        uint8_t stored[48];
        GetPalletAll(stored);
        for (int n = 0; n < 16; ++n) {
            if (n == 3) {
                // White at level 50 showed 15 * 50 / 100 = 7. The level is back at 100 after
                // SetPalletAll, yet the skipped register is not rewritten, so it keeps 7 while the
                // block still holds 15.
                EXPECT_EQ(reg(3), (vm::Rgb4{7, 7, 7})) << "register 3 kept what level 50 showed";
                EXPECT_EQ(stored[9], 15);
                continue;
            }
            // The register equals the record unscaled because SetPalletAll has ended the level of
            // 50.
            EXPECT_EQ(reg(n), (vm::Rgb4{record[n * 3], record[n * 3 + 1], record[n * 3 + 2]})) << n;
            EXPECT_EQ(stored[n * 3], record[n * 3]);
        }
        cpu::far_ptr p = ResidentPalletAddress();
        EXPECT_EQ(cpu::peekb(p.seg, uint16_t(p.off + 0x0A)), 100);
        PurgeResidentPallet();
    });
}

}  // namespace
