// Image drives against host-folder drives: the same INT 21h calls on a
// folder floppy (A:) and on a FAT floppy image (B:) give the same results,
// call by call; and what only an image has (its FAT, its damage).
#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>

#include "tests/vm/dos/dos_fixture.h"
#include "vm/disk/bytes.h"
#include "vm/disk/make_image.h"
#include "vm/dos/fat_volume.h"
#include "vm/dos/image_drives.h"
#include "vm/frontend/session.h"

namespace {

using dostest::DosTest;
namespace disk = vm::disk;
namespace fs = std::filesystem;

// The fixture puts both kinds of drive under one DOS, so a script written against a drive letter
// can run on either. The helpers turn the outcome of a call into text, which lets whole
// transcripts be compared step by step and printed when they differ.
struct ImageDos : DosTest {
    fs::path image;
    void SetUp() override {
        DosTest::SetUp();
        dos->drives().add_floppy(0, folder("a"));
        image = root / "b.fdi";
        // The image file has to exist before its path is handed to the drive two lines down.
        write_file(image, disk::make_floppy(disk::Container::fdi));
        dos->drives().add_floppy(1, image);
    }

    // What a call gave: the carry and AX, or the bytes it read.
    static std::string said(const cpu::regs &r) {
        // AX is part of the text on success too. For an open or a create it is the handle number,
        // so a script that left a handle open on A: would shift the numbers it gets on B: and the
        // two transcripts would differ.
        return r.carry() ? "error " + std::to_string(r.ax) : "ok " + std::to_string(r.ax);
    }
    std::string open(const std::string &path, uint8_t mode, uint16_t &h) {
        auto r = path_call(0x3D, path, mode);
        // A failed call leaves 0xFFFF in h, so a later close or read with it cannot hit a handle
        // that some other step still has open.
        h = r.carry() ? 0xFFFF : r.ax;
        return said(r);
    }
    // With the default 3Ch an existing file is emptied and opened. Passing 5Bh instead makes the
    // call refuse a name that already exists.
    std::string create(const std::string &path, uint16_t &h, uint8_t ah = 0x3C) {
        auto r = path_call(ah, path, 0, 0);
        h = r.carry() ? 0xFFFF : r.ax;
        return said(r);
    }
    std::string seek(uint16_t h, uint8_t how, int32_t to) {
        cpu::regs r{};
        // AL selects the origin: 0 counts from the start of the file and 2 from its end. The
        // signed offset goes through uint32_t, so a negative distance keeps its two's complement
        // bits when it is split over CX:DX.
        r.ax = uint16_t(0x4200 | how);
        r.bx = h;
        r.cx = uint16_t(uint32_t(to) >> 16);
        r.dx = uint16_t(to);
        r = call(r);
        // The new position comes back in DX:AX, and the text shows the low word first: a seek to
        // 2000 reads "ok 2000:0".
        return said(r) + ":" + std::to_string(r.dx);
    }
    std::string rename(const std::string &from, const std::string &to) {
        cpu::regs r{};
        r.set_ah(0x56);
        r.ds = scratch;
        // Function 56h takes the old name in DS:DX and the new one in ES:DI. Both strings share
        // the scratch segment, so the first must end before offset 0x200 or the second would
        // overwrite its tail.
        r.dx = put(from, 0);
        r.es = scratch;
        r.di = put(to, 0x200);
        return said(call(r));
    }
    // The names a search finds, sorted (the folder gives name order, the
    // image directory order), each with its attributes and size.
    std::string search(const std::string &pattern, uint16_t attributes) {
        // Function 1Ah moves the disk transfer area to offset 0x4000 of the scratch segment, clear
        // of the path text. The search writes its result there, and 4Fh goes on from the state 4Eh
        // left in it, so nothing else may write to that area until the loop ends.
        cpu::regs r{};
        r.set_ah(0x1A);
        r.ds = scratch;
        r.dx = 0x4000;
        call(r);
        std::vector<std::string> found;
        auto res = path_call(0x4E, pattern, 0, attributes);
        while (!res.carry()) {
            // A found name has at most 8 + 1 + 3 = 12 characters. The thirteenth byte is not read
            // into and stays zero, which ends the string even for the longest name.
            char name[13] = {};
            cpu::read_far(scratch, 0x4000 + 0x1E, name, 12);
            uint8_t attr = cpu::peekb(scratch, 0x4000 + 0x15);
            uint32_t size = cpu::peekw(scratch, 0x4000 + 0x1A) | (uint32_t(cpu::peekw(scratch, 0x4000 + 0x1C)) << 16);
            // Only the directory bit (10h) of the attributes goes into the text, so a difference
            // in the other bits does not show here. An empty plain file reads "PLAIN.TXT/0/0".
            found.push_back(std::string(name) + "/" + std::to_string(attr & 0x10) + "/" + std::to_string(size));
            res = call(0x4F);
        }
        std::sort(found.begin(), found.end());
        std::string s;
        for (auto &f : found) s += f + " ";
        // The error that ended the search is kept as well. 18 means no more files, so a search
        // that stopped for another reason, such as a missing path, gives a different text even
        // when both found nothing.
        return s + "end " + std::to_string(res.ax);
    }
};

// A script of calls on one drive ("X:" is put before each path); it
// returns what each call gave.
struct Script {
    const char *name;
    // A script should prefix its paths with the drive it is given and close what it opens, because
    // the same function runs on A: and then on B: in one DOS session.
    std::function<std::vector<std::string>(ImageDos &, const std::string &)> run;
};

// The order matters in two ways. TheScriptsDoTheirWork picks the first two scripts by index, and
// the comparison test runs them one after another on the same drives, so a later root listing also
// contains what earlier scripts left behind.
const Script scripts[] = {
    {"files: create, write, read back, seek, append, truncate",
     [](ImageDos &t, const std::string &d) {
         // TheScriptsDoTheirWork reads steps 3 and 12 of this transcript by index, so a step
         // inserted before them moves what it checks.
         std::vector<std::string> out;
         uint16_t h;
         out.push_back(t.create(d + "\\DATA.BIN", h));
         // The size works out to 5000 bytes, which takes five of the image's 1024-byte clusters,
         // so the write has to follow a chain. The letters repeat every 26 bytes, so the text read
         // at an offset tells whether the offset was right: from 3 it starts with "d".
         std::string big(70000 % 65000, 'x');
         for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
         out.push_back(t.said(t.write_handle(h, big)));
         out.push_back(t.seek(h, 0, 3));
         out.push_back(t.read_handle(h, 10));
         out.push_back(t.seek(h, 2, 0));
         out.push_back(t.said(t.write_handle(h, "tail")));
         out.push_back(t.seek(h, 0, 100));
         out.push_back(t.said(t.write_handle(h, "")));   // the size becomes 100
         // This seek to the end exposes the size after the cut, so a zero-length write that did
         // nothing would show up as a larger position.
         out.push_back(t.seek(h, 2, 0));
         // Seeking past the end does not change the size by itself. The 12-byte write that follows
         // does, making it 2000 + 12 = 2012.
         out.push_back(t.seek(h, 0, 2000));
         out.push_back(t.said(t.write_handle(h, "past the end")));   // a gap of zeros before it
         t.close(h);
         out.push_back(t.open(d + "\\DATA.BIN", 0, h));
         // More is asked for than the file holds, so this is a short read of 2012 bytes, and the
         // next one starts at the end of the file and has nothing left to return.
         out.push_back(t.read_handle(h, 4000));
         out.push_back(t.read_handle(h, 10));
         t.close(h);
         return out;
     }},
    {"names: errors of lookups, creates and opens",
     [](ImageDos &t, const std::string &d) {
         std::vector<std::string> out;
         uint16_t h;
         // Step 0 and step 4 of this transcript are checked against fixed error codes in
         // TheScriptsDoTheirWork: 2 for this missing file and 80 for the second exclusive create
         // of ONCE.TXT.
         out.push_back(t.open(d + "\\NONE.TXT", 0, h));
         out.push_back(t.open(d + "\\NODIR\\NONE.TXT", 0, h));
         out.push_back(t.create(d + "\\NODIR\\NEW.TXT", h));
         out.push_back(t.create(d + "\\ONCE.TXT", h, 0x5B));
         t.close(h);
         out.push_back(t.create(d + "\\ONCE.TXT", h, 0x5B));
         out.push_back(t.said(t.path_call(0x39, d + "\\SUB")));
         out.push_back(t.said(t.path_call(0x39, d + "\\SUB")));
         // From here the calls do not fit the entry they name: a folder is opened, created over
         // and deleted as a file, and a file is removed as a folder. Both kinds of drive have to
         // answer with the same code.
         out.push_back(t.open(d + "\\SUB", 0, h));
         out.push_back(t.create(d + "\\SUB", h));
         out.push_back(t.said(t.path_call(0x41, d + "\\SUB")));
         out.push_back(t.said(t.path_call(0x3A, d + "\\ONCE.TXT")));
         out.push_back(t.said(t.path_call(0x3A, d + "\\NONE")));
         out.push_back(t.said(t.path_call(0x41, d + "\\NONE.TXT")));
         out.push_back(t.create(d + "\\LONGFILENAME.TEXT", h));   // cut to LONGFILE.TEX
         t.close(h);
         // This gives a handle only if the long name was cut to 8.3 when it was created and the
         // lookup ignores case.
         out.push_back(t.open(d + "\\longfile.tex", 0, h));
         t.close(h);
         return out;
     }},
    {"folders: mkdir, nested files, rmdir of a full and an empty folder, the current one",
     [](ImageDos &t, const std::string &d) {
         std::vector<std::string> out;
         uint16_t h;
         out.push_back(t.said(t.path_call(0x39, d + "\\GAME")));
         out.push_back(t.said(t.path_call(0x39, d + "\\GAME\\DATA")));
         for (int i = 0; i < 40; ++i) {   // more entries than one cluster holds
             // With "." and ".." the folder holds 42 entries of 32 bytes, or 1344 bytes, so on the
             // image it needs a second 1024-byte cluster.
             out.push_back(t.create(d + "\\GAME\\DATA\\F" + std::to_string(i) + ".DAT", h));
             // The sizes run from 0 to 1443 bytes. F0 is left empty, F27 with 999 bytes still fits
             // one cluster, and F28 with 1036 is the first to need two.
             t.write_handle(h, std::string(std::size_t(i * 37), char('0' + i % 10)));
             t.close(h);
         }
         // The folder still has its files, so the removal has to be refused. The searches below
         // would find nothing if it went through.
         out.push_back(t.said(t.path_call(0x3A, d + "\\GAME\\DATA")));
         out.push_back(t.search(d + "\\GAME\\DATA\\*.*", 0x10));
         // In DOS matching a question mark also fits the blank padding of a short name, so F1.DAT
         // belongs to the result along with F10 to F19.
         out.push_back(t.search(d + "\\GAME\\DATA\\F1?.DAT", 0));
         out.push_back(t.search(d + "\\GAME\\*.*", 0x10));
         // The same pattern without the directory attribute must leave DATA out, which the search
         // just before includes.
         out.push_back(t.search(d + "\\GAME\\*.*", 0));
         out.push_back(t.open(d + "\\GAME\\DATA\\F39.DAT", 0, h));
         out.push_back(t.read_handle(h, 2000));
         t.close(h);
         for (int i = 0; i < 40; ++i) out.push_back(t.said(t.path_call(0x41, d + "\\GAME\\DATA\\F" + std::to_string(i) + ".DAT")));
         // DATA is empty by now, so being the current folder is the only thing left that can stop
         // its removal. The change back to the root has to come before the second attempt for that
         // one to succeed.
         out.push_back(std::to_string(t.dos->change_directory(d + "\\GAME\\DATA")));
         out.push_back(t.said(t.path_call(0x3A, d + "\\GAME\\DATA")));
         out.push_back(std::to_string(t.dos->change_directory(d + "\\")));
         out.push_back(t.said(t.path_call(0x3A, d + "\\GAME\\DATA")));
         out.push_back(t.search(d + "\\GAME\\*.*", 0x10));
         return out;
     }},
    {"rename: within a folder, into another, over an existing name, a folder",
     [](ImageDos &t, const std::string &d) {
         std::vector<std::string> out;
         uint16_t h;
         t.create(d + "\\ONE.TXT", h);
         t.write_handle(h, "one");
         t.close(h);
         t.create(d + "\\TWO.TXT", h);
         t.close(h);
         t.path_call(0x39, d + "\\DIR");
         t.path_call(0x39, d + "\\DIR2");
         out.push_back(t.rename(d + "\\ONE.TXT", d + "\\TWO.TXT"));
         out.push_back(t.rename(d + "\\ONE.TXT", d + "\\UNO.TXT"));
         // The names differ only in case, so source and target are the same entry. The two kinds
         // of drive must agree on whether that counts as an existing name.
         out.push_back(t.rename(d + "\\UNO.TXT", d + "\\uno.txt"));
         out.push_back(t.rename(d + "\\UNO.TXT", d + "\\DIR\\UNO.TXT"));
         out.push_back(t.rename(d + "\\NONE.TXT", d + "\\X.TXT"));
         // The later steps depend on this one. If DIR moved into DIR2, the rename to FOLDER would
         // find no DIR and the open of FOLDER\UNO.TXT would fail, so that open also tells whether
         // the folder stayed in place.
         out.push_back(t.rename(d + "\\DIR", d + "\\DIR2\\DIR"));
         out.push_back(t.rename(d + "\\DIR", d + "\\FOLDER"));
         out.push_back(t.open(d + "\\FOLDER\\UNO.TXT", 0, h));
         out.push_back(t.read_handle(h, 10));
         t.close(h);
         out.push_back(t.search(d + "\\*.*", 0x10));
         return out;
     }},
    {"attributes: read-only refuses writes and deletes until cleared",
     [](ImageDos &t, const std::string &d) {
         std::vector<std::string> out;
         uint16_t h;
         t.create(d + "\\RO.TXT", h);
         t.write_handle(h, "keep");
         t.close(h);
         out.push_back(t.said(t.path_call(0x43, d + "\\RO.TXT", 1, 0x01)));
         auto get = t.path_call(0x43, d + "\\RO.TXT", 0);
         // Only the read-only bit of CX enters the transcript; the other attribute bits take no
         // part in the comparison.
         out.push_back(std::string(get.carry() ? "error" : "ok") + " read-only " + std::to_string(get.cx & 0x01));
         out.push_back(t.open(d + "\\RO.TXT", 2, h));
         out.push_back(t.create(d + "\\RO.TXT", h));
         out.push_back(t.said(t.path_call(0x41, d + "\\RO.TXT")));
         // 10h is the directory bit, which a file cannot be given through this call. The plain 00h
         // after it clears read-only, so the last delete can go through.
         out.push_back(t.said(t.path_call(0x43, d + "\\RO.TXT", 1, 0x10)));
         out.push_back(t.said(t.path_call(0x43, d + "\\RO.TXT", 1, 0x00)));
         out.push_back(t.said(t.path_call(0x41, d + "\\RO.TXT")));
         return out;
     }},
    {"handles: two open on one file see each other's writes",
     [](ImageDos &t, const std::string &d) {
         std::vector<std::string> out;
         uint16_t a, b;
         t.create(d + "\\SHARED.TXT", a);
         out.push_back(t.open(d + "\\SHARED.TXT", 0, b));
         t.write_handle(a, std::string(3000, 's'));
         // The second handle reads before the first is closed, so the new size has to be visible
         // at once and not only after a close. 5000 bytes are asked for and 3000 are there.
         out.push_back(t.read_handle(b, 5000));
         out.push_back(t.seek(b, 2, 0));
         t.close(a);
         t.close(b);
         return out;
     }},
};

TEST_F(ImageDos, EveryScriptGivesTheSameOnAFolderAndOnAnImage) {
    for (const Script &s : scripts) {
        auto on_folder = s.run(*this, "A:");
        auto on_image = s.run(*this, "B:");
        // The lengths must match before the loop, since it indexes both transcripts with the size
        // of the first.
        ASSERT_EQ(on_folder.size(), on_image.size()) << s.name;
        for (std::size_t i = 0; i < on_folder.size(); ++i)
            EXPECT_EQ(on_folder[i], on_image[i]) << s.name << ", step " << i;
    }
}

// The transcripts are not empty agreement: the calls did what they say.
TEST_F(ImageDos, TheScriptsDoTheirWork) {
    auto out = scripts[0].run(*this, "B:");
    EXPECT_EQ(out[3], "defghijklm");
    // The 2012 bytes are the 100 letters left by the cut, 1900 zeros of the gap and the 12 of the
    // last write. The gap has to read as zeros even though those clusters may have held letters
    // before the cut.
    std::string back = out[12];
    ASSERT_EQ(back.size(), 2012u);
    EXPECT_EQ(back.substr(100, 10), std::string(10, '\0'));
    EXPECT_EQ(back.substr(2000), "past the end");
    auto names = scripts[1].run(*this, "B:");
    EXPECT_EQ(names[0], "error 2");
    EXPECT_EQ(names[4], "error 80");
}

TEST_F(ImageDos, HiddenAndSystemFilesAreFoundOnlyWhenAskedFor) {
    uint16_t h;
    for (const char *name : {"B:\\PLAIN.TXT", "B:\\HIDDEN.TXT", "B:\\SYSTEM.TXT"}) {
        create(name, h);
        close(h);
    }
    ASSERT_FALSE(path_call(0x43, "B:\\HIDDEN.TXT", 1, 0x02).carry());
    path_call(0x43, "B:\\SYSTEM.TXT", 1, 0x04);
    // Plain files are found whatever the mask is. A hidden or system file needs its own bit, so
    // 02h adds HIDDEN.TXT but not SYSTEM.TXT, and 06h brings in both.
    EXPECT_EQ(search("B:\\*.*", 0), "PLAIN.TXT/0/0 end 18");
    EXPECT_EQ(search("B:\\*.*", 0x02), "HIDDEN.TXT/0/0 PLAIN.TXT/0/0 end 18");
    EXPECT_EQ(search("B:\\*.*", 0x06), "HIDDEN.TXT/0/0 PLAIN.TXT/0/0 SYSTEM.TXT/0/0 end 18");
    auto get = path_call(0x43, "B:\\SYSTEM.TXT", 0);
    EXPECT_EQ(get.cx, 0x04);   // as set: an image keeps every attribute
}

TEST_F(ImageDos, FreeSpaceComesFromTheFat) {
    auto r = call(0x36, 0);
    (void)r;
    cpu::regs in{};
    in.set_ah(0x36);
    in.set_dl(2);   // B:
    auto before = call(in);
    EXPECT_EQ(before.ax, 1);      // sectors a cluster
    EXPECT_EQ(before.cx, 1024);   // bytes a sector
    // The disk has 1232 sectors of 1024 bytes, and the boot sector, the two FATs and the root
    // directory take the first 11, since data begins at 2C00h. 1232 - 11 = 1221, with one sector
    // to a cluster.
    EXPECT_EQ(before.dx, 1221);   // clusters of a 1.25 MB disk
    EXPECT_EQ(before.bx, 1221);
    uint16_t h;
    create("B:\\F.BIN", h);
    write_handle(h, std::string(3000, 'f'));
    close(h);
    // 3000 bytes round up to three clusters of 1024. The delete after it must return the same
    // three to the FAT.
    EXPECT_EQ(call(in).bx, 1221 - 3);
    path_call(0x41, "B:\\F.BIN");
    EXPECT_EQ(call(in).bx, 1221);
}

TEST_F(ImageDos, DiskFullWritesWhatFits) {
    uint16_t h;
    create("B:\\FULL.BIN", h);
    std::string chunk(60000, 'z');
    uint32_t total = 0;
    for (;;) {
        // Running out of space is not an error to DOS: the carry stays clear and AX tells how much
        // fitted. With 1250304 bytes free, 20 chunks go in whole and the 21st is cut to 50304,
        // which ends the loop.
        auto r = write_handle(h, chunk);
        ASSERT_FALSE(r.carry());
        total += r.ax;
        if (r.ax < chunk.size()) break;
    }
    close(h);
    EXPECT_EQ(total, 1221u * 1024);
    cpu::regs in{};
    in.set_ah(0x36);
    in.set_dl(2);
    EXPECT_EQ(call(in).bx, 0);
    // The 5 is a handle: it is the first one after the five standard handles, free again because
    // FULL.BIN was closed.
    EXPECT_EQ(create("B:\\MORE.TXT", h), "ok 5");   // an entry needs no cluster
    close(h);
    // A folder, unlike an empty file, needs a cluster straight away for its "." and ".." entries,
    // so it fails on the full disk.
    EXPECT_EQ(said(path_call(0x39, "B:\\NOROOM")), "error 5");
}

TEST_F(ImageDos, ARootDirectoryHasRoomForItsEntriesOnly) {
    uint16_t h;
    // The root directory lies between 1400h and 2C00h, which is 6144 bytes or 192 entries of 32.
    // It cannot grow as a subfolder does, so the next create fails although the data area is still
    // empty. Closing inside the loop keeps the handle table from running out first.
    for (int i = 0; i < 192; ++i) {
        ASSERT_EQ(create("B:\\R" + std::to_string(i), h).substr(0, 2), "ok") << i;
        close(h);
    }
    EXPECT_EQ(create("B:\\ONEMORE", h), "error 5");
}

TEST_F(ImageDos, AnImageChangesOnlyThroughWrites) {
    std::string before = read_file(image);
    uint16_t h;
    create("A:\\X.TXT", h);
    close(h);
    search("B:\\*.*", 0x16);
    open("B:\\NONE", 0, h);
    call(0x36, 2);
    dos->change_directory("B:\\");
    EXPECT_EQ(read_file(image), before);
    // The counterpart to the calls above: one create has to reach the host file while the disk is
    // still in the drive. It also shows that the comparison before it is able to fail.
    create("B:\\X.TXT", h);
    close(h);
    EXPECT_NE(read_file(image), before);
}

TEST_F(ImageDos, OneImageFileIsTheDiskOfOneDriveAtATime) {
    // B: has b.fdi. Two drives on one file would each keep its FAT and
    // folders, and the second drive's writes would undo the first's.
    fs::path link = root / "same.fdi";   // the same file under another name
    // A hard link gives the file a second path with no sign of the first, so comparing path text
    // is not enough to recognise it as the same disk.
    fs::create_hard_link(image, link);
    fs::path hdi = root / "c.hdi";
    std::string error;
    auto plan = disk::plan_hard_disk(4u << 20, error);
    ASSERT_TRUE(plan) << error;
    write_file(hdi, disk::hard_disk_file(disk::Container::hdi, plan->geometry, disk::hard_disk_sectors(*plan)));
    ASSERT_EQ(dos->drives().add_hard_disk(2, hdi, std::nullopt, std::nullopt), 1);
    struct Use {
        const char *name;
        std::function<void(vm::dosvm::Drives &)> use;
        const char *says;   // nullptr: taken
    };
    // The uses run in turn on one set of drives. A refused one must leave B: and C: as they were,
    // because the entries after it still expect the same disks there.
    const Use uses[] = {
        {"a second floppy drive", [&](auto &d) { d.add_floppy(3, image); }, "already the disk in drive B:"},
        {"a second name of it", [&](auto &d) { d.add_floppy(3, link); }, "already the disk in drive B:"},
        {"inserted into A:", [&](auto &d) { d.insert(0, link); }, "already the disk in drive B:"},
        {"the hard disk again", [&](auto &d) { d.add_hard_disk(4, hdi, std::nullopt, std::nullopt); },
         "already the disk in drive C:"},
        {"inserted again into its own drive", [&](auto &d) { d.insert(1, image); }, nullptr},
        {"the hard disk again in its own drive", [&](auto &d) { d.add_hard_disk(2, hdi, std::nullopt, std::nullopt); },
         nullptr},
    };
    for (const Use &u : uses) {
        try {
            u.use(dos->drives());
            // This line is reached only when the use did not throw, so it fails for a use that
            // should have been refused. In the handler the ASSERT stops the test before a null
            // text is passed to find.
            EXPECT_EQ(u.says, nullptr) << u.name << " was taken";
        } catch (const std::invalid_argument &e) {
            ASSERT_NE(u.says, nullptr) << u.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(u.says), std::string::npos) << u.name << ": " << e.what();
        }
    }
    // Once B: gives the disk back, another drive takes it.
    dos->drives().eject(1);
    EXPECT_NO_THROW(dos->drives().insert(0, link));
}

