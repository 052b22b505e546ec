// The DOS's interface as a program meets it: INT 21h function numbers, error
// codes, the PSP and the find-first/next record (DTA), file attributes. Both
// sides of the seam take these from here: the run-time that calls DOS, and
// the DOS that answers it. Freestanding: it builds in the real-mode build too.
#pragma once

#include <cstdint>

namespace dos {

// ---- INT 21h function numbers (AH) -------------------------------------------
namespace fn {

constexpr uint8_t terminate = 0x00;          // ends the program with status 0 (as INT 20h)
constexpr uint8_t read_echo = 0x01;          // console input with echo, checks break
constexpr uint8_t write_char = 0x02;         // DL to standard output
constexpr uint8_t aux_input = 0x03;          // a byte from AUX
constexpr uint8_t aux_output = 0x04;         // DL to AUX
constexpr uint8_t printer_output = 0x05;     // DL to PRN
constexpr uint8_t direct_io = 0x06;          // DL=FFh input without waiting, else output DL
constexpr uint8_t read_raw = 0x07;           // console input, no echo, no break check
constexpr uint8_t read_no_echo = 0x08;       // console input, no echo, checks break
constexpr uint8_t write_string = 0x09;       // DS:DX up to '$'
constexpr uint8_t buffered_input = 0x0A;     // DS:DX: max, count, bytes
constexpr uint8_t input_status = 0x0B;       // AL=FFh a key waits
constexpr uint8_t flush_and_read = 0x0C;     // flushes input, then AL's function
constexpr uint8_t select_disk = 0x0E;
// File control blocks: DS:DX the FCB (an extended one when its first byte
// is FFh); AL 00h done, FFh failed (the record calls: 01h-03h).
constexpr uint8_t fcb_open = 0x0F;
constexpr uint8_t fcb_close = 0x10;
constexpr uint8_t fcb_find_first = 0x11;     // the entry found goes to the DTA
constexpr uint8_t fcb_find_next = 0x12;
constexpr uint8_t fcb_delete = 0x13;
constexpr uint8_t fcb_read = 0x14;           // sequential: the current block and record, then on
constexpr uint8_t fcb_write = 0x15;
constexpr uint8_t fcb_create = 0x16;
constexpr uint8_t fcb_rename = 0x17;         // the new name at FCB+11h
constexpr uint8_t fcb_read_random = 0x21;    // the random record, which stays
constexpr uint8_t fcb_write_random = 0x22;
constexpr uint8_t fcb_file_size = 0x23;      // in records of FCB+0Eh, into the random record
constexpr uint8_t fcb_set_random = 0x24;     // the random record from the current block and record
constexpr uint8_t fcb_read_block = 0x27;     // CX records from the random record, which moves on
constexpr uint8_t fcb_write_block = 0x28;
constexpr uint8_t current_disk = 0x19;
constexpr uint8_t default_drive_data = 0x1B;   // allocation information of the current drive
constexpr uint8_t drive_data = 0x1C;           // DL's (0 the current drive)
constexpr uint8_t default_dpb = 0x1F;          // DS:BX the current drive's parameter block
constexpr uint8_t set_dta = 0x1A;
constexpr uint8_t set_vector = 0x25;
constexpr uint8_t get_date = 0x2A;
constexpr uint8_t set_date = 0x2B;
constexpr uint8_t get_time = 0x2C;
constexpr uint8_t set_time = 0x2D;
constexpr uint8_t set_verify = 0x2E;
constexpr uint8_t get_dta = 0x2F;
constexpr uint8_t get_version = 0x30;
constexpr uint8_t keep_resident = 0x31;      // AL the status, DX the paragraphs kept
constexpr uint8_t drive_dpb = 0x32;          // DL's (0 the current drive) parameter block
constexpr uint8_t break_flag = 0x33;         // AL=00h get (DL), 01h set from DL
constexpr uint8_t parse_name = 0x29;         // DS:SI the text, ES:DI the FCB, AL the control bits
constexpr uint8_t get_vector = 0x35;
constexpr uint8_t disk_free = 0x36;
constexpr uint8_t switch_char = 0x37;        // AL=00h get (DL), 01h set from DL
constexpr uint8_t country = 0x38;            // DS:DX the country record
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
constexpr uint8_t alloc_strategy = 0x58;     // AL=00h get (AX), 01h set from BL
constexpr uint8_t extended_error = 0x59;
constexpr uint8_t create_unique = 0x5A;      // DS:DX the folder's path, a name appended; CX the attributes
constexpr uint8_t create_new = 0x5B;
constexpr uint8_t truename = 0x60;           // DS:SI a path, ES:DI its canonical form
constexpr uint8_t get_psp = 0x62;
constexpr uint8_t extended_country = 0x65;   // AL the information wanted, ES:DI the buffer, CX its size
constexpr uint8_t code_page = 0x66;          // AL=01h get (BX active, DX system)
constexpr uint8_t set_handle_count = 0x67;   // BX the handles
constexpr uint8_t commit = 0x68;             // BX the handle

}  // namespace fn

namespace abi {

// ---- DOS error codes (AX with carry set) ---------------------------------------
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
constexpr uint16_t error_invalid_data = 13;
constexpr uint16_t error_invalid_drive = 15;
constexpr uint16_t error_current_directory = 16;
constexpr uint16_t error_not_same_device = 17;
constexpr uint16_t error_no_more_files = 18;
constexpr uint16_t error_write_fault = 29;     // 1Dh: the device refused a write
constexpr uint16_t error_read_fault = 30;      // 1Eh: the device refused a read
constexpr uint16_t error_file_exists = 80;
constexpr uint16_t error_fail_on_int24 = 83;   // 53h: the critical-error handler answered fail

// 36h: AX for a drive DOS refuses.
constexpr uint16_t free_space_invalid_drive = 0xFFFF;

// Device error codes, as INT 24h passes them in DI's low byte.
constexpr uint8_t device_write_protect = 0x00;
constexpr uint8_t device_unknown_unit = 0x01;
constexpr uint8_t device_not_ready = 0x02;
constexpr uint8_t device_write_fault = 0x0A;
constexpr uint8_t device_read_fault = 0x0B;
constexpr uint8_t device_general_failure = 0x0C;

// ---- the PSP -----------------------------------------------------------------
constexpr uint16_t psp_bytes = 0x100;
constexpr uint16_t psp_paragraphs = psp_bytes / 16;
constexpr uint16_t psp_off_int20 = 0x00;          // CD 20: INT 20h
constexpr uint16_t psp_off_top_seg = 0x02;        // first segment past the block
constexpr uint16_t psp_off_int22 = 0x0A;          // INT 22h vector at load (terminate address)
constexpr uint16_t psp_off_int23 = 0x0E;          // INT 23h vector at load
constexpr uint16_t psp_off_int24 = 0x12;          // INT 24h vector at load
constexpr uint16_t psp_off_parent = 0x16;         // parent's PSP segment
constexpr uint16_t psp_off_handles = 0x18;        // job file table: 20 SFT indices, FFh unused
constexpr uint16_t psp_handles = 20;              // the handles a PSP holds itself (67h moves a longer table out)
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

// ---- path limits (DOS 3.3's) -------------------------------------------------
// A path as a program gives it fits DOS's 128-byte buffer with its final 0.
constexpr uint16_t path_max_bytes = 128;
// A folder's path from the root, every '\' included ("\GAME\DATA" is 10),
// is at most 63 bytes: the most a current directory holds. A file lies in
// such a folder; a folder DOS makes or changes to is one.
constexpr uint16_t folder_path_max_bytes = 63;

// ---- the DTA of a search (4Eh/4Fh), 43 bytes -----------------------------------
//   00h drive (1 = A:) | 01h-0Bh pattern (FCB form) | 0Ch search attributes
//   0Dh word next entry | 0Fh word search number | 11h-14h reserved
//   15h attribute found | 16h word time | 18h word date | 1Ah dword size
//   1Eh 13 bytes name, ASCIZ
constexpr uint16_t dta_off_drive = 0x00;
constexpr uint16_t dta_off_pattern = 0x01;
constexpr uint16_t dta_off_search_attr = 0x0C;
constexpr uint16_t dta_off_next = 0x0D;
constexpr uint16_t dta_off_search = 0x0F;
constexpr uint16_t dta_off_attr = 0x15;
constexpr uint16_t dta_off_time = 0x16;
constexpr uint16_t dta_off_date = 0x18;
constexpr uint16_t dta_off_size = 0x1A;
constexpr uint16_t dta_off_name = 0x1E;
constexpr uint16_t dta_name_bytes = 13;
constexpr uint16_t dta_bytes = 0x2B;

// ---- file attributes ---------------------------------------------------------------
constexpr uint8_t attr_read_only = 0x01;
constexpr uint8_t attr_hidden = 0x02;
constexpr uint8_t attr_system = 0x04;
constexpr uint8_t attr_volume = 0x08;
constexpr uint8_t attr_directory = 0x10;
constexpr uint8_t attr_archive = 0x20;
constexpr uint8_t attr_device = 0x40;     // a search that found a device (NUL, CON...)

}  // namespace abi

using namespace abi;

}  // namespace dos
