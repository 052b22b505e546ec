// What the command line asks for, checked before the machine starts: every
// mistake a person can make in it is a UsageError naming the problem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vm/machine.h"

namespace vm98 {

// Bad input: vm98 prints the message and exits with status_usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The view asked for cannot be had (no display for --window, no terminal
// for the terminal view): vm98 prints the message and exits with
// status_no_view.
struct ViewError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One drive of the machine, as --fd and --hd give it.
struct DriveSpec {
    char letter = 'A';
    bool floppy = true;
    std::optional<std::filesystem::path> folder;   // a floppy may be empty
    std::optional<uint64_t> total_bytes;           // hard disks only
    std::optional<uint64_t> free_bytes;
};

// "A:=DIR", "A:=" or "A:" (an empty drive).
DriveSpec parse_floppy(const std::string &text);
// "C:=DIR[,total=BYTES][,free=BYTES]".
DriveSpec parse_hard_disk(const std::string &text);
// "A:" or "a" -> 'A'; throws UsageError for anything but a drive A: to O:.
char parse_drive_letter(const std::string &text, const std::string &what);
// "3.30" -> 031Eh.
uint16_t parse_dos_version(const std::string &text);
// "NAME=VALUE", both converted as dos_text, the name upper-cased as
// COMMAND.COM's SET does.
std::pair<std::string, std::string> parse_env(const std::string &text);
// A variable for the environment: one a name, the last one given wins;
// COMSPEC and PATH set the run's own (the environment has each once).
struct RunOptions;
void set_env(RunOptions &options, std::pair<std::string, std::string> variable);
// A count of bytes, "5000000"; UsageError naming `what` for anything else
// (a sign, a fraction, a number too big for 64 bits).
uint64_t parse_bytes(const std::string &text, const std::string &what);
// A time limit in seconds, "0.5", "20": a positive, finite number, at most
// max_timeout_seconds; UsageError naming `what` for anything else (0,
// negative, inf, nan).
constexpr double max_timeout_seconds = 1e9;
double parse_seconds(const std::string &text, const std::string &what);
// Text typed on the host for the keyboard (--keys, a script's key line) in
// the --keys notation: its UTF-8 characters become their Shift-JIS bytes,
// as dos_text does, the notation's ASCII stays as it is.
std::string keys_text(const std::string &notation, const std::string &what);
// Text typed on the host (UTF-8) as DOS takes it, in Shift-JIS ('\' and the
// yen sign both 5Ch); UsageError naming `what` when it has no Shift-JIS form.
std::string dos_text(const std::string &utf8, const std::string &what);
// --current: "A:" (a drive) or "C:\DIR" (a drive and its current directory,
// converted as dos_text).
struct CurrentSpec {
    char drive = 'A';
    std::string directory;   // a DOS path on that drive, or empty
};
CurrentSpec parse_current(const std::string &text);

struct RunOptions {
    std::string program;
    std::vector<std::string> args;
    std::vector<DriveSpec> drives;
    std::optional<char> current;
    std::string current_directory;   // with `current`: a DOS path there (Shift-JIS), or empty
    uint16_t dos_version = 0x031E;
    std::vector<std::pair<std::string, std::string>> env;
    std::string comspec;   // COMSPEC; empty: the first hard disk's root, else A:\ (X:\COMMAND.COM)
    std::string path = "A:\\";                 // PATH
    std::string keys;
    std::optional<std::filesystem::path> script;
    bool screen = false;
    std::optional<std::filesystem::path> png;
    double timeout_s = 0;   // 0: no limit
    std::string timeout_given;   // the limit as typed, for the timeout's message
    std::optional<std::filesystem::path> trace;
    std::optional<std::filesystem::path> dump;
    std::optional<std::filesystem::path> profile;   // the table; FILE.json beside it
    bool window = false;
    // Built-in programs whose file runs instead (SessionConfig).
    std::vector<std::string> programs_from_files;
};

// Checks what the options name: folders that exist, each drive once, the
// current drive among them, a known program (a built-in, or a .COM or .EXE
// file on a drive: the program then becomes its DOS path), keys in the
// --keys notation.
// Fills in the current drive (default: the first floppy, else the first
// drive). Throws UsageError.
void check_run_options(RunOptions &options);

// What a disk given on the command line is for: a floppy drive or a hard
// disk (a folder or an image file of that kind), or a folder only.
enum class DiskUse { floppy, hard_disk, folder };
// A folder or disk image given for a drive or as the disks (`what`: the
// option): UsageError when it does not exist, or when it is a file that is
// no disk image the machine knows, a damaged one or one of the other kind
// (saying which). Returns the drives the disk takes: 1, or a hard-disk
// image's DOS partitions.
int check_disk(const std::filesystem::path &path, const std::string &what, DiskUse use);
// A file vm98 is to write (`what`: the option): UsageError when its folder
// does not exist or it is a folder itself.
void check_output_file(const std::filesystem::path &file, const std::string &what);

// Registers every built-in program: the system's and DOS's own.
void register_programs();

// The built-in program a DOS name or path ("INSTALL.EXE", "A:\INSTALL.EXE",
// "install") stands for, or UsageError naming it.
std::string program_key(const std::string &program);

vm::Time virtual_time_of_seconds(double seconds);

}  // namespace vm98
