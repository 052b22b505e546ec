// EDIT.EXE through the built vm98, as a person tries it: arguments typed in
// UTF-8, keys in the --keys notation, and what the program prints
// afterwards on the screen (the result, the text and its bytes), below the
// field.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vm98_test_util.h"

namespace {

// The shown rows of the screen as vm98 --screen prints them.
std::vector<std::string> screen_rows(const std::string &out) {
    std::vector<std::string> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

struct EditRun {
    const char *name;
    std::vector<std::string> args;   // X Y SIZE [TEXT]
    std::string keys;
    std::string field;    // row Y of the screen at the end (UTF-8)
    std::string result;   // the three lines below it
    std::string text;
    std::string bytes;
};

const EditRun edit_runs[] = {
    {"insert_before_last", {"5", "3", "20", "hello"}, "<CTRL+A>X<RETURN>", "     hellXo", "0", "hellXo",
     "68 65 6C 6C 58 6F"},
    {"text_of_words", {"0", "2", "12", "a", "b"}, "<RETURN>", "a b", "0", "a b", "61 20 62"},
    {"typed_double_byte", {"0", "2", "8", "a"}, "\\x88\\x9f<RETURN>", "a亜", "0", "a亜", "61 88 9F"},
    // TEXT typed in UTF-8 reaches the program in Shift-JIS.
    {"japanese_text", {"0", "2", "10", "亜あ"}, "<CTRL+A>x<RETURN>", "亜xあ", "0", "亜xあ", "88 9F 78 82 A0"},
    {"japanese_text_bs", {"0", "2", "10", "亜あ"}, "<BS><BS>b<RETURN>", "b", "0", "b", "62"},
    {"bs_deletes_double", {"0", "2", "8", "a"}, "\\x88\\x9f<BS>b<RETURN>", "ab", "0", "ab", "61 62"},
    // The left arrow sends 08h and deletes; the right arrow sends 0Ch,
    // which the editor ignores.
    {"left_arrow_deletes", {"0", "2", "8", "abc"}, "<LEFT><RIGHT>d<RETURN>", "abd", "0", "abd", "61 62 64"},
    {"esc_cancels", {"0", "2", "8", "ab"}, "xyz<ESC>", "abxyz", "-1", "ab", "61 62"},
    // INS sends a sequence that begins with 1Bh, so it cancels.
    {"ins_cancels", {"0", "2", "8", "ab"}, "x<INS>", "abx", "-1", "ab", "61 62"},
    {"full_field_keeps_double_whole", {"0", "2", "4", "ab"}, "\\x88\\x9fc<RETURN>", "abc", "0", "abc",
     "61 62 63"},
    // The lead byte goes in alone and 1 meets the full field; a letter, a
    // byte of the trail class, then takes the lone lead byte out.
    {"full_field_lone_lead_taken_out", {"0", "2", "4", "ab"}, "\\x88\\x31a<RETURN>", "ab", "0", "ab", "61 62"},
    {"size_1_takes_nothing", {"0", "2", "1"}, "abc<RETURN>", "", "0", "", ""},
    // A size the editor refuses: -1 at once, no key read, TEXT as it was,
    // printed where the field would have been.
    {"size_too_small_refused", {"4", "2", "3", "hello"}, "", "    -1", "hello", "68 65 6C 6C 6F", ""},
    {"size_0_refused", {"0", "2", "0", "hi"}, "", "-1", "hi", "68 69", ""},
};

void PrintTo(const EditRun &r, std::ostream *os) { *os << r.name; }

struct EditProgram : ::testing::TestWithParam<EditRun> {};

TEST_P(EditProgram, PrintsResultTextAndBytes) {
    const EditRun &c = GetParam();
    vm98_test::TempDir dir;
    std::filesystem::create_directories(dir / "disk");
    std::vector<std::string> cmd = {"run", "--fd", "A:=" + (dir / "disk").string(), "--screen"};
    if (!c.keys.empty()) {
        cmd.push_back("--keys");
        cmd.push_back(c.keys);
    }
    cmd.push_back("EDIT.EXE");
    cmd.insert(cmd.end(), c.args.begin(), c.args.end());
    vm98_test::Outcome o = vm98_test::run_vm98(cmd, dir.path());
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    std::vector<std::string> rows = screen_rows(o.out);
    const std::size_t y = std::stoul(c.args[1]);
    ASSERT_GT(rows.size(), y + 3) << o.out;
    EXPECT_EQ(rows[y], c.field) << o.out;
    EXPECT_EQ(rows[y + 1], c.result) << o.out;
    EXPECT_EQ(rows[y + 2], c.text) << o.out;
    EXPECT_EQ(rows[y + 3], c.bytes) << o.out;
}

INSTANTIATE_TEST_SUITE_P(Keys, EditProgram, ::testing::ValuesIn(edit_runs),
                         [](const auto &info) { return std::string(info.param.name); });

// A malformed command line: the usage line, the keys, and status 2, no key
// read.
struct EditMalformed : ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(EditMalformed, UsageAndStatus2) {
    vm98_test::TempDir dir;
    std::filesystem::create_directories(dir / "disk");
    std::vector<std::string> cmd = {"run", "--fd", "A:=" + (dir / "disk").string(), "--screen", "EDIT.EXE"};
    cmd.insert(cmd.end(), GetParam().begin(), GetParam().end());
    vm98_test::Outcome o = vm98_test::run_vm98(cmd, dir.path());
    EXPECT_EQ(o.status, 2) << o.out << o.err;
    EXPECT_EQ(o.out.find("usage: EDIT X Y SIZE [TEXT]"), 0u) << o.out;
    EXPECT_NE(o.out.find("keys: Ctrl-A, Ctrl-D move; BS deletes; RETURN ends; ESC cancels"), std::string::npos)
        << o.out;
}

INSTANTIATE_TEST_SUITE_P(Lines, EditMalformed,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"1", "2"},
                                           std::vector<std::string>{"x", "2", "8"},
                                           std::vector<std::string>{"1", "2", "40000"},
                                           std::vector<std::string>{"1", "-32769", "8"},
                                           std::vector<std::string>{"1", "2", "8x", "text"}));

}  // namespace
