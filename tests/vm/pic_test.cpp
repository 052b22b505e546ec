// The 8259 pair as the board wires it: priorities, EOI, OCW3, the cascade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/io.h"
#include "vm/pc98.h"
#include "vm/devices/pic.h"

namespace {

using namespace vm;

// What the handlers saw, in order.
std::vector<std::string> g_log;

struct PicTest : ::testing::Test {
    Pc98 pc;
    Machine &m = pc.machine();
    PicPair &pic = pc.pic();
    void SetUp() override {
        g_log.clear();
        m.set_program_code_segment(0x1000);
    }
    void install(uint8_t vector, cpu::int_handler h) { cpu::set_vect(vector, cpu::code_address(h)); }
    void unmask_all() {
        io::outp(port_pic_master_mask, 0x00);
        io::outp(port_pic_slave_mask, 0x00);
    }
};

void eoi_master() { io::outp(port_pic_master_command, ocw2_non_specific_eoi); }

TEST_F(PicTest, PowerOnStateIsTheBiosOne) {
    EXPECT_EQ(io::inp(port_pic_master_mask), pic_master_boot_mask);
    EXPECT_EQ(io::inp(port_pic_slave_mask), pic_slave_boot_mask);
    EXPECT_EQ(pic.master().vector_base(), 0x08);
    EXPECT_EQ(pic.slave().vector_base(), 0x10);
    EXPECT_TRUE(pic.master().special_fully_nested());
    EXPECT_EQ(pic.isr(), 0);
}

// Each IRQ reaches the vector the PC-98 gives it.
TEST_F(PicTest, LinesReachTheirVectors) {
    struct Case {
        int irq;
        uint8_t vector;
    } cases[] = {{0, 0x08}, {1, 0x09}, {2, 0x0A}, {7 - 1, 0x0E}, {8, 0x10}, {13, 0x15}, {15, 0x17}};
    unmask_all();
    for (const auto &c : cases) {
        pic.raise(c.irq);
        pic.lower(c.irq);
        EXPECT_EQ(pic.acknowledge(), c.vector) << "IRQ " << c.irq;
        EXPECT_FALSE(pic.pending());
        pic.out(port_pic_slave_command, ocw2_non_specific_eoi);
        pic.out(port_pic_master_command, ocw2_non_specific_eoi);
        EXPECT_EQ(pic.isr(), 0) << "IRQ " << c.irq;
    }
}

TEST_F(PicTest, InServiceLevelBlocksItselfAndLowerUntilEoi) {
    unmask_all();
    pic.raise(3);
    pic.lower(3);
    EXPECT_EQ(pic.acknowledge(), 0x0B);
    pic.raise(5);  // lower priority
    pic.lower(5);
    pic.raise(3);  // the same level again
    pic.lower(3);
    EXPECT_FALSE(pic.pending());
    pic.raise(1);  // higher priority gets through
    pic.lower(1);
    EXPECT_TRUE(pic.pending());
    EXPECT_EQ(pic.acknowledge(), 0x09);
    EXPECT_EQ(pic.isr(), 0x0A);
    // Non-specific EOI ends the highest level in service (1), then 3.
    eoi_master();
    EXPECT_EQ(pic.isr(), 0x08);
    EXPECT_FALSE(pic.pending()) << "3 is still in service";
    eoi_master();
    EXPECT_EQ(pic.acknowledge(), 0x0B);
    eoi_master();
    EXPECT_EQ(pic.acknowledge(), 0x0D);
}

TEST_F(PicTest, SpecificEoiEndsTheNamedLevel) {
    unmask_all();
    pic.raise(4);
    pic.lower(4);
    (void)pic.acknowledge();
    pic.raise(2);
    pic.lower(2);
    (void)pic.acknowledge();
    EXPECT_EQ(pic.isr(), 0x14);
    io::outp(port_pic_master_command, uint8_t(ocw2_specific_eoi + 4));
    EXPECT_EQ(pic.isr(), 0x04);
}

TEST_F(PicTest, Ocw3SelectsTheRegisterAndTheChoiceSticks) {
    unmask_all();
    io::outp(port_pic_master_mask, 0xFF);  // hold the requests in the IRR
    pic.raise(4);
    pic.lower(4);
    EXPECT_EQ(io::inp(port_pic_master_command), 0x10) << "IRR is read by default";
    io::outp(port_pic_master_mask, 0x00);
    (void)pic.acknowledge();
    io::outp(port_pic_master_command, 0x0B);
    EXPECT_EQ(io::inp(port_pic_master_command), 0x10) << "ISR";
    EXPECT_EQ(io::inp(port_pic_master_command), 0x10) << "still the ISR";
    EXPECT_EQ(io::inp(port_pic_master_mask), 0x00) << "the data port reads the mask";
    io::outp(port_pic_master_command, 0x0A);
    EXPECT_EQ(io::inp(port_pic_master_command), 0x00) << "IRR, now empty";
}

TEST_F(PicTest, EdgeTriggeredRequestIsLatchedOnce) {
    unmask_all();
    pic.raise(3);
    pic.raise(3);  // the line stays high: no second edge
    EXPECT_EQ(pic.acknowledge(), 0x0B);
    eoi_master();
    EXPECT_FALSE(pic.pending());
    pic.lower(3);
    pic.raise(3);
    EXPECT_TRUE(pic.pending());
}

TEST_F(PicTest, MaskedRequestWaitsAndComesAtUnmask) {
    pic.raise(3);
    pic.lower(3);
    EXPECT_FALSE(pic.pending());
    io::outp(port_pic_master_mask, uint8_t(pic_master_boot_mask & ~0x08));
    EXPECT_TRUE(pic.pending());
}

TEST_F(PicTest, ReinitialisingWithIcwsClearsAndReprograms) {
    io::outp(port_pic_master_command, 0x11);
    io::outp(port_pic_master_mask, 0x40);
    io::outp(port_pic_master_mask, 0x80);
    io::outp(port_pic_master_mask, 0x1F);  // with automatic EOI
    EXPECT_EQ(io::inp(port_pic_master_mask), 0x00) << "ICW1 clears the mask";
    pic.raise(0);
    EXPECT_EQ(pic.acknowledge(), 0x40);
    EXPECT_EQ(pic.isr(), 0) << "automatic EOI";
}

void nested_low(cpu::regs &) {
    g_log.push_back("low in");
    cpu::enable();
    io::outp(port_pic_master_mask, 0x00);  // lets IRQ 1 in at this boundary
    g_log.push_back("low out");
    eoi_master();
}
void nested_high(cpu::regs &) {
    g_log.push_back("high");
    eoi_master();
}

// A handler that sets the flag is interrupted by a higher-priority line at
// its next platform call, and the nested handler runs to its end first.
TEST_F(PicTest, HandlerThatEnablesIsInterruptedByHigherPriority) {
    install(0x0B, nested_low);
    install(0x09, nested_high);
    io::outp(port_pic_master_mask, 0xF7);  // only IR3
    pic.raise(3);
    pic.lower(3);
    pic.raise(1);
    pic.lower(1);
    cpu::enable();
    EXPECT_EQ(g_log, (std::vector<std::string>{"low in", "high", "low out"}));
    EXPECT_EQ(pic.isr(), 0);
}

void nested_other_low(cpu::regs &) {
    g_log.push_back("low");
    eoi_master();
}
void nested_high_enabling(cpu::regs &) {
    g_log.push_back("high in");
    cpu::enable();
    (void)io::inp(port_pic_master_mask);
    g_log.push_back("high out");
    eoi_master();
}

TEST_F(PicTest, LowerPriorityWaitsForTheEoiEvenWithTheFlagSet) {
    install(0x09, nested_high_enabling);
    install(0x0B, nested_other_low);
    unmask_all();
    pic.raise(1);
    pic.lower(1);
    pic.raise(3);
    pic.lower(3);
    cpu::enable();
    EXPECT_EQ(g_log, (std::vector<std::string>{"high in", "high out", "low"}));
}

cpu::far_ptr g_bios_mouse;
void slave_low_chained(cpu::regs &r) {
    g_log.push_back("IR5 in");
    cpu::enable();
    io::outp(port_pic_slave_mask, 0x00);
    g_log.push_back("IR5 out");
    cpu::call_int(g_bios_mouse, r);
}
void slave_high(cpu::regs &r) {
    g_log.push_back("IR4");
    cpu::call_int(g_bios_mouse, r);
}

// Special fully nested mode: while the cascade line is in service at the
// master, a higher slave level still gets through; the BIOS's slave routine
// ends the master's interrupt only when the slave has none left in service.
TEST_F(PicTest, SlaveNestsThroughTheCascadeInService) {
    g_bios_mouse = cpu::get_vect(0x15);
    install(0x15, slave_low_chained);
    install(0x14, slave_high);
    io::outp(port_pic_master_mask, 0x7F);
    io::outp(port_pic_slave_mask, 0xDF);  // only IR5 at first
    pic.raise(13);
    pic.lower(13);
    pic.raise(12);
    pic.lower(12);
    cpu::enable();
    EXPECT_EQ(g_log, (std::vector<std::string>{"IR5 in", "IR4", "IR5 out"}));
    EXPECT_EQ(pic.isr(), 0) << "both chips ended";
}

}  // namespace
