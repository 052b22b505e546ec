// The guest processor: programs of the nasm corpus (tests/vm/guest/) run
// from a floppy of the session, through the same BIOS, DOS and devices as
// host programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dos.h"
#include "vm/dos/programs.h"
#include "tests/systest/systest.h"
#include "vm/cpu/cpu.h"
#include "vm/cpu/x86.h"
#include "vm/devices/graphics_vram.h"
#include "vm/pc98.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;

// A host program that a guest runs: shows its arguments, returns 7.
int hostkid_main(int argc, char **argv) {
    std::string s = "host child";
    for (int i = 1; i < argc; ++i) s += std::string(" ") + argv[i];
    s += "$";
    uint16_t buf = uint16_t(dos::getpsp() + vm::dosvm::program_transfer_seg_offset);
    cpu::write_far(buf, 0, s.data(), s.size());
    cpu::regs r{}, out;
    r.set_ah(0x09);
    r.ds = buf;
    dos::intdos(r, out);
    return 7;
}

struct CpuTest : ::testing::Test {
    systest::TempDir tmp;
    const fs::path root = tmp.path();
    void SetUp() override {
        fs::create_directories(root / "a");
        for (const auto &e : fs::directory_iterator(GUEST_CORPUS_DIR)) fs::copy_file(e.path(), root / "a" / e.path().filename());
        // exec needs a file on the disk; the built-in runs in its place.
        std::ofstream(root / "a" / "HOSTKID.EXE") << "host";
        vm::dosvm::add_program("HOSTKID.EXE", hostkid_main, "a host program run by guest code");
    }

    vm::RunResult run(const std::string &program, const std::vector<std::string> &args = {}) {
        vm::Session s;
        s.add_floppy('A', root / "a");
        s.set_current_drive('A');
        return s.run(program, args);
    }
};

TEST_F(CpuTest, ComProgramWritesToTheConsoleAndExitsWithItsStatus) {
    auto r = run("A:\\HELLO.COM");
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.screen.find("Hello from guest code!"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("written through handle 1"), std::string::npos) << r.screen;
}

// A program loaded where another ran before runs its own code, not what the
// processor translated for the first.
TEST_F(CpuTest, SecondProgramAtTheSameAddressRunsItsOwnCode) {
    vm::Session s;
    s.add_floppy('A', root / "a");
    s.set_current_drive('A');
    // Their paths are as long, so they load at the same PSP.
    auto first = s.run("A:\\HELLO.COM", {});
    auto second = s.run("A:\\HALT.COM", {});
    ASSERT_EQ(first.end, vm::RunEnd::exited) << first.reason;
    EXPECT_EQ(first.status, 3);
    EXPECT_EQ(second.end, vm::RunEnd::rule) << second.reason;
    EXPECT_NE(second.screen.find("about to hang"), std::string::npos) << second.screen;
}

TEST_F(CpuTest, ExeProgramIsRelocatedAndGetsItsTail) {
    auto r = run("A:\\CHILD.EXE", {"abc"});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 42);
    EXPECT_NE(r.screen.find(" abc <child>"), std::string::npos) << r.screen;
}

TEST_F(CpuTest, ExecRunsGuestAndHostChildrenAndGivesTheirStatus) {
    auto r = run("A:\\EXEC.COM");
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 42 + 7);
    EXPECT_NE(r.screen.find(" xyz <child>"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("child status 42"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("host child by host"), std::string::npos) << r.screen;
}

// DOS points INT 22h at where the program that execs goes on, and the
// child's PSP keeps that address at 0Ah.
TEST_F(CpuTest, AChildsPspHoldsWhereItsParentGoesOnAtItsEnd) {
    auto r = run("A:\\TERMADDR.COM");
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 0) << r.screen;
    auto field = [&](const std::string &what) {
        auto at = r.screen.find(what + " ");
        return at == std::string::npos ? std::string("(none)") : r.screen.substr(at + what.size() + 1, 9);
    };
    const std::string back = field("back");
    EXPECT_NE(back, "(none)") << r.screen;
    EXPECT_EQ(field("psp"), back) << r.screen;
    EXPECT_EQ(field("vector"), back) << r.screen;
}

