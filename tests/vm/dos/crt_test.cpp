// The C run-time over DOS: text and binary streams, the order of stdout and
// stderr on the screen, system(), stat, getenv, the console keys and rand.
// Each case is a small built-in program run on a fresh session; what it
// sees is handed back through `g_seen`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "vm/dos/programs.h"
#include "tests/systest/systest.h"
#include "tests/vm/dos/host_files.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// What the test program saw, one entry a check.
std::vector<std::string> g_seen;
void see(const std::string &s) { g_seen.push_back(s); }
void see(long v) { g_seen.push_back(std::to_string(v)); }

struct CrtTest : ::testing::Test {
    std::optional<systest::TempDir> tmp;   // made anew at each start
    fs::path root, a, c;
    std::unique_ptr<vm::Session> s;

    void SetUp() override { start({}); }
    void start(const vm::SessionConfig &config) {
        s.reset();
        tmp.reset();
        tmp.emplace();
        root = tmp->path();
        a = root / "a";
        c = root / "c";
        fs::create_directories(a);
        fs::create_directories(c);
        write(a / "COMMAND.COM", "");
        s = std::make_unique<vm::Session>(config);
        s->add_floppy('A', a);
        s->add_hard_disk('C', vm::HardDisk{c, {}, {}});
        s->set_current_drive('A');
        g_seen.clear();
    }
    void TearDown() override { s.reset(); }
    static void write(const fs::path &p, const std::string &content) { dostest::write_host_file(p, content); }
    static std::optional<std::string> read(const fs::path &p) { return dostest::read_host_file(p); }
    // Runs `main` as the program T.EXE.
    vm::RunResult run(vm::dosvm::ProgramMain main, const std::vector<std::string> &args = {}) {
        vm::dosvm::add_program("T.EXE", main, "a run-time test");
        write(a / "T.EXE", "");
        return s->run("T.EXE", args);
    }
    std::vector<std::string> screen_rows(const vm::RunResult &r) {
        std::vector<std::string> rows;
        std::string row;
        for (char ch : r.screen) {
            if (ch == '\n') {
                rows.push_back(row);
                row.clear();
            } else {
                row += ch;
            }
        }
        rows.push_back(row);
        return rows;
    }
};

// A case's name as a test name.
template <typename C>
std::string case_name(const ::testing::TestParamInfo<C> &info) {
    std::string n;
    for (const char *p = info.param.name; *p; ++p) n += std::isalnum(uint8_t(*p)) ? *p : '_';
    return n;
}

// ---- text and binary mode ------------------------------------------------------

struct ModeCase {
    const char *name;
    const char *mode;
    std::string written;
    std::string on_disk;
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

const ModeCase write_cases[] = {
    {"text write adds CR before LF", "w", "a\nb\n", "a\r\nb\r\n"},
    {"explicit text mode", "wt", "\n\n", "\r\n\r\n"},
    {"binary write is unchanged", "wb", "a\nb\r\n\x1a", "a\nb\r\n\x1a"},
    {"text keeps a lone CR", "w", "a\rb", "a\rb"},
};

ModeCase g_mode_case;

int write_program(int, char **) {
    crt::FILE *fp = crt::fopen("C:\\OUT.TXT", g_mode_case.mode);
    if (fp == nullptr) return 1;
    crt::fwrite(g_mode_case.written.data(), 1, g_mode_case.written.size(), fp);
    return crt::fclose(fp) == 0 ? 0 : 2;
}

class WriteModes : public CrtTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(WriteModes, BytesOnDisk) {
    g_mode_case = GetParam();
    vm::RunResult r = run(write_program);
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read(c / "OUT.TXT"), GetParam().on_disk);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteModes, ::testing::ValuesIn(write_cases),
                         case_name<ModeCase>);

const ModeCase read_cases[] = {
    {"text read turns CR LF into LF", "r", "x\r\ny\r\n", "x\ny\n"},
    {"text read ends at 1Ah", "r", "x\r\ny\x1az\r\n", "x\ny"},
    {"text read keeps a lone CR", "r", "a\rb", "a\rb"},
    {"binary read is unchanged", "rb", "x\r\ny\x1az", "x\r\ny\x1az"},
    {"CR LF across the buffer edge", "r", std::string(511, 'q') + "\r\n" + "e", std::string(511, 'q') + "\ne"},
};

