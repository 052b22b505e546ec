// FDI floppy images, and the header they share with HDI hard disks:
//   00h dword 0 | 04h dword media type | 08h dword header size (data offset)
//   0Ch dword data bytes | 10h dword sector bytes | 14h dword sectors a track
//   18h dword heads | 1Ch dword cylinders | zeros up to the header size
// The header has no signature: it is taken only when the file is exactly
// the header and the data, and the data exactly its geometry.
#include "vm/disk/bytes.h"
#include "vm/disk/image.h"

namespace vm::disk {

namespace {

constexpr std::size_t off_zero = 0x00, off_type = 0x04, off_header = 0x08, off_data = 0x0C, off_sector = 0x10,
                      off_sectors = 0x14, off_heads = 0x18, off_cylinders = 0x1C;
constexpr uint32_t anex_header_bytes = 4096;
constexpr uint32_t fdi_type_2hd = 0x90;   // 2HD, 1024- and 512-byte sectors of 360 rpm
constexpr uint32_t fdi_type_1440k = 0x30;
constexpr uint32_t fdi_type_2dd = 0x70;

bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

std::optional<FlatLayout> probe_anex(std::string_view head, uint64_t file_size, std::string &error) {
    error.clear();
    if (head.size() < 0x20 || le32(head, off_zero) != 0) return std::nullopt;
    FlatLayout l;
    l.data_offset = le32(head, off_header);
    l.geometry = {le32(head, off_cylinders), le32(head, off_heads), le32(head, off_sectors), le32(head, off_sector)};
    const DiskGeometry &g = l.geometry;
    if (l.data_offset < 0x20 || !power_of_two(g.sector_bytes) || g.sector_bytes < 128 || g.sector_bytes > 4096)
        return std::nullopt;
    if (g.sectors == 0 || g.sectors > 255 || g.heads == 0 || g.heads > 255 || g.cylinders == 0 || g.cylinders > 65535)
        return std::nullopt;
    uint64_t data = le32(head, off_data);
    if (data != g.bytes()) return std::nullopt;
    // A header whose every field holds together over a file too short for
    // its data is such an image cut short (a longer file is none).
    if (file_size < l.data_offset + data) {
        error = cut_short_text(l.data_offset + data, file_size);
        return std::nullopt;
    }
    if (file_size != l.data_offset + data) return std::nullopt;
    return l;
}

bool anex_is_floppy(const DiskGeometry &g) {
    for (const DiskGeometry &f : floppy_formats)
        if (f == g) return true;
    return false;
}

std::string anex_header(const DiskGeometry &g, uint32_t type) {
    std::string h(anex_header_bytes, '\0');
    put32(h, off_type, type);
    put32(h, off_header, anex_header_bytes);
    put32(h, off_data, uint32_t(g.bytes()));
    put32(h, off_sector, g.sector_bytes);
    put32(h, off_sectors, g.sectors);
    put32(h, off_heads, g.heads);
    put32(h, off_cylinders, g.cylinders);
    return h;
}

std::string fdi_header(const DiskGeometry &g) {
    uint32_t type = fdi_type_2hd;
    if (g.sector_bytes == 512 && g.sectors >= 18) type = fdi_type_1440k;
    else if (g.sector_bytes == 512 && g.sectors < 10) type = fdi_type_2dd;
    return anex_header(g, type);
}

}  // namespace vm::disk
