// The CPU, I/O, BIOS and INT 21h primitives of the real-mode build: the
// instructions themselves, in inline assembly.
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

uint16_t save_disable() {
    uint16_t flags;
    asm volatile("pushfw\n\tcli\n\tpopw %0" : "=r"(flags) : : "memory");
    return flags;
}

// POPF restores IF as it was; the other flags it brings back are the
// caller's own from save_disable, and the compiler keeps nothing in them
// across an asm statement.
void restore(uint16_t saved_flags) {
    asm volatile("pushw %0\n\tpopfw" : : "r"(saved_flags) : "memory", "cc");
}

void enable() { asm volatile("sti" : : : "memory"); }

void disable() { asm volatile("cli" : : : "memory"); }

bool interrupts_enabled() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0" : "=r"(flags));
    return (flags & flag_interrupt) != 0;
}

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

uint8_t peekb(uint16_t seg, uint16_t off) {
    uint8_t v;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovb %%es:(%2), %0\n\tpopw %%es"
                 : "=q"(v)
                 : "r"(seg), "r"(uint32_t(off))
                 : "memory");
    return v;
}

uint16_t peekw(uint16_t seg, uint16_t off) {
    uint16_t v;
    asm volatile("pushw %%es\n\tmovw %1, %%es\n\tmovw %%es:(%2), %0\n\tpopw %%es"
                 : "=r"(v)
                 : "r"(seg), "r"(uint32_t(off))
                 : "memory");
    return v;
}

void pokeb(uint16_t seg, uint16_t off, uint8_t value) {
    asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovb %2, %%es:(%1)\n\tpopw %%es"
                 :
                 : "r"(seg), "r"(uint32_t(off)), "q"(value)
                 : "memory");
}

void pokew(uint16_t seg, uint16_t off, uint16_t value) {
    asm volatile("pushw %%es\n\tmovw %0, %%es\n\tmovw %2, %%es:(%1)\n\tpopw %%es"
                 :
                 : "r"(seg), "r"(uint32_t(off)), "r"(value)
                 : "memory");
}

// REP MOVSB from DS:SI to ES:DI. Limit: a block stays within its 64 KB
// segment (real mode faults on an offset past FFFFh).
void read_far(uint16_t seg, uint16_t off, void *dst, std::size_t bytes) {
    uint32_t si = off;
    asm volatile("pushw %%ds\n\tmovw %3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+S"(si), "+D"(dst), "+c"(bytes)
                 : "r"(seg)
                 : "memory");
}

void write_far(uint16_t seg, uint16_t off, const void *src, std::size_t bytes) {
    uint32_t di = off;
    asm volatile("pushw %%es\n\tmovw %3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+S"(src), "+D"(di), "+c"(bytes)
                 : "r"(seg)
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

// With the flag set, HLT sleeps until the next interrupt, which is what the
// loop waits for. With it clear, HLT would never wake: the loop spins on
// its port or memory, and PAUSE marks the turn.
void wait(compat::source_location) {
    if (interrupts_enabled()) {
        asm volatile("hlt" : : : "memory");
    } else {
        asm volatile("pause" : : : "memory");
    }
}

}  // namespace cpu

namespace io {

uint8_t inp(uint16_t port) {
    uint8_t v;
    asm volatile("inb %1, %0" : "=a"(v) : "d"(port));
    return v;
}

uint16_t inpw(uint16_t port) {
    uint16_t v;
    asm volatile("inw %1, %0" : "=a"(v) : "d"(port));
    return v;
}

void outp(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "d"(port)); }

void outpw(uint16_t port, uint16_t value) { asm volatile("outw %0, %1" : : "a"(value), "d"(port)); }

}  // namespace io
