// The front-end interface over a whole PC-98: running a program by name,
// its screen, keys from the front end, and the ends of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/bios.h"
#include "platform/dos.h"
#include "tests/systest/systest.h"
#include "vm/dos/dos.h"
#include "vm/dos/programs.h"
#include "vm/devices/pic.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;

// Function 09h of INT 21h prints up to a '$', so the terminator is appended here, and text holding
// a '$' of its own would be cut there. DOS takes the string at DS:DX: it is copied to the transfer
// segment counted from the PSP, and DX stays 0 from r{}.
void dos_print(const char *text) {
    uint16_t buf = uint16_t(dos::getpsp() + vm::dosvm::program_transfer_seg_offset);
    std::string s = std::string(text) + "$";
    cpu::write_far(buf, 0, s.data(), s.size());
    cpu::regs r{}, out;
    r.set_ah(0x09);
    r.ds = buf;
    dos::intdos(r, out);
}

// Function 08h waits for a key without echoing it and checks for Ctrl-C. So ask_main prints the
// key itself, and ctrl_c_main can be ended inside this call.
uint8_t dos_key() {
    cpu::regs r{}, out;
    r.set_ah(0x08);
    dos::intdos(r, out);
    return out.al();
}

int hello_main(int argc, char **argv) {
    dos_print("hello from ");
    dos_print(argv[0]);
    dos_print(argc > 1 ? argv[1] : "-");
    return 3;
}

int ask_main(int, char **) {
    dos_print("Press a key: ");
    uint8_t k = dos_key();
    char s[2] = {char(k), 0};
    dos_print(s);
    return k;
}

// The major number is in the high byte and the minor in the low one: 031Eh gives 3 | 1E0h = 1E3h,
// of which the exit status keeps E3h.
int version_main(int, char **) { return dos::version() >> 8 | (dos::version() & 0xFF) << 4; }

// Reads two keys and returns their scan codes (high nibble: the first's is nonzero).
int scans_main(int, char **) {
    cpu::regs r{}, out;
    int result = 0;
    for (int i = 0; i < 2; ++i) {
        r.set_ah(0x00);
        bios::int18(r, out);
        // The first key ends in bit 1 and the second in bit 0: two nonzero scan codes give 3, none
        // gives 0.
        result = result << 1 | (out.ah() != 0 ? 1 : 0);
    }
    return result;
}

// Opens A:\X and returns the error (0 when it opened).
int open_a_main(int, char **) {
    uint16_t buf = uint16_t(dos::getpsp() + vm::dosvm::program_transfer_seg_offset);
    // Five bytes take in the closing zero that function 3Dh needs after the four characters of the
    // path.
    cpu::write_far(buf, 0, "A:\\X", 5);
    cpu::regs r{}, out;
    r.ax = 0x3D00;
    r.ds = buf;
    dos::intdos(r, out);
    // With carry clear AX holds a file handle, not an error, so success has to be turned into 0.
    return out.carry() ? out.ax : 0;
}

// The 9 is reached only if dos_key returns, that is, if Ctrl-C did not end the program.
int ctrl_c_main(int, char **) {
    dos_key();
    return 9;
}

// Hands over one chunk per request and then declines; a false answer ends the run as
// waiting_for_input. The position is kept between runs, so a second run with the same script goes
// on where the first stopped.
struct Script : vm::FrontEnd {
    std::vector<std::string> chunks;
    std::size_t next = 0;
    int asked = 0;
    bool input_wanted(vm::Session &s) override {
        ++asked;
        if (next >= chunks.size()) return false;
        s.type(chunks[next++]);
        return true;
    }
};

struct SessionTest : ::testing::Test {
    systest::TempDir tmp;
    const fs::path root = tmp.path();
    void SetUp() override {
        fs::create_directories(root / "a");
        vm::dosvm::add_program("HELLO.EXE", hello_main, "prints a greeting");
        vm::dosvm::add_program("ASK.EXE", ask_main, "asks for a key");
        vm::dosvm::add_program("CTRLC.EXE", ctrl_c_main, "waits for a key");
        vm::dosvm::add_program("OPENA.EXE", open_a_main, "opens A:\\X");
        vm::dosvm::add_program("VERSION.EXE", version_main, "returns the DOS version");
        vm::dosvm::add_program("SCANS.EXE", scans_main, "returns which of two keys had a scan code");
    }
};

