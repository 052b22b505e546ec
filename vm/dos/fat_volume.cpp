#include "vm/dos/fat_volume.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>

#include "vm/disk/bytes.h"

namespace vm::dosvm {

namespace {

using disk::le16;
using disk::le32;
using disk::put16;
using disk::put32;

constexpr uint32_t root_dir = 0;   // the root directory, which has no cluster

// A directory entry (32 bytes):
//   00h name, 8 | 08h extension, 3 | 0Bh attributes | 0Ch reserved, 10
//   16h word time | 18h word date | 1Ah word first cluster | 1Ch dword size
constexpr std::size_t de_name = 0x00, de_attr = 0x0B, de_time = 0x16, de_date = 0x18, de_cluster = 0x1A,
                      de_size = 0x1C;
constexpr std::size_t de_bytes = disk::dir_entry_bytes;
constexpr uint8_t name_end = 0x00;       // this and every later entry are free
constexpr uint8_t name_deleted = 0xE5;
constexpr uint8_t name_e5 = 0x05;        // the name really begins with E5h (a Shift-JIS lead byte)
constexpr uint8_t attr_long_name = 0x0F; // entries of later systems' long names
constexpr uint8_t attr_kept = attr_read_only | attr_hidden | attr_system | attr_archive;

using Entry = std::array<uint8_t, de_bytes>;

std::string key_of(const uint8_t *e) {
    std::string base(reinterpret_cast<const char *>(e + de_name), name_base_bytes);
    std::string ext(reinterpret_cast<const char *>(e + de_name + name_base_bytes), name_ext_bytes);
    if (uint8_t(base[0]) == name_e5) base[0] = char(name_deleted);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

// The 11 bytes a key is stored as.
std::string stored_name(const std::string &key) {
    std::string s = fcb_form(key);
    if (uint8_t(s[0]) == name_deleted) s[0] = char(name_e5);
    return s;
}

// An entry a lookup or a search sees: in use, no volume label, no long
// name, not "." or "..".
bool visible(const uint8_t *e) {
    if (e[0] == name_end || e[0] == name_deleted || e[0] == '.') return false;
    return e[de_attr] != attr_long_name && !(e[de_attr] & attr_volume);
}

}  // namespace

// An open file's place and chain, shared by every handle open on it.
struct FatNode {
    uint32_t dir = 0;
    std::size_t index = 0;
    std::vector<uint32_t> chain;
    uint32_t size = 0;
    bool gone = false;   // deleted while open: reads find nothing, writes fail
};

struct FatVolume::State {
    std::shared_ptr<disk::Medium> medium;
    disk::FatLayout l;
    DosClock clock;
    std::vector<uint16_t> fat;      // entries 0 to clusters + 1
    std::string fat_bytes;          // the first copy as on the disk
    std::vector<uint8_t> fat_dirty; // per FAT sector: changed since written
    uint32_t free_count = 0;
    uint32_t next_free = disk::first_cluster;
    std::string label;

    struct Dir {
        std::vector<uint32_t> chain;   // empty for the root
        std::string bytes;
    };
    std::map<uint32_t, Dir> dirs;
    std::map<uint64_t, std::weak_ptr<FatNode>> nodes;   // by the entry's place on the volume

    uint32_t last_cluster() const { return l.clusters + disk::first_cluster - 1; }
    uint16_t end_of_chain() const { return l.fat16 ? 0xFFFF : 0x0FFF; }
    bool ends(uint16_t v) const { return v >= (l.fat16 ? 0xFFF8 : 0x0FF8); }
    bool in_range(uint32_t c) const { return c >= disk::first_cluster && c <= last_cluster(); }

