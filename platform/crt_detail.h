// The C run-time's own helpers, shared by its files: INT 21h calls and the
// transfer buffer through which data passes to DOS.
//
// DOS takes its buffers, paths and records in machine memory (DS:DX and the
// like); the program's data is host memory. The loader gives each program a
// transfer buffer in its memory block and records its segment and size in
// the PSP; the run-time copies data through it. Its layout:
//   +0000h  first path (ASCIZ)
//   +0100h  second path (ASCIZ)
//   +0200h  the disk transfer area of find first/next
//   +0280h  the exec parameter block
//   +0300h  the command tail of exec
//   +0400h  file and console data, to the end of the buffer
// A program's own direct DOS calls (COMMAND.COM's) may use the buffer too,
// between run-time calls.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/cpu.h"
#include "platform/dos_abi.h"

namespace crt::detail {

namespace fn = ::dos::fn;
using namespace ::dos::abi;

constexpr uint16_t xfer_off_path1 = 0x0000;
constexpr uint16_t xfer_off_path2 = 0x0100;
constexpr uint16_t xfer_path_bytes = 0x0100;
constexpr uint16_t xfer_off_dta = 0x0200;
constexpr uint16_t xfer_off_exec = 0x0280;
constexpr uint16_t xfer_off_tail = 0x0300;
constexpr uint16_t xfer_off_data = 0x0400;

// 4400h: DX bit 7 set for a character device (CON, NUL), clear for a file.
constexpr uint16_t ioctl_is_device = 0x0080;

// INT 21h function `ah` with the other registers from `in`.
cpu::regs dos_call(uint8_t ah, cpu::regs in = {});

// The running program's transfer buffer; seg 0 when it has none.
struct Transfer {
    uint16_t seg;
    uint16_t bytes;
    uint16_t data_bytes() const { return bytes > xfer_off_data ? uint16_t(bytes - xfer_off_data) : 0; }
};
Transfer transfer();
// Host build only: the PSP's record of the buffer changed (the program cut
// or grew its block), so the next transfer() reads it again.
void transfer_changed();

// Puts an ASCIZ path at `off` of the transfer buffer; false when it does not
// fit (limit: 255 bytes) or there is no buffer.
bool put_path(uint16_t off, const char *path);

// 3Fh / 40h through the transfer buffer, in as many calls as it takes. The
// result is the bytes moved, or -1 with nothing moved on a DOS error; a
// write that DOS takes short (the disk is full) returns the short count.
int32_t read_handle(int handle, void *buf, std::size_t bytes);
int32_t write_handle(int handle, const void *buf, std::size_t bytes);

bool handle_is_device(int handle);

// A NUL-terminated text in machine memory at seg:off, as a pointer the
// program reads it through in place (the environment's values). The host
// build's machine memory is host memory, so this is a view, valid while the
// block stays allocated.
const char *far_text(uint16_t seg, uint16_t off);

// printf's formatting (crt_format.cpp): every byte goes to `put` with `ctx`;
// the result is the number of bytes.
using format_sink = void (*)(void *ctx, char c);
int format_to(format_sink put, void *ctx, const char *format, va_list args);

}  // namespace crt::detail
