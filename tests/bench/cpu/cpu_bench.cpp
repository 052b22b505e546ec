// Goal: at least 100 million guest instructions per host second in a busy
// loop. Each run executes a loop of guest code on a fresh board until its
// INT 20h; the counter is guest instructions per host second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vm/bios.h"
#include "vm/cpu/cpu.h"
#include "vm/pc98.h"

namespace {

using namespace vm;

constexpr uint16_t seg_code = 0x1000;
constexpr uint16_t off_code = 0x0100;
constexpr uint32_t loop_turns = 20'000'000;

// The end of the loop: INT 20h reaches this host routine, which ends the
// run as DOS's terminate does.
void end_run(cpu::regs &) { throw ProgramExit{0}; }

uint64_t run_guest(const std::vector<uint8_t> &code) {
    Pc98 pc;
    Machine &m = pc.machine();
    std::memcpy(m.memory() + (uint32_t(seg_code) << 4) + off_code, code.data(), code.size());
    m.set_vector(0x20, m.place_code(0x3000, end_run, "end of the benchmark loop"));
    GuestStart start;
    start.cs = start.ss = start.regs.ds = start.regs.es = seg_code;
    start.ip = off_code;
    start.sp = 0xFFFE;
    start.regs.flags = cpu::flag_interrupt;
    Cpu &cpu = pc.cpu();
    uint64_t before = cpu.instructions();
    try {
        cpu.run(start);
    } catch (const ProgramExit &) {
    }
    return cpu.instructions() - before;
}

// The loop count as the immediate of MOV ECX, imm32.
std::vector<uint8_t> with_count(std::vector<uint8_t> code, uint32_t turns) {
    std::memcpy(code.data() + 2, &turns, sizeof turns);
    return code;
}

void guest_loop(benchmark::State &state, const std::vector<uint8_t> &code) {
    uint64_t total = 0;
    for (auto _ : state) total += run_guest(with_count(code, loop_turns));
    state.counters["instructions_per_s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

void BusyLoop(benchmark::State &state) {
    guest_loop(state, {
        0x66, 0xB9, 0, 0, 0, 0,   //        mov ecx, turns
        0x66, 0x49,               // .loop: dec ecx
        0x75, 0xFC,               //        jnz .loop
        0xCD, 0x20,               //        int 20h
    });
}
BENCHMARK(BusyLoop)->Unit(benchmark::kMillisecond);

void PortPollingLoop(benchmark::State &state) {
    guest_loop(state, {
        0x66, 0xB9, 0, 0, 0, 0,   //        mov ecx, turns
        0xE4, 0xA0,               // .loop: in al, 0A0h (the GDC's status)
        0x66, 0x49,               //        dec ecx
        0x75, 0xFA,               //        jnz .loop
        0xCD, 0x20,               //        int 20h
    });
}
BENCHMARK(PortPollingLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