    // ---- the FAT
    uint16_t decode(uint32_t n) const {
        if (l.fat16) return le16(fat_bytes, n * 2);
        uint16_t w = le16(fat_bytes, n * 3 / 2);
        return n & 1 ? uint16_t(w >> 4) : uint16_t(w & 0x0FFF);
    }
    void set(uint32_t n, uint16_t v) {
        if (fat[n] == 0 && v != 0) --free_count;
        if (fat[n] != 0 && v == 0) ++free_count;
        fat[n] = v;
        std::size_t at;
        if (l.fat16) {
            at = n * 2;
            put16(fat_bytes, at, v);
        } else {
            // Two entries share the middle byte: keep the other one's nibble.
            at = n * 3 / 2;
            uint16_t w = le16(fat_bytes, at);
            w = n & 1 ? uint16_t((w & 0x000F) | (v << 4)) : uint16_t((w & 0xF000) | (v & 0x0FFF));
            put16(fat_bytes, at, w);
        }
        fat_dirty[at / l.bpb.bytes_per_sector] = 1;
        fat_dirty[(at + 1) / l.bpb.bytes_per_sector] = 1;
    }
    bool flush_fat() {
        uint32_t bps = l.bpb.bytes_per_sector;
        bool ok = true;
        for (std::size_t s = 0; s < fat_dirty.size(); ++s) {
            if (!fat_dirty[s]) continue;
            std::size_t run = 1;
            while (s + run < fat_dirty.size() && fat_dirty[s + run]) ++run;
            for (uint8_t copy = 0; copy < l.bpb.fats; ++copy)
                ok &= medium->write(l.fat_offset + uint64_t(copy) * l.fat_bytes + s * bps,
                                    reinterpret_cast<const uint8_t *>(fat_bytes.data() + s * bps), run * bps);
            std::fill_n(fat_dirty.begin() + long(s), run, 0);
            s += run - 1;
        }
        return ok;
    }

    // The clusters of the chain from `first`; nullopt when it leaves the
    // volume, meets a free, reserved or bad cluster, or loops.
    std::optional<std::vector<uint32_t>> chain(uint32_t first, std::string *why = nullptr) const {
        std::vector<uint32_t> c;
        uint32_t at = first;
        for (;;) {
            if (!in_range(at)) {
                if (why) *why = "a FAT chain leads to cluster " + std::to_string(at) + ", outside the volume";
                return std::nullopt;
            }
            if (c.size() >= l.clusters) {
                if (why) *why = "a FAT chain loops (through cluster " + std::to_string(at) + ")";
                return std::nullopt;
            }
            c.push_back(at);
            uint16_t next = fat[at];
            if (ends(next)) return c;
            if (next == 0 || next >= (l.fat16 ? 0xFFF0 : 0x0FF0)) {
                if (why) *why = "a FAT chain runs into a free or reserved cluster at " + std::to_string(at);
                return std::nullopt;
            }
            at = next;
        }
    }

    // Free clusters, linked into a chain; empty when there are not enough.
    std::vector<uint32_t> allocate(std::size_t n, uint32_t after) {
        std::vector<uint32_t> got;
        if (n == 0 || n > free_count) return got;
        uint32_t start = in_range(after + 1) ? after + 1 : next_free;
        uint32_t c = start;
        while (got.size() < n) {
            if (fat[c] == 0) got.push_back(c);
            c = c == last_cluster() ? disk::first_cluster : c + 1;
            if (c == start && got.size() < n) return {};
        }
        for (std::size_t i = 0; i < got.size(); ++i) set(got[i], i + 1 < got.size() ? uint16_t(got[i + 1]) : end_of_chain());
        next_free = c;
        return got;
    }
    void release(const std::vector<uint32_t> &clusters) {
        for (uint32_t c : clusters) set(c, 0);
    }
    // Grows or shrinks `chain` to `count` clusters; false when the volume is full.
    bool resize_chain(std::vector<uint32_t> &chain, std::size_t count) {
        if (count > chain.size()) {
            auto more = allocate(count - chain.size(), chain.empty() ? 0 : chain.back());
            if (more.empty()) return false;
            if (!chain.empty()) set(chain.back(), uint16_t(more.front()));
            chain.insert(chain.end(), more.begin(), more.end());
        } else if (count < chain.size()) {
            release(std::vector<uint32_t>(chain.begin() + long(count), chain.end()));
            chain.resize(count);
            if (!chain.empty()) set(chain.back(), end_of_chain());
        }
        return true;
    }
    bool zero_clusters(const std::vector<uint32_t> &clusters) {
        std::string zeros(l.cluster_bytes, '\0');
        for (uint32_t c : clusters)
            if (!medium->write(l.cluster_offset(c), reinterpret_cast<const uint8_t *>(zeros.data()), zeros.size()))
                return false;
        return true;
    }

