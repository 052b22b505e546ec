// The demonstration programs' command lines, run through the built vm98
// with --trace and --dump: what each call leaves in the palette and on the
// text screen, the port accesses that got it there, and malformed command
// lines refused before anything is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "demos/testpic.h"
#include "vm98_test_util.h"

namespace {

using vm98_test::Outcome;

// One line of the --trace file as read_trace parses it: the time in decimal, the port and the
// value in hexadecimal.
struct PortAccess {
    uint64_t time_us;
    bool write;
    uint16_t port;
    uint16_t value;
};

// What one run leaves behind. The trace is parsed at once, while the dump stays raw text that
// dump_numbers, dump_row and frames_of search for the keys they need.
struct DemoRun {
    Outcome outcome;
    std::vector<PortAccess> trace;
    std::string dump;
};

// Reads records of five fields separated by white space: time, direction, port, value, width.
// Reading ends at the first record that doesn't parse, and an empty text gives an empty trace,
// which is what the malformed command lines are checked for.
std::vector<PortAccess> read_trace(const std::string &text) {
    std::vector<PortAccess> out;
    std::istringstream in(text);
    std::string dir;
    PortAccess a{};
    int width = 0;
    // The width is not kept, but it has to be read so that the next record starts at its time. The
    // base is switched around each field because std::hex stays in force on the stream until it is
    // changed.
    while (in >> std::dec >> a.time_us >> dir >> std::hex >> a.port >> a.value >> std::dec >> width) {
        a.write = dir == "out";
        out.push_back(a);
    }
    return out;
}

// Runs PROGRAM ARGS with an empty disk in drive A:.
DemoRun run_demo(const std::string &program, const std::vector<std::string> &args) {
    vm98_test::TempDir dir;
    std::filesystem::create_directories(dir / "disk");
    std::vector<std::string> cmd = {"run",     "--fd",   "A:=" + (dir / "disk").string(),
                                    "--trace", (dir / "ports.txt").string(),
                                    "--dump",  (dir / "end.json").string(),
                                    "--screen", program};
    // The program's own arguments must follow its name, after all of vm98's options.
    cmd.insert(cmd.end(), args.begin(), args.end());
    DemoRun r;
    r.outcome = vm98_test::run_vm98(cmd, dir.path());
    r.trace = read_trace(vm98_test::read_file(dir / "ports.txt"));
    r.dump = vm98_test::read_file(dir / "end.json");
    return r;
}

// Every number of the dump's array `key`, nested arrays flattened.
std::vector<int> dump_numbers(const std::string &dump, const std::string &key) {
    std::vector<int> out;
    const auto at = dump.find("\"" + key + "\": [");
    // A missing key gives an empty vector, so the callers check the size before they index cells.
    if (at == std::string::npos) return out;
    const auto end = dump.find("],\n", at);
    // The offset key.size() + 4 lands on the opening bracket itself: for "palette" that is at +
    // 11. The bracket is blanked below with the others. The end is the first bracket and comma
    // followed by a line break, so nested arrays come out whole only while none of their inner
    // rows ends a line that way.
    std::string body = dump.substr(at + key.size() + 4, end - at - key.size() - 4);
    for (char &c : body)
        if (c == '[' || c == ']' || c == ',') c = ' ';
    std::istringstream in(body);
    // Extraction stops at the first thing that is not an integer, so whatever follows the numbers
    // is not taken in.
    for (int v; in >> v;) out.push_back(v);
    return out;
}

// The text of row `row` of page 1 in the dump, one-byte characters only.
std::string dump_row(const std::string &dump, int row) {
    std::vector<int> code = dump_numbers(dump, "text_code");
    std::string s;
    // The size check keeps a missing or short array from being read past its end; the row then
    // comes back shorter than 80 characters.
    for (int col = 0; col < 80 && std::size_t(row * 80 + col) < code.size(); ++col) {
        int c = code[std::size_t(row * 80 + col)];
        // A code outside 20h to 7Eh becomes a question mark, so each cell still gives one
        // character and an index into the string is a column.
        s += c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
    return s;
}

std::vector<int> picture_palette() {
    // The bytes are widened to int in the record's own order, so the result can be compared
    // element by element with the dump's "palette" array.
    return std::vector<int>(TestPicPallet, TestPicPallet + pallet_record_bytes);
}

// The index register of the analog palette. A register is selected here before its levels are
// written, so counting the selections counts the registers loaded.
constexpr uint16_t port_palette_number = 0xA8;

// Register selections written to port A8h, in order.
std::vector<int> palette_selections(const std::vector<PortAccess> &trace) {
    std::vector<int> out;
    for (const PortAccess &a : trace)
        if (a.write && a.port == port_palette_number) out.push_back(a.value);
    return out;
}

// --- FADE.EXE ------------------------------------------------------------------

struct FadeCase {
    // The expected waits fit 16 steps of speed / 16 whole frames each: 32 gives 16 * 2 = 32, 255
    // gives 16 * 15 = 240, and 15 gives none at all.
    const char *kind;
    const char *speed;
    std::vector<int> end_palette;   // empty: the picture's
    int frames;                     // frames the fade waits
};

// A fade out ends with all 48 levels at 0 or 15, a fade in with the picture's own. The mixed case
// of "WhiteIn" checks that the kind is matched whatever its case.
const FadeCase fade_cases[] = {
    {"blackout", "32", std::vector<int>(48, 0), 32},
    {"whiteout", "15", std::vector<int>(48, 15), 0},
    {"blackin", "255", {}, 240},
    {"WhiteIn", "0", {}, 0},
};

struct FadeLine : ::testing::TestWithParam<FadeCase> {};

TEST_P(FadeLine, FadesTheTestPicture) {
    const FadeCase &c = GetParam();
    DemoRun r = run_demo("FADE.EXE", {c.kind, c.speed});
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    EXPECT_EQ(dump_numbers(r.dump, "palette"), c.end_palette.empty() ? picture_palette() : c.end_palette);
    const auto frames_at = r.dump.find("\"frames\": ");
    // This has to stop the test: npos + 10 wraps round to 9, and the number would be read from an
    // unrelated place in the dump.
    ASSERT_NE(frames_at, std::string::npos);
    // The waits, and at most one frame more for the drawing and the set-up.
    const int frames = std::stoi(r.dump.substr(frames_at + 10));
    EXPECT_GE(frames, c.frames);
    EXPECT_LE(frames, c.frames + 1);
    // The start palette (16 registers), then 16 steps of 16.
    std::vector<int> selections = palette_selections(r.trace);
    ASSERT_EQ(selections.size(), 17u * 16u);
    // Each pass loads registers 0 to 15 in ascending order, so selection 16 is register 0 of the
    // first fade step.
    for (std::size_t i = 0; i < selections.size(); ++i) EXPECT_EQ(selections[i], int(i % 16)) << i;
    EXPECT_NE(dump_row(r.dump, 0).find("FADE"), std::string::npos) << dump_row(r.dump, 0);
}

// No name function is given, so the cases are named by their position; inserting one in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Kinds, FadeLine, ::testing::ValuesIn(fade_cases));

// Gives -1 when the dump has no frame count, which fails the lower bound of every case, even one
// that expects 0 frames.
int frames_of(const std::string &dump) {
    const auto at = dump.find("\"frames\": ");
    return at == std::string::npos ? -1 : std::stoi(dump.substr(at + 10));
}

// --- WIPE.EXE --------------------------------------------------------------------

struct WipeLineCase {
    // The rectangle is in text cells, while args gives it in dots. With cols and rows 0 no cell is
    // expected to change.
    const char *name;
    std::vector<std::string> args;
    int col, row, cols, rows;   // the cells that end in `code`, `attr`
    int code, attr;
    int min_frames;
};

// Cells are 8 by 16 dots. Rows 32 / 16 = 2 to 100 / 16 = 6 make 5 rows; x 64 to 200 covers columns
// 8 to 23, and x 0 to 639 covers 78 columns. The attribute holds the colour in bits 5 to 7 and the
// shown bit in bit 0: colour 7 gives E1h, and colour 9 keeps its low three bits and gives 21h. A
// wipe out also sets bit 2, reverse, so colour 3 gives 65h. Directions 8 and -1 are accepted with
// status 0 but draw nothing.
const WipeLineCase wipe_line_cases[] = {
    {"in_full_screen", {"in", "0", "0", "639", "399", "1", "7", "80"}, 0, 0, 78, 25, 0x87, 0xE1, 80},
    {"out_full_screen", {"out", "0", "0", "639", "399", "0", "3", "16"}, 0, 0, 78, 25, 0x87, 0x65, 16},
    {"in_colour_9_is_1", {"in", "64", "32", "200", "100", "3", "9", "0"}, 8, 2, 16, 5, 0x87, 0x21, 0},
    {"in_sweep_columns", {"IN", "-8", "16", "700", "47", "7", "2", "40"}, 0, 1, 80, 2, 0x87, 0x41, 80},
    {"direction_8_nothing", {"in", "0", "0", "639", "399", "8", "7", "80"}, 0, 0, 0, 0, 0, 0, 0},
    {"direction_minus_1_nothing", {"out", "0", "0", "639", "399", "-1", "7", "80"}, 0, 0, 0, 0, 0, 0, 0},
};

struct WipeLine : ::testing::TestWithParam<WipeLineCase> {};

TEST_P(WipeLine, CoversOrUncoversTheRectangle) {
    const WipeLineCase &c = GetParam();
    DemoRun r = run_demo("WIPE.EXE", c.args);
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    // A wipe writes no palette register beyond the picture's own.
    EXPECT_EQ(palette_selections(r.trace).size(), 16u);
    EXPECT_EQ(dump_numbers(r.dump, "palette"), picture_palette());
    EXPECT_GE(frames_of(r.dump), c.min_frames);
    EXPECT_LE(frames_of(r.dump), c.min_frames + 1);
    std::vector<int> code = dump_numbers(r.dump, "text_code"), attr = dump_numbers(r.dump, "text_attr");
    // Must hold before the loops index the array; they use only the first 2000 of these words, 25
    // rows of 80.
    ASSERT_EQ(code.size(), 4096u);
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            const std::size_t cell = std::size_t(row * 80 + col);
            // Both ranges are half open, so a case with cols and rows 0 sends every cell to the
            // other branch.
            if (col >= c.col && col < c.col + c.cols && row >= c.row && row < c.row + c.rows) {
                ASSERT_EQ(code[cell], c.code) << col << "," << row;
                ASSERT_EQ(attr[cell], c.attr) << col << "," << row;
            } else {
                // The test picture's text cells: white, shown.
                ASSERT_EQ(attr[cell], 0x04E1) << col << "," << row;
            }
        }
    }
}

