// The install job in its phases, in the order they happen: the options
// checked into a plan before anything is made; the disks and the hard disk
// made ready and the session built over them; the run with its front end;
// the report of how it ended and what arrived.
#include "apps/vm98/jobs/install_job.h"

#include <chrono>
#include <ostream>

#include "apps/programs/system_programs.h"
#include "apps/vm98/disks.h"
#include "apps/vm98/exit_status.h"
#include "apps/vm98/frontends/terminal.h"
#include "apps/vm98/frontends/window.h"
#include "apps/vm98/jobs/install_disks.h"
#include "apps/vm98/jobs/install_person.h"
#include "apps/vm98/jobs/run_job.h"
#include "apps/vm98/options.h"
#include "apps/vm98/signals.h"
#include "installer/instdisk.h"
#include "vm/dos/image_drives.h"
#include "vm/pc98.h"

namespace vm98 {

namespace fs = std::filesystem;
using namespace install;

namespace {

constexpr const char *installer = "INSTALL.EXE";
// The hard disk holds DOS, as a PC-98 started from it does: COMSPEC is left
// to its default, C:\COMMAND.COM on the first hard disk, which DOS's own
// interpreter answers without a file there.
constexpr const char *hdd_root = "C:\\";
constexpr auto progress_refresh = std::chrono::milliseconds(500);

// ---- options to plan ---------------------------------------------------------

// What the options ask for, checked.
struct InstallPlan {
    std::optional<DiskSet> disks;   // the disks found in --disks; none: the sample disks
    bool interactive = false;       // a view (terminal or window), else the unattended person
};

// Bad input first, before anything is made: UsageError or ViewError.
InstallPlan plan_install(const InstallOptions &o) {
    InstallPlan plan;
    if (o.disks) {
        check_disk(*o.disks, "--disks", DiskUse::folder);
        plan.disks = find_disks(*o.disks);
    }
    if (o.hdd) {
        check_disk(*o.hdd, "--hdd", DiskUse::hard_disk);
        if (const auto game = entry_not_a_folder(*o.hdd, target_folder))
            throw UsageError("--hdd " + o.hdd->string() + ": " + game->filename().string() +
                             " there is a file, not a folder; the game is installed into the folder C:\\GAME");
        if (vm::dosvm::is_image_file(*o.hdd) && o.free_bytes)
            throw UsageError("--free: for a folder; the image " + o.hdd->string() + " has its own free space");
    }
    if (o.timeout_s < 0) throw UsageError("--timeout: the time cannot be negative");
    if (o.png) check_output_file(*o.png, "--png");
    if (o.profile) check_output_file(*o.profile, "--profile");
    plan.interactive = o.interactive.value_or(o.window || at_terminal());
    if (plan.interactive && !o.window && !at_terminal())
        throw ViewError("--mode interactive: the terminal view needs a terminal (standard input and output are "
                        "not one); use --window, or --mode unattended");
    return plan;
}

// ---- the disks ---------------------------------------------------------------

// What C:\GAME holds of what the disks bring, as the run goes.
class Progress {
public:
    FileTally total;   // what a complete installation copies

