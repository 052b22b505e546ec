// The window's host mouse and keyboard joysticks, from SDL events made by
// hand: capture and release, motion and buttons into the bus mouse, sticks
// into the OPN, and what is kept from being typed.
#include <gtest/gtest.h>

#include <vector>

#include "apps/vm98/frontends/host_input.h"
#include "vm/devices/mouse_if.h"
#include "vm/devices/opn.h"
#include "vm/frontend/session.h"

namespace {

SDL_Event window_event(uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}
// Only the relative motion is filled in, since the tests add up steps and never look at a pointer
// position.
SDL_Event motion(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}
SDL_Event button(bool down, uint8_t which) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = which;
    return e;
}
// The modifiers travel inside the key event, so a chord such as Ctrl+Alt is one Alt key-down with
// a Ctrl bit in mod, with no Ctrl event before it.
SDL_Event key(bool down, SDL_Keycode k, uint16_t mod = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    e.key.keysym.mod = mod;
    return e;
}
// SDL reports typed text apart from the key-down, so keeping a letter from being typed means
// taking both events. The copy is bounded by the event's fixed array: longer text is cut and still
// terminated.
SDL_Event text(const char *t) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", t);
    return e;
}

// The callback writes to captures, which is declared before input so that it is built first and
// destroyed last. The accessors dereference their pointers unchecked: the default session must
// have both a mouse interface and an OPN.
struct HostInputTest : ::testing::Test {
    vm::Session session;
    std::vector<bool> captures;
    vm98::HostInput input{[this](bool on) { captures.push_back(on); }};
    vm::MouseInterface &mouse() { return *session.pc().mouse(); }
    vm::Opn &opn() { return *session.pc().opn(); }
};

TEST_F(HostInputTest, FocusCapturesCtrlAltReleasesAClickCapturesAgain) {
    input.handle(motion(5, 5), session);
    EXPECT_EQ(mouse().pending_x(), 0) << "not captured: no motion";
    EXPECT_FALSE(input.handle(window_event(SDL_WINDOWEVENT_FOCUS_GAINED), session));
    EXPECT_TRUE(input.captured());
    // Motion adds up until the machine reads it: 7 + 1 = 8 across and -3 + 1 = -2 down. The
    // earlier (5, 5) came before the capture and must not be in the sums.
    EXPECT_TRUE(input.handle(motion(7, -3), session));
    EXPECT_TRUE(input.handle(motion(1, 1), session));
    EXPECT_EQ(mouse().pending_x(), 8);
    EXPECT_EQ(mouse().pending_y(), -2);
    input.handle(button(true, SDL_BUTTON_LEFT), session);
    input.handle(button(true, SDL_BUTTON_RIGHT), session);
    EXPECT_EQ(mouse().buttons(), vm::mouse_button_left | vm::mouse_button_right);
    input.handle(button(false, SDL_BUTTON_LEFT), session);
    EXPECT_EQ(mouse().buttons(), vm::mouse_button_right);
    // The right button is still held here, so the zero below shows that the release itself lets it
    // go, without a button-up event.
    EXPECT_TRUE(input.handle(key(true, SDLK_LALT, KMOD_LCTRL), session));
    EXPECT_FALSE(input.captured());
    EXPECT_EQ(mouse().buttons(), 0) << "buttons let go at the release";
    EXPECT_TRUE(input.handle(button(true, SDL_BUTTON_LEFT), session));
    EXPECT_TRUE(input.captured());
    EXPECT_EQ(mouse().buttons(), 0) << "the capturing click goes no further";
    input.handle(window_event(SDL_WINDOWEVENT_FOCUS_LOST), session);
    EXPECT_FALSE(input.captured());
    // One entry for each change: focus gained, Ctrl+Alt, the click, focus lost.
    EXPECT_EQ(captures, (std::vector<bool>{true, false, true, false}));
}

TEST_F(HostInputTest, ScrollLockPlaysTheSticksFromTheKeys) {
    EXPECT_FALSE(input.handle(key(true, SDLK_w), session)) << "off: W types";
    EXPECT_FALSE(input.handle(text("w"), session));
    EXPECT_TRUE(input.handle(key(true, SDLK_SCROLLLOCK), session));
    struct Case {
        SDL_Keycode k;
        int stick;
        uint8_t line;
    } cases[] = {
        {SDLK_w, 0, vm::stick_up}, {SDLK_s, 0, vm::stick_down}, {SDLK_a, 0, vm::stick_left},
        {SDLK_d, 0, vm::stick_right}, {SDLK_q, 0, vm::stick_trigger1}, {SDLK_e, 0, vm::stick_trigger2},
        {SDLK_i, 1, vm::stick_up}, {SDLK_k, 1, vm::stick_down}, {SDLK_j, 1, vm::stick_left},
        {SDLK_l, 1, vm::stick_right}, {SDLK_u, 1, vm::stick_trigger1}, {SDLK_o, 1, vm::stick_trigger2},
    };
    // Comparing the whole stick value shows that the key sets its own line and no other, and 1 -
    // c.stick checks that the other stick stays idle. The letters' SDL keycodes are their ASCII
    // codes, so char(c.k) serves as the typed text too.
    for (const auto &c : cases) {
        EXPECT_TRUE(input.handle(key(true, c.k), session));
        EXPECT_EQ(opn().joystick(c.stick), c.line) << char(c.k);
        EXPECT_EQ(opn().joystick(1 - c.stick), 0) << char(c.k);
        char t[2] = {char(c.k), 0};
        EXPECT_TRUE(input.handle(text(t), session)) << "types nothing";
        EXPECT_TRUE(input.handle(key(false, c.k), session));
        EXPECT_EQ(opn().joystick(c.stick), 0);
    }
    // Both keys stay down on purpose, so that switching off below has lines to let go.
    input.handle(key(true, SDLK_w), session);
    input.handle(key(true, SDLK_d), session);
    EXPECT_EQ(opn().joystick(0), vm::stick_up | vm::stick_right) << "keys held together";
    EXPECT_FALSE(input.handle(text("x"), session)) << "other letters still type";
    input.handle(key(true, SDLK_SCROLLLOCK), session);
    EXPECT_EQ(opn().joystick(0), 0) << "switching off lets go";
    EXPECT_FALSE(input.handle(key(true, SDLK_w), session));
}

}  // namespace
