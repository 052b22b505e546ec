// The --keys notation.
#include <gtest/gtest.h>

#include <stdexcept>

#include "vm/frontend/keynames.h"

namespace {

using vm::KeyAction;
using namespace vm;

// Feeds key notation to keynames::parse and compares the resulting list of actions with a table,
// then checks that malformed notation throws std::invalid_argument and that keynames::scan_code
// turns bare names into scan codes. A typed action pairs a scan code with a character byte, while
// presses and releases carry only the scan code. The tests share nothing but the constant table,
// so they can run in any order.
struct ParseCase {
    const char *notation;
    std::vector<KeyAction> actions;
};

// The compiler resolves one level of escapes first, so "\\r" reaches the parser as a backslash and
// an r. A byte given as \x gets scan_none even where it is printable, as 60h is. CTRL keeps the
// low five bits of the letter: 'Z' is 5Ah and gives 1Ah.
const ParseCase parse_cases[] = {
    {"aZ1", {KeyAction::typed(scan_a, 'a'), KeyAction::typed(scan_z, 'Z'), KeyAction::typed(scan_1, '1')}},
    {"\\r\\n\\t\\e", {KeyAction::typed(scan_return, 0x0D), KeyAction::typed(scan_j, 0x0A),
                      KeyAction::typed(scan_tab, 0x09), KeyAction::typed(scan_esc, 0x1B)}},
    {"\\\\\\\"\\x82\\x60", {KeyAction::typed(scan_yen, '\\'), KeyAction::typed(scan_2, '"'),
                            KeyAction::typed(scan_none, 0x82), KeyAction::typed(scan_none, 0x60)}},
    {"<RETURN><esc><BS><TAB><SPACE>", {KeyAction::typed(scan_return, 0x0D), KeyAction::typed(scan_esc, 0x1B),
                                        KeyAction::typed(scan_bs, 0x08), KeyAction::typed(scan_tab, 0x09),
                                        KeyAction::typed(scan_space, ' ')}},
    {"<CTRL+C><ctrl+z><STOP>", {KeyAction::typed(scan_c, 0x03), KeyAction::typed(scan_z, 0x1A), KeyAction::stop_key()}},
    {"<F1><F10><UP><DOWN><LEFT><RIGHT>", {KeyAction::typed(scan_f1, 0), KeyAction::typed(scan_f10, 0),
                                          KeyAction::typed(scan_up, 0), KeyAction::typed(scan_down, 0),
                                          KeyAction::typed(scan_left, 0), KeyAction::typed(scan_right, 0)}},
    {"<+SHIFT>x<-SHIFT><+caps><-A>", {KeyAction::pressed(scan_shift), KeyAction::typed(scan_x, 'x'),
                                      KeyAction::released(scan_shift), KeyAction::pressed(scan_caps),
                                      KeyAction::released(scan_a)}},
    {"<>", {KeyAction::typed(scan_comma, '<')}},
    {"\xB1", {KeyAction::typed(scan_none, 0xB1)}},
};

TEST(KeyNames, ParsesTheNotation) {
    for (const auto &c : parse_cases) EXPECT_EQ(keynames::parse(c.notation), c.actions) << c.notation;
}

TEST(KeyNames, UnknownNamesThrowWithTheName) {
    // The last four fail on form, not on a name: no closing bracket, an unknown escape, one hex
    // digit where two are due, and a lone backslash.
    const char *bad[] = {"<F11>", "<CTRL+1>", "<+NOSUCH>", "<RETURN", "\\q", "\\x4", "\\"};
    for (const char *b : bad) EXPECT_THROW(keynames::parse(b), std::invalid_argument) << b;
    try {
        keynames::parse("ab<WHAT>");
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_NE(std::string(e.what()).find("WHAT"), std::string::npos);
    }
}

TEST(KeyNames, HeldKeyNames) {
    struct Case {
        const char *name;
        uint8_t scan;
    } cases[] = {{"SHIFT", 0x70}, {"caps", 0x71}, {"KANA", 0x72}, {"GRPH", 0x73}, {"CTRL", 0x74},
                 {"A", 0x1D},     {"x", 0x2A},    {"0", 0x0A},    {"SPACE", 0x34}, {"RETURN", 0x1C},
                 {"F1", 0x62},    {"STOP", 0x60}, {"HOME", 0x3E}};
    // Names come without brackets here, in either case.
    for (const auto &c : cases) EXPECT_EQ(keynames::scan_code(c.name), c.scan) << c.name;
    // A known name as a prefix is not a match.
    EXPECT_THROW(keynames::scan_code("SHIFTY"), std::invalid_argument);
}

}  // namespace
