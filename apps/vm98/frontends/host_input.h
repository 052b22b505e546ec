// The window's mouse and joysticks. While the window has the focus the
// host pointer is captured: its relative motion and buttons drive the bus
// mouse. Ctrl+Alt releases it; a click in the window captures it again (that
// click goes no further). Scroll Lock switches joystick play on and off:
// while it is on, W A S D move stick 0 (Q trigger 1, E trigger 2) and
// I J K L move stick 1 (U trigger 1, O trigger 2), and those keys type
// nothing.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "vm/frontend/session.h"

namespace vm98 {

class HostInput {
public:
    // `capture` takes and gives back the host pointer (relative mouse mode).
    explicit HostInput(std::function<void(bool on)> capture) : capture_(std::move(capture)) {}

    // True when the event was the mouse's or a stick's, not to be typed.
    bool handle(const SDL_Event &e, vm::Session &session);

    bool captured() const { return captured_; }
    bool sticks_on() const { return sticks_on_; }
    // For the title: what the pointer and the keys do now.
    std::string status() const;

private:
    void set_captured(bool on, vm::Session &session);
    bool stick_key(SDL_Keycode k, bool down, vm::Session &session);

    std::function<void(bool)> capture_;
    bool captured_ = false;
    bool sticks_on_ = false;
    uint8_t buttons_ = 0;
    std::array<uint8_t, 2> sticks_{};
};

}  // namespace vm98
