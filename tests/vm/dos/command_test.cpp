// COMMAND.COM: a table of COPY cases against the host files, messages and
// exit status; the disk-full and read-fault paths; the other internal
// commands, redirection, programs by name and the interactive prompt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "vm/dos/command/command.h"
#include "vm/dos/programs.h"
#include "tests/systest/systest.h"
#include "tests/vm/dos/host_files.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs COMMAND.COM inside a vm::Session whose drives A: and C: are folders of a temporary
// directory on the host. A test writes host files, types any keys ahead, runs one line with /c or
// the interactive prompt, then checks the exit status, the screen text and the files left on the
// host. One session serves a whole test, so current directories and file changes carry over from
// one command to the next. Two tables cover COPY and the short commands, and the remaining tests
// handle faults, typed input and programs registered by name.
struct CommandTest : ::testing::Test {
    systest::TempDir tmp;
    const fs::path root = tmp.path();
    fs::path a, c;
    std::unique_ptr<vm::Session> s;

    void SetUp() override {
        a = root / "a";
        c = root / "c";
        fs::create_directories(a);
        fs::create_directories(c);
        // This empty file is part of what wildcards and DIR see: "copy *.*" with one more file on
        // A: reports 2 files copied.
        write(a / "COMMAND.COM", "");
        s = std::make_unique<vm::Session>();
        s->add_floppy('A', a);
        s->add_hard_disk('C', vm::HardDisk{c, {}, {}});
        s->set_current_drive('A');
    }
    // The session goes first, while the folders behind its drives are still there; the members,
    // tmp among them, are destroyed after this.
    void TearDown() override { s.reset(); }

    static void write(const fs::path &p, const std::string &content) { dostest::write_host_file(p, content); }
    static std::optional<std::string> read(const fs::path &p) { return dostest::read_host_file(p); }
    // The line goes over as a single argument after /c, blanks and redirection included, so the
    // interpreter does all the splitting itself.
    vm::RunResult command(const std::string &line) { return s->run("COMMAND.COM", {"/c", line}); }
};

// ---- COPY -------------------------------------------------------------------

struct CopyCase {
    const char *name;
    std::map<std::string, std::string> floppy;   // files on A:, relative paths with '/'
    // Whether the destination folder exists decides the outcome: with GAME/G made, "copy g\*.*
    // C:\GAME\G" fills the folder, with GAME alone it writes one file called G.
    std::vector<std::string> hard_dirs;         // folders made on C: first
    std::map<std::string, std::string> hard;    // files on C: before
    const char *line;
    int status;                                  // 0, or 1 for "non-zero"
    std::map<std::string, std::optional<std::string>> expect;   // C: files after; nullopt: must not exist
    // Each is looked for on its own as a substring of the screen, so their order is not checked.
    std::vector<const char *> messages;
};

// GoogleTest finds this by argument type and prints a failing case by its name instead of dumping
// its members.
void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