    // Calls `each(where, done, bytes)` for the runs of clusters that follow
    // each other on the disk and cover bytes [position, position + n) of
    // `chain` (`where` on the volume, `done` bytes before it); false as soon
    // as one returns false or the chain is too short.
    template <class Each>
    bool runs(const std::vector<uint32_t> &chain, uint64_t position, std::size_t n, Each each) const {
        uint32_t cb = l.cluster_bytes;
        std::size_t done = 0;
        while (done < n) {
            uint64_t at = position + done;
            std::size_t ci = std::size_t(at / cb);
            if (ci >= chain.size()) return false;
            std::size_t run = 1;
            while (ci + run < chain.size() && chain[ci + run] == chain[ci] + run && uint64_t(run) * cb < at % cb + (n - done))
                ++run;
            std::size_t take = std::size_t(std::min<uint64_t>(n - done, uint64_t(run) * cb - at % cb));
            if (!each(l.cluster_offset(chain[ci]) + at % cb, done, take)) return false;
            done += take;
        }
        return true;
    }

    // ---- directories
    Dir *dir(uint32_t cluster) {
        auto it = dirs.find(cluster);
        if (it != dirs.end()) return &it->second;
        Dir d;
        if (cluster == root_dir) {
            d.bytes.assign(l.root_bytes, '\0');
            if (!medium->read(l.root_offset, reinterpret_cast<uint8_t *>(d.bytes.data()), d.bytes.size())) return nullptr;
        } else {
            auto c = chain(cluster);
            if (!c) return nullptr;
            d.chain = std::move(*c);
            d.bytes.assign(d.chain.size() * l.cluster_bytes, '\0');
            for (std::size_t i = 0; i < d.chain.size(); ++i)
                if (!medium->read(l.cluster_offset(d.chain[i]),
                                  reinterpret_cast<uint8_t *>(d.bytes.data() + i * l.cluster_bytes), l.cluster_bytes))
                    return nullptr;
        }
        return &dirs.emplace(cluster, std::move(d)).first->second;
    }
    std::size_t entries(const Dir &d) const { return d.bytes.size() / de_bytes; }
    const uint8_t *entry(const Dir &d, std::size_t i) const {
        return reinterpret_cast<const uint8_t *>(d.bytes.data() + i * de_bytes);
    }
    uint64_t place(const Dir &d, uint32_t cluster, std::size_t i) const {
        std::size_t at = i * de_bytes;
        if (cluster == root_dir) return l.root_offset + at;
        return l.cluster_offset(d.chain[at / l.cluster_bytes]) + at % l.cluster_bytes;
    }
    bool write_entry(uint32_t cluster, std::size_t i, const uint8_t *e) {
        Dir *d = dir(cluster);
        if (!d || i >= entries(*d)) return false;
        std::memcpy(d->bytes.data() + i * de_bytes, e, de_bytes);
        return medium->write(place(*d, cluster, i), e, de_bytes);
    }
    // A free slot of the directory, which grows by a cluster when it is full
    // (the root cannot); nullopt when there is no room.
    std::optional<std::size_t> free_slot(uint32_t cluster) {
        Dir *d = dir(cluster);
        if (!d) return std::nullopt;
        for (std::size_t i = 0; i < entries(*d); ++i)
            if (entry(*d, i)[0] == name_end || entry(*d, i)[0] == name_deleted) return i;
        if (cluster == root_dir) return std::nullopt;
        std::size_t first_new = entries(*d);
        auto more = allocate(1, d->chain.back());
        if (more.empty() || !zero_clusters(more)) return std::nullopt;
        set(d->chain.back(), uint16_t(more.front()));
        d->chain.push_back(more.front());
        d->bytes.append(l.cluster_bytes, '\0');
        return first_new;
    }

