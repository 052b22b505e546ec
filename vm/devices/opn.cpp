#include "vm/devices/opn.h"

namespace vm {

void Opn::reset() {
    address_ = 0;
    regs_.fill(0);
    sticks_ = {0, 0};
}

// Port A reads the selected stick while register 7 makes it an input; as
// an output it reads back what was written. Bits 7-6 of the stick read 1.
// Registers from 10h up (the FM part) are not readable.
uint8_t Opn::read_data() const {
    if (address_ >= opn_readable_regs) return opn_port_a_idle;
    if (address_ != opn_reg_port_a || (regs_[opn_reg_enable] & opn_port_a_out)) return regs_[address_];
    int n = (regs_[opn_reg_port_b] & opn_stick_select) ? 1 : 0;
    return uint8_t(opn_port_a_idle & ~sticks_[std::size_t(n)]);
}

}  // namespace vm