// Joining sources is in ASCII mode unless /b is given: each source is cut at its first 1Ah and one
// 1Ah closes the result, so "ab<1A>cd" and "ef" give "abef<1A>". The count is then of files
// written, hence 1. A plain copy of one file keeps every byte, 1Ah included. Literals are split
// after \x1a because a following hex digit such as c would be taken into the escape, and data
// holding a zero byte needs std::string with an explicit length.
const CopyCase copy_cases[] = {
    {"wildcards into a folder",
     {{"G/X.DAT", "x"}, {"G/Y.DAT", "yy"}, {"G/SUB/Z.DAT", "z"}}, {"GAME/G"}, {},
     "copy g\\*.* C:\\GAME\\G", 0,
     {{"GAME/G/X.DAT", "x"}, {"GAME/G/Y.DAT", "yy"}, {"GAME/G/SUB/Z.DAT", std::nullopt}, {"GAME/G/SUB", std::nullopt}},
     {"G\\X.DAT", "2 File(s) copied"}},
    {"star-dot-star takes files, not folders",
     {{"ONE.TXT", "1"}, {"G/X.DAT", "x"}}, {"GAME"}, {},
     "copy *.* C:\\GAME", 0,
     {{"GAME/ONE.TXT", "1"}, {"GAME/COMMAND.COM", ""}, {"GAME/X.DAT", std::nullopt}},
     {"2 File(s) copied"}},
    {"question marks match one character",
     {{"A1.TXT", "1"}, {"A2.TXT", "2"}, {"AB1.TXT", "3"}}, {}, {},
     "copy A?.TXT C:\\", 0,
     {{"A1.TXT", "1"}, {"A2.TXT", "2"}, {"AB1.TXT", std::nullopt}},
     {"2 File(s) copied"}},
    {"one file to a new name", {{"X.DAT", "abc"}}, {}, {}, "copy X.DAT C:\\NEW.DAT", 0, {{"NEW.DAT", "abc"}},
     {"1 File(s) copied"}},
    {"one file into a folder named without a backslash", {{"X.DAT", "abc"}}, {"DIR"}, {}, "copy x.dat c:\\dir", 0,
     {{"DIR/X.DAT", "abc"}}, {"1 File(s) copied"}},
    {"a source folder means its files", {{"G/X.DAT", "x"}, {"G/Y.DAT", "y"}}, {}, {}, "copy G C:\\", 0,
     {{"X.DAT", "x"}, {"Y.DAT", "y"}}, {"2 File(s) copied"}},
    {"nothing matches", {{"X.DAT", "x"}}, {}, {}, "copy *.ZZZ C:\\", 1, {},
     {"File not found", "0 File(s) copied"}},
    {"an existing file is overwritten", {{"X.DAT", "new"}}, {}, {{"X.DAT", "old and longer"}}, "copy X.DAT C:\\",
     0, {{"X.DAT", "new"}}, {"1 File(s) copied"}},
    // Fault fixed: the real COPY deleted the empty copy.
    {"a zero-byte file is copied", {{"EMPTY.DAT", ""}, {"FULL.DAT", "f"}}, {}, {}, "copy *.DAT C:\\", 0,
     {{"EMPTY.DAT", ""}, {"FULL.DAT", "f"}}, {"2 File(s) copied"}},
    {"wildcards into a file concatenate in ASCII mode",
     {{"P1.TXT", "ab\x1a" "cd"}, {"P2.TXT", "ef"}}, {}, {},
     "copy P*.TXT C:\\ALL.TXT", 0, {{"ALL.TXT", "abef\x1a"}}, {"1 File(s) copied"}},
    {"plus joins sources in order", {{"P1.TXT", "ab"}, {"P2.TXT", "ef"}}, {}, {}, "copy P2.TXT+P1.TXT C:\\J.TXT",
     0, {{"J.TXT", "efab\x1a"}}, {"1 File(s) copied"}},
    {"binary concatenation keeps 1Ah", {{"P1.TXT", "a\x1a" "b"}, {"P2.TXT", "c"}}, {}, {},
     "copy /b P1.TXT+P2.TXT C:\\J.BIN", 0, {{"J.BIN", "a\x1a" "bc"}}, {"1 File(s) copied"}},
    // The folder the installer meant was never made: COPY writes one file of
    // that name holding every match, cut at 1Ah.
    {"wildcards into a missing folder name make one file",
     {{"G/X.DAT", "x\x1a" "tail"}, {"G/Y.DAT", "yy"}}, {"GAME"}, {},
     "copy g\\*.* C:\\GAME\\G", 0, {{"GAME/G", "xyy\x1a"}}, {"G\\X.DAT", "1 File(s) copied"}},
    {"concatenation into a missing folder fails", {{"G/X.DAT", "x"}}, {}, {}, "copy g\\*.* C:\\NODIR\\G", 1,
     {{"NODIR/G", std::nullopt}}, {"File creation error"}},
    {"a wildcard destination renames", {{"X.DAT", "x"}, {"Y.DAT", "y"}}, {}, {}, "copy *.DAT C:\\*.BAK", 0,
     {{"X.BAK", "x"}, {"Y.BAK", "y"}, {"X.DAT", std::nullopt}}, {"2 File(s) copied"}},
    {"binary copy of a single file keeps every byte", {{"B.BIN", std::string("\x00\x1a\r\n\xff", 5)}}, {}, {},
     "copy B.BIN C:\\", 0, {{"B.BIN", std::string("\x00\x1a\r\n\xff", 5)}}, {"1 File(s) copied"}},
    {"no source named", {}, {}, {}, "copy", 1, {}, {"Required parameter missing"}},
    // Devices, as DOS has them.
    {"NUL as source makes an empty file", {}, {}, {}, "copy nul C:\\EMPTY.DAT", 0, {{"EMPTY.DAT", ""}},
     {"1 File(s) copied"}},
    {"NUL in an existing folder swallows the copy", {{"X.DAT", "x"}}, {"SUB"}, {}, "copy X.DAT C:\\SUB\\NUL", 0,
     {{"SUB/NUL", std::nullopt}}, {"1 File(s) copied"}},
    {"NUL in a missing folder is not found", {{"X.DAT", "x"}}, {}, {}, "copy X.DAT C:\\SUB\\NUL", 1,
     {{"SUB", std::nullopt}}, {}},
};

// Taking the fixture as a base gives each row its own session and its own empty drives, so rows
// can reuse names such as X.DAT.
class CopyCases : public CommandTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyCases, FilesMessagesAndStatus) {
    const CopyCase &cc = GetParam();
    for (const auto &[name, content] : cc.floppy) write(a / name, content);
    // Folders come before the files of C:, and both before the command, since COPY picks its
    // meaning from what is already there.
    for (const auto &d : cc.hard_dirs) fs::create_directories(c / d);
    for (const auto &[name, content] : cc.hard) write(c / name, content);
    vm::RunResult r = command(cc.line);
    // The status means something only if the interpreter ran to its end; a run stuck waiting for a
    // key stops here with its reason and screen.
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    if (cc.status == 0) {
        EXPECT_EQ(r.status, 0) << r.screen;
    } else {
        EXPECT_NE(r.status, 0) << r.screen;
    }
    for (const auto &[name, content] : cc.expect) {
        // Contents are compared whole, so a leftover tail of an overwritten file or a stray 1Ah
        // fails the case.
        if (content) {
            EXPECT_EQ(read(c / name), content) << name;
        } else {
            // This catches a folder as well as a file, as the G/SUB row needs: the subfolder
            // itself must not be copied.
            EXPECT_FALSE(fs::exists(c / name)) << name;
        }
    }
    for (const char *m : cc.messages) EXPECT_THAT(r.screen, HasSubstr(m));
}

