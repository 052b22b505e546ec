// The DOS of the virtual PC-98. `Dos` keeps boot, DOS's tables in machine
// memory (list of lists, disk driver header), the version, verify and the
// last error, the INT 20h-24h entries and the INT 21h dispatch (int21.cpp);
// its parts own the rest of its state and the services over it: the file
// table (file_table.h), console input (console_input.h), the program
// loader (loader.h) and critical errors (critical.h). The parts reach each
// other through the Dos that owns them; the file table only through its links.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "vm/dos/console_input.h"
#include "vm/dos/critical.h"
#include "vm/dos/drive_data.h"
#include "vm/dos/drives.h"
#include "vm/dos/fcb.h"
#include "vm/dos/file_table.h"
#include "vm/dos/loader.h"
#include "vm/dos/memory.h"
#include "vm/dos/names.h"
#include "vm/dos/paths.h"
#include "vm/dos/programs.h"
#include "vm/dos/volume.h"
#include "vm/machine.h"

namespace vm::dosvm {

// ---- DOS's own memory, below the arena ---------------------------------------
constexpr uint16_t seg_dos_data = 0x0060;        // DOS's data segment (DA/UA table at 0060:006Ch)
constexpr uint16_t off_list_of_lists = 0x0100;   // 52h: ES:BX points here
constexpr uint16_t off_disk_device = 0x0200;     // header of the disk driver (INT 24h BP:SI)
constexpr uint16_t off_case_map = 0x0300;        // 38h's case map: RETF (code page 932 maps nothing)
constexpr uint16_t off_upper_case_table = 0x0310;   // 6502h/6504h: the upper-case table (82h bytes)
constexpr uint16_t off_terminator_table = 0x03A0;   // 6505h: the file-name terminators (18h bytes)
constexpr uint16_t off_dpbs = 0x0400;            // the drives' parameter blocks, 20h bytes each (1E0h)
constexpr uint16_t off_collating_table = 0x0700; // 6506h: the collating table (102h bytes)
constexpr uint16_t seg_dos_code = 0x0100;        // DOS's routines: the INT 20h-24h entries
constexpr uint16_t seg_first_mcb = 0x0800;       // the arena starts above the kernel
constexpr uint16_t shell_block_paragraphs = 0x100;   // the resident shell's PSP block, 4 KB
constexpr uint16_t env_min_paragraphs = 10;          // an environment block holds at least 160 bytes

// List of lists fields (offsets from ES:BX).
constexpr uint16_t lol_before_first_mcb = 2;           // the word 2 bytes before: first MCB segment
constexpr uint16_t lol_off_block_devices = 0x20;       // number of block devices
constexpr uint16_t lol_off_lastdrive = 0x21;           // LASTDRIVE

// Disk driver header fields: next driver (FFFF:FFFFh: the last), attribute,
// strategy and interrupt entries, number of units.
constexpr uint16_t dev_off_next = 0x00;
constexpr uint16_t dev_off_attribute = 0x04;
constexpr uint16_t dev_off_units = 0x0A;
constexpr uint16_t dev_attribute_block = 0x0800;   // block device, removable media calls

constexpr uint8_t vector_terminate_call = 0x20;   // INT 20h: end the program
constexpr uint8_t vector_terminate_addr = 0x22;   // INT 22h: where a program returns to

// Versions whose services a set version brings: DOS 4's boot drive
// (3305h), DOS 5's true version (3306h), upper-memory link (5802h/5803h)
// and execution state (4B05h).
constexpr uint16_t version_4 = 0x0400;
constexpr uint16_t version_5 = 0x0500;
constexpr uint8_t boot_drive = 1;              // 3305h: A:, the drive a PC-98 boots from
constexpr uint8_t exec_set_state = 0x05;

struct BootConfig {
    uint16_t version = 0x031E;
    // COMSPEC; empty: the first hard disk's root, else A:\ (default_comspec).
    std::string comspec;
    std::string path = "A:\\";
    std::vector<std::pair<std::string, std::string>> env;
};

class Dos {
public:
    explicit Dos(Machine &machine);
    ~Dos();
    Dos(const Dos &) = delete;
    Dos &operator=(const Dos &) = delete;

