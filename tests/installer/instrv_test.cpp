// The installer as a person runs it: INSTALL.EXE started from drive A:
// holding disk A, with the target directory on the hard disk C:, answered
// from the keyboard, with disks changed at its prompts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "apps/programs/system_programs.h"
#include "apps/sample_disks/sample_disks.h"
#include "platform/sjis.h"
#include "tests/systest/systest.h"
#include "vm/devices/display.h"
#include "vm/dos/command/command.h"
#include "vm/dos/dos.h"
#include "vm/dos/programs.h"
#include "vm/frontend/screen_rules.h"
#include "vm/frontend/session.h"
#include "vm/devices/text_vram.h"

namespace {

namespace fs = std::filesystem;

const std::string ask = "インストールしますか？";
const std::string press_key = "［なにかキーを押して下さい］";
const std::string cancelled = "インストールを中止しました。";
const std::string finished = "インストールを終了しました。";
const std::string hint = "> tamsy";
const std::string good_luck = "ＧＯＯＤ　ＬＵＣＫ！！";
const std::string not_found = "指定されたディレクトリが見つかりません。";
const std::string not_found_2 = "パラメータを確認するか、指定ディレクトリを作成してから実行して下さい。";
const std::string no_space = "ＨＤＤの容量が不足しています。";
const std::string wrong_start = "ＨＤＤで起動し、ディスクＡを入れたドライブをカレントにして起動して下さい。";
const char *const fullwidth_letters[] = {"Ａ", "Ｂ", "Ｃ", "Ｄ", "Ｅ", "Ｆ", "Ｇ", "Ｈ", "Ｉ"};

std::string prompt_for(int disk) { return std::string("カレントドライブに") + fullwidth_letters[disk] + "ディスクを入れて下さい。"; }
std::string progress_of(int disk) { return std::string(fullwidth_letters[disk]) + "ディスク転送中・・・"; }

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A folder path from the root of `bytes` bytes, in components of at most
// eight letters: "\D0000000\D0000001..." with the last one shortened.
std::string deep_dir(std::size_t bytes) {
    std::string p;
    for (int i = 0; p.size() < bytes; ++i) {
        char part[16];
        std::snprintf(part, sizeof part, "\\D%07d", i);
        p += std::string(part).substr(0, std::min<std::size_t>(9, bytes - p.size()));
    }
    return p;
}

fs::path host_path(std::string dos_dir) {
    std::replace(dos_dir.begin(), dos_dir.end(), '\\', '/');
    return fs::path(dos_dir.substr(1));
}

// The sample disks, made once for the whole binary.
class Disks {
public:
    static const std::array<fs::path, sample_disks::disk_count> &get() {
        static Disks d;
        return d.folders_;
    }

private:
    Disks() : dir_("installer_disks") { folders_ = sample_disks::make_disks(dir_.path()); }
    systest::TempDir dir_;
    std::array<fs::path, sample_disks::disk_count> folders_;
};

// A person who answers whatever the bottom-most prompt on the screen asks,
// for runs whose course is not known in advance: the screen rules in any
// order, with nothing to do where no rule's text is shown.
struct Responder : vm::ScreenRules {
    static constexpr std::size_t max_answers = 65;   // a run that needs more goes round in circles
    Responder() : ScreenRules(Order::any, {.answers_max = max_answers}) {}
};

// The command interpreter as DOS 3.3's own ends: with status 0 whatever its
// command did. It is COMMAND.COM under another name, so that DOS runs it as
// an ordinary program from its file.
constexpr const char *zero_shell = "ZEROCMD.COM";
int zero_shell_main(int argc, char **argv) {
    (void)vm::dosvm::command_main(argc, argv);
    return 0;
}

struct InstallTest : ::testing::Test {
    systest::TempDir hdd{"installer_c"};
    std::unique_ptr<vm::Session> session;
    systest::Script script;
    // Disks that a test changed, in place of the sample ones.
    std::map<int, fs::path> changed_disks;

    const fs::path &disk(int d) {
        auto changed = changed_disks.find(d);
        return changed != changed_disks.end() ? changed->second : Disks::get()[std::size_t(d)];
    }

