#include "apps/vm98/frontends/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "apps/vm98/frontends/terminal.h"
#include "apps/vm98/options.h"
#include "apps/vm98/signals.h"
#include "vm/devices/keyboard.h"
#include "vm/pc98.h"
#include "vm/view/render.h"

namespace vm98 {

namespace {

constexpr int window_scale = 2;

// A key that types no text, by its PC-98 name.
const char *key_name(SDL_Keycode k) {
    switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return "RETURN";
    case SDLK_ESCAPE: return "ESC";
    case SDLK_BACKSPACE: return "BS";
    case SDLK_TAB: return "TAB";
    case SDLK_UP: return "UP";
    case SDLK_DOWN: return "DOWN";
    case SDLK_LEFT: return "LEFT";
    case SDLK_RIGHT: return "RIGHT";
    case SDLK_HOME: return "HOME";
    case SDLK_INSERT: return "INS";
    case SDLK_DELETE: return "DEL";
    case SDLK_PAGEUP: return "ROLLDOWN";
    case SDLK_PAGEDOWN: return "ROLLUP";
    case SDLK_PAUSE: return "STOP";
    case SDLK_F1: return "F1";
    case SDLK_F2: return "F2";
    case SDLK_F3: return "F3";
    case SDLK_F4: return "F4";
    case SDLK_F5: return "F5";
    case SDLK_F6: return "F6";
    case SDLK_F7: return "F7";
    case SDLK_F8: return "F8";
    case SDLK_F9: return "F9";
    case SDLK_F10: return "F10";
    default: return nullptr;
    }
}

}  // namespace

WindowFrontEnd::WindowFrontEnd(vm::FrontEnd *inner, DiskShelf *shelf, StatusExtras extras)
    : inner_(inner), shelf_(shelf), extras_(std::move(extras)),
      input_([](bool on) { SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE); }) {
    // SIGINT and SIGTERM stop the run as at the terminal (signals.h), not
    // through SDL's own handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without SDL_VIDEODRIVER, SDL is let try only the displays the host
    // names: it would otherwise fall back to drivers that show nothing (a
    // person asking for a window would see none), and on the way the
    // Wayland library writes a line of its own about XDG_RUNTIME_DIR to
    // standard error, before vm98 could say what is wrong. A driver chosen
    // on purpose (SDL_VIDEODRIVER=offscreen for tests) is taken as it is.
    const bool driver_chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    const std::string x = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    if (!driver_chosen) {
        if (x.empty() && wayland.empty())
            throw ViewError("--window: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, !x.empty() && !wayland.empty() ? "x11,wayland"
                                          : !x.empty()                    ? "x11"
                                                                          : "wayland");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (driver_chosen) throw ViewError(std::string("--window: cannot open a window: ") + SDL_GetError());
        SDL_Quit();
        throw ViewError("--window: no display to open a window on (none answers at " +
                        (x.empty() ? std::string() : "DISPLAY=" + x) + (!x.empty() && !wayland.empty() ? ", " : "") +
                        (wayland.empty() ? std::string() : "WAYLAND_DISPLAY=" + wayland) + ")");
    }
    window_ = SDL_CreateWindow("vm98", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               vm::screen_width_dots * window_scale, vm::screen_height_lines * window_scale,
                               SDL_WINDOW_RESIZABLE);
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_) {
        SDL_RenderSetLogicalSize(renderer_, vm::screen_width_dots, vm::screen_height_lines);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                     vm::screen_width_dots, vm::screen_height_lines);
    }
    if (!texture_) {
        std::string why = SDL_GetError();
        close();
        throw ViewError("--window: cannot open a window: " + why);
    }
    SDL_StartTextInput();
}

WindowFrontEnd::~WindowFrontEnd() { close(); }

void WindowFrontEnd::close() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr, renderer_ = nullptr, window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();   // vm98 opens one window at a time: SDL is given back whole
}

bool WindowFrontEnd::input_wanted(vm::Session &session) {
    if (inner_) {
        if (inner_->input_wanted(session)) return true;
        inner_ = nullptr;   // the script has run out: the person goes on
    }
    const std::size_t queued = session.pc().keyboard().queued();
    poll_events(session);
    if (quit_) stop_run(session);
    if (session.pc().keyboard().queued() == queued) session.let_frames_pass(1);
    return true;
}

