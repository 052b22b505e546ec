// The profile: each delivered interrupt's own time and port accesses by
// vector, the main line as the rest, the invocations turned away and the
// requests left pending past their period.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/io.h"
#include "vm/pc98.h"
#include "vm/devices/pic.h"
#include "vm/profile.h"

namespace {

using namespace vm;

constexpr int irq_a = 3, irq_b = 5;            // master lines no device of the board raises
constexpr uint8_t vector_a = 0x0B, vector_b = 0x0D;
constexpr Time work_a = 50 * ns_per_us, work_b = 20 * ns_per_us;

Pc98 *g_pc = nullptr;
bool g_nest_b = false;     // a's routine lets b in halfway
bool g_raise_a = false;    // a's routine lets a in again halfway
int g_a_running = 0;

void eoi() { io::outp(port_pic_master_command, ocw2_non_specific_eoi); }

// A pulse on the line; the request comes in at the next instruction
// boundary when the flag lets it.
void raise(int irq) {
    g_pc->pic().raise(irq);
    g_pc->pic().lower(irq);
    g_pc->machine().boundary();
}

// One port access (the EOI), its work, and possibly an interrupt inside.
void routine_a(cpu::regs &) {
    eoi();
    if (g_a_running != 0) return;   // as a tick that is still running turns itself away
    ++g_a_running;
    g_pc->machine().advance(work_a / 2);
    if (g_nest_b) raise(irq_b);
    if (g_raise_a) raise(irq_a);
    cpu::enable();
    g_pc->machine().advance(work_a / 2);
    --g_a_running;
}

void routine_b(cpu::regs &) {
    eoi();
    (void)io::inp(port_pic_master_mask);
    g_pc->machine().advance(work_b);
}

struct ProfileTest : ::testing::Test {
    Pc98 pc;
    Machine &m = pc.machine();
    void SetUp() override {
        g_pc = &pc;
        g_nest_b = g_raise_a = false;
        g_a_running = 0;
        m.set_program_code_segment(0x1000);
        cpu::set_vect(vector_a, cpu::code_address(routine_a));
        cpu::set_vect(vector_b, cpu::code_address(routine_b));
        io::outp(port_pic_master_mask, 0x00);
        cpu::enable();
    }
    static const ProfileContext &context(const std::vector<ProfileContext> &all, std::optional<uint8_t> v) {
        for (const auto &c : all)
            if (c.vector == v) return c;
        ADD_FAILURE() << "no context";
        return all.front();
    }
};

TEST_F(ProfileTest, EachInvocationCountsItsOwnTimeAndPorts) {
    Profile profile(m);
    const Time start = m.now();
    for (int i = 0; i < 3; ++i) {
        raise(irq_a);
        m.advance(100 * ns_per_us);
    }
    g_nest_b = true;
    raise(irq_a);
    const Time end = m.now();
    auto all = profile.contexts();
    const ProfileContext &a = context(all, vector_a), &b = context(all, vector_b), &main = all.front();
    EXPECT_FALSE(main.vector.has_value());
    EXPECT_EQ(a.handler, "program");
    EXPECT_EQ(a.invocations, 4u);
    EXPECT_EQ(b.invocations, 1u);
    EXPECT_EQ(a.turned_away, 0u);
    // b's time and ports are b's, not those of the a it broke into: every a
    // is its EOI and its work.
    EXPECT_EQ(a.time_ns.longest, work_a + Machine::cost_port);
    EXPECT_EQ(a.time_ns.median, work_a + Machine::cost_port);
    EXPECT_EQ(a.ports.longest, 1u);
    EXPECT_EQ(b.time_ns.total, work_b + 2 * Machine::cost_port);
    EXPECT_EQ(b.ports.total, 2u);
    // The rest is the main line's; the processor ran no instructions.
    EXPECT_EQ(main.time_ns.total + main.idle_ns + a.time_ns.total + b.time_ns.total, end - start);
    EXPECT_EQ(main.ports.total, 0u);
    EXPECT_EQ(a.instructions.total, 0u);
}

// A wait ends a stretch of the main line's work; the time waited is
// nobody's, and an interrupt inside a stretch is not the stretch's.
TEST_F(ProfileTest, WaitsCutTheMainLineIntoBusyStretches) {
    Profile profile(m);
    const Time start = m.now();
    m.advance(30 * ns_per_us);
    cpu::wait();
    m.advance(4 * ns_per_us);
    raise(irq_a);
    m.advance(6 * ns_per_us);
    cpu::wait();
    auto all = profile.contexts();
    const ProfileContext &main = all.front();
    EXPECT_EQ(main.stretch_times_ns, (std::vector<uint64_t>{30 * ns_per_us, 10 * ns_per_us}));
    EXPECT_EQ(main.stretch_time_ns.longest, 30 * ns_per_us);
    EXPECT_GT(main.idle_ns, 0u);
    uint64_t handlers = 0;
    for (const auto &c : all) handlers += c.vector ? c.time_ns.total : 0;
    EXPECT_EQ(main.time_ns.total, 40 * ns_per_us);
    EXPECT_EQ(main.time_ns.total + main.idle_ns + handlers, m.now() - start);
}

TEST_F(ProfileTest, AnInvocationWhileTheVectorRunsIsTurnedAway) {
    Profile profile(m);
    g_raise_a = true;
    raise(irq_a);
    auto all = profile.contexts();
    const ProfileContext &a = context(all, vector_a);
    EXPECT_EQ(a.invocations, 2u);
    EXPECT_EQ(a.turned_away, 1u);
    // The figures are the invocation that did its work, with the one turned
    // away inside it counted apart.
    EXPECT_EQ(a.time_ns.total, work_a + Machine::cost_port);
}

// With interrupts disabled a request waits; the next one on the same open
// line is one with it. A masked line counts nothing.
TEST_F(ProfileTest, ARequestStillWaitingWhenTheNextComesIsLate) {
    Profile profile(m);
    cpu::disable();
    raise(irq_a);
    raise(irq_a);
    raise(irq_a);
    io::outp(port_pic_master_mask, uint8_t(1u << irq_b));
    raise(irq_b);
    raise(irq_b);
    cpu::enable();
    auto all = profile.contexts();
    EXPECT_EQ(context(all, vector_a).late, 2u);
    EXPECT_EQ(context(all, vector_a).invocations, 1u);
    for (const auto &c : all) EXPECT_NE(c.vector, std::optional<uint8_t>(vector_b));
}

TEST_F(ProfileTest, TableAndJsonNameEveryContext) {
    Profile profile(m);
    raise(irq_a);
    const std::string table = profile.table(), json = profile.json();
    EXPECT_NE(table.find("main line"), std::string::npos) << table;
    EXPECT_NE(table.find("INT 0Bh program"), std::string::npos) << table;
    EXPECT_NE(json.find("\"vector\": 11, \"handler\": \"program\", \"invocations\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"time_ns\": {\"total\": 51000"), std::string::npos) << json;
}

}  // namespace