TEST_F(SessionTest, RunsABuiltInByNameAndShowsItsOutput) {
    vm::Session s;
    s.add_floppy('A', root / "a");
    s.set_current_drive('A');
    auto r = s.run("HELLO.EXE", {"world"});
    EXPECT_EQ(r.end, vm::RunEnd::exited);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.screen.find("hello from A:\\HELLO.EXEworld"), std::string::npos) << r.screen;
}

TEST_F(SessionTest, DosVersionComesFromTheConfiguration) {
    struct Case {
        uint16_t version;
        int status;   // major | minor << 4, low byte
    } cases[] = {{0x031E, (3 | 0x1E << 4) & 0xFF}, {0x0200, 2}, {0x0500, 5}};
    for (const auto &c : cases) {
        vm::SessionConfig config;
        config.dos_version = c.version;
        vm::Session s(config);
        s.add_floppy('A', root / "a");
        s.set_current_drive('A');
        auto r = s.run("VERSION.EXE", {});
        EXPECT_EQ(r.status, c.status) << std::hex << c.version;
    }
}

TEST_F(SessionTest, TypedShiftJisBytesHaveNoScanCode) {
    // "ｙ" in Shift-JIS is 82h 99h; a trail byte 60h ("Ａ" is 82h 60h) looks
    // like a key's character but comes from the FEP too.
    for (const char *text : {"\x82\x99", "\x82\x60"}) {
        vm::Session s;
        s.add_floppy('A', root / "a");
        s.set_current_drive('A');
        // Two bytes make two keys, one for each INT 18h call in scans_main, so status 0 means that
        // neither had a scan code.
        s.type(text);
        auto r = s.run("SCANS.EXE", {});
        EXPECT_EQ(r.status, 0) << int(uint8_t(text[1]));
    }
    vm::Session s;
    s.add_floppy('A', root / "a");
    s.set_current_drive('A');
    s.type("ab");
    EXPECT_EQ(s.run("SCANS.EXE", {}).status, 3) << "plain letters keep their keys";
}

TEST_F(SessionTest, KeysFromTheFrontEndThenWaitingForInput) {
    vm::Session s;
    s.add_floppy('A', root / "a");
    Script script;
    script.chunks = {"y"};
    auto r = s.run("ASK.EXE", {}, &script);
    EXPECT_EQ(r.end, vm::RunEnd::exited);
    EXPECT_EQ(r.status, 'y');
    EXPECT_NE(r.screen.find("Press a key: y"), std::string::npos);
    // The script's one chunk is spent, so its next request returns false.
    r = s.run("ASK.EXE", {}, &script);
    EXPECT_EQ(r.end, vm::RunEnd::waiting_for_input);
    EXPECT_NE(r.reason.find("waits for a key"), std::string::npos) << r.reason;
    EXPECT_NE(r.screen.find("Press a key:"), std::string::npos);
    // With no front end at all the run ends the same way.
    r = s.run("ASK.EXE", {});
    EXPECT_EQ(r.end, vm::RunEnd::waiting_for_input);
}

TEST_F(SessionTest, CtrlCEndsTheProgramThroughDosDefaultHandler) {
    vm::Session s;
    s.add_floppy('A', root / "a");
    s.type("\x03");
    auto r = s.run("CTRLC.EXE", {});
    EXPECT_EQ(r.end, vm::RunEnd::exited);
    // 1 is DOS's termination type for Ctrl-C; a normal exit would give 0.
    EXPECT_EQ(r.termination, 1);
    EXPECT_NE(r.screen.find("^C"), std::string::npos);
}

TEST_F(SessionTest, DaUaTableListsTheDrives) {
    vm::Session s;
    s.add_hard_disk('A', {root / "a", {}, {}});
    s.add_floppy('B');
    s.add_floppy('C', root / "a");
    // Linear address 66Ch, or 0060:006C, with one byte per drive letter from A. The hard disk is
    // 80h and the floppies count up from 90h: B takes 90h even without a directory, C gets 91h,
    // and 0 marks a letter with no drive.
    const uint8_t *t = s.pc().machine().memory() + 0x600 + 0x6C;
    EXPECT_EQ(t[0], 0x80);
    EXPECT_EQ(t[1], 0x90);
    EXPECT_EQ(t[2], 0x91);
    EXPECT_EQ(t[3], 0x00);
}

