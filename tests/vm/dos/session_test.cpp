// The front-end interface over a whole PC-98: running a program by name,
// its screen, keys from the front end, and the ends of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dos.h"
#include "vm/dos/dos.h"
#include "vm/dos/programs.h"
#include "vm/session.h"

namespace {

namespace fs = std::filesystem;

void dos_print(const char *text) {
    uint16_t buf = uint16_t(dos::getpsp() + vm::dosvm::program_transfer_seg_offset);
    std::string s = std::string(text) + "$";
    cpu::write_far(buf, 0, s.data(), s.size());
    cpu::regs r{}, out;
    r.set_ah(0x09);
    r.ds = buf;
    dos::intdos(r, out);
}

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

int ctrl_c_main(int, char **) {
    dos_key();
    return 9;
}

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
    fs::path root;
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("session_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "a");
        vm::dosvm::add_program("HELLO.EXE", hello_main, "prints a greeting");
        vm::dosvm::add_program("ASK.EXE", ask_main, "asks for a key");
        vm::dosvm::add_program("CTRLC.EXE", ctrl_c_main, "waits for a key");
    }
    void TearDown() override { fs::remove_all(root); }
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

TEST_F(SessionTest, KeysFromTheFrontEndThenWaitingForInput) {
    vm::Session s;
    s.add_floppy('A', root / "a");
    Script script;
    script.chunks = {"y"};
    auto r = s.run("ASK.EXE", {}, &script);
    EXPECT_EQ(r.end, vm::RunEnd::exited);
    EXPECT_EQ(r.status, 'y');
    EXPECT_NE(r.screen.find("Press a key: y"), std::string::npos);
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
    EXPECT_EQ(r.termination, 1);
    EXPECT_NE(r.screen.find("^C"), std::string::npos);
}

TEST_F(SessionTest, DaUaTableListsTheDrives) {
    vm::Session s;
    s.add_hard_disk('A', {root / "a", {}, {}});
    s.add_floppy('B');
    s.add_floppy('C', root / "a");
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
            s.let_frames_pass(10);
            return true;
        }
    } idle;
    auto r = s.run("ASK.EXE", {}, &idle);
    EXPECT_EQ(r.end, vm::RunEnd::timeout);
}

}  // namespace
