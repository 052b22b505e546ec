// The state of a mounted FAT volume, shared by the volume, its open files
// and the mount's checks (fat_volume.cpp, fat_check.cpp): the FAT
// (vm/disk/fat_table.h), the directories read, the open files' chains, and
// the steps every operation is made of. Internal to the FAT volume.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vm/disk/bytes.h"
#include "vm/disk/fat_table.h"
#include "vm/dos/fat_volume.h"

namespace vm::dosvm {

namespace fat {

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

inline std::string key_of(const uint8_t *e) {
    std::string base(reinterpret_cast<const char *>(e + de_name), name_base_bytes);
    std::string ext(reinterpret_cast<const char *>(e + de_name + name_base_bytes), name_ext_bytes);
    if (uint8_t(base[0]) == name_e5) base[0] = char(name_deleted);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? base : base + "." + ext;
}

// The 11 bytes a key is stored as.
inline std::string stored_name(const std::string &key) {
    std::string s = fcb_form(key);
    if (uint8_t(s[0]) == name_deleted) s[0] = char(name_e5);
    return s;
}

// An entry a lookup or a search sees: in use, no volume label, no long
// name, not "." or "..".
inline bool visible(const uint8_t *e) {
    if (e[0] == name_end || e[0] == name_deleted || e[0] == '.') return false;
    return e[de_attr] != attr_long_name && !(e[de_attr] & attr_volume);
}

}  // namespace fat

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
    disk::FatLayout layout;
    DosClock clock;
    disk::FatTable fat_table;       // the FAT, written through
    std::string label;

    struct Dir {
        std::vector<uint32_t> chain;   // empty for the root
        std::string bytes;
    };
    std::map<uint32_t, Dir> dirs;
    std::map<uint64_t, std::weak_ptr<FatNode>> nodes;   // by the entry's place on the volume

    bool zero_clusters(const std::vector<uint32_t> &clusters) {
        std::string zeros(layout.cluster_bytes, '\0');
        for (uint32_t c : clusters)
            if (!medium->write(layout.cluster_offset(c), reinterpret_cast<const uint8_t *>(zeros.data()), zeros.size()))
                return false;
        return true;
    }

    // Calls `each(where, done, bytes)` for the runs of clusters that follow
    // each other on the disk and cover bytes [position, position + n) of
    // `chain` (`where` on the volume, `done` bytes before it); false as soon
    // as one returns false or the chain is too short.
    template <class Each>
    bool runs(const std::vector<uint32_t> &chain, uint64_t position, std::size_t n, Each each) const {
        uint32_t cb = layout.cluster_bytes;
        std::size_t done = 0;
        while (done < n) {
            uint64_t at = position + done;
            std::size_t ci = std::size_t(at / cb);
            if (ci >= chain.size()) return false;
            std::size_t run = 1;
            while (ci + run < chain.size() && chain[ci + run] == chain[ci] + run && uint64_t(run) * cb < at % cb + (n - done))
                ++run;
            std::size_t take = std::size_t(std::min<uint64_t>(n - done, uint64_t(run) * cb - at % cb));
            if (!each(layout.cluster_offset(chain[ci]) + at % cb, done, take)) return false;
            done += take;
        }
        return true;
    }

