// The two 8259A interrupt controllers as a PC-98 wires them: the master at
// ports 00h/02h, the slave at 08h/0Ah cascaded on the master's IR7.
// IRQ 0-7 are the master's IR0-7 (INT 08h-0Fh), IRQ 8-15 the slave's
// (INT 10h-17h): IRQ 2 is the vertical sync (INT 0Ah), IRQ 13 the bus
// mouse's timer (slave IR5, INT 15h).
//
// Modelled: ICW1-4, edge-triggered requests (IRR), in-service (ISR) and mask
// (IMR) registers, fixed priority IR0 highest, fully nested mode, special
// fully nested mode on the master (a slave request is let through while the
// cascade line is in service), non-specific and specific EOI, automatic EOI,
// OCW3 read-register selection. Not modelled (the system never uses them):
// rotating priority, special mask mode, poll mode, level-triggered mode.
#pragma once

#include <cstdint>

#include "platform/pc98_abi.h"
#include "vm/machine.h"

namespace vm {

using pc98::port_pic_master_command;  // W: ICW1, OCW2, OCW3; R: IRR or ISR
using pc98::port_pic_master_mask;     // W: ICW2-4, OCW1 (mask); R: mask
using pc98::port_pic_slave_command;
using pc98::port_pic_slave_mask;

constexpr int irq_keyboard = 1;   // master IR1, INT 09h
constexpr int irq_vsync = 2;      // master IR2, INT 0Ah
constexpr int irq_cascade = 7;    // master IR7: the slave's output
constexpr int irq_mouse = 13;     // slave IR5, INT 15h
constexpr int irq_count = 16;
constexpr int slave_irq_base = 8;

// Command port writes:
//   ICW1  bit 4 = 1:  7-5 unused (8080 address) | 4 1 | 3 LTIM level mode |
//                     2 ADI | 1 SNGL no slaves | 0 IC4 ICW4 follows
//   OCW2  bits 4-3 = 00: 7 R | 6 SL | 5 EOI | 2-0 level
//                     (20h non-specific EOI, 60h+n specific EOI of level n)
//   OCW3  bits 4-3 = 01: 6-5 special mask | 2 poll | 1 RR read register |
//                     0 RIS: 1 ISR, 0 IRR (0Ah: read IRR, 0Bh: read ISR)
constexpr uint8_t icw1_flag = 0x10;
constexpr uint8_t icw1_single = 0x02;
constexpr uint8_t icw1_icw4 = 0x01;
constexpr uint8_t ocw3_flag = 0x08;
constexpr uint8_t ocw3_read_register = 0x02;
constexpr uint8_t ocw3_read_isr = 0x01;
constexpr uint8_t ocw2_eoi = 0x20;
constexpr uint8_t ocw2_specific = 0x40;
constexpr uint8_t ocw2_level_mask = 0x07;
constexpr uint8_t ocw2_non_specific_eoi = 0x20;
constexpr uint8_t ocw2_specific_eoi = 0x60;

// ICW4: 4 SFNM special fully nested | 3 BUF | 2 M/S | 1 AEOI | 0 8086 mode
constexpr uint8_t icw4_sfnm = 0x10;
constexpr uint8_t icw4_aeoi = 0x02;

// As the BIOS leaves the chips at power-on.
constexpr uint8_t pic_master_icw1 = 0x11;  // edge, cascade, ICW4 follows
constexpr uint8_t pic_master_icw2 = 0x08;  // IR0-7 = INT 08h-0Fh
constexpr uint8_t pic_master_icw3 = 0x80;  // a slave on IR7
constexpr uint8_t pic_master_icw4 = 0x1D;  // special fully nested, buffered master, 8086
constexpr uint8_t pic_slave_icw1 = 0x11;
constexpr uint8_t pic_slave_icw2 = 0x10;   // IR0-7 = INT 10h-17h
constexpr uint8_t pic_slave_icw3 = 0x07;   // slave id 7
constexpr uint8_t pic_slave_icw4 = 0x09;   // buffered slave, 8086
constexpr uint8_t pic_master_boot_mask = 0x7D;  // only IR1 (keyboard) and IR7 (cascade) open
constexpr uint8_t pic_slave_boot_mask = 0x71;   // IR1, IR2, IR3 and IR7 open

// One 8259A.
class Pic8259 {
public:
    void reset();

    void write_command(uint8_t v);
    void write_data(uint8_t v);
    uint8_t read_command() const { return read_isr_ ? isr_ : irr_; }
    uint8_t read_data() const { return imr_; }

    // The input line of IR n: a rising edge latches a request.
    void set_line(int n, bool high);
    // The cascade input (the slave's output), taken as a level: it is
    // recomputed from the slave whenever the slave changes.
    void set_cascade_level(bool high, int line);

    // The level the chip would hand over now (-1: none), and whether its
    // INT output is active.
    int best_request() const;
    bool output() const { return best_request() >= 0; }
    // INTA: the level `n` goes into service.
    void acknowledge(int n);
    // Whether a request at level `n` would be handed over now: not masked,
    // and no level of higher or equal priority in service (a cascaded
    // slave's line excepted in special fully nested mode).
    bool would_pass(int n) const;

    uint8_t vector_base() const { return vector_base_; }
    // Whether a rising edge on IR n now would find a request there still
    // waiting (and so be one with it).
    bool edge_finds_request(int n) const { return !((lines_ >> n) & 1) && ((irr_ >> n) & 1); }
    uint8_t irr() const { return irr_; }
    uint8_t isr() const { return isr_; }
    uint8_t imr() const { return imr_; }
    uint8_t icw3() const { return icw3_; }
    bool special_fully_nested() const { return (icw4_ & icw4_sfnm) != 0; }

private:
    void end_of_interrupt(uint8_t ocw2);

    // All state, reset by reset():
    uint8_t irr_ = 0;          // requests latched by an edge
    uint8_t isr_ = 0;          // levels in service
    uint8_t imr_ = 0;          // masked levels
    uint8_t lines_ = 0;        // input line levels (for edge detection)
    uint8_t cascade_ = 0;      // the cascade input's level, as a bit
    uint8_t vector_base_ = 0;  // ICW2, bits 7-3
    uint8_t icw1_ = 0;
    uint8_t icw3_ = 0;
    uint8_t icw4_ = 0;
    int init_step_ = 0;        // 0: initialised; 2, 3, 4: the ICW expected next
    bool read_isr_ = false;    // OCW3: the command port reads the ISR
};

class PicPair final : public InterruptController {
public:
    explicit PicPair(Machine &machine);

    // Back to the state the BIOS leaves at power-on (programmed, boot masks).
    void reset();

    // A device's request line, IRQ 0-15.
    void raise(int irq);
    void lower(int irq);

    // The port handlers (the board maps them).
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);

    // InterruptController.
    bool pending() const override;
    uint8_t acknowledge() override;
    bool can_reach(int irq) const override;
    bool requested(int irq) const override;

    Pic8259 &master() { return master_; }
    Pic8259 &slave() { return slave_; }
    const Pic8259 &master() const { return master_; }
    const Pic8259 &slave() const { return slave_; }
    // Both chips' registers, slave high: for tests and the dump.
    uint16_t masks() const { return uint16_t(master_.imr() | (slave_.imr() << 8)); }
    uint16_t isr() const { return uint16_t(master_.isr() | (slave_.isr() << 8)); }
    uint16_t irr() const { return uint16_t(master_.irr() | (slave_.irr() << 8)); }

private:
    void changed();

    Machine &machine_;
    Pic8259 master_;
    Pic8259 slave_;
};

}  // namespace vm
