#include "apps/vm98/frontends/script.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <ostream>
#include <sstream>

#include "apps/vm98/frontends/terminal.h"
#include "apps/vm98/options.h"
#include "vm/frontend/keynames.h"
#include "vm/devices/mouse_if.h"
#include "vm/devices/opn.h"
#include "vm/view/render.h"

namespace vm98 {

namespace fs = std::filesystem;

namespace {

constexpr int screen_rule_hyphens = 80;

// A line split into words; a word in double quotes keeps its blanks and
// its backslash escapes (\" does not end it).
struct Word {
    std::string text;
    bool quoted = false;
};

class LineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<Word> split_words(const std::string &line) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Word w{"", true};
            for (++i;; ++i) {
                if (i >= line.size()) throw LineError("a quoted text has no closing \"");
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size()) w.text += line[i++];
                w.text += line[i];
            }
            ++i;
            words.push_back(std::move(w));
        } else {
            Word w;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w.text += line[i++];
            words.push_back(std::move(w));
        }
    }
    return words;
}

// The text of an expect: \" and \\ stand for " and \.
std::string unescape(const std::string &s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
        out += s[i];
    }
    return out;
}

template <typename T>
T number(const Word &w, const char *what) {
    T v{};
    auto [end, ec] = std::from_chars(w.text.data(), w.text.data() + w.text.size(), v);
    if (w.quoted || w.text.empty() || ec != std::errc{} || end != w.text.data() + w.text.size())
        throw LineError(std::string(what) + " \"" + w.text + "\" is not a number");
    return v;
}

void want_args(const std::vector<Word> &w, std::size_t min, std::size_t max, const char *usage) {
    if (w.size() - 1 < min || w.size() - 1 > max) throw LineError(std::string("usage: ") + usage);
}

const Word &quoted(const std::vector<Word> &w, const char *usage) {
    if (!w[1].quoted) throw LineError(std::string("usage: ") + usage + " (the text in double quotes)");
    return w[1];
}

char drive(const Word &w) {
    try {
        return parse_drive_letter(w.text, "drive");
    } catch (const UsageError &e) {
        throw LineError(e.what());
    }
}

static_assert(mouse_left == vm::mouse_button_left && mouse_right == vm::mouse_button_right &&
              mouse_middle == vm::mouse_button_middle);

// A stick's lines: U D L R for the directions, 1 and 2 for the triggers.
uint8_t stick_lines(const std::string &s) {
    if (s == "0") return 0;
    uint8_t b = 0;
    for (char c : s) {
        switch (c) {
        case 'U': case 'u': b |= vm::stick_up; break;
        case 'D': case 'd': b |= vm::stick_down; break;
        case 'L': case 'l': b |= vm::stick_left; break;
        case 'R': case 'r': b |= vm::stick_right; break;
        case '1': b |= vm::stick_trigger1; break;
        case '2': b |= vm::stick_trigger2; break;
        default: throw LineError("stick lines \"" + s + "\": give U, D, L, R, 1, 2, a combination such as UR1, or 0");
        }
    }
    return b;
}

uint8_t buttons(const std::string &s) {
    if (s == "0") return 0;
    uint8_t b = 0;
    for (char c : s) {
        if (c == 'L' || c == 'l') b |= mouse_left;
        else if (c == 'R' || c == 'r') b |= mouse_right;
        else if (c == 'M' || c == 'm') b |= mouse_middle;
        else throw LineError("mouse buttons \"" + s + "\": give L, R, M, a combination such as LR, or 0");
    }
    return b;
}

