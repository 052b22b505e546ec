/*
 * Answers a program's wants of input by matching rule texts against the text screen. input_wanted
 * picks one of two ways to read the rules; both end in answer, which records the rule's text and
 * the screen before running its act. The number of recorded answers doubles as the index of the
 * next rule in turn, and is what answers_max limits in the other order. Both share one frame
 * counter, set back to 0 before an answer.
 */
#include "vm/frontend/screen_rules.h"

#include <algorithm>
#include <sstream>

#include "vm/devices/text_vram.h"

namespace vm {

std::vector<std::string> lines_with_text(Session &session) {
    std::istringstream rows(session.screen_text());
    std::vector<std::string> lines;
    for (std::string l; std::getline(rows, l);) lines.push_back(l);
    // The function-key row is the console's last row, not the program's text.
    if (session.pc().text().function_row() != 0 && lines.size() >= std::size_t(text_rows))
        lines.resize(text_rows - 1);
    // A row written to its last column goes on in the next: the console
    // wrapped a message longer than the screen is wide, which is one line
    // to read.
    const TextVram &vram = session.pc().text();
    // Asks the video memory, since a UTF-8 line's length does not tell which column it ends in.
    // The last row kept has no row to run on to.
    const auto runs_on = [&](std::size_t row) {
        const uint16_t last = vram.code(vram.shown_cell(text_cols - 1, int(row)));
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
    return shown;
}

ScreenRules &ScreenRules::on(std::string text, std::function<void(Session &)> act) {
    rules_.push_back({std::move(text), std::move(act)});
    return *this;
}

ScreenRules &ScreenRules::otherwise(std::function<void(Session &)> act) {
    otherwise_ = {"", std::move(act)};
    has_otherwise_ = true;
    return *this;
}

bool ScreenRules::input_wanted(Session &session) {
    return order_ == Order::in_turn ? next_in_turn(session) : any_shown(session);
}

bool ScreenRules::next_in_turn(Session &session) {
    if (answers() >= rules_.size()) return false;
    const Rule &rule = rules_[answers()];
    std::string screen = session.screen_text();
    if (!rule.text.empty() && screen.find(rule.text) == std::string::npos) {
        // With frames_for_text 2, two misses let a frame pass each and the third gives up; with 0
        // the first miss does.
        if (++frames_waited_ > patience_.frames_for_text) {
            stuck_on_ = rule.text;
            return false;
        }
        session.let_frames_pass(1);
        return true;
    }
    frames_waited_ = 0;
    answer(session, rule, std::move(screen));
    return true;
}

bool ScreenRules::any_shown(Session &session) {
    std::string screen = session.screen_text();
    // Any change in the screen's text ends the wait early, and the new screen is read at once.
    if (patience_.frames_on_answered_screen > 0 && screen == answered_screen_ &&
        ++frames_waited_ < patience_.frames_on_answered_screen) {
        session.let_frames_pass(1);
        return true;
    }
    frames_waited_ = 0;
    answered_screen_ = screen;
    if (patience_.answers_max != 0 && answers() >= patience_.answers_max) return false;
    const std::vector<std::string> lines = lines_with_text(session);
    const std::size_t read = patience_.lines_read ? std::min(patience_.lines_read, lines.size()) : lines.size();
    // With 10 lines and 3 to read, i takes 9, 8, 7.
    for (std::size_t i = lines.size(); i-- > lines.size() - read;) {
        for (const Rule &rule : rules_) {
            if (lines[i].find(rule.text) == std::string::npos) continue;
            answer(session, rule, std::move(screen));
            // Leaves both loops at once: the act may have added rules, which can invalidate the
            // iteration over rules_.
            return true;
        }
    }
    // A blank screen has no lines, so it comes here even if some rule's text is empty.
    if (!has_otherwise_) return false;
    answer(session, otherwise_, std::move(screen));
    return true;
}

void ScreenRules::answer(Session &session, const Rule &rule, std::string screen) {
    // Recorded before the act runs, so answers() already counts this one during it and `rule` is
    // not read afterwards.
    texts_.push_back(rule.text);
    screens_.push_back(std::move(screen));
    // A copy: the act may add rules, which would move the one acting.
    const auto act = rule.act;
    if (act) act(session);
}

}  // namespace vm
