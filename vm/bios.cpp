#include "vm/bios.h"

#include <cstring>

#include "vm/devices/display.h"
#include "vm/devices/keyboard.h"
#include "vm/pc98.h"
#include "vm/devices/pic.h"
#include "vm/devices/text_vram.h"

namespace vm {

namespace {

// INT 18h functions (AH).
enum CrtFunction : uint8_t {
    crt_read_key = 0x00,         // wait for a key; AX = entry
    crt_peek_key = 0x01,         // BH = 1 and AX = entry when a key waits, else BH = 0
    crt_shift_state = 0x02,      // AL = 053Ah
    crt_key_group = 0x04,        // AL = group; AH = its byte
    crt_take_key = 0x05,         // BH = 1 and AX = entry, or BH = 0; no waiting
    crt_set_text_mode = 0x0A,    // AL = mode (053Ch)
    crt_get_text_mode = 0x0B,    // AL = 053Ch
    crt_text_on = 0x0C,
    crt_text_off = 0x0D,
    crt_text_start = 0x0E,       // DX = byte offset of the single display area
    crt_cursor_on = 0x11,
    crt_cursor_off = 0x12,
    crt_cursor_at = 0x13,        // DX = byte offset of the cursor
    crt_graphics_on = 0x40,
    crt_graphics_off = 0x41,
    crt_graphics_mode = 0x42,    // CH = area, colour, page
};

constexpr uint8_t key_group_mask = 0x0F;

Bios &bios() { return Machine::current()->board()->bios(); }
Machine &machine() { return *Machine::current(); }

void end_master() { machine().out8(port_pic_master_command, ocw2_non_specific_eoi); }

// The slave's lines under the master's special fully nested mode: end the
// slave's interrupt, and the master's only when no other slave level is
// still in service.
void end_slave() {
    Machine &m = machine();
    m.out8(port_pic_slave_command, ocw2_non_specific_eoi);
    m.out8(port_pic_slave_command, uint8_t(ocw3_flag | ocw3_read_register | ocw3_read_isr));
    if (m.in8(port_pic_slave_command) == 0) end_master();
}

// The BIOS's own routines.
void bios_iret(cpu::regs &) {}
void bios_stop(cpu::regs &) {}  // STOP: nothing to do but return
void bios_keyboard(cpu::regs &r) { bios().keyboard_interrupt(r); }
void bios_vsync(cpu::regs &) { end_master(); }  // does not re-arm (no write to 64h)
void bios_master_irq(cpu::regs &) { end_master(); }
void bios_mouse(cpu::regs &) { end_slave(); }
void bios_slave_irq(cpu::regs &) { end_slave(); }
void bios_crt(cpu::regs &r) { bios().int18(r); }

struct DefaultRoutine {
    cpu::int_handler fn;
    const char *name;
};

DefaultRoutine routine_for(uint8_t vector) {
    switch (vector) {
    case vector_stop: return {bios_stop, "BIOS STOP key (INT 06h)"};
    case vector_keyboard: return {bios_keyboard, "BIOS keyboard interrupt (INT 09h)"};
    case vector_vsync: return {bios_vsync, "BIOS vertical sync (INT 0Ah)"};
    case vector_mouse: return {bios_mouse, "BIOS mouse timer (INT 15h)"};
    case vector_bios_crt: return {bios_crt, "BIOS keyboard and CRT (INT 18h)"};
    default: break;
    }
    if (vector >= vector_master_first && vector <= vector_master_last) return {bios_master_irq, "BIOS master IRQ"};
    if (vector >= vector_slave_first && vector <= vector_slave_last) return {bios_slave_irq, "BIOS slave IRQ"};
    return {bios_iret, "BIOS IRET"};
}

}  // namespace

Bios::Bios(Machine &machine, PicPair &pic, Keyboard &keyboard, TextVram &text, Display &display)
    : machine_(machine), pic_(pic), keyboard_(keyboard), text_(text), display_(display) {}

void Bios::reset(const MachineConfig &config) {
    std::memset(machine_.memory() + off_bios_work_first, 0, off_bios_work_end - off_bios_work_first);
    for (int i = 0; i < bios_grcg_copy_bytes; ++i) set_work8(uint16_t(off_bios_grcg_mode + i), config.bios_0495[i]);
    set_work8(off_bios_system_flags, config.bios_0500);
    set_work8(off_bios_system, config.bios_0501);
    set_work8(off_bios_crt_flags, config.bios_054c);
    set_work8(off_bios_gdc_flags, config.bios_054d);
    set_work16(off_bios_key_head, off_bios_key_buffer);
    set_work16(off_bios_key_tail, off_bios_key_buffer);
    install_vectors();
}

void Bios::install_vectors() {
    for (int v = 0; v < 256; ++v) machine_.set_vector(uint8_t(v), default_vector(uint8_t(v)));
}

cpu::far_ptr Bios::default_vector(uint8_t vector) const {
    DefaultRoutine r = routine_for(vector);
    return machine_.place_code(seg_bios_code, r.fn, r.name);
}

// ---- INT 18h ----------------------------------------------------------------

void Bios::int18(cpu::regs &r) {
    switch (r.ah()) {
    case crt_read_key: r.ax = wait_key(); break;
    case crt_peek_key:
    case crt_take_key: {
        auto key = r.ah() == crt_peek_key ? peek_key() : take_key();
        r.set_bh(key ? 1 : 0);
        if (key) r.ax = *key;
        break;
    }
    case crt_shift_state: r.set_al(work8(off_bios_shift_state)); break;
    case crt_key_group: r.set_ah(work8(uint16_t(off_bios_key_groups + (r.al() & key_group_mask)))); break;
    case crt_set_text_mode: set_work8(off_bios_text_mode, r.al()); break;
    case crt_get_text_mode: r.set_al(work8(off_bios_text_mode)); break;
    case crt_text_on: text_.set_shown(true); break;
    case crt_text_off: text_.set_shown(false); break;
    case crt_text_start:
        // One display area covering the screen, starting at cell DX / 2.
        text_.set_display_start(r.dx / text_cell_bytes);
        set_work16(off_bios_text_start, uint16_t(r.dx / text_cell_bytes));
        break;
    case crt_cursor_on: text_.set_cursor_visible(true); break;
    case crt_cursor_off: text_.set_cursor_visible(false); break;
    case crt_cursor_at: text_.set_cursor(r.dx / text_cell_bytes); break;
    case crt_graphics_on:
        display_.set_graphics_shown(true);
        set_work8(off_bios_crt_flags, uint8_t(work8(off_bios_crt_flags) | bios_crt_graphics_shown));
        break;
    case crt_graphics_off:
        display_.set_graphics_shown(false);
        set_work8(off_bios_crt_flags, uint8_t(work8(off_bios_crt_flags) & ~bios_crt_graphics_shown));
        break;
    case crt_graphics_mode:
        // The on/off state comes back from the work area: 41h then 42h stays hidden.
        display_.set_graphics_mode(r.ch());
        display_.set_graphics_shown((work8(off_bios_crt_flags) & bios_crt_graphics_shown) != 0);
        break;
    default: break;  // functions the system does not use: registers unchanged
    }
}

// ---- the key buffer -----------------------------------------------------------

int Bios::key_count() const { return work8(off_bios_key_count); }

std::optional<uint16_t> Bios::peek_key() const {
    if (key_count() == 0) return std::nullopt;
    return work16(work16(off_bios_key_head));
}

std::optional<uint16_t> Bios::take_key() {
    auto key = peek_key();
    if (!key) return key;
    uint16_t head = uint16_t(work16(off_bios_key_head) + 2);
    if (head >= off_bios_key_buffer_end) head = off_bios_key_buffer;
    set_work16(off_bios_key_head, head);
    set_work8(off_bios_key_count, uint8_t(key_count() - 1));
    return key;
}

bool Bios::put_key(uint16_t entry) {
    if (key_count() >= bios_key_buffer_entries) return false;
    uint16_t tail = work16(off_bios_key_tail);
    set_work16(tail, entry);
    tail = uint16_t(tail + 2);
    if (tail >= off_bios_key_buffer_end) tail = off_bios_key_buffer;
    set_work16(off_bios_key_tail, tail);
    set_work8(off_bios_key_count, uint8_t(key_count() + 1));
    return true;
}

uint16_t Bios::wait_key(compat::source_location where) {
    // The BIOS waits with interrupts enabled, as its own STI; HLT loop
    // does, and gives the caller's flag back (clearing it delivers nothing,
    // so this is safe while a stop unwinds).
    struct RestoreFlag {
        Machine &m;
        bool saved;
        ~RestoreFlag() {
            if (!saved) m.set_interrupt_flag(false);
        }
    } restore{machine_, machine_.interrupt_flag()};
    machine_.set_interrupt_flag(true);
    for (;;) {
        if (auto key = take_key()) return *key;
        if (keyboard_.queued() == 0 && !keyboard_.ask_for_input()) {
            machine_.stop(StopKind::waiting_for_input, "the program waits for a key and none is coming");
        }
        if (pic_.master().imr() & (1u << irq_keyboard)) {
            machine_.stop(StopKind::rule, "the program waits for a key with the keyboard interrupt masked");
        }
        machine_.wait(where);
    }
}

void Bios::set_key_bit(uint8_t scan, bool down) {
    uint16_t group = uint16_t(off_bios_key_groups + scan / 8);
    uint8_t bit = uint8_t(1u << (scan % 8));
    uint8_t v = work8(group);
    set_work8(group, down ? uint8_t(v | bit) : uint8_t(v & ~bit));
    if (scan / 8 == shift_group) set_work8(off_bios_shift_state, work8(group));
}

// ---- INT 09h ------------------------------------------------------------------

// One entry per interrupt. A typed key that finds the buffer full stays with
// the keyboard and is offered again at its next interrupt: none is dropped.
void Bios::keyboard_interrupt(cpu::regs &r) {
    bool stop = false;
    if (const KeyAction *a = keyboard_.front()) {
        switch (a->kind) {
        case KeyAction::Kind::type:
            if (put_key(uint16_t((a->scan << 8) | a->code))) keyboard_.pop();
            break;
        case KeyAction::Kind::press:
            set_key_bit(a->scan, true);
            keyboard_.pop();
            break;
        case KeyAction::Kind::release:
            set_key_bit(a->scan, false);
            keyboard_.pop();
            break;
        case KeyAction::Kind::stop:
            stop = true;
            keyboard_.pop();
            break;
        }
    }
    end_master();
    if (stop) machine_.software_interrupt(vector_stop, r);
}

}  // namespace vm
