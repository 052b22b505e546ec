// The DOS of the virtual PC-98: its tables in machine memory, the open-file
// table, the running programs, and the INT 20h-24h entries. The services
// themselves are spread over files by area (int21*.cpp, critical.cpp,
// loader.cpp); this header is where they meet.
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
#include "vm/dos/drives.h"
#include "vm/dos/file_table.h"
#include "vm/dos/memory.h"
#include "vm/dos/names.h"
#include "vm/dos/paths.h"
#include "vm/dos/programs.h"
#include "vm/dos/volume.h"
#include "vm/machine.h"

namespace vm {
struct GuestStart;
}

namespace vm::dosvm {

struct Image;

// ---- DOS's own memory, below the arena ---------------------------------------
constexpr uint16_t seg_dos_data = 0x0060;        // DOS's data segment (DA/UA table at 0060:006Ch)
constexpr uint16_t off_list_of_lists = 0x0100;   // 52h: ES:BX points here
constexpr uint16_t off_disk_device = 0x0200;     // header of the disk driver (INT 24h BP:SI)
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

// How a program ended (4Dh returns it in AH).
enum class Termination : uint8_t { normal = 0, control_c = 1, critical_error = 2, resident = 3 };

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

    // The DOS running on `machine` (the INT 21h entry finds it so).
    static Dos *of(const Machine *machine);

    Machine &machine() { return machine_; }
    Drives &drives() { return drives_; }
    const Drives &drives() const { return drives_; }
    Arena &arena() { return arena_; }
    FileTable &files() { return files_; }
    ConsoleInput &console() { return console_; }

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
    uint16_t current_psp() const { return current_psp_; }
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
    void set_programs_from_files(std::vector<std::string> names) { programs_from_files_ = std::move(names); }
    // The built-in program for an 8.3 key, unless its file is to run.
    const Program *builtin(const std::string &key) const;

    struct ExitInfo {
        uint8_t status = 0;
        Termination how = Termination::normal;
    };
    // Loads `program` as the file `full_path` (a DOS path) with the command
    // tail `tail` (without length byte or 0Dh) and the current PSP as parent,
    // and runs it to its end. error: 8 when its memory cannot be had.
    struct LoadResult {
        uint16_t error = 0;
        ExitInfo exit;
    };
    LoadResult load_and_run(const Program &program, const std::string &full_path, const std::string &tail,
                            uint16_t env_source = 0);
    // The same for a program file (a full DOS path), a .COM or an .EXE, run
    // by the machine's processor. error: 2 when the file cannot be read, 11
    // when it is no program, 8 when its memory cannot be had.
    LoadResult load_and_run_file(const DosPath &path, const std::string &tail, uint16_t env_source = 0);
    // 4Dh: termination type high, status low.
    uint16_t return_code() const { return uint16_t((uint16_t(last_exit_.how) << 8) | last_exit_.status); }
    // Ends the running program (4Ch, INT 20h, Ctrl-C, abort).
    [[noreturn]] void terminate(uint8_t status, Termination how);

    // ---- paths, for the session and tests ------------------------------------
    // The host file or folder that a DOS path names, when it exists.
    std::optional<std::filesystem::path> host_path(const std::string &dos_path) { return files_.host_path(dos_path); }
    // 3Bh: returns 0 or the DOS error.
    uint16_t change_directory(const std::string &dos_path) { return files_.change_directory(dos_path); }
    // 39h, as MD does it: returns 0 or the DOS error (5 when it exists).
    uint16_t make_directory(const std::string &dos_path) { return files_.make_directory(dos_path); }

    // ---- the entries --------------------------------------------------------------
    void int21(cpu::regs &r);
    // The default INT 24h handler's work (the console dialogue).
    void default_critical(cpu::regs &r);

    // Whether a critical-error handler is running (DOS calls are then limited).
    bool in_critical() const { return in_critical_; }

    // A call as the entry runs it, for a service that re-issues its call
    // (after Ctrl-C).
    void dispatch(cpu::regs &r);

private:
    // ---- int21.cpp: dispatch and the small services
    void fail(cpu::regs &r, uint16_t error);
    void succeed(cpu::regs &r) { r.set_carry(false); }
    // A service's outcome in the registers: carry clear, or carry set with
    // the error in AX.
    void finish(cpu::regs &r, uint16_t error) {
        if (error) fail(r, error); else succeed(r);
    }
    // The file table's services, for the current program: 0 or the error.
    uint16_t file_service(cpu::regs &r);
    void memory_services(cpu::regs &r);
    void list_of_lists(cpu::regs &r);
    void extended_error(cpu::regs &r);

    // ---- critical.cpp
    // Raises INT 24h for a disk error and returns the answer as taken.
    uint8_t critical_error(int drive, Area area, bool write, uint8_t code);

    // ---- loader.cpp
    void exec(cpu::regs &r);
    uint16_t build_environment(uint16_t source_env, const std::string &program_path, uint16_t owner, uint16_t &seg);
    void build_psp(uint16_t psp, uint16_t parent, uint16_t env, const std::string &tail);
    void check_exit(uint16_t psp, uint16_t env, uint16_t code_seg, const std::string &name);
    struct ParentContext;
    // The environment and the block (min to max paragraphs, as much as
    // there is) of a program about to run, its PSP built; it becomes the
    // current program. Returns 0 or the DOS error.
    uint16_t allocate_program(const std::string &full_path, const std::string &tail, uint16_t env_source,
                              uint32_t min_paragraphs, uint32_t max_paragraphs, uint16_t &psp, uint16_t &env);
    // The end of a program that ran: files, vectors, rule checks, memory.
    ExitInfo end_program(uint16_t psp, uint16_t env, const std::string &name, uint16_t code_seg);
    // Copies a program image into its block (relocated) and gives the
    // registers it starts with.
    GuestStart place_image(const Image &img, uint16_t psp);

    // ---- state
    Machine &machine_;
    Drives drives_;
    Arena arena_;
    FileTable files_;
    ConsoleInput console_;
    uint16_t version_ = 0x031E;
    uint16_t shell_psp_ = 0;
    uint16_t shell_env_ = 0;
    std::string comspec_;
    bool comspec_default_ = true;
    std::vector<std::string> programs_from_files_;
    uint16_t current_psp_ = 0;
    cpu::far_ptr dta_{};
    ExitInfo last_exit_{};
    uint16_t last_error_ = 0;
    bool in_critical_ = false;
    Termination pending_termination_ = Termination::normal;
    int load_depth_ = 0;
    uint8_t verify_ = 0;
};

}  // namespace vm::dosvm
