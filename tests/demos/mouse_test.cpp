// MOUSE.EXE: through the built vm98 with scripted mouse lines (a program
// that waits on the mouse, never asking for a key), and on a machine of the
// test's own, where the cursor in force can be read per region.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "demos/demos.h"
#include "rvlib/mousedrv.h"
#include "tests/systest/systest.h"
#include "vm/devices/keyboard.h"
#include "vm/devices/mouse_if.h"
#include "vm/frontend/session.h"
#include "vm98_test_util.h"

namespace {

// The builds MOUSE.EXE is run from: the host build's, built in with the
// DOS, and the real-mode executable on the machine's processor, where the
// tick can come between any two instructions of the driver.
const std::vector<std::string> builds = {
    "host",
#ifdef PC98_REALMODE_DIR
    "realmode",
#endif
};

// Runs MOUSE.EXE of `build` with `script`; a run that never ends stops
// after 20 s.
vm98_test::Outcome run_mouse(const std::string &build, const std::string &script) {
    vm98_test::TempDir dir;
    std::filesystem::create_directories(dir / "disk");
    std::ofstream(dir / "s.txt") << script;
    std::string program = "MOUSE.EXE";
#ifdef PC98_REALMODE_DIR
    if (build == "realmode") {
        // Under another name: a file named as a built-in program runs the built-in.
        std::filesystem::copy_file(std::filesystem::path(PC98_REALMODE_DIR) / "MOUSE.EXE", dir / "disk" / "RMOUSE.EXE");
        program = "A:\\RMOUSE.EXE";
    }
#endif
    return vm98_test::run_vm98({"run", "--fd", "A:=" + (dir / "disk").string(), "--script",
                                (dir / "s.txt").string(), "--timeout", "20", program},
                               dir.path());
}

struct ScriptCase {
    const char *name;
    std::string lines;
    int status;
    std::vector<std::string> out_has;
};

const ScriptCase script_cases[] = {
    {"click_prints_the_cell",
     "expect \"joysticks\"\nmouse 0 0 L\nmouse 0 0\nwait 2\nscreen\nmouse 0 0 R\nwait 70\n", 0, {"clicked cell 21"}},
    {"moved_then_clicked",
     "expect \"joysticks\"\nmouse 100 120\nmouse 0 0 L\nmouse 0 0\nwait 2\nscreen\nmouse 0 0 R\nwait 70\n", 0,
     {"clicked cell 38"}},
    {"right_held_a_second_ends", "expect \"joysticks\"\nmouse 0 0 R\nwait 70\n", 0, {}},
    {"a_short_right_click_goes_on",
     "expect \"joysticks\"\nmouse 0 0 R\nmouse 0 0\nwait 20\nmouse 0 0 L\nmouse 0 0\nwait 2\nscreen\n"
     "mouse 0 0 R\nwait 70\n",
     0, {"clicked cell 21"}},
    // Held long enough to reach the right bound at either build's speed: the
    // ring's hot spot (15, 15) stops at x 639, in cell 8 of row 2.
    {"a_stick_moves_the_pointer",
     "expect \"joysticks\"\nstick 0 R\nwait 300\nstick 0 2\nwait 3\nstick 0 0\nwait 3\nscreen\nmouse 0 0 R\nwait 70\n",
     0, {"clicked cell 24"}},
};

struct MouseScripts : ::testing::TestWithParam<std::tuple<std::string, ScriptCase>> {};

TEST_P(MouseScripts, RunsAsThePersonWould) {
    const auto &[build, c] = GetParam();
    vm98_test::Outcome r = run_mouse(build, c.lines);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string &s : c.out_has) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Lines, MouseScripts,
                         ::testing::Combine(::testing::ValuesIn(builds), ::testing::ValuesIn(script_cases)),
                         [](const auto &info) {
                             return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

TEST(MouseDemo, ArgumentsAreRefused) {
    vm98_test::TempDir dir;
    std::filesystem::create_directories(dir / "disk");
    vm98_test::Outcome r =
        vm98_test::run_vm98({"run", "--fd", "A:=" + (dir / "disk").string(), "--screen", "MOUSE.EXE", "x"}, dir.path());
    EXPECT_EQ(r.status, demo_usage_status);
    EXPECT_EQ(r.out.find("usage: MOUSE"), 0u) << r.out;
}

// The cursor map switches the shape by column, and the bottom quarter is
// animated; ESC ends the run with the vector given back.
TEST(MouseDemo, TheCursorFollowsTheRegion) {
    systest::TempDir floppy("mouse_demo_a");
    vm::Session session;
    session.add_floppy('A', floppy.path());
    session.set_current_drive('A');
    vm::Machine &m = session.pc().machine();
    vm::MouseInterface &mi = *session.pc().mouse();
    struct Step {
        int dx, dy;            // moved from the last step
        uint8_t want_size;
        uint8_t want_anime;
        bool builtin;
    };
    // From (320, 200): column 2, then 0, 1, 3, and the bottom row.
    const std::vector<Step> steps = {
        {0, 0, 1, 0, false}, {-300, 0, 0, 0, true}, {150, 0, 0, 0, false},
        {330, 0, 2, 0, false}, {0, 150, 1, 1, false},
    };
    std::vector<Step> seen;
    auto at = [&](vm::Time t, std::function<void()> act) {
        m.add_event("person", t, [act](vm::Time) -> std::optional<vm::Time> {
            act();
            return std::nullopt;
        });
    };
    vm::Time t = m.now() + 500 * vm::ns_per_ms;
    for (const Step &s : steps) {
        // In pieces a latch can hold (a count is limited to -128..127).
        for (int k = 0; k < 4; ++k)
            at(t + vm::Time(k) * 20 * vm::ns_per_ms, [&mi, s] { mi.move(s.dx / 4, s.dy / 4); });
        // A quarter of a second later the cursor in force is read.
        at(t + 250 * vm::ns_per_ms, [&seen] {
            seen.push_back({0, 0, MouseInfoTable.size, MouseInfoTable.anime,
                            MouseInfoTable.pattern == DefaultMouseCursol});
        });
        t += 500 * vm::ns_per_ms;
    }
    at(t, [&session] { session.pc().keyboard().type(vm::scan_esc, 0x1B); });
    const cpu::far_ptr before = m.vector(0x15);
    vm::RunResult r = systest::run_body(session, [] {
        char name[] = "MOUSE.EXE";
        char *argv[] = {name, nullptr};
        return mousedemo::main(1, argv);
    });
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(m.vector(0x15), before);
    ASSERT_EQ(seen.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(seen[i].want_size, steps[i].want_size) << "step " << i;
        EXPECT_EQ(seen[i].want_anime, steps[i].want_anime) << "step " << i;
        EXPECT_EQ(seen[i].builtin, steps[i].builtin) << "step " << i;
    }
}

}  // namespace