    // ---- directories
    Dir *dir(uint32_t cluster) {
        auto it = dirs.find(cluster);
        if (it != dirs.end()) return &it->second;
        Dir d;
        if (cluster == fat::root_dir) {
            d.bytes.assign(layout.root_bytes, '\0');
            if (!medium->read(layout.root_offset, reinterpret_cast<uint8_t *>(d.bytes.data()), d.bytes.size())) return nullptr;
        } else {
            auto c = fat_table.chain_from(cluster);
            if (!c) return nullptr;
            d.chain = std::move(*c);
            d.bytes.assign(d.chain.size() * layout.cluster_bytes, '\0');
            for (std::size_t i = 0; i < d.chain.size(); ++i)
                if (!medium->read(layout.cluster_offset(d.chain[i]),
                                  reinterpret_cast<uint8_t *>(d.bytes.data() + i * layout.cluster_bytes), layout.cluster_bytes))
                    return nullptr;
        }
        return &dirs.emplace(cluster, std::move(d)).first->second;
    }
    std::size_t entries(const Dir &d) const { return d.bytes.size() / fat::de_bytes; }
    const uint8_t *entry(const Dir &d, std::size_t i) const {
        return reinterpret_cast<const uint8_t *>(d.bytes.data() + i * fat::de_bytes);
    }
    uint64_t place(const Dir &d, uint32_t cluster, std::size_t i) const {
        std::size_t at = i * fat::de_bytes;
        if (cluster == fat::root_dir) return layout.root_offset + at;
        return layout.cluster_offset(d.chain[at / layout.cluster_bytes]) + at % layout.cluster_bytes;
    }
    bool write_entry(uint32_t cluster, std::size_t i, const uint8_t *e) {
        Dir *d = dir(cluster);
        if (!d || i >= entries(*d)) return false;
        std::memcpy(d->bytes.data() + i * fat::de_bytes, e, fat::de_bytes);
        return medium->write(place(*d, cluster, i), e, fat::de_bytes);
    }
    // A free slot of the directory, which grows by a cluster when it is full
    // (the root cannot); nullopt when there is no room.
    std::optional<std::size_t> free_slot(uint32_t cluster) {
        Dir *d = dir(cluster);
        if (!d) return std::nullopt;
        for (std::size_t i = 0; i < entries(*d); ++i)
            if (entry(*d, i)[0] == fat::name_end || entry(*d, i)[0] == fat::name_deleted) return i;
        if (cluster == fat::root_dir) return std::nullopt;
        std::size_t first_new = entries(*d);
        auto more = fat_table.allocate_chain(1, d->chain.back());
        if (more.empty() || !zero_clusters(more)) return std::nullopt;
        fat_table.set_next_cluster(d->chain.back(), uint16_t(more.front()));
        d->chain.push_back(more.front());
        d->bytes.append(layout.cluster_bytes, '\0');
        return first_new;
    }

    // ---- names
    struct Found {
        uint32_t dir = 0;
        std::size_t index = 0;
        fat::Entry e{};
        bool directory() const { return e[fat::de_attr] & attr_directory; }
        uint32_t first() const { return disk::le16(e.data() + fat::de_cluster); }
        uint32_t size() const { return disk::le32(e.data() + fat::de_size); }
    };
    std::optional<Found> find(uint32_t cluster, const std::string &key) {
        Dir *d = dir(cluster);
        if (!d) return std::nullopt;
        std::string want = fat::stored_name(key);
        for (std::size_t i = 0; i < entries(*d); ++i) {
            const uint8_t *e = entry(*d, i);
            if (e[0] == fat::name_end) break;
            if (!fat::visible(e) || std::memcmp(e + fat::de_name, want.data(), fcb_name_bytes) != 0) continue;
            Found f{cluster, i, {}};
            std::memcpy(f.e.data(), e, fat::de_bytes);
            return f;
        }
        return std::nullopt;
    }
    std::optional<uint32_t> folder(const Parts &parts, std::size_t count) {
        uint32_t at = fat::root_dir;
        for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
            auto f = find(at, parts[i].key);
            if (!f || !f->directory() || f->first() == 0) return std::nullopt;
            at = f->first();
        }
        return at;
    }
    Result<Found> lookup(const Parts &parts) {
        auto dir_cluster = folder(parts, parts.size() - 1);
        if (!dir_cluster) return Result<Found>::failed(error_path_not_found);
        auto f = find(*dir_cluster, parts.back().key);
        if (!f) return Result<Found>::failed(error_file_not_found);
        return success(std::move(*f));
    }
    uint64_t place_of(const Found &f) {
        Dir *d = dir(f.dir);
        return d ? place(*d, f.dir, f.index) : 0;
    }
    void stamp(uint8_t *e) {
        uint16_t time = 0, date = 0;
        if (clock) clock(time, date);
        disk::put16(e + fat::de_time, time);
        disk::put16(e + fat::de_date, date);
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
            auto c = fat_table.chain_from(f.first());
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
        fat::Entry e;
        std::memcpy(e.data(), entry(*d, n.index), fat::de_bytes);
        disk::put16(e.data() + fat::de_cluster, n.chain.empty() ? 0 : uint16_t(n.chain.front()));
        disk::put32(e.data() + fat::de_size, n.size);
        e[fat::de_attr] = uint8_t(e[fat::de_attr] | attr_archive);
        stamp(e.data());
        if (shrank) return write_entry(n.dir, n.index, e.data()) && fat_table.write_changed_sectors();
        bool ok = fat_table.write_changed_sectors();
        return write_entry(n.dir, n.index, e.data()) && ok;
    }
};

// Walks every folder and chain of the volume: false and `error` when it is
// damaged (see fat_volume.h). Finds the volume label on the way.
bool check_volume(FatVolume::State &s, std::string &error);

}  // namespace vm::dosvm
