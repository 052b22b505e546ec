// The PC-98 console: control bytes and escape sequences against the cells,
// attributes and cursor they leave; wrapping, full-width characters at the
// edge, scrolling with and without the function-key line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/dos/console.h"
#include "vm/machine.h"
#include "vm/pc98.h"
#include "vm/devices/text_vram.h"

namespace {

using vm::dosvm::Console;

// The machine is declared before the console because the console is built on a reference to it.
// The helpers read the machine's memory and ask the console nothing about its text, so a test sees
// what really landed in text VRAM.
struct ConsoleTest : ::testing::Test {
    vm::Machine m;
    Console con{m};

    // Each cell is a 16-bit word and a row is 80 cells, so column 5 of row 2 is cell 165, at byte
    // offset 330 in the plane.
    uint16_t code(int x, int y) const { return m.read16(Console::text_code_base + uint32_t(y * 80 + x) * 2); }
    // The attribute plane has the same two-byte step as the code plane, but only the low byte of
    // each word is read, as the console leaves the high byte alone.
    uint8_t attr(int x, int y) const { return m.read8(Console::text_attr_base + uint32_t(y * 80 + x) * 2); }
    // Keeps the low byte of each code, which is enough for half-width text; a full-width cell such
    // as 4103h would come out as 03h. The result is always 80 characters, so comparing it with 80
    // spaces proves the whole row blank.
    std::string row(int y) const {
        std::string s;
        for (int x = 0; x < 80; ++x) s += char(code(x, y) & 0xFF);
        return s;
    }
};

// An expected cell. Its x and y count from 0, while the positions in ESC[y;xH count from 1 with
// the row first.
struct Cell {
    int x, y;
    uint16_t code;
    uint8_t attr;
};

// One table row: the bytes to write, then the cursor and cells expected. Cells that are not listed
// go unchecked, and an empty list checks the cursor alone.
struct Case {
    const char *name;
    std::string bytes;
    int cursor_x, cursor_y;
    std::vector<Cell> cells;
};

// A string literal of its own, so that neighbouring literals join to it. A hex escape takes in
// every hex digit that follows it, so a character such as B or A right after one needs a separate
// literal too.
#define ESC "\x1b"

// Cases print as their names in test listings.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// The attributes can be read as bits: 80h green, 40h red, 20h blue, 10h vertical line, 08h
// underline, 04h reverse, 02h blink, 01h shown. The default E1h is thus white and shown; red
// reverse is 40h+04h+01h = 45h, and secret drops bit 0 to give E0h. For full-width codes,
// Shift-JIS 82h 60h is JIS 23h 41h, so the left cell holds 41h*256 + (23h-20h) = 4103h and the
// right one 4183h.
const Case cases[] = {
    {"plain text", "AB", 2, 0, {{0, 0, 'A', 0xE1}, {1, 0, 'B', 0xE1}, {2, 0, ' ', 0xE1}}},
    {"BS moves left and erases nothing", "AB\b", 1, 0, {{1, 0, 'B', 0xE1}}},
    {"BS stops at column 0", "\b\b", 0, 0, {}},
    {"TAB writes blanks to the next multiple of 8", "AXXXXXXX\rA\tB", 9, 0,
     {{1, 0, ' ', 0xE1}, {7, 0, ' ', 0xE1}, {8, 0, 'B', 0xE1}}},
    {"TAB at a multiple of 8 still moves", "\tB", 9, 0, {{8, 0, 'B', 0xE1}}},
    {"LF keeps the column", "AB\nC", 3, 1, {{2, 1, 'C', 0xE1}}},
    {"CR returns to column 0", "AB\rC", 1, 0, {{0, 0, 'C', 0xE1}, {1, 0, 'B', 0xE1}}},
    {"0Ch moves right without erasing", "ABC\r\x0c\x0cZ", 3, 0, {{0, 0, 'A', 0xE1}, {2, 0, 'Z', 0xE1}}},
    {"0Bh moves up and stops at row 0", "\nA\x0b\x0b" "B", 2, 0, {{0, 1, 'A', 0xE1}, {1, 0, 'B', 0xE1}}},
    {"1Eh homes without erasing", "ABC\x1e", 0, 0, {{0, 0, 'A', 0xE1}}},
    {"1Ah clears and homes", "ABC\n\x1a", 0, 0, {{0, 0, ' ', 0xE1}, {3, 1, ' ', 0xE1}}},
    {"ESC* clears and homes", "ABC" ESC "*", 0, 0, {{0, 0, ' ', 0xE1}}},
    {"BEL does not move", "A\x07", 1, 0, {{0, 0, 'A', 0xE1}}},
    {"other control bytes are glyphs", "\x01\x7f", 2, 0, {{0, 0, 0x01, 0xE1}, {1, 0, 0x7F, 0xE1}}},
    {"ESC[y;xH is 1-based, row first", ESC "[5;10HQ", 10, 4, {{9, 4, 'Q', 0xE1}}},
    {"ESC[y;xf is the same", ESC "[3;4fQ", 4, 2, {{3, 2, 'Q', 0xE1}}},
    {"ESC[H homes", "AB" ESC "[H", 0, 0, {}},
    {"missing and 0 parameters mean 1", ESC "[;5H" ESC "[0;0H" ESC "[;7H", 6, 0, {}},
    {"ESC[H clamps to the last usable row and column", ESC "[99;99H", 79, 23, {}},
    {"ESC[nB stops at the last usable row", ESC "[30B", 0, 23, {}},
    {"ESC[nA stops at row 0", ESC "[3B" ESC "[9A", 0, 0, {}},
    {"ESC[nC stops at column 79", ESC "[100C", 79, 0, {}},
    {"ESC[nD stops at column 0", "ABC" ESC "[9D", 0, 0, {}},
    {"ESC[A without a count moves one", ESC "[4;4H" ESC "[A" ESC "[C", 4, 2, {}},
    {"ESC[s and ESC[u restore position and attribute",
     ESC "[31m" ESC "[3;3H" ESC "[s" ESC "[0m" ESC "[9;9HX" ESC "[uY", 3, 2,
     {{8, 8, 'X', 0xE1}, {2, 2, 'Y', 0x41}}},
    {"ESC= row col with a 20h offset", ESC "=%*Q", 11, 5, {{10, 5, 'Q', 0xE1}}},
    {"ESC[K erases to the end of the line", "ABCDEF" ESC "[4D" ESC "[K", 2, 0,
     {{1, 0, 'B', 0xE1}, {2, 0, ' ', 0xE1}, {5, 0, ' ', 0xE1}}},
    {"ESC[1K erases from the start to the cursor", "ABCDEF" ESC "[4D" ESC "[1K", 2, 0,
     {{0, 0, ' ', 0xE1}, {2, 0, ' ', 0xE1}, {3, 0, 'D', 0xE1}}},
    {"ESC[2K erases the whole line", "ABCDEF\nG" ESC "[A" ESC "[2K", 7, 0,
     {{0, 0, ' ', 0xE1}, {5, 0, ' ', 0xE1}, {6, 1, 'G', 0xE1}}},
    {"ESC[0J erases to the end of the screen", "AB\r\nCD" ESC "[A" ESC "[J", 2, 0,
     {{1, 0, 'B', 0xE1}, {0, 1, ' ', 0xE1}, {1, 1, ' ', 0xE1}}},
    {"ESC[1J erases from home to the cursor", "AB\r\nCD" ESC "[2D" ESC "[1J", 0, 1,
     {{0, 0, ' ', 0xE1}, {0, 1, ' ', 0xE1}, {1, 1, 'D', 0xE1}}},
    {"ESC[2J clears with the current attribute", "AB" ESC "[32m" ESC "[2J", 0, 0,
     {{0, 0, ' ', 0x81}, {79, 23, ' ', 0x81}}},
    {"unknown sequences are dropped", ESC "[12zA" ESC "[?7hB" ESC "QC", 3, 0,
     {{0, 0, 'A', 0xE1}, {1, 0, 'B', 0xE1}, {2, 0, 'C', 0xE1}}},
    {"ESC[ cut by a control byte is dropped", ESC "[5\rA", 1, 0, {{0, 0, 'A', 0xE1}}},
    // ESC[...m: each sequence starts from E1h.
    {"ESC[31m red", ESC "[31mA", 1, 0, {{0, 0, 'A', 0x41}}},
    {"ESC[7m after ESC[31m is white reverse", ESC "[31m" ESC "[7mA", 1, 0, {{0, 0, 'A', 0xE5}}},
    {"ESC[31;7m red reverse", ESC "[31;7mA", 1, 0, {{0, 0, 'A', 0x45}}},
    {"ESC[m resets", ESC "[33m" ESC "[mA", 1, 0, {{0, 0, 'A', 0xE1}}},
    {"ESC[0m resets", ESC "[33m" ESC "[0mA", 1, 0, {{0, 0, 'A', 0xE1}}},
    {"ESC[44m blue shown reversed", ESC "[44mA", 1, 0, {{0, 0, 'A', 0x25}}},
    {"ESC[30m black", ESC "[30mA", 1, 0, {{0, 0, 'A', 0x01}}},
    {"ESC[36m cyan", ESC "[36mA", 1, 0, {{0, 0, 'A', 0xA1}}},
    {"ESC[8m secret", ESC "[8mA", 1, 0, {{0, 0, 'A', 0xE0}}},
    {"ESC[16m secret", ESC "[16mA", 1, 0, {{0, 0, 'A', 0xE0}}},
    {"ESC[4m underline", ESC "[4mA", 1, 0, {{0, 0, 'A', 0xE9}}},
    {"ESC[5m blink", ESC "[5mA", 1, 0, {{0, 0, 'A', 0xE3}}},
    {"ESC[2m vertical line", ESC "[2mA", 1, 0, {{0, 0, 'A', 0xF1}}},
    {"ESC[1m changes nothing in colour", ESC "[1mA", 1, 0, {{0, 0, 'A', 0xE1}}},
    {"ESC[17m alternative red", ESC "[17mA", 1, 0, {{0, 0, 'A', 0x41}}},
    {"ESC[18m alternative blue", ESC "[18mA", 1, 0, {{0, 0, 'A', 0x21}}},
    {"ESC[23m alternative white", ESC "[31m" ESC "[23mA", 1, 0, {{0, 0, 'A', 0xE1}}},
    // Shift-JIS.
    {"full-width: left J2*256+(J1-20h), right with bit 7", "\x82\x60", 2, 0, {{0, 0, 0x4103, 0xE1}, {1, 0, 0x4183, 0xE1}}},
    {"full-width kanji", "\x88\x9f", 2, 0, {{0, 0, 0x2110, 0xE1}, {1, 0, 0x2190, 0xE1}}},
    {"full-width in the current attribute", ESC "[32m\xe0\x40", 2, 0, {{0, 0, 0x213F, 0x81}, {1, 0, 0x21BF, 0x81}}},
    {"NEC half-width two-byte takes one cell", "\x85\x40Z", 2, 0, {{0, 0, 0x2109, 0xE1}, {1, 0, 'Z', 0xE1}}},
    {"lead byte without a trail stands alone", "\x82\rA", 1, 0, {{0, 0, 'A', 0xE1}, {1, 0, ' ', 0xE1}}},
    {"lead byte before a non-trail letter", "\x82\x20" "A", 3, 0, {{0, 0, 0x82, 0xE1}, {1, 0, ' ', 0xE1}, {2, 0, 'A', 0xE1}}},
    {"half-width katakana is one byte", "\xb1", 1, 0, {{0, 0, 0xB1, 0xE1}}},
    {"ESC)3: graph mode takes 80h-9Fh as one byte", ESC ")3\x88\x9f", 2, 0, {{0, 0, 0x88, 0xE1}, {1, 0, 0x9F, 0xE1}}},
    {"ESC)0: back to kanji mode", ESC ")3" ESC ")0\x82\x60", 2, 0, {{0, 0, 0x4103, 0xE1}}},
    // Wrapping.
    {"a character in column 79 leaves the cursor there", ESC "[1;80HA", 79, 0, {{79, 0, 'A', 0xE1}}},
    {"the next character wraps", ESC "[1;80HAB", 1, 1, {{0, 1, 'B', 0xE1}}},
    {"CR after column 79 does not wrap", ESC "[1;80HA\rB", 1, 0, {{0, 0, 'B', 0xE1}, {0, 1, ' ', 0xE1}}},
    {"BS after column 79 stays on the row", ESC "[1;80HA\bB", 79, 0, {{78, 0, 'B', 0xE1}}},
    {"full-width at column 79 moves to the next row", ESC "[1;80H\x82\x60", 2, 1,
     {{79, 0, ' ', 0xE1}, {0, 1, 0x4103, 0xE1}, {1, 1, 0x4183, 0xE1}}},
    {"full-width at column 78 fits", ESC "[1;79H\x82\x60", 79, 0, {{78, 0, 0x4103, 0xE1}, {79, 0, 0x4183, 0xE1}}},
    {"TAB near the edge stops at column 79", ESC "[1;77HA\tB", 1, 1, {{78, 0, ' ', 0xE1}, {79, 0, ' ', 0xE1}, {0, 1, 'B', 0xE1}}},
};

class ConsoleCases : public ConsoleTest, public ::testing::WithParamInterface<Case> {};

// The cursor is compared after the last byte, so a printed character counts: ESC[5;10HQ puts Q at
// column 9 of row 4 and leaves the cursor at column 10. A cursor still at column 79 after a
// character there means the wrap is waiting for the next character.
TEST_P(ConsoleCases, CellsAndCursor) {
    const Case &c = GetParam();
    con.write(c.bytes);
    EXPECT_EQ(con.cursor_x(), c.cursor_x);
    EXPECT_EQ(con.cursor_y(), c.cursor_y);
    for (const Cell &cell : c.cells) {
        EXPECT_EQ(code(cell.x, cell.y), cell.code) << "code at " << cell.x << "," << cell.y;
        EXPECT_EQ(attr(cell.x, cell.y), cell.attr) << "attribute at " << cell.x << "," << cell.y;
    }
}

// GoogleTest wants test names that are unique and made of letters, digits and underscores. Other
// characters become underscores, and the index keeps two names apart that would then read the
// same.
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    std::string s;
    // The cast matters because isalnum is undefined for a negative char.
    for (const char *p = info.param.name; *p; ++p) s += std::isalnum(uint8_t(*p)) ? *p : '_';
    return s + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleCases, ::testing::ValuesIn(cases), case_name);

