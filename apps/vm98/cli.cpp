/*
 * Turns the command line into one call of a job and the outcome into an exit status. Each
 * *_command function declares a subcommand, ties its options to a State block and returns a
 * Command whose job converts the typed texts and calls the real job function. main_cli rewrites
 * the help word, catches misspelt commands, lets CLI11 parse, which fills the State blocks, and
 * then runs the job of the subcommand that parsed. A job therefore makes sense only after the
 * parse. Wrong words are reported by throwing UsageError, which main_cli prints and turns into
 * status_usage.
 */
#include "apps/vm98/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

#include "apps/near_words.h"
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
        // Pads the status to ten characters so that the meanings line up; a longer status would be
        // cut.
        status.resize(10, ' ');
        text += "  " + status + m.meaning + "\n";
    }
    return text + "A run that does not end by the program's exit prints a one-line reason on\n"
                  "standard error and the screen on standard output.";
}

constexpr const char *profile_help =
    "write a profile of the run when it ends: for the main line and each interrupt delivered (by vector), "
    "the calls, virtual time, guest instructions and port accesses per call (total, median, longest), the "
    "calls turned away (the vector's routine was still running) and the requests left pending past their "
    "period; a table to FILE, JSON to FILE.json";

// A raw string, like the two after it, so that backslashes stand in it as shown. A closing
// parenthesis directly followed by a double quote would end the text early.
constexpr const char *keys_help = R"(Keys at a terminal and in the window:
  arrows, Home, Insert, Delete, ESC, Backspace, Return, Tab, F1-F10: the
  PC-98's keys; Page Up ROLL DOWN, Page Down ROLL UP; Ctrl-C is CTRL+C;
  Ctrl-\ (window: also Pause) is STOP; F12 or Ctrl-N puts the next disk into
  the first floppy drive; F11 opens the disk menu (1-9 a disk, e eject,
  p write-protect on/off); Ctrl-] quits (the terminal; the window: close it),
  as SIGINT and SIGTERM do. A status line below the screen shows the drives,
  the progress and the disk asked for; the terminal view needs 80x26 (80x27
  shows the keys too).)";

// Shown by run's help only. expect counts seconds but wait counts frames: wait 564 lasts about as
// long as expect's default, since 564 / 56.4 is 10.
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
The lines run in order whether or not the program waits for a key: key types
into the keyboard buffer at once (as --keys, which comes first), expect and
wait pace the script. Use expect for what the program is to show (a screen
after an eject, a prompt), wait for a span of time. press and release hold a
key, as SHIFT is held; a program that reads the key buffer wants key. A
script that has run out while the program waits for a key ends the run as
waiting for input; an expect that waits in vain ends it naming its line.)";

// Stands first in run's footer, because both --keys and the script's key command are explained by
// it.
constexpr const char *keys_notation = R"(--keys notation: plain characters; C escapes \r (RETURN) \n \t \\ \" \e (ESC)
\xHH; named keys in angle brackets: <RETURN> <ESC> <BS> <TAB> <SPACE> <STOP>
<COPY> <F1>..<F10> <UP> <DOWN> <LEFT> <RIGHT> <INS> <DEL> <HOME> <HELP>
<ROLLUP> <ROLLDOWN> <XFER> <NFER> <CTRL+C> (any CTRL+letter); <+SHIFT> and
<-SHIFT> press and release a held key; \< is the sign < (so \<RETURN> types
the eight characters <RETURN>), <> too. Characters beyond ASCII (日本) are typed
as their Shift-JIS codes.)";

// The command of `app` nearest to a word that is none of them, or "" when
// the word is one.
std::string nearest_command(CLI::App &app, const std::string &word) {
    std::string best;
    // Called with an empty filter, get_subcommands gives the declared subcommands; called without
    // one, it would give only those already parsed, and nothing has been parsed at this point.
    for (const CLI::App *c : app.get_subcommands({})) {
        if (c->get_name() == word) return "";
        // There is no limit on the distance, so a word that is no command always gets a
        // suggestion, however unlike it is. On a tie the command declared first stays.
        if (best.empty() || near_words::distance(word, c->get_name()) < near_words::distance(word, best))
            best = c->get_name();
    }
    return best;
}