TEST_F(CpuTest, HostShellRunsAGuestProgram) {
    auto r = run("A:\\COMMAND.COM", {"/C", "CHILD.EXE", "q"});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_NE(r.screen.find(" q <child>"), std::string::npos) << r.screen;
}

TEST_F(CpuTest, FileWrittenIsReadBack) {
    auto r = run("A:\\FILES.COM");
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 0);
    std::ifstream f(root / "a" / "DATA.TXT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "read back from DATA.TXT\r\n");
    EXPECT_NE(r.screen.find("read back from DATA.TXT"), std::string::npos) << r.screen;
}

TEST_F(CpuTest, VsyncHandlerCountsRetracesAndChainsToTheBios) {
    vm::Session s;
    s.add_floppy('A', root / "a");
    s.set_current_drive('A');
    uint64_t before = s.pc().frames();
    auto vector_before = s.pc().machine().vector(0x0A);
    auto r = s.run("VSYNC.COM", {});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 5);
    // Armed once before the first, then re-armed by each: five retraces
    // passed, and the BIOS's handler is back in place.
    EXPECT_GE(s.pc().frames() - before, 5u);
    EXPECT_LE(s.pc().frames() - before, 7u);
    EXPECT_EQ(s.pc().machine().vector(0x0A), vector_before);
}

TEST_F(CpuTest, GuestAccessesToClaimedMemoryReachTheDevice) {
    vm::Session s;
    s.add_floppy('A', root / "a");
    s.set_current_drive('A');
    s.pc().machine().set_trace(true);
    auto r = s.run("GRCG.COM", {});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    // The guest's OUTs on the port bus, in order, in the trace.
    std::vector<std::pair<uint16_t, uint16_t>> outs;
    for (const auto &a : s.pc().machine().trace())
        if (a.write && (a.port == 0x7C || a.port == 0x7E)) outs.emplace_back(a.port, a.value);
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {
        {0x7C, 0x80}, {0x7E, 0xFF}, {0x7E, 0x00}, {0x7E, 0xFF}, {0x7E, 0x0F}, {0x7C, 0x00}};
    EXPECT_EQ(outs, expected);
    EXPECT_EQ(r.status, 0xFF) << "the compare read gives the planes that match their tiles";
    const uint8_t tiles[] = {0xFF, 0x00, 0xFF, 0x0F};
    for (int plane = 0; plane < 4; ++plane)
        for (int off : {0, 2, 3}) EXPECT_EQ(s.pc().graphics().byte(0, plane, off), tiles[plane]) << plane << " " << off;
    EXPECT_EQ(s.pc().graphics().byte(0, 0, 1), 0) << "a byte not written";
}

TEST_F(CpuTest, ProgramsGetTheirPathMemoryServicesAnOldExitAndCodeFromAFile) {
    struct Case {
        const char *program;
        int status;
        const char *shown;
    } cases[] = {
        {"ENVPATH.COM", 0, "A:\\ENVPATH.COM"},
        {"NOSHRINK.COM", 8, ""},
        {"OLDEXIT.COM", 0, "x"},
        {"OVERLAY.COM", 2, ""},
        {"INTVEC.COM", 42, ""},
        {"HIGH.EXE", 0, "H"},
        {"SERVICES.COM", 0, "BSCMLFPKGUTON"},
    };
    for (const auto &c : cases) {
        auto r = run(std::string("A:\\") + c.program);
        ASSERT_EQ(r.end, vm::RunEnd::exited) << c.program << ": " << r.reason;
        EXPECT_EQ(r.status, c.status) << c.program;
        EXPECT_NE(r.screen.find(c.shown), std::string::npos) << c.program << ": " << r.screen;
    }
}