TEST_F(ImageDos, AnImageFileRemovedOrCutShortUnderTheRunFailsItsWrites) {
    struct Loss {
        const char *name;
        std::function<void(const fs::path &)> lose;
    };
    const Loss losses[] = {
        {"removed", [](const fs::path &p) { fs::remove(p); }},
        {"cut short", [](const fs::path &p) { fs::resize_file(p, 100000); }},
    };
    for (const Loss &l : losses) {
        // The first letter of the name keeps the files apart, giving lost_r.fdi and lost_c.fdi. A
        // new loss needs a different initial or it would reuse a file that is still in the drive.
        fs::path p = root / (std::string("lost_") + l.name[0] + ".fdi");
        write_file(p, disk::make_floppy(disk::Container::fdi));
        dos->drives().insert(1, p);
        uint16_t h;
        // A create that works first shows that the drive and the image were good, so the errors
        // below come from the loss.
        ASSERT_EQ(create("B:\\BEFORE.TXT", h).substr(0, 2), "ok") << l.name;
        l.lose(p);
        // The key has to be waiting before the call, since the critical error prompt is answered
        // inside it. Fail then turns into error 83 for the program.
        type("F");   // DOS's own handler: Fail
        EXPECT_EQ(said(write_handle(h, std::string(3000, 'w'))), "error 83") << l.name;
        EXPECT_NE(con.find("writing drive B"), std::string::npos) << l.name << ": " << con;
        close(h);
        type("F");
        EXPECT_EQ(create("B:\\AFTER.TXT", h).substr(0, 5), "error") << l.name;
        if (fs::exists(p)) {
            // For the shortened file this shows that no write landed past its new end. If the
            // removed file had been made again, the size would give that away too.
            EXPECT_EQ(fs::file_size(p), 100000u) << l.name << ": extended by a write";
        }
        // The screen text is cleared so that the message of this round cannot satisfy the search
        // in the next one.
        con.clear();
    }
}