TEST_F(ConsoleTest, StartsClearWithTheFunctionRowAndCursorShown) {
    EXPECT_TRUE(con.cursor_shown());
    EXPECT_TRUE(con.function_row_shown());
    EXPECT_EQ(con.attribute(), 0xE1);
    // The last usable row, counted from 0. The function-key line holds row 24, so cursor moves and
    // scrolling end at row 23.
    EXPECT_EQ(con.last_row(), 23);
    EXPECT_EQ(row(0), std::string(80, ' '));
    // F1 " C1 " in the 6 cells from column 4, F6 "VOID" from column 42, reversed.
    EXPECT_EQ(row(24).substr(4, 6), "  C1  ");
    EXPECT_EQ(row(24).substr(42, 6), " VOID ");
    EXPECT_EQ(row(24).substr(70, 6), "  ^Z  ");
    // The first and last cells of the label are reversed (E1h with 04h added) and the cells on
    // either side are not, which pins the label to columns 4 to 9.
    EXPECT_EQ(attr(4, 24), 0xE5);
    EXPECT_EQ(attr(9, 24), 0xE5);
    EXPECT_EQ(attr(3, 24), 0xE1);
    EXPECT_EQ(attr(10, 24), 0xE1);
}

TEST_F(ConsoleTest, CursorAndFunctionRowModes) {
    // In these private modes h hides and l shows, for the cursor and for the function-key line
    // alike.
    con.write(ESC "[>5h");
    EXPECT_FALSE(con.cursor_shown());
    con.write(ESC "[>5l");
    EXPECT_TRUE(con.cursor_shown());
    con.write(ESC "[>1h");
    EXPECT_FALSE(con.function_row_shown());
    EXPECT_EQ(con.last_row(), 24);
    EXPECT_EQ(row(24), std::string(80, ' '));
    // The same clamp gives row 23 in the table above, where the function-key line is shown; the
    // limit follows last_row().
    con.write(ESC "[99;1H");
    EXPECT_EQ(con.cursor_y(), 24) << "row 24 is usable while the line is hidden";
    con.write(ESC "[>1l");
    EXPECT_TRUE(con.function_row_shown());
    EXPECT_EQ(row(24).substr(4, 6), "  C1  ");
}

