// mkdisks [--images FORMAT] DIR: writes the nine sample game disks into
// DIR/A .. DIR/I, as folders or as floppy images.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/near_words.h"
#include "apps/sample_disks/sample_disks.h"
#include "vm/disk/make_image.h"
#include "vm/dos/image_drives.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *version = "mkdisks 1.0\n";
constexpr const char *usage =
    "usage: mkdisks [--force] [--images FORMAT] DIR | mkdisks --help | mkdisks --version\n"
    "  writes the nine sample game disks into DIR/A .. DIR/I (DIR is made if missing)\n"
    "  and prints each disk's folder; with --images, as 1.25 MB floppy images\n"
    "  DIR/A.FORMAT .. DIR/I.FORMAT instead, FORMAT one of fdi, hdm, d88.\n"
    "  An earlier mkdisks output there is replaced; anything else (a file of your\n"
    "  own in DIR/A, an image mkdisks did not make) is refused unless --force.\n"
    "exit status: 0 written, 1 could not write, 2 bad command line or refused\n";

// Returns the usage status itself, so that main can write return refuse(...) at each check. The
// word is joined to why with nothing between them, so a caller that passes one ends why with a
// space. A null word adds nothing, and a null why leaves only the usage text.
int refuse(const char *why, const char *word) {
    if (why) std::fprintf(stderr, "mkdisks: %s%s\n", why, word ? word : "");
    std::fputs(usage, stderr);
    return 2;
}

// The option of mkdisks's nearest to a word that is none, when it is near
// enough to be what was meant (a letter or two out); else "".
std::string nearest_option(const std::string &typed) {
    // main counts on an option typed exactly coming back unchanged: it compares the answer with
    // the typed word to tell a misplaced option from a misspelt one.
    return near_words::meant({"--force", "--images", "--help", "--version"}, typed);
}

// Refused: something in the way that mkdisks did not write.
struct InTheWay : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text promises that nothing was written, so InTheWay may be thrown only before the first
// change to DIR. Both places that throw it check first and write afterwards.
std::string in_the_way(const fs::path &what) {
    return what.string() + " is not mkdisks's own earlier output; nothing was written (--force replaces it)";
}

// An image mkdisks made for disk `index`: a floppy image holding the
// disk's marker at its root.
bool our_image(const fs::path &image, int index) {
    // A file that mount_image turns down with std::invalid_argument counts as not ours. Other
    // standard exceptions pass through to main and end the run with status 1.
    try {
        auto m = vm::dosvm::mount_image(image, vm::disk::MediaKind::floppy, nullptr);
        auto root = m.volumes.front()->list({}).value;
        std::string marker = sample_disks::marker_name(index);
        // The comparison with key(i) below is exact, so the marker is brought to upper case first:
        // disk_a is looked for as DISK_A.
        for (char &c : marker) c = char(std::toupper(static_cast<unsigned char>(c)));
        // When the root could not be listed, root is empty, the loop does not start and the image
        // counts as foreign.
        for (std::size_t i = 0; root && i < root->size(); ++i)
            if (root->key(i) == marker) return true;
    } catch (const std::invalid_argument &) {
    }
    return false;
}

