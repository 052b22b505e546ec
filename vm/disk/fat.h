// The on-disk layout of a FAT12/FAT16 volume: the boot sector's BPB, where
// the FATs, the root directory and the data area lie, and making a fresh
// (formatted) volume. The file system's logic is the DOS's (vm/dos/fat_volume).
//
// Boot sector:
//   00h jump | 03h OEM name, 8 | 0Bh word bytes a sector | 0Dh sectors a cluster
//   0Eh word reserved sectors | 10h FATs | 11h word root entries
//   13h word total sectors (0: the dword at 20h) | 15h media | 16h word sectors a FAT
//   18h word sectors a track | 1Ah word heads | 1Ch dword hidden (physical) sectors
//   20h dword total sectors
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vm/disk/image.h"

namespace vm::disk {

struct Bpb {
    uint16_t bytes_per_sector = 0;
    uint8_t sectors_per_cluster = 0;
    uint16_t reserved_sectors = 0;
    uint8_t fats = 0;
    uint16_t root_entries = 0;
    uint32_t total_sectors = 0;
    uint8_t media = 0;
    uint16_t sectors_per_fat = 0;
    uint16_t sectors_per_track = 0;
    uint16_t heads = 0;
    uint32_t hidden_sectors = 0;
};

constexpr uint32_t dir_entry_bytes = 32;
constexpr uint32_t fat12_max_clusters = 4084;    // FAT12 below 4085 clusters
constexpr uint32_t fat16_max_clusters = 65524;   // FAT16 below 65525
constexpr uint32_t first_cluster = 2;

// Where a volume's parts lie, in bytes from its first sector.
struct FatLayout {
    Bpb bpb;
    uint64_t fat_offset = 0;
    uint32_t fat_bytes = 0;        // one copy
    uint64_t root_offset = 0;
    uint32_t root_bytes = 0;
    uint64_t data_offset = 0;
    uint32_t cluster_bytes = 0;
    uint32_t clusters = 0;         // data clusters, numbered 2 to clusters + 1
    bool fat16 = false;
    uint64_t cluster_offset(uint32_t cluster) const { return data_offset + uint64_t(cluster - first_cluster) * cluster_bytes; }
};

// The layout the boot sector `boot` (at least 64 bytes) gives a volume of
// `volume_bytes`, or nullopt and `error` when a field is out of range or
// the parts do not fit (a BPB that would lead outside the volume).
std::optional<FatLayout> fat_layout(std::string_view boot, uint64_t volume_bytes, std::string &error);
// The layout of a BPB's fields as above.
std::optional<FatLayout> fat_layout(const Bpb &bpb, uint64_t volume_bytes, std::string &error);

// The BPB DOS formats a floppy of the standard geometry `g` with, or nullopt.
std::optional<Bpb> floppy_bpb(const DiskGeometry &g);
// The BPB of a hard-disk partition of `bytes` starting `hidden` physical sectors
// into the disk: 1024-byte logical sectors, as PC-98 DOS formats them.
Bpb partition_bpb(uint64_t bytes, uint32_t hidden, const DiskGeometry &disk);
constexpr uint32_t partition_sector_bytes = 1024;
constexpr uint32_t dos33_max_sectors = 0xFFFF;   // limit: DOS 3.3 has only the 16-bit count

// A formatted, empty volume of `volume_bytes`: boot sector, both FATs, the
// root directory with the volume label (when not empty), the rest zero.
std::string format_volume(const Bpb &bpb, uint64_t volume_bytes, std::string_view label);

}  // namespace vm::disk
