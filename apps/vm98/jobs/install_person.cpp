#include "apps/vm98/jobs/install_person.h"

#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "apps/vm98/jobs/install_disks.h"
#include "installer/instdisk.h"
#include "mkoplib/input.h"
#include "vm/devices/text_vram.h"
#include "vm/pc98.h"

namespace vm98::install {

namespace {

// The unattended installer answers at most this many times: a run that
// needs more is going round in circles and ends as waiting for input.
constexpr int answer_limit = 500;
// Frames the unattended installer lets pass on an unchanged screen before
// it answers the same question again (about 2 s).
constexpr int same_screen_frames = 120;

// The progress as the status line shows it: "12/97 files 23%" (of the bytes).
std::string progress_piece(const FileTally &done, const FileTally &total) {
    constexpr uint64_t whole_percent = 100;
    const uint64_t percent = total.bytes ? done.bytes * whole_percent / total.bytes : 0;
    return std::to_string(done.files) + "/" + std::to_string(total.files) + " files " + std::to_string(percent) +
           "%";
}

}  // namespace

std::string last_lines(vm::Session &session, std::size_t count) {
    std::istringstream rows(session.screen_text());
    std::vector<std::string> lines;
    for (std::string l; std::getline(rows, l);) lines.push_back(l);
    if (session.pc().text().function_row() != 0 && lines.size() >= std::size_t(vm::text_rows))
        lines.resize(vm::text_rows - 1);
    // A row written to its last column goes on in the next: the console
    // wrapped a message longer than the screen is wide (the installer's
    // "disk X's files could not be copied"), which is one line to read.
    const vm::TextVram &vram = session.pc().text();
    const auto runs_on = [&](std::size_t row) {
        const uint16_t last = vram.code(vram.shown_cell(vm::text_cols - 1, int(row)));
        return row + 1 < lines.size() && last != 0 && last != ' ';
    };
    std::vector<std::string> shown;
    bool joined = false;
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const std::string &l = lines[row];
        const auto first = l.find_first_not_of(' ');
        if (first != std::string::npos) {
            std::string piece = l.substr(first, l.find_last_not_of(' ') - first + 1);
            if (joined && !shown.empty()) shown.back() += piece;
            else shown.push_back(std::move(piece));
        }
        joined = first != std::string::npos && runs_on(row);
    }
    std::string text;
    for (std::size_t i = shown.size() > count ? shown.size() - count : 0; i < shown.size(); ++i)
        text += (text.empty() ? "" : " ") + shown[i];
    return text;
}

std::string last_line(vm::Session &session) { return last_lines(session, 1); }

// The installer's prompt without its line feed.
std::optional<int> asked_disk(const std::string &line) {
    for (int i = 0; i < disk_row_count; ++i) {
        std::string_view prompt = disk_rows[i].prompt;
        prompt.remove_suffix(prompt.ends_with('\n') ? 1 : 0);
        if (line.find(prompt) != std::string::npos) return i;
    }
    return std::nullopt;
}

std::string progress_text(const FileTally &done, const FileTally &total) {
    std::ostringstream s;
    s << target_dos << ": " << done.files << "/" << total.files << " files, " << done.bytes << "/" << total.bytes
      << " bytes";
    return s.str();
}

bool Unattended::input_wanted(vm::Session &session) {
    // A key test that finds the screen as it was at the last answer (the
    // critical-error handler emptying the key buffer, say) gets frames, not
    // keys: the program is still on its way to its question.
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

StatusExtras status_extras(DiskShelf &shelf, std::function<FileTally()> done, const FileTally &total) {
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

}  // namespace vm98::install