TEST_F(SessionTest, TimeLimitEndsARunThatNeverEnds) {
    vm::SessionConfig cfg;
    cfg.time_limit = 2 * vm::ns_per_s;
    vm::Session s(cfg);
    s.add_floppy('A', root / "a");
    struct Idle : vm::FrontEnd {
        bool input_wanted(vm::Session &s) override {
            // Answering true without typing keeps the program waiting, and the passing frames move
            // the clock towards the two-second limit. A false answer would end the run as
            // waiting_for_input instead.
            s.let_frames_pass(10);
            return true;
        }
    } idle;
    auto r = s.run("ASK.EXE", {}, &idle);
    EXPECT_EQ(r.end, vm::RunEnd::timeout);
}

// A program file DOS refuses to load ends the run as not loaded, with DOS's
// error in the reason, not as a rule the program broke: nothing of it ran.
TEST_F(SessionTest, AProgramFileDosRefusesEndsAsNotLoaded) {
    struct Case {
        const char *name;
        std::string bytes;
        const char *error;
    };
    const Case cases[] = {
        {"SHORT.EXE", "MZ", "error 11"},                                      // a header cut short
        {"HUGE.COM", std::string(std::size_t(0x10000), '\x90'), "error 11"},  // more than a segment holds
    };
    for (const Case &c : cases) {
        std::ofstream(root / "a" / c.name, std::ios::binary) << c.bytes;
        vm::Session s;
        s.add_floppy('A', root / "a");
        s.set_current_drive('A');
        auto r = s.run(c.name, {});
        EXPECT_EQ(r.end, vm::RunEnd::not_loaded) << c.name << ": " << r.reason;
        EXPECT_NE(r.reason.find(c.name), std::string::npos) << r.reason;
        EXPECT_NE(r.reason.find(c.error), std::string::npos) << r.reason;
    }
}

void slow_keyboard_handler(cpu::regs &) { vm::Machine::current()->advance(2 * vm::ns_per_s); }

// A request left pending by what ran before is delivered as the run starts
// (interrupts on, as the shell runs them); a handler that runs into the
// time limit there ends the run as a timeout, like any code of the run.
TEST_F(SessionTest, TheTimeLimitMetWhileTheRunsFirstInterruptIsDeliveredEndsItAsATimeout) {
    vm::SessionConfig cfg;
    cfg.time_limit = vm::ns_per_s;
    vm::Session s(cfg);
    s.add_floppy('A', root / "a");
    vm::Machine &m = s.pc().machine();
    // The keyboard's handler takes two seconds of the machine's time.
    m.set_vector(0x09, m.place_code(0x9000, slow_keyboard_handler, "a slow keyboard handler"));
    m.set_interrupt_flag(false);
    s.pc().pic().raise(1);
    s.pc().pic().lower(1);
    auto r = s.run("HELLO.EXE", {});
    EXPECT_EQ(r.end, vm::RunEnd::timeout) << r.reason;
    // The run after it starts afresh.
    r = s.run("HELLO.EXE", {});
    EXPECT_EQ(r.end, vm::RunEnd::exited) << r.reason;
}

// DOS's own critical-error handler takes its answer through the keyboard's
// interrupt: the key is typed only after frames have passed in the prompt.
TEST_F(SessionTest, DosOwnCriticalErrorHandlerTakesAKeyTypedLater) {
    struct Late : vm::FrontEnd {
        int asked = 0;
        bool input_wanted(vm::Session &s) override {
            // The "x" is not one of the offered answers, so the prompt comes again and the third
            // request gives "f". A fourth request would return false, and the run would not end as
            // exited.
            if (++asked == 1) {
                s.let_frames_pass(2);
            } else if (asked == 2) {
                s.type("x");   // asked again
            } else if (asked == 3) {
                s.let_frames_pass(1);
                s.type("f");
            } else {
                return false;
            }
            return true;
        }
    } late;
    vm::Session s;
    // With no directory there is no disk in the drive, so opening A:\X raises the critical error.
    s.add_floppy('A');
    s.add_hard_disk('C', {root / "a", {}, {}});
    s.set_current_drive('C');
    auto r = s.run("OPENA.EXE", {}, &late);
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason;
    // 83 is DOS's error code for a call failed through INT 24h; open_a_main passes it on from AX.
    EXPECT_EQ(r.status, 83) << "failed by the handler";
    EXPECT_NE(r.screen.find("Not ready reading drive A"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("Abort, Retry, Fail?x"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("Abort, Retry, Fail?f"), std::string::npos) << r.screen;
}

}  // namespace
