// D88 floppy images: a disk header with a track table, each track a run of
// sector records that keep the sector's ID field and status.
//   header: 00h name, 17 bytes | 1Ah write protect (non-zero: protected)
//           1Bh media (00h 2D, 10h 2DD, 20h 2HD, 30h 1D, 40h 1DD)
//           1Ch dword disk bytes, header included | 20h 164 dword track offsets
//           (older images: 160, a 2A0h-byte header), t = cylinder x 2 + head
//   record: 0 C | 1 H | 2 R | 3 N (128 << N bytes) | 4 word sectors in the track
//           6 density | 7 deleted mark | 8 status (0 good) | 0Eh word data bytes
// Sectors are found by R, not by their place in the track. A sector that is
// missing, marked deleted or stored with an error status reads as an error.
#include <algorithm>
#include <limits>

#include "vm/disk/bytes.h"
#include "vm/disk/image.h"

namespace vm::disk {

namespace {

constexpr std::size_t off_name = 0x00, name_bytes = 17, off_protect = 0x1A, off_media = 0x1B, off_disk_bytes = 0x1C,
                      off_tracks = 0x20;
constexpr uint32_t header_bytes = 0x2B0, old_header_bytes = 0x2A0;
constexpr std::size_t track_entries = (header_bytes - off_tracks) / 4, old_track_entries = (old_header_bytes - off_tracks) / 4;
constexpr uint8_t media_2d = 0x00, media_2dd = 0x10, media_2hd = 0x20, media_1d = 0x30, media_1dd = 0x40;
constexpr std::size_t rec_c = 0, rec_h = 1, rec_r = 2, rec_n = 3, rec_count = 4, rec_deleted = 7, rec_status = 8,
                      rec_data_bytes = 0x0E, record_bytes = 0x10;
constexpr std::size_t max_track_records = 64;   // limit: more in one track is taken as damage
constexpr uint64_t no_sector = std::numeric_limits<uint64_t>::max();

class D88Medium final : public Medium {
public:
    D88Medium(std::shared_ptr<Medium> file, std::vector<uint64_t> sector_at, uint32_t sector_bytes)
        : file_(std::move(file)), at_(std::move(sector_at)), bytes_(sector_bytes) {}
    uint64_t size() const override { return uint64_t(at_.size()) * bytes_; }
    bool read(uint64_t offset, uint8_t *data, std::size_t n) override { return each(offset, n, data, nullptr); }
    bool write(uint64_t offset, const uint8_t *data, std::size_t n) override { return each(offset, n, nullptr, data); }
    bool writable() const override { return file_->writable(); }

private:
    // Sector by sector: each is where its record puts it.
    bool each(uint64_t offset, std::size_t n, uint8_t *in, const uint8_t *out) {
        if (!within(offset, n)) return false;
        std::size_t done = 0;
        while (done < n) {
            uint64_t lba = (offset + done) / bytes_;
            uint64_t within_sector = (offset + done) % bytes_;
            if (at_[lba] == no_sector) return false;
            std::size_t run = std::size_t(std::min<uint64_t>(n - done, bytes_ - within_sector));
            uint64_t where = at_[lba] + within_sector;
            bool ok = in ? file_->read(where, in + done, run) : file_->write(where, out + done, run);
            if (!ok) return false;
            done += run;
        }
        return true;
    }

