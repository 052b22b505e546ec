// The PC-98 hard-disk layout: the IPL in sector 0, the partition table in
// sector 1 (image.h draws an entry). Hard-disk sectors count from 0, so an
// entry's C/H/S maps to (C x heads + H) x sectors + S with no "- 1".
#include <algorithm>

#include "vm/disk/bytes.h"
#include "vm/disk/image.h"

namespace vm::disk {

namespace {

constexpr std::size_t e_mid = 0x00, e_sid = 0x01, e_ipl_sector = 0x04, e_ipl_head = 0x05, e_ipl_cyl = 0x06,
                      e_start_sector = 0x08, e_start_head = 0x09, e_start_cyl = 0x0A, e_end_sector = 0x0C,
                      e_end_head = 0x0D, e_end_cyl = 0x0E, e_name = 0x10, name_bytes = 16;
constexpr std::size_t ipl_off_signature = 4;
constexpr std::size_t ipl_off_halt = 0x0C;   // where the IPL's jump lands
constexpr std::string_view ipl_signature = "IPL1";
constexpr uint16_t boot_signature = 0xAA55;   // at the end of the IPL's first 512 bytes (or 256)

bool dos_file_system(uint8_t sid) {
    uint8_t fs = sid & ~sid_active;
    return fs == sid_fat12 || fs == sid_fat16_small || fs == sid_fat16_large;
}

}  // namespace

std::vector<Partition> dos_partitions(Medium &disk, const DiskGeometry &g, std::string &error) {
    std::vector<Partition> out;
    error.clear();
    std::size_t entries = g.sector_bytes >= partition_entries * partition_entry_bytes
                              ? partition_entries
                              : g.sector_bytes / partition_entry_bytes;
    std::string table(entries * partition_entry_bytes, '\0');
    if (!disk.read(g.sector_bytes, reinterpret_cast<uint8_t *>(table.data()), table.size())) {
        error = "its partition table cannot be read";
        return out;
    }
    std::vector<std::size_t> entry_of;   // each partition's place in the table
    uint64_t per_cylinder = uint64_t(g.heads) * g.sectors;
    uint64_t total = per_cylinder * g.cylinders;
    for (std::size_t i = 0; i < entries; ++i) {
        const auto *e = reinterpret_cast<const uint8_t *>(table.data() + i * partition_entry_bytes);
        uint8_t mid = e[e_mid], sid = e[e_sid];
        if ((mid & ~mid_bootable) < mid_dos || (mid & ~mid_bootable) > mid_dos + 0x0F) continue;
        if (!dos_file_system(sid) || !(sid & sid_active)) continue;   // another system's, or sleeping
        uint64_t start = (uint64_t(le16(e + e_start_cyl)) * g.heads + e[e_start_head]) * g.sectors + e[e_start_sector];
        uint64_t end = e[e_end_head] == 0 && e[e_end_sector] == 0
                           ? (uint64_t(le16(e + e_end_cyl)) + 1) * per_cylinder
                           : (uint64_t(le16(e + e_end_cyl)) * g.heads + e[e_end_head]) * g.sectors + e[e_end_sector] + 1;
        if (e[e_start_head] >= g.heads || e[e_start_sector] >= g.sectors || start == 0 || start >= end || end > total) {
            error = "partition " + std::to_string(i + 1) + " of its table lies outside the disk";
            return {};
        }
        Partition p;
        p.mid = mid;
        p.sid = sid;
        p.offset = start * g.sector_bytes;
        p.bytes = (end - start) * g.sector_bytes;
        p.name.assign(reinterpret_cast<const char *>(e + e_name), name_bytes);
        while (!p.name.empty() && (p.name.back() == ' ' || p.name.back() == '\0')) p.name.pop_back();
        // Two drives over the same sectors would each keep their own FAT
        // and folders there, and each write would undo the other's.
        for (std::size_t k = 0; k < out.size(); ++k)
            if (p.offset < out[k].offset + out[k].bytes && out[k].offset < p.offset + p.bytes) {
                error = "partitions " + std::to_string(entry_of[k] + 1) + " and " + std::to_string(i + 1) +
                        " of its table overlap";
                return {};
            }
        out.push_back(std::move(p));
        entry_of.push_back(i);
    }
    if (out.empty()) error = "its partition table has no active DOS partition";
    return out;
}

std::string partitioned_start(const DiskGeometry &g, uint8_t sid, std::string_view name) {
    std::string s(std::size_t(g.sector_bytes) * 2, '\0');
    // The IPL: a jump over its signature to a halt, for a machine that
    // would start from this disk; the DOS reads only the table.
    const uint8_t code[] = {0xEB, 0x0A, 0x90, 0x90};
    s.replace(0, sizeof code, reinterpret_cast<const char *>(code), sizeof code);
    s.replace(ipl_off_signature, ipl_signature.size(), ipl_signature);
    const uint8_t halt[] = {0xFA, 0xF4, 0xEB, 0xFD};   // CLI; HLT; JMP back to the HLT
    s.replace(ipl_off_halt, sizeof halt, reinterpret_cast<const char *>(halt), sizeof halt);
    put16(s, std::min<std::size_t>(g.sector_bytes, 512) - 2, boot_signature);
    std::size_t e = g.sector_bytes;
    s[e + e_mid] = char(mid_bootable | mid_dos);
    s[e + e_sid] = char(sid_active | sid);
    s[e + e_ipl_sector] = 0;
    s[e + e_ipl_head] = 0;
    put16(s, e + e_ipl_cyl, uint16_t(first_partition_cylinder));
    put16(s, e + e_start_cyl, uint16_t(first_partition_cylinder));
    put16(s, e + e_end_cyl, uint16_t(g.cylinders - 1));
    std::string padded(name.substr(0, name_bytes));
    padded.resize(name_bytes, ' ');
    s.replace(e + e_name, name_bytes, padded);
    return s;
}

}  // namespace vm::disk
