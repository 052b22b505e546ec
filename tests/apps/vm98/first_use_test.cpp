// vm98 as a new user meets it: a machine with a drive when none is given,
// scripts that reach programs that poll, options that refuse what they
// cannot mean, one environment variable a name, typed text in Shift-JIS,
// and the messages of the installation job.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "apps/sample_disks/sample_disks.h"
#include "apps/vm98/exit_status.h"
#include "vm98_test_util.h"

namespace {

namespace fs = std::filesystem;
using vm98_test::Outcome;
using vm98_test::run_vm98;
using vm98_test::write_file;

std::size_t count_of(const std::string &text, const std::string &word) {
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

// With no drive given the machine has an empty floppy drive A:, current:
// built-in programs run, the demos' set-up does not stop on its empty
// drive, and a path on a drive that is not there names the drive.
TEST(FirstUse, MachineWithoutDrivesHasAnEmptyFloppyA) {
    vm98_test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;   // on standard output, or ""
        std::string err;   // on standard error, or "" for nothing at all
    };
    const Case cases[] = {
        {{"run", "--screen", "COMMAND.COM", "/C", "ECHO", "--png"}, 0, "--png", ""},
        {{"run", "--screen", "COMMAND.COM", "/C", "VER"}, 0, "3.30", ""},
        {{"run", "--screen", "FADE.EXE", "blackout", "64"}, 0, "FADE blackout 64", ""},
        {{"run", "--screen", "--fd", "A:", "FADE.EXE", "blackout", "160"}, 0, "FADE blackout 160", ""},
        {{"run", "--screen", "--fd", "A:", "WIPE.EXE", "in", "0", "0", "639", "399", "0", "7", "0"}, 0, "", ""},
        {{"run", "NOSUCH.EXE"}, 2, "", "drive A: has no disk (give one with --fd A:=DIR)"},
        {{"run", "D:\\HELLO.COM"}, 2, "", "no drive D: (give it with --fd or --hd)"},
        {{"run", "--current", "A:\\GAME", "COMMAND.COM"}, 2, "", "drive A: has no disk, so no folder on it"},
    };
    for (const Case &c : cases) {
        const Outcome o = run_vm98(c.args, dir.path());
        EXPECT_EQ(o.status, c.status) << c.args[2] << ": " << o.err;
        EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("Not ready"), std::string::npos) << o.out;
        if (c.err.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        }
    }
}

// MOUSE.EXE takes its keys from the BIOS buffer in its vertical-sync hook
// and never waits for one: a script's lines still run in order, key lines
// typing at once; an expect that can never be met ends the run naming its
// line.
TEST(FirstUse, ScriptReachesAProgramThatPolls) {
    vm98_test::TempDir dir;
    struct Case {
        const char *script;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"key \"<ESC>\"\n", 0, ""},
        {"wait 30\nscreen\nkey \"\\e\"\n", 0, ""},
        {"expect \"MOUSE\"\nkey \"<ESC>\"\n", 0, ""},
        {"key \"x\"\nexpect \"never shown\" 2\nkey \"<ESC>\"\n", vm98::status_timeout,
         "script line 2: expect \"never shown\": not on the screen after 2 s"},
    };
    for (const Case &c : cases) {
        write_file(dir / "s.vm98", c.script);
        // The time limit only ends a run that the script did not.
        const Outcome o = run_vm98({"run", "--timeout", "30", "--script", "s.vm98", "MOUSE.EXE"}, dir.path());
        EXPECT_EQ(o.status, c.status) << c.script << o.err;
        if (c.err.empty()) {
            EXPECT_EQ(o.err, "") << c.script;
        } else {
            EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        }
    }
}

// Japanese typed at the keyboard arrives as the characters, as arguments
// and --env do: --keys and a script's key line alike.
TEST(FirstUse, TypedTextReachesDosInShiftJis) {
    vm98_test::TempDir dir;
    write_file(dir / "k.vm98", "key \"echo 日本ソ表<RETURN>exit<RETURN>\"\n");
    const std::vector<std::vector<std::string>> runs = {
        {"run", "--screen", "--keys", "echo 日本ソ表<RETURN>exit<RETURN>", "COMMAND.COM"},
        {"run", "--screen", "--script", "k.vm98", "COMMAND.COM"},
    };
    for (const auto &args : runs) {
        const Outcome o = run_vm98(args, dir.path());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(count_of(o.out, "日本ソ表"), 2u) << "typed, then echoed: " << o.out;
    }
    const Outcome refused = run_vm98({"run", "--keys", "€", "COMMAND.COM"}, dir.path());
    EXPECT_EQ(refused.status, vm98::status_usage);
    EXPECT_NE(refused.err.find("--keys"), std::string::npos) << refused.err;
}