// GoogleTest accepts only letters, digits and underscores in a test name, so everything else
// becomes '_': "plus joins sources in order" turns into plus_joins_sources_in_order. Two rows must
// still differ after this, as duplicate names are rejected.
std::string case_name(const ::testing::TestParamInfo<CopyCase> &info) {
    std::string n;
    // The cast keeps a char above 7Fh from reaching isalnum as a negative value, which is
    // undefined.
    for (const char *p = info.param.name; *p; ++p) n += std::isalnum(uint8_t(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Table, CopyCases, ::testing::ValuesIn(copy_cases), case_name);

// COPY CON FILE takes the console's lines up to Ctrl-Z, typed while it waits.
TEST_F(CommandTest, CopyFromTheConsoleTakesLinesUpToCtrlZ) {
    // The last Enter hands over the line that holds Ctrl-Z. What stands before the mark is kept
    // without a line end, and the mark itself is not stored, hence "first line\r\nsecond".
    s->type("first line\rsecond\x1a\r");
    vm::RunResult r = command("copy con C:\\TYPED.TXT");
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(read(c / "TYPED.TXT"), "first line\r\nsecond");
    EXPECT_THAT(r.screen, HasSubstr("1 File(s) copied"));
}

// Shift-JIS names: 表 is 95h 5Ch, its trail byte is no separator; on the
// host the names are UTF-8.
TEST_F(CommandTest, CopyTakesShiftJisNames) {
    write(a / fs::path(u8"表") / "X.DAT", "x");
    write(a / fs::path(u8"データ.TXT"), "d");
    // The bytes 95h 5Ch are one character and the escaped backslash after them is the separator.
    // Code that looks for 5Ch byte by byte would split the name in the middle.
    vm::RunResult r = command("copy \x95\x5C\\*.* C:\\");
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(read(c / "X.DAT"), "x");
    r = command("copy \x95\x5C\\X.DAT C:\\\x95\x5C.DAT");
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(read(c / fs::path(u8"表.DAT")), "x");
    // These six bytes are the Shift-JIS form of the three characters in the host file's name, so
    // both the lookup on A: and the creation on C: have to convert.
    r = command("copy \x83\x66\x81\x5B\x83\x5E.TXT C:\\");
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(read(c / fs::path(u8"データ.TXT")), "d");
}

TEST_F(CommandTest, CopyKeepsTheSourcesDateAndTime) {
    write(a / "OLD.DAT", "o");
    // A stamp 400 days back cannot be mistaken for the moment of the copy.
    auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(a / "OLD.DAT", stamp);
    ASSERT_EQ(command("copy OLD.DAT C:\\").status, 0);
    // The difference may have either sign depending on rounding, so its absolute value is checked;
    // under 3 whole seconds leaves room for the two-second step.
    auto diff = fs::last_write_time(c / "OLD.DAT") - stamp;
    // DOS keeps times to two seconds.
    EXPECT_LT(std::chrono::abs(std::chrono::duration_cast<std::chrono::seconds>(diff)).count(), 3);
}

// A device has no date of its own: the file copied from one is dated when it
// is made, not with the zero date (the host would show 30 November 1979).
TEST_F(CommandTest, CopyFromADeviceDatesTheFileNow) {
    struct Case {
        // "made" is the name relative to C:, and "keys" is empty for the row that needs no console
        // input.
        const char *line, *keys, *made;
    };
    for (const Case &k : {Case{"copy nul C:\\EMPTY.DAT", "", "EMPTY.DAT"},
                          Case{"copy con C:\\TYPED.TXT", "x\x1a\r", "TYPED.TXT"}}) {
        SCOPED_TRACE(k.line);
        s->type(k.keys);
        vm::RunResult r = command(k.line);
        ASSERT_EQ(r.status, 0) << r.screen;
        // The age is measured against the host's clock. The cast to hours drops the fraction, so a
        // count below 1 means less than an hour either way.
        auto age = fs::file_time_type::clock::now() - fs::last_write_time(c / k.made);
        EXPECT_LT(std::chrono::abs(std::chrono::duration_cast<std::chrono::hours>(age)).count(), 1);
    }
}

TEST_F(CommandTest, CopyOntoItselfIsRefused) {
    write(a / "X.DAT", "x");
    // Four spellings of the same target: the same name, no destination at all (the current folder
    // is meant), another case with drive and root, and the current folder as ".\".
    for (const char *line : {"copy X.DAT X.DAT", "copy X.DAT", "copy x.dat A:\\X.DAT", "copy X.DAT .\\"}) {
        vm::RunResult r = command(line);
        EXPECT_NE(r.status, 0) << line;
        EXPECT_THAT(r.screen, HasSubstr("File cannot be copied onto itself")) << line;
        EXPECT_THAT(r.screen, HasSubstr("0 File(s) copied")) << line;
        // Opening the destination for writing before comparing the names would already have
        // emptied the source.
        EXPECT_EQ(read(a / "X.DAT"), "x");
    }
}

TEST_F(CommandTest, RedirectionToNulHidesMessagesButNotTheStatus) {
    write(a / "X.DAT", "x");
    vm::RunResult ok = command("copy X.DAT C:\\ > nul");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(read(c / "X.DAT"), "x");
    EXPECT_THAT(ok.screen, Not(HasSubstr("File(s) copied")));
    // The error text follows the redirection too, so the exit status is the one sign of failure
    // left to the caller.
    vm::RunResult missing = command("copy NONE.DAT C:\\ > nul");
    EXPECT_NE(missing.status, 0);
    EXPECT_THAT(missing.screen, Not(HasSubstr("File not found")));
}

TEST_F(CommandTest, RedirectionToAFileTakesTheMessages) {
    write(a / "X.DAT", "x");
    EXPECT_EQ(command("copy X.DAT C:\\ > C:\\LOG.TXT").status, 0);
    // The whole file is compared: the count is padded to nine columns and the line ends in CR LF.
    EXPECT_EQ(read(c / "LOG.TXT"), "        1 File(s) copied\r\n");
    // With no blank before ">>" the text is exactly "more", and ">>" adds to the log where the
    // single ">" further down starts it afresh.
    EXPECT_EQ(command("echo more>>C:\\LOG.TXT").status, 0);
    EXPECT_EQ(read(c / "LOG.TXT"), "        1 File(s) copied\r\nmore\r\n");
    // Quirk: the blank before the redirection stays in ECHO's text, as in DOS.
    EXPECT_EQ(command("echo fresh > C:\\LOG.TXT").status, 0);
    EXPECT_EQ(read(c / "LOG.TXT"), "fresh \r\n");
}

TEST_F(CommandTest, DiskFullFailsAndLeavesNoPartialFile) {
    fs::path d = root / "d";
    fs::create_directories(d);
    // D: is added with limits of 1048576 and 2048. The 20000 bytes of BIG.DAT exceed the second,
    // while the single byte of SMALL.DAT stays well below it.
    s->add_hard_disk('D', vm::HardDisk{d, 1024 * 1024, 2048});
    write(a / "SMALL.DAT", "s");
    write(a / "BIG.DAT", std::string(20000, 'b'));
    vm::RunResult r = command("copy BIG.DAT D:\\");
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.screen, HasSubstr("Insufficient disk space"));
    // A copy cut short must be removed again, or a later run could take it for the whole file.
    EXPECT_FALSE(fs::exists(d / "BIG.DAT"));
    // What fits is still copied.
    EXPECT_EQ(command("copy SMALL.DAT D:\\").status, 0);
    EXPECT_EQ(read(d / "SMALL.DAT"), "s");
}

// The read fault raises INT 24h; DOS's own handler asks, and Fail makes the
// read fail, so the copy fails with a non-zero status.
TEST_F(CommandTest, ReadFaultAnsweredFailFailsTheCopy) {
    write(a / "X.DAT", "x");
    // The fault is set up and its answer typed before the run, because command() returns only when
    // the run has ended or has stopped for want of input.
    s->inject_fault('A', false, 0x0B);
    s->type("F");
    vm::RunResult r = command("copy X.DAT C:\\");
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.screen, HasSubstr("Read fault reading drive A"));
    // Two messages are expected: the handler's question about the drive, then COPY's own report
    // once the read has failed.
    EXPECT_THAT(r.screen, HasSubstr("Read error"));
    EXPECT_FALSE(fs::exists(c / "X.DAT"));
}

