// Drives and media: the free-space record of 36h for floppies and hard
// disks, disk full on writes, free space following what is written and
// deleted.
#include "tests/vm/dos/dos_fixture.h"

namespace {

using namespace dostest;

// Checks that the free space DOS reports agrees with what a drive holds, and that the disk in a
// drive can be changed. Each test mounts host folders as floppies or as a hard disk, then changes
// their contents through DOS calls or directly on the host. It reads the result back with 36h,
// whose cluster counts and sizes multiply up to bytes. Hard disks are given their free space when
// added, so the expected figures do not depend on the room the host really has.
struct DrivesTest : DosTest {
    cpu::regs free_of(uint8_t dl) {
        cpu::regs r{};
        r.set_ah(0x36);
        r.set_dl(dl);
        return call(r);
    }
    // The first factor is widened so that the whole product is 64-bit; in 32 bits a disk near 2 GB
    // would overflow a signed int.
    static uint64_t bytes(const cpu::regs &r) { return uint64_t(r.ax) * r.bx * r.cx; }
};

TEST_F(DrivesTest, FloppyIsA12MegabyteDiskWhoseFreeSpaceFollowsItsFiles) {
    fs::path a = folder("a");
    // With clusters of 1024 bytes, 1500 bytes round up to 2; the folder below makes 3 in use.
    write_file(a / "ONE.BIN", std::string(1500, 'x'));   // two clusters
    fs::create_directories(a / "SUB");                    // one
    write_file(a / "longfilename.bin", std::string(5000, 'x'));   // invisible: not counted
    dos->drives().add_floppy(0, a);
    auto r = free_of(1);
    EXPECT_EQ(r.cx, 1024);
    EXPECT_EQ(r.ax, 1);
    EXPECT_EQ(r.dx, 1232);
    EXPECT_EQ(uint64_t(r.dx) * r.ax * r.cx, 1261568u);
    EXPECT_EQ(r.bx, 1232 - 3);
    // This file is written on the host, behind DOS's back, so a count kept from the earlier call
    // would miss it.
    write_file(a / "TWO.BIN", std::string(1024, 'x'));
    EXPECT_EQ(free_of(1).bx, 1232 - 4) << "counted again from the disk";
    auto none = free_of(9);
    EXPECT_EQ(none.ax, 0xFFFF) << "no drive J:";
    EXPECT_EQ(free_of(0).bx, 1232 - 4) << "0 is the current drive";
}

TEST_F(DrivesTest, HardDiskReportsExactlyTheFreeSpaceItWasGiven) {
    // This is 65535 × 32768, the highest 16-bit cluster count times a cluster of 32 KB.
    constexpr uint64_t cap = 2'147'450'880;   // 2 GB - 32 KB
    struct Case {
        std::optional<uint64_t> total;
        uint64_t free;
        uint64_t reported;        // exact unless it has no factorisation (0)
        uint64_t total_at_least;  // the total reported is no less, but for part of a cluster
    };
    // An exact answer needs a cluster size that divides the free space and keeps the total within
    // 65535 clusters. For 40 MB that is at least 641 bytes, and 5,000,000 works, for example, as
    // 5000 clusters of 1000 bytes.
    static const Case cases[] = {
        {40ull << 20, 5'000'000, 5'000'000, 40ull << 20},
        {40ull << 20, 4'999'936, 4'999'936, 40ull << 20},
        {40ull << 20, 0, 0, 40ull << 20},
        {40ull << 20, 40ull << 20, 40ull << 20, 40ull << 20},
        {20'000'000, 12'345'678, 12'345'678, 20'000'000},
        {40ull << 20, 3'000'001, 0, 40ull << 20},
        {200ull << 20, 123'456'789, 123'456'789, 200ull << 20},
        {40ull << 20, 4'999'999, 0, 40ull << 20},
        // Without a total, the disk is 40 MB or as large as its free space.
        {std::nullopt, 5'000'000, 5'000'000, 40ull << 20},
        {std::nullopt, 100'000'000, 100'000'000, 100'000'000},
        {std::nullopt, 2'000'000'000, 2'000'000'000, 2'000'000'000},
        // Nothing above 2 GB - 32 KB, and nothing wraps.
        {8'000'000'000, 5'000'000'000, cap, cap},
        {std::nullopt, 3'000'000'000, cap, cap},
        {5'000'000'000, 1'000'000'000, 1'000'000'000, 1'000'000'000},
        {cap, cap, cap, cap},
        // A total smaller than the free space is raised to it.
        {1'000'000, 2'000'000, 2'000'000, 2'000'000},
    };
    fs::path c = folder("c");
    for (const auto &k : cases) {
        // Adding C: again replaces the disk of the previous round.
        dos->drives().add_hard_disk(2, c, k.total, k.free);
        auto r = free_of(3);
        ASSERT_NE(r.ax, 0xFFFF);
        uint64_t total = uint64_t(r.dx) * r.ax * r.cx;
        // A reported value of 0 marks a rounded case, unless the free space itself is 0: the third
        // row is compared exactly, while 3,000,001 takes the other branch.
        if (k.reported != 0 || k.free == 0) {
            EXPECT_EQ(bytes(r), k.reported) << k.free;
        } else {
            EXPECT_LE(bytes(r), k.free) << k.free << ": rounded down";
            EXPECT_GE(bytes(r), k.free - uint64_t(r.ax) * r.cx) << k.free << ": by less than a cluster";
        }
        EXPECT_GE(total, bytes(r)) << k.free;
        // The total may fall short by part of a cluster: with 1000-byte clusters, 40 MB becomes
        // 41,943,000 bytes, 40 too few, and adding one cluster passes the bound.
        EXPECT_GT(total + uint64_t(r.ax) * r.cx, k.total_at_least) << k.free;
        EXPECT_LE(total, cap) << k.free;
        EXPECT_GE(r.cx, 2) << "no 1-byte sectors";
    }
}

TEST_F(DrivesTest, WritesShrinkFreeSpaceAndStopWhenTheDiskIsFull) {
    fs::path c = folder("c");
    dos->drives().add_hard_disk(2, c, 40ull << 20, 8192);
    auto r0 = free_of(3);
    uint32_t cluster = uint32_t(r0.ax) * r0.cx;
    // The sums below count on 8192 being a whole number of clusters.
    ASSERT_EQ(8192 % cluster, 0u);
    auto h = path_call(0x3C, "C:\\BIG.BIN").ax;
    auto w = write_handle(h, std::string(5000, 'a'));
    EXPECT_EQ(w.ax, 5000);
    // Rounds up to whole clusters: at 1024 bytes each, 5000 bytes take 5120 and leave 3072 free.
    uint64_t used = (5000 + cluster - 1) / cluster * cluster;
    EXPECT_EQ(bytes(free_of(3)), 8192 - used);
    w = write_handle(h, std::string(5000, 'b'));
    EXPECT_FALSE(w.carry()) << "disk full is no error";
    // The slack of the last cluster is used too: 120 bytes there and 3072 free make 3192.
    EXPECT_EQ(w.ax, 8192 - 5000) << "only what fits";
    EXPECT_EQ(bytes(free_of(3)), 0u);
    EXPECT_EQ(write_handle(h, "more").ax, 0);
    close(h);
    EXPECT_EQ(fs::file_size(c / "BIG.BIN"), 8192u);
    auto md = path_call(0x39, "C:\\DIR");
    EXPECT_EQ(md.ax, 5) << "no cluster left for a directory";
    EXPECT_FALSE(path_call(0x41, "C:\\BIG.BIN").carry());
    EXPECT_EQ(bytes(free_of(3)), 8192u) << "deleting gives it back";
    // Overwriting a file gives its clusters back first.
    h = path_call(0x3C, "C:\\A.BIN").ax;
    write_handle(h, std::string(8192, 'a'));
    close(h);
    h = path_call(0x3C, "C:\\A.BIN").ax;
    // The disk is full at this point, so the whole write fits only if the second create released
    // the old contents.
    EXPECT_EQ(write_handle(h, std::string(8192, 'b')).ax, 8192);
    close(h);
}

TEST_F(DrivesTest, FloppyFillsUp) {
    fs::path a = folder("a");
    dos->drives().add_floppy(0, a);
    auto h = path_call(0x3C, "A:\\FILL.BIN").ax;
    // The largest block write_handle can place, as scratch:8000h to the end of the segment is 32
    // KB.
    std::string chunk(0x8000, 'z');
    uint64_t total = 0;
    for (;;) {
        auto w = write_handle(h, chunk);
        total += w.ax;
        // The first short write ends the loop: 38 full blocks make 1,245,184 bytes, and the 39th
        // write takes the last 16,384.
        if (w.ax < chunk.size()) break;
    }
    close(h);
    EXPECT_EQ(total, 1261568u);
    EXPECT_EQ(free_of(1).bx, 0);
}

TEST_F(DrivesTest, EjectAndInsertChangeTheDisk) {
    fs::path d1 = folder("d1"), d2 = folder("d2");
    write_file(d1 / "DISK_A", "");
    write_file(d2 / "DISK_B", "");
    dos->drives().add_floppy(1, d1);
    EXPECT_FALSE(path_call(0x43, "B:\\DISK_A").carry());
    dos->drives().insert(1, d2);
    // Error 2, file not found, shows that lookups no longer reach the first folder.
    EXPECT_EQ(path_call(0x43, "B:\\DISK_A").ax, 2);
    EXPECT_FALSE(path_call(0x43, "B:\\DISK_B").carry());
    cpu::regs ioctl{};
    ioctl.ax = 0x4408;
    ioctl.set_bl(2);
    EXPECT_EQ(call(ioctl).ax, 0) << "removable";
}

// Write protection belongs to the disk: a folder put into a protected
// drive comes in unprotected.
TEST_F(DrivesTest, NewDiskComesInWithItsOwnProtection) {
    dos->drives().add_floppy(0, folder("a"));
    dos->drives().protect(0, true);
    // Inserting after protecting matters: a flag that stayed with the drive would still be set in
    // the check below.
    dos->drives().insert(0, folder("b"));
    EXPECT_FALSE(dos->drives()[0].write_protected);
}

}  // namespace