TEST_F(ConsoleTest, ShowingTheRowWithTheCursorOnRow24MovesTextUp) {
    // P stands on row 23 and Q on row 24 when the line comes back. It needs row 24, so the text
    // moves up one row, to 22 and 23, and the cursor goes along with it.
    con.write(ESC "[>1h" ESC "[24;1HP" ESC "[25;1HQ" ESC "[>1l");
    EXPECT_EQ(code(0, 22), 'P');
    EXPECT_EQ(code(0, 23), 'Q');
    EXPECT_EQ(con.cursor_y(), 23);
    EXPECT_EQ(row(24).substr(4, 6), "  C1  ");
}

TEST_F(ConsoleTest, EscGt3ClearsTheScreen) {
    con.write("ABC" ESC "[>3h");
    EXPECT_EQ(code(0, 0), ' ');
    // Text is written again so that the l form has something of its own to clear; both forms clear
    // the screen.
    con.write("ABC" ESC "[>3l");
    EXPECT_EQ(code(0, 0), ' ');
    EXPECT_EQ(con.cursor_x(), 0);
}

TEST_F(ConsoleTest, LineFeedOnTheLastRowScrollsAboveTheFunctionRow) {
    // The cursor is on row 23 when LF comes, so rows 0 to 23 move up by one: "top" is lost,
    // "second" reaches row 0 and "last" row 22. LF keeps the column, which is 4 after "last".
    con.write("top\r\nsecond" ESC "[24;1H" ESC "[31mlast\n");
    EXPECT_EQ(row(0).substr(0, 6), "second");
    EXPECT_EQ(row(22).substr(0, 4), "last");
    EXPECT_EQ(row(23), std::string(80, ' '));
    // Red is still the current attribute here, yet the new row gets E1h. ESC[2J differs: it fills
    // with the current attribute.
    EXPECT_EQ(attr(0, 23), 0xE1) << "the new row is blank in the default attribute";
    EXPECT_EQ(row(24).substr(4, 6), "  C1  ") << "the function-key line stays";
    EXPECT_EQ(con.cursor_y(), 23);
    EXPECT_EQ(con.cursor_x(), 4);
}