    // ---- names
    struct Found {
        uint32_t dir = 0;
        std::size_t index = 0;
        Entry e{};
        bool directory() const { return e[de_attr] & attr_directory; }
        uint32_t first() const { return le16(e.data() + de_cluster); }
        uint32_t size() const { return le32(e.data() + de_size); }
    };
    std::optional<Found> find(uint32_t cluster, const std::string &key) {
        Dir *d = dir(cluster);
        if (!d) return std::nullopt;
        std::string want = stored_name(key);
        for (std::size_t i = 0; i < entries(*d); ++i) {
            const uint8_t *e = entry(*d, i);
            if (e[0] == name_end) break;
            if (!visible(e) || std::memcmp(e + de_name, want.data(), fcb_name_bytes) != 0) continue;
            Found f{cluster, i, {}};
            std::memcpy(f.e.data(), e, de_bytes);
            return f;
        }
        return std::nullopt;
    }
    std::optional<uint32_t> folder(const Parts &parts, std::size_t count) {
        uint32_t at = root_dir;
        for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
            auto f = find(at, parts[i].key);
            if (!f || !f->directory() || f->first() == 0) return std::nullopt;
            at = f->first();
        }
        return at;
    }
    std::optional<Found> lookup(const Parts &parts, uint16_t &error) {
        auto dir_cluster = folder(parts, parts.size() - 1);
        if (!dir_cluster) {
            error = error_path_not_found;
            return std::nullopt;
        }
        auto f = find(*dir_cluster, parts.back().key);
        error = f ? 0 : error_file_not_found;
        return f;
    }
    uint64_t place_of(const Found &f) {
        Dir *d = dir(f.dir);
        return d ? place(*d, f.dir, f.index) : 0;
    }
    void stamp(uint8_t *e) {
        uint16_t time = 0, date = 0;
        if (clock) clock(time, date);
        put16(e + de_time, time);
        put16(e + de_date, date);
    }

    // ---- open files
    std::shared_ptr<FatNode> node(const Found &f) {
        uint64_t where = place_of(f);
        if (auto n = nodes[where].lock()) return n;
        auto n = std::make_shared<FatNode>();
        n->dir = f.dir;
        n->index = f.index;
        n->size = f.size();
        if (f.first() != 0) {
            auto c = chain(f.first());
            if (c) n->chain = std::move(*c);
        }
        nodes[where] = n;
        return n;
    }
    std::shared_ptr<FatNode> open_node(const Found &f) {
        auto it = nodes.find(place_of(f));
        return it == nodes.end() ? nullptr : it->second.lock();
    }
    // Writes a node's chain and size into its entry, stamped now. A file
    // that grew has its FAT written first, one that shrank its entry: either
    // way an interrupted change leaves only lost clusters, never an entry
    // reaching a free cluster.
    bool commit(const FatNode &n, bool shrank = false) {
        Dir *d = dir(n.dir);
        if (!d || n.index >= entries(*d)) return false;
        Entry e;
        std::memcpy(e.data(), entry(*d, n.index), de_bytes);
        put16(e.data() + de_cluster, n.chain.empty() ? 0 : uint16_t(n.chain.front()));
        put32(e.data() + de_size, n.size);
        e[de_attr] = uint8_t(e[de_attr] | attr_archive);
        stamp(e.data());
        if (shrank) return write_entry(n.dir, n.index, e.data()) && flush_fat();
        bool ok = flush_fat();
        return write_entry(n.dir, n.index, e.data()) && ok;
    }
};

namespace {

using State = FatVolume::State;

class FatFile final : public VolumeFile {
public:
    FatFile(std::shared_ptr<State> s, std::shared_ptr<FatNode> n) : s_(std::move(s)), n_(std::move(n)) {}

    uint32_t size() const override { return n_->size; }

    int64_t read(uint32_t position, uint8_t *data, std::size_t n) override {
        if (n_->gone || position >= n_->size) return 0;
        n = std::min<std::size_t>(n, n_->size - position);
        bool ok = s_->runs(n_->chain, position, n, [&](uint64_t where, std::size_t done, std::size_t bytes) {
            return s_->medium->read(where, data + done, bytes);
        });
        return ok ? int64_t(n) : -int64_t(media_error_base + device_read_fault);
    }

    int64_t write(uint32_t position, const uint8_t *data, std::size_t n) override {
        if (n_->gone) return -int64_t(error_access_denied);
        uint32_t cb = s_->l.cluster_bytes;
        // Disk full: only what fits in the clusters left is written, and the
        // count says so (DOS reports no error for it).
        uint64_t room_end = (uint64_t(n_->chain.size()) + s_->free_count) * cb;
        uint64_t end = uint64_t(position) + n;
        if (end > room_end) {
            n = room_end > position ? std::size_t(room_end - position) : 0;
            end = uint64_t(position) + n;
        }
        if (n == 0) return 0;
        // The room was counted: only the disk can fail the growth.
        if (!grow(end, position)) return -int64_t(media_error_base + device_write_fault);
        bool ok = s_->runs(n_->chain, position, n, [&](uint64_t where, std::size_t done, std::size_t bytes) {
            return s_->medium->write(where, data + done, bytes);
        });
        if (ok && end > n_->size) n_->size = uint32_t(end);
        if (!s_->commit(*n_) || !ok) return -int64_t(media_error_base + device_write_fault);
        return int64_t(n);
    }

