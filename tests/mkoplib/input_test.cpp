// The yes/no prompt: which keys answer, what it echoes, and that everything
// else repeats the prompt.
#include <gtest/gtest.h>

#include "mkoplib/input.h"
#include "tests/mkoplib/mkoplib_fixture.h"

namespace {

const std::string prompt = "(Y/N)press key >";

struct YnCase {
    const char *name;
    std::string keys;   // bytes as typed
    int16_t answer;
    std::string out;    // after the first prompt
};

const YnCase yn_cases[] = {
    {"Y", "Y", -1, "Y\r\n"},
    {"y", "y", -1, "Y\r\n"},
    {"N", "N", 0, "N\r\n"},
    {"n", "n", 0, "N\r\n"},
    {"fullwidth_Y", "\x82\x78", -1, "Y\r\n"},
    {"fullwidth_y", "\x82\x99", -1, "Y\r\n"},
    {"fullwidth_N", "\x82\x6D", 0, "N\r\n"},
    {"fullwidth_n", "\x82\x8E", 0, "N\r\n"},
    {"other_key_repeats", "xn", 0, "\r\n" + prompt + "N\r\n"},
    {"return_repeats", "\r\ry", -1, "\r\n" + prompt + "\r\n" + prompt + "Y\r\n"},
    // Fullwidth Ａ is another key: both bytes are taken, one prompt again.
    {"fullwidth_A_repeats", "\x82\x60y", -1, "\r\n" + prompt + "Y\r\n"},
    // 82h then an ASCII Y: the pair is judged as a whole, not as Y.
    {"lead_82_then_ascii_Y", "\x82Yn", 0, "\r\n" + prompt + "N\r\n"},
    // A kanji whose lead byte is not 82h goes one byte at a time: its
    // second byte, here ASCII Y, answers.
    {"kanji_second_byte_answers", "\x88Y", -1, "\r\n" + prompt + "Y\r\n"},
    {"kanji_both_bytes_other", "\x88\x9Fn", 0, "\r\n" + prompt + "\r\n" + prompt + "N\r\n"},
};

struct Chkyn : MkoplibTest, ::testing::WithParamInterface<YnCase> {};

TEST_P(Chkyn, AnswersAndEcho) {
    const YnCase &c = GetParam();
    start();
    // The prompt goes to the captured file, so the keys come at the first wait.
    systest::Script person;
    person.then("", [&](vm::Session &s) { s.type(c.keys); });
    int16_t answer = 99;
    std::string out;
    run([&] { out = capture_stdout([&] { answer = chkyn(); }); }, &person);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(out, prompt + c.out);
}

INSTANTIATE_TEST_SUITE_P(Keys, Chkyn, ::testing::ValuesIn(yn_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
