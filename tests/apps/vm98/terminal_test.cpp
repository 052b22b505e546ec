// The terminal view: its key decoding, its ANSI picture of the text screen,
// and vm98 at a real pseudo-terminal.
#include "apps/vm98/frontends/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <utmp.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "apps/sample_disks/sample_disks.h"
#include "apps/vm98/exit_status.h"
#include "apps/vm98/frontends/status_line.h"
#include "vm/view/kanji.h"
#include "vm/machine.h"
#include "vm/view/render.h"
#include "vm/frontend/session.h"
#include "vm/devices/text_vram.h"
#include "vm98_test_util.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> notations(std::string bytes, bool flush = true) {
    std::vector<std::string> out;
    for (const auto &k : vm98::decode_terminal_keys(bytes, flush)) {
        switch (k.kind) {
        case vm98::TerminalKey::Kind::keys: out.push_back(k.notation); break;
        case vm98::TerminalKey::Kind::next_disk: out.push_back("[next disk]"); break;
        case vm98::TerminalKey::Kind::disk_menu: out.push_back("[disk menu]"); break;
        case vm98::TerminalKey::Kind::quit: out.push_back("[quit]"); break;
        }
    }
    return out;
}

TEST(TerminalKeys, TerminalSequencesBecomePc98Keys) {
    struct Case {
        std::string bytes;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"ab", {"a", "b"}},
        {"\r", {"<RETURN>"}},
        {"\x7f\b", {"<BS>", "<BS>"}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {"<UP>", "<DOWN>", "<RIGHT>", "<LEFT>"}},
        {"\x1bOP\x1b[15~\x1b[21~", {"<F1>", "<F5>", "<F10>"}},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[H", {"<INS>", "<DEL>", "<ROLLDOWN>", "<ROLLUP>", "<HOME>"}},
        {"\x03\x1a", {"<CTRL+C>", "<CTRL+Z>"}},
        {"\x1e\x1f", {"\\x1e", "\\x1f"}},
        {"\x1c", {"<STOP>"}},
        {"\x1b[24~\x0e", {"[next disk]", "[next disk]"}},
        {"\x1b[23~", {"[disk menu]"}},
        {"\x1d", {"[quit]"}},
        {"<\\", {"\\x3c", "\\\\"}},
        {"\x1b", {"<ESC>"}},
        {"\xe3\x81\x82", {"\\x82\\xa0"}},   // あ as Shift-JIS, as from the FEP
    };
    for (const Case &c : cases) EXPECT_EQ(notations(c.bytes), c.keys) << c.bytes;
}

TEST(TerminalKeys, CutSequencesWaitForTheirRest) {
    std::string pending = "x\x1b[2";
    EXPECT_EQ(vm98::decode_terminal_keys(pending, false).size(), 1u);
    EXPECT_EQ(pending, "\x1b[2");
    pending += "~";
    const auto keys = vm98::decode_terminal_keys(pending, false);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].notation, "<INS>");
    EXPECT_EQ(pending, "");
    pending = "\xe3\x81";
    EXPECT_TRUE(vm98::decode_terminal_keys(pending, false).empty());
    EXPECT_EQ(pending, "\xe3\x81");
}

TEST(TerminalScreen, AttributesAndFullWidthCells) {
    vm::Machine machine;
    vm::TextVram text(machine);
    auto put = [&](int cell, uint16_t code, uint8_t attr) {
        machine.write16((uint32_t(vm::seg_text_code) << 4) + uint32_t(cell) * 2, code);
        machine.write16((uint32_t(vm::seg_text_attr) << 4) + uint32_t(cell) * 2, attr);
    };
    for (int c = 0; c < vm::text_cells; ++c) put(c, ' ', 0xE1);
    put(0, 'A', 0x41);                                    // red
    put(1, 'B', 0xE5);                                    // white reverse
    put(2, 'C', 0xE0);                                    // hidden
    put(3, vm::jis_cell(0x3441), 0xE1);                   // 漢, left cell
    put(4, uint16_t(vm::jis_cell(0x3441) | 0x80), 0xE1);  // its right cell
    put(5, 'D', 0xE9);                                    // underline
    const std::string screen = vm98::ansi_screen(text);
    const std::string row0 = screen.substr(0, screen.find("\r\n"));
    EXPECT_EQ(row0.rfind("\x1b[0;31mA\x1b[0;37;7mB\x1b[0m \x1b[0;37m漢\x1b[0;37;4mD\x1b[0;37m", 0), 0u) << row0;
    int rows = 1;
    for (std::size_t p = 0; (p = screen.find("\r\n", p)) != std::string::npos; p += 2) ++rows;
    EXPECT_EQ(rows, vm::text_rows);
}

