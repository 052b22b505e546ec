// The terminal view: the PC-98's shown text page in ANSI colours at a
// terminal, the person's keys to the machine, and the drives' status line
// below the screen.
//
// Keys: the terminal's arrows, Home, Insert, Delete, Page Up (ROLL DOWN) and
// Page Down (ROLL UP), ESC, Backspace (BS), Return, Tab and F1-F10 are the
// PC-98's keys of those names; other control characters are CTRL+letter
// (Ctrl-C reaches the program as CTRL+C). Three keys belong to vm98:
//   Ctrl-\          the STOP key
//   F12 or Ctrl-N   put the next disk into the first floppy drive
//   F11             the disk menu (1-9 a disk, e eject, p protect on/off)
//   Ctrl-]          quit vm98 (the run ends as stopped by the person)
//
// The view needs 80 columns and 26 rows (the screen and the status line);
// with a 27th row it shows its keys below. It redraws whole at the start
// and whenever the terminal's size changes (SIGWINCH); while the terminal
// is smaller it shows one line saying so, and the machine runs on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/vm98/disks.h"
#include "apps/vm98/frontends/pacing.h"
#include "apps/vm98/frontends/status_line.h"
#include "vm/view/render.h"
#include "vm/frontend/session.h"
#include "vm/devices/text_vram.h"

namespace vm {
class TextVram;
}

namespace vm98 {

// What a key of the terminal stands for.
struct TerminalKey {
    enum class Kind { keys, next_disk, disk_menu, quit };
    Kind kind = Kind::keys;
    std::string notation;   // keys: in the --keys notation
    char raw = 0;           // the character, for the disk menu
};

// Text typed at the terminal or in the window (UTF-8) in the --keys
// notation: '<' and '\' escaped, ASCII as it is, any other character as its
// Shift-JIS bytes in \xHH escapes; a character with no Shift-JIS form is
// left out.
std::string typed_text_notation(std::string_view utf8);

// Takes the complete keys at the front of `pending` (bytes read from the
// terminal) and leaves an incomplete escape sequence or UTF-8 character
// there (limit: 16 bytes; a longer escape sequence is dropped). With
// `flush` (no more bytes came) everything is taken: a lone ESC is the ESC
// key, a cut sequence is dropped.
std::vector<TerminalKey> decode_terminal_keys(std::string &pending, bool flush);

// The 25 shown rows of the text screen with ANSI attributes, each ending in
// "ESC[0m ESC[K", rows joined by "\r\n"; hidden cells are blanks.
std::string ansi_screen(const vm::TextVram &text);

// The size the view needs: the PC-98's 80 x 25 cells and the status line.
constexpr int view_columns = vm::text_cols;
constexpr int view_rows = vm::text_rows + 1;
constexpr int view_rows_with_keys = view_rows + 1;

struct TerminalSize {
    int columns = view_columns;
    int rows = view_rows_with_keys;
};

// The status line at a terminal `columns` wide: the pieces fitted, with a
// blank on either side.
std::string status_line_text(const std::vector<StatusPiece> &pieces, int columns);
// The key line with the disk menu closed, cut to `columns`.
std::string key_line_text(int columns);

// A picture of the terminal view as a terminal of the size it needs shows
// it: the shown text screen with the cursor, then `status` reversed and the
// key line, drawn by the screen renderer (640 x 432 dots). Limit: the two
// lines are drawn in ASCII; each byte of any other character shows as '?'.
vm::Image terminal_view_picture(vm::Pc98 &pc, const std::string &status);

// The one line shown while the terminal is smaller than the view needs,
// cut to its width.
std::string too_small_line(TerminalSize size);

// The terminal in raw mode on the alternate screen for its lifetime, with
// SIGWINCH noted; put back as it was at destruction, and also on a fatal
// signal (SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT; SIGINT and
// SIGTERM stop the run instead, see signals.h).
class TerminalMode {
public:
    TerminalMode();
    ~TerminalMode();
    TerminalMode(const TerminalMode &) = delete;
    TerminalMode &operator=(const TerminalMode &) = delete;

    // Whether the terminal's size changed since the last call (true at the
    // first call), and its size now.
    bool take_resize(TerminalSize &size);
};

// Puts the terminal back as TerminalMode found it, if it is in the view's
// mode; safe to call from a signal handler.
void restore_terminal_now();

// Pieces for the status line beyond the drives (progress, a disk asked
// for), made afresh for each frame drawn.
using StatusExtras = std::function<std::vector<StatusPiece>(vm::Session &)>;

class TerminalFrontEnd : public vm::FrontEnd {
public:
    // `shelf`: the disks the disk keys change (may be null); `extras`: more
    // pieces for the status line (may be empty).
    TerminalFrontEnd(DiskShelf *shelf, StatusExtras extras);

    // Ctrl-], or the terminal gone, ends the run as stopped by the person.
    bool input_wanted(vm::Session &session) override;
    void frame(vm::Session &session) override;

private:
    // Reads what the terminal has, without waiting; types keys and acts on
    // vm98's own keys.
    void poll_input(vm::Session &session);
    void act(vm::Session &session, const TerminalKey &key);
    void draw(vm::Session &session);
    // The status line and the key line, fitted to the terminal's width.
    std::string status_line(vm::Session &session) const;
    std::string key_line() const;

    TerminalMode mode_;
    DiskShelf *shelf_;
    StatusExtras extras_;
    std::string pending_;
    std::vector<TerminalKey> held_;   // keys typed while the view could not be shown
    std::string last_drawn_;
    TerminalSize size_;
    bool menu_open_ = false;
    bool quit_ = false;
    Pacer pacer_;
};

}  // namespace vm98
