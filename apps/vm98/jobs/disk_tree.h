// A disk's files as a tree, whatever holds them: a host folder, or a FAT
// volume (an image's, mounted here, or the one the session's DOS has open).
// The install job's every count and search walks disks through it, so that
// "a folder or an image?" is asked once, where a tree is made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vm/disk/image.h"

namespace vm::dosvm {
class Volume;
struct MountedImage;
}

namespace vm98 {

// Files and the bytes they hold.
struct FileTally {
    uint64_t files = 0;
    uint64_t bytes = 0;
};

class DiskTree {
public:
    struct Entry {
        std::string name;     // as the disk names it (a volume: its upper-case DOS name)
        bool file = false;    // a file (a host link to one counts as one)
        bool folder = false;  // a folder (a host link to one counts as one)
        bool link = false;    // a host symbolic link: a walk below a folder does not follow it
        uint64_t bytes = 0;   // a file's size
    };
    // Names of the folders from the root down to a folder; empty: the root.
    using Folder = std::vector<std::string>;

    // The tree of a host folder.
    static DiskTree of_folder(std::filesystem::path root);
    // The tree of a volume that is open already; an absent volume (an empty
    // drive) is an empty tree.
    static DiskTree of_volume(std::shared_ptr<vm::dosvm::Volume> volume);
    // The first volume of the image file, mounted for the tree's life;
    // nullopt when the file is no image of that kind or cannot be used.
    static std::optional<DiskTree> of_image(const std::filesystem::path &file, vm::disk::MediaKind kind);

    // The entries of `at`, in the order the disk gives them; none when the
    // folder is missing or cannot be read.
    std::vector<Entry> entries(const Folder &at = {}) const;
    // The files directly in `at`.
    FileTally files(const Folder &at = {}) const;
    // The files in `at` and in every folder below it.
    FileTally files_below(const Folder &at = {}) const;

private:
    std::filesystem::path root_;
    std::shared_ptr<vm::dosvm::Volume> volume_;         // set: a volume's tree; else the host folder's
    std::shared_ptr<vm::dosvm::MountedImage> mounted_;  // the image mounted for this tree, if any
};

}  // namespace vm98
