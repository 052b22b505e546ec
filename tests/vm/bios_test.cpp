// The BIOS: the keyboard through INT 09h into the key buffer and key groups,
// INT 18h, the default handlers and the work area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/io.h"
#include "vm/bios.h"
#include "vm/devices/dipsw.h"
#include "vm/devices/display.h"
#include "vm/devices/keyboard.h"
#include "vm/frontend/keynames.h"
#include "vm/pc98.h"
#include "vm/devices/pic.h"
#include "vm/devices/text_vram.h"
#include "vm/devices/vsync.h"

namespace {

using namespace vm;

// Exercises an emulated PC-98's BIOS from the outside. Tests queue keys on the keyboard device,
// let machine time pass so that interrupts carry them into the key buffer, then call INT 18h and
// compare registers, work-area bytes and device state. Queuing alone changes nothing in the BIOS,
// so a test that types either settles or makes a waiting call before it looks. The fixture's
// helpers share one machine, while this counter is global because an interrupt handler is a plain
// function with no test object to reach. The work-area tests at the end start from configurations
// instead of the fixture.
int g_stops = 0;
// Serves as a program's STOP handler; the vector test uses it just as an address that differs from
// the BIOS's.
void counting_stop(cpu::regs &) { ++g_stops; }

// GoogleTest builds the fixture anew for each test, so a test starts with its own machine; g_stops
// outlives it and is cleared in SetUp.
struct BiosTest : ::testing::Test {
    Pc98 pc;
    // Must stay below pc: members are initialised in declaration order, and this reference comes
    // from pc.
    Machine &m = pc.machine();
    void SetUp() override {
        g_stops = 0;
        m.set_program_code_segment(0x1000);
    }
    // AX carries the function in AH and its argument in AL, so 0x040E is function 04h for group
    // 0Eh.
    cpu::regs int18(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
        cpu::regs in{};
        in.ax = ax;
        in.cx = cx;
        in.dx = dx;
        cpu::regs out{};
        bios::int18(in, out);
        return out;
    }
    // Queues the keys and returns at once. Plain text types characters, <+SHIFT> holds a key down
    // and <-SHIFT> lets it go.
    void type(std::string_view keys) {
        for (const auto &a : keynames::parse(keys)) pc.keyboard().push(a);
    }
    // Lets the keyboard hand over what it has, with interrupts on.
    void settle(int frames = 60) {
        // The keyboard reaches the buffer by interrupt, so time passing with interrupts off would
        // deliver nothing. They are not switched off again here.
        cpu::enable();
        m.advance(Time(frames) * vsync_frame_ns);
    }
    uint8_t work(uint16_t off) { return cpu::peekb(0, off); }
};

TEST_F(BiosTest, TypedKeysArriveInOrderAndNoneIsDropped) {
    const std::string text = "abcdefghijklmnopqrstuvwxyz0123";  // more than the 16-entry buffer
    type(text);
    // Keys come at a typist's pace, so filling all 16 entries takes more frames than the default.
    settle(200);
    EXPECT_EQ(pc.bios().key_count(), bios_key_buffer_entries);
    EXPECT_EQ(pc.keyboard().queued(), text.size() - bios_key_buffer_entries) << "the rest waits";
    std::string got;
    // Each read frees one entry. The first 16 characters are already in the buffer; the other 14
    // have to come from the keyboard's queue while these calls run.
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint16_t ax = int18(0x0000).ax;
        EXPECT_EQ(ax >> 8, keynames::scan_for_char(uint8_t(text[i]))) << i;
        got += char(ax & 0xFF);
    }
    EXPECT_EQ(got, text);
}

TEST_F(BiosTest, KeysArriveAtATypistsPace) {
    type("abc");
    cpu::enable();
    std::vector<Time> arrived;
    while (arrived.size() < 3) {
        cpu::wait();
        // Nothing takes keys out here, so the count only grows, and each rise gives one arrival
        // time.
        if (pc.bios().key_count() > int(arrived.size())) arrived.push_back(m.now());
    }
    EXPECT_LT(arrived[0], Keyboard::key_interval) << "the first key comes at once";
    EXPECT_GE(arrived[1] - arrived[0], Keyboard::key_interval);
    EXPECT_GE(arrived[2] - arrived[1], Keyboard::key_interval);
}

TEST_F(BiosTest, EntriesCarryScanCodeAndCharacter) {
    // AH is the scan code and AL the character: RETURN gives 1Ch and 0Dh. Keys without a character
    // leave AL at 0, as F1 does with 6200h, and the byte written as \x82 comes with scan code 0.
    struct Case {
        const char *keys;
        uint16_t ax;
    } cases[] = {{"<RETURN>", 0x1C0D}, {"<ESC>", 0x001B}, {"<SPACE>", 0x3420}, {"<F1>", 0x6200},
                 {"<UP>", 0x3A00},     {"<TAB>", 0x0F09}, {"<HOME>", 0x3E00},  {"<CTRL+C>", 0x2B03},
                 {"A", 0x1D41},        {"\\x82", 0x0082}};
    for (const auto &c : cases) {
        type(c.keys);
        // The waiting read lets the key arrive and also removes it, so the next case starts with
        // an empty buffer.
        EXPECT_EQ(int18(0x0000).ax, c.ax) << c.keys;
    }
}

