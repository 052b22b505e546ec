// The yes/no prompt and the line editor: which keys do what to the buffer,
// the result and the screen (text VRAM cells and cursor).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mkoplib/console.h"
#include "mkoplib/input.h"
#include "platform/sjis.h"
#include "tests/mkoplib/mkoplib_fixture.h"
#include "vm/dos/console.h"
#include "vm/devices/text_vram.h"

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

// --- the line editor -------------------------------------------------------

// Keys as the console delivers them.
const std::string ctrl_a = "\x01", ctrl_d = "\x04", bs = "\x08", ret = "\r", esc = "\x1b";
// 亜 and its bytes: the trail byte 9Fh is also in the lead range.
const std::string a_kanji = "\x88\x9F";
// あ: lead 82h, trail A0h.
const std::string hiragana_a = "\x82\xA0";

constexpr int guard_bytes = 16;
constexpr char guard = '\x5A';
constexpr char unused = '\x77';   // buffer bytes after the terminator

// A caller's buffer of `size` bytes between guards, holding `text` and its
// terminator, the rest filled with `unused`.
struct GuardedBuffer {
    std::vector<char> bytes;
    int size;

    GuardedBuffer(const std::string &text, int size_bytes)
        : bytes(size_t(std::max(size_bytes, 0) + 2 * guard_bytes), guard), size(size_bytes) {
        std::fill(buf(), buf() + std::max(size, 0), unused);
        std::memcpy(buf(), text.data(), std::min<size_t>(text.size(), size_t(std::max(size, 0))));
        if (size_t(size) > text.size()) buf()[text.size()] = 0;
    }
    char *buf() { return bytes.data() + guard_bytes; }
    std::string field() { return std::string(buf(), size_t(std::max(size, 0))); }
    bool guards_intact() const {
        for (int i = 0; i < guard_bytes; i++) {
            if (bytes[size_t(i)] != guard || bytes[bytes.size() - 1 - size_t(i)] != guard) return false;
        }
        return true;
    }
};

// The cells the PC-98 console gives a Shift-JIS text: one per one-byte
// character, two per double-byte one (a lead byte followed by a trail
// byte), then blanks to `width` cells.
std::vector<uint16_t> cells_of(const std::string &sjis, int width) {
    std::vector<uint16_t> cells;
    for (size_t i = 0; i < sjis.size(); i++) {
        uint8_t b = uint8_t(sjis[i]);
        if (sjis::iskanji(b) && i + 1 < sjis.size() && sjis::iskanji2(sjis[i + 1])) {
            uint16_t left = vm::jis_cell(sjis::jmstojis(uint16_t(b << 8 | uint8_t(sjis[i + 1]))));
            cells.push_back(left);
            cells.push_back(uint16_t(left | vm::cell_right_half));
            i++;
        } else {
            cells.push_back(b);
        }
    }
    while (int(cells.size()) < width) cells.push_back(' ');
    return cells;
}

struct EditCase {
    const char *name;
    std::string text;    // on entry
    int size;
    std::string keys;    // typed before the last key
    std::string last;    // RETURN or ESC
    int16_t result;
    std::string after;   // the text on return
    std::string shown;   // the field on the screen before the last key
    int cursor;          // the screen cursor's column in the field then
};