    // Reads C:\GAME through `game` from now on.
    void watch(std::function<FileTally()> game) { game_ = std::move(game); }
    FileTally now() const { return game_ ? game_() : FileTally{}; }
    // For a view's status line: read again at most every half second.
    FileTally lately() {
        const auto t = std::chrono::steady_clock::now();
        if (game_ && (last_ == std::chrono::steady_clock::time_point{} || t - last_ > progress_refresh)) {
            tally_ = game_();
            last_ = t;
        }
        return tally_;
    }

private:
    std::function<FileTally()> game_;
    std::chrono::steady_clock::time_point last_{};
    FileTally tally_;
};

// The run: INSTALL.EXE C:\GAME from drive A: holding disk A, with the hard
// disk as C:.
RunOptions installer_run(const InstallOptions &o, const DiskSet &disks, const HardDisk &hdd) {
    RunOptions run;
    run.program = installer;
    run.args = {target_dos};
    run.timeout_s = o.timeout_s;
    run.current = floppy_drive;
    run.path = hdd_root;
    run.drives.push_back(DriveSpec{floppy_drive, true, disks[0], {}, {}});
    run.drives.push_back(DriveSpec{hard_disk_drive, false, hdd.path(), {}, o.free_bytes});
    // The real PC-98 program on disk A, unless the host build is asked for.
    if (!o.host_build) run.programs_from_files = {installer};
    check_run_options(run);
    return run;
}

// The disks on the shelf in their order, so that the session's disk A is
// the shelf's first disk.
void shelve(DiskShelf &shelf, const DiskSet &disks) {
    for (int i = 0; i < sample_disks::disk_count; ++i)
        shelf.add({"disk " + std::string(1, disk_rows[i].letter), disks[std::size_t(i)]});
}

// ---- the run -----------------------------------------------------------------

struct Ran {
    vm::RunResult result;
    int stop_signal = 0;
    bool at_terminal_view = false;
};

// Runs the installer with the person the plan asks for: the window (around
// the unattended person when there is one), the terminal view, or the
// unattended person alone.
Ran run_installer(const InstallPlan &plan, const RunOptions &run, vm::Session &session, DiskShelf &shelf,
                  Progress &progress, WindowFrontEnd *window, Unattended *person) {
    Ran ran;
    std::unique_ptr<TerminalFrontEnd> terminal;
    vm::FrontEnd *front = person;
    if (window) {
        window->set_inner(person);
        front = window;
    } else if (plan.interactive) {
        ran.at_terminal_view = true;
        terminal = std::make_unique<TerminalFrontEnd>(
            &shelf, status_extras(shelf, [&progress] { return progress.lately(); }, progress.total));
        front = terminal.get();
    }
    Stoppable stoppable(front);
    ran.result = session.run(run.program, run.args, &stoppable);
    ran.stop_signal = stoppable.signal();
    return ran;
}

// ---- the report --------------------------------------------------------------

// Why an installer that ended without a complete installation stopped: it
// said so (the disk whose files it could not copy, the free space) on the
// screen it last waited at, before its closing line; both are the reason.
void report_failed_installer(const vm::RunResult &result, vm::Session &session, const Unattended *person,
                             std::ostream &err) {
    if (result.end != vm::RunEnd::exited || result.status == 0) return;
    std::string why = last_line(session);
    if (person && !person->answered().empty() && person->answered() != why)
        why = person->answered() + (why.empty() ? "" : " / " + why);
    err << "vm98: the installer ended with status " << result.status << (why.empty() ? "" : ": ") << why << '\n';
}

// What the hard disk holds when the run is over, against what it held
// before and what the disks bring; the status, made a failure when the
// installer's 0 is not borne out.
int report_hard_disk(int status, const HardDisk &hdd, const FileTally &before, const FileTally &total,
                     std::ostream &out, std::ostream &err) {
    const FileTally after = hdd.game_on_host();
    // The installer's 0 says it finished; the hard disk says whether its
    // files arrived (an image removed or cut short under the run holds none).
    if (status == 0 && (after.files < total.files || after.bytes < total.bytes)) {
        err << "vm98: the installer ended with status 0, but not every file arrived: "
            << progress_text(after, total) << '\n';
        status = status_failure;
    }
    // The installer's own ending says only that it stopped; a disk that
    // takes no writes is named here.
    if (status != 0 && hdd.image()) {
        const auto opened = vm::disk::open_image(hdd.path());
        if (opened.image && opened.image->write_protected)
            err << "vm98: the hard disk image " << hdd.path().string()
                << " is write-protected (the file has no write permission): nothing could be written to it\n";
    }
    if (hdd.removable())
        out << "vm98: nothing was installed: the new hard disk folder " << hdd.path().string() << " is removed\n";
    else
        out << "vm98: the hard disk C: is the " << (hdd.image() ? "image " : "folder ") << hdd.path().string()
            << "; " << progress_text(after, total)
            << (after.files == before.files && after.bytes == before.bytes && before.files != 0
                    ? " (as it was before this run)"
                    : "")
            << '\n';
    out.flush();
    return status;
}

}  // namespace

int install_job(const InstallOptions &o, std::ostream &out, std::ostream &err) {
    const InstallPlan plan = plan_install(o);
    // From here a signal ends the job through the run, which tidies up.
    const StopSignals signals;

    DiskShelf shelf;
    Progress progress;
    // The window opens before anything is made, so that a missing display
    // leaves nothing behind.
    std::unique_ptr<WindowFrontEnd> window;
    if (o.window)
        window = std::make_unique<WindowFrontEnd>(
            nullptr, &shelf, status_extras(shelf, [&progress] { return progress.lately(); }, progress.total));

    std::optional<SampleDisks> samples;
    if (!plan.disks) samples.emplace();
    const DiskSet &disks = plan.disks ? *plan.disks : samples->disks();
    const HardDisk hdd(o.hdd);
    if (!hdd.image()) fs::create_directories(hdd.path() / target_folder);   // as a person would with md C:\GAME
    const RunOptions run = installer_run(o, disks, hdd);
    shelve(shelf, disks);
    auto session = make_session(run, shelf);
    if (hdd.image()) session->make_directory(target_dos);   // md C:\GAME, when it is not there
    progress.watch([&hdd, &session] { return hdd.game(*session); });
    progress.total = to_copy(disks);
    const FileTally before = progress.now();
    std::unique_ptr<Unattended> person;
    if (!plan.interactive)
        person = std::make_unique<Unattended>(shelf, [&progress] { return progress_text(progress.now(), progress.total); },
                                              out);

    std::optional<vm::Profile> profile;
    if (o.profile) profile.emplace(session->pc().machine());
    const Ran ran = run_installer(plan, run, *session, shelf, progress, window.get(), person.get());
    // The window keeps the screen the program left a moment, as the
    // terminal keeps it after vm98.
    if (window && ran.result.end == vm::RunEnd::exited) window->keep_last_screen(*session);
    window.reset();

    // The terminal view's last picture goes with it: at a terminal the screen
    // the program left stays to be read, as on the machine.
    int status = report_end(ran.result, o.screen || ran.at_terminal_view, out, err, ran.stop_signal);
    report_failed_installer(ran.result, *session, person.get(), err);
    if (o.png && !write_png(session->pc(), *o.png, err) && status == 0) status = status_failure;
    if (profile && !write_profile(*profile, *o.profile, err) && status == 0) status = status_failure;
    return report_hard_disk(status, hdd, before, progress.total, out, err);
}

}  // namespace vm98