    std::shared_ptr<Medium> file_;
    std::vector<uint64_t> at_;   // where each LBA's data is in the file; no_sector: unreadable
    uint32_t bytes_;
};

uint8_t byte_at(const std::string &s, std::size_t at) { return at < s.size() ? uint8_t(s[at]) : 0; }

}  // namespace

std::optional<Image> open_d88(const std::shared_ptr<Medium> &file, std::string &error) {
    error.clear();
    std::string head(std::size_t(std::min<uint64_t>(file->size(), header_bytes)), '\0');
    if (head.size() < old_header_bytes || !file->read(0, reinterpret_cast<uint8_t *>(head.data()), head.size()))
        return std::nullopt;
    uint32_t disk_bytes = le32(head, off_disk_bytes);
    uint8_t media = byte_at(head, off_media);
    if (disk_bytes < old_header_bytes || disk_bytes > file->size()) return std::nullopt;
    if (media != media_2d && media != media_2dd && media != media_2hd && media != media_1d && media != media_1dd)
        return std::nullopt;
    // The first track starts right after the header: that tells the header's
    // size. An older header ends after 160 entries, where the newer one's
    // last four entries would be the first track's first record.
    auto table = [&](std::size_t entries) {
        std::vector<uint32_t> tracks;
        for (std::size_t t = 0; t < entries && off_tracks + 4 * t + 4 <= head.size(); ++t) {
            uint32_t at = le32(head, off_tracks + 4 * t);
            tracks.push_back(at == 0xFFFFFFFF || at >= disk_bytes ? 0 : at);
        }
        return tracks;
    };
    auto first_of = [](const std::vector<uint32_t> &tracks) {
        uint32_t first = 0;
        for (uint32_t at : tracks)
            if (at != 0 && (first == 0 || at < first)) first = at;
        return first;
    };
    std::vector<uint32_t> tracks = table(old_track_entries);
    if (first_of(tracks) != old_header_bytes) {
        tracks = table(track_entries);
        if (first_of(tracks) != header_bytes) return std::nullopt;
    }
    // From here the file is a D88 image: what is wrong with it is damage.
    // Each track's records run to the next track's start; two entries with
    // one start would make two tracks of the same bytes.
    std::vector<uint32_t> starts;
    for (uint32_t at : tracks)
        if (at != 0) starts.push_back(at);
    starts.push_back(disk_bytes);
    std::sort(starts.begin(), starts.end());
    if (auto same = std::adjacent_find(starts.begin(), starts.end()); same != starts.end()) {
        auto a = std::find(tracks.begin(), tracks.end(), *same);
        auto b = std::find(a + 1, tracks.end(), *same);
        error = "tracks " + std::to_string(a - tracks.begin()) + " and " + std::to_string(b - tracks.begin()) +
                " share their data";
        return std::nullopt;
    }
    uint32_t sector_bytes = 0, sectors = 0;
    std::size_t last_track = 0;
    struct Found {
        std::size_t track;
        uint32_t r;
        uint64_t at;
        bool good;
    };
    std::vector<Found> found;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (tracks[t] == 0) continue;
        uint32_t end = *std::upper_bound(starts.begin(), starts.end(), tracks[t]);
        uint64_t pos = tracks[t];
        std::size_t count = max_track_records;
        for (std::size_t k = 0; k < count && pos + record_bytes <= end; ++k) {
            uint8_t rec[record_bytes];
            if (!file->read(pos, rec, record_bytes)) {
                error = "a track record cannot be read";
                return std::nullopt;
            }
            // Some converters wrote the count as 1000h for 10h; the track's end bounds it anyway.
            if (k == 0 && le16(rec + rec_count) != 0) count = std::min<std::size_t>(le16(rec + rec_count), max_track_records);
            if (k == 0 && le16(rec + rec_count) == 0x1000) count = max_track_records;
            uint32_t data = le16(rec + rec_data_bytes);
            if (rec[rec_n] > 7 || data != (128u << rec[rec_n])) {
                error = "a sector's size differs from its size code";
                return std::nullopt;
            }
            if (sector_bytes == 0) sector_bytes = data;
            if (data != sector_bytes) {
                error = "sectors of several sizes (not a DOS disk)";
                return std::nullopt;
            }
            if (pos + record_bytes + data > end) {
                error = "a sector runs past its track";
                return std::nullopt;
            }
            bool good = rec[rec_status] == 0 && rec[rec_deleted] == 0;
            if (rec[rec_r] >= 1) {
                found.push_back(Found{t, rec[rec_r], pos + record_bytes, good});
                sectors = std::max<uint32_t>(sectors, rec[rec_r]);
            }
            pos += record_bytes + data;
        }
        last_track = std::max(last_track, t);
    }
    if (found.empty()) {
        error = "the disk has no sectors";
        return std::nullopt;
    }
    Image img;
    img.container = Container::d88;
    img.kind = MediaKind::floppy;
    img.geometry = {uint32_t(last_track / 2 + 1), 2, sectors, sector_bytes};
    std::vector<uint64_t> at(std::size_t(img.geometry.cylinders) * 2 * sectors, no_sector);
    for (const Found &f : found) {
        std::size_t lba = f.track * sectors + (f.r - 1);
        if (lba < at.size() && f.good) at[lba] = f.at;
    }
    img.write_protected = byte_at(head, off_protect) != 0 || !file->writable();
    img.data = std::make_shared<D88Medium>(file, std::move(at), sector_bytes);
    return img;
}

std::string d88_file(const DiskGeometry &g, std::string_view sectors, std::string_view disk_name) {
    uint8_t n = 0;
    while ((128u << n) < g.sector_bytes) ++n;
    uint8_t media = g.sector_bytes == 512 && g.sectors < 10 ? media_2dd : media_2hd;
    std::size_t track_count = std::size_t(g.cylinders) * g.heads;
    std::size_t track_bytes = std::size_t(g.sectors) * (record_bytes + g.sector_bytes);
    std::string out(header_bytes + track_count * track_bytes, '\0');
    out.replace(off_name, std::min(disk_name.size(), name_bytes - 1), disk_name.substr(0, name_bytes - 1));
    out[off_media] = char(media);
    put32(out, off_disk_bytes, uint32_t(out.size()));
    for (std::size_t t = 0; t < track_count && t < track_entries; ++t) {
        std::size_t at = header_bytes + t * track_bytes;
        put32(out, off_tracks + 4 * t, uint32_t(at));
        for (uint32_t r = 0; r < g.sectors; ++r) {
            std::size_t rec = at + r * (record_bytes + g.sector_bytes);
            out[rec + rec_c] = char(t / g.heads);
            out[rec + rec_h] = char(t % g.heads);
            out[rec + rec_r] = char(r + 1);
            out[rec + rec_n] = char(n);
            put16(out, rec + rec_count, uint16_t(g.sectors));
            put16(out, rec + rec_data_bytes, uint16_t(g.sector_bytes));
            std::size_t from = (t * g.sectors + r) * std::size_t(g.sector_bytes);
            if (from + g.sector_bytes <= sectors.size())
                out.replace(rec + record_bytes, g.sector_bytes, sectors.substr(from, g.sector_bytes));
        }
    }
    return out;
}

}  // namespace vm::disk
