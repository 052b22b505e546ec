/*
 * Keeps the FAT in memory twice, as decoded entries for lookups and as the raw bytes of the first
 * copy for writing back. Reading fills both; after that each change goes through set_next_cluster,
 * which updates both along with the free count and the flags of the touched sectors. Allocating,
 * releasing and resizing chains build on that one setter, so no change reaches the medium until
 * write_changed_sectors runs.
 */
#include "vm/disk/fat_table.h"

#include <algorithm>

#include "vm/disk/bytes.h"

namespace vm::disk {

namespace {
constexpr uint16_t fat16_first_reserved = 0xFFF0;
constexpr uint16_t fat12_first_reserved = 0x0FF0;
}  // namespace

std::optional<FatTable> FatTable::read(std::shared_ptr<Medium> medium, const FatLayout &layout) {
    FatTable t;
    t.medium_ = std::move(medium);
    t.layout_ = layout;
    t.disk_bytes_.assign(layout.fat_bytes, '\0');
    if (!t.medium_->read(layout.fat_offset, reinterpret_cast<uint8_t *>(t.disk_bytes_.data()), t.disk_bytes_.size()))
        return std::nullopt;
    t.changed_sectors_.assign(layout.bpb.sectors_per_fat, 0);
    // Two extra slots let a cluster number index the table directly: 100 clusters give entries 0
    // to 101, the first two left out of the free count.
    const std::size_t n = std::size_t(layout.clusters) + first_cluster;
    t.entries_.resize(n);
    for (std::size_t i = 0; i < n; ++i) t.entries_[i] = t.decode_entry(uint32_t(i));
    for (std::size_t i = first_cluster; i < n; ++i)
        if (t.entries_[i] == 0) ++t.free_clusters_;
    return t;
}

// In FAT12, cluster 4 is the low 12 bits of the word at byte 6, cluster 5 the high 12 bits of the
// word at byte 7.
uint16_t FatTable::decode_entry(uint32_t cluster) const {
    if (layout_.fat16) return le16(disk_bytes_, cluster * 2);
    uint16_t w = le16(disk_bytes_, cluster * 3 / 2);
    return cluster & 1 ? uint16_t(w >> 4) : uint16_t(w & 0x0FFF);
}

void FatTable::set_next_cluster(uint32_t cluster, uint16_t next) {
    // Old and new values are compared before the overwrite, so freeing a free cluster or relinking
    // a used one leaves the count alone.
    if (entries_[cluster] == 0 && next != 0) --free_clusters_;
    if (entries_[cluster] != 0 && next == 0) ++free_clusters_;
    entries_[cluster] = next;
    std::size_t at;
    if (layout_.fat16) {
        at = cluster * 2;
        put16(disk_bytes_, at, next);
    } else {
        // Two entries share the middle byte: keep the other one's nibble.
        at = cluster * 3 / 2;
        uint16_t w = le16(disk_bytes_, at);
        w = cluster & 1 ? uint16_t((w & 0x000F) | (next << 4)) : uint16_t((w & 0xF000) | (next & 0x0FFF));
        put16(disk_bytes_, at, w);
    }
    changed_sectors_[at / layout_.bpb.bytes_per_sector] = 1;
    // A FAT12 entry can straddle two sectors: with 512-byte sectors, cluster 341 lies in bytes 511
    // and 512.
    changed_sectors_[(at + 1) / layout_.bpb.bytes_per_sector] = 1;
}

bool FatTable::write_changed_sectors() {
    const uint32_t bps = layout_.bpb.bytes_per_sector;
    bool ok = true;
    for (std::size_t s = 0; s < changed_sectors_.size(); ++s) {
        if (!changed_sectors_[s]) continue;
        // Changed sectors 3 to 5 make one run of 3, written once to each copy; a failed write does
        // not stop the others.
        std::size_t run = 1;
        while (s + run < changed_sectors_.size() && changed_sectors_[s + run]) ++run;
        for (uint8_t copy = 0; copy < layout_.bpb.fats; ++copy)
            ok &= medium_->write(layout_.fat_offset + uint64_t(copy) * layout_.fat_bytes + s * bps,
                                 reinterpret_cast<const uint8_t *>(disk_bytes_.data() + s * bps), run * bps);
        std::fill_n(changed_sectors_.begin() + long(s), run, 0);
        s += run - 1;
    }
    return ok;
}

std::optional<std::vector<uint32_t>> FatTable::chain_from(uint32_t first, std::string *why) const {
    std::vector<uint32_t> c;
    uint32_t at = first;
    for (;;) {
        if (!is_data_cluster(at)) {
            if (why) *why = "a FAT chain leads to cluster " + std::to_string(at) + ", outside the volume";
            return std::nullopt;
        }
        // A chain without repeats has at most as many clusters as the volume, so one more proves a
        // loop.
        if (c.size() >= layout_.clusters) {
            if (why) *why = "a FAT chain loops (through cluster " + std::to_string(at) + ")";
            return std::nullopt;
        }
        c.push_back(at);
        uint16_t next = entries_[at];
        if (is_end_of_chain(next)) return c;
        if (next == 0 || next >= (layout_.fat16 ? fat16_first_reserved : fat12_first_reserved)) {
            if (why) *why = "a FAT chain runs into a free or reserved cluster at " + std::to_string(at);
            return std::nullopt;
        }
        at = next;
    }
}

std::vector<uint32_t> FatTable::allocate_chain(std::size_t count, uint32_t after) {
    std::vector<uint32_t> got;
    if (count == 0 || count > free_clusters_) return got;
    uint32_t start = is_data_cluster(after + 1) ? after + 1 : next_search_;
    uint32_t c = start;
    while (got.size() < count) {
        if (entries_[c] == 0) got.push_back(c);
        c = c == last_cluster() ? first_cluster : c + 1;
        if (c == start && got.size() < count) return {};
    }
    // Linking waits until all clusters are found, so a search that falls short changes nothing.
    for (std::size_t i = 0; i < got.size(); ++i)
        set_next_cluster(got[i], i + 1 < got.size() ? uint16_t(got[i + 1]) : end_of_chain_mark());
    next_search_ = c;
    return got;
}

void FatTable::release_clusters(const std::vector<uint32_t> &clusters) {
    for (uint32_t c : clusters) set_next_cluster(c, 0);
}

bool FatTable::resize_chain(std::vector<uint32_t> &chain, std::size_t count) {
    if (count > chain.size()) {
        // Allocating comes before the old tail is relinked, so failure leaves the chain intact.
        // Growing 5, 6 to four clusters with 7 and 8 free links 7 to 8 first, then 6 to 7.
        auto more = allocate_chain(count - chain.size(), chain.empty() ? 0 : chain.back());
        if (more.empty()) return false;
        if (!chain.empty()) set_next_cluster(chain.back(), uint16_t(more.front()));
        chain.insert(chain.end(), more.begin(), more.end());
    } else if (count < chain.size()) {
        release_clusters(std::vector<uint32_t>(chain.begin() + long(count), chain.end()));
        chain.resize(count);
        if (!chain.empty()) set_next_cluster(chain.back(), end_of_chain_mark());
    }
    return true;
}

}  // namespace vm::disk
