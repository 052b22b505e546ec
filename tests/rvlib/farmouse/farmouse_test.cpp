// FARMOUSE.EXE in both builds: the driver reads a cursor record, a cursor
// table, a cursor map, a move area and an event map, and writes a MouseData
// and a move area, in a DOS memory block as in the program's own data. The
// hand here clicks the left button once the program asks for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/rvlib/farmouse/farmouse.h"
#include "tests/systest/systest.h"
#include "vm/devices/mouse_if.h"
#include "vm/dos/programs.h"
#include "vm/frontend/session.h"
#include "vm/pc98.h"

namespace {

namespace fs = std::filesystem;

class FarMouse : public ::testing::TestWithParam<bool> {};

TEST_P(FarMouse, RecordsInADosBlockAreReadAndWrittenThere) {
    const bool real = GetParam();
    vm::dosvm::add_program("FARMOUSE.EXE", farmouse::main, "the mouse driver's records in a DOS block");
    systest::TempDir a(real ? "farmouse_real" : "farmouse_host");
    vm::SessionConfig c;
    if (real) {
        fs::copy_file(PC98_REALMODE_FARMOUSE, a / "FARMOUSE.EXE");
        c.programs_from_files = {"FARMOUSE.EXE"};
    }
    vm::Session session(c);
    session.add_floppy('A', a.path());
    session.set_current_drive('A');
    vm::Machine &m = session.pc().machine();
    const vm::Time every = 10 * vm::ns_per_ms;
    m.add_event("the hand", m.now() + every, [&](vm::Time now) -> std::optional<vm::Time> {
        if (session.screen_text().find("event: click now") == std::string::npos) return now + every;
        session.pc().mouse()->set_buttons(vm::mouse_button_left);
        return std::nullopt;
    });
    vm::RunResult r = session.run("FARMOUSE.EXE", {});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_EQ(r.status, 0) << r.screen;
    for (const char *line : {"record: frames in the block 1, the same cursor 1, class 2",
                             "map: the bar selected 1, its next frame 1, the ring again 1",
                             "data: the same record 1, at 224,114", "area: the same area 1, 28..420 x 22..310",
                             "event: the block's cell 1"})
        EXPECT_NE(r.screen.find(line), std::string::npos) << line << "\n" << r.screen;
}

INSTANTIATE_TEST_SUITE_P(Builds, FarMouse, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "real_mode" : "host"); });

}  // namespace
