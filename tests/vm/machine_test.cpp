// The machine core: interrupt dispatch, the flag across handlers, far code
// addresses, the port bus and its trace, and the hang rule as a table of
// loops, legal and hung.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/cpu.h"
#include "platform/io.h"
#include "vm/bios.h"
#include "vm/devices/keyboard.h"
#include "vm/machine.h"
#include "vm/pc98.h"
#include "vm/devices/pic.h"
#include "vm/devices/vsync.h"

namespace {

// A one-line interrupt controller with a single request line and vector.
struct OneLine : vm::InterruptController {
    bool request = false;
    bool held = false;   // the request stays through INTA (a level held up)
    uint8_t vec = 0x40;
    int acks = 0;
    bool pending() const override { return request; }
    uint8_t acknowledge() override {
        // Taking the interrupt drops the request unless the line is held, in which case it is
        // pending again as soon as it has been acknowledged.
        request = held;
        ++acks;
        return vec;
    }
};

// Gives each test a machine of its own, wired to the one-line controller. The free functions of
// cpu and io work on the current machine, so SetUp makes it current before a test calls them.
struct MachineTest : ::testing::Test {
    vm::Machine m;
    OneLine line;
    void SetUp() override {
        m.make_current();
        m.set_interrupt_controller(&line);
        // cpu::code_address hands out addresses in this segment, so it must be set before a
        // handler is installed.
        m.set_program_code_segment(0x1000);
    }
    // The request goes up before the machine is told, so that pending() already answers true when
    // the machine asks the controller.
    void raise() {
        line.request = true;
        m.irq_line_changed();
    }
};

int g_calls = 0;
// Starts as true so that a handler that never ran cannot pass for one that ran with the flag
// clear.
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
    // The port read above is a platform call, a point at which a pending interrupt would be taken
    // if the flag allowed it.
    EXPECT_EQ(g_calls, 0) << "delivered with the flag clear";
    cpu::enable();
    // The delivery happens inside enable(), so the count has already risen when it returns.
    EXPECT_EQ(g_calls, 1);
    EXPECT_FALSE(g_if_inside);
    EXPECT_TRUE(cpu::interrupts_enabled()) << "IRET restores the flag";
}

TEST_F(MachineTest, SavedFlagIsRestoredExactly) {
    cpu::enable();
    // Both starting states are tried. A restore() that simply set the flag would pass the first
    // half and fail the second, where the flag was clear when it was saved.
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
    // Runs the routine straight from its far address, with neither a vector nor a request from the
    // controller involved.
    cpu::call_int(a, r);
    EXPECT_EQ(g_calls, 1);
}

// Needed only as a second function, so that the parent's entry can be told from the child's.
void other_handler(cpu::regs &) {}

TEST_F(MachineTest, DroppingASegmentKeepsTheRoutinesOfASegmentAboveIt) {
    // A child's code segment may lie less than 64 KB below its parent's.
    auto child = m.place_code(0x1000, counting_handler, "child");
    auto parent = m.place_code(0x1100, other_handler, "parent");
    // 1000h and 1100h are 100h paragraphs apart, which is 4 KB. Dropping everything within 64 KB
    // of the child's start would therefore take the parent's routine too; the drop must go by the
    // segment a routine was placed in.
    m.drop_code_segment(0x1000);
    EXPECT_EQ(m.code_at(child), nullptr);
    EXPECT_EQ(m.code_at(parent), &other_handler);
}

TEST_F(MachineTest, CallToAnAddressWithoutCodeEndsTheRun) {
    cpu::regs r{};
    try {
        // Nothing was placed at this address. The stop has to name it as segment and offset in
        // hex, since that is what a maintainer can look up.
        cpu::call_int(cpu::make_far(0x1234, 0x5678), r);
        FAIL() << "no stop";
    } catch (const vm::MachineStop &s) {
        EXPECT_EQ(s.kind, vm::StopKind::rule);
        EXPECT_NE(std::string(s.what()).find("1234:5678"), std::string::npos);
    }
}

