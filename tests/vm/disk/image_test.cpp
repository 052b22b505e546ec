// Disk image containers: told apart by header and size whatever their
// names, refused when they are none the machine knows; the partition table.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "vm/disk/bytes.h"
#include "vm/disk/fat.h"
#include "vm/disk/make_image.h"

namespace {

namespace disk = vm::disk;
namespace fs = std::filesystem;

// No file name reaches the reader on this path, so whatever it decides has to come from the header
// bytes and the length alone.
disk::ImageResult open_bytes(std::string bytes) {
    return disk::open_image_bytes(std::make_shared<disk::MemoryMedium>(std::move(bytes)));
}

// The geometry comes out of the plan rather than from the caller, so a test that expects a given
// geometry must pass that geometry's exact byte count. The default of 4 MiB serves the tests that
// only need a valid file to damage.
std::string hard_disk(disk::Container c, uint64_t bytes = 4u << 20) {
    std::string error;
    auto plan = disk::plan_hard_disk(bytes, error);
    EXPECT_TRUE(plan) << error;
    return disk::hard_disk_file(c, plan->geometry, disk::hard_disk_sectors(*plan));
}

// One well-formed file with everything the reader should conclude from it. The geometry also gives
// the expected data size, so no separate size is stored.
struct Known {
    const char *name;
    std::string bytes;
    disk::Container container;
    disk::MediaKind kind;
    disk::DiskGeometry geometry;
};

TEST(Containers, AreToldApartByHeaderAndSize) {
    // 120 x 8 x 17 x 512 is 8355840 bytes. Passing that size to hard_disk() must lead the planner
    // back to these same 120 cylinders, or the HDI and NHD rows fail on geometry.
    const disk::DiskGeometry hd{120, 8, 17, 512};
    const Known known[] = {
        {"1.25 MB raw", disk::make_floppy(disk::Container::raw), disk::Container::raw, disk::MediaKind::floppy,
         disk::floppy_2hd_1232k},
        {"1.44 MB raw", disk::make_floppy(disk::Container::raw, disk::floppy_1440k), disk::Container::raw,
         disk::MediaKind::floppy, disk::floppy_1440k},
        {"FDI", disk::make_floppy(disk::Container::fdi), disk::Container::fdi, disk::MediaKind::floppy,
         disk::floppy_2hd_1232k},
        {"FDI of 1.44 MB", disk::make_floppy(disk::Container::fdi, disk::floppy_1440k), disk::Container::fdi,
         disk::MediaKind::floppy, disk::floppy_1440k},
        {"D88 2HD", disk::make_floppy(disk::Container::d88), disk::Container::d88, disk::MediaKind::floppy,
         disk::floppy_2hd_1232k},
        {"D88 2DD", disk::make_floppy(disk::Container::d88, disk::floppy_2dd_640k), disk::Container::d88,
         disk::MediaKind::floppy, disk::floppy_2dd_640k},
        {"HDI", hard_disk(disk::Container::hdi, hd.bytes()), disk::Container::hdi, disk::MediaKind::hard_disk, hd},
        {"NHD", hard_disk(disk::Container::nhd, hd.bytes()), disk::Container::nhd, disk::MediaKind::hard_disk, hd},
    };
    for (const Known &k : known) {
        auto r = open_bytes(k.bytes);
        // The lines below dereference r.image, so a file that does not open ends the test here
        // instead of moving on to the next row.
        ASSERT_TRUE(r.image) << k.name << ": " << r.error;
        EXPECT_EQ(int(r.image->container), int(k.container)) << k.name;
        EXPECT_EQ(int(r.image->kind), int(k.kind)) << k.name;
        EXPECT_EQ(r.image->geometry, k.geometry) << k.name;
        // The medium exposes sectors only. Its size must equal the bare geometry, without the
        // container's header or the record headers a D88 puts before each sector.
        EXPECT_EQ(r.image->data->size(), k.geometry.bytes()) << k.name;
    }
}

TEST(Containers, ANameDoesNotDecide) {
    // A raw image named .fdi and an FDI named .hdi open as what they are.
    fs::path dir = fs::temp_directory_path() / ("images_names_" + std::to_string(::getpid()));
    // The process id in the directory name keeps two test runs on one machine from overwriting
    // each other's files.
    fs::create_directories(dir);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before open_image() reads it.
    std::ofstream(dir / "raw.fdi", std::ios::binary) << disk::make_floppy(disk::Container::raw);
    std::ofstream(dir / "fdi.hdi", std::ios::binary) << disk::make_floppy(disk::Container::fdi);
    auto a = disk::open_image(dir / "raw.fdi");
    auto b = disk::open_image(dir / "fdi.hdi");
    ASSERT_TRUE(a.image && b.image);
    EXPECT_EQ(int(a.image->container), int(disk::Container::raw));
    EXPECT_EQ(int(b.image->container), int(disk::Container::fdi));
    // The .hdi ending suggests a hard disk, so the kind is checked as well as the container.
    EXPECT_EQ(int(b.image->kind), int(disk::MediaKind::floppy));
    fs::remove_all(dir);
}

TEST(Containers, WhatIsNoImageIsRefusedSayingSo) {
    std::string fdi = disk::make_floppy(disk::Container::fdi);
    std::string nhd = hard_disk(disk::Container::nhd);
    std::string d88 = disk::make_floppy(disk::Container::d88);
    // `says` is only a part of the expected message, searched for with find(), so wording around
    // it may change without breaking the row.
    struct Bad {
        const char *name;
        std::string bytes;
        const char *says;
    };
    std::string d88_overrun = d88;
    disk::put16(d88_overrun, 0x2B0 + 0x0E, 2048);   // the first sector claims more than its size code
    std::string d88_mixed = d88;
    // Code and length agree with each other here, since 128 << 2 is 512. The refusal therefore has
    // to come from the record not fitting the 1024-byte sectors around it.
    d88_mixed[0x2B0 + 3] = 2;                       // a 512-byte size code on 1024 bytes
    disk::put16(d88_mixed, 0x2B0 + 0x0E, 512);
    std::string fdi_sizes = fdi;
    disk::put32(fdi_sizes, 0x0C, 1000);             // the data size disagrees with the geometry
    std::string hdi = hard_disk(disk::Container::hdi);
    std::string nhd_huge = nhd;                     // 2^32-1 x 65535 x 65535 x 4096 bytes: past 64 bits
    // Multiplied in 64 bits, these fields would wrap round and could pass for a smaller disk, so
    // the bound has to be checked before the product is trusted.
    disk::put32(nhd_huge, 0x114, 0xFFFFFFFF);
    disk::put16(nhd_huge, 0x118, 0xFFFF);
    disk::put16(nhd_huge, 0x11A, 0xFFFF);
    disk::put16(nhd_huge, 0x11C, 4096);
    std::string nhd_no_disk = nhd;
    disk::put16(nhd_no_disk, 0x11C, 1000);          // a sector size no disk has
    std::string d88_shared = d88;                   // track 1's entry points at track 0's records
    // The track table starts at 0x20 with four bytes an entry, so track 1's offset lies at 0x24.
    // If two tracks shared records, a write to one would change the other.
    disk::put32(d88_shared, 0x20 + 4, disk::le32(d88_shared, 0x20));
    // Length errors differ by direction: an FDI one byte too long is not recognised at all, while
    // one too short is named as damaged. The NHD cut to 0x100 bytes ends before its geometry at
    // 0x114, yet must still be reported as an NHD.
    const Bad bad[] = {
        {"a short text", "not a disk", "no disk image the machine knows"},
        {"an FDI with one byte more", fdi + "x", "no disk image the machine knows"},
        {"an FDI whose sizes disagree", fdi_sizes, "no disk image the machine knows"},
        {"an NHD cut short", nhd.substr(0, nhd.size() - 512), "damaged NHD image: the file is cut short"},
        {"an NHD cut inside its header", nhd.substr(0, 0x100), "damaged NHD image: the file is cut short"},
        {"an NHD larger than 64 bits count", nhd_huge, "damaged NHD image: its geometry"},
        {"an NHD of 1000-byte sectors", nhd_no_disk, "is no disk's"},
        {"an HDI cut short", hdi.substr(0, hdi.size() - 1), "damaged FDI or HDI image: the file is cut short"},
        {"an FDI cut short", fdi.substr(0, 8192), "damaged FDI or HDI image: the file is cut short"},
        {"a D88 whose tracks share their data", d88_shared, "tracks 0 and 1 share their data"},
        {"an NFD image", std::string("T98FDDIMAGE.R0") + std::string(70000, '\0'), "NFD"},
        {"a D88 sector past its track", d88_overrun, "damaged D88"},
        {"a D88 of mixed sizes", d88_mixed, "damaged D88"},
    };
    for (const Bad &b : bad) {
        auto r = open_bytes(b.bytes);
        EXPECT_FALSE(r.image) << b.name;
        EXPECT_NE(r.error.find(b.says), std::string::npos) << b.name << ": " << r.error;
    }
}

TEST(Containers, D88KeepsItsWriteProtectionAndFindsSectorsByNumber) {
    std::string raw = disk::make_floppy(disk::Container::raw);
    for (std::size_t i = 0x3000; i < raw.size(); ++i) raw[i] = char(i / 1024);
    std::string d88 = disk::floppy_file(disk::Container::d88, disk::floppy_2hd_1232k, raw);
    // The byte at 0x1A is the D88 header's write-protect flag, and 0x10 means protected. It is set
    // by hand after the file is built.
    d88[0x1A] = 0x10;
    // Track 1's first two sector records swapped: R says which is which.
    std::size_t rec = 1040, track1 = 0x2B0 + 8 * rec;
    // Whole records change places, header and data together, so each sector number stays with its
    // own data.
    std::string first = d88.substr(track1, rec);
    d88.replace(track1, rec, d88.substr(track1 + rec, rec));
    d88.replace(track1 + rec, rec, first);
    // Sector 3 of track 2 stored with a data CRC error.
    d88[0x2B0 + 16 * rec + 2 * rec + 8] = char(0xB0);
    auto r = open_bytes(d88);
    ASSERT_TRUE(r.image) << r.error;
    EXPECT_TRUE(r.image->write_protected);
    std::string sector(1024, '\0');
    auto *p = reinterpret_cast<uint8_t *>(sector.data());
    ASSERT_TRUE(r.image->data->read(8 * 1024, p, 1024));
    EXPECT_EQ(sector, raw.substr(8 * 1024, 1024));
    ASSERT_TRUE(r.image->data->read(9 * 1024, p, 1024));
    EXPECT_EQ(sector, raw.substr(9 * 1024, 1024));
    // One bad sector does not stop the image from opening. Only a read that touches it fails, and
    // its neighbour 17 still reads.
    EXPECT_FALSE(r.image->data->read(18 * 1024, p, 1024));
    EXPECT_TRUE(r.image->data->read(17 * 1024, p, 1024));
}

TEST(Containers, AnOldD88HeaderOf160TracksIsRead) {
    // The older header ends after 160 track entries (2A0h bytes); the
    // tracks follow it at once.
    std::string raw = disk::make_floppy(disk::Container::raw);
    // The value steps about every 146 bytes, so the fill varies inside a sector too, and data
    // shifted by the 16 bytes removed below would show.
    for (std::size_t i = 0x3000; i < raw.size(); ++i) raw[i] = char(i * 7 / 1024);
    std::string d88 = disk::floppy_file(disk::Container::d88, disk::floppy_2hd_1232k, raw);
    // 0x20 + 160 x 4 is 0x2A0, and the newer header adds four entries, 16 bytes, to reach 0x2B0.
    // Dropping them moves everything after by 16, so the stored file size and track offsets must
    // follow.
    std::string old = d88.substr(0, 0x2A0) + d88.substr(0x2B0);
    disk::put32(old, 0x1C, disk::le32(old, 0x1C) - 16);
    // A zero offset means the track is absent and must stay zero; subtracting 16 would wrap it to
    // a huge offset. Track 0 goes from 0x2B0 to 0x2A0.
    for (std::size_t t = 0; t < 160; ++t)
        if (uint32_t at = disk::le32(old, 0x20 + 4 * t)) disk::put32(old, 0x20 + 4 * t, at - 16);
    auto r = open_bytes(old);
    ASSERT_TRUE(r.image) << r.error;
    EXPECT_EQ(int(r.image->container), int(disk::Container::d88));
    EXPECT_EQ(r.image->geometry, disk::floppy_2hd_1232k);
    std::string back(raw.size(), '\0');
    // A single read covers the whole disk, so it also has to carry on correctly from one track to
    // the next.
    ASSERT_TRUE(r.image->data->read(0, reinterpret_cast<uint8_t *>(back.data()), back.size()));
    EXPECT_EQ(back, raw);
}

TEST(Partitions, TheTableGivesEachActiveDosPartitionInOrder) {
    const disk::DiskGeometry g{100, 8, 17, 512};
    std::string d(std::size_t(g.bytes()), '\0');
    // Writes the 32-byte entry `i` of the table in sector 1. Start and end are cylinders, both
    // inclusive. Names are padded to 16 with spaces, so a longer one would make the pad count
    // wrap.
    auto entry = [&](int i, uint8_t mid, uint8_t sid, uint16_t start, uint16_t end, const char *name) {
        std::size_t e = 512 + std::size_t(i) * 32;
        d[e] = char(mid);
        d[e + 1] = char(sid);
        disk::put16(d, e + 0x0A, start);
        disk::put16(d, e + 0x0E, end);
        d.replace(e + 0x10, 16, std::string(name) + std::string(16 - std::strlen(name), ' '));
    };
    entry(0, 0xA0, 0xA1, 1, 29, "FIRST");
    // 0xC4 has the 0x80 bit set just as 0xA1 does, so being active is not enough: the type in the
    // lower bits has to rule this entry out.
    entry(1, 0x14, 0xC4, 30, 39, "BSD");        // another system's
    entry(2, 0x20, 0x21, 40, 59, "SLEEPING");   // not active
    entry(3, 0x20, 0x81, 60, 99, "SECOND");
    disk::MemoryMedium m(d);
    std::string error;
    auto parts = disk::dos_partitions(m, g, error);
    ASSERT_EQ(parts.size(), 2u) << error;
    EXPECT_EQ(parts[0].name, "FIRST");
    // A cylinder is 8 x 17 = 136 sectors. Cylinders 1 to 29 make 29 of them because the end
    // counts, and 60 to 99 make 40.
    EXPECT_EQ(parts[0].offset, 136u * 512);
    EXPECT_EQ(parts[0].bytes, 29u * 136 * 512);
    EXPECT_EQ(parts[1].name, "SECOND");
    EXPECT_EQ(parts[1].offset, 60u * 136 * 512);
    EXPECT_EQ(parts[1].bytes, 40u * 136 * 512);
    // Cylinders run from 0 to 99, so an end of 100 is one too far. This one entry empties the
    // whole result, including the two good partitions. It also overlaps SECOND, yet the bounds
    // error is the one expected.
    entry(4, 0xA0, 0xA1, 90, 100, "TOO FAR");
    disk::MemoryMedium m2(d);
    EXPECT_TRUE(disk::dos_partitions(m2, g, error).empty());
    EXPECT_NE(error.find("outside the disk"), std::string::npos) << error;
}

TEST(Partitions, OverlappingDosPartitionsAreRefusedNamingThem) {
    // Two drives over one stretch of sectors would each write their own FAT
    // there. A sleeping or foreign partition mounts no drive, so its
    // sectors may lie under a DOS one.
    const disk::DiskGeometry g{100, 8, 17, 512};
    // First and last cylinder are both part of the span, so 1 to 50 and 50 to 55 collide while 1
    // to 49 and 50 to 99 do not.
    struct Span {
        uint8_t sid;
        uint16_t start, end;
    };
    struct Table {
        const char *name;
        std::vector<Span> entries;
        const char *says;   // nullptr: accepted
    };
    // Messages number entries from 1 by their place in the table. In the third row the clash is
    // between entries 1 and 3 with a harmless one between them, so comparing only adjacent entries
    // would miss it.
    const Table tables[] = {
        {"one partition twice", {{0xA1, 1, 49}, {0xA1, 1, 49}}, "partitions 1 and 2 of its table overlap"},
        {"the second inside the first", {{0xA1, 1, 49}, {0xA1, 10, 20}}, "partitions 1 and 2"},
        {"sharing one cylinder", {{0xA1, 1, 50}, {0xA1, 60, 99}, {0xA1, 50, 55}}, "partitions 1 and 3"},
        {"end to end", {{0xA1, 1, 49}, {0xA1, 50, 99}}, nullptr},
        {"under a sleeping one", {{0xA1, 1, 49}, {0x21, 1, 49}}, nullptr},
    };
    for (const Table &t : tables) {
        std::string d(std::size_t(g.bytes()), '\0');
        for (std::size_t i = 0; i < t.entries.size(); ++i) {
            std::size_t e = 512 + i * 32;
            // The first byte is the same in every row, so only the second byte tells a sleeping
            // partition from an active one.
            d[e] = char(0xA0);
            d[e + 1] = char(t.entries[i].sid);
            disk::put16(d, e + 0x0A, t.entries[i].start);
            disk::put16(d, e + 0x0E, t.entries[i].end);
        }
        disk::MemoryMedium m(d);
        std::string error;
        auto parts = disk::dos_partitions(m, g, error);
        // The `continue` also keeps the null `says` from reaching find(), which needs a valid
        // string.
        if (!t.says) {
            EXPECT_FALSE(parts.empty()) << t.name << ": " << error;
            continue;
        }
        EXPECT_TRUE(parts.empty()) << t.name;
        EXPECT_NE(error.find(t.says), std::string::npos) << t.name << ": " << error;
    }
}

TEST(Partitions, A256ByteSectorDiskHasItsTableInSectorOne) {
    const disk::DiskGeometry g{200, 4, 33, 256};
    std::string d(std::size_t(g.bytes()), '\0');
    // The table sits one sector in, so it moves with the sector size: byte 256 here, not 512. A
    // cylinder is 4 x 33 = 132 sectors, which gives the offset expected below.
    std::size_t e = 256;
    d[e] = char(0xA0);
    d[e + 1] = char(0xA1);
    disk::put16(d, e + 0x0A, 1);
    disk::put16(d, e + 0x0E, 199);
    disk::MemoryMedium m(d);
    std::string error;
    auto parts = disk::dos_partitions(m, g, error);
    ASSERT_EQ(parts.size(), 1u) << error;
    EXPECT_EQ(parts[0].offset, 132u * 256);
}

TEST(MakeImage, AHardDiskIsBoundedByTheDos33SectorCount) {
    std::string error;
    uint64_t max = disk::hard_disk_max_bytes();
    auto plan = disk::plan_hard_disk(max, error);
    ASSERT_TRUE(plan) << error;
    disk::Bpb bpb = disk::partition_bpb(plan->partition_bytes, 136, plan->geometry);
    EXPECT_LE(bpb.total_sectors, 0xFFFFu);
    // One cylinder of 8 x 17 x 512 is 69632 bytes, or 68 sectors of 1024. The lower bound shows
    // the maximum is not set needlessly small.
    EXPECT_GT(bpb.total_sectors, 0xFFFFu - 68);   // within a cylinder of the limit
    // One cylinder beyond the maximum must already fail, which pins the limit from above.
    EXPECT_FALSE(disk::plan_hard_disk(max + 69632, error));
    EXPECT_NE(error.find("65535 sectors"), std::string::npos) << error;
    // At the small end, 100000 bytes is less than two cylinders of 69632. Only the refusal is
    // checked, not its message.
    EXPECT_FALSE(disk::plan_hard_disk(100000, error));
}

}  // namespace
