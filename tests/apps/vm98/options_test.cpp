// The command line's drive, version and environment settings, and the
// checks made before the machine starts.
#include "apps/vm98/options.h"

#include <gtest/gtest.h>

#include <fstream>

#include "vm98_test_util.h"

namespace {

using vm98::UsageError;

// Calls the option parsers of vm98 directly with good and bad text, then runs check_run_options on
// options filled in by hand. A parser returns its value or throws a UsageError, whose message must
// contain the part that was wrong. The RunChecks fixture supplies real folders and a valid
// program, and turns that exception into a string, where empty means accepted. The check also
// changes the options it is given, so the tests read the current drive and the program after
// calling it.
TEST(Options, DriveSettingsParse) {
    const vm98::DriveSpec empty = vm98::parse_floppy("b:");
    EXPECT_EQ(empty.letter, 'B');
    EXPECT_TRUE(empty.floppy);
    EXPECT_FALSE(empty.folder);

    const vm98::DriveSpec fd = vm98::parse_floppy("A:=disks/A");
    EXPECT_EQ(fd.folder, std::filesystem::path("disks/A"));

    // The first comma ends the folder's name, and the settings follow as name=value. One that is
    // left out stays unset, as the D: drive below shows for free.
    const vm98::DriveSpec hd = vm98::parse_hard_disk("C:=hdd,total=40000000,free=5000000");
    EXPECT_EQ(hd.letter, 'C');
    EXPECT_FALSE(hd.floppy);
    EXPECT_EQ(hd.folder, std::filesystem::path("hdd"));
    EXPECT_EQ(hd.total_bytes, 40000000u);
    EXPECT_EQ(hd.free_bytes, 5000000u);
    EXPECT_FALSE(vm98::parse_hard_disk("D:=x").free_bytes);
}

TEST(Options, BadSettingsAreUsageErrorsNamingThem) {
    struct Case {
        // A plain function pointer can hold the four lambdas because they capture nothing. They
        // all return a string just to share one type; the loop ignores it.
        std::string (*parse)(const std::string &);
        std::string text;
        std::string named;   // what the message must name
    };
    auto fd = [](const std::string &t) { return std::string(1, vm98::parse_floppy(t).letter); };
    auto hd = [](const std::string &t) { return std::string(1, vm98::parse_hard_disk(t).letter); };
    auto ver = [](const std::string &t) { return std::to_string(vm98::parse_dos_version(t)); };
    auto env = [](const std::string &t) { return vm98::parse_env(t).first; };
    // The rows differ in what is wrong: a bad letter, a missing folder, an unknown or unreadable
    // setting, free space above the total (20 of 10), or a version without two digits after the
    // point.
    const Case cases[] = {
        {fd, "P:=x", "P:"},           {fd, "AB=x", "AB"},
        {hd, "C:", "folder"},         {hd, "C:=h,free=lots", "lots"},
        {hd, "C:=h,size=1", "size=1"}, {hd, "C:=h,total=10,free=20", "free"},
        {ver, "3", "X.YY"},           {ver, "3.3", "X.YY"},
        {ver, "x.30", "X.YY"},        {env, "=1", "NAME=VALUE"},
        {env, "PATH", "NAME=VALUE"},
    };
    for (const Case &c : cases) {
        try {
            c.parse(c.text);
            // Reached only when the parser did not throw. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << c.text << ": accepted";
        } catch (const UsageError &e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

TEST(Options, VersionAndEnvironment) {
    // The major version is the high byte and the minor one the low byte, in binary: 3.30 gives 3
    // and 30, which is 1Eh, so 031Eh.
    EXPECT_EQ(vm98::parse_dos_version("3.30"), 0x031E);
    EXPECT_EQ(vm98::parse_dos_version("5.00"), 0x0500);
    // The name is raised to capitals, while the value is kept as written.
    EXPECT_EQ(vm98::parse_env("tmp=C:\\TMP"), (std::pair<std::string, std::string>{"TMP", "C:\\TMP"}));
}

TEST(Options, ProgramsAreFoundByNameOrPath) {
    // Case, a drive in front and a missing extension make no difference to finding a built-in
    // program; an unknown name throws.
    EXPECT_EQ(vm98::program_key("INSTALL.EXE"), "INSTALL.EXE");
    EXPECT_EQ(vm98::program_key("a:\\install.exe"), "INSTALL.EXE");
    EXPECT_EQ(vm98::program_key("command"), "COMMAND.COM");
    EXPECT_THROW(vm98::program_key("NOSUCH.EXE"), UsageError);
}

class RunChecks : public ::testing::Test {
protected:
    vm98_test::TempDir dir;
    vm98::RunOptions options;
    RunChecks() {
        std::filesystem::create_directories(dir / "a");
        std::filesystem::create_directories(dir / "c");
        options.program = "INSTALL.EXE";
    }
    // Works on the member itself, so whatever the check fills in or rewrites is still there for
    // the test to read.
    std::string error() {
        try {
            vm98::check_run_options(options);
        } catch (const UsageError &e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(RunChecks, CurrentDriveDefaultsToTheFirstFloppy) {
    // B: is empty and comes before A:, and a hard disk comes before both. The default therefore
    // follows the order of the list among the floppies, not the letter or whether a disk is in.
    options.drives = {vm98::parse_hard_disk("C:=" + (dir / "c").string()), vm98::parse_floppy("B:"),
                      vm98::parse_floppy("A:=" + (dir / "a").string())};
    EXPECT_EQ(error(), "");
    EXPECT_EQ(options.current, 'B');
}

TEST_F(RunChecks, AProgramFileOnADriveBecomesItsDosPath) {
    std::filesystem::create_directories(dir / "a" / "Tools");
    std::ofstream(dir / "a" / "Tools" / "Hello.com") << "\xC3";
    std::ofstream(dir / "a" / "game.exe") << "MZ";
    // Each path is what the program becomes after the check. A name without a drive is looked up
    // on A:, the only one here, and a missing extension is filled in from the file found:
    // tools\hello becomes A:\TOOLS\HELLO.COM.
    struct Case {
        std::string program, path;
    } cases[] = {
        {"A:\\TOOLS\\HELLO.COM", "A:\\TOOLS\\HELLO.COM"},
        {"tools\\hello", "A:\\TOOLS\\HELLO.COM"},
        {"game", "A:\\GAME.EXE"},
        {"INSTALL.EXE", "INSTALL.EXE"},   // a built-in still comes first
    };
    options.drives = {vm98::parse_floppy("A:=" + (dir / "a").string())};
    for (const auto &c : cases) {
        options.program = c.program;
        EXPECT_EQ(error(), "") << c.program;
        EXPECT_EQ(options.program, c.path) << c.program;
    }
    options.program = "tools";   // a folder is no program
    EXPECT_NE(error(), "");
}

TEST_F(RunChecks, BadInputIsNamed) {
    struct Case {
        std::vector<std::string> fds, hds;
        // Empty leaves the choice of the current drive to the check.
        std::optional<char> current;
        std::string program, keys, named;
    };
    const std::string a = (dir / "a").string(), c = (dir / "c").string();
    // Each row has one thing wrong, so the message can only be about that. In the second row a:
    // and A: are one letter, and a floppy and a hard disk may not share it.
    const Case cases[] = {
        {{"A:=" + (dir / "missing").string()}, {}, {}, "INSTALL.EXE", "", "missing"},
        {{"A:=" + a}, {"a:=" + c}, {}, "INSTALL.EXE", "", "given twice"},
        {{"A:=" + a}, {}, 'D', "INSTALL.EXE", "", "--current D"},
        {{"A:=" + a}, {}, {}, "GAME.EXE", "", "GAME.EXE"},
        {{"A:=" + a}, {}, {}, "INSTALL.EXE", "<NOKEY>", "NOKEY"},
    };
    for (const Case &k : cases) {
        // Every field is set anew for each case, because the check writes into the options and a
        // value from the case before could hide the error.
        options.drives.clear();
        for (const auto &f : k.fds) options.drives.push_back(vm98::parse_floppy(f));
        for (const auto &h : k.hds) options.drives.push_back(vm98::parse_hard_disk(h));
        options.current = k.current;
        options.program = k.program;
        options.keys = k.keys;
        const std::string e = error();
        // A case that is accepted gives an empty message, in which the name is not found, so it
        // fails here too.
        EXPECT_NE(e.find(k.named), std::string::npos) << "message: \"" << e << "\"";
    }
}

}  // namespace
