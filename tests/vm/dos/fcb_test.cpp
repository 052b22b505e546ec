// File control blocks: function 29h's name parse (drives, wildcards,
// separators, the keep bits, fields cut to 8.3, where the parse stops);
// the FCB file calls, by programs of the guest corpus that run the same on
// a folder floppy and on an image floppy, and over the file table.
#include "vm/dos/fcb.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/vm/dos/dos_fixture.h"
#include "vm/disk/image.h"
#include "vm/disk/make_image.h"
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

// An FCB call that fails answers FFh in AL, and leaves its cause for 59h.
TEST_F(FcbCallTest, AFailedFcbCallLeavesItsErrorFor59h) {
    current_hard_disk_c();
    struct Case {
        const char *what;
        uint8_t function;
        const char *name;   // the FCB's 11 bytes
        uint16_t error;
    } cases[] = {
        {"open of a file not there", 0x0F, "NONE    TXT", 2},
        {"close of an FCB never opened", 0x10, "NONE    TXT", 6},
        {"create of a name with a wildcard", 0x16, "NO?E    TXT", 3},
    };
    for (const Case &c : cases) {
        std::string fcb(37, '\0');
        std::copy_n(c.name, 11, fcb.begin() + 1);
        cpu::write_far(scratch, 0x100, fcb.data(), fcb.size());
        cpu::regs r{};
        r.set_ah(c.function);
        r.ds = scratch;
        r.dx = 0x100;
        EXPECT_EQ(call(r).al(), fcb_failed) << c.what;
        EXPECT_EQ(call(0x59).ax, c.error) << c.what;
    }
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
    std::vector<std::string> args = {};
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
    // A utility's way: the file its argument names, through the FCB at
    // PSP:5Ch, read into the DTA at PSP:80h (which the FCB's last bytes
    // reach); the last record partial, padded; then the end.
    {"FCBTYPE.COM", "o00 r00 FCB at 5Ch, DTA  r03 at 80h.......... r01", {"NOTE.TXT"}},
    {"FCBTYPE.COM", "oFF", {"NONE.TXT"}},
};

struct FcbGuest : ::testing::Test {
    systest::TempDir tmp;
    const fs::path folder = tmp.path() / "a";
    void SetUp() override {
        fs::create_directories(folder);
        for (const auto &e : fs::directory_iterator(GUEST_CORPUS_DIR))
            fs::copy_file(e.path(), folder / e.path().filename());
        dostest::write_host_file(folder / "NOTE.TXT", "FCB at 5Ch, DTA at 80h");
    }
    // The run's screen from `disk` in drive A: (a folder or an image).
    static std::string run(const fs::path &disk, const std::string &program, const std::vector<std::string> &args) {
        vm::Session s;
        s.add_floppy('A', disk);
        s.set_current_drive('A');
        auto r = s.run("A:\\" + program, args);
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
        std::string on_folder = run(folder, p.program, p.args), on_image = run(image, p.program, p.args);
        EXPECT_NE(on_folder.find(p.transcript), std::string::npos) << p.program << " on a folder:\n" << on_folder;
        EXPECT_EQ(on_folder, on_image) << p.program;
    }
}

// ---- the FCB calls over the file table ---------------------------------------------
//
// FcbFiles on a machine, its drives and a file table, with no DOS around
// them: A: a folder floppy, B: an image floppy with a volume label.

constexpr uint16_t psp_a = 0x2000, psp_b = 0x2100;
constexpr uint16_t seg_fcbs = 0x3000;   // FCBs at 0000h, 0100h ...; the DTA at 8000h
constexpr uint16_t off_dta = 0x8000;

struct FcbTable : ::testing::Test {
    systest::TempDir dir{"fcb_table"};
    vm::Machine m;
    Drives drives{m};
    FileTable files{m, drives};
    FcbFiles fcbs{m, drives, files};
    const cpu::far_ptr dta = cpu::make_far(seg_fcbs, off_dta);
    const FcbFiles::Caller prog_a{psp_a, dta}, prog_b{psp_b, dta};   // two programs with one DTA