// The long option names of a command, "--screen" and so on.
std::vector<std::string> option_names(const CLI::App &command) {
    std::vector<std::string> names;
    // CLI11 keeps long names without their dashes; they are put back so that a name can be
    // compared with the word as typed. Short names such as -h are left out.
    for (const CLI::Option *o : command.get_options())
        for (const std::string &l : o->get_lnames()) names.push_back("--" + l);
    return names;
}

// Words the parser left over, as typed; UsageError when there are any: an
// option the command does not know is named with the nearest one it does.
void refuse_extras(const CLI::App &command, const std::vector<std::string> &extras) {
    // Returning on an empty list lets a job call this without a test of its own. With any word in
    // the list the function always throws, which run's job relies on.
    if (extras.empty()) return;
    const std::string name = command.get_name();
    const std::string first = extras.front();
    // Only the part before the equals sign is compared, so a misspelt option with its value
    // attached is still matched by its name.
    const std::string typed = first.substr(0, first.find('='));
    // A suggestion is made only for a word that starts with a hyphen and is near a known option.
    // Anything else, an option unlike them all included, is listed below with the other words left
    // over.
    if (first.rfind("-", 0) == 0 && near_words::near_enough(typed, near_words::nearest(option_names(command), typed))) {
        throw UsageError("unknown option " + typed + " of vm98 " + name + "; did you mean " +
                         near_words::nearest(option_names(command), typed) + "? (vm98 " + name + " --help lists its options)");
    }
    std::string words;
    for (const std::string &w : extras) words += (words.empty() ? "" : " ") + w;
    throw UsageError(std::string(extras.size() == 1 ? "unexpected word: " : "unexpected words: ") + words +
                     " (vm98 " + name + " --help lists what it takes)");
}

// A help text's table of exit statuses, for commands that run no program.
std::string tool_statuses(const char *done) {
    // The spaces are set by hand to the column exit_statuses pads to: two, then a field of ten for
    // the status.
    return std::string("Exit status:\n  0         ") + done +
           "\n  1         vm98 could not write its file\n  2         bad input: an unknown option or word, a "
           "missing folder; nothing was made";
}

// The options that show how a run ends, declared once for install and run.
struct EndOptions {
    bool screen = false;
    std::optional<std::filesystem::path> png;
    std::string timeout;   // as typed; empty: no limit
    bool window = false;
    std::optional<std::filesystem::path> profile;
};

// CLI11 keeps references to the fields of o and fills them during the parse, so o has to live
// until then. Both callers pass a member of their shared State. The help for --window is a
// parameter because the two commands describe the window differently.
void add_end_options(CLI::App &command, EndOptions &o, const std::string &window_help) {
    command.add_option("--timeout", o.timeout, "end the run after SECONDS of virtual time, a number above 0 (default: none)")
        ->type_name("SECONDS");
    command.add_flag("--window", o.window, window_help);
    command.add_flag("--screen", o.screen, "print the shown text screen as UTF-8 when the run ends");
    command.add_option("--png", o.png, "write a screenshot (640x400 PNG) when the run ends")->type_name("FILE");
    command.add_option("--profile", o.profile, profile_help)->type_name("FILE");
}

// run's usage line names what comes after its options.
class ProgramUsage : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App *app, std::string name) const override {
        // The base class ends its line with newlines. They are taken off so that PROGRAM [ARGS...]
        // lands on the same line as the options, and a single one is put back.
        std::string usage = CLI::Formatter::make_usage(app, std::move(name));
        while (!usage.empty() && usage.back() == '\n') usage.pop_back();
        return usage + " PROGRAM [ARGS...]\n";
    }
};

// A subcommand: its parser, and the job that runs once it has parsed.
struct Command {
    // The parser belongs to the CLI::App it was added to, so a Command must not outlive that app.
    CLI::App *app = nullptr;
    std::function<int()> job;
};

