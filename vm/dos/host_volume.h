// A drive backed by a host folder: every DOS path resolves inside it
// (paths.h), through the kept listings of its folders. Its size is stated
// (a hard disk) or that of a 1.2 MB floppy; its free space is stated, or
// counted from what the folder holds when first needed and kept up to date
// by the DOS's own writes and deletes.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "vm/dos/host_folders.h"
#include "vm/dos/paths.h"
#include "vm/dos/volume.h"

namespace vm::dosvm {

// Bytes the visible files and folders below `folder` occupy, in clusters of `cluster_bytes`.
uint32_t used_clusters(const std::filesystem::path &folder, uint32_t cluster_bytes);

class HostVolume final : public Volume {
public:
    // `free_clusters`: the free space as stated; nullopt: counted from the
    // folder when first needed. A `removable` disk's is counted again at
    // each recount().
    HostVolume(Listings &listings, std::filesystem::path root, Geometry geometry,
               std::optional<uint32_t> free_clusters, bool removable);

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
    Geometry geometry() override { return space_->geometry; }
    uint32_t free_clusters() override { return space_->free(); }
    void recount() override;
    std::optional<std::filesystem::path> host_path(const Parts &parts) override;

    // The space of the volume, shared with its open files.
    struct Space {
        std::filesystem::path root;
        Geometry geometry;
        uint32_t free_count = 0;
        bool counted = true;
        bool counts_again = false;   // a floppy: recount() counts the folder again
        uint32_t &free();
        // Clusters a file of `bytes` takes.
        uint32_t clusters_for(uint64_t bytes) const {
            uint32_t c = geometry.cluster_bytes();
            return c == 0 ? 0 : uint32_t((bytes + c - 1) / c);
        }
        void release(uint32_t clusters) { free() = std::min<uint32_t>(free() + clusters, geometry.total_clusters); }
    };

private:
    // The host folder of parts[0..count).
    std::optional<HostPath> folder(const Parts &parts, std::size_t count);
    // The entry the parts name; error 3 for a missing folder, 2 for a missing entry.
    Result<HostEntry> entry(const Parts &parts);

    Listings &listings_;
    std::shared_ptr<Space> space_;
};

}  // namespace vm::dosvm
