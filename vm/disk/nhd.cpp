// NHD hard-disk images, 512-byte header:
//   000h "T98HDDIMAGE.R0" and a 0 | 010h comment, 256 bytes | 110h dword header size
//   114h dword cylinders | 118h word heads | 11Ah word sectors a track
//   11Ch word sector bytes | 11Eh reserved, zero
#include <cstring>

#include "vm/disk/bytes.h"
#include "vm/disk/image.h"

namespace vm::disk {

namespace {

constexpr std::string_view nhd_signature("T98HDDIMAGE.R0\0", 15);
constexpr std::size_t off_header = 0x110, off_cylinders = 0x114, off_heads = 0x118, off_sectors = 0x11A,
                      off_sector = 0x11C;
constexpr uint32_t nhd_header_bytes = 512;

}  // namespace

std::optional<FlatLayout> probe_nhd(std::string_view head, uint64_t file_size, std::string &error) {
    error.clear();
    if (head.size() < nhd_signature.size() || head.substr(0, nhd_signature.size()) != nhd_signature)
        return std::nullopt;
    // From here the file is an NHD image: what is wrong with it is damage.
    if (head.size() < off_sector + 2) {
        error = "the file is cut short inside its header";
        return std::nullopt;
    }
    FlatLayout l;
    l.data_offset = le32(head, off_header);
    l.geometry = {le32(head, off_cylinders), le16(head, off_heads), le16(head, off_sectors), le16(head, off_sector)};
    const DiskGeometry &g = l.geometry;
    bool pow2 = g.sector_bytes != 0 && (g.sector_bytes & (g.sector_bytes - 1)) == 0;
    if (l.data_offset < off_sector + 2) {
        error = "its header size (" + std::to_string(l.data_offset) + " bytes) is shorter than the header";
        return std::nullopt;
    }
    if (!pow2 || g.sector_bytes < 128 || g.sector_bytes > 4096 || g.heads == 0 || g.sectors == 0 || g.cylinders == 0) {
        error = "its geometry (" + describe_geometry(g) + ") is no disk's";
        return std::nullopt;
    }
    // Cylinders, heads and sectors are 32, 16 and 16 bits: their product
    // with the sector size can pass 64 bits, and is then no disk at all.
    auto bytes = checked_bytes(g);
    if (!bytes) {
        error = "its geometry (" + describe_geometry(g) + ") is larger than any disk";
        return std::nullopt;
    }
    // A file cut short is damaged, not some other format; the data must be whole.
    if (file_size < l.data_offset || file_size - l.data_offset < *bytes) {
        error = cut_short_text(l.data_offset + *bytes, file_size);
        return std::nullopt;
    }
    return l;
}

std::string nhd_header(const DiskGeometry &g) {
    std::string h(nhd_header_bytes, '\0');
    h.replace(0, nhd_signature.size(), nhd_signature);
    put32(h, off_header, nhd_header_bytes);
    put32(h, off_cylinders, g.cylinders);
    put16(h, off_heads, uint16_t(g.heads));
    put16(h, off_sectors, uint16_t(g.sectors));
    put16(h, off_sector, uint16_t(g.sector_bytes));
    return h;
}

}  // namespace vm::disk