Command install_command(CLI::App &app, std::ostream &out, std::ostream &err) {
    struct State {
        InstallOptions install;
        EndOptions end;
        std::string mode, free;
    };
    // The options refer to fields of this block after the function has returned, and the job reads
    // them later still. The copy of the pointer in the job's lambda keeps the block alive; a plain
    // local would be gone by the time of the parse. run_command and mkimage_command do the same.
    auto s = std::make_shared<State>();
    CLI::App *inst = app.add_subcommand(
        "install",
        "Install the game: the installer on the nine disks into C:\\GAME on a hard disk backed by a host folder or "
        "a hard-disk image. "
        "Floppy A: holds disk A and is current; the INSTALL.EXE on it, a real PC-98 program, runs with C:\\GAME on the "
        "machine's processor (--host-build: the installer's host build instead). At a terminal it is interactive "
        "(read the screens, answer, change disks with F12 or the F11 menu); otherwise it runs unattended, answering "
        "yes, inserting each disk the installer asks for and pressing a key, and prints the progress. It ends with "
        "a line naming the hard disk folder and what it holds. The exit status is the installer's.");
    inst->add_option("--disks", s->install.disks,
                     "folder holding the nine disk folders or floppy images, each found by its marker disk_a..disk_i "
                     "(default: the built-in sample disks, generated into a temporary folder)")->type_name("DIR");
    inst->add_option("--hdd", s->install.hdd,
                     "existing folder or hard-disk image backing hard disk C: (default: a new folder ./pc98-hdd-N, named at "
                     "the end); "
                     "its GAME folder is made if missing")
        ->type_name("DIR");
    // The check turns down other words during the parse, so the job may take any mode that is not
    // interactive as unattended. With no mode given, the job leaves the interactive field as
    // InstallOptions sets it up.
    inst->add_option("--mode", s->mode, "interactive or unattended (default: interactive at a terminal or with --window)")
        ->check(CLI::IsMember({"interactive", "unattended"}))->type_name("MODE");
    add_end_options(*inst, s->end,
                    "show the screen in a window (SDL2) at the real frame rate instead of the terminal, "
                    "its last screen kept 3 s or until a key; interactive unless --mode unattended");
    inst->add_flag("--host-build", s->install.host_build,
                   "run the installer's host build (host code the machine calls) instead of the INSTALL.EXE on disk A, "
                   "a real PC-98 program that the machine's processor runs");
    inst->add_option("--free", s->free,
                     "the hard disk's free space as DOS reports it, in bytes (to watch an installation run out of "
                     "room); for a folder")->type_name("BYTES");
    // Makes the parser collect words it does not know instead of failing on them. The job has to
    // hand them to refuse_extras, which can name the option that was meant; without that call they
    // would be ignored.
    inst->allow_extras();
    inst->footer(exit_statuses() + "\n\n" + keys_help);
    // out and err are captured by reference, so the job has to run while the caller's streams
    // exist, as it does inside main_cli.
    return {inst, [inst, s, &out, &err] {
                // Comes before the values are converted, so a misspelt option is reported ahead of
                // a bad number elsewhere on the line.
                refuse_extras(*inst, inst->remaining());
                InstallOptions &o = s->install;
                if (!s->mode.empty()) o.interactive = s->mode == "interactive";
                if (!s->free.empty()) o.free_bytes = parse_bytes(s->free, "--free");
                // An empty text means that the option was not given, and the limit then keeps what
                // InstallOptions starts with.
                if (!s->end.timeout.empty()) {
                    o.timeout_s = parse_seconds(s->end.timeout, "--timeout");
                }
                o.window = s->end.window;
                o.screen = s->end.screen;
                o.png = s->end.png;
                o.profile = s->end.profile;
                return install_job(o, out, err);
            }};
}

