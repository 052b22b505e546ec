// The real-mode platform's own pieces, shared by its files: the far call
// through which every INT and chained handler goes, the interrupt entry
// thunks, the program's start, and the heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cpu.h"

extern "C" {

// Loads AX BX CX DX SI DI BP DS ES from *frame and calls the far routine at
// `target` (segment high, offset low): with PUSHF and CLI first when
// `as_interrupt` (an interrupt routine, which returns with IRET), plainly
// otherwise (an INT stub of int_stub, which returns with RETF). Stores the
// nine registers and FLAGS as the routine left them back into *frame.
// Returns with DS = ES = DGROUP and the caller's other registers kept.
void rm_far_call(cpu::regs *frame, uint32_t target, uint32_t as_interrupt);

// The program's PSP, set by the startup code.
extern uint16_t rm_psp_seg;
}

namespace realmode {

// DGROUP's segment: DS, always, in the program's C code.
inline uint16_t dgroup_seg() {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

// Interrupt entries: at most this many different handlers per program.
constexpr int thunk_slots = 16;

// The code-segment offset of the entry thunk that runs `handler`, taking a
// free slot for a handler not seen before; 0 when every slot is taken.
uint16_t thunk_for(cpu::int_handler handler);

// The code-segment offset of the stub "INT vector; RETF".
uint16_t int_stub(uint8_t vector);

// The heap: DGROUP between the zeroed data and the stack.
void *heap_alloc(std::size_t bytes);
void heap_free(void *p);

}  // namespace realmode
