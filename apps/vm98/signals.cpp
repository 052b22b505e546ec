/*
 * Lets SIGINT and SIGTERM end a run in good order. The handler notes the first signal in a global;
 * Stoppable looks at it before each frame and input request and stops the machine. StopSignals
 * clears that global and installs the handler, and its destructor restores the default action.
 */
#include "apps/vm98/signals.h"

#include <csignal>

#include "apps/vm98/frontends/terminal.h"
#include "vm/pc98.h"

namespace vm98 {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM};
constexpr const char *stopped_reason = "stopped by the person";
volatile std::sig_atomic_t pending_signal = 0;

void on_stop_signal(int sig) {
    if (pending_signal) {   // the run did not end in time: end vm98 as the signal would
        restore_terminal_now();
        // The default action has to be back before the raise, so that the signal ends the process.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    pending_signal = sig;
}

}  // namespace

StopSignals::StopSignals() {
    pending_signal = 0;
    for (int sig : stop_signals) std::signal(sig, on_stop_signal);
}

StopSignals::~StopSignals() {
    for (int sig : stop_signals) std::signal(sig, SIG_DFL);
}

int StopSignals::pending() { return pending_signal; }

void stop_run(vm::Session &session) { session.pc().machine().stop(vm::StopKind::stopped, stopped_reason); }

bool Stoppable::input_wanted(vm::Session &session) {
    check(session);
    return inner_ && inner_->input_wanted(session);
}

void Stoppable::frame(vm::Session &session) {
    check(session);
    if (inner_) inner_->frame(session);
}

void Stoppable::check(vm::Session &session) {
    if (!StopSignals::pending()) return;
    // Noted first, because stop_run does not return.
    signal_ = StopSignals::pending();
    stop_run(session);
}

}  // namespace vm98