    void SetUp() override {
        m.make_current();
        fs::create_directories(dir.path() / "a");
        drives.add_floppy(0, dir.path() / "a");
        fs::path image = dir.path() / "b.fdi";
        dostest::write_host_file(
            image, vm::disk::make_floppy(vm::disk::Container::fdi, vm::disk::floppy_2hd_1232k, "GAMEDISK"));
        drives.add_floppy(1, image);
        files.reset();
    }
    // An FCB at seg_fcbs:off: drive, the 11 bytes of name, the rest zero;
    // an extended one (attribute) puts its header before it.
    uint32_t fcb(uint16_t off, uint8_t drive, const std::string &name11, std::optional<uint8_t> attribute = {}) {
        uint32_t a = m.linear(seg_fcbs, off, 44);
        for (uint32_t i = 0; i < 44; ++i) m.write8(a + i, 0);
        if (attribute) {
            m.write8(a, 0xFF);
            m.write8(a + 6, *attribute);
            a += 7;
        }
        m.write8(a, drive);
        for (uint32_t i = 0; i < 11; ++i) m.write8(a + 1 + i, uint8_t(name11[i]));
        return a;
    }
    cpu::regs at(uint16_t off, uint16_t cx = 0) {
        cpu::regs r{};
        r.ds = seg_fcbs;
        r.dx = off;
        r.cx = cx;
        return r;
    }
    std::string dta_bytes(uint32_t from, uint32_t n) {
        std::string s(n, '\0');
        for (uint32_t i = 0; i < n; ++i) s[i] = char(m.read8(m.linear(seg_fcbs, off_dta) + from + i));
        return s;
    }
    uint32_t random_field(uint32_t fcb_at) { return m.read16(fcb_at + 0x21) | uint32_t(m.read16(fcb_at + 0x23)) << 16; }
};

TEST_F(FcbTable, AnExtendedSearchWithTheLabelBitFindsTheLabelOnly) {
    // A file the label search must not give.
    fcb(0, 2, "GAME    DAT");
    cpu::regs r = at(0);
    fcbs.create(r, prog_a);
    ASSERT_EQ(r.al(), fcb_done);
    fcbs.close(r, prog_a);
    ASSERT_EQ(drives[1].volume->make_directory(Parts{DosName{"SUB", "SUB"}}), 0);
    struct Case {
        const char *what;
        uint8_t drive;          // 1 A:, 2 B:
        const char *pattern;
        bool in_sub;            // B:'s current directory is \SUB
        uint8_t al;
    } cases[] = {
        {"the label of an image", 2, "???????????", false, fcb_done},
        {"a pattern of its name", 2, "GAME*      ", false, fcb_done},
        {"a pattern it does not match", 2, "DATA*      ", false, fcb_failed},
        {"whatever folder is current", 2, "???????????", true, fcb_done},
        {"a folder floppy has none", 1, "???????????", false, fcb_failed},
    };
    for (const Case &c : cases) {
        drives[1].cwd = c.in_sub ? std::vector<std::string>{"SUB"} : std::vector<std::string>{};
        drives[1].cwd_given = drives[1].cwd;
        fcb(0x100, c.drive, c.pattern, attr_volume);
        cpu::regs s = at(0x100);
        fcbs.find_first(s, prog_a);
        EXPECT_EQ(s.al(), c.al) << c.what;
        if (c.al != fcb_done) continue;
        EXPECT_EQ(dta_bytes(0, 1), "\xFF") << c.what;
        EXPECT_EQ(uint8_t(dta_bytes(6, 1)[0]), attr_volume) << c.what << ": the search's attribute";
        EXPECT_EQ(dta_bytes(8, 11), "GAMEDISK   ") << c.what;
        EXPECT_EQ(uint8_t(dta_bytes(8 + 11, 1)[0]), attr_volume) << c.what << ": the entry's";
        fcbs.find_next(s, prog_a);
        EXPECT_EQ(s.al(), fcb_failed) << c.what << ": the label once";
    }
}

// An FCB is open while the entry its bytes name holds its file: after a
// close, and once the entry holds another file, it is not.
TEST_F(FcbTable, AClosedFcbIsNotTakenForOpenWhenItsEntryHoldsAnotherFile) {
    uint32_t first = fcb(0, 1, "ONE     TXT");
    cpu::regs r = at(0);
    fcbs.create(r, prog_a);
    ASSERT_EQ(r.al(), fcb_done);
    uint8_t entry = m.read8(first + 0x18);
    fcbs.close(r, prog_a);
    EXPECT_EQ(r.al(), fcb_done);
    // Another FCB's file takes the entry.
    fcb(0x100, 1, "TWO     TXT");
    cpu::regs two = at(0x100);
    fcbs.create(two, prog_a);
    ASSERT_EQ(two.al(), fcb_done);
    EXPECT_EQ(m.read8(m.linear(seg_fcbs, 0x100) + 0x18), entry) << "the entry is used again";
    for (uint8_t *p = m.memory() + m.linear(seg_fcbs, off_dta), *e = p + 128; p < e; ++p) *p = 'x';
    cpu::regs write = at(0);
    fcbs.transfer(write, dta, FcbFiles::Records::sequential, true);
    EXPECT_EQ(write.al(), fcb_end_of_file) << "the closed FCB writes nothing";
    fcbs.close(r, prog_a);
    EXPECT_EQ(r.al(), fcb_failed) << "nor closes";
    EXPECT_EQ(files.entry(entry).size, 0u) << "the other file kept its own";
    fcbs.close(two, prog_a);
    EXPECT_EQ(two.al(), fcb_done);
}

