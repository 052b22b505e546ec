#include "apps/vm98/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>

#include "apps/vm98/exit_status.h"
#include "apps/vm98/jobs/install_job.h"
#include "apps/vm98/jobs/mkimage_job.h"
#include "apps/vm98/jobs/programs_job.h"
#include "apps/vm98/jobs/run_job.h"
#include "apps/vm98/options.h"

namespace vm98 {

namespace {

constexpr const char *version = "1.0";

// The table of exit_status.h, for the help.
std::string exit_statuses() {
    std::string text = "Exit status:\n";
    for (const StatusMeaning &m : status_table) {
        std::string status = m.status;
        status.resize(10, ' ');
        text += "  " + status + m.meaning + "\n";
    }
    return text + "A run that does not end by the program's exit prints a one-line reason on\n"
                  "standard error and the screen on standard output.";
}

constexpr const char *keys_help = R"(Keys at a terminal and in the window:
  arrows, Home, Insert, Delete, ESC, Backspace, Return, Tab, F1-F10: the
  PC-98's keys; Page Up ROLL DOWN, Page Down ROLL UP; Ctrl-C is CTRL+C;
  Ctrl-\ (window: also Pause) is STOP; F12 or Ctrl-N puts the next disk into
  the first floppy drive; F11 opens the disk menu (1-9 a disk, e eject,
  p write-protect on/off); Ctrl-] quits (the terminal; the window: close it),
  as SIGINT and SIGTERM do. A status line below the screen shows the drives,
  the progress and the disk asked for; the terminal view needs 80x26 (80x27
  shows the keys too).)";

constexpr const char *script_help = R"(Script (--script FILE), one command a line, # starts a comment:
  expect "TEXT" [SECONDS]  wait until TEXT is on the shown screen (default 10 s)
  key "KEYS"               type KEYS in the --keys notation
  press KEY, release KEY   hold down / let go a key: SHIFT CAPS KANA GRPH CTRL,
                           a letter or digit, SPACE, RETURN...
  insert A: DIR            put the disk DIR into floppy drive A:
  eject A:                 take the disk out of A:
  protect A: on|off        write-protect the disk in A: / lift the protection
  wait FRAMES              let that many vertical syncs (1/56.4 s) pass
  mouse DX DY [BUTTONS]    move the mouse by DX, DY counts, holding BUTTONS
                           (L, R, M, a combination, or 0); one frame passes
  stick 0|1 LINES          hold a joystick's lines: U D L R 1 2, a combination,
                           or 0 for none; one frame passes
  screen                   print the shown text screen, then 80 hyphens
  png FILE [terminal]      write a screenshot (640x400 PNG); with terminal, of
                           the terminal view with its status line (640x432)
The lines run each time the program waits for a key, until one types keys or
lets frames pass. A script that has run out while the program waits for a
key ends the run as waiting for input.)";

constexpr const char *keys_notation = R"(--keys notation: plain characters; C escapes \r (RETURN) \n \t \\ \" \e (ESC)
\xHH; named keys in angle brackets: <RETURN> <ESC> <BS> <TAB> <SPACE> <STOP>
<COPY> <F1>..<F10> <UP> <DOWN> <LEFT> <RIGHT> <INS> <DEL> <HOME> <HELP>
<ROLLUP> <ROLLDOWN> <XFER> <NFER> <CTRL+C> (any CTRL+letter); <+SHIFT> and
<-SHIFT> press and release a held key.)";

// The edit distance between two words: how many letters must be put in,
// taken out or changed to make one the other.
std::size_t distance(const std::string &a, const std::string &b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The command of `app` nearest to a word that is none of them, or "" when
// the word is one.
std::string nearest_command(CLI::App &app, const std::string &word) {
    std::string best;
    for (const CLI::App *c : app.get_subcommands({})) {
        if (c->get_name() == word) return "";
        if (best.empty() || distance(word, c->get_name()) < distance(word, best)) best = c->get_name();
    }
    return best;
}

// Words the parser left over, as typed; UsageError when there are any.
void refuse_extras(const std::vector<std::string> &extras, const std::string &command) {
    if (extras.empty()) return;
    std::string words;
    for (const std::string &w : extras) words += (words.empty() ? "" : " ") + w;
    throw UsageError(std::string(extras.size() == 1 ? "unexpected word: " : "unexpected words: ") + words +
                     " (vm98 " + command + " --help lists what it takes)");
}

}  // namespace

