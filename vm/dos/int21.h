// INT 21h function numbers (AH) that this DOS answers.
#pragma once

#include <cstdint>

namespace vm::dosvm::fn {

constexpr uint8_t read_echo = 0x01;          // console input with echo, checks break
constexpr uint8_t write_char = 0x02;         // DL to standard output
constexpr uint8_t direct_io = 0x06;          // DL=FFh input without waiting, else output DL
constexpr uint8_t read_raw = 0x07;           // console input, no echo, no break check
constexpr uint8_t read_no_echo = 0x08;       // console input, no echo, checks break
constexpr uint8_t write_string = 0x09;       // DS:DX up to '$'
constexpr uint8_t buffered_input = 0x0A;     // DS:DX: max, count, bytes
constexpr uint8_t input_status = 0x0B;       // AL=FFh a key waits
constexpr uint8_t flush_and_read = 0x0C;     // flushes input, then AL's function
constexpr uint8_t select_disk = 0x0E;
constexpr uint8_t current_disk = 0x19;
constexpr uint8_t set_dta = 0x1A;
constexpr uint8_t set_vector = 0x25;
constexpr uint8_t get_date = 0x2A;
constexpr uint8_t get_time = 0x2C;
constexpr uint8_t set_verify = 0x2E;
constexpr uint8_t get_dta = 0x2F;
constexpr uint8_t get_version = 0x30;
constexpr uint8_t get_vector = 0x35;
constexpr uint8_t disk_free = 0x36;
constexpr uint8_t make_dir = 0x39;
constexpr uint8_t remove_dir = 0x3A;
constexpr uint8_t change_dir = 0x3B;
constexpr uint8_t create = 0x3C;
constexpr uint8_t open = 0x3D;
constexpr uint8_t close = 0x3E;
constexpr uint8_t read = 0x3F;
constexpr uint8_t write = 0x40;
constexpr uint8_t unlink = 0x41;
constexpr uint8_t seek = 0x42;
constexpr uint8_t attributes = 0x43;
constexpr uint8_t ioctl = 0x44;
constexpr uint8_t dup = 0x45;
constexpr uint8_t dup2 = 0x46;
constexpr uint8_t get_cwd = 0x47;
constexpr uint8_t allocate = 0x48;
constexpr uint8_t free = 0x49;
constexpr uint8_t resize = 0x4A;
constexpr uint8_t exec = 0x4B;
constexpr uint8_t exit = 0x4C;
constexpr uint8_t return_code = 0x4D;
constexpr uint8_t find_first = 0x4E;
constexpr uint8_t find_next = 0x4F;
constexpr uint8_t set_psp = 0x50;
constexpr uint8_t get_psp_old = 0x51;
constexpr uint8_t list_of_lists = 0x52;
constexpr uint8_t get_verify = 0x54;
constexpr uint8_t rename = 0x56;
constexpr uint8_t file_time = 0x57;
constexpr uint8_t extended_error = 0x59;
constexpr uint8_t create_new = 0x5B;
constexpr uint8_t get_psp = 0x62;

// Inside a critical-error handler DOS may be called only for these.
constexpr bool allowed_in_critical(uint8_t ah) {
    return (ah >= read_echo && ah <= flush_and_read) || ah == get_version || ah == extended_error;
}

}  // namespace vm::dosvm::fn
