// Console input and the console functions 01h-0Ch: keys from the keyboard
// BIOS turned into the bytes CON delivers, the line being edited, Ctrl-C
// and INT 23h, and asking the front end when no key is queued. Output of
// 02h, 06h and 09h goes through standard output (handle 1), so it follows
// redirection; CON's own output goes where the session connects it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/cpu.h"
#include "vm/machine.h"

namespace vm::dosvm {

class Dos;

class ConsoleInput {
public:
    explicit ConsoleInput(Dos &dos) : dos_(dos) {}

    // Where bytes written to CON go.
    void set_output(std::function<void(const uint8_t *, std::size_t)> out) { output_ = std::move(out); }
    // Asked when a program waits for a key and none is queued; false ends the
    // run as waiting for input.
    void set_input_wanted(std::function<bool()> ask) { input_wanted_ = std::move(ask); }

    // Input as DOS starts: nothing pending, no idle peeks.
    void reset();

    // The console functions 01h-0Ch (AH), as the dispatch runs them.
    void services(cpu::regs &r);

    // The next byte of console input; waits when `wait`, else nullopt if none.
    // `function` names the call in a report of a wait that cannot end.
    std::optional<uint8_t> next_byte(bool wait, uint8_t function);
    // Whether a byte is ready (IOCTL input status on CON).
    bool ready(uint8_t function) { return peek(function).has_value(); }
    // A handle read from CON: `n` raw bytes, or the rest of a line edited on
    // the console. `entry` is the caller's frame, for Ctrl-C.
    std::size_t read(uint8_t *data, std::size_t n, bool raw, cpu::regs &entry);
    // Bytes to CON itself (echo, DOS's own messages).
    void write(const uint8_t *data, std::size_t n);

private:
    // Peeks whether a byte is ready, asking the front end once when none is.
    std::optional<uint8_t> peek(uint8_t function);
    // Asks the front end for input; ends the run when it has none.
    void want_input(uint8_t function);
    // Ctrl-C seen by a checking call: "^C", INT 23h; the call is to be re-issued.
    void control_c(cpu::regs &entry);
    // Ctrl-C, then the call re-issued as DOS does when INT 23h returns.
    void break_and_reissue(cpu::regs &r, cpu::regs &entry);
    void write_stdout(const uint8_t *data, std::size_t n);
    void buffered_input(cpu::regs &r);
    // Whether handle 0 is open on something other than CON.
    bool stdin_redirected();
    // The input functions when standard input is redirected: true when the
    // call was one of them and is done.
    bool redirected_service(cpu::regs &r);
    // A byte of redirected standard input; at its end the program waits for
    // good, as on DOS, and the run ends as waiting for input.
    uint8_t stdin_byte(uint8_t function, cpu::regs &entry);
    // 0Ah from redirected standard input: LF skipped, BS edits, CR ends;
    // the echo goes to standard output.
    void redirected_line(cpu::regs &r, cpu::regs &entry);
    // The line into 0Ah's buffer at DS:DX: count, bytes, CR.
    void store_line(const cpu::regs &r, uint8_t max, const std::string &line);
    // Line input from CON for a handle read (cooked mode).
    std::string read_line(std::size_t max, cpu::regs &entry);
    // One key of DOS's line editing: BS rubs out the last byte, any other
    // byte is kept and echoed while the line holds fewer than `room`.
    // True at RETURN.
    bool edit_line(std::string &line, uint8_t b, std::size_t room);
    bool pull_bios_key();
    Machine &machine();

    Dos &dos_;
    std::function<void(const uint8_t *, std::size_t)> output_;
    std::function<bool()> input_wanted_;
    std::string pending_;   // bytes of a key already taken from the BIOS (escape sequences)
    // Key checks in a row that found nothing, with the front end out of input.
    static constexpr int idle_peeks_waiting = 2;
    int idle_peeks_ = 0;
    std::string line_;      // the rest of a line read from CON by a handle read
};

}  // namespace vm::dosvm
