// The file table: the system file table (SFT) that every open file and
// device takes an entry of, the handles a program's PSP maps onto it, the
// directory searches under way, and the INT 21h file services over the
// drives' volumes (volume.h): handles (3Ch-46h, 5Bh), directories (39h-3Bh,
// 47h), search (4Eh/4Fh), delete, rename, attributes, date and time, free
// space (36h).
//
// It reaches the rest of the DOS only through `Links`: INT 24h for a drive's
// medium and CON's two sides. Without them (a table on its own, as its tests
// make one) a medium's critical error is failed and CON reads nothing.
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
#include "vm/dos/drives.h"
#include "vm/dos/names.h"
#include "vm/dos/paths.h"
#include "vm/dos/volume.h"
#include "vm/machine.h"

namespace vm::dosvm {

constexpr int sft_entries = 40;   // limit: files open at once in the whole system (FILES=40)

// IOCTL 00h device information word.
//   15-8 device: the driver's attribute high byte (15 character device,
//        14 control strings, 13 output until busy); file: 15 remote, 14 no stamp
//   7 device | 6 EOF not reached (device) / not written (file)
//   5 raw (binary) | 4 special | 3 clock | 2 NUL | 1 console output | 0 console input
//   (file: bits 5-0 the drive, 0 = A:)
// For a device DH is the high byte of its driver's attribute word: 80h a
// character device, and for PRN 20h besides (output until busy).
constexpr uint16_t devattr_character = 0x8000;
constexpr uint16_t devattr_output_until_busy = 0x2000;
constexpr uint16_t devinfo_special = 0x0010;   // CON: output through INT 29h
constexpr uint16_t devinfo_device = 0x0080;
constexpr uint16_t devinfo_eof_open = 0x0040;
constexpr uint16_t devinfo_raw = 0x0020;
constexpr uint16_t devinfo_clock = 0x0008;
constexpr uint16_t devinfo_nul = 0x0004;
constexpr uint16_t devinfo_stdout = 0x0002;
constexpr uint16_t devinfo_stdin = 0x0001;
constexpr uint16_t devinfo_file_unwritten = 0x0040;
constexpr uint16_t devinfo_drive_mask = 0x003F;

// INT 24h areas (AH bits 2-1).
enum class Area : uint8_t { dos = 0, fat = 1, directory = 2, data = 3 };

// What became of a disk access after the critical-error handler had its say.
enum class Media : uint8_t { ok, ignored, failed };

// The information word of a device as it is opened (IOCTL 4400h).
uint16_t device_info(Device d);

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
    bool no_inherit = false;         // opened with bit 7 of the mode: a child's PSP does not get it
    uint16_t info = 0;               // IOCTL device information
    uint16_t fcb_owner = 0;          // an FCB's entry (no handle refers to it): the PSP that opened it
    uint16_t fcb_serial = 0;         // and the number its FCB keeps, which tells it from a later file here
};

// A string of machine memory up to its 0 (at most `max` bytes, wrapping at
// the segment's end as the processor does), and one written there.
std::string guest_asciiz(const Machine &machine, uint16_t seg, uint16_t off, std::size_t max = path_max_bytes);
void put_guest_asciiz(Machine &machine, uint16_t seg, uint16_t off, const std::string &s);

class FileTable {
public:
    struct Links {
        // INT 24h for a disk error on `drive`: the answer as taken (ignore,
        // retry or fail; an abort ends the program and does not return).
        std::function<uint8_t(int drive, Area area, bool write, uint8_t code)> critical_error;
        // CON's input side: up to `n` bytes, a line edited on the console
        // unless `raw`. `entry` is the caller's frame, for Ctrl-C.
        std::function<std::size_t(uint8_t *data, std::size_t n, bool raw, cpu::regs &entry)> read_console;
        // Whether CON has a byte ready (IOCTL input status).
        std::function<bool()> console_ready;
        // CON's output side.
        std::function<void(const uint8_t *, std::size_t)> write_console;
    };

    FileTable(Machine &machine, Drives &drives, Links links = {});

    // The table as DOS starts: CON, AUX and PRN in its first three entries,
    // no searches.
    void reset();
    // The standard handles of the first program, in its PSP's own table of
    // 20 (PSP:32h and 34h set so): 0-2 CON, 3 AUX, 4 PRN.
    void give_standard_handles(uint16_t psp);

    const OpenFile &entry(int index) const { return sft_[std::size_t(index)]; }

    // ---- handles: a PSP's job file table onto the entries --------------------
    // The entry a handle of `psp` refers to, or -1.
    int sft_of(uint16_t psp, uint16_t handle) const;
    // The PSP's job file table, where PSP:34h points, of PSP:32h handles
    // (20 in the PSP itself, or more where 67h moved it); a table outside
    // the 1 MiB stops the run as the machine's memory does.
    struct HandleTable {
        uint32_t at;      // linear address
        uint16_t count;
    };
    HandleTable handle_table(uint16_t psp) const;
    uint32_t job_file_table(uint16_t psp) const;
    // A handle inherited by a child: the entry gains a reference; false when
    // `index` names no open entry or one opened not to be inherited.
    bool inherit(uint8_t index);
    // Every handle of `psp` closed (a program's end).
    void close_all(uint16_t psp);
    // Bytes through the entry behind handle `handle` of `psp`; the count
    // moved, or the DOS error. For the console functions' standard handles.
    Result<uint32_t> write_handle_bytes(uint16_t psp, uint16_t handle, const uint8_t *data, std::size_t n);
    Result<uint32_t> read_handle_bytes(uint16_t psp, uint16_t handle, uint8_t *data, std::size_t n, cpu::regs &entry);
    // Whether a handle of `psp` is open on something other than CON (standard
    // input redirected to a file or another device).
    bool redirected(uint16_t psp, uint16_t handle) const;
    // Whether a byte can be read from the handle's entry without waiting
    // (IOCTL 06h): a file short of its end, CON with a key, any other device.
    bool input_ready(uint16_t psp, uint16_t handle);