    // Drive A: a floppy holding disk A and current; C: a hard disk with GAME
    // and COMMAND.COM (or, with `zero_status`, the interpreter that always
    // ends with 0, as COMSPEC).
    void start(std::optional<uint64_t> free_bytes = std::nullopt, uint16_t dos_version = 0x031E,
               std::optional<uint64_t> total_bytes = std::nullopt, bool zero_status = false) {
        add_system_programs();
        vm::dosvm::add_program(zero_shell, zero_shell_main, "COMMAND.COM ending with status 0");
        vm::SessionConfig c;
        c.dos_version = dos_version;
        // Booted from the hard disk, whose root holds the interpreter.
        c.comspec = zero_status ? std::string("C:\\") + zero_shell : std::string("C:\\COMMAND.COM");
        c.path = "C:\\";
        std::ofstream(hdd / "COMMAND.COM") << "stub";
        if (zero_status) std::ofstream(hdd / zero_shell) << "stub";
        session = std::make_unique<vm::Session>(c);
        // The session's boot puts back 3.30 over the configured version.
        session->dos().set_version(dos_version);
        session->add_floppy('A', disk(0));
        vm::HardDisk h;
        h.folder = hdd.path();
        h.free_bytes = free_bytes;
        h.total_bytes = total_bytes;
        session->add_hard_disk('C', h);
        session->set_current_drive('A');
        fs::create_directories(hdd / "GAME");
    }

    vm::RunResult install(std::vector<std::string> args = {"C:\\GAME"}) {
        return session->run("INSTALL.EXE", args, &script);
    }

    // Yes to the question, then disks B to I at their prompts.
    void answer_all(const std::string &keys_at_prompts = " ") {
        script.keys(ask, "y");
        for (int d = 1; d < sample_disks::disk_count; ++d) {
            script.then(prompt_for(d), [this, d, keys_at_prompts](vm::Session &s) {
                s.insert('A', disk(d));
                s.type_keys(keys_at_prompts);
            });
        }
    }

    // A person for runs whose course is not known in advance: yes to the
    // question, each disk at its prompt, a key wherever one is asked for.
    void answer_patiently(Responder &person) {
        person.on(ask, [](vm::Session &s) { s.type("y"); });
        for (int d = 1; d < sample_disks::disk_count; ++d) {
            person.on(prompt_for(d), [this, d](vm::Session &s) {
                s.insert('A', disk(d));
                s.type(" ");
            });
        }
        person.on(press_key, [](vm::Session &s) { s.type(" "); });
    }

