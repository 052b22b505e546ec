#include "apps/vm98/jobs/install_disks.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "apps/vm98/options.h"
#include "installer/instdisk.h"
#include "vm/dos/dos.h"
#include "vm/dos/image_drives.h"
#include "vm/frontend/session.h"

namespace vm98::install {

namespace fs = std::filesystem;

namespace {

constexpr const char *default_hdd_prefix = "pc98-hdd-";

std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The tree of a disk the installer copies from: a floppy image, or else a
// folder.
DiskTree floppy_tree(const fs::path &disk) {
    if (vm::dosvm::is_image_file(disk))
        return DiskTree::of_image(disk, vm::disk::MediaKind::floppy).value_or(DiskTree::of_volume(nullptr));
    return DiskTree::of_folder(disk);
}

// The nine disks among the floppy images directly inside `dir`, each found
// by its marker file in the image's root (without regard to case); a disk
// no image holds stays an empty path.
DiskSet find_disk_images(const fs::path &dir) {
    DiskSet found;
    std::vector<fs::path> files;
    for (const DiskTree::Entry &e : DiskTree::of_folder(dir).entries())
        if (e.file) files.push_back(dir / e.name);
    std::sort(files.begin(), files.end());
    for (const fs::path &f : files) {
        // A file that is no floppy image is none of the disks.
        const auto tree = DiskTree::of_image(f, vm::disk::MediaKind::floppy);
        for (const DiskTree::Entry &e : tree ? tree->entries() : std::vector<DiskTree::Entry>{})
            for (int d = 0; d < disk_row_count; ++d)
                if (e.name == upper(disk_rows[d].marker) && found[std::size_t(d)].empty()) found[std::size_t(d)] = f;
    }
    return found;
}

}  // namespace

DiskSet find_disks(const fs::path &dir) {
    try {
        return sample_disks::find_disks(dir);
    } catch (const std::runtime_error &e) {
        // Or the disks are floppy images in the folder: then the message
        // names the disk that no image holds.
        const DiskSet images = find_disk_images(dir);
        const auto missing = std::find(images.begin(), images.end(), fs::path());
        if (missing == images.end()) return images;
        const bool any_image = std::any_of(images.begin(), images.end(), [](const fs::path &p) { return !p.empty(); });
        if (!any_image) throw UsageError("--disks " + dir.string() + ": " + e.what());
        const int d = int(missing - images.begin());
        throw UsageError("--disks " + dir.string() + ": no floppy image in it holds disk " +
                         std::string(1, disk_rows[d].letter) + ", whose marker is " + disk_rows[d].marker);
    }
}

// Each disk's root and the subfolders, named by one letter in any case,
// that the installer copies from it.
FileTally to_copy(const DiskSet &disks) {
    FileTally t;
    const auto add = [&t](const FileTally &more) { t.files += more.files, t.bytes += more.bytes; };
    for (int i = 0; i < sample_disks::disk_count; ++i) {
        const DiskTree tree = floppy_tree(disks[std::size_t(i)]);
        const std::string copied = disk_rows[i].copied;
        add(tree.files());
        for (const DiskTree::Entry &e : tree.entries()) {
            if (!e.folder || e.name.size() != 1) continue;
            const char letter = char(std::tolower(static_cast<unsigned char>(e.name[0])));
            if (copied.find(letter) != std::string::npos) add(tree.files({e.name}));
        }
    }
    return t;
}

std::optional<fs::path> entry_not_a_folder(const fs::path &dir, const std::string &name) {
    for (const DiskTree::Entry &e : DiskTree::of_folder(dir).entries())
        if (upper(e.name) == name && !e.folder) return dir / e.name;
    return std::nullopt;
}

SampleDisks::SampleDisks() {
    dir_ = fs::temp_directory_path() / ("vm98-disks-" + std::to_string(getpid()));
    disks_ = sample_disks::make_disks(dir_);
}

SampleDisks::~SampleDisks() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

HardDisk::HardDisk(const std::optional<fs::path> &given) : made_(!given) {
    if (given) {
        path_ = fs::absolute(*given);
        image_ = vm::dosvm::is_image_file(path_);
        return;
    }
    for (int n = 1;; ++n) {
        path_ = fs::current_path() / (default_hdd_prefix + std::to_string(n));
        if (fs::create_directory(path_)) break;   // taken atomically: two runs never share one
    }
}

HardDisk::~HardDisk() {
    if (removable()) {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

FileTally HardDisk::game(vm::Session &session) const {
    if (!image_) return game_on_host();
    const auto &drive = session.dos().drives()[hard_disk_drive - 'A'];
    return DiskTree::of_volume(drive.volume).files_below({target_folder});
}

FileTally HardDisk::game_on_host() const {
    if (!image_) return DiskTree::of_folder(path_).files_below({target_folder});
    const auto tree = DiskTree::of_image(path_, vm::disk::MediaKind::hard_disk);
    return tree ? tree->files_below({target_folder}) : FileTally{};
}

bool HardDisk::removable() const {
    return made_ && DiskTree::of_folder(path_).files_below({target_folder}).files == 0;
}

}  // namespace vm98::install
