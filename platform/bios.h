// PC-98 BIOS facet.
#pragma once

#include "platform/cpu.h"

namespace bios {

constexpr uint8_t vector_crt_keyboard = 0x18;  // INT 18h: keyboard and CRT BIOS

// INT 18h with the registers in `in`; `out` receives them as the BIOS left them.
void int18(const cpu::regs &in, cpu::regs &out);

}  // namespace bios