    // Every file of every disk, in its folder under DIR, byte for byte.
    void expect_installed(const fs::path &dir) {
        int files = 0;
        for (int d = 0; d < sample_disks::disk_count; ++d) {
            for (const sample_disks::DiskFile &f : sample_disks::disk_files(d)) {
                fs::path src = disk(d) / f.subdir / f.name;
                // A changed disk may lack some of the sample's files.
                if (changed_disks.count(d) != 0 && !fs::exists(src)) continue;
                fs::path folder = f.subdir.empty() ? dir : systest::find_nocase(dir, f.subdir);
                fs::path dst = systest::find_nocase(folder, f.name);
                ASSERT_FALSE(dst.empty()) << f.subdir << "/" << f.name << " of disk " << d << " is missing";
                ASSERT_EQ(systest::read_file(dst), systest::read_file(src)) << dst;
                ++files;
            }
        }
        // Nothing else arrived: each file once, in its one folder.
        int present = 0;
        for (const auto &e : fs::recursive_directory_iterator(dir)) present += e.is_regular_file();
        EXPECT_EQ(present, files);
    }
};

TEST_F(InstallTest, CompleteInstallation) {
    start();
    answer_all();
    script.keys(press_key, " ");
    script.keys(hint, " ");
    vm::RunResult r = install();
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen << "\nstuck on: " << script.stuck_on();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(script.steps_done(), script.steps_total());
    // The screen before the first closing key: the last disk and the end.
    const std::string &before_close = script.screens()[script.screens().size() - 2];
    EXPECT_NE(before_close.find(progress_of(8)), std::string::npos) << before_close;
    EXPECT_NE(before_close.find(finished), std::string::npos) << before_close;
    const std::string &hint_screen = script.screens().back();
    EXPECT_NE(hint_screen.find("インストールしたディレクトリから"), std::string::npos) << hint_screen;
    EXPECT_NE(hint_screen.find("と、入力して下さい。"), std::string::npos) << hint_screen;
    EXPECT_EQ(hint_screen.find(cancelled), std::string::npos);
    // The greeting on row 10 (the clear's line feed, then nine more) at column 28.
    std::size_t at = 0;
    for (int i = 0; i < 10; ++i) at = r.screen.find('\n', at) + 1;
    EXPECT_EQ(r.screen.substr(at, r.screen.find('\n', at) - at), std::string(28, ' ') + good_luck) << r.screen;
    // Prompts only for disks B to I: disk A was in from the start.
    std::string all;
    for (const auto &s : script.screens()) all += s;
    EXPECT_EQ(all.find(prompt_for(0)), std::string::npos);
    expect_installed(hdd / "GAME");
}

TEST_F(InstallTest, InstallingAgainOverAnEarlierInstallation) {
    start();
    for (int round = 0; round < 2; ++round) {
        script = systest::Script();
        session->insert('A', disk(0));
        answer_all();
        script.keys(press_key, " ");
        script.keys(hint, " ");
        vm::RunResult r = install();
        ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
        EXPECT_EQ(r.status, 0) << "round " << round;
    }
    expect_installed(hdd / "GAME");
}

struct TargetCase {
    const char *name;
    std::string dir;        // as typed
    std::string host_dir;   // the folder it names on C:
};

// fault fixed: a DIR typed with a separator after it is that directory; the
// longest DIR whose DIR\g still fits a folder's 63 bytes installs.
const TargetCase targets[] = {
    {"trailing_backslash", "C:\\GAME\\", "GAME"},
    {"longest_dir", "C:" + deep_dir(61), host_path(deep_dir(61)).string()},
};

void PrintTo(const TargetCase &c, std::ostream *os) { *os << c.name; }

struct Targets : InstallTest, ::testing::WithParamInterface<TargetCase> {};

TEST_P(Targets, InstallCompletely) {
    const TargetCase &c = GetParam();
    start();
    fs::create_directories(hdd / c.host_dir);
    answer_all();
    script.keys(press_key, " ");
    script.keys(hint, " ");
    vm::RunResult r = install({c.dir});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen << "\nstuck on: " << script.stuck_on();
    EXPECT_EQ(r.status, 0) << r.screen;
    expect_installed(hdd / c.host_dir);
}

INSTANTIATE_TEST_SUITE_P(Dirs, Targets, ::testing::ValuesIn(targets),
                         [](const auto &info) { return std::string(info.param.name); });

// The screen's rows joined, for a message that wraps at the 80th column.
std::string joined(std::string screen) {
    std::erase(screen, '\n');
    return screen;
}

std::string copy_failed(int disk) {
    return std::string(fullwidth_letters[disk]) +
           "ディスクのファイルをコピー出来ませんでした。ＨＤＤの空き容量と指定ディレクトリを確認して下さい。";
}

// fault fixed: a subdirectory of DIR that exists as a file would take every
// copied file into itself; the installation stops as a failed copy does,
// with the message for disk A, and leaves the file as it was.
TEST_F(InstallTest, ASubdirectoryThatIsAFileStopsTheInstallation) {
    for (const char *sub : {"b", "o", "g"}) {
        SCOPED_TRACE(sub);
        start();
        std::ofstream(hdd / "GAME" / sub) << "mine";
        script = systest::Script();
        script.keys(ask, "y");
        script.keys(press_key, " ");
        vm::RunResult r = install();
        ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
        EXPECT_EQ(r.status, 255);
        std::string all;
        for (const auto &scr : script.screens()) all += scr;
        EXPECT_NE(joined(all).find(copy_failed(0)), std::string::npos) << all;
        EXPECT_EQ(all.find(prompt_for(1)), std::string::npos) << "no further disk is asked for";
        EXPECT_NE(r.screen.find(cancelled), std::string::npos) << r.screen;
        EXPECT_EQ(systest::read_file(hdd / "GAME" / sub), "mine");
        fs::remove_all(hdd / "GAME");
    }
}

TEST_F(InstallTest, BreakKeysHaveNoEffectAtAnyPrompt) {
    start();
    const std::string breaks = "<CTRL+C><STOP>";
    script.keys(ask, breaks + "y");
    for (int d = 1; d < sample_disks::disk_count; ++d) {
        // Break keys at the disk's prompt do not count as a key: the
        // prompt is not written again for them.
        script.keys(prompt_for(d), breaks);
        script.then(prompt_for(d), [this, d](vm::Session &s) {
            s.insert('A', disk(d));
            s.type(" ");
        });
    }
    script.keys(press_key, breaks + " ");
    script.keys(hint, breaks + " ");
    vm::RunResult r = install();
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen << "\nstuck on: " << script.stuck_on();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find(good_luck), std::string::npos);
    // At each disk's second step its prompt still stands once: the break
    // keys were not taken as the key that repeats it.
    for (int d = 1; d < sample_disks::disk_count; ++d) {
        const std::string &at_insert = script.screens()[std::size_t(2 * d)];
        EXPECT_EQ(count_of(at_insert, prompt_for(d)), 1) << at_insert;
    }
    expect_installed(hdd / "GAME");
}

