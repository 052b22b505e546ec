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
#include "vm/dos/drives.h"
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

constexpr int sft_entries = 40;   // limit: files open at once in the whole system (FILES=40)

// IOCTL 00h device information word.
//   15 reserved | 14 ctl | 7 device | 6 EOF not reached (device) / not written (file)
//   5 raw (binary) | 4 special | 3 clock | 2 NUL | 1 console output | 0 console input
//   (file: bits 5-0 the drive, 0 = A:)
constexpr uint16_t devinfo_device = 0x0080;
constexpr uint16_t devinfo_eof_open = 0x0040;
constexpr uint16_t devinfo_raw = 0x0020;
constexpr uint16_t devinfo_clock = 0x0008;
constexpr uint16_t devinfo_nul = 0x0004;
constexpr uint16_t devinfo_stdout = 0x0002;
constexpr uint16_t devinfo_stdin = 0x0001;
constexpr uint16_t devinfo_file_unwritten = 0x0040;
constexpr uint16_t devinfo_drive_mask = 0x003F;

// How a program ended (4Dh returns it in AH).
enum class Termination : uint8_t { normal = 0, control_c = 1, critical_error = 2, resident = 3 };

// INT 24h areas (AH bits 2-1).
enum class Area : uint8_t { dos = 0, fat = 1, directory = 2, data = 3 };

// What became of a disk access after the critical-error handler had its say.
enum class Media : uint8_t { ok, ignored, failed };

// An entry of the system file table.
struct OpenFile {
    int refs = 0;                    // handles referring to it; 0: the entry is free
    Device device = Device::none;    // a device, or none for a disk file
    std::shared_ptr<VolumeFile> file;   // a disk file: open on its drive's volume
    int drive = 0;
    std::string key;                 // DOS name
    uint32_t position = 0;
    uint32_t size = 0;
    uint8_t access = 0;              // 0 read, 1 write, 2 both
    uint16_t info = 0;               // IOCTL device information
};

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

    // ---- what the session connects ---------------------------------------------
    // Where bytes written to CON go.
    void set_console_output(std::function<void(const uint8_t *, std::size_t)> out) { console_out_ = std::move(out); }
    // Asked when a program waits for a key and none is queued; false ends the
    // run as waiting for input.
    void set_input_wanted(std::function<bool()> ask) { input_wanted_ = std::move(ask); }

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
    std::optional<std::filesystem::path> host_path(const std::string &dos_path);
    // 3Bh: returns 0 or the DOS error.
    uint16_t change_directory(const std::string &dos_path);
    // 39h, as MD does it: returns 0 or the DOS error (5 when it exists).
    uint16_t make_directory(const std::string &dos_path);

    // ---- the entries --------------------------------------------------------------
    void int21(cpu::regs &r);
    // The default INT 24h handler's work (the console dialogue).
    void default_critical(cpu::regs &r);

    // Whether a critical-error handler is running (DOS calls are then limited).
    bool in_critical() const { return in_critical_; }

