// --window: the whole screen (graphics planes through the palette, the
// text layer over them) in an SDL2 window at the real frame rate, with the
// host's keyboard. The keys are the terminal view's (see terminal.h): the
// PC-98's keys by their names, Pause or Ctrl-\ for STOP, F12 or Ctrl-N the
// next disk, F11 the disk menu (its choices show in the title bar); closing
// the window stops the run as stopped by the person. A front end given
// with it (a script, the unattended installer) runs first; the person's
// keys follow when it has no more to give. The window draws only when the
// picture changed, and sleeps between frames. The host mouse and the
// joysticks played from the keyboard: see host_input.h.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "apps/vm98/disks.h"
#include "apps/vm98/frontends/host_input.h"
#include "apps/vm98/frontends/pacing.h"
#include "apps/vm98/frontends/terminal.h"
#include "vm/view/render.h"
#include "vm/frontend/session.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace vm98 {

class WindowFrontEnd : public vm::FrontEnd {
public:
    // Throws ViewError when no window can be opened (no display).
    // `extras`: more pieces for the title's status (may be empty).
    WindowFrontEnd(vm::FrontEnd *inner, DiskShelf *shelf, StatusExtras extras = {});
    ~WindowFrontEnd() override;
    WindowFrontEnd(const WindowFrontEnd &) = delete;
    WindowFrontEnd &operator=(const WindowFrontEnd &) = delete;

    // The front end that runs before the person's keys (may be null).
    void set_inner(vm::FrontEnd *inner) { inner_ = inner; }

    bool input_wanted(vm::Session &session) override;
    void frame(vm::Session &session) override;

    // The program has ended: the window shows the screen it left (drawn
    // now, since no frame need have passed after its last output) and keeps
    // it until a key, a click, the window closed, a signal, or `moment` of
    // host time, so that its last words (ＧＯＯＤ　ＬＵＣＫ！！) are read as at
    // the terminal.
    static constexpr std::chrono::milliseconds last_screen_moment{3000};
    void keep_last_screen(vm::Session &session, std::chrono::milliseconds moment = last_screen_moment);

    // The picture the window last handed to the display, if any.
    const std::optional<vm::Image> &shown() const { return shown_; }

private:
    void close();
    void poll_events(vm::Session &session);
    void act_on_disk_menu(vm::Session &session, char c);
    void present(vm::Session &session);

    vm::FrontEnd *inner_;
    DiskShelf *shelf_;
    StatusExtras extras_;
    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    bool menu_open_ = false;
    bool quit_ = false;
    std::string shown_title_;
    std::optional<vm::Image> shown_;   // the picture the window shows
    Pacer pacer_;
    HostInput input_;   // the host mouse and the sticks played from the keyboard
};

}  // namespace vm98