int read_program(int, char **) {
    crt::FILE *fp = crt::fopen("C:\\IN.TXT", g_mode_case.mode);
    if (fp == nullptr) return 1;
    std::string got;
    for (int ch; (ch = crt::fgetc(fp)) != crt::eof;) got += char(ch);
    see(got);
    see(crt::feof(fp));
    see(crt::fgetc(fp));
    crt::fclose(fp);
    return 0;
}

class ReadModes : public CrtTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ReadModes, BytesRead) {
    g_mode_case = GetParam();
    write(c / "IN.TXT", GetParam().written);
    vm::RunResult r = run(read_program);
    ASSERT_EQ(r.status, 0) << r.reason;
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0], GetParam().on_disk);
    EXPECT_EQ(g_seen[1], "1") << "feof after the end";
    EXPECT_EQ(g_seen[2], "-1") << "and every read after it ends too";
}

INSTANTIATE_TEST_SUITE_P(Table, ReadModes, ::testing::ValuesIn(read_cases),
                         case_name<ModeCase>);

// setmode switches the handle under an open stream; fgets, ftell and fseek
// count the bytes on the disk.
int setmode_program(int, char **) {
    crt::FILE *fp = crt::fopen("C:\\IN.TXT", "r");
    char line[64];
    crt::fgets(line, sizeof line, fp);
    see(line);
    see(crt::ftell(fp));
    see(crt::setmode(crt::fileno(fp), crt::o_binary));
    crt::fgets(line, sizeof line, fp);
    see(line);
    see(crt::setmode(crt::fileno(fp), crt::o_text));
    see(crt::fseek(fp, -1, crt::seek_set));
    see(crt::fseek(fp, -100, crt::seek_cur));
    see(crt::ftell(fp));
    see(crt::fseek(fp, 0, crt::seek_set));
    crt::fgets(line, sizeof line, fp);
    see(line);
    see(crt::fseek(fp, -3, crt::seek_end));
    see(crt::fgetc(fp));
    crt::fclose(fp);
    return 0;
}

TEST_F(CrtTest, SetmodeSeekAndTell) {
    write(c / "IN.TXT", "one\r\ntwo\r\nend");
    ASSERT_EQ(run(setmode_program).status, 0);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"one\n", "5", std::to_string(crt::o_text), "two\r\n",
                                                std::to_string(crt::o_binary), "-1", "-1", "10", "0", "one\n", "0",
                                                std::to_string(int('e'))}));
}

// "a" appends; "r+" reads and writes the same file.
int append_program(int, char **) {
    crt::FILE *fp = crt::fopen("C:\\LOG.TXT", "a");
    crt::fputs("two\n", fp);
    crt::fclose(fp);
    fp = crt::fopen("C:\\LOG.TXT", "r+b");
    see(crt::fgetc(fp));
    crt::fseek(fp, 0, crt::seek_cur);
    crt::fputc('X', fp);
    crt::fclose(fp);
    see(crt::fopen("C:\\NONE.TXT", "r") == nullptr ? "null" : "opened");
    return 0;
}

TEST_F(CrtTest, AppendAndUpdate) {
    write(c / "LOG.TXT", "one\r\n");
    ASSERT_EQ(run(append_program).status, 0);
    EXPECT_EQ(read(c / "LOG.TXT"), "oXe\r\ntwo\r\n");
    EXPECT_EQ(g_seen, (std::vector<std::string>{std::to_string(int('o')), "null"}));
}

// ---- the console streams -------------------------------------------------------

int order_program(int, char **) {
    crt::printf("1");
    crt::fprintf(crt::stderr, "2");
    crt::fputs("3", crt::stdout);
    crt::fputc('4', crt::stderr);
    crt::printf("\nnext");
    crt::putch('!');
    return 0;
}

// Each output call is written through, so the screen shows the calls in
// program order; LF becomes CR LF, so "next" starts its row.
TEST_F(CrtTest, StdoutAndStderrReachTheScreenInProgramOrder) {
    vm::RunResult r = run(order_program);
    ASSERT_EQ(r.status, 0);
    auto rows = screen_rows(r);
    EXPECT_EQ(rows[0], "1234");
    EXPECT_EQ(rows[1], "next!");
}