    // The DOS running on `machine` (its entry points find it so).
    static Dos *of(const Machine *machine);

    Machine &machine() { return machine_; }
    Drives &drives() { return drives_; }
    const Drives &drives() const { return drives_; }
    Arena &arena() { return arena_; }
    FileTable &files() { return files_; }
    FcbFiles &fcbs() { return fcbs_; }
    ConsoleInput &console() { return console_; }
    Loader &loader() { return loader_; }
    CriticalErrors &critical() { return critical_; }

    // ---- what the session connects ---------------------------------------------
    // Where bytes written to CON go.
    void set_console_output(std::function<void(const uint8_t *, std::size_t)> out) { console_.set_output(std::move(out)); }
    // Asked when a program waits for a key and none is queued; false ends the
    // run as waiting for input.
    void set_input_wanted(std::function<bool()> ask) { console_.set_input_wanted(std::move(ask)); }

    // (Re)starts DOS: the vectors 20h-24h, the list of lists, the MCB chain
    // with the resident shell's PSP and environment, the file table with
    // CON, AUX and PRN, and no program running.
    void boot(const BootConfig &config);
    uint16_t shell_psp() const { return shell_psp_; }
    uint16_t current_psp() const { return loader_.current_psp(); }
    uint16_t version() const { return version_; }
    // The command interpreter's DOS path: what COMSPEC says in the shell's
    // environment. exec of this path runs DOS's own COMMAND.COM whether or
    // not a file stands there.
    const std::string &comspec() const { return comspec_; }
    // X:\COMMAND.COM on the first hard disk, else A:\COMMAND.COM.
    std::string default_comspec() const;
    // A default COMSPEC follows the drives added since boot: the shell's
    // environment is brought up to date (before a run from the session).
    void settle_comspec();
    void set_version(uint16_t major_high_minor_low) { version_ = major_high_minor_low; }

    // ---- programs ---------------------------------------------------------------
    // Built-in programs whose file runs instead (upper-case 8.3 names, e.g.
    // "INSTALL.EXE"): exec and the session load the file that the path names
    // and run it on the processor, as for a name no built-in has. The
    // system's programs are built both ways, so this picks the real-mode
    // build over the host build.
    void set_programs_from_files(std::vector<std::string> names) { loader_.set_programs_from_files(std::move(names)); }
    // The built-in program for an 8.3 key, unless its file is to run.
    const Program *builtin(const std::string &key) const { return loader_.builtin(key); }

    using ExitInfo = dosvm::ExitInfo;
    using LoadResult = dosvm::LoadResult;
    LoadResult load_and_run(const Program &program, const std::string &full_path, const std::string &tail,
                            uint16_t env_source = 0) {
        return loader_.load_and_run(program, full_path, tail, env_source);
    }
    LoadResult load_and_run_file(const DosPath &path, const std::string &tail, uint16_t env_source = 0) {
        return loader_.load_and_run_file(path, tail, env_source);
    }
    uint16_t return_code() const { return loader_.return_code(); }
    [[noreturn]] void terminate(uint8_t status, Termination how) { loader_.terminate(status, how); }

    // ---- paths, for the session and tests ------------------------------------
    // The host file or folder that a DOS path names, when it exists.
    std::optional<std::filesystem::path> host_path(const std::string &dos_path) { return files_.host_path(dos_path); }
    // 3Bh: returns 0 or the DOS error.
    uint16_t change_directory(const std::string &dos_path) { return files_.change_directory(dos_path); }
    // 39h, as MD does it: returns 0 or the DOS error (5 when it exists).
    uint16_t make_directory(const std::string &dos_path) { return files_.make_directory(dos_path); }

    // ---- the entries --------------------------------------------------------------
    void int21(cpu::regs &r);
    // Whether a critical-error handler is running (DOS calls are then limited).
    bool in_critical() const { return critical_.in_handler(); }
    // The error 59h reports: the last a call failed with, or a device's.
    void set_last_error(uint16_t error) { last_error_ = error; }