// The files FCBs opened are closed at their program's end, with its
// handles; another program's stay open.
TEST_F(FcbTable, AProgramsEndClosesTheFilesOfItsFcbs) {
    fcb(0, 1, "MINE    TXT");
    fcb(0x100, 1, "THEIRS  TXT");
    cpu::regs mine = at(0), theirs = at(0x100);
    fcbs.create(mine, prog_a);
    fcbs.create(theirs, prog_b);
    ASSERT_EQ(mine.al(), fcb_done);
    ASSERT_EQ(theirs.al(), fcb_done);
    uint8_t mine_entry = m.read8(m.linear(seg_fcbs, 0) + 0x18);
    uint8_t theirs_entry = m.read8(m.linear(seg_fcbs, 0x100) + 0x18);
    files.give_standard_handles(psp_a);
    files.close_all(psp_a);
    EXPECT_EQ(files.entry(mine_entry).refs, 0);
    EXPECT_EQ(files.entry(theirs_entry).refs, 1);
    fcbs.close(mine, prog_a);
    EXPECT_EQ(mine.al(), fcb_failed);
    fcbs.close(theirs, prog_b);
    EXPECT_EQ(theirs.al(), fcb_done);
}

// The random record: 4 bytes for records under 64 bytes, 3 from 64 on
// (the fourth byte is neither read nor written); 24h makes it from the
// current block and record; 14h moves the current record into the next
// block after record 127.
TEST_F(FcbTable, TheRandomRecordHasThreeBytesForRecordsOf64OrMore) {
    struct Case {
        uint16_t record_size;
        uint8_t high;         // the fourth byte before 24h
        uint8_t high_after;
    } cases[] = {
        {63, 0xAA, 0x00},
        {64, 0xAA, 0xAA},
        {128, 0x55, 0x55},
    };
    for (const Case &c : cases) {
        uint32_t f = fcb(0, 1, "RANDOM  DAT");
        m.write16(f + 0x0E, c.record_size);
        m.write16(f + 0x0C, 2);       // block 2
        m.write8(f + 0x20, 5);        // record 5: 261
        m.write8(f + 0x24, c.high);
        cpu::regs r = at(0);
        fcbs.set_random_record(r, prog_a);
        EXPECT_EQ(random_field(f) & 0xFFFFFF, 261u) << c.record_size;
        EXPECT_EQ(m.read8(f + 0x24), c.high_after) << c.record_size;
    }
    // A file of 300 records of 64 bytes: record 299 is found through the
    // three bytes, whatever the fourth holds.
    uint32_t f = fcb(0, 1, "RANDOM  DAT");
    cpu::regs r = at(0);
    fcbs.create(r, prog_a);
    ASSERT_EQ(r.al(), fcb_done);
    m.write16(f + 0x0E, 64);
    for (uint32_t k = 0; k < 300; ++k) {
        for (uint32_t i = 0; i < 64; ++i) m.write8(m.linear(seg_fcbs, off_dta) + i, uint8_t(k));
        cpu::regs w = at(0);
        fcbs.transfer(w, dta, FcbFiles::Records::sequential, true);
        ASSERT_EQ(w.al(), fcb_done) << k;
    }
    EXPECT_EQ(m.read16(f + 0x0C), 2) << "300 records: block 2";
    EXPECT_EQ(m.read8(f + 0x20), 300 - 256) << "record 44 of it";
    m.write16(f + 0x21, 299);
    m.write16(f + 0x23, 0xEE00);   // a fourth byte of EEh, not part of the record
    cpu::regs rd = at(0);
    fcbs.transfer(rd, dta, FcbFiles::Records::random, false);
    EXPECT_EQ(rd.al(), fcb_done);
    EXPECT_EQ(uint8_t(dta_bytes(0, 1)[0]), uint8_t(299));
    fcbs.close(r, prog_a);
}

