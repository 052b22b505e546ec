// The bus-mouse interface: counts, nibbles and buttons through port A, the
// latch, the 8255's mode words and bit commands, and the timer interrupt.
// The OPN's joystick registers.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/io.h"
#include "vm/devices/mouse_if.h"
#include "vm/devices/opn.h"
#include "vm/pc98.h"
#include "vm/devices/pic.h"

namespace {

using namespace vm;

// Drives the bus mouse and the OPN through their ports as a program would, while motion, buttons
// and stick positions are fed in through the device objects. move() gathers counts, a rising HC
// bit latches them, and port A then shows four bits at a time as port C selects. The fixture gives
// each mouse test a fresh board; the tests for the OPN and for absent devices build their own.
struct MouseIfTest : ::testing::Test {
    Pc98 pc;
    MouseInterface &mi = *pc.mouse();

    // The nibble that port C bits 6-5 select.
    uint8_t nibble(uint8_t select) {
        // Keeps bit 7 (HC) and bit 4 (interrupt inhibit) as they are. Clearing HC here would end
        // the latch halfway through a reading.
        io::outp(port_mouse_c, uint8_t((io::inp(port_mouse_c) & 0x90) | select));
        return io::inp(port_mouse_a);
    }
    // Latches the counts and reads both, as a driver does.
    std::pair<int, int> latch_and_read() {
        // In a bit command, bits 3-1 name the bit of port C and bit 0 is its new value: 0Fh sets
        // bit 7, and 0Eh below clears it.
        io::outp(port_mouse_control, 0x0F);
        int x = int8_t(uint8_t((nibble(0x20) << 4) | (nibble(0x00) & 0x0F)));
        // For -3 the two reads give Fh and Dh, which join to FDh, and int8_t turns that into -3.
        // The button bits in the high half are masked off the low nibble and shifted out of the
        // other.
        int y = int8_t(uint8_t((nibble(0x60) << 4) | (nibble(0x40) & 0x0F)));
        io::outp(port_mouse_control, 0x0E);
        return {x, y};
    }
};

TEST_F(MouseIfTest, LatchedCountsReadAsNibblesAndLimitToASignedByte) {
    struct Case {
        int dx, dy;
        int want_x, want_y;
    } cases[] = {
        {0, 0, 0, 0}, {5, -3, 5, -3}, {127, -128, 127, -128}, {300, -300, 127, -128}, {-1, 1, -1, 1},
    };
    for (const auto &c : cases) {
        // What exceeds the limit is lost, not carried over: after 300 reads as 127, the next row
        // still reads exactly -1.
        mi.move(c.dx, c.dy);
        EXPECT_EQ(latch_and_read(), std::make_pair(c.want_x, c.want_y)) << c.dx << "," << c.dy;
    }
    mi.move(4, 4);
    EXPECT_EQ(latch_and_read(), std::make_pair(4, 4)) << "each latch starts the count again";
}

TEST_F(MouseIfTest, MotionAfterTheLatchWaitsForTheNextOne) {
    io::outp(port_mouse_control, 0x0F);
    mi.move(9, 9);
    EXPECT_EQ(nibble(0x00) & 0x0F, 0) << "HC is still 1: no new latch";
    io::outp(port_mouse_control, 0x0E);
    EXPECT_EQ(latch_and_read(), std::make_pair(9, 9));
}

TEST_F(MouseIfTest, ButtonsReadZeroWhilePressed) {
    // Left is bit 7, middle bit 6 and right bit 5, so E0h means none held. Left and right together
    // clear 80h and 20h, which leaves 40h.
    struct Case {
        uint8_t held;
        uint8_t want;  // bits 7-4 of port A
    } cases[] = {
        {0, 0xE0},
        {mouse_button_left, 0x60},
        {mouse_button_right, 0xC0},
        {mouse_button_middle, 0xA0},
        {mouse_button_left | mouse_button_right, 0x40},
    };
    for (const auto &c : cases) {
        mi.set_buttons(c.held);
        EXPECT_EQ(io::inp(port_mouse_a) & 0xF0, c.want) << int(c.held);
    }
}

TEST_F(MouseIfTest, ModeWordsClearPortCAndBitCommandsSetOneBit) {
    io::outp(port_mouse_control, 0x09);
    io::outp(port_mouse_control, 0x0F);
    EXPECT_EQ(io::inp(port_mouse_c) & 0xF0, 0x90);
    EXPECT_FALSE(mi.interrupt_enabled());
    // With bit 7 set, the control byte is a mode word and not a bit command.
    io::outp(port_mouse_control, 0x92);
    EXPECT_EQ(io::inp(port_mouse_c), 0x00) << "the mode word clears the outputs: interrupt on";
    EXPECT_TRUE(mi.interrupt_enabled());
    io::outpw(port_mouse_control, 0x0009);  // the high byte goes to 7FE0h
    EXPECT_FALSE(mi.interrupt_enabled());
    io::outp(port_mouse_control, 0x08);
    EXPECT_TRUE(mi.interrupt_enabled());
    EXPECT_EQ(io::inp(port_mouse_b), mouse_b_value);
}

int g_ticks = 0;
void count_tick(cpu::regs &) {
    ++g_ticks;
    // IRQ 13 comes through the slave, so both chips have a level in service and each needs its own
    // EOI.
    io::outp(port_pic_slave_command, 0x20);
    io::outp(port_pic_master_command, 0x20);
}

TEST_F(MouseIfTest, TheTimerRaisesIrq13AtTheRateBfdbhSelects) {
    cpu::set_vect(0x15, cpu::code_address(count_tick));
    // IRQ 13 is input 5 of the slave, hence mask bit 20h and vector 10h + 5 = 15h.
    io::outp(port_pic_slave_mask, uint8_t(io::inp(port_pic_slave_mask) & ~0x20));
    struct Case {
        // Each step halves the rate: 2 gives 120 / 4 = 30, and the FFh in that row's high byte
        // makes no difference.
        uint16_t word;     // written to BFDBh as a word
        bool inhibit;
        int per_second;
    } cases[] = {{0x0000, false, 120}, {0x0001, false, 60}, {0xFF02, false, 30}, {0x0003, false, 15},
                 {0x0000, true, 0}};
    for (const auto &c : cases) {
        io::outpw(port_mouse_timer, c.word);
        io::outp(port_mouse_control, c.inhibit ? 0x09 : 0x08);
        cpu::enable();
        // One period at the old rate lets the new one take over.
        pc.machine().advance(ns_per_s / 8);
        // Counting starts after 125 ms, longer than the slowest period of about 67 ms.
        g_ticks = 0;
        pc.machine().advance(ns_per_s);
        cpu::disable();
        // The second need not begin on a tick, so one more or less is accepted.
        EXPECT_NEAR(g_ticks, c.per_second, 1) << c.word;
    }
}

TEST(MouseIfAbsent, NoInterfaceReadsFF) {
    MachineConfig cfg;
    cfg.bus_mouse = false;
    Pc98 pc(cfg);
    EXPECT_EQ(pc.mouse(), nullptr);
    EXPECT_EQ(io::inp(port_mouse_a), 0xFF);
}

// ---- the OPN ----------------------------------------------------------------

uint8_t opn_read(uint8_t reg) {
    // The address write selects the register that the data port then shows.
    io::outp(port_opn_address, reg);
    return io::inp(port_opn_data);
}
void opn_write(uint8_t reg, uint8_t v) {
    io::outp(port_opn_address, reg);
    io::outp(port_opn_data, v);
}

TEST(Opn, PortAReadsTheStickThatPortBSelects) {
    Pc98 pc;
    pc.opn()->set_joystick(0, stick_up | stick_trigger1);
    pc.opn()->set_joystick(1, stick_right);
    EXPECT_EQ(io::inp(port_opn_address), opn_status_idle);
    opn_write(opn_reg_enable, 0x80);  // port A in, port B out
    struct Case {
        // Bit 6 chooses the stick. Inputs read 0 while active: up and trigger 1 clear bits 0 and
        // 4, giving EEh, and right clears bit 3, giving F7h.
        uint8_t port_b;
        uint8_t want;
    } cases[] = {{0x8F, 0xEE}, {0xCF, 0xF7}};
    for (const auto &c : cases) {
        opn_write(opn_reg_port_b, c.port_b);
        EXPECT_EQ(opn_read(opn_reg_port_a), c.want) << int(c.port_b);
    }
    EXPECT_EQ(opn_read(opn_reg_enable), 0x80) << "registers read back";
    // Bit 6 now makes port A an output as well, so the stick no longer shows through.
    opn_write(opn_reg_enable, 0xC0);
    opn_write(opn_reg_port_a, 0x12);
    EXPECT_EQ(opn_read(opn_reg_port_a), 0x12) << "as an output port A reads back what was written";
}

TEST(Opn, AnAbsentBoardReadsFF) {
    Pc98 pc(MachineConfig::no_sound_board());
    EXPECT_EQ(pc.opn(), nullptr);
    EXPECT_EQ(io::inp(port_opn_address), 0xFF);
}

}  // namespace
