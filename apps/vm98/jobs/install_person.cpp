#include "apps/vm98/jobs/install_person.h"

#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "apps/vm98/jobs/install_disks.h"
#include "installer/instdisk.h"
#include "mkoplib/input.h"

namespace vm98::install {

namespace {

// The unattended installer answers at most this many times: a run that
// needs more is going round in circles and ends as waiting for input.
constexpr std::size_t answer_limit = 500;
// Frames the unattended installer lets pass on an unchanged screen before
// it answers the same question again (about 2 s): a key test that finds the
// screen as it was at the last answer (the critical-error handler emptying
// the key buffer, say) gets frames, not keys, while the program is still on
// its way to its question.
constexpr int same_screen_frames = 120;

// The prompt for disk `disk` as the screen shows it: the installer's text
// without its line feed.
std::string_view prompt_shown(int disk) {
    std::string_view prompt = disk_rows[disk].prompt;
    prompt.remove_suffix(prompt.ends_with('\n') ? 1 : 0);
    return prompt;
}

// The progress as the status line shows it: "12/97 files 23%" (of the bytes).
std::string progress_piece(const FileTally &done, const FileTally &total) {
    constexpr uint64_t whole_percent = 100;
    const uint64_t percent = total.bytes ? done.bytes * whole_percent / total.bytes : 0;
    return std::to_string(done.files) + "/" + std::to_string(total.files) + " files " + std::to_string(percent) +
           "%";
}

}  // namespace

std::string last_lines(vm::Session &session, std::size_t count) {
    const std::vector<std::string> shown = vm::lines_with_text(session);
    std::string text;
    for (std::size_t i = shown.size() > count ? shown.size() - count : 0; i < shown.size(); ++i)
        text += (text.empty() ? "" : " ") + shown[i];
    return text;
}

std::string last_line(vm::Session &session) { return last_lines(session, 1); }

std::optional<int> asked_disk(const std::string &line) {
    for (int i = 0; i < disk_row_count; ++i)
        if (line.find(prompt_shown(i)) != std::string::npos) return i;
    return std::nullopt;
}

std::string progress_text(const FileTally &done, const FileTally &total) {
    std::ostringstream s;
    s << target_dos << ": " << done.files << "/" << total.files << " files, " << done.bytes << "/" << total.bytes
      << " bytes";
    return s.str();
}

Unattended::Unattended(DiskShelf &shelf, std::function<std::string()> progress, std::ostream &out)
    : ScreenRules(Order::any,
                  {.lines_read = 1, .frames_on_answered_screen = same_screen_frames, .answers_max = answer_limit}) {
    on(chkyn_prompt, [this](vm::Session &session) {
        answered_ = last_lines(session, 2);
        session.type_keys("y");
    });
    for (int disk = 0; disk < disk_row_count; ++disk) {
        on(std::string(prompt_shown(disk)), [this, &shelf, progress, &out, disk](vm::Session &session) {
            answered_ = last_lines(session, 2);
            shelf.insert(session, floppy_drive, disk);
            out << "vm98: " << shelf.disks()[std::size_t(disk)].name << " into " << floppy_drive << ":  "
                << progress() << '\n';
            out.flush();
            session.type_keys("<RETURN>");
        });
    }
    otherwise([this](vm::Session &session) {
        answered_ = last_lines(session, 2);
        session.type_keys("<RETURN>");
    });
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