TEST_F(MachineTest, PortTraceKeepsOrderAndWidth) {
    uint8_t latch = 0;
    // The handlers hold latch by reference, so it is declared before the registration and outlives
    // it.
    auto reg = m.map_port(0x64, vm::PortHandler{[&](uint16_t) { return latch; },
                                                [&](uint16_t, uint8_t v) { latch = v; }});
    m.set_trace(true);
    io::outp(0x64, 0x12);
    (void)io::inp(0x64);
    // No handler is mapped here, yet the access must still be traced, and as one entry of 16 bits,
    // not as two bytes.
    io::outpw(0xA8, 0x0102);
    const auto &t = m.trace();
    // An assertion that ends the test, because the lines below index the first three entries.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(t[0].write);
    EXPECT_EQ(t[0].port, 0x64);
    EXPECT_EQ(t[0].value, 0x12);
    EXPECT_FALSE(t[1].write);
    EXPECT_EQ(t[1].value, 0x12);
    EXPECT_EQ(t[2].width, 16);
    // Each access costs machine time, so two accesses in a row never carry the same time.
    EXPECT_LT(t[0].time, t[1].time);
}

TEST_F(MachineTest, UnmappedPortReadsOpenBusAndRegistrationUnmaps) {
    {
        // The mapping lasts as long as the returned object, so the closing brace of this block
        // unmaps the port.
        auto reg = m.map_port(0x31, vm::PortHandler{[](uint16_t) { return uint8_t(0x63); }, {}});
        EXPECT_EQ(io::inp(0x31), 0x63);
    }
    EXPECT_EQ(io::inp(0x31), 0xFF);
}

TEST_F(MachineTest, AccessPastOneMegabyteEndsTheRun) {
    // FFFF:000F is FFFF0h + 0Fh = FFFFFh, the last byte of the megabyte. A word there would need
    // 100000h as well, while the byte read below still fits.
    EXPECT_THROW((void)cpu::peekw(0xFFFF, 0x000F), vm::MachineStop);
    EXPECT_NO_THROW((void)cpu::peekb(0xFFFF, 0x000F));
}

TEST_F(MachineTest, TimeLimitEndsTheRunAsTimeout) {
    // Returning a time schedules the event again, so this one keeps recurring and there is still
    // something ahead when the limit passes.
    m.add_event("tick", vm::ns_per_ms, [](vm::Time t) { return t + vm::ns_per_ms; });
    auto status = m.map_port(0xA0, vm::PortHandler{[](uint16_t) { return uint8_t(0); }, {}});
    m.set_time_limit(10 * vm::ns_per_ms);
    cpu::enable();
    try {
        // The loop has no exit of its own; only the exception thrown at the limit gets out of it.
        for (;;) {
            (void)io::inp(0xA0);
            cpu::wait();
        }
    } catch (const vm::MachineStop &s) {
        EXPECT_EQ(s.kind, vm::StopKind::timeout);
    }
}

// A request back at once after a routine that takes no time: each entry
// from the second on costs an interrupt entry's time, so that an event can
// end the request, or the run's limit passes; it never spins at one instant.
int g_storm_calls = 0;
void storm_handler(cpu::regs &) {
    // A guard for the test itself: if time stood still between entries, this ends the run with an
    // error instead of letting it spin for ever.
    if (++g_storm_calls > 10'000'000) throw std::runtime_error("the request is taken for ever at one instant");
}

TEST_F(MachineTest, RequestBackAtOnceLetsTimeGoOn) {
    cpu::set_vect(0x40, cpu::code_address(storm_handler));
    line.held = true;
    // Ended by an event 1 ms on: one entry at 0, one each entry's time after.
    g_storm_calls = 0;
    m.add_event("the request ends", vm::ns_per_ms, [this](vm::Time) {
        // Both must go. With held alone cleared, the request already up would still be taken once
        // more.
        line.held = line.request = false;
        m.irq_line_changed();
        // An empty result means that the event does not come again.
        return std::optional<vm::Time>();
    });
    raise();
    cpu::enable();
    // Division rounded up: entries fall at 0 and then at each multiple of the cost, and those
    // before 1 ms count. With a span of 1000 and a cost of 300 they would fall at 0, 300, 600 and
    // 900, and (1000 + 299) / 300 is 4.
    EXPECT_EQ(g_storm_calls, int((vm::ns_per_ms + vm::Machine::cost_interrupt_entry - 1) / vm::Machine::cost_interrupt_entry));
    EXPECT_GE(m.now(), vm::ns_per_ms);
    // Never ended: the run's limit passes.
    cpu::disable();
    // The flag was cleared first, so raising the line again below delivers nothing until enable().
    g_storm_calls = 0;
    line.held = true;
    raise();
    // The limit is a point in machine time, not a duration, and the first part has already used up
    // 1 ms.
    m.set_time_limit(m.now() + vm::ns_per_ms);
    try {
        // With the request still held, enable() has no way to return; the stop has to come out of
        // the delivery itself.
        cpu::enable();
        ADD_FAILURE() << "the delivery ended with the request still held";
    } catch (const vm::MachineStop &s) {
        EXPECT_EQ(s.kind, vm::StopKind::timeout) << s.what();
    }
    EXPECT_GT(g_storm_calls, 1);
}