// The picture of the terminal view: the screen as the renderer draws it,
// then the status line reversed and the key line.
TEST(TerminalScreen, PictureShowsTheScreenAndTheLinesBelow) {
    vm::Session session;
    const vm::Image screen = vm::render(session.pc(), {true, true});
    const vm::Image picture = vm98::terminal_view_picture(session.pc(), " A: disk B ");
    ASSERT_EQ(picture.width, vm::screen_width_dots);
    ASSERT_EQ(picture.height, vm::screen_height_lines + 2 * vm::cell_height_lines);
    EXPECT_TRUE(std::equal(screen.rgb.begin(), screen.rgb.end(), picture.rgb.begin())) << "the screen on top";
    auto cell_lit = [&](int col, int row) {   // dots of the cell that are not black
        int lit = 0;
        for (int y = 0; y < vm::cell_height_lines; ++y)
            for (int x = 0; x < vm::cell_width_dots; ++x)
                lit += picture.dot(col * vm::cell_width_dots + x, row * vm::cell_height_lines + y)[0] != 0;
        return lit;
    };
    constexpr int all_dots = vm::cell_width_dots * vm::cell_height_lines;
    EXPECT_EQ(cell_lit(0, vm::text_rows), all_dots) << "a reversed blank";
    EXPECT_GT(cell_lit(1, vm::text_rows), 0);
    EXPECT_LT(cell_lit(1, vm::text_rows), all_dots) << "the A shows dark on light";
    EXPECT_EQ(cell_lit(79, vm::text_rows), all_dots) << "the line reversed to the end";
    EXPECT_GT(cell_lit(0, vm::text_rows + 1), 0) << "the key line";
    EXPECT_EQ(cell_lit(79, vm::text_rows + 1), 0);
    // A character beyond ASCII is drawn as '?'.
    EXPECT_EQ(vm98::terminal_view_picture(session.pc(), " é"), vm98::terminal_view_picture(session.pc(), " ??"));
}

// vm98 at a pseudo-terminal: what the person sees and the keys they press.
class AtTerminal : public ::testing::Test {
protected:
    vm98_test::TempDir dir;
    int master = -1;
    pid_t child = -1;
    std::string seen;
    struct termios before{};

    void start(const std::vector<std::string> &args, unsigned short columns = 100, unsigned short rows = 30) {
        struct winsize size{rows, columns, 0, 0};
        int slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        // The modes before vm98 can have changed them.
        tcgetattr(slave, &before);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(master);
            if (login_tty(slave) != 0) _exit(127);
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            std::vector<std::string> copy = args;
            std::vector<char *> argv;
            std::string binary = VM98_BINARY;
            argv.push_back(binary.data());
            for (std::string &a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(binary.c_str(), argv.data());
            _exit(127);
        }
        close(slave);
    }

    // Reads what vm98 writes until `text` has come, or fails after a long
    // guard time (a hang, not a timing).
    bool wait_for(const std::string &text, std::size_t from = 0) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (seen.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            struct pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, std::size_t(n));
        }
        return true;
    }
    // The terminal takes a new size; the kernel tells vm98 (SIGWINCH).
    void resize(unsigned short columns, unsigned short rows) {
        struct winsize size{rows, columns, 0, 0};
        ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    }
    void send(const std::string &keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size())); }

    int finish() {
        wait_for("\x01never\x01");   // drain until the terminal closes
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
        return status;
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    // The terminal's modes as they were before vm98 took it.
    void expect_restored() {
        struct termios after{};
        tcgetattr(master, &after);
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_EQ(after.c_iflag & ICRNL, before.c_iflag & ICRNL);
        const auto entered = seen.rfind("\x1b[?1049h");
        const auto left = seen.rfind("\x1b[?1049l");
        ASSERT_NE(entered, std::string::npos);
        ASSERT_NE(left, std::string::npos);
        EXPECT_GT(left, entered);
    }
};

TEST_F(AtTerminal, InstallShowsTheInstallerAndChangesDisksByKey) {
    sample_disks::make_disks(dir / "disks");
    fs::create_directories(dir / "hdd");
    start({"install", "--disks", (dir / "disks").string(), "--hdd", (dir / "hdd").string()});
    ASSERT_TRUE(wait_for("インストールしますか")) << seen;
    ASSERT_TRUE(wait_for("A: disk A")) << "status line";
    send("\x03");       // Ctrl-C goes to the program as CTRL+C, which the installer ignores
    send("y");
    ASSERT_TRUE(wait_for("Ｂディスクを入れて下さい")) << seen;
    std::size_t mark = seen.size();
    send("\x1b[24~");   // F12: the next disk
    ASSERT_TRUE(wait_for("A: disk B", mark));
    send("\r");
    ASSERT_TRUE(wait_for("Ｃディスクを入れて下さい", mark)) << seen.substr(mark);
    mark = seen.size();
    send("\x1b[23~");   // F11: the disk menu
    ASSERT_TRUE(wait_for("1-9 (disk A .. disk I)", mark));
    send("3");
    ASSERT_TRUE(wait_for("A: disk C", mark));
    send("\r");
    ASSERT_TRUE(wait_for("Ｄディスクを入れて下さい", mark)) << seen.substr(mark);
    mark = seen.size();
    send("\x1d");       // Ctrl-]: quit
    const int status = finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), vm98::status_stopped);
    expect_restored();
    EXPECT_NE(seen.find("vm98: stopped by the person", mark), std::string::npos) << seen.substr(mark);
    EXPECT_NE(seen.find("vm98: the hard disk C: is the folder", mark), std::string::npos) << seen.substr(mark);
    EXPECT_FALSE(vm98_test::find_ignoring_case(dir / "hdd" / "GAME", "disk_c").empty()) << "disk C copied";
}

