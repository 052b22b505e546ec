/*
 * Keeps the fifteen drive entries, puts host folders and disk images behind them as volumes, and
 * writes each drive's device code to the guest's table. Adding a drive resets its whole entry and
 * publishes the table, while inserting and ejecting change only the medium and so need no
 * publishing. Unit numbers come from the drives at lower letters, so drives are to be added in
 * ascending letter order. A new volume is made before the entry is changed, and a disk that cannot
 * be mounted leaves the old one in place.
 */
#include "vm/dos/drives.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/dos.h"
#include "vm/dos/host_volume.h"
#include "vm/dos/image_drives.h"
#include "vm/dos/interface.h"

namespace vm::dosvm {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t max_sectors_per_cluster = 128;
constexpr uint64_t max_clusters = 0xFFFF;

// A cluster of `bps` * `spc` bytes that states `free` exactly in 16 bits, and
// `total` too when `whole`.
bool fits(uint64_t total, uint64_t free, uint64_t bps, uint64_t spc, bool whole) {
    // The division of the total truncates, so even with `whole` the total may lose part of a
    // cluster; only the free space has to divide evenly.
    uint64_t c = bps * spc;
    return free % c == 0 && free / c <= max_clusters && (!whole || total / c <= max_clusters);
}

// The first fit wins, so the order of the sizes is the order of preference. With 40 MB total and
// 1000 bytes free, no larger listed size divides the free space suitably; 8-byte sectors at 125 a
// cluster do, giving 41943 clusters with 1 free. `avail` is written only when a fit is found.
std::optional<Geometry> exact(uint64_t total, uint64_t free, uint16_t &avail) {
    static constexpr uint64_t sizes[] = {1024, 512, 256, 128, 2048, 4096, 8192, 16384, 32768, 64, 32, 16, 8, 4, 2};
    auto make = [&](uint64_t bps, uint64_t spc) {
        uint64_t c = bps * spc;
        avail = uint16_t(free / c);
        return Geometry{uint16_t(bps), uint16_t(spc), uint16_t(std::min(total / c, max_clusters))};
    };
    // A cluster that states both is best; one that states the free space
    // exactly, with the total cut to 65535 of it, comes next.
    for (bool whole : {true, false}) {
        for (uint64_t bps : sizes)
            for (uint64_t spc = 1; spc <= max_sectors_per_cluster; ++spc)
                if (fits(total, free, bps, spc, whole)) return make(bps, spc);
        // Reached only when no power of two fits. A pass that finds nothing tries about 8.4
        // million pairs, so this stays behind the short list.
        for (uint64_t bps = 3; bps <= 0xFFFF; ++bps)
            for (uint64_t spc = 1; spc <= max_sectors_per_cluster; ++spc)
                if (fits(total, free, bps, spc, whole)) return make(bps, spc);
    }
    return std::nullopt;
}

constexpr char drive_letter(int drive) { return char('A' + drive); }

}  // namespace

void Drives::refuse_in_use(const fs::path &image, int first, int count) const {
    // Two drives on one image file would each keep its FAT and folders in
    // memory, and each write would undo the other's.
    for (int d = 0; d < drive_count; ++d) {
        if (d >= first && d < first + count) continue;
        const Drive &dr = drives_[std::size_t(d)];
        std::error_code ec;
        // Compares file identity, so another path to the same file is caught too. With `ec` given,
        // a failed comparison counts as different files instead of throwing.
        if (dr.folder && is_image_file(*dr.folder) && fs::equivalent(*dr.folder, image, ec))
            throw std::invalid_argument(image.string() + ": already the disk in drive " + drive_letter(d) + ":");
    }
}

