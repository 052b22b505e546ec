// COMMAND.COM's shared parts: its output, the DOS calls it makes through
// the run-time's transfer buffer, paths and searches, command-line words,
// file copying, and the internal commands each file implements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/crt_detail.h"
#include "vm/dos/interface.h"
#include "vm/dos/programs.h"

namespace vm::dosvm::shell {

using crt::detail::xfer_off_data;
using crt::detail::xfer_off_dta;
using crt::detail::xfer_off_path1;
using crt::detail::xfer_off_path2;
using crt::detail::xfer_off_tail;

constexpr std::size_t line_max_bytes = 255;   // limit: a command line
constexpr int handle_stdin = 0;
constexpr int handle_stdout = 1;
constexpr uint8_t ch_eof = 0x1A;

constexpr uint8_t search_normal = 0x00;   // normal files only: hidden, system and directories skipped
constexpr uint8_t search_with_dirs = attr_directory;

// COMMAND.COM's resident part: what stays of its block while a program it
// runs has the memory (DOS 3.3's is 211 paragraphs): the PSP (its FCBs
// filled for the program), the first paragraphs of its code segment (the
// addresses of its routines, the break handler's among them), and exec's
// path, command tail and parameter block after them.
constexpr uint16_t paragraph_bytes = 16;
constexpr uint16_t resident_code_paragraphs = 5;   // offsets 00h-4Fh: room for 4 routines from 10h
constexpr uint16_t resident_exec_seg_offset = program_code_seg_offset + resident_code_paragraphs;
constexpr uint16_t resident_off_path = 0x000;
constexpr uint16_t resident_path_bytes = 0x80;     // a path DOS takes (127 bytes) and its 0
constexpr uint16_t resident_off_tail = 0x080;      // length, 126 bytes, 0Dh
constexpr uint16_t resident_off_block = 0x100;     // exec's parameter block, 14 bytes
constexpr uint16_t resident_exec_paragraphs = 0x11;
constexpr uint16_t resident_paragraphs = resident_exec_seg_offset + resident_exec_paragraphs;
static_assert(resident_paragraphs <= program_transfer_seg_offset, "the resident part lies before the transfer buffer");

// 29h's control bits for a command's arguments: leading separators skipped.
constexpr uint8_t parse_skip_leading = 0x01;

constexpr uint8_t open_read = 0x00;
constexpr uint8_t open_write = 0x01;


// Buffered input (0Ah) record: maximum, count, bytes.
constexpr uint16_t input_off_max = 0;
constexpr uint16_t input_off_count = 1;
constexpr uint16_t input_off_text = 2;

// What a command leaves for /C's exit status.
constexpr int status_ok = 0;
constexpr int status_failed = 1;

inline cpu::regs call(uint8_t ah, cpu::regs in = {}) { return crt::detail::dos_call(ah, in); }
inline uint16_t xfer_seg() { return crt::detail::transfer().seg; }

// ---- output (io.cpp) ------------------------------------------------
void out(const std::string &s);
void out_line(const std::string &s = {});
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- DOS calls ----------------------------------------------------------------
// A call taking a path at DS:DX (the path put at `off` of the transfer buffer).
cpu::regs path_call(uint8_t ah, const std::string &path, cpu::regs in = {}, uint16_t off = xfer_off_path1);
int open_file(const std::string &path, uint8_t access);   // a handle, or -1
int create_file(const std::string &path);                  // a handle, or -1
// False when DOS reports that what was written was not kept.
bool close_file(int handle);
int dup_handle(int handle);
bool force_dup(int from, int onto);
void seek_end(int handle);
int current_drive();
std::optional<std::string> current_dir(int drive);
std::optional<uint16_t> attributes_of(const std::string &path);

// ---- paths --------------------------------------------------------------------
std::size_t leaf_start(const std::string &path);
bool ends_in_separator(const std::string &path);
std::string join(const std::string &dir, const std::string &name);
std::string canonical(const std::string &path);
int drive_of(const std::string &path);   // the drive a path names, 0 = A:
bool is_directory(const std::string &path);
// Whether the path names a device (CON, NUL, ...): it opens as one.
bool names_device(const std::string &path);

// ---- directory search ---------------------------------------------------------
struct Entry {
    std::string name;
    uint8_t attr = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
};
std::vector<Entry> find_all(const std::string &pattern, uint8_t attrs);

// ---- command-line words -------------------------------------------------------
std::vector<std::string> words(const std::string &args);
bool is_switch(const std::string &w);

// The name for `name` under a wildcard template (COPY's destination, REN's
// new name): '?' takes the name's character, '*' the rest of its part.
std::string apply_template(const std::string &tmpl, const std::string &name);

// ---- console input --------------------------------------------------------------
int read_line(std::string &line);

// ---- the environment and the prompt (environment.cpp) -----------------------------
// The value of a variable of the interpreter's environment.
std::optional<std::string> variable(const std::string &name);
// The prompt as PROMPT's text (default $P$G) gives it.
std::string prompt();
// The machine's date and time as DATE, TIME and the prompt show them:
// "Tue  1-01-1980", " 0:00:05.23".
std::string date_text();
std::string time_text();

// ---- copying files --------------------------------------------------------------
enum class CopyError { none, read, write_full, write_fault, create };

struct FileTime {
    uint16_t time = 0, date = 0;
    bool known = false;
};

// `device`: the source is a device, read until it gives nothing more (or,
// in ASCII mode, 1Ah), however short each read comes.
CopyError copy_bytes(const std::string &src, int dest, bool ascii, FileTime *stamp = nullptr, bool device = false);
void set_file_time(int dest, const FileTime &stamp);
// `drive`: the destination's, for a write fault (0 = A:).
void report_copy_error(CopyError e, int drive = 0);

// ---- the commands (copy.cpp, commands.cpp) --------------------------
int cmd_copy(const std::string &args);
int cmd_dir(const std::string &args);
int cmd_type(const std::string &args);
int cmd_md(const std::string &args);
int cmd_rd(const std::string &args);
int cmd_del(const std::string &args);
int cmd_cd(const std::string &args);
int cmd_echo(const std::string &raw);
int cmd_ver();
int cmd_cls();
int cmd_set(const std::string &args);
int cmd_path(const std::string &args);
int cmd_prompt(const std::string &args);
int cmd_vol(const std::string &args);
int cmd_date(const std::string &args);
int cmd_time(const std::string &args);
int cmd_ren(const std::string &args);
int change_drive(char letter);
// Frees the transfer buffer when it lies in a block of its own (after a
// program that stayed resident, regrow_block's), before an exec and at the
// interpreter's end.
void release_transfer();
// A program by name, along PATH; its status. `found` is false when no file
// of that name could be loaded.
int run_program(const std::string &name, const std::string &tail, bool *found);

}  // namespace vm::dosvm::shell
