// The front-end interface: what a person at the machine does, for tests,
// scripts and the interactive front ends alike. A Session is a PC-98 with
// its DOS, its drives and its built-in programs; `run` runs one program
// until it exits or cannot go on.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/pc98.h"

namespace vm {

namespace dosvm {
class Dos;
class Console;
}

class Session;

// How a run ended.
enum class RunEnd {
    exited,             // the program ended; `status` is its exit code's low byte
    waiting_for_input,  // it waits for a key and the front end has nothing more
    timeout,            // the virtual-time limit passed
    rule,               // the machine caught a rule a real PC-98 punishes with a hang
    not_loaded,         // DOS refused to load the program file (`reason` gives its error); nothing ran
    stopped,            // the person at the machine ended the run
};

struct RunResult {
    RunEnd end = RunEnd::exited;
    int status = 0;          // the exit status when end == exited
    std::string reason;      // one line, for every other end
    std::string screen;      // the shown text screen as UTF-8 when the run ended
    uint8_t termination = 0; // how it exited (function 4Dh's AH): 0 normal, 1 Ctrl-C, 2 critical-error abort
};

// A person, a script or a test at the machine.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The program waits for a key and none is queued. Queue keys, change
    // disks or let frames pass (Session::let_frames_pass), and return true;
    // return false when there is nothing more to give: the run then ends as
    // waiting for input.
    virtual bool input_wanted(Session &session) = 0;
    // Called at every vertical sync, for front ends that show the screen.
    virtual void frame(Session &) {}
};

struct HardDisk {
    std::filesystem::path folder;          // a host folder, or a hard-disk image file
    std::optional<uint64_t> total_bytes;   // default: 40 MB
    std::optional<uint64_t> free_bytes;    // exact: function 36h reports exactly this
};

struct SessionConfig {
    MachineConfig machine;
    uint16_t dos_version = 0x031E;   // major high, minor low: 3.30
    std::vector<std::pair<std::string, std::string>> env;   // extra environment variables
    Time time_limit = 0;             // virtual time before the run times out; 0: none
    // Where the resident shell came from: the first string of every
    // environment. exec (4Bh) of this path runs DOS's own COMMAND.COM
    // whether or not a file stands there. Empty: the root of the first hard
    // disk, else A:\ (X:\COMMAND.COM), as the drives are at each run.
    std::string comspec;
    std::string path = "A:\\";     // PATH of the environment
    // Built-in programs whose file on the drive runs instead, on the
    // processor (their real-mode build): upper-case DOS names, "INSTALL.EXE".
    std::vector<std::string> programs_from_files;
};

class Session {
public:
    explicit Session(const SessionConfig &config = {});
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Pc98 &pc() { return *pc_; }
    dosvm::Dos &dos() { return *dos_; }

    // ---- drives: letter 'A' to 'O' ----------------------------------------
    // A floppy drive on the 1 MB interface, empty or holding the disk
    // `folder`: a host folder or a floppy image file (FDI, HDM, D88, raw).
    // An image that cannot be used throws std::invalid_argument saying why;
    // so does insert.
    void add_floppy(char drive, std::optional<std::filesystem::path> folder = std::nullopt);
    // A hard-disk image (HDI, NHD) takes a drive letter for each of its DOS
    // partitions from `drive` on; returns how many it took.
    int add_hard_disk(char drive, const HardDisk &disk);
    void insert(char drive, const std::filesystem::path &folder);
    void eject(char drive);
    void protect(char drive, bool on);
    // Makes the next read (or write) of the drive fail with a DOS device error
    // code (0Ah write fault, 0Bh read fault, ...), raising INT 24h.
    void inject_fault(char drive, bool on_write, uint8_t error_code);
    void set_current_drive(char drive);
    // Sets the current directory of a drive, as CD does (a DOS path, e.g.
    // "C:\\GAME"); returns 0 or the DOS error.
    uint16_t set_current_directory(const std::string &dos_path);
    // Makes a folder, as MD does (a DOS path); returns 0 or the DOS error.
    uint16_t make_directory(const std::string &dos_path);
    // The host file or folder a DOS path names, when it exists: for tests
    // that read what a program wrote.
    std::optional<std::filesystem::path> host_path(const std::string &dos_path);

    // ---- keys ---------------------------------------------------------------
    // Typed keys, each byte a character code as the keyboard BIOS buffers it
    // (Shift-JIS two-byte characters arrive as two entries, as from the FEP).
    void type(std::string_view bytes);
    // Keys in the --keys notation: C escapes and <NAME> (<RETURN>, <ESC>,
    // <STOP>, <CTRL+C>, <F1>...). Throws std::invalid_argument on a bad name.
    void type_keys(std::string_view notation);
    void press(uint8_t scan_code);     // a held key: its key-group bit is set
    void release(uint8_t scan_code);

    // Lets `frames` vertical syncs pass while the program waits.
    void let_frames_pass(uint32_t frames);

    // ---- the screen ---------------------------------------------------------
    // The 25 shown rows of the text screen as UTF-8, one line each, trailing
    // blanks removed.
    std::string screen_text() const;

    // ---- running --------------------------------------------------------------
    // Runs a built-in program by DOS name ("INSTALL.EXE") or DOS path, or
    // else the .COM or .EXE file that the path names (run by the machine's
    // processor), with the current drive and directory as they are, until
    // it ends. It runs as
    // if typed at the resident shell's prompt: the shell's PSP is its parent,
    // the arguments its command tail, cut to 126 bytes (limit). A run that
    // ends other than by the program's exit starts DOS afresh (vectors,
    // memory, open files) for the next one. Throws std::invalid_argument
    // when no built-in program and no file has that name.
    RunResult run(const std::string &program, const std::vector<std::string> &args, FrontEnd *front_end = nullptr);

private:
    bool wants_input();
    void boot();

    SessionConfig config_;
    std::unique_ptr<Pc98> pc_;
    std::unique_ptr<dosvm::Dos> dos_;
    std::unique_ptr<dosvm::Console> console_;
    FrontEnd *front_end_ = nullptr;
    std::array<cpu::far_ptr, 256> vectors_at_boot_{};
};

}  // namespace vm
