/*
 * Turns SDL window, mouse and keyboard events into movements of the machine's bus mouse and
 * joystick lines. handle() takes each event and returns whether it was used up; false leaves it to
 * the caller. Mouse input counts only while captured_ is set, and letter keys play the sticks only
 * while sticks_on_ is set. The held buttons and stick lines are kept here as bit masks, because
 * the devices are given the whole state at each change.
 */
#include "apps/vm98/frontends/host_input.h"

#include "vm/devices/mouse_if.h"
#include "vm/devices/opn.h"

namespace vm98 {

namespace {

struct StickKey {
    SDL_Keycode key;
    int stick;
    uint8_t line;
};

constexpr StickKey stick_keys[] = {
    {SDLK_w, 0, vm::stick_up}, {SDLK_s, 0, vm::stick_down}, {SDLK_a, 0, vm::stick_left},
    {SDLK_d, 0, vm::stick_right}, {SDLK_q, 0, vm::stick_trigger1}, {SDLK_e, 0, vm::stick_trigger2},
    {SDLK_i, 1, vm::stick_up}, {SDLK_k, 1, vm::stick_down}, {SDLK_j, 1, vm::stick_left},
    {SDLK_l, 1, vm::stick_right}, {SDLK_u, 1, vm::stick_trigger1}, {SDLK_o, 1, vm::stick_trigger2},
};

const StickKey *find_stick_key(SDL_Keycode k) {
    // SDL key codes for letters are lower case, but typed text can bring capitals: 'W' is looked
    // up as 'w'.
    if (k >= 'A' && k <= 'Z') k = k - 'A' + 'a';
    for (const StickKey &s : stick_keys)
        if (s.key == k) return &s;
    return nullptr;
}

uint8_t button_of(uint8_t sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return vm::mouse_button_left;
    case SDL_BUTTON_RIGHT: return vm::mouse_button_right;
    case SDL_BUTTON_MIDDLE: return vm::mouse_button_middle;
    // No bits, so an unknown button changes nothing when it is merged into or cleared from the
    // mask.
    default: return 0;
    }
}

bool is_ctrl(SDL_Keycode k) { return k == SDLK_LCTRL || k == SDLK_RCTRL; }
bool is_alt(SDL_Keycode k) { return k == SDLK_LALT || k == SDLK_RALT; }

}  // namespace

void HostInput::set_captured(bool on, vm::Session &session) {
    // The capture callback runs only on a real change, so repeated focus events do not call it
    // again.
    if (on == captured_) return;
    captured_ = on;
    if (!on) {   // a button held at the release is let go
        // Button releases are ignored while the pointer is free, so a button still marked here
        // would stay down in the machine.
        buttons_ = 0;
        if (vm::MouseInterface *mi = session.pc().mouse()) mi->set_buttons(0);
    }
    if (capture_) capture_(on);
}

bool HostInput::stick_key(SDL_Keycode k, bool down, vm::Session &session) {
    const StickKey *s = sticks_on_ ? find_stick_key(k) : nullptr;
    if (!s) return false;
    uint8_t &held = sticks_[std::size_t(s->stick)];
    // One key changes only its own line: with W and D held, letting go of W leaves stick_right
    // set.
    held = down ? uint8_t(held | s->line) : uint8_t(held & ~s->line);
    if (vm::Opn *opn = session.pc().opn()) opn->set_joystick(s->stick, held);
    return true;
}

bool HostInput::handle(const SDL_Event &e, vm::Session &session) {
    vm::MouseInterface *mi = session.pc().mouse();
    switch (e.type) {
    case SDL_WINDOWEVENT:
        // Gaining the focus takes the pointer only if the machine has a mouse; losing it lets go
        // in either case.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && mi) set_captured(true, session);
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) set_captured(false, session);
        return false;   // the window also wants to hear of it
    case SDL_MOUSEMOTION:
        if (captured_ && mi) mi->move(e.motion.xrel, e.motion.yrel);
        return true;
    case SDL_MOUSEBUTTONDOWN:
        if (!captured_) {
            if (mi) set_captured(true, session);
            return true;
        }
        buttons_ |= button_of(e.button.button);
        if (mi) mi->set_buttons(buttons_);
        return true;
    case SDL_MOUSEBUTTONUP:
        if (!captured_) return true;
        // The release of the click that captured the pointer also arrives here; its bit was never
        // set, so clearing it does no harm.
        buttons_ &= uint8_t(~button_of(e.button.button));
        if (mi) mi->set_buttons(buttons_);
        return true;
    case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        const uint16_t mod = e.key.keysym.mod;
        // Works in either order: the key going down is one of the pair, and the modifier state
        // shows that the other is held.
        if ((is_ctrl(k) && (mod & KMOD_ALT)) || (is_alt(k) && (mod & KMOD_CTRL))) {
            set_captured(false, session);
            return true;
        }
        if (k == SDLK_SCROLLLOCK) {
            sticks_on_ = !sticks_on_;
            if (!sticks_on_) {
                // Once the sticks are off, key releases no longer reach the masks, so lines still
                // held are dropped now, here and in the sound chip's joystick ports.
                sticks_ = {0, 0};
                if (vm::Opn *opn = session.pc().opn()) {
                    opn->set_joystick(0, 0);
                    opn->set_joystick(1, 0);
                }
            }
            return true;
        }
        return stick_key(k, true, session);
    }
    case SDL_KEYUP: return stick_key(e.key.keysym.sym, false, session);
    // SDL sends text separately from the key press, so it must be held back as well. Only a
    // single-byte text can be a stick letter; longer input passes through.
    case SDL_TEXTINPUT:
        // The letters that play a stick type nothing while they do.
        return sticks_on_ && e.text.text[0] != 0 && e.text.text[1] == 0 && find_stick_key(SDL_Keycode(e.text.text[0]));
    default: return false;
    }
}

std::string HostInput::status() const {
    std::string s = captured_ ? "mouse: Ctrl+Alt releases" : "mouse: click to capture";
    if (sticks_on_) s += "  sticks: WASD QE, IJKL UO (Scroll Lock ends)";
    return s;
}

}  // namespace vm98
