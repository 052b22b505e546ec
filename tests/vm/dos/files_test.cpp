// Handles, directories and searches over a drive's host folder.
#include <sys/resource.h>

#include <csignal>

#include "tests/vm/dos/dos_fixture.h"
#include "vm/dos/interface.h"

namespace {

using namespace dostest;

// Each test works on both sides of drive C:. It puts files in the host folder c and reaches them
// through INT 21h calls, or makes them through DOS and looks at c. The base fixture is set up
// first, and only then is the folder of C: asked for.
struct FilesTest : DosTest {
    fs::path c;
    void SetUp() override {
        DosTest::SetUp();
        c = current_hard_disk_c();
    }
    // Creates the file with 3Ch and gives its handle. It checks with EXPECT because gtest's ASSERT
    // macros need a function returning void, so after a failure AX holds the error code and the
    // test goes on with that as the handle.
    uint16_t create(const std::string &path) {
        auto r = path_call(0x3C, path);
        EXPECT_FALSE(r.carry()) << path << " error " << r.ax;
        return r.ax;
    }
};

TEST_F(FilesTest, CreateWriteSeekReadClose) {
    uint16_t h = create("C:\\DATA.BIN");
    auto w = write_handle(h, "hello, world");
    ASSERT_FALSE(w.carry());
    EXPECT_EQ(w.ax, 12);
    // 42h takes a signed 32-bit offset in CX:DX and AL says where it counts from. From the start,
    // offset 7 is the "w" of the 12 bytes, so asking for 100 bytes gives only the 5 that are left.
    cpu::regs s{};
    s.ax = 0x4200;
    s.bx = h;
    s.dx = 7;
    s = call(s);
    EXPECT_EQ(s.ax, 7);
    EXPECT_EQ(read_handle(h, 100), "world");
    // The same register set came back from the last call, so the inputs are set again. CX:DX is
    // FFFF:FFFE, and 12 - 2 gives position 10.
    s.ax = 0x4202;
    s.bx = h;
    s.cx = 0xFFFF;
    s.dx = 0xFFFE;  // -2 from the end
    s = call(s);
    EXPECT_EQ(s.ax, 10);
    EXPECT_EQ(read_handle(h, 100), "ld");
    EXPECT_EQ(read_handle(h, 100), "") << "end of file: 0 bytes";
    close(h);
    EXPECT_EQ(read_file(c / "DATA.BIN"), "hello, world");
    cpu::regs bad{};
    bad.set_ah(0x3E);
    bad.bx = h;
    bad = call(bad);
    EXPECT_TRUE(bad.carry());
    EXPECT_EQ(bad.ax, 6) << "a closed handle is invalid";
}

TEST_F(FilesTest, OpenFindsHostNamesCaseInsensitively) {
    write_file(c / "Disk_a", "A");
    write_file(c / "sub" / "ReadMe.txt", "R");
    auto r = path_call(0x3D, "c:\\DISK_A");
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(read_handle(r.ax, 10), "A");
    // Without a drive the path is taken on the current one, and a forward slash separates folders
    // as well as a backslash.
    r = path_call(0x3D, "SUB/readme.TXT");
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(read_handle(r.ax, 10), "R");
}

TEST_F(FilesTest, NewFilesKeepTheCaseTheProgramGave) {
    close(create("C:\\lower.txt"));
    close(create("C:\\Mixed.Txt"));
    EXPECT_TRUE(fs::exists(c / "lower.txt"));
    EXPECT_TRUE(fs::exists(c / "Mixed.Txt"));
    // Created again under another case: the same file, overwritten.
    uint16_t h = create("C:\\LOWER.TXT");
    // One byte is enough to show the content is new, while the check on LOWER.TXT below shows that
    // no second file was made. That last check needs a host file system that tells upper from
    // lower case.
    write_handle(h, "x");
    close(h);
    EXPECT_EQ(read_file(c / "lower.txt"), "x");
    EXPECT_FALSE(fs::exists(c / "LOWER.TXT"));
}

// One refused call: the function in AH, what it gets in AL (the access mode for 3Dh), the path,
// and the error expected in AX.
struct ErrorCase {
    uint8_t ah;
    uint8_t al;
    const char *path;
    uint16_t error;
};

TEST_F(FilesTest, RefusedCallsGiveDosErrors) {
    write_file(c / "FILE.TXT", "f");
    fs::create_directories(c / "DIR");
    // A missing last name gives 2, a missing folder or drive on the way gives 3. The same kind of
    // bad name differs by call: a wildcard is 2 to open but 3 to create. The rows share FILE.TXT
    // and DIR, so a refused call must leave both as they were or later rows fail for another
    // reason.
    static const ErrorCase cases[] = {
        {0x3D, 0, "C:\\NONE.TXT", 2},        {0x3D, 0, "C:\\NODIR\\FILE.TXT", 3},
        {0x3D, 0, "Q:\\FILE.TXT", 3},        {0x3D, 0, "C:\\DIR", 5},
        {0x3D, 7, "C:\\FILE.TXT", 12},       {0x3D, 0, "C:\\*.TXT", 2},
        {0x3C, 0, "C:\\DIR", 5},             {0x3C, 0, "C:\\NODIR\\NEW.TXT", 3},
        {0x3C, 0, "C:\\A?.TXT", 3},          {0x3C, 0, "C:\\A B.TXT", 3},
        {0x5B, 0, "C:\\FILE.TXT", 80},       {0x41, 0, "C:\\NONE.TXT", 2},
        {0x41, 0, "C:\\DIR", 5},             {0x39, 0, "C:\\DIR", 5},
        {0x39, 0, "C:\\FILE.TXT", 5},        {0x39, 0, "C:\\NODIR\\SUB", 3},
        {0x3A, 0, "C:\\NODIR", 3},           {0x3A, 0, "C:\\FILE.TXT", 3},
        {0x3B, 0, "C:\\NODIR", 3},           {0x3B, 0, "C:\\FILE.TXT", 3},
        {0x3B, 0, "Q:\\", 3},                {0x43, 0, "C:\\NONE", 2},
        {0x39, 0, "Q:\\SUB", 3},             {0x4E, 0, "Q:\\*.*", 3},
        {0x4E, 0, "C:\\NONE.*", 18},         {0x4E, 0, "C:\\NODIR\\*.*", 3},
    };
    // 59h's class, action and locus of each error.
    const std::map<uint16_t, uint32_t> details = {
        {2, 0x080302}, {3, 0x080302}, {5, 0x030302}, {12, 0x070401}, {18, 0x080302}, {80, 0x0C0302},
    };
    for (const auto &k : cases) {
        auto r = path_call(k.ah, k.path, k.al);
        EXPECT_TRUE(r.carry()) << std::hex << int(k.ah) << " " << k.path;
        EXPECT_EQ(r.ax, k.error) << std::hex << int(k.ah) << " " << k.path;
        // 59h reports on the latest failed call, so it has to come straight after it, with no
        // other DOS call between.
        cpu::regs e{};
        e.set_ah(0x59);
        e = call(e);
        EXPECT_EQ(e.ax, k.error) << std::hex << int(k.ah) << " " << k.path;
        // BH, BL and CH are packed into one number to compare at once: 0x080302 is class 8, action
        // 3, locus 2. A row with an error that has no entry in details makes at() throw, so new
        // errors need an entry there too.
        EXPECT_EQ((uint32_t(e.bh()) << 16) | (uint32_t(e.bl()) << 8) | e.ch(), details.at(k.error))
            << std::hex << int(k.ah) << " " << k.path;
    }
}

// A name padded with blanks, as DOS pads its fields, is the name; a blank
// inside it is refused (above).
TEST_F(FilesTest, NamesPaddedWithBlanksAreTheNames) {
    // The extension has two letters, so one blank fills its field of three. The name's field of
    // eight is padded the same way, in full or in part.
    write_file(c / "PAD.TX", "padded");
    for (const char *given : {"C:\\PAD.TX ", "C:\\PAD    .TX", "C:\\PAD   .TX  "}) {
        auto o = path_call(0x3D, given, 0);
        ASSERT_FALSE(o.carry()) << given;
        EXPECT_EQ(read_handle(o.ax, 10), "padded") << given;
        close(o.ax);
    }
}

// DOS 3.3's limits: a folder's path from the root is at most 63 bytes, a
// path as given at most 127. Seven 8-letter folders make exactly 63 bytes.
TEST_F(FilesTest, PathsLongerThanDosAllowsAreRefused) {
    const std::string deepest = "\\LEVEL001\\LEVEL002\\LEVEL003\\LEVEL004\\LEVEL005\\LEVEL006\\LEVEL007";
    ASSERT_EQ(deepest.size(), 63u);
    // The host does have the eighth level and a file in it. Error 3 for them can then come only
    // from the length, not from a missing folder.
    fs::create_directories(c / "LEVEL001/LEVEL002/LEVEL003/LEVEL004/LEVEL005/LEVEL006/LEVEL007/LEVEL008");
    write_file(c / "LEVEL001/LEVEL002/LEVEL003/LEVEL004/LEVEL005/LEVEL006/LEVEL007/LEVEL008/DEEP.TXT", "d");
    write_file(c / "LEVEL001/LEVEL002/LEVEL003/LEVEL004/LEVEL005/LEVEL006/LEVEL007/FILE.TXT", "f");
    write_file(c / "FILE.TXT", "r");
    // 127 and 128 bytes that both resolve to the root's FILE.TXT.
    std::string dots;
    // Each ".\" adds two bytes and stays in the same folder: 3 + 58 * 2 + 8 = 127 bytes. The extra
    // dot after the drive in the second path makes it 128.
    for (int i = 0; i < 58; ++i) dots += ".\\";
    const std::string longest = "C:\\" + dots + "FILE.TXT";
    const std::string too_long = "C:.\\" + dots + "FILE.TXT";
    ASSERT_EQ(longest.size(), 127u);
    ASSERT_EQ(too_long.size(), 128u);
    struct Case {
        uint8_t ah;
        std::string path;
        uint16_t error;   // 0: succeeds
    };
    // The first 54 bytes of deepest are six folders of 9 bytes each. Adding "\NEWDIR1.X" (10
    // bytes) gives 64 and is refused, adding "\NEWDIR12" (9 bytes) gives 63 and is made.
    const Case cases[] = {
        {0x3D, "C:" + deepest + "\\FILE.TXT", 0},               // a file in a 63-byte folder
        {0x3B, "C:" + deepest, 0},                                // that folder is a current directory
        {0x3B, "C:" + deepest + "\\LEVEL008", 3},                // one more level: too long
        {0x3D, "C:" + deepest + "\\LEVEL008\\DEEP.TXT", 3},      // a file in it
        {0x3C, "C:" + deepest + "\\LEVEL008\\NEW.TXT", 3},
        {0x4E, "C:" + deepest + "\\LEVEL008\\*.*", 3},
        {0x39, "C:" + deepest + "\\NEWDIR", 3},                  // a folder past 63 bytes is not made
        {0x39, "C:" + deepest.substr(0, 54) + "\\NEWDIR1.X", 3},  // 64 bytes
        {0x39, "C:" + deepest.substr(0, 54) + "\\NEWDIR12", 0},   // 63 bytes
        {0x3D, longest, 0},
        {0x3D, too_long, 3},
    };
    for (const auto &k : cases) {
        // The last argument goes to CX, where 10h lets a search find folders as well as files.
        auto r = path_call(k.ah, k.path, 0, 0x10);
        EXPECT_EQ(r.carry(), k.error != 0) << std::hex << int(k.ah) << " " << k.path;
        if (k.error != 0) {
            EXPECT_EQ(r.ax, k.error) << std::hex << int(k.ah) << " " << k.path;
        }
    }
    // The host itself would take these names, so their absence shows that the refusal came before
    // anything was made there.
    EXPECT_FALSE(fs::exists(c / "LEVEL001/LEVEL002/LEVEL003/LEVEL004/LEVEL005/LEVEL006/LEVEL007/NEWDIR"));
    EXPECT_FALSE(fs::exists(c / "LEVEL001/LEVEL002/LEVEL003/LEVEL004/LEVEL005/LEVEL006/NEWDIR1.X"));
    EXPECT_TRUE(fs::exists(c / "LEVEL001/LEVEL002/LEVEL003/LEVEL004/LEVEL005/LEVEL006/NEWDIR12"));
}

// What the host refuses is a DOS error: a write beyond what the host lets
// the file grow to, and the close of a file whose folder the host removed
// (the data went with it).
TEST_F(FilesTest, WritesAndClosesTheHostRefusesAreWriteFaults) {
    uint16_t h = create("C:\\LIMITED.BIN");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the host's write fail with an error that can be turned into a DOS one.
    auto *old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without privileges. It holds for
    // the whole process, hence the restore right after the one write, before any check can report.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto w = write_handle(h, std::string(8192, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(w.carry());
    EXPECT_EQ(w.ax, 29) << "write fault";
    close(h);

    fs::create_directories(c / "GONE");
    h = create("C:\\GONE\\DATA.BIN");
    // The write succeeds while the folder is still there. The loss shows only at the close, which
    // is therefore the call that must report it.
    EXPECT_FALSE(write_handle(h, "data").carry());
    fs::remove_all(c / "GONE");
    cpu::regs r{};
    r.set_ah(0x3E);
    r.bx = h;
    r = call(r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 29) << "write fault";
    r = cpu::regs{};
    r.set_ah(0x3E);
    r.bx = h;
    EXPECT_EQ(call(r).ax, 6) << "the handle was closed all the same";
}

// The clock: virtual time since power-on, from 1 January 1980, the same in
// 2Ah/2Ch and in the CLOCK$ device's record; setting it is refused.
TEST_F(FilesTest, ClockFollowsVirtualTime) {
    constexpr uint64_t second = 1'000'000'000;
    // The time is in nanoseconds: one day, 1 hour, 2 minutes and 3 seconds, plus 40 ms, which are
    // the 4 hundredths read below.
    m.advance((86'400 + 3'600 + 2 * 60 + 3) * second + 40'000'000);
    auto d = call(0x2A);
    EXPECT_EQ(d.cx, 1980);
    EXPECT_EQ(d.dx, 0x0102) << "2 January";
    EXPECT_EQ(d.al(), 3) << "a Wednesday";
    auto t = call(0x2C);
    EXPECT_EQ(t.cx, 0x0102) << "01:02";
    EXPECT_EQ(t.dx, 0x0304) << "03.04";
    auto o = path_call(0x3D, "CLOCK$");
    ASSERT_FALSE(o.carry());
    // The record is the day count as a word (1), then minutes, hours, hundredths and seconds. The
    // length is given because the zero byte in it would otherwise end the string early.
    EXPECT_EQ(read_handle(o.ax, 6), std::string("\x01\x00\x02\x01\x04\x03", 6));
    close(o.ax);
    EXPECT_EQ(call(0x2B).al(), 0xFF) << "the date cannot be set";
    EXPECT_EQ(call(0x2D).al(), 0xFF) << "nor the time";
    struct Case {
        uint16_t days;
        vm::dosvm::Date date;
    };
    // Day 0 is Tuesday 1 January 1980, with Sunday as 0. Day 59 is 31 + 28 days on, the leap day,
    // and 59 leaves 3 when divided by 7, so the weekday is 2 + 3 = 5. Day 7305 is 20 * 365 plus
    // five leap days, and 2000 is itself a leap year.
    const Case cases[] = {
        {0, {1980, 1, 1, 2}},    {59, {1980, 2, 29, 5}},  {60, {1980, 3, 1, 6}},
        {366, {1981, 1, 1, 4}},  {7305, {2000, 1, 1, 6}}, {7364, {2000, 2, 29, 2}},
    };
    for (const auto &k : cases) {
        auto got = vm::dosvm::date_of_days(k.days);
        EXPECT_EQ(got.year, k.date.year) << k.days;
        EXPECT_EQ(got.month, k.date.month) << k.days;
        EXPECT_EQ(got.day, k.date.day) << k.days;
        EXPECT_EQ(got.weekday, k.date.weekday) << k.days;
    }
}

// A DOS file's size has 32 bits: host files of 4 GB or more are hidden from
// DOS (sparse files here), never listed with a wrapped size nor written over.
TEST_F(FilesTest, HostFilesOf4GigabytesOrMoreAreHidden) {
    struct Case {
        const char *name;
        uint64_t size;
        bool visible;
    };
    // The first is the largest size 32 bits can hold. Cut to 32 bits, the second would look empty
    // and the third would pass for an ordinary file of 0x40000003 bytes.
    const Case cases[] = {
        {"JUST.BIN", 0xFFFF'FFFFull, true},
        {"FOUR.BIN", 0x1'0000'0000ull, false},
        {"FIVE.BIN", 0x1'4000'0003ull, false},
    };
    for (const auto &k : cases) {
        fs::path p = c / k.name;
        write_file(p, "");
        fs::resize_file(p, k.size);
        std::string path = std::string("C:\\") + k.name;
        auto found = path_call(0x4E, path);
        EXPECT_EQ(found.carry(), !k.visible) << k.name;
        if (k.visible) {
            uint32_t size = 0;
            // No transfer area was set, so the search result is in the default one at PSP:80h,
            // with the file's size as a double word at offset 1Ah.
            cpu::read_far(dos->shell_psp(), 0x80 + 0x1A, &size, 4);
            EXPECT_EQ(size, k.size) << k.name;
        }
        auto opened = path_call(0x3D, path);
        EXPECT_EQ(opened.carry(), !k.visible) << k.name;
        if (opened.carry()) {
            EXPECT_EQ(opened.ax, 2) << k.name;
        } else {
            close(opened.ax);
        }
        EXPECT_EQ(path_call(0x43, path).carry(), !k.visible) << k.name;
        if (!k.visible) {
            auto made = path_call(0x3C, path);
            EXPECT_TRUE(made.carry()) << k.name;
            EXPECT_EQ(made.ax, 5) << k.name << ": not written over";
            EXPECT_EQ(fs::file_size(p), k.size) << k.name;
        }
        // Each file goes before the next is made, so the search after the loop finds something
        // only if a refused create left a file behind.
        fs::remove(p);
    }
    auto all = path_call(0x4E, "C:\\*.*");
    EXPECT_TRUE(all.carry()) << "nothing else was left";
}

TEST_F(FilesTest, DirectoriesMakeChangeGetRemove) {
    EXPECT_FALSE(path_call(0x39, "C:\\GAME").carry());
    EXPECT_FALSE(path_call(0x39, "C:\\GAME\\b").carry());
    EXPECT_TRUE(fs::is_directory(c / "GAME" / "b"));
    EXPECT_FALSE(path_call(0x3B, "\\game\\B").carry());
    // 47h with DL 0 asks for the current drive. The answer has neither drive nor leading
    // backslash, and it is in capitals although the host folder is "b".
    cpu::regs g{};
    g.set_ah(0x47);
    g.ds = scratch;
    g.si = 0x100;
    g = call(g);
    ASSERT_FALSE(g.carry());
    char buf[64] = {};
    // One byte less than the buffer is read, so the last stays zero and the string always ends.
    cpu::read_far(scratch, 0x100, buf, sizeof buf - 1);
    EXPECT_STREQ(buf, "GAME\\B");
    // A relative path starts at the current directory; ".." goes up.
    close(create("FILE.TXT"));
    EXPECT_TRUE(fs::exists(c / "GAME" / "b" / "FILE.TXT"));
    auto busy = path_call(0x3A, "C:\\GAME\\B");
    EXPECT_TRUE(busy.carry());
    EXPECT_EQ(busy.ax, 16) << "the current directory cannot be removed";
    EXPECT_FALSE(path_call(0x3B, "..").carry());
    // The current directory is now C:\GAME, so B is no longer in use and the names from here on
    // are relative to GAME. What stops the removal this time is the file inside.
    auto full = path_call(0x3A, "B");
    EXPECT_EQ(full.ax, 5) << "a directory with files cannot be removed";
    EXPECT_FALSE(path_call(0x41, "B\\FILE.TXT").carry());
    EXPECT_FALSE(path_call(0x3A, "B").carry());
    EXPECT_FALSE(fs::exists(c / "GAME" / "b"));
}

TEST_F(FilesTest, AttributesTellFilesFromDirectories) {
    write_file(c / "FILE.TXT", "f");
    fs::create_directories(c / "DIR");
    auto f = path_call(0x43, "C:\\FILE.TXT");
    ASSERT_FALSE(f.carry());
    EXPECT_EQ(f.cx, 0x20);
    auto d = path_call(0x43, "C:\\DIR");
    ASSERT_FALSE(d.carry());
    EXPECT_EQ(d.cx, 0x10);
    // Read-only is kept on the host; writes then refused.
    ASSERT_FALSE(path_call(0x43, "C:\\FILE.TXT", 1, 0x01).carry());
    // Only bit 01h was set, yet 20h is still reported for a file: 20h + 01h = 21h.
    EXPECT_EQ(path_call(0x43, "C:\\FILE.TXT").cx, 0x21);
    // Root may write to a file whatever its permission bits say, so the open for writing is tested
    // only for other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(path_call(0x3D, "C:\\FILE.TXT", 2).ax, 5);
    }
    // This holds for root as well, and a Unix host would let a read-only file be deleted from a
    // writable folder. The refusal has to come from the DOS side.
    EXPECT_EQ(path_call(0x41, "C:\\FILE.TXT").ax, 5);
    ASSERT_FALSE(path_call(0x43, "C:\\FILE.TXT", 1, 0x20).carry());
    EXPECT_FALSE(path_call(0x41, "C:\\FILE.TXT").carry());
}

TEST_F(FilesTest, FindFirstNextWalksMatchesInNameOrder) {
    // The name with two dots does not fit DOS's 8.3 form, so it must not be listed although it
    // ends in .txt. All the files hold 5 bytes, the size checked for each match.
    for (const char *n : {"b.txt", "A.TXT", "c.dat", "longname.text.txt", "x.TXT"}) write_file(c / n, "12345");
    fs::create_directories(c / "D.TXT");
    // The transfer area is moved to a known place. 4Fh continues from the state 4Eh left there, so
    // nothing may overwrite it during the walk.
    cpu::regs dta{};
    dta.set_ah(0x1A);
    dta.ds = scratch;
    dta.dx = 0x400;
    call(dta);
    std::vector<std::string> found;
    auto r = path_call(0x4E, "C:\\*.TXT", 0, 0);
    while (!r.carry()) {
        // Twelve characters are the longest 8.3 name with its dot, and the thirteenth byte stays
        // zero to end the string.
        char name[13] = {};
        cpu::read_far(scratch, 0x400 + 0x1E, name, 12);
        found.push_back(name);
        EXPECT_EQ(cpu::peekw(scratch, 0x400 + 0x1A), 5);
        r = call(0x4F);
    }
    EXPECT_EQ(r.ax, 18);
    EXPECT_EQ(found, (std::vector<std::string>{"A.TXT", "B.TXT", "X.TXT"}));
    // Folders only when asked for.
    r = path_call(0x4E, "C:\\?.TXT", 0, 0x10);
    int dirs = 0;
    while (!r.carry()) {
        // Attribute 10h adds folders to the ordinary files instead of replacing them. The byte at
        // offset 15h tells them apart, and only D.TXT has the folder bit.
        if (cpu::peekb(scratch, 0x400 + 0x15) & 0x10) ++dirs;
        r = call(0x4F);
    }
    EXPECT_EQ(dirs, 1);
}

TEST_F(FilesTest, RenameMovesWithinTheDrive) {
    write_file(c / "OLD.TXT", "o");
    fs::create_directories(c / "DIR");
    cpu::regs r{};
    r.set_ah(0x56);
    r.ds = scratch;
    r.dx = put("C:\\OLD.TXT");
    r.es = scratch;
    // The new name goes to its own offset, since both strings must be in memory when 56h is
    // called.
    r.di = put("C:\\DIR\\new.txt", 0x200);
    r = call(r);
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(read_file(c / "DIR" / "new.txt"), "o");
    EXPECT_FALSE(fs::exists(c / "OLD.TXT"));
    // Onto its own name, in any spelling: the target exists.
    r = {};
    r.set_ah(0x56);
    r.ds = scratch;
    r.dx = put("C:\\DIR\\NEW.TXT");
    r.es = scratch;
    // The path resolves to the file itself once ".." and the case are worked out. It must come
    // through the refusal with its content intact.
    r.di = put("c:\\dir\\..\\dir\\new.txt", 0x200);
    r = call(r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 5);
    EXPECT_EQ(read_file(c / "DIR" / "new.txt"), "o");
}

TEST_F(FilesTest, DuplicatedHandleRedirectsStandardOutput) {
    uint16_t h = create("C:\\OUT.TXT");
    // 45h first makes a second handle to the console, because the 46h below closes what handle 1
    // referred to.
    cpu::regs r{};
    r.set_ah(0x45);
    r.bx = 1;
    r = call(r);
    uint16_t saved = r.ax;
    r = {};
    r.set_ah(0x46);
    r.bx = h;
    r.cx = 1;
    ASSERT_FALSE(call(r).carry());
    // The "$" ends the string for 09h and is not written, so it is missing from the file too.
    put("to the file$", 0x300);
    r = {};
    r.set_ah(0x09);
    r.ds = scratch;
    r.dx = 0x300;
    call(r);
    // 46h again, the other way: handle 1 lets go of the file and shares the console with the saved
    // handle. Closing the saved one then leaves handle 1 open, as the last write shows.
    r = {};
    r.set_ah(0x46);
    r.bx = saved;
    r.cx = 1;
    call(r);
    close(saved);
    close(h);
    write_handle(1, "to the screen");
    EXPECT_EQ(read_file(c / "OUT.TXT"), "to the file");
    EXPECT_EQ(con, "to the screen");
}

TEST_F(FilesTest, DeviceInformationOfConNulAndFiles) {
    // A row without a path tests the handle it names. With a path, the handle comes from opening
    // it and the FFFFh is never used.
    struct Case {
        uint16_t handle_or_0;
        const char *path;
        uint16_t bits_set;
        uint16_t bits_clear;
    };
    // Bit 80h marks a device, and under it 1 is console input, 2 console output, 4 NUL and 8 the
    // clock. For a file 80h is clear and the low bits are the drive number, so the same 2 means
    // C:.
    static const Case cases[] = {
        {0, nullptr, 0x0083, 0x0004},    // stdin: CON, device, console in and out
        {1, nullptr, 0x0083, 0x0004},
        {0xFFFF, "NUL", 0x0084, 0x0003},
        {0xFFFF, "C:\\ANY\\DIR\\NUL.TXT", 0x0084, 0x0003},   // a device in any folder, whatever the extension
        {0xFFFF, "CLOCK$", 0x0088, 0x0007},                 // the clock device
        {0xFFFF, "C:\\FILE.TXT", 0x0002, 0x0080},           // a file on C: (drive 2)
    };
    // The whole words: a device's high byte its driver's attribute's.
    static const std::pair<const char *, uint16_t> words[] = {
        {"CON", 0x80D3}, {"NUL", 0x80C4}, {"CLOCK$", 0x80C8}, {"AUX", 0x80C0}, {"PRN", 0xA0C0}, {"C:\\FILE.TXT", 0x0042},
    };
    write_file(c / "FILE.TXT", "f");
    fs::create_directories(c / "ANY" / "DIR");
    for (const auto &k : cases) {
        uint16_t h = k.handle_or_0;
        if (k.path) {
            auto o = path_call(0x3D, k.path, 2);
            ASSERT_FALSE(o.carry()) << k.path;
            h = o.ax;
        }
        cpu::regs r{};
        r.ax = 0x4400;
        r.bx = h;
        r = call(r);
        ASSERT_FALSE(r.carry());
        EXPECT_EQ(r.dx & k.bits_set, k.bits_set) << (k.path ? k.path : "std");
        EXPECT_EQ(r.dx & k.bits_clear, 0) << (k.path ? k.path : "std");
        if (k.path) close(h);
    }
    // Exact words catch stray bits that the masks above let through. The file's 0042h is drive 2
    // plus 40h, which stays set until the file is written to.
    for (const auto &[path, word] : words) {
        auto o = path_call(0x3D, path, 2);
        ASSERT_FALSE(o.carry()) << path;
        cpu::regs r{};
        r.ax = 0x4400;
        r.bx = o.ax;
        EXPECT_EQ(call(r).dx, word) << path;
        close(o.ax);
    }
    // Raw mode is a device's own bit; DH must be 0.
    cpu::regs r{};
    // 00A3h is the console's 80h + 3 with the raw bit 20h added, and DH is 0.
    r.ax = 0x4401;
    r.bx = 1;
    r.dx = 0x00A3;
    EXPECT_FALSE(call(r).carry());
    r = {};
    r.ax = 0x4400;
    r.bx = 1;
    EXPECT_EQ(call(r).dx & 0x20, 0x20);
    r = {};
    r.ax = 0x4401;
    r.bx = 1;
    // DH is 1 here, so the call is refused with 13, invalid data.
    r.dx = 0x0103;
    r = call(r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 13);
}

TEST_F(FilesTest, WritesToNulVanish) {
    auto o = path_call(0x3D, "nul", 1);
    ASSERT_FALSE(o.carry());
    // The call reports all 4 bytes as written, as for a real file. The empty host folder shows
    // that no file named "nul" was made, which relies on C: starting out empty.
    auto w = write_handle(o.ax, "gone");
    EXPECT_EQ(w.ax, 4);
    EXPECT_TRUE(fs::is_empty(c));
}

}  // namespace
