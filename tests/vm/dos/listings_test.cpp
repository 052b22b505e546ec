// The kept listings of host folders: a change DOS makes is seen by the next
// call at once, and so is a change the host makes behind DOS's back (the
// host's change notification of the folder drops its listing).
#include <functional>
#include <string>
#include <vector>

#include "tests/vm/dos/dos_fixture.h"

namespace {

using namespace dostest;

// Drives INT 21h calls against C:, a host folder whose path is kept in `c`, so a test can change
// the same files through DOS or through the host. The calls share the scratch segment: path
// strings go in its low part and search results land in the DTA at 0x400. A new search therefore
// overwrites the result of the one before.
struct ListingsTest : DosTest {
    fs::path c;
    void SetUp() override {
        DosTest::SetUp();
        c = current_hard_disk_c();
        // Function 1Ah sets the DTA to scratch:0x400. The find calls write their results there,
        // and names() reads them back from the same fixed address, so this must come before any
        // search.
        cpu::regs dta{};
        dta.set_ah(0x1A);
        dta.ds = scratch;
        dta.dx = 0x400;
        call(dta);
    }
    // What find first/next lists of the folder's entries for `pattern`,
    // folders included (not the search's own "." and ".."); folders end in '\'.
    std::vector<std::string> names(const std::string &pattern) {
        std::vector<std::string> found;
        // Attribute 10h makes the search return folders as well as ordinary files.
        auto r = path_call(0x4E, pattern, 0, 0x10);
        while (!r.carry()) {
            // An 8.3 name has at most 12 characters with its dot; the thirteenth byte stays zero
            // and ends the string.
            char name[13] = {};
            cpu::read_far(scratch, 0x400 + 0x1E, name, 12);
            // Offset 15h of the find result is the attribute byte, where bit 10h marks a folder;
            // the name starts at 1Eh.
            bool dir = cpu::peekb(scratch, 0x400 + 0x15) & 0x10;
            if (std::string(name) != "." && std::string(name) != "..") found.push_back(std::string(name) + (dir ? "\\" : ""));
            r = call(0x4F);
        }
        return found;
    }
    // What open (3Dh) of `path` gives: its bytes, or "error N".
    std::string open_read(const std::string &path) {
        // Error 2 means the file was not found, error 3 that a folder on the path was not. The
        // cases depend on the difference. At most 100 bytes are read, enough for the short
        // contents used here.
        auto r = path_call(0x3D, path);
        if (r.carry()) return "error " + std::to_string(r.ax);
        std::string s = read_handle(r.ax, 100);
        close(r.ax);
        return s;
    }
    // Gives 0 on success and the DOS error code from AX when carry is set, as do dos_rename and
    // dos_create.
    uint16_t dos_call(uint8_t ah, const std::string &path) {
        auto r = path_call(ah, path);
        return r.carry() ? r.ax : 0;
    }
    uint16_t dos_rename(const std::string &from, const std::string &to) {
        cpu::regs r{};
        r.set_ah(0x56);
        r.ds = scratch;
        // Function 56h takes the old name at DS:DX and the new one at ES:DI, so both strings must
        // be in memory at once; the second goes to 0x200 to leave the first intact.
        r.dx = put(from);
        r.es = scratch;
        r.di = put(to, 0x200);
        r = call(r);
        return r.carry() ? r.ax : 0;
    }
    uint16_t dos_create(const std::string &path, const std::string &data) {
        auto r = path_call(0x3C, path);
        if (r.carry()) return r.ax;
        write_handle(r.ax, data);
        close(r.ax);
        return 0;
    }
    // Fills the listings of C:\ and C:\SUB, and checks they are kept.
    void look() {
        names("C:\\*.*");
        names("C:\\SUB\\*.*");
        // Without a kept listing there is nothing to go stale, and the cases would pass without
        // testing anything.
        ASSERT_GT(dos->drives().listings().kept(), 0u) << "the folders' listings are not kept";
    }
};

// Each case: host files before (paths with '/'; a name ending in '/' is a
// folder), a lookup through DOS that fills the listings, a change, then what
// DOS must see: the listing of a pattern and what opening some paths gives.
struct Case {
    const char *name;
    // Each file's content is its own path here, so a file can be recognised after a move:
    // SUB/X.TXT opened as C:\NEW\X.TXT still reads "SUB/X.TXT".
    std::vector<std::string> before;
    std::function<void(ListingsTest &)> change;
    const char *pattern;
    // Compared in order, so the names stand sorted, whatever order they were made in.
    std::vector<std::string> listed;
    std::vector<std::pair<const char *, const char *>> opens;   // path, bytes or "error N"
};

// googletest calls this to print a parameter; it shows the case's name instead of the raw bytes of
// the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Writes straight to the host folder, with no DOS call involved. Some cases name a folder that is
// not there at that moment, and rely on write_file to make it.
void host_write(ListingsTest &t, const std::string &rel, const std::string &data) { DosTest::write_file(t.c / rel, data); }

// The cases with FILE.TXT and file.txt side by side need a host file system that tells case apart.
// DOS shows the two as one name and the upper case spelling is the one it opens; once that is
// deleted, the other appears under the same name.
const Case cases[] = {
    // ---- DOS's own changes ----
    {"DOS creates a file", {"A.TXT"},
     [](ListingsTest &t) { EXPECT_EQ(t.dos_create("C:\\new.txt", "n"), 0); },
     "C:\\*.*", {"A.TXT", "NEW.TXT"}, {{"C:\\NEW.TXT", "n"}}},
    {"DOS creates a file in a subfolder", {"SUB/X.TXT"},
     [](ListingsTest &t) { EXPECT_EQ(t.dos_create("C:\\SUB\\Y.TXT", "y"), 0); },
     "C:\\SUB\\*.*", {"X.TXT", "Y.TXT"}, {{"C:\\SUB\\Y.TXT", "y"}}},
    {"DOS deletes a file", {"A.TXT", "B.TXT"},
     [](ListingsTest &t) { EXPECT_EQ(t.dos_call(0x41, "C:\\A.TXT"), 0); },
     "C:\\*.*", {"B.TXT"}, {{"C:\\A.TXT", "error 2"}}},
    {"DOS renames a file", {"A.TXT"},
     [](ListingsTest &t) { EXPECT_EQ(t.dos_rename("C:\\A.TXT", "C:\\Z.TXT"), 0); },
     "C:\\*.*", {"Z.TXT"}, {{"C:\\A.TXT", "error 2"}, {"C:\\Z.TXT", "A.TXT"}}},
    {"DOS moves a file into a subfolder", {"A.TXT", "SUB/"},
     [](ListingsTest &t) { EXPECT_EQ(t.dos_rename("C:\\A.TXT", "C:\\SUB\\A.TXT"), 0); },
     "C:\\SUB\\*.*", {"A.TXT"}, {{"C:\\A.TXT", "error 2"}, {"C:\\SUB\\A.TXT", "A.TXT"}}},
    {"DOS renames a folder", {"SUB/X.TXT"},
     [](ListingsTest &t) { EXPECT_EQ(t.dos_rename("C:\\SUB", "C:\\NEW"), 0); },
     "C:\\*.*", {"NEW\\"}, {{"C:\\SUB\\X.TXT", "error 3"}, {"C:\\NEW\\X.TXT", "SUB/X.TXT"}}},
    {"DOS makes a folder and a file in it", {"A.TXT"},
     [](ListingsTest &t) {
         EXPECT_EQ(t.dos_call(0x39, "C:\\DIR"), 0);
         EXPECT_EQ(t.dos_create("C:\\DIR\\IN.TXT", "i"), 0);
     },
     "C:\\*.*", {"A.TXT", "DIR\\"}, {{"C:\\DIR\\IN.TXT", "i"}}},
    {"DOS removes a folder and makes a file of its name", {"SUB/"},
     [](ListingsTest &t) {
         // With SUB now a file, opening C:\SUB\X.TXT must fail with error 3, as the path no longer
         // leads through a folder.
         EXPECT_EQ(t.dos_call(0x3A, "C:\\SUB"), 0);
         EXPECT_EQ(t.dos_create("C:\\SUB", "s"), 0);
     },
     "C:\\*.*", {"SUB"}, {{"C:\\SUB", "s"}, {"C:\\SUB\\X.TXT", "error 3"}}},
    {"DOS deletes the seen one of two spellings", {"FILE.TXT", "file.txt"},
     [](ListingsTest &t) { EXPECT_EQ(t.dos_call(0x41, "C:\\FILE.TXT"), 0); },
     "C:\\*.*", {"FILE.TXT"}, {{"C:\\FILE.TXT", "file.txt"}}},
    // ---- the host's changes behind DOS's back ----
    {"the host adds a file", {"A.TXT"},
     [](ListingsTest &t) { host_write(t, "B.TXT", "b"); },
     "C:\\*.*", {"A.TXT", "B.TXT"}, {{"C:\\B.TXT", "b"}}},
    {"the host adds a file in a subfolder", {"SUB/X.TXT"},
     [](ListingsTest &t) { host_write(t, "SUB/w.txt", "w"); },
     "C:\\SUB\\*.*", {"W.TXT", "X.TXT"}, {{"C:\\SUB\\W.TXT", "w"}}},
    {"the host removes a file", {"A.TXT", "B.TXT"},
     [](ListingsTest &t) { fs::remove(t.c / "A.TXT"); },
     "C:\\*.*", {"B.TXT"}, {{"C:\\A.TXT", "error 2"}}},
    {"the host renames a file", {"A.TXT"},
     [](ListingsTest &t) { fs::rename(t.c / "A.TXT", t.c / "Q.TXT"); },
     "C:\\*.*", {"Q.TXT"}, {{"C:\\A.TXT", "error 2"}, {"C:\\Q.TXT", "A.TXT"}}},
    {"the host moves a folder away and makes another of its name", {"SUB/X.TXT"},
     [](ListingsTest &t) {
         // The new SUB has the path of the old one but is another folder. X.TXT must be gone from
         // it with error 2, since SUB itself exists, and must be found under OLD.
         fs::rename(t.c / "SUB", t.c / "OLD");
         host_write(t, "SUB/Y.TXT", "y");
     },
     "C:\\SUB\\*.*", {"Y.TXT"}, {{"C:\\SUB\\X.TXT", "error 2"}, {"C:\\OLD\\X.TXT", "SUB/X.TXT"}}},
    {"the host moves the parent of a listed folder", {"SUB/DEEP/X.TXT"},
     [](ListingsTest &t) {
         t.names("C:\\SUB\\DEEP\\*.*");
         fs::rename(t.c / "SUB", t.c / "OLD");
         host_write(t, "SUB/DEEP/Y.TXT", "y");
     },
     "C:\\SUB\\DEEP\\*.*", {"Y.TXT"}, {{"C:\\SUB\\DEEP\\X.TXT", "error 2"}}},
    {"the host removes a folder and makes it again", {"SUB/X.TXT"},
     [](ListingsTest &t) {
         fs::remove_all(t.c / "SUB");
         host_write(t, "SUB/Z.TXT", "z");
     },
     "C:\\SUB\\*.*", {"Z.TXT"}, {{"C:\\SUB\\X.TXT", "error 2"}, {"C:\\SUB\\Z.TXT", "z"}}},
    {"the host adds a spelling that comes first", {"file.txt"},
     [](ListingsTest &t) { host_write(t, "FILE.TXT", "F"); },
     "C:\\*.*", {"FILE.TXT"}, {{"C:\\FILE.TXT", "F"}}},
    {"the host adds a link to a file of the drive", {"A.TXT", "SUB/"},
     [](ListingsTest &t) { fs::create_symlink(t.c / "A.TXT", t.c / "SUB" / "L.TXT"); },
     "C:\\SUB\\*.*", {"L.TXT"}, {{"C:\\SUB\\L.TXT", "A.TXT"}}},
    {"the host turns a link elsewhere", {"A.TXT", "B.TXT", "SUB/"},
     [](ListingsTest &t) {
         fs::create_symlink(t.c / "A.TXT", t.c / "SUB" / "L.TXT");
         EXPECT_EQ(t.open_read("C:\\SUB\\L.TXT"), "A.TXT");
         // Removing the target changes nothing in SUB, where the link stays, but opening the link
         // must now fail.
         fs::remove(t.c / "A.TXT");
         EXPECT_EQ(t.open_read("C:\\SUB\\L.TXT"), "error 2");
         fs::remove(t.c / "SUB" / "L.TXT");
         // The listing shows L.TXT before and after; only the bytes read, "B.TXT" instead of
         // "A.TXT", tell that the new link is followed.
         fs::create_symlink(t.c / "B.TXT", t.c / "SUB" / "L.TXT");
     },
     "C:\\SUB\\*.*", {"L.TXT"}, {{"C:\\SUB\\L.TXT", "B.TXT"}}},
    // ---- both, one after the other ----
    {"the host adds a file, then DOS creates one", {"A.TXT"},
     [](ListingsTest &t) {
         host_write(t, "H.TXT", "h");
         EXPECT_EQ(t.dos_create("C:\\D.TXT", "d"), 0);
     },
     "C:\\*.*", {"A.TXT", "D.TXT", "H.TXT"}, {{"C:\\H.TXT", "h"}, {"C:\\D.TXT", "d"}}},
    {"DOS creates a file, then the host adds one", {"A.TXT"},
     [](ListingsTest &t) {
         EXPECT_EQ(t.dos_create("C:\\D.TXT", "d"), 0);
         host_write(t, "H.TXT", "h");
     },
     "C:\\*.*", {"A.TXT", "D.TXT", "H.TXT"}, {{"C:\\H.TXT", "h"}, {"C:\\D.TXT", "d"}}},
    {"the host removes a file DOS just created", {"A.TXT"},
     [](ListingsTest &t) {
         // The listing has to take in DOS's own new file and then lose it again through the host's
         // removal.
         EXPECT_EQ(t.dos_create("C:\\D.TXT", "d"), 0);
         fs::remove(t.c / "D.TXT");
     },
     "C:\\*.*", {"A.TXT"}, {{"C:\\D.TXT", "error 2"}}},
};

struct ListingCases : ListingsTest, ::testing::WithParamInterface<Case> {};

TEST_P(ListingCases, TheNextCallSeesTheChange) {
    const Case &k = GetParam();
    for (const auto &rel : k.before) {
        if (rel.back() == '/') {
            fs::create_directories(c / rel);
        } else {
            write_file(c / rel, rel);
        }
    }
    // The listings must be filled before the change, or the calls after it would read the folders
    // fresh.
    look();
    // A failed ASSERT in look() returns only from look(), so the test has to stop itself here.
    if (HasFatalFailure()) return;
    k.change(*this);
    EXPECT_EQ(names(k.pattern), k.listed);
    for (const auto &[path, expect] : k.opens) EXPECT_EQ(open_read(path), expect) << path;
}

// googletest allows only letters, digits and underscores in a test name: "DOS creates a file"
// becomes DOS_creates_a_file. The cast keeps the argument of isalnum from being negative.
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    std::string n;
    for (const char *p = info.param.name; *p; ++p) n += std::isalnum(uint8_t(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Table, ListingCases, ::testing::ValuesIn(cases), case_name);

// A search that began before a change goes on through the folder as it was;
// the next search sees the change.
TEST_F(ListingsTest, SearchesKeepTheirOwnListing) {
    for (const char *n : {"A.TXT", "B.TXT", "C.TXT"}) write_file(c / n, n);
    auto r = path_call(0x4E, "C:\\*.TXT");
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(dos_create("C:\\D.TXT", "d"), 0);
    EXPECT_EQ(dos_call(0x41, "C:\\C.TXT"), 0);
    std::vector<std::string> rest;
    // Find first has already returned A.TXT, so the rest starts at B.TXT. C.TXT still comes though
    // it is deleted, and D.TXT does not.
    for (r = call(0x4F); !r.carry(); r = call(0x4F)) {
        char name[13] = {};
        cpu::read_far(scratch, 0x400 + 0x1E, name, 12);
        rest.push_back(name);
    }
    EXPECT_EQ(rest, (std::vector<std::string>{"B.TXT", "C.TXT"}));
    // Must come after the loop above, as a new search takes over the DTA that holds the old one's
    // state.
    EXPECT_EQ(names("C:\\*.TXT"), (std::vector<std::string>{"A.TXT", "B.TXT", "D.TXT"}));
}

// A disk taken out, changed on the host and put back is read again.
TEST_F(ListingsTest, AnInsertedDiskIsReadAgain) {
    fs::path one = folder("one"), two = folder("two");
    write_file(one / "ONE.TXT", "1");
    write_file(two / "TWO.TXT", "2");
    dos->drives().add_floppy(0, one);
    EXPECT_EQ(names("A:\\*.*"), (std::vector<std::string>{"ONE.TXT"}));
    dos->drives().insert(0, two);
    EXPECT_EQ(names("A:\\*.*"), (std::vector<std::string>{"TWO.TXT"}));
    dos->drives().eject(0);
    // Written while the disk is out of the drive; a listing kept from its first insertion would
    // show ONE.TXT alone.
    write_file(one / "MORE.TXT", "m");
    dos->drives().insert(0, one);
    EXPECT_EQ(names("A:\\*.*"), (std::vector<std::string>{"MORE.TXT", "ONE.TXT"}));
}

}  // namespace
