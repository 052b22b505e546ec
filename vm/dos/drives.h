// Drives A: to O: and their media: each drive is empty or backed by a host
// folder. A floppy drive on the 1 MB interface holds a 1.2 MB disk (or none)
// that can be ejected, exchanged and write-protected; a hard disk has a
// capacity and free space of its own. The DA/UA table at 0060:006Ch lists them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <memory>

#include "vm/dos/host_folders.h"
#include "vm/dos/paths.h"
#include "vm/dos/volume.h"
#include "vm/machine.h"

namespace vm::dosvm {

constexpr int drive_count = 15;   // A: to O: (LASTDRIVE=O)

// DA/UA codes: device address in the high nibble, unit in the low one.
constexpr uint8_t daua_floppy_1mb = 0x90;   // 1 MB (2HD) floppy interface, units 0-3
constexpr uint8_t daua_hard_disk = 0x80;    // SASI/IDE hard disk, units 0-3
constexpr uint8_t daua_none = 0x00;
constexpr int daua_units = 4;               // limit: units per interface

// A 1.2 MB disk: 1024-byte sectors, one a cluster, 1232 clusters = 1,261,568 bytes.
constexpr Geometry floppy_geometry{1024, 1, 1232};
constexpr uint64_t hard_disk_default_bytes = 40ull * 1024 * 1024;

// The most a hard disk reports, total or free: 65535 clusters of 32 KB,
// 2 GB - 32 KB, as later DOS versions cap the answer for old programs (an
// extension: DOS 3.3's partitions were far smaller).
constexpr uint64_t hard_disk_reported_max = 0xFFFFull * 0x8000;

// The geometry that states a hard disk of `total_bytes` with `free_bytes`
// free in 16-bit fields. Both are first cut to hard_disk_reported_max, and
// the total raised to the free space when smaller; then the free space is
// stated exactly (free_bytes = avail * sectors_per_cluster * bytes_per_sector)
// and the total in whole clusters of the same size, cut to 65535 of them
// where no cluster states both. Sector sizes are tried 1024, 512, 256, 128,
// the other powers of two, then any size of 2 bytes or more; clusters of 1
// to 128 sectors. Limit: a free size with no exact factorisation (a large
// prime) is rounded down to the nearest that has one with 512-byte sectors.
// `avail_clusters` receives the free clusters.
Geometry hard_disk_geometry(uint64_t total_bytes, uint64_t free_bytes, uint16_t &avail_clusters);

enum class DriveKind : uint8_t { none, floppy, hard_disk };

// A fault a test asks for: the next data read or write fails with `code`.
struct InjectedFault {
    bool on_write = false;
    uint8_t code = 0;
};

struct Drive {
    DriveKind kind = DriveKind::none;
    std::optional<std::filesystem::path> folder;   // the disk; empty floppy drive: none
    // The file system on the disk; null when the drive is empty.
    std::shared_ptr<Volume> volume;
    bool write_protected = false;
    uint8_t unit = 0;
    std::optional<InjectedFault> fault;
    // The current directory: keys of the components below the root.
    std::vector<std::string> cwd;
    std::vector<std::string> cwd_given;   // the same as the host names them

    bool present() const { return kind != DriveKind::none; }
    bool ready() const { return volume != nullptr; }
};

class Drives {
public:
    explicit Drives(Machine &machine);

    Drive &operator[](int drive) { return drives_.at(std::size_t(drive)); }
    const Drive &operator[](int drive) const { return drives_.at(std::size_t(drive)); }
    bool valid(int drive) const { return drive >= 0 && drive < drive_count && drives_[std::size_t(drive)].present(); }

    // A disk is a host folder or an image file (image_drives.h); an image
    // that cannot be used, or that is already another drive's disk (the same
    // file under any name), throws std::invalid_argument saying why.
    void add_floppy(int drive, std::optional<std::filesystem::path> folder);
    // A hard disk of `total_bytes` (default: 40 MB, or the free space when
    // more) with `free_bytes` free (default: counted from its folder). A
    // hard-disk image takes a drive for each of its DOS partitions, from
    // `drive` on; a size or free space can be stated for a folder only (an
    // image's are its own). Returns how many drives the disk took.
    int add_hard_disk(int drive, const std::filesystem::path &folder, std::optional<uint64_t> total_bytes,
                      std::optional<uint64_t> free_bytes);
    void insert(int drive, const std::filesystem::path &folder);
    void eject(int drive);
    void protect(int drive, bool on);
    // A floppy's free space follows what is on it: counted again from its
    // folder when next needed.
    void recount(int drive);

    int current() const { return current_; }
    void set_current(int drive) { current_ = drive; }

    // Writes the DA/UA table at 0060:006Ch.
    void publish();

    // The kept listings of the drives' folders; a change of medium forgets
    // those of the old and the new folder.
    Listings &listings() { return listings_; }

private:
    // The volume of a floppy disk at `path` for `drive` and whether it is protected.
    std::shared_ptr<Volume> floppy_volume(int drive, const std::filesystem::path &path, bool &protect);
    // Throws std::invalid_argument when the image file is the disk of a
    // drive other than `count` drives from `first` (those it is to replace).
    void refuse_in_use(const std::filesystem::path &image, int first, int count) const;
    // The time and date the DOS stamps a change with.
    void stamp(uint16_t &time, uint16_t &date) const;

    Machine &machine_;
    Listings listings_;
    std::array<Drive, drive_count> drives_{};
    int current_ = 0;
};

}  // namespace vm::dosvm