TEST_F(ConsoleTest, LineFeedOnRow24ScrollsTheWholeScreenWithoutTheFunctionRow) {
    // With the line hidden, row 24 belongs to the scrolled region, so "last" moves from row 24 to
    // row 23 and the cursor stays on row 24.
    con.write(ESC "[>1h" "top\r\nsecond" ESC "[25;1Hlast\n");
    EXPECT_EQ(row(0).substr(0, 6), "second");
    EXPECT_EQ(row(23).substr(0, 4), "last");
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(con.cursor_y(), 24);
}

TEST_F(ConsoleTest, WrapOnTheLastRowScrolls) {
    // The 80 characters fill row 23 exactly. The y then wraps, and as there is no usable row
    // below, the screen scrolls first and y lands in column 0 of row 23.
    con.write(ESC "[24;1H" + std::string(80, 'x') + "y");
    EXPECT_EQ(row(22), std::string(80, 'x'));
    EXPECT_EQ(code(0, 23), 'y');
    EXPECT_EQ(con.cursor_x(), 1);
    EXPECT_EQ(con.cursor_y(), 23);
}

TEST_F(ConsoleTest, EightyCharactersThenCrLfDoNotLeaveABlankLine) {
    // If the 80th character wrapped at once, the cursor would already be on row 1 and CR LF would
    // take Z to row 2.
    con.write(std::string(80, 'x') + "\r\nZ");
    EXPECT_EQ(code(0, 1), 'Z');
    EXPECT_EQ(row(2), std::string(80, ' '));
}