TEST_F(ImageDos, AProtectedImageRaisesWriteProtect) {
    fs::permissions(image, fs::perms::owner_write, fs::perm_options::remove);
    // The image is put in again after its permission changed, so that the drive takes the file as
    // it now stands.
    dos->drives().insert(1, image);
    EXPECT_TRUE(dos->drives()[1].write_protected);
    uint16_t h;
    type("F");   // DOS's own handler: Fail
    EXPECT_EQ(create("B:\\X.TXT", h), "error 83");
}

}  // namespace

namespace {

// A 1.25 MB raw floppy built byte by byte: FAT at 400h (two copies of 2
// sectors), root directory at 1400h, cluster n at 2C00h + (n - 2) x 400h.
struct Floppy {
    std::string bytes = disk::make_floppy(disk::Container::raw);
    void fat(uint32_t n, uint16_t v) {
        for (std::size_t copy : {0x400u, 0xC00u}) {
            // Entries are 12 bits wide, so entry n starts at byte n * 3 / 2. Entry 2 starts at
            // byte 3 and entry 3 at byte 4, and they share byte 4.
            std::size_t at = copy + n * 3 / 2;
            uint16_t w = disk::le16(bytes, at);
            // An odd entry is the upper 12 bits of the word and an even one the lower 12; the
            // remaining four bits belong to a neighbour and are kept. Both FAT copies get the same
            // value, so they do not disagree by accident.
            w = n & 1 ? uint16_t((w & 0x000F) | (v << 4)) : uint16_t((w & 0xF000) | (v & 0x0FFF));
            disk::put16(bytes, at, w);
        }
    }
    void entry(std::size_t dir_at, int i, const char *name11, uint8_t attr, uint16_t cluster, uint32_t size) {
        std::size_t at = dir_at + std::size_t(i) * 32;
        // The name must be exactly 11 characters, padded with blanks and without a dot. A shorter
        // string would shrink the image here and shift everything behind it.
        bytes.replace(at, 11, name11);
        bytes[at + 11] = char(attr);
        disk::put16(bytes, at + 0x1A, cluster);
        disk::put32(bytes, at + 0x1C, size);
    }
    void root(int i, const char *name11, uint8_t attr, uint16_t cluster, uint32_t size) {
        entry(0x1400, i, name11, attr, cluster, size);
    }
    // Cluster numbers start at 2, so cluster 2 is at 2C00h and cluster 3 at 3000h; a smaller
    // number gives no valid place.
    static std::size_t cluster_at(uint32_t c) { return 0x2C00 + (c - 2) * 0x400; }
};

// The result is turned round: nullopt means the image mounted, and a text is the reason it was
// refused.
std::optional<std::string> mount_error(const std::string &bytes) {
    std::string error;
    auto m = vm::dosvm::mount_image_bytes(bytes, nullptr, error);
    if (m) return std::nullopt;
    return error;
}

TEST(DamagedImages, AreRefusedSayingWhatIsWrong) {
    struct Damage {
        const char *name;
        std::function<void(Floppy &)> make;
        const char *says;
    };
    const Damage damages[] = {
        {"a chain that loops",
         [](Floppy &f) {
             // The chain goes 2, 3, 4 and back to 2. 3000 bytes need exactly these three clusters,
             // so the size is consistent and the loop is the only fault.
             f.root(0, "LOOP    TXT", 0x20, 2, 3000);
             f.fat(2, 3);
             f.fat(3, 4);
             f.fat(4, 2);
         },
         "loops"},
        {"two files sharing a cluster",
         [](Floppy &f) {
             // ONE takes clusters 2 and 3 for its 2000 bytes, and TWO starts in 3. Each chain is
             // sound on its own; only looking at both shows the clash.
             f.root(0, "ONE     TXT", 0x20, 2, 2000);
             f.root(1, "TWO     TXT", 0x20, 3, 1000);
             f.fat(2, 3);
             f.fat(3, 0xFFF);
         },
         "cross-linked"},
        {"a file and a folder sharing a cluster",
         [](Floppy &f) {
             f.root(0, "DIR        ", 0x10, 2, 0);
             f.root(1, "FILE    TXT", 0x20, 2, 10);
             f.fat(2, 0xFFF);
         },
         "cross-linked"},
        {"a size beyond its clusters",
         [](Floppy &f) {
             // 5000 bytes need five clusters, but the chain ends after two, which hold 2048.
             f.root(0, "BIG     TXT", 0x20, 2, 5000);
             f.fat(2, 3);
             f.fat(3, 0xFFF);
         },
         "beyond its clusters"},
        {"a size with no cluster", [](Floppy &f) { f.root(0, "NONE    TXT", 0x20, 0, 10); }, "beyond its clusters"},
        {"a chain out of the volume",
         [](Floppy &f) {
             f.root(0, "OUT     TXT", 0x20, 2, 2000);
             // With 1221 clusters the highest valid number is 1222. 3000 fits in 12 bits and lies
             // below the end marks, so it reads as a link that leads off the disk.
             f.fat(2, 3000);
         },
         "outside the volume"},
        {"a first cluster out of the volume", [](Floppy &f) { f.root(0, "OUT     TXT", 0x20, 5000, 10); },
         "outside the volume"},
        {"a chain into a free cluster",
         [](Floppy &f) {
             f.root(0, "FREE    TXT", 0x20, 2, 2000);
             // Cluster 3 is linked to but its own entry is never set, so it still counts as free.
             f.fat(2, 3);
         },
         "free or reserved"},
        {"a chain into a bad cluster",
         [](Floppy &f) {
             f.root(0, "BAD     TXT", 0x20, 2, 2000);
             f.fat(2, 3);
             // FF7h marks a bad cluster in a 12-bit FAT, so it is neither a link nor an end of
             // chain.
             f.fat(3, 0xFF7);
         },
         "free or reserved"},
        {"a folder without a cluster", [](Floppy &f) { f.root(0, "DIR        ", 0x10, 0, 0); }, "no cluster"},
        {"a folder inside itself",
         [](Floppy &f) {
             f.root(0, "DIR        ", 0x10, 2, 0);
             f.fat(2, 0xFFF);
             // The first entry of the folder points back to the folder's own cluster. A walk that
             // did not keep track of used clusters would descend for ever; here cluster 2 is
             // already taken, so it is reported as cross-linked.
             f.entry(Floppy::cluster_at(2), 0, "SELF       ", 0x10, 2, 0);
         },
         "cross-linked"},
        // A name is read back as a path component: bytes no DOS name holds
        // would reach another file (COPY A:*.* C:\ wrote C:\B.TXT for the first).
        {"a name with separators and dots", [](Floppy &f) { f.root(0, "A/..\\B  TXT", 0x20, 0, 0); },
         "(\"A/..\\B  TXT\") holds bytes no DOS name can"},
        {"a name with a control byte", [](Floppy &f) { f.root(0, "A\x01      TXT", 0x20, 0, 0); }, "A<01>"},
        {"a name with a colon", [](Floppy &f) { f.root(0, "C:B     TXT", 0x20, 0, 0); }, "no DOS name can"},
        {"a folder's name with a slash",
         [](Floppy &f) {
             f.root(0, "DIR        ", 0x10, 2, 0);
             f.fat(2, 0xFFF);
             // The bad name sits in a subfolder, so the check has to go deeper than the root. Its
             // cluster and size are both 0, which leaves the name as the only fault.
             f.entry(Floppy::cluster_at(2), 0, "X/Y        ", 0x20, 0, 0);
         },
         "\"X/Y        \""},
        {"a sector size out of range", [](Floppy &f) { disk::put16(f.bytes, 0x0B, 1000); }, "sector size"},
        {"a cluster of 3 sectors", [](Floppy &f) { f.bytes[0x0D] = 3; }, "cluster size"},
        {"no FAT", [](Floppy &f) { f.bytes[0x10] = 0; }, "number of FATs"},
        {"more sectors than the disk", [](Floppy &f) { disk::put16(f.bytes, 0x13, 5000); }, "total sector count"},
        {"a FAT too small for its clusters", [](Floppy &f) { disk::put16(f.bytes, 0x16, 1); }, "FAT size"},
        {"no root directory", [](Floppy &f) { disk::put16(f.bytes, 0x11, 0); }, "root directory size"},
    };
    for (const Damage &d : damages) {
        // A new disk for each case keeps one damage from hiding the next.
        Floppy f;
        d.make(f);
        auto error = mount_error(f.bytes);
        ASSERT_TRUE(error) << d.name << " was mounted";
        EXPECT_NE(error->find(d.says), std::string::npos) << d.name << ": " << *error;
    }
    // The checks can pass: the same disk without the damage mounts.
    Floppy sound;
    sound.root(0, "GOOD    TXT", 0x20, 2, 2000);
    sound.fat(2, 3);
    sound.fat(3, 0xFFF);
    sound.root(1, "\x83\x5C      TXT", 0x20, 0, 0);   // a two-byte character whose second byte is 5Ch
    // Lower case in a stored name must not count as damage.
    sound.root(2, "lower   txt", 0x20, 0, 0);
    // The streamed message is evaluated only when the expectation fails, that is, when there is an
    // error to dereference.
    EXPECT_FALSE(mount_error(sound.bytes)) << *mount_error(sound.bytes);
}

TEST(DamagedImages, ADiskWithoutABpbIsReadByItsGeometry) {
    Floppy f;
    f.bytes.replace(0, 0x40, std::string(0x40, '\0'));   // no BPB; the FAT starts FE FF FF: a 1.25 MB disk
    f.root(0, "OLD     TXT", 0x20, 2, 5);
    f.fat(2, 0xFFF);
    EXPECT_FALSE(mount_error(f.bytes));
    // The first byte of the FAT is the media descriptor. With the BPB gone it is what the format
    // is told by, so without it the mount has to give up.
    f.bytes[0x400] = 0x00;
    EXPECT_TRUE(mount_error(f.bytes));
}

TEST_F(ImageDos, ABadSectorReadsAsACriticalError) {
    // A D88 disk with one file whose second sector is stored with a CRC error.
    Floppy f;
    f.root(0, "CRC     TXT", 0x20, 2, 2048);
    f.fat(2, 3);
    f.fat(3, 0xFFF);
    std::string d88 = disk::floppy_file(disk::Container::d88, disk::floppy_2hd_1232k, f.bytes);
    // Cluster 3 starts at 3000h, so this is sector 12 of the disk, counted from 0.
    std::size_t lba = Floppy::cluster_at(3) / 1024;
    // Sector records follow a header of 2B0h bytes, and each takes 16 bytes of its own header plus
    // 1024 of data, 1040 in all. Byte 8 of that header is the status, so the byte set here is at
    // 688 + 12 * 1040 + 8 = 13176.
    d88[0x2B0 + lba * 1040 + 8] = char(0xB0);
    fs::path p = root / "crc.d88";
    write_file(p, d88);
    dos->drives().insert(1, p);
    uint16_t h;
    ASSERT_EQ(open("B:\\CRC.TXT", 0, h).substr(0, 2), "ok");
    // The first 1024 bytes lie in cluster 2 and read normally. The error must appear only when the
    // bad sector itself is wanted.
    EXPECT_EQ(read_handle(h, 1024).size(), 1024u);
    // DOS's own handler: retry meets the same bad sector, then fail.
    type("RF");
    cpu::regs r;
    read_handle(h, 1024, &r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 83);
    std::size_t first = con.find("Abort, Retry, Fail?");
    // This has to stop the test on npos: adding 1 to it below would wrap to 0 and search from the
    // start again.
    ASSERT_NE(first, std::string::npos) << con;
    // A second prompt proves that Retry really read the sector again before Fail ended the call.
    EXPECT_NE(con.find("Abort, Retry, Fail?", first + 1), std::string::npos) << con;
    EXPECT_NE(con.find("reading drive B"), std::string::npos) << con;
    close(h);
}

}  // namespace