// The hard-disk image removed or cut short while the installer runs: its
// writes fail (the file is not extended into something that is no image),
// and an installation whose files are not on the disk never ends with 0.
TEST_F(AtTerminal, AnImageLostUnderTheInstallationEndsItWithAFailure) {
    struct Loss {
        const char *name;
        bool at_the_end;   // at the closing greeting; else when disk B is asked for
        bool removed;      // else cut to 100,000 bytes
        const char *says;
    };
    const Loss losses[] = {
        {"removed before disk B", false, true, "Ｂディスクのファイルをコピー出来ませんでした"},
        {"cut short before disk B", false, false, "Ｂディスクのファイルをコピー出来ませんでした"},
        {"removed at the closing greeting", true, true, "not every file arrived"},
        {"cut short at the closing greeting", true, false, "not every file arrived"},
    };
    sample_disks::make_disks(dir / "disks");
    const fs::path image = dir / "c.hdi";
    for (const Loss &l : losses) {
        SCOPED_TRACE(l.name);
        fs::remove(image);
        ASSERT_EQ(vm98_test::run_vm98({"mkimage", "hdd", image.string(), "20M"}, dir.path()).status, 0);
        seen.clear();
        start({"install", "--disks", (dir / "disks").string(), "--hdd", image.string()});
        ASSERT_TRUE(wait_for("インストールしますか")) << seen;
        send("y");
        // Each disk as it is asked for: F12 puts it in, a key goes on.
        auto next_disk = [&](int disk) {
            const std::size_t mark = seen.size();
            send("\x1b[24~");
            ASSERT_TRUE(wait_for("A: disk " + std::string(1, char('A' + disk)), mark));
            send("\r");
        };
        for (int disk = 1; l.at_the_end && disk < sample_disks::disk_count; ++disk) {
            ASSERT_TRUE(wait_for(vm::kanji::encode_utf8(U'Ａ' + char32_t(disk)) + "ディスクを入れて下さい",
                                 seen.size() > 4000 ? seen.size() - 4000 : 0));
            next_disk(disk);
        }
        ASSERT_TRUE(wait_for(l.at_the_end ? "インストールを終了しました" : "Ｂディスクを入れて下さい")) << seen;
        if (l.removed) fs::remove(image);
        else fs::resize_file(image, 100000);
        const std::size_t mark = seen.size();
        if (l.at_the_end) send("\r\r");   // the closing greeting's two pages
        else next_disk(1);
        ASSERT_TRUE(wait_for(l.says, mark)) << seen.substr(mark);
        send("\r\r");
        const int status = finish();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0) << seen.substr(mark);
        if (!l.removed) {
            EXPECT_EQ(fs::file_size(image), 100000u) << "extended by a later write";
        }
    }
}

// The status line fits the terminal's width: the drives by short names,
// the progress, and the disk asked for with the key that puts it in.
TEST_F(AtTerminal, StatusLineFitsAndNamesTheDiskAskedFor) {
    start({"install", "--disks", (sample_disks::make_disks(dir / "disks"), (dir / "disks").string())}, 80, 27);
    ASSERT_TRUE(wait_for("インストールしますか")) << seen;
    send("y");
    ASSERT_TRUE(wait_for("asks for disk B: F12")) << seen;
    const std::size_t mark = seen.size();
    send("\x1b[23~3");   // the disk menu, disk C: now F12 no longer reaches disk B
    ASSERT_TRUE(wait_for("asks for disk B: F11 2", mark)) << seen.substr(mark);
    // The whole line at 80 columns: the reverse blank, 78 columns, a blank.
    const auto line = seen.rfind("\x1b[26;1H\x1b[0;7m ");
    ASSERT_NE(line, std::string::npos);
    const std::string shown = seen.substr(line + 14, seen.find("\x1b[0m", line + 14) - line - 14);
    EXPECT_LE(vm98::text_columns(shown), 80) << shown;
    EXPECT_NE(shown.find("A: disk C"), std::string::npos) << shown;
    EXPECT_NE(shown.find("C: pc98-hdd-1"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" files "), std::string::npos) << shown;
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;
    // Once disk B is in, the line says what is left to do.
    const std::size_t in = seen.size();
    send("\x1b[23~2");
    ASSERT_TRUE(wait_for("disk B is in: press a key", in)) << seen.substr(in);
    send("\x1d");
    finish();
}