int con_stream_program(int, char **) {
    crt::FILE *con = crt::fopen("CON", "w");
    if (con == nullptr) return 1;
    crt::fputs("A", con);
    crt::printf("B");
    crt::fputs("C\n", con);
    crt::fclose(con);
    return 0;
}

// A stream opened on the console device is written through too.
TEST_F(CrtTest, AStreamOnConIsWrittenThrough) {
    vm::RunResult r = run(con_stream_program);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(screen_rows(r)[0], "ABC");
}

int redirect_program(int, char **) {
    crt::printf("line %d\n", 1);
    crt::fprintf(crt::stderr, "to the screen\n");
    return 0;
}

// Redirected to a file, stdout keeps its text mode and loses nothing when
// the program returns from main.
TEST_F(CrtTest, RedirectedStdoutIsTranslatedAndComplete) {
    vm::dosvm::add_program("T.EXE", redirect_program, "a run-time test");
    write(a / "T.EXE", "");
    vm::RunResult r = s->run("COMMAND.COM", {"/c", "T > C:\\OUT.TXT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read(c / "OUT.TXT"), "line 1\r\n");
    EXPECT_THAT(r.screen, HasSubstr("to the screen"));
}

int format_program(int, char **) {
    char buf[64];
    int32_t big = 100000;
    uint32_t ubig = 4000000000u;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    crt::sprintf(buf, "%ld %lu %5ld|%-4d|%lx", big, ubig, int32_t(-7), 12, uint32_t(0xBEEF));
#pragma GCC diagnostic pop
    see(buf);
    return 0;
}

// `l` marks a 32-bit argument, as `long` is on the real machine.
TEST_F(CrtTest, LongModifierTakes32BitArguments) {
    ASSERT_EQ(run(format_program).status, 0);
    EXPECT_EQ(g_seen, std::vector<std::string>{"100000 4000000000    -7|12  |beef"});
}

int keys_program(int, char **) {
    see(crt::kbhit());
    see(crt::getch());
    see(crt::getch());
    see(crt::kbhit());
    return 0;
}

// A person who lets time pass but types nothing more.
struct Idle : vm::FrontEnd {
    int asked = 0;
    bool input_wanted(vm::Session &) override { return ++asked == 1; }
};

TEST_F(CrtTest, GetchAndKbhit) {
    s->type("xy");
    Idle idle;
    vm::dosvm::add_program("T.EXE", keys_program, "a run-time test");
    write(a / "T.EXE", "");
    vm::RunResult r = s->run("T.EXE", {}, &idle);
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(g_seen, (std::vector<std::string>{"1", std::to_string(int('x')), std::to_string(int('y')), "0"}));
}

// ---- files and directories -----------------------------------------------------

int stat_program(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        crt::stat_t st{};
        int r = crt::stat(argv[i], &st);
        if (r != 0) {
            see(std::string(argv[i]) + " -1");
            continue;
        }
        see(std::string(argv[i]) + " dev=" + std::to_string(st.st_dev) + ((st.st_mode & crt::s_ifdir) ? " dir" : " file") +
            " size=" + std::to_string(st.st_size));
    }
    return 0;
}

TEST_F(CrtTest, StatGivesDriveDirectoryBitAndSize) {
    fs::create_directories(c / "GAME");
    write(c / "GAME" / "X.DAT", "12345");
    write(a / "A.TXT", "");
    ASSERT_EQ(run(stat_program, {"C:\\GAME", "c:\\game\\x.dat", "C:\\", "A.TXT", "C:\\NONE", "C:\\GAME\\*.*", "Q:\\"})
                  .status,
              0);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"C:\\GAME dev=2 dir size=0", "c:\\game\\x.dat dev=2 file size=5",
                                                "C:\\ dev=2 dir size=0", "A.TXT dev=0 file size=0", "C:\\NONE -1",
                                                "C:\\GAME\\*.* -1", "Q:\\ -1"}));
}

// Each argument is a pattern: every entry findfirst and findnext give for
// it, each looked up again with stat (a search of its own) between the
// steps of the first search, as a program checks what it finds.
int find_program(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        crt::ffblk f{};
        int found = 0, agreed = 0;
        std::string names;
        for (int more = crt::findfirst(argv[i], &f, 0); more == 0; more = crt::findnext(&f)) {
            ++found;
            names += std::string(names.empty() ? "" : " ") + f.ff_name;
            std::string path = std::string(argv[i]);
            path = path.substr(0, path.find_last_of('\\') + 1) + f.ff_name;
            crt::stat_t st{};
            if (crt::stat(path.c_str(), &st) == 0 && st.st_size == f.ff_fsize) ++agreed;
        }
        see(std::string(argv[i]) + " found=" + std::to_string(found) + " agreed=" + std::to_string(agreed) +
            (found <= 3 ? " " + names : ""));
    }
    return 0;
}

