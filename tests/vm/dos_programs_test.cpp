// DOS as a program of the nasm corpus (tests/vm/guest/) meets it: each case
// runs a program from A: over B:, once a host folder and once a floppy
// image made from the same folder, and both give what DOS 3.3 gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/systest/systest.h"
#include "tests/vm/dos/host_files.h"
#include "vm/disk/image.h"
#include "vm/dos/image_drives.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    const char *name;
    std::map<std::string, std::string> files;   // on B:, '/' between folders; a name ending in '/' is a folder
    std::vector<std::string> read_only;         // of those files
    const char *program;                        // on A:
    const char *tail;
    const char *shown;                          // the first line the program writes
};

struct DosPrograms : ::testing::Test {
    systest::TempDir tmp;
    const fs::path root = tmp.path();

    void SetUp() override {
        fs::create_directories(root / "a");
        for (const auto &e : fs::directory_iterator(GUEST_CORPUS_DIR)) fs::copy_file(e.path(), root / "a" / e.path().filename());
    }

    // B:'s folder for the case, and an image made from it.
    std::pair<fs::path, fs::path> disks(const Case &c, int n) {
        fs::path folder = root / ("b" + std::to_string(n));
        fs::create_directories(folder);
        for (const auto &[name, content] : c.files) {
            if (name.back() == '/') fs::create_directories(folder / name);
            else dostest::write_host_file(folder / name, content);
        }
        for (const auto &name : c.read_only)
            fs::permissions(folder / name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        std::string error;
        auto bytes = vm::dosvm::floppy_image_of(folder, vm::disk::Container::fdi, error);
        EXPECT_TRUE(bytes) << error;
        fs::path image = root / ("b" + std::to_string(n) + ".fdi");
        dostest::write_host_file(image, bytes ? *bytes : std::string());
        return {folder, image};
    }

    // The first line of the screen, its trailing blanks cut.
    std::string run(const fs::path &b, const Case &c) {
        vm::Session s;
        s.add_floppy('A', root / "a");
        s.add_floppy('B', b);
        s.set_current_drive('A');
        auto r = s.run(std::string("A:\\") + c.program, {c.tail});
        EXPECT_EQ(r.end, vm::RunEnd::exited) << c.name << ": " << r.reason;
        std::string line = r.screen.substr(0, r.screen.find('\n'));
        return line.substr(0, line.find_last_not_of(' ') + 1);
    }

    void check(const std::vector<Case> &cases) {
        int n = 0;
        for (const Case &c : cases) {
            auto [folder, image] = disks(c, n++);
            EXPECT_EQ(run(folder, c), c.shown) << c.name << ", on a folder";
            EXPECT_EQ(run(image, c), c.shown) << c.name << ", on an image";
        }
    }
};

const std::map<std::string, std::string> folders = {{"EMPTY/", ""}, {"SUB/F.TXT", "f"}};

TEST_F(DosPrograms, FindFirstGivesDotEntriesBelowTheRootAndDevices) {
    check({
        {"the root has no dot entries", folders, {}, "FIND.COM", "10 B:\\*.*", "EMPTY/10 SUB/10 #12"},
        {"an empty folder searched with folders", folders, {}, "FIND.COM", "10 B:\\EMPTY\\*.*", "./10 ../10 #12"},
        {"an empty folder searched for files", folders, {}, "FIND.COM", "00 B:\\EMPTY\\*.*", "#12"},
        {"a folder's dot entries come first", folders, {}, "FIND.COM", "10 B:\\SUB\\*.*", "./10 ../10 F.TXT/20 #12"},
        {"the dot entries match a pattern as their name", folders, {}, "FIND.COM", "10 B:\\SUB\\*.TXT", "F.TXT/20 #12"},
        {"NUL in the root", folders, {}, "FIND.COM", "00 B:\\NUL", "NUL/40 #12"},
        {"a device with an extension", folders, {}, "FIND.COM", "00 B:\\NUL.TXT", "NUL/40 #12"},
        {"CON whatever the attributes", folders, {}, "FIND.COM", "16 CON", "CON/40 #12"},
        {"NUL in a folder", folders, {}, "FIND.COM", "00 B:\\SUB\\NUL", "NUL/40 #12"},
        {"NUL in a folder that is not there", folders, {}, "FIND.COM", "00 B:\\NONE\\NUL", "#03"},
    });
}

// 5701h keeps the words as given on an image, as DOS 3.3 keeps them in the
// directory; a host file keeps the nearest real time (limit).
TEST_F(DosPrograms, FileTimesOutOfRangeAreKeptAsNearAsTheDiskCan) {
    const struct {
        const char *tail;
        const char *on_folder;
        const char *on_image;
    } cases[] = {
        {"5A3C 1C55 B:\\T.TXT", "5A3C 1C55", "5A3C 1C55"},   // 11:17:56, 2 February 1994
        {"0000 0000 B:\\T.TXT", "0000 0021", "0000 0000"},   // the date 0: 1 January 1980 on the host
        {"FFFF FFFF B:\\T.TXT", "BF7D FF9F", "FFFF FFFF"},   // the last second of 2107 on the host
    };
    int n = 0;
    for (const auto &c : cases) {
        Case k{c.tail, {}, {}, "FTIME.COM", c.tail, ""};
        auto [folder, image] = disks(k, n++);
        EXPECT_EQ(run(folder, k), c.on_folder) << c.tail;
        EXPECT_EQ(run(image, k), c.on_image) << c.tail;
    }
}

TEST_F(DosPrograms, HandlesAreInheritedAsDosGivesThem) {
    check({
        {"a program run directly has 15 handles free", {}, {}, "INHERIT.COM", "", "0F"},
        {"so has one run under COMMAND.COM's >", {}, {}, "COMMAND.COM", "/C A:INHERIT.COM > B:\\OUT.TXT", "0F"},
        {"and under < and >", {{"IN.TXT", "x"}}, {}, "COMMAND.COM", "/C A:INHERIT.COM <B:\\IN.TXT >B:\\OUT.TXT", "0F"},
        {"a handle opened with the no-inherit bit stays the parent's", {}, {}, "INHERIT.COM", "N", "0E"},
    });
}

TEST_F(DosPrograms, CreateGivesTheAttributesAskedForAndCreateNewRefusesAnyFileThere) {
    const std::map<std::string, std::string> files = {{"F.TXT", "f"}, {"RO.TXT", "r"}};
    const std::vector<std::string> read_only = {"RO.TXT"};
    check({
        {"3Ch makes a file", files, read_only, "CREATE.COM", "3C 00 B:\\NEW.TXT", "01 20"},
        {"3Ch with CX=01 makes it read-only, its handle still writes", files, read_only, "CREATE.COM", "3C 01 B:\\NEW.TXT", "01 21"},
        {"3Ch over a read-only file", files, read_only, "CREATE.COM", "3C 00 B:\\RO.TXT", "#05"},
        {"5Bh over a file", files, read_only, "CREATE.COM", "5B 00 B:\\F.TXT", "#50"},
        {"5Bh over a read-only file", files, read_only, "CREATE.COM", "5B 00 B:\\RO.TXT", "#50"},
        {"5Bh of a new name", files, read_only, "CREATE.COM", "5B 00 B:\\NEW.TXT", "01 20"},
    });
}

}  // namespace
