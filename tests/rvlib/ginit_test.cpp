// The machine layer: the probe and set-up with their order of accesses, the
// critical-error dialogue on text page 2, the vertical-sync tick with its
// hooks, and the frame waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/io.h"
#include "rvlib/ginit.h"
#include "rvlib/mousedrv.h"
#include "rvlib/pc98io.h"
#include "tests/rvlib/rvlib_fixture.h"
#include "vm/devices/display.h"
#include "vm/dos/dos.h"
#include "vm/view/font.h"
#include "vm/devices/keyboard.h"
#include "vm/devices/mouse_if.h"
#include "vm/devices/text_vram.h"
#include "vm/devices/vsync.h"

namespace {

// --- a DOS whose free-space answer the test chooses -----------------------

cpu::far_ptr g_old21;
// These answers sit at file scope because an interrupt handler is a plain function and can capture
// nothing. They keep their values from one test to the next, so a test sets what it needs before
// with_free_space.
bool g_refuse_free = false;
// Counts the function 36h calls that reach fake_int21, so that a test can prove none was made. The
// test sets it to 0 itself.
int g_free_queries = 0;
dos::diskfree_t g_free{};

// Answers function 36h from the globals above and hands other functions to the saved vector with
// the caller's registers, so the remaining DOS calls made while it is installed still get real
// answers.
void fake_int21(cpu::regs &r) {
    if (r.ah() == 0x36) {
        ++g_free_queries;
        if (g_refuse_free) {
            // FFFFh in AX is how function 36h reports a drive it cannot answer for; the other
            // registers stay as the caller had them.
            r.ax = 0xFFFF;
        } else {
            r.ax = g_free.sectors_per_cluster;
            r.bx = g_free.avail_clusters;
            r.cx = g_free.bytes_per_sector;
            r.dx = g_free.total_clusters;
        }
        return;
    }
    cpu::call_int(g_old21, r);
}

// Runs `inner` with function 36h answered by g_free (or refused).
void with_free_space(const std::function<void()> &inner) {
    // The old vector has to be saved before the fake goes in, because fake_int21 chains through
    // g_old21; saved afterwards, it would chain to itself without end.
    g_old21 = cpu::get_vect(dos::vector_dos);
    cpu::set_vect(dos::vector_dos, cpu::code_address(fake_int21));
    inner();
    // A failed ASSERT inside `inner` returns from the lambda alone, so this line still runs and
    // the next DOS call finds the real handler.
    cpu::set_vect(dos::vector_dos, g_old21);
}

// --- machine facts per board ------------------------------------------------

struct FactsCase {
    const char *name;
    vm::MachineConfig config;
    // Expected values of the globals GraphInit sets, in the order in which MachineFacts compares
    // them; a row in the table below lists them by position.
    uint8_t is16color, isgrcg, isegc, gdcclock, gdcclockdip, cpumode, dispmode;
};

// Sets the four bytes and leaves the other members of the configuration at their defaults, so a
// row can state its bits without naming a board.
vm::MachineConfig with_bytes(uint8_t b054c, uint8_t b054d, uint8_t dip, uint8_t b0501) {
    vm::MachineConfig c;
    c.bios_054c = b054c;
    c.bios_054d = b054d;
    c.dip_31 = dip;
    c.bios_0501 = b0501;
    return c;
}

// The configuration comes in by value, so a board preset is adjusted on a copy and no other row
// sees the change.
vm::MachineConfig with_dip(vm::MachineConfig c, uint8_t dip) {
    c.dip_31 = dip;
    return c;
}

// The rows differ by single bits. DIP 63h has bit 7 clear and expects gdcclockdip 1, while E3h and
// FFh have it set and expect 0. Likewise 44h in the second byte expects gdcclock 1 where 40h
// expects 0.
const FactsCase facts_cases[] = {
    // quirk: a board that has the 16-colour RAM, GRCG and EGC (bits set) reads as having none.
    {"default", with_dip(vm::MachineConfig{}, 0xE3), 0, 0, 0, 0, 0, 1, 0},
    {"no_16colour", with_dip(vm::MachineConfig::no_16colour(), 0x63), 1, 0, 1, 0, 1, 1, 0},
    {"no_grcg", with_dip(vm::MachineConfig::no_grcg(), 0xE3), 0, 1, 1, 0, 0, 1, 0},
    {"bits_clear", with_bytes(0x00, 0x00, 0xFF, 0x00), 1, 1, 1, 0, 0, 1, 0},
    {"clock_5mhz_hires", with_bytes(0x46, 0x44, 0x63, 0x0C), 0, 0, 0, 1, 1, 1, 1},
    // The V30 bit makes the probe try the shift: an 8086-class CPU shifts the 1 out.
    {"v30", with_dip(vm::MachineConfig::v30(), 0xE3), 0, 0, 0, 0, 0, 0, 0},
    {"v30_bit_on_a_masking_cpu", with_bytes(0x46, 0x40, 0xE3, 0x44), 0, 0, 0, 0, 0, 1, 0},
};

struct MachineFacts : RvlibTest, ::testing::WithParamInterface<FactsCase> {};

// The configuration must be in place before start, since GraphInit reads its facts from the
// running machine. The comparisons are EXPECT, not ASSERT, so a wrong fact still lets GraphPurge
// take the handlers out again.
TEST_P(MachineFacts, FromWorkAreaAndDipSwitch) {
    const FactsCase &c = GetParam();
    vm::SessionConfig sc;
    sc.machine = c.config;
    start(sc);
    run([&] {
        GraphInit(0);
        EXPECT_EQ(sIs16Color, c.is16color);
        EXPECT_EQ(sIsGRCG, c.isgrcg);
        EXPECT_EQ(sIsEGC, c.isegc);
        EXPECT_EQ(sGDCClock, c.gdcclock);
        EXPECT_EQ(sGDCClockDip, c.gdcclockdip);
        EXPECT_EQ(sCPUMode, c.cpumode);
        EXPECT_EQ(sDispMode, c.dispmode);
        GraphPurge();
    });
}

// The row's name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Boards, MachineFacts, ::testing::ValuesIn(facts_cases),
                         [](const auto &info) { return std::string(info.param.name); });