// ---- the hang rule: loops, legal and hung, on a whole board ------------------

int g_ticks = 0;
// Does both things the next tick depends on: the write to the rearm port asks for another vertical
// sync request, and the EOI frees the level at the interrupt controller.
void tick_with_eoi(cpu::regs &) {
    ++g_ticks;
    io::outp(vm::port_vsync_rearm, 0);
    io::outp(vm::port_pic_master_command, vm::ocw2_non_specific_eoi);
}
// Rearms the sync but leaves its level in service, so the next request stays blocked and the count
// remains at 1.
void tick_without_eoi(cpu::regs &) {
    ++g_ticks;
    io::outp(vm::port_vsync_rearm, 0);
}

struct HangTest : ::testing::Test {
    std::unique_ptr<vm::Pc98> pc;
    int keys_left = 0;   // what the front end can still give
    // A board as at power-on, with a front end holding `keys` keys.
    void fresh(int keys) {
        // The old board is gone before the new one is built, so nothing a row did to masks,
        // vectors or keys reaches the next row.
        pc.reset();
        pc = std::make_unique<vm::Pc98>();
        pc->machine().make_current();
        pc->machine().set_program_code_segment(0x1000);
        g_ticks = 0;
        keys_left = keys;
        // Called when the board wants input. It types one key per call and answers true, or
        // answers false once the supply is used up, which tells the hang rule that no key can
        // still come.
        pc->keyboard().set_input_wanted([this] {
            if (keys_left == 0) return false;
            --keys_left;
            pc->keyboard().type(vm::scan_a, 'a');
            return true;
        });
    }
    // Installs the handler before the mask opens, so that no tick can reach the old vector. Only
    // the sync's bit is cleared: for IRQ 2 that is 1 << 2 = 04h, and the other bits keep their
    // boot value. The sync is not armed here; a row that wants ticks writes the rearm port itself.
    void open_vsync(cpu::int_handler handler) {
        cpu::set_vect(vm::vector_vsync, cpu::code_address(handler));
        io::outp(vm::port_pic_master_mask, uint8_t(vm::pic_master_boot_mask & ~(1u << vm::irq_vsync)));
    }
};

// One row of the table. setup runs once on a fresh board, then done runs once per turn with a
// cpu::wait() after each look that fails.
struct Loop {
    const char *name;
    int keys;                     // what the front end has
    std::function<void(HangTest &)> setup;
    std::function<bool()> done;   // one turn's look at what it waits for
    bool hung;
    const char *report;           // in the rule's report when hung
};

// Reads through cpu::peekb, so that the machine sees the access and can name it in its report.
uint8_t key_count() { return cpu::peekb(0, vm::off_bios_key_count); }