TEST_F(ConsoleTest, IndexAndReverseIndex) {
    // ESC D goes down one row and keeps the column, so the cursor stays at column 1 while B
    // scrolls from row 23 to row 22.
    con.write("A" ESC "[24;1H" "B" ESC "D");
    EXPECT_EQ(code(0, 22), 'B') << "ESC D on the last row scrolls";
    EXPECT_EQ(con.cursor_x(), 1);
    // ESC M is the opposite move: on row 0 it shifts the rows down, taking B from row 22 back to
    // row 23.
    con.write(ESC "[H" ESC "M");
    EXPECT_EQ(code(0, 23), 'B') << "ESC M on row 0 scrolls the region down";
    EXPECT_EQ(code(0, 0), ' ');
    EXPECT_EQ(con.cursor_y(), 0);
    // ESC E goes to the start of the next row, here from column 4 of row 2 to column 0 of row 3.
    con.write(ESC "[3;5H" ESC "E");
    EXPECT_EQ(con.cursor_x(), 0);
    EXPECT_EQ(con.cursor_y(), 3);
}

TEST_F(ConsoleTest, InsertAndDeleteLines) {
    // The insertion happens at row 1, so r1 moves to row 2 and r2 to row 3. The cursor starts in
    // column 1 and the insertion also takes it to column 0.
    con.write("r0\r\nr1\r\nr2" ESC "[2;2H" ESC "[L");
    EXPECT_EQ(row(0).substr(0, 2), "r0");
    EXPECT_EQ(row(1).substr(0, 2), "  ");
    EXPECT_EQ(row(2).substr(0, 2), "r1");
    EXPECT_EQ(con.cursor_x(), 0);
    // Deletes the blank row and r1, so r2 comes up from row 3 to row 1.
    con.write(ESC "[2M");
    EXPECT_EQ(row(1).substr(0, 2), "r2");
    EXPECT_EQ(row(24).substr(4, 6), "  C1  ") << "lines below the region are untouched";
}

