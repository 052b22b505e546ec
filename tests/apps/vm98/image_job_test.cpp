// vm98 with disk images: mkimage, images for the drives, and the main job
// from FDI floppies into an HDI hard disk, against the same job on folders.
#include <gtest/gtest.h>

#include <map>

#include "apps/sample_disks/sample_disks.h"
#include "vm/dos/image_drives.h"
#include "vm98_test_util.h"

namespace {

namespace fs = std::filesystem;
using vm98_test::Outcome;
using vm98_test::read_file;
using vm98_test::run_vm98;
using vm98_test::write_file;

// Every file below the folder `parts` of an image's first volume, by path.
void files_on(vm::dosvm::Volume &v, vm::dosvm::Parts at, const std::string &prefix,
              std::map<std::string, std::string> &out) {
    // The ASSERT macros need a function returning void, so the files go to out. A failed one
    // leaves only the current call; the callers carry on with their next entry.
    auto listed = v.list(at);
    ASSERT_TRUE(listed.ok()) << prefix << " " << listed.error;
    auto list = listed.value;
    for (std::size_t i = 0; i < list->size(); ++i) {
        // Each entry extends its own copy of the path, so at stays right for the entries after it.
        vm::dosvm::Parts p = at;
        p.push_back(vm::dosvm::DosName{list->key(i), list->key(i)});
        if (list->directory(i)) {
            files_on(v, p, prefix + list->key(i) + "/", out);
            continue;
        }
        // The buffer takes the file's size and a single read from offset 0 must fill it; a short
        // read fails the test instead of leaving zero bytes to be compared.
        auto o = v.open(p, 0);
        ASSERT_EQ(o.error, 0) << list->key(i);
        std::string bytes(o.value.file->size(), '\0');
        auto n = o.value.file->read(0, reinterpret_cast<uint8_t *>(bytes.data()), bytes.size());
        ASSERT_EQ(n.error, 0) << list->key(i);
        ASSERT_EQ(n.value, bytes.size()) << list->key(i);
        out[prefix + list->key(i)] = bytes;
    }
}

// Every file below a host folder, by upper-cased path.
std::map<std::string, std::string> files_in(const fs::path &dir) {
    std::map<std::string, std::string> out;
    // Folders are stepped through but not recorded, so an empty one leaves no trace in the map.
    // Names are upper-cased to match the keys listed from the image; the cast keeps toupper
    // defined for bytes above 127.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        std::string name = fs::relative(it->path(), dir).string();
        for (char &c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        out[name] = read_file(it->path());
    }
    return out;
}

TEST(ImageJob, InstallsFromFdiFloppiesIntoAnHdiHardDiskAsIntoFolders) {
    vm98_test::TempDir dir;
    auto folders = sample_disks::make_disks(dir / "disks");
    fs::create_directories(dir / "images");
    for (const fs::path &f : folders) {
        std::string error;
        auto bytes = vm::dosvm::floppy_image_of(f, vm::disk::Container::fdi, error);
        ASSERT_TRUE(bytes) << error;
        // Named otherwise than the disks: each is found by its marker.
        write_file(dir / "images" / ("game" + f.filename().string() + ".fdi"), *bytes);
    }
    // The install job is given an image that is already there, so mkimage has to run first.
    const Outcome made = run_vm98({"mkimage", "hdd", (dir / "c.hdi").string(), "20M"}, dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const Outcome o = run_vm98({"install", "--mode", "unattended", "--disks", (dir / "images").string(), "--hdd",
                                (dir / "c.hdi").string()},
                               dir.path());
    ASSERT_EQ(o.status, 0) << o.err << o.out;
    EXPECT_NE(o.out.find("vm98: the hard disk C: is the image " + (dir / "c.hdi").string()), std::string::npos)
        << o.out;
    // The same job on the folders.
    fs::create_directories(dir / "hdd");
    const Outcome f = run_vm98({"install", "--mode", "unattended", "--disks", (dir / "disks").string(), "--hdd",
                                (dir / "hdd").string()},
                               dir.path());
    ASSERT_EQ(f.status, 0) << f.err;
    // Takes the output from the last "C:\GAME: " to its end, which carries the counts of files and
    // bytes but not the differing paths of the two hard disks. Without that text rfind gives npos
    // and substr throws, which fails the test.
    const std::string closing = f.out.substr(f.out.rfind("C:\\GAME: "));
    EXPECT_NE(o.out.find(closing), std::string::npos) << "the same count of files and bytes:\n" << closing << o.out;
    auto m = vm::dosvm::mount_image(dir / "c.hdi", vm::disk::MediaKind::hard_disk, nullptr);
    std::map<std::string, std::string> on_image;
    // The walk starts inside GAME with an empty prefix, and files_in is rooted at hdd/GAME, so the
    // keys of both maps are relative to the same folder.
    files_on(*m.volumes.front(), {vm::dosvm::DosName{"GAME", "GAME"}}, "", on_image);
    const auto on_folder = files_in(dir / "hdd" / "GAME");
    // An empty folder map would let the loop below pass without comparing a file. Equal sizes
    // together with every folder name found on the image mean that neither side has an extra file.
    ASSERT_FALSE(on_folder.empty());
    EXPECT_EQ(on_image.size(), on_folder.size());
    for (const auto &[name, bytes] : on_folder) {
        auto it = on_image.find(name);
        ASSERT_NE(it, on_image.end()) << name << " is missing on the image";
        // EXPECT_TRUE on the comparison keeps a mismatch from printing two whole files, as
        // EXPECT_EQ would.
        EXPECT_TRUE(it->second == bytes) << name << " differs";
    }
}

TEST(ImageJob, InstallingIntoAWriteProtectedImageNamesTheProtection) {
    vm98_test::TempDir dir;
    const fs::path image = dir / "c.hdi";
    ASSERT_EQ(run_vm98({"mkimage", "hdd", image.string(), "20M"}, dir.path()).status, 0);
    // Done only after mkimage has written the file. Every write bit goes, for owner, group and
    // others.
    fs::permissions(image, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const Outcome o = run_vm98({"install", "--mode", "unattended", "--hdd", image.string()}, dir.path());
    EXPECT_EQ(o.status, 255) << o.err;
    EXPECT_NE(o.err.find("the hard disk image " + image.string() + " is write-protected"), std::string::npos)
        << o.err;
    // The summary still appears after the failure, and its count of 0 shows that no file reached
    // the image.
    EXPECT_NE(o.out.find("C:\\GAME: 0/158 files"), std::string::npos) << o.out;
}

TEST(ImageJob, MkimageMakesWhatTheDrivesTake) {
    vm98_test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
        uint64_t bytes;   // the file's size when made
    };
    const std::string d = dir.path().string() + "/";
    // The rows run in order in one folder: the later ones naming a.fdi rely on the first having
    // made it, and expect its size unchanged. A cylinder is 8 x 17 x 512 = 69632 bytes and a size
    // is rounded down to whole cylinders: 10M is 10485760, giving 150, and 5000000 gives 71. The
    // 4096 and 512 added are what the file holds beyond the cylinders. 65M is 66560 sectors of
    // 1024 bytes, over the limit of 65535.
    const Case cases[] = {
        {{"mkimage", "fd", d + "a.fdi"}, 0, "an FDI floppy, 1.25 MB 2HD", 1265664},
        {{"mkimage", "fd", d + "a.hdm"}, 0, "an HDM floppy", 1261568},
        {{"mkimage", "fd", d + "a.d88"}, 0, "a D88 floppy", 1281968},
        {{"mkimage", "hdd", d + "c.hdi", "10M"}, 0, "150 cylinders x 8 heads x 17 sectors of 512 bytes",
         4096 + 150 * 69632},
        {{"mkimage", "hdd", d + "c.nhd", "5000000"}, 0, "an NHD hard disk", 512 + 71 * 69632},
        {{"mkimage", "hdd", d + "big.hdi", "65M"}, 2, "at most 65535 sectors of 1024 bytes", 0},
        {{"mkimage", "hdd", d + "small.hdi", "100K"}, 2, "the smallest hard disk", 0},
        {{"mkimage", "hdd", d + "nosize.hdi"}, 2, "give the disk's SIZE", 0},
        {{"mkimage", "hdd", d + "c.fdi", "10M"}, 2, ".hdi or .nhd", 0},
        {{"mkimage", "fd", d + "a.img"}, 2, ".fdi, .hdm or .d88", 0},
        {{"mkimage", "fd", d + "b.fdi", "10M"}, 2, "takes no SIZE", 0},
        {{"mkimage", "hdd", d + "x.hdi", "ten"}, 2, "not a size", 0},
        {{"mkimage", "fd", d + "a.fdi"}, 2, "the file exists", 1265664},
        {{"mkimage", "cd", d + "a.fdi"}, 2, "cd", 1265664},
    };
    for (const Case &c : cases) {
        const Outcome o = run_vm98(c.args, dir.path());
        EXPECT_EQ(o.status, c.status) << c.args[2] << ": " << o.err;
        // Successes and refusals are looked for in both streams together, so the table need not
        // say which one carries the message.
        EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << c.args[2] << ": " << o.out << o.err;
        std::error_code ec;
        // A file that does not exist counts as 0 bytes, so the refused rows with 0 also check that
        // nothing was left behind.
        EXPECT_EQ(fs::exists(c.args[2]) ? fs::file_size(c.args[2], ec) : 0, c.bytes) << c.args[2];
    }
    // What it made, the DOS reads and writes.
    for (const char *disk : {"a.d88", "c.nhd"}) {
        // Both images come from the table above. MD and DIR are separate runs, so the new folder
        // is listed only if the first run wrote it into the image file.
        const bool floppy = std::string(disk) == "a.d88";
        const std::vector<std::string> drive = {floppy ? "--fd" : "--hd", std::string(floppy ? "A:=" : "C:=") + d + disk};
        std::vector<std::string> md = {"run"}, list = {"run"};
        md.insert(md.end(), drive.begin(), drive.end());
        list.insert(list.end(), drive.begin(), drive.end());
        md.insert(md.end(), {"COMMAND.COM", "/C", floppy ? "MD A:\\NEW" : "MD C:\\NEW"});
        list.insert(list.end(), {"--screen", "COMMAND.COM", "/C", floppy ? "DIR A:\\" : "DIR C:\\"});
        EXPECT_EQ(run_vm98(md, dir.path()).status, 0) << disk;
        const Outcome o = run_vm98(list, dir.path());
        EXPECT_EQ(o.status, 0) << disk << ": " << o.err;
        EXPECT_NE(o.out.find("NEW          <DIR>"), std::string::npos) << disk << ": " << o.out;
    }
}

TEST(ImageJob, ImagesTheDrivesCannotTakeAreRefusedByName) {
    vm98_test::TempDir dir;
    const std::string d = dir.path().string() + "/";
    // Both images are good ones, so the rows that swap them are refused for their kind and not for
    // their contents.
    ASSERT_EQ(run_vm98({"mkimage", "fd", d + "a.fdi"}, dir.path()).status, 0);
    ASSERT_EQ(run_vm98({"mkimage", "hdd", d + "c.hdi", "4M"}, dir.path()).status, 0);
    std::string broken = read_file(dir / "a.fdi");
    // Skips the 4096 bytes ahead of the disk's data to reach the boot sector, whose sector size is
    // a little-endian word at 0x0B. Only the low byte changes, which makes the value odd whatever
    // the high byte holds, so it cannot be a usable sector size.
    broken[4096 + 0x0B] = 3;   // bytes a sector: 3
    write_file(dir / "broken.fdi", broken);
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    const Case cases[] = {
        {{"run", "--fd", "A:=" + d + "c.hdi", "COMMAND.COM"}, "a hard-disk image, not a floppy"},
        {{"run", "--hd", "C:=" + d + "a.fdi", "COMMAND.COM"}, "a floppy image, not a hard disk"},
        {{"run", "--hd", "C:=" + d + "c.hdi,free=1000", "COMMAND.COM"}, "an image's size and free space are its own"},
        {{"run", "--fd", "A:=" + d + "broken.fdi", "COMMAND.COM"}, "sector size is out of range"},
        {{"install", "--hdd", d + "c.hdi", "--free", "1000"}, "--free: for a folder"},
        {{"install", "--hdd", d + "a.fdi"}, "a floppy image, not a hard disk"},
    };
    // Status 2 alone would not tell one refusal from another, so each row also looks for its own
    // wording.
    for (const Case &c : cases) {
        const Outcome o = run_vm98(c.args, dir.path());
        EXPECT_EQ(o.status, 2) << c.args[2];
        EXPECT_NE(o.err.find(c.says), std::string::npos) << c.args[2] << ": " << o.err;
    }
}

TEST(ImageJob, AScriptInsertsImages) {
    vm98_test::TempDir dir;
    const std::string d = dir.path().string() + "/";
    ASSERT_EQ(run_vm98({"mkimage", "fd", d + "one.hdm"}, dir.path()).status, 0);
    ASSERT_EQ(run_vm98({"mkimage", "fd", d + "two.fdi"}, dir.path()).status, 0);
    // The folder is made in a run of its own beforehand, and only on two.fdi. The script never
    // types its name, so seeing SECOND on the screen means the second disk was read.
    ASSERT_EQ(run_vm98({"run", "--fd", "A:=" + d + "two.fdi", "COMMAND.COM", "/C", "MD A:\\SECOND"}, dir.path()).status, 0);
    write_file(dir / "s.vm98", "insert A: " + d + "two.fdi\nkey \"DIR A:\\\\\\r\"\nexpect \"SECOND\"\nscreen\nkey \"EXIT\\r\"\n");
    // The machine starts with one.hdm in A:, so the script's insert has to replace a disk already
    // in the drive, and one of another image format.
    const Outcome o = run_vm98({"run", "--fd", "A:=" + d + "one.hdm", "--script", d + "s.vm98", "COMMAND.COM"}, dir.path());
    EXPECT_EQ(o.status, 0) << o.err << o.out;
    EXPECT_NE(o.out.find("SECOND"), std::string::npos) << o.out;
}

}  // namespace