    int64_t resize(uint32_t size) override {
        if (n_->gone) return -int64_t(error_access_denied);
        uint32_t cb = s_->l.cluster_bytes;
        std::size_t need = (uint64_t(size) + cb - 1) / cb;
        if (size > n_->size) {
            if (need > n_->chain.size() && need - n_->chain.size() > s_->free_count) return 0;
            if (!grow(size, size)) return -int64_t(media_error_base + device_write_fault);
        } else {
            s_->resize_chain(n_->chain, need);
        }
        bool shrank = size < n_->size;
        n_->size = size;
        if (!s_->commit(*n_, shrank)) return -int64_t(media_error_base + device_write_fault);
        return 0;
    }

    void time(uint16_t &time, uint16_t &date) override {
        State::Dir *d = s_->dir(n_->dir);
        if (!d || n_->index >= s_->entries(*d)) return;
        const uint8_t *e = s_->entry(*d, n_->index);
        time = le16(e + de_time);
        date = le16(e + de_date);
    }

    void set_time(uint16_t time, uint16_t date) override {
        State::Dir *d = s_->dir(n_->dir);
        if (n_->gone || !d || n_->index >= s_->entries(*d)) return;
        Entry e;
        std::memcpy(e.data(), s_->entry(*d, n_->index), de_bytes);
        put16(e.data() + de_time, time);
        put16(e.data() + de_date, date);
        s_->write_entry(n_->dir, n_->index, e.data());
    }

private:
    // Clusters for `end` bytes. What lies between the old end and `from`
    // (where the data goes) reads as zeros, as on a host file.
    bool grow(uint64_t end, uint64_t from) {
        uint32_t cb = s_->l.cluster_bytes;
        std::size_t need = std::size_t((end + cb - 1) / cb);
        if (!s_->resize_chain(n_->chain, std::max(need, n_->chain.size()))) return false;
        if (from <= n_->size) return true;
        static const std::string zeros(32768, '\0');
        return s_->runs(n_->chain, n_->size, std::size_t(from - n_->size), [&](uint64_t where, std::size_t, std::size_t bytes) {
            for (std::size_t at = 0; at < bytes; at += zeros.size())
                if (!s_->medium->write(where + at, reinterpret_cast<const uint8_t *>(zeros.data()), std::min(zeros.size(), bytes - at)))
                    return false;
            return true;
        });
    }

    std::shared_ptr<State> s_;
    std::shared_ptr<FatNode> n_;
};

class FatListing final : public FolderListing {
public:
    struct Item {
        std::string key;
        EntryInfo info;
    };
    explicit FatListing(std::vector<Item> items) : items_(std::move(items)) {}
    std::size_t size() const override { return items_.size(); }
    const std::string &key(std::size_t i) const override { return items_[i].key; }
    bool directory(std::size_t i) const override { return items_[i].info.attributes & attr_directory; }
    EntryInfo info(std::size_t i) const override { return items_[i].info; }

private:
    std::vector<Item> items_;
};

// The checks of a whole volume at mount: every chain sound and every
// cluster in at most one of them.
struct Checker {
    State &s;
    std::vector<uint8_t> used;
    std::string error;

    bool take(const std::vector<uint32_t> &chain) {
        for (uint32_t c : chain) {
            if (used[c]) {
                error = "cluster " + std::to_string(c) + " is cross-linked (two entries share it)";
                return false;
            }
            used[c] = 1;
        }
        return true;
    }

