/*
 * Opens disk images as FAT volumes and, in the other direction, builds a floppy image from a host
 * folder. Both public mount calls go through one helper, which turns an opened image into its list
 * of volumes or gives nothing and an error text; one caller turns that into a throw. Building an
 * image formats a blank floppy in memory, mounts it, copies the folder in recursively through the
 * volume, and then wraps the medium's bytes in the requested container.
 */
#include "vm/dos/image_drives.h"

#include "vm/disk/make_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace vm::dosvm {

namespace fs = std::filesystem;

namespace {

// All or nothing: one partition that fails to mount discards the volumes mounted before it.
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
        // The window shows the volume only its partition's bytes, so the volume's offset 0 is the
        // partition's start. The clock is not moved, since the next partition needs it too.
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

// Copies the visible entries of `dir` into the volume's folder `parts`.
bool copy_in(Volume &v, const fs::path &dir, Parts &parts, std::string &error) {
    std::vector<std::pair<std::string, fs::path>> entries;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        // An entry whose name has no Shift-JIS form or no visible key is skipped without an error.
        auto sjis = utf8_to_sjis(e.path().filename().string());
        auto key = sjis ? visible_key(*sjis) : std::nullopt;
        if (key) entries.emplace_back(*key, e.path());
    }
    if (ec) {
        error = dir.string() + ": " + ec.message();
        return false;
    }
    // The host lists a folder in no fixed order; sorting by DOS name makes the order of creation
    // repeatable.
    std::sort(entries.begin(), entries.end());
    for (const auto &[key, host] : entries) {
        // One path serves the whole recursion: each entry is pushed here and popped at the end of
        // its turn. A failure returns without the pop, and the caller then gives up the whole
        // copy.
        parts.push_back(DosName{key, key});
        if (fs::is_directory(host, ec)) {
            if (v.make_directory(parts) != 0 || !copy_in(v, host, parts, error)) {
                // A nested call has already named the entry that failed, so its text is kept.
                if (error.empty()) error = host.string() + ": no room for the folder";
                return false;
            }
        } else {
            std::ifstream in(host, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            if (in.bad()) {
                error = host.string() + ": cannot be read";
                return false;
            }
            auto o = v.create(parts, true);
            auto fits = [&] {
                auto n = o.value.file->write(0, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
                return n.ok() && n.value == bytes.size();
            };
            // The write runs only if the create succeeded. It may also succeed with fewer bytes
            // than asked, so the count is compared.
            if (!o.ok() || !fits()) {
                error = host.string() + ": does not fit on the disk";
                return false;
            }
            // Read-only, the one attribute a host file has.
            o.value.file.reset();
            auto perms = fs::status(host, ec).permissions();
            // Mode 0444 lacks the owner's write bit and is marked; 0644 is left as created.
            if (!ec && (perms & fs::perms::owner_write) == fs::perms::none)
                v.set_attributes(parts, attr_read_only | attr_archive);
        }
        parts.pop_back();
    }
    return true;
}

}  // namespace

std::optional<std::string> floppy_image_of(const fs::path &folder, disk::Container container, std::string &error) {
    const disk::DiskGeometry &g = disk::floppy_2hd_1232k;
    // Raw, because the volume writes plain sectors; the container is applied only at the end, from
    // this same shared medium.
    auto medium = std::make_shared<disk::MemoryMedium>(disk::make_floppy(disk::Container::raw, g));
    // No machine runs here: the entries take the DOS clock's start,
    // midnight of 1 January 1980 (a date of 0 has month and day 0).
    DosClock start = [](uint16_t &time, uint16_t &date) {
        time = 0;
        // The month starts at bit 5 and the day at bit 0, giving 33; the year bits count from 1980
        // and stay 0.
        date = (1 << 5) | 1;
    };
    auto v = FatVolume::mount(medium, start, error);
    if (!v) return std::nullopt;
    Parts parts;
    if (!copy_in(*v, folder, parts, error)) return std::nullopt;
    return disk::floppy_file(container, g, medium->bytes());
}

bool is_image_file(const fs::path &path) {
    std::error_code ec;
    // With the error code given, a path that does not exist yields false instead of a throw.
    return fs::is_regular_file(path, ec);
}

MountedImage mount_image(const fs::path &path, disk::MediaKind want, DosClock clock) {
    std::string error;
    auto m = mount(disk::open_image(path), std::move(clock), error);
    if (!m) throw std::invalid_argument(path.string() + ": " + error);
    // Checked after mounting, so a damaged image of the wrong kind is reported as damaged.
    if (m->image.kind != want)
        throw std::invalid_argument(path.string() + (want == disk::MediaKind::floppy
                                                         ? ": a hard-disk image, not a floppy"
                                                         : ": a floppy image, not a hard disk"));
    return std::move(*m);
}

// Either kind of disk is accepted here; the caller can tell which from the image's kind.
std::optional<MountedImage> mount_image_bytes(std::string bytes, DosClock clock, std::string &error) {
    return mount(disk::open_image_bytes(std::make_shared<disk::MemoryMedium>(std::move(bytes))), std::move(clock),
                 error);
}

}  // namespace vm::dosvm
