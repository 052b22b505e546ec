// Making formatted, empty disk images: a 1.25 MB 2HD floppy in any floppy
// container, and a hard disk (HDI or NHD) with one DOS partition.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vm/disk/fat.h"
#include "vm/disk/image.h"

namespace vm::disk {

// A floppy image's bytes: `sectors` (LBA order, g.bytes() long) in `container`.
std::string floppy_file(Container container, const DiskGeometry &g, std::string_view sectors);
// A formatted, empty floppy of geometry `g` (a standard one) in `container`.
std::string make_floppy(Container container, const DiskGeometry &g = floppy_2hd_1232k, std::string_view label = {});

// The hard disk a size asks for: 512-byte sectors, 17 a track, 8 heads
// (the common layout of such images), as many whole cylinders as fit in
// `bytes`; cylinder 0 holds the IPL and the table, the DOS partition the
// rest. nullopt and `error` when the partition would be smaller than two
// cylinders or larger than a DOS 3.3 partition's 16-bit sector count of
// 1024-byte sectors allows (the limit is named).
struct HardDiskPlan {
    DiskGeometry geometry;
    uint64_t partition_offset = 0;
    uint64_t partition_bytes = 0;
};
std::optional<HardDiskPlan> plan_hard_disk(uint64_t bytes, std::string &error);
// The largest disk plan_hard_disk takes.
uint64_t hard_disk_max_bytes();
// The disk's sectors: IPL, table, a formatted partition.
std::string hard_disk_sectors(const HardDiskPlan &plan, std::string_view label = {});
// A hard-disk image's bytes: `sectors` of geometry `g` in `container` (hdi or nhd).
std::string hard_disk_file(Container container, const DiskGeometry &g, std::string_view sectors);

// Writes `bytes` to a new file `path`, not over an existing one; false and
// `error` when it cannot.
bool write_new_file(const std::filesystem::path &path, std::string_view bytes, std::string &error);

}  // namespace vm::disk
