// Programs: exec with PSP, environment and command tail; the exit code;
// module state given its load-time values at every load; the checks at exit.
#include "platform/dgroup.h"
#include "tests/vm/dos/dos_fixture.h"
#include "vm/dos/loader.h"

namespace {

using namespace dostest;
using vm::dosvm::add_program;

// Registers small C++ functions as DOS programs, runs them through the loader and checks what they
// are given, what they return and what they leave behind. Variables marked DGROUP are module
// state: they start from their initial values at each load, and the parent's values come back when
// a child ends. Results that a test reads after a run are therefore kept in plain globals. A
// program must be registered with add_program before run() or a parent looks it up.
DGROUP int16_t g_loads_seen = 100;   // module state of the test programs

struct Seen {
    std::vector<std::string> argv;
    uint16_t psp = 0, parent = 0, env = 0;
    std::string tail;
    std::vector<std::string> env_strings;
    std::string env_path;
    // The value found on entry, copied here because the module variable itself does not outlive
    // the run.
    int16_t loads_seen = 0;
} g_seen;

void record(int argc, char **argv) {
    // Cleared first, so that values from an earlier run cannot satisfy a check.
    g_seen = {};
    for (int i = 0; i < argc; ++i) g_seen.argv.push_back(argv[i]);
    g_seen.psp = dos::getpsp();
    g_seen.parent = cpu::peekw(g_seen.psp, vm::dosvm::psp_off_parent);
    g_seen.env = cpu::peekw(g_seen.psp, vm::dosvm::psp_off_env);
    // The command tail is a length byte at 80h followed by its text from 81h; the length does not
    // count the closing carriage return.
    uint8_t len = cpu::peekb(g_seen.psp, 0x80);
    for (int i = 0; i < len; ++i) g_seen.tail += char(cpu::peekb(g_seen.psp, uint16_t(0x81 + i)));
    // A segment counts units of 16 bytes, so segment 1234h starts at byte 12340h of machine
    // memory.
    auto *mem = vm::Machine::current()->memory() + (uint32_t(g_seen.env) << 4);
    g_seen.env_strings = vm::dosvm::environment_strings(mem, 0x8000);
    std::size_t at = 0;
    for (const auto &s : g_seen.env_strings) at += s.size() + 1;
    at += 1;  // the empty string that ends them
    EXPECT_EQ(mem[at], 1);
    g_seen.env_path = reinterpret_cast<const char *>(mem + at + 2);
    // Read before the increment: a second load that kept the old state would report 101 instead of
    // 100.
    g_seen.loads_seen = g_loads_seen;
    ++g_loads_seen;
}

int recorder_main(int argc, char **argv) {
    record(argc, argv);
    return 0x1234;  // the low byte is the status
}

int exit_main(int, char **) {
    cpu::regs r{};
    // AH = 4Ch ends the program with the status in AL, here 7. Control does not come back from the
    // call, so reaching the next line is a failure.
    r.ax = 0x4C07;
    cpu::regs out;
    dos::intdos(r, out);
    ADD_FAILURE() << "4Ch returned";
    return 0;
}

void program_isr(cpu::regs &) {}
int leaves_vector_main(int, char **) {
    // Left set on purpose: the exit check must find the vector still pointing into this program.
    cpu::set_vect(0x60, cpu::code_address(program_isr));
    return 0;
}
int restores_vector_main(int, char **) {
    auto old = cpu::get_vect(0x60);
    cpu::set_vect(0x60, cpu::code_address(program_isr));
    cpu::set_vect(0x60, old);
    // The DOS vectors 23h/24h come back from the PSP by themselves.
    cpu::set_vect(0x24, cpu::code_address(program_isr));
    return 0;
}
int leaks_memory_main(int, char **) {
    uint16_t seg = 0;
    // Five paragraphs, 80 bytes, left allocated on purpose for the exit check to find.
    dos::allocmem(5, &seg);
    return 0;
}
int frees_memory_main(int, char **) {
    uint16_t seg = 0;
    EXPECT_EQ(dos::allocmem(5, &seg), 0);
    EXPECT_EQ(dos::freemem(seg), 0);
    return 0;
}

// A parent that runs a child through 4Bh and reads its code with 4Dh.
uint16_t g_child_error = 0;
// AX as 4Dh returns it: the low byte is the child's status, the high byte how it ended.
uint16_t g_child_code = 0;
int16_t g_parent_after = 0;
int parent_main(int, char **) {
    // Differs from the initial 100, so the child's fresh state and the parent's returned state can
    // be told apart.
    g_loads_seen = 500;
    uint16_t psp = dos::getpsp();
    // DOS takes its arguments as segment and offset, so they must lie in machine memory: the path
    // at 0, the tail at 100h and the parameter block at 200h of this program's transfer segment.
    uint16_t buf = uint16_t(psp + vm::dosvm::program_transfer_seg_offset);
    const char path[] = "C:\\BIN\\REC.EXE";
    cpu::write_far(buf, 0, path, sizeof path);
    // The count 8 covers " one two" with its leading blank, but not the carriage return.
    const char tail[] = "\x08 one two\r";
    cpu::write_far(buf, 0x100, tail, sizeof tail);
    cpu::pokew(buf, 0x200, 0);        // the parent's environment
    // A far pointer to the tail, offset first and then segment.
    cpu::pokew(buf, 0x202, 0x100);
    cpu::pokew(buf, 0x204, buf);
    cpu::regs r{};
    r.ax = 0x4B00;
    r.ds = buf;
    r.dx = 0;
    r.es = buf;
    r.bx = 0x200;
    cpu::regs out;
    dos::intdos(r, out);
    // AX is an error code only when carry is set.
    g_child_error = out.carry() ? out.ax : 0;
    r = {};
    r.set_ah(0x4D);
    dos::intdos(r, out);
    g_child_code = out.ax;
    g_parent_after = g_loads_seen;
    return 0;
}

// A parent's interrupt routine runs while its child runs: it sees the
// parent's module state, not the child's, and what it changes stays the
// parent's.
DGROUP int16_t g_ticks = 0;
// Minus one shows that the routine never ran.
int16_t g_ticks_seen_in_isr = -1;
int16_t g_ticks_after_child = -1;
void parent_isr(cpu::regs &) {
    g_ticks_seen_in_isr = g_ticks;
    g_ticks = int16_t(g_ticks + 1);
}
int pinging_child_main(int, char **) {
    // If the interrupt routine ran on the child's state, it would leave 901 here and the child
    // would return 1.
    g_ticks = 900;   // the child's own copy
    cpu::regs r{};
    cpu::int86(0x61, r);
    return g_ticks == 900 ? 0 : 1;
}
int isr_parent_main(int, char **) {
    g_ticks = 41;
    // Saved and put back before returning, since a vector left pointing into an ending program
    // stops the run, as LEAVEVEC.EXE shows for INT 60h.
    auto old = cpu::get_vect(0x61);
    cpu::set_vect(0x61, cpu::code_address(parent_isr));
    // Calls the loader directly, so no PINGER.EXE is needed on the disk, unlike with function 4Bh.
    auto res = vm::dosvm::Dos::of(vm::Machine::current())
                   ->load_and_run(*vm::dosvm::find_program("PINGER.EXE"), "C:\\PINGER.EXE", "");
    g_ticks_after_child = g_ticks;
    cpu::set_vect(0x61, old);
    return res.exit.status;
}

// One parent routine calling another while the child runs (the critical-
// error handler waiting on the tick): the inner one sees what the outer one
// changed, and both changes stay the parent's.
int16_t g_ticks_seen_in_outer = -1;
void parent_outer(cpu::regs &) {
    // From 41 this makes 51; the inner routine reads 51 and leaves 52, which is what this one must
    // read afterwards.
    g_ticks = int16_t(g_ticks + 10);
    cpu::regs r{};
    cpu::int86(0x61, r);
    g_ticks_seen_in_outer = g_ticks;
}
int nesting_child_main(int, char **) {
    g_ticks = 900;
    cpu::regs r{};
    cpu::int86(0x62, r);
    return g_ticks == 900 ? 0 : 1;
}
int nesting_parent_main(int, char **) {
    g_ticks = 41;
    auto old61 = cpu::get_vect(0x61), old62 = cpu::get_vect(0x62);
    cpu::set_vect(0x61, cpu::code_address(parent_isr));
    cpu::set_vect(0x62, cpu::code_address(parent_outer));
    auto res = vm::dosvm::Dos::of(vm::Machine::current())
                   ->load_and_run(*vm::dosvm::find_program("NESTER.EXE"), "C:\\NESTER.EXE", "");
    g_ticks_after_child = g_ticks;
    cpu::set_vect(0x61, old61);
    cpu::set_vect(0x62, old62);
    return res.exit.status;
}

struct LoaderTest : DosTest {
    fs::path c;
    void SetUp() override {
        DosTest::SetUp();
        c = current_hard_disk_c();
        add_program("REC.EXE", recorder_main, "records what it was given");
        add_program("EXIT7.EXE", exit_main, "ends with 4Ch status 7");
        add_program("LEAVEVEC.EXE", leaves_vector_main, "");
        add_program("RESTVEC.EXE", restores_vector_main, "");
        add_program("LEAKMEM.EXE", leaks_memory_main, "");
        add_program("FREEMEM.EXE", frees_memory_main, "");
        add_program("PARENT.EXE", parent_main, "");
    }
    // The name must be registered, as the lookup result is dereferenced unchecked. The tail is
    // passed without its count byte or carriage return.
    vm::dosvm::Dos::LoadResult run(const char *name, const std::string &tail = "") {
        return dos->load_and_run(*vm::dosvm::find_program(name), std::string("C:\\") + name, tail);
    }
};

TEST_F(LoaderTest, ProgramGetsPspTailArgvAndEnvironment) {
    auto res = run("REC.EXE", " alpha  beta\tgamma");
    ASSERT_EQ(res.error, 0);
    EXPECT_EQ(res.exit.status, 0x34);
    // Two blanks and a tab each separate arguments once, while the tail in the PSP keeps them as
    // typed.
    EXPECT_EQ(g_seen.argv, (std::vector<std::string>{"C:\\REC.EXE", "alpha", "beta", "gamma"}));
    EXPECT_EQ(g_seen.tail, " alpha  beta\tgamma");
    EXPECT_EQ(g_seen.parent, dos->shell_psp());
    EXPECT_EQ(g_seen.env_strings, (std::vector<std::string>{"COMSPEC=A:\\COMMAND.COM", "PATH=A:\\"}));
    EXPECT_EQ(g_seen.env_path, "C:\\REC.EXE");
    // CDh is the first byte of the INT 20h instruction that opens a PSP.
    EXPECT_EQ(cpu::peekb(g_seen.psp, 0), 0xCD);
    EXPECT_EQ(dos->current_psp(), dos->shell_psp()) << "the shell is current again";
    EXPECT_EQ(call(0x4D).ax, 0x0034);
}

TEST_F(LoaderTest, ModuleStateStartsFromItsLoadTimeValues) {
    // Set outside a program run; the load must replace it with 100.
    g_loads_seen = 42;  // left behind by someone
    run("REC.EXE");
    EXPECT_EQ(g_seen.loads_seen, 100);
    run("REC.EXE");
    EXPECT_EQ(g_seen.loads_seen, 100);
}

TEST_F(LoaderTest, ExecFindsTheFileRunsTheChildAndRestoresTheParent) {
    // An empty file is enough: exec requires it on the disk, but the code that runs is the
    // registered function.
    write_file(c / "BIN" / "REC.EXE", "");
    auto res = run("PARENT.EXE");
    ASSERT_EQ(res.error, 0);
    EXPECT_EQ(g_child_error, 0);
    EXPECT_EQ(g_child_code, 0x0034);
    EXPECT_EQ(g_seen.argv, (std::vector<std::string>{"C:\\BIN\\REC.EXE", "one", "two"}));
    EXPECT_EQ(g_seen.loads_seen, 100) << "the child starts from load-time values";
    EXPECT_EQ(g_parent_after, 500) << "the parent's state is back after the child";
}

TEST_F(LoaderTest, ExecNeedsTheFileOnTheDisk) {
    // The folder exists without the file, so the expected error is 2 and not 3.
    fs::create_directories(c / "BIN");
    auto res = run("PARENT.EXE");
    ASSERT_EQ(res.error, 0);
    EXPECT_EQ(g_child_error, 2);
}

TEST_F(LoaderTest, ExitStatusFromFunction4Ch) {
    auto res = run("EXIT7.EXE");
    EXPECT_EQ(res.exit.status, 7);
    EXPECT_EQ(res.exit.how, vm::dosvm::Termination::normal);
}

TEST_F(LoaderTest, ExitChecksEndTheRunWithAReport) {
    struct Case {
        const char *program;
        const char *report;   // empty: the program ends cleanly
    };
    static const Case cases[] = {
        {"LEAVEVEC.EXE", "INT 60h still pointing into its code"},
        {"RESTVEC.EXE", ""},
        {"LEAKMEM.EXE", "without freeing DOS memory"},
        {"FREEMEM.EXE", ""},
    };
    for (const auto &k : cases) {
        // A report stops the machine by an exception, so each program starts from a fresh boot.
        // INT 60h is cleared too, so that a vector left by one program is not blamed on the next.
        dos->boot({});
        cpu::set_vect(0x60, {});
        std::string report;
        try {
            run(k.program);
        } catch (const vm::MachineStop &s) {
            EXPECT_EQ(s.kind, vm::StopKind::rule);
            report = s.what();
        }
        if (*k.report) {
            EXPECT_NE(report.find(k.report), std::string::npos) << k.program << ": " << report;
        } else {
            EXPECT_EQ(report, "") << k.program;
        }
    }
}

TEST_F(LoaderTest, FilesLeftOpenAreClosedAtExit) {
    add_program("OPENS.EXE", [](int, char **) -> int {
        cpu::regs r{};
        r.set_ah(0x3C);
        uint16_t buf = uint16_t(dos::getpsp() + vm::dosvm::program_transfer_seg_offset);
        // Twelve bytes are the eleven characters of the path and its closing zero.
        cpu::write_far(buf, 0, "C:\\LEFT.TXT", 12);
        r.ds = buf;
        cpu::regs out;
        for (int i = 0; i < 3; ++i) dos::intdos(r, out);
        return 0;
    }, "");
    // Twenty runs with three creates each make 60 handles never closed by the program, so entries
    // that were not released would pile up in the file table.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(run("OPENS.EXE").error, 0);
    // Still room in the file table for the shell.
    auto o = path_call(0x3D, "C:\\LEFT.TXT");
    EXPECT_FALSE(o.carry()) << o.ax;
}

TEST_F(LoaderTest, ParentRoutinesRunWithTheParentsModuleState) {
    add_program("PINGER.EXE", pinging_child_main, "");
    add_program("ISRPAR.EXE", isr_parent_main, "");
    auto res = run("ISRPAR.EXE");
    // The parent passes on the child's status, so 0 means that the child still read 900 after the
    // interrupt.
    EXPECT_EQ(res.exit.status, 0) << "the child's state was its own";
    EXPECT_EQ(g_ticks_seen_in_isr, 41);
    EXPECT_EQ(g_ticks_after_child, 42);
}

TEST_F(LoaderTest, NestedParentRoutinesShareTheParentsModuleState) {
    add_program("NESTER.EXE", nesting_child_main, "");
    add_program("NESTPAR.EXE", nesting_parent_main, "");
    auto res = run("NESTPAR.EXE");
    EXPECT_EQ(res.exit.status, 0) << "the child's state was its own";
    EXPECT_EQ(g_ticks_seen_in_isr, 51) << "the inner routine saw the outer one's change";
    EXPECT_EQ(g_ticks_seen_in_outer, 52) << "the outer routine saw the inner one's change";
    EXPECT_EQ(g_ticks_after_child, 52);
}

TEST_F(LoaderTest, ProgramMemoryIsGivenBack) {
    uint16_t before = dos->arena().largest_free();
    run("REC.EXE");
    // Equal only if the program's memory was freed and joined with the free block again.
    EXPECT_EQ(dos->arena().largest_free(), before);
}

}  // namespace
