// The platform functions, answered by the current machine.
//
// Every call is an instruction boundary: it costs a little virtual time and
// may let pending interrupts in.
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/crt_detail.h"
#include "platform/dos.h"
#include "platform/io.h"
#include "vm/machine.h"

#include <cstring>

namespace {

vm::Machine &m() {
    vm::Machine *mc = vm::Machine::current();
    if (mc == nullptr) throw std::logic_error("a platform call with no machine running");
    return *mc;
}

// A memory access by the program: costs a little time and is a point where
// interrupts may come in.
vm::Machine &mem_access() {
    vm::Machine &mc = m();
    mc.advance(vm::Machine::cost_memory);
    return mc;
}

}  // namespace

namespace cpu {

uint16_t save_disable() {
    vm::Machine &mc = m();
    mc.boundary();
    uint16_t flags = mc.interrupt_flag() ? flag_interrupt : 0;
    mc.set_interrupt_flag(false);
    return flags;
}

void restore(uint16_t saved_flags) { m().set_interrupt_flag((saved_flags & flag_interrupt) != 0); }

void enable() { m().set_interrupt_flag(true); }

void disable() {
    vm::Machine &mc = m();
    mc.boundary();
    mc.set_interrupt_flag(false);
}

bool interrupts_enabled() {
    vm::Machine &mc = m();
    mc.boundary();
    return mc.interrupt_flag();
}

far_ptr get_vect(uint8_t vector) { return mem_access().vector(vector); }

void set_vect(uint8_t vector, far_ptr handler) { mem_access().set_vector(vector, handler); }

far_ptr code_address(int_handler handler) { return m().program_code_address(handler); }

void call_int(far_ptr handler, regs &frame) {
    vm::Machine &mc = m();
    mc.boundary();
    mc.call_interrupt(handler, frame);
}

void int86(uint8_t vector, regs &frame) {
    vm::Machine &mc = m();
    mc.advance(vm::Machine::cost_call);
    mc.software_interrupt(vector, frame);
}

// Far access goes through the memory bus, so that a device claiming a range
// (the GRCG) sees it; unclaimed ranges are copied as plain memory. Each access
// is kept among the machine's last accesses, so that the report of a loop
// that polls memory (a work-area byte) names what it polled.
uint8_t peekb(uint16_t seg, uint16_t off) {
    vm::Machine &mc = mem_access();
    uint32_t a = mc.linear(seg, off, 1);
    uint8_t v = mc.bus_read8(a);
    mc.recent_accesses().note_memory(a, false, 8, v);
    return v;
}

uint16_t peekw(uint16_t seg, uint16_t off) {
    vm::Machine &mc = mem_access();
    uint32_t a = mc.linear(seg, off, 2);
    uint16_t v = uint16_t(mc.bus_read8(a) | (mc.bus_read8(a + 1) << 8));
    mc.recent_accesses().note_memory(a, false, 16, v);
    return v;
}

void pokeb(uint16_t seg, uint16_t off, uint8_t value) {
    vm::Machine &mc = mem_access();
    uint32_t a = mc.linear(seg, off, 1);
    mc.recent_accesses().note_memory(a, true, 8, value);
    mc.bus_write8(a, value);
}

void pokew(uint16_t seg, uint16_t off, uint16_t value) {
    vm::Machine &mc = mem_access();
    uint32_t a = mc.linear(seg, off, 2);
    mc.recent_accesses().note_memory(a, true, 16, value);
    mc.bus_write8(a, uint8_t(value));
    mc.bus_write8(a + 1, uint8_t(value >> 8));
}

void read_far(uint16_t seg, uint16_t off, void *dst, std::size_t bytes) {
    vm::Machine &mc = mem_access();
    uint32_t a = mc.linear(seg, off, bytes);
    mc.recent_accesses().note_memory_block(a, false, bytes);
    if (!mc.claimed(a, bytes)) {
        std::memcpy(dst, mc.memory() + a, bytes);
        return;
    }
    auto *d = static_cast<uint8_t *>(dst);
    for (std::size_t i = 0; i < bytes; ++i) d[i] = mc.bus_read8(uint32_t(a + i));
}

void write_far(uint16_t seg, uint16_t off, const void *src, std::size_t bytes) {
    vm::Machine &mc = mem_access();
    uint32_t a = mc.linear(seg, off, bytes);
    mc.recent_accesses().note_memory_block(a, true, bytes);
    if (!mc.claimed(a, bytes)) {
        std::memcpy(mc.memory() + a, src, bytes);
        return;
    }
    const auto *s = static_cast<const uint8_t *>(src);
    for (std::size_t i = 0; i < bytes; ++i) mc.bus_write8(uint32_t(a + i), s[i]);
}

void fill_far(uint16_t seg, uint16_t off, uint8_t value, std::size_t bytes) {
    vm::Machine &mc = mem_access();
    uint32_t a = mc.linear(seg, off, bytes);
    mc.recent_accesses().note_memory_block(a, true, bytes);
    if (!mc.claimed(a, bytes)) {
        std::memset(mc.memory() + a, value, bytes);
        return;
    }
    for (std::size_t i = 0; i < bytes; ++i) mc.bus_write8(uint32_t(a + i), value);
}

uint8_t shr8(uint8_t value, uint8_t count) {
    vm::Machine &mc = m();
    mc.boundary();
    if (mc.masks_shift_counts()) count &= 0x1F;
    // Past the operand's width every bit has been shifted out.
    return count >= 8 ? 0 : uint8_t(value >> count);
}

void wait(compat::source_location where) { m().wait(where); }

void *machine_address(far_ptr at) {
    vm::Machine &mc = m();
    return mc.memory() + mc.linear(at.seg, at.off, 1);
}

}  // namespace cpu

namespace crt::detail {

const char *far_text(uint16_t seg, uint16_t off) {
    vm::Machine &mc = mem_access();
    return reinterpret_cast<const char *>(mc.memory() + mc.linear(seg, off, 1));
}

}  // namespace crt::detail

namespace bios {

uint16_t int18_ax(uint16_t ax) {
    cpu::regs frame{};
    frame.ax = ax;
    cpu::int86(vector_crt_keyboard, frame);
    return frame.ax;
}

}  // namespace bios

namespace io {

uint8_t inp(uint16_t port) { return m().in8(port); }
uint16_t inpw(uint16_t port) { return m().in16(port); }
void outp(uint16_t port, uint8_t value) { m().out8(port, value); }
void outpw(uint16_t port, uint16_t value) { m().out16(port, value); }

}  // namespace io
