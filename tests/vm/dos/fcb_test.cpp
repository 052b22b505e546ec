// Function 29h's name parse: drives, wildcards, separators, the keep bits,
// fields cut to 8.3, and where the parse stops.
#include "vm/dos/fcb.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/vm/dos/dos_fixture.h"

namespace {

using namespace vm::dosvm;

TEST(FcbNameParse, FillsTheFcbAsFunction29hDoes) {
    struct Case {
        const char *text;
        uint8_t control;
        uint8_t drive;          // the drive byte after the parse
        const char *name;       // the 11 bytes of name and extension
        uint8_t result;
        std::size_t consumed;
    } cases[] = {
        {"  foo.txt bar", 0x01, 0, "FOO     TXT", parse_plain, 9},
        {"b:*.c", 0x01, 2, "????????C  ", parse_wildcards, 5},
        {"q:x", 0x01, 17, "X          ", parse_bad_drive, 3},       // no drive Q: wins over the rest
        {"C:\\DIR\\X", 0x01, 3, "           ", parse_plain, 2},        // a path: the drive, no name
        {",name", 0x01, 0, "NAME       ", parse_plain, 5},             // one separator skipped
        {",name", 0x00, 0, "           ", parse_plain, 0},             // not without bit 0
        {"abcdefghij.txtx", 0x01, 0, "ABCDEFGHTXT", parse_plain, 15},   // the rest of a field dropped
        {"fi?e", 0x01, 0, "FI?E       ", parse_wildcards, 4},
        {"ab*cd.x*", 0x01, 0, "AB??????X??", parse_wildcards, 8},
        {"\x88\x9f.txt", 0x01, 0, "\x88\x9f      TXT", parse_plain, 6},  // a two-byte character whole
    };
    for (const Case &c : cases) {
        FcbImage fcb;
        fcb.fill(0xAA);
        ParsedName p = parse_fcb_name(c.text, c.control, fcb, [](int d) { return d >= 1 && d <= 4; });
        EXPECT_EQ(fcb[0], c.drive) << c.text;
        EXPECT_EQ(std::string(fcb.begin() + 1, fcb.begin() + 12), c.name) << c.text;
        EXPECT_EQ(p.result, c.result) << c.text;
        EXPECT_EQ(p.consumed, c.consumed) << c.text;
        EXPECT_EQ(fcb[12] | fcb[13] | fcb[14] | fcb[15], 0) << c.text << ": block and record size zeroed";
    }
}

TEST(FcbNameParse, KeepBitsLeaveWhatTheTextDoesNotGive) {
    FcbImage fcb{};
    fcb[0] = 3;
    std::string old = "OLDNAME EXT";
    std::copy(old.begin(), old.end(), fcb.begin() + 1);
    ParsedName p = parse_fcb_name("", 0x0E, fcb, [](int) { return true; });
    EXPECT_EQ(p.consumed, 0u);
    EXPECT_EQ(fcb[0], 3);
    EXPECT_EQ(std::string(fcb.begin() + 1, fcb.begin() + 12), old);
    // A dot with nothing after it blanks the extension all the same.
    parse_fcb_name("new.", 0x0E, fcb, [](int) { return true; });
    EXPECT_EQ(std::string(fcb.begin() + 1, fcb.begin() + 12), "NEW        ");
}

// Through INT 21h: SI moves past the name, the FCB at ES:DI takes it, AL tells.
struct FcbCallTest : dostest::DosTest {};

TEST_F(FcbCallTest, Function29hParsesFromDsSiIntoEsDi) {
    put("  b:foo.txt bar", 0);
    cpu::regs r{};
    r.ax = 0x2901;
    r.ds = r.es = scratch;
    r.si = 0;
    r.di = 0x100;
    dos->drives().add_floppy(1, std::nullopt);
    cpu::regs out = call(r);
    EXPECT_EQ(out.al(), parse_plain);
    EXPECT_EQ(out.si, 11);
    char fcb[12];
    cpu::read_far(scratch, 0x100, fcb, sizeof fcb);
    EXPECT_EQ(fcb[0], 2);
    EXPECT_EQ(std::string(fcb + 1, 11), "FOO     TXT");
}

}  // namespace