// A search goes on among the searches of many stats, as the DOS keeps the
// search in use; attributes 0 leave out folders; an empty or absent folder
// finds nothing. A ? stands for the blank after a shorter name too, so
// F1?.DAT finds F1.DAT among F10 to F19.
TEST_F(CrtTest, FindFirstAndNextWithAStatOfEachEntryBetween) {
    fs::create_directories(c / "MANY");
    for (int i = 0; i < 150; ++i) write(c / "MANY" / ("F" + std::to_string(i) + ".DAT"), std::string(std::size_t(i), 'x'));
    fs::create_directories(c / "FEW" / "SUB");
    write(c / "FEW" / "A.TXT", "abc");
    fs::create_directories(c / "EMPTY");
    ASSERT_EQ(run(find_program, {"C:\\MANY\\*.*", "C:\\MANY\\F1?.DAT", "C:\\FEW\\*.*", "C:\\EMPTY\\*.*",
                                 "C:\\NONE\\*.*"})
                  .status,
              0);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"C:\\MANY\\*.* found=150 agreed=150", "C:\\MANY\\F1?.DAT found=11 agreed=11",
                                                "C:\\FEW\\*.* found=1 agreed=1 A.TXT", "C:\\EMPTY\\*.* found=0 agreed=0 ",
                                                "C:\\NONE\\*.* found=0 agreed=0 "}));
}

// fault fixed: a directory followed by one separator is that directory; a
// file followed by one is not found, and so is a directory followed by two.
// 表 is 95h 5Ch: its second byte is no separator.
TEST_F(CrtTest, StatTakesADirectoryWithATrailingSeparator) {
    fs::create_directories(c / "GAME");
    fs::create_directories(c / "\u8868");
    write(c / "GAME" / "X.DAT", "12345");
    ASSERT_EQ(run(stat_program, {"C:\\GAME\\", "C:\\GAME/", "C:\\GAME\\X.DAT\\", "C:\\GAME\\\\", "C:\\NONE\\",
                                 "C:\\\x95\x5C", "C:\\\x95\x5C\\", "C:"})
                  .status,
              0);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"C:\\GAME\\ dev=2 dir size=0", "C:\\GAME/ dev=2 dir size=0",
                                                "C:\\GAME\\X.DAT\\ -1", "C:\\GAME\\\\ -1", "C:\\NONE\\ -1",
                                                "C:\\\x95\x5C dev=2 dir size=0", "C:\\\x95\x5C\\ dev=2 dir size=0",
                                                "C: dev=2 dir size=0"}));
}

int files_program(int, char **) {
    see(crt::mkdir("C:\\NEW"));
    see(crt::mkdir("C:\\NEW"));
    see(crt::access("C:\\NEW", 0));
    crt::FILE *fp = crt::fopen("C:\\NEW\\F.TXT", "w");
    crt::fclose(fp);
    see(crt::access("C:\\NEW\\F.TXT", 0));
    see(crt::rmdir("C:\\NEW"));
    see(crt::unlink("C:\\NEW\\F.TXT"));
    see(crt::access("C:\\NEW\\F.TXT", 0));
    see(crt::unlink("C:\\NEW\\F.TXT"));
    see(crt::rmdir("C:\\NEW"));
    see(crt::access("C:\\NEW", 0));
    return 0;
}

TEST_F(CrtTest, MkdirAccessUnlinkRmdir) {
    ASSERT_EQ(run(files_program).status, 0);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"0", "-1", "0", "0", "-1", "0", "-1", "-1", "0", "-1"}));
    EXPECT_FALSE(fs::exists(c / "NEW"));
}

// ---- process and environment ---------------------------------------------------

