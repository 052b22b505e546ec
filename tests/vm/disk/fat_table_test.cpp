// The FAT in memory and on the disk: entries packed as FAT12 and FAT16
// keep their neighbours, every copy gets the changed sectors, chains are
// followed, allocated, grown and shrunk, and a damaged chain is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vm/disk/fat.h"
#include "vm/disk/fat_table.h"
#include "vm/disk/medium.h"

namespace {

namespace disk = vm::disk;

struct Volume {
    std::shared_ptr<disk::MemoryMedium> medium;
    disk::FatLayout layout;
};

Volume formatted(const disk::Bpb &bpb, uint64_t bytes) {
    std::string error;
    auto layout = disk::fat_layout(bpb, bytes, error);
    EXPECT_TRUE(layout) << error;
    return {std::make_shared<disk::MemoryMedium>(disk::format_volume(bpb, bytes, "")), *layout};
}

Volume floppy() { return formatted(*disk::floppy_bpb(disk::floppy_2hd_1232k), 1261568); }
Volume hard_disk() { return formatted(disk::partition_bpb(20u << 20, 0, {615, 8, 17, 512}), 20u << 20); }

disk::FatTable read_table(const Volume &v) {
    auto t = disk::FatTable::read(v.medium, v.layout);
    EXPECT_TRUE(t);
    return t ? *t : disk::FatTable{};
}

// The bytes of FAT copy `copy` at `at`.
std::string fat_bytes(const Volume &v, int copy, std::size_t at, std::size_t n) {
    return v.medium->bytes().substr(std::size_t(v.layout.fat_offset + uint64_t(copy) * v.layout.fat_bytes) + at, n);
}

TEST(FatTable, EntriesArePackedAsTheFatTypeWantsAndReachEveryCopy) {
    struct Case {
        const char *name;
        Volume volume;
        std::size_t at;          // where clusters 2 and 3 lie in the FAT
        std::string expected;    // 2 -> 3, 3 -> end of chain
    };
    const Case cases[] = {
        {"FAT12", floppy(), 3, std::string("\x03\xF0\xFF", 3)},
        {"FAT16", hard_disk(), 4, std::string("\x03\x00\xFF\xFF", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        disk::FatTable t = read_table(c.volume);
        const uint32_t free_before = t.free_clusters();
        t.set_next_cluster(2, 3);
        t.set_next_cluster(3, t.end_of_chain_mark());
        EXPECT_EQ(t.free_clusters(), free_before - 2);
        // Nothing reaches the disk before the write.
        EXPECT_NE(fat_bytes(c.volume, 0, c.at, c.expected.size()), c.expected);
        ASSERT_TRUE(t.write_changed_sectors());
        for (int copy = 0; copy < 2; ++copy) EXPECT_EQ(fat_bytes(c.volume, copy, c.at, c.expected.size()), c.expected);
        // Cluster 4 shares a FAT12 byte with 3: setting it keeps 3's entry.
        t.set_next_cluster(4, t.end_of_chain_mark());
        ASSERT_TRUE(t.write_changed_sectors());
        disk::FatTable again = read_table(c.volume);
        EXPECT_EQ(again.next_cluster(2), 3);
        EXPECT_TRUE(again.is_end_of_chain(again.next_cluster(3)));
        EXPECT_TRUE(again.is_end_of_chain(again.next_cluster(4)));
        EXPECT_EQ(again.free_clusters(), free_before - 3);
        EXPECT_EQ(again.chain_from(2), (std::vector<uint32_t>{2, 3}));
    }
}

TEST(FatTable, ChainsAreAllocatedGrownShrunkAndReleased) {
    Volume v = floppy();
    disk::FatTable t = read_table(v);
    const uint32_t free_before = t.free_clusters();
    std::vector<uint32_t> chain = t.allocate_chain(3, 0);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(t.chain_from(chain.front()), chain);
    ASSERT_TRUE(t.resize_chain(chain, 5));
    EXPECT_EQ(t.chain_from(chain.front()), chain);
    ASSERT_TRUE(t.resize_chain(chain, 2));
    EXPECT_EQ(t.chain_from(chain.front()), chain);
    EXPECT_EQ(t.free_clusters(), free_before - 2);
    // More than is free: nothing changes.
    std::vector<uint32_t> kept = chain;
    EXPECT_FALSE(t.resize_chain(chain, free_before + 1));
    EXPECT_EQ(chain, kept);
    EXPECT_TRUE(t.allocate_chain(free_before, 0).empty());
    EXPECT_EQ(t.free_clusters(), free_before - 2);
    // The whole rest of the volume, found past the end by wrapping round.
    std::vector<uint32_t> rest = t.allocate_chain(free_before - 2, t.last_cluster() - 1);
    EXPECT_EQ(rest.size(), free_before - 2);
    EXPECT_EQ(t.free_clusters(), 0u);
    t.release_clusters(rest);
    t.release_clusters(chain);
    EXPECT_EQ(t.free_clusters(), free_before);
}

TEST(FatTable, DamagedChainsAreRefusedWithTheReason) {
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, uint16_t>> entries;   // set before following the chain from 2
        const char *why;
    };
    const Case cases[] = {
        {"a loop", {{2, 3}, {3, 2}}, "loops"},
        {"a free cluster", {{2, 3}}, "free or reserved"},
        {"a bad cluster", {{2, 0x0FF7}}, "free or reserved"},
        {"outside the volume", {{2, 0x0F00}}, "outside the volume"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Volume v = floppy();
        disk::FatTable t = read_table(v);
        for (auto [cluster, next] : c.entries) t.set_next_cluster(cluster, next);
        std::string why;
        EXPECT_FALSE(t.chain_from(2, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