namespace {

// A medium whose writes stop after a number of them, as when the host
// kills the run in the middle of a DOS call: what it holds then is the image.
class CutMedium final : public disk::Medium {
public:
    CutMedium(std::shared_ptr<disk::MemoryMedium> inner, int writes) : inner_(std::move(inner)), left_(writes) {}
    uint64_t size() const override { return inner_->size(); }
    bool read(uint64_t offset, uint8_t *data, std::size_t n) override { return inner_->read(offset, data, n); }
    bool write(uint64_t offset, const uint8_t *data, std::size_t n) override {
        // A write past the limit stores nothing and reports failure, so the medium holds whole
        // writes up to that point. Reads go on working, and the volume keeps running against what
        // did get stored.
        if (left_ <= 0) return false;
        --left_;
        return inner_->write(offset, data, n);
    }
    bool writable() const override { return true; }
    int left() const { return left_; }

private:
    // Ownership is shared with the test, which looks at the stored bytes after the volume has met
    // its failures.
    std::shared_ptr<disk::MemoryMedium> inner_;
    int left_;
};

// The changes of a run: files made, grown, cut, emptied, moved, deleted; folders made and removed.
void changes(vm::dosvm::Volume &v) {
    using vm::dosvm::DosName;
    auto n = [](const char *k) { return DosName{k, k}; };
    const std::string data(20000, 'd');
    auto put = reinterpret_cast<const uint8_t *>(data.data());
    v.make_directory({n("DIR")});
    // Each step may fail on the crash medium: what is on it afterwards is what counts.
    if (auto a = v.create({n("A.TXT")}, true); a.ok()) {
        (void)a.value.file->write(0, put, 5000);
        (void)a.value.file->write(5000, put, 15000);
        (void)a.value.file->resize(100);
    }
    if (auto b = v.create({n("DIR"), n("B.TXT")}, true); b.ok()) (void)b.value.file->write(0, put, 3000);
    v.rename({n("A.TXT")}, {n("DIR"), n("A.TXT")});
    (void)v.create({n("DIR"), n("B.TXT")}, false);   // emptied
    for (int i = 0; i < 40; ++i) {             // the folder grows by a cluster
        std::string k = "F" + std::to_string(i);
        if (auto f = v.create({DosName{k, k}}, true); f.ok()) (void)f.value.file->write(0, put, 10);
    }
    v.remove({n("DIR"), n("A.TXT")});
    v.make_directory({n("GONE")});
    v.remove_directory({n("GONE")});
}

TEST(InterruptedWrites, LeaveAnImageThatMountsWhereverTheyStop) {
    const std::string fresh = disk::make_floppy(disk::Container::raw);
    // How many writes the whole run makes.
    auto all = std::make_shared<disk::MemoryMedium>(fresh);
    // The limit is far beyond what the run needs, so nothing is cut and the drop in left() gives
    // the number of writes.
    auto counting = std::make_shared<CutMedium>(all, 1 << 30);
    std::string error;
    auto v = vm::dosvm::FatVolume::mount(counting, nullptr, error);
    ASSERT_TRUE(v) << error;
    changes(*v);
    const int writes = (1 << 30) - counting->left();
    ASSERT_GT(writes, 50);
    // Each round starts from the same empty disk and repeats the same changes, so its first k
    // writes are those of the full run. k = 0 leaves the disk untouched and k = writes lets the
    // run finish, so both ends are covered.
    for (int k = 0; k <= writes; ++k) {
        auto bytes = std::make_shared<disk::MemoryMedium>(fresh);
        auto cut = std::make_shared<CutMedium>(bytes, k);
        auto vol = vm::dosvm::FatVolume::mount(cut, nullptr, error);
        ASSERT_TRUE(vol);
        changes(*vol);
        std::string why;
        // The check is a new mount from a copy of the stored bytes. The volume that saw its writes
        // fail could still hold a FAT in memory that never reached the medium.
        EXPECT_TRUE(vm::dosvm::FatVolume::mount(std::make_shared<disk::MemoryMedium>(bytes->bytes()), nullptr, why))
            << "cut after " << k << " of " << writes << " writes: " << why;
    }
}

}  // namespace

