// What DOS tells of a hard disk (1Ch, 32h, 440Dh): a host folder of a stated
// size states its sizes and has no FAT; an image's answers are its BPB's.
#include "tests/vm/dos/dos_fixture.h"
#include "vm/disk/make_image.h"
#include "vm/dos/fat_volume.h"

namespace {

using dostest::DosTest;
namespace disk = vm::disk;

// Checks the drive queries of INT 21h against two hard disks mounted side by side, one backed by a
// host folder and one by an image file built on the spot. The set-up mounts both once the base
// fixture has booted DOS; the tests then send register sets through call and read back the tables
// DOS leaves in machine memory. The folder's figures are held against the answer of 36h, the
// image's against the layout of its own volume, so the expected sizes are not written out twice.
// The last test goes through block device calls that must fail.
struct DriveData : DosTest {
    static constexpr int folder_drive = 2, image_drive = 3;   // C:, D:
    void SetUp() override {
        // The base set-up has to run first, since it creates the dos object used below.
        DosTest::SetUp();
        dos->drives().add_hard_disk(folder_drive, folder("c"), 40u << 20, 10u << 20);
        std::string error;
        auto plan = disk::plan_hard_disk(8u << 20, error);
        // A fatal failure leaves the set-up here, before an empty plan is dereferenced.
        ASSERT_TRUE(plan) << error;
        write_file(root / "d.hdi",
                   disk::hard_disk_file(disk::Container::hdi, plan->geometry, disk::hard_disk_sectors(*plan)));
        dos->drives().add_hard_disk(image_drive, root / "d.hdi", std::nullopt, std::nullopt);
    }
    cpu::regs drive_call(uint8_t ah, int drive) {
        cpu::regs r{};
        r.set_ah(ah);
        // DL counts drives from 1, as 0 stands for the current drive: C:, index 2, goes in as 3.
        r.set_dl(uint8_t(drive + 1));
        return call(r);
    }
    // 440Dh/60h: the device parameters, the medium's BPB asked for.
    std::vector<uint8_t> device_params(int drive, cpu::regs &out) {
        // One buffer carries the request in and the parameters out, so this byte is set again
        // before each call.
        cpu::pokeb(scratch, 0x100, 0x01);
        cpu::regs r{};
        r.ax = 0x440D;
        r.set_bl(uint8_t(drive + 1));
        r.cx = 0x0860;
        r.ds = scratch;
        r.dx = 0x100;
        out = call(r);
        // The block is copied back even when the call failed, so callers look at the carry flag in
        // out before using it.
        std::vector<uint8_t> p(0x26);
        cpu::read_far(scratch, 0x100, p.data(), p.size());
        return p;
    }
    static unsigned word(const uint8_t *at) { return at[0] | at[1] << 8; }
};

TEST_F(DriveData, AFolderHardDiskStatesItsSizesAndHasNoFat) {
    cpu::regs free = drive_call(0x36, folder_drive);
    cpu::regs alloc = drive_call(0x1C, folder_drive);
    EXPECT_EQ(alloc.al(), free.ax) << "sectors a cluster, as 36h";
    EXPECT_EQ(alloc.cx, free.cx);
    EXPECT_EQ(alloc.dx, free.dx);
    EXPECT_EQ(cpu::peekb(alloc.ds, alloc.bx), 0xF8) << "a hard disk's media byte";
    cpu::regs dpb = drive_call(0x32, folder_drive);
    ASSERT_EQ(dpb.al(), 0);
    uint8_t b[0x20];
    cpu::read_far(dpb.ds, dpb.bx, b, sizeof b);
    EXPECT_EQ(b[0x00], folder_drive);
    EXPECT_EQ(word(b + 0x02), free.cx);
    // The table stores the highest sector index within a cluster, one less than the count: 4
    // sectors would be stored as 3.
    EXPECT_EQ(b[0x04] + 1u, free.ax);
    EXPECT_EQ(word(b + 0x06), 0u) << "no reserved sectors";
    EXPECT_EQ(b[0x08], 0) << "no FAT";
    EXPECT_EQ(word(b + 0x09), 0u) << "no root directory";
    // Cluster numbers start at 2, so the highest is the count plus one: 100 clusters would end at
    // number 101.
    EXPECT_EQ(word(b + 0x0D), free.dx + 1u);
    EXPECT_EQ(b[0x16], 0xF8);
    EXPECT_EQ(word(b + 0x1E), free.bx) << "free clusters, as 36h";
    cpu::regs out;
    auto p = device_params(folder_drive, out);
    ASSERT_FALSE(out.carry()) << out.ax;
    EXPECT_EQ(p[0x01], 0x05) << "fixed disk";
    EXPECT_EQ(word(&p[0x02]), 0x0001u) << "not removable";
    EXPECT_EQ(word(&p[0x04]), 0u) << "no tracks, no cylinders";
    // The BPB starts at offset 7 of the parameter block, and its first word is the sector size.
    EXPECT_EQ(word(&p[0x07]), free.cx);
    EXPECT_EQ(p[0x09], free.ax);
    EXPECT_EQ(p[0x0C], 0) << "no FAT";
    EXPECT_EQ(p[0x11], 0xF8);
}

TEST_F(DriveData, AnImageHardDiskGivesItsBpb) {
    // The cast to a reference throws std::bad_cast if D: is not a FatVolume, which fails the test
    // before any figure is compared.
    const auto &l = dynamic_cast<const vm::dosvm::FatVolume &>(*dos->drives()[image_drive].volume).layout();
    cpu::regs alloc = drive_call(0x1C, image_drive);
    EXPECT_EQ(alloc.al(), l.bpb.sectors_per_cluster);
    EXPECT_EQ(alloc.cx, l.bpb.bytes_per_sector);
    EXPECT_EQ(alloc.dx, l.clusters);
    EXPECT_EQ(cpu::peekb(alloc.ds, alloc.bx), l.bpb.media);
    cpu::regs dpb = drive_call(0x32, image_drive);
    ASSERT_EQ(dpb.al(), 0);
    uint8_t b[0x20];
    cpu::read_far(dpb.ds, dpb.bx, b, sizeof b);
    EXPECT_EQ(b[0x01], image_drive) << "the disk driver's unit: one a drive";
    EXPECT_EQ(word(b + 0x06), l.bpb.reserved_sectors);
    EXPECT_EQ(b[0x08], l.bpb.fats);
    EXPECT_EQ(word(b + 0x09), l.bpb.root_entries);
    // The layout keeps byte offsets while the table holds sector numbers, hence the division here
    // and for the root directory below.
    EXPECT_EQ(word(b + 0x0B), l.data_offset / l.bpb.bytes_per_sector);
    EXPECT_EQ(word(b + 0x0D), l.clusters + 1);
    EXPECT_EQ(b[0x0F], l.bpb.sectors_per_fat);
    EXPECT_EQ(word(b + 0x10), l.root_offset / l.bpb.bytes_per_sector);
    cpu::regs out;
    auto p = device_params(image_drive, out);
    ASSERT_FALSE(out.carry()) << out.ax;
    EXPECT_EQ(p[0x01], 0x05);
    EXPECT_EQ(word(&p[0x04]), l.bpb.total_sectors / (l.bpb.sectors_per_track * l.bpb.heads)) << "cylinders";
    EXPECT_EQ(word(&p[0x0A]), l.bpb.reserved_sectors);
    // This field has only 16 bits, which is enough here: even at 256 bytes a sector, 8 MB is 32768
    // sectors.
    EXPECT_EQ(word(&p[0x0F]), l.bpb.total_sectors);
    EXPECT_EQ(word(&p[0x14]), l.bpb.sectors_per_track);
    EXPECT_EQ(word(&p[0x16]), l.bpb.heads);
    // The count is 32 bits wide with its low word first; the shift binds tighter than the or.
    EXPECT_EQ(word(&p[0x18]) | word(&p[0x1A]) << 16, l.bpb.hidden_sectors) << "where the partition starts";
}

// Calls DOS refuses: a category other than disks, a minor code it has not,
// the track calls a folder or an image cannot take, a drive not there.
TEST_F(DriveData, GenericBlockIoctlRefusals) {
    // CH is the category, 08h for disks, and CL the minor code. Error 1 means an invalid function,
    // 15 an invalid drive.
    struct Case {
        int drive;
        uint16_t cx;
        uint16_t error;
    } cases[] = {
        {folder_drive, 0x0560, 1},   // category 05h, a printer's
        {folder_drive, 0x0863, 1},   // no such minor code in DOS 3.3
        {folder_drive, 0x0861, 1},   // read track
        {image_drive, 0x0841, 1},    // write track
        {image_drive, 0x0842, 1},    // format track
        {16, 0x0860, 15},            // Q: is not there
    };
    for (const auto &c : cases) {
        cpu::regs r{};
        r.ax = 0x440D;
        r.set_bl(uint8_t(c.drive + 1));
        r.cx = c.cx;
        r.ds = scratch;
        r.dx = 0x100;
        r = call(r);
        EXPECT_TRUE(r.carry()) << c.cx;
        EXPECT_EQ(r.ax, c.error) << c.cx;
    }
    // A track verify of a medium that is there is done.
    cpu::regs r{};
    r.ax = 0x440D;
    r.set_bl(uint8_t(image_drive + 1));
    r.cx = 0x0862;
    r.ds = scratch;
    r.dx = 0x100;
    EXPECT_FALSE(call(r).carry());
}

}  // namespace
