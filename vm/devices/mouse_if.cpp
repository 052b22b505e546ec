#include "vm/devices/mouse_if.h"

#include <algorithm>

namespace vm {

MouseInterface::MouseInterface(Machine &machine, std::function<void()> irq_pulse)
    : machine_(machine), irq_pulse_(std::move(irq_pulse)) {
    event_ = machine_.add_event("mouse timer", mouse_period_120hz_ns, [this](Time now) { return tick(now); });
    reset();
}

MouseInterface::~MouseInterface() { machine_.remove_event(event_); }

void MouseInterface::reset() {
    mode_ = mouse_power_on_mode;
    port_c_ = 0;
    rate_ = 0;
    count_x_ = count_y_ = 0;
    latch_x_ = latch_y_ = 0;
    buttons_ = 0;
    machine_.reschedule(event_, machine_.now() + period_ns());
}

void MouseInterface::move(int dx, int dy) {
    count_x_ += dx;
    count_y_ += dy;
}

void MouseInterface::set_buttons(uint8_t buttons) { buttons_ = buttons; }

uint8_t MouseInterface::read_a() const {
    uint8_t a = 0;
    if (!(buttons_ & mouse_button_left)) a |= mouse_a_left_up;
    if (!(buttons_ & mouse_button_middle)) a |= mouse_a_middle_up;
    if (!(buttons_ & mouse_button_right)) a |= mouse_a_right_up;
    uint8_t count = uint8_t((port_c_ & mouse_c_y) ? latch_y_ : latch_x_);
    return uint8_t(a | ((port_c_ & mouse_c_high) ? count >> 4 : count & 0x0F));
}

// Only the halves of port C that the mode makes outputs take the write.
void MouseInterface::write_c(uint8_t value) {
    uint8_t out = 0;
    if (!(mode_ & i8255_c_upper_in)) out |= 0xF0;
    if (!(mode_ & i8255_c_lower_in)) out |= 0x0F;
    set_port_c(uint8_t((port_c_ & ~out) | (value & out)));
}

// A mode word clears every output latch (Intel 8255A), so after 92h or 93h
// the interrupt is on and HC is 0.
void MouseInterface::write_control(uint8_t value) {
    if (value & i8255_mode_word) {
        mode_ = value;
        set_port_c(0);
        return;
    }
    uint8_t bit = uint8_t(1u << ((value >> 1) & 7));
    set_port_c(uint8_t((value & 1) ? (port_c_ | bit) : (port_c_ & ~bit)));
}

// HC rising copies the counts since the last latch, limited to a signed
// byte, and starts counting again from 0.
void MouseInterface::set_port_c(uint8_t value) {
    bool rising = !(port_c_ & mouse_c_latch) && (value & mouse_c_latch);
    port_c_ = value;
    if (!rising) return;
    latch_x_ = int8_t(std::clamp(count_x_, -128, 127));
    latch_y_ = int8_t(std::clamp(count_y_, -128, 127));
    count_x_ = count_y_ = 0;
}

// The new period counts from the next timer event.
void MouseInterface::write_timer(uint8_t value) { rate_ = uint8_t(value & mouse_timer_rate_mask); }

std::optional<Time> MouseInterface::tick(Time now) {
    if (interrupt_enabled()) irq_pulse_();
    return now + period_ns();
}

}  // namespace vm