TEST_F(CommandTest, ReadFaultAnsweredRetrySucceeds) {
    write(a / "X.DAT", "x");
    // The fault is gone by the second attempt, so a single R is enough to finish the copy.
    s->inject_fault('A', false, 0x0B);
    s->type("R");
    vm::RunResult r = command("copy X.DAT C:\\");
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(read(c / "X.DAT"), "x");
}

// Fault fixed: the destination's folder removed on the host while COPY runs
// (here while DOS's handler asks about a read fault) took the copy with it;
// the close reports it and COPY fails rather than counting the file.
TEST_F(CommandTest, CopyIntoAFolderRemovedOnTheHostFails) {
    fs::create_directories(c / "GAME");
    write(a / "X.DAT", "x");
    s->inject_fault('A', false, 0x0B);
    // No key is typed ahead here, so the handler's question brings the session to input_wanted.
    // That is the moment when COPY is under way and the folder can be taken from beneath it.
    struct Remover : vm::FrontEnd {
        fs::path folder;
        bool input_wanted(vm::Session &session) override {
            // An empty path marks the job as done: a further request for input gets false and the
            // run can stop instead of being answered again.
            if (folder.empty()) return false;
            fs::remove_all(folder);
            folder.clear();
            // Retry lets the read succeed, which leaves the missing destination as the sole cause
            // of failure.
            session.type("R");
            return true;
        }
    } remover;
    remover.folder = c / "GAME";
    // The front end has to be passed to run() directly, since command() takes none. It is a local
    // object that outlives the call.
    vm::RunResult r = s->run("COMMAND.COM", {"/c", "copy X.DAT C:\\GAME"}, &remover);
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_NE(r.status, 0) << r.screen;
    EXPECT_THAT(r.screen, HasSubstr("Write fault error writing drive C"));
    EXPECT_THAT(r.screen, Not(HasSubstr("1 File(s) copied")));
}

