// Disk image files: the floppy containers (raw, FDI, D88) and the hard-disk
// containers (HDI, NHD), recognised by their headers and sizes, never by the
// name alone; the PC-98 partition table of a hard disk. Each container has
// its file (raw.cpp, fdi.cpp, d88.cpp, hdi.cpp, nhd.cpp); image.cpp tells
// them apart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/disk/medium.h"

namespace vm::disk {

enum class Container : uint8_t { raw, fdi, d88, hdi, nhd };
enum class MediaKind : uint8_t { floppy, hard_disk };

struct DiskGeometry {
    uint32_t cylinders = 0;
    uint32_t heads = 0;
    uint32_t sectors = 0;        // per track
    uint32_t sector_bytes = 0;   // physical
    uint64_t bytes() const { return uint64_t(cylinders) * heads * sectors * sector_bytes; }
    bool operator==(const DiskGeometry &) const = default;
};

// The standard floppy formats of a PC-98 (cylinders, heads, sectors, bytes).
constexpr DiskGeometry floppy_2hd_1232k{77, 2, 8, 1024};   // the native 1.25 MB "2HD"
constexpr DiskGeometry floppy_2hc_1200k{80, 2, 15, 512};
constexpr DiskGeometry floppy_1440k{80, 2, 18, 512};
constexpr DiskGeometry floppy_2dd_640k{80, 2, 8, 512};
constexpr DiskGeometry floppy_2dd_720k{80, 2, 9, 512};
constexpr DiskGeometry floppy_2hd_9_sector{77, 2, 9, 1024};
constexpr DiskGeometry floppy_formats[] = {floppy_2hd_1232k, floppy_2hc_1200k, floppy_1440k,
                                           floppy_2dd_640k,  floppy_2dd_720k,  floppy_2hd_9_sector};

// An opened image: the disk's sectors in LBA order as one medium.
struct Image {
    Container container = Container::raw;
    MediaKind kind = MediaKind::floppy;
    DiskGeometry geometry;
    bool write_protected = false;   // the container's flag (D88) or the file's permission
    std::shared_ptr<Medium> data;
};

// Opens `path` as a disk image. `error` names what is wrong when it is none
// the machine knows (or one whose structure is damaged).
struct ImageResult {
    std::optional<Image> image;
    std::string error;
};
ImageResult open_image(const std::filesystem::path &path);
// The same over bytes already read (the fuzz target, tests).
ImageResult open_image_bytes(std::shared_ptr<MemoryMedium> bytes);

// The container a file name's extension asks for when an image is made
// (.fdi, .hdm, .d88/.d98/.88d/.98d, .hdi, .nhd), if any.
std::optional<Container> container_of_name(const std::filesystem::path &path);

// ---- the containers -------------------------------------------------------------
// Each probe looks at the file's first bytes (`head`, as many as the file
// has up to head_probe_bytes) and its size, and says where the sectors are.
constexpr std::size_t head_probe_bytes = 0x2B0;

struct FlatLayout {
    DiskGeometry geometry;
    uint64_t data_offset = 0;
};
// nullopt with `error` empty: not that container; with `error`: one of
// that container whose header or size is damaged.
std::optional<FlatLayout> probe_raw(uint64_t file_size);
// FDI and HDI share one header (eight dwords, then padding to its size).
std::optional<FlatLayout> probe_anex(std::string_view head, uint64_t file_size, std::string &error);
std::optional<FlatLayout> probe_nhd(std::string_view head, uint64_t file_size, std::string &error);
// The bytes of `g`, or nullopt when they pass 64 bits.
std::optional<uint64_t> checked_bytes(const DiskGeometry &g);
// "C cylinders, H heads, S sectors of B bytes"; what a cut-short file lacks.
std::string describe_geometry(const DiskGeometry &g);
std::string cut_short_text(uint64_t wanted, uint64_t file_size);
// Whether a header with this geometry is a floppy's (FDI) rather than a hard disk's (HDI).
bool anex_is_floppy(const DiskGeometry &g);

// D88: the disk is a track table over sector records; `file` has it all.
// nullopt with `error` empty: not a D88 file; with `error`: a damaged one.
std::optional<Image> open_d88(const std::shared_ptr<Medium> &file, std::string &error);

// The headers a new image gets; FDI and HDI write the shared header with
// their media type.
std::string anex_header(const DiskGeometry &g, uint32_t media_type);
std::string fdi_header(const DiskGeometry &g);
std::string hdi_header(const DiskGeometry &g);
std::string nhd_header(const DiskGeometry &g);
// A whole D88 file of `g` holding `sectors` (LBA order, g.bytes() long).
std::string d88_file(const DiskGeometry &g, std::string_view sectors, std::string_view disk_name);

// ---- the PC-98 hard-disk layout --------------------------------------------------
// Sector 0 holds the IPL, sector 1 the partition table: 16 entries of 32
// bytes (on a 256-byte-sector disk the 8 that sector 1 holds).
//   00h mid: 7 bootable | 6-0 system (20h-2Fh DOS)
//   01h sid: 7 active | 6-0 file system (01h FAT12, 11h FAT16 < 32 MB, 21h FAT16 large)
//   02h-03h 0 | 04h-07h IPL sector, head, cylinder (word)
//   08h start sector | 09h start head | 0Ah start cylinder (word)
//   0Ch end sector | 0Dh end head | 0Eh end cylinder (word) | 10h name, 16 bytes
// Sectors count from 0 on a hard disk.
constexpr uint8_t mid_bootable = 0x80;
constexpr uint8_t mid_dos = 0x20;
constexpr uint8_t sid_active = 0x80;
constexpr uint8_t sid_fat12 = 0x01;
constexpr uint8_t sid_fat16_small = 0x11;
constexpr uint8_t sid_fat16_large = 0x21;
constexpr std::size_t partition_entry_bytes = 32;
constexpr std::size_t partition_entries = 16;

struct Partition {
    uint8_t mid = 0;
    uint8_t sid = 0;
    uint64_t offset = 0;   // bytes from the disk's first sector
    uint64_t bytes = 0;
    std::string name;
};
// The DOS partitions (FAT12/FAT16, active) in table order. `error` says why
// a table is refused (an entry outside the disk, none for DOS).
std::vector<Partition> dos_partitions(Medium &disk, const DiskGeometry &g, std::string &error);
// Sector 0 and 1 of a disk with one DOS partition over cylinders 1 to the
// last: an IPL that says the disk cannot start a system, and the table.
std::string partitioned_start(const DiskGeometry &g, uint8_t sid, std::string_view name);
// The first partition's place in partitioned_start's table.
constexpr uint32_t first_partition_cylinder = 1;

}  // namespace vm::disk