Geometry hard_disk_geometry(uint64_t total_bytes, uint64_t free_bytes, uint16_t &avail_clusters) {
    uint64_t free = std::min(free_bytes, hard_disk_reported_max);
    // Raising the total to the free space keeps the free clusters from outnumbering the total
    // ones.
    uint64_t total = std::min(std::max(total_bytes, free), hard_disk_reported_max);
    if (auto g = exact(total, free, avail_clusters)) return *g;
    // No exact form: 512-byte sectors, the smallest cluster that keeps the
    // total within 16 bits, the free space rounded down to it.
    uint64_t spc = 1;
    while (spc < max_sectors_per_cluster && total / (512 * spc) > max_clusters) spc *= 2;
    uint64_t c = 512 * spc;
    avail_clusters = uint16_t(std::min(free / c, max_clusters));
    return Geometry{512, uint16_t(spc), uint16_t(std::min(total / c, max_clusters))};
}

Drives::Drives(Machine &machine) : machine_(machine) {}

void Drives::add_floppy(int drive, std::optional<fs::path> folder) {
    int unit = 0;
    for (int d = 0; d < drive; ++d)
        if (drives_.at(std::size_t(d)).kind == DriveKind::floppy) ++unit;
    if (unit >= daua_units) throw std::invalid_argument("more than four floppy drives");
    Drive &dr = drives_.at(std::size_t(drive));
    if (dr.folder) listings_.forget(*dr.folder);
    if (folder) listings_.forget(*folder);
    std::shared_ptr<Volume> volume;
    bool protect = false;
    // Can throw, so it comes before the entry is reset.
    if (folder) volume = floppy_volume(drive, *folder, protect);
    dr = Drive{};
    dr.kind = DriveKind::floppy;
    dr.unit = uint8_t(unit);
    dr.folder = std::move(folder);
    dr.volume = std::move(volume);
    dr.write_protected = protect;
    publish();
}

int Drives::add_hard_disk(int drive, const fs::path &folder, std::optional<uint64_t> total_bytes,
                          std::optional<uint64_t> free_bytes) {
    // Partitions of one disk share its unit.
    int unit = 0;
    // One more than the unit of the nearest hard disk below, not a count of drives: an image
    // holding C: and D: as unit 0 makes a disk at E: unit 1.
    for (int d = 0; d < drive; ++d)
        if (drives_.at(std::size_t(d)).kind == DriveKind::hard_disk) unit = drives_.at(std::size_t(d)).unit + 1;
    if (unit >= daua_units) throw std::invalid_argument("more than four hard disks");
    std::vector<std::shared_ptr<Volume>> volumes;
    bool protect = false;
    if (is_image_file(folder)) {
        if (total_bytes || free_bytes)
            throw std::invalid_argument(folder.string() + ": an image's size and free space are its own");
        // Mounted before the checks because the number of partitions decides which letters are
        // replaced and whether enough are left. Both checks throw before any entry changes.
        auto m = mount_image(folder, disk::MediaKind::hard_disk, [this](uint16_t &t, uint16_t &d) { stamp(t, d); });
        refuse_in_use(folder, drive, int(m.volumes.size()));
        if (drive + int(m.volumes.size()) > drive_count)
            throw std::invalid_argument(folder.string() + ": its partitions need more drive letters than are left");
        volumes.assign(m.volumes.begin(), m.volumes.end());
        protect = m.image.write_protected;
    } else {
        uint64_t total = total_bytes.value_or(std::max(hard_disk_default_bytes, free_bytes.value_or(0)));
        uint16_t avail = 0;
        Geometry g = hard_disk_geometry(total, free_bytes.value_or(0), avail);
        // Without a stated free space the geometry is worked out for 0 bytes free, which every
        // cluster size divides, so the total alone decides: 40 MB gives 40960 clusters of one
        // 1024-byte sector. The volume then gets no fixed count.
        std::optional<uint32_t> free;
        if (free_bytes) free = avail;
        listings_.forget(folder);
        volumes.push_back(std::make_shared<HostVolume>(listings_, folder, g, free, false));
    }
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        Drive &dr = drives_.at(std::size_t(drive) + i);
        if (dr.folder) listings_.forget(*dr.folder);
        dr = Drive{};
        dr.kind = DriveKind::hard_disk;
        dr.unit = uint8_t(unit);
        dr.folder = folder;
        dr.volume = std::move(volumes[i]);
        dr.write_protected = protect;
    }
    publish();
    return int(volumes.size());
}