// ---- the other commands --------------------------------------------------------

TEST_F(CommandTest, DirectoriesAndFiles) {
    // The steps build on each other: NEW refuses to go while SUB is in it, and goes once SUB has
    // been removed. Both spellings of each command are used on the way.
    EXPECT_EQ(command("md C:\\NEW").status, 0);
    EXPECT_TRUE(fs::is_directory(c / "NEW"));
    EXPECT_NE(command("md C:\\NEW").status, 0) << "it exists";
    EXPECT_EQ(command("mkdir C:\\NEW\\SUB").status, 0);
    EXPECT_NE(command("rd C:\\NEW").status, 0) << "not empty";
    EXPECT_EQ(command("rd C:\\NEW\\SUB").status, 0);
    EXPECT_EQ(command("rmdir C:\\NEW").status, 0);
    EXPECT_FALSE(fs::exists(c / "NEW"));

    write(c / "K1.TMP", "1");
    write(c / "K2.TMP", "2");
    write(c / "KEEP.DAT", "k");
    EXPECT_EQ(command("del C:\\K?.TMP").status, 0);
    EXPECT_FALSE(fs::exists(c / "K1.TMP"));
    EXPECT_FALSE(fs::exists(c / "K2.TMP"));
    EXPECT_TRUE(fs::exists(c / "KEEP.DAT"));
    // Both .TMP files went with the pattern K?.TMP, so this one matches nothing, which counts as a
    // failure and not as an empty success.
    vm::RunResult none = command("erase C:\\*.TMP");
    EXPECT_NE(none.status, 0);
    EXPECT_THAT(none.screen, HasSubstr("File not found"));
}

TEST_F(CommandTest, DelOfEveryFileAsksFirst) {
    write(c / "A.DAT", "a");
    // The question reads a line, so the answer needs its Enter. Declining leaves the file alone
    // and still exits with 0.
    s->type("n\r");
    EXPECT_EQ(command("del C:\\*.*").status, 0);
    EXPECT_TRUE(fs::exists(c / "A.DAT"));
    s->type("y\r");
    vm::RunResult r = command("del C:\\*.*");
    EXPECT_THAT(r.screen, HasSubstr("Are you sure (Y/N)?"));
    EXPECT_FALSE(fs::exists(c / "A.DAT"));
}

TEST_F(CommandTest, TypeStopsAtTheEndMark) {
    write(a / "T.TXT", "one\r\ntwo\x1a" "three");
    vm::RunResult r = command("type T.TXT");
    EXPECT_EQ(r.status, 0);
    // The screen text separates rows with a bare \n, although the file on disk has CR LF.
    EXPECT_THAT(r.screen, HasSubstr("one\ntwo"));
    EXPECT_THAT(r.screen, Not(HasSubstr("three")));
    EXPECT_NE(command("type NONE.TXT").status, 0);
}

TEST_F(CommandTest, DirListsFilesAndFolders) {
    write(a / "FILE.TXT", "12345");
    fs::create_directories(a / "SUB");
    vm::RunResult r = command("dir");
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.screen, HasSubstr(" Directory of  A:\\"));
    // Name and extension stand in separate padded columns without a dot, and the 5 is the length
    // of "12345".
    EXPECT_THAT(r.screen, ::testing::ContainsRegex("FILE +TXT +5 "));
    EXPECT_THAT(r.screen, ::testing::ContainsRegex("SUB +<DIR>"));
    EXPECT_THAT(r.screen, HasSubstr("File(s)"));
    EXPECT_NE(command("dir *.ZZZ").status, 0);
}

// The commands a person reaches for first, each line run with /C.
struct LineCase {
    const char *name;
    const char *line;
    int status;   // 0, or 1 for "non-zero"
    std::vector<const char *> shown;
    // Substrings that must be absent, for instance a "Directory of" heading when the folder does
    // not exist.
    std::vector<const char *> not_shown;
    std::map<std::string, std::optional<std::string>> expect;   // A: files after; nullopt: must not exist
};

// Keeps a failing row readable in the same way as the printer for the COPY table.
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

