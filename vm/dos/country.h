// Country and code-page information: 38h's country record, 65h's extended
// information and its tables in DOS's data, 66h's code page. The DOS knows
// one country, Japan (81), and one code page, 932 (Shift-JIS).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/cpu.h"
#include "vm/machine.h"

namespace vm::dosvm {

constexpr uint16_t country_japan = 81;
constexpr uint16_t code_page_japan = 932;
constexpr std::size_t country_record_bytes = 34;

// The 34-byte record 38h gives (and 6501h after its header).
std::array<uint8_t, country_record_bytes> country_record();

// Writes the case map and the tables 65h points at into DOS's data (at boot).
void place_country_tables(Machine &machine);

// 38h, 6501h-6506h and 66h, as their rows in the dispatch table run them:
// 0 or the DOS error.
uint16_t country_info(Machine &machine, cpu::regs &r);
uint16_t extended_country_info(Machine &machine, cpu::regs &r);
uint16_t code_page(cpu::regs &r);

}  // namespace vm::dosvm
