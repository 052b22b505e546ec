// The 386 interpreter alone, on the loops the machine's goals name: a busy
// loop and a port-polling loop (guest instructions per host second; goals
// 300 and 150 million), a loop of stores (host time per store; goal 3 ns)
// and REP MOVSB (host time per byte; goal 1 ns). Each run executes the loop
// from a fresh state until its HLT.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vm/cpu/x86.h"

namespace {

using namespace vm::x86;

constexpr uint32_t memory_bytes = 1u << 20;
constexpr uint16_t code_seg = 0x1000;
constexpr uint32_t loop_turns = 20'000'000;

// Port reads answer at once, as a device's status port does.
struct StatusBus : Bus {
    uint32_t in(uint16_t, unsigned) override { return 0x20; }
    void out(uint16_t, unsigned, uint32_t) override {}
    uint8_t read(uint32_t) override { return 0xFF; }
    void write(uint32_t, uint8_t) override {}
};

struct Rig {
    std::vector<uint8_t> mem = std::vector<uint8_t>(memory_bytes);
    StatusBus bus;
    Processor cpu{bus, mem.data(), memory_bytes};
    explicit Rig(const std::vector<uint8_t> &code) {
        std::memcpy(&mem[uint32_t(code_seg) << 4], code.data(), code.size());
        for (Seg s : {cs, ds, es, ss}) cpu.set_seg(s, code_seg);
        cpu.set_gpr(esp, 0xFFFE);
    }
    // Runs to the HLT; returns the instructions run.
    uint64_t run() {
        while (cpu.run(1'000'000).why == Stop::budget) {
        }
        return cpu.instructions();
    }
};

std::vector<uint8_t> with_count(std::vector<uint8_t> code, uint32_t turns) {
    std::memcpy(code.data() + 2, &turns, sizeof turns);
    return code;
}

void instructions_per_second(benchmark::State &state, const std::vector<uint8_t> &code) {
    uint64_t total = 0;
    for (auto _ : state) {
        Rig r(with_count(code, loop_turns));
        total += r.run();
    }
    state.counters["instructions_per_s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

void X86BusyLoop(benchmark::State &state) {
    instructions_per_second(state, {
                                       0x66, 0xB9, 0, 0, 0, 0,   //        mov ecx, turns
                                       0x66, 0x49,               // .loop: dec ecx
                                       0x75, 0xFC,               //        jnz .loop
                                       0xF4,                     //        hlt
                                   });
}
BENCHMARK(X86BusyLoop)->Unit(benchmark::kMillisecond);

void X86PortPollingLoop(benchmark::State &state) {
    instructions_per_second(state, {
                                       0x66, 0xB9, 0, 0, 0, 0,   //        mov ecx, turns
                                       0xE4, 0xA0,               // .loop: in al, 0A0h
                                       0x66, 0x49,               //        dec ecx
                                       0x75, 0xFA,               //        jnz .loop
                                       0xF4,                     //        hlt
                                   });
}
BENCHMARK(X86PortPollingLoop)->Unit(benchmark::kMillisecond);

// Eight word stores a turn, through BX with displacements, then the loop's
// DEC and JNZ: the counter is host time per store, the loop's share
// included. The argument is BX, the data's offset in the code's segment:
// 8000h puts the stores 32 KB past the loop's bytes, at the same place in
// a 4 KB page as the first of them; the others move the data off that
// place, so that a cost of the data's placement against the code (a store
// and a later load that agree in their low address bits) shows beside the
// same loop run without it.
void X86GuestStore(benchmark::State &state) {
    constexpr uint32_t turns = 2'000'000;
    const auto data = uint16_t(state.range(0));
    // mov ecx, turns; mov bx, data
    std::vector<uint8_t> code = {0x66, 0xB9, 0, 0, 0, 0, 0xBB, uint8_t(data), uint8_t(data >> 8)};
    for (uint8_t d = 0; d < 16; d += 2) code.insert(code.end(), {0x89, 0x47, d});   // mov [bx+d], ax
    code.insert(code.end(), {0x66, 0x49, 0x75, uint8_t(-(8 * 3 + 4)), 0xF4});      // dec ecx; jnz; hlt
    uint64_t stores = 0;
    for (auto _ : state) {
        Rig r(with_count(code, turns));
        r.run();
        stores += 8ull * turns;
    }
    state.counters["time_per_store"] =
        benchmark::Counter(double(stores), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(X86GuestStore)->Arg(0x8000)->Arg(0x8040)->Arg(0x8100)->Arg(0x8800)->Unit(benchmark::kMillisecond);

// REP MOVSB of 60,000 bytes between two buffers, 100 times a run.
void X86RepMovsb(benchmark::State &state) {
    constexpr uint16_t block = 60000;
    constexpr uint16_t times = 100;
    const std::vector<uint8_t> code = {
        0xBA, uint8_t(times), uint8_t(times >> 8),   //        mov dx, times
        0xB8, 0x00, 0x20, 0x8E, 0xC0,                // .again: mov ax, 2000h; mov es, ax
        0x31, 0xF6, 0x31, 0xFF,                      //        xor si, si; xor di, di
        0xB9, uint8_t(block), uint8_t(block >> 8),   //        mov cx, block
        0xF3, 0xA4,                                  //        rep movsb
        0x4A, 0x75, 0xEF,                            //        dec dx; jnz .again
        0xF4,                                        //        hlt
    };
    uint64_t bytes = 0;
    for (auto _ : state) {
        Rig r(code);
        r.cpu.set_seg(ds, 0x3000);
        r.run();
        bytes += uint64_t(block) * times;
    }
    state.counters["time_per_byte"] =
        benchmark::Counter(double(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(X86RepMovsb)->Unit(benchmark::kMillisecond);

}  // namespace