TEST_F(InstallTest, WrongDiskRepeatsThePrompt) {
    start();
    script.keys(ask, "y");
    script.then(prompt_for(1), [this](vm::Session &s) {
        s.insert('A', disk(2));   // disk C instead of B
        s.type(" ");
    });
    script.then(prompt_for(1), [](vm::Session &s) { s.type("x"); });
    script.then("", [this](vm::Session &s) {
        s.insert('A', disk(1));
        s.type(" ");
    });
    script.then(prompt_for(2), [](vm::Session &) {});
    vm::RunResult r = install();
    // The script ends at disk C's prompt.
    EXPECT_EQ(r.end, vm::RunEnd::waiting_for_input) << r.reason;
    EXPECT_EQ(script.steps_done(), script.steps_total()) << script.stuck_on();
    EXPECT_EQ(count_of(r.screen, prompt_for(1)), 3) << r.screen;
    EXPECT_EQ(count_of(r.screen, progress_of(1)), 1) << r.screen;
}

TEST_F(InstallTest, EmptyDriveAnsweredOnPage2ThenRetried) {
    start();
    bool page2 = false, graphics_off = false;
    std::string page2_screen;
    std::vector<uint16_t> row11;
    script.keys(ask, "y");
    script.then(prompt_for(1), [](vm::Session &s) {
        s.eject('A');
        s.type(" ");
    });
    script.then("準備が出来ていません", [&](vm::Session &s) {
        page2 = s.pc().text().display_start() == 2048;
        graphics_off = !s.pc().display().graphics_shown();
        page2_screen = s.screen_text();
        for (int x = 10; x < 22; ++x) row11.push_back(s.pc().text().code(2048 + 11 * 80 + x));
        s.insert('A', disk(1));
        s.type(" ");
    });
    script.then(prompt_for(2), [](vm::Session &) {});
    vm::RunResult r = install();
    EXPECT_EQ(script.steps_done(), script.steps_total()) << script.stuck_on() << "\n" << r.screen;
    EXPECT_TRUE(page2);
    EXPECT_TRUE(graphics_off);
    EXPECT_NE(page2_screen.find("エラーコード("), std::string::npos) << page2_screen;
    EXPECT_NE(page2_screen.find("ドライブＡ：の準備が出来ていません。"), std::string::npos) << page2_screen;
    // The disk named is disk A whatever disk is asked for: nothing sets sAccessDisk.
    EXPECT_NE(page2_screen.find("ディスクＡ：をドライブＡ：にいれてなにかキーを押してください。"), std::string::npos);
    // ドライブＡ： as cells: each full-width character's JIS code, second
    // byte high and first byte - 20h low, then the same with bit 7 set.
    std::vector<uint16_t> want;
    std::string name = systest::utf8_to_sjis("ドライブＡ：");
    for (std::size_t i = 0; i + 1 < name.size(); i += 2) {
        uint16_t jis = sjis::jmstojis(uint16_t((uint8_t(name[i]) << 8) | uint8_t(name[i + 1])));
        uint16_t left = uint16_t(((jis & 0xFF) << 8) | ((jis >> 8) - 0x20));
        want.push_back(left);
        want.push_back(uint16_t(left | 0x80));
    }
    EXPECT_EQ(row11, want);
    // Back on page 1, the disk sequence went on with disk B.
    EXPECT_EQ(session->pc().text().display_start(), 0);
    EXPECT_NE(r.screen.find(progress_of(1)), std::string::npos) << r.screen;
}

