// Any file run as a program: DOS loads it (an MZ header that does not hold
// together is refused with error 11) and the processor runs it for a
// millisecond of virtual time, or until it exits or breaks a rule. Whatever
// the bytes, the run ends in one of the ways a run ends, and the machine
// stays sound for the next (a rule break starts DOS afresh). One session
// runs every input, so what a program leaves behind (the 8259s set up
// anew, a request that stays raised) meets the programs after it: a failure
// is reproduced by the inputs of the run in their order, not by its last:
// PC98_FUZZ_INPUTS=DIR keeps each input as DIR/00000000, DIR/00000001, ...,
// and `fuzz_vm_program DIR/*` runs them again in that order.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "vm/dos/program_file.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;

struct Bench {
    fs::path folder = fs::temp_directory_path() / ("fuzz_vm_program_" + std::to_string(::getpid()));
    std::unique_ptr<vm::Session> session;
    Bench() {
        fs::create_directories(folder);
        vm::SessionConfig config;
        config.time_limit = vm::ns_per_ms;
        session = std::make_unique<vm::Session>(config);
        session->add_floppy('A', folder);
        session->set_current_drive('A');
    }
    ~Bench() { fs::remove_all(folder); }
};

// Each input in the order run, into the folder PC98_FUZZ_INPUTS names.
void keep_input(const uint8_t *data, std::size_t size) {
    static const char *folder = std::getenv("PC98_FUZZ_INPUTS");
    static uint64_t next = 0;
    if (folder == nullptr) return;
    char name[24];
    std::snprintf(name, sizeof name, "%08llu", static_cast<unsigned long long>(next++));
    std::ofstream(fs::path(folder) / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static Bench bench;
    keep_input(data, size);
    std::ofstream(bench.folder / "P.EXE", std::ios::binary).write(reinterpret_cast<const char *>(data), std::streamsize(size));
    uint16_t error = vm::dosvm::parse_image({data, size}).error;
    vm::RunResult r = bench.session->run("A:\\P.EXE", {});
    // A file the parser refuses never runs: DOS does not load it, or the
    // run ends before the load, where a request a program before it left
    // raised is delivered (its routine meets the run's limit or breaks a
    // rule). It never ends by an exit of its own.
    if (error != 0 && r.end == vm::RunEnd::exited) std::abort();
    return 0;
}
