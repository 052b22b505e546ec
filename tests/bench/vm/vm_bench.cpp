// Goals: at least 1,000,000 virtual frames per host second while a program
// waits on the vertical sync, and a port access with tracing off under 20 ns;
// a far memory access (each one kept for the hang rule's report, like a port
// access) no dearer than a port access.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/cpu.h"
#include "platform/io.h"
#include "vm/bios.h"
#include "vm/devices/dipsw.h"
#include "vm/pc98.h"
#include "vm/devices/pic.h"
#include "vm/devices/vsync.h"

namespace {

using namespace vm;

volatile uint32_t g_frames = 0;

// Like the system's tick: re-arm, count, end the interrupt at the master.
void counting_vsync(cpu::regs &) {
    io::outp(port_vsync_rearm, 0);
    g_frames = g_frames + 1;
    io::outp(port_pic_master_command, ocw2_non_specific_eoi);
}

constexpr uint32_t frames_per_run = 100'000;

void VsyncFramesWaited(benchmark::State &state) {
    Pc98 pc;
    pc.machine().set_program_code_segment(0x1000);
    cpu::set_vect(vector_vsync, cpu::code_address(counting_vsync));
    io::outp(port_pic_master_mask, uint8_t(pic_master_boot_mask & ~(1u << irq_vsync)));
    io::outp(port_vsync_rearm, 0);
    cpu::enable();
    uint64_t total = 0;
    for (auto _ : state) {
        uint32_t until = g_frames + frames_per_run;
        while (g_frames < until) cpu::wait();
        total += frames_per_run;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}
BENCHMARK(VsyncFramesWaited)->Unit(benchmark::kMillisecond);

void PortReadTracingOff(benchmark::State &state) {
    Pc98 pc;
    for (auto _ : state) benchmark::DoNotOptimize(io::inp(port_dip_switch_2));
}
BENCHMARK(PortReadTracingOff);

void PortWriteTracingOff(benchmark::State &state) {
    Pc98 pc;
    for (auto _ : state) io::outp(port_vsync_rearm, 0);
}
BENCHMARK(PortWriteTracingOff);

void FarReadByte(benchmark::State &state) {
    Pc98 pc;
    for (auto _ : state) benchmark::DoNotOptimize(cpu::peekb(0, off_bios_key_count));
}
BENCHMARK(FarReadByte);

void FarWriteWord(benchmark::State &state) {
    Pc98 pc;
    uint16_t v = 0;
    for (auto _ : state) cpu::pokew(0, 0x04F0, v++);
}
BENCHMARK(FarWriteWord);

}  // namespace

BENCHMARK_MAIN();
