// FARMOUSE.EXE in both builds: the driver reads a cursor record, a cursor
// table and a cursor map, and writes a MouseData, in a DOS memory block as
// in the program's own data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/rvlib/farmouse/farmouse.h"
#include "tests/systest/systest.h"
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
    vm::RunResult r = session.run("FARMOUSE.EXE", {});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_EQ(r.status, 0) << r.screen;
    for (const char *line : {"record: frames in the block 1, the same cursor 1, class 2",
                             "map: the bar selected 1, its next frame 1, the ring again 1",
                             "data: the same record 1, at 224,114"})
        EXPECT_NE(r.screen.find(line), std::string::npos) << line << "\n" << r.screen;
}

INSTANTIATE_TEST_SUITE_P(Builds, FarMouse, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "real_mode" : "host"); });

}  // namespace
