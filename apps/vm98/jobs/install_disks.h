// The installation's disks: the nine game disks (folders or floppy images
// found in --disks, or the sample disks made for the run) and the hard disk
// C: that receives C:\GAME (a host folder or a hard-disk image).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "apps/sample_disks/sample_disks.h"
#include "apps/vm98/jobs/disk_tree.h"

namespace vm {
class Session;
}

namespace vm98::install {

constexpr char floppy_drive = 'A';
constexpr char hard_disk_drive = 'C';
constexpr const char *target_dos = "C:\\GAME";
constexpr const char *target_folder = "GAME";

// The nine disks in the installer's order, A to I.
using DiskSet = std::array<std::filesystem::path, sample_disks::disk_count>;

// The nine disks directly inside `dir`: folders, each found by its marker,
// or else floppy images, each found by the marker in its root. Throws
// UsageError (for --disks) naming the first disk that none holds.
DiskSet find_disks(const std::filesystem::path &dir);

// What a complete installation copies from the disks.
FileTally to_copy(const DiskSet &disks);

// The entry of the folder `dir` named `name` in any case when it is there
// and no folder (a file GAME where C:\GAME is to be made).
std::optional<std::filesystem::path> entry_not_a_folder(const std::filesystem::path &dir, const std::string &name);

// The sample disks, generated into a temporary folder for the run and
// removed with it.
class SampleDisks {
public:
    SampleDisks();
    ~SampleDisks();
    SampleDisks(const SampleDisks &) = delete;
    SampleDisks &operator=(const SampleDisks &) = delete;
    const DiskSet &disks() const { return disks_; }

private:
    std::filesystem::path dir_;
    DiskSet disks_;
};

// The hard disk's folder or image: the one given, or a new ./pc98-hdd-N
// (the first N not taken). A new folder in which nothing was installed is
// removed again when the job ends, however it ends.
class HardDisk {
public:
    explicit HardDisk(const std::optional<std::filesystem::path> &given);
    ~HardDisk();
    HardDisk(const HardDisk &) = delete;
    HardDisk &operator=(const HardDisk &) = delete;

    const std::filesystem::path &path() const { return path_; }
    bool image() const { return image_; }
    // What C:\GAME holds as the session's DOS sees it: an image through the
    // volume the DOS has open (its writes are there the moment they are
    // made), a folder as the host lists it.
    FileTally game(vm::Session &session) const;
    // What C:\GAME holds in the host's file or folder: an image through a
    // mount of its own, so that one removed or cut short under the run
    // counts what the file now holds, not what the DOS still has open.
    FileTally game_on_host() const;
    // A folder of ours holding no installed file.
    bool removable() const;

private:
    std::filesystem::path path_;
    bool made_;
    bool image_ = false;
};

}  // namespace vm98::install