TEST_F(CpuTest, ConsoleInputReadsARedirectedStandardInput) {
    struct Case {
        const char *input;
        const char *output;   // what the program and DOS's echo wrote to standard output
    } cases[] = {
        // The line is edited as typed (BS rubs out), its echo goes to standard output.
        {"abcdlin\bne\r", "Yabcdlin\b \bne\r\n4lineZE"},
        {"abcdline\rq", "Yabcdline\r\n4lineqE"},
    };
    for (const auto &c : cases) {
        std::ofstream(root / "a" / "IN.TXT", std::ios::binary) << c.input;
        auto r = run("A:\\COMMAND.COM", {"/C", "STDIN.COM", "<IN.TXT", ">OUT.TXT"});
        ASSERT_EQ(r.end, vm::RunEnd::exited) << c.input << ": " << r.reason;
        std::ifstream out(root / "a" / "OUT.TXT", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), c.output) << c.input;
    }
    // Past its end the program waits for good, as on DOS: the run ends there.
    std::ofstream(root / "a" / "IN.TXT", std::ios::binary) << "ab";
    auto r = run("A:\\COMMAND.COM", {"/C", "STDIN.COM", "<IN.TXT", ">OUT.TXT"});
    EXPECT_EQ(r.end, vm::RunEnd::waiting_for_input);
    EXPECT_NE(r.reason.find("past the end of its redirected standard input (INT 21h function 08h)"), std::string::npos)
        << r.reason;
}

TEST_F(CpuTest, ProgramsFindTheirFirstTwoArgumentsInTheirFcbs) {
    struct Case {
        std::vector<std::string> args;
        const char *shown;
    } cases[] = {
        {{"b:foo.txt", "*.c"}, "2FOO     TXT0????????C  VV"},
        {{"q:x"}, "AX          0           IV"},   // no drive Q: (17, 'A' as a digit)
        {{}, "0           0           VV"},
    };
    for (const auto &c : cases) {
        // Run from the session, and by COMMAND.COM, which parses them (29h)
        // into the FCBs of exec's parameter block.
        for (bool by_command : {false, true}) {
            vm::Session s;
            s.add_floppy('A', root / "a");
            s.add_floppy('B');
            s.set_current_drive('A');
            std::vector<std::string> args = c.args;
            if (by_command) args.insert(args.begin(), {"/C", "FCBS.COM"});
            auto r = s.run(by_command ? "A:\\COMMAND.COM" : "A:\\FCBS.COM", args);
            ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
            EXPECT_NE(r.screen.find(c.shown), std::string::npos) << c.shown << (by_command ? " by COMMAND.COM" : "")
                                                                 << " in: " << r.screen;
        }
    }
}

// The services of later versions come with the version set, DOS 4's boot
// drive from 4.00, DOS 5's true version, upper-memory link and execution
// state from 5.00; DOS 3.3 has none of them.
TEST_F(CpuTest, LaterVersionsBringTheirServices) {
    const std::pair<uint16_t, const char *> cases[] = {{0x031E, "-----"}, {0x0400, "B----"}, {0x0500, "BTULX"}};
    for (const auto &[version, shown] : cases) {
        vm::SessionConfig config;
        config.dos_version = version;
        vm::Session s(config);
        s.add_floppy('A', root / "a");
        s.set_current_drive('A');
        auto r = s.run("A:\\LATER.COM", {});
        ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
        EXPECT_EQ(r.screen.substr(0, 5), shown) << std::hex << version;
    }
}

// A program started by COMMAND.COM has the memory of one run directly but
// for the interpreter's resident part and environment: at most DOS 3.3's
// (its block of 211 paragraphs and an environment of 10, each with its MCB).
TEST_F(CpuTest, ProgramsRunByCommandComGetTheMemoryOfARunDirectly) {
    auto block_of = [](const vm::RunResult &r) {
        EXPECT_EQ(r.end, vm::RunEnd::exited) << r.reason;
        std::size_t at = r.screen.find_first_of("0123456789ABCDEF");
        return at == std::string::npos ? 0 : std::stoi(r.screen.substr(at, 4), nullptr, 16);
    };
    int direct = block_of(run("A:\\MEMSIZE.COM"));
    int by_command = block_of(run("A:\\COMMAND.COM", {"/C", "MEMSIZE.COM"}));
    constexpr int dos33_resident = 211 + 1 + 10 + 1;
    EXPECT_GT(direct, 0x9000);
    EXPECT_LE(by_command, direct);
    EXPECT_LE(direct - by_command, dos33_resident) << std::hex << direct << " against " << by_command;
}

