// The status line under the terminal view's screen (and the window's
// title): pieces of text, the least needed left out first when the line is
// too long for its width.
#pragma once

#include <string>
#include <vector>

namespace vm98 {

struct StatusPiece {
    std::string text;
    int keep = 0;   // the higher, the longer the piece stays when room runs out
};

// How long each kind of piece stays: the disk the program asks for (with
// the key that puts it in) longest, then the floppy drives, the progress,
// and the hard disk first to go.
constexpr int keep_hard_disk = 0, keep_progress = 1, keep_floppy = 2, keep_asked = 3;

// The pieces in their order, two blanks apart, within `width` columns:
// while the line is too long, the piece with the lowest `keep` (the last of
// equals) is left out; a single piece still too long is cut. A UTF-8
// character counts as one column (limit: a full-width one takes two at the
// terminal, so such a line may come out two columns longer).
std::string fit_status_line(const std::vector<StatusPiece> &pieces, int width);

// The columns `text` takes, as fit_status_line counts them.
int text_columns(const std::string &text);
// `text` cut to at most `width` columns, never inside a character.
std::string cut_to_columns(const std::string &text, int width);

}  // namespace vm98