ScriptCommand parse_line(const std::vector<Word> &w) {
    using K = ScriptCommand::Kind;
    ScriptCommand c;
    const std::string &verb = w[0].text;
    if (verb == "expect") {
        want_args(w, 1, 2, "expect \"TEXT\" [SECONDS]");
        c.kind = K::expect;
        c.text = unescape(quoted(w, "expect \"TEXT\" [SECONDS]").text);
        c.seconds = expect_default_seconds;
        if (w.size() > 2) {
            if (w[2].quoted) throw LineError("seconds \"" + w[2].text + "\" is not a number");
            try {
                c.seconds = parse_seconds(w[2].text, "seconds");
            } catch (const UsageError &e) {
                throw LineError(e.what());
            }
        }
        if (c.text.empty()) throw LineError("expect: the text is empty");
    } else if (verb == "key") {
        want_args(w, 1, 1, "key \"KEYS\"");
        c.kind = K::key;
        try {
            c.text = keys_text(quoted(w, "key \"KEYS\"").text, "key");
            vm::keynames::parse(c.text);
        } catch (const std::invalid_argument &e) {
            throw LineError(std::string("key: ") + e.what());
        } catch (const UsageError &e) {
            throw LineError(e.what());
        }
    } else if (verb == "press" || verb == "release") {
        want_args(w, 1, 1, "press KEY / release KEY");
        c.kind = verb == "press" ? K::press : K::release;
        try {
            c.scan = vm::keynames::scan_code(w[1].text);
        } catch (const std::invalid_argument &e) {
            throw LineError(verb + ": " + e.what());
        }
    } else if (verb == "insert") {
        want_args(w, 2, 2, "insert A: DIR");
        c.kind = K::insert;
        c.drive = drive(w[1]);
        c.path = w[2].text;   // its disk is checked with the drives, in check_script
    } else if (verb == "eject") {
        want_args(w, 1, 1, "eject A:");
        c.kind = K::eject;
        c.drive = drive(w[1]);
    } else if (verb == "protect") {
        want_args(w, 2, 2, "protect A: on|off");
        c.kind = K::protect;
        c.drive = drive(w[1]);
        if (w[2].text != "on" && w[2].text != "off") throw LineError("usage: protect A: on|off");
        c.on = w[2].text == "on";
    } else if (verb == "wait") {
        want_args(w, 1, 1, "wait FRAMES");
        c.kind = K::wait;
        c.frames = number<uint32_t>(w[1], "frames");
    } else if (verb == "mouse") {
        want_args(w, 2, 3, "mouse DX DY [BUTTONS]");
        c.kind = K::mouse;
        c.dx = number<int>(w[1], "DX");
        c.dy = number<int>(w[2], "DY");
        c.buttons = w.size() > 3 ? buttons(w[3].text) : 0;
    } else if (verb == "stick") {
        want_args(w, 2, 2, "stick 0|1 LINES");
        c.kind = K::stick;
        c.stick = number<int>(w[1], "stick");
        if (c.stick != 0 && c.stick != 1) throw LineError("stick \"" + w[1].text + "\": give 0 or 1");
        c.buttons = stick_lines(w[2].text);
    } else if (verb == "screen") {
        want_args(w, 0, 0, "screen");
        c.kind = K::screen;
    } else if (verb == "png") {
        want_args(w, 1, 2, "png FILE [terminal]");
        c.kind = K::png;
        c.path = w[1].text;
        if (w.size() > 2 && w[2].text != "terminal") throw LineError("png: \"" + w[2].text + "\" is not terminal");
        c.terminal_view = w.size() > 2;
    } else {
        throw LineError("unknown command \"" + verb + "\"");
    }
    return c;
}

}  // namespace

