// Built-in programs: C++ entry points registered under DOS file names, and
// the layout of the memory block DOS gives a program it loads.
//
// A loaded program's block (its PSP segment is the block's segment):
//   PSP + 0000h  the PSP, 100h bytes (psp_*, platform/dos_abi.h)
//   PSP + 0010h  the code segment: far addresses of the program's host
//                routines (interrupt entries) lie here, 4 KB
//   PSP + 0110h  the transfer buffer, 60 KB (the most one INT 21h read or
//                write can move, cut to whole 4 KB pages so that pieces of a
//                file moved through it start on the host's page boundaries):
//                machine memory the C run-time moves file and console data
//                through (INT 21h buffers)
// The PSP records the transfer buffer's segment and size (psp_off_transfer_*),
// so the run-time finds it from the PSP alone (function 62h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm/dos/interface.h"

namespace vm::dosvm {

using ProgramMain = int (*)(int, char **);

struct Program {
    std::string name;          // DOS file name, upper case: "COMMAND.COM"
    ProgramMain main = nullptr;
    std::string description;   // one line, for the program list
};

// Registers (or replaces) the program of that name.
void add_program(const std::string &name, ProgramMain main, const std::string &description);
// The program registered under a key (upper-cased 8.3 name), or null.
const Program *find_program(const std::string &key);
// All registered programs, sorted by name.
std::vector<Program> programs();

// ---- the program's block ---------------------------------------------------
constexpr uint16_t program_code_paragraphs = 0x100;       // 4 KB of host routine addresses
constexpr uint16_t program_transfer_paragraphs = 0xF00;   // 61440 bytes
constexpr uint16_t program_code_seg_offset = psp_paragraphs;
constexpr uint16_t program_transfer_seg_offset = program_code_seg_offset + program_code_paragraphs;
constexpr uint16_t program_block_paragraphs = program_transfer_seg_offset + program_transfer_paragraphs;

// The command interpreter's file name: the built-in program registered under
// it (vm/dos/command/), and what exec of the COMSPEC path runs.
constexpr const char *command_com = "COMMAND.COM";

}  // namespace vm::dosvm
