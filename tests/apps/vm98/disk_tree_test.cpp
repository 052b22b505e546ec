// The install job's view of a disk: a host folder and a floppy image of the
// same files list and count alike.
#include "apps/vm98/jobs/disk_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "vm/dos/image_drives.h"
#include "vm98_test_util.h"

namespace {

namespace fs = std::filesystem;
using vm98::DiskTree;
using vm98::FileTally;

// A disk: two files in its root, G with one, G\DEEP with one more.
struct TreeTest : ::testing::Test {
    vm98_test::TempDir dir;
    fs::path disk = dir / "disk";
    fs::path image = dir / "disk.fdi";

    void SetUp() override {
        fs::create_directories(disk / "G" / "DEEP");
        vm98_test::write_file(disk / "A.TXT", "abc");
        vm98_test::write_file(disk / "B.BIN", "12345");
        vm98_test::write_file(disk / "G" / "C.DAT", "1234567");
        vm98_test::write_file(disk / "G" / "DEEP" / "D.DAT", "12345678901");
        std::string error;
        const auto bytes = vm::dosvm::floppy_image_of(disk, vm::disk::Container::fdi, error);
        ASSERT_TRUE(bytes) << error;
        vm98_test::write_file(image, *bytes);
    }
};

void expect_tally(const FileTally &t, uint64_t files, uint64_t bytes, const std::string &what) {
    EXPECT_EQ(t.files, files) << what;
    EXPECT_EQ(t.bytes, bytes) << what;
}

TEST_F(TreeTest, AFolderAndAnImageOfItCountAlike) {
    struct Count {
        const char *what;
        bool below;   // files_below, else files
        DiskTree::Folder at;
        uint64_t files, bytes;
    };
    const Count counts[] = {
        {"the root's files", false, {}, 2, 8},
        {"G's files", false, {"G"}, 1, 7},
        {"every file", true, {}, 4, 26},
        {"every file below G", true, {"G"}, 2, 18},
        {"a missing folder", true, {"NONE"}, 0, 0},
        {"a file taken for a folder", false, {"A.TXT"}, 0, 0},
    };
    const auto from_image = DiskTree::of_image(image, vm::disk::MediaKind::floppy);
    ASSERT_TRUE(from_image);
    const DiskTree trees[] = {DiskTree::of_folder(disk), *from_image};
    for (const DiskTree &tree : trees) {
        for (const Count &c : counts) {
            expect_tally(c.below ? tree.files_below(c.at) : tree.files(c.at), c.files, c.bytes,
                         std::string(c.what) + (&tree == &trees[0] ? " (folder)" : " (image)"));
        }
        std::vector<std::string> seen;
        for (const DiskTree::Entry &e : tree.entries())
            seen.push_back(e.name + (e.folder ? "/" : "") + (e.file ? "=" + std::to_string(e.bytes) : ""));
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"A.TXT=3", "B.BIN=5", "G/"}));
    }
}

// A host link to a folder is listed as one, but a walk below does not
// follow it (it would count G's files twice); a link to a file counts.
TEST_F(TreeTest, AWalkBelowAFolderDoesNotFollowLinksToFolders) {
    fs::create_directory_symlink(disk / "G", disk / "L");
    fs::create_symlink(disk / "A.TXT", disk / "E.TXT");
    const DiskTree tree = DiskTree::of_folder(disk);
    expect_tally(tree.files(), 3, 11, "the root, the file link with it");
    expect_tally(tree.files_below(), 5, 29, "every file, once");
    const auto entries = tree.entries();
    const auto link = std::find_if(entries.begin(), entries.end(), [](const auto &e) { return e.name == "L"; });
    ASSERT_NE(link, entries.end());
    EXPECT_TRUE(link->folder && link->link);
}

TEST_F(TreeTest, WhatIsNoImageOfTheKindIsNoTree) {
    vm98_test::write_file(dir / "notes.fdi", "not a disk");
    EXPECT_FALSE(DiskTree::of_image(dir / "notes.fdi", vm::disk::MediaKind::floppy));
    EXPECT_FALSE(DiskTree::of_image(image, vm::disk::MediaKind::hard_disk)) << "a floppy is no hard disk";
    EXPECT_FALSE(DiskTree::of_image(dir / "missing.fdi", vm::disk::MediaKind::floppy));
    expect_tally(DiskTree::of_volume(nullptr).files_below(), 0, 0, "an empty drive");
    expect_tally(DiskTree::of_folder(dir / "missing").files_below(), 0, 0, "a missing folder");
}

}  // namespace