    bool walk() {
        std::vector<uint32_t> todo{root_dir};
        while (!todo.empty()) {
            uint32_t at = todo.back();
            todo.pop_back();
            if (at != root_dir) {
                auto c = s.chain(at, &error);
                if (!c || !take(*c)) return false;
            }
            State::Dir *d = s.dir(at);
            if (!d) {
                error = "a directory cannot be read";
                return false;
            }
            for (std::size_t i = 0; i < s.entries(*d); ++i) {
                const uint8_t *e = s.entry(*d, i);
                if (e[0] == name_end) break;
                if (at == root_dir && e[0] != name_deleted && e[de_attr] != attr_long_name && (e[de_attr] & attr_volume) &&
                    s.label.empty())
                    s.label.assign(reinterpret_cast<const char *>(e + de_name), fcb_name_bytes);
                if (!visible(e)) continue;
                uint32_t first = le16(e + de_cluster);
                uint32_t size = le32(e + de_size);
                std::string name = key_of(e);
                if (e[de_attr] & attr_directory) {
                    if (first == 0) {
                        error = "the folder " + name + " has no cluster";
                        return false;
                    }
                    todo.push_back(first);
                    continue;
                }
                if (first == 0) {
                    if (size != 0) {
                        error = "the size of " + name + " is beyond its clusters";
                        return false;
                    }
                    continue;
                }
                auto c = s.chain(first, &error);
                if (!c || !take(*c)) return false;
                if (uint64_t(size) > uint64_t(c->size()) * s.l.cluster_bytes) {
                    error = "the size of " + name + " is beyond its clusters";
                    return false;
                }
            }
        }
        return true;
    }
};

constexpr uint64_t floppy_2hd_bytes = 1261568;

}  // namespace

std::shared_ptr<FatVolume> FatVolume::mount(std::shared_ptr<disk::Medium> medium, DosClock clock, std::string &error) {
    auto s = std::make_shared<State>();
    s->medium = std::move(medium);
    s->clock = std::move(clock);
    std::string boot(std::size_t(std::min<uint64_t>(s->medium->size(), 64)), '\0');
    if (!s->medium->read(0, reinterpret_cast<uint8_t *>(boot.data()), boot.size())) {
        error = "its boot sector cannot be read";
        return nullptr;
    }
    auto l = disk::fat_layout(boot, s->medium->size(), error);
    bool has_bpb = !boot.empty() && (uint8_t(boot[0]) == 0xEB || uint8_t(boot[0]) == 0xE9);
    if (!l && !has_bpb && s->medium->size() == floppy_2hd_bytes) {
        // Disks of early DOS versions and many boot disks carry no BPB (no
        // jump at their start): a 1.25 MB disk whose FAT begins with its
        // media byte FEh is the standard one. A BPB out of range is refused.
        uint8_t fat_start[3] = {};
        auto std_bpb = disk::floppy_bpb(disk::floppy_2hd_1232k);
        if (s->medium->read(disk::floppy_2hd_1232k.sector_bytes, fat_start, 3) && std_bpb &&
            fat_start[0] == std_bpb->media && fat_start[1] == 0xFF && fat_start[2] == 0xFF) {
            std::string ignored;
            l = disk::fat_layout(*std_bpb, s->medium->size(), ignored);
        }
    }
    if (!l) return nullptr;
    s->l = *l;
    s->fat_bytes.assign(s->l.fat_bytes, '\0');
    if (!s->medium->read(s->l.fat_offset, reinterpret_cast<uint8_t *>(s->fat_bytes.data()), s->fat_bytes.size())) {
        error = "its FAT cannot be read";
        return nullptr;
    }
    s->fat_dirty.assign(s->l.bpb.sectors_per_fat, 0);
    std::size_t n = std::size_t(s->l.clusters) + disk::first_cluster;
    s->fat.resize(n);
    for (std::size_t i = 0; i < n; ++i) s->fat[i] = s->decode(uint32_t(i));
    for (std::size_t i = disk::first_cluster; i < n; ++i)
        if (s->fat[i] == 0) ++s->free_count;
    Checker check{*s, std::vector<uint8_t>(n, 0), {}};
    if (!check.walk()) {
        error = check.error;
        return nullptr;
    }
    return std::make_shared<FatVolume>(std::move(s));
}

const disk::FatLayout &FatVolume::layout() const { return s_->l; }
std::optional<std::string> FatVolume::label() {
    if (s_->label.empty()) return std::nullopt;
    return s_->label;
}

bool FatVolume::is_folder(const Parts &parts) { return s_->folder(parts, parts.size()).has_value(); }

uint16_t FatVolume::attributes(const Parts &parts, uint8_t &attributes) {
    uint16_t error = 0;
    auto f = s_->lookup(parts, error);
    if (f) attributes = f->e[de_attr];
    return error;
}

uint16_t FatVolume::set_attributes(const Parts &parts, uint8_t attributes) {
    uint16_t error = 0;
    auto f = s_->lookup(parts, error);
    if (!f) return error;
    f->e[de_attr] = uint8_t((f->e[de_attr] & ~attr_kept) | (attributes & attr_kept));
    return s_->write_entry(f->dir, f->index, f->e.data()) ? 0 : error_access_denied;
}

Volume::Opened FatVolume::open(const Parts &parts, uint8_t access) {
    Opened o;
    auto f = s_->lookup(parts, o.error);
    if (!f) return o;
    if (f->directory() || (access != 0 && (f->e[de_attr] & attr_read_only))) {
        o.error = error_access_denied;
        return o;
    }
    auto node = s_->node(*f);
    if (f->first() != 0 && node->chain.empty()) {
        o.error = error_access_denied;   // its chain was damaged after all
        return o;
    }
    o.file = std::make_unique<FatFile>(s_, std::move(node));
    o.key = key_of(f->e.data());
    return o;
}

Volume::Opened FatVolume::create(const Parts &parts, bool must_not_exist) {
    Opened o;
    auto dir_cluster = s_->folder(parts, parts.size() - 1);
    if (!dir_cluster) {
        o.error = error_path_not_found;
        return o;
    }
    const std::string &key = parts.back().key;
    auto f = s_->find(*dir_cluster, key);
    if (f) {
        if (f->directory() || (f->e[de_attr] & attr_read_only)) {
            o.error = error_access_denied;
            return o;
        }
        if (must_not_exist) {
            o.error = error_file_exists;
            return o;
        }
        // Emptied: its clusters go back, also under handles still open on it.
        auto node = s_->node(*f);
        s_->release(node->chain);
        node->chain.clear();
        node->size = 0;
        if (!s_->commit(*node, true)) o.error = error_access_denied;
        if (!o.error) o.file = std::make_unique<FatFile>(s_, std::move(node));
        o.key = key;
        return o;
    }
    auto slot = s_->free_slot(*dir_cluster);
    if (!slot) {
        s_->flush_fat();
        o.error = error_access_denied;   // the root directory is full, or the disk
        return o;
    }
    Entry e{};
    std::string name = stored_name(key);
    std::memcpy(e.data() + de_name, name.data(), fcb_name_bytes);
    e[de_attr] = attr_archive;
    s_->stamp(e.data());
    bool ok = s_->flush_fat();
    if (!s_->write_entry(*dir_cluster, *slot, e.data()) || !ok) {
        o.error = error_access_denied;
        return o;
    }
    State::Found made{*dir_cluster, *slot, e};
    o.file = std::make_unique<FatFile>(s_, s_->node(made));
    o.key = key;
    return o;
}

uint16_t FatVolume::remove(const Parts &parts) {
    uint16_t error = 0;
    auto f = s_->lookup(parts, error);
    if (!f) return error;
    if (f->directory() || (f->e[de_attr] & attr_read_only)) return error_access_denied;
    std::vector<uint32_t> chain;
    if (auto open = s_->open_node(*f)) {
        open->gone = true;
        chain = std::move(open->chain);
        open->chain.clear();
        open->size = 0;
        s_->nodes.erase(s_->place_of(*f));
    } else if (f->first() != 0) {
        auto c = s_->chain(f->first());
        if (c) chain = std::move(*c);
    }
    // The entry goes first: clusters freed under a live entry would be lost twice.
    f->e[0] = name_deleted;
    if (!s_->write_entry(f->dir, f->index, f->e.data())) return error_access_denied;
    s_->release(chain);
    return s_->flush_fat() ? 0 : error_access_denied;
}

uint16_t FatVolume::rename(const Parts &from, const Parts &to) {
    uint16_t error = 0;
    auto f = s_->lookup(from, error);
    if (!f) return error;
    auto to_dir = s_->folder(to, to.size() - 1);
    if (!to_dir) return error_path_not_found;
    if (f->directory() && *to_dir != f->dir) return error_access_denied;
    auto clash = s_->find(*to_dir, to.back().key);
    if (clash && !(clash->dir == f->dir && clash->index == f->index)) return error_access_denied;
    std::string name = stored_name(to.back().key);
    Entry e = f->e;
    std::memcpy(e.data() + de_name, name.data(), fcb_name_bytes);
    if (*to_dir == f->dir) return s_->write_entry(f->dir, f->index, e.data()) ? 0 : error_access_denied;
    // Into another folder: the old entry goes before the new one is written,
    // so that no moment has two entries sharing the file's clusters.
    auto slot = s_->free_slot(*to_dir);
    if (!slot) {
        s_->flush_fat();
        return error_access_denied;
    }
    bool ok = s_->flush_fat();
    uint64_t old_place = s_->place_of(*f);
    Entry gone = f->e;
    gone[0] = name_deleted;
    if (!ok || !s_->write_entry(f->dir, f->index, gone.data())) return error_access_denied;
    if (!s_->write_entry(*to_dir, *slot, e.data())) return error_access_denied;
    if (auto open = s_->open_node(*f)) {
        open->dir = *to_dir;
        open->index = *slot;
        s_->nodes.erase(old_place);
        s_->nodes[s_->place_of(State::Found{*to_dir, *slot, e})] = open;
    }
    return 0;
}

uint16_t FatVolume::make_directory(const Parts &parts) {
    auto parent = s_->folder(parts, parts.size() - 1);
    if (!parent) return error_path_not_found;
    if (s_->find(*parent, parts.back().key)) return error_access_denied;
    auto slot = s_->free_slot(*parent);
    if (!slot) {
        s_->flush_fat();
        return error_access_denied;
    }
    auto got = s_->allocate(1, 0);
    if (got.empty()) {
        s_->flush_fat();
        return error_access_denied;
    }
    uint32_t c = got.front();
    // The new folder's cluster: "." and "..", the rest free.
    std::string bytes(s_->l.cluster_bytes, '\0');
    auto dot = [&](std::size_t i, const char *name, uint32_t cluster) {
        auto *e = reinterpret_cast<uint8_t *>(bytes.data() + i * de_bytes);
        std::memset(e, ' ', fcb_name_bytes);
        std::memcpy(e, name, std::strlen(name));
        e[de_attr] = attr_directory;
        s_->stamp(e);
        put16(e + de_cluster, uint16_t(cluster));
    };
    dot(0, ".", c);
    dot(1, "..", *parent);
    if (!s_->medium->write(s_->l.cluster_offset(c), reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) {
        s_->release(got);
        s_->flush_fat();
        return error_access_denied;
    }
    s_->dirs[c] = State::Dir{{c}, bytes};
    Entry e{};
    std::string name = stored_name(parts.back().key);
    std::memcpy(e.data() + de_name, name.data(), fcb_name_bytes);
    e[de_attr] = attr_directory;
    s_->stamp(e.data());
    put16(e.data() + de_cluster, uint16_t(c));
    bool ok = s_->flush_fat();
    return s_->write_entry(*parent, *slot, e.data()) && ok ? 0 : error_access_denied;
}

uint16_t FatVolume::remove_directory(const Parts &parts) {
    uint16_t error = 0;
    auto f = s_->lookup(parts, error);
    if (!f || !f->directory()) return error_path_not_found;
    State::Dir *d = s_->dir(f->first());
    if (!d) return error_access_denied;
    for (std::size_t i = 0; i < s_->entries(*d); ++i) {
        const uint8_t *e = s_->entry(*d, i);
        if (e[0] == name_end) break;
        if (e[0] != name_deleted && e[0] != '.') return error_access_denied;
    }
    std::vector<uint32_t> chain = d->chain;
    f->e[0] = name_deleted;
    if (!s_->write_entry(f->dir, f->index, f->e.data())) return error_access_denied;
    s_->dirs.erase(f->first());
    s_->release(chain);
    return s_->flush_fat() ? 0 : error_access_denied;
}

std::shared_ptr<const FolderListing> FatVolume::list(const Parts &parts, uint16_t &error) {
    auto at = s_->folder(parts, parts.size());
    State::Dir *d = at ? s_->dir(*at) : nullptr;
    if (!d) {
        error = error_path_not_found;
        return nullptr;
    }
    error = 0;
    std::vector<FatListing::Item> items;
    for (std::size_t i = 0; i < s_->entries(*d); ++i) {
        const uint8_t *e = s_->entry(*d, i);
        if (e[0] == name_end) break;
        if (!visible(e)) continue;
        FatListing::Item it;
        it.key = key_of(e);
        it.info.attributes = e[de_attr];
        it.info.size = (e[de_attr] & attr_directory) ? 0 : le32(e + de_size);
        it.info.time = le16(e + de_time);
        it.info.date = le16(e + de_date);
        items.push_back(std::move(it));
    }
    return std::make_shared<FatListing>(std::move(items));
}

Geometry FatVolume::geometry() {
    return Geometry{s_->l.bpb.bytes_per_sector, s_->l.bpb.sectors_per_cluster, uint16_t(s_->l.clusters)};
}

uint32_t FatVolume::free_clusters() { return s_->free_count; }

}  // namespace vm::dosvm
