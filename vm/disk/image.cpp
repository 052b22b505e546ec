// Telling the containers apart, by what the file's first bytes and size
// say: a signature (NHD), a D88 disk header whose size and track table fit
// the file, a raw floppy's size, the FDI/HDI header's equalities. The name's
// extension is not consulted: renamed images are common.
#include <algorithm>
#include <cctype>

#include "vm/disk/image.h"

namespace vm::disk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view nfd_signature = "T98FDDIMAGE.R";

// The probes run in a fixed order and the first match wins. After a probe finds nothing, a
// non-empty `why` means its container was recognised but damaged, which ends the search with that
// reason instead of trying the next format.
ImageResult identify(const std::shared_ptr<Medium> &file, bool writable) {
    ImageResult r;
    // A file shorter than the probe size gives a shorter head, so the probes must check its length
    // themselves.
    std::string head(std::size_t(std::min<uint64_t>(file->size(), head_probe_bytes)), '\0');
    if (!file->read(0, reinterpret_cast<uint8_t *>(head.data()), head.size())) {
        r.error = "it cannot be read";
        return r;
    }
    auto flat = [&](Container c, MediaKind kind, const FlatLayout &l) {
        Image img;
        img.container = c;
        img.kind = kind;
        img.geometry = l.geometry;
        img.write_protected = !writable;
        // The window starts past the header, so offset 0 of the image's data is the disk's first
        // sector.
        img.data = std::make_shared<Window>(file, l.data_offset, l.geometry.bytes());
        r.image = std::move(img);
        return r;
    };
    if (head.starts_with(nfd_signature)) {
        r.error = "it is an NFD image, which the machine does not read";
        return r;
    }
    std::string why;
    if (auto l = probe_nhd(head, file->size(), why)) return flat(Container::nhd, MediaKind::hard_disk, *l);
    if (!why.empty()) {
        r.error = "a damaged NHD image: " + why;
        return r;
    }
    if (auto img = open_d88(file, why)) {
        r.image = std::move(img);
        return r;
    }
    if (!why.empty()) {
        r.error = "a damaged D88 image: " + why;
        return r;
    }
    if (auto l = probe_raw(file->size())) return flat(Container::raw, MediaKind::floppy, *l);
    if (auto l = probe_anex(head, file->size(), why)) {
        // FDI and HDI differ here by geometry alone; the header's media type is not looked at. 77
        // cylinders, 2 heads, 8 sectors of 1024 bytes is a floppy, while a geometry outside the
        // standard list is a hard disk.
        bool floppy = anex_is_floppy(l->geometry);
        return flat(floppy ? Container::fdi : Container::hdi, floppy ? MediaKind::floppy : MediaKind::hard_disk, *l);
    }
    if (!why.empty()) {
        r.error = "a damaged FDI or HDI image: " + why;
        return r;
    }
    r.error = "a file that is no disk image the machine knows (FDI, HDM, D88, raw 1.44 MB, HDI or NHD)";
    return r;
}

}  // namespace

// Four 32-bit factors can pass 64 bits, so each product is checked: 65536 for all four reaches
// 2^48 after three and overflows on the last.
std::optional<uint64_t> checked_bytes(const DiskGeometry &g) {
    uint64_t v = g.cylinders;
    for (uint64_t f : {uint64_t(g.heads), uint64_t(g.sectors), uint64_t(g.sector_bytes)})
        if (__builtin_mul_overflow(v, f, &v)) return std::nullopt;
    return v;
}

std::string describe_geometry(const DiskGeometry &g) {
    return std::to_string(g.cylinders) + " cylinders, " + std::to_string(g.heads) + " heads, " +
           std::to_string(g.sectors) + " sectors of " + std::to_string(g.sector_bytes) + " bytes";
}

std::string cut_short_text(uint64_t wanted, uint64_t file_size) {
    return "the file is cut short: its header asks for " + std::to_string(wanted) + " bytes, it has " +
           std::to_string(file_size);
}

// A failure to open the file, thrown as a runtime_error, becomes the result's error text, so
// callers handle it like an unknown format.
ImageResult open_image(const fs::path &path) {
    std::shared_ptr<HostFile> f;
    try {
        f = std::make_shared<HostFile>(path);
    } catch (const std::runtime_error &e) {
        ImageResult r;
        r.error = e.what();
        return r;
    }
    // Asked before the next line moves `f` away and leaves it null.
    bool writable = f->writable();
    return identify(std::make_shared<FileMedium>(std::move(f)), writable);
}

ImageResult open_image_bytes(std::shared_ptr<MemoryMedium> bytes) { return identify(bytes, true); }

std::optional<Container> container_of_name(const fs::path &path) {
    std::string ext = path.extension().string();
    // Taking unsigned char matters, as std::tolower is undefined for negative values, which
    // non-ASCII bytes can be as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".fdi") return Container::fdi;
    if (ext == ".hdm") return Container::raw;
    if (ext == ".d88" || ext == ".d98" || ext == ".88d" || ext == ".98d") return Container::d88;
    if (ext == ".hdi") return Container::hdi;
    if (ext == ".nhd") return Container::nhd;
    return std::nullopt;
}

}  // namespace vm::disk