    // ---- entries of FCBs (fcb.h): held by no handle ---------------------------
    // Opens the file `path` names into an entry of its own for an FCB of
    // `owner` (a device's entry for a device); `create` creates the file or
    // empties it. The entry's index, or the DOS error. The owner's end
    // closes it, as it closes the owner's handles.
    Result<int> open_fcb_entry(const DosPath &path, bool create, uint8_t access, uint16_t owner);
    // Data through an entry from `position`: the count moved (fewer at the
    // end of the file or on disk full), or the DOS error.
    Result<uint32_t> read_entry(int index, uint32_t position, uint8_t *data, std::size_t n, cpu::regs &entry);
    Result<uint32_t> write_entry(int index, uint32_t position, const uint8_t *data, std::size_t n);
    // 0, or the DOS error of the file's close.
    uint16_t close_entry(int index) { return release_sft(index); }

    // ---- names and media --------------------------------------------------------
    // Resolves a path given by a program in machine memory.
    PathResult resolve(uint16_t seg, uint16_t off, bool wildcard_leaf = false);
    Media check_media(int drive, Area area, bool write);
    // Checks the drive's medium before a name lookup, and for writing too
    // when `writing`, raising a critical error where DOS would: 0 when the
    // call can go on, else the error it fails with (`when_ignored` for an
    // ignored error).
    uint16_t lookup_media(int drive, bool writing, uint16_t when_ignored);

    // ---- paths, for the session and tests ------------------------------------
    std::optional<std::filesystem::path> host_path(const std::string &dos_path);
    // 3Bh: 0 or the DOS error.
    uint16_t change_directory(const std::string &dos_path);
    // 39h, as MD does it: 0 or the DOS error (5 when it exists).
    uint16_t make_directory(const std::string &dos_path);

    // ---- the services -------------------------------------------------------------
    // Each takes its arguments from `r` and puts its results there; it returns
    // 0 or the DOS error it failed with (which the caller puts into AX with
    // carry). `psp` is the program whose handles are meant, `dta` its DTA.
    uint16_t create(cpu::regs &r, uint16_t psp, bool must_not_exist);
    uint16_t open(cpu::regs &r, uint16_t psp);
    uint16_t close(cpu::regs &r, uint16_t psp);
    uint16_t read(cpu::regs &r, uint16_t psp);
    uint16_t write(cpu::regs &r, uint16_t psp);
    uint16_t seek(cpu::regs &r, uint16_t psp);
    uint16_t remove(cpu::regs &r);
    uint16_t rename(cpu::regs &r);
    uint16_t attributes(cpu::regs &r);
    uint16_t ioctl(cpu::regs &r, uint16_t psp);
    uint16_t duplicate(cpu::regs &r, uint16_t psp, bool onto);
    uint16_t make_directory(cpu::regs &r);
    uint16_t remove_directory(cpu::regs &r);
    uint16_t change_directory(cpu::regs &r);
    uint16_t get_directory(cpu::regs &r);
    uint16_t find_first(cpu::regs &r, cpu::far_ptr dta);
    uint16_t find_next(cpu::regs &r, cpu::far_ptr dta);
    uint16_t file_time(cpu::regs &r, uint16_t psp);
    // 36h answers in AX alone (FFFFh for a drive it refuses).
    void disk_free(cpu::regs &r);

private:
    struct Search;
    uint16_t find_label(cpu::regs &r, cpu::far_ptr dta, const Search &s, const std::string &pattern);
    int new_handle(uint16_t psp, int sft);
    // Puts an opened file into the table at `sft` and gives the program a
    // handle for it in AX.
    uint16_t open_handle(cpu::regs &r, uint16_t psp, int sft, OpenFile file);
    uint16_t open_device(cpu::regs &r, uint16_t psp, Device d, uint8_t access);
    static OpenFile device_entry(Device d, uint8_t access);
    int new_sft();
    // Drops a handle's reference; the last one closes the file, returning
    // 0 or the DOS error of its close.
    uint16_t release_sft(int index);
    OpenFile *file_of(uint16_t psp, uint16_t handle);
    // Data through an entry; the count moved (fewer on disk full or end of
    // file), or the DOS error once the critical-error handler has had its
    // say. `entry` is the caller's frame, for Ctrl-C on CON.
    Result<uint32_t> write_sft(int index, const uint8_t *data, std::size_t n);
    Result<uint32_t> read_sft(int index, uint8_t *data, std::size_t n, cpu::regs &entry);
    // A fault injected for the drive's next data transfer, through INT 24h.
    Media fault_check(int drive, bool write);
    // A device error a volume reported for a data transfer, through INT 24h;
    // ok: try again.
    Media media_error(int drive, bool write, uint16_t error);
    uint8_t critical_error(int drive, Area area, bool write, uint8_t code);

    Machine &machine_;
    Drives &drives_;
    Links links_;
    std::array<OpenFile, sft_entries> sft_{};

    // Directory searches (4Eh/4Fh): the DTA keeps the number of its search
    // in this list, which holds the most recently used last.
    struct Search {
        uint16_t serial;                                // the number in the DTA
        std::shared_ptr<const FolderListing> entries;   // the folder's entries when the search began
        std::optional<std::string> label;               // a search for the volume label: the volume's
        std::optional<EntryInfo> dots;                  // below the root: "." and ".." first, so dated
    };
    std::vector<Search> searches_;
    uint16_t search_serial_ = 0;
    uint16_t fcb_serial_ = 0;
};

}  // namespace vm::dosvm
