/*
 * Checks, chooses and writes the boot sector parameters of FAT12 and FAT16 volumes. A boot
 * sector's text is decoded into a Bpb, and the second fat_layout turns that into byte offsets, a
 * cluster count and a FAT kind, or an error text. New volumes take their Bpb from a table of
 * floppy formats or from a search for a fitting FAT size. format_volume writes such a Bpb out,
 * then uses fat_layout on it to place the FATs and the root directory.
 */
#include "vm/disk/fat.h"

#include <algorithm>

#include "vm/disk/bytes.h"

namespace vm::disk {

namespace {

constexpr std::size_t b_bytes_per_sector = 0x0B, b_sectors_per_cluster = 0x0D, b_reserved = 0x0E, b_fats = 0x10,
                      b_root_entries = 0x11, b_total16 = 0x13, b_media = 0x15, b_sectors_per_fat = 0x16,
                      b_sectors_per_track = 0x18, b_heads = 0x1A, b_hidden = 0x1C, b_total32 = 0x20;
// The end of the last plain field, 20h + 4. The extended fields behind it are not needed to work
// out a layout.
constexpr std::size_t bpb_end = 0x24;
constexpr std::size_t b_drive = 0x24, b_signature = 0x26, b_label = 0x2B, b_kind = 0x36;
constexpr uint8_t extended_signature = 0x29;
constexpr std::size_t b_code = 0x3E;   // past the extended fields: where the boot jump lands
constexpr std::string_view no_label = "NO NAME    ";
constexpr std::string_view oem_name = "VM98    ";
constexpr uint8_t attr_volume_label = 0x08;
constexpr uint32_t max_cluster_bytes = 32768;   // limit: DOS's largest cluster

// v & (v - 1) clears the lowest set bit, which leaves 0 for a power of two: 8 & 7 is 0, 12 & 11 is
// 8. Zero would pass that test too, so it is excluded first.
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// The length test comes first because the single-byte fields are indexed directly, without the
// bound that le16 and le32 keep.
std::optional<FatLayout> fat_layout(std::string_view boot, uint64_t volume_bytes, std::string &error) {
    if (boot.size() < bpb_end) {
        error = "its boot sector is cut short";
        return std::nullopt;
    }
    Bpb b;
    b.bytes_per_sector = le16(boot, b_bytes_per_sector);
    b.sectors_per_cluster = uint8_t(boot[b_sectors_per_cluster]);
    b.reserved_sectors = le16(boot, b_reserved);
    b.fats = uint8_t(boot[b_fats]);
    b.root_entries = le16(boot, b_root_entries);
    b.total_sectors = le16(boot, b_total16);
    // A 16-bit total of 0 means that the count is in the 32-bit field; format_volume stores large
    // totals the same way.
    if (b.total_sectors == 0) b.total_sectors = le32(boot, b_total32);
    b.media = uint8_t(boot[b_media]);
    b.sectors_per_fat = le16(boot, b_sectors_per_fat);
    b.sectors_per_track = le16(boot, b_sectors_per_track);
    b.heads = le16(boot, b_heads);
    b.hidden_sectors = le32(boot, b_hidden);
    return fat_layout(b, volume_bytes, error);
}

// The order of the checks matters: sector and cluster size are known to be non-zero before
// anything is divided by them.
std::optional<FatLayout> fat_layout(const Bpb &b, uint64_t volume_bytes, std::string &error) {
    auto bad = [&](const char *what) {
        error = std::string("its boot sector's ") + what + " is out of range";
        return std::nullopt;
    };
    if (!power_of_two(b.bytes_per_sector) || b.bytes_per_sector < 128 || b.bytes_per_sector > 4096)
        return bad("sector size");
    if (!power_of_two(b.sectors_per_cluster)) return bad("cluster size");
    // Both sizes can be valid alone and too large together: 4096 bytes x 16 sectors is 65536.
    if (uint32_t(b.bytes_per_sector) * b.sectors_per_cluster > max_cluster_bytes) return bad("cluster size");
    if (b.reserved_sectors == 0) return bad("reserved sector count");
    if (b.fats == 0 || b.fats > 2) return bad("number of FATs");
    if (b.root_entries == 0) return bad("root directory size");
    if (b.sectors_per_fat == 0) return bad("FAT size");
    if (b.media < 0xF0) return bad("media byte");
    FatLayout l;
    l.bpb = b;
    uint32_t bps = b.bytes_per_sector;
    l.fat_offset = uint64_t(b.reserved_sectors) * bps;
    l.fat_bytes = uint32_t(b.sectors_per_fat) * bps;
    l.root_offset = l.fat_offset + uint64_t(l.fat_bytes) * b.fats;
    l.root_bytes = uint32_t(b.root_entries) * dir_entry_bytes;
    // Rounded up, since the data area starts on a sector boundary even when the root directory
    // ends inside a sector.
    uint64_t root_sectors = (l.root_bytes + bps - 1) / bps;
    l.data_offset = l.root_offset + root_sectors * bps;
    l.cluster_bytes = bps * b.sectors_per_cluster;
    uint64_t total_bytes = uint64_t(b.total_sectors) * bps;
    if (total_bytes > volume_bytes) return bad("total sector count");
    // Must come before the subtraction below, which is unsigned and would wrap to a huge cluster
    // count.
    if (l.data_offset >= total_bytes) return bad("total sector count");
    uint64_t clusters = (total_bytes - l.data_offset) / l.cluster_bytes;
    if (clusters == 0 || clusters > fat16_max_clusters) return bad("total sector count");
    l.clusters = uint32_t(clusters);
    // The cluster count alone decides the FAT kind; the kind text in the boot sector is never
    // consulted.
    l.fat16 = clusters > fat12_max_clusters;
    // The FAT must have an entry for every cluster.
    uint64_t entries = uint64_t(l.clusters) + first_cluster;
    // FAT12 packs two entries into three bytes, rounded up for an odd count: 715 entries need
    // (2145 + 1) / 2 = 1073 bytes, so three 512-byte sectors.
    uint64_t need = l.fat16 ? entries * 2 : (entries * 3 + 1) / 2;
    if (need > l.fat_bytes) return bad("FAT size");
    return l;
}

std::optional<Bpb> floppy_bpb(const DiskGeometry &g) {
    struct Standard {
        DiskGeometry g;
        uint8_t spc;
        uint16_t root;
        uint8_t media;
        uint16_t spf;
    };
    // 2DD formats take 2 sectors a cluster: with 1 their clusters would not fit their FATs.
    static constexpr Standard standards[] = {
        {floppy_2hd_1232k, 1, 192, 0xFE, 2}, {floppy_2hc_1200k, 1, 224, 0xF9, 7}, {floppy_1440k, 1, 224, 0xF0, 9},
        {floppy_2dd_640k, 2, 112, 0xFB, 2},  {floppy_2dd_720k, 2, 112, 0xF9, 3},
    };
    for (const Standard &s : standards) {
        // The whole geometry must match; a format not in the table gives no Bpb.
        if (!(s.g == g)) continue;
        Bpb b;
        b.bytes_per_sector = uint16_t(g.sector_bytes);
        b.sectors_per_cluster = s.spc;
        b.reserved_sectors = 1;
        b.fats = 2;
        b.root_entries = s.root;
        b.total_sectors = g.cylinders * g.heads * g.sectors;
        b.media = s.media;
        b.sectors_per_fat = s.spf;
        b.sectors_per_track = uint16_t(g.sectors);
        b.heads = uint16_t(g.heads);
        return b;
    }
    return std::nullopt;
}

Bpb partition_bpb(uint64_t bytes, uint32_t hidden, const DiskGeometry &disk) {
    Bpb b;
    b.bytes_per_sector = uint16_t(partition_sector_bytes);
    b.reserved_sectors = 1;
    b.fats = 2;
    b.root_entries = 512;
    // Space past the DOS limit stays outside the volume. fat_layout accepts that, as it refuses
    // only a total larger than the space.
    b.total_sectors = uint32_t(std::min<uint64_t>(bytes / partition_sector_bytes, dos33_max_sectors));
    b.media = 0xF8;
    b.sectors_per_track = uint16_t(disk.sectors);
    b.heads = uint16_t(disk.heads);
    b.hidden_sectors = hidden;
    // The smallest cluster whose count fits FAT16; the FAT sized for it.
    for (b.sectors_per_cluster = 1;; b.sectors_per_cluster = uint8_t(b.sectors_per_cluster * 2)) {
        uint32_t root_sectors = b.root_entries * dir_entry_bytes / partition_sector_bytes;
        uint32_t clusters = 0;
        // FAT size and cluster count depend on each other: each sector added to the FAT takes two
        // from the data area, as there are two copies. Growing from 1, the loop stops at the first
        // size that covers the clusters left.
        for (b.sectors_per_fat = 1;; ++b.sectors_per_fat) {
            uint32_t data = b.total_sectors - b.reserved_sectors - 2u * b.sectors_per_fat - root_sectors;
            clusters = data / b.sectors_per_cluster;
            uint32_t fat_entries = clusters + first_cluster;
            // Worked out anew in each round, because a shrinking data area can take the count from
            // FAT16 down to FAT12.
            uint32_t need = clusters > fat12_max_clusters ? fat_entries * 2 : (fat_entries * 3 + 1) / 2;
            if (need <= uint32_t(b.sectors_per_fat) * partition_sector_bytes) break;
        }
        // Otherwise the cluster doubles and the FAT is sized again from one sector.
        if (clusters <= fat16_max_clusters) break;
    }
    return b;
}

std::string format_volume(const Bpb &b, uint64_t volume_bytes, std::string_view label) {
    // The zero fill does part of the formatting: FAT entries left at 0 are free clusters, and a
    // root entry starting with 0 ends the directory.
    std::string v(std::size_t(volume_bytes), '\0');
    // The boot sector: a jump to a halt (the disk starts no system), the BPB.
    const uint8_t jump[] = {0xEB, uint8_t(b_code - 2), 0x90};
    v.replace(0, sizeof jump, reinterpret_cast<const char *>(jump), sizeof jump);
    v.replace(3, oem_name.size(), oem_name);
    put16(v, b_bytes_per_sector, b.bytes_per_sector);
    v[b_sectors_per_cluster] = char(b.sectors_per_cluster);
    put16(v, b_reserved, b.reserved_sectors);
    v[b_fats] = char(b.fats);
    put16(v, b_root_entries, b.root_entries);
    // The field not chosen stays 0, which for the 16-bit one sends the reader to the 32-bit total.
    if (b.total_sectors <= 0xFFFF) put16(v, b_total16, uint16_t(b.total_sectors));
    else put32(v, b_total32, b.total_sectors);
    v[b_media] = char(b.media);
    put16(v, b_sectors_per_fat, b.sectors_per_fat);
    put16(v, b_sectors_per_track, b.sectors_per_track);
    put16(v, b_heads, b.heads);
    put32(v, b_hidden, b.hidden_sectors);
    const uint8_t halt[] = {0xFA, 0xF4, 0xEB, 0xFD};   // CLI; HLT; JMP back to the HLT
    v.replace(b_code, sizeof halt, reinterpret_cast<const char *>(halt), sizeof halt);
    std::string error;
    auto l = fat_layout(b, volume_bytes, error);
    // A Bpb that fails the checks yields a volume with only its boot sector filled in, and the
    // error text is dropped.
    if (!l) return v;
    // The extended fields later DOS versions write (DOS 3.3 reads none of
    // them): drive, signature, serial number 0, label and the FAT's kind.
    std::string name(label.empty() ? std::string_view(no_label) : label.substr(0, 11));
    // The field has a fixed width and no terminator, so a short label is padded with spaces.
    name.resize(11, ' ');
    v[b_drive] = char(b.media == 0xF8 ? 0x80 : 0x00);
    v[b_signature] = char(extended_signature);
    v.replace(b_label, 11, name);
    v.replace(b_kind, 8, l->fat16 ? "FAT16   " : "FAT12   ");
    // FAT entries 0 and 1: the media byte, then all ones.
    for (uint8_t f = 0; f < b.fats; ++f) {
        // The second copy starts one FAT length after the first, and both get the same opening
        // entries.
        std::size_t at = std::size_t(l->fat_offset + uint64_t(f) * l->fat_bytes);
        v[at] = char(b.media);
        v[at + 1] = char(0xFF);
        v[at + 2] = char(0xFF);
        // Two FAT12 entries fill three bytes: F9 FF FF reads as FF9h and FFFh. FAT16 needs a
        // fourth: F8 FF FF FF reads as FFF8h and FFFFh.
        if (l->fat16) v[at + 3] = char(0xFF);
    }
    // A given label is also stored as the first root directory entry, marked by its attribute byte
    // at offset 11. Without one, the placeholder name appears in the boot sector only and the root
    // stays empty.
    if (!label.empty()) {
        std::string name(label.substr(0, 11));
        name.resize(11, ' ');
        v.replace(std::size_t(l->root_offset), 11, name);
        v[std::size_t(l->root_offset) + 11] = char(attr_volume_label);
    }
    return v;
}

}  // namespace vm::disk
