// Text VRAM as a person reads it: screen_text_utf8.
#include <gtest/gtest.h>

#include "platform/cpu.h"
#include "platform/sjis.h"
#include "vm/pc98.h"
#include "vm/devices/text_vram.h"

namespace {

using namespace vm;

constexpr uint8_t white_shown = 0xE1;

struct TextVramTest : ::testing::Test {
    Pc98 pc;
    TextVram &text = pc.text();
    void SetUp() override { clear(); }
    void clear() {
        for (int cell = 0; cell < text_cells; ++cell) put(cell, 0x0020);
    }
    void put(int cell, uint16_t word, uint8_t attr = white_shown) {
        cpu::pokew(seg_text_code, uint16_t(cell * 2), word);
        cpu::pokeb(seg_text_attr, uint16_t(cell * 2), attr);
    }
    // A full-width character as the system writes it: left cell, then the
    // right cell with bit 7 of the low byte set.
    void put_wide(int cell, uint16_t sjis_code) {
        uint16_t word = jis_cell(sjis::jmstojis(sjis_code));
        put(cell, word);
        put(cell + 1, uint16_t(word | cell_right_half));
    }
    std::string row(int y) { return text.screen_rows_utf8()[std::size_t(y)]; }
};

TEST_F(TextVramTest, BlankScreenIsTwentyFiveEmptyLines) {
    EXPECT_EQ(text.screen_text_utf8(), std::string(25, '\n'));
}

TEST_F(TextVramTest, FullWidthCharactersCoverTwoCells) {
    put(0, 'A');
    put_wide(1, 0x8260);  // Ａ
    put_wide(3, 0x889F);  // 亜
    put(5, 'z');
    EXPECT_EQ(row(0), "AＡ亜z");
}

TEST_F(TextVramTest, RightHalfIsDrawnWhateverTheNextCellHolds) {
    put(0, jis_cell(0x2341));
    put(1, 'X');  // the hardware ignores it
    put(2, 'y');
    EXPECT_EQ(row(0), "Ａy");
}

TEST_F(TextVramTest, OneByteCodesAsTheFontShowsThem) {
    const uint16_t codes[] = {'a', 0xB1, 0x80, 0x87, 0x8F, 0xDF};
    for (int i = 0; i < 6; ++i) put(i, codes[i]);
    EXPECT_EQ(row(0), "aｱ▁█┼ﾟ");
}

TEST_F(TextVramTest, NecSingleCellRowsTakeOneCell) {
    put(0, 0x2109);  // JIS 2921h: the single-cell '!'
    put(1, 'b');
    EXPECT_EQ(row(0), "!b");
}

TEST_F(TextVramTest, HiddenCellsAreBlankAndTrailingBlanksGo) {
    put(0, 'a');
    put(1, 'b', 0xE0);  // secret
    put(2, 'c');
    put_wide(3, 0x8260);
    cpu::pokeb(seg_text_attr, 6, 0xE0);
    put(79, ' ');
    EXPECT_EQ(row(0), "a c");
}

TEST_F(TextVramTest, RowsFollowTheDisplayStartAndWrapAtTheEndOfThePlane) {
    put(2048, 'P');
    put(2048 + 80 * 24, 'L');
    put(0, 'W');
    text.set_display_start(2048);
    EXPECT_EQ(row(0), "P");
    EXPECT_EQ(row(24), "L");
    text.set_display_start(4096 - 80);  // row 1 wraps to cell 0
    EXPECT_EQ(row(1), "W");
    put(4095, 'E');
    text.set_display_start(4096 - 40);  // row 0 runs past the end into cell 0
    EXPECT_EQ(row(0), std::string(39, ' ') + "EW");
}

// A screen read again sees every change since the last read, however small.
TEST_F(TextVramTest, ReadingAgainSeesEachChangeOfACell) {
    struct Step {
        const char *what;
        int cell;
        uint16_t word;
        uint8_t attr;
        const char *row0;
    };
    const Step steps[] = {
        {"a character", 5, 'x', white_shown, "     x"},
        {"the same character again", 5, 'x', white_shown, "     x"},
        {"another character", 5, 'y', white_shown, "     y"},
        {"hidden by its attribute", 5, 'y', 0xE0, ""},
        {"shown again", 5, 'y', white_shown, "     y"},
        {"a code's high byte", 5, uint16_t(jis_cell(0x2422)), white_shown, "     あ"},
        {"back to a space", 5, 0x0020, white_shown, ""},
    };
    for (const Step &st : steps) {
        put(st.cell, st.word, st.attr);
        EXPECT_EQ(row(0), st.row0) << st.what;
        EXPECT_EQ(text.screen_text_utf8().substr(0, std::string(st.row0).size() + 1), std::string(st.row0) + "\n")
            << st.what;
    }
}

TEST_F(TextVramTest, UnknownFullWidthCodeShowsAsGeta) {
    put(0, jis_cell(0x2F21));  // an empty JIS row
    EXPECT_EQ(row(0), "〓");
}

}  // namespace
