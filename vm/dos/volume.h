// The file system on a drive's medium, as the DOS's file services use it:
// one interface for every kind of medium (a host folder, a FAT file system
// inside a disk image), so that each INT 21h function, COMMAND.COM and the
// critical-error paths behave the same on both.
//
// Paths come resolved on the DOS side (`DosName` components below the root;
// '.' and '..' are gone); the last component names the entry. Errors are
// DOS error codes; 0 is success. What a medium cannot do (a damaged image's
// structures) comes back as a DOS error too, never as a fault of the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vm/dos/interface.h"
#include "vm/dos/names.h"
#include "vm/dos/result.h"

namespace vm::dosvm {

// The free-space record of function 36h, in DOS's own words.
struct Geometry {
    uint16_t bytes_per_sector = 0;
    uint16_t sectors_per_cluster = 0;
    uint16_t total_clusters = 0;
    uint32_t cluster_bytes() const { return uint32_t(bytes_per_sector) * sectors_per_cluster; }
};

using Parts = std::vector<DosName>;

// What a search reports of an entry. time and date are DOS words:
//   time: 15-11 hours | 10-5 minutes | 4-0 seconds / 2
//   date: 15-9 year - 1980 | 8-5 month | 4-0 day
struct EntryInfo {
    uint8_t attributes = 0;
    uint32_t size = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    bool hidden = false;   // DOS cannot take the entry (a host file of 4 GB or more): searches skip it
};

// The entries of one folder as they were when a search began, in the
// order the search gives them. `info` may look at the medium again.
class FolderListing {
public:
    virtual ~FolderListing() = default;
    virtual std::size_t size() const = 0;
    virtual const std::string &key(std::size_t i) const = 0;
    virtual bool directory(std::size_t i) const = 0;
    virtual EntryInfo info(std::size_t i) const = 0;
};

// A device error (the medium failed, for the critical-error handler to
// decide on) travels in a Result's error as device_error(code), above every
// DOS error code; any other error is the DOS error the call returns.
constexpr uint16_t device_error_flag = 0x100;
constexpr uint16_t device_error(uint8_t code) { return uint16_t(device_error_flag | code); }
constexpr bool is_device_error(uint16_t error) { return (error & device_error_flag) != 0; }
constexpr uint8_t device_code(uint16_t error) { return uint8_t(error); }

// An open file of a volume. Positions are the caller's.
class VolumeFile {
public:
    virtual ~VolumeFile() = default;
    virtual uint32_t size() const = 0;
    // Up to `n` bytes from `position`; fewer only at the file's end. The
    // bytes read, or a DOS or device error.
    virtual Result<uint32_t> read(uint32_t position, uint8_t *data, std::size_t n) = 0;
    // Writes at `position`, growing the file. Disk full: as many bytes as
    // fit are written and the count says so.
    virtual Result<uint32_t> write(uint32_t position, const uint8_t *data, std::size_t n) = 0;
    // Sets the size (a write of no bytes): 0, or a DOS or device error; a
    // growth that does not fit leaves the file as it is and returns 0.
    virtual uint16_t resize(uint32_t size) = 0;
    virtual void time(uint16_t &time, uint16_t &date) = 0;
    virtual void set_time(uint16_t time, uint16_t date) = 0;
    // Finishes the file when its last handle closes: 0, or the DOS error when
    // what was written is not kept (29 write fault).
    virtual uint16_t close() { return 0; }
};

// A file a volume opened or made, with its entry's DOS name.
struct OpenedFile {
    std::unique_ptr<VolumeFile> file;
    std::string key;
};

class Volume {
public:
    virtual ~Volume() = default;

    // The folder the parts name (the root when empty) exists.
    virtual bool is_folder(const Parts &parts) = 0;
    // The entry's attributes (error 2, or 3 for a missing folder).
    virtual Result<uint8_t> attributes(const Parts &parts) = 0;
    virtual uint16_t set_attributes(const Parts &parts, uint8_t attributes) = 0;

    // access: 0 read, 1 write, 2 both.
    virtual Result<OpenedFile> open(const Parts &parts, uint8_t access) = 0;
    // Creates the file, or empties it when it exists (unless `must_not_exist`).
    virtual Result<OpenedFile> create(const Parts &parts, bool must_not_exist) = 0;
    virtual uint16_t remove(const Parts &parts) = 0;
    // Within the volume; a folder only within its own folder.
    virtual uint16_t rename(const Parts &from, const Parts &to) = 0;
    virtual uint16_t make_directory(const Parts &parts) = 0;
    // An empty folder only.
    virtual uint16_t remove_directory(const Parts &parts) = 0;
    // The entries of the folder `parts` (error 3 when it is missing).
    virtual Result<std::shared_ptr<const FolderListing>> list(const Parts &parts) = 0;

    // The size and free space, for function 36h; counted afresh when the
    // volume has to look (a floppy after a disk change).
    virtual Geometry geometry() = 0;
    virtual uint32_t free_clusters() = 0;
    // What is on the medium may have changed behind the DOS's back.
    virtual void recount() {}

    // The volume label, 11 bytes blank-padded, for media that have one.
    virtual std::optional<std::string> label() { return std::nullopt; }

    // The host file or folder of an entry, for media that have one.
    virtual std::optional<std::filesystem::path> host_path(const Parts &) { return std::nullopt; }
};

}  // namespace vm::dosvm
