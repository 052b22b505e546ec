// Critical errors: INT 24h for an empty drive, a protected disk and injected
// faults; the registers the handler gets; each answer; DOS's own handler.
#include "tests/vm/dos/dos_fixture.h"
#include "vm/dos/critical.h"

namespace {

using namespace dostest;

// AX holds the flags in AH and the drive in AL, 0 for A:. The low byte of DI is the error code,
// and BP:SI points to the device header.
struct Seen24 {
    uint16_t ax = 0, di = 0, bp = 0, si = 0;
};

// The test's INT 24h: records the registers, may do something (insert the
// disk, lift the protection), then answers.
std::vector<Seen24> g_calls;
// The answers are 0 ignore, 1 retry, 2 abort and 3 fail. With the default, retry, the cause must
// go away, through g_action or by itself, or DOS would ask for ever.
uint8_t g_answer = 1;
std::function<void()> g_action;

// A plain function cannot capture the fixture, so it works through the globals above. It records
// the registers before the action runs, so they show the state that raised the error.
void test_int24(cpu::regs &r) {
    g_calls.push_back({r.ax, r.di, r.bp, r.si});
    if (g_action) g_action();
    r.set_al(g_answer);
}

constexpr uint16_t seg_test_code = 0x3000;

struct CriticalTest : DosTest {
    fs::path disk;
    // The base class has to come first, since it sets up the DOS that the drive and the vector
    // belong to. Drive A: starts without a disk; the folder is ready for a test to insert.
    void SetUp() override {
        DosTest::SetUp();
        g_calls.clear();
        g_answer = 1;
        g_action = nullptr;
        disk = folder("disk");
        write_file(disk / "DISK_A", "marker");
        dos->drives().add_floppy(0, std::nullopt);
        hook();
    }
    void TearDown() override {
        // The actions capture the fixture by reference, so they are dropped before the base class
        // takes it down.
        g_action = nullptr;
        DosTest::TearDown();
    }
    void hook() { m.set_vector(0x24, m.place_code(seg_test_code, test_int24, "test INT 24h")); }
};

TEST_F(CriticalTest, EmptyDriveThenDiskInsertedAndRetried) {
    g_action = [&] { dos->drives().insert(0, disk); };
    // The program makes one open call and sees only its success; the error, the insertion and the
    // retry all happen inside it.
    auto r = path_call(0x3D, "A:\\DISK_A");
    ASSERT_FALSE(r.carry()) << r.ax;
    EXPECT_EQ(read_handle(r.ax, 10), "marker");
    ASSERT_EQ(g_calls.size(), 1u);
    // AH: disk error, ignore/retry/fail allowed, directory area, read.
    EXPECT_EQ(g_calls[0].ax, 0x3C00);
    EXPECT_EQ(g_calls[0].di & 0xFF, 0x02) << "not ready";
    EXPECT_EQ(g_calls[0].bp, vm::dosvm::seg_dos_data);
    EXPECT_EQ(g_calls[0].si, vm::dosvm::off_disk_device);
}

TEST_F(CriticalTest, EveryAccessToAnEmptyDriveAsks) {
    struct Case {
        uint8_t ah;
        uint8_t al;
        const char *path;
        uint8_t area;    // AH bits 2-1
    };
    static const Case cases[] = {
        {0x3D, 0, "A:\\DISK_A", 2}, {0x43, 0, "A:\\DISK_A", 2}, {0x4E, 0, "A:\\*.*", 2},
        {0x3C, 0, "A:\\NEW", 2},    {0x39, 0, "A:\\DIR", 2},    {0x3B, 0, "A:\\", 2},
        {0x41, 0, "A:\\DISK_A", 2},
    };
    // Fail, because the drive stays empty and a retry would never end.
    g_answer = 3;
    for (const auto &k : cases) {
        g_calls.clear();
        auto r = path_call(k.ah, k.path, k.al);
        EXPECT_TRUE(r.carry()) << std::hex << int(k.ah);
        EXPECT_EQ(r.ax, 83) << std::hex << int(k.ah) << ": fail gives error 53h";
        ASSERT_EQ(g_calls.size(), 1u) << std::hex << int(k.ah);
        // AH bits 2-1 are AX bits 10-9, hence the shift by 9. For 3C00h the shift gives 1Eh, whose
        // low two bits are 2, the directory area.
        EXPECT_EQ((g_calls[0].ax >> 9) & 3, k.area) << std::hex << int(k.ah);
        EXPECT_EQ(g_calls[0].di & 0xFF, 2);
    }
    // Free space: the FAT area; a failed query reads FFFFh.
    g_calls.clear();
    cpu::regs f{};
    f.set_ah(0x36);
    // This function counts drives from 1 for A:, with 0 for the current drive, unlike the AL that
    // the handler gets.
    f.set_dl(1);
    EXPECT_EQ(call(f).ax, 0xFFFF);
    ASSERT_EQ(g_calls.size(), 1u);
    // 3Ah has the same allowed answers as 3Ch, but 1 in bits 2-1, the FAT area.
    EXPECT_EQ(g_calls[0].ax, 0x3A00);
}

TEST_F(CriticalTest, WriteProtectLiftedInTheHandler) {
    dos->drives().insert(0, disk);
    dos->drives().protect(0, true);
    g_action = [&] { dos->drives().protect(0, false); };
    auto r = path_call(0x3C, "A:\\NEW.TXT");
    ASSERT_FALSE(r.carry()) << r.ax;
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].ax, 0x3D00) << "directory area, write";
    EXPECT_EQ(g_calls[0].di & 0xFF, 0x00) << "write protect";
    close(r.ax);
    EXPECT_TRUE(fs::exists(disk / "NEW.TXT"));
}