struct Refusal {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> messages;
    std::string host_dir;   // made on C: first, so that only the installer's own test can refuse it
};


void PrintTo(const Refusal &c, std::ostream *os) { *os << c.name; }

// Each refused DIR that can name a folder names one that exists on the host,
// so that a row fails if the refusal is lost.
const Refusal dir_refusals[] = {
    {"no_argument", {}, {not_found, not_found_2}, ""},
    {"dir_missing", {"C:\\NOWHERE"}, {not_found, not_found_2}, ""},
    {"dir_is_a_file", {"C:\\FILE.DAT"}, {not_found, not_found_2}, ""},
    // fault fixed: bytes the command interpreter gives a meaning and control
    // bytes never reach it.
    {"redirect_in", {"C:\\GAME<X"}, {not_found, not_found_2}, "GAME<X"},
    {"redirect_out", {"C:\\GAME>X"}, {not_found, not_found_2}, "GAME>X"},
    {"pipe", {"C:\\GAME|X"}, {not_found, not_found_2}, "GAME|X"},
    {"control_byte", {"C:\\GAME\x01"}, {not_found, not_found_2}, "GAME\x01"},
    // A lead byte followed by no trail byte does not hide what follows it.
    {"lead_byte_then_redirect", {"C:\\GAME\x81>X"}, {not_found, not_found_2}, "GAME\x81>X"},
    // fault fixed: a DIR that exists, but whose DIR\g would not fit a
    // folder's 63 bytes, is refused before anything is made.
    {"subfolder_too_long", {"C:" + deep_dir(62)}, {not_found, not_found_2}, deep_dir(62)},
    {"subfolder_too_long_relative", {"C:" + deep_dir(62).substr(1)}, {not_found, not_found_2}, deep_dir(62)},
    // Without a drive letter the current drive, the floppy, is measured.
    {"no_drive_letter", {"g"}, {no_space}, ""},
};

struct Refusals : InstallTest, ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, ClosingForMinusOne) {
    const Refusal &c = GetParam();
    start();
    std::ofstream(hdd / "FILE.DAT") << "x";
    fs::path made;
    if (!c.host_dir.empty()) {
        made = hdd / (c.host_dir[0] == '\\' ? host_path(c.host_dir) : fs::path(c.host_dir));
        fs::create_directories(made);
    }
    script.keys(ask, "y");
    script.keys(press_key, " ");
    vm::RunResult r = install(c.args);
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_EQ(r.status, 255);
    ASSERT_EQ(script.screens().size(), 2u);
    std::size_t at = 0;
    for (const std::string &m : c.messages) {
        at = script.screens()[1].find(m, at);
        EXPECT_NE(at, std::string::npos) << m << "\n" << script.screens()[1];
    }
    EXPECT_EQ(script.screens()[1].find(progress_of(0)), std::string::npos);
    EXPECT_NE(r.screen.find(cancelled), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find(hint), std::string::npos);
    EXPECT_TRUE(fs::is_empty(hdd / "GAME"));
    if (!made.empty()) {
        EXPECT_TRUE(fs::is_empty(made)) << "nothing is made in a refused DIR";
    }
}

INSTANTIATE_TEST_SUITE_P(Dirs, Refusals, ::testing::ValuesIn(dir_refusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InstallTest, AnsweringNoInstallsNothing) {
    start();
    script.keys(ask, "n");
    script.keys(press_key, " ");
    vm::RunResult r = install();
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.screen.find(cancelled), std::string::npos);
    EXPECT_TRUE(fs::is_empty(hdd / "GAME"));
}