namespace {

TEST(FloppyFormats, EachStandardOneIsMadeMountedAndWritten) {
    struct Format {
        const char *name;
        disk::DiskGeometry g;
        disk::Container container;
        uint16_t bytes_per_sector;
        uint16_t sectors_per_cluster;
    };
    const Format formats[] = {
        {"2HD FDI", disk::floppy_2hd_1232k, disk::Container::fdi, 1024, 1},
        {"2HD D88", disk::floppy_2hd_1232k, disk::Container::d88, 1024, 1},
        {"2DD D88", disk::floppy_2dd_640k, disk::Container::d88, 512, 2},
        {"2DD 720 KB raw", disk::floppy_2dd_720k, disk::Container::raw, 512, 2},
        {"1.44 MB raw", disk::floppy_1440k, disk::Container::raw, 512, 1},
        {"2HC raw", disk::floppy_2hc_1200k, disk::Container::raw, 512, 1},
    };
    for (const Format &f : formats) {
        std::string error;
        auto m = vm::dosvm::mount_image_bytes(disk::make_floppy(f.container, f.g), nullptr, error);
        ASSERT_TRUE(m) << f.name << ": " << error;
        // The geometry has to be recognised from the image alone, since the mount is given only
        // its bytes.
        EXPECT_EQ(m->image.geometry, f.g) << f.name;
        auto &v = *m->volumes.front();
        vm::dosvm::Geometry g = v.geometry();
        EXPECT_EQ(g.bytes_per_sector, f.bytes_per_sector) << f.name;
        EXPECT_EQ(g.sectors_per_cluster, f.sectors_per_cluster) << f.name;
        EXPECT_EQ(v.free_clusters(), g.total_clusters) << f.name;
        vm::dosvm::Parts p{vm::dosvm::DosName{"F.BIN", "F.BIN"}};
        auto o = v.create(p, true);
        ASSERT_EQ(o.error, 0) << f.name;
        std::string data(10000, 'q');
        auto wrote = o.value.file->write(0, reinterpret_cast<const uint8_t *>(data.data()), data.size());
        EXPECT_EQ(wrote.error, 0) << f.name;
        EXPECT_EQ(wrote.value, 10000u) << f.name;
        std::string back(10000, '\0');
        auto read = o.value.file->read(0, reinterpret_cast<uint8_t *>(back.data()), back.size());
        EXPECT_EQ(read.error, 0) << f.name;
        EXPECT_EQ(read.value, 10000u) << f.name;
        EXPECT_EQ(back, data) << f.name;
        // The clusters used are rounded up: 10000 bytes take 10 clusters of 1024 bytes or 20 of
        // 512.
        EXPECT_EQ(v.free_clusters(), g.total_clusters - (10000 + g.cluster_bytes() - 1) / g.cluster_bytes()) << f.name;
    }
}

}  // namespace