using GraphInitTest = RvlibTest;

TEST_F(GraphInitTest, DosFactsFromAFloppy) {
    start();
    run([&] {
        dos::diskfree_t d{};
        ASSERT_EQ(dos::getdiskfree(0, &d), 0);
        // Widened to 32 bits before multiplying, because a floppy's size does not fit in 16: 1024
        // x 1 x 1232 is already 1261568.
        uint32_t cluster = uint32_t(d.bytes_per_sector) * d.sectors_per_cluster;
        uint16_t largest = 0;
        // FFFFh paragraphs is more than DOS can give, so the call fails and leaves the size of the
        // largest free block in `largest`. It is asked before GraphInit so that both look at the
        // same free memory.
        dos::allocmem(0xFFFF, &largest);
        GraphInit(0);
        EXPECT_EQ(sCurrentDrive, 0);
        // Major version in the high byte and minor in the low one: 03h and 1Eh, which is 30, make
        // 3.30.
        EXPECT_EQ(sDosVersion, 0x031E);
        EXPECT_EQ(sIsMEGDOS, 0);
        EXPECT_EQ(sDriveCapacity, int32_t(cluster * d.total_clusters));
        EXPECT_EQ(sDriveFree, int32_t(cluster * d.avail_clusters));
        EXPECT_EQ(sIsFDD, 1);
        EXPECT_EQ(sFDDDrive, 1);
        EXPECT_EQ(sNoFDDDrive, 1);
        EXPECT_EQ(sFreeMemory, largest);
        GraphPurge();
    });
}

TEST_F(GraphInitTest, MegDosIsTakenFromVersion200) {
    vm::SessionConfig sc;
    sc.dos_version = 0x0200;
    start(sc);
    // The session's boot puts back 3.30 over the configured version.
    session->dos().set_version(0x0200);
    run([&] {
        g_refuse_free = false;
        // Had GraphInit used this answer, the capacity would be 1 x 1 x 1 = 1 byte. The zeros
        // expected below therefore show, together with the query count, that it was not used.
        g_free = {1, 1, 1, 1};
        g_free_queries = 0;
        with_free_space([] { GraphInit(0); });
        EXPECT_EQ(g_free_queries, 0) << "no free-space query under MEG-DOS";
        EXPECT_EQ(sIsMEGDOS, 1);
        EXPECT_EQ(sIsFDD, 1);
        EXPECT_EQ(sFDDDrive, 1);
        // Selecting drive 0 makes DOS return its number of drives, which is what the count must
        // equal under this version.
        EXPECT_EQ(sNoFDDDrive, dos::setdrive(0));
        EXPECT_EQ(sDriveCapacity, 0);
        EXPECT_EQ(sDriveFree, 0);
        GraphPurge();
    });
}

// The floppy test is "capacity below 2,000,000 bytes", capacity being bytes
// per sector x sectors per cluster x total clusters.
struct CapacityCase {
    const char *name;
    bool refuse;
    dos::diskfree_t free;   // total, avail, sectors per cluster, bytes per sector
    int32_t capacity;
    // Available clusters x sectors per cluster x bytes per sector: for the 40 MB row 5000 x 4 x
    // 512 = 10240000.
    int32_t free_bytes;
    uint8_t is_fdd;
};

// Two rows sit one byte apart across the limit: 1657 x 1207 = 1999999 is still a floppy, and 62500
// x 32 = 2000000 is not. Their geometries are chosen for the product, not to resemble a disk.
const CapacityCase capacity_cases[] = {
    {"floppy_1_2mb", false, {1232, 100, 1, 1024}, 1261568, 102400, 1},
    {"capacity_1999999", false, {1657, 1, 1, 1207}, 1999999, 1207, 1},
    {"capacity_2000000", false, {62500, 10, 1, 32}, 2000000, 320, 0},
    {"hard_disk_40mb", false, {20480, 5000, 4, 512}, 41943040, 10240000, 0},
    // A refused query is taken as a drive of no capacity: a floppy.
    {"refused_is_no_capacity", true, {}, 0, 0, 1},
};

