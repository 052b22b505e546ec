// The program loader: exec (4Bh), the PSP and environment a program gets,
// its module state, the checks at its end, and the running program's
// context (the current PSP, its DTA, the last exit, how deep loads nest).
// Built-in programs run as host code; program files (.COM, .EXE) are placed
// in memory and run on the machine's processor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "vm/dos/fcb.h"
#include "vm/dos/paths.h"
#include "vm/dos/programs.h"
#include "vm/dos/result.h"
#include "vm/machine.h"

namespace vm {
struct GuestStart;
}

namespace vm::dosvm {

class Dos;
struct Image;

// The deepest programs nest, the first program of a run counted: an exec
// beyond fails with error 8, as when a real DOS's memory runs out.
constexpr int max_program_nesting = 64;

// argv of a program: its full path, then the tail split at blanks and tabs.
std::vector<std::string> argv_of(const std::string &full_path, const std::string &tail);

// An environment block: "NAME=value" strings each ended by 0, a 0, and for
// a program the word 0001h and its path (DOS 3+ puts it after the strings).
std::string environment_block(const std::vector<std::string> &strings,
                              const std::optional<std::string> &program_path);

// The strings of an environment block in memory (`bytes` from its start).
std::vector<std::string> environment_strings(const unsigned char *bytes, std::size_t max);

// How a program ended (4Dh returns it in AH).
enum class Termination : uint8_t { normal = 0, control_c = 1, critical_error = 2, resident = 3 };

struct ExitInfo {
    uint8_t status = 0;
    Termination how = Termination::normal;
};

// A load's outcome: error 0 and how the program ended, or the DOS error
// that kept it from running.
struct LoadResult {
    uint16_t error = 0;
    ExitInfo exit;
};

class Loader {
public:
    explicit Loader(Dos &dos);

    // No program running: `shell_psp` is current, with its DTA at its tail.
    void reset(uint16_t shell_psp);

    uint16_t current_psp() const { return current_psp_; }
    // 50h: the PSP DOS takes as the running program's.
    void set_current_psp(uint16_t psp) { current_psp_ = psp; }
    cpu::far_ptr dta() const { return dta_; }
    void set_dta(cpu::far_ptr dta) { dta_ = dta; }
    // Programs loaded and not yet ended, counted from the session's.
    int load_depth() const { return load_depth_; }

    // Built-in programs whose file runs instead (upper-case 8.3 names).
    void set_programs_from_files(std::vector<std::string> names) { programs_from_files_ = std::move(names); }
    // The built-in program for an 8.3 key, unless its file is to run.
    const Program *builtin(const std::string &key) const;

    // 4Bh: loads and runs the program DS:DX names with ES:BX's parameter
    // block (4B00h), loads it without running it (4B01h), or loads it as
    // an overlay (4B03h); 0 or the DOS error.
    uint16_t exec(cpu::regs &r);
    // 67h: the current program's handle table made BX handles long; 0 or
    // the DOS error (4: open handles would be cut off, 8: no memory).
    uint16_t set_handle_count(cpu::regs &r);
    // Loads `program` as the file `full_path` (a DOS path) with the command
    // tail `tail` (without length byte or 0Dh) and the current PSP as parent,
    // and runs it to its end. error: 8 when its memory cannot be had.
    LoadResult load_and_run(const Program &program, const std::string &full_path, const std::string &tail,
                            uint16_t env_source = 0);
    // The same for a program file (a full DOS path), a .COM or an .EXE, run
    // by the machine's processor. error: 2 when the file cannot be read, 11
    // when it is no program, 8 when its memory cannot be had.
    LoadResult load_and_run_file(const DosPath &path, const std::string &tail, uint16_t env_source = 0);

