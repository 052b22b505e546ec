// The window under SDL's offscreen driver: closing it ends the run as the
// person's stop. Each case runs in a child process that leaves with
// _Exit, so that SDL starts fresh in each and the graphics drivers it
// loads are never asked to give their memory back.
#include "apps/vm98/frontends/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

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

}  // namespace
