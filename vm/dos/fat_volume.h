// A drive backed by a FAT12/FAT16 file system inside a disk image: the DOS's
// own file system behind the same volume interface as host folders.
//
// Mounting checks the whole volume before anything is read: a BPB out of
// range, a chain that loops, runs out of the volume or into a free or
// reserved cluster, a cluster two entries share, a directory that cannot be
// read, a file longer than its clusters: the volume is refused, with what is
// wrong. After that, every access is bounded by the medium.
//
// Writes go through at once, in the order that keeps the volume sound if
// the run stops between any two of them: the data, then the FAT (both
// copies), then the directory entry; after every call the volume is clean.
// The image is changed only by the DOS's writes: mounting, reading and
// searching write nothing.
//
// Names are stored as the DOS key's bytes (Shift-JIS), blank-padded; a
// first byte E5h is stored as 05h. Searches give directory order.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vm/disk/fat.h"
#include "vm/disk/medium.h"
#include "vm/dos/volume.h"

namespace vm::dosvm {

// The DOS time and date words a change is stamped with.
using DosClock = std::function<void(uint16_t &time, uint16_t &date)>;

class FatVolume final : public Volume {
public:
    // Mounts the volume on `medium`; null with `error` when it is damaged.
    static std::shared_ptr<FatVolume> mount(std::shared_ptr<disk::Medium> medium, DosClock clock, std::string &error);

    bool is_folder(const Parts &parts) override;
    Result<uint8_t> attributes(const Parts &parts) override;
    uint16_t set_attributes(const Parts &parts, uint8_t attributes) override;
    Result<OpenedFile> open(const Parts &parts, uint8_t access) override;
    Result<OpenedFile> create(const Parts &parts, bool must_not_exist) override;
    uint16_t remove(const Parts &parts) override;
    uint16_t rename(const Parts &from, const Parts &to) override;
    uint16_t make_directory(const Parts &parts) override;
    uint16_t remove_directory(const Parts &parts) override;
    Result<std::shared_ptr<const FolderListing>> list(const Parts &parts) override;
    Geometry geometry() override;
    uint32_t free_clusters() override;

    std::optional<std::string> label() override;
    const disk::FatLayout &layout() const;

    struct State;
    explicit FatVolume(std::shared_ptr<State> state) : s_(std::move(state)) {}

private:
    std::shared_ptr<State> s_;
};

}  // namespace vm::dosvm
