// Goal: at least 100,000 mouse ticks per host second with the cursor on and
// moving at every tick, so that the driver is never what makes a run slow.
// The figure is ticks_per_s; each iteration lets 1,200 ticks (10 s of
// virtual time) pass while the mouse moves back and forth.
#include <benchmark/benchmark.h>

#include "platform/cpu.h"
#include "rvlib/mousedrv.h"
#include "tests/systest/systest.h"
#include "vm/devices/mouse_if.h"
#include "vm/frontend/session.h"

namespace {

constexpr int ticks_per_iteration = 1200;

void TickCursorOnMoving(benchmark::State &state) {
    systest::TempDir floppy("mouse_bench_a");
    vm::Session session;
    session.add_floppy('A', floppy.path());
    session.set_current_drive('A');
    vm::MouseInterface &mouse = *session.pc().mouse();
    vm::Machine &machine = session.pc().machine();
    uint64_t total = 0;
    systest::run_body(session, [&] {
        MouseInit(0);
        MouseCursolOn();
        const vm::Time period = mouse.period_ns();
        int step = 0;
        for (auto _ : state) {
            for (int i = 0; i < ticks_per_iteration; ++i, ++step) {
                // Three dots a tick, turning every 100 ticks.
                int dir = (step / 100) % 2 == 0 ? 3 : -3;
                mouse.move(dir, dir);
                vm::Time target = (machine.now() / period + 1) * period;
                while (machine.now() < target) cpu::wait();
            }
            total += ticks_per_iteration;
        }
        MouseCursolOff();
        MousePurge();
        return 0;
    });
    state.counters["ticks_per_s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}
BENCHMARK(TickCursorOnMoving)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
