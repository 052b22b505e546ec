// DOS error codes (AX with carry set) and device error codes (INT 24h DI).
#pragma once

#include <cstdint>

namespace vm::dosvm {

constexpr uint16_t error_invalid_function = 1;
constexpr uint16_t error_file_not_found = 2;
constexpr uint16_t error_path_not_found = 3;
constexpr uint16_t error_too_many_files = 4;
constexpr uint16_t error_access_denied = 5;
constexpr uint16_t error_invalid_handle = 6;
constexpr uint16_t error_arena_trashed = 7;
constexpr uint16_t error_not_enough_memory = 8;
constexpr uint16_t error_invalid_block = 9;
constexpr uint16_t error_bad_environment = 10;
constexpr uint16_t error_bad_format = 11;
constexpr uint16_t error_invalid_access = 12;
constexpr uint16_t error_invalid_drive = 15;
constexpr uint16_t error_current_directory = 16;
constexpr uint16_t error_not_same_device = 17;
constexpr uint16_t error_no_more_files = 18;
constexpr uint16_t error_file_exists = 80;
constexpr uint16_t error_fail_on_int24 = 83;   // 53h: the critical-error handler answered fail

// Device error codes, as INT 24h passes them in DI's low byte.
constexpr uint8_t device_write_protect = 0x00;
constexpr uint8_t device_unknown_unit = 0x01;
constexpr uint8_t device_not_ready = 0x02;
constexpr uint8_t device_write_fault = 0x0A;
constexpr uint8_t device_read_fault = 0x0B;
constexpr uint8_t device_general_failure = 0x0C;

}  // namespace vm::dosvm