// These names become part of the test names, so each must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Lines, WipeLine, ::testing::ValuesIn(wipe_line_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- STARS.EXE -------------------------------------------------------------------

struct StarsLineCase {
    const char *name;
    std::vector<std::string> args;
    int cleared_cols;    // columns 0 to cleared_cols - 1 of every row end as spaces; 0: nothing ran
    int steps;           // palette steps, each one level towards the colour
    bool white;
    int frames;
};

// The figures follow the last argument, the time: time / 4 palette steps and 3 * (time + 1)
// frames, so 8 gives 2 steps and 27 frames, and 4 gives 1 step and 15 frames. A rectangle 32 dots
// wide is too narrow and nothing runs.
const StarsLineCase stars_line_cases[] = {
    {"black_time_0", {"black", "0", "0", "639", "399", "0"}, 79, 0, false, 3},
    {"white_time_8", {"WHITE", "0", "0", "639", "399", "8"}, 79, 2, true, 27},
    {"black_clipped", {"black", "-100", "-100", "1000", "1000", "4"}, 80, 1, false, 15},
    {"too_narrow_nothing", {"black", "0", "0", "31", "399", "60"}, 0, 0, false, 0},
};

struct StarsLine : ::testing::TestWithParam<StarsLineCase> {};

TEST_P(StarsLine, FadesTheRegistersAndClearsTheRectangle) {
    const StarsLineCase &c = GetParam();
    DemoRun r = run_demo("STARS.EXE", c.args);
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    EXPECT_GE(frames_of(r.dump), c.frames);
    EXPECT_LE(frames_of(r.dump), c.frames + 1);
    // 16 selections for the picture's own palette and 16 for each step: with 2 steps, 48.
    EXPECT_EQ(palette_selections(r.trace).size(), std::size_t(16 * (1 + c.steps)));
    std::vector<int> want = picture_palette();
    // Levels stop at 0 and 15, so a level of 14 taken two steps towards white ends at 15, not 16.
    for (int &v : want) v = c.white ? std::min(v + c.steps, 15) : std::max(v - c.steps, 0);
    EXPECT_EQ(dump_numbers(r.dump, "palette"), want);
    std::vector<int> code = dump_numbers(r.dump, "text_code");
    ASSERT_EQ(code.size(), 4096u);
    // Nothing ran, so the cells are not expected to be spaces; the frame and palette checks above
    // still hold, with 0 steps.
    if (c.cleared_cols == 0) {
        EXPECT_NE(dump_row(r.dump, 0).find("STARS black"), std::string::npos) << "the title stays";
        return;
    }
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < c.cleared_cols; ++col) ASSERT_EQ(code[std::size_t(row * 80 + col)], 0x20) << col << "," << row;
    }
    if (c.cleared_cols < 80) {
        EXPECT_EQ(code[std::size_t(21 * 80 + 79)], 0x20);
        EXPECT_EQ(dump_row(r.dump, 24).substr(79), " ") << "column 79 is left alone";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, StarsLine, ::testing::ValuesIn(stars_line_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- without arguments: every case in turn ------------------------------------

struct AllCasesCase {
    // An end_code or end_attr of -1 means that it is not checked.
    const char *program;
    int frames;                      // every wait of the sequence
    std::vector<int> end_palette;    // empty: the picture's
    int end_code, end_attr;          // of cells 0 to 77 of every row
};

const AllCasesCase all_cases_cases[] = {
    // Four fades of 64 frames, each followed by 40.
    {"FADE.EXE", 4 * 64 + 4 * 40, {}, -1, -1},
    // Directions 0-3: 32 frames in, 32 out; 4-5: 25 rows of 1 frame; 6-7:
    // 78 columns of 1 frame; 40 frames after every wipe. The last uncovers
    // leftwards in blue.
    {"WIPE.EXE", 4 * 2 * 32 + 2 * 2 * 25 + 2 * 2 * 78 + 16 * 20, {}, 0x20, 0x21},
    // Two star fades of 183 frames, each followed by 40; the last to white.
    {"STARS.EXE", 2 * (183 + 40), std::vector<int>(48, 15), 0x20, -1},
};

struct AllCases : ::testing::TestWithParam<AllCasesCase> {};

TEST_P(AllCases, WithoutArgumentsEveryCaseInTurn) {
    const AllCasesCase &c = GetParam();
    DemoRun r = run_demo(c.program, {});
    ASSERT_EQ(r.outcome.status, 0) << r.outcome.err;
    EXPECT_GE(frames_of(r.dump), c.frames);
    EXPECT_LE(frames_of(r.dump), c.frames + 8) << "a frame at most for each drawing of the picture";
    EXPECT_EQ(dump_numbers(r.dump, "palette"), c.end_palette.empty() ? picture_palette() : c.end_palette);
    std::vector<int> code = dump_numbers(r.dump, "text_code"), attr = dump_numbers(r.dump, "text_attr");
    ASSERT_EQ(code.size(), 4096u);
    for (int row = 0; row < 25; ++row) {
        // 78 columns are what a wipe over x 0 to 639 covers; the last two are left out for all the
        // programs.
        for (int col = 0; col < 78; ++col) {
            const std::size_t cell = std::size_t(row * 80 + col);
            if (c.end_code >= 0) {
                ASSERT_EQ(code[cell], c.end_code) << col << "," << row;
            }
            if (c.end_attr >= 0) {
                ASSERT_EQ(attr[cell], c.end_attr) << col << "," << row;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, AllCases, ::testing::ValuesIn(all_cases_cases));

// --- malformed command lines ------------------------------------------------

struct MalformedCase {
    const char *program;
    std::vector<std::string> args;
};

// The numbers sit just outside what is taken: 256 against a largest speed of 255, and 32768 and
// -32769 against the 16-bit coordinates. The others have an argument too few or too many, an
// unknown keyword, or a number that is not plain decimal digits.
const MalformedCase malformed_cases[] = {
    {"FADE.EXE", {"blackout"}},
    {"FADE.EXE", {"blackout", "256"}},
    {"FADE.EXE", {"blackout", "-1"}},
    {"FADE.EXE", {"blackout", "1x"}},
    {"FADE.EXE", {"fadeout", "16"}},
    {"FADE.EXE", {"blackout", "16", "16"}},
    {"WIPE.EXE", {"in", "0", "0", "639", "399", "1", "7"}},
    {"WIPE.EXE", {"in", "0", "0", "639", "399", "1", "256", "8"}},
    {"WIPE.EXE", {"in", "0", "0", "639", "399", "1", "7", "-8"}},
    {"WIPE.EXE", {"in", "32768", "0", "639", "399", "1", "7", "8"}},
    {"WIPE.EXE", {"out", "0", "-32769", "639", "399", "1", "7", "8"}},
    {"WIPE.EXE", {"in", "0", "0", "639", "399", "2.5", "7", "8"}},
    {"WIPE.EXE", {"across", "0", "0", "639", "399", "1", "7", "8"}},
    {"STARS.EXE", {"black", "0", "0", "639", "399"}},
    {"STARS.EXE", {"black", "0", "0", "639", "399", "256"}},
    {"STARS.EXE", {"grey", "0", "0", "639", "399", "60"}},
    {"STARS.EXE", {"white", "0", "0", "0x27F", "399", "60"}},
    {"STARS.EXE", {"white", "0", "0", "639", "399", "60", "1"}},
};

struct Malformed : ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, UsageLineStatus2AndNothingTouched) {
    const MalformedCase &c = GetParam();
    DemoRun r = run_demo(c.program, c.args);
    EXPECT_EQ(r.outcome.status, 2);
    // One line on the console: the usage, and no port was touched at all.
    EXPECT_EQ(r.outcome.out.find("usage: "), 0u) << r.outcome.out;
    EXPECT_TRUE(r.trace.empty()) << r.trace.size() << " port accesses";
    EXPECT_NE(r.dump.find("\"analog\": false"), std::string::npos);
    // The usage stays within row 0. Since dump_row turns other codes into question marks, equality
    // also proves that the cells hold real space codes and not zeros.
    EXPECT_EQ(dump_row(r.dump, 1), std::string(80, ' '));
}

INSTANTIATE_TEST_SUITE_P(Lines, Malformed, ::testing::ValuesIn(malformed_cases));

// FADE's usage says how SPEED counts, as the FadeLine cases measure it: 16
// steps of SPEED / 16 frames, none below 16.
TEST(FadeUsage, SaysHowSpeedCounts) {
    DemoRun r = run_demo("FADE.EXE", {"blackout"});
    EXPECT_EQ(r.outcome.out.find("usage: FADE blackout|whiteout|blackin|whitein SPEED (SPEED/16 frames a step)\n"), 0u)
        << r.outcome.out;
}

}  // namespace
