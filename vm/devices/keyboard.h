// The keyboard: an ordered, unbounded queue of what the person does, handed
// to the BIOS's keyboard interrupt (INT 09h, master IR1) one entry per
// interrupt. Typed keys are never dropped: while the BIOS key buffer is full
// the next entry waits in this queue.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "vm/machine.h"

namespace vm {

// Key codes ("scan codes") of the PC-98 keyboard, as INT 18h AH=04h senses
// them: code n is bit n % 8 of key group n / 8.
enum ScanCode : uint8_t {
    scan_esc = 0x00,
    scan_1 = 0x01, scan_2, scan_3, scan_4, scan_5, scan_6, scan_7, scan_8, scan_9,
    scan_0 = 0x0A, scan_minus = 0x0B, scan_caret = 0x0C, scan_yen = 0x0D,
    scan_bs = 0x0E, scan_tab = 0x0F,
    scan_q = 0x10, scan_w, scan_e, scan_r, scan_t, scan_y, scan_u, scan_i, scan_o, scan_p,
    scan_at = 0x1A, scan_lbracket = 0x1B, scan_return = 0x1C,
    scan_a = 0x1D, scan_s, scan_d, scan_f, scan_g, scan_h, scan_j, scan_k, scan_l,
    scan_semicolon = 0x26, scan_colon = 0x27, scan_rbracket = 0x28,
    scan_z = 0x29, scan_x, scan_c, scan_v, scan_b, scan_n, scan_m,
    scan_comma = 0x30, scan_period = 0x31, scan_slash = 0x32, scan_underscore = 0x33,
    scan_space = 0x34, scan_xfer = 0x35, scan_rollup = 0x36, scan_rolldown = 0x37,
    scan_ins = 0x38, scan_del = 0x39, scan_up = 0x3A, scan_left = 0x3B, scan_right = 0x3C,
    scan_down = 0x3D, scan_home = 0x3E, scan_help = 0x3F,
    scan_pad_minus = 0x40, scan_pad_slash = 0x41, scan_pad_7 = 0x42, scan_pad_8 = 0x43, scan_pad_9 = 0x44,
    scan_pad_star = 0x45, scan_pad_4 = 0x46, scan_pad_5 = 0x47, scan_pad_6 = 0x48, scan_pad_plus = 0x49,
    scan_pad_1 = 0x4A, scan_pad_2 = 0x4B, scan_pad_3 = 0x4C, scan_pad_equal = 0x4D, scan_pad_0 = 0x4E,
    scan_pad_comma = 0x4F, scan_pad_period = 0x50, scan_nfer = 0x51,
    scan_vf1 = 0x52, scan_vf2, scan_vf3, scan_vf4, scan_vf5,
    scan_stop = 0x60, scan_copy = 0x61,
    scan_f1 = 0x62, scan_f2, scan_f3, scan_f4, scan_f5, scan_f6, scan_f7, scan_f8, scan_f9, scan_f10,
    scan_shift = 0x70, scan_caps = 0x71, scan_kana = 0x72, scan_grph = 0x73, scan_ctrl = 0x74,
    scan_right_shift = 0x7D,
    // A byte with no key of its own (Shift-JIS from the FEP, katakana).
    scan_none = 0x00,
};

constexpr int key_groups = 16;  // groups of 8 key codes, 0000:052Ah-0539h

// One thing the person does.
struct KeyAction {
    enum class Kind : uint8_t {
        type,     // a key pressed and released: enters the BIOS key buffer
        press,    // a key held down: its key-group bit is set
        release,  // a held key let go: its bit is cleared
        stop,     // the STOP key: no buffer entry; the BIOS raises INT 06h
    };
    Kind kind = Kind::type;
    uint8_t scan = 0;  // key code
    uint8_t code = 0;  // character code (type only)

    static KeyAction typed(uint8_t scan, uint8_t code) { return {Kind::type, scan, code}; }
    static KeyAction pressed(uint8_t scan) { return {Kind::press, scan, 0}; }
    static KeyAction released(uint8_t scan) { return {Kind::release, scan, 0}; }
    static KeyAction stop_key() { return {Kind::stop, scan_stop, 0}; }
    friend bool operator==(const KeyAction &, const KeyAction &) = default;
};

class Keyboard {
public:
    // Entries reach the BIOS no faster than one per this interval, a quick
    // typist's pace; far above it the keyboard's serial line would be the
    // limit on a real machine.
    static constexpr Time key_interval = 20 * ns_per_ms;

    // `request` raises the keyboard's interrupt request (IRQ 1).
    Keyboard(Machine &machine, std::function<void()> request);
    ~Keyboard();
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    void reset();

    // ---- the person -------------------------------------------------------
    void push(const KeyAction &action);
    void type(uint8_t scan, uint8_t code) { push(KeyAction::typed(scan, code)); }
    void press(uint8_t scan) { push(KeyAction::pressed(scan)); }
    void release(uint8_t scan) { push(KeyAction::released(scan)); }
    void stop_key() { push(KeyAction::stop_key()); }

    // ---- the BIOS's interrupt handler -------------------------------------
    // The entry the interrupt hands over, if any.
    const KeyAction *front() const { return queue_.empty() ? nullptr : &queue_.front(); }
    // The handler took the front entry.
    void pop();

    std::size_t queued() const { return queue_.size(); }

    // ---- waiting for a key ------------------------------------------------
    // Who to ask when a program waits for a key and none is queued (the
    // front end). Returns false when there is nothing more to give.
    void set_input_wanted(std::function<bool()> ask) { input_wanted_ = std::move(ask); }
    // Asks the front end; false when there is none or it has nothing.
    bool ask_for_input();

private:
    std::optional<Time> tick(Time now);
    void schedule();

    Machine &machine_;
    std::function<void()> request_;
    std::function<bool()> input_wanted_;
    EventId event_;

    // State, all of it reset by reset():
    std::deque<KeyAction> queue_;
    bool scheduled_;       // the delivery event is due
    Time last_request_;    // when the last interrupt was requested
};

}  // namespace vm