TEST_F(ConsoleTest, SequencesAndCharactersMayBeSplitAcrossWrites) {
    // The parser must keep its state between writes, even within a number: the pieces make
    // ESC[10;20H, which is column 19 of row 9. The lead byte 82h is likewise held until 60h
    // arrives, and the pair then moves the cursor two columns to 21.
    con.write(ESC "[1");
    con.write("0;2");
    con.write("0H\x82");
    con.write("\x60");
    EXPECT_EQ(code(19, 9), 0x4103);
    EXPECT_EQ(con.cursor_x(), 21);
}

TEST_F(ConsoleTest, BellsAreCounted) {
    con.write("\x07\x07" "A\x07");
    EXPECT_EQ(con.bells(), 3u);
    con.reset();
    EXPECT_EQ(con.bells(), 0u);
}

TEST_F(ConsoleTest, ResetRestoresTheStartState) {
    // Moves each state checked below away from its start value, so a reset that forgot one of them
    // would show.
    con.write(ESC "[>5h" ESC "[>1h" ESC "[31m" ESC ")3" ESC "[5;5HX");
    con.reset();
    EXPECT_TRUE(con.cursor_shown());
    EXPECT_TRUE(con.function_row_shown());
    EXPECT_EQ(con.attribute(), 0xE1);
    EXPECT_TRUE(con.kanji_mode());
    EXPECT_EQ(con.cursor_x(), 0);
    EXPECT_EQ(code(4, 4), ' ');
}