TEST_F(BiosTest, PeekAndTakeWithoutWaiting) {
    cpu::regs r = int18(0x0100);
    EXPECT_EQ(r.bh(), 0);
    r = int18(0x0500);
    EXPECT_EQ(r.bh(), 0);
    type("x");
    settle();
    // Function 01h looks at the entry and leaves it, 05h takes it. Both answer in BH whether there
    // was one, so the same 2A78h is seen twice and then BH falls to 0.
    r = int18(0x0100);
    EXPECT_EQ(r.bh(), 1);
    EXPECT_EQ(r.ax, 0x2A78);
    r = int18(0x0500);
    EXPECT_EQ(r.bh(), 1);
    EXPECT_EQ(r.ax, 0x2A78);
    EXPECT_EQ(int18(0x0500).bh(), 0) << "taken";
}

TEST_F(BiosTest, HeldKeysSetTheirGroupBits) {
    // The group is the scan code divided by 8 and the bit its remainder: X is 2Ah, so group 5 and
    // bit 2 (04h); SPACE is 34h, so group 6 and bit 4 (10h).
    struct Case {
        uint8_t scan;
        uint8_t group;
        uint8_t bit;
    } cases[] = {{scan_shift, 14, 0x01}, {scan_caps, 14, 0x02}, {scan_kana, 14, 0x04}, {scan_grph, 14, 0x08},
                 {scan_ctrl, 14, 0x10},  {scan_space, 6, 0x10}, {scan_x, 5, 0x04},     {scan_esc, 0, 0x01},
                 {scan_pad_0, 9, 0x40},  {scan_f10, 13, 0x08}};
    for (const auto &c : cases) {
        pc.keyboard().press(c.scan);
        settle(2);
        EXPECT_EQ(int18(uint16_t(0x0400 | c.group)).ah(), c.bit) << std::hex << int(c.scan);
        EXPECT_EQ(work(uint16_t(off_bios_key_groups + c.group)), c.bit);
        // Group 14 doubles as the shift state, which function 02h returns in AL rather than AH.
        if (c.group == shift_group) {
            EXPECT_EQ(int18(0x0200).al(), c.bit) << "shift state";
        }
        pc.keyboard().release(c.scan);
        settle(2);
        EXPECT_EQ(int18(uint16_t(0x0400 | c.group)).ah(), 0) << std::hex << int(c.scan);
    }
    EXPECT_EQ(pc.bios().key_count(), 0) << "held keys put nothing in the buffer";
}

TEST_F(BiosTest, TwoHeldKeysInOneGroup) {
    type("<+SHIFT><+CTRL>");
    settle(4);
    // SHIFT (01h) and CTRL (10h) share the group byte, so both held give 11h.
    EXPECT_EQ(int18(0x040E).ah(), 0x11);
    EXPECT_EQ(int18(0x041E).ah(), 0x11) << "the group number is taken modulo 16";
    type("<-SHIFT>");
    settle(2);
    EXPECT_EQ(int18(0x0200).al(), 0x10);
}

TEST_F(BiosTest, StopRaisesInt06AndEntersNothing) {
    // STOP goes to this vector instead of the buffer, so of the three keys typed only a and b are
    // counted.
    cpu::set_vect(vector_stop, cpu::code_address(counting_stop));
    type("a<STOP>b");
    settle();
    EXPECT_EQ(g_stops, 1);
    EXPECT_EQ(pc.bios().key_count(), 2);
    // A bit left in service would hold back further interrupts of the same or lower priority, so
    // the keyboard interrupt must have been ended even though STOP ran a handler.
    EXPECT_EQ(pc.pic().isr(), 0);
}

TEST_F(BiosTest, StopWithTheBiosHandlerReturnsQuietly) {
    type("<STOP>");
    settle();
    EXPECT_EQ(pc.bios().key_count(), 0);
    EXPECT_EQ(pc.keyboard().queued(), 0u);
}

TEST_F(BiosTest, WaitingWithNothingToComeEndsAsWaitingForInput) {
    // No key is queued and no front end is attached, so the wait could never end; the machine
    // throws instead of spinning.
    try {
        (void)int18(0x0000);
        FAIL();
    } catch (const MachineStop &s) {
        EXPECT_EQ(s.kind, StopKind::waiting_for_input);
    }
}

