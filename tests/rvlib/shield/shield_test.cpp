// SHIELD.EXE on the machine's processor: for each of SetMouse,
// SetMouseMoveSphere, SetMouseCursol and ChangeMode, the 120 Hz tick swept
// one instruction at a time across the call must never see half of the
// change the call makes to MouseInfoTable, nor have a write of its own to
// `mode` undone by ChangeMode.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/systest/systest.h"
#include "vm/pc98.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;

struct Sweep {
    const char *what;
    const char *call;
};

const Sweep sweeps[] = {
    {"pos", "SetMouse"}, {"area", "SetMouseMoveSphere"}, {"shape", "SetMouseCursol"}, {"mode", "ChangeMode"}};

class MouseShield : public ::testing::TestWithParam<Sweep> {};

TEST_P(MouseShield, NoTickSeesHalfAChange) {
    const Sweep &s = GetParam();
    systest::TempDir a(std::string("shield_") + s.what);
    fs::copy_file(PC98_REALMODE_SHIELD, a / "SHIELD.EXE");
    vm::SessionConfig c;
    c.programs_from_files = {"SHIELD.EXE"};
    vm::Session session(c);
    session.add_floppy('A', a.path());
    session.set_current_drive('A');
    vm::RunResult r = session.run("SHIELD.EXE", {s.what});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_EQ(r.status, 0) << s.call << "\n" << r.screen;
    // The sweep put ticks inside the call, not only around it.
    const std::string line = std::string(s.what) + ": ";
    std::size_t at = r.screen.find(" ticks inside the call");
    ASSERT_NE(at, std::string::npos) << r.screen;
    std::size_t from = r.screen.rfind(", ", at);
    ASSERT_NE(from, std::string::npos) << r.screen;
    EXPECT_GT(std::stoi(r.screen.substr(from + 2, at - from - 2)), 0) << r.screen;
    EXPECT_NE(r.screen.find(line), std::string::npos) << r.screen;
}

INSTANTIATE_TEST_SUITE_P(Calls, MouseShield, ::testing::ValuesIn(sweeps),
                         [](const auto &info) { return std::string(info.param.call); });

}  // namespace