Command run_command(CLI::App &app, std::ostream &out, std::ostream &err) {
    struct State {
        RunOptions run;
        EndOptions end;
        // Kept as typed until the job runs. The conversions may throw UsageError, and main_cli
        // catches that round the job, not round the parse.
        std::vector<std::string> fds, hds, envs;
        std::string current, dos_version, keys;
        // These two are optional, so the job asks whether there is a value, not whether the text
        // is empty as it does for the strings above.
        std::optional<std::string> comspec, path;
    };
    auto s = std::make_shared<State>();
    CLI::App *r = app.add_subcommand(
        "run",
        "Run PROGRAM, a built-in program's DOS name (INSTALL.EXE) or a DOS path to one, with ARGS, on a machine "
        "with the drives given (none given: an empty floppy drive A:). It runs with the current drive and directory as given, whether or not its file "
        "stands on a disk. vm98's options come before PROGRAM: everything after PROGRAM goes to the program, also "
        "words that look like vm98's options (vm98 run --screen COMMAND.COM /C DIR).");
    r->formatter(std::make_shared<ProgramUsage>());
    // A CLI11 option stored in a vector would otherwise go on taking the words that follow: in run
    // --fd A:=disks FADE.EXE the program's name would become a second drive. With this, each --fd
    // takes one value and repeating it adds another. --hd and --env need the same.
    r->add_option("--fd", s->fds, "floppy drive: A:=DIR (a folder or a floppy image), or A: for an empty drive (repeatable)")->allow_extra_args(false)->type_name("A:[=DIR]");
    r->add_option("--hd", s->hds,
                  "hard disk: C:=DIR[,total=BYTES][,free=BYTES], a folder or a hard-disk image (one drive a DOS "
                  "partition; total and free for a folder only); with free, the free-space query reports exactly "
                  "BYTES (repeatable)")->allow_extra_args(false)->type_name("C:=DIR[,total=BYTES][,free=BYTES]");
    r->add_option("--current", s->current,
                  "the current drive, or a drive and its current folder (default: the first floppy)")
        ->type_name("A:|C:\\DIR");
    r->add_option("--dos-version", s->dos_version, "the DOS version X.YY (default 3.30)")->type_name("X.YY");
    r->add_option("--env", s->envs,
                  "an environment variable NAME=VALUE (repeatable; the name upper-cased, one a name, the last one "
                  "given wins; COMSPEC and PATH as --comspec and --path)")
        ->allow_extra_args(false)
        ->type_name("NAME=VALUE");
    r->add_option("--comspec", s->comspec,
                  "COMSPEC, the DOS path of the command interpreter (default: COMMAND.COM at the root of the "
                  "first hard disk, else A:\\); DOS runs its own COMMAND.COM for it, with or without a file there")
        ->type_name("PATH");
    r->add_option("--path", s->path, "PATH of the environment (default A:\\)")->type_name("PATH");
    r->add_option("--keys", s->keys, "keys typed, in the --keys notation (below); with --script, typed before its first line")->type_name("KEYS");
    // --script, --trace and --dump need no conversion, so they are stored straight in RunOptions;
    // the other options pass through the job below.
    r->add_option("--script", s->run.script, "a script of commands (below)")->type_name("FILE");
    add_end_options(*r, s->end,
                    "show the screen in a window (SDL2) at the real frame rate, the program's last screen kept 3 s "
                    "or until a key");
    r->add_option("--trace", s->run.trace,
                  "write every port access, one a line: time in microseconds, in or out, port, value (hex), "
                  "width (8 or 16)")->type_name("FILE");
    r->add_option("--dump", s->run.dump,
                  "write the machine's state as JSON when the run ends: text_code, text_attr (4,096 words each), "
                  "palette (16 [green, red, blue]), vectors (256 \"SSSS:OOOO\"), pic_masks [master, slave], "
                  "frames")->type_name("FILE");
    // Everything from the program's name on is the program's: the
    // parser stops there and leaves the rest as it was typed.
    r->prefix_command();
    r->footer(std::string(keys_notation) + "\n\n" + script_help + "\n\n" + exit_statuses() + "\n\n" + keys_help);
    return {r, [r, s, &out, &err] {
                RunOptions &run = s->run;
                // Because the parser stops at the program, this list starts with its name. After
                // run --screen COMMAND.COM /C DIR it holds COMMAND.COM, /C and DIR, and --screen
                // has been taken as vm98's own.
                std::vector<std::string> program_and_args = r->remaining();
                if (program_and_args.empty()) throw UsageError("run: no PROGRAM given (vm98 run --help)");
                // An option before the program that the parser did not know.
                if (program_and_args.front().rfind("-", 0) == 0) refuse_extras(*r, program_and_args);
                // From here on the first word does not start with a hyphen, since refuse_extras
                // has thrown if it did. The name is passed on as typed, while the arguments after
                // it go through dos_text.
                run.program = program_and_args.front();
                for (auto a = program_and_args.begin() + 1; a != program_and_args.end(); ++a)
                    run.args.push_back(dos_text(*a, "the argument"));
                // Floppy drives go into the list before hard disks, however the two were mixed on
                // the command line; within each kind the typed order is kept.
                for (const std::string &f : s->fds) run.drives.push_back(parse_floppy(f));
                for (const std::string &h : s->hds) run.drives.push_back(parse_hard_disk(h));
                // Variables are set one at a time in the order typed, which the rule that the last
                // one given wins depends on.
                for (const std::string &e : s->envs) set_env(run, parse_env(e));
                // One option sets both the drive and its folder. When it is absent, both keep what
                // RunOptions starts with.
                if (!s->current.empty()) {
                    CurrentSpec c = parse_current(s->current);
                    run.current = c.drive;
                    run.current_directory = c.directory;
                }
                if (s->comspec) run.comspec = dos_text(*s->comspec, "--comspec");
                if (s->path) run.path = dos_text(*s->path, "--path");
                if (!s->dos_version.empty()) run.dos_version = parse_dos_version(s->dos_version);
                run.keys = keys_text(s->keys, "--keys");
                if (!s->end.timeout.empty()) {
                    run.timeout_s = parse_seconds(s->end.timeout, "--timeout");
                }
                run.screen = s->end.screen;
                run.png = s->end.png;
                run.profile = s->end.profile;
                run.window = s->end.window;
                return run_job(run, out, err);
            }};
}

