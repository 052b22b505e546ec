// The machine core: interrupt dispatch, the flag across handlers, far code
// addresses, the port bus and its trace, and the wait rule.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/io.h"
#include "vm/machine.h"

namespace {

// A one-line interrupt controller with a single request line and vector.
struct OneLine : vm::InterruptController {
    bool request = false;
    uint8_t vec = 0x40;
    int acks = 0;
    bool pending() const override { return request; }
    uint8_t acknowledge() override {
        request = false;
        ++acks;
        return vec;
    }
};

struct MachineTest : ::testing::Test {
    vm::Machine m;
    OneLine line;
    void SetUp() override {
        m.make_current();
        m.set_interrupt_controller(&line);
        m.set_program_code_segment(0x1000);
    }
    void raise() {
        line.request = true;
        m.irq_line_changed();
    }
};

int g_calls = 0;
bool g_if_inside = true;
void counting_handler(cpu::regs &) {
    ++g_calls;
    g_if_inside = cpu::interrupts_enabled();
}

TEST_F(MachineTest, InterruptWaitsForTheFlagAndRunsWithItClear) {
    g_calls = 0;
    cpu::set_vect(0x40, cpu::code_address(counting_handler));
    raise();
    (void)io::inp(0x00);
    EXPECT_EQ(g_calls, 0) << "delivered with the flag clear";
    cpu::enable();
    EXPECT_EQ(g_calls, 1);
    EXPECT_FALSE(g_if_inside);
    EXPECT_TRUE(cpu::interrupts_enabled()) << "IRET restores the flag";
}

TEST_F(MachineTest, SavedFlagIsRestoredExactly) {
    cpu::enable();
    uint16_t f = cpu::save_disable();
    EXPECT_FALSE(cpu::interrupts_enabled());
    cpu::restore(f);
    EXPECT_TRUE(cpu::interrupts_enabled());
    cpu::disable();
    f = cpu::save_disable();
    cpu::restore(f);
    EXPECT_FALSE(cpu::interrupts_enabled());
}

TEST_F(MachineTest, CodeAddressIsStableAndCallable) {
    auto a = cpu::code_address(counting_handler);
    auto b = cpu::code_address(counting_handler);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.seg, 0x1000);
    EXPECT_FALSE(a.is_null());
    g_calls = 0;
    cpu::regs r{};
    cpu::call_int(a, r);
    EXPECT_EQ(g_calls, 1);
}

void other_handler(cpu::regs &) {}

TEST_F(MachineTest, DroppingASegmentKeepsTheRoutinesOfASegmentAboveIt) {
    // A child's code segment may lie less than 64 KB below its parent's.
    auto child = m.place_code(0x1000, counting_handler, "child");
    auto parent = m.place_code(0x1100, other_handler, "parent");
    m.drop_code_segment(0x1000);
    EXPECT_EQ(m.code_at(child), nullptr);
    EXPECT_EQ(m.code_at(parent), &other_handler);
}

TEST_F(MachineTest, CallToAnAddressWithoutCodeEndsTheRun) {
    cpu::regs r{};
    try {
        cpu::call_int(cpu::make_far(0x1234, 0x5678), r);
        FAIL() << "no stop";
    } catch (const vm::MachineStop &s) {
        EXPECT_EQ(s.kind, vm::StopKind::rule);
        EXPECT_NE(std::string(s.what()).find("1234:5678"), std::string::npos);
    }
}

TEST_F(MachineTest, PortTraceKeepsOrderAndWidth) {
    uint8_t latch = 0;
    auto reg = m.map_port(0x64, vm::PortHandler{[&](uint16_t) { return latch; },
                                                [&](uint16_t, uint8_t v) { latch = v; }});
    m.set_trace(true);
    io::outp(0x64, 0x12);
    (void)io::inp(0x64);
    io::outpw(0xA8, 0x0102);
    const auto &t = m.trace();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(t[0].write);
    EXPECT_EQ(t[0].port, 0x64);
    EXPECT_EQ(t[0].value, 0x12);
    EXPECT_FALSE(t[1].write);
    EXPECT_EQ(t[1].value, 0x12);
    EXPECT_EQ(t[2].width, 16);
    EXPECT_LT(t[0].time, t[1].time);
}

TEST_F(MachineTest, UnmappedPortReadsOpenBusAndRegistrationUnmaps) {
    {
        auto reg = m.map_port(0x31, vm::PortHandler{[](uint16_t) { return uint8_t(0x63); }, {}});
        EXPECT_EQ(io::inp(0x31), 0x63);
    }
    EXPECT_EQ(io::inp(0x31), 0xFF);
}

TEST_F(MachineTest, WaitWithFlagClearAndNoAccessEndsTheRun) {
    m.add_event("tick", vm::ns_per_ms, [](vm::Time t) { return t + vm::ns_per_ms; });
    cpu::disable();
    try {
        for (int i = 0; i < 3; ++i) cpu::wait();
        FAIL() << "no stop";
    } catch (const vm::MachineStop &s) {
        EXPECT_EQ(s.kind, vm::StopKind::rule);
        EXPECT_NE(std::string(s.what()).find("machine_test.cpp"), std::string::npos);
    }
}

TEST_F(MachineTest, WaitPollingAPortWithFlagClearIsAllowed) {
    int fired = 0;
    m.add_event("tick", vm::ns_per_ms, [&](vm::Time t) {
        ++fired;
        return t + vm::ns_per_ms;
    });
    cpu::disable();
    for (int i = 0; i < 5; ++i) {
        (void)io::inp(0xA0);
        cpu::wait();
    }
    EXPECT_EQ(fired, 5);
}

TEST_F(MachineTest, AccessPastOneMegabyteEndsTheRun) {
    EXPECT_THROW((void)cpu::peekw(0xFFFF, 0x000F), vm::MachineStop);
    EXPECT_NO_THROW((void)cpu::peekb(0xFFFF, 0x000F));
}

TEST_F(MachineTest, TimeLimitEndsTheRunAsTimeout) {
    m.add_event("tick", vm::ns_per_ms, [](vm::Time t) { return t + vm::ns_per_ms; });
    m.set_time_limit(10 * vm::ns_per_ms);
    cpu::enable();
    try {
        for (;;) cpu::wait();
    } catch (const vm::MachineStop &s) {
        EXPECT_EQ(s.kind, vm::StopKind::timeout);
    }
}

}  // namespace