// After a program that stays resident right above the interpreter's
// resident part, the interpreter's commands still work (its buffer takes a
// block of its own), and it gives that block back when it ends.
TEST_F(CpuTest, CommandComGoesOnAfterAProgramStaysResident) {
    vm::Session s;
    s.add_floppy('A', root / "a");
    s.set_current_drive('A');
    s.type("TSR.COM\rdir tsr.com\rexit\r");
    auto r = s.run("A:\\COMMAND.COM", {});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_NE(r.screen.find("TSR      COM"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("1 File(s)"), std::string::npos) << r.screen;
}

// The command tail of a program COMMAND.COM runs is the line as typed:
// blanks, tabs and quotes kept.
TEST_F(CpuTest, CommandComPassesTheTailAsTyped) {
    auto r = run("A:\\COMMAND.COM", {"/C", "CHILD.EXE  \"a  b\"\tc\t >OUT.TXT"});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    std::ifstream out(root / "a" / "OUT.TXT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), "  \"a  b\"\tc\t  <child>\r\n");
}

TEST_F(CpuTest, DosCallsTheGuestsCriticalErrorHandler) {
    vm::Session s;
    s.add_floppy('A', root / "a");
    s.add_floppy('B');
    s.set_current_drive('A');
    auto r = s.run("CRIT.COM", {});
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 0x41);
}

TEST_F(CpuTest, RequestWaitingForTheFlagComesInRightAfterSti) {
    auto r = run("A:\\STI.COM");
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 1);
}

// Frames pass before the key comes: the retraces then reach the guest's
// handler while DOS's host code waits for the key.
struct KeyAfterFrames : vm::FrontEnd {
    bool given = false;
    bool input_wanted(vm::Session &s) override {
        if (given) return false;
        given = true;
        s.let_frames_pass(10);
        s.type("k");
        return true;
    }
};

TEST_F(CpuTest, GuestHandlerRunsWhileHostCodeWaits) {
    vm::Session s;
    s.add_floppy('A', root / "a");
    s.set_current_drive('A');
    KeyAfterFrames front;
    auto r = s.run("KEYWAIT.COM", {}, &front);
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_GE(r.status, 10);
    EXPECT_LT(r.status, 0xFF);
}

// Ends that a real machine gives only as a hang or a crash: each a rule
// report naming what happened and where.
TEST_F(CpuTest, RuleReportsNameTheProgramsFault) {
    struct Case {
        const char *program;
        const char *report;
    } cases[] = {
        {"HALT.COM", ":0108 that nothing can end: no interrupt can reach the CPU (interrupts are disabled)"},
        {"INVALID.COM", "invalid instruction at "},
        {"PMODE.COM", "protected mode at "},
        {"LEAVEVEC.COM", "LEAVEVEC.COM ended with INT 60h still pointing into its code"},
        {"LEAKMEM.COM", "LEAKMEM.COM ended without freeing DOS memory it allocated: 16 paragraphs"},
        {"DIVZERO.COM", ":0105: DIV by zero, or with a quotient too large for its register, and no INT 00h handler"},
        {"MCBTRASH.COM", "MCBTRASH.COM ended with DOS's memory chain broken: the MCB at "},
        // The PSP that 50h set, FFFFh: its handle table lies past the first
        // megabyte, and the create that takes a handle there stops.
        {"SETPSP.COM", "memory access at FFFF:0018 lies outside the 1 MiB address space"},
    };
    for (const auto &c : cases) {
        auto r = run(std::string("A:\\") + c.program);
        EXPECT_EQ(r.end, vm::RunEnd::rule) << c.program << ": " << r.reason;
        EXPECT_NE(r.reason.find(c.report), std::string::npos) << c.program << ": " << r.reason;
    }
}

// A divide error goes to the program's own INT 00h handler, with the DIV
// itself as the return address.
TEST_F(CpuTest, ADivideErrorReachesTheProgramsOwnHandler) {
    auto r = run("A:\\DIVTRAP.COM");
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 5) << "the handler ran once";
}

