// A fresh PC-98 with DOS and one floppy drive A: holding an empty disk; the
// test body runs as a program on it, so module state starts at its
// load-time values in every test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "tests/systest/systest.h"
#include "vm/pc98.h"
#include "vm/frontend/session.h"

struct RvlibTest : ::testing::Test {
    systest::TempDir floppy{"rvlib_a"};
    std::unique_ptr<vm::Session> session;

    void start(const vm::SessionConfig &config = {}) {
        session = std::make_unique<vm::Session>(config);
        session->add_floppy('A', floppy.path());
        session->set_current_drive('A');
    }
    vm::Pc98 &pc() { return session->pc(); }
    vm::Machine &machine() { return session->pc().machine(); }

    // Runs `body` as a program; the run must end by the program's exit.
    vm::RunResult run(std::function<void()> body, vm::FrontEnd *front_end = nullptr) {
        if (!session) start();
        vm::RunResult r = systest::run_body(*session, [&] { body(); return 0; }, front_end);
        EXPECT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
        return r;
    }

    // The traced accesses to `ports`, from `from` on.
    std::vector<vm::PortAccess> accesses(std::initializer_list<uint16_t> ports, std::size_t from = 0) {
        std::vector<vm::PortAccess> out;
        const auto &t = machine().trace();
        for (std::size_t i = from; i < t.size(); ++i) {
            for (uint16_t p : ports) {
                if (t[i].port == p) out.push_back(t[i]);
            }
        }
        return out;
    }
};

// One expected port access: port, write or read, value (-1: any).
struct Access {
    uint16_t port;
    bool write;
    int value;
};

inline void expect_accesses(const std::vector<vm::PortAccess> &got, const std::vector<Access> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].port, want[i].port) << "access " << i;
        EXPECT_EQ(got[i].write, want[i].write) << "access " << i;
        if (want[i].value >= 0) {
            EXPECT_EQ(got[i].value, want[i].value) << "access " << i;
        }
    }
}
