// The demonstration programs in both builds: the host build registered with
// the DOS, and the real-mode file on the machine's processor. The same
// command line must end the same way and leave the same text screen,
// palette and graphics planes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demos/demos.h"
#include "tests/systest/systest.h"
#include "vm/cpu/cpu.h"
#include "vm/dos/programs.h"
#include "vm/devices/graphics_vram.h"
#include "vm/devices/palette.h"
#include "vm/pc98.h"
#include "vm/frontend/session.h"

#if defined(PC98_REALMODE_DIR)

namespace {

namespace fs = std::filesystem;

// Runs each row of a table of command lines twice through run(), which gives every run its own
// temporary disk and session and gathers the end state into a Ran. The two runs differ only in
// whether the session is told to load the program from its file. The parameterized test then
// compares the two Ran values, using the guest instruction count to prove that each run took the
// intended path.
struct Demo {
    const char *name;
    const char *file;
    vm::dosvm::ProgramMain main;
    std::vector<std::string> args;
    // Empty means that nothing is typed: run() then skips type_keys.
    const char *keys;
};

const Demo demos_run[] = {
    {"fade_blackout", "FADE.EXE", fade::main, {"blackout", "16"}, ""},
    {"fade_whitein", "FADE.EXE", fade::main, {"whitein", "32"}, ""},
    {"wipe_in", "WIPE.EXE", wipe::main, {"in", "0", "0", "639", "399", "2", "3", "40"}, ""},
    {"wipe_out", "WIPE.EXE", wipe::main, {"out", "100", "50", "400", "300", "5", "9", "20"}, ""},
    {"stars_white", "STARS.EXE", stars::main, {"white", "0", "0", "319", "199", "60"}, ""},
    {"edit_typed", "EDIT.EXE", edit::main, {"5", "3", "20", "hello"}, "<CTRL+A>X<RETURN>"},
    {"edit_full_lone_lead", "EDIT.EXE", edit::main, {"0", "2", "4", "ab"}, "\\x88\\x31a<RETURN>"},
    {"usage", "FADE.EXE", fade::main, {"sideways", "1"}, ""},
};

struct Ran {
    vm::RunResult result;
    std::vector<uint8_t> planes;
    std::vector<uint8_t> palette;
    // Stays 0 when the session ends without a CPU, as a host run is expected to.
    uint64_t guest_instructions = 0;
};

Ran run(const Demo &d, bool real) {
    vm::dosvm::add_program(d.file, d.main, "a demonstration program");
    systest::TempDir a(std::string("demo_") + d.name);
    // Copied for the host run too, so both builds see the same disk contents.
    fs::copy_file(fs::path(PC98_REALMODE_DIR) / d.file, a / d.file);
    vm::SessionConfig c;
    if (real) c.programs_from_files = {d.file};
    vm::Session session(c);
    session.add_floppy('A', a.path());
    session.set_current_drive('A');
    // Queued before the run, since session.run returns only with the finished result.
    if (*d.keys != '\0') session.type_keys(d.keys);
    Ran r;
    r.result = session.run(d.file, d.args);
    // Both pages of every plane, and the 16 analog registers.
    for (uint8_t page = 0; page < 2; ++page)
        for (int plane = 0; plane < vm::graphics_planes; ++plane)
            for (int off = 0; off < vm::plane_shown_bytes; ++off)
                r.planes.push_back(session.pc().graphics().byte(page, plane, off));
    for (int i = 0; i < 16; ++i) {
        const vm::Rgb4 &e = session.pc().palette().entry(i);
        // 16 registers of 3 levels give 48 bytes; the order matters only in being the same for
        // both runs.
        r.palette.insert(r.palette.end(), {e.g, e.r, e.b});
    }
    if (session.pc().has_cpu()) r.guest_instructions = session.pc().cpu().instructions();
    return r;
}

class DemoBuilds : public ::testing::TestWithParam<Demo> {};

TEST_P(DemoBuilds, SameEndScreenPaletteAndPlanes) {
    const Demo &d = GetParam();
    Ran host = run(d, false), real = run(d, true);
    ASSERT_EQ(host.result.end, vm::RunEnd::exited) << host.result.reason;
    ASSERT_EQ(real.result.end, vm::RunEnd::exited) << real.result.reason << "\n" << real.result.screen;
    // Without these two checks, one build run twice would pass every comparison below.
    EXPECT_EQ(host.guest_instructions, 0u);
    EXPECT_GT(real.guest_instructions, 0u);
    EXPECT_EQ(real.result.status, host.result.status);
    EXPECT_EQ(real.result.screen, host.result.screen);
    EXPECT_EQ(real.palette, host.palette);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print the plane bytes.
    EXPECT_TRUE(real.planes == host.planes);
}

// GoogleTest needs these names unique and made of letters, digits and underscores.
std::string demo_name(const ::testing::TestParamInfo<Demo> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Demos, DemoBuilds, ::testing::ValuesIn(demos_run), demo_name);

}  // namespace

#endif
