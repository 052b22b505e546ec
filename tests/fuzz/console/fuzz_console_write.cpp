// Arbitrary bytes into the console: it must never crash and never write
// outside the 25 shown rows of text VRAM page 1 (the code words, and the
// low byte of each attribute word).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vm/dos/console.h"
#include "vm/machine.h"

namespace {

using vm::dosvm::Console;

constexpr uint32_t plane_bytes = Console::cols * Console::rows * 2;

// Whether machine memory from `from` up to `to` is still all zero.
bool untouched(const uint8_t *mem, uint32_t from, uint32_t to) {
    static const std::vector<uint8_t> zeros(vm::memory_bytes, 0);
    return std::memcmp(mem + from, zeros.data(), to - from) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static vm::Machine machine;
    static Console console(machine);
    console.reset();
    // Input split in two writes, so sequences cut between calls are exercised.
    std::size_t half = size / 2;
    console.write(data, half);
    console.write(data + half, size - half);
    const uint8_t *mem = machine.memory();
    if (!untouched(mem, 0, Console::text_code_base) ||
        !untouched(mem, Console::text_code_base + plane_bytes, Console::text_attr_base) ||
        !untouched(mem, Console::text_attr_base + plane_bytes, vm::memory_bytes))
        std::abort();
    for (uint32_t a = Console::text_attr_base + 1; a < Console::text_attr_base + plane_bytes; a += 2)
        if (mem[a] != 0) std::abort();
    if (console.cursor_x() < 0 || console.cursor_x() >= Console::cols || console.cursor_y() < 0 ||
        console.cursor_y() > console.last_row())
        std::abort();
    return 0;
}
