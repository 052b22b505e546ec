// The run job: one program on a machine built from the command line.
#pragma once

#include <iosfwd>
#include <memory>

#include "apps/vm98/disks.h"
#include "apps/vm98/options.h"
#include "vm/frontend/session.h"
#include "vm/profile.h"

namespace vm98 {

// Whether a person is at a terminal: standard input and output are both ttys.
bool at_terminal();

// A session with the options' DOS version, environment, time limit and
// drives (each floppy's disk put on the shelf), the current drive set.
std::unique_ptr<vm::Session> make_session(const RunOptions &options, DiskShelf &shelf);

// Reports how a run ended: for an end other than the program's exit, a
// one-line reason on `err` ("vm98: stopped by the person" when the person
// or a signal stopped it) and the screen on `out`; with `screen`, the
// screen in any case. `stop_signal`: the signal that stopped the run, or 0.
// Returns the exit status.
int report_end(const vm::RunResult &result, bool screen, std::ostream &out, std::ostream &err, int stop_signal = 0);

// Writes a screenshot of the screen; false when it cannot (told on `err`).
bool write_png(vm::Pc98 &pc, const std::filesystem::path &file, std::ostream &err);

// Writes a profile's table to `file` and its JSON to `file` with ".json"
// appended; false when it cannot (told on `err`).
bool write_profile(const vm::Profile &profile, const std::filesystem::path &file, std::ostream &err);

// Runs the program as the options say and returns vm98's exit status.
// Throws UsageError for bad input, before the machine starts.
int run_job(RunOptions options, std::ostream &out, std::ostream &err);

}  // namespace vm98