void Drives::insert(int drive, const fs::path &folder) {
    Drive &dr = drives_.at(std::size_t(drive));
    if (dr.kind != DriveKind::floppy) throw std::invalid_argument("only a floppy drive takes a disk");
    // The protection belongs to the disk, not the drive: a folder comes in
    // unprotected, an image as its file and header say.
    bool protect = false;
    auto volume = floppy_volume(drive, folder, protect);
    if (dr.folder) listings_.forget(*dr.folder);
    dr.folder = folder;
    dr.volume = std::move(volume);
    dr.write_protected = protect;
    // The directory keys named folders on the old disk, so the new one starts at its root.
    dr.cwd.clear();
    dr.cwd_given.clear();
}

// The kind and unit stay, so the drive remains valid but is no longer ready.
void Drives::eject(int drive) {
    Drive &dr = drives_.at(std::size_t(drive));
    if (dr.kind != DriveKind::floppy) throw std::invalid_argument("only a floppy drive ejects");
    if (dr.folder) listings_.forget(*dr.folder);
    dr.folder.reset();
    dr.volume.reset();
    dr.cwd.clear();
    dr.cwd_given.clear();
}

// Sets `protect` only for an image, so callers pass it in as false. Of an image's volumes the
// first alone is used.
std::shared_ptr<Volume> Drives::floppy_volume(int drive, const fs::path &path, bool &protect) {
    if (is_image_file(path)) {
        refuse_in_use(path, drive, 1);
        auto m = mount_image(path, disk::MediaKind::floppy, [this](uint16_t &t, uint16_t &d) { stamp(t, d); });
        protect = m.image.write_protected;
        return m.volumes.front();
    }
    listings_.forget(path);
    return std::make_shared<HostVolume>(listings_, path, floppy_geometry, std::nullopt, true);
}

void Drives::stamp(uint16_t &time, uint16_t &date) const {
    // The DOS's clock: the virtual time since power-on, from midnight of
    // 1 January 1980 (the machine has no calendar).
    uint64_t s = machine_.now() / ns_per_s;
    Date d = date_of_days(uint16_t(s / 86400));
    // DOS packs hours, minutes and two-second steps: 90065 seconds is 01:01:05 on the second day,
    // stored as 2048 + 32 + 2 = 2082.
    time = uint16_t(((s / 3600 % 24) << 11) | ((s / 60 % 60) << 5) | (s % 60 / 2));
    date = uint16_t(((d.year - 1980) << 9) | (d.month << 5) | d.day);
}

void Drives::protect(int drive, bool on) { drives_.at(std::size_t(drive)).write_protected = on; }

void Drives::recount(int drive) {
    Drive &dr = drives_.at(std::size_t(drive));
    if (dr.volume) dr.volume->recount();
}

// Has to run after any change of a drive's kind or unit. The second floppy drive, unit 1, is
// written as 91h; table entries past the last drive get the code for none.
void Drives::publish() {
    uint32_t table = machine_.linear(dos::seg_daua_table, dos::off_daua_table, dos::daua_table_drives);
    for (int d = 0; d < dos::daua_table_drives; ++d) {
        uint8_t code = daua_none;
        if (d < drive_count) {
            const Drive &dr = drives_[std::size_t(d)];
            if (dr.kind == DriveKind::floppy) code = uint8_t(daua_floppy_1mb | dr.unit);
            if (dr.kind == DriveKind::hard_disk) code = uint8_t(daua_hard_disk | dr.unit);
        }
        machine_.write8(table + uint32_t(d), code);
    }
}

}  // namespace vm::dosvm
