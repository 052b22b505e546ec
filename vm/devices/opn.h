// The OPN (YM2203) of a PC-98 sound board, as far as joysticks need it: the
// register file of its SSG part, whose I/O port A (register 14) reads the
// joystick that port B (register 15) bit 6 selects. The FM and timer parts
// are not modelled: their registers are kept as written.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc98_abi.h"

namespace vm {

using pc98::port_opn_address;  // W: register number; R: status
using pc98::port_opn_data;     // W: register data; R: register contents

using pc98::opn_reg_enable;   // 7 port B output | 6 port A output | 5-0 mixer off
using pc98::opn_reg_port_a;   // joystick: 0 up | 1 down | 2 left | 3 right |
                                           // 4 trigger 1 | 5 trigger 2, each 0 while active
using pc98::opn_reg_port_b;   // 6 the joystick read (0 or 1)
using pc98::opn_port_a_out;
using pc98::opn_stick_select;
constexpr uint8_t opn_status_idle = 0x00;     // not busy, no timer flag
constexpr uint8_t opn_port_a_idle = 0xFF;
using pc98::opn_stick_bits;       // the six lines of a stick, in port A's order
constexpr int opn_readable_regs = 0x10;

// A joystick as the front end holds it, 1 for active, in port A's bit order.
constexpr uint8_t stick_up = 0x01, stick_down = 0x02, stick_left = 0x04, stick_right = 0x08;
constexpr uint8_t stick_trigger1 = 0x10, stick_trigger2 = 0x20;

class Opn {
public:
    Opn() { reset(); }
    // Registers 0, address 0, sticks idle.
    void reset();

    void write_address(uint8_t value) { address_ = value; }
    uint8_t status() const { return opn_status_idle; }
    void write_data(uint8_t value) { regs_[address_] = value; }
    uint8_t read_data() const;

    // The person: joystick 0 or 1, the lines held (stick_*).
    void set_joystick(int n, uint8_t active) { sticks_[std::size_t(n & 1)] = uint8_t(active & opn_stick_bits); }
    uint8_t joystick(int n) const { return sticks_[std::size_t(n & 1)]; }
    uint8_t reg(uint8_t n) const { return regs_[n]; }

private:
    // State, all of it reset by reset():
    uint8_t address_;
    std::array<uint8_t, 256> regs_;
    std::array<uint8_t, 2> sticks_;
};

}  // namespace vm
