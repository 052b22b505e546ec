// The exit statuses of vm98. A program's own exit status passes through
// unchanged (0-255); a run that ends otherwise has one of its own.
#pragma once

#include "vm/session.h"

namespace vm98 {

constexpr int status_failure = 1;    // vm98 itself failed after the machine started (a file it could not write)
constexpr int status_usage = 2;      // bad command line, script, folder or program: nothing was run
constexpr int status_timeout = 124;  // the virtual-time limit passed, or an `expect` waited in vain
constexpr int status_waiting = 125;  // the program waits for a key and nothing more comes
constexpr int status_rule = 126;     // the machine caught the program breaking a rule

// The status a finished run gives vm98.
inline int status_of(const vm::RunResult &r) {
    switch (r.end) {
    case vm::RunEnd::exited: return r.status;
    case vm::RunEnd::timeout: return status_timeout;
    case vm::RunEnd::waiting_for_input: return status_waiting;
    case vm::RunEnd::rule: return status_rule;
    }
    return status_failure;
}

}  // namespace vm98
