/*
 * Shows the machine's text screen on a terminal through ANSI sequences, and turns the bytes typed
 * there into key notation or commands of the emulator. Both at a frame and when the program waits
 * for input, the bytes at hand are read without blocking, decoded and acted on; a frame then draws
 * the view, which is written out only when it changed. The terminal's saved mode and the flags
 * beside it are file-wide, because signal handlers need them. The status and key lines also go
 * into a picture of the same view, drawn with the emulator's own renderer.
 */
#include "apps/vm98/frontends/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "apps/vm98/signals.h"
#include "vm/devices/display.h"
#include "vm/devices/graphics_vram.h"
#include "vm/view/kanji.h"
#include "vm/devices/keyboard.h"
#include "vm/machine.h"
#include "vm/devices/palette.h"
#include "vm/pc98.h"
#include "vm/view/render.h"
#include "vm/devices/text_vram.h"

namespace vm98 {

namespace {

constexpr char esc = 0x1B;
constexpr char ctrl_backslash = 0x1C;   // STOP
constexpr char ctrl_rbracket = 0x1D;    // quit vm98
constexpr char ctrl_n = 0x0E;           // next disk
constexpr char del = 0x7F;
// limit: the longest escape sequence taken from the terminal, ESC and
// final byte included; longer ones are dropped.
constexpr std::size_t sequence_max_bytes = 16;

// The raw character is left 0 here; an open disk menu is handed raw, so keys built this way reach
// it as no character.
TerminalKey keys(std::string notation) { return {TerminalKey::Kind::keys, std::move(notation), 0}; }

// CSI sequences ending in '~', by their number.
std::optional<TerminalKey> tilde_key(int n) {
    switch (n) {
    case 1: case 7: return keys("<HOME>");
    case 2: return keys("<INS>");
    case 3: return keys("<DEL>");
    // 5 and 6 are Page Up and Page Down. The PC-98 names its keys by the way the text rolls, so
    // Page Up is ROLL DOWN.
    case 5: return keys("<ROLLDOWN>");
    case 6: return keys("<ROLLUP>");
    case 11: return keys("<F1>");
    case 12: return keys("<F2>");
    case 13: return keys("<F3>");
    case 14: return keys("<F4>");
    case 15: return keys("<F5>");
    case 17: return keys("<F6>");
    case 18: return keys("<F7>");
    case 19: return keys("<F8>");
    case 20: return keys("<F9>");
    case 21: return keys("<F10>");
    // F11 and F12 become commands for the disk shelf and are not typed into the machine.
    case 23: return TerminalKey{TerminalKey::Kind::disk_menu, "", 0};
    case 24: return TerminalKey{TerminalKey::Kind::next_disk, "", 0};
    default: return std::nullopt;
    }
}

// Serves both forms a terminal may send, ESC [ and ESC O, so ESC [ A and ESC O A are the same
// cursor key. Parameters are not looked at: ESC [ 1;5 A, with Ctrl held, is a plain <UP>.
std::optional<TerminalKey> final_key(char f) {
    switch (f) {
    case 'A': return keys("<UP>");
    case 'B': return keys("<DOWN>");
    case 'C': return keys("<RIGHT>");
    case 'D': return keys("<LEFT>");
    case 'H': return keys("<HOME>");
    case 'P': return keys("<F1>");
    case 'Q': return keys("<F2>");
    case 'R': return keys("<F3>");
    case 'S': return keys("<F4>");
    default: return std::nullopt;
    }
}

std::string hex_byte(uint8_t b) {
    char s[8];
    std::snprintf(s, sizeof s, "\\x%02x", b);
    return s;
}

// One control or ASCII character.
std::optional<TerminalKey> plain_key(char c) {
    switch (c) {
    case '\r': return keys("<RETURN>");
    // In raw mode the Return key sends a carriage return, so a line feed is Ctrl-J and keeps a
    // notation of its own.
    case '\n': return keys("\\n");
    case '\t': return keys("<TAB>");
    case '\b': case del: return keys("<BS>");
    case ctrl_backslash: return keys("<STOP>");
    case ctrl_n: return TerminalKey{TerminalKey::Kind::next_disk, "", c};
    case ctrl_rbracket: return TerminalKey{TerminalKey::Kind::quit, "", c};
    default: break;
    }
    constexpr char ctrl_a = 0x01, ctrl_z = 0x1A;
    // 0x03 gives 'A' + 2, that is <CTRL+C>. Tab, backspace, line feed, return and Ctrl-N lie in
    // this range too, so the switch has to come first.
    if (c >= ctrl_a && c <= ctrl_z) return keys(std::string("<CTRL+") + char('A' + c - ctrl_a) + ">");
    if (c > 0 && c < 0x20) return keys(hex_byte(uint8_t(c)));   // Ctrl-^, Ctrl-_: the bytes themselves
    // A printable character also keeps itself as raw, since the disk menu goes by the character
    // and not by the notation.
    if (c >= 0x20 && c < del)
        return TerminalKey{TerminalKey::Kind::keys, typed_text_notation(std::string_view(&c, 1)), c};
    // From the decoder only a NUL byte gets this far, and it gives no key.
    return std::nullopt;
}

// A stray continuation byte counts as one byte long, so the callers still move forward over
// malformed text.
std::size_t utf8_length(uint8_t lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

// '<' and the backslash have a meaning in the notation, so typed ones are escaped: "a<" becomes
// a\x3c. Other characters go in as their Shift JIS bytes, each as a \x escape.
std::string typed_text_notation(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const char c = utf8[i];
        if (uint8_t(c) < 0x80) {
            if (c == '<') out += hex_byte('<');
            else if (c == '\\') out += "\\\\";
            else out += c;
            ++i;
            continue;
        }
        // The minimum keeps a character cut off at the end of the text from reaching past it. One
        // without a Shift JIS form adds nothing but is still stepped over.
        const std::size_t n = std::min(utf8_length(uint8_t(c)), utf8.size() - i);
        if (auto sjis = vm::kanji::utf8_to_sjis(utf8.substr(i, n)))
            for (char s : *sjis) out += hex_byte(uint8_t(s));
        i += n;
    }
    return out;
}

// Takes whole keys from the front of `pending`; i stands at the start of a key on each turn.
// Breaking out leaves the unfinished tail for the next call, when more bytes may complete it.
// `flush` says that nothing more came, so the tail is settled now: a lone ESC becomes the key, and
// a cut sequence or character is discarded.
std::vector<TerminalKey> decode_terminal_keys(std::string &pending, bool flush) {
    std::vector<TerminalKey> out;
    std::size_t i = 0;
    while (i < pending.size()) {
        const char c = pending[i];
        if (c == esc) {
            if (i + 1 >= pending.size()) {
                if (!flush) break;
                out.push_back(keys("<ESC>"));
                ++i;
                continue;
            }
            const char kind = pending[i + 1];
            if (kind == '[' || kind == 'O') {
                // Looks for the final byte, 0x40 to 0x7E. For ESC [ 1 5 ~ the scan starts at 2 and
                // stops at 4, leaving "15" as the parameters, which is F5.
                std::size_t j = i + 2;
                while (j < pending.size() && j - i < sequence_max_bytes &&
                       !(pending[j] >= 0x40 && pending[j] <= 0x7E))
                    ++j;
                if (j - i >= sequence_max_bytes) {
                    i = j;   // no terminal sends such a sequence: dropped
                    continue;
                }
                if (j >= pending.size()) {
                    if (!flush) break;
                    i = pending.size();   // a cut sequence: dropped
                    continue;
                }
                const std::string params = pending.substr(i + 2, j - i - 2);
                // atoi stops at a semicolon, so "15;2", F5 with Shift held, still counts as 15.
                std::optional<TerminalKey> k =
                    pending[j] == '~' ? tilde_key(std::atoi(params.c_str())) : final_key(pending[j]);
                // An unknown sequence is consumed without a key, so its bytes do not turn up as
                // typed text.
                if (k) out.push_back(*k);
                i = j + 1;
                continue;
            }
            // ESC before any other byte is the key by itself. Only the ESC is consumed, so Alt-x,
            // which many terminals send as ESC x, types <ESC> and then x.
            out.push_back(keys("<ESC>"));
            ++i;
            continue;
        }
        const uint8_t b = uint8_t(c);
        if (b >= 0x80) {
            const std::size_t n = utf8_length(b);
            // The character's remaining bytes may come with the next read.
            if (i + n > pending.size()) {
                if (!flush) break;
                i = pending.size();
                continue;
            }
            std::string notation = typed_text_notation(std::string_view(pending).substr(i, n));
            if (!notation.empty()) out.push_back(keys(std::move(notation)));
            i += n;
            continue;
        }
        if (auto k = plain_key(c)) out.push_back(*k);
        ++i;
    }
    pending.erase(0, i);
    return out;
}

namespace {

// ANSI colour number (bit 0 red, 1 green, 2 blue) from the attribute's
// colour bits 7-5 (green, red, blue).
constexpr int ansi_red = 1, ansi_green = 2, ansi_blue = 4;
// The two orders of colour bits differ, so each is mapped on its own: red and green set give 1 | 2
// = 3, ANSI yellow.
int ansi_colour(uint8_t attr) {
    return (attr & vm::attr_red ? ansi_red : 0) | (attr & vm::attr_green ? ansi_green : 0) |
           (attr & vm::attr_blue ? ansi_blue : 0);
}

std::string sgr(uint8_t attr) {
    if (!(attr & vm::text_attr_shown)) return "\x1b[0m";
    // The leading 0 resets what the previous cell set, so each sequence stands alone: yellow in
    // reverse is ESC [0;33;7m.
    std::string s = "\x1b[0;3" + std::to_string(ansi_colour(attr));
    if (attr & vm::text_attr_reverse) s += ";7";
    if (attr & vm::text_attr_underline) s += ";4";
    if (attr & vm::text_attr_blink) s += ";5";
    return s + "m";
}

const char *const unknown_wide = "\xE3\x80\x93";   // 〓, as the screen shows an unknown character

}  // namespace

std::string ansi_screen(const vm::TextVram &text) {
    std::string out;
    for (int row = 0; row < vm::text_rows; ++row) {
        // Starts empty on each row because the row before ended with a reset; the first cell
        // therefore always sends its attributes, and later ones only on a change.
        std::string current;
        // The line break goes between rows and not after the last. Raw mode turns off output
        // processing, so the carriage return must be sent as well.
        if (row) out += "\r\n";
        for (int col = 0; col < vm::text_cols; ++col) {
            const int cell = text.shown_cell(col, row);
            const uint16_t word = text.code(cell);
            const uint8_t attr = text.attr(cell);
            const std::string a = sgr(attr);
            if (a != current) out += a, current = a;
            if (!(attr & vm::text_attr_shown)) {
                out += ' ';
            } else if (vm::cell_is_wide(word)) {
                if (col + 1 >= vm::text_cols) {
                    out += ' ';   // the right half would fall off the row
                    continue;
                }
                out += vm::kanji::jis_to_utf8(vm::cell_jis(word)).value_or(unknown_wide);
                // A wide character fills two terminal columns, so the cell holding its right half
                // is skipped.
                ++col;
            } else if (word >> 8) {
                // A two-byte code that is one cell wide is shown as its single-byte equivalent, or
                // as a blank if it has none, to keep the columns aligned.
                auto ank = vm::kanji::nec_jis_to_ank(vm::cell_jis(word));
                out += ank ? vm::kanji::ank_to_utf8(*ank) : std::string(" ");
            } else {
                out += vm::kanji::ank_to_utf8(uint8_t(word));
            }
        }
        // The reset comes before the erase, so that the rest of the line is not cleared in the
        // last cell's colours.
        out += "\x1b[0m\x1b[K";
    }
    return out;
}

// ---- the terminal's mode ---------------------------------------------------------

namespace {

// Holds the terminal's own settings; to be used only while mode_active is set.
struct termios saved_termios;
volatile std::sig_atomic_t mode_active = 0;
volatile std::sig_atomic_t resized = 1;
constexpr int fatal_signals[] = {SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
constexpr char enter_sequence[] = "\x1b[?1049h\x1b[2J\x1b[H";
constexpr char leave_sequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void write_all(const char *data, std::size_t n) {
    // A write may take only part of the data, so the rest is sent in further turns; an error ends
    // the attempt.
    while (n) {
        const ssize_t w = ::write(STDOUT_FILENO, data, n);
        if (w <= 0) return;
        data += w;
        n -= std::size_t(w);
    }
}

void on_fatal_signal(int sig) {
    restore_terminal_now();
    // With the default action back in place, raising the signal again ends the process the way it
    // would have ended without this handler.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_resize(int) { resized = 1; }

}  // namespace

// Only async-signal-safe calls: it also runs from signal handlers.
void restore_terminal_now() {
    // Makes a second call do nothing, as when the destructor follows an earlier restore, or when
    // raw mode was never entered.
    if (!mode_active) return;
    mode_active = 0;
    write_all(leave_sequence, sizeof leave_sequence - 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

std::string too_small_line(TerminalSize size) {
    const std::string line = "vm98: the terminal is " + std::to_string(size.columns) + "x" +
                             std::to_string(size.rows) + "; the screen needs " + std::to_string(view_columns) + "x" +
                             std::to_string(view_rows) + ": enlarge it";
    // Cut so that it does not wrap onto the row of the keys line.
    return cut_to_columns(line, size.columns);
}

// The line under it, on a row of its own so that a narrow terminal does
// not cut it away.
std::string too_small_keys_line(TerminalSize size) {
    return cut_to_columns("Ctrl-] quits; keys typed now wait until the screen is shown", size.columns);
}

TerminalMode::TerminalMode() {
    // Counts as a resize, so the first take_resize reads the size.
    resized = 1;
    std::signal(SIGWINCH, on_resize);
    // Standard input is no terminal: its mode stays as it is, and with mode_active at 0 nothing is
    // restored later.
    if (tcgetattr(STDIN_FILENO, &saved_termios) != 0) return;
    struct termios raw = saved_termios;
    cfmakeraw(&raw);
    // With both at 0 a read returns at once. Since poll_input reads only after poll reports
    // something, a read of 0 bytes there means the end of input.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    for (int sig : fatal_signals) std::signal(sig, on_fatal_signal);
    // Set before the mode changes, so a fatal signal in between still restores it; the saved
    // settings are already filled in.
    mode_active = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    write_all(enter_sequence, sizeof enter_sequence - 1);
}

TerminalMode::~TerminalMode() {
    restore_terminal_now();
    for (int sig : fatal_signals) std::signal(sig, SIG_DFL);
    std::signal(SIGWINCH, SIG_DFL);
}

bool TerminalMode::take_resize(TerminalSize &size) {
    if (!resized) return false;
    // Cleared before the size is read, so a resize that comes in between sets it again and is
    // picked up next time.
    resized = 0;
    struct winsize ws{};
    // A terminal that cannot tell its size is taken to be large enough.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        size = {int(ws.ws_col), int(ws.ws_row)};
    else
        size = TerminalSize{};
    return true;
}

// ---- the front end -----------------------------------------------------------

TerminalFrontEnd::TerminalFrontEnd(DiskShelf *shelf, StatusExtras extras)
    : shelf_(shelf), extras_(std::move(extras)) {}

bool TerminalFrontEnd::input_wanted(vm::Session &session) {
    // The queue's length before and after tells whether polling typed anything. If not, a frame
    // passes, so the machine's time goes on while the program waits.
    const std::size_t queued = session.pc().keyboard().queued();
    poll_input(session);
    if (quit_) stop_run(session);
    if (session.pc().keyboard().queued() == queued) session.let_frames_pass(1);
    return true;
}

void TerminalFrontEnd::frame(vm::Session &session) {
    pacer_.pace(session.pc().machine().now());
    poll_input(session);
    if (quit_) stop_run(session);
    // Drawn after the input, so a key that opens the disk menu shows its effect in the same frame.
    draw(session);
}

void TerminalFrontEnd::poll_input(vm::Session &session) {
    struct pollfd p{STDIN_FILENO, POLLIN, 0};
    bool any = false;
    // The timeout of 0 keeps this from waiting; it goes round until no bytes are left.
    while (!quit_ && poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            quit_ = n == 0;   // the terminal went away
            break;
        }
        pending_.append(buf, std::size_t(n));
        any = true;
    }
    // A sequence cut between reads waits for its rest; when no more bytes
    // came since, what is pending is whole (a lone ESC is the ESC key).
    // While the view cannot be shown, keys wait (the quit key aside), so
    // that nothing is answered blind; they go on once the screen is there.
    const bool shown = size_.columns >= view_columns && size_.rows >= view_rows;
    // Keys held back go before the newly decoded ones, which keeps the order of typing.
    if (shown && !held_.empty()) {
        const std::vector<TerminalKey> held = std::move(held_);
        held_.clear();
        for (const TerminalKey &h : held) act(session, h);
    }
    for (const TerminalKey &k : decode_terminal_keys(pending_, !any)) {
        if (!shown && k.kind != TerminalKey::Kind::quit) held_.push_back(k);
        else act(session, k);
    }
}

void TerminalFrontEnd::act(vm::Session &session, const TerminalKey &key) {
    const char floppy = shelf_ ? shelf_->first_floppy().value_or(0) : 0;   // 0: no floppy drive
    // An open menu takes the next key whatever it is and closes, so Ctrl-] then goes to the shelf
    // as a character and does not quit. The shelf exists here, because the menu opens only when it
    // has named a floppy drive.
    if (menu_open_) {
        menu_open_ = false;
        shelf_->menu_choice(session, floppy, key.raw);
        return;
    }
    switch (key.kind) {
    case TerminalKey::Kind::keys: session.type_keys(key.notation); break;
    case TerminalKey::Kind::next_disk:
        if (floppy) shelf_->insert_next(session, floppy);
        break;
    case TerminalKey::Kind::disk_menu: menu_open_ = floppy != 0; break;
    case TerminalKey::Kind::quit: quit_ = true; break;
    }
}

std::string status_line_text(const std::vector<StatusPiece> &pieces, int columns) {
    constexpr int margin_columns = 2;   // a blank on either side of the reversed line
    // At 80 columns the pieces get 78. The width must be at least 2, as the fitting needs one that
    // is not negative.
    return " " + fit_status_line(pieces, columns - margin_columns) + " ";
}

std::string key_line_text(int columns) {
    return cut_to_columns("F12/Ctrl-N next disk  F11 disk menu  Ctrl-\\ STOP  Ctrl-] quit", columns);
}

vm::Image terminal_view_picture(vm::Pc98 &pc, const std::string &status) {
    const vm::Image screen = vm::render(pc, {true, true});
    // The two lines below are drawn as text cells of a bare screen of their
    // own, so they come out in the renderer's glyphs.
    vm::Machine bare;
    // These devices are built on the bare machine, which is declared first and so outlives them.
    vm::TextVram text(bare);
    vm::GraphicsVram graphics(bare);
    vm::Display display(true);
    vm::Palette palette([&display] { return display.analog(); });
    constexpr uint8_t white = vm::attr_green | vm::attr_red | vm::attr_blue | vm::text_attr_shown;
    auto put_line = [&](int row, const std::string &line, uint8_t attr) {
        // Fills the whole row, with blanks after the line's end. The loop goes byte by byte, so a
        // character outside ASCII shows one '?' for each of its bytes.
        for (int col = 0; col < vm::text_cols; ++col) {
            char c = col < int(line.size()) ? line[std::size_t(col)] : ' ';
            // The two tests together catch bytes from 0x80 up whether char is signed or not.
            if (c < ' ' || c >= del) c = '?';
            // A cell takes two bytes: with 80 columns, row 1 starts at offset 160 in both the code
            // and the attribute memory.
            const uint32_t cell = uint32_t(row * vm::text_cols + col) * 2;
            bare.write16((uint32_t(vm::seg_text_code) << 4) + cell, uint8_t(c));
            bare.write16((uint32_t(vm::seg_text_attr) << 4) + cell, attr);
        }
    };
    put_line(0, status, white | vm::text_attr_reverse);
    put_line(1, key_line_text(view_columns), white);
    const vm::Image lines = vm::render(vm::ScreenSources{text, graphics, palette, display});

    // The screen's rows, then the first two cell rows of the lines.
    vm::Image picture = screen;
    constexpr int below_rows = view_rows_with_keys - vm::text_rows;
    // Rows are appended as plain bytes, which lines up only while both pictures have the same
    // width.
    const auto strip_bytes = long(std::size_t(picture.width) * below_rows * vm::cell_height_lines * vm::rgb_bytes);
    picture.rgb.insert(picture.rgb.end(), lines.rgb.begin(), lines.rgb.begin() + strip_bytes);
    picture.height += below_rows * vm::cell_height_lines;
    return picture;
}

std::string TerminalFrontEnd::status_line(vm::Session &session) const {
    // The order here is the order on the line; which piece goes when room runs out depends on its
    // `keep`.
    std::vector<StatusPiece> pieces = shelf_ ? shelf_->status_pieces() : std::vector<StatusPiece>{};
    if (extras_)
        for (StatusPiece &p : extras_(session)) pieces.push_back(std::move(p));
    return status_line_text(pieces, size_.columns);
}

std::string TerminalFrontEnd::key_line() const {
    if (!menu_open_) return key_line_text(size_.columns);
    const auto &disks = shelf_->disks();
    // The range shown stops at the number of entries the menu can take: three disks give "1-3"
    // with the first and third names, and no disks give no range.
    const std::size_t n = std::min<std::size_t>(disks.size(), disk_menu_entries);
    std::string line = "disk into " + std::string(1, shelf_->first_floppy().value_or('A')) + ": ";
    if (n) line += "1-" + std::to_string(n) + " (" + disks[0].name + " .. " + disks[n - 1].name + ")  ";
    line += "e eject  p protect on/off  other: close";
    return cut_to_columns(line, size_.columns);
}

void TerminalFrontEnd::draw(vm::Session &session) {
    std::string f;
    if (mode_.take_resize(size_)) {
        f = "\x1b[0m\x1b[2J";   // whole: nothing of the last picture stays
        last_drawn_.clear();
    }
    std::string picture;
    if (size_.columns < view_columns || size_.rows < view_rows) {
        picture = "\x1b[?25l\x1b[H\x1b[0m" + too_small_line(size_) + "\x1b[K\r\n" + too_small_keys_line(size_) +
                  "\x1b[K";
    } else {
        vm::TextVram &text = session.pc().text();
        // The cursor is hidden while the rows are written and comes back only at the end, so it
        // does not run across the screen.
        picture = "\x1b[?25l\x1b[H" + ansi_screen(text);
        // At 26 rows the disk menu takes the status line's place.
        const bool keys_below = size_.rows >= view_rows_with_keys;
        const std::string status =
            menu_open_ && !keys_below ? "\x1b[0m" + key_line() : "\x1b[0;7m" + status_line(session) + "\x1b[0m";
        picture += "\x1b[" + std::to_string(view_rows) + ";1H" + status + "\x1b[K";
        if (keys_below) picture += "\x1b[" + std::to_string(view_rows_with_keys) + ";1H\x1b[0m" + key_line() + "\x1b[K";
        // The cursor's place counted from the first shown cell; adding text_cells first keeps the
        // remainder from going negative. With 80 columns, a start of 160 and a cursor at 245 give
        // 85, which is row 2, column 6 in the terminal's count from 1.
        const int shown = (text.cursor() - text.display_start() + vm::text_cells) % vm::text_cells;
        if (text.cursor_visible() && shown < vm::text_shown_cells)
            picture += "\x1b[" + std::to_string(shown / vm::text_cols + 1) + ";" +
                       std::to_string(shown % vm::text_cols + 1) + "H\x1b[?25h";
    }
    // An unchanged picture is not sent again, except after a resize, when the screen is cleared
    // and must be filled.
    if (picture == last_drawn_ && f.empty()) return;
    last_drawn_ = picture;
    f += picture;
    write_all(f.data(), f.size());
}

}  // namespace vm98