// Options refuse what they cannot mean instead of taking it as something
// else: a negative free space, a drive without its colon, a time limit
// that is not a positive, finite number of seconds.
TEST(FirstUse, OptionsRefuseWhatTheyCannotMean) {
    vm98_test::TempDir dir;
    fs::create_directories(dir / "a");
    write_file(dir / "nan.vm98", "expect \"x\" nan\n");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"install", "--free", "-5"}, "--free: \"-5\" is not a number of bytes"},
        {{"install", "--free", "abc"}, "--free: \"abc\" is not a number of bytes"},
        {{"run", "--fd", "A=a", "COMMAND.COM"}, "--fd A=a: give the drive with its colon"},
        {{"run", "--hd", "C=a", "COMMAND.COM"}, "--hd C=a: give the drive with its colon"},
        {{"run", "--timeout", "0", "COMMAND.COM"}, "--timeout: \"0\" is not a time limit"},
        {{"run", "--timeout", "-1", "COMMAND.COM"}, "--timeout: \"-1\" is not a time limit"},
        {{"run", "--timeout", "inf", "COMMAND.COM"}, "--timeout: \"inf\" is not a time limit"},
        {{"run", "--timeout", "nan", "COMMAND.COM"}, "--timeout: \"nan\" is not a time limit"},
        {{"run", "--timeout", "1e30", "COMMAND.COM"}, "--timeout: \"1e30\" is not a time limit"},
        {{"install", "--timeout", "0"}, "--timeout: \"0\" is not a time limit"},
        {{"run", "--script", "nan.vm98", "COMMAND.COM"}, "nan.vm98:1: seconds: \"nan\" is not a time limit"},
    };
    for (const Case &c : cases) {
        const Outcome o = run_vm98(c.args, dir.path());
        EXPECT_EQ(o.status, vm98::status_usage) << c.said << ": " << o.err;
        EXPECT_NE(o.err.find("vm98: " + c.said), std::string::npos) << o.err;
    }
    EXPECT_FALSE(fs::exists(dir / "pc98-hdd-1")) << "nothing was installed";
}

// The timeout's message states the limit as it was given.
TEST(FirstUse, TimeoutStatesTheLimitAsGiven) {
    vm98_test::TempDir dir;
    const Outcome o = run_vm98({"run", "--timeout", "0.5", "FADE.EXE"}, dir.path());
    EXPECT_EQ(o.status, vm98::status_timeout);
    EXPECT_NE(o.err.find("vm98: timeout: the run's time limit of 0.5 s of virtual time passed"), std::string::npos)
        << o.err;
}

