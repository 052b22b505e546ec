// The window under SDL's offscreen driver: closing it ends the run as the
// person's stop, and the screen a program leaves stays shown until a key.
// Each case runs in a child process that leaves with _Exit, so that SDL
// starts fresh in each and the graphics drivers it loads are never asked to
// give their memory back.
#include "apps/vm98/frontends/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "apps/vm98/signals.h"
#include "vm98_test_util.h"

namespace {

// Runs COMMAND.COM in the window with `event` waiting in SDL's queue, and
// leaves with 0 when the run ended as stopped by the person, 1 otherwise.
[[noreturn]] void run_with_event(const std::filesystem::path &hdd, Uint32 event) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // A window that did not stop the run would wait at the prompt: the
    // time limit ends it as a timeout instead.
    vm::SessionConfig config;
    config.time_limit = 2 * vm::ns_per_s;
    vm::Session session(config);
    session.add_hard_disk('C', vm::HardDisk{hdd, {}, {}});
    session.set_current_drive('C');
    vm98::DiskShelf shelf;
    vm98::WindowFrontEnd window(nullptr, &shelf);
    SDL_Event e{};
    e.type = event;
    SDL_PushEvent(&e);
    vm98::Stoppable stoppable(&window);
    const vm::RunResult r = session.run("COMMAND.COM", {}, &stoppable);
    std::_Exit(r.end == vm::RunEnd::stopped && r.reason == "stopped by the person" ? 0 : 1);
}

TEST(WindowDeathTest, ClosingTheWindowStopsTheRun) {
    vm98_test::TempDir dir;
    EXPECT_EXIT(run_with_event(dir.path(), SDL_QUIT), ::testing::ExitedWithCode(0), "");
}

// The screen a program left, shown after it ended: ECHO's words are the
// window's last picture whether or not a frame passed after them, and the
// window keeps them until a key, a click or its closing comes (a moment of
// a minute here: a wait that did not read the event leaves it queued and
// fails, one that read it and waited on runs into the test's time limit).
// Leaves with 0 when all of that holds.
[[noreturn]] void keep_last_screen_until(const std::filesystem::path &hdd, Uint32 event) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    vm::Session session(vm::SessionConfig{});
    session.add_hard_disk('C', vm::HardDisk{hdd, {}, {}});
    session.set_current_drive('C');
    vm98::DiskShelf shelf;
    vm98::WindowFrontEnd window(nullptr, &shelf);
    const vm::RunResult r = session.run("COMMAND.COM", {"/C", "ECHO", "GOOD", "LUCK"}, &window);
    if (r.end != vm::RunEnd::exited) std::_Exit(2);
    SDL_Event e{};
    e.type = event;
    SDL_PushEvent(&e);
    window.keep_last_screen(session, std::chrono::minutes(1));
    const bool blink_on = (session.pc().frames() / vm::blink_phase_frames) % 2 == 0;
    const bool shows_end = window.shown() && *window.shown() == vm::render(session.pc(), {blink_on, blink_on}) &&
                           session.screen_text().find("GOOD LUCK") != std::string::npos;
    const bool heard = SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, event, event) == 0;
    std::_Exit(shows_end && heard ? 0 : 1);
}

TEST(WindowDeathTest, KeepsTheLastScreenUntilAKeyAClickOrClosing) {
    for (const Uint32 event : {Uint32(SDL_KEYDOWN), Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_QUIT)}) {
        vm98_test::TempDir dir;
        EXPECT_EXIT(keep_last_screen_until(dir.path(), event), ::testing::ExitedWithCode(0), "") << event;
    }
}

}  // namespace
