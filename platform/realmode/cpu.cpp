// The CPU primitives of the real-mode build that are not inline in the
// callers (inline/cpu_inline.h): vectors, code addresses, the far calls,
// block moves and the processor's own shift.
//
// C code here runs with DS = ES = SS = DGROUP and the direction flag clear
// (see README.md, "Memory model"); every block that loads another segment
// register puts it back before the compiler's code sees it again.
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/dos.h"
#include "platform/io.h"
#include "platform/realmode/realmode.h"

namespace {

// Far addresses are handed to the assembly as one 32-bit word, offset low.
uint32_t packed(cpu::far_ptr p) { return (uint32_t(p.seg) << 16) | p.off; }

uint16_t code_segment() {
    uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
    return cs;
}

// The vector table: four bytes a vector at 0000:0000.
constexpr uint16_t seg_vector_table = 0x0000;
constexpr uint16_t vector_bytes = 4;

}  // namespace

namespace cpu {

far_ptr get_vect(uint8_t vector) {
    uint16_t at = uint16_t(vector * vector_bytes);
    uint16_t flags = save_disable();
    far_ptr p = make_far(peekw(seg_vector_table, uint16_t(at + 2)), peekw(seg_vector_table, at));
    restore(flags);
    return p;
}

// Both words change with interrupts off, so no interrupt finds half a vector.
void set_vect(uint8_t vector, far_ptr handler) {
    uint16_t at = uint16_t(vector * vector_bytes);
    uint16_t flags = save_disable();
    pokew(seg_vector_table, at, handler.off);
    pokew(seg_vector_table, uint16_t(at + 2), handler.seg);
    restore(flags);
}

uint16_t data_segment() { return realmode::dgroup_seg(); }

far_ptr code_address(int_handler handler) {
    uint16_t off = realmode::thunk_for(handler);
    return off == 0 ? far_ptr{} : make_far(code_segment(), off);
}

void call_int(far_ptr handler, regs &frame) { rm_far_call(&frame, packed(handler), 1); }

void int86(uint8_t vector, regs &frame) {
    far_ptr stub = make_far(code_segment(), uint16_t(realmode::int_stub(vector)));
    rm_far_call(&frame, packed(stub), 0);
}

// REP MOVSD, then REP MOVSB for the bytes left over, from DS:SI to ES:DI.
// Limit: a block stays within its 64 KB segment (real mode faults on an
// offset past FFFFh).
void read_far(uint16_t seg, uint16_t off, void *dst, std::size_t bytes) {
    uint32_t si = off;
    std::size_t dwords = bytes / 4;
    asm volatile("pushw %%ds\n\tmovw %3, %%ds\n\trep movsl\n\tmovl %4, %%ecx\n\trep movsb\n\tpopw %%ds"
                 : "+S"(si), "+D"(dst), "+c"(dwords)
                 : "r"(seg), "r"(bytes % 4)
                 : "memory");
}

void write_far(uint16_t seg, uint16_t off, const void *src, std::size_t bytes) {
    uint32_t di = off;
    std::size_t dwords = bytes / 4;
    asm volatile("pushw %%es\n\tmovw %3, %%es\n\trep movsl\n\tmovl %4, %%ecx\n\trep movsb\n\tpopw %%es"
                 : "+S"(src), "+D"(di), "+c"(dwords)
                 : "r"(seg), "r"(bytes % 4)
                 : "memory");
}

void fill_far(uint16_t seg, uint16_t off, uint8_t value, std::size_t bytes) {
    uint32_t di = off;
    asm volatile("pushw %%es\n\tmovw %2, %%es\n\trep stosb\n\tpopw %%es"
                 : "+D"(di), "+c"(bytes)
                 : "r"(seg), "a"(value)
                 : "memory");
}

uint8_t shr8(uint8_t value, uint8_t count) {
    asm("shrb %%cl, %0" : "+q"(value) : "c"(count) : "cc");
    return value;
}

}  // namespace cpu
