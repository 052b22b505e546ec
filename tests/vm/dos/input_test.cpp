// Console input through INT 21h: keys from the keyboard BIOS, the bytes CON
// gives for keys without a character, Ctrl-C and INT 23h, the front end
// asked when nothing is queued, and the end of a run waiting for input.
#include <cstring>

#include "tests/vm/dos/dos_fixture.h"

namespace {

using namespace dostest;

// The tests set this back to 0 before each Ctrl-C they type, so the count covers one DOS call.
int g_break_calls = 0;
void resuming_int23(cpu::regs &) { ++g_break_calls; }   // IRET: DOS resumes the call

struct InputTest : DosTest {
    uint8_t key(uint8_t ah) {
        return call(ah).al();
    }
};

TEST_F(InputTest, KeysWithoutACharacterGiveThePc98ConsoleBytes) {
    struct Case {
        uint16_t bios_entry;
        const char *bytes;
    };
    // The high byte of an entry is the key's scan code and the low byte its character: 1E61h is
    // the key 1Eh giving 'a', and a low byte of 00h means the key has no character.
    static const Case cases[] = {
        {0x1C0D, "\x0D"},   {0x001B, "\x1B"},     {0x3A00, "\x0B"},     {0x3B00, "\x08"},
        {0x3C00, "\x0C"},   {0x3D00, "\x0A"},     {0x3E00, "\x1A"},     {0x6200, "\x1B\x53"},
        {0x6600, "\x1B\x57"}, {0x6700, "\x1B\x45"}, {0x6B00, "\x1B\x5A"}, {0x3900, "\x1B\x44"},
        {0x1E61, "a"},
    };
    for (const auto &k : cases) {
        bios_keys() = {k.bios_entry};
        std::string got;
        // CON hands out one byte per call, so a two-byte key needs two: 6200h gives 1Bh, then 53h.
        // strlen can set the count because no expected byte is 00h.
        for (std::size_t i = 0; i < std::strlen(k.bytes); ++i) got += char(key(0x07));
        EXPECT_EQ(got, k.bytes) << std::hex << k.bios_entry;
        EXPECT_TRUE(bios_keys().empty());
    }
    // A key CON has nothing for is swallowed.
    bios_keys() = {0x3600, 0x1E62};   // ROLL UP, then b
    // A single call has to pass over 3600h and come back with the b behind it.
    EXPECT_EQ(key(0x07), 'b');
}

TEST_F(InputTest, WaitingAsksTheFrontEndAndEndsTheRunWhenItHasNothing) {
    int turns = 0;
    front_end = [&] {
        // The first question queues k and goes on; from the second on the answer is false, which
        // ends the run.
        if (turns++ > 0) return false;
        type("k");
        return true;
    };
    EXPECT_EQ(key(0x08), 'k');
    try {
        key(0x08);
        ADD_FAILURE() << "returned without a key";
    } catch (const vm::MachineStop &s) {
        EXPECT_EQ(s.kind, vm::StopKind::waiting_for_input);
        EXPECT_NE(std::string(s.what()).find("function 08h"), std::string::npos) << s.what();
    }
}

TEST_F(InputTest, StatusAndDirectInputAskOncePerCall) {
    front_end = [] { return true; };   // a front end that gives nothing but goes on
    asked = 0;
    EXPECT_EQ(call(0x0B).al(), 0x00);
    EXPECT_EQ(asked, 1);
    cpu::regs r{};
    r.set_ah(0x06);
    r.set_dl(0xFF);
    auto d = call(r);
    // Function 06h with DL=FFh does not wait: the zero flag set means no character, clear means AL
    // holds one.
    EXPECT_TRUE(d.flags & cpu::flag_zero);
    EXPECT_EQ(asked, 2);
    type("z");
    EXPECT_EQ(call(0x0B).al(), 0xFF);
    EXPECT_EQ(asked, 2) << "a queued key needs no asking";
    d = call(r);
    EXPECT_FALSE(d.flags & cpu::flag_zero);
    EXPECT_EQ(d.al(), 'z');
    // Without a front end, one empty look at the status is allowed and the second in a row stops
    // the machine. Reading y in between starts the count afresh, so the stop comes on the last
    // call only.
    front_end = nullptr;
    EXPECT_EQ(call(0x0B).al(), 0x00) << "one look with nothing left, as a key flush makes, goes on";
    type("y");
    EXPECT_EQ(call(0x0B).al(), 0xFF);
    EXPECT_EQ(call(0x08).al(), 'y');
    EXPECT_EQ(call(0x0B).al(), 0x00) << "the key read ended the streak of empty looks";
    EXPECT_THROW(call(0x0B), vm::MachineStop) << "looking again with nothing left is waiting for a key";
}

TEST_F(InputTest, CtrlCOnCheckingCallsRaisesInt23AndIretResumes) {
    m.set_vector(0x23, m.place_code(0x3000, resuming_int23, "test INT 23h"));
    struct Case {
        uint8_t ah;
        bool checks;
    };
    static const Case cases[] = {{0x08, true}, {0x01, true}, {0x07, false}, {0x06, false}};
    for (const auto &k : cases) {
        g_break_calls = 0;
        con.clear();
        // The q is no hex digit, so it ends the escape: two keys are queued, 03h and q.
        type("\x03q");
        cpu::regs r{};
        r.set_ah(k.ah);
        // Only 06h uses DL; FFh makes it read a key instead of printing a character.
        r.set_dl(0xFF);
        uint8_t got = call(r).al();
        if (k.checks) {
            EXPECT_EQ(got, 'q') << std::hex << int(k.ah) << ": resumed, reads the next key";
            EXPECT_EQ(g_break_calls, 1);
            EXPECT_EQ(con.substr(0, 4), "^C\r\n");
        } else {
            EXPECT_EQ(got, 0x03) << std::hex << int(k.ah) << ": no check";
            EXPECT_EQ(g_break_calls, 0);
            // Here the call took just the 03h, and the q left behind would be read by the next
            // case.
            bios_keys().clear();
        }
    }
    // 0Bh sees the Ctrl-C waiting and takes it.
    g_break_calls = 0;
    type("\x03");
    // Once the Ctrl-C is taken the queue is empty, and the resumed call needs a front end that
    // goes on.
    front_end = [] { return true; };
    EXPECT_EQ(call(0x0B).al(), 0x00);
    EXPECT_EQ(g_break_calls, 1);
}

// Stays 0 unless the read of the key returns to the program.
int g_reached = 0;
int waits_for_key_main(int, char **) {
    cpu::regs r{}, out;
    r.set_ah(0x08);
    dos::intdos(r, out);
    g_reached = 1;
    return 0;
}

TEST_F(InputTest, DosDefaultCtrlCHandlerEndsTheProgram) {
    vm::dosvm::add_program("WAITKEY.EXE", waits_for_key_main, "");
    g_reached = 0;
    type("\x03");
    auto res = dos->load_and_run(*vm::dosvm::find_program("WAITKEY.EXE"), "A:\\WAITKEY.EXE", "");
    EXPECT_EQ(g_reached, 0);
    EXPECT_EQ(res.exit.how, vm::dosvm::Termination::control_c);
    // AH=01h is an end by Ctrl-C, AL=00h the exit code.
    EXPECT_EQ(call(0x4D).ax, 0x0100);
}

TEST_F(InputTest, OutputFunctionsAndBufferedInput) {
    cpu::regs r{};
    r.set_ah(0x02);
    r.set_dl('A');
    call(r);
    r.set_ah(0x06);
    r.set_dl('B');
    call(r);
    // Function 09h prints up to the $, so EF must not appear.
    put("CD$EF", 0x10);
    r = {};
    r.set_ah(0x09);
    r.ds = scratch;
    r.dx = 0x10;
    call(r);
    EXPECT_EQ(con, "ABCD");
    con.clear();
    type("helo\bl\r");
    // The buffer's first byte is its room, the carriage return included. DOS puts the length
    // without it in the second byte, and the text from the third: 4, "hell", 0Dh.
    cpu::pokeb(scratch, 0x100, 10);
    r = {};
    r.set_ah(0x0A);
    r.ds = scratch;
    r.dx = 0x100;
    call(r);
    EXPECT_EQ(cpu::peekb(scratch, 0x101), 4);
    char line[5] = {};
    cpu::read_far(scratch, 0x102, line, 4);
    EXPECT_STREQ(line, "hell");
    EXPECT_EQ(cpu::peekb(scratch, 0x106), 0x0D);
    // The backspace wipes the o on screen with back, space, back; Enter echoes 0Dh alone.
    EXPECT_EQ(con, "helo\b \bl\r");
}

TEST_F(InputTest, HandleReadFromConIsALineWithCrLf) {
    type("dir\r");
    EXPECT_EQ(read_handle(0, 100), "dir\r\n");
    EXPECT_EQ(con, "dir\r\n") << "echoed";
}

}  // namespace

namespace {

using namespace dostest;

// One request line, as the 8259 pair would raise it.
struct OneLine : vm::InterruptController {
    bool request = false;
    bool pending() const override { return request; }
    uint8_t acknowledge() override {
        // Dropping the request here makes one request one delivery; left up, it would stay
        // pending.
        request = false;
        return 0x40;
    }
};

int g_delivered = 0;
void count_irq(cpu::regs &) { ++g_delivered; }

TEST_F(InputTest, DosWorksWithInterruptsEnabledAndGivesTheCallersFlagBack) {
    OneLine line;
    m.set_interrupt_controller(&line);
    m.set_vector(0x40, m.place_code(0x3000, count_irq, "test IRQ"));
    g_delivered = 0;
    // With interrupts off, the request has to wait until the DOS call itself turns them on.
    cpu::disable();
    line.request = true;
    m.irq_line_changed();
    call(0x30);
    EXPECT_EQ(g_delivered, 1) << "delivered inside the DOS call";
    EXPECT_FALSE(cpu::interrupts_enabled()) << "the caller's flag is back";
    // The controller is a local of this test, so the machine must let go of it before it is
    // destroyed.
    m.set_interrupt_controller(nullptr);
}

}  // namespace
