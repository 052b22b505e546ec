// The sample disks: the same bytes every time, what each disk must hold for
// the installer, and finding the nine disks by their markers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "apps/sample_disks/sample_disks.h"
#include "tests/systest/systest.h"

namespace {

namespace fs = std::filesystem;

// Checks the sample disk maker at two levels: the library calls directly, and the mkdisks program
// through the shell. The library tests make the disks in temporary folders, then compare whole
// trees, check each disk's files and sizes, and look the disks up again after their folders are
// renamed. The program tests look at the exit status, the text printed and what is left on disk,
// since a refused command must change nothing. This helper reads a tree into a map from relative
// path to file bytes, so trees under different roots compare equal; folders themselves leave no
// entry.
std::map<std::string, std::string> contents(const fs::path &root) {
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = systest::read_file(e.path());
    }
    return out;
}

// Splits at the first dot, so INSTALL.EXE gives a base of 7 characters and an extension of 3. A
// second dot ends up in the extension and is refused: A.B.C leaves B.C, which is short enough but
// holds a dot. A name without a dot passes with an empty extension, and lower case is accepted.
bool is_8_3(const std::string &name) {
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
    for (char c : base + ext) {
        // The cast matters because isalnum is undefined for a negative char other than EOF, which
        // a byte of 80h or more would be where char is signed.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

TEST(SampleDisks, SameBytesEveryTime) {
    systest::TempDir a("disks_a"), b("disks_b");
    sample_disks::make_disks(a.path());
    sample_disks::make_disks(b.path());
    auto ca = contents(a.path()), cb = contents(b.path());
    EXPECT_EQ(ca, cb);
    // The comparison can fail: one changed byte shows.
    cb.begin()->second += 'x';
    EXPECT_NE(ca, cb);
}

TEST(SampleDisks, EachDiskHoldsWhatTheInstallerCopies) {
    systest::TempDir dir("disks");
    auto disks = sample_disks::make_disks(dir.path());
    // Indexed by disk number: the folder names expected on each disk, run together as letters. The
    // last disk has no folders.
    const std::string subdirs[] = {"g", "bog", "g", "g", "g", "g", "g", "g", ""};
    // Declared outside the loop, so a file name must be unique over all the disks and their
    // subfolders, not just within one disk.
    std::set<std::string> names;
    int empty_files = 0, files_with_1a = 0;
    for (int d = 0; d < sample_disks::disk_count; ++d) {
        const fs::path &disk = disks[std::size_t(d)];
        EXPECT_TRUE(fs::is_regular_file(disk / sample_disks::marker_name(d)));
        EXPECT_EQ(fs::exists(disk / "INSTALL.EXE"), d == 0);
        std::string present;
        uint64_t bytes = 0;
        for (const auto &e : fs::recursive_directory_iterator(disk)) {
            if (e.is_directory()) {
                // Folder names are only collected here; the iterator still goes down into them, so
                // the files inside are checked too.
                present += e.path().filename().string();
                continue;
            }
            std::string name = e.path().filename().string();
            EXPECT_TRUE(is_8_3(name)) << name;
            EXPECT_TRUE(names.insert(name).second) << name << " is on two disks";
            bytes += e.file_size();
            std::string body = systest::read_file(e.path());
            empty_files += body.empty();
            // Adds 0 or 1: a file counts once however many 1Ah bytes it holds.
            files_with_1a += body.find('\x1a') != std::string::npos;
        }
        // Directory iteration has no fixed order, so both strings are sorted by letter before
        // comparing; "bog" becomes "bgo" on both sides.
        std::sort(present.begin(), present.end());
        std::string want = subdirs[d];
        std::sort(want.begin(), want.end());
        EXPECT_EQ(present, want) << "disk " << d;
        // The sum covers file contents only, without folders or any rounding to disk sectors, and
        // both limits are exclusive.
        EXPECT_GT(bytes, 1000000u) << "disk " << d;
        EXPECT_LT(bytes, 1200000u) << "disk " << d;
        // What disk_files lists is what is there.
        std::size_t listed = sample_disks::disk_files(d).size(), found = 0;
        for (const auto &e : fs::recursive_directory_iterator(disk)) found += e.is_regular_file();
        EXPECT_EQ(listed, found) << "disk " << d;
    }
    // These totals are over the whole set, so they are checked after the loop: exactly one empty
    // file, and at least nine files with a 1Ah byte.
    EXPECT_EQ(empty_files, 1);
    EXPECT_GE(files_with_1a, 9);
}

#if defined(PC98_REALMODE_INSTALL)
// Disk A's INSTALL.EXE is the real-mode build's file, byte for byte.
TEST(SampleDisks, DiskAHoldsTheRealModeInstaller) {
    systest::TempDir dir("disks");
    auto disks = sample_disks::make_disks(dir.path());
    std::string on_disk = systest::read_file(disks[0] / "INSTALL.EXE");
    std::string built = systest::read_file(PC98_REALMODE_INSTALL);
    // Stops the test when the built file is missing its bulk; otherwise two empty reads would
    // compare equal below.
    ASSERT_GT(built.size(), 512u);
    EXPECT_EQ(on_disk.substr(0, 2), "MZ");
    EXPECT_EQ(on_disk, built);
}
#endif

TEST(SampleDisks, FoundByMarkerWhateverTheFolderNames) {
    systest::TempDir dir("disks_found");
    auto made = sample_disks::make_disks(dir / "made");
    fs::create_directories(dir / "set");
    // A folder without a marker, which the search has to pass over.
    fs::create_directories(dir / "set" / "unrelated");
    // Folders renamed out of order; one marker upper-cased, as a DOS copy leaves it.
    const char *names[] = {"zeta", "alpha", "m3", "x", "b2", "qq", "1", "DISK", "last"};
    // Disk 0 goes to "zeta", the last name in sorted order, so a search that returned folders by
    // name instead of by marker would fail.
    for (int d = 0; d < sample_disks::disk_count; ++d) fs::rename(made[std::size_t(d)], dir / "set" / names[d]);
    fs::rename(dir / "set" / names[4] / "disk_e", dir / "set" / names[4] / "DISK_E");
    auto found = sample_disks::find_disks(dir / "set");
    for (int d = 0; d < sample_disks::disk_count; ++d) EXPECT_EQ(found[std::size_t(d)], dir / "set" / names[d]);

    // Folder "1" holds disk 6. With its marker gone the set is incomplete, and the search must
    // throw rather than return the disks that remain.
    fs::remove(dir / "set" / names[6] / "disk_g");
    EXPECT_THROW(sample_disks::find_disks(dir / "set"), std::runtime_error);
}

}  // namespace

namespace {

// mkdisks run in a fresh folder: its exit status and standard output.
struct Mkdisks {
    int status;
    std::string out;
};

// Changes to cwd first, so a relative DIR among the arguments lands there. Each argument is
// wrapped in single quotes, which keeps spaces together but means an argument must not itself
// contain a single quote. Standard error is dropped, and out.txt is overwritten by each run.
Mkdisks run_mkdisks(const fs::path &cwd, const std::vector<std::string> &args) {
    const std::string out_file = (cwd / "out.txt").string();
    std::string command = "cd '" + cwd.string() + "' && '" MKDISKS_BINARY "'";
    for (const std::string &a : args) command += " '" + a + "'";
    command += " >'" + out_file + "' 2>/dev/null";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, systest::read_file(out_file)};
}

TEST(Mkdisks, OptionsAreNoFolderNames) {
    // The process id keeps test processes running at the same time apart; the removal below clears
    // what an earlier process with the same id may have left.
    const fs::path cwd = fs::temp_directory_path() / ("mkdisks-test-" + std::to_string(getpid()));
    fs::remove_all(cwd);
    fs::create_directories(cwd);
    struct Case {
        std::string arg;
        int status;
        bool usage;   // the usage on standard output
    };
    const Case cases[] = {{"--help", 0, true}, {"-h", 0, true}, {"--bogus", 2, false}, {"--version", 0, false}};
    for (const Case &c : cases) {
        const Mkdisks m = run_mkdisks(cwd, {c.arg});
        EXPECT_EQ(m.status, c.status) << c.arg;
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix. Comparing with the flag checks absence as well: --bogus and --version must not
        // print the usage on standard output.
        EXPECT_EQ(m.out.rfind("usage: mkdisks [--force] [--images FORMAT] DIR", 0) == 0, c.usage) << c.arg << ": " << m.out;
        // An option mistaken for DIR would have left a folder of that name.
        EXPECT_FALSE(fs::exists(cwd / c.arg)) << c.arg;
    }
    EXPECT_EQ(run_mkdisks(cwd, {"--version"}).out.rfind("mkdisks ", 0), 0u);
    // A command line that makes nothing says what is wrong on its first
    // line, before the usage.
    struct Refusal {
        std::vector<std::string> args;
        std::string said;
    };
    // Position matters as well as spelling: --forse after DIR is reported as unknown, while the
    // correctly spelled --force in the same place is told to come first. --bogus gets no
    // suggestion.
    const Refusal refusals[] = {
        {{}, "mkdisks: DIR is missing: the folder to write the disks into\n"},
        {{"--imgs", "fdi", "x"}, "mkdisks: unknown option --imgs; did you mean --images?\n"},
        {{"disks", "--forse"}, "mkdisks: unknown option --forse; did you mean --force?\n"},
        {{"--bogus"}, "mkdisks: unknown option --bogus\n"},
        {{"--images=fdi", "x"}, "mkdisks: --images takes its value as the next word: --images=fdi\n"},
        {{"disks", "--force"}, "mkdisks: --force comes before DIR\n"},
        {{"a", "b"}, "mkdisks: one DIR, not several words: a b\n"},
    };
    for (const Refusal &r : refusals) {
        // The command is built here because run_mkdisks throws away standard error, the stream
        // these refusals are written to.
        const std::string err_file = (cwd / "err.txt").string();
        std::string command = "cd '" + cwd.string() + "' && '" MKDISKS_BINARY "'";
        for (const std::string &a : r.args) command += " '" + a + "'";
        command += " 2>'" + err_file + "' >/dev/null";
        const int raw = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2) << r.said;
        const std::string err = systest::read_file(err_file);
        // Takes the first line with its newline. If there is no newline, npos + 1 wraps to 0 and
        // the result is empty, which matches none of the expected lines.
        EXPECT_EQ(err.substr(0, err.find('\n') + 1), r.said);
        EXPECT_NE(err.find("usage: mkdisks"), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(cwd / "a") || fs::exists(cwd / "x")) << "a refused command line makes nothing";
    EXPECT_EQ(run_mkdisks(cwd, {"disks"}).status, 0);
    EXPECT_TRUE(fs::exists(cwd / "disks" / "I")) << "a folder name still makes the disks";
    fs::remove_all(cwd);
}

// mkdisks writes over its own earlier output and nothing else: a file of
// a person's own in a disk folder, an image it did not make, or a file
// where the folder should be is refused (status 2) and left as it was,
// unless --force.
TEST(Mkdisks, ReplacesOnlyItsOwnEarlierOutput) {
    systest::TempDir tmp("mkdisks-own");
    const fs::path cwd = tmp.path();
    // Creates the parent folders too, so a file can be planted where mkdisks has not run yet, as
    // in f5/A. The temporary stream closes at the end of its statement, so the text is on disk
    // before the next command starts.
    const auto plant = [](const fs::path &file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "the person's own\n";
    };
    // The fields follow the order of the steps: an optional first run, an optional planted file,
    // then the run whose status is checked.
    struct Case {
        const char *what;
        std::vector<std::string> first;   // an earlier mkdisks, or none
        std::string planted;              // a file of the person's own, or none
        std::vector<std::string> again;
        int status;
    };
    // All cases share cwd, so each uses a folder name of its own and cannot meet the output of
    // another. The forced cases repeat a refused situation with --force as the only change to the
    // command's options.
    const Case cases[] = {
        {"its own folders again", {"f1"}, "", {"f1"}, 0},
        {"a file of one's own in A", {"f2"}, "f2/A/MINE.TXT", {"f2"}, 2},
        {"a folder of one's own in B", {"f3"}, "f3/B/mine/KEEP.TXT", {"f3"}, 2},
        {"a file of one's own, forced", {"f4"}, "f4/A/MINE.TXT", {"--force", "f4"}, 0},
        {"a file named A", {}, "f5/A", {"f5"}, 2},
        {"its own images again", {"--images", "fdi", "i1"}, "", {"--images", "fdi", "i1"}, 0},
        {"an image it did not make", {}, "i2/C.fdi", {"--images", "fdi", "i2"}, 2},
        {"an image it did not make, forced", {}, "i3/C.fdi", {"--force", "--images", "fdi", "i3"}, 0},
        {"a file where the folder should be", {}, "plain", {"plain"}, 2},
    };
    for (const Case &c : cases) {
        if (!c.first.empty()) {
            // Stops the whole test on failure, since the second run would then have no earlier
            // output to replace.
            ASSERT_EQ(run_mkdisks(cwd, c.first).status, 0) << c.what;
        }
        if (!c.planted.empty()) {
            plant(cwd / c.planted);
        }
        EXPECT_EQ(run_mkdisks(cwd, c.again).status, c.status) << c.what;
        // Every case expecting 2 plants a file, so the path is never empty here. For the forced
        // cases only the status is checked, not what became of the planted file.
        if (c.status == 2) {
            EXPECT_EQ(systest::read_file(cwd / c.planted), "the person's own\n") << c.what;
        }
    }
}

}  // namespace
