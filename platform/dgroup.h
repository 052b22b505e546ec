// The program's data group.
//
// Module state of the system's programs is declared DGROUP. The loader keeps
// the group's bytes as the program image gave them and copies them back at
// every load, so each run of a program starts from its load-time values, as
// DOS reading the program from disk would give them. Only plain data belongs
// here (no constructors), and nothing const.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#define DGROUP __attribute__((section("dgroup"), used))

namespace dgroup {

// The whole group as it is now.
std::span<uint8_t> bytes();

}  // namespace dgroup