// All rows start from ONE.TXT, TWO.TXT, SUB\IN.DAT and the fixture's COMMAND.COM. DIR's count
// includes folders: the root gives 4 (three files and SUB), "dir sub" gives 3 (".", ".." and
// IN.DAT), and a pattern such as sub\*.dat gives 1 because the dot entries do not match it. A REN
// that fails must leave both files with their old contents, which is why those rows list expected
// files.
const LineCase line_cases[] = {
    {"SET lists the environment", "set", 0, {"COMSPEC=C:\\COMMAND.COM", "PATH=A:\\"}, {}, {}},
    {"SET without a name is a syntax error", "set =x", 1, {"Syntax error"}, {}, {}},
    {"PATH shows it", "path", 0, {"PATH=A:\\"}, {}, {}},
    {"VOL: no label", "vol", 0, {" Volume in drive A has no label"}, {}, {}},
    {"VOL of another drive", "vol c:", 0, {" Volume in drive C has no label"}, {}, {}},
    {"VOL of no drive", "vol q:", 1, {"Invalid drive"}, {}, {}},
    {"DATE with a date is refused", "date 12-24-89", 1, {"Unable to set the date"}, {}, {}},
    {"TIME with a time is refused", "time 10:20", 1, {"Unable to set the time"}, {}, {}},
    {"REN renames", "ren one.txt UNO.TXT", 0, {}, {"Duplicate"}, {{"ONE.TXT", std::nullopt}, {"UNO.TXT", "1"}}},
    {"REN by a template", "ren *.txt *.bak", 0, {}, {},
     {{"ONE.BAK", "1"}, {"TWO.BAK", "22"}, {"ONE.TXT", std::nullopt}}},
    {"REN onto an existing name fails", "ren one.txt two.txt", 1, {"Duplicate file name or File not found"}, {},
     {{"ONE.TXT", "1"}, {"TWO.TXT", "22"}}},
    {"REN of nothing fails", "ren none.txt x.txt", 1, {"Duplicate file name or File not found"}, {}, {}},
    {"REN into another folder is refused", "ren one.txt sub\\one.txt", 1, {"Invalid parameter"}, {},
     {{"ONE.TXT", "1"}}},
    {"REN with one name", "ren one.txt", 1, {"Invalid number of parameters"}, {}, {}},
    {"DIR /W: five names a line", "dir /w", 0,
     {"COMMAND  COM    ONE      TXT    SUB             TWO      TXT"}, {"<DIR>"}, {}},
    {"DIR of a subfolder shows . and ..", "dir sub", 0, {" Directory of  A:\\SUB", "3 File(s)"}, {}, {}},
    // DIR invents no folder and no drive.
    {"DIR of a missing folder's files", "dir a:\\nope\\*.*", 1, {"Path not found"}, {"Directory of", "File(s)"}, {}},
    {"DIR of a missing name", "dir a:\\nope", 1, {"File not found"}, {"File(s)"}, {}},
    {"DIR of a missing drive", "dir q:", 1, {"Invalid drive"}, {"Volume", "File not found"}, {}},
    {"DIR of a folder on a missing drive", "dir q:\\foo", 1, {"Invalid drive"}, {"Volume"}, {}},
    {"DIR of the root has no . or ..", "dir", 0, {"4 File(s)"}, {"..  "}, {}},
    {"DIR of a pattern in a subfolder has no . or ..", "dir sub\\*.dat", 0, {"1 File(s)"}, {}, {}},
};

class LineCases : public CommandTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineCases, StatusAndScreen) {
    const LineCase &lc = GetParam();
    write(a / "ONE.TXT", "1");
    write(a / "TWO.TXT", "22");
    // The file in SUB makes the folder as well and gives the subfolder rows something to list.
    write(a / "SUB" / "IN.DAT", "in");
    vm::RunResult r = command(lc.line);
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    if (lc.status == 0) {
        EXPECT_EQ(r.status, 0) << r.screen;
    } else {
        EXPECT_NE(r.status, 0) << r.screen;
    }
    for (const char *m : lc.shown) EXPECT_THAT(r.screen, HasSubstr(m));
    for (const char *m : lc.not_shown) EXPECT_THAT(r.screen, Not(HasSubstr(m)));
    // Unlike the COPY table, the names here are relative to A:, the current drive.
    for (const auto &[name, content] : lc.expect) {
        if (content) {
            EXPECT_EQ(read(a / name), content) << name;
        } else {
            EXPECT_FALSE(fs::exists(a / name)) << name;
        }
    }
}

