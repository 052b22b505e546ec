// A fresh DOS on a bare machine: no board, a keyboard BIOS stand-in that
// serves queued keys (INT 18h AH=05h), CON output captured as bytes, and
// drive folders under a unique temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "platform/cpu.h"
#include "tests/systest/systest.h"
#include "tests/vm/dos/host_files.h"
#include "platform/dos.h"
#include "vm/dos/dos.h"
#include "vm/machine.h"

namespace dostest {

namespace fs = std::filesystem;

// The keys the stand-in BIOS hands out, as BIOS entries (key code high).
inline std::deque<uint16_t> &bios_keys() {
    static std::deque<uint16_t> k;
    return k;
}

inline void fake_int18(cpu::regs &r) {
    if (r.ah() != 0x05) return;
    auto &k = bios_keys();
    if (k.empty()) {
        r.set_bh(0);
        return;
    }
    r.ax = k.front();
    k.pop_front();
    r.set_bh(1);
}

constexpr uint16_t seg_fake_bios = 0xFD80;

struct DosTest : ::testing::Test {
    systest::TempDir tmp;
    const fs::path root = tmp.path();
    vm::Machine m;
    std::unique_ptr<vm::dosvm::Dos> dos;
    std::string con;                       // what reached CON
    std::function<bool()> front_end;       // asked when a key is wanted
    int asked = 0;
    uint16_t scratch = 0;                  // 64 KB of machine memory for call buffers

    void SetUp() override {
        m.make_current();
        bios_keys().clear();
        dos = std::make_unique<vm::dosvm::Dos>(m);
        m.set_vector(0x18, m.place_code(seg_fake_bios, fake_int18, "test keyboard BIOS"));
        dos->set_console_output([this](const uint8_t *d, std::size_t n) { con.append(reinterpret_cast<const char *>(d), n); });
        dos->set_input_wanted([this] {
            ++asked;
            return front_end ? front_end() : false;
        });
        dos->boot({});
        scratch = dos->arena().allocate(0x1000, dos->shell_psp()).value;
    }
    void TearDown() override { dos.reset(); }

    // A folder under the test's temporary folder.
    fs::path folder(const std::string &name) {
        fs::path p = root / name;
        fs::create_directories(p);
        return p;
    }
    // Hard disk C: on a new folder "c", made the current drive.
    fs::path current_hard_disk_c() {
        fs::path c = folder("c");
        dos->drives().add_hard_disk(2, c, std::nullopt, std::nullopt);
        dos->drives().set_current(2);
        return c;
    }
    static void write_file(const fs::path &p, const std::string &content) { write_host_file(p, content); }
    static std::string read_file(const fs::path &p) { return read_host_file(p).value_or(""); }

    // A string in machine memory at scratch:off.
    uint16_t put(const std::string &s, uint16_t off = 0) {
        cpu::write_far(scratch, off, s.c_str(), s.size() + 1);
        return off;
    }
    cpu::regs call(cpu::regs in) {
        cpu::regs out;
        dos::intdos(in, out);
        return out;
    }
    cpu::regs call(uint8_t ah, uint8_t al = 0) {
        cpu::regs r{};
        r.ax = uint16_t((ah << 8) | al);
        return call(r);
    }
    // A path call: AH, AL, DS:DX = the path, CX.
    cpu::regs path_call(uint8_t ah, const std::string &path, uint8_t al = 0, uint16_t cx = 0) {
        cpu::regs r{};
        r.ax = uint16_t((ah << 8) | al);
        r.ds = scratch;
        r.dx = put(path);
        r.cx = cx;
        return call(r);
    }
    // Handle I/O through scratch:8000h.
    cpu::regs write_handle(uint16_t h, const std::string &data) {
        cpu::write_far(scratch, 0x8000, data.data(), data.size());
        cpu::regs r{};
        r.set_ah(0x40);
        r.bx = h;
        r.cx = uint16_t(data.size());
        r.ds = scratch;
        r.dx = 0x8000;
        return call(r);
    }
    std::string read_handle(uint16_t h, uint16_t n, cpu::regs *out = nullptr) {
        cpu::regs r{};
        r.set_ah(0x3F);
        r.bx = h;
        r.cx = n;
        r.ds = scratch;
        r.dx = 0x8000;
        r = call(r);
        if (out) *out = r;
        if (r.carry()) return {};
        std::string s(r.ax, '\0');
        cpu::read_far(scratch, 0x8000, s.data(), s.size());
        return s;
    }
    void close(uint16_t h) {
        cpu::regs r{};
        r.set_ah(0x3E);
        r.bx = h;
        call(r);
    }
    static void type(const std::string &s) {
        for (char c : s) bios_keys().push_back(uint8_t(c));
    }
};

}  // namespace dostest