const EditCase edit_cases[] = {
    {"return_keeps_text", "abc", 8, "", ret, 0, "abc", "abc", 3},
    {"type_at_end", "ab", 8, "cd", ret, 0, "abcd", "abcd", 4},
    {"insert_in_middle", "ac", 8, ctrl_a + "b", ret, 0, "abc", "abc", 2},
    {"insert_at_start", "bc", 8, ctrl_a + ctrl_a + "a", ret, 0, "abc", "abc", 1},
    {"insert_double_in_middle", "ab", 8, ctrl_a + a_kanji, ret, 0, "a" + a_kanji + "b",
     "a" + a_kanji + "b", 3},
    {"bs_one_byte", "abc", 8, bs, ret, 0, "ab", "ab", 2},
    {"bs_in_middle", "abc", 8, ctrl_a + bs, ret, 0, "ac", "ac", 1},
    {"bs_double_erases_two_cells", "a" + a_kanji, 8, bs, ret, 0, "a", "a", 1},
    {"bs_double_in_middle", a_kanji + "b", 8, ctrl_a + bs, ret, 0, "b", "b", 0},
    {"ctrl_a_over_double", a_kanji, 8, ctrl_a + "x", ret, 0, "x" + a_kanji, "x" + a_kanji, 1},
    {"ctrl_d_over_double", a_kanji + "b", 8, ctrl_a + ctrl_a + ctrl_d + "x", ret, 0,
     a_kanji + "xb", a_kanji + "xb", 3},
    // fault fixed: the text is read by characters, so a one-byte character
    // after 亜 (whose trail byte is also a lead byte) is one byte, not two.
    {"bs_letter_after_kanji", a_kanji + "b", 8, bs, ret, 0, a_kanji, a_kanji, 2},
    {"ctrl_a_letter_after_kanji", a_kanji + "b", 8, ctrl_a + "x", ret, 0, a_kanji + "xb", a_kanji + "xb", 3},
    {"bs_at_start_does_nothing", "ab", 8, ctrl_a + ctrl_a + bs, ret, 0, "ab", "ab", 0},
    {"ctrl_a_at_start_does_nothing", "ab", 8, ctrl_a + ctrl_a + ctrl_a + "x", ret, 0, "xab", "xab", 1},
    {"ctrl_d_at_end_does_nothing", "ab", 8, ctrl_d + "x", ret, 0, "abx", "abx", 3},
    {"other_controls_ignored", "ab", 8, std::string("\x02\x09\x0c\x1a\x7f", 5), ret, 0, "ab", "ab", 2},
    {"empty_field", "", 8, "", ret, 0, "", "", 0},
    {"one_byte_dropped_when_full", "abc", 4, "d", ret, 0, "abc", "abc", 3},
    {"double_fits_the_last_two", "a", 4, a_kanji, ret, 0, "a" + a_kanji, "a" + a_kanji, 3},
    // Full field with one byte left: the lead byte goes in, its trail byte
    // takes it out again; the screen and cursor agree with the buffer, so
    // the next key lands in the right cell.
    {"full_takes_lead_and_gives_it_back", "ab", 4, a_kanji + "c", ret, 0, "abc", "abc", 3},
    {"full_gives_lead_back_in_middle", "ab", 4, ctrl_a + hiragana_a + "x", ret, 0, "axb", "axb", 2},
    {"full_lead_given_back_then_bs", "ab", 4, a_kanji + bs, ret, 0, "a", "a", 1},
    // fault fixed: a full field ending in 亜, whose trail byte is also a lead
    // byte, keeps it whole when a key arrives.
    {"full_keeps_kanji_on_one_byte", "a" + a_kanji, 4, "x", ret, 0, "a" + a_kanji, "a" + a_kanji, 3},
    {"full_keeps_kanji_on_double", "a" + a_kanji, 4, hiragana_a + "y", ret, 0, "a" + a_kanji,
     "a" + a_kanji, 3},
    // A full field ending in a lead byte that stands alone: a key of the
    // trail class takes it out, as its own trail byte would have; the key
    // itself is dropped whole, a double-byte one too. Another key leaves it.
    {"full_lone_lead_taken_out_by_a_letter", "ab", 4, "\x88\x31" "a", ret, 0, "ab", "ab", 2},
    {"full_lone_lead_from_entry_taken_out", "a\x88", 3, "a", ret, 0, "a", "a", 1},
    {"full_lone_lead_after_kanji_taken_out", a_kanji + "\x88", 4, "x", ret, 0, a_kanji, a_kanji, 2},
    {"full_lone_lead_taken_out_by_a_double", "ab\x88", 4, hiragana_a, ret, 0, "ab", "ab", 2},
    {"full_lone_lead_kept_for_a_digit", "ab\x88", 4, "1", ret, 0, "ab\x88", "ab\x88", 3},
    {"size_1_drops_everything", "", 1, "ab" + a_kanji + bs + ctrl_d, ret, 0, "", "", 0},
    // The byte after a lead byte goes in with it, whatever it is.
    {"lead_then_blank_stored", "a", 8, "\x88 ", ret, 0, "a\x88 ", "a\x88 ", 3},
    // A lead byte without its trail byte at the end of the text is one
    // character of one byte for BS, Ctrl-A and Ctrl-D.
    {"lone_lead_deleted_alone", "a\x88", 8, bs, ret, 0, "a", "a", 1},
    {"lone_lead_stepped_over", "a\x88", 8, ctrl_a + "x" + ctrl_d, ret, 0, "ax\x88", "ax\x88", 3},
    {"esc_restores_after_edits", "abc", 8, bs + "xy" + ctrl_a + ctrl_a + "z", esc, -1, "abc", "abzxy", 3},
    {"esc_restores_double", a_kanji, 4, bs + "q", esc, -1, a_kanji, "q", 1},
};

void PrintTo(const EditCase &c, std::ostream *os) { *os << c.name; }

std::string printable(const std::string &s) {
    std::string out;
    for (unsigned char ch : s) {
        char hex[8];
        std::snprintf(hex, sizeof hex, ch < 0x20 || ch >= 0x7F ? "\\x%02X" : "%c", ch);
        out += hex;
    }
    return out;
}