TEST_F(CriticalTest, WriteOfOpenFileOnProtectedDisk) {
    dos->drives().insert(0, disk);
    // Opened for reading and writing before the protection goes on, so that the write, not the
    // open, meets the error.
    auto o = path_call(0x3D, "A:\\DISK_A", 2);
    ASSERT_FALSE(o.carry());
    dos->drives().protect(0, true);
    g_answer = 3;
    auto w = write_handle(o.ax, "zz");
    EXPECT_TRUE(w.carry());
    EXPECT_EQ(w.ax, 83);
    EXPECT_EQ(g_calls.at(0).ax, 0x3F00) << "data area, write";
    // The caller gets the full count of 2 although the data was dropped, which only the file on
    // the host can show.
    g_answer = 0;
    w = write_handle(o.ax, "zz");
    EXPECT_FALSE(w.carry()) << "ignore: the write seems done";
    EXPECT_EQ(w.ax, 2);
    EXPECT_EQ(read_file(disk / "DISK_A"), "marker") << "and nothing was written";
}

// There is no data to pretend with here, so ignore turns into error 2, file not found, rather than
// the 83 of a fail.
TEST_F(CriticalTest, IgnoreOnALookupFindsNothing) {
    g_answer = 0;
    auto r = path_call(0x3D, "A:\\DISK_A");
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 2);
}

TEST_F(CriticalTest, InjectedFaultsFailOnceAndRetrySucceeds) {
    dos->drives().insert(0, disk);
    auto o = path_call(0x3D, "A:\\DISK_A", 2);
    ASSERT_FALSE(o.carry());
    // The first field picks the direction, false for a read and true for a write; the second is
    // the code the handler finds in DI. The fault is used up by the transfer it hits, so the
    // default retry succeeds.
    dos->drives()[0].fault = vm::dosvm::InjectedFault{false, 0x0B};
    EXPECT_EQ(read_handle(o.ax, 3), "mar");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].ax, 0x3E00) << "data area, read";
    EXPECT_EQ(g_calls[0].di & 0xFF, 0x0B) << "read fault";
    dos->drives()[0].fault = vm::dosvm::InjectedFault{true, 0x0A};
    g_answer = 3;
    auto w = write_handle(o.ax, "x");
    EXPECT_EQ(w.ax, 83);
    EXPECT_EQ(g_calls.at(1).ax, 0x3F00);
    EXPECT_EQ(g_calls.at(1).di & 0xFF, 0x0A) << "write fault";
    // Asked straight after the failed write, before another call can replace the stored error.
    EXPECT_EQ(call(0x59).ax, 83) << "extended error: failed on INT 24h";
    EXPECT_FALSE(write_handle(o.ax, "x").carry()) << "the fault was for one transfer";
}

int g_after_abort = 0;
int abort_victim_main(int, char **) {
    cpu::regs r{}, out;
    r.set_ah(0x3D);
    uint16_t buf = uint16_t(dos::getpsp() + vm::dosvm::program_transfer_seg_offset);
    // DOS takes the name at DS:DX, so it is copied into the program's own memory. DX stays 0, and
    // the 10 bytes are 9 characters and the closing NUL.
    cpu::write_far(buf, 0, "A:\\DISK_A", 10);
    r.ds = buf;
    dos::intdos(r, out);
    // Reached only if the open call returns, which an abort prevents.
    g_after_abort = 1;
    return 0;
}

