// The exit statuses of vm98. A program's own exit status passes through
// unchanged (0-255); a run that ends otherwise has one of its own. The
// table below is the one the help prints and the README shows.
#pragma once

#include "vm/frontend/session.h"

namespace vm98 {

constexpr int status_failure = 1;    // vm98 itself failed after the machine started (a file it could not write,
                                     // an installation whose files did not all arrive)
constexpr int status_usage = 2;      // bad command line, script, folder or program (one DOS cannot load): nothing was run
constexpr int status_no_view = 3;    // the view asked for cannot be had: no display, no terminal
constexpr int status_stopped = 123;  // the person quit: Ctrl-] at the terminal, the window closed
constexpr int status_timeout = 124;  // the virtual-time limit passed, or an `expect` waited in vain
constexpr int status_waiting = 125;  // the program waits for a key and nothing more comes
constexpr int status_rule = 126;     // the machine caught the program breaking a rule
constexpr int status_signal_base = 128;   // stopped by a signal: 128 + its number (SIGINT 130, SIGTERM 143)

// One row of the table of statuses: the status (or range) as text, and
// what it means.
struct StatusMeaning {
    const char *status;
    const char *meaning;
};

constexpr StatusMeaning status_table[] = {
    {"0-255", "the program's own exit status (the installer: 0 installed, 255 not)"},
    {"1", "vm98 could not write an output file (--png, --dump, --trace, --profile, a script's png), or an installation "
          "ended with status 0 without every file on the hard disk"},
    {"2", "bad input: an unknown option, command or program, a program file DOS cannot load, a missing folder, a "
          "malformed script line, a drive given twice; nothing was run"},
    {"3", "the view cannot be had: --window without a display, --mode interactive without a terminal; nothing was "
          "run"},
    {"123", "stopped by the person: Ctrl-] at the terminal, or the window closed"},
    {"124", "timeout: the --timeout limit passed, or a script's expect waited in vain"},
    {"125", "waiting for input: the program waits for a key and nothing more comes"},
    {"126", "rule check: the machine caught the program breaking a rule a real PC-98 punishes with a hang or crash"},
    {"130, 143", "stopped by SIGINT or SIGTERM (128 + the signal's number)"},
};

// The status a finished run gives vm98; `stop_signal` is the signal that
// stopped it, 0 when none did.
inline int status_of(const vm::RunResult &r, int stop_signal = 0) {
    switch (r.end) {
    case vm::RunEnd::exited: return r.status;
    case vm::RunEnd::timeout: return status_timeout;
    case vm::RunEnd::waiting_for_input: return status_waiting;
    case vm::RunEnd::rule: return status_rule;
    case vm::RunEnd::not_loaded: return status_usage;
    case vm::RunEnd::stopped: return stop_signal ? status_signal_base + stop_signal : status_stopped;
    }
    return status_failure;
}

}  // namespace vm98
