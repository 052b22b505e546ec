#include "apps/vm98/jobs/run_job.h"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <ostream>

#include "apps/programs/system_programs.h"
#include "apps/vm98/dump.h"
#include "apps/vm98/exit_status.h"
#include "apps/vm98/frontends/script.h"
#include "apps/vm98/frontends/terminal.h"
#include "apps/vm98/frontends/window.h"
#include "apps/vm98/signals.h"
#include "apps/vm98/trace.h"
#include "vm/view/kanji.h"
#include "vm/view/render.h"

namespace vm98 {

bool at_terminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

std::unique_ptr<vm::Session> make_session(const RunOptions &o, DiskShelf &shelf) {
    add_system_programs();
    vm::SessionConfig config;
    config.dos_version = o.dos_version;
    config.env = o.env;
    config.comspec = o.comspec;
    config.path = o.path;
    config.time_limit = virtual_time_of_seconds(o.timeout_s);
    config.programs_from_files = o.programs_from_files;
    auto session = std::make_unique<vm::Session>(config);
    for (const DriveSpec &d : o.drives) {
        if (d.floppy) {
            std::optional<int> disk;
            if (d.folder) disk = shelf.add({d.folder->filename().string(), *d.folder});
            session->add_floppy(d.letter, d.folder);
            shelf.add_floppy(d.letter, disk);
        } else {
            session->add_hard_disk(d.letter, vm::HardDisk{*d.folder, d.total_bytes, d.free_bytes});
            shelf.add_hard_disk(d.letter, *d.folder);
        }
    }
    if (o.current) session->set_current_drive(*o.current);
    if (!o.current_directory.empty() && session->set_current_directory(o.current_directory) != 0)
        throw UsageError("--current " + vm::kanji::sjis_to_utf8(o.current_directory).value_or(o.current_directory) +
                         ": no such folder on the drive");
    return session;
}

namespace {

const char *end_kind(vm::RunEnd end) {
    switch (end) {
    case vm::RunEnd::exited: break;
    case vm::RunEnd::timeout: return "timeout";
    case vm::RunEnd::waiting_for_input: return "waiting for input";
    case vm::RunEnd::rule: return "rule check";
    case vm::RunEnd::not_loaded: return "not loaded";
    case vm::RunEnd::stopped: return "stopped";
    }
    return "";
}

}  // namespace

int report_end(const vm::RunResult &r, bool screen, std::ostream &out, std::ostream &err, int stop_signal) {
    const int status = status_of(r, stop_signal);
    if (r.end == vm::RunEnd::stopped) {
        err << "vm98: " << r.reason << '\n';   // the same words for a quit key and a signal
        err.flush();
    } else if (r.end != vm::RunEnd::exited) {
        err << "vm98: " << end_kind(r.end) << ": " << r.reason << '\n';
        err.flush();
    }
    if (screen || r.end != vm::RunEnd::exited) {
        out << r.screen;
        if (!r.screen.empty() && r.screen.back() != '\n') out << '\n';
        out.flush();
    }
    return status;
}

bool write_png(vm::Pc98 &pc, const std::filesystem::path &file, std::ostream &err) {
    try {
        vm::render(pc).write_png(file);
        return true;
    } catch (const std::exception &e) {
        err << "vm98: " << e.what() << '\n';
        return false;
    }
}

bool write_profile(const vm::Profile &profile, const std::filesystem::path &file, std::ostream &err) {
    const std::filesystem::path json = file.string() + ".json";
    for (const auto &[path, text] : {std::pair{file, profile.table()}, std::pair{json, profile.json()}}) {
        std::ofstream f(path, std::ios::binary);
        f << text;
        if (!f.flush()) {
            err << "vm98: cannot write the profile to " << path.string() << '\n';
            return false;
        }
    }
    return true;
}

namespace {

// Writes what the options ask for after the run; false when a file could
// not be written (told on `err`).
bool write_outputs(const RunOptions &o, vm::Session &session, std::ostream &err) {
    bool ok = !o.png || write_png(session.pc(), *o.png, err);
    try {
        if (o.dump) write_dump(session.pc(), *o.dump);
    } catch (const std::exception &e) {
        err << "vm98: " << e.what() << '\n';
        ok = false;
    }
    return ok;
}

}  // namespace

int run_job(RunOptions o, std::ostream &out, std::ostream &err) {
    check_run_options(o);
    DiskShelf shelf;
    std::optional<ScriptRunner> script;
    if (o.script) {
        std::vector<ScriptCommand> commands = load_script(*o.script);
        check_script(commands, o.script->string(), o.drives);
        script.emplace(std::move(commands), out, err,
                       [&shelf] { return status_line_text(shelf.status_pieces(), view_columns); });
    }

    // From here a signal ends the job through the run.
    const StopSignals signals;
    // The window opens before the machine is made: without a display,
    // nothing is run.
    std::unique_ptr<WindowFrontEnd> window;
    if (o.window) window = std::make_unique<WindowFrontEnd>(script ? &*script : nullptr, &shelf);
    auto session = make_session(o, shelf);
    if (!o.keys.empty()) session->type_keys(o.keys);
    std::optional<TraceFile> trace;
    if (o.trace) trace.emplace(session->pc().machine(), *o.trace);
    std::optional<vm::Profile> profile;
    if (o.profile) profile.emplace(session->pc().machine());

    vm::RunResult result;
    int stop_signal = 0;
    bool at_terminal_view = false;
    {
        // The terminal view lives only while the program runs, so the
        // terminal is itself again before the report.
        vm::FrontEnd *front = script ? &*script : nullptr;
        std::unique_ptr<TerminalFrontEnd> terminal;
        if (window) {
            front = window.get();
        } else if (!script && o.keys.empty() && at_terminal()) {
            at_terminal_view = true;
            terminal = std::make_unique<TerminalFrontEnd>(&shelf, nullptr);
            front = terminal.get();
        }
        Stoppable stoppable(front);
        try {
            result = session->run(o.program, o.args, &stoppable);
        } catch (const std::invalid_argument &e) {
            throw UsageError(e.what());   // a path DOS cannot take for a program: nothing ran
        }
        stop_signal = stoppable.signal();
    }
    // The window keeps the screen the program left a moment, as the
    // terminal keeps it after vm98.
    if (window && result.end == vm::RunEnd::exited) window->keep_last_screen(*session);
    window.reset();
    trace.reset();
    if (script && !script->finished() && result.end == vm::RunEnd::exited)
        err << "vm98: the program ended with " << script->lines_left() << " script line(s) not run\n";
    // The terminal view's last picture goes with it: at a terminal the screen
    // the program left stays to be read, as on the machine.
    int status = report_end(result, o.screen || at_terminal_view, out, err, stop_signal);
    bool written = write_outputs(o, *session, err);
    if (profile && !write_profile(*profile, *o.profile, err)) written = false;
    if ((!written || (script && script->failed())) && status == 0) status = status_failure;
    return status;
}

}  // namespace vm98