TEST_F(CriticalTest, AbortEndsTheProgramAsAHardError) {
    vm::dosvm::add_program("VICTIM.EXE", abort_victim_main, "");
    for (uint8_t answer : {uint8_t(2), uint8_t(7)}) {   // 7 is no answer: taken as abort
        g_answer = answer;
        g_after_abort = 0;
        auto res = dos->load_and_run(*vm::dosvm::find_program("VICTIM.EXE"), "A:\\VICTIM.EXE", "");
        EXPECT_EQ(g_after_abort, 0) << int(answer);
        EXPECT_EQ(res.exit.how, vm::dosvm::Termination::critical_error);
        EXPECT_EQ(res.exit.status, 0);
        // Function 4Dh gives the kind of ending in AH, 2 for a critical error, and the exit status
        // 0 in AL.
        EXPECT_EQ(call(0x4D).ax, 0x0200);
    }
}

// Corrections run in order: a forbidden ignore or retry becomes fail, a forbidden fail becomes
// abort, and abort during an abort becomes fail. So ignore with nothing allowed goes 0, 3, 2, and
// fail with nothing allowed while aborting goes 3, 2, 3.
TEST(CriticalAnswers, DisallowedAnswersAreCorrectedAsDosDoes) {
    using vm::dosvm::taken_answer;
    constexpr uint8_t all = vm::dosvm::critical_allow_disk;
    constexpr uint8_t none = 0;
    constexpr uint8_t fail_only = vm::dosvm::critical_allow_fail;
    struct Case {
        uint8_t answer, ah;
        bool aborting;
        uint8_t taken;
    };
    static const Case cases[] = {
        {0, all, false, 0},       {1, all, false, 1},       {2, all, false, 2},  {3, all, false, 3},
        {4, all, false, 2},       {0xFF, all, false, 2},    {0, fail_only, false, 3},
        {1, fail_only, false, 3}, {3, none, false, 2},      {0, none, false, 2}, {2, all, true, 3},
        {3, none, true, 3},
    };
    for (const auto &k : cases)
        EXPECT_EQ(taken_answer(k.answer, k.ah, k.aborting), k.taken)
            << int(k.answer) << " with AH " << std::hex << int(k.ah) << (k.aborting ? " aborting" : "");
}

// The order matters: the third call throws out of the handler, so the two allowed ones must come
// before it and the answer is never given.
void calls_dos_inside(cpu::regs &r) {
    cpu::regs v{}, out;
    v.set_ah(0x30);
    dos::intdos(v, out);   // allowed
    v.set_ah(0x0B);
    dos::intdos(v, out);   // allowed
    v.set_ah(0x3D);
    dos::intdos(v, out);   // not allowed: ends the run
    r.set_al(3);
}

TEST_F(CriticalTest, DiskCallFromInsideTheHandlerEndsTheRun) {
    m.set_vector(0x24, m.place_code(seg_test_code, calls_dos_inside, "nesting INT 24h"));
    front_end = [] { return false; };
    bios_keys().push_back('x');   // 0Bh inside finds a key and does not wait
    try {
        path_call(0x3D, "A:\\DISK_A");
        ADD_FAILURE() << "the run went on";
    } catch (const vm::MachineStop &s) {
        EXPECT_EQ(s.kind, vm::StopKind::rule);
        EXPECT_NE(std::string(s.what()).find("function 3Dh called from inside the critical-error handler"),
                  std::string::npos)
            << s.what();
    }
    // The flag has to be cleared while the exception passes through, or DOS would go on believing
    // it was inside the handler.
    EXPECT_FALSE(dos->in_critical());
}

TEST_F(CriticalTest, DosOwnHandlerAsksOnTheConsole) {
    // The boot replaces the vector set in SetUp, so the drive and the scratch block are set up
    // again after it.
    dos->boot({});   // DOS's own INT 24h again
    dos->drives().add_floppy(0, std::nullopt);
    scratch = dos->arena().allocate(0x1000, dos->shell_psp()).value;
    // The first answer is a key that means nothing; then the disk goes in and R.
    int turns = 0;
    front_end = [&] {
        if (turns++ == 0) {
            type("x");
        } else {
            dos->drives().insert(0, disk);
            type("r");
        }
        return true;
    };
    auto r = path_call(0x3D, "A:\\DISK_A");
    ASSERT_FALSE(r.carry()) << r.ax;
    // A key that is no answer is echoed and only the question is repeated, not the error line.
    // Lower-case r counts here, as upper-case F does below.
    EXPECT_EQ(con, "\r\nNot ready reading drive A\r\nAbort, Retry, Fail?x\r\nAbort, Retry, Fail?r\r\n");
    // Write protection, answered F.
    con.clear();
    dos->drives().protect(0, true);
    front_end = [&] {
        type("F");
        return true;
    };
    r = path_call(0x3C, "A:\\NEW");
    EXPECT_EQ(r.ax, 83);
    EXPECT_EQ(con, "\r\nWrite protect error writing drive A\r\nAbort, Retry, Fail?F\r\n");
}

}  // namespace
