// Console input and the console functions 01h-0Ch (console_input.h).
//
// Keys come from the keyboard BIOS (INT 18h AH=05h: read without waiting),
// as the PC-98's CON driver takes them, and are turned into the bytes CON
// delivers: the character code, or for keys without one the control byte
// or ESC sequence of the PC-98 console (arrows 0Bh/08h/0Ch/0Ah, F1 ESC S...).
// When no key is queued the front end is asked; while the program waits,
// virtual time passes with interrupts enabled.
#include <algorithm>
#include <array>
#include <cstdio>

#include "vm/dos/console_input.h"

#include "platform/bios.h"
#include "vm/dos/dos.h"
#include "vm/dos/interface.h"
#include "vm/hex.h"

namespace vm::dosvm {

namespace {

constexpr uint8_t bios_read_nowait = 0x05;   // INT 18h AH=05h: BH=1 and AX=key, or BH=0
constexpr uint8_t control_c_byte = 0x03;
constexpr uint8_t cr = 0x0D;
constexpr uint8_t lf = 0x0A;
constexpr uint8_t bs = 0x08;
constexpr uint8_t string_end = '$';      // 09h's terminator
constexpr uint16_t string_max_bytes = 0xFFFF;

// Keys whose BIOS entry has character 00h, by key code, and what CON gives.
struct KeyBytes {
    uint8_t scan;
    const char *bytes;
};
constexpr std::array<KeyBytes, 18> con_keys{{
    {0x3A, "\x0B"},     {0x3B, "\x08"},     {0x3C, "\x0C"},     {0x3D, "\x0A"},     // arrows
    {0x3E, "\x1A"},     {0xAE, "\x1E"},                                             // HOME/CLR, SHIFT+HOME/CLR
    {0x38, "\x1B\x50"}, {0x39, "\x1B\x44"},                                         // INS, DEL
    {0x62, "\x1B\x53"}, {0x63, "\x1B\x54"}, {0x64, "\x1B\x55"}, {0x65, "\x1B\x56"}, // F1-F4
    {0x66, "\x1B\x57"}, {0x67, "\x1B\x45"}, {0x68, "\x1B\x4A"}, {0x69, "\x1B\x50"}, // F5-F8
    {0x6A, "\x1B\x51"}, {0x6B, "\x1B\x5A"},                                         // F9, F10
}};

}  // namespace

bool ConsoleInput::pull_bios_key() {
    cpu::regs k{};
    k.set_ah(bios_read_nowait);
    machine().software_interrupt(bios::vector_crt_keyboard, k);
    if (k.bh() == 0) return false;
    uint8_t ch = k.al(), scan = k.ah();
    if (ch != 0) {
        pending_ += char(ch);
        return true;
    }
    for (const auto &key : con_keys)
        if (key.scan == scan) pending_ += key.bytes;
    // A key CON gives nothing for was still taken from the buffer.
    return true;
}

void ConsoleInput::want_input(uint8_t function) {
    if (!input_wanted_ || !input_wanted_()) {
        machine().stop(StopKind::waiting_for_input,
                      "the program waits for a key (INT 21h function " + hex2(function) + "h) and none is queued");
    }
}

std::optional<uint8_t> ConsoleInput::next_byte(bool wait, uint8_t function) {
    for (;;) {
        if (!pending_.empty()) {
            uint8_t b = uint8_t(pending_.front());
            pending_.erase(0, 1);
            idle_peeks_ = 0;
            return b;
        }
        if (pull_bios_key()) continue;
        if (!wait) return std::nullopt;
        want_input(function);
        if (pull_bios_key()) continue;
        machine().wait(compat::source_location::current());
    }
}

std::optional<uint8_t> ConsoleInput::peek(uint8_t function) {
    auto queued = [&]() -> std::optional<uint8_t> {
        while (pending_.empty() && pull_bios_key()) {
        }
        if (pending_.empty()) return std::nullopt;
        idle_peeks_ = 0;
        return uint8_t(pending_.front());
    };
    if (auto b = queued()) return b;
    if (input_wanted_ && input_wanted_()) return queued();
    // The front end has nothing more to give. A program that only looks, as
    // a flush of pending keys does, goes on with "no key"; one that looks
    // again with still nothing given is waiting for a key that never comes.
    if (++idle_peeks_ >= idle_peeks_waiting) {
        machine().stop(StopKind::waiting_for_input,
                      "the program waits for a key (INT 21h function " + hex2(function) + "h) and none is queued");
    }
    return std::nullopt;
}

void ConsoleInput::control_c(cpu::regs &entry) {
    static constexpr uint8_t echo[] = {'^', 'C', cr, lf};
    write(echo, sizeof echo);
    cpu::regs f = entry;
    f.set_carry(false);
    machine().software_interrupt(dos::vector_break, f);
    // A handler that returns with carry set (RETF 0 with CF) asks DOS to end the program.
    if (f.carry()) dos_.terminate(0, Termination::control_c);
    f.flags = entry.flags;
    entry = f;
}

void ConsoleInput::break_and_reissue(cpu::regs &r, cpu::regs &entry) {
    control_c(entry);
    r = entry;
    dos_.dispatch(r);
}

Machine &ConsoleInput::machine() { return dos_.machine(); }

void ConsoleInput::reset() {
    pending_.clear();
    idle_peeks_ = 0;
}

void ConsoleInput::write(const uint8_t *data, std::size_t n) {
    if (output_) output_(data, n);
}

void ConsoleInput::write_stdout(const uint8_t *data, std::size_t n) {
    // The console functions report nothing of a failed write.
    (void)dos_.files().write_handle_bytes(dos_.current_psp(), 1, data, n);
}

std::size_t ConsoleInput::read(uint8_t *data, std::size_t n, bool raw, cpu::regs &entry) {
    if (raw) {
        for (std::size_t i = 0; i < n; ++i) data[i] = *next_byte(true, fn::read);
        return n;
    }
    if (line_.empty()) line_ = read_line(path_max_bytes, entry);
    std::size_t got = std::min(n, line_.size());
    std::copy_n(line_.begin(), got, data);
    line_.erase(0, got);
    return got;
}

bool ConsoleInput::stdin_redirected() { return dos_.files().redirected(dos_.current_psp(), 0); }

uint8_t ConsoleInput::stdin_byte(uint8_t function, cpu::regs &entry) {
    uint8_t b = 0;
    auto got = dos_.files().read_handle_bytes(dos_.current_psp(), 0, &b, 1, entry);
    if (!got.ok() || got.value != 1) {
        // DOS waits on: the end of a file never becomes ready.
        machine().stop(StopKind::waiting_for_input, "the program reads past the end of its redirected standard input "
                                                    "(INT 21h function " + hex2(function) + "h)");
    }
    return b;
}

bool ConsoleInput::redirected_service(cpu::regs &r) {
    cpu::regs entry = r;
    uint8_t ah = r.ah();
    uint16_t psp = dos_.current_psp();
    switch (ah) {
    case fn::read_echo:
    case fn::read_raw:
    case fn::read_no_echo: {
        uint8_t b = stdin_byte(ah, entry);
        if (ah == fn::read_echo) write_stdout(&b, 1);
        r.set_al(b);
        return true;
    }
    case fn::direct_io: {
        if (r.dl() != 0xFF) return false;
        uint8_t b = 0;
        auto read_one = [&] {
            auto got = dos_.files().read_handle_bytes(psp, 0, &b, 1, entry);
            return got.ok() && got.value == 1;
        };
        if (!dos_.files().input_ready(psp, 0) || !read_one()) {
            r.set_al(0);
            r.flags |= cpu::flag_zero;
            return true;
        }
        r.set_al(b);
        r.flags &= uint16_t(~cpu::flag_zero);
        return true;
    }
    case fn::buffered_input:
        redirected_line(r, entry);
        return true;
    case fn::input_status:
        r.set_al(dos_.files().input_ready(psp, 0) ? 0xFF : 0x00);
        return true;
    case fn::flush_and_read: {
        // Nothing is flushed from a file.
        uint8_t sub = r.al();
        if (sub == fn::read_echo || sub == fn::direct_io || sub == fn::read_raw || sub == fn::read_no_echo ||
            sub == fn::buffered_input) {
            r.set_ah(sub);
            services(r);
        }
        return true;
    }
    default:
        return false;
    }
}

void ConsoleInput::redirected_line(cpu::regs &r, cpu::regs &entry) {
    uint8_t max = machine().read8(machine().linear(r.ds, r.dx));
    if (max == 0) return;
    std::string line;
    for (;;) {
        uint8_t b = stdin_byte(fn::buffered_input, entry);
        if (b == cr) break;
        if (b == lf) continue;   // a line's LF is not kept
        if (b == bs) {
            if (!line.empty()) {
                line.pop_back();
                static constexpr uint8_t rub[] = {bs, ' ', bs};
                write_stdout(rub, sizeof rub);
            }
            continue;
        }
        if (line.size() >= std::size_t(max - 1)) continue;   // full: the byte is dropped
        line += char(b);
        write_stdout(&b, 1);
    }
    write_stdout(&cr, 1);
    store_line(r, max, line);
}

void ConsoleInput::store_line(const cpu::regs &r, uint8_t max, const std::string &line) {
    uint32_t base = machine().linear(r.ds, r.dx, std::size_t(max) + 2);
    machine().write8(base + 1, uint8_t(line.size()));
    for (std::size_t i = 0; i < line.size(); ++i) machine().write8(base + 2 + uint32_t(i), uint8_t(line[i]));
    machine().write8(base + 2 + uint32_t(line.size()), cr);
}

void ConsoleInput::services(cpu::regs &r) {
    // Standard input redirected away from CON: the input functions read
    // handle 0, as DOS does.
    if (stdin_redirected() && redirected_service(r)) return;
    cpu::regs entry = r;
    uint8_t ah = r.ah();
    switch (ah) {
    case fn::read_echo:
    case fn::read_no_echo:
    case fn::read_raw: {
        uint8_t b = *next_byte(true, ah);
        if (b == control_c_byte && ah != fn::read_raw) return break_and_reissue(r, entry);
        if (ah == fn::read_echo) write_stdout(&b, 1);
        r.set_al(b);
        return;
    }
    case fn::write_char: {
        uint8_t b = r.dl();
        write_stdout(&b, 1);
        r.set_al(b);
        return;
    }
    case fn::direct_io: {
        if (r.dl() != 0xFF) {
            uint8_t b = r.dl();
            write_stdout(&b, 1);
            r.set_al(b);
            return;
        }
        auto b = peek(ah);
        if (!b) {
            r.set_al(0);
            r.flags |= cpu::flag_zero;
            return;
        }
        pending_.erase(0, 1);
        r.set_al(*b);
        r.flags &= uint16_t(~cpu::flag_zero);
        return;
    }
    case fn::write_string: {
        std::string s;
        for (uint32_t i = 0; i < string_max_bytes; ++i) {
            uint8_t b = machine().read8(machine().linear(r.ds, uint16_t(r.dx + i)));
            if (b == string_end) break;
            s += char(b);
        }
        write_stdout(reinterpret_cast<const uint8_t *>(s.data()), s.size());
        r.set_al(string_end);
        return;
    }
    case fn::buffered_input:
        buffered_input(r);
        return;
    case fn::input_status: {
        auto b = peek(ah);
        if (b && *b == control_c_byte) {
            pending_.erase(0, 1);
            return break_and_reissue(r, entry);
        }
        r.set_al(b ? 0xFF : 0x00);
        return;
    }
    case fn::flush_and_read: {
        pending_.clear();
        while (pull_bios_key()) pending_.clear();
        uint8_t sub = r.al();
        if (sub == fn::read_echo || sub == fn::direct_io || sub == fn::read_raw || sub == fn::read_no_echo ||
            sub == fn::buffered_input) {
            r.set_ah(sub);
            services(r);
        }
        return;
    }
    default:
        break;
    }
}

void ConsoleInput::buffered_input(cpu::regs &r) {
    cpu::regs entry = r;
    uint8_t max = machine().read8(machine().linear(r.ds, r.dx));
    if (max == 0) return;
    std::string line;
    for (;;) {
        uint8_t b = *next_byte(true, fn::buffered_input);
        if (b == control_c_byte) return break_and_reissue(r, entry);
        if (edit_line(line, b, std::size_t(max - 1))) break;
    }
    write(&cr, 1);
    store_line(r, max, line);
}

bool ConsoleInput::edit_line(std::string &line, uint8_t b, std::size_t room) {
    if (b == cr) return true;
    if (b == bs) {
        if (!line.empty()) {
            line.pop_back();
            static constexpr uint8_t rub[] = {bs, ' ', bs};
            write(rub, sizeof rub);
        }
        return false;
    }
    if (line.size() >= room) return false;  // full: DOS beeps and keeps the line
    line += char(b);
    write(&b, 1);
    return false;
}

std::string ConsoleInput::read_line(std::size_t max, cpu::regs &entry) {
    std::string line;
    for (;;) {
        uint8_t b = *next_byte(true, fn::read);
        if (b == control_c_byte) {
            // The program is ended, or its handler resumes: the line starts again.
            control_c(entry);
            line.clear();
            continue;
        }
        if (edit_line(line, b, max < 2 ? 0 : max - 2)) break;
    }
    static constexpr uint8_t crlf[] = {cr, lf};
    write(crlf, sizeof crlf);
    return line + "\r\n";
}

}  // namespace vm::dosvm