// Unlike the other three, this command does not collect extra words, so the parser itself fails on
// them and main_cli reports it as a parse error. That is why the job has no call of refuse_extras.
Command mkimage_command(CLI::App &app, std::ostream &out) {
    struct State {
        std::string kind;
        std::filesystem::path file;
        std::optional<std::string> size;
    };
    auto s = std::make_shared<State>();
    CLI::App *mk = app.add_subcommand(
        "mkimage",
        "Make a formatted, empty disk image: mkimage hdd FILE SIZE, an HDI or NHD hard disk of SIZE bytes (K and M "
        "count 1024 and 1024x1024; at most what a DOS 3.3 partition's 65535 sectors of 1024 bytes hold) with one "
        "DOS partition; mkimage fd FILE, a 1.25 MB 2HD floppy. FILE's extension names the container (.hdi, .nhd; "
        ".fdi, .hdm, .d88). The images go to --fd, --hd, --hdd and the script's insert.");
    mk->add_option("KIND", s->kind, "hdd or fd")->required()->check(CLI::IsMember({"hdd", "fd"}));
    mk->add_option("FILE", s->file, "the image to make (not an existing file)")->required();
    // Not marked as required, because a floppy is made without it. The kind and the optional size
    // go to mkimage_job together.
    mk->add_option("SIZE", s->size, "the hard disk's size");
    mk->footer(tool_statuses("the image was made"));
    return {mk, [s, &out] { return mkimage_job(s->kind, s->file, s->size, out); }};
}

Command programs_command(CLI::App &app, std::ostream &out) {
    CLI::App *progs = app.add_subcommand(
        "programs", "List the built-in programs, one a line. FADE.EXE, WIPE.EXE and STARS.EXE run all their cases "
                    "one after the other when given no arguments.");
    // The command has no options of its own to store, so it needs no State. Extra words are
    // collected only so that refuse_extras can word the message.
    progs->allow_extras();
    progs->footer(tool_statuses("the list was printed"));
    return {progs, [progs, &out] {
                refuse_extras(*progs, progs->remaining());
                return programs_job(out);
            }};
}

