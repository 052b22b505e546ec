#include "vm/dos/image_drives.h"

#include <stdexcept>
#include <system_error>

namespace vm::dosvm {

namespace fs = std::filesystem;

namespace {

std::optional<MountedImage> mount(disk::ImageResult opened, DosClock clock, std::string &error) {
    if (!opened.image) {
        error = opened.error;
        return std::nullopt;
    }
    MountedImage m{std::move(*opened.image), {}};
    if (m.image.kind == disk::MediaKind::floppy) {
        auto v = FatVolume::mount(m.image.data, clock, error);
        if (!v) return std::nullopt;
        m.volumes.push_back(std::move(v));
        return m;
    }
    auto parts = disk::dos_partitions(*m.image.data, m.image.geometry, error);
    if (parts.empty()) return std::nullopt;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto window = std::make_shared<disk::Window>(m.image.data, parts[i].offset, parts[i].bytes);
        auto v = FatVolume::mount(window, clock, error);
        if (!v) {
            error = "partition " + std::to_string(i + 1) + ": " + error;
            return std::nullopt;
        }
        m.volumes.push_back(std::move(v));
    }
    return m;
}

}  // namespace

bool is_image_file(const fs::path &path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

MountedImage mount_image(const fs::path &path, disk::MediaKind want, DosClock clock) {
    std::string error;
    auto m = mount(disk::open_image(path), std::move(clock), error);
    if (!m) throw std::invalid_argument(path.string() + ": " + error);
    if (m->image.kind != want)
        throw std::invalid_argument(path.string() + (want == disk::MediaKind::floppy
                                                         ? ": a hard-disk image, not a floppy"
                                                         : ": a floppy image, not a hard disk"));
    return std::move(*m);
}

std::optional<MountedImage> mount_image_bytes(std::string bytes, DosClock clock, std::string &error) {
    return mount(disk::open_image_bytes(std::make_shared<disk::MemoryMedium>(std::move(bytes))), std::move(clock),
                 error);
}

}  // namespace vm::dosvm
