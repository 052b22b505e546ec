// The installer's two builds from the same disks: the host build, host code
// that the machine calls, and the real INSTALL.EXE of disk A, run by the
// machine's processor. Each scenario runs on both; they must show the same
// screen at every step and at the end, end the same way, leave the same
// installed tree, and make the same port accesses in the same order within
// each context (the main program's own; each interrupt routine's). Only
// where interrupts fall among the main program's accesses may differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "apps/programs/system_programs.h"
#include "apps/sample_disks/sample_disks.h"
#include "tests/systest/systest.h"
#include "vm/cpu/cpu.h"
#include "vm/dos/command/command.h"
#include "vm/dos/programs.h"
#include "vm/pc98.h"
#include "vm/frontend/session.h"

#if PC98_REALMODE_BUILT

namespace {

namespace fs = std::filesystem;

const char *const fullwidth_letters[] = {"Ａ", "Ｂ", "Ｃ", "Ｄ", "Ｅ", "Ｆ", "Ｇ", "Ｈ", "Ｉ"};
std::string prompt_for(int disk) { return std::string("カレントドライブに") + fullwidth_letters[disk] + "ディスクを入れて下さい。"; }

const std::array<fs::path, sample_disks::disk_count> &disks() {
    static systest::TempDir dir("two_builds_disks");
    static auto folders = sample_disks::make_disks(dir.path());
    return folders;
}

using DiskSet = std::array<fs::path, sample_disks::disk_count>;

// The sample disks with disk C's g folder empty.
const DiskSet &disks_with_empty_g_on_c() {
    static systest::TempDir dir("two_builds_disk_c");
    static DiskSet folders = [] {
        DiskSet set = disks();
        fs::copy(set[2], dir / "C", fs::copy_options::recursive);
        fs::path g = systest::find_nocase(dir / "C", "g");
        fs::remove_all(g);
        fs::create_directory(g);
        set[2] = dir / "C";
        return set;
    }();
    return folders;
}

// The command interpreter as DOS 3.3's own ends: with status 0 whatever its
// command did; COMMAND.COM under another name, so that DOS runs it from its
// file like any program.
constexpr const char *zero_shell = "ZEROCMD.COM";
int zero_shell_main(int argc, char **argv) {
    (void)vm::dosvm::command_main(argc, argv);
    return 0;
}

using Access = std::tuple<uint16_t, uint16_t, uint8_t, bool>;   // port, value, width, write
using Accesses = std::vector<Access>;

struct Outcome {
    vm::RunResult result;
    std::vector<std::string> screens;     // at every step of the script
    std::map<std::string, std::string> tree;   // the hard disk: path, bytes
    Accesses main_accesses;               // the main program's own, in order
    std::set<Accesses> routine_accesses;  // each routine entry's, in order
    uint64_t guest_instructions = 0;
};

struct Scenario {
    const char *name;
    std::vector<std::string> args;
    std::optional<uint64_t> free_bytes;
    std::function<void(systest::Script &)> person;
    bool zero_status_shell = false;     // COMSPEC: an interpreter that always ends with 0
    std::optional<int> want_status = {};
};

// Yes, then the disks of `set` from B to `last` at their prompts.
void disks_up_to(systest::Script &s, const DiskSet &set, int last) {
    s.keys("インストールしますか？", "y");
    for (int d = 1; d <= last; ++d) {
        s.then(prompt_for(d), [&set, d](vm::Session &session) {
            session.insert('A', set[std::size_t(d)]);
            session.type(" ");
        });
    }
}

void complete_with(systest::Script &s, const DiskSet &set) {
    disks_up_to(s, set, sample_disks::disk_count - 1);
    s.keys("［なにかキーを押して下さい］", " ");
    s.keys("> tamsy", " ");
}

void all_disks(systest::Script &s) { complete_with(s, disks()); }

// 5,000,000 bytes free pass the space test; the sample disks then fill C:
// during disk E, which is named, and no later disk is asked for.
void full_at_disk_e(systest::Script &s) {
    disks_up_to(s, disks(), 4);
    s.then("Ｅディスクのファイルをコピー出来ませんでした。", [](vm::Session &) {});
    s.keys("［なにかキーを押して下さい］", " ");
}

const Scenario scenarios[] = {
    {"complete", {"C:\\GAME"}, std::nullopt, all_disks},
    {"answered_no", {"C:\\GAME"}, std::nullopt,
     [](systest::Script &s) {
         s.keys("インストールしますか？", "n");
         s.keys("［なにかキーを押して下さい］", " ");
     }},
    {"no_such_folder", {"C:\\NOPE"}, std::nullopt,
     [](systest::Script &s) {
         s.keys("インストールしますか？", "y");
         s.keys("［なにかキーを押して下さい］", " ");
     }},
    {"too_little_space", {"C:\\GAME"}, 4999999,
     [](systest::Script &s) {
         s.keys("インストールしますか？", "y");
         s.keys("［なにかキーを押して下さい］", " ");
     }},
    {"wrong_disk_then_empty_drive", {"C:\\GAME"}, std::nullopt,
     [](systest::Script &s) {
         s.keys("インストールしますか？", "y");
         // Disk C where B is asked for: the prompt comes again.
         s.then(prompt_for(1), [](vm::Session &session) {
             session.insert('A', disks()[2]);
             session.type(" ");
         });
         // Then no disk at all: the critical-error page, answered with B.
         s.then(prompt_for(1), [](vm::Session &session) {
             session.eject('A');
             session.type(" ");
         });
         s.then("準備が出来ていません", [](vm::Session &session) {
             session.insert('A', disks()[1]);
             session.type(" ");
         });
         s.then(prompt_for(2), [](vm::Session &) {});
     }},
    // Each copy is judged by what arrived, so the installation goes the same
    // way whatever the interpreter's exit status says.
    {"empty_g_on_disk_c", {"C:\\GAME"}, std::nullopt,
     [](systest::Script &s) { complete_with(s, disks_with_empty_g_on_c()); }, false, 0},
    {"empty_g_on_disk_c_status_0_shell", {"C:\\GAME"}, std::nullopt,
     [](systest::Script &s) { complete_with(s, disks_with_empty_g_on_c()); }, true, 0},
    {"hard_disk_fills_up", {"C:\\GAME"}, 5000000, full_at_disk_e, false, 255},
    {"hard_disk_fills_up_status_0_shell", {"C:\\GAME"}, 5000000, full_at_disk_e, true, 255},
};

std::map<std::string, std::string> tree_of(const fs::path &root) {
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).generic_string();
        out[rel] = e.is_regular_file() ? systest::read_file(e.path()) : std::string("<folder>");
    }
    return out;
}