// The environment has one variable a name, upper-cased as SET does, the
// last one given winning; COMSPEC and PATH among them.
TEST(FirstUse, EnvironmentHasOneVariableAName) {
    vm98_test::TempDir dir;
    const Outcome o = run_vm98({"run", "--screen", "--env", "PATH=C:\\BIN", "--env", "COMSPEC=A:\\COMMAND.COM", "--env",
                                "foo=1", "--env", "FOO=3", "--env", "Foo=2", "COMMAND.COM", "/C", "SET"},
                               dir.path());
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char *name : {"PATH=", "COMSPEC=", "FOO="}) EXPECT_EQ(count_of(o.out, name), 1u) << name << o.out;
    for (const char *line : {"PATH=C:\\BIN", "COMSPEC=A:\\COMMAND.COM", "FOO=2"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << o.out;
}

// Words and options that are no command's get the nearest one, with vm98's
// prefix and the help to read; help is a command of its own.
TEST(FirstUse, TyposGetTheNearestWord) {
    vm98_test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;   // on standard error, or on standard output for status 0
    };
    const Case cases[] = {
        {{"run", "--scren", "COMMAND.COM"}, 2, "vm98: unknown option --scren of vm98 run; did you mean --screen?"},
        {{"install", "--disk", "x"}, 2, "vm98: unknown option --disk of vm98 install; did you mean --disks?"},
        {{"--versoin"}, 2, "vm98: unknown option --versoin; did you mean --version?"},
        {{"mkimage"}, 2, "(vm98 mkimage --help tells more)"},
        {{"help"}, 0, "SUBCOMMAND"},
        {{"help", "run"}, 0, "run [OPTIONS] PROGRAM [ARGS...]"},
        {{"run", "--help"}, 0, "run [OPTIONS] PROGRAM [ARGS...]"},
        {{"mkimage", "--help"}, 0, "0         the image was made"},
        {{"programs", "--help"}, 0, "run all their cases"},
    };
    for (const Case &c : cases) {
        const Outcome o = run_vm98(c.args, dir.path());
        EXPECT_EQ(o.status, c.status) << c.said << ": " << o.err;
        const std::string &text = c.status == 0 ? o.out : o.err;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
    const Outcome mk = run_vm98({"mkimage", "--help"}, dir.path());
    EXPECT_EQ(mk.out.find("installer"), std::string::npos) << "mkimage's statuses are its own: " << mk.out;
}

// The installation job: disks given as images name the one that is
// missing, a file GAME on the hard disk is refused before anything runs,
// an unattended installation that fails says why.
TEST(FirstUse, InstallationSaysWhatIsWrong) {
    vm98_test::TempDir dir;
    const auto folders = sample_disks::make_disks(dir / "disks");
    fs::create_directories(dir / "images");
    for (int d = 0; d < sample_disks::disk_count; ++d) {
        if (d == 4) continue;   // disk E is not there
        const std::string image = (dir / "images" / (std::string(1, char('A' + d)) + ".fdi")).string();
        ASSERT_EQ(run_vm98({"mkimage", "fd", image}, dir.path()).status, 0);
        const Outcome copy = run_vm98({"run", "--fd", "A:=" + folders[std::size_t(d)].string(), "--fd", "B:=" + image,
                                       "COMMAND.COM", "/C", "COPY A:\\disk_* B:\\"},
                                      dir.path());
        ASSERT_EQ(copy.status, 0) << copy.err;
    }
    const Outcome images = run_vm98({"install", "--disks", (dir / "images").string()}, dir.path());
    EXPECT_EQ(images.status, vm98::status_usage);
    EXPECT_NE(images.err.find("no floppy image in it holds disk E, whose marker is disk_e"), std::string::npos)
        << images.err;

    fs::create_directories(dir / "hdd");
    write_file(dir / "hdd" / "game", "not a folder\n");
    const Outcome game = run_vm98({"install", "--hdd", (dir / "hdd").string()}, dir.path());
    EXPECT_EQ(game.status, vm98::status_usage) << game.err;
    EXPECT_NE(game.err.find("game there is a file, not a folder"), std::string::npos) << game.err;

    fs::create_directories(dir / "small");
    const Outcome full = run_vm98({"install", "--mode", "unattended", "--hdd", (dir / "small").string(), "--free", "100"},
                                  dir.path());
    EXPECT_EQ(full.status, 255);
    EXPECT_NE(full.err.find("vm98: the installer ended with status 255: ＨＤＤの容量が不足しています。"),
              std::string::npos)
        << full.err;
    // A copy that falls short names its disk, in the whole message the
    // installer wrapped over two rows.
    fs::create_directories(dir / "short");
    const Outcome copy = run_vm98(
        {"install", "--mode", "unattended", "--hdd", (dir / "short").string(), "--free", "6000000"}, dir.path());
    EXPECT_EQ(copy.status, 255);
    EXPECT_NE(copy.err.find("vm98: the installer ended with status 255: "
                            "Ｆディスクのファイルをコピー出来ませんでした。ＨＤＤの空き容量と指定ディレクトリを確認して下さい。"),
              std::string::npos)
        << copy.err;
}

// Messages speak the person's own words: a folder as typed, the display
// that did not answer.
TEST(FirstUse, MessagesSayWhatWasGiven) {
    vm98_test::TempDir dir;
    fs::create_directories(dir / "c");
    const Outcome folder = run_vm98({"run", "--hd", "C:=c", "--current", "C:\\存在しない", "COMMAND.COM"}, dir.path());
    EXPECT_EQ(folder.status, vm98::status_usage);
    EXPECT_NE(folder.err.find("--current C:\\存在しない: no such folder"), std::string::npos) << folder.err;
    // The graphics libraries SDL loads keep memory the sanitizer build's leak
    // checker would report at exit; they are not ours to mend.
    // vm98's line is the first and only one: no graphics library speaks
    // before it (the Wayland library's XDG_RUNTIME_DIR line).
    struct Display {
        std::optional<std::string> x;
        std::string said;
    };
    const Display displays[] = {
        {":987", "vm98: --window: no display to open a window on (none answers at DISPLAY=:987)\n"},
        {std::nullopt, "vm98: --window: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)\n"},
    };
    for (const Display &d : displays) {
        const Outcome display = run_vm98({"run", "--window", "--hd", "C:=c", "COMMAND.COM"}, dir.path(),
                                         {{"DISPLAY", d.x},
                                          {"WAYLAND_DISPLAY", std::nullopt},
                                          {"XDG_RUNTIME_DIR", std::nullopt},
                                          {"SDL_VIDEODRIVER", std::nullopt},
                                          {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0"}});
        EXPECT_EQ(display.status, vm98::status_no_view);
        EXPECT_EQ(display.err, d.said);
    }
}

}  // namespace
