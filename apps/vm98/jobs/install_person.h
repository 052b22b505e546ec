// The person at the installation: what the install job reads on the
// installer's screens, the unattended person who answers them, and what the
// status line of a view tells the person who answers them at a terminal or
// in a window.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "apps/vm98/disks.h"
#include "apps/vm98/frontends/terminal.h"
#include "apps/vm98/jobs/disk_tree.h"
#include "vm/frontend/screen_rules.h"
#include "vm/frontend/session.h"

namespace vm98::install {

// The last `count` lines of the screen with text on it (the function-key
// row aside), trimmed, one after the other with a blank between; a row
// that fills the screen's width and goes on in the next is one line.
std::string last_lines(vm::Session &session, std::size_t count);
// The last line of the screen with text on it.
std::string last_line(vm::Session &session);
// The disk whose prompt the line shows, by its index.
std::optional<int> asked_disk(const std::string &line);

// The progress as the job prints it: "C:\GAME: 12/97 files, 1234/5678 bytes".
std::string progress_text(const FileTally &done, const FileTally &total);

// The person who answers every question of the installer the same way:
// yes to the confirmation, the asked disk into the drive (printing the
// progress as it goes), and a key to anything else. The screen rules in any
// order, reading the last line with text only: an older prompt higher up
// is one already answered.
class Unattended : public vm::ScreenRules {
public:
    Unattended(DiskShelf &shelf, std::function<std::string()> progress, std::ostream &out);
    Unattended(const Unattended &) = delete;
    Unattended &operator=(const Unattended &) = delete;

    // What the screen said at the last answer (its last two lines).
    const std::string &answered() const { return answered_; }

private:
    std::string answered_;
};

// The pieces the status line adds for the installation: the progress
// (`done` of `total`), and the disk the installer asks for with the keys
// that put it in.
StatusExtras status_extras(DiskShelf &shelf, std::function<FileTally()> done, const FileTally &total);

}  // namespace vm98::install
