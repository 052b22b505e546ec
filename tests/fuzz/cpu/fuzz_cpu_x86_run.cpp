// Any bytes as code: the interpreter runs them from any registers, through
// any vector table, with a device page and the memory watch in play, and
// never crashes, never reads or writes outside the memory it was given, and
// ends every run with one of its stops.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vm/cpu/x86.h"

namespace {

using namespace vm::x86;

constexpr uint32_t memory_bytes = 1u << 20;

struct FuzzBus : Bus {
    Processor *cpu = nullptr;
    uint32_t in(uint16_t port, unsigned) override { return port * 0x9E3779B9u; }
    void out(uint16_t port, unsigned, uint32_t) override {
        if (port == 0x00) cpu->request_stop();
        if (port == 0x02) cpu->charge(16);
    }
    uint8_t read(uint32_t address) override {
        if (address >= memory_bytes) std::abort();
        return uint8_t(address);
    }
    void write(uint32_t address, uint8_t) override {
        if (address >= memory_bytes) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < 32) return 0;
    static std::vector<uint8_t> mem(memory_bytes);
    std::memset(mem.data(), 0xF4, memory_bytes);   // HLT everywhere the input does not reach
    FuzzBus bus;
    Processor cpu(bus, mem.data(), memory_bytes);
    bus.cpu = &cpu;
    Registers r;
    std::memcpy(r.gpr.data(), data, 32);
    r.seg[cs] = uint16_t(data[0] | (data[1] << 8));
    r.seg[ss] = uint16_t(data[2] | (data[3] << 8));
    r.seg[ds] = uint16_t(data[4] | (data[5] << 8));
    r.eip = data[6] | (data[7] << 8);
    r.eflags = uint32_t(data[8] | (data[9] << 8));
    cpu.set_registers(r);
    // The vector table and the code from the rest of the input.
    const uint8_t *rest = data + 32;
    std::size_t left = size - 32;
    std::size_t table = left < 0x400 ? left / 2 : 0x200;
    std::memcpy(mem.data(), rest, table);
    uint32_t code_at = (uint32_t(r.seg[cs]) << 4) + (r.eip & 0xFFFF);
    std::size_t code = left - table;
    if (code_at < memory_bytes) std::memcpy(mem.data() + code_at, rest + table, std::min<std::size_t>(code, memory_bytes - code_at));
    cpu.set_device_pages(0xA8000, 0x8000, true);
    cpu.set_watch(data[10] & 1);
    for (int v = 0; v < 256; ++v) cpu.set_intercept(uint8_t(v), (data[11 + v % 16] >> (v % 8)) & 1);
    for (int turn = 0; turn < 64; ++turn) {
        StopInfo s = cpu.run(2000);
        switch (s.why) {
        case Stop::budget: case Stop::requested: break;
        case Stop::interrupt:
            if (s.fault || (data[12] & 1)) cpu.enter_interrupt(s.vector);
            break;
        case Stop::halt: case Stop::protected_mode: case Stop::beyond_memory: case Stop::shutdown: return 0;
        case Stop::none: std::abort();   // run() never returns it
        }
    }
    return 0;
}