// The same mapping as for the COPY table: "PATH shows it" becomes PATH_shows_it, and the results
// must stay distinct.
std::string line_case_name(const ::testing::TestParamInfo<LineCase> &info) {
    std::string n;
    for (const char *p = info.param.name; *p; ++p) n += std::isalnum(uint8_t(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Table, LineCases, ::testing::ValuesIn(line_cases), line_case_name);

// DIR's subfolder listing: "." and ".." first, as folders.
TEST_F(CommandTest, DirOfASubfolderListsDotAndDotDotFirst) {
    write(a / "SUB" / "IN.DAT", "in");
    vm::RunResult r = command("dir sub");
    // The pattern ties the three rows together: each [^\n]* stays inside its row, so nothing may
    // stand between ".", ".." and IN.DAT.
    EXPECT_THAT(r.screen, ::testing::ContainsRegex("\n\\. +<DIR> [^\n]*\n\\.\\. +<DIR> [^\n]*\nIN +DAT +2 "));
}

// SET, PATH and PROMPT change the interpreter's environment for what it runs
// next; a value larger than the environment's block moves it to a larger one.
int print_env(int, char **) {
    for (const char *name : {"GAME", "PATH", "BIG"}) {
        const char *v = crt::getenv(name);
        crt::printf("%s=[%s]\n", name, v ? v : "(none)");
    }
    return 0;
}

TEST_F(CommandTest, SetPathAndPromptChangeTheEnvironment) {
    // The function is registered under a name, and the empty host file of that name below gives
    // the search along PATH something to find. It lies in C:\BIN and not on A:, so "printenv"
    // works only after the PATH line.
    vm::dosvm::add_program("PRINTENV.EXE", print_env, "prints variables");
    fs::create_directories(c / "BIN");
    write(c / "BIN" / "PRINTENV.EXE", "");
    // Long enough to outgrow the environment's block; the check for "Out of environment space"
    // below depends on this.
    const std::string big(100, 'b');
    // The whole dialogue is typed ahead, one \r for each line. "$n$g" makes the prompt "A>", so
    // "A>set game=" on the screen proves the change. "set game=" removes the variable for the
    // second printenv, "path ;" empties PATH, which the bare "path" then reports, and a bare
    // "prompt" restores "A:\>" in time for the exit line.
    s->type("set game=C:\\Game\r"
            "path c:\\bin;a:\\\r"
            "set big=" + big + "\r"
            "printenv\r"
            "prompt $n$g\r"
            "set game=\r"
            "printenv\r"
            "path ;\r"
            "path\r"
            "prompt\r"
            "exit\r");
    vm::RunResult r = s->run("COMMAND.COM", {});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_EQ(r.status, 0);
    // The name is upper-cased but the value keeps its case, whereas PATH has its value upper-cased
    // too.
    EXPECT_THAT(r.screen, HasSubstr("GAME=[C:\\Game]"));
    EXPECT_THAT(r.screen, HasSubstr("PATH=[C:\\BIN;A:\\]")) << "upper-cased, found along it";
    EXPECT_THAT(r.screen, Not(HasSubstr("Out of environment space")));
    EXPECT_THAT(r.screen, HasSubstr("A>set game="));
    EXPECT_THAT(r.screen, HasSubstr("GAME=[(none)]"));
    EXPECT_THAT(r.screen, HasSubstr("No Path"));
    EXPECT_THAT(r.screen, HasSubstr("A:\\>exit")) << "PROMPT alone gives the default back";
}

// DATE and TIME show the machine's clock; an empty answer keeps it.
TEST_F(CommandTest, DateAndTimeShowTheClock) {
    s->type("\r");
    vm::RunResult r = command("date");
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.screen, HasSubstr("Current date is Tue  1-01-1980"));
    EXPECT_THAT(r.screen, HasSubstr("Enter new date (mm-dd-yy):"));
    // 25:00 is refused and the question comes again; the second, empty answer ends it with the
    // clock unchanged and status 0.
    s->type("25:00\r\r");
    r = command("time");
    EXPECT_EQ(r.status, 0);
    // Hours and minutes are fixed because the clock starts at midnight, while seconds and
    // hundredths stay open as it is already running.
    EXPECT_THAT(r.screen, ::testing::ContainsRegex("Current time is  0:00:[0-9][0-9]\\.[0-9][0-9]"));
    EXPECT_THAT(r.screen, HasSubstr("Invalid time"));
}

// DIR /P stops after each screenful until a key is pressed.
TEST_F(CommandTest, DirPausesAfterEachScreenful) {
    // Counting from 10 gives F10 to F39. With COMMAND.COM that is 31 entries, more than one screen
    // of 25 rows but less than two, so one key is enough.
    for (int i = 0; i < 30; ++i) write(a / ("F" + std::to_string(10 + i) + ".DAT"), "x");
    s->type(" ");
    vm::RunResult r = command("dir /p");
    EXPECT_EQ(r.status, 0) << r.reason;
    EXPECT_THAT(r.screen, HasSubstr("Strike a key when ready . . ."));
    // Nothing is typed this time, so the run has to end at the pause and not with an exit.
    s->type("");
    r = command("dir /p");
    EXPECT_EQ(r.end, vm::RunEnd::waiting_for_input) << "waits for the key";
}

TEST_F(CommandTest, ChangeDirectoryAndDrive) {
    fs::create_directories(c / "GAME" / "G");
    write(c / "GAME" / "G" / "X.DAT", "x");
    // This sets the directory of C: and leaves A: as the current drive, and the session keeps it
    // for the commands that follow.
    EXPECT_EQ(command("cd C:\\GAME").status, 0);
    vm::RunResult r = command("cd C:");
    EXPECT_THAT(r.screen, HasSubstr("C:\\GAME"));
    // The current directory of C: now serves relative paths there.
    EXPECT_EQ(command("copy C:G\\X.DAT A:\\").status, 0);
    EXPECT_EQ(read(a / "X.DAT"), "x");
    EXPECT_NE(command("cd C:\\NOWHERE").status, 0);
    EXPECT_EQ(command("C:").status, 0);
    for (const char *line : {"Q:", "cd Q:"}) {
        vm::RunResult bad = command(line);
        EXPECT_NE(bad.status, 0) << line;
        EXPECT_THAT(bad.screen, HasSubstr("Invalid drive")) << line;
    }
}

TEST_F(CommandTest, EchoVerAndUnknownCommands) {
    EXPECT_THAT(command("echo hello there").screen, HasSubstr("hello there"));
    // Without text ECHO reports its state and does not print an empty line.
    EXPECT_THAT(command("echo").screen, HasSubstr("ECHO is on"));
    EXPECT_THAT(command("ver").screen, HasSubstr("MS-DOS Version 3.30"));
    vm::RunResult bad = command("frobnicate now");
    EXPECT_NE(bad.status, 0);
    EXPECT_THAT(bad.screen, HasSubstr("Bad command or file name"));
}

// An exec tail holds at most 126 bytes, so the long line reaches the
// interpreter's entry directly, from a program that calls it.
int long_line(int, char **) {
    std::string line = "echo " + std::string(251, 'x');   // 256 bytes
    char prog[] = "COMMAND.COM", slash_c[] = "/c";
    // The entry takes writable strings and a null-terminated list, hence the local arrays; they
    // live until command_main returns.
    char *argv[] = {prog, slash_c, line.data(), nullptr};
    return vm::dosvm::command_main(3, argv);
}
// The other side of the limit: 5 bytes of "echo " and 250 of text make 255, the longest line
// accepted.
int just_fits(int, char **) {
    std::string line = "echo " + std::string(250, 'x');   // 255 bytes
    char prog[] = "COMMAND.COM", slash_c[] = "/c";
    char *argv[] = {prog, slash_c, line.data(), nullptr};
    return vm::dosvm::command_main(3, argv);
}

TEST_F(CommandTest, LinesOver255BytesAreRefused) {
    vm::dosvm::add_program("LONGLINE.EXE", long_line, "COMMAND's entry with a 256-byte line");
    vm::dosvm::add_program("FITS.EXE", just_fits, "COMMAND's entry with a 255-byte line");
    vm::RunResult r = s->run("LONGLINE.EXE", {});
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.screen, HasSubstr("Line too long"));
    // The line must be refused as a whole, not shortened and run, so none of its text may appear.
    EXPECT_THAT(r.screen, Not(HasSubstr("xxxxx")));
    vm::RunResult ok = s->run("FITS.EXE", {});
    EXPECT_EQ(ok.status, 0);
    EXPECT_THAT(ok.screen, HasSubstr("xxxxx"));
}

