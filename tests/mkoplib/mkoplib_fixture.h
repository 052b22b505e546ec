// A fresh PC-98 with DOS, a floppy drive A: holding an empty disk of the
// test's own, and the test body run as a program on it. Output of the body
// can be captured byte for byte: standard output is pointed at a file with
// DOS's handle functions, as a program redirecting itself would.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/cpu.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "tests/systest/systest.h"
#include "vm/frontend/session.h"

struct MkoplibTest : ::testing::Test {
    systest::TempDir floppy{"mkoplib_a"};
    std::unique_ptr<vm::Session> session;

    // The disk also holds COMMAND.COM, which COMSPEC names: DOS starts the
    // built-in interpreter only from a file on a disk.
    void start(const vm::SessionConfig &config = {}) {
        std::ofstream(floppy / "COMMAND.COM") << "stub";
        session = std::make_unique<vm::Session>(config);
        session->add_floppy('A', floppy.path());
        session->set_current_drive('A');
    }

    vm::RunResult run(std::function<void()> body, vm::FrontEnd *front_end = nullptr) {
        if (!session) start();
        vm::RunResult r = systest::run_body(*session, [&] { body(); return 0; }, front_end);
        EXPECT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
        return r;
    }

    // Inside a body: runs `inner` with standard output going to A:\OUT.TMP and
    // returns the bytes it wrote there.
    std::string capture_stdout(const std::function<void()> &inner) {
        crt::fflush(crt::stdout);
        cpu::regs r{};
        r.set_ah(0x45);   // duplicate handle 1: keep the console
        r.bx = 1;
        dos::intdos(r, r);
        uint16_t saved = r.ax;
        crt::FILE *out = crt::fopen("OUT.TMP", "wb");
        EXPECT_NE(out, nullptr);
        crt::fflush(out);
        r = {};
        r.set_ah(0x46);   // force handle 1 onto the file
        r.bx = uint16_t(crt::fileno(out));
        r.cx = 1;
        dos::intdos(r, r);
        inner();
        crt::fflush(crt::stdout);
        r = {};
        r.set_ah(0x46);   // the console back on handle 1
        r.bx = saved;
        r.cx = 1;
        dos::intdos(r, r);
        r = {};
        r.set_ah(0x3E);
        r.bx = saved;
        dos::intdos(r, r);
        crt::fclose(out);
        std::string bytes = systest::read_file(systest::find_nocase(floppy.path(), "OUT.TMP"));
        crt::unlink("OUT.TMP");
        return bytes;
    }
};
