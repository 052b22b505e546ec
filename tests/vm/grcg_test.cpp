// The GRCG: tile writes, read-modify-write, compare reads, plane disables,
// and the machine's memory claims that route the processor's accesses.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/io.h"
#include "vm/devices/graphics_vram.h"
#include "vm/devices/grcg.h"
#include "vm/pc98.h"

namespace {

using namespace vm;

// Each test gets a fresh Pc98, so the planes and the GRCG's state do not carry over from one test
// to the next. Cases within a test share one machine.
struct GrcgTest : ::testing::Test {
    Pc98 pc;
    // Goes straight to the machine's memory, past the GRCG, so planes can be set and checked
    // whatever mode is still on. A segment of A800 with offset 100 gives A8000h + 100.
    uint8_t &plane(int p, int off) { return pc.machine().memory()[(uint32_t(seg_plane[p]) << 4) + off]; }
    void set_planes(int off, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
        plane(0, off) = p0;
        plane(1, off) = p1;
        plane(2, off) = p2;
        plane(3, off) = p3;
    }
    // The mode goes first because writing it sends the next tile to plane 0; the four writes that
    // follow then fill planes 0 to 3 in turn.
    void tiles(uint8_t mode, uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3) {
        io::outp(port_grcg_mode, mode);
        for (uint8_t t : {t0, t1, t2, t3}) io::outp(port_grcg_tile, t);
    }
};

struct WriteCase {
    const char *what;
    uint8_t mode;
    uint16_t seg;       // the plane segment written through
    uint8_t data;
    uint8_t want[4];    // the four planes afterwards, from 0F 0F 0F 0F
};

// The mode's low four bits switch planes off, bit 0 for plane 0: 8A leaves out planes 1 and 3.
// Tile mode ignores the data byte. Read-modify-write takes tile bits where the data has 1 and
// keeps the plane's bits elsewhere: with C3, plane 0 becomes (F0 & C3) | (0F & 3C) = CC.
TEST_F(GrcgTest, WritesReachEveryEnabledPlane) {
    const WriteCase cases[] = {
        {"tile, all planes", 0x80, 0xA800, 0x00, {0xF0, 0x00, 0xFF, 0x3C}},
        {"tile through another plane's segment", 0x80, 0xE000, 0x55, {0xF0, 0x00, 0xFF, 0x3C}},
        {"tile, planes 1 and 3 off", 0x8A, 0xB000, 0x00, {0xF0, 0x0F, 0xFF, 0x0F}},
        {"rmw, mask C3", 0xC0, 0xB800, 0xC3, {0xCC, 0x0C, 0xCF, 0x0C}},
        {"rmw, plane 0 off", 0xC1, 0xA800, 0xFF, {0x0F, 0x00, 0xFF, 0x3C}},
        {"off: a plain write", 0x00, 0xB000, 0x99, {0x0F, 0x99, 0x0F, 0x0F}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for each case, since the one before has changed these bytes and may have left the
        // GRCG on.
        set_planes(100, 0x0F, 0x0F, 0x0F, 0x0F);
        tiles(c.mode, 0xF0, 0x00, 0xFF, 0x3C);
        cpu::pokeb(c.seg, 100, c.data);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(plane(p, 100), c.want[p]) << "plane " << p;
        EXPECT_EQ(plane(0, 101), 0) << "the next byte is not touched";
    }
}

struct ReadCase {
    const char *what;
    uint8_t mode;
    // Picks the plane read in rmw mode and with the GRCG off; a tile mode read compares the
    // enabled planes whichever segment is used.
    uint16_t seg;
    uint8_t want;
};

// A result bit is 1 where every enabled plane equals its tile. Only plane 1 differs, 0F against
// 00, which gives F0; with it off nothing differs, and with no plane enabled the result is FF too.
TEST_F(GrcgTest, TileModeReadsTheCompareNotThePlanes) {
    const ReadCase cases[] = {
        // planes F0 0F FF 00 against tiles F0 00 FF 00: plane 1 differs in 0F
        {"tile, all planes", 0x80, 0xA800, 0xF0},
        {"tile, plane 1 off", 0x82, 0xB800, 0xFF},
        {"tile, every plane off", 0x8F, 0xA800, 0xFF},
        {"rmw reads the addressed plane", 0xC0, 0xB000, 0x0F},
        {"off reads the plane", 0x00, 0xB800, 0xFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        set_planes(7, 0xF0, 0x0F, 0xFF, 0x00);
        tiles(c.mode, 0xF0, 0x00, 0xFF, 0x00);
        EXPECT_EQ(cpu::peekb(c.seg, 7), c.want);
    }
}

TEST_F(GrcgTest, AModeWriteSendsTheNextTileToPlaneZero) {
    io::outp(port_grcg_mode, 0x80);
    io::outp(port_grcg_tile, 1);
    io::outp(port_grcg_tile, 2);
    // Two tiles are in, so without the restart the 9 would land in plane 2. It replaces plane 0's
    // 1, and plane 1 keeps its 2.
    io::outp(port_grcg_mode, 0x80);
    io::outp(port_grcg_tile, 9);
    EXPECT_EQ(pc.grcg()->tile(0), 9);
    EXPECT_EQ(pc.grcg()->tile(1), 2);
    EXPECT_EQ(io::inp(port_grcg_mode), 0x80);
}

TEST_F(GrcgTest, BlockMovesGoThroughTheGrcgToo) {
    tiles(0x80, 0xAA, 0xBB, 0xCC, 0xDD);
    // The zeros given here and to write_far never reach the planes: in tile mode each byte written
    // stores the tiles.
    cpu::fill_far(0xA800, 10, 0, 3);
    const uint8_t zero[2] = {0, 0};
    cpu::write_far(0xB000, 20, zero, 2);
    for (int off : {10, 11, 12, 20, 21}) {
        EXPECT_EQ(plane(0, off), 0xAA);
        EXPECT_EQ(plane(3, off), 0xDD);
    }
    uint8_t got[2] = {};
    cpu::read_far(0xA800, 20, got, 2);
    EXPECT_EQ(got[0], 0xFF) << "the planes equal the tiles";
    // Switching off changes only how accesses are routed, so the tile bytes stay in the planes.
    io::outp(port_grcg_mode, 0);
    cpu::read_far(0xA800, 20, got, 2);
    EXPECT_EQ(got[0], 0xAA) << "off again: plain memory";
}

// With no GRCG the port writes have no effect, the mode port reads FF, and a write to A800 lands
// in memory unchanged.
TEST(GrcgAbsent, PortsDoNothingAndTheWorkAreaSaysSo) {
    Pc98 pc(MachineConfig::no_grcg());
    EXPECT_EQ(pc.grcg(), nullptr);
    EXPECT_EQ(cpu::peekb(0, 0x054C) & 0x02, 0);
    io::outp(port_grcg_mode, 0x80);
    io::outp(port_grcg_tile, 0xFF);
    cpu::pokeb(0xA800, 0, 0x12);
    EXPECT_EQ(pc.machine().memory()[0xA8000], 0x12);
    EXPECT_EQ(io::inp(port_grcg_mode), 0xFF);
}

TEST(GrcgPresent, TheWorkAreaSaysSo) {
    Pc98 pc;
    ASSERT_NE(pc.grcg(), nullptr);
    EXPECT_NE(cpu::peekb(0, 0x054C) & 0x02, 0);
}

// ---- the machine's memory claims -----------------------------------------

TEST(MemoryClaim, RoutesTheClaimedPagesOnlyAndEndsWithItsOwner) {
    Machine m;
    // The cpu:: calls below act on the current machine, so m has to be made current first.
    m.make_current();
    int reads = 0;
    std::vector<std::pair<uint32_t, uint8_t>> writes;
    std::vector<std::tuple<uint32_t, uint32_t, bool>> told;
    m.set_claims_observer([&](uint32_t f, uint32_t b, bool on) { told.emplace_back(f, b, on); });
    {
        // The claim covers 20000h to 21FFFh and lasts as long as c, so the inner block sets its
        // end.
        MemoryClaim c = m.claim_memory(0x20000, 0x2000, {[&](uint32_t) { ++reads; return uint8_t(0x5A); },
                                                         [&](uint32_t a, uint8_t v) { writes.emplace_back(a, v); }});
        EXPECT_TRUE(m.claimed(0x21FFF));
        EXPECT_FALSE(m.claimed(0x22000));
        EXPECT_TRUE(m.claimed(0x1FFFF, 2)) << "a range that reaches into the claim";
        // A word read calls the byte handler twice, which is why reads is 2 below.
        EXPECT_EQ(cpu::peekw(0x2000, 0), 0x5A5A);
        cpu::pokeb(0x2000, 0x1FFF, 7);
        cpu::pokeb(0x2200, 0, 8);
        EXPECT_EQ(reads, 2);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0], std::make_pair(uint32_t(0x21FFF), uint8_t(7)));
        EXPECT_EQ(m.read8(0x22000), 8) << "outside: plain memory";
        EXPECT_THROW((void)m.claim_memory(0x21000, 0x1000, {}), std::logic_error) << "overlap";
        EXPECT_THROW((void)m.claim_memory(0x30010, 0x1000, {}), std::logic_error) << "not page-aligned";
    }
    EXPECT_FALSE(m.claimed(0x20000, 0x2000));
    cpu::pokeb(0x2000, 0, 9);
    EXPECT_EQ(m.read8(0x20000), 9);
    // One call for the start and one for the end: the two refused claims were not reported.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], std::make_tuple(uint32_t(0x20000), uint32_t(0x2000), true));
    EXPECT_EQ(told[1], std::make_tuple(uint32_t(0x20000), uint32_t(0x2000), false));
}

}  // namespace
