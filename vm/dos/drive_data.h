// What DOS tells of a drive and its medium: the allocation information of
// 1Bh/1Ch, the drive parameter blocks of 1Fh/32h (one for each drive, in
// DOS's data, chained from the list of lists), and the IOCTL calls on a
// drive: 440Bh (sharing retry), 440Dh (generic block IOCTL: device
// parameters, track verify) and 440Fh (the logical drive map).
//
// An image's answers are its BPB's. A host folder has no FAT, no root
// directory and no reserved sectors: its parameter block and BPB give the
// sector and cluster sizes and the clusters as 36h does, and 0 for those.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/cpu.h"
#include "vm/disk/fat.h"
#include "vm/dos/drives.h"
#include "vm/dos/file_table.h"
#include "vm/machine.h"

namespace vm::dosvm {

// A drive parameter block (DOS 3.x), 20h bytes:
//   00h drive (0 = A:) | 01h unit in the disk driver (which has every drive:
//   the drive again) | 02h bytes a sector | 04h sectors a cluster - 1 |
//   05h shift from clusters to sectors | 06h reserved sectors | 08h FATs |
//   09h root entries | 0Bh first data sector | 0Dh highest cluster |
//   0Fh sectors a FAT (a byte) | 10h first root sector | 12h device header (far) |
//   16h media byte | 17h 00h accessed, FFh to be rebuilt | 18h next block (far) |
//   1Ch where a free-cluster search starts | 1Eh free clusters
constexpr uint16_t dpb_bytes = 0x20;
constexpr uint16_t dpb_off_media = 0x16;

// 440Dh's device parameters (DOS 3.2 and 3.3), the part DOS reads and writes:
//   00h special functions (bit 0: the medium's BPB, else the device's default) |
//   01h device type | 02h attributes (bit 0 not removable, bit 1 change line) |
//   04h cylinders | 06h media type | 07h the BPB, 31 bytes:
//     bytes a sector (w), sectors a cluster, reserved sectors (w), FATs,
//     root entries (w), sectors (w), media byte, sectors a FAT (w),
//     sectors a track (w), heads (w), hidden sectors (dw), 0s |
//   26h the track layout's sector count, then the layout (set only)
constexpr uint16_t device_params_bytes = 0x26;

class DriveData {
public:
    DriveData(Machine &machine, Drives &drives, FileTable &files);

    // Every drive's parameter block in DOS's data, chained, the first named
    // by the list of lists; 440Dh's set parameters forgotten (at boot).
    void reset();

    // 1Bh (the current drive) and 1Ch (DL, 0 the current one): AL sectors a
    // cluster, CX bytes a sector, DX clusters, DS:BX the media byte; AL=FFh
    // for a drive that is not there or whose medium cannot be read.
    void allocation(cpu::regs &r, uint8_t drive_number);
    // 1Fh and 32h (DL as 1Ch's): AL=00h and DS:BX the drive's parameter
    // block, brought up to date with its medium; AL=FFh as 1Ch.
    void parameter_block(cpu::regs &r, uint8_t drive_number);
    // 440Bh, 440Dh and 440Fh: 0 or the DOS error.
    uint16_t ioctl(cpu::regs &r);

private:
    // The drive of a number (0 the current drive, 1 A:), or -1.
    int drive_of(uint8_t number) const;
    // The BPB of the drive's medium (see the file comment for a folder's).
    disk::Bpb medium_bpb(int drive);
    // The device's own BPB: a floppy drive's a 2HD disk's, a hard disk's
    // that of its medium.
    disk::Bpb default_bpb(int drive);
    // Fills the drive's parameter block from its medium, which is there.
    void fill_parameter_block(int drive);
    uint16_t generic_block_ioctl(cpu::regs &r);

    Machine &machine_;
    Drives &drives_;
    FileTable &files_;
    // What 440Dh's set device parameters gave each drive: what its later
    // get of the default parameters gives back.
    std::array<std::optional<std::array<uint8_t, device_params_bytes>>, drive_count> set_params_{};
};

}  // namespace vm::dosvm
