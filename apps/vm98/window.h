// --window: the whole screen (graphics planes through the palette, the
// text layer over them) in an SDL2 window at the real frame rate, with the
// host's keyboard. The keys are the terminal view's (see terminal.h): the
// PC-98's keys by their names, Pause or Ctrl-\ for STOP, F12 or Ctrl-N the
// next disk, F11 the disk menu (its choices show in the title bar); closing
// the window quits. A script given with it runs first; the person's keys
// follow when it has run out.
#pragma once

#include <optional>
#include <string>

#include "apps/vm98/disks.h"
#include "apps/vm98/pacing.h"
#include "vm/session.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace vm98 {

class WindowFrontEnd : public vm::FrontEnd {
public:
    // Throws std::runtime_error when no window can be opened (no display).
    WindowFrontEnd(vm::FrontEnd *inner, DiskShelf *shelf);
    ~WindowFrontEnd() override;
    WindowFrontEnd(const WindowFrontEnd &) = delete;
    WindowFrontEnd &operator=(const WindowFrontEnd &) = delete;

    bool input_wanted(vm::Session &session) override;
    void frame(vm::Session &session) override;

private:
    void close();
    void poll_events(vm::Session &session);
    void act_on_disk_menu(vm::Session &session, char c);
    void present(vm::Session &session);

    vm::FrontEnd *inner_;
    DiskShelf *shelf_;
    SDL_Window *window_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
    SDL_Texture *texture_ = nullptr;
    bool menu_open_ = false;
    bool quit_ = false;
    std::string shown_title_;
    Pacer pacer_;
};

}  // namespace vm98
