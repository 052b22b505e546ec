// PC-98 BIOS facet.
#pragma once

#include "platform/cpu.h"

namespace bios {

constexpr uint8_t vector_crt_keyboard = 0x18;  // INT 18h: keyboard and CRT BIOS

// INT 18h with the registers in `in`; `out` receives them as the BIOS left them.
void int18(const cpu::regs &in, cpu::regs &out);

// INT 18h for a function that takes AX and gives back AX alone (the key
// sense of a group, AH = 04h): the same interrupt, without a register frame.
uint16_t int18_ax(uint16_t ax);

// A run of int18_ax calls made one after another from one function (the
// key sense of every group): the same interrupts, with what each call would
// prepare for its duration prepared once for the run.
class int18_run {
public:
    int18_run();
    ~int18_run();
    int18_run(const int18_run &) = delete;
    int18_run &operator=(const int18_run &) = delete;
    uint16_t ax(uint16_t ax) const;

private:
    [[maybe_unused]] uint16_t saved_mark_ = 0;   // the real-mode build: rm_int_sp as the run found it
};

}  // namespace bios

// The build's own half: the INT itself inline where the build has it.
#include "bios_inline.h"