// A program that execs itself for ever: the exec past the deepest nesting
// fails with error 8 (the program exits 200 + the error, its parents pass
// that on) instead of the host's stack running out.
TEST_F(CpuTest, ExecNestingEndsWithNotEnoughMemory) {
    auto r = run("A:\\EXECSELF.COM");
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    EXPECT_EQ(r.status, 208);
}

// The hang rule for guest code: loops that can never end are caught with
// the place and what they read; loops that end by themselves run on.
TEST_F(CpuTest, HangRuleTellsSpinsThatNeverEndFromLoopsThatDo) {
    struct Case {
        const char *program;
        bool hung;
        const char *report;
    } cases[] = {
        {"SPINMEM.COM", true, ":0101 with nothing that could end it: no interrupt can reach the CPU (interrupts are disabled)"},
        {"SPINMEM.COM", true, "last accesses: read "},
        {"SPINMASK.COM", true, "last accesses: in 0002h = 7Dh"},
        {"SPINARM.COM", true, "the vertical sync (IRQ 2) is masked"},
        {"POLLGDC.COM", false, ""},
    };
    for (const auto &c : cases) {
        auto r = run(std::string("A:\\") + c.program);
        if (c.hung) {
            EXPECT_EQ(r.end, vm::RunEnd::rule) << c.program << ": " << r.reason;
            EXPECT_NE(r.reason.find(c.report), std::string::npos) << c.program << ": " << r.reason;
        } else {
            EXPECT_EQ(r.end, vm::RunEnd::exited) << c.program << ": " << r.reason;
            EXPECT_EQ(r.status, 0) << c.program;
        }
    }
}

// The clock: each guest instruction takes its 386 clocks at 16 MHz (a
// register INC or DEC 2, NOP 3, IN imm8 12, INT n 37, a taken Jcc 7 plus
// one a component of the instruction it reaches, an untaken one 3), each
// IN or OUT the bus's cost on top, and the count is exact.
void end_run(cpu::regs &) { throw vm::ProgramExit{0}; }

// Host code calling guest code when no guest runs: the routine runs on the
// processor's own stack, sees the frame's registers and gives back what it
// left; a call to 0000:0000 (a null far pointer) is still a rule break.
TEST(CpuHostCalls, AGuestRoutineRunsFromHostCodeAndReturnsItsRegisters) {
    vm::Pc98 pc;
    vm::Machine &m = pc.machine();
    const uint8_t routine[] = {
        0x01, 0xD8,          // add ax, bx
        0x8C, 0xD2,          // mov dx, ss
        0x89, 0xE1,          // mov cx, sp
        0xCF,                // iret
    };
    std::copy(std::begin(routine), std::end(routine), m.memory() + 0x20000);
    pc.cpu();
    cpu::regs frame{};
    frame.ax = 40;
    frame.bx = 2;
    m.call_interrupt(cpu::make_far(0x2000, 0x0000), frame);
    EXPECT_EQ(frame.ax, 42);
    EXPECT_EQ(frame.dx, vm::seg_host_call_stack);
    EXPECT_EQ(frame.cx, vm::host_call_stack_top - 6) << "FLAGS, CS and IP of the return were pushed";
    EXPECT_THROW(m.call_interrupt(cpu::make_far(0, 0), frame), vm::MachineStop);
}