// The subcommand a parse error belongs to, as the hint names it ("vm98
// install --help"), or "" for the command line as a whole.
std::string command_of(CLI::App &app, int argc, char **argv) {
    // The name is returned with a space after it, so the hint reads vm98 run --help with a command
    // and vm98 --help without one, with no double space. argv has to be the rewritten one, in
    // which the word help is already gone.
    if (argc < 2) return "";
    for (const CLI::App *c : app.get_subcommands({}))
        if (c->get_name() == argv[1]) return c->get_name() + " ";
    return "";
}


}  // namespace

int main_cli(int argc, char **argv, std::ostream &out, std::ostream &err) {
    CLI::App app{"vm98: runs the system's programs on a virtual PC-98 with its own MS-DOS, with host folders or "
                 "disk images as its drives: the game's installer at a terminal, in a window or from a script."};
    app.footer(exit_statuses() + "\n\n" + keys_help);
    // Exactly one command is needed, so vm98 alone is a parse error and ends with status_usage.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("vm98 ") + version, "print vm98's version and exit");
    // The commands are declared before anything is looked up, since nearest_command, command_of
    // and the parser all search the subcommands of app.
    const Command commands[] = {install_command(app, out, err), run_command(app, out, err),
                                mkimage_command(app, out), programs_command(app, out)};

    // "vm98 help [COMMAND]" is the help of vm98 or of the command.
    std::vector<char *> args(argv, argv + argc);
    // args holds a pointer into this string, so it has to live, unchanged, until the parse is
    // over.
    std::string help_flag = "--help";
    if (args.size() >= 2 && std::string(args[1]) == "help") {
        args.erase(args.begin() + 1);
        // The flag goes right behind the command, or behind the program's name when there is none:
        // vm98 help run becomes vm98 run --help, and vm98 help becomes vm98 --help. For run it
        // must stand before any further word, which would count as PROGRAM.
        args.insert(args.begin() + (args.size() >= 2 ? 2 : 1), help_flag.data());
    }
    // From here both names refer to the rewritten words. The new array has no null pointer at its
    // end, so argc is its only bound, and args must not grow any more.
    argc = int(args.size());
    argv = args.data();

    if (argc > 1) {
        const std::string first = argv[1];
        if (first[0] != '-') {
            // Empty only when the word is exactly a command, so any other first word ends here and
            // does not reach the parser.
            const std::string near = nearest_command(app, first);
            if (!near.empty()) {
                err << "vm98: unknown command \"" << first << "\"; did you mean " << near
                    << "? (vm98 --help lists the commands)\n";
                return status_usage;
            }
        } else if (first != "--help" && first != "-h" && first != "--version") {
            // Only vm98's own options may stand before the command. An option of a command put
            // there, as in vm98 --screen run, is refused here, with the nearer of --help and
            // --version offered.
            const std::string typed = first.substr(0, first.find('='));
            err << "vm98: unknown option " << typed << "; did you mean "
                << near_words::nearest({"--help", "--version"}, typed) << "? (vm98 --help lists the commands)\n";
            return status_usage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 reports a request for help or the version as a ParseError too, with exit code 0.
        // app.exit then prints the text to out, and no job runs.
        if (e.get_exit_code() == 0) return app.exit(e, out, err);
        // Real errors get vm98's one-line form and status_usage in place of the library's own
        // message and code.
        err << "vm98: " << e.what() << " (vm98 " << command_of(app, argc, argv) << "--help tells more)\n";
        return status_usage;
    }

    // The jobs run in a try of their own, after the parse. Handlers are tried in order, so the one
    // for std::exception has to stay last, or it would take over errors that have a status of
    // their own.
    try {
        for (const Command &c : commands)
            if (c.app->parsed()) return c.job();
        return status_usage;   // require_subcommand leaves no other way
    } catch (const UsageError &e) {
        err << "vm98: " << e.what() << '\n';
        return status_usage;
    } catch (const ViewError &e) {
        err << "vm98: " << e.what() << '\n';
        return status_no_view;
    } catch (const std::exception &e) {
        // Takes the standard exceptions that are neither a usage nor a view error, so a job can
        // report a failure just by throwing.
        err << "vm98: " << e.what() << '\n';
        return status_failure;
    }
}

}  // namespace vm98