// Below the size it needs the view says so, with the quit key on a row of
// its own, and runs on, holding typed keys until the screen is shown; it
// redraws whole at each change of size.
TEST_F(AtTerminal, SmallTerminalSaysSoAndTheScreenComesBack) {
    fs::create_directories(dir / "c");
    start({"run", "--hd", "C:=" + (dir / "c").string(), "COMMAND.COM"}, 60, 24);
    ASSERT_TRUE(wait_for("vm98: the terminal is 60x24; the screen needs 80x26")) << seen;
    ASSERT_TRUE(wait_for("Ctrl-] quits")) << "the way out is not cut away: " << seen;
    EXPECT_EQ(seen.find("C:\\>"), std::string::npos) << "no screen at 60x24";
    send("VER\r");   // held until the screen can be shown
    std::size_t mark = seen.size();
    resize(80, 26);
    ASSERT_TRUE(wait_for("MS-DOS Version 3.30", mark)) << seen.substr(mark);
    EXPECT_NE(seen.find("\x1b[2J", mark), std::string::npos) << "redrawn whole";
    mark = seen.size();
    resize(80, 24);
    ASSERT_TRUE(wait_for("vm98: the terminal is 80x24", mark)) << seen.substr(mark);
    mark = seen.size();
    resize(20, 5);   // the line itself is cut to the width
    ASSERT_TRUE(wait_for("vm98: the terminal i\x1b[K", mark)) << seen.substr(mark);
    send("\x1d");
    finish();
    expect_restored();
}

// Keys typed while the view cannot be shown do nothing until it can: a
// command typed blind is not run (its folder is not made) while the machine
// runs on for seconds, and runs once the terminal is large enough.
TEST_F(AtTerminal, KeysTypedWhileTooSmallWaitForTheScreen) {
    fs::create_directories(dir / "c");
    start({"run", "--hd", "C:=" + (dir / "c").string(), "COMMAND.COM"}, 60, 24);
    ASSERT_TRUE(wait_for("vm98: the terminal is 60x24")) << seen;
    send("MD HELD\r");
    // Two seconds of the machine at its real speed: some hundred times what
    // COMMAND.COM takes to read the line and make the folder.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(dir / "c" / "HELD")) << "a command typed blind ran";
    const std::size_t mark = seen.size();
    resize(80, 26);
    ASSERT_TRUE(wait_for("MD HELD", mark)) << seen.substr(mark);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(dir / "c" / "HELD") && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(dir / "c" / "HELD")) << "the held keys never reached the program";
    send("\x1d");
    finish();
}

// Quitting before the first copy leaves no new hard disk folder.
TEST_F(AtTerminal, QuitAtTheNoticeLeavesNoHardDiskFolder) {
    start({"install"});
    ASSERT_TRUE(wait_for("インストールしますか")) << seen;
    const std::size_t mark = seen.size();
    send("\x1d");
    const int status = finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), vm98::status_stopped);
    EXPECT_FALSE(fs::exists(dir / "pc98-hdd-1"));
    EXPECT_NE(seen.find("nothing was installed", mark), std::string::npos) << seen.substr(mark);
}

// SIGINT and SIGTERM stop the run with their usual statuses, the same
// words, and the terminal put back.
TEST_F(AtTerminal, SignalsStopTheRunAndRestoreTheTerminal) {
    fs::create_directories(dir / "c");
    for (int sig : {SIGINT, SIGTERM}) {
        seen.clear();
        start({"run", "--hd", "C:=" + (dir / "c").string(), "COMMAND.COM"});
        ASSERT_TRUE(wait_for("C:\\>")) << seen;
        kill(child, sig);
        const int status = finish();
        ASSERT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), vm98::status_signal_base + sig);
        EXPECT_NE(seen.find("vm98: stopped by the person"), std::string::npos);
        expect_restored();
        close(master);
        master = -1;
    }
}

// When the program ends, the screen it left stays at the terminal after the
// view is gone: a program's own output is there to be read.
TEST_F(AtTerminal, LastScreenStaysWhenTheProgramEnds) {
    start({"run", "COMMAND.COM", "/C", "ECHO", "left for the person"}, 80, 27);
    const int status = finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto left = seen.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << seen;
    EXPECT_NE(seen.find("left for the person", left), std::string::npos) << seen.substr(left);
}

}  // namespace