// What an FCB names that is not a plain file of the folder: a device, a
// drive that is not there, hidden files (an image keeps them), names with
// wildcards for the calls that take none.
TEST_F(FcbTable, OpensFindAFileOnlyWhereTheFcbNamesOne) {
    // A hidden file on the image, made through an extended FCB.
    fcb(0x200, 2, "SECRET  SYS", attr_hidden);
    cpu::regs make = at(0x200);
    fcbs.create(make, prog_a);
    ASSERT_EQ(make.al(), fcb_done);
    fcbs.close(make, prog_a);
    struct Case {
        const char *what;
        uint8_t drive;
        const char *name;
        std::optional<uint8_t> attribute;
        uint8_t al;
    } cases[] = {
        {"a device", 1, "NUL        ", {}, fcb_done},
        {"a drive that is not there", 9, "FILE    TXT", {}, fcb_failed},
        {"a hidden file, through a normal FCB", 2, "SECRET  SYS", {}, fcb_failed},
        {"a hidden file, through an extended FCB with the bit", 2, "SECRET  SYS", attr_hidden, fcb_done},
        {"a hidden file, through an extended FCB without it", 2, "SECRET  SYS", attr_system, fcb_failed},
        {"a wildcard", 2, "SECRET  SY?", attr_hidden, fcb_failed},
        {"a blank name", 2, "           ", {}, fcb_failed},
    };
    for (const Case &c : cases) {
        uint32_t f = fcb(0, c.drive, c.name, c.attribute);
        cpu::regs r = at(0);
        fcbs.open(r, prog_a);
        EXPECT_EQ(r.al(), c.al) << c.what;
        if (r.al() != fcb_done) continue;
        EXPECT_EQ(m.read16(f + 0x0E), fcb_default_record) << c.what;
        fcbs.close(r, prog_a);
        EXPECT_EQ(r.al(), fcb_done) << c.what;
    }
    // A normal search does not give the hidden file; an extended one asking for it does.
    fcb(0, 2, "????????SYS");
    cpu::regs s = at(0);
    fcbs.find_first(s, prog_a);
    EXPECT_EQ(s.al(), fcb_failed);
    fcb(0, 2, "????????SYS", attr_hidden);
    s = at(0);
    fcbs.find_first(s, prog_a);
    EXPECT_EQ(s.al(), fcb_done);
    EXPECT_EQ(dta_bytes(8, 11), "SECRET  SYS");
    EXPECT_EQ(uint8_t(dta_bytes(8 + 11, 1)[0]) & attr_hidden, attr_hidden);
    // Records through the extended FCB: its fields lie 7 bytes on.
    uint32_t f = fcb(0, 2, "SECRET  SYS", attr_hidden);
    cpu::regs r = at(0);
    fcbs.open(r, prog_a);
    ASSERT_EQ(r.al(), fcb_done);
    m.write16(f + 0x0E, 4);
    cpu::write_far(seg_fcbs, off_dta, "abcdwxyz", 8);
    m.write16(f + 0x21, 1);
    r = at(0, 2);
    fcbs.transfer(r, dta, FcbFiles::Records::block, true);
    EXPECT_EQ(r.al(), fcb_done);
    EXPECT_EQ(r.cx, 2);
    EXPECT_EQ(m.read16(f + 0x10), 12) << "two records after record 0";
    m.write16(f + 0x21, 2);
    r = at(0);
    fcbs.transfer(r, dta, FcbFiles::Records::random, false);
    EXPECT_EQ(r.al(), fcb_done);
    EXPECT_EQ(dta_bytes(0, 4), "wxyz");
    fcbs.close(r, prog_a);
    EXPECT_EQ(r.al(), fcb_done);
}

// Below the root a search asking for folders gives "." and ".." first, as
// folders; a search of plain files, and the root, give none.
TEST_F(FcbTable, ASearchForFoldersBelowTheRootGivesDotAndDotDotFirst) {
    for (int drive : {0, 1}) {
        ASSERT_EQ(drives[drive].volume->make_directory(Parts{DosName{"SUB", "SUB"}}), 0);
        drives[drive].cwd = drives[drive].cwd_given = {"SUB"};
        fcb(0, uint8_t(drive + 1), "F       TXT");
        cpu::regs r = at(0);
        fcbs.create(r, prog_a);
        ASSERT_EQ(r.al(), fcb_done);
        fcbs.close(r, prog_a);
    }
    struct Case {
        const char *what;
        bool in_sub;
        std::optional<uint8_t> attribute;
        const char *found;   // the names, one after another
    } cases[] = {
        {"folders asked for, below the root", true, attr_directory, ".          /..         /F       TXT/"},
        {"a normal FCB", true, {}, "F       TXT/"},
        {"an extended FCB not asking for folders", true, attr_hidden, "F       TXT/"},
        {"the root", false, attr_directory, "SUB        /"},
    };
    for (int drive : {0, 1}) {
        for (const Case &c : cases) {
            drives[drive].cwd = c.in_sub ? std::vector<std::string>{"SUB"} : std::vector<std::string>{};
            drives[drive].cwd_given = drives[drive].cwd;
            fcb(0, uint8_t(drive + 1), "???????????", c.attribute);
            cpu::regs r = at(0);
            std::string found;
            for (fcbs.find_first(r, prog_a); r.al() == fcb_done; fcbs.find_next(r, prog_a))
                found += dta_bytes(c.attribute ? 8 : 1, 11) + "/";
            EXPECT_EQ(found, c.found) << c.what << " on drive " << drive;
        }
    }
}

}  // namespace
