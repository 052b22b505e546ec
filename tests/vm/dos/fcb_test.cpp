// File control blocks: function 29h's name parse (drives, wildcards,
// separators, the keep bits, fields cut to 8.3, where the parse stops);
// the FCB file calls, by programs of the guest corpus that run the same on
// a folder floppy and on an image floppy, and over the file table.
#include "vm/dos/fcb.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/vm/dos/dos_fixture.h"
#include "vm/disk/image.h"
#include "vm/dos/image_drives.h"
#include "vm/frontend/session.h"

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

// ---- the FCB file calls, by guest programs -------------------------------------
//
// Each program shows every call's AL and what it set (tests/vm/guest/
// fcbshow.inc); it runs from drive A:, once a folder holding the corpus and
// once a floppy image made from that folder, and both give its transcript.

namespace fs = std::filesystem;

struct FcbProgram {
    const char *program;
    const char *transcript;   // the screen's lines that the run shows
};

const FcbProgram fcb_programs[] = {
    {"FCBIO.COM",
     // create, three records written one after another (the current record
     // moves on to 3), record 5 at random (the current record follows it,
     // the size is 60), close
     "c00 w00 w00 w00 03 W00 05 003C x00\n"
     // open (records of 128, the size), a read with record size 0: 60 bytes
     // padded with zeros (03), records of 128 kept in the FCB
     "o00 0080 003C r03 0080\n"
     "AAAAAAAAAABBBBBBBBBBCCCCCCCCCC....................EEEEEEEEEE....\n"
     // the end (01, the record stays), record 1 at random (it stays in the
     // random record, the current record follows), block 1 record 2 is
     // record 130; ten records from record 2: four there, the random
     // record after them
     "r01 01 R00 BBBBBBBBBB 01 0001 0000 0082 b01 0004 0006\n"
     "CCCCCCCCCC....................EEEEEEEEEE\n"
     // 60 bytes are 9 records of 7; no records at record 3 cut the file to
     // 30; 128 bytes from FFF0h would wrap; close
     "z00 0009 t00 001E R02 x00\n"
     // a closed FCB, a file not there, a wildcard in a create
     "xFF r01 oFF zFF cFF"},
    {"FCBNAMES.COM",
     // three files made; all of them found, then those of A?.TXT
     "c00 x00 c00 x00 c00 x00\n"
     "f00 A1      TXT n00 A2      TXT n00 B1      DAT nFF\n"
     "f00 A1      TXT n00 A2      TXT nFF\n"
     // A?.TXT renamed to C?.DOC (both), found so; a rename onto C1.DOC, and
     // of nothing, fail; C?.DOC deleted (both), then nothing to delete or find
     "m00 f00 C1      DOC n00 C2      DOC nFF mFF mFF d00 dFF fFF\n"
     // an extended create of a read-only file; a normal FCB neither deletes
     // nor empties it, and opens it for reading: a write fails (01); an
     // extended FCB with the read-only bit deletes it
     "c00 x00 dFF cFF o00 w01 x00 d00 fFF\n"
     // a folder is not found by a normal FCB, by an extended FCB asking for
     // folders it is (the DTA an extended FCB: FFh, the search's attribute,
     // the entry's); no volume label
     "fFF f00 SUB         FF1010 nFF fFF"},
};

struct FcbGuest : ::testing::Test {
    systest::TempDir tmp;
    const fs::path folder = tmp.path() / "a";
    void SetUp() override {
        fs::create_directories(folder);
        for (const auto &e : fs::directory_iterator(GUEST_CORPUS_DIR)) fs::copy_file(e.path(), folder / e.path().filename());
    }
    // The run's screen from `disk` in drive A: (a folder or an image).
    static std::string run(const fs::path &disk, const std::string &program) {
        vm::Session s;
        s.add_floppy('A', disk);
        s.set_current_drive('A');
        auto r = s.run("A:\\" + program, {});
        EXPECT_EQ(r.end, vm::RunEnd::exited) << program << ": " << r.reason;
        return r.screen;
    }
    fs::path image_of_folder() {
        std::string error;
        auto bytes = vm::dosvm::floppy_image_of(folder, vm::disk::Container::fdi, error);
        EXPECT_TRUE(bytes) << error;
        fs::path image = tmp.path() / "a.fdi";
        dostest::write_host_file(image, bytes.value_or(""));
        return image;
    }
};

TEST_F(FcbGuest, EachProgramShowsTheSameOnAFolderAndOnAnImage) {
    fs::path image = image_of_folder();
    for (const FcbProgram &p : fcb_programs) {
        std::string on_folder = run(folder, p.program), on_image = run(image, p.program);
        EXPECT_NE(on_folder.find(p.transcript), std::string::npos) << p.program << " on a folder:\n" << on_folder;
        EXPECT_EQ(on_folder, on_image) << p.program;
    }
}

}  // namespace
