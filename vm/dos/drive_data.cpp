// Drive data: allocation information, drive parameter blocks and the
// IOCTL calls on a drive.
#include "vm/dos/drive_data.h"

#include <algorithm>
#include <bit>

#include "vm/disk/image.h"
#include "vm/dos/dos.h"
#include "vm/dos/fat_volume.h"
#include "vm/dos/interface.h"

namespace vm::dosvm {

namespace {

constexpr uint8_t media_hard_disk = 0xF8;
constexpr uint8_t media_2hd = 0xFE;      // a PC-98 2HD floppy, 1024-byte sectors
constexpr uint8_t answer_no_drive = 0xFF;
constexpr uint16_t lol_off_first_dpb = 0x00;   // the list of lists' first word: the first parameter block

// 440Dh: category 08h (disk), and the minor codes of DOS 3.3.
constexpr uint8_t category_disk = 0x08;
constexpr uint8_t set_device_params = 0x40;
constexpr uint8_t write_track = 0x41;
constexpr uint8_t format_track = 0x42;
constexpr uint8_t get_device_params = 0x60;
constexpr uint8_t read_track = 0x61;
constexpr uint8_t verify_track = 0x62;
constexpr uint8_t params_use_medium = 0x01;   // special functions bit 0
constexpr uint8_t device_type_1200k = 0x01;
constexpr uint8_t device_type_fixed = 0x05;
constexpr uint16_t device_not_removable = 0x0001;
constexpr uint16_t device_change_line = 0x0002;
constexpr uint16_t params_off_bpb = 0x07;

void put16(uint8_t *at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

uint16_t clamp16(uint32_t v) { return uint16_t(std::min<uint32_t>(v, 0xFFFF)); }

}  // namespace

DriveData::DriveData(Machine &machine, Drives &drives, FileTable &files)
    : machine_(machine), drives_(drives), files_(files) {}

void DriveData::reset() {
    uint32_t lol = machine_.linear(seg_dos_data, off_list_of_lists);
    machine_.write16(lol + lol_off_first_dpb, off_dpbs);
    machine_.write16(lol + lol_off_first_dpb + 2, seg_dos_data);
    for (int d = 0; d < drive_count; ++d) {
        uint32_t at = machine_.linear(seg_dos_data, uint16_t(off_dpbs + d * dpb_bytes));
        for (uint32_t i = 0; i < dpb_bytes; ++i) machine_.write8(at + i, 0);
        machine_.write8(at + 0x00, uint8_t(d));
        machine_.write8(at + 0x01, uint8_t(d));   // one driver has every drive, a unit each
        machine_.write16(at + 0x12, off_disk_device);
        machine_.write16(at + 0x14, seg_dos_data);
        machine_.write8(at + 0x17, 0xFF);   // not yet built from a medium
        bool last = d + 1 == drive_count;
        machine_.write16(at + 0x18, last ? 0xFFFF : uint16_t(off_dpbs + (d + 1) * dpb_bytes));
        machine_.write16(at + 0x1A, last ? 0xFFFF : seg_dos_data);
    }
    set_params_ = {};
}

int DriveData::drive_of(uint8_t number) const {
    int drive = number == 0 ? drives_.current() : number - 1;
    return drives_.valid(drive) ? drive : -1;
}

disk::Bpb DriveData::medium_bpb(int drive) {
    const Drive &d = drives_[drive];
    if (auto *fat = dynamic_cast<const FatVolume *>(d.volume.get())) return fat->layout().bpb;
    // A host folder: sizes and clusters as 36h states them, no FAT, root
    // directory or reserved sectors, and a 2HD disk's tracks on a floppy.
    Geometry g = d.volume->geometry();
    disk::Bpb b;
    b.bytes_per_sector = g.bytes_per_sector;
    b.sectors_per_cluster = uint8_t(g.sectors_per_cluster);
    b.total_sectors = uint32_t(g.total_clusters) * g.sectors_per_cluster;
    if (d.kind == DriveKind::floppy) {
        b.media = media_2hd;
        b.sectors_per_track = disk::floppy_2hd_1232k.sectors;
        b.heads = disk::floppy_2hd_1232k.heads;
    } else {
        b.media = media_hard_disk;
    }
    return b;
}

disk::Bpb DriveData::default_bpb(int drive) {
    if (drives_[drive].kind == DriveKind::floppy) return disk::floppy_bpb(disk::floppy_2hd_1232k).value_or(disk::Bpb{});
    return drives_[drive].ready() ? medium_bpb(drive) : disk::Bpb{};
}

void DriveData::fill_parameter_block(int drive) {
    Volume &v = *drives_[drive].volume;
    drives_.recount(drive);
    Geometry g = v.geometry();
    disk::Bpb b = medium_bpb(drive);
    uint32_t at = machine_.linear(seg_dos_data, uint16_t(off_dpbs + drive * dpb_bytes));
    uint8_t shift = 0;
    // A folder's cluster may be of any count of sectors (so that its free
    // space is exact): the shift is that of a power of two only.
    unsigned sectors = g.sectors_per_cluster;
    if (std::has_single_bit(sectors)) shift = uint8_t(std::countr_zero(sectors));
    machine_.write16(at + 0x02, g.bytes_per_sector);
    machine_.write8(at + 0x04, uint8_t(g.sectors_per_cluster - 1));
    machine_.write8(at + 0x05, shift);
    machine_.write16(at + 0x06, b.reserved_sectors);
    machine_.write8(at + 0x08, b.fats);
    machine_.write16(at + 0x09, b.root_entries);
    uint32_t first_data = 0, first_root = 0;
    if (auto *fat = dynamic_cast<const FatVolume *>(&v)) {
        const disk::FatLayout &l = fat->layout();
        first_data = uint32_t(l.data_offset / b.bytes_per_sector);
        first_root = uint32_t(l.root_offset / b.bytes_per_sector);
    }
    machine_.write16(at + 0x0B, clamp16(first_data));
    machine_.write16(at + 0x0D, clamp16(uint32_t(g.total_clusters) + 1));
    machine_.write8(at + 0x0F, uint8_t(std::min<uint16_t>(b.sectors_per_fat, 0xFF)));
    machine_.write16(at + 0x10, clamp16(first_root));
    machine_.write8(at + dpb_off_media, b.media);
    machine_.write8(at + 0x17, 0x00);
    machine_.write16(at + 0x1C, 0);
    machine_.write16(at + 0x1E, clamp16(v.free_clusters()));
}

void DriveData::allocation(cpu::regs &r, uint8_t drive_number) {
    int drive = drive_of(drive_number);
    if (drive < 0 || files_.check_media(drive, Area::fat, false) != Media::ok) {
        r.set_al(answer_no_drive);
        return;
    }
    fill_parameter_block(drive);
    Geometry g = drives_[drive].volume->geometry();
    r.set_al(uint8_t(g.sectors_per_cluster));
    r.cx = g.bytes_per_sector;
    r.dx = g.total_clusters;
    r.ds = seg_dos_data;
    r.bx = uint16_t(off_dpbs + drive * dpb_bytes + dpb_off_media);
}

void DriveData::parameter_block(cpu::regs &r, uint8_t drive_number) {
    int drive = drive_of(drive_number);
    if (drive < 0 || files_.check_media(drive, Area::fat, false) != Media::ok) {
        r.set_al(answer_no_drive);
        return;
    }
    fill_parameter_block(drive);
    r.set_al(0x00);
    r.ds = seg_dos_data;
    r.bx = uint16_t(off_dpbs + drive * dpb_bytes);
}

uint16_t DriveData::ioctl(cpu::regs &r) {
    switch (r.al()) {
    case 0x0B:   // sharing retry (DX tries, CX delay loops): taken; no file is ever locked
        return 0;
    case 0x0D: return generic_block_ioctl(r);
    case 0x0F:   // set the logical drive map: each drive's unit has its one letter
        return drive_of(r.bl()) < 0 ? error_invalid_drive : 0;
    default: return error_invalid_function;
    }
}

uint16_t DriveData::generic_block_ioctl(cpu::regs &r) {
    int drive = drive_of(r.bl());
    if (drive < 0) return error_invalid_drive;
    if (r.ch() != category_disk) return error_invalid_function;
    uint32_t block = machine_.linear(r.ds, r.dx, device_params_bytes);
    switch (r.cl()) {
    case get_device_params: {
        std::array<uint8_t, device_params_bytes> p{};
        bool medium = machine_.read8(block) & params_use_medium;
        if (!medium && set_params_[std::size_t(drive)]) {
            p = *set_params_[std::size_t(drive)];
        } else {
            disk::Bpb b;
            if (medium) {
                Media m = files_.check_media(drive, Area::fat, false);
                if (m == Media::failed) return error_fail_on_int24;
                b = m == Media::ok ? medium_bpb(drive) : default_bpb(drive);
            } else {
                b = default_bpb(drive);
            }
            bool floppy = drives_[drive].kind == DriveKind::floppy;
            p[0x01] = floppy ? device_type_1200k : device_type_fixed;
            put16(&p[0x02], floppy ? device_change_line : device_not_removable);
            uint32_t track = uint32_t(b.sectors_per_track) * b.heads;
            put16(&p[0x04], floppy ? disk::floppy_2hd_1232k.cylinders : clamp16(track ? b.total_sectors / track : 0));
            uint8_t *bpb = &p[params_off_bpb];
            put16(bpb + 0x00, b.bytes_per_sector);
            bpb[0x02] = b.sectors_per_cluster;
            put16(bpb + 0x03, b.reserved_sectors);
            bpb[0x05] = b.fats;
            put16(bpb + 0x06, b.root_entries);
            put16(bpb + 0x08, clamp16(b.total_sectors));
            bpb[0x0A] = b.media;
            put16(bpb + 0x0B, b.sectors_per_fat);
            put16(bpb + 0x0D, b.sectors_per_track);
            put16(bpb + 0x0F, b.heads);
            put16(bpb + 0x11, uint16_t(b.hidden_sectors));
            put16(bpb + 0x13, uint16_t(b.hidden_sectors >> 16));
        }
        // The special-functions byte is the caller's.
        for (uint32_t i = 1; i < device_params_bytes; ++i) machine_.write8(block + i, p[i]);
        return 0;
    }
    case set_device_params: {
        // Kept as the drive's default for later gets; the medium in the
        // drive stays as it is.
        std::array<uint8_t, device_params_bytes> p{};
        for (uint32_t i = 0; i < device_params_bytes; ++i) p[i] = machine_.read8(block + i);
        p[0] = 0;
        set_params_[std::size_t(drive)] = p;
        return 0;
    }
    case verify_track: {
        // Every sector of a mounted medium reads back: a medium that is there verifies.
        Media m = files_.check_media(drive, Area::data, false);
        return m == Media::failed ? error_fail_on_int24 : 0;
    }
    case read_track:
    case write_track:
    case format_track:
        // A folder has no tracks, and an image's sectors are its file
        // system's alone (limit).
        return error_invalid_function;
    default: return error_invalid_function;
    }
}

}  // namespace vm::dosvm
