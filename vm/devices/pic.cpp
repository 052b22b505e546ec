#include "vm/devices/pic.h"

namespace vm {

namespace {
constexpr uint8_t bit(int n) { return uint8_t(1u << n); }
constexpr int levels = 8;
}  // namespace

// ---- one 8259A ------------------------------------------------------------

void Pic8259::reset() {
    irr_ = 0;
    isr_ = 0;
    imr_ = 0;
    lines_ = 0;
    cascade_ = 0;
    vector_base_ = 0;
    icw1_ = 0;
    icw3_ = 0;
    icw4_ = 0;
    init_step_ = 0;
    read_isr_ = false;
}

void Pic8259::write_command(uint8_t v) {
    if (v & icw1_flag) {
        // ICW1 starts the initialisation: the mask, the in-service and the
        // request latches clear, and reads return the IRR.
        icw1_ = v;
        irr_ = 0;
        isr_ = 0;
        imr_ = 0;
        read_isr_ = false;
        if (!(v & icw1_icw4)) icw4_ = 0;
        init_step_ = 2;
        return;
    }
    if (v & ocw3_flag) {
        if (v & ocw3_read_register) read_isr_ = (v & ocw3_read_isr) != 0;  // the choice sticks
        return;
    }
    if (v & ocw2_eoi) end_of_interrupt(v);
}

void Pic8259::write_data(uint8_t v) {
    switch (init_step_) {
    case 2:
        vector_base_ = uint8_t(v & 0xF8);
        init_step_ = !(icw1_ & icw1_single) ? 3 : (icw1_ & icw1_icw4) ? 4 : 0;
        return;
    case 3:
        icw3_ = v;
        init_step_ = (icw1_ & icw1_icw4) ? 4 : 0;
        return;
    case 4:
        icw4_ = v;
        init_step_ = 0;
        return;
    default: imr_ = v; return;
    }
}

void Pic8259::end_of_interrupt(uint8_t ocw2) {
    if (ocw2 & ocw2_specific) {
        isr_ = uint8_t(isr_ & ~bit(ocw2 & ocw2_level_mask));
        return;
    }
    for (int n = 0; n < levels; ++n) {
        if (isr_ & bit(n)) {
            isr_ = uint8_t(isr_ & ~bit(n));
            return;
        }
    }
}

void Pic8259::set_line(int n, bool high) {
    if (high && !(lines_ & bit(n))) irr_ |= bit(n);  // edge-triggered: the rising edge latches
    lines_ = high ? uint8_t(lines_ | bit(n)) : uint8_t(lines_ & ~bit(n));
}

void Pic8259::set_cascade_level(bool high, int line) { cascade_ = high ? bit(line) : 0; }

int Pic8259::best_request() const {
    uint8_t requests = uint8_t((irr_ | cascade_) & ~imr_);
    for (int n = 0; n < levels; ++n) {
        if (isr_ & bit(n)) {
            // Fully nested: nothing of this level or below gets through. In
            // special fully nested mode a slave's line may come in while it
            // is in service (the slave has already weighed its own levels).
            bool slave_line = (icw3_ & bit(n)) && special_fully_nested();
            return (slave_line && (requests & bit(n))) ? n : -1;
        }
        if (requests & bit(n)) return n;
    }
    return -1;
}

bool Pic8259::would_pass(int n) const {
    if (imr_ & bit(n)) return false;
    for (int k = 0; k < n; ++k)
        if (isr_ & bit(k)) return false;
    if (isr_ & bit(n)) return (icw3_ & bit(n)) && special_fully_nested();
    return true;
}

void Pic8259::acknowledge(int n) {
    irr_ = uint8_t(irr_ & ~bit(n));
    if (!(icw4_ & icw4_aeoi)) isr_ |= bit(n);
}

// ---- the pair --------------------------------------------------------------

PicPair::PicPair(Machine &machine) : machine_(machine) { reset(); }

void PicPair::reset() {
    master_.reset();
    slave_.reset();
    master_.write_command(pic_master_icw1);
    master_.write_data(pic_master_icw2);
    master_.write_data(pic_master_icw3);
    master_.write_data(pic_master_icw4);
    slave_.write_command(pic_slave_icw1);
    slave_.write_data(pic_slave_icw2);
    slave_.write_data(pic_slave_icw3);
    slave_.write_data(pic_slave_icw4);
    master_.write_data(pic_master_boot_mask);
    slave_.write_data(pic_slave_boot_mask);
    changed();
}

// A request that finds the one before it still waiting, on a line the
// program has open, is lost in it: the machine tells the profile.
void PicPair::raise(int irq) {
    Pic8259 &chip = irq < slave_irq_base ? master_ : slave_;
    int n = irq % slave_irq_base;
    if (chip.edge_finds_request(n) && !((chip.imr() >> n) & 1)) machine_.request_while_pending(uint8_t(chip.vector_base() + n));
    chip.set_line(n, true);
    changed();
}

void PicPair::lower(int irq) {
    if (irq < slave_irq_base) master_.set_line(irq, false);
    else slave_.set_line(irq - slave_irq_base, false);
    changed();
}

uint8_t PicPair::in(uint16_t port) {
    switch (port) {
    case port_pic_master_command: return master_.read_command();
    case port_pic_master_mask: return master_.read_data();
    case port_pic_slave_command: return slave_.read_command();
    case port_pic_slave_mask: return slave_.read_data();
    default: return 0xFF;
    }
}

void PicPair::out(uint16_t port, uint8_t value) {
    switch (port) {
    case port_pic_master_command: master_.write_command(value); break;
    case port_pic_master_mask: master_.write_data(value); break;
    case port_pic_slave_command: slave_.write_command(value); break;
    case port_pic_slave_mask: slave_.write_data(value); break;
    default: return;
    }
    changed();
}

bool PicPair::pending() const { return master_.output(); }

bool PicPair::can_reach(int irq) const {
    if (irq < slave_irq_base) return irq != irq_cascade && master_.would_pass(irq);
    return slave_.would_pass(irq - slave_irq_base) && master_.would_pass(irq_cascade);
}

bool PicPair::requested(int irq) const { return (irr() >> irq) & 1; }

uint8_t PicPair::acknowledge() {
    // A request that vanished before INTA reads as a spurious IR7 of the chip
    // that asked, with no level put in service.
    int n = master_.best_request();
    if (n < 0) return uint8_t(master_.vector_base() + 7);
    master_.acknowledge(n);
    uint8_t vec;
    if (master_.icw3() & (1u << n)) {
        int m = slave_.best_request();
        if (m < 0) {
            vec = uint8_t(slave_.vector_base() + 7);
        } else {
            slave_.acknowledge(m);
            vec = uint8_t(slave_.vector_base() + m);
        }
    } else {
        vec = uint8_t(master_.vector_base() + n);
    }
    changed();
    return vec;
}

void PicPair::changed() {
    master_.set_cascade_level(slave_.output(), irq_cascade);
    machine_.irq_line_changed();
}

}  // namespace vm
