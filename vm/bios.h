// The BIOS: INT 18h (keyboard and CRT), the keyboard interrupt (INT 09h),
// the BIOS's own default handlers at far addresses of its code segment, the
// initial vector table and the BIOS work area.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/cpu.h"
#include "platform/pc98_abi.h"
#include "vm/machine.h"

namespace vm {

class PicPair;
class Keyboard;
class TextVram;
class Display;
struct MachineConfig;

using pc98::seg_bios_code;  // where the BIOS's handlers live
using pc98::seg_bios_work;  // the work area is addressed from 0000h

// Vectors the BIOS owns or provides defaults for.
using pc98::vector_stop;       // STOP key (raised by the keyboard handler)
using pc98::vector_keyboard;   // IRQ 1
using pc98::vector_vsync;      // IRQ 2
using pc98::vector_mouse;      // IRQ 13 (slave IR5)
using pc98::vector_bios_crt;   // INT 18h
using pc98::vector_master_first;
using pc98::vector_master_last;
using pc98::vector_slave_first;
using pc98::vector_slave_last;

// BIOS work area (offsets in segment 0000h).
using pc98::off_bios_grcg_mode;   // GRCG mode register copy, then 0496h-0499h tiles
constexpr int bios_grcg_copy_bytes = 5;
using pc98::off_bios_system_flags;     // 7 hot start | 6 BASIC | 5 no beep on full buffer | 4 ext RAM | 1 FD 1 MB mode | 0 not the first PC-9801
using pc98::off_bios_system;    // 7 8 MHz family | 6 V30 | 5-4 model | 3 high-resolution | 2-0 memory (100: 640 KB)
using pc98::off_bios_key_buffer;       // 16 words: scan code x 256 + character
using pc98::off_bios_key_head;         // word: offset of the oldest entry
using pc98::off_bios_key_tail;         // word: offset of the next free entry
using pc98::off_bios_key_count;        // byte: entries in the buffer
using pc98::off_bios_key_groups;       // 16 bytes: key code n is bit n % 8 of byte n / 8
using pc98::bios_key_group_bytes;
using pc98::off_bios_shift_state;      // 4 CTRL | 3 GRPH | 2 KANA | 1 CAPS | 0 SHIFT
using pc98::off_bios_text_mode;        // 7 high-res | 3 KCG dot access | 2 simple graphic | 1 40 columns | 0 20 lines
using pc98::off_bios_text_start;       // word: text display start (word address)
using pc98::off_bios_crt_flags;        // 7 graphics shown | 6 24 kHz | 5 31 kHz | 4 480 lines | 3 user chars | 2 16-colour board | 1 GRCG | 0 DIP 1-8
using pc98::off_bios_gdc_flags;        // 7 PC-9821 mode | 6 EGC | 5 GDC 5 MHz at boot | 2 GDC 5 MHz | 1-0 drawing mode
using pc98::off_bios_work_first;
using pc98::off_bios_work_end;

using pc98::bios_key_buffer_entries;
using pc98::off_bios_key_buffer_end;
using pc98::bios_crt_graphics_shown;   // 054Ch bit 7
using pc98::bios_crt_16colour;   // 054Ch bit 2: the 16-colour board is there
using pc98::bios_crt_grcg;             // 054Ch bit 1: the GRCG is there
using pc98::bios_gdc_egc;              // 054Dh bit 6: the EGC is there
using pc98::bios_gdc_clock_5mhz;       // 054Dh bit 2: the GDC runs at 5 MHz
using pc98::bios_system_no_beep;
using pc98::bios_system_v30;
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
    uint16_t wait_key(compat::source_location where = compat::source_location::current());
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
