// Scripts: one command a line, '#' starts a comment.
//
//   expect "TEXT" [SECONDS]   wait until TEXT is on the shown screen (default 10 s of virtual time)
//   key "KEYS"                type KEYS, in the --keys notation
//   press KEY / release KEY   hold down / let go a key by name (SHIFT, CAPS, A, ...)
//   insert A: DIR             put the disk DIR into floppy drive A:
//   eject A:                  take the disk out
//   protect A: on|off         write-protect the disk in A: or lift the protection
//   wait FRAMES               let that many vertical syncs pass
//   mouse DX DY [BUTTONS]     move the mouse by DX, DY counts and hold BUTTONS (L, R, M, a
//                             combination, or 0: none); one frame passes
//   stick 0|1 LINES           hold a joystick's lines (U D L R 1 2, a combination, or 0);
//                             one frame passes
//   screen                    print the shown text screen, then a line of 80 hyphens
//   png FILE [terminal]       write a screenshot; with `terminal`, of the terminal view (the
//                             screen with the status line and the keys below it)
//
// The whole script is parsed before the machine starts; a malformed line is
// a UsageError naming the file and line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "apps/vm98/options.h"
#include "vm/frontend/session.h"

namespace vm98 {

struct ScriptCommand {
    enum class Kind { expect, key, press, release, insert, eject, protect, wait, mouse, stick, screen, png };
    Kind kind = Kind::screen;
    int line = 0;
    std::string text;             // expect: the text (UTF-8); key: the notation
    uint8_t scan = 0;             // press, release
    char drive = 'A';             // insert, eject, protect
    std::filesystem::path path;   // insert: the disk; png: the file
    bool terminal_view = false;   // png: the terminal view, not the screen alone
    bool on = false;              // protect
    uint32_t frames = 0;          // wait
    double seconds = 0;           // expect
    int dx = 0, dy = 0;           // mouse
    uint8_t buttons = 0;          // mouse: bit 0 left, bit 1 right, bit 2 middle; stick: its lines
    int stick = 0;                // stick: 0 or 1
};

constexpr double expect_default_seconds = 10;
constexpr uint8_t mouse_left = 0x01, mouse_right = 0x02, mouse_middle = 0x04;

// Parses a script's text; `name` is used in messages.
std::vector<ScriptCommand> parse_script(const std::string &text, const std::string &name);
// Reads and parses a script file.
std::vector<ScriptCommand> load_script(const std::filesystem::path &file);
// Checks the commands against the machine's drives before it starts: an
// insert, eject or protect names a floppy drive among `drives`, an insert's
// disk exists, a png's folder does. UsageError naming `name`, the line and
// the problem.
void check_script(const std::vector<ScriptCommand> &commands, const std::string &name,
                  const std::vector<DriveSpec> &drives);

// The script as a front end: its lines run in order whether or not the
// program waits for a key. Each time the program waits for a key (or tests
// for one), the next lines run until one of them gives keys or lets frames
// pass; an expect whose text is not there yet lets one frame pass and is
// tried again at the next wait. A program that never asks (one that polls
// the mouse or the key buffer) gets the lines frame by frame (see frame()):
// key lines type at once, expect and wait pace the script. A script that
// has run out has nothing more to give.
//
// A script is not the screen rules (vm/frontend/screen_rules.h) that the
// tests' people and the unattended installer are, though an expect and the
// line after it read like one: its lines are a program, run in order, most
// of them with no text to wait for; an expect's wait is counted in virtual
// seconds and ends the run as a timeout naming its line, for the person who
// wrote it; and the lines go on at frames for programs that never ask.
class ScriptRunner : public vm::FrontEnd {
public:
    // `status`: the status line of the terminal view, for `png FILE terminal`.
    ScriptRunner(std::vector<ScriptCommand> commands, std::ostream &out, std::ostream &err,
                 std::function<std::string()> status = {});

    bool input_wanted(vm::Session &session) override;
    void frame(vm::Session &session) override;

    bool finished() const { return next_ >= commands_.size(); }
    std::size_t lines_left() const { return commands_.size() - next_; }
    // A png command that could not write its file.
    bool failed() const { return failed_; }

private:
    // Runs one command; true when it gave the program something (keys,
    // frames), so the program runs before the next line.
    bool execute(vm::Session &session, const ScriptCommand &c);
    // Whether the expected text is on the screen (ending the run as a
    // timeout once its time is up).
    bool expect_seen(vm::Session &session, const ScriptCommand &c);
    // The same, letting a frame pass when it is not there yet.
    bool expect_met(vm::Session &session, const ScriptCommand &c);
    // A mouse or stick line's effect on the machine.
    static void apply_pointer(vm::Session &session, const ScriptCommand &c);

    std::vector<ScriptCommand> commands_;
    std::size_t next_ = 0;
    std::optional<vm::Time> expect_deadline_;   // of the expect now waiting
    std::ostream &out_;
    std::ostream &err_;
    bool failed_ = false;
    std::function<std::string()> status_;
    bool asked_ = false;        // the program asked for input since the last frame
    uint32_t frames_left_ = 0;  // of a wait begun at a frame
};

// The screen as `screen` prints it: the 25 rows, then 80 hyphens.
void print_screen(vm::Session &session, std::ostream &out);

}  // namespace vm98