struct FloppyEdge : RvlibTest, ::testing::WithParamInterface<CapacityCase> {};

TEST_P(FloppyEdge, CapacityBelowTwoMillionIsAFloppy) {
    const CapacityCase &c = GetParam();
    start();
    run([&] {
        // The answers have to be set before with_free_space, as fake_int21 reads them at the
        // moment GraphInit asks.
        g_refuse_free = c.refuse;
        g_free = c.free;
        with_free_space([] { GraphInit(0); });
        EXPECT_EQ(sDriveCapacity, c.capacity);
        EXPECT_EQ(sDriveFree, c.free_bytes);
        EXPECT_EQ(sIsFDD, c.is_fdd);
        GraphPurge();
    });
}

INSTANTIATE_TEST_SUITE_P(Capacities, FloppyEdge, ::testing::ValuesIn(capacity_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(GraphInitTest, OnlyOneMegabyteFloppyEntriesCount) {
    start();
    run([&] {
        uint8_t saved[15];
        cpu::read_far(dos::seg_daua_table, dos::off_daua_table, saved, sizeof saved);
        // The bytes not listed are zero and all 15 are written, so no entry of the session's own
        // table is left to be counted.
        const uint8_t table[15] = {0x80, 0x81, 0x90, 0x91, 0x70, 0xA0, 0x30};
        cpu::write_far(dos::seg_daua_table, dos::off_daua_table, table, sizeof table);
        GraphInit(0);
        // Put back straight after GraphInit, before the checks, so that DOS works with its own
        // drive table again. The checks read the values GraphInit stored, not the table.
        cpu::write_far(dos::seg_daua_table, dos::off_daua_table, saved, sizeof saved);
        EXPECT_EQ(sFDDDrive, 3);
        EXPECT_EQ(sNoFDDDrive, 2);
        GraphPurge();
    });
}

TEST_F(GraphInitTest, SetUpInOrderAndPurgeGivesBackTheVectors) {
    start();
    run([&] {
        cpu::far_ptr old0a = cpu::get_vect(0x0A), old24 = cpu::get_vect(0x24);
        machine().clear_trace();
        machine().set_trace(true);
        GraphInit(0);
        // The length of the trace here divides it: accesses before this index belong to GraphInit,
        // those from it on to GraphPurge.
        std::size_t after_init = machine().trace().size();
        EXPECT_EQ(cpu::get_vect(0x0A), cpu::code_address(Int0ahHandler));
        EXPECT_EQ(cpu::get_vect(0x24), cpu::code_address(Int24hHandler));
        EXPECT_EQ(Int0ahOld, old0a);
        EXPECT_EQ(Int24hOld, old24);
        EXPECT_TRUE(cpu::interrupts_enabled());
        GraphPurge();
        machine().set_trace(false);
        EXPECT_EQ(cpu::get_vect(0x0A), old0a);
        EXPECT_EQ(cpu::get_vect(0x24), old24);

        uint8_t mask = 0;
        std::vector<vm::PortAccess> first, purge;
        // The loop must take references, because an access's index is worked out from its address
        // in the trace; with a copy the split between set-up and purge would be meaningless.
        for (const auto &a : machine().trace()) {
            // Other code running meanwhile may touch ports too, so the comparison keeps to those
            // in this list.
            bool ours = a.port == 0x6A || a.port == 0x31 || a.port == 0x02 || a.port == 0x64 || a.port == 0xA6 ||
                        a.port == 0xA4 || a.port == 0x68 || (a.port >= 0xA8 && a.port <= 0xAE);
            if (!ours) continue;
            (std::size_t(&a - &machine().trace()[0]) < after_init ? first : purge).push_back(a);
        }
        // The fourth access is read next and the fifth is compared with it, so a shorter trace has
        // to stop the test here.
        ASSERT_GE(first.size(), 5u);
        // The interrupt mask as GraphInit read it. The write after it must be the same value with
        // bit 2 cleared and nothing else changed: a mask of 3Dh would have to go back as 39h.
        mask = uint8_t(first[3].value);
        expect_accesses(first, {
                                   {0x6A, true, 0x41},
                                   {0x6A, true, 0x01},
                                   {0x31, false, -1},
                                   {0x02, false, -1},
                                   {0x02, true, uint8_t(mask & ~0x04)},
                                   {0x64, true, -1},
                                   {0xA6, true, 0},
                                   {0xA4, true, 0},
                               });
        // Purge re-arms the sync once and leaves IR2 open.
        auto only64 = std::vector<vm::PortAccess>{};
        for (const auto &a : purge) {
            if (a.port == 0x64) only64.push_back(a);
            EXPECT_NE(a.port, 0x02) << "GraphPurge leaves the mask as it is";
        }
        EXPECT_EQ(only64.size(), 1u);
        // Bit 2 of the mask is IR2, the vertical-sync interrupt, and a clear bit lets it through.
        // Tracing has already stopped, so this read is not counted as one of GraphPurge's
        // accesses.
        EXPECT_EQ(io::inp(0x02) & 0x04, 0);
    });
    EXPECT_TRUE(pc().display().graphics_shown());
    EXPECT_EQ(pc().display().graphics_mode(), 0xC0);
    EXPECT_TRUE(pc().display().analog());
}

TEST_F(GraphInitTest, FontIsReadOnlyWhenAsked) {
    start();
    run([&] {
        GraphInit(0);
        // GraphInit's argument decides whether the character patterns are read: after 0 the table
        // is still all zero, while the next test passes 1 and finds it filled.
        for (uint8_t b : AnkCGPattern) ASSERT_EQ(b, 0);
        GraphPurge();
    });
}

TEST_F(GraphInitTest, FontReadOneCharacterPerRetrace) {
    start();
    run([&] {
        machine().clear_trace();
        machine().set_trace(true);
        uint64_t frames_before = pc().frames();
        GraphInit(1);
        machine().set_trace(false);
        // With one character started per retrace, the first and the last of 256 are 255 frames
        // apart, so fewer frames would mean two characters shared a retrace.
        EXPECT_GE(pc().frames() - frames_before, 255u);
        for (int k = 0; k < ank_chars; ++k) {
            vm::font::AnkGlyph g = vm::font::ank_glyph(uint8_t(k));
            // Patterns lie 16 bytes apart, one byte a row: row 3 of character 41h is at 65 x 16 +
            // 3 = 1043.
            for (int r = 0; r < ank_rows; ++r) ASSERT_EQ(AnkCGPattern[k * 16 + r], g[std::size_t(r)]) << k << " " << r;
        }
        // 68h dot access; per character: retrace seen, A1h 00h, A3h k, then
        // line and pattern 16 times; 68h code access at the end.
        auto t = accesses({0x68, 0xA0, 0xA1, 0xA3, 0xA5, 0xA9});
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.front().port, 0x68);
        EXPECT_EQ(t.front().value, 0x0B);
        EXPECT_EQ(t.back().port, 0x68);
        EXPECT_EQ(t.back().value, 0x0A);
        int k = 0;
        // Starts after the opening 68h write and stops before the closing one. The body moves `i`
        // itself, since the number of status reads before a character depends on how long the wait
        // took.
        for (std::size_t i = 1; i + 1 < t.size();) {
            ASSERT_EQ(t[i].port, 0xA0);
            // Skip the wait: the last status read before A1h saw the retrace.
            while (t[i].port == 0xA0) ++i;
            // The loop above has stepped past the last status read, so it is at i - 1. Bit 5 of
            // port A0h is set during the vertical retrace.
            EXPECT_TRUE(t[i - 1].value & 0x20) << "character " << k << " started outside the retrace";
            ASSERT_EQ(t[i].port, 0xA1);
            EXPECT_EQ(t[i].value, 0);
            ASSERT_EQ(t[i + 1].port, 0xA3);
            EXPECT_EQ(t[i + 1].value, k);
            i += 2;
            // Sixteen pairs of a line number written to A5h and a pattern byte read from A9h;
            // stepping by two leaves `i` at the next character's first status read, or at the
            // closing 68h.
            for (int r = 0; r < 16; ++r, i += 2) {
                ASSERT_EQ(t[i].port, 0xA5);
                EXPECT_EQ(t[i].value, r);
                ASSERT_EQ(t[i + 1].port, 0xA9);
                EXPECT_FALSE(t[i + 1].write);
            }
            ++k;
        }
        // Without this count, a trace that ended early would pass, since the loop checks just the
        // characters it finds.
        EXPECT_EQ(k, 256);
        GraphPurge();
    });
}

// --- text screen -------------------------------------------------------------

uint16_t code_at(uint16_t cell) { return cpu::peekw(0xA000, uint16_t(cell * 2)); }
// Codes and attributes are words in two segments with the same layout, so a cell's offset is twice
// its number in both.
uint16_t attr_at(uint16_t cell) { return cpu::peekw(0xA200, uint16_t(cell * 2)); }

struct ClearCase {
    int16_t page;
    // Counted in cells over both pages together, 2048 to a page, so the second page begins at cell
    // 2048.
    uint16_t first, cells;
};

// Page 0 means both pages and 2 the second one; 1 and the out-of-range numbers 3 and -1 clear the
// first.
const ClearCase clear_cases[] = {
    {0, 0, 4096}, {1, 0, 2048}, {2, 2048, 2048}, {3, 0, 2048}, {-1, 0, 2048},
};

struct ClearText : RvlibTest, ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearText, BlanksThePagesItNames) {
    const ClearCase &c = GetParam();
    start();
    run([&] {
        // A filler that differs from the blank in code and attribute, so the check below can tell
        // a cleared cell from an untouched one on either side of the range.
        for (uint16_t i = 0; i < 4096; ++i) {
            cpu::pokew(0xA000, uint16_t(i * 2), 'X');
            cpu::pokew(0xA200, uint16_t(i * 2), 0x0021);
        }
        ClearTextVram(c.page);
        for (uint16_t i = 0; i < 4096; ++i) {
            bool inside = i >= c.first && i < c.first + c.cells;
            ASSERT_EQ(code_at(i), inside ? 0x0020 : 'X') << "cell " << i;
            ASSERT_EQ(attr_at(i), inside ? 0x04E1 : 0x0021) << "cell " << i;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Pages, ClearText, ::testing::ValuesIn(clear_cases));

struct PutCase {
    const char *name;
    int16_t page, x, y;
    const char *text;                     // UTF-8, written as Shift-JIS
    // A row is 80 cells, so column 3 of row 2 is cell 2 x 80 + 3 = 163; the second page adds 2048.
    uint16_t first_cell;                  // where the cells land
    // A full-width character takes two cells. The second JIS byte goes in the high half and the
    // first less 20h in the low half, with 80h added for the right cell: 2528h becomes 2805h and
    // 2885h.
    std::vector<uint16_t> cells;
};

// Pages are numbered differently here than for ClearTextVram: 0 is the first page, and both 1 and
// 2 write to the second.
const PutCase put_cases[] = {
    {"ascii_page1", 0, 3, 2, "AB", 2 * 80 + 3, {0x0041, 0x0042}},
    {"ascii_page2_by_1", 1, 0, 0, "z", 2048, {0x007A}},
    {"ascii_page2_by_2", 2, 79, 24, "q", 2048 + 24 * 80 + 79, {0x0071}},
    // Ａ is JIS 2341h: left cell 4103h, right cell 4183h; エ is 2528h.
    {"fullwidth", 0, 0, 0, "Ａ", 0, {0x4103, 0x4183}},
    {"mixed", 0, 10, 5, "aエb", 5 * 80 + 10, {0x0061, 0x2805, 0x2885, 0x0062}},
    {"wraps_to_next_row", 0, 78, 0, "ＡＢ", 78, {0x4103, 0x4183, 0x4203, 0x4283}},
    {"halfwidth_kana", 0, 0, 1, "ｱ", 80, {0x00B1}},
};

struct PutString : RvlibTest, ::testing::WithParamInterface<PutCase> {};

TEST_P(PutString, CellsAndNoAttributes) {
    const PutCase &c = GetParam();
    std::string sjis = systest::utf8_to_sjis(c.text);
    start();
    run([&] {
        // Clearing comes first: it gives the guard cell a known blank, and done later it would
        // wipe out the attribute planted on the next line.
        ClearTextVram(0);
        cpu::pokew(0xA200, uint16_t(c.first_cell * 2), 0x0041);   // an attribute that must stay
        // The cell right after the expected text. Even for the text in the last column of row 24
        // on page 2 it is cell 4048, still inside text memory.
        uint16_t guard = uint16_t(c.first_cell + c.cells.size());
        PutStringText(c.page, c.x, c.y, sjis.c_str());
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(code_at(uint16_t(c.first_cell + i)), c.cells[i]) << "cell " << i;
        }
        EXPECT_EQ(code_at(guard), 0x0020) << "written past the text";
        EXPECT_EQ(attr_at(c.first_cell), 0x0041);
    });
}

INSTANTIATE_TEST_SUITE_P(Texts, PutString, ::testing::ValuesIn(put_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(GraphInitTest, LoneLeadByteBeforeTheTerminatorWritesNothing) {
    start();
    run([&] {
        ClearTextVram(0);
        // fault fixed: "a", then a lead byte with the terminator as its pair,
        // then bytes past the terminator that must not be read.
        const char text[] = {'a', char(0x82), '\0', 'Z', 'Z', '\0'};
        PutStringText(0, 0, 0, text);
        EXPECT_EQ(code_at(0), 'a');
        // The lead byte has no second byte to pair with, so it puts nothing in its cell, and a Z
        // here or in the next cell would mean reading went on past the terminator.
        EXPECT_EQ(code_at(1), 0x0020);
        EXPECT_EQ(code_at(2), 0x0020);
    });
}

// --- the critical-error dialogue --------------------------------------------------

struct CritCase {
    const char *name;
    // The first line of the message shows AH, AL and the low byte of DI in hexadecimal. AL also
    // picks the drive letter, 0 for A, and access_disk the letter of the disk asked for when the
    // drive is not ready.
    uint8_t ah, al, di, access_disk;
    const char *row10, *row11, *row12;
};

// The DI code chooses the message: 0 is write protection, 2 a drive that is not ready, and the
// other codes tried here share a general one. The AH values vary without changing that choice.
const CritCase crit_cases[] = {
    {"write_protect", 0x39, 0, 0, 0, "エラーコード(39:00:0000)", "ドライブＡ：のディスクがライトプロテクトされています。",
     "シールをはがす、もしくはノッチを開けてキーを押してください。"},
    {"not_ready", 0x1A, 1, 2, 2, "エラーコード(1A:01:0002)", "ドライブＢ：の準備が出来ていません。",
     "ディスクＣ：をドライブＢ：にいれてなにかキーを押してください。"},
    {"not_ready_drive_d_disk_a", 0x00, 3, 2, 0, "エラーコード(00:03:0002)", "ドライブＤ：の準備が出来ていません。",
     "ディスクＡ：をドライブＤ：にいれてなにかキーを押してください。"},
    {"code_1", 0x80, 0, 1, 0, "エラーコード(80:00:0001)", "ドライブＡ：でなにかエラーが起こりました。", "確認してキーを押してください。"},
    {"code_3", 0x00, 0, 3, 0, "エラーコード(00:00:0003)", "ドライブＡ：でなにかエラーが起こりました。", "確認してキーを押してください。"},
    {"code_0c", 0x00, 2, 0x0C, 0, "エラーコード(00:02:000C)", "ドライブＣ：でなにかエラーが起こりました。", "確認してキーを押してください。"},
};

struct CriticalError : RvlibTest, ::testing::WithParamInterface<CritCase> {};

// The line as the shown screen has it, leading blanks and all.
std::string screen_row(const std::string &screen, int row) {
    std::size_t at = 0;
    for (int i = 0; i < row && at != std::string::npos; ++i) {
        at = screen.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    // A screen with fewer rows than asked for gives an empty string, which fails the comparison
    // instead of reading out of range.
    if (at == std::string::npos) return {};
    // On a last row without a line end the search finds nothing and the length becomes huge;
    // substr cuts that at the end of the string.
    return screen.substr(at, screen.find('\n', at) - at);
}

TEST_P(CriticalError, MessageOnPage2ThenRetry) {
    const CritCase &c = GetParam();
    start();
    std::string seen;
    bool page2_shown = false, graphics_hidden = false;
    systest::Script script;
    // Runs while the handler is waiting with its message up. What the dialogue shows has to be
    // recorded here, because the handler puts the screen back before it returns; the key typed
    // last is what lets it go on.
    script.then("エラーコード", [&](vm::Session &s) {
        seen = s.screen_text();
        page2_shown = s.pc().text().display_start() == 2048;
        graphics_hidden = !s.pc().display().graphics_shown();
        s.type("x");
    });
    // The handler's last look for keys asks once more: nothing more to give,
    // but the run goes on.
    script.then("", nullptr);
    // Declared outside the run so that the registers the handler leaves can be checked after the
    // program has ended.
    cpu::regs frame{};
    run(
        [&] {
            ClearTextVram(1);
            cpu::pokew(0xA000, 0, 'P');   // page 1's text must come back untouched
            sAccessDisk = c.access_disk;
            // A key pressed before the error must not dismiss it: let it
            // reach the BIOS key buffer first.
            session->type("k");
            while (cpu::peekb(0, 0x0528) == 0) cpu::wait();
            frame.ax = uint16_t((c.ah << 8) | c.al);
            frame.di = uint16_t(0x0100 | c.di);   // only the low byte is the code
            frame.bx = 0x1234;
            // Called directly with made-up registers, so the test needs no failing disk and can
            // give any code. It gets the frame by reference and leaves its answer there.
            Int24hHandler(frame);
            EXPECT_EQ(cpu::peekw(0xA000, 0), 'P');
        },
        &script);
    EXPECT_GE(script.steps_done(), 1u) << "the message was dismissed without a new key; stuck on " << script.stuck_on();
    EXPECT_TRUE(page2_shown);
    EXPECT_TRUE(graphics_hidden);
    EXPECT_EQ(screen_row(seen, 10), std::string(10, ' ') + c.row10);
    EXPECT_EQ(screen_row(seen, 11), std::string(10, ' ') + c.row11);
    EXPECT_EQ(screen_row(seen, 12), std::string(10, ' ') + c.row12);
    // 1 in AL tells DOS to retry the operation. BX, set to a recognisable value before the call,
    // has to come back unchanged.
    EXPECT_EQ(frame.ax, 0x0001);
    EXPECT_EQ(frame.bx, 0x1234);
    EXPECT_EQ(pc().text().display_start(), 0);
    EXPECT_TRUE(pc().display().graphics_shown());
    // Cells 2048 to 4095 are the whole of page 2, so this shows that the dialogue's page is left
    // with a uniform attribute.
    for (int cell = 2048; cell < 4096; ++cell) ASSERT_EQ(pc().text().attr(cell), 0xE1) << cell;
}

INSTANTIATE_TEST_SUITE_P(Codes, CriticalError, ::testing::ValuesIn(crit_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- the vertical-sync tick ------------------------------------------------------

std::vector<uint64_t> g_calls_a, g_calls_b;
// Hooks take no arguments, so they reach the machine through this pointer, which VsyncTest sets
// before a test body runs.
vm::Pc98 *g_pc = nullptr;
void hook_a() { g_calls_a.push_back(g_pc->frames()); }
void hook_b() { g_calls_b.push_back(g_pc->frames()); }
void hook_c() {}
void hook_d() {}

struct VsyncTest : RvlibTest {
    // Starts the session itself, so the tests built on it go straight to run. The call lists are
    // global and would otherwise still hold the previous test's frames.
    void SetUp() override {
        start();
        g_pc = &pc();
        g_calls_a.clear();
        g_calls_b.clear();
    }
};

struct PeriodCase {
    int16_t period;
    uint32_t frames;
    std::vector<uint64_t> calls_at;   // frames after the registration
};

// A period of 3 over 10 frames calls at 3, 6 and 9. With 0 the countdown is lowered before it is
// tested, so it goes to FFFFh first and reaches 0 on the 65536th frame; the row one frame shorter
// sees no call.
const PeriodCase period_cases[] = {
    {1, 4, {1, 2, 3, 4}},
    {3, 10, {3, 6, 9}},
    {3, 2, {}},
    {0, 65535, {}},          // the 16-bit countdown wraps from 0
    {0, 65536, {65536}},
};

struct HookPeriod : VsyncTest, ::testing::WithParamInterface<PeriodCase> {};

TEST_P(HookPeriod, FirstCallAfterOnePeriod) {
    const PeriodCase &c = GetParam();
    run([&] {
        GraphInit(0);
        uint64_t f0 = pc().frames();
        ASSERT_EQ(SetUserFunc(hook_a, c.period), 1);
        for (uint32_t left = c.frames; left > 0;) {
            // CompulsoryWait counts modulo 256, so a long wait is cut into pieces of at most 255.
            // 65536 frames become 257 waits of 255 and one of 1.
            uint32_t n = left > 255 ? 255 : left;
            CompulsoryWait(int16_t(n));
            left -= n;
        }
        ResetUserFunc(hook_a);
        GraphPurge();
        std::vector<uint64_t> rel;
        for (uint64_t f : g_calls_a) rel.push_back(f - f0);
        EXPECT_EQ(rel, c.calls_at);
    });
}

INSTANTIATE_TEST_SUITE_P(Periods, HookPeriod, ::testing::ValuesIn(period_cases));

TEST_F(VsyncTest, ThreeSlotsLowestFreeFirstAndDuplicatesRunTwice) {
    run([&] {
        GraphInit(0);
        EXPECT_EQ(SetUserFunc(hook_a, 1), 1);
        EXPECT_EQ(SetUserFunc(hook_b, 1), 1);
        EXPECT_EQ(SetUserFunc(hook_c, 1), 1);
        EXPECT_EQ(SetUserFunc(hook_d, 1), 0) << "a fourth hook has no slot";
        EXPECT_EQ(ResetUserFunc(hook_d), 0) << "not registered";
        EXPECT_EQ(ResetUserFunc(hook_b), 1);
        EXPECT_EQ(ResetUserFunc(hook_b), 0);
        // The freed slot takes hook_a a second time: it runs twice a frame.
        EXPECT_EQ(SetUserFunc(hook_a, 1), 1);
        CompulsoryWait(2);
        // Two copies of hook_a over two frames make four calls.
        EXPECT_EQ(g_calls_a.size(), 4u);
        EXPECT_TRUE(g_calls_b.empty());
        // One reset removes the copy in the lower slot; the other keeps running.
        EXPECT_EQ(ResetUserFunc(hook_a), 1);
        g_calls_a.clear();
        CompulsoryWait(2);
        EXPECT_EQ(g_calls_a.size(), 2u);
        ResetUserFunc(hook_a);
        ResetUserFunc(hook_c);
        GraphPurge();
    });
}

int g_slow_depth = 0, g_slow_max_depth = 0, g_slow_calls = 0;
void slow_hook() {
    ++g_slow_calls;
    // The depth is raised before the maximum is taken, so a second entry while the first still
    // runs would record 2.
    g_slow_max_depth = std::max(g_slow_max_depth, ++g_slow_depth);
    // Longer than a frame: two more vertical syncs arrive while it runs.
    uint64_t until = g_pc->frames() + 2;
    while (g_pc->frames() < until) cpu::wait();
    --g_slow_depth;
}

TEST_F(VsyncTest, ASlowHookIsNotReenteredAndFramesStillCount) {
    g_slow_depth = g_slow_max_depth = g_slow_calls = 0;
    run([&] {
        GraphInit(0);
        ASSERT_EQ(SetUserFunc(slow_hook, 1), 1);
        ASSERT_EQ(SetUserFunc(hook_b, 1), 1);
        uint64_t f0 = pc().frames();
        CompulsoryWait(12);
        uint64_t passed = pc().frames() - f0;
        ResetUserFunc(slow_hook);
        ResetUserFunc(hook_b);
        GraphPurge();
        EXPECT_GE(passed, 12u);
        EXPECT_EQ(g_slow_max_depth, 1);
        // Frames that arrive while the hooks run move no countdown.
        EXPECT_LT(g_calls_b.size(), passed / 2 + 2);
        // Both hooks have period 1 and so run in the same ticks; a tick skipped while slow_hook
        // runs is skipped for hook_b as well.
        EXPECT_EQ(std::size_t(g_slow_calls), g_calls_b.size());
    });
}

// A previous INT 0Ah handler that leaves a mark in the trace, then chains on.
cpu::far_ptr g_bios_vsync;
int g_prev_calls = 0;
constexpr uint16_t mark_port = 0x01FE;   // nothing answers it
void marking_vsync(cpu::regs &r) {
    ++g_prev_calls;
    // The write puts this handler's place into the port trace, between the two writes to 64h that
    // the test expects around it.
    io::outp(mark_port, 0);
    cpu::call_int(g_bios_vsync, r);
}

TEST_F(VsyncTest, HandlerRearmsChainsThenRearmsAgain) {
    run([&] {
        g_prev_calls = 0;
        g_bios_vsync = cpu::get_vect(0x0A);
        // Installed before GraphInit, so that GraphInit saves it as the previous vector and chains
        // to it.
        cpu::set_vect(0x0A, cpu::code_address(marking_vsync));
        GraphInit(0);
        machine().clear_trace();
        machine().set_trace(true);
        CompulsoryWait(3);
        machine().set_trace(false);
        GraphPurge();
        // After GraphPurge, which puts back the vector GraphInit found, namely marking_vsync; in
        // the other order that one would stay installed.
        cpu::set_vect(0x0A, g_bios_vsync);
        EXPECT_EQ(g_prev_calls, 3);
        auto t = accesses({0x02, 0x64, mark_port});
        // The wait's own accesses come first: it reads and writes the mask and arms the sync.
        // Three frames then add three accesses each, twelve in all.
        std::vector<Access> want = {{0x02, false, -1}, {0x02, true, -1}, {0x64, true, -1}};
        for (int i = 0; i < 3; ++i) {
            want.push_back({0x64, true, -1});
            want.push_back({mark_port, true, 0});
            want.push_back({0x64, true, -1});
        }
        expect_accesses(t, want);
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t[1].value & 0x04, 0) << "the wait unmasks IR2";
    });
}

struct WaitCase {
    int16_t frames;
    uint64_t passed;
};

// The low byte of the count decides: 256 is 0100h and does not wait, 257 is 0101h and waits one
// frame, and -255 is FF01h and also waits one.
const WaitCase wait_cases[] = {{0, 0}, {1, 1}, {2, 2}, {255, 255}, {256, 0}, {257, 1}, {-255, 1}};

struct Waits : VsyncTest, ::testing::WithParamInterface<WaitCase> {};

TEST_P(Waits, CompulsoryWaitCountsFramesModulo256) {
    const WaitCase &c = GetParam();
    run([&] {
        GraphInit(0);
        // Even with IR2 masked the wait opens it first.
        io::outp(0x02, uint8_t(io::inp(0x02) | 0x04));
        uint64_t f0 = pc().frames();
        CompulsoryWait(c.frames);
        EXPECT_EQ(pc().frames() - f0, c.passed);
        f0 = pc().frames();
        AnyWait(c.frames);
        EXPECT_EQ(pc().frames() - f0, c.passed) << "no mouse driver: AnyWait waits alike";
        GraphPurge();
    });
}

INSTANTIATE_TEST_SUITE_P(Counts, Waits, ::testing::ValuesIn(wait_cases));

struct SkipCase {
    const char *name;
    int held_key;      // key code held down, -1 none
    uint8_t buttons;   // mouse buttons held (vm::mouse_button_*)
    // 0 when the held input makes AnyWait return at once, 4 when it waits its full count.
    uint64_t passed;
};

const SkipCase skip_cases[] = {
    {"nothing_held", -1, 0, 4},
    {"shift", vm::scan_shift, 0, 0},
    {"caps_lock", vm::scan_caps, 0, 0},   // quirk: a locked CAPS skips every wait
    {"kana_does_not_skip", vm::scan_kana, 0, 4},
    {"ctrl_does_not_skip", vm::scan_ctrl, 0, 4},
    {"right_button", -1, vm::mouse_button_right, 0},
    {"left_button_does_not_skip", -1, vm::mouse_button_left, 4},
};

struct AnyWaitSkip : VsyncTest, ::testing::WithParamInterface<SkipCase> {};

// The driver's tick reads the keys and buttons; AnyWait asks it once.
TEST_P(AnyWaitSkip, InputsLookedAtOnceAtTheCall) {
    const SkipCase &c = GetParam();
    run([&] {
        GraphInit(0);
        // The mouse driver is needed here: without it AnyWait waits like CompulsoryWait, as the
        // Waits test shows, and no held input would count.
        MouseInit(0);
        if (c.held_key >= 0) pc().keyboard().press(uint8_t(c.held_key));
        pc().mouse()->set_buttons(c.buttons);
        CompulsoryWait(4);   // the key reaches the BIOS, and ticks see it
        uint64_t f0 = pc().frames();
        AnyWait(4);
        EXPECT_EQ(pc().frames() - f0, c.passed);
        f0 = pc().frames();
        // The key or button is still held at this point, so the full four frames show that
        // CompulsoryWait pays it no heed.
        CompulsoryWait(4);
        EXPECT_EQ(pc().frames() - f0, 4u) << "CompulsoryWait never skips";
        pc().mouse()->set_buttons(0);
        MousePurge();
        GraphPurge();
    });
}

INSTANTIATE_TEST_SUITE_P(Inputs, AnyWaitSkip, ::testing::ValuesIn(skip_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