int system_program(int, char **) {
    crt::FILE *fp = crt::fopen("C:\\KEEP.TXT", "w");
    crt::fputs("before ", fp);
    int r1 = crt::rand();
    see(crt::system("copy A:\\X.DAT C:\\ > nul"));
    see(crt::system("copy A:\\NONE.DAT C:\\ > nul"));
    // The run-time's own state came back from the nested program intact.
    crt::fputs("after", fp);
    crt::fclose(fp);
    see(crt::rand() - r1 == 18467 - 41 ? "rand continues" : "rand restarted");
    return 0;
}

TEST_F(CrtTest, SystemRunsTheInterpreterAndKeepsTheCallersState) {
    write(a / "X.DAT", "x");
    vm::RunResult r = run(system_program);
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(g_seen[0], "0");
    EXPECT_NE(g_seen[1], "0");
    EXPECT_NE(g_seen[1], "-1");
    EXPECT_EQ(g_seen[2], "rand continues");
    EXPECT_EQ(read(c / "X.DAT"), "x");
    EXPECT_EQ(read(c / "KEEP.TXT"), "before after");
}

// Fault fixed: a copy whose interpreter DOS ended (Abort at the read fault)
// does not look like a success.
TEST_F(CrtTest, SystemReportsAnInterpreterEndedByAbort) {
    write(a / "X.DAT", "x");
    s->inject_fault('A', false, 0x0B);
    s->type("A");
    vm::RunResult r = run([](int, char **) {
        see(crt::system("copy A:\\X.DAT C:\\ > nul"));
        return 0;
    });
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_THAT(r.screen, HasSubstr("Abort, Retry, Fail?"));
    EXPECT_EQ(g_seen, std::vector<std::string>{"512"}) << "termination type 2, status 0";
    // Quirk: the copy made before the read stays behind empty, as in DOS;
    // the interpreter never ran again to remove it.
    EXPECT_EQ(read(c / "X.DAT"), "");
}

int system_only_program(int, char **) {
    see(crt::system("copy A:\\X.DAT C:\\ > nul"));
    return 0;
}

struct InterpreterCase {
    const char *name;
    const char *comspec;   // empty: the default
    const char *path;
    bool file;             // a COMMAND.COM file stands on A:
    bool starts;
};

void PrintTo(const InterpreterCase &c, std::ostream *os) { *os << c.name; }

const InterpreterCase interpreter_cases[] = {
    {"COMSPEC names it", "A:\\COMMAND.COM", "C:\\", true, true},
    {"COMSPEC names it with no file there", "A:\\COMMAND.COM", "C:\\", false, true},
    {"the default COMSPEC with no file anywhere", "", "A:\\", false, true},
    {"a missing COMSPEC program falls back to PATH", "A:\\NOPE.COM", "C:\\;A:\\", true, true},
    {"along PATH the file must stand there", "A:\\NOPE.COM", "C:\\;A:\\", false, false},
    {"neither: -1", "A:\\NOPE.COM", "C:\\", true, false},
};

class Interpreters : public CrtTest, public ::testing::WithParamInterface<InterpreterCase> {};

TEST_P(Interpreters, SystemFindsTheInterpreter) {
    vm::SessionConfig config;
    config.comspec = GetParam().comspec;
    config.path = GetParam().path;
    start(config);
    if (!GetParam().file) fs::remove(a / "COMMAND.COM");
    write(a / "X.DAT", "x");
    vm::RunResult r = run(system_only_program);
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], GetParam().starts ? "0" : "-1");
    EXPECT_EQ(fs::exists(c / "X.DAT"), GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(Table, Interpreters, ::testing::ValuesIn(interpreter_cases),
                         case_name<InterpreterCase>);

// system(NULL) asks whether an interpreter is there: it is, though no
// COMMAND.COM file stands on any disk.
TEST_F(CrtTest, SystemNullSeesTheInterpreterWithoutItsFile) {
    fs::remove(a / "COMMAND.COM");
    vm::RunResult r = run([](int, char **) {
        see(crt::system(nullptr));
        return 0;
    });
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(g_seen, std::vector<std::string>{"1"});
}

int long_system_program(int, char **) {
    see(crt::system(("echo " + std::string(130, 'x')).c_str()));
    return 0;
}

// Limit: the command tail holds 126 bytes; a longer command is refused.
TEST_F(CrtTest, SystemRefusesACommandTheTailCannotHold) {
    ASSERT_EQ(run(long_system_program).status, 0);
    EXPECT_EQ(g_seen, std::vector<std::string>{"-1"});
}

int env_program(int, char **) {
    const char *v = crt::getenv("GAMEDIR");
    see(v ? v : "(null)");
    v = crt::getenv("gamedir");
    see(v ? v : "(null)");
    v = crt::getenv("GAME");
    see(v ? v : "(null)");
    v = crt::getenv("COMSPEC");
    see(v ? v : "(null)");
    // The pointer stays valid after other calls.
    const char *keep = crt::getenv("GAMEDIR");
    crt::printf("x");
    crt::getenv("PATH");
    see(keep);
    return 0;
}

TEST_F(CrtTest, GetenvReadsTheProgramsOwnEnvironment) {
    vm::SessionConfig config;
    config.env = {{"GAMEDIR", "C:\\GAME"}, {"GAMEDIRX", "no"}};
    start(config);
    ASSERT_EQ(run(env_program).status, 0);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"C:\\GAME", "(null)", "(null)", "C:\\COMMAND.COM", "C:\\GAME"}));
}