struct Edit : MkoplibTest, ::testing::WithParamInterface<EditCase> {
    static constexpr int16_t x = 5, y = 3;

    std::vector<uint16_t> field_cells(int width) {
        vm::TextVram &text = session->pc().text();
        std::vector<uint16_t> cells;
        for (int i = 0; i < width; i++) cells.push_back(text.code(text.shown_cell(x + i, y)));
        return cells;
    }
};

TEST_P(Edit, BufferResultAndScreen) {
    const EditCase &c = GetParam();
    start();
    GuardedBuffer g(c.text, c.size);
    std::string entry = g.field();
    const int width = c.size - 1;
    std::vector<uint16_t> shown;
    int cursor = -1;
    systest::Script person;
    person.then("", [&](vm::Session &s) { s.type(c.keys); });
    person.then("", [&](vm::Session &s) {
        shown = field_cells(width + 1);
        cursor = s.pc().text().cursor() - s.pc().text().shown_cell(x, y);
        s.type(c.last);
    });
    int16_t result = 99;
    run([&] {
        // Hidden first, so that the editor is seen to show it.
        crt_cusor(0);
        result = kop_input(x, y, g.buf(), int16_t(c.size));
    }, &person);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(printable(g.buf()), printable(c.after));
    EXPECT_TRUE(g.guards_intact());
    if (c.result == -1) {
        EXPECT_EQ(g.field(), entry) << "ESC puts back every byte of the buffer";
    }
    EXPECT_EQ(shown, cells_of(c.shown, width + 1)) << printable(c.shown);
    EXPECT_EQ(cursor, c.cursor);
    EXPECT_TRUE(session->pc().text().cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Keys, Edit, ::testing::ValuesIn(edit_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// What the editor writes, byte for byte: the field cleared and drawn, the
// cursor-left byte for Ctrl-A, the rest redrawn after an insertion, and a
// line feed at the end.
TEST_F(Edit, WritesTheSequencesOfTheConsole) {
    start();
    GuardedBuffer g("ac", 4);
    systest::Script person;
    person.then("", [&](vm::Session &s) { s.type(ctrl_a + "b" + ctrl_d + bs + ret); });
    std::string out;
    run([&] { out = capture_stdout([&] { kop_input(2, 3, g.buf(), 4); }); }, &person);
    EXPECT_EQ(printable(out), printable("\x1b[4;3H\x1b[>5l\x1b[s   \x1b[uac"
                                        "\x08" "b\x1b[sc\x1b[u"
                                        "\x0c"
                                        "\b \b\x1b[s \x1b[u"
                                        "\r\n"));
    EXPECT_STREQ(g.buf(), "ab");
}

// A field of 256 bytes, longer than a command line can carry: 255 bytes of
// text fill it, and ESC puts back all 256 bytes.
TEST_F(Edit, LargestField) {
    start();
    std::string text(255, 'k');
    struct Run {
        std::string keys;
        int16_t result;
        std::string after;
    } runs[] = {
        {"x" + bs + "y" + ret, 0, std::string(254, 'k') + "y"},
        {bs + bs + "zz" + esc, -1, text},
    };
    for (const Run &r : runs) {
        GuardedBuffer g(text, 256);
        systest::Script person;
        person.then("", [&](vm::Session &s) { s.type(r.keys); });
        int16_t result = 99;
        run([&] { result = input(g.buf(), 256); }, &person);
        EXPECT_EQ(result, r.result) << printable(r.keys);
        EXPECT_EQ(std::string(g.buf()), r.after);
        EXPECT_TRUE(g.guards_intact());
    }
}

// Sizes and texts the editor does not take: refused at once with -1, the
// buffer untouched, nothing written and no key read (a key read would end
// the run as waiting for input).
struct RefusalCase {
    const char *name;
    std::string text;
    int buffer_bytes;
    int size;
};

const RefusalCase refusal_cases[] = {
    {"size_0", "", 4, 0},
    {"size_negative", "", 4, -1},
    {"size_257", "", 257, 257},
    {"text_longer_than_field", "abcd", 8, 4},
    {"no_terminator_in_size", std::string(8, 'q'), 8, 8},
};

struct Refusal : MkoplibTest, ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, LeavesEverythingAlone) {
    const RefusalCase &c = GetParam();
    start();
    GuardedBuffer g(c.text, c.buffer_bytes);
    std::string before(g.bytes.begin(), g.bytes.end());
    int16_t result = 99;
    std::string out;
    run([&] { out = capture_stdout([&] { result = input(g.buf(), int16_t(c.size)); }); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(std::string(g.bytes.begin(), g.bytes.end()), before);
    EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, Refusal, ::testing::ValuesIn(refusal_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
