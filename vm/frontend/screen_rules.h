// A person at the machine who acts by rules of one form: "when the screen
// shows TEXT, do this". The tests' scripted people and vm98's unattended
// installer are such people; they differ only in how they read their rules
// and how patient they are, which the two orders and the patience below
// state.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "vm/frontend/session.h"

namespace vm {

// The screen's lines that hold text, top to bottom, each trimmed of its
// blanks; the function-key row, when the console shows one, aside. A row
// that fills the screen's width and goes on in the next is one line.
std::vector<std::string> lines_with_text(Session &session);

class ScreenRules : public FrontEnd {
public:
    enum class Order {
        // Each rule once, in the order given: the next waits, frames
        // passing, until its text is anywhere on the screen (an empty text:
        // at once). With no rule left the person has nothing more to give.
        in_turn,
        // Any rule, as often as its text is shown: the lines with text are
        // read from the bottom up, and the first line that holds a rule's
        // text answers (of several rules for that line, the one given first).
        // A screen that holds none gets the `otherwise` act, or nothing more.
        any,
    };
    struct Patience {
        // in turn: frames the next rule waits for its text; then the run
        // ends as waiting for input. 0: no wait at all.
        int frames_for_text = 0;
        // any: how many lines with text are read, from the bottom; 0: all.
        std::size_t lines_read = 0;
        // any: frames let pass, one at a time, while the screen is still the
        // one last answered (the program has not reached its next question
        // yet), before it is answered again; 0: answered at once.
        int frames_on_answered_screen = 0;
        // any: answers given; the next want of input ends the run as waiting
        // for input. 0: no limit.
        std::size_t answers_max = 0;
    };

    ScreenRules(Order order, Patience patience) : order_(order), patience_(patience) {}
    explicit ScreenRules(Order order) : ScreenRules(order, Patience{}) {}

    // Adds a rule: when the screen shows `text` (UTF-8), `act` (which may be
    // empty: the rule only waits for its text).
    ScreenRules &on(std::string text, std::function<void(Session &)> act);
    // any: what is done when no rule's text is shown.
    ScreenRules &otherwise(std::function<void(Session &)> act);

    bool input_wanted(Session &session) override;

    std::size_t rules() const { return rules_.size(); }
    // The answers given: the text of the rule that acted ("" for the
    // `otherwise` act) and the screen as it was, in order.
    std::size_t answers() const { return texts_.size(); }
    const std::vector<std::string> &texts_answered() const { return texts_; }
    const std::vector<std::string> &screens() const { return screens_; }
    // in turn: the text of the rule that never saw it, if any.
    const std::string &stuck_on() const { return stuck_on_; }

private:
    struct Rule {
        std::string text;
        std::function<void(Session &)> act;
    };
    bool next_in_turn(Session &session);
    bool any_shown(Session &session);
    void answer(Session &session, const Rule &rule, std::string screen);

    Order order_;
    Patience patience_;
    std::vector<Rule> rules_;
    Rule otherwise_;
    bool has_otherwise_ = false;
    int frames_waited_ = 0;
    std::string answered_screen_;
    std::vector<std::string> texts_;
    std::vector<std::string> screens_;
    std::string stuck_on_;
};

}  // namespace vm