// On the board, the console shows its cursor and function-key line through
// the text VRAM device.
TEST(ConsoleOnBoard, PublishesCursorAndFunctionRowToTheTextDevice) {
    vm::Pc98 pc;
    Console con(pc);
    // Nothing has been written yet, so the console must have told the device about the line when
    // it was built.
    EXPECT_EQ(pc.text().function_row(), 1);
    con.write(ESC "[5;10H");
    // The device takes the cursor as one cell number, row * 80 + column: row 4, column 9 is 329.
    EXPECT_EQ(pc.text().cursor(), 4 * 80 + 9);
    EXPECT_TRUE(pc.text().cursor_visible());
    con.write(ESC "[>5h" ESC "[>1h");
    EXPECT_FALSE(pc.text().cursor_visible());
    EXPECT_EQ(pc.text().function_row(), 0);
    // The position is still passed on while the cursor is hidden.
    con.write("AB");
    EXPECT_EQ(pc.text().cursor(), 4 * 80 + 11);
}

// Whatever is written, only the 25 rows of page 1 change: guard bytes on
// both sides of each plane stay.
TEST_F(ConsoleTest, WritesStayInsideTextVramPageOne) {
    constexpr uint8_t guard = 0x5A;
    // The fill also covers the start screen the console has already drawn, so each byte that
    // differs afterwards was written by the calls below. It begins 100h bytes before the code
    // plane and ends 4100h bytes after its start.
    std::memset(m.memory() + Console::text_code_base - 0x100, guard, 0x4100 + 0x100);
    std::string noise;
    // The seed is fixed, so each run writes the same noise and a failure can be repeated. The top
    // byte is used because the low bits of such a generator repeat after short periods.
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245 + 12345;
        noise += char(seed >> 24);
    }
    // After the noise come the edges: far moves clamped at the bottom right, full-width characters
    // that have to wrap there, a reverse index, row 24 set free, and an insertion of more lines
    // than the screen has.
    con.write(noise + ESC "[99;99H" ESC "[99C" ESC "[99B" "\x82\x60\x82\x60" ESC "M" ESC "[>1h" ESC "[99L");
    // 80 * 25 * 2 is 4000 bytes, or FA0h, so the guard after each plane starts at that offset and
    // runs to the end of its 2000h bytes.
    constexpr uint32_t plane_bytes = 80 * 25 * 2;
    for (uint32_t base : {Console::text_code_base, Console::text_attr_base}) {
        for (uint32_t a = base - 0x100; a < base; ++a) ASSERT_EQ(m.read8(a), guard) << std::hex << a;
        for (uint32_t a = base + plane_bytes; a < base + 0x2000 && a < Console::text_code_base + 0x4000; ++a)
            ASSERT_EQ(m.read8(a), guard) << std::hex << a;
    }
    // Starts at the odd byte and steps by two, so only the high bytes are looked at. The code
    // plane is left out, as full-width codes do use theirs.
    for (uint32_t a = Console::text_attr_base + 1; a < Console::text_attr_base + plane_bytes; a += 2)
        ASSERT_EQ(m.read8(a), guard) << "the attribute word's high byte is not written";
}

}  // namespace

namespace {

// What the console puts on the screen costs the machine's time, a byte at a
// time: a program that floods the console with 64 KB strings reaches the end
// of a run's time limit instead of running for ever within it.
TEST_F(ConsoleTest, WritingTakesTheMachinesTimeByTheByte) {
    // Taken after the fixture has built the console, so only the writes below are measured.
    const vm::Time before = m.now();
    con.write(std::string(1000, 'x'));
    // 1000 characters fill 12 rows and 40 cells more, and the exact match shows that the wraps on
    // the way add no time.
    EXPECT_EQ(m.now() - before, 1000 * Console::cost_byte);
    // An empty write must cost nothing, so the total since the start stays the same.
    con.write(std::string(""));
    EXPECT_EQ(m.now() - before, 1000 * Console::cost_byte);
}

}  // namespace