namespace {

TEST_F(DosTest, EachDosPartitionOfAHardDiskIsADriveInTableOrder) {
    // 512-byte sectors, 17 x 8; partitions at cylinders 1-40 ("FIRST") and
    // 41-99 ("SECOND"), the second listed first in the table, and a sleeping
    // one at 100-119 that is no drive.
    const disk::DiskGeometry g{120, 8, 17, 512};
    // One cylinder is 136 sectors, or 69632 bytes.
    const uint64_t cyl = 8 * 17 * 512;
    std::string d(std::size_t(g.bytes()), '\0');
    auto part = [&](int slot, uint8_t sid, uint16_t first, uint16_t last, const char *label) {
        // The partition table is in the second sector, with 32 bytes to a slot.
        std::size_t e = 512 + std::size_t(slot) * 32;
        d[e] = char(0xA0);
        d[e + 1] = char(sid);
        disk::put16(d, e + 0x0A, first);
        disk::put16(d, e + 0x0E, last);
        // The last cylinder belongs to the partition, hence the + 1: 41 to 99 is 59 cylinders, or
        // 4108288 bytes.
        uint64_t bytes = (last - first + 1) * cyl;
        // The BPB also gets the number of sectors in front of the partition, 41 * 136 = 5576 for
        // the one at cylinder 41.
        auto bpb = disk::partition_bpb(bytes, uint32_t(first * 136), g);
        // The formatted volume has to be exactly as long as the range it replaces, or the
        // partitions behind it would move.
        d.replace(std::size_t(first * cyl), std::size_t(bytes), disk::format_volume(bpb, bytes, label));
    };
    part(0, 0xA1, 41, 99, "SECOND");
    part(1, 0xA1, 1, 40, "FIRST");
    // 21h differs from A1h only in its top bit, and that is what makes this partition the sleeping
    // one.
    part(2, 0x21, 100, 119, "SLEEPING");
    fs::path hdi = root / "two.hdi";
    write_file(hdi, disk::hard_disk_file(disk::Container::hdi, g, d));
    ASSERT_EQ(dos->drives().add_hard_disk(2, hdi, std::nullopt, std::nullopt), 2);
    EXPECT_FALSE(dos->drives().valid(4));
    // Each its own volume: a file on one is not on the other.
    auto r = path_call(0x3C, "C:\\ON_C.TXT");
    ASSERT_FALSE(r.carry());
    close(r.ax);
    EXPECT_TRUE(path_call(0x3D, "D:\\ON_C.TXT", 0).carry());
    EXPECT_FALSE(path_call(0x3D, "C:\\ON_C.TXT", 0).carry());
    // C: is the table's first entry (the partition at cylinder 41), D: the second.
    cpu::regs dta{};
    dta.set_ah(0x1A);
    dta.ds = scratch;
    dta.dx = 0x4000;
    call(dta);
    for (const auto &[drive, label] : {std::pair{"C:\\*.*", "SECOND"}, std::pair{"D:\\*.*", "FIRST"}}) {
        // Attribute 08h asks for the volume label, so the name returned tells which partition the
        // letter stands for.
        ASSERT_FALSE(path_call(0x4E, drive, 0, 0x08).carry()) << drive;
        char name[13] = {};
        cpu::read_far(scratch, 0x4000 + 0x1E, name, 12);
        EXPECT_EQ(std::string(name), label) << drive;
    }
    // One disk, one unit: both letters are the first hard disk in the DA/UA table.
    EXPECT_EQ(dos->drives()[2].unit, dos->drives()[3].unit);
}

}  // namespace

