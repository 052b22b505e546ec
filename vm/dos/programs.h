// Built-in programs: C++ entry points registered under DOS file names, and
// the layout of the memory block DOS gives a program it loads.
//
// A loaded program's block (its PSP segment is the block's segment):
//   PSP + 0000h  the PSP, 100h bytes (psp_*)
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

// ---- the PSP ---------------------------------------------------------------
constexpr uint16_t psp_bytes = 0x100;
constexpr uint16_t psp_paragraphs = psp_bytes / 16;
constexpr uint16_t psp_off_int20 = 0x00;          // CD 20: INT 20h
constexpr uint16_t psp_off_top_seg = 0x02;        // first segment past the block
constexpr uint16_t psp_off_int22 = 0x0A;          // INT 22h vector at load (terminate address)
constexpr uint16_t psp_off_int23 = 0x0E;          // INT 23h vector at load
constexpr uint16_t psp_off_int24 = 0x12;          // INT 24h vector at load
constexpr uint16_t psp_off_parent = 0x16;         // parent's PSP segment
constexpr uint16_t psp_off_handles = 0x18;        // job file table: 20 SFT indices, FFh unused
constexpr uint16_t psp_handles = 20;              // limit: open handles per program
constexpr uint16_t psp_off_env = 0x2C;            // environment segment
constexpr uint16_t psp_off_handle_count = 0x32;   // size of the job file table
constexpr uint16_t psp_off_handle_ptr = 0x34;     // far pointer to the job file table
constexpr uint16_t psp_off_prev_psp = 0x38;       // previous PSP (FFFF:FFFFh)
constexpr uint16_t psp_off_transfer_seg = 0x40;   // transfer buffer segment (this DOS's own field)
constexpr uint16_t psp_off_transfer_paras = 0x42; // its size in paragraphs
constexpr uint16_t psp_off_dos_call = 0x50;       // CD 21 CB: INT 21h, RETF
constexpr uint16_t psp_off_fcb1 = 0x5C;
constexpr uint16_t psp_off_fcb2 = 0x6C;
constexpr uint16_t psp_off_tail = 0x80;           // command tail: length byte, bytes, 0Dh
constexpr uint16_t tail_max_bytes = 126;          // limit: the tail's bytes before its 0Dh
constexpr uint8_t handle_unused = 0xFF;

// ---- the program's block ---------------------------------------------------
constexpr uint16_t program_code_paragraphs = 0x100;       // 4 KB of host routine addresses
constexpr uint16_t program_transfer_paragraphs = 0xF00;   // 61440 bytes
constexpr uint16_t program_code_seg_offset = psp_paragraphs;
constexpr uint16_t program_transfer_seg_offset = program_code_seg_offset + program_code_paragraphs;
constexpr uint16_t program_block_paragraphs = program_transfer_seg_offset + program_transfer_paragraphs;

}  // namespace vm::dosvm
