// Ending a run on the person's word: SIGINT and SIGTERM, and the quit keys
// of the views (Ctrl-] at the terminal, closing the window), all end the
// run the same way, as stopped by the person, so that vm98 can tidy up and
// report before it exits.
#pragma once

#include "vm/frontend/session.h"

namespace vm98 {

// SIGINT and SIGTERM are noted instead of ending vm98 while one lives; the
// run ends at its next frame or wait for input. A second signal before the
// run could end ends vm98 at once, with the terminal put back.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The signal that came, or 0.
    static int pending();
};

// Ends the run now as stopped by the person.
[[noreturn]] void stop_run(vm::Session &session);

// The outermost front end of every run: ends the run as stopped by the
// person once a signal has come (at a frame or a wait for input), and
// passes everything else to `inner` (may be null: nothing to give).
class Stoppable : public vm::FrontEnd {
public:
    explicit Stoppable(vm::FrontEnd *inner) : inner_(inner) {}

    bool input_wanted(vm::Session &session) override;
    void frame(vm::Session &session) override;

    // The signal that stopped the run, or 0.
    int signal() const { return signal_; }

private:
    void check(vm::Session &session);

    vm::FrontEnd *inner_;
    int signal_ = 0;
};

}  // namespace vm98