void WindowFrontEnd::frame(vm::Session &session) {
    if (inner_) inner_->frame(session);
    pacer_.pace(session.pc().machine().now());
    poll_events(session);
    if (quit_) stop_run(session);
    present(session);
}

void WindowFrontEnd::keep_last_screen(vm::Session &session, std::chrono::milliseconds moment) {
    if (!window_) return;
    menu_open_ = false;
    present(session);
    SDL_SetWindowTitle(window_, "vm98  the program has ended: a key closes the window");
    shown_title_.clear();
    SDL_SetRelativeMouseMode(SDL_FALSE);   // the pointer is the host's again
    constexpr int signal_check_ms = 100;   // how soon a signal is heeded
    const auto until = std::chrono::steady_clock::now() + moment;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || StopSignals::pending()) return;
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, int(std::min<long long>(left.count(), signal_check_ms)))) continue;
        if (e.type == SDL_QUIT || e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN) return;
        if (e.type == SDL_WINDOWEVENT) {   // uncovered or resized: drawn again
            shown_.reset();
            present(session);
            SDL_SetWindowTitle(window_, "vm98  the program has ended: a key closes the window");
        }
    }
}

void WindowFrontEnd::act_on_disk_menu(vm::Session &session, char c) {
    menu_open_ = false;
    const std::optional<char> floppy = shelf_ ? shelf_->first_floppy() : std::nullopt;
    if (floppy) shelf_->menu_choice(session, *floppy, c);
}

void WindowFrontEnd::poll_events(vm::Session &session) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (input_.handle(e, session)) continue;
        if (e.type == SDL_QUIT) {
            quit_ = true;
        } else if (e.type == SDL_WINDOWEVENT) {
            shown_.reset();   // uncovered or resized: drawn again at the next frame
        } else if (e.type == SDL_TEXTINPUT) {
            if (menu_open_) act_on_disk_menu(session, e.text.text[0]);
            else session.type_keys(typed_text_notation(e.text.text));
        } else if (e.type == SDL_KEYDOWN) {
            const SDL_Keycode k = e.key.keysym.sym;
            const bool ctrl = e.key.keysym.mod & KMOD_CTRL;
            const std::optional<char> floppy = shelf_ ? shelf_->first_floppy() : std::nullopt;
            if (k == SDLK_F12 || (ctrl && k == SDLK_n)) {
                if (floppy) shelf_->insert_next(session, *floppy);
            } else if (k == SDLK_F11) {
                menu_open_ = floppy.has_value();
            } else if (ctrl && k == SDLK_BACKSLASH) {
                session.type_keys("<STOP>");
            } else if (ctrl && k >= SDLK_a && k <= SDLK_z) {
                session.type_keys(std::string("<CTRL+") + char('A' + (k - SDLK_a)) + ">");
            } else if (const char *name = key_name(k)) {
                if (menu_open_) menu_open_ = false;
                else session.type_keys(std::string("<") + name + ">");
            }
        }
    }
}

void WindowFrontEnd::present(vm::Session &session) {
    const bool blink_on = (session.pc().frames() / vm::blink_phase_frames) % 2 == 0;
    vm::Image img = vm::render(session.pc(), {blink_on, blink_on});
    // An unchanged picture is not handed to SDL again: at a key prompt the
    // window then costs little more than the render.
    if (!shown_ || img != *shown_) {
        SDL_UpdateTexture(texture_, nullptr, img.rgb.data(), img.width * vm::rgb_bytes);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
        shown_ = std::move(img);
    }
    std::vector<StatusPiece> pieces = shelf_ ? shelf_->status_pieces() : std::vector<StatusPiece>{};
    if (extras_)
        for (StatusPiece &p : extras_(session)) pieces.push_back(std::move(p));
    std::string title = "vm98";
    for (const StatusPiece &p : pieces) title += "  " + p.text;
    if (session.pc().mouse()) title += "  " + input_.status();
    if (menu_open_) {
        title += "  disk: ";
        for (std::size_t i = 0; i < shelf_->disks().size() && i < disk_menu_entries; ++i)
            title += "[" + std::to_string(i + 1) + "] " + shelf_->disks()[i].name + " ";
        title += "[e] eject [p] protect";
    }
    if (title != shown_title_) {   // the window manager hears of a change only
        SDL_SetWindowTitle(window_, title.c_str());
        shown_title_ = std::move(title);
    }
}

}  // namespace vm98