std::vector<ScriptCommand> parse_script(const std::string &text, const std::string &name) {
    std::vector<ScriptCommand> commands;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        try {
            const std::vector<Word> words = split_words(line);
            if (words.empty()) continue;
            if (words[0].quoted) throw LineError("a line starts with a command, not a quoted text");
            ScriptCommand c = parse_line(words);
            c.line = number;
            commands.push_back(std::move(c));
        } catch (const LineError &e) {
            throw UsageError(name + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return commands;
}

std::vector<ScriptCommand> load_script(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UsageError("--script: cannot read the script " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return parse_script(text.str(), file.string());
}

void check_script(const std::vector<ScriptCommand> &commands, const std::string &name,
                  const std::vector<DriveSpec> &drives) {
    using K = ScriptCommand::Kind;
    for (const ScriptCommand &c : commands) {
        const std::string where = name + ":" + std::to_string(c.line);
        try {
            if (c.kind == K::insert || c.kind == K::eject || c.kind == K::protect) {
                const std::string drive = std::string(1, c.drive) + ":";
                const auto d = std::find_if(drives.begin(), drives.end(),
                                            [&](const DriveSpec &s) { return s.letter == c.drive; });
                if (d == drives.end()) throw UsageError("no drive " + drive + " (give it with --fd " + drive + ")");
                if (!d->floppy) throw UsageError("drive " + drive + " is a hard disk, not a floppy drive");
                if (c.kind == K::insert) check_disk(c.path, "insert " + drive, DiskUse::floppy);
            } else if (c.kind == K::png) {
                check_output_file(c.path, "png");
            }
        } catch (const UsageError &e) {
            throw UsageError(where + ": " + e.what());
        }
    }
}

void print_screen(vm::Session &session, std::ostream &out) {
    std::string text = session.screen_text();
    if (!text.empty() && text.back() != '\n') text += '\n';
    out << text << std::string(screen_rule_hyphens, '-') << '\n';
    out.flush();
}

ScriptRunner::ScriptRunner(std::vector<ScriptCommand> commands, std::ostream &out, std::ostream &err,
                           std::function<std::string()> status)
    : commands_(std::move(commands)), out_(out), err_(err), status_(std::move(status)) {}

bool ScriptRunner::input_wanted(vm::Session &session) {
    asked_ = true;
    if (frames_left_ > 0) {   // a wait begun at a frame goes on here
        session.let_frames_pass(frames_left_);
        frames_left_ = 0;
        return true;
    }
    while (next_ < commands_.size()) {
        const ScriptCommand &c = commands_[next_];
        if (c.kind == ScriptCommand::Kind::expect) {
            if (!expect_met(session, c)) return true;
            ++next_;
            continue;
        }
        ++next_;
        if (execute(session, c)) return true;
    }
    return false;
}

// A program that polls (the mouse, a joystick, the BIOS's key buffer from
// its vertical-sync hook) never asks for a key, so in each frame in which
// it did not ask the script goes on by itself: a key line types into the
// keyboard buffer at once, as --keys does, and the program finds the keys
// when it looks; an expect waits for its text frame by frame, its time
// counted, and ends the run naming its line when the time is up; a wait
// counts frames; mouse and stick lines hold their state for a frame; the
// other lines act at once.
void ScriptRunner::frame(vm::Session &session) {
    using K = ScriptCommand::Kind;
    const bool asked = asked_;
    asked_ = false;
    if (asked) return;
    if (frames_left_ > 0) {
        --frames_left_;
        return;
    }
    while (next_ < commands_.size()) {
        const ScriptCommand &c = commands_[next_];
        switch (c.kind) {
        case K::expect:
            if (!expect_seen(session, c)) return;
            ++next_;
            continue;
        case K::wait:
            ++next_;
            frames_left_ = c.frames;
            return;
        case K::mouse:
        case K::stick:
            ++next_;
            apply_pointer(session, c);
            return;   // the next frame's ticks see it
        case K::key:
            ++next_;
            session.type_keys(c.text);
            return;   // the program has a frame to find them
        default:
            ++next_;
            (void)execute(session, c);
            continue;
        }
    }
}

void ScriptRunner::apply_pointer(vm::Session &session, const ScriptCommand &c) {
    if (c.kind == ScriptCommand::Kind::mouse) {
        if (vm::MouseInterface *mi = session.pc().mouse()) {
            mi->move(c.dx, c.dy);
            mi->set_buttons(c.buttons);
        }
    } else if (vm::Opn *opn = session.pc().opn()) {
        opn->set_joystick(c.stick, c.buttons);
    }
}

// Whether the expected text is on the screen; when it is not and the
// expect's time is up, the run ends as a timeout naming the line.
bool ScriptRunner::expect_seen(vm::Session &session, const ScriptCommand &c) {
    vm::Machine &m = session.pc().machine();
    if (session.screen_text().find(c.text) != std::string::npos) {
        expect_deadline_.reset();
        return true;
    }
    if (!expect_deadline_) expect_deadline_ = m.now() + virtual_time_of_seconds(c.seconds);
    if (m.now() >= *expect_deadline_) {
        std::ostringstream why;
        why << "script line " << c.line << ": expect \"" << c.text << "\": not on the screen after " << c.seconds
            << " s";
        m.stop(vm::StopKind::timeout, why.str());
    }
    return false;
}

// The program is asked for nothing while an expect waits: a frame passes
// and the program goes on (a key test returns "no key", a key read asks
// again at the next event), so text it is still to write can come.
bool ScriptRunner::expect_met(vm::Session &session, const ScriptCommand &c) {
    if (expect_seen(session, c)) return true;
    session.let_frames_pass(1);
    return false;
}

bool ScriptRunner::execute(vm::Session &session, const ScriptCommand &c) {
    using K = ScriptCommand::Kind;
    switch (c.kind) {
    case K::expect: return false;   // handled by input_wanted
    case K::key: session.type_keys(c.text); return true;
    case K::press: session.press(c.scan); return false;
    case K::release: session.release(c.scan); return false;
    case K::insert: session.insert(c.drive, c.path); return false;
    case K::eject: session.eject(c.drive); return false;
    case K::protect: session.protect(c.drive, c.on); return false;
    case K::wait: session.let_frames_pass(c.frames); return true;
    // A frame lets a mouse tick (120 Hz) see the change, so a press and a
    // release on two lines make a click.
    case K::mouse:
    case K::stick:
        apply_pointer(session, c);
        session.let_frames_pass(1);
        return true;
    case K::screen: print_screen(session, out_); return false;
    case K::png:
        try {
            if (c.terminal_view)
                terminal_view_picture(session.pc(), status_ ? status_() : std::string()).write_png(c.path);
            else
                vm::render(session.pc()).write_png(c.path);
        } catch (const std::exception &e) {
            err_ << "vm98: script line " << c.line << ": " << e.what() << '\n';
            failed_ = true;
        }
        return false;
    }
    return false;
}

}  // namespace vm98