Outcome run(const Scenario &sc, bool real) {
    add_system_programs();
    vm::dosvm::add_program(zero_shell, zero_shell_main, "COMMAND.COM ending with status 0");
    systest::TempDir hdd(std::string("two_builds_c_") + sc.name);
    fs::create_directories(hdd / "GAME");
    vm::SessionConfig c;
    c.comspec = "C:\\COMMAND.COM";
    if (sc.zero_status_shell) {
        std::ofstream(hdd / zero_shell) << "stub";
        c.comspec = std::string("C:\\") + zero_shell;
    }
    c.path = "C:\\";
    if (real) c.programs_from_files = {"INSTALL.EXE"};
    vm::Session session(c);
    session.add_floppy('A', disks()[0]);
    vm::HardDisk h;
    h.folder = hdd.path();
    h.free_bytes = sc.free_bytes;
    session.add_hard_disk('C', h);
    session.set_current_drive('A');
    systest::Script script;
    sc.person(script);
    session.pc().machine().set_trace(true);
    Outcome o;
    o.result = session.run("INSTALL.EXE", sc.args, &script);
    EXPECT_EQ(script.steps_done(), script.steps_total()) << sc.name << (real ? " real" : " host") << ": stuck on "
                                                         << script.stuck_on() << "\n" << o.result.screen;
    o.screens = script.screens();
    o.tree = tree_of(hdd.path());
    std::map<uint32_t, Accesses> routines;
    for (const vm::PortAccess &a : session.pc().machine().trace()) {
        Access x{a.port, a.value, a.width, a.write};
        if (a.routine == 0) {
            o.main_accesses.push_back(x);
        } else {
            routines[a.routine].push_back(x);
        }
    }
    for (auto &[entry, accesses] : routines) o.routine_accesses.insert(accesses);
    if (session.pc().has_cpu()) o.guest_instructions = session.pc().cpu().instructions();
    return o;
}

class TwoBuilds : public ::testing::TestWithParam<Scenario> {};

TEST_P(TwoBuilds, SameScreensTreeAndPortAccesses) {
    Outcome host = run(GetParam(), false);
    Outcome real = run(GetParam(), true);
    // The real one ran as machine code, the host one without any.
    EXPECT_EQ(host.guest_instructions, 0u);
    EXPECT_GT(real.guest_instructions, 10000u);
    ASSERT_EQ(real.result.end, host.result.end) << real.result.reason << "\n" << real.result.screen;
    EXPECT_EQ(real.result.status, host.result.status);
    if (GetParam().want_status) {
        EXPECT_EQ(host.result.end, vm::RunEnd::exited) << host.result.reason;
        EXPECT_EQ(host.result.status, *GetParam().want_status) << host.result.screen;
    }
    EXPECT_EQ(real.result.screen, host.result.screen);
    EXPECT_EQ(real.screens, host.screens);
    EXPECT_EQ(real.tree, host.tree);
    EXPECT_FALSE(host.main_accesses.empty());
    EXPECT_EQ(real.main_accesses, host.main_accesses);
    EXPECT_EQ(real.routine_accesses, host.routine_accesses);
}

std::string scenario_name(const ::testing::TestParamInfo<Scenario> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Scenarios, TwoBuilds, ::testing::ValuesIn(scenarios), scenario_name);

}  // namespace

#endif
