// mkdisks [--images FORMAT] DIR: writes the nine sample game disks into
// DIR/A .. DIR/I, as folders or as floppy images.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "apps/sample_disks/sample_disks.h"
#include "vm/disk/make_image.h"
#include "vm/dos/image_drives.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *usage =
    "usage: mkdisks [--images FORMAT] DIR\n"
    "  writes the nine sample game disks into DIR/A .. DIR/I (DIR is made if missing)\n"
    "  and prints each disk's folder; with --images, as 1.25 MB floppy images\n"
    "  DIR/A.FORMAT .. DIR/I.FORMAT instead, FORMAT one of fdi, hdm, d88\n";

// Returns the exit status for a usage error, so that main can write return refuse(...). A null why
// prints the usage alone; a null word adds nothing to why.
int refuse(const char *why, const char *word) {
    if (why) std::fprintf(stderr, "mkdisks: %s%s\n", why, word ? word : "");
    std::fputs(usage, stderr);
    return 2;
}

// The disks as folders in a temporary place, then each as an image in `dir`.
void make_images(const fs::path &dir, const std::string &format, vm::disk::Container container) {
    // The process id keeps two runs at the same time out of each other's folder.
    fs::path tmp = fs::temp_directory_path() / ("mkdisks-" + std::to_string(::getpid()));
    // Removes the temporary folders on every way out of the function, a throw from make_disks
    // included. The error_code form of remove_all is used because an exception leaving a
    // destructor would end the program.
    struct Remove {
        fs::path p;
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
        // Clears away an image left by an earlier run; a missing file is no error for fs::remove.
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
    std::string format;
    // Index of DIR: 1, or 3 after --images FORMAT.
    int at = 1;
    if (argc >= 2 && std::strcmp(argv[1], "--images") == 0) {
        if (argc < 3) return refuse("--images needs a FORMAT", nullptr);
        format = argv[2];
        at = 3;
    }
    // A word that looks like an option is one mkdisks does not know, not a
    // folder to make.
    if (argc != at + 1 || argv[at][0] == '-') {
        // A single dashed word is named in the message; a wrong number of words gets the usage
        // alone.
        if (argc == at + 1) return refuse("unknown option ", argv[at]);
        return refuse(nullptr, nullptr);
    }
    // container_of_name wants a file name, so the format is dressed up as the extension of one.
    // Without --images the result is ignored. The test below also refuses hdi and nhd, which are
    // hard-disk formats, and guarantees that container holds a value when make_images is called.
    auto container = vm::disk::container_of_name("x." + format);
    if (!format.empty() && (!container || *container == vm::disk::Container::hdi || *container == vm::disk::Container::nhd))
        return refuse("--images: no floppy format ", format.c_str());
    try {
        if (!format.empty()) {
            make_images(argv[at], format, *container);
        } else {
            for (const auto &disk : sample_disks::make_disks(argv[at])) std::printf("%s\n", disk.string().c_str());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mkdisks: %s\n", e.what());
        return 1;
    }
    return 0;
}