    // 4Dh: termination type high, status low.
    uint16_t return_code() const { return uint16_t((uint16_t(last_exit_.how) << 8) | last_exit_.status); }
    // DOS reports a code once: after 4Dh the next gives 0.
    void forget_return_code() { last_exit_ = {}; }
    // Ends the running program (4Ch, INT 20h, Ctrl-C, abort).
    [[noreturn]] void terminate(uint8_t status, Termination how);
    // 31h: ends the running program, which stays resident in the first
    // `paragraphs` of its block (6 at least) with its files and vectors.
    [[noreturn]] void keep_resident(uint8_t status, uint16_t paragraphs);

    // While a child runs, each routine of its parent's code segment is
    // reached through a trampoline slot (limit: this many routines of
    // suspended programs at once).
    static constexpr int trampoline_slots = 64;
    // What slot `slot`'s trampoline calls: its routine, with the suspended
    // program's module state in place for the routine's duration.
    void run_suspended(int slot, cpu::regs &r);

    // A PSP at `psp` for a program of `parent` (itself for the first
    // program: no handles inherited), its environment `env` and tail.
    void build_psp(uint16_t psp, uint16_t parent, uint16_t env, const std::string &tail);
    // An environment block in memory for `owner`, of at least
    // `min_paragraphs`, zero past its strings: its segment.
    Result<uint16_t> place_environment(const std::string &block, uint16_t owner, uint16_t min_paragraphs);

private:
    // 4B01h and 4B03h.
    uint16_t load_without_running(cpu::regs &r);
    // The program file at `path`, read and taken apart.
    Result<Image> read_image(const DosPath &path);
    // exec's parameter block at `params`: the command tail, the two FCBs.
    std::string exec_tail(uint32_t params) const;
    std::array<FcbImage, 2> exec_fcbs(uint32_t params) const;
    // A copy of the environment at `source_env` with `program_path` after it.
    Result<uint16_t> build_environment(uint16_t source_env, const std::string &program_path, uint16_t owner);
    void check_exit(uint16_t psp, uint16_t env, uint16_t code_seg, const std::string &name);
    // INT 22h to the guest caller's return address, for the PSP a load
    // builds next (exec from a program file's code).
    void point_terminate_address_at_caller();
    struct ParentContext;
    struct ProgramBlock {
        uint16_t psp = 0;
        uint16_t env = 0;
    };
    // The environment and the block (min to max paragraphs, as much as
    // there is) of a program about to run, its PSP built; it becomes the
    // current program.
    Result<ProgramBlock> allocate_program(const std::string &full_path, const std::string &tail, uint16_t env_source,
                                          uint32_t min_paragraphs, uint32_t max_paragraphs);
    // The end of a program that ran: files, vectors, rule checks, memory.
    ExitInfo end_program(uint16_t psp, uint16_t env, const std::string &name, uint16_t code_seg);
    // Copies a program image into its block (relocated) and gives the
    // registers it starts with.
    GuestStart place_image(const Image &img, uint16_t psp);
    // The program's two FCBs: the parent's from exec's parameter block,
    // else the first two words of the tail parsed as COMMAND.COM does.
    void place_fcbs(uint16_t psp, const std::string &tail);

    Dos &dos_;
    Machine &machine_;
    std::vector<std::string> programs_from_files_;
    uint16_t current_psp_ = 0;
    cpu::far_ptr dta_{};
    ExitInfo last_exit_{};
    Termination pending_termination_ = Termination::normal;
    uint16_t resident_paragraphs_ = 0;   // what 31h keeps of the ending program's block
    int load_depth_ = 0;
    std::optional<std::array<FcbImage, 2>> exec_fcbs_;   // the FCBs exec took for the program it loads

    // The suspended programs' routines, a slot each; the slots are what
    // plain function pointers carry no context for.
    struct Trampoline {
        cpu::int_handler fn = nullptr;
        std::vector<uint8_t> *state = nullptr;   // the suspended program's module state
    };
    std::array<Trampoline, trampoline_slots> trampolines_{};
    // The suspended program's state that is in place now, if any: a
    // routine reached while its own program's state is already in place
    // (the tick while the critical-error handler waits) runs as it is.
    std::vector<uint8_t> *state_in_place_ = nullptr;
    class Suspended;
};

}  // namespace vm::dosvm
