/*
 * Builds whole disk images in memory as strings and stores them in new host files. A floppy is
 * formatted from its geometry's BPB, then wrapped by floppy_file. A hard disk takes three steps:
 * plan_hard_disk turns a size into a geometry and partition bounds, hard_disk_sectors fills them,
 * and hard_disk_file puts the header in front. That last call needs the plan's geometry, since the
 * header describes the sectors by it.
 */
#include "vm/disk/make_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vm::disk {

namespace {

constexpr DiskGeometry hard_disk_track{0, 8, 17, 512};   // cylinders follow from the size
constexpr std::string_view partition_name = "MS-DOS";

// 8 * 17 * 512 = 69632 bytes, the unit in which disks and partitions are sized here.
uint64_t cylinder_bytes() { return uint64_t(hard_disk_track.heads) * hard_disk_track.sectors * hard_disk_track.sector_bytes; }

}  // namespace

std::string floppy_file(Container container, const DiskGeometry &g, std::string_view sectors) {
    switch (container) {
    case Container::fdi: return fdi_header(g) + std::string(sectors);
    case Container::d88: return d88_file(g, sectors, "");
    default: return std::string(sectors);
    }
}

std::string make_floppy(Container container, const DiskGeometry &g, std::string_view label) {
    auto bpb = floppy_bpb(g);
    // A geometry without a BPB gives an unformatted disk of zeros, and the label is dropped.
    std::string sectors = bpb ? format_volume(*bpb, g.bytes(), label) : std::string(std::size_t(g.bytes()), '\0');
    return floppy_file(container, g, sectors);
}

uint64_t hard_disk_max_bytes() {
    uint64_t per = cylinder_bytes();
    // 65535 * 1024 = 67107840 bytes hold 963 whole cylinders; with cylinder 0 the limit is 964, or
    // 67125248 bytes.
    uint64_t partition_cylinders = uint64_t(dos33_max_sectors) * partition_sector_bytes / per;
    return (partition_cylinders + first_partition_cylinder) * per;
}

std::optional<HardDiskPlan> plan_hard_disk(uint64_t bytes, std::string &error) {
    uint64_t per = cylinder_bytes();
    if (bytes > hard_disk_max_bytes()) {
        error = "the largest hard disk is " + std::to_string(hard_disk_max_bytes()) +
                " bytes: a DOS 3.3 partition counts at most 65535 sectors of 1024 bytes";
        return std::nullopt;
    }
    // Rounds down, so bytes past the last whole cylinder are not used. The least accepted is 3
    // cylinders, 208896 bytes.
    uint64_t cylinders = bytes / per;
    if (cylinders < first_partition_cylinder + 2) {
        error = "the smallest hard disk is " + std::to_string((first_partition_cylinder + 2) * per) + " bytes";
        return std::nullopt;
    }
    HardDiskPlan p;
    p.geometry = hard_disk_track;
    p.geometry.cylinders = uint32_t(cylinders);
    p.partition_offset = first_partition_cylinder * per;
    p.partition_bytes = (cylinders - first_partition_cylinder) * per;
    return p;
}

std::string hard_disk_sectors(const HardDiskPlan &plan, std::string_view label) {
    const DiskGeometry &g = plan.geometry;
    // Counted in physical sectors, not the partition's 1024-byte ones: 69632 / 512 = 136.
    uint32_t hidden = uint32_t(plan.partition_offset / g.sector_bytes);
    Bpb bpb = partition_bpb(plan.partition_bytes, hidden, g);
    std::string error;
    auto l = fat_layout(bpb, plan.partition_bytes, error);
    // FAT12 goes by the layout, the two FAT16 ids by size: 481 partition cylinders (33492992
    // bytes) are under 32 MiB, 482 are not.
    uint8_t sid = l && !l->fat16 ? sid_fat12 : plan.partition_bytes < (32ull << 20) ? sid_fat16_small : sid_fat16_large;
    std::string disk = partitioned_start(g, sid, partition_name);
    // Pads the rest of cylinder 0, so that the volume appended next starts at partition_offset.
    disk.resize(std::size_t(plan.partition_offset), '\0');
    disk += format_volume(bpb, plan.partition_bytes, label);
    disk.resize(std::size_t(g.bytes()), '\0');
    return disk;
}

std::string hard_disk_file(Container container, const DiskGeometry &g, std::string_view sectors) {
    return (container == Container::nhd ? nhd_header(g) : hdi_header(g)) + std::string(sectors);
}

bool write_new_file(const std::filesystem::path &path, std::string_view bytes, std::string &error) {
    // O_EXCL fails on an existing path, so the remove below can only hit a file this call created.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            // The message is built before close, which may change errno.
            error = path.string() + ": " + std::strerror(errno);
            ::close(fd);
            std::filesystem::remove(path);
            return false;
        }
        done += std::size_t(put);
    }
    if (::close(fd) != 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace vm::disk
