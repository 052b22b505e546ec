// The screen rules: the person who acts when the screen shows a text, in
// turn or in any order, against a small program that asks its questions.
#include "vm/frontend/screen_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "platform/crt.h"
#include "tests/systest/systest.h"

namespace {

using Order = vm::ScreenRules::Order;

void say(const char *s) {
    crt::fputs(s, crt::stdout);
    crt::fflush(crt::stdout);
}

// Asks "ONE?", then writes a line of its own under it, asks "TWO?", and
// shows each key it got.
int two_questions() {
    say("ONE?\r\n");
    say("below\r\n");
    const char first[] = {'1', char(crt::getch()), '\r', '\n', '\0'};
    say(first);
    say("TWO?\r\n");
    const char second[] = {'2', char(crt::getch()), '\r', '\n', '\0'};
    say(second);
    return 0;
}

// Asks "AGAIN?" until it gets a q.
int asks_until_q() {
    for (;;) {
        say("AGAIN?\r\n");
        if (crt::getch() == 'q') return 0;
    }
}

// Asks "ASK?" once and takes two keys.
int asks_twice() {
    say("ASK?\r\n");
    (void)crt::getch();
    (void)crt::getch();
    return 0;
}

// Asks a question the console wraps over two rows, then takes a key.
int wrapped_question() {
    say((std::string(78, '.') + "WRAPPED?\r\n").c_str());
    (void)crt::getch();
    return 0;
}

struct ScreenRulesTest : ::testing::Test {
    systest::TempDir floppy{"screen_rules_a"};
    std::unique_ptr<vm::Session> session;

    void SetUp() override {
        std::ofstream(floppy / "COMMAND.COM") << "stub";
        session = std::make_unique<vm::Session>();
        session->add_floppy('A', floppy.path());
        session->set_current_drive('A');
    }
    vm::RunResult run(int (*body)(), vm::ScreenRules &person) { return systest::run_body(*session, body, &person); }
};

auto typing(std::string keys) {
    return [keys](vm::Session &s) { s.type(keys); };
}

TEST_F(ScreenRulesTest, InTurnEachRuleWaitsForItsTextOnce) {
    vm::ScreenRules person(Order::in_turn, {.frames_for_text = 30});
    person.on("TWO?", typing("b")).on("ONE?", typing("a"));
    // TWO? is never shown before a key: the first rule waits in vain, and
    // the second is never read.
    vm::RunResult r = run(two_questions, person);
    EXPECT_EQ(r.end, vm::RunEnd::waiting_for_input) << r.screen;
    EXPECT_EQ(person.stuck_on(), "TWO?");
    EXPECT_EQ(person.answers(), 0u);

    vm::ScreenRules in_order(Order::in_turn, {.frames_for_text = 30});
    in_order.on("ONE?", typing("a")).on("TWO?", typing("b"));
    r = run(two_questions, in_order);
    ASSERT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_NE(r.screen.find("1a\n"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("2b\n"), std::string::npos) << r.screen;
    ASSERT_EQ(in_order.screens().size(), 2u);
    EXPECT_EQ(in_order.screens()[0].find("TWO?"), std::string::npos) << "the screen as it was at the first answer";
    EXPECT_EQ(in_order.stuck_on(), "");
}

// In any order the lines are read from the bottom up: the first line that
// holds a rule's text answers, so a question already answered higher up is
// passed over for the one below it.
TEST_F(ScreenRulesTest, InAnyOrderTheBottomMostLineWithARuleAnswers) {
    struct Case {
        const char *name;
        std::size_t lines_read;
        bool otherwise;
        vm::RunEnd end;
        std::string first_answer;   // the rule's text, "" for the otherwise act
        const char *shown;          // on the screen at the end
    };
    const Case cases[] = {
        // "below" stands under ONE?, so the last line alone holds no rule.
        {"every line", 0, false, vm::RunEnd::exited, "ONE?", "1o"},
        {"the last line, otherwise a key", 1, true, vm::RunEnd::exited, "", "1x"},
        {"the last line, nothing otherwise", 1, false, vm::RunEnd::waiting_for_input, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vm::ScreenRules person(Order::any, {.lines_read = c.lines_read});
        person.on("TWO?", typing("t")).on("ONE?", typing("o")).on("ONE", typing("never: ONE? is given first"));
        if (c.otherwise) person.otherwise(typing("x"));
        const vm::RunResult r = run(two_questions, person);
        EXPECT_EQ(r.end, c.end) << r.reason << "\n" << r.screen;
        if (c.end != vm::RunEnd::exited) {
            EXPECT_EQ(person.answers(), 0u);
            continue;
        }
        EXPECT_NE(r.screen.find(c.shown), std::string::npos) << r.screen;
        EXPECT_NE(r.screen.find("2t"), std::string::npos) << "TWO? on the last line: " << r.screen;
        ASSERT_EQ(person.answers(), 2u);
        EXPECT_EQ(person.texts_answered()[0], c.first_answer);
        EXPECT_EQ(person.texts_answered()[1], "TWO?");
    }
}

// A row written to the screen's last column goes on in the next: one line
// to read.
TEST_F(ScreenRulesTest, ARowThatRunsOnIsOneLine) {
    vm::ScreenRules person(Order::any, {.lines_read = 1});
    person.on("WRAPPED?", typing("k"));
    const vm::RunResult r = run(wrapped_question, person);
    EXPECT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
    EXPECT_EQ(person.answers(), 1u);
}

TEST_F(ScreenRulesTest, InAnyOrderAnswersStopAtTheLimit) {
    vm::ScreenRules person(Order::any, {.answers_max = 3});
    person.on("AGAIN?", typing("n"));
    const vm::RunResult r = run(asks_until_q, person);
    EXPECT_EQ(r.end, vm::RunEnd::waiting_for_input) << r.screen;
    EXPECT_EQ(person.answers(), 3u);

    vm::ScreenRules unlimited(Order::any);
    int asked = 0;
    unlimited.on("AGAIN?", [&asked](vm::Session &s) { s.type(++asked < 5 ? "n" : "q"); });
    EXPECT_EQ(run(asks_until_q, unlimited).end, vm::RunEnd::exited);
    EXPECT_EQ(unlimited.answers(), 5u);
}

// A screen still as it was at the last answer gets frames, one at a time,
// before it is answered again: the program that took the key without
// writing may still be on its way to its next question.
TEST_F(ScreenRulesTest, InAnyOrderTheAnsweredScreenWaitsItsFrames) {
    const auto frames_of_run = [this](int frames_on_answered) {
        vm::ScreenRules person(Order::any, {.frames_on_answered_screen = frames_on_answered});
        person.on("ASK?", typing("k"));
        const uint64_t before = session->pc().frames();
        const vm::RunResult r = run(asks_twice, person);
        EXPECT_EQ(r.end, vm::RunEnd::exited) << r.reason << "\n" << r.screen;
        EXPECT_EQ(person.answers(), 2u);
        return session->pc().frames() - before;
    };
    const uint64_t at_once = frames_of_run(0);
    // The count reaches 5 at the fifth look: four frames pass first.
    EXPECT_EQ(frames_of_run(5), at_once + 4);
}

}  // namespace