namespace {

// Where a DIR line's date and time begin (the blanks before " 1-01-80
// 12:00a"), or npos when the line does not end in them.
std::size_t dir_time_at(const std::string &line) {
    // The line is read from its end, because only the tail has a fixed form. at moves left over
    // each piece that matches. For "H TXT 7  1-01-80  12:00a" it ends right behind the 7, since
    // the blanks before the date are taken too.
    std::size_t at = line.size();
    auto digits = [&](std::size_t min, std::size_t max) {
        std::size_t n = 0;
        while (n < max && at > 0 && std::isdigit(uint8_t(line[at - 1]))) --at, ++n;
        return n >= min;
    };
    auto one = [&](char c) { return at > 0 && line[at - 1] == c ? (--at, true) : false; };
    auto blanks = [&] {
        std::size_t from = at;
        while (at > 0 && line[at - 1] == ' ') --at;
        return at < from;
    };
    if (!(one('a') || one('p'))) return std::string::npos;
    if (!digits(2, 2) || !one(':') || !digits(1, 2) || !blanks()) return std::string::npos;
    if (!digits(2, 2) || !one('-') || !digits(2, 2) || !one('-') || !digits(1, 2) || !blanks()) return std::string::npos;
    return at;
}

// What COMMAND.COM shows for a line, with the drive letter made X: and
// what differs between the kinds of disk by nature left out: the times of
// DIR's lines (host files keep host times), their order (a folder lists by
// name, an image by directory order) and the free bytes (a folder floppy
// counts 1232 clusters, an image's FAT 1221).
std::string shown(const std::string &screen, char drive) {
    std::istringstream in(screen);
    std::vector<std::string> out, run;
    auto flush = [&] {
        std::sort(run.begin(), run.end());
        out.insert(out.end(), run.begin(), run.end());
        run.clear();
    };
    for (std::string line; std::getline(in, line);) {
        // Each pass removes one match, so the loop ends as long as the drive letter is not X
        // itself.
        for (std::size_t at; (at = line.find(std::string(1, drive) + ":")) != std::string::npos;) line[at] = 'X';
        for (std::size_t at; (at = line.find(std::string("drive ") + drive)) != std::string::npos;) line[at + 6] = 'X';
        // The number of files stays and the rest of the line goes. If "File(s)" is not there, find
        // gives npos and substr keeps the whole line.
        if (line.find("bytes free") != std::string::npos) line = line.substr(0, line.find("File(s)"));
        if (std::size_t at = dir_time_at(line); at != std::string::npos) {
            // Listing lines are held back and sorted as a group. Any other line flushes the group
            // first, so sorting cannot carry an entry across a heading or into another listing.
            run.push_back(line.substr(0, at));
            continue;
        }
        flush();
        if (!line.empty()) out.push_back(line);
    }
    // A listing at the very end of the screen has no line after it to flush it.
    flush();
    std::string s;
    for (const auto &l : out) s += l + "\n";
    return s;
}

TEST(ImageCommands, CommandComShowsTheSameOnAFolderAndOnAnImage) {
    const fs::path dir = fs::temp_directory_path() / ("image_commands_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "a");
    dostest::write_host_file(dir / "b.d88", disk::make_floppy(disk::Container::d88));
    vm::Session s;
    s.add_floppy('A', dir / "a");
    s.add_floppy('B', dir / "b.d88");
    // The commands build on one another, so their order counts. The second md meets an existing
    // folder, the ren to CAT.TXT meets an existing file, and the first rd meets a folder that
    // still holds CAT.TXT, which is deleted before the second.
    const char *lines[] = {
        "md X:\\D1",
        "md X:\\D1",
        "echo hello > X:\\H.TXT",
        "type X:\\H.TXT",
        "copy X:\\H.TXT X:\\D1\\H2.TXT",
        "copy X:\\NONE.TXT X:\\D1",
        "copy X:\\H.TXT+X:\\H.TXT X:\\D1\\CAT.TXT",
        "type X:\\D1\\CAT.TXT",
        "dir X:\\D1",
        "ren X:\\D1\\H2.TXT H3.TXT",
        "ren X:\\D1\\H3.TXT CAT.TXT",
        "dir X:\\D1\\*.TXT",
        "del X:\\D1\\H3.TXT",
        "rd X:\\D1",
        "del X:\\D1\\CAT.TXT",
        "rd X:\\D1",
        "dir X:\\",
        "type X:\\NONE",
        "cd X:\\NONE",
        "vol X:",
    };
    for (const char *line : lines) {
        std::string results[2];
        int statuses[2];
        for (int k = 0; k < 2; ++k) {
            char drive = k == 0 ? 'A' : 'B';
            std::string l = line;
            for (std::size_t at; (at = l.find("X:")) != std::string::npos;) l[at] = drive;
            // The screen is cleared first, so that what is compared comes from this command and
            // not from the run on the other drive.
            s.run("COMMAND.COM", {"/c", "cls"});
            auto r = s.run("COMMAND.COM", {"/c", l});
            statuses[k] = r.status;
            results[k] = shown(r.screen, drive);
        }
        EXPECT_EQ(statuses[0], statuses[1]) << line;
        EXPECT_EQ(results[0], results[1]) << line;
        // Equal output could also be the same error twice, so one result is checked against fixed
        // text. CAT.TXT is H.TXT joined to itself, and two lines of "hello" with their line ends
        // are 12 characters.
        if (std::string(line) == "type X:\\D1\\CAT.TXT") {
            EXPECT_EQ(results[1].substr(0, 12), "hello\nhello\n") << "what was shown";
        }
    }
    fs::remove_all(dir);
}


// A floppy image made from a folder dates its entries with the DOS clock's
// start, 1 January 1980, never with the zero date (month and day 0), which
// DIR shows as 0-00-80 and the files copied from it keep.
TEST(FloppyImageOfAFolder, DatesEveryEntryWithAValidDate) {
    fs::path dir = fs::temp_directory_path() / ("image_of_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "SUB");
    std::ofstream(dir / "FILE.TXT") << "f";
    std::ofstream(dir / "SUB" / "X.DAT") << "x";
    std::string error;
    auto bytes = vm::dosvm::floppy_image_of(dir, disk::Container::fdi, error);
    // The folder is gone before the image is mounted, so whatever is listed below has to come from
    // the image.
    fs::remove_all(dir);
    ASSERT_TRUE(bytes) << error;
    auto m = vm::dosvm::mount_image_bytes(*bytes, nullptr, error);
    ASSERT_TRUE(m) << error;
    vm::dosvm::Volume &v = *m->volumes[0];
    // Empty Parts stand for the root. SUB is listed as well, because the entries of a subfolder
    // need a valid date just as those of the root do.
    for (const vm::dosvm::Parts &folder : {vm::dosvm::Parts{}, vm::dosvm::Parts{{"SUB", "SUB"}}}) {
        auto listed = v.list(folder);
        ASSERT_TRUE(listed.ok()) << listed.error;
        auto listing = listed.value;
        // Without this an empty listing would pass, as the loop would have nothing to check.
        ASSERT_GT(listing->size(), 0u);
        for (std::size_t i = 0; i < listing->size(); ++i) {
            uint16_t date = listing->info(i).date;
            SCOPED_TRACE(listing->key(i));
            // A FAT date holds the years since 1980 from bit 9 up, the month in bits 5 to 8 and
            // the day in bits 0 to 4. Year 0, month 1 and day 1 give 32 + 1 = 33.
            EXPECT_EQ(date, (1 << 5) | 1);
        }
    }
}

}  // namespace
