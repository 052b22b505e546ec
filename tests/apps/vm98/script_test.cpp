// The script language: what each line means and which lines are refused.
#include "apps/vm98/frontends/script.h"

#include <gtest/gtest.h>

#include "vm/devices/opn.h"

#include "apps/vm98/options.h"
#include "vm98_test_util.h"

namespace {

using K = vm98::ScriptCommand::Kind;

// One script covers the command kinds at once, and the checks below go by index, so a line added
// in the middle shifts the indexes after it.
TEST(Script, LinesParse) {
    vm98_test::TempDir dir;
    const std::string disk = dir.path().string();
    const auto commands = vm98::parse_script(
        "# a comment\n"
        "\n"
        "expect \"インストール \\\"しますか\"\n"
        "expect \"DONE\" 2.5   # with its own time\n"
        "key \"y\\r<F1>\"\n"
        "press SHIFT\n"
        "release shift\n"
        "insert b: " + disk + "\n"
        "eject A:\n"
        "protect A: on\n"
        "protect A: off\n"
        "wait 30\n"
        "mouse -4 7 LR\n"
        "mouse 1 1\n"
        "screen\n"
        "png shot.png\n"
        "png view.png terminal\n"
        "stick 1 ur2\n"
        "mouse 0 0 M\n",
        "s");
    // Nineteen lines go in; the comment line and the blank one yield no command, which leaves 17.
    // This must be an ASSERT, since the indexing below would run past the end of a shorter list.
    ASSERT_EQ(commands.size(), 17u);
    EXPECT_EQ(commands[0].kind, K::expect);
    EXPECT_EQ(commands[0].text, "インストール \"しますか");
    EXPECT_EQ(commands[0].seconds, vm98::expect_default_seconds);
    EXPECT_EQ(commands[0].line, 3);
    // The time after the text replaces the default, and the comment behind it is dropped.
    EXPECT_EQ(commands[1].seconds, 2.5);
    EXPECT_EQ(commands[2].kind, K::key);
    EXPECT_EQ(commands[2].text, "y\\r<F1>");   // kept in the notation
    EXPECT_EQ(commands[3].kind, K::press);
    EXPECT_EQ(commands[4].kind, K::release);
    // SHIFT and shift must give the same scan code: key names ignore case, and a release has to
    // match its press.
    EXPECT_EQ(commands[3].scan, commands[4].scan);
    EXPECT_EQ(commands[5].kind, K::insert);
    // Written as "b:" in the script; the drive letter is stored in upper case.
    EXPECT_EQ(commands[5].drive, 'B');
    EXPECT_EQ(commands[5].path, dir.path());
    EXPECT_EQ(commands[6].kind, K::eject);
    EXPECT_TRUE(commands[7].on);
    EXPECT_FALSE(commands[8].on);
    EXPECT_EQ(commands[9].frames, 30u);
    EXPECT_EQ(commands[10].dx, -4);
    EXPECT_EQ(commands[10].dy, 7);
    EXPECT_EQ(commands[10].buttons, vm98::mouse_left | vm98::mouse_right);
    // With no letters after the movement, no button is held.
    EXPECT_EQ(commands[11].buttons, 0);
    EXPECT_EQ(commands[12].kind, K::screen);
    EXPECT_EQ(commands[13].path, std::filesystem::path("shot.png"));
    EXPECT_FALSE(commands[13].terminal_view);
    EXPECT_TRUE(commands[14].terminal_view);
    EXPECT_EQ(commands[15].kind, K::stick);
    EXPECT_EQ(commands[15].stick, 1);
    // The letters may be lower case and are joined as bits: u, r and 2 give up, right and the
    // second trigger.
    EXPECT_EQ(commands[15].buttons, vm::stick_up | vm::stick_right | vm::stick_trigger2);
    EXPECT_EQ(commands[16].buttons, vm98::mouse_middle);
}

TEST(Script, MalformedLinesNameTheFileLineAndProblem) {
    struct Case {
        // The text that must appear somewhere in the message for this line.
        std::string line, named;
    };
    const Case cases[] = {
        {"jump 3", "unknown command \"jump\""},
        {"expect TEXT", "double quotes"},
        {"expect \"open", "closing"},
        {"expect \"\"", "empty"},
        {"expect \"x\" soon", "soon"},
        {"key \"<NOSUCH>\"", "NOSUCH"},
        {"key", "usage: key"},
        {"press HYPER", "HYPER"},
        {"insert Q: /tmp", "Q:"},
        {"protect A: maybe", "on|off"},
        {"wait -1", "-1"},
        {"wait 1 2", "usage: wait"},
        {"mouse 1", "usage: mouse"},
        {"mouse 1 2 X", "L, R, M"},
        {"stick 2 U", "give 0 or 1"},
        {"stick 0 UX", "U, D, L, R"},
        {"stick 0", "usage: stick"},
        {"screen now", "usage: screen"},
        {"png x.png window", "\"window\" is not terminal"},
        {"\"key\"", "starts with a command"},
    };
    for (const Case &c : cases) {
        try {
            vm98::parse_script("# first\n" + c.line + "\n", "t.vm98");
            // Reached only when nothing was thrown. ADD_FAILURE does not stop the test, so the
            // remaining cases still run.
            ADD_FAILURE() << c.line << ": accepted";
        } catch (const vm98::UsageError &e) {
            const std::string m = e.what();
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(m.rfind("t.vm98:2: ", 0), 0u) << m;
            EXPECT_NE(m.find(c.named), std::string::npos) << c.line << " -> " << m;
        }
    }
}

// Checked against the machine's drives before it starts.
TEST(Script, DriveCommandsNameAFloppyOfTheMachine) {
    vm98_test::TempDir dir;
    // The folder "disk" and the text file "file" exist; "gone" and "nofolder" are deliberately
    // never made.
    std::filesystem::create_directories(dir / "disk");
    vm98_test::write_file(dir / "file", "no disk\n");
    // A: and B: are floppies, C: is a hard disk and D: is absent, which gives each kind of refusal
    // a drive to name.
    const std::vector<vm98::DriveSpec> drives = {vm98::parse_floppy("A:"), vm98::parse_floppy("B:"),
                                                 vm98::parse_hard_disk("C:=" + dir.path().string())};
    const std::string disk = (dir / "disk").string();
    struct Case {
        std::string line, named;   // "" for a line that passes
    };
    const Case cases[] = {
        {"insert A: " + disk, ""},
        {"eject B:", ""},
        {"protect A: on", ""},
        {"png " + (dir / "shot.png").string(), ""},
        {"insert C: " + disk, "drive C: is a hard disk, not a floppy drive"},
        {"protect C: on", "drive C: is a hard disk"},
        {"eject D:", "no drive D:"},
        {"insert A: " + (dir / "gone").string(), "gone: the folder does not exist"},
        {"insert A: " + (dir / "file").string(), "a file that is no disk image the machine knows"},
        {"png " + (dir / "nofolder" / "x.png").string(), "nofolder does not exist"},
    };
    for (const Case &c : cases) {
        // Parsing stays outside the try: these lines are all well formed, so a UsageError here
        // fails the test instead of passing for a refusal by check_script.
        const auto commands = vm98::parse_script("screen\n" + c.line + "\n", "t.vm98");
        try {
            vm98::check_script(commands, "t.vm98", drives);
            EXPECT_EQ(c.named, "") << c.line << ": accepted";
        } catch (const vm98::UsageError &e) {
            const std::string m = e.what();
            // Needed for the lines that should pass: searching for "" succeeds in any message, so
            // the find below would not notice an unexpected refusal.
            EXPECT_NE(c.named, "") << c.line << " -> " << m;
            EXPECT_EQ(m.rfind("t.vm98:2: ", 0), 0u) << m;
            EXPECT_NE(m.find(c.named), std::string::npos) << c.line << " -> " << m;
        }
    }
}

// A script that cannot be found raises the same exception type as a malformed line, so one handler
// serves both.
TEST(Script, MissingFileIsAUsageError) {
    EXPECT_THROW(vm98::load_script("/nonexistent/script.vm98"), vm98::UsageError);
}

}  // namespace
