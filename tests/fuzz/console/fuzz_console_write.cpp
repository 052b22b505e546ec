// Arbitrary bytes into the console: it must never crash and never write
// outside the 25 shown rows of text VRAM page 1 (the code words, and the
// low byte of each attribute word).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vm/dos/console.h"
#include "vm/machine.h"

namespace {

using vm::dosvm::Console;

constexpr uint32_t plane_bytes = Console::cols * Console::rows * 2;

bool may_change(uint32_t a) {
    if (a >= Console::text_code_base && a < Console::text_code_base + plane_bytes) return true;
    return a >= Console::text_attr_base && a < Console::text_attr_base + plane_bytes && (a % 2) == 0;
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
    for (uint32_t a = 0; a < vm::memory_bytes; ++a) {
        if (mem[a] != 0 && !may_change(a)) std::abort();
    }
    if (console.cursor_x() < 0 || console.cursor_x() >= Console::cols || console.cursor_y() < 0 ||
        console.cursor_y() > console.last_row())
        std::abort();
    return 0;
}