    // A call as the entry runs it, for a service that re-issues its call
    // (after Ctrl-C).
    void dispatch(cpu::regs &r);

private:
    // ---- int21.cpp: the dispatch table and the small services
    // How a function gives its outcome.
    enum class Reply : uint8_t {
        carry,       // carry clear, or carry set with the error in AX (kept for 59h)
        registers,   // in the registers it sets alone
    };
    struct Service {
        uint8_t function;                       // AH
        uint16_t (*run)(Dos &, cpu::regs &);    // 0 or the DOS error (for Reply::carry)
        Reply reply;
        bool in_critical;                       // may be called inside a critical-error handler
    };
    // The row of AH's function, or null when DOS has none.
    static const Service *service_of(uint8_t function);
    void fail(cpu::regs &r, uint16_t error);
    // A service's outcome in the registers: carry clear, or carry set with
    // the error in AX.
    void finish(cpu::regs &r, uint16_t error) {
        if (error) fail(r, error); else r.set_carry(false);
    }
    uint16_t console_service(cpu::regs &r);
    uint16_t select_disk(cpu::regs &r);
    uint16_t current_disk(cpu::regs &r);
    uint16_t set_dta(cpu::regs &r);
    uint16_t get_dta(cpu::regs &r);
    uint16_t set_vector(cpu::regs &r);
    uint16_t get_vector(cpu::regs &r);
    uint16_t get_date(cpu::regs &r);
    uint16_t get_time(cpu::regs &r);
    static uint16_t refuse_clock(cpu::regs &r);
    uint16_t set_verify(cpu::regs &r);
    uint16_t get_verify(cpu::regs &r);
    uint16_t get_version(cpu::regs &r);
    uint16_t return_code(cpu::regs &r);
    uint16_t exec(cpu::regs &r);
    uint16_t set_psp(cpu::regs &r);
    uint16_t get_psp(cpu::regs &r);
    uint16_t allocate(cpu::regs &r);
    uint16_t resize(cpu::regs &r);
    static uint16_t list_of_lists(cpu::regs &r);
    uint16_t parse_name(cpu::regs &r);
    uint16_t break_flag(cpu::regs &r);
    uint16_t switch_char(cpu::regs &r);
    uint16_t alloc_strategy(cpu::regs &r);
    // 44h: the calls on a drive (0Bh, 0Dh, 0Fh) in the drive data, the rest
    // in the file table.
    uint16_t ioctl(cpu::regs &r);
    // path_services.cpp: 60h and 5Ah.
    uint16_t truename(cpu::regs &r);
    uint16_t create_unique(cpu::regs &r);
    uint16_t commit(cpu::regs &r);
    uint16_t extended_error(cpu::regs &r);
    // An FCB call for the running program: it answers in AL; its error is
    // kept for 59h.
    uint16_t fcb(cpu::regs &r, uint16_t (FcbFiles::*call)(cpu::regs &, const FcbFiles::Caller &)) {
        if (uint16_t error = (fcbs_.*call)(r, FcbFiles::Caller{current_psp(), loader_.dta()})) last_error_ = error;
        return 0;
    }

    // ---- state
    Machine &machine_;
    Drives drives_;
    Arena arena_;
    FileTable files_;
    FcbFiles fcbs_;
    ConsoleInput console_;
    Loader loader_;
    CriticalErrors critical_;
    DriveData drive_data_;
    uint16_t version_ = 0x031E;
    uint16_t shell_psp_ = 0;
    uint16_t shell_env_ = 0;
    std::string comspec_;
    bool comspec_default_ = true;
    uint16_t last_error_ = 0;
    uint8_t verify_ = 0;
    uint8_t break_check_ = 0;       // 33h: Ctrl-C looked for at every call (kept only)
    uint8_t switch_char_ = '/';     // 37h
};

}  // namespace vm::dosvm
