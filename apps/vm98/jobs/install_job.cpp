#include "apps/vm98/jobs/install_job.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>

#include "apps/programs/system_programs.h"
#include "apps/sample_disks/sample_disks.h"
#include "apps/vm98/disks.h"
#include "apps/vm98/exit_status.h"
#include "apps/vm98/frontends/terminal.h"
#include "apps/vm98/frontends/window.h"
#include "apps/vm98/jobs/disk_tree.h"
#include "apps/vm98/jobs/run_job.h"
#include "apps/vm98/options.h"
#include "apps/vm98/signals.h"
#include "installer/instdisk.h"
#include "mkoplib/input.h"
#include "vm/dos/dos.h"
#include "vm/dos/image_drives.h"
#include "vm/pc98.h"
#include "vm/devices/text_vram.h"

namespace vm98 {

namespace fs = std::filesystem;

namespace {

constexpr char floppy_drive = 'A';
constexpr char hard_disk_drive = 'C';
constexpr const char *installer = "INSTALL.EXE";
constexpr const char *target_dos = "C:\\GAME";
constexpr const char *target_folder = "GAME";
constexpr const char *default_hdd_prefix = "pc98-hdd-";
// The unattended installer answers at most this many times: a run that
// needs more is going round in circles and ends as waiting for input.
constexpr int answer_limit = 500;
// Frames the unattended installer lets pass on an unchanged screen before
// it answers the same question again (about 2 s).
constexpr int same_screen_frames = 120;
// The hard disk holds DOS, as a PC-98 started from it does: COMSPEC is left
// to its default, C:\COMMAND.COM on the first hard disk, which DOS's own
// interpreter answers without a file there.
constexpr const char *hdd_root = "C:\\";
constexpr auto progress_refresh = std::chrono::milliseconds(500);

using Tally = FileTally;

// The tree of a disk the installer copies from: a floppy image, or else a
// folder.
DiskTree floppy_tree(const fs::path &disk) {
    if (vm::dosvm::is_image_file(disk))
        return DiskTree::of_image(disk, vm::disk::MediaKind::floppy).value_or(DiskTree::of_volume(nullptr));
    return DiskTree::of_folder(disk);
}

// What a complete installation copies from the disks: each disk's root and
// the subfolders, named by one letter in any case, that the installer
// copies from it.
Tally to_copy(const std::array<fs::path, sample_disks::disk_count> &disks) {
    Tally t;
    for (int i = 0; i < sample_disks::disk_count; ++i) {
        const DiskTree tree = floppy_tree(disks[std::size_t(i)]);
        const std::string copied = disk_rows[i].copied;
        const auto add = [&t](const Tally &more) { t.files += more.files, t.bytes += more.bytes; };
        add(tree.files());
        for (const DiskTree::Entry &e : tree.entries()) {
            if (!e.folder || e.name.size() != 1) continue;
            const char letter = char(std::tolower(static_cast<unsigned char>(e.name[0])));
            if (copied.find(letter) != std::string::npos) add(tree.files({e.name}));
        }
    }
    return t;
}

// The nine disks among the floppy images directly inside `dir`, each found
// by its marker file in the image's root (without regard to case); a disk
// no image holds stays an empty path.
std::array<fs::path, sample_disks::disk_count> find_disk_images(const fs::path &dir) {
    std::array<fs::path, sample_disks::disk_count> found;
    std::vector<fs::path> files;
    for (const DiskTree::Entry &e : DiskTree::of_folder(dir).entries())
        if (e.file) files.push_back(dir / e.name);
    std::sort(files.begin(), files.end());
    for (const fs::path &f : files) {
        // A file that is no floppy image is none of the disks.
        const auto tree = DiskTree::of_image(f, vm::disk::MediaKind::floppy);
        for (const DiskTree::Entry &e : tree ? tree->entries() : std::vector<DiskTree::Entry>{})
            for (int d = 0; d < disk_row_count; ++d) {
                std::string marker = disk_rows[d].marker;
                for (char &c : marker) c = char(std::toupper(static_cast<unsigned char>(c)));
                if (e.name == marker && found[std::size_t(d)].empty()) found[std::size_t(d)] = f;
            }
    }
    return found;
}

// The entry of the folder `dir` named `name` in any case when it is there
// and no folder (a file GAME where C:\GAME is to be made).
std::optional<fs::path> entry_not_a_folder(const fs::path &dir, const std::string &name) {
    for (const DiskTree::Entry &e : DiskTree::of_folder(dir).entries()) {
        std::string n = e.name;
        for (char &c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (n == name && !e.folder) return dir / e.name;
    }
    return std::nullopt;
}

std::string progress_text(const Tally &done, const Tally &total) {
    std::ostringstream s;
    s << target_dos << ": " << done.files << "/" << total.files << " files, " << done.bytes << "/" << total.bytes
      << " bytes";
    return s.str();
}

// The progress as the status line shows it: "12/97 files 23%" (of the bytes).
std::string progress_piece(const Tally &done, const Tally &total) {
    constexpr uint64_t whole_percent = 100;
    const uint64_t percent = total.bytes ? done.bytes * whole_percent / total.bytes : 0;
    return std::to_string(done.files) + "/" + std::to_string(total.files) + " files " + std::to_string(percent) +
           "%";
}

// The sample disks, generated into a temporary folder for the run.
class TemporaryDisks {
public:
    TemporaryDisks() {
        dir_ = fs::temp_directory_path() / ("vm98-disks-" + std::to_string(getpid()));
        folders_ = sample_disks::make_disks(dir_);
    }
    ~TemporaryDisks() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    TemporaryDisks(const TemporaryDisks &) = delete;
    TemporaryDisks &operator=(const TemporaryDisks &) = delete;
    const std::array<fs::path, sample_disks::disk_count> &folders() const { return folders_; }

private:
    fs::path dir_;
    std::array<fs::path, sample_disks::disk_count> folders_;
};

// The hard disk's folder: the one given, or a new ./pc98-hdd-N (the first N
// not taken). A new folder in which nothing was installed is removed again
// when the job ends, however it ends.
class HddFolder {
public:
    explicit HddFolder(const std::optional<fs::path> &given) : made_(!given) {
        if (given) {
            path_ = fs::absolute(*given);
            image_ = vm::dosvm::is_image_file(path_);
            return;
        }
        for (int n = 1;; ++n) {
            path_ = fs::current_path() / (default_hdd_prefix + std::to_string(n));
            if (fs::create_directory(path_)) break;   // taken atomically: two runs never share one
        }
    }
    ~HddFolder() {
        if (removable()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    HddFolder(const HddFolder &) = delete;
    HddFolder &operator=(const HddFolder &) = delete;

    const fs::path &path() const { return path_; }
    bool image() const { return image_; }
    // What C:\GAME holds as the session's DOS sees it: an image through the
    // volume the DOS has open (its writes are there the moment they are
    // made), a folder as the host lists it.
    Tally game(vm::Session &session) const {
        if (!image_) return game_on_host();
        const auto &drive = session.dos().drives()[hard_disk_drive - 'A'];
        return DiskTree::of_volume(drive.volume).files_below({target_folder});
    }
    // What C:\GAME holds in the host's file or folder: an image through a
    // mount of its own, so that one removed or cut short under the run holds
    // what the file now holds, not what the DOS still has open.
    Tally game_on_host() const {
        if (!image_) return DiskTree::of_folder(path_).files_below({target_folder});
        const auto tree = DiskTree::of_image(path_, vm::disk::MediaKind::hard_disk);
        return tree ? tree->files_below({target_folder}) : Tally{};
    }
    // A folder of ours holding no installed file.
    bool removable() const { return made_ && DiskTree::of_folder(path_).files_below({target_folder}).files == 0; }

private:
    fs::path path_;
    bool made_;
    bool image_ = false;
};

// The last `count` lines of the screen with text on it (the function-key
// row aside), trimmed, one after the other with a blank between.
std::string last_lines(vm::Session &session, std::size_t count) {
    std::istringstream rows(session.screen_text());
    std::vector<std::string> lines;
    for (std::string l; std::getline(rows, l);) lines.push_back(l);
    if (session.pc().text().function_row() != 0 && lines.size() >= std::size_t(vm::text_rows))
        lines.resize(vm::text_rows - 1);
    std::vector<std::string> shown;
    for (const std::string &l : lines) {
        const auto first = l.find_first_not_of(' ');
        if (first != std::string::npos) shown.push_back(l.substr(first, l.find_last_not_of(' ') - first + 1));
    }
    std::string text;
    for (std::size_t i = shown.size() > count ? shown.size() - count : 0; i < shown.size(); ++i)
        text += (text.empty() ? "" : " ") + shown[i];
    return text;
}

// The last line of the screen with text on it.
std::string last_line(vm::Session &session) { return last_lines(session, 1); }

// The disk whose prompt the line shows (the installer's text without its
// line feed).
std::optional<int> asked_disk(const std::string &line) {
    for (int i = 0; i < disk_row_count; ++i) {
        std::string_view prompt = disk_rows[i].prompt;
        prompt.remove_suffix(prompt.ends_with('\n') ? 1 : 0);
        if (line.find(prompt) != std::string::npos) return i;
    }
    return std::nullopt;
}

// The person who answers every question of the installer the same way:
// yes to the confirmation, the asked disk into the drive, and a key.
class Unattended : public vm::FrontEnd {
public:
    Unattended(DiskShelf &shelf, std::function<std::string()> progress, std::ostream &out)
        : shelf_(shelf), progress_(std::move(progress)), out_(out) {}

    bool input_wanted(vm::Session &session) override {
        // A key test that finds the screen as it was at the last answer
        // (the critical-error handler emptying the key buffer, say) gets
        // frames, not keys: the program is still on its way to its question.
        const std::string screen = session.screen_text();
        if (screen == answered_screen_ && ++frames_on_same_screen_ < same_screen_frames) {
            session.let_frames_pass(1);
            return true;
        }
        frames_on_same_screen_ = 0;
        answered_screen_ = screen;
        if (++answers_ > answer_limit) return false;
        const std::string line = last_line(session);
        answered_ = last_lines(session, 2);
        if (line.find(chkyn_prompt) != std::string::npos) {
            session.type_keys("y");
        } else if (auto disk = asked_disk(line)) {
            shelf_.insert(session, floppy_drive, *disk);
            out_ << "vm98: " << shelf_.disks()[std::size_t(*disk)].name << " into " << floppy_drive << ":  "
                 << progress_() << '\n';
            out_.flush();
            session.type_keys("<RETURN>");
        } else {
            session.type_keys("<RETURN>");
        }
        return true;
    }

    // What the screen said at the last answer (its last two lines).
    const std::string &answered() const { return answered_; }

private:
    DiskShelf &shelf_;
    std::string answered_;
    std::function<std::string()> progress_;
    std::ostream &out_;
    int answers_ = 0;
    std::string answered_screen_;
    int frames_on_same_screen_ = 0;
};

// The pieces the status line adds for the installation: the progress, and
// the disk the installer asks for with the keys that put it in.
StatusExtras status_extras(DiskShelf &shelf, std::function<Tally()> done, const Tally &total) {
    return [&shelf, done = std::move(done), &total](vm::Session &session) {
        std::vector<StatusPiece> pieces{{progress_piece(done(), total), keep_progress}};
        if (const auto disk = asked_disk(last_line(session))) {
            const std::string &name = shelf.disks()[std::size_t(*disk)].name;
            std::string asked;
            if (shelf.disk_in(floppy_drive) == *disk) {
                asked = name + " is in: press a key";
            } else {
                asked = "asks for " + name;
                const std::string keys = shelf.disk_keys(*disk);
                if (!keys.empty()) asked += ": " + keys;
            }
            pieces.push_back({asked, keep_asked});
        }
        return pieces;
    };
}

}  // namespace

int install_job(const InstallOptions &o, std::ostream &out, std::ostream &err) {
    // Bad input first, before anything is made.
    std::array<fs::path, sample_disks::disk_count> disks;
    std::optional<TemporaryDisks> samples;
    if (o.disks) {
        check_disk(*o.disks, "--disks", DiskUse::folder);
        try {
            disks = sample_disks::find_disks(*o.disks);
        } catch (const std::runtime_error &e) {
            // Or the disks are floppy images in the folder.
            // Or the disks are floppy images in the folder: then the
            // message names the disk that no image holds.
            disks = find_disk_images(*o.disks);
            const auto missing = std::find(disks.begin(), disks.end(), fs::path());
            const bool any_image = std::any_of(disks.begin(), disks.end(), [](const fs::path &p) { return !p.empty(); });
            if (missing != disks.end()) {
                if (!any_image) throw UsageError(std::string("--disks ") + o.disks->string() + ": " + e.what());
                const int d = int(missing - disks.begin());
                throw UsageError("--disks " + o.disks->string() + ": no floppy image in it holds disk " +
                                 std::string(1, disk_rows[d].letter) + ", whose marker is " + disk_rows[d].marker);
            }
        }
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
    // From here a signal ends the job through the run, which tidies up.
    const StopSignals signals;
    const bool interactive = o.interactive.value_or(o.window || at_terminal());
    if (interactive && !o.window && !at_terminal())
        throw ViewError("--mode interactive: the terminal view needs a terminal (standard input and output are "
                        "not one); use --window, or --mode unattended");

    // The disks on the shelf in their order, so the session's disk A is the
    // shelf's first disk.
    DiskShelf shelf;
    Tally total;
    std::function<Tally()> game;
    auto done = [&game, last = std::chrono::steady_clock::time_point{}, tally = Tally{}]() mutable {
        const auto now = std::chrono::steady_clock::now();
        if (game && (last == std::chrono::steady_clock::time_point{} || now - last > progress_refresh)) {
            tally = game();
            last = now;
        }
        return tally;
    };
    std::unique_ptr<Unattended> person;
    // The window opens before anything is made, so that a missing display
    // leaves nothing behind.
    std::unique_ptr<WindowFrontEnd> window;
    if (o.window) window = std::make_unique<WindowFrontEnd>(nullptr, &shelf, status_extras(shelf, done, total));

    if (!o.disks) {
        samples.emplace();
        disks = samples->folders();
    }
    const HddFolder hdd(o.hdd);
    if (!hdd.image()) fs::create_directories(hdd.path() / target_folder);   // as a person would with md C:\GAME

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

    for (int i = 0; i < sample_disks::disk_count; ++i)
        shelf.add({"disk " + std::string(1, disk_rows[i].letter), disks[std::size_t(i)]});
    auto session = make_session(run, shelf);
    game = [&hdd, &session] { return hdd.game(*session); };
    if (hdd.image()) session->make_directory(target_dos);   // md C:\GAME, when it is not there
    total = to_copy(disks);
    const Tally before = game();
    const auto progress_now = [&] { return progress_text(game(), total); };
    if (!interactive) person = std::make_unique<Unattended>(shelf, progress_now, out);

    std::optional<vm::Profile> profile;
    if (o.profile) profile.emplace(session->pc().machine());
    vm::RunResult result;
    int stop_signal = 0;
    bool at_terminal_view = false;
    {
        std::unique_ptr<TerminalFrontEnd> terminal;
        vm::FrontEnd *front = person.get();
        if (window) {
            window->set_inner(person.get());
            front = window.get();
        } else if (interactive) {
            at_terminal_view = true;
            terminal = std::make_unique<TerminalFrontEnd>(&shelf, status_extras(shelf, done, total));
            front = terminal.get();
        }
        Stoppable stoppable(front);
        result = session->run(run.program, run.args, &stoppable);
        stop_signal = stoppable.signal();
    }
    // The window keeps the screen the program left a moment, as the
    // terminal keeps it after vm98.
    if (window && result.end == vm::RunEnd::exited) window->keep_last_screen(*session);
    window.reset();
    // The terminal view's last picture goes with it: at a terminal the screen
    // the program left stays to be read, as on the machine.
    int status = report_end(result, o.screen || at_terminal_view, out, err, stop_signal);
    // An installer that ended without a complete installation said why (the
    // disk whose files it could not copy, the free space) on the screen it
    // last waited at, before its closing line: both are the reason.
    if (result.end == vm::RunEnd::exited && result.status != 0) {
        std::string why = last_line(*session);
        if (person && !person->answered().empty() && person->answered() != why)
            why = person->answered() + (why.empty() ? "" : " / " + why);
        err << "vm98: the installer ended with status " << result.status << (why.empty() ? "" : ": ") << why << '\n';
    }
    if (o.png && !write_png(session->pc(), *o.png, err) && status == 0) status = status_failure;
    if (profile && !write_profile(*profile, *o.profile, err) && status == 0) status = status_failure;
    const Tally after = hdd.game_on_host();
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

}  // namespace vm98