int main_cli(int argc, char **argv, std::ostream &out, std::ostream &err) {
    CLI::App app{"vm98: runs the system's programs on a virtual PC-98 with its own MS-DOS, with host folders or "
                 "disk images as its drives: the game's installer at a terminal, in a window or from a script."};
    app.footer(exit_statuses() + "\n\n" + keys_help);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("vm98 ") + version, "print vm98's version and exit");
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return "vm98: " + std::string(e.what()) + " (vm98 --help tells more)\n";
    });

    InstallOptions install;
    std::string install_mode;
    CLI::App *inst = app.add_subcommand(
        "install",
        "Install the game: the installer on the nine disks into C:\\GAME on a hard disk backed by a host folder or "
        "a hard-disk image. "
        "Floppy A: holds disk A and is current; the INSTALL.EXE on it, a real PC-98 program, runs with C:\\GAME on the "
        "machine's processor (--host-build: the installer's host build instead). At a terminal it is interactive "
        "(read the screens, answer, change disks with F12 or the F11 menu); otherwise it runs unattended, answering "
        "yes, inserting each disk the installer asks for and pressing a key, and prints the progress. It ends with "
        "a line naming the hard disk folder and what it holds. The exit status is the installer's.");
    inst->add_option("--disks", install.disks,
                     "folder holding the nine disk folders or floppy images, each found by its marker disk_a..disk_i "
                     "(default: the built-in sample disks, generated into a temporary folder)")->type_name("DIR");
    inst->add_option("--hdd", install.hdd,
                     "existing folder or hard-disk image backing hard disk C: (default: a new folder ./pc98-hdd-N, named at "
                     "the end); "
                     "its GAME folder is made if missing")
        ->type_name("DIR");
    inst->add_option("--mode", install_mode, "interactive or unattended (default: interactive at a terminal or with --window)")
        ->check(CLI::IsMember({"interactive", "unattended"}))->type_name("MODE");
    inst->add_option("--timeout", install.timeout_s, "end the run after SECONDS of virtual time (default: none)")->type_name("SECONDS");
    inst->add_flag("--window", install.window,
                   "show the screen in a window (SDL2) at the real frame rate instead of the terminal; "
                   "interactive unless --mode unattended");
    inst->add_flag("--screen", install.screen, "print the shown text screen as UTF-8 when the run ends");
    inst->add_option("--png", install.png, "write a screenshot (640x400 PNG) when the run ends")->type_name("FILE");
    inst->add_flag("--host-build", install.host_build,
                   "run the installer's host build (host code the machine calls) instead of the INSTALL.EXE on disk A, "
                   "a real PC-98 program that the machine's processor runs");
    inst->add_option("--free", install.free_bytes,
                     "the hard disk's free space as DOS reports it, in bytes (to watch an installation run out of "
                     "room); for a folder")->type_name("BYTES");
    inst->allow_extras();
    inst->footer(exit_statuses() + "\n\n" + keys_help);

    RunOptions run;
    std::vector<std::string> fds, hds, envs;
    std::string current, dos_version;
    std::vector<std::string> program_and_args;
    CLI::App *r = app.add_subcommand(
        "run",
        "Run PROGRAM, a built-in program's DOS name (INSTALL.EXE) or a DOS path to one, with ARGS, on a machine "
        "with the drives given. It runs with the current drive and directory as given, whether or not its file "
        "stands on a disk. vm98's options come before PROGRAM: everything after PROGRAM goes to the program, also "
        "words that look like vm98's options (vm98 run --screen COMMAND.COM /C DIR).");
    r->add_option("--fd", fds, "floppy drive: A:=DIR (a folder or a floppy image), or A: for an empty drive (repeatable)")->allow_extra_args(false)->type_name("A:[=DIR]");
    r->add_option("--hd", hds,
                  "hard disk: C:=DIR[,total=BYTES][,free=BYTES], a folder or a hard-disk image (one drive a DOS "
                  "partition; total and free for a folder only); with free, the free-space query reports exactly "
                  "BYTES (repeatable)")->allow_extra_args(false)->type_name("C:=DIR[,total=BYTES][,free=BYTES]");
    r->add_option("--current", current,
                  "the current drive, or a drive and its current folder (default: the first floppy)")
        ->type_name("A:|C:\\DIR");
    r->add_option("--dos-version", dos_version, "the DOS version X.YY (default 3.30)")->type_name("X.YY");
    r->add_option("--env", envs, "an environment variable NAME=VALUE (repeatable)")
        ->allow_extra_args(false)
        ->type_name("NAME=VALUE");
    r->add_option("--comspec", run.comspec,
                  "COMSPEC, the DOS path of the command interpreter (default: COMMAND.COM at the root of the "
                  "first hard disk, else A:\\); DOS runs its own COMMAND.COM for it, with or without a file there")
        ->type_name("PATH");
    r->add_option("--path", run.path, "PATH of the environment (default A:\\)")->type_name("PATH");
    r->add_option("--keys", run.keys, "keys typed, in the --keys notation (below)")->type_name("KEYS");
    r->add_option("--script", run.script, "a script of commands (below)")->type_name("FILE");
    r->add_flag("--screen", run.screen, "print the shown text screen as UTF-8 when the run ends");
    r->add_option("--png", run.png, "write a screenshot (640x400 PNG) when the run ends")->type_name("FILE");
    r->add_option("--timeout", run.timeout_s, "end the run after SECONDS of virtual time (default: none)")->type_name("SECONDS");
    r->add_option("--trace", run.trace,
                  "write every port access, one a line: time in microseconds, in or out, port, value (hex), "
                  "width (8 or 16)")->type_name("FILE");
    r->add_option("--dump", run.dump,
                  "write the machine's state as JSON when the run ends: text_code, text_attr (4,096 words each), "
                  "palette (16 [green, red, blue]), vectors (256 \"SSSS:OOOO\"), pic_masks [master, slave], "
                  "frames")->type_name("FILE");
    r->add_flag("--window", run.window, "show the screen in a window (SDL2) at the real frame rate");
    // Everything from the program's name on is the program's: the
    // parser stops there and leaves the rest as it was typed.
    r->prefix_command();
    r->footer(std::string(keys_notation) + "\n\n" + script_help + "\n\n" + exit_statuses() + "\n\n" + keys_help);

    std::string image_kind;
    std::filesystem::path image_file;
    std::optional<std::string> image_size;
    CLI::App *mk = app.add_subcommand(
        "mkimage",
        "Make a formatted, empty disk image: mkimage hdd FILE SIZE, an HDI or NHD hard disk of SIZE bytes (K and M "
        "count 1024 and 1024x1024; at most what a DOS 3.3 partition's 65535 sectors of 1024 bytes hold) with one "
        "DOS partition; mkimage fd FILE, a 1.25 MB 2HD floppy. FILE's extension names the container (.hdi, .nhd; "
        ".fdi, .hdm, .d88). The images go to --fd, --hd, --hdd and the script's insert.");
    mk->add_option("KIND", image_kind, "hdd or fd")->required()->check(CLI::IsMember({"hdd", "fd"}));
    mk->add_option("FILE", image_file, "the image to make (not an existing file)")->required();
    mk->add_option("SIZE", image_size, "the hard disk's size");

    CLI::App *progs = app.add_subcommand("programs", "List the built-in programs, one a line.");
    progs->allow_extras();

    if (argc > 1 && argv[1][0] != '-') {
        const std::string nearest = nearest_command(app, argv[1]);
        if (!nearest.empty()) {
            err << "vm98: unknown command \"" << argv[1] << "\"; did you mean " << nearest
                << "? (vm98 --help lists the commands)\n";
            return status_usage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int code = app.exit(e, out, err);
        return code == 0 ? 0 : status_usage;
    }

    try {
        if (progs->parsed()) {
            refuse_extras(progs->remaining(), "programs");
            return programs_job(out);
        }
        if (mk->parsed()) return mkimage_job(image_kind, image_file, image_size, out);
        if (inst->parsed()) {
            refuse_extras(inst->remaining(), "install");
            if (!install_mode.empty()) install.interactive = install_mode == "interactive";
            return install_job(install, out, err);
        }
        program_and_args = r->remaining();
        if (program_and_args.empty()) throw UsageError("run: no PROGRAM given (vm98 run --help)");
        if (program_and_args.front().rfind("-", 0) == 0) {
            // An option before the program that the parser did not know.
            program_and_args.resize(1);
            refuse_extras(program_and_args, "run");
        }
        run.program = program_and_args.front();
        for (auto a = program_and_args.begin() + 1; a != program_and_args.end(); ++a)
            run.args.push_back(dos_text(*a, "the argument"));
        for (const std::string &f : fds) run.drives.push_back(parse_floppy(f));
        for (const std::string &h : hds) run.drives.push_back(parse_hard_disk(h));
        for (const std::string &e : envs) run.env.push_back(parse_env(e));
        if (!current.empty()) {
            CurrentSpec c = parse_current(current);
            run.current = c.drive;
            run.current_directory = c.directory;
        }
        run.comspec = dos_text(run.comspec, "--comspec");
        run.path = dos_text(run.path, "--path");
        if (!dos_version.empty()) run.dos_version = parse_dos_version(dos_version);
        return run_job(run, out, err);
    } catch (const UsageError &e) {
        err << "vm98: " << e.what() << '\n';
        return status_usage;
    } catch (const ViewError &e) {
        err << "vm98: " << e.what() << '\n';
        return status_no_view;
    } catch (const std::exception &e) {
        err << "vm98: " << e.what() << '\n';
        return status_failure;
    }
}

}  // namespace vm98