TEST_F(BiosTest, WaitingAsksTheFrontEnd) {
    int asked = 0;
    // The first call returns true without typing, so the BIOS has to go on waiting and ask again;
    // the second supplies Y, seen as 1579h.
    pc.keyboard().set_input_wanted([&] {
        ++asked;
        if (asked == 1) return true;  // lets time pass, types nothing
        pc.keyboard().type(scan_y, 'y');
        return true;
    });
    EXPECT_EQ(int18(0x0000).ax, 0x1579);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(cpu::interrupts_enabled()) << "the caller's flag comes back";
}

TEST_F(BiosTest, WaitingWithTheKeyboardMaskedIsARuleBreak) {
    // With every line of the master masked, the queued key can never arrive. That must be told
    // apart from having no input, hence a different stop kind.
    io::outp(port_pic_master_mask, 0xFF);
    type("a");
    try {
        (void)int18(0x0000);
        FAIL();
    } catch (const MachineStop &s) {
        EXPECT_EQ(s.kind, StopKind::rule);
    }
}

TEST_F(BiosTest, TextDisplayStartShowsTheSecondPage) {
    // Different letters at the start of the two pages make the top left cell tell which page is on
    // show.
    cpu::pokew(seg_text_code, 0x1000, 'E');
    cpu::pokeb(seg_text_attr, 0x1000, 0xE1);
    cpu::pokew(seg_text_code, 0, 'N');
    cpu::pokeb(seg_text_attr, 0, 0xE1);
    (void)int18(0x0E00, 0, 0x1000);
    // DX is a byte offset, while the device and the work area count words: 1000h / 2 = 2048 =
    // 0800h.
    EXPECT_EQ(pc.text().display_start(), 2048);
    EXPECT_EQ(cpu::peekw(0, off_bios_text_start), 0x0800);
    EXPECT_EQ(pc.text().screen_rows_utf8()[0], "E");
    (void)int18(0x0E00, 0, 0);
    EXPECT_EQ(pc.text().screen_rows_utf8()[0], "N");
}

TEST_F(BiosTest, GraphicsOnOffAndModeKeepTheWorkAreaBit) {
    // The steps build on each other: 42h sets the mode but keeps the visibility that the last 40h
    // or 41h left, so the same function is expected hidden once and shown once.
    struct Step {
        uint16_t ax;
        uint16_t cx;
        bool shown;
    } steps[] = {
        {0x4000, 0, true}, {0x4100, 0, false}, {0x4200, 0xC000, false},  // 41h then 42h stays hidden
        {0x4000, 0, true}, {0x4200, 0xD000, true},
    };
    for (const auto &s : steps) {
        (void)int18(s.ax, s.cx);
        EXPECT_EQ(pc.display().graphics_shown(), s.shown) << std::hex << s.ax;
        EXPECT_EQ((work(off_bios_crt_flags) & bios_crt_graphics_shown) != 0, s.shown) << std::hex << s.ax;
    }
    EXPECT_EQ(pc.display().graphics_mode(), 0xD0);
    EXPECT_EQ(pc.display().display_page(), 1) << "CH bit 4 selects the display page";
    // Bit 7 is masked out of the comparison; the other bits must still be as configured after all
    // the switching.
    EXPECT_EQ(work(off_bios_crt_flags) & 0x7F, pc.config().bios_054c & 0x7F) << "the feature bits stay";
}

TEST_F(BiosTest, CursorAndTextDisplayFunctions) {
    (void)int18(0x1200);
    EXPECT_FALSE(pc.text().cursor_visible());
    (void)int18(0x1100);
    EXPECT_TRUE(pc.text().cursor_visible());
    (void)int18(0x1300, 0, 2 * 81);
    // DX is again in bytes: 162 is cell 81, the second column of the second 80-column row.
    EXPECT_EQ(pc.text().cursor(), 81);
    (void)int18(0x0D00);
    EXPECT_FALSE(pc.text().shown());
    (void)int18(0x0C00);
    EXPECT_TRUE(pc.text().shown());
    (void)int18(0x0A05);
    EXPECT_EQ(int18(0x0B00).al(), 0x05);
}

// A vector saved, replaced and put back is exactly the BIOS's again, and
// the BIOS's routines live at their own far addresses.
TEST_F(BiosTest, VectorsAreSavedAndRestoredExactly) {
    const uint8_t vectors[] = {vector_stop, vector_keyboard, vector_vsync, vector_mouse, vector_bios_crt};
    for (uint8_t v : vectors) {
        cpu::far_ptr old = cpu::get_vect(v);
        EXPECT_EQ(old.seg, seg_bios_code) << int(v);
        EXPECT_EQ(old, pc.bios().default_vector(v));
        cpu::set_vect(v, cpu::code_address(counting_stop));
        EXPECT_NE(cpu::get_vect(v), old);
        cpu::set_vect(v, old);
        EXPECT_EQ(cpu::get_vect(v), old);
        // Each vector needs an address of its own, or a comparison of saved vectors could not tell
        // the routines apart.
        for (uint8_t w : vectors) {
            if (w != v) {
                EXPECT_NE(cpu::get_vect(w), old) << int(v) << " and " << int(w) << " share a routine";
            }
        }
    }
}

