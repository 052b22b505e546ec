// The BIOS: INT 18h (keyboard and CRT), the keyboard interrupt (INT 09h),
// the BIOS's own default handlers at far addresses of its code segment, the
// initial vector table and the BIOS work area.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>

#include "platform/cpu.h"
#include "vm/machine.h"

namespace vm {

class PicPair;
class Keyboard;
class TextVram;
class Display;
struct MachineConfig;

constexpr uint16_t seg_bios_code = 0xFD80;  // where the BIOS's handlers live
constexpr uint16_t seg_bios_data = 0x0000;  // the work area is addressed from 0000h

// Vectors the BIOS owns or provides defaults for.
constexpr uint8_t vector_stop = 0x06;       // STOP key (raised by the keyboard handler)
constexpr uint8_t vector_keyboard = 0x09;   // IRQ 1
constexpr uint8_t vector_vsync = 0x0A;      // IRQ 2
constexpr uint8_t vector_mouse = 0x15;      // IRQ 13 (slave IR5)
constexpr uint8_t vector_bios_crt = 0x18;   // INT 18h
constexpr uint8_t vector_master_first = 0x08, vector_master_last = 0x0F;
constexpr uint8_t vector_slave_first = 0x10, vector_slave_last = 0x17;

// BIOS work area (offsets in segment 0000h).
constexpr uint16_t bios_grcg_mode_copy = 0x0495;   // GRCG mode register copy, then 0496h-0499h tiles
constexpr int bios_grcg_copy_bytes = 5;
constexpr uint16_t bios_system_flags = 0x0500;     // 7 hot start | 6 BASIC | 5 no beep on full buffer | 4 ext RAM | 1 FD 1 MB mode | 0 not the first PC-9801
constexpr uint16_t bios_machine_flags = 0x0501;    // 7 8 MHz family | 6 V30 | 5-4 model | 3 high-resolution | 2-0 memory (100: 640 KB)
constexpr uint16_t bios_key_buffer = 0x0502;       // 16 words: scan code x 256 + character
constexpr uint16_t bios_key_head = 0x0524;         // word: offset of the oldest entry
constexpr uint16_t bios_key_tail = 0x0526;         // word: offset of the next free entry
constexpr uint16_t bios_key_count = 0x0528;        // byte: entries in the buffer
constexpr uint16_t bios_key_groups = 0x052A;       // 16 bytes: key code n is bit n % 8 of byte n / 8
constexpr int bios_key_group_bytes = 16;
constexpr uint16_t bios_shift_state = 0x053A;      // 4 CTRL | 3 GRPH | 2 KANA | 1 CAPS | 0 SHIFT
constexpr uint16_t bios_text_mode = 0x053C;        // 7 high-res | 3 KCG dot access | 2 simple graphic | 1 40 columns | 0 20 lines
constexpr uint16_t bios_text_start = 0x0548;       // word: text display start (word address)
constexpr uint16_t bios_crt_flags = 0x054C;        // 7 graphics shown | 6 24 kHz | 5 31 kHz | 4 480 lines | 3 user chars | 2 16-colour board | 1 GRCG | 0 DIP 1-8
constexpr uint16_t bios_gdc_flags = 0x054D;        // 7 PC-9821 mode | 6 EGC | 5 GDC 5 MHz at boot | 2 GDC 5 MHz | 1-0 drawing mode
constexpr uint16_t bios_work_first = 0x0400, bios_work_end = 0x0600;

constexpr int key_buffer_entries = 16;
constexpr uint16_t bios_key_buffer_end = bios_key_buffer + key_buffer_entries * 2;
constexpr uint8_t crt_graphics_shown = 0x80;   // 054Ch bit 7
constexpr uint8_t crt_16colour_board = 0x04;   // 054Ch bit 2: the 16-colour board is there
constexpr uint8_t crt_grcg = 0x02;             // 054Ch bit 1: the GRCG is there
constexpr uint8_t gdc_egc = 0x40;              // 054Dh bit 6: the EGC is there
constexpr uint8_t gdc_clock_5mhz = 0x04;       // 054Dh bit 2: the GDC runs at 5 MHz
constexpr uint8_t system_no_beep = 0x20;
constexpr uint8_t machine_v30 = 0x40;
constexpr int shift_group = 14;  // key group of SHIFT, CAPS, KANA, GRPH, CTRL

class Bios {
public:
    Bios(Machine &machine, PicPair &pic, Keyboard &keyboard, TextVram &text, Display &display);

    // The work area as `config` describes the machine, the key buffer empty,
    // and every vector at the BIOS's own routine for it.
    void reset(const MachineConfig &config);

    // ---- entries (the vector table points at them) -------------------------
    void int18(cpu::regs &r);
    void keyboard_interrupt(cpu::regs &r);

    // ---- the key buffer, for INT 18h and for DOS's console ----------------
    std::optional<uint16_t> peek_key() const;
    std::optional<uint16_t> take_key();
    // Waits with interrupts enabled until a key is there; asks the front end
    // when nothing is queued, and ends the run as waiting for input when it
    // has nothing more.
    uint16_t wait_key(std::source_location where = std::source_location::current());
    int key_count() const;

    // The far address of the BIOS's own routine for `vector`.
    cpu::far_ptr default_vector(uint8_t vector) const;

private:
    uint8_t work8(uint16_t off) const { return machine_.read8(off); }
    uint16_t work16(uint16_t off) const { return machine_.read16(off); }
    void set_work8(uint16_t off, uint8_t v) { machine_.write8(off, v); }
    void set_work16(uint16_t off, uint16_t v) { machine_.write16(off, v); }
    bool put_key(uint16_t entry);
    void set_key_bit(uint8_t scan, bool down);
    void install_vectors();

    Machine &machine_;
    PicPair &pic_;
    Keyboard &keyboard_;
    TextVram &text_;
    Display &display_;
};

}  // namespace vm
