// DOS facet: MS-DOS services through INT 21h, and the DOS tables a program
// reaches in memory.
#pragma once

#include "platform/cpu.h"

namespace dos {

constexpr uint8_t vector_dos = 0x21;          // INT 21h: DOS function call
constexpr uint8_t vector_break = 0x23;        // INT 23h: Ctrl-C exit
constexpr uint8_t vector_critical = 0x24;     // INT 24h: critical-error handler

// INT 24h answers (AL on return).
constexpr uint8_t critical_ignore = 0;
constexpr uint8_t critical_retry  = 1;
constexpr uint8_t critical_abort  = 2;
constexpr uint8_t critical_fail   = 3;

// DOS's drive table: one DA/UA byte for each of the drives A: to P:.
constexpr uint16_t seg_daua_table = 0x0060;
constexpr uint16_t off_daua_table = 0x006C;
constexpr int daua_table_drives = 16;

// INT 21h with the registers in `in`; `out` receives them as DOS left them
// (carry set on failure, with the error code in AX).
void intdos(const cpu::regs &in, cpu::regs &out);

// The free-space record of function 36h.
struct diskfree_t {
    uint16_t total_clusters;
    uint16_t avail_clusters;
    uint16_t sectors_per_cluster;
    uint16_t bytes_per_sector;
};

// Thin wrappers over single functions, as a DOS compiler's library has them.
// Each returns 0 on success and the DOS error code on failure unless said.
cpu::far_ptr getvect(uint8_t vector);                     // 35h
void setvect(uint8_t vector, cpu::far_ptr handler);        // 25h
uint8_t getdrive();                                        // 19h: 0 = A:
uint8_t setdrive(uint8_t drive);                           // 0Eh: returns logical drives
uint16_t version();                                        // 30h: major high, minor low
// 36h: `drive` 0 = current, 1 = A:. Returns 0, or nonzero when DOS refuses.
uint16_t getdiskfree(uint8_t drive, diskfree_t *free);
// 48h: on success *seg is the block; on failure *seg is the largest free block.
uint16_t allocmem(uint16_t paragraphs, uint16_t *seg);
uint16_t freemem(uint16_t seg);                            // 49h
uint16_t setblock(uint16_t seg, uint16_t paragraphs, uint16_t *max_paragraphs);  // 4Ah
cpu::far_ptr list_of_lists();                              // 52h: ES:BX
uint16_t getpsp();                                         // 62h

}  // namespace dos