// The slave routine in the order the master's special fully nested mode
// needs: EOI to the slave, read its ISR, EOI to the master when it is 0.
TEST_F(BiosTest, MouseDefaultRoutineTalksToBothChipsInOrder) {
    io::outp(port_pic_master_mask, 0x7F);
    io::outp(port_pic_slave_mask, 0xDF);
    // Tracing starts after the mask writes, so the trace holds just the routine's own port
    // accesses.
    m.set_trace(true);
    pc.pic().raise(irq_mouse);
    // The line drops before interrupts are enabled, so the request has to stay latched for the
    // routine to run at all.
    pc.pic().lower(irq_mouse);
    cpu::enable();
    std::vector<std::pair<uint16_t, bool>> got;
    for (const auto &a : m.trace()) got.emplace_back(a.port, a.write);
    std::vector<std::pair<uint16_t, bool>> want = {
        {port_pic_slave_command, true}, {port_pic_slave_command, true},
        {port_pic_slave_command, false}, {port_pic_master_command, true}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(m.trace()[0].value, ocw2_non_specific_eoi);
    EXPECT_EQ(m.trace()[1].value, 0x0B);
    // The slave has nothing else in service, which is the condition for the final EOI to the
    // master.
    EXPECT_EQ(m.trace()[2].value, 0x00);
    EXPECT_EQ(pc.pic().isr(), 0);
}

// The three bytes are the values expected at 0501h, 054Ch and 054Dh; the other checks compare with
// fields of the configuration itself.
struct WorkAreaCase {
    const char *name;
    MachineConfig config;
    uint8_t b0501, b054c, b054d;
};

class WorkArea : public ::testing::TestWithParam<WorkAreaCase> {};

TEST_P(WorkArea, ValuesFollowTheConfiguration) {
    const auto &c = GetParam();
    Pc98 pc(c.config);
    EXPECT_EQ(cpu::peekb(0, off_bios_system), c.b0501);
    EXPECT_EQ(cpu::peekb(0, off_bios_crt_flags), c.b054c);
    EXPECT_EQ(cpu::peekb(0, off_bios_gdc_flags), c.b054d);
    EXPECT_EQ(cpu::peekb(0, off_bios_system_flags), c.config.bios_0500);
    for (int i = 0; i < bios_grcg_copy_bytes; ++i)
        EXPECT_EQ(cpu::peekb(0, uint16_t(off_bios_grcg_mode + i)), c.config.bios_0495[i]);
    EXPECT_EQ(io::inp(0x31), c.config.dip_31);
    EXPECT_EQ(pc.config().cpu_8086, (c.b0501 & bios_system_v30) != 0);
}

// Against the normal machine, no_16colour loses 04h at 054Ch (46h to 42h) and no_grcg loses 02h
// (46h to 44h). Both also lose 40h at 054Dh, which v30 keeps.
INSTANTIATE_TEST_SUITE_P(Machines, WorkArea,
                         ::testing::Values(WorkAreaCase{"normal", MachineConfig{}, 0x04, 0x46, 0x40},
                                           WorkAreaCase{"no_16colour", MachineConfig::no_16colour(), 0x04, 0x42, 0x00},
                                           WorkAreaCase{"no_grcg", MachineConfig::no_grcg(), 0x04, 0x44, 0x00},
                                           WorkAreaCase{"v30", MachineConfig::v30(), 0x44, 0x46, 0x40}),
                         [](const auto &info) { return std::string(info.param.name); });

// The GDC clock is described twice, by a clear bit in 054Dh and a set bit in the DIP switch byte;
// a change to one default must go with the other.
TEST(WorkAreaDefaults, DescribeA16ColourMachineWithGrcgAndEgcAt2_5MHz) {
    MachineConfig c;
    EXPECT_TRUE(c.bios_054c & bios_crt_16colour) << "16-colour board present";
    EXPECT_TRUE(c.bios_054c & bios_crt_grcg) << "GRCG present";
    EXPECT_TRUE(c.bios_054d & bios_gdc_egc) << "EGC present";
    EXPECT_FALSE(c.bios_054d & bios_gdc_clock_5mhz) << "GDC at 2.5 MHz";
    EXPECT_TRUE(c.dip_31 & dip_gdc_2_5mhz) << "the DIP switch agrees: 2.5 MHz";
    EXPECT_FALSE(c.bios_0501 & bios_system_v30);
}

}  // namespace