struct StartCase {
    const char *name;
    char current;
    uint16_t dos_version;
    std::optional<uint64_t> hdd_bytes;   // C:'s size and free space
};

const StartCase start_refusals[] = {
    {"from_the_hard_disk", 'C', 0x031E, std::nullopt},
    // 2 GB and more must not read as a negative capacity, which would be
    // taken for a floppy's.
    {"from_a_2_gb_hard_disk", 'C', 0x031E, uint64_t(1) << 31},
    {"from_an_8_gb_hard_disk", 'C', 0x031E, uint64_t(8) << 30},
    {"meg_dos", 'A', 0x0200, std::nullopt},
};

void PrintTo(const StartCase &c, std::ostream *os) { *os << c.name; }

struct StartRefusals : InstallTest, ::testing::WithParamInterface<StartCase> {};

TEST_P(StartRefusals, NoQuestionAsked) {
    const StartCase &c = GetParam();
    start(c.hdd_bytes, c.dos_version, c.hdd_bytes);
    session->set_current_drive(c.current);
    script.keys(press_key, " ");
    vm::RunResult r = install();
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_EQ(r.status, 255);
    ASSERT_EQ(script.screens().size(), 1u);
    EXPECT_NE(script.screens()[0].find(wrong_start), std::string::npos) << script.screens()[0];
    EXPECT_EQ(script.screens()[0].find(ask), std::string::npos);
    EXPECT_NE(r.screen.find(cancelled), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Starts, StartRefusals, ::testing::ValuesIn(start_refusals),
                         [](const auto &info) { return std::string(info.param.name); });

// 2 GB and more of free space pass the test: the product is never read as
// a negative number.
TEST_F(InstallTest, FreeSpaceOfTwoGigabytesAndMorePasses) {
    for (uint64_t bytes : {uint64_t(1) << 31, uint64_t(8) << 30}) {
        SCOPED_TRACE(bytes);
        start(bytes, 0x031E, bytes);
        script = systest::Script();
        script.keys(ask, "y");
        script.then(prompt_for(1), [](vm::Session &) {});
        vm::RunResult r = install();
        EXPECT_EQ(r.end, vm::RunEnd::waiting_for_input) << r.reason << "\n" << r.screen;
        EXPECT_EQ(script.steps_done(), script.steps_total()) << script.stuck_on() << "\n" << r.screen;
        EXPECT_EQ(r.screen.find(no_space), std::string::npos) << r.screen;
        EXPECT_NE(r.screen.find(progress_of(0)), std::string::npos) << r.screen;
        fs::remove_all(hdd / "GAME");
    }
}

TEST_F(InstallTest, FreeSpaceEdge4999999Fails) {
    start(4999999);
    script.keys(ask, "y");
    script.keys(press_key, " ");
    vm::RunResult r = install();
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(script.screens()[1].find(no_space), std::string::npos) << script.screens()[1];
}

TEST_F(InstallTest, FreeSpaceEdge5000000PassesAndAFullDiskFails) {
    // Exactly 5,000,000 bytes pass the test; the copy then fills the disk.
    // fault fixed: the failed copy ends the installation with -1.
    start(5000000);
    Responder person;
    answer_patiently(person);
    vm::RunResult r = session->run("INSTALL.EXE", {"C:\\GAME"}, &person);
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_EQ(r.status, 255);
    ASSERT_GE(person.answers(), 2u);
    EXPECT_EQ(person.texts_answered().back(), press_key);
    // Some disks were asked for, not all: the sequence stopped at the full disk.
    std::size_t prompts = person.answers() - 2;
    EXPECT_GE(prompts, 1u);
    EXPECT_LT(prompts, 8u);
    // fault fixed: the disk whose copy failed is named before the closing.
    EXPECT_NE(joined(person.screens().back()).find(copy_failed(int(prompts))), std::string::npos)
        << prompts << "\n" << person.screens().back();
    EXPECT_NE(r.screen.find(cancelled), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find(hint), std::string::npos);
}

// fault fixed: each copy is judged by what arrived, whatever the command
// interpreter's exit status says: every file the pattern matches on the
// disk must stand in the target with its size. So the installation goes
// the same way with our COMMAND.COM, whose COPY ends with 1 when a pattern
// matches nothing, and with one that always ends with 0, as DOS 3.3's does.
struct CopyCase {
    const char *name;
    const char *disk_c_g;                 // disk C's g folder: "files", "empty" or "absent"
    std::optional<uint64_t> free_bytes;   // C:'s free space
    bool complete;                        // else it stops at a disk, naming it
};

const CopyCase copy_cases[] = {
    {"sample_disks", "files", std::nullopt, true},
    {"empty_g_on_disk_c", "empty", std::nullopt, true},
    {"no_g_on_disk_c", "absent", std::nullopt, true},
    // Exactly 5,000,000 bytes pass the space test; the copy then fills C:.
    {"hard_disk_fills_up", "files", 5000000, false},
};

void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

struct CopyChecks : InstallTest, ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyChecks, JudgedByWhatArrivedWhateverTheInterpreterEndsWith) {
    const CopyCase &c = GetParam();
    systest::TempDir changed("installer_disk_c");
    if (std::string(c.disk_c_g) != "files") {
        fs::copy(Disks::get()[2], changed.path(), fs::copy_options::recursive);
        fs::path g = systest::find_nocase(changed.path(), "g");
        ASSERT_FALSE(g.empty());
        fs::remove_all(g);
        if (std::string(c.disk_c_g) == "empty") fs::create_directory(changed / "g");
        changed_disks[2] = changed.path();
    }
    std::vector<int> stopped_at;   // the disk named, for each interpreter
    for (bool zero_status : {false, true}) {
        SCOPED_TRACE(zero_status ? "an interpreter that always ends with 0" : "COMMAND.COM");
        fs::remove_all(hdd / "GAME");
        start(c.free_bytes, 0x031E, std::nullopt, zero_status);
        Responder person;
        answer_patiently(person);
        vm::RunResult r = session->run("INSTALL.EXE", {"C:\\GAME"}, &person);
        ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
        ASSERT_FALSE(person.screens().empty());
        std::string all;
        for (const auto &scr : person.screens()) all += joined(scr);
        int named = -1;
        for (int d = 0; d < sample_disks::disk_count; ++d)
            if (all.find(copy_failed(d)) != std::string::npos) named = d;
        stopped_at.push_back(named);
        if (c.complete) {
            EXPECT_EQ(r.status, 0) << all;
            EXPECT_EQ(named, -1) << all;
            EXPECT_NE(r.screen.find(good_luck), std::string::npos) << r.screen;
            expect_installed(hdd / "GAME");
        } else {
            EXPECT_EQ(r.status, 255);
            ASSERT_GE(named, 1) << all;
            ASSERT_LT(named, sample_disks::disk_count - 1) << all;
            EXPECT_EQ(all.find(prompt_for(named + 1)), std::string::npos) << "no later disk is asked for";
            EXPECT_NE(r.screen.find(cancelled), std::string::npos) << r.screen;
        }
    }
    EXPECT_EQ(stopped_at[0], stopped_at[1]) << "the same disk with either interpreter";
}

INSTANTIATE_TEST_SUITE_P(Disks, CopyChecks, ::testing::ValuesIn(copy_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(InstallTest, ReadFaultIsRetriedAfterTheMessage) {
    // A transient read fault raises the critical error; its handler always
    // retries, so once the person has pressed a key the disk reads again.
    start();
    script.keys(ask, "y");
    script.then(prompt_for(1), [this](vm::Session &s) {
        s.insert('A', disk(1));
        s.inject_fault('A', false, 0x0B);
        s.type(" ");
    });
    script.keys("でなにかエラーが起こりました", " ");
    script.then(prompt_for(2), [](vm::Session &) {});
    vm::RunResult r = install();
    EXPECT_EQ(script.steps_done(), script.steps_total()) << script.stuck_on() << "\n" << r.reason << "\n" << r.screen;
    EXPECT_NE(r.screen.find(progress_of(1)), std::string::npos) << r.screen;
}

}  // namespace