TEST(CpuClock, TimeAdvancesWithTheInstructionsExecuted) {
    struct Case {
        const char *what;
        std::vector<uint8_t> code;
        uint64_t instructions;
        uint64_t clocks;
        uint64_t port_accesses;
    } cases[] = {
        {"a counted loop",
         {0x66, 0xB9, 0x40, 0x42, 0x0F, 0x00,   // mov ecx, 1000000
          0x66, 0x49, 0x75, 0xFC,               // .l: dec ecx; jnz .l
          0xCD, 0x20},                          // int 20h
         1 + 2 * 1'000'000 + 1, 2 + 2 * 1'000'000 + 9 * 999'999 + 3 + 37, 0},
        {"a loop that reads a port",
         {0xB9, 0x10, 0x27,                     // mov cx, 10000
          0xE4, 0xA0, 0x49, 0x75, 0xFB,         // .l: in al, 0A0h; dec cx; jnz .l
          0xCD, 0x20},
         1 + 3 * 10'000 + 1, 2 + (12 + 2) * 10'000 + 9 * 9'999 + 3 + 37, 10'000},
        {"straight-line code",
         {0x90, 0x90, 0x90, 0x40, 0x43, 0xCD, 0x20}, 6, 3 * 3 + 2 + 2 + 37, 0},
    };
    for (const auto &c : cases) {
        vm::Pc98 pc;
        vm::Machine &m = pc.machine();
        std::copy(c.code.begin(), c.code.end(), m.memory() + 0x10100);
        m.set_vector(0x20, m.place_code(0x3000, end_run, "end of the test code"));
        vm::GuestStart start;
        start.cs = start.ss = start.regs.ds = start.regs.es = 0x1000;
        start.ip = 0x0100;
        start.sp = 0xFFFE;
        vm::Time before = m.now();
        EXPECT_THROW(pc.cpu().run(start), vm::ProgramExit) << c.what;
        EXPECT_EQ(pc.cpu().instructions(), c.instructions) << c.what;
        EXPECT_EQ(m.now() - before, vm::x86::ns_from_clocks(c.clocks) + c.port_accesses * vm::Machine::cost_port)
            << c.what;
    }
}

}  // namespace

// Far transfers through a register operand, which a 386 answers with an
// invalid-opcode fault that no handler of the program takes: each ends as a
// rule report naming the instruction, never as a crash of the machine. So
// does code that runs on into VRAM with interrupts off: the zeros of a bare
// machine's VRAM are ADD [BX+SI],AL with AL 0, a turn of the segment that
// leaves everything as it was, longer than the slices between the
// machine's events.
TEST(CpuFaults, InvalidFarTransfersEndAsRuleReports) {
    struct Case {
        const char *what;
        std::vector<uint8_t> code;
        const char *report;
        uint16_t cs = 0x1000;   // the code at CS:0100
    } cases[] = {
        {"call far with a register operand", {0xFF, 0xDF}, "invalid instruction at 1000:0100 (bytes FF DF"},
        {"call far, another register", {0xFF, 0xD8}, "invalid instruction at 1000:0100"},
        {"jmp far with a register operand", {0xFF, 0xE8}, "invalid instruction at 1000:0100"},
        {"the same with an operand-size prefix", {0x66, 0xFF, 0xDF}, "invalid instruction at 1000:0100"},
        {"a jump into text VRAM", {0xEA, 0x00, 0x00, 0x00, 0xA0}, "the program spins at A000:0000"},
        // 9F80:0100 is 9F900h: the segment runs on into VRAM at A0000h and
        // wraps back below it; after an odd number of NOPs the last ADD
        // straddles offset FFFFh, past the segment's limit.
        {"code that runs off its end into VRAM", {0x90, 0x90}, "the program spins at 9F80:0000", 0x9F80},
        {"the same, an instruction across the segment's end", {0x90, 0x90, 0x90},
         "instruction at 9F80:FFFF raised a general protection fault", 0x9F80},
    };
    for (const auto &c : cases) {
        vm::Pc98 pc;
        vm::Machine &m = pc.machine();
        std::copy(c.code.begin(), c.code.end(), m.memory() + (uint32_t(c.cs) << 4) + 0x0100);
        vm::GuestStart start;
        start.cs = start.ss = start.regs.ds = start.regs.es = c.cs;
        start.ip = 0x0100;
        start.sp = 0xFFFE;
        // A case the rule missed meets this limit instead of running on.
        m.set_time_limit(10 * vm::ns_per_s);
        try {
            pc.cpu().run(start);
            ADD_FAILURE() << c.what << ": the run went on";
        } catch (const vm::MachineStop &s) {
            EXPECT_EQ(s.kind, vm::StopKind::rule) << c.what;
            EXPECT_NE(std::string(s.what()).find(c.report), std::string::npos) << c.what << ": " << s.what();
        }
    }
}
