// The bus-mouse interface: an 8255 whose port A shows one nibble of the
// latched motion counts and the buttons, whose port C selects the nibble,
// latches the counts and inhibits the interrupt, and a timer that raises
// IRQ 13 (slave IR5, INT 15h) periodically, whether the mouse moves or not.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/pc98_abi.h"
#include "vm/machine.h"

namespace vm {

using pc98::port_mouse_a;        // R: port A, buttons and a nibble
using pc98::port_mouse_b;        // R: port B, not used by the mouse
using pc98::port_mouse_c;        // R/W: port C
using pc98::port_mouse_control;  // W: mode words and port C bit set/reset
using pc98::port_mouse_timer;    // W: the interrupt period
// A 16-bit write to 7FDFh or BFDBh puts its high byte on 7FE0h or BFDCh,
// where nothing responds: they stay unmapped.

// 7FD9h port A: 7 left | 6 middle | 5 right (each 0 while pressed) | 4 0 | 3-0 nibble
using pc98::mouse_a_left_up;
using pc98::mouse_a_middle_up;
using pc98::mouse_a_right_up;
// 7FDDh port C: 7 HC latch | 6 SXY (1: Y) | 5 SHL (1: high nibble) | 4 interrupt off |
//               3-0 inputs (read 0 here)
constexpr uint8_t mouse_c_latch = 0x80;
constexpr uint8_t mouse_c_y = 0x40;
constexpr uint8_t mouse_c_high = 0x20;
constexpr uint8_t mouse_c_int_off = 0x10;
constexpr uint8_t mouse_b_value = 0x40;
// 7FDFh: bit 7 set, a mode word (7 1 | 4 A in | 3 C upper in | 1 B in | 0 C lower in);
// bit 7 clear, a bit command (3-1 the bit of port C | 0 its new value).
constexpr uint8_t i8255_mode_word = 0x80;
constexpr uint8_t i8255_c_upper_in = 0x08;
constexpr uint8_t i8255_c_lower_in = 0x01;
constexpr uint8_t mouse_power_on_mode = 0x93;    // A, B and C lower in, C upper out
// BFDBh: 1-0 the period: 00 120 Hz | 01 60 Hz | 10 30 Hz | 11 15 Hz
constexpr uint8_t mouse_timer_rate_mask = 0x03;
constexpr Time mouse_period_120hz_ns = ns_per_s / 120;

// Mouse buttons as the front end reports them.
constexpr uint8_t mouse_button_left = 0x01;
constexpr uint8_t mouse_button_right = 0x02;
constexpr uint8_t mouse_button_middle = 0x04;

class MouseInterface {
public:
    // `irq_pulse` raises and lowers IRQ 13: one request per timer period.
    MouseInterface(Machine &machine, std::function<void()> irq_pulse);
    ~MouseInterface();
    MouseInterface(const MouseInterface &) = delete;
    MouseInterface &operator=(const MouseInterface &) = delete;

    // Power-on: mode 93h, port C outputs 0 (the interrupt on), 120 Hz, no
    // motion, no button.
    void reset();

    // The person: motion in mouse counts (+ right and down), and the buttons
    // held now (mouse_button_*).
    void move(int dx, int dy);
    void set_buttons(uint8_t buttons);
    uint8_t buttons() const { return buttons_; }
    // The motion counted since the last latch.
    int pending_x() const { return count_x_; }
    int pending_y() const { return count_y_; }

    // The ports.
    uint8_t read_a() const;
    uint8_t read_c() const { return port_c_; }
    void write_c(uint8_t value);
    void write_control(uint8_t value);
    void write_timer(uint8_t value);

    bool interrupt_enabled() const { return (port_c_ & mouse_c_int_off) == 0; }
    Time period_ns() const { return mouse_period_120hz_ns << rate_; }

private:
    void set_port_c(uint8_t value);
    std::optional<Time> tick(Time now);

    Machine &machine_;
    std::function<void()> irq_pulse_;
    EventId event_;

    // State, all of it reset by reset():
    uint8_t mode_;        // the last mode word
    uint8_t port_c_;      // port C's output latches
    uint8_t rate_;        // BFDBh bits 1-0
    int count_x_, count_y_;      // motion since the last latch
    int8_t latch_x_, latch_y_;   // the counts at the last latch
    uint8_t buttons_;
};

}  // namespace vm
