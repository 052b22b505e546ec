// The vertical sync: one request per write to port 64h, the retrace status
// bit, the frame period, observers, and the waits it ends.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/io.h"
#include "vm/bios.h"
#include "vm/pc98.h"
#include "vm/devices/pic.h"
#include "vm/devices/vsync.h"

namespace {

using namespace vm;

int g_vsyncs = 0;
bool g_rearm_in_handler = false;

void counting_vsync(cpu::regs &) {
    ++g_vsyncs;
    if (g_rearm_in_handler) io::outp(port_vsync_rearm, 0);
    io::outp(port_pic_master_command, ocw2_non_specific_eoi);
}

struct VsyncTest : ::testing::Test {
    Pc98 pc;
    Machine &m = pc.machine();
    void SetUp() override {
        g_vsyncs = 0;
        g_rearm_in_handler = false;
        m.set_program_code_segment(0x1000);
        cpu::set_vect(vector_vsync, cpu::code_address(counting_vsync));
        io::outp(port_pic_master_mask, uint8_t(pic_master_boot_mask & ~(1u << irq_vsync)));
        cpu::enable();
    }
    // Lets `frames` whole frames pass, as a program's own steps would.
    void pass_frames(uint64_t frames) {
        uint64_t until = pc.frames() + frames;
        while (pc.frames() < until) m.advance(vsync_blank_ns);
    }
};

TEST_F(VsyncTest, NoInterruptUntilArmed) {
    pass_frames(5);
    EXPECT_EQ(g_vsyncs, 0);
    EXPECT_EQ(pc.frames(), 5u);
}

// Cases: how many writes to 64h, made where, and the interrupts they give.
TEST_F(VsyncTest, OneInterruptPerWrite) {
    io::outp(port_vsync_rearm, 0);
    io::outp(port_vsync_rearm, 0x55);  // a second write before the retrace: still one
    pass_frames(4);
    EXPECT_EQ(g_vsyncs, 1);
    io::outp(port_vsync_rearm, 0);
    pass_frames(1);
    EXPECT_EQ(g_vsyncs, 2);
    pass_frames(3);
    EXPECT_EQ(g_vsyncs, 2);
}

TEST_F(VsyncTest, HandlerThatRearmsGetsEveryFrame) {
    g_rearm_in_handler = true;
    io::outp(port_vsync_rearm, 0);
    pass_frames(100);
    EXPECT_EQ(g_vsyncs, 100);
}

TEST_F(VsyncTest, WriteDuringTheRetraceTakesEffectNextFrame) {
    pass_frames(1);  // now inside the retrace of frame 1
    ASSERT_TRUE(io::inp(port_gdc_graphics_status) & gdc_status_vsync);
    io::outp(port_vsync_rearm, 0);
    EXPECT_EQ(g_vsyncs, 0);
    pass_frames(1);
    EXPECT_EQ(g_vsyncs, 1);
}

TEST_F(VsyncTest, StatusBitDuringTheBlankingOnly) {
    Time start = pc.vsync().next_retrace();
    EXPECT_EQ(start, vsync_frame_ns);
    EXPECT_FALSE(io::inp(port_gdc_graphics_status) & gdc_status_vsync);
    EXPECT_TRUE(io::inp(port_gdc_graphics_status) & gdc_status_fifo_empty);
    while (!(io::inp(port_gdc_graphics_status) & gdc_status_vsync)) cpu::wait();
    Time rose = m.now();
    EXPECT_TRUE(io::inp(port_gdc_text_status) & gdc_status_vsync) << "the text GDC shows it too";
    while (io::inp(port_gdc_graphics_status) & gdc_status_vsync) cpu::wait();
    Time fell = m.now();
    EXPECT_GE(rose, start);
    EXPECT_LT(rose - start, 2 * Machine::cost_port);
    EXPECT_NEAR(double(fell - rose), double(vsync_blank_ns), double(2 * Machine::cost_port));
    EXPECT_NEAR(double(vsync_blank_ns) / 1e6, 1.61, 0.01);
}

TEST_F(VsyncTest, FramePeriodIs56_42Hz) {
    pass_frames(5642);
    EXPECT_NEAR(double(m.now()) / double(ns_per_s), 100.0, 0.01);
}

TEST_F(VsyncTest, ObserversSeeEachFrameUntilUnsubscribed) {
    std::vector<uint64_t> seen;
    {
        auto sub = pc.vsync().on_frame([&](uint64_t f) { seen.push_back(f); });
        pass_frames(3);
    }
    pass_frames(2);
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3}));
}

// The BIOS's default INT 0Ah routine ends the interrupt but does not re-arm.
TEST_F(VsyncTest, BiosDefaultHandlerEndsButDoesNotRearm) {
    cpu::set_vect(vector_vsync, pc.bios().default_vector(vector_vsync));
    io::outp(port_vsync_rearm, 0);
    pass_frames(1);
    EXPECT_EQ(pc.pic().isr(), 0);
    EXPECT_FALSE(pc.vsync().armed());
    m.set_trace(true);
    pass_frames(3);
    for (const auto &a : m.trace()) EXPECT_NE(a.port, port_pic_master_command) << "no further interrupt";
}

// Rule checks: a wait that can never end stops the run with the place.
TEST_F(VsyncTest, WaitWithTheFlagClearForAnInterruptEndsTheRun) {
    cpu::disable();
    io::outp(port_vsync_rearm, 0);
    int frames_wanted = 1;
    try {
        while (g_vsyncs < frames_wanted) cpu::wait();
        FAIL() << "the wait ended";
    } catch (const MachineStop &s) {
        EXPECT_EQ(s.kind, StopKind::rule);
        EXPECT_NE(std::string(s.what()).find("vsync_test.cpp"), std::string::npos) << s.what();
    }
}

void enabling_service(cpu::regs &) { cpu::enable(); }

// A loop with the flag clear that calls a service which enables interrupts
// while it runs (as DOS does) can see its interrupt come: no rule break.
TEST_F(VsyncTest, WaitAroundAServiceThatEnablesIsFine) {
    cpu::set_vect(0x60, cpu::code_address(enabling_service));
    cpu::disable();
    io::outp(port_vsync_rearm, 0);
    while (g_vsyncs == 0) {
        cpu::regs r{};
        cpu::int86(0x60, r);
        cpu::wait();
    }
    EXPECT_EQ(pc.frames(), 1u);
    EXPECT_FALSE(cpu::interrupts_enabled());
}

TEST_F(VsyncTest, PollingTheStatusWithTheFlagClearIsFine) {
    cpu::disable();
    while (!(io::inp(port_gdc_graphics_status) & gdc_status_vsync)) cpu::wait();
    EXPECT_EQ(pc.frames(), 1u);
}

}  // namespace