TEST_F(HangTest, LoopsLegalAndHung) {
    const Loop loops[] = {
        // A loop that polls memory is named by what it polled: the address,
        // and the value in the digits of the access's width.
        {"work-area byte, interrupts off", 0, [](HangTest &) { cpu::disable(); },
         [] { return key_count() != 0; }, true, "last accesses: read 00528h = 00h, read 00528h = 00h"},
        {"key buffer's head and tail words, interrupts off", 0, [](HangTest &) { cpu::disable(); },
         [] { return cpu::peekw(0, vm::off_bios_key_head) != cpu::peekw(0, vm::off_bios_key_tail); }, true,
         "read 00524h = 0502h, read 00526h = 0502h"},
        {"key groups as a block, interrupts off", 0, [](HangTest &) { cpu::disable(); },
         [] {
             uint8_t groups[vm::bios_key_group_bytes];
             cpu::read_far(0, vm::off_bios_key_groups, groups, sizeof groups);
             return groups[0] != 0;
         },
         true, "read 0052Ah (16 bytes)"},
        {"8259 mask, interrupts off", 0, [](HangTest &) { cpu::disable(); },
         [] { return (io::inp(vm::port_pic_master_mask) & 0x04) == 0; }, true, "in 0002h"},
        {"64h written each turn, tick counter, interrupts off", 0,
         [](HangTest &t) {
             // The handler is in place and the loop keeps arming the sync, but with the flag clear
             // it never runs. The write in each turn must not count as progress.
             t.open_vsync(tick_with_eoi);
             cpu::disable();
         },
         [] {
             io::outp(vm::port_vsync_rearm, 0);
             return cpu::peekw(0, 0x04F0) != 0;
         },
         true, "out 0064h"},
        {"vsync open but never armed", 0, [](HangTest &t) {
             // Vector, mask and flag are all ready here; the one thing left out is the write that
             // arms the sync.
             t.open_vsync(tick_with_eoi);
             cpu::enable();
         },
         [] { return g_ticks > 0; }, true, "the vertical sync raises no request"},
        {"vsync armed but IR2 masked", 0,
         [](HangTest &) {
             // Sets the vector without open_vsync, so the mask keeps its boot value with IRQ 2
             // closed.
             cpu::set_vect(vm::vector_vsync, cpu::code_address(tick_with_eoi));
             io::outp(vm::port_vsync_rearm, 0);
             cpu::enable();
         },
         [] { return g_ticks > 0; }, true, "the vertical sync (IRQ 2) is masked"},
        {"a handler that never sends EOI", 0,
         [](HangTest &t) {
             // The first tick does arrive. Waiting for three shows that the rule also catches a
             // loop that made some progress before it stuck.
             t.open_vsync(tick_without_eoi);
             io::outp(vm::port_vsync_rearm, 0);
             cpu::enable();
         },
         [] { return g_ticks >= 3; }, true, "held back by a level in service"},
        {"a key with IRQ 1 masked", 1,
         [](HangTest &) {
             // The front end does hold a key, so the report must blame the mask and not the lack
             // of input.
             io::outp(vm::port_pic_master_mask, uint8_t(vm::pic_master_boot_mask | (1u << vm::irq_keyboard)));
             cpu::enable();
         },
         [] { return key_count() != 0; }, true, "the keyboard (IRQ 1) is masked"},
        {"a key the front end no longer has", 0, [](HangTest &) { cpu::enable(); },
         [] { return key_count() != 0; }, true, "the keyboard has nothing more from the front end"},
        // Legal: each ends by itself.
        {"GDC status, interrupts off (the character generator's copy)", 0, [](HangTest &) { cpu::disable(); },
         [] { return (io::inp(vm::port_gdc_graphics_status) & vm::gdc_status_vsync) != 0; }, false, ""},
        {"ticks from an armed, open vsync", 0,
         [](HangTest &t) {
             // This arms only the first tick; the handler arms each later one.
             t.open_vsync(tick_with_eoi);
             io::outp(vm::port_vsync_rearm, 0);
             cpu::enable();
         },
         [] { return g_ticks >= 3; }, false, ""},
        {"a key the front end can still give", 1,
         [](HangTest &) {
             cpu::enable();
         },
         [] { return key_count() != 0; }, false, ""},
    };
    for (const auto &loop : loops) {
        // Has to come before setup, which writes its vectors and ports to the current board.
        fresh(loop.keys);
        loop.setup(*this);
        bool ended = false;
        std::string report;
        try {
            // Legal loops must finish within 200 turns, and hung ones must be stopped within them.
            // A hang that goes unnoticed leaves the report empty and fails the checks below.
            for (int turn = 0; turn < 200 && !ended; ++turn) {
                if (loop.done()) ended = true;
                else cpu::wait();
            }
        } catch (const vm::MachineStop &stop) {
            // A stop at the time limit would not do: the rule itself has to recognise the hang.
            EXPECT_EQ(stop.kind, vm::StopKind::rule) << loop.name;
            report = stop.what();
        }
        if (loop.hung) {
            EXPECT_FALSE(ended) << loop.name;
            EXPECT_NE(report.find("a wait can never end, at"), std::string::npos) << loop.name << ": " << report;
            EXPECT_NE(report.find(loop.report), std::string::npos) << loop.name << ": " << report;
            // The report has to point to the source file of the waiting loop.
            EXPECT_NE(report.find("machine_test.cpp"), std::string::npos) << loop.name << ": " << report;
        } else {
            EXPECT_TRUE(ended) << loop.name << ": " << report;
        }
    }
}

}  // namespace