// A registered program is a plain function without access to the fixture, so it counts its calls
// in a global, which the test sets back to zero first.
int g_program_calls = 0;
int seven(int, char **) {
    ++g_program_calls;
    return 7;
}

TEST_F(CommandTest, ProgramsRunByNameWithTheirStatus) {
    vm::dosvm::add_program("SEVEN.EXE", seven, "returns 7");
    write(a / "SEVEN.EXE", "");
    g_program_calls = 0;
    vm::RunResult r = command("seven");
    // The program's own status comes back through the interpreter unchanged; 7 cannot be confused
    // with a general failure code.
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(g_program_calls, 1);
    EXPECT_EQ(command("A:\\SEVEN.EXE arg").status, 7);
    // Along PATH (A:\ in the default environment) from another drive.
    EXPECT_EQ(command("C: > nul").status, 0);
    EXPECT_EQ(command("seven").status, 7);
}

// The interactive prompt reads lines through DOS until EXIT.
TEST_F(CommandTest, InteractivePrompt) {
    write(a / "FILE.TXT", "1");
    // No /c is given, so the interpreter prompts and takes both lines from the typed keys; without
    // "exit" it would stop waiting for more.
    s->type("dir\rexit\r");
    vm::RunResult r = s->run("COMMAND.COM", {});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.screen, HasSubstr("A:\\>dir"));
    EXPECT_THAT(r.screen, HasSubstr("FILE     TXT"));
    EXPECT_THAT(r.screen, HasSubstr("A:\\>exit"));
}

// Ctrl-C at the prompt drops the line and shows a new prompt; in a program
// the interpreter started, it ends that program and the prompt comes back.
int g_waited = 0;
// Ctrl-C arrives while getch waits and ends the program there, so neither the message nor the
// status 3 may show up. The counter proves that it had started.
int wait_key(int, char **) {
    ++g_waited;
    crt::getch();
    crt::printf("not reached\n");
    return 3;
}

TEST_F(CommandTest, CtrlCAtThePromptAndInAProgram) {
    vm::dosvm::add_program("WAITKEY.EXE", wait_key, "waits for a key");
    write(a / "WAITKEY.EXE", "");
    g_waited = 0;
    // type_keys is used for its <CTRL+C> notation. The first one drops the half-typed "ve", the
    // second reaches WAITKEY.EXE, and "exit" then needs a living prompt to be read.
    s->type_keys("ve<CTRL+C>ver\rwaitkey\r<CTRL+C>exit\r");
    vm::RunResult r = s->run("COMMAND.COM", {});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_EQ(r.termination, 0) << "the interpreter itself was not ended";
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.screen, HasSubstr("A:\\>ve^C"));
    EXPECT_THAT(r.screen, HasSubstr("A:\\>ver"));
    EXPECT_THAT(r.screen, HasSubstr("MS-DOS Version"));
    EXPECT_EQ(g_waited, 1);
    EXPECT_THAT(r.screen, Not(HasSubstr("not reached")));
    EXPECT_THAT(r.screen, HasSubstr("A:\\>exit"));
}

TEST_F(CommandTest, InteractivePromptWithoutExitWaitsForInput) {
    s->type("ver\r");
    vm::RunResult r = s->run("COMMAND.COM", {});
    // Running out of keys is reported as an end of its own, so a forgotten EXIT shows up in a test
    // instead of hanging it.
    EXPECT_EQ(r.end, vm::RunEnd::waiting_for_input);
    EXPECT_THAT(r.screen, HasSubstr("MS-DOS Version"));
}

}  // namespace
