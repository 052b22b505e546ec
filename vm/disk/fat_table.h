// The file allocation table of a FAT12 or FAT16 volume, held in memory and
// written through to the disk: one entry a cluster, the number of the next
// cluster of its chain, 0 for a free cluster, FFF8h-FFFFh (FAT12: FF8h-FFFh)
// for a chain's end, FFF0h-FFF7h (FF0h-FF7h) reserved or bad.
//
// On the disk a FAT16 entry is a word; FAT12 packs two entries into three
// bytes, the even entry in the low 12 bits, the odd one in the high 12:
//   byte 0: even 7-0 | byte 1: odd 3-0, even 11-8 | byte 2: odd 11-4
// Every copy of the FAT (the BPB's count) gets the same sectors written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vm/disk/fat.h"
#include "vm/disk/medium.h"

namespace vm::disk {

class FatTable {
public:
    FatTable() = default;

    // The first FAT copy of the volume `layout` describes, read from
    // `medium`; nullopt when it cannot be read.
    static std::optional<FatTable> read(std::shared_ptr<Medium> medium, const FatLayout &layout);

    // ---- entries
    uint16_t next_cluster(uint32_t cluster) const { return entries_[cluster]; }
    // Sets the entry of `cluster` in memory; write_changed_sectors() takes it
    // to the disk.
    void set_next_cluster(uint32_t cluster, uint16_t next);
    // Writes the sectors changed since the last call to every FAT copy;
    // false when a write failed (the sectors count as written either way).
    bool write_changed_sectors();

    uint32_t free_clusters() const { return free_clusters_; }
    uint32_t last_cluster() const { return layout_.clusters + first_cluster - 1; }
    bool is_data_cluster(uint32_t cluster) const { return cluster >= first_cluster && cluster <= last_cluster(); }
    bool is_end_of_chain(uint16_t entry) const { return entry >= (layout_.fat16 ? 0xFFF8 : 0x0FF8); }
    uint16_t end_of_chain_mark() const { return layout_.fat16 ? 0xFFFF : 0x0FFF; }

    // ---- chains
    // The clusters of the chain from `first`; nullopt, and `why` when given,
    // when it leaves the volume, meets a free, reserved or bad cluster, or
    // loops.
    std::optional<std::vector<uint32_t>> chain_from(uint32_t first, std::string *why = nullptr) const;
    // `count` free clusters linked into a chain that ends there, the search
    // starting after `after` (after the last allocation when that is no data
    // cluster); empty, and nothing changed, when there are not enough.
    std::vector<uint32_t> allocate_chain(std::size_t count, uint32_t after);
    // Marks every cluster of `clusters` free.
    void release_clusters(const std::vector<uint32_t> &clusters);
    // Grows or shrinks `chain` to `count` clusters, linking or ending it;
    // false, and the chain unchanged, when the volume has too few free.
    bool resize_chain(std::vector<uint32_t> &chain, std::size_t count);

private:
    uint16_t decode_entry(uint32_t cluster) const;

    std::shared_ptr<Medium> medium_;
    FatLayout layout_;
    std::vector<uint16_t> entries_;       // clusters 0 to clusters + 1
    std::string disk_bytes_;              // the first copy as on the disk
    std::vector<uint8_t> changed_sectors_; // a flag a FAT sector: changed since written
    uint32_t free_clusters_ = 0;
    uint32_t next_search_ = first_cluster; // where an allocation without a place looks first
};

}  // namespace vm::disk