private:
    // ---- int21.cpp: dispatch and the small services
    // The machine's clock: virtual time since power-on, from midnight of
    // 1 January 1980 (the machine has no calendar clock).
    struct Clock {
        uint16_t days;   // since 1 January 1980
        uint8_t hours, minutes, seconds, hundredths;
    };
    Clock clock() const;
    static constexpr std::size_t clock_record_bytes = 6;   // what a read of CLOCK$ gives
    void dispatch(cpu::regs &r);
    void fail(cpu::regs &r, uint16_t error);
    void succeed(cpu::regs &r) { r.set_carry(false); }
    void memory_services(cpu::regs &r);
    void list_of_lists(cpu::regs &r);
    void extended_error(cpu::regs &r);

    // ---- int21_console.cpp: console input and output
    void console_services(cpu::regs &r);
    // The next byte of console input; waits when `wait`, else nullopt if none.
    std::optional<uint8_t> console_byte(bool wait, uint8_t function);
    // Peeks whether a byte is ready, asking the front end once when none is.
    std::optional<uint8_t> console_peek(uint8_t function);
    // Asks the front end for input; ends the run when it has none.
    void want_input(uint8_t function);
    // Ctrl-C seen by a checking call: "^C", INT 23h. True: re-issue the call.
    bool control_c(cpu::regs &entry);
    void console_write(const uint8_t *data, std::size_t n);
    void write_stdout(const uint8_t *data, std::size_t n);
    void buffered_input(cpu::regs &r);
    // Line input from CON for a handle read (cooked mode).
    std::string read_line(std::size_t max, cpu::regs &entry);
    // One key of DOS's line editing: BS rubs out the last byte, any other
    // byte is kept and echoed while the line holds fewer than `room`.
    // True at RETURN.
    bool edit_line(std::string &line, uint8_t b, std::size_t room);
    bool pull_bios_key();

    // ---- int21_files.cpp: handles, directories, search
    void file_services(cpu::regs &r);
    std::string asciiz(uint16_t seg, uint16_t off, std::size_t max = path_max_bytes);
    void put_asciiz(uint16_t seg, uint16_t off, const std::string &s);
    // Resolves a path given by a program; error 0 or a DOS code.
    PathResult resolve(uint16_t seg, uint16_t off, bool wildcard_leaf = false);
    Media check_media(int drive, Area area, bool write);
    void create_file(cpu::regs &r, bool must_not_exist);
    void open_file(cpu::regs &r);
    void close_handle(cpu::regs &r);
    void read_handle(cpu::regs &r);
    void write_handle(cpu::regs &r);
    void seek_handle(cpu::regs &r);
    void delete_file(cpu::regs &r);
    void rename_file(cpu::regs &r);
    void attributes(cpu::regs &r);
    void ioctl(cpu::regs &r);
    void duplicate(cpu::regs &r, bool onto);
    void make_directory(cpu::regs &r);
    void remove_directory(cpu::regs &r);
    void get_directory(cpu::regs &r);
    void find_first(cpu::regs &r);
    void find_next(cpu::regs &r);
    struct Search;
    void find_label(cpu::regs &r, const Search &s, const std::string &pattern);
    void file_time(cpu::regs &r);
    void disk_free(cpu::regs &r);
    // Handle table access in the current PSP.
    int sft_of(uint16_t handle) const;
    // Checks the drive's medium before a name lookup, and for writing too
    // when `writing`, raising a critical error where DOS would. When the call
    // cannot go on it fails it (with `when_ignored` for an ignored error) and
    // returns false.
    bool lookup_media(cpu::regs &r, int drive, bool writing, uint16_t when_ignored);
    int new_handle(int sft);
    // Puts an opened host file into the file table at `sft` and gives the
    // program a handle for it in AX, or fails the call when none is free.
    void open_handle(cpu::regs &r, int sft, OpenFile file);
    int new_sft();
    // Drops a handle's reference; the last one closes the file, returning
    // 0 or the DOS error of its close.
    uint16_t release_sft(int index);
    OpenFile *file_of(cpu::regs &r, uint16_t handle);
    uint16_t open_device(Device d, uint8_t access, cpu::regs &r);
    // Data through a file-table entry; the count moved (fewer on disk full
    // or end of file). `entry` is the caller's frame, for Ctrl-C on CON.
    // Negative: minus the DOS error.
    int64_t write_sft(int index, const uint8_t *data, std::size_t n);
    int64_t read_sft(int index, uint8_t *data, std::size_t n, cpu::regs &entry);
    // A fault injected for the drive's next data transfer, through INT 24h.
    Media fault_check(int drive, bool write);
    // A device error a volume reported for a data transfer, through INT 24h;
    // ok: try again.
    Media media_error(int drive, bool write, int64_t result);

    // ---- critical.cpp
    // Raises INT 24h for a disk error and returns the answer as taken.
    uint8_t critical_error(int drive, Area area, bool write, uint8_t code);

    // ---- loader.cpp
    void exec(cpu::regs &r);
    uint16_t build_environment(uint16_t source_env, const std::string &program_path, uint16_t owner, uint16_t &seg);
    void build_psp(uint16_t psp, uint16_t parent, uint16_t env, const std::string &tail);
    void close_all_handles(uint16_t psp);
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
    std::function<void(const uint8_t *, std::size_t)> console_out_;
    std::function<bool()> input_wanted_;
    uint16_t version_ = 0x031E;
    uint16_t shell_psp_ = 0;
    uint16_t shell_env_ = 0;
    std::string comspec_;
    bool comspec_default_ = true;
    std::vector<std::string> programs_from_files_;
    uint16_t current_psp_ = 0;
    cpu::far_ptr dta_{};
    std::array<OpenFile, sft_entries> sft_{};
    ExitInfo last_exit_{};
    uint16_t last_error_ = 0;
    bool in_critical_ = false;
    Termination pending_termination_ = Termination::normal;
    int load_depth_ = 0;
    std::string pending_input_;   // bytes of a key already taken from the BIOS (escape sequences)
    // Key checks in a row that found nothing, with the front end out of input.
    static constexpr int idle_peeks_waiting = 2;
    int idle_peeks_ = 0;
    std::string con_line_;        // the rest of a line read from CON by a handle read
    uint8_t verify_ = 0;

    // Directory searches (4Eh/4Fh): the DTA keeps an index into this list.
    struct Search {
        std::shared_ptr<const FolderListing> entries;   // the folder's entries when the search began
        std::optional<std::string> label;               // a search for the volume label: the volume's
    };
    std::vector<Search> searches_;
    uint16_t search_serial_ = 0;
};

}  // namespace vm::dosvm