int comspec_program(int, char **) {
    const char *v = crt::getenv("COMSPEC");
    see(v ? v : "(null)");
    return 0;
}

// COMSPEC defaults to the root of the first hard disk, else A:\, as the
// drives stand when a program runs.
TEST(Comspec, DefaultsToTheFirstHardDisksRoot) {
    struct Case {
        std::vector<char> floppies, hard_disks;
        const char *comspec;
    };
    const Case cases[] = {
        {{'A'}, {}, "A:\\COMMAND.COM"},
        {{'A', 'B'}, {'C'}, "C:\\COMMAND.COM"},
        {{'A'}, {'D', 'E'}, "D:\\COMMAND.COM"},
        {{}, {'A', 'B'}, "A:\\COMMAND.COM"},
    };
    fs::path dir = fs::temp_directory_path() / ("comspec_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    vm::dosvm::add_program("T.EXE", comspec_program, "a run-time test");
    for (const auto &k : cases) {
        vm::Session s;
        for (char d : k.floppies) s.add_floppy(d, dir);
        for (char d : k.hard_disks) s.add_hard_disk(d, vm::HardDisk{dir, {}, {}});
        s.set_current_drive(k.floppies.empty() ? k.hard_disks[0] : k.floppies[0]);
        g_seen.clear();
        ASSERT_EQ(s.run("T.EXE", {}).status, 0);
        EXPECT_EQ(g_seen, std::vector<std::string>{k.comspec});
    }
    fs::remove_all(dir);
}

int far_env_program(int, char **) {
    const char *v = crt::getenv("LAST");
    see(v ? v : "(null)");
    v = crt::getenv("FILLER7");
    see(v ? std::to_string(std::strlen(v)) : "(null)");
    return 0;
}

// fault fixed: the whole environment is read where DOS keeps it, not the
// first 4 KB of it; a variable near the end of a 30 KB block is found.
TEST_F(CrtTest, GetenvReadsAnEnvironmentOfThirtyKilobytes) {
    vm::SessionConfig config;
    for (int i = 0; i < 8; ++i) config.env.push_back({"FILLER" + std::to_string(i), std::string(3600, 'a' + i)});
    config.env.push_back({"LAST", "found"});
    start(config);
    ASSERT_EQ(run(far_env_program).status, 0);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"found", "3600"}));
}

int rand_program(int, char **) {
    for (int i = 0; i < 5; ++i) see(crt::rand());
    crt::srand(1);
    see(crt::rand());
    crt::srand(12345);
    see(crt::rand());
    return 0;
}

// The classic DOS compilers' generator: seed * 214013 + 2531011, bits 30-16.
TEST_F(CrtTest, RandIsTheClassicSequenceFromSeedOne) {
    ASSERT_EQ(run(rand_program).status, 0);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"41", "18467", "6334", "26500", "19169", "41", "7584"}));
    // A new load starts from seed 1 again.
    g_seen.clear();
    ASSERT_EQ(run(rand_program).status, 0);
    EXPECT_EQ(g_seen[0], "41");
}

int exit_program(int, char **) {
    crt::FILE *fp = crt::fopen("C:\\E.TXT", "w");
    crt::fputs("flushed", fp);
    crt::exit(42);
}

TEST_F(CrtTest, ExitFlushesAndEndsWithTheStatus) {
    vm::RunResult r = run(exit_program);
    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(read(c / "E.TXT"), "flushed");
}

}  // namespace
