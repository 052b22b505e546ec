// PROBE.EXE in both builds: the host build registered with the DOS, and the
// real-mode file on the machine's processor. Each part of the probe must
// print the same and end with the same status in both, and what it prints
// must be what the platform promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/probe/probe.h"
#include "tests/systest/systest.h"
#include "vm/cpu/cpu.h"
#include "vm/dos/programs.h"
#include "vm/pc98.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;

// Runs each part of the probe twice, once as the registered host function and once as the
// real-mode file, and holds the two results against each other and against a table of promises. A
// table row supplies the arguments, the exit status and pieces of text; the run helper builds a
// new session for each build and returns the screen with the count of guest instructions, which
// shows which build really ran.
struct Part {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> shown;   // lines the screen must hold
};

// The shown strings are searched for anywhere on the screen, so they need not be whole lines. An
// empty list, as for exit, leaves only the status and the comparison of the two screens.
const Part parts[] = {
    {"args", {"args", "one", "two"}, 0, {"argc=4", "[one]", "[two]"}},
    {"format", {"format"}, 0, {"-42|   42|42   |-0042|+7| 7", "abc|     abc|abc     |ab|z|%", "0007.tmp 8"}},
    {"interrupts", {"int"}, 0,
     {"same=1", "installed=1", "int ax=1001 bx=2001 cx=3001 dx=4001 si=5001 di=6001 bp=7001 carry=1",
      "call ax=1002 bx=2002 cx=3002 dx=4002 si=5002 di=6002 bp=7002 carry=1", "calls=2 if=1", "disabled=1",
      "restored=1", "shr=64"}},
    {"far", {"far"}, 0, {"AA 12 3456 5612 far text AA", "far_data_at f t 1234", "far_data 1 t 1"}},
    {"file", {"file"}, 0, {"size=16", "<line 1", "<second", "unlink=0"}},
    {"exit", {"exit", "7"}, 7, {}},
    {"unknown", {"bogus"}, 1, {"PROBE: nothing to do for 'bogus'"}},
};

struct Ran {
    vm::RunResult result;
    uint64_t guest_instructions = 0;
};

Ran run(const Part &p, bool real) {
    vm::dosvm::add_program("PROBE.EXE", probe::main, "the platform probe");
    systest::TempDir a(std::string("probe_") + p.name);
    // The file is on the disk in both runs; only programs_from_files below selects it over the
    // registered function.
    fs::copy_file(PC98_REALMODE_PROBE, a / "PROBE.EXE");
    vm::SessionConfig c;
    if (real) c.programs_from_files = {"PROBE.EXE"};
    // Declared after the directory, so the session is destroyed before the directory that serves
    // as its drive A:.
    vm::Session session(c);
    session.add_floppy('A', a.path());
    session.set_current_drive('A');
    Ran r;
    r.result = session.run("PROBE.EXE", p.args);
    // Without a processor the count keeps its initial 0, which is what the test expects of the
    // host build.
    if (session.pc().has_cpu()) r.guest_instructions = session.pc().cpu().instructions();
    return r;
}

class ProbeBuilds : public ::testing::TestWithParam<Part> {};

TEST_P(ProbeBuilds, SameOutputAsPromised) {
    const Part &p = GetParam();
    Ran host = run(p, false), real = run(p, true);
    ASSERT_EQ(host.result.end, vm::RunEnd::exited) << host.result.reason;
    ASSERT_EQ(real.result.end, vm::RunEnd::exited) << real.result.reason << "\n" << real.result.screen;
    // Without these two checks, a run that used the same build twice would agree with itself and
    // pass.
    EXPECT_EQ(host.guest_instructions, 0u);
    EXPECT_GT(real.guest_instructions, 0u);
    EXPECT_EQ(host.result.status, p.status);
    EXPECT_EQ(real.result.status, p.status);
    EXPECT_EQ(real.result.screen, host.result.screen);
    for (const std::string &line : p.shown) {
        EXPECT_NE(host.result.screen.find(line), std::string::npos) << line << "\n" << host.result.screen;
        EXPECT_NE(real.result.screen.find(line), std::string::npos) << line << "\n" << real.result.screen;
    }
}

// GoogleTest accepts only letters, digits and underscores here and needs each name to be unique,
// so a new row's name must keep to that.
std::string part_name(const ::testing::TestParamInfo<Part> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Parts, ProbeBuilds, ::testing::ValuesIn(parts), part_name);

}  // namespace
