// vm98 as people and tools use it: the built binary run with a command
// line, its exit status, its output and the files it leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "apps/sample_disks/sample_disks.h"
#include "apps/vm98/cli.h"
#include "apps/vm98/exit_status.h"
#include "platform/cpu.h"
#include "vm/dos/programs.h"
#include "vm98_test_util.h"

namespace {

namespace fs = std::filesystem;
using vm98_test::Outcome;
using vm98_test::read_file;
using vm98_test::run_vm98;
using vm98_test::write_file;

bool hex_digits(const std::string &s) {
    return !s.empty() && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// "TIME in|out PORT VALUE WIDTH": decimal microseconds, four hex digits of
// port, two hex digits of value for width 8 or four for width 16.
bool trace_line(const std::string &line) {
    std::istringstream in(line);
    std::string time, dir, port, value, width, extra;
    in >> time >> dir >> port >> value >> width;
    if (!in || (in >> extra)) return false;
    const bool narrow = width == "8" && value.size() == 2, wide = width == "16" && value.size() == 4;
    return time.find_first_not_of("0123456789") == std::string::npos && (dir == "in" || dir == "out") &&
           port.size() == 4 && hex_digits(port) && hex_digits(value) && (narrow || wide);
}

const char *const letters_fullwidth[] = {"Ａ", "Ｂ", "Ｃ", "Ｄ", "Ｅ", "Ｆ", "Ｇ", "Ｈ", "Ｉ"};

// Nine sample disks and a hard disk with an empty GAME folder. No
// COMMAND.COM stands on any of them: the installer's copies run the DOS's own
// interpreter, COMSPEC's default C:\COMMAND.COM.
class Installation : public ::testing::Test {
protected:
    vm98_test::TempDir dir;
    std::array<fs::path, sample_disks::disk_count> disks;
    fs::path hdd;

    Installation() {
        disks = sample_disks::make_disks(dir / "disks");
        hdd = dir / "hdd";
        fs::create_directories(hdd / "GAME");
    }

    std::vector<std::string> run_args(const std::string &script) {
        write_file(dir / "install.vm98", script);
        return {"run", "--fd", "A:=" + disks[0].string(), "--hd", "C:=" + hdd.string(), "--script", (dir / "install.vm98").string(), "INSTALL.EXE", "C:\\GAME"};
    }

    // The whole dialogue, as a person goes through it.
    std::string full_script() {
        std::string s = "expect \"インストールしますか\"\nkey \"y\"\n";
        for (int i = 1; i < sample_disks::disk_count; ++i) {
            s += "expect \"カレントドライブに" + std::string(letters_fullwidth[i]) + "ディスクを入れて下さい\"\n";
            s += "insert A: " + disks[std::size_t(i)].string() + "\n";
            s += "key \"\\r\"\n";
        }
        s += "expect \"［なにかキーを押して下さい］\"\nkey \"\\r\"\n";
        s += "expect \"> tamsy\"\nscreen\nkey \"\\r\"\n";
        return s;
    }

    std::size_t files_expected() const {
        std::size_t n = 0;
        for (int i = 0; i < sample_disks::disk_count; ++i) n += sample_disks::disk_files(i).size();
        return n;
    }
};

TEST_F(Installation, ScriptedRunInstallsEveryFile) {
    std::vector<std::string> args = run_args(full_script());
    args.insert(args.begin() + 1, {"--screen", "--png", (dir / "end.png").string(), "--dump",
                                   (dir / "end.json").string(), "--trace", (dir / "ports.txt").string()});
    const Outcome o = run_vm98(args, dir.path());
    ASSERT_EQ(o.status, 0) << o.err << o.out;

    EXPECT_EQ(vm98_test::count_files(hdd / "GAME"), files_expected());
    for (int i = 0; i < sample_disks::disk_count; ++i)
        for (const auto &f : sample_disks::disk_files(i)) {
            const fs::path from = disks[std::size_t(i)] / f.subdir / f.name;
            const fs::path to = vm98_test::find_ignoring_case(hdd / "GAME" / f.subdir, f.name);
            ASSERT_FALSE(to.empty()) << f.subdir << "/" << f.name;
            ASSERT_EQ(read_file(to), read_file(from)) << to;
        }

    // The screen command's picture of the hint, then the closing screen.
    const std::string rule = std::string(80, '-');
    const auto hint = o.out.find("> tamsy");
    ASSERT_NE(hint, std::string::npos) << o.out;
    EXPECT_NE(o.out.find(rule, hint), std::string::npos);
    EXPECT_NE(o.out.find("ＧＯＯＤ　ＬＵＣＫ！！"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");

    EXPECT_TRUE(fs::file_size(dir / "end.png") > 0);
    const std::string dump = read_file(dir / "end.json");
    for (const char *key : {"\"text_code\"", "\"text_attr\"", "\"palette\"", "\"vectors\"", "\"pic_masks\"",
                            "\"frames\""})
        EXPECT_NE(dump.find(key), std::string::npos) << key;
    auto items = [&](const std::string &key) {   // the number of items in a flat array
        const auto at = dump.find("\"" + key + "\": [");
        const auto end = dump.find("],\n", at);
        if (at == std::string::npos || end == std::string::npos) return -1L;
        const std::string body = dump.substr(at, end - at);
        return long(std::count(body.begin(), body.end(), ',')) + 1;
    };
    EXPECT_EQ(items("text_code"), 4096);
    EXPECT_EQ(items("text_attr"), 4096);
    EXPECT_EQ(items("vectors"), 256);
    EXPECT_EQ(items("pic_masks"), 2);
    const auto palette = dump.find("\"palette\": [");
    ASSERT_NE(palette, std::string::npos);
    const std::string entries = dump.substr(palette, dump.find("]],", palette) - palette);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), '['), 1 + 16);   // 16 [green, red, blue]
    EXPECT_EQ(std::count(entries.begin(), entries.end(), ','), 16 * 2 + 15);
    const auto vectors = dump.find("\"vectors\": [\"");
    ASSERT_NE(vectors, std::string::npos);
    const std::string first = dump.substr(vectors + 13, 9);   // SSSS:OOOO
    EXPECT_TRUE(hex_digits(first.substr(0, 4)) && first[4] == ':' && hex_digits(first.substr(5, 4))) << first;

    std::istringstream trace(read_file(dir / "ports.txt"));
    std::string line;
    int lines = 0;
    while (std::getline(trace, line)) {
        ASSERT_TRUE(trace_line(line)) << line;
        ++lines;
    }
    EXPECT_GT(lines, 0);
}

TEST_F(Installation, ScriptThatRunsOutEndsAsWaitingWithTheScreen) {
    const Outcome o = run_vm98(run_args("expect \"インストールしますか\"\n"), dir.path());
    EXPECT_EQ(o.status, vm98::status_waiting);
    EXPECT_EQ(o.err.rfind("vm98: waiting for input: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1);
    EXPECT_NE(o.out.find("(Y/N)press key >"), std::string::npos) << o.out;
}

TEST_F(Installation, ExpectThatWaitsInVainIsATimeout) {
    const Outcome o = run_vm98(run_args("expect \"ＮＯＴ　ＴＨＥＲＥ\" 1\n"), dir.path());
    EXPECT_EQ(o.status, vm98::status_timeout);
    EXPECT_NE(o.err.find("script line 1"), std::string::npos) << o.err;
}

TEST_F(Installation, VirtualTimeLimitIsATimeout) {
    std::vector<std::string> args = run_args("wait 1000\n");
    args.insert(args.begin() + 1, {"--timeout", "2"});
    const Outcome o = run_vm98(args, dir.path());
    EXPECT_EQ(o.status, vm98::status_timeout);
    EXPECT_EQ(o.err.rfind("vm98: timeout: ", 0), 0u) << o.err;
}

TEST_F(Installation, AnswerNoGivesTheInstallersOwnStatus) {
    const Outcome o = run_vm98(run_args("expect \"(Y/N)\"\nkey \"n\"\nexpect \"キーを押して\"\nkey \"\\r\"\n"),
                               dir.path());
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.err, "");
}

TEST_F(Installation, EmptyDriveShowsTheCriticalErrorPageUntilTheDiskComes) {
    const std::string script = "expect \"(Y/N)\"\nkey \"y\"\n"
                               "expect \"Ｂディスクを入れて下さい\"\neject A:\nkey \"\\r\"\n"
                               "expect \"ドライブＡ：の準備が出来ていません。\"\nscreen\n"
                               "insert A: " + disks[1].string() + "\nkey \"\\r\"\n"
                               "expect \"Ｃディスクを入れて下さい\"\nscreen\n";
    const Outcome o = run_vm98(run_args(script), dir.path());
    EXPECT_EQ(o.status, vm98::status_waiting) << o.err;
    // The message page is shown alone; the console's page comes back after it.
    const std::string rule = std::string(80, '-');
    const auto message = o.out.find("ディスクＡ：をドライブＡ：にいれてなにかキーを押してください。");
    ASSERT_NE(message, std::string::npos) << o.out;
    EXPECT_EQ(o.out.rfind("Ａディスク転送中", message), std::string::npos) << "page 1 hidden";
    EXPECT_NE(o.out.find("Ｂディスク転送中", message), std::string::npos);
    EXPECT_FALSE(vm98_test::find_ignoring_case(hdd / "GAME", "disk_b").empty());
}

TEST_F(Installation, KeysOptionTypesAheadOfTheProgram) {
    std::vector<std::string> args = run_args("");
    args.erase(args.begin() + 5, args.begin() + 7);   // no script
    args.insert(args.begin() + 1, {"--keys", "n\\r"});
    const Outcome o = run_vm98(args, dir.path());
    EXPECT_EQ(o.status, 255) << o.err;
    EXPECT_EQ(o.err, "");
}

TEST_F(Installation, UnattendedInstallJob) {
    const Outcome o = run_vm98({"install", "--mode", "unattended", "--screen", "--disks", (dir / "disks").string(),
                                "--hdd", hdd.string()},
                               dir.path());
    ASSERT_EQ(o.status, 0) << o.err << o.out;
    EXPECT_EQ(vm98_test::count_files(hdd / "GAME"), files_expected());
    EXPECT_EQ(o.err, "");
    // The progress lines and the closing line on one stream, in order.
    const auto last_disk = o.out.find("disk I into A:");
    const auto greeting = o.out.find("ＧＯＯＤ　ＬＵＣＫ！！");
    const auto closing = o.out.find("vm98: the hard disk C: is the folder " + fs::absolute(hdd).string());
    ASSERT_NE(last_disk, std::string::npos) << o.out;
    ASSERT_NE(greeting, std::string::npos) << o.out;
    ASSERT_NE(closing, std::string::npos) << o.out;
    EXPECT_LT(last_disk, greeting);
    EXPECT_LT(greeting, closing);
    const std::string files = std::to_string(files_expected());
    EXPECT_NE(o.out.find(files + "/" + files + " files", closing), std::string::npos) << o.out.substr(closing);
    EXPECT_FALSE(fs::exists(hdd / "COMMAND.COM")) << "nothing is written beside the game";
}

// The job runs the real INSTALL.EXE from disk A by default, and the host
// build with --host-build: the same report, screen and installed files.
TEST_F(Installation, RealInstallerAndHostBuildGiveTheSameJob) {
    const fs::path other = dir / "hdd2";
    fs::create_directories(other / "GAME");
    const Outcome real = run_vm98({"install", "--mode", "unattended", "--screen", "--disks", (dir / "disks").string(),
                                   "--hdd", hdd.string()},
                                  dir.path());
    const Outcome host = run_vm98({"install", "--mode", "unattended", "--screen", "--host-build", "--disks",
                                   (dir / "disks").string(), "--hdd", other.string()},
                                  dir.path());
    ASSERT_EQ(real.status, 0) << real.err << real.out;
    ASSERT_EQ(host.status, 0) << host.err << host.out;
    std::string real_out = real.out;
    const std::string real_hdd = fs::absolute(hdd).string(), host_hdd = fs::absolute(other).string();
    ASSERT_NE(real_out.find(real_hdd), std::string::npos) << real_out;
    real_out.replace(real_out.find(real_hdd), real_hdd.size(), host_hdd);
    EXPECT_EQ(real_out, host.out);
    EXPECT_EQ(vm98_test::count_files(hdd / "GAME"), files_expected());
    for (const auto &e : fs::recursive_directory_iterator(other)) {
        if (!e.is_regular_file()) continue;
        const fs::path mine = hdd / fs::relative(e.path(), other);
        EXPECT_EQ(vm98_test::read_file(mine), vm98_test::read_file(e.path())) << mine;
    }
    EXPECT_EQ(vm98_test::count_files(hdd), vm98_test::count_files(other));
#if defined(PC98_REALMODE_PROBE)
    // What runs by default is the file: another program in its place runs.
    fs::copy_file(PC98_REALMODE_PROBE, disks[0] / "INSTALL.EXE", fs::copy_options::overwrite_existing);
    const Outcome other_file = run_vm98({"install", "--mode", "unattended", "--screen", "--disks",
                                         (dir / "disks").string(), "--hdd", hdd.string()},
                                        dir.path());
    EXPECT_EQ(other_file.status, 1) << other_file.err;
    EXPECT_NE(other_file.out.find("PROBE: nothing to do for 'C:"), std::string::npos) << other_file.out;
#endif
}

TEST_F(Installation, InstallJobOnBuiltInDisksMakesANewHardDiskFolder) {
    const Outcome o = run_vm98({"install"}, dir.path());   // standard input is not a terminal: unattended
    ASSERT_EQ(o.status, 0) << o.err;
    const fs::path made = dir / "pc98-hdd-1";
    EXPECT_EQ(vm98_test::count_files(made / "GAME"), files_expected());
    EXPECT_EQ(vm98_test::count_files(made), files_expected()) << "the game's files only";
    EXPECT_NE(o.out.find("is the folder " + made.string()), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("ＧＯＯＤ"), std::string::npos) << "the screen only with --screen";
}

// The hard disk's free space is what the installer finds, so a person can
// watch it run out of room; a new hard disk folder that got no file is
// removed again, and the closing line says so. The options of vm98 run
// take effect on the way.
TEST_F(Installation, InstallFreeSpaceAndTheFolderLeftBehind) {
    struct Case {
        std::string free;
        int status;
        bool kept;               // the new folder stays, holding what was copied
        std::string on_screen;   // the final screen, printed with --screen
    };
    const Case cases[] = {
        {"4999999", 255, false, "インストールを中止しました"},   // below the installer's threshold
        {"5000000", 255, true, "インストールを中止しました"},    // enough to start, not to finish
        {"40000000", 0, true, "ＧＯＯＤ　ＬＵＣＫ！！"},
    };
    const fs::path made = dir / "pc98-hdd-1";
    for (const Case &c : cases) {
        const Outcome o =
            run_vm98({"install", "--mode", "unattended", "--screen", "--png", "shot.png", "--free", c.free}, dir.path());
        EXPECT_EQ(o.status, c.status) << c.free << ": " << o.err;
        EXPECT_NE(o.out.find(c.on_screen), std::string::npos) << o.out;
        EXPECT_GT(fs::file_size(dir / "shot.png"), 0u) << c.free;
        const std::string said = c.kept ? "vm98: the hard disk C: is the folder " + made.string() + "; C:\\GAME: "
                                        : "vm98: nothing was installed: the new hard disk folder " + made.string() +
                                              " is removed";
        EXPECT_NE(o.out.find(said), std::string::npos) << o.out;
        EXPECT_EQ(fs::exists(made), c.kept) << c.free;
        if (c.kept) {
            const std::size_t files = vm98_test::count_files(made / "GAME");
            EXPECT_GT(files, 0u);
            EXPECT_EQ(files == files_expected(), c.status == 0) << files;
        }
        fs::remove_all(made);
        fs::remove(dir / "shot.png");
    }
}

TEST(Vm98, BadInputIsAUsageErrorBeforeTheMachineStarts) {
    vm98_test::TempDir dir;
    fs::create_directories(dir / "a");
    const std::string a = "A:=" + (dir / "a").string();
    write_file(dir / "bad.vm98", "key \"y\"\nfrobnicate\n");
    struct Case {
        std::vector<std::string> args;
        std::string named;
    };
    const Case cases[] = {
        {{"run", "--fd", "A:=" + (dir / "gone").string(), "INSTALL.EXE"}, "gone"},
        {{"run", "--fd", a, "GAME.EXE"}, "GAME.EXE"},
        {{"run", "--fd", a, "--script", (dir / "bad.vm98").string(), "INSTALL.EXE"}, "bad.vm98:2"},
        {{"run", "--fd", a, "--fd", "A:", "INSTALL.EXE"}, "given twice"},
        {{"run", "--bogus", "INSTALL.EXE"}, "--bogus"},
        {{"install", "--disks", (dir / "a").string()}, "disk"},
        {{"install", "--hdd", (dir / "nohdd").string()}, "nohdd"},
        {{}, "vm98: A subcommand is required"},
        // A program path on a drive the machine does not have, or no program at all.
        {{"run", "--fd", a, "D:\\INSTALL.EXE"}, "no drive D:"},
        {{"run", "--fd", a, "A:\\"}, "A:\\"},
        {{"run", "--fd", a}, "no PROGRAM"},
        // Output files whose folder is missing, refused before the run.
        {{"run", "--fd", a, "--png", (dir / "nofolder" / "x.png").string(), "INSTALL.EXE"}, "nofolder does not exist"},
        {{"run", "--fd", a, "--dump", (dir / "nodump" / "x.json").string(), "INSTALL.EXE"}, "nodump does not exist"},
        {{"install", "--png", (dir / "nopng" / "x.png").string()}, "nopng does not exist"},
        // A file where a folder or disk image is expected.
        {{"run", "--fd", "A:=" + (dir / "bad.vm98").string(), "INSTALL.EXE"}, "no disk image the machine knows"},
        {{"install", "--disks", (dir / "bad.vm98").string()}, "no disk image the machine knows"},
        {{"install", "--hdd", (dir / "bad.vm98").string()}, "no disk image the machine knows"},
        // A script that inserts into the hard disk, found when it is checked.
        {{"run", "--fd", a, "--hd", "C:=" + (dir / "a").string() + "x", "--script", (dir / "insert.vm98").string(),
          "INSTALL.EXE"},
         "x: the folder does not exist"},
        {{"run", "--fd", a, "--hd", "C:=" + (dir / "c").string(), "--script", (dir / "insert.vm98").string(),
          "INSTALL.EXE"},
         "insert.vm98:2: drive C: is a hard disk, not a floppy drive"},
        // The command line's own mistakes, with the words as typed.
        {{"instal"}, "unknown command \"instal\"; did you mean install?"},
        {{"prgrams"}, "did you mean programs?"},
        {{"install", "--bogus", "b", "a"}, "vm98: unexpected words: --bogus b a"},
        {{"install", "--mode", "sometimes"}, "vm98: --mode"},
    };
    fs::create_directories(dir / "c");
    write_file(dir / "insert.vm98", "expect \"Y/N\"\ninsert C: " + (dir / "a").string() + "\n");
    for (const Case &c : cases) {
        const Outcome o = run_vm98(c.args, dir.path());
        EXPECT_EQ(o.status, vm98::status_usage) << c.named << ": " << o.err;
        EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
    }
    EXPECT_FALSE(fs::exists(dir / "pc98-hdd-1"));
}

TEST(Vm98, ProgramsAndHelp) {
    vm98_test::TempDir dir;
    const Outcome list = run_vm98({"programs"}, dir.path());
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("INSTALL.EXE"), std::string::npos);
    EXPECT_NE(list.out.find("COMMAND.COM"), std::string::npos);
    // The transitions run every case with no arguments; MOUSE takes one.
    for (const char *line : {"FADE [blackout|whiteout|blackin|whitein SPEED]; none: every case",
                             "WIPE [in|out X1 Y1 X2 Y2 DIRECTION COLOUR SPEED]; none: every case",
                             "STARS [black|white X1 Y1 X2 Y2 TIME]; none: every case", "MOUSE [hidden]"})
        EXPECT_NE(list.out.find(line), std::string::npos) << line << "\n" << list.out;
    const Outcome help = run_vm98({"run", "--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    for (const char *word : {"--fd", "--hd", "--current", "--dos-version", "--env", "--keys", "--script", "--screen",
                             "--png", "--timeout", "--trace", "--dump", "--window", "expect", "protect", "124",
                             "125", "126", "everything after PROGRAM goes to the program"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    const Outcome install_help = run_vm98({"install", "--help"}, dir.path());
    for (const char *word : {"--window", "--screen", "--png", "--free", "--disks", "--hdd", "--mode", "123"})
        EXPECT_NE(install_help.out.find(word), std::string::npos) << word;
    const Outcome version = run_vm98({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vm98 ", 0), 0u) << version.out;
}

// Words after the program are the program's, also those that look like
// vm98's options.
TEST(Vm98, EverythingAfterTheProgramGoesToIt) {
    vm98_test::TempDir dir;
    fs::create_directories(dir / "c");
    const Outcome o = run_vm98(
        {"run", "--hd", "C:=" + (dir / "c").string(), "--screen", "COMMAND.COM", "/C", "ECHO", "--png", "--screen"},
        dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("--png --screen"), std::string::npos) << o.out;
}

// The views that cannot be had say why, with a status of their own.
TEST(Vm98, ViewThatCannotBeHadHasItsOwnStatus) {
    vm98_test::TempDir dir;
    fs::create_directories(dir / "c");
    const vm98_test::EnvChanges no_display = {
        {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}};
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"run", "--window", "--hd", "C:=" + (dir / "c").string(), "COMMAND.COM"}, "--window: no display"},
        {{"install", "--window"}, "--window: no display"},
        {{"install", "--mode", "interactive"}, "--mode interactive: the terminal view needs a terminal"},
    };
    for (const Case &c : cases) {
        const Outcome o = run_vm98(c.args, dir.path(), no_display);
        EXPECT_EQ(o.status, vm98::status_no_view) << o.err;
        EXPECT_NE(o.err.find("vm98: " + c.said), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(dir / "pc98-hdd-1")) << c.args[0];
    }
}

// SIGINT and SIGTERM stop the run with the same words, in the window too,
// and a new hard disk folder with nothing installed goes with it.
TEST(Vm98, SignalsStopTheRunWithTheirStatus) {
    vm98_test::TempDir dir;
    fs::create_directories(dir / "c");
    vm98_test::write_file(dir / "show.vm98", "screen\n");
    // The graphics driver libraries SDL loads for the window keep memory
    // the leak checker of the sanitizer build would report at exit; they
    // are not ours to mend.
    const vm98_test::EnvChanges offscreen = {{"SDL_VIDEODRIVER", "offscreen"},
                                             {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0"}};
    struct Case {
        std::vector<std::string> args;
        int sig;
        std::string ready;   // on standard output once the run is under way
    };
    const Case cases[] = {
        {{"run", "--window", "--script", "show.vm98", "--hd", "C:=c", "COMMAND.COM"}, SIGINT, "--------"},
        {{"run", "--window", "--script", "show.vm98", "--hd", "C:=c", "COMMAND.COM"}, SIGTERM, "--------"},
        {{"install", "--window"}, SIGINT, ""},
    };
    for (const Case &c : cases) {
        vm98_test::Running vm98(c.args, dir.path(), offscreen);
        // The installer's window shows nothing on standard output: the
        // folder it made tells that it runs.
        if (c.ready.empty()) {
            for (int tries = 0; tries < 3000 && !fs::exists(dir / "pc98-hdd-1"); ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else {
            ASSERT_TRUE(vm98.wait_for_output(c.ready));
        }
        vm98.signal(c.sig);
        const Outcome o = vm98.finish();
        EXPECT_EQ(o.status, vm98::status_signal_base + c.sig) << o.err;
        EXPECT_NE(o.err.find("vm98: stopped by the person\n"), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(dir / "pc98-hdd-1"));
    }
}

// A program that spins with interrupts disabled: nothing can end its wait.
int spin_main(int, char **) {
    cpu::disable();
    for (;;) cpu::wait();
}

TEST(Vm98, RuleCheckHasItsOwnStatus) {
    vm::dosvm::add_program("SPIN.EXE", spin_main, "waits with interrupts disabled");
    vm98_test::TempDir dir;
    const std::string hd = "C:=" + dir.path().string();
    std::ostringstream out, err;
    const char *argv[] = {"vm98", "run", "--hd", hd.c_str(), "SPIN.EXE"};
    EXPECT_EQ(vm98::main_cli(5, const_cast<char **>(argv), out, err), vm98::status_rule);
    EXPECT_EQ(err.str().rfind("vm98: rule check: ", 0), 0u) << err.str();
}

// Arguments, --env values and --current paths reach DOS in Shift-JIS: the
// folder made is named as typed; text without a Shift-JIS form is refused.
TEST(Vm98, HostTextReachesDosAsShiftJis) {
    vm98_test::TempDir dir;
    fs::create_directories(dir / "c" / "表");
    const std::string hd = "C:=" + (dir / "c").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *made;    // a folder under c/ afterwards, or null
        const char *shown;   // on the screen, or null
    };
    const Case cases[] = {
        {{"run", "--hd", hd, "COMMAND.COM", "/C", "md c:\\ソ"}, 0, "ソ", nullptr},
        {{"run", "--hd", hd, "COMMAND.COM", "/C", "md c:¥表¥予"}, 0, "表/予", nullptr},
        {{"run", "--hd", hd, "--current", "C:\\表", "COMMAND.COM", "/C", "md 能"}, 0, "表/能", nullptr},
        {{"run", "--hd", hd, "--env", "dir=C:¥表", "--screen", "COMMAND.COM", "/C", "set"}, 0, nullptr,
         "DIR=C:\\表"},
        {{"run", "--hd", hd, "COMMAND.COM", "/C", "md c:\\€"}, 2, nullptr, nullptr},
        {{"run", "--hd", hd, "--env", "X=😀", "COMMAND.COM"}, 2, nullptr, nullptr},
        {{"run", "--hd", hd, "--current", "C:\\€", "COMMAND.COM"}, 2, nullptr, nullptr},
        {{"run", "--hd", hd, "--current", "C:\\無い", "COMMAND.COM"}, 2, nullptr, nullptr},
    };
    for (const auto &k : cases) {
        const Outcome o = run_vm98(k.args, dir.path());
        EXPECT_EQ(o.status, k.status) << k.args.back() << o.err;
        if (k.shown) {
            EXPECT_NE(o.out.find(k.shown), std::string::npos) << o.out;
        }
        if (k.made) {
            EXPECT_TRUE(fs::is_directory(dir / "c" / k.made)) << k.made;
        }
        if (k.status == 2) {
            EXPECT_NE(o.err.find("vm98: "), std::string::npos) << o.err;
        }
    }
}

TEST(Vm98, ExitedRunGivesTheProgramsStatus) {
    vm98_test::TempDir dir;
    fs::create_directories(dir / "c");
    const Outcome o = run_vm98({"run", "--hd", "C:=" + (dir / "c").string(), "--screen", "COMMAND.COM", "/C", "VER"},
                               dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("3.30"), std::string::npos) << o.out;
}

}  // namespace