// The disks as folders in a temporary place, then each as an image in `dir`.
void make_images(const fs::path &dir, const std::string &format, vm::disk::Container container, bool force) {
    // All disks are checked in a pass of their own before anything is made, so a foreign I.hdm is
    // found while A.hdm is still untouched. With --force the loop ends at once.
    for (int d = 0; d < sample_disks::disk_count && !force; ++d) {
        const fs::path image = dir / (std::string(1, disk_rows[d].letter) + "." + format);
        std::error_code ec;
        // symlink_status looks at a link itself, not at its target, so a link in the way is
        // refused even when it points nowhere. our_image runs only for regular files.
        if (fs::exists(fs::symlink_status(image, ec)) && (!fs::is_regular_file(fs::symlink_status(image, ec)) || !our_image(image, d)))
            throw InTheWay(in_the_way(image));
    }
    // The process id keeps two runs at the same time out of each other's folder.
    fs::path tmp = fs::temp_directory_path() / ("mkdisks-" + std::to_string(::getpid()));
    struct Remove {
        fs::path p;
        // Runs when make_images returns and also when it throws. The error_code form is used
        // because a failed removal must not throw from a destructor while another exception is on
        // its way.
        ~Remove() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } remove{tmp};
    auto folders = sample_disks::make_disks(tmp);
    fs::create_directories(dir);
    for (const fs::path &folder : folders) {
        std::string error;
        auto bytes = vm::dosvm::floppy_image_of(folder, container, error);
        if (!bytes) throw std::runtime_error(error);
        fs::path image = dir / (folder.filename().string() + "." + format);
        // The old image is removed only once the new bytes exist, so a failed conversion leaves
        // that letter's image in place. Images written earlier in the loop stay replaced.
        fs::remove(image);
        if (!vm::disk::write_new_file(image, *bytes, error)) throw std::runtime_error(error);
        std::printf("%s\n", image.string().c_str());
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(version, stdout);
        return 0;
    }
    std::string format;
    bool force = false;
    int at = 1;
    // Takes the two options in either order and stops at the first other word, leaving at on DIR.
    // When --images is given twice, the last FORMAT counts.
    for (;;) {
        if (at < argc && std::strcmp(argv[at], "--force") == 0) {
            force = true;
            ++at;
        } else if (at < argc && std::strcmp(argv[at], "--images") == 0) {
            if (at + 1 >= argc) return refuse("--images needs a FORMAT", nullptr);
            format = argv[at + 1];
            at += 2;
        } else {
            break;
        }
    }
    // A word that looks like an option is one mkdisks does not know, not a
    // folder to make: it is named, with the option meant when it is near one.
    for (int w = at; w < argc; ++w) {
        if (argv[w][0] != '-') continue;
        // Cutting at the equals sign lets --images=fdi be known as --images: meant equals typed
        // but the whole word differs, so the answer says that the value is the next word.
        const std::string typed = std::string(argv[w]).substr(0, std::string(argv[w]).find('='));
        const std::string meant = nearest_option(typed);
        if (meant.empty()) return refuse("unknown option ", typed.c_str());
        if (meant == typed && typed != argv[w])
            return refuse((typed + " takes its value as the next word: ").c_str(), argv[w]);
        if (meant == typed) return refuse((typed + " comes before DIR").c_str(), nullptr);
        return refuse(("unknown option " + typed + "; did you mean " + meant + "?").c_str(), nullptr);
    }
    if (argc == at) return refuse("DIR is missing: the folder to write the disks into", nullptr);
    if (argc > at + 1) {
        std::string words;
        for (int w = at; w < argc; ++w) words += std::string(words.empty() ? "" : " ") + argv[w];
        return refuse("one DIR, not several words: ", words.c_str());
    }
    // container_of_name works on a file name, so one is made up: fdi becomes x.fdi. Hard-disk
    // containers are refused because the disks are floppies. The later use of *container relies on
    // this check having passed for a format that is not empty.
    auto container = vm::disk::container_of_name("x." + format);
    if (!format.empty() && (!container || *container == vm::disk::Container::hdi || *container == vm::disk::Container::nhd))
        return refuse("--images: no floppy format ", format.c_str());
    {
        std::error_code ec;
        if (fs::exists(argv[at], ec) && !fs::is_directory(argv[at], ec))
            return refuse("not a folder: ", argv[at]);
    }
    try {
        if (!format.empty()) {
            make_images(argv[at], format, *container, force);
        } else {
            // This has to come before make_disks, which deletes each disk folder whole.
            const fs::path foreign = sample_disks::foreign_entry(argv[at]);
            if (!force && !foreign.empty()) throw InTheWay(in_the_way(foreign));
            for (const auto &disk : sample_disks::make_disks(argv[at])) std::printf("%s\n", disk.string().c_str());
        }
    } catch (const InTheWay &e) {
        // InTheWay is itself a std::exception, so its handler has to stand first; after the
        // general one, a refusal would end with status 1 instead of 2.
        std::fprintf(stderr, "mkdisks: %s\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mkdisks: %s\n", e.what());
        return 1;
    }
    return 0;
}
