// The disk-image kind of drive: an image file's FAT volumes, mounted for
// the drives. A floppy image is one volume; a hard-disk image one volume a
// DOS partition, in the order of its partition table.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vm/disk/image.h"
#include "vm/dos/fat_volume.h"

namespace vm::dosvm {

// Whether `path` names an image file rather than a folder.
bool is_image_file(const std::filesystem::path &path);

struct MountedImage {
    disk::Image image;
    std::vector<std::shared_ptr<FatVolume>> volumes;   // one for a floppy
};
// Opens and mounts the image; throws std::invalid_argument naming the file
// and what is wrong (not an image, damaged, the other kind of disk).
MountedImage mount_image(const std::filesystem::path &path, disk::MediaKind want, DosClock clock);
// The same over bytes (tests, the fuzz target); `error` instead of a throw.
std::optional<MountedImage> mount_image_bytes(std::string bytes, DosClock clock, std::string &error);

// A formatted 1.25 MB floppy in `container` holding what the folder holds
// (its files and folders with valid 8.3 names, as a folder drive shows
// them), written through the DOS's FAT volume. nullopt and `error` when it
// does not fit or cannot be read.
std::optional<std::string> floppy_image_of(const std::filesystem::path &folder, disk::Container container,
                                           std::string &error);

}  // namespace vm::dosvm
