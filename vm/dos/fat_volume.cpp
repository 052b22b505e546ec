/*
 * Carries out DOS file and folder operations on a mounted FAT volume. mount builds the one State
 * that the volume and its open files share, and checks it before handing it out. A path is
 * resolved to a Found, a copy of the directory entry, which is changed and put back with
 * write_entry. File data goes through a FatNode's cluster chain, and commit then records chain and
 * size in the entry. FAT changes reach the disk with write_changed_sectors, so the order of that
 * call and the entry write decides what an interrupted operation leaves behind.
 */
#include "vm/dos/fat_volume.h"

#include "vm/dos/fat_state.h"

namespace vm::dosvm {

using namespace fat;   // the directory entry's layout

namespace {

using State = FatVolume::State;

// One open handle. Handles on the same entry hold the same FatNode, so a write or resize through
// one shows at once in the others. Holding State by shared_ptr lets a file outlive its FatVolume.
class FatFile final : public VolumeFile {
public:
    FatFile(std::shared_ptr<State> s, std::shared_ptr<FatNode> n) : s_(std::move(s)), n_(std::move(n)) {}

    uint32_t size() const override { return n_->size; }

    // Clips the request to the file's end: at position 90 of a 100-byte file, asking for 50 gives
    // 10. At or past the end it succeeds with 0. A chain too short for the size makes runs fail,
    // which is reported as a read fault.
    Result<uint32_t> read(uint32_t position, uint8_t *data, std::size_t n) override {
        if (n_->gone || position >= n_->size) return success(uint32_t(0));
        n = std::min<std::size_t>(n, n_->size - position);
        bool ok = s_->runs(n_->chain, position, n, [&](uint64_t where, std::size_t done, std::size_t bytes) {
            return s_->medium->read(where, data + done, bytes);
        });
        if (!ok) return Result<uint32_t>::failed(device_error(device_read_fault));
        return success(uint32_t(n));
    }

    Result<uint32_t> write(uint32_t position, const uint8_t *data, std::size_t n) override {
        if (n_->gone) return Result<uint32_t>::failed(error_access_denied);
        uint32_t cb = s_->layout.cluster_bytes;
        // Disk full: only what fits in the clusters left is written, and the
        // count says so (DOS reports no error for it).
        uint64_t room_end = (uint64_t(n_->chain.size()) + s_->fat_table.free_clusters()) * cb;
        // With 1024-byte clusters, a chain of 2 and 1 free, room_end is 3072. Writing 1000 bytes
        // at 2500 would end at 3500, so n drops to 572 and end to 3072. A position past room_end
        // leaves n at 0.
        uint64_t end = uint64_t(position) + n;
        if (end > room_end) {
            n = room_end > position ? std::size_t(room_end - position) : 0;
            end = uint64_t(position) + n;
        }
        if (n == 0) return success(uint32_t(0));
        // The room was counted: only the disk can fail the growth.
        if (!grow(end, position)) return Result<uint32_t>::failed(device_error(device_write_fault));
        bool ok = s_->runs(n_->chain, position, n, [&](uint64_t where, std::size_t done, std::size_t bytes) {
            return s_->medium->write(where, data + done, bytes);
        });
        // Set only after grow, which needs the old size to know where its zeros start, and only if
        // the data was written. Overwriting inside the file never lowers it.
        if (ok && end > n_->size) n_->size = uint32_t(end);
        // commit stands first so that it runs even when the data write failed: grow may have
        // lengthened the chain, and entry and FAT must still record it.
        if (!s_->commit(*n_) || !ok) return Result<uint32_t>::failed(device_error(device_write_fault));
        return success(uint32_t(n));
    }

    // Sets the size exactly, up or down. As in write, too few free clusters is no error: 0 comes
    // back and the size stays as it was.
    uint16_t resize(uint32_t size) override {
        if (n_->gone) return error_access_denied;
        uint32_t cb = s_->layout.cluster_bytes;
        // Rounds up to whole clusters: 2049 bytes at 1024 each need 3, and 0 bytes need none.
        std::size_t need = (uint64_t(size) + cb - 1) / cb;
        if (size > n_->size) {
            if (need > n_->chain.size() && need - n_->chain.size() > s_->fat_table.free_clusters()) return 0;
            if (!grow(size, size)) return device_error(device_write_fault);
        } else {
            // Also taken when the size is unchanged, where it trims clusters held beyond the need,
            // such as those a failed write left in the chain.
            s_->fat_table.resize_chain(n_->chain, need);
        }
        // Must be worked out before the size is overwritten; it tells commit to write the entry
        // ahead of the FAT.
        bool shrank = size < n_->size;
        n_->size = size;
        if (!s_->commit(*n_, shrank)) return device_error(device_write_fault);
        return 0;
    }

    // Leaves both arguments untouched when the entry cannot be reached, so the caller should set
    // them beforehand.
    void time(uint16_t &time, uint16_t &date) override {
        State::Dir *d = s_->dir(n_->dir);
        if (!d || n_->index >= s_->entries(*d)) return;
        const uint8_t *e = s_->entry(*d, n_->index);
        time = le16(e + de_time);
        date = le16(e + de_date);
    }

    // Lasts only until the next write or resize, because commit stamps the entry with the clock
    // again. A deleted file is left out, since its slot may already belong to another file.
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
        uint32_t cb = s_->layout.cluster_bytes;
        std::size_t need = std::size_t((end + cb - 1) / cb);
        // The max keeps a write in the middle of a file from cutting off the clusters after it.
        if (!s_->fat_table.resize_chain(n_->chain, std::max(need, n_->chain.size()))) return false;
        // Nothing lies between the old end and the data. Otherwise, with size 100 and data going
        // to 5000, bytes 100 to 4999 are zeroed, including the rest of the last old cluster, which
        // may hold stale data.
        if (from <= n_->size) return true;
        static const std::string zeros(32768, '\0');
        return s_->runs(n_->chain, n_->size, std::size_t(from - n_->size), [&](uint64_t where, std::size_t, std::size_t bytes) {
            // A run of adjacent clusters can be longer than the zero buffer: 100000 bytes go out
            // as three pieces of 32768 and one of 1696.
            for (std::size_t at = 0; at < bytes; at += zeros.size())
                if (!s_->medium->write(where + at, reinterpret_cast<const uint8_t *>(zeros.data()), std::min(zeros.size(), bytes - at)))
                    return false;
            return true;
        });
    }

    std::shared_ptr<State> s_;
    std::shared_ptr<FatNode> n_;
};

// A snapshot of a folder: the items are copies, so creating or deleting files during a search does
// not shift its indexes. Indexes are not checked and must be below size().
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

// The exact medium size mount requires before it assumes a standard layout for a disk without a
// BPB.
constexpr uint64_t floppy_2hd_bytes = 1261568;

}  // namespace

// Returns null with the reason in error. The steps depend on each other: the layout locates the
// FAT, and the volume check follows chains through the table. Judge success by the pointer, not by
// error.
std::shared_ptr<FatVolume> FatVolume::mount(std::shared_ptr<disk::Medium> medium, DosClock clock, std::string &error) {
    auto s = std::make_shared<State>();
    s->medium = std::move(medium);
    s->clock = std::move(clock);
    // A medium shorter than 64 bytes gives a shorter buffer, possibly empty, hence the empty test
    // before boot[0] is looked at.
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
        // The FAT is looked for one sector in, just after the boot sector.
        if (s->medium->read(disk::floppy_2hd_1232k.sector_bytes, fat_start, 3) && std_bpb &&
            fat_start[0] == std_bpb->media && fat_start[1] == 0xFF && fat_start[2] == 0xFF) {
            // Kept apart from error so that, if this attempt fails too, the caller gets the reason
            // the first one gave.
            std::string ignored;
            l = disk::fat_layout(*std_bpb, s->medium->size(), ignored);
        }
    }
    if (!l) return nullptr;
    s->layout = *l;
    auto table = disk::FatTable::read(s->medium, s->layout);
    if (!table) {
        error = "its FAT cannot be read";
        return nullptr;
    }
    s->fat_table = std::move(*table);
    // Besides refusing damage, this walk finds the label and loads each folder into State's cache,
    // where later operations find them.
    if (!check_volume(*s, error)) return nullptr;
    return std::make_shared<FatVolume>(std::move(s));
}

const disk::FatLayout &FatVolume::layout() const { return s_->layout; }
// The label is the one found at mount, with all 11 stored bytes, padding blanks included.
std::optional<std::string> FatVolume::label() {
    if (s_->label.empty()) return std::nullopt;
    return s_->label;
}

// An empty path is the root and counts as a folder. Operations that go through lookup need at
// least one part, as they take the last one as the name.
bool FatVolume::is_folder(const Parts &parts) { return s_->folder(parts, parts.size()).has_value(); }

Result<uint8_t> FatVolume::attributes(const Parts &parts) {
    auto f = s_->lookup(parts);
    if (!f.ok()) return Result<uint8_t>::failed(f.error);
    return success(f.value.e[de_attr]);
}

uint16_t FatVolume::set_attributes(const Parts &parts, uint8_t attributes) {
    auto found = s_->lookup(parts);
    if (!found.ok()) return found.error;
    State::Found *f = &found.value;
    // Only the bits in attr_kept come from the caller. The directory bit stays as stored, so a
    // file cannot be turned into a folder or the reverse.
    f->e[de_attr] = uint8_t((f->e[de_attr] & ~attr_kept) | (attributes & attr_kept));
    return s_->write_entry(f->dir, f->index, f->e.data()) ? 0 : error_access_denied;
}

// Read-only is tested here alone: any access other than 0 is refused, but a handle already open
// for writing keeps working if the attribute is set later.
Result<OpenedFile> FatVolume::open(const Parts &parts, uint8_t access) {
    auto f = s_->lookup(parts);
    if (!f.ok()) return Result<OpenedFile>::failed(f.error);
    if (f.value.directory() || (access != 0 && (f.value.e[de_attr] & attr_read_only)))
        return Result<OpenedFile>::failed(error_access_denied);
    // Gives the node of a file that is already open, if there is one, so both handles work on one
    // chain and size.
    auto node = s_->node(f.value);
    if (f.value.first() != 0 && node->chain.empty())
        return Result<OpenedFile>::failed(error_access_denied);   // its chain was damaged after all
    return success(OpenedFile{std::make_unique<FatFile>(s_, std::move(node)), key_of(f.value.e.data())});
}

// Makes a new file or empties an existing one. A new file gets an entry with no cluster and size
// 0; its first write allocates the chain.
Result<OpenedFile> FatVolume::create(const Parts &parts, bool must_not_exist) {
    auto dir_cluster = s_->folder(parts, parts.size() - 1);
    if (!dir_cluster) return Result<OpenedFile>::failed(error_path_not_found);
    const std::string &key = parts.back().key;
    auto f = s_->find(*dir_cluster, key);
    if (f) {
        // A file that is there, read-only or not, exists for 5Bh.
        if (must_not_exist && !f->directory()) return Result<OpenedFile>::failed(error_file_exists);
        if (f->directory() || (f->e[de_attr] & attr_read_only))
            return Result<OpenedFile>::failed(error_access_denied);
        // Emptied: its clusters go back, also under handles still open on it.
        auto node = s_->node(*f);
        s_->fat_table.release_clusters(node->chain);
        node->chain.clear();
        node->size = 0;
        // Passing true writes the emptied entry before the freed clusters reach the disk's FAT.
        if (!s_->commit(*node, true)) return Result<OpenedFile>::failed(error_access_denied);
        return success(OpenedFile{std::make_unique<FatFile>(s_, std::move(node)), key});
    }
    auto slot = s_->free_slot(*dir_cluster);
    if (!slot) {
        // free_slot may have allocated a cluster before failing, so the table on disk is brought
        // level with the one in memory.
        s_->fat_table.write_changed_sectors();
        return Result<OpenedFile>::failed(error_access_denied);   // the root directory is full, or the disk
    }
    Entry e{};
    std::string name = stored_name(key);
    std::memcpy(e.data() + de_name, name.data(), fcb_name_bytes);
    e[de_attr] = attr_archive;
    s_->stamp(e.data());
    // The slot may lie in a cluster just added to the folder, so the FAT linking it is written
    // before the entry.
    bool ok = s_->fat_table.write_changed_sectors();
    if (!s_->write_entry(*dir_cluster, *slot, e.data()) || !ok)
        return Result<OpenedFile>::failed(error_access_denied);
    State::Found made{*dir_cluster, *slot, e};
    return success(OpenedFile{std::make_unique<FatFile>(s_, s_->node(made)), key});
}

uint16_t FatVolume::remove(const Parts &parts) {
    auto found = s_->lookup(parts);
    if (!found.ok()) return found.error;
    State::Found *f = &found.value;
    if (f->directory() || (f->e[de_attr] & attr_read_only)) return error_access_denied;
    std::vector<uint32_t> chain;
    // Handles still open lose their chain and are marked gone, so they cannot touch clusters that
    // may soon belong to another file.
    if (auto open = s_->open_node(*f)) {
        open->gone = true;
        chain = std::move(open->chain);
        open->chain.clear();
        open->size = 0;
        // free_slot hands out deleted slots again. Without this, a new file in the same slot would
        // be given the deleted file's node while an old handle keeps it alive.
        s_->nodes.erase(s_->place_of(*f));
    } else if (f->first() != 0) {
        auto c = s_->fat_table.chain_from(f->first());
        if (c) chain = std::move(*c);
    }
    // The entry goes first: clusters freed under a live entry would be lost twice.
    f->e[0] = name_deleted;
    if (!s_->write_entry(f->dir, f->index, f->e.data())) return error_access_denied;
    s_->fat_table.release_clusters(chain);
    return s_->fat_table.write_changed_sectors() ? 0 : error_access_denied;
}

uint16_t FatVolume::rename(const Parts &from, const Parts &to) {
    auto found = s_->lookup(from);
    if (!found.ok()) return found.error;
    State::Found *f = &found.value;
    auto to_dir = s_->folder(to, to.size() - 1);
    if (!to_dir) return error_path_not_found;
    // A folder's ".." entry holds its parent's cluster, which a move would leave pointing at the
    // old parent.
    if (f->directory() && *to_dir != f->dir) return error_access_denied;
    auto clash = s_->find(*to_dir, to.back().key);
    // Finding the source entry itself is no clash, so renaming a file to its own name succeeds.
    if (clash && !(clash->dir == f->dir && clash->index == f->index)) return error_access_denied;
    std::string name = stored_name(to.back().key);
    Entry e = f->e;
    std::memcpy(e.data() + de_name, name.data(), fcb_name_bytes);
    // The entry keeps its slot, so nodes of open handles stay valid and need no update.
    if (*to_dir == f->dir) return s_->write_entry(f->dir, f->index, e.data()) ? 0 : error_access_denied;
    // Into another folder: the old entry goes before the new one is written,
    // so that no moment has two entries sharing the file's clusters.
    auto slot = s_->free_slot(*to_dir);
    if (!slot) {
        s_->fat_table.write_changed_sectors();
        return error_access_denied;
    }
    bool ok = s_->fat_table.write_changed_sectors();
    uint64_t old_place = s_->place_of(*f);
    Entry gone = f->e;
    gone[0] = name_deleted;
    if (!ok || !s_->write_entry(f->dir, f->index, gone.data())) return error_access_denied;
    if (!s_->write_entry(*to_dir, *slot, e.data())) return error_access_denied;
    // Open handles follow the file: commit writes to the node's dir and index, which would
    // otherwise still name the freed slot. The map is keyed by place, so it moves as well.
    if (auto open = s_->open_node(*f)) {
        open->dir = *to_dir;
        open->index = *slot;
        s_->nodes.erase(old_place);
        s_->nodes[s_->place_of(State::Found{*to_dir, *slot, e})] = open;
    }
    return 0;
}

// Takes a slot in the parent and one cluster, fills the cluster, then writes the FAT and last the
// parent's entry, so the folder becomes visible only when its contents are in place.
uint16_t FatVolume::make_directory(const Parts &parts) {
    auto parent = s_->folder(parts, parts.size() - 1);
    if (!parent) return error_path_not_found;
    if (s_->find(*parent, parts.back().key)) return error_access_denied;
    auto slot = s_->free_slot(*parent);
    if (!slot) {
        s_->fat_table.write_changed_sectors();
        return error_access_denied;
    }
    auto got = s_->fat_table.allocate_chain(1, 0);
    if (got.empty()) {
        s_->fat_table.write_changed_sectors();
        return error_access_denied;
    }
    uint32_t c = got.front();
    // The new folder's cluster: "." and "..", the rest free.
    std::string bytes(s_->layout.cluster_bytes, '\0');
    // Fills slot i. The name is padded with blanks to 11 bytes, and slots from 2 on stay zero, so
    // a scan stops there at name_end.
    auto dot = [&](std::size_t i, const char *name, uint32_t cluster) {
        auto *e = reinterpret_cast<uint8_t *>(bytes.data() + i * de_bytes);
        std::memset(e, ' ', fcb_name_bytes);
        std::memcpy(e, name, std::strlen(name));
        e[de_attr] = attr_directory;
        s_->stamp(e);
        put16(e + de_cluster, uint16_t(cluster));
    };
    dot(0, ".", c);
    // For a folder in the root this stores 0, the value of root_dir.
    dot(1, "..", *parent);
    if (!s_->medium->write(s_->layout.cluster_offset(c), reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) {
        s_->fat_table.release_clusters(got);
        s_->fat_table.write_changed_sectors();
        return error_access_denied;
    }
    // Puts the new folder in the cache directly, so dir() need not read it back.
    s_->dirs[c] = State::Dir{{c}, bytes};
    Entry e{};
    std::string name = stored_name(parts.back().key);
    std::memcpy(e.data() + de_name, name.data(), fcb_name_bytes);
    e[de_attr] = attr_directory;
    s_->stamp(e.data());
    put16(e.data() + de_cluster, uint16_t(c));
    bool ok = s_->fat_table.write_changed_sectors();
    return s_->write_entry(*parent, *slot, e.data()) && ok ? 0 : error_access_denied;
}

// A path that names a file gives path not found, as a missing one does; a folder that is not empty
// gives access denied.
uint16_t FatVolume::remove_directory(const Parts &parts) {
    auto found = s_->lookup(parts);
    if (!found.ok() || !found.value.directory()) return error_path_not_found;
    State::Found *f = &found.value;
    State::Dir *d = s_->dir(f->first());
    if (!d) return error_access_denied;
    for (std::size_t i = 0; i < s_->entries(*d); ++i) {
        const uint8_t *e = s_->entry(*d, i);
        if (e[0] == name_end) break;
        // Stricter than visible(): a volume label or long-name entry also keeps the folder from
        // being removed.
        if (e[0] != name_deleted && e[0] != '.') return error_access_denied;
    }
    // Copied because erasing the cached folder below destroys d.
    std::vector<uint32_t> chain = d->chain;
    f->e[0] = name_deleted;
    if (!s_->write_entry(f->dir, f->index, f->e.data())) return error_access_denied;
    // The cache is keyed by first cluster. Once the cluster is reused for another folder, a
    // leftover here would be returned in place of its contents.
    s_->dirs.erase(f->first());
    s_->fat_table.release_clusters(chain);
    return s_->fat_table.write_changed_sectors() ? 0 : error_access_denied;
}

// Copies what visible() lets through, in disk order, so "." and ".." do not appear. An empty path
// lists the root.
Result<std::shared_ptr<const FolderListing>> FatVolume::list(const Parts &parts) {
    using Listed = Result<std::shared_ptr<const FolderListing>>;
    auto at = s_->folder(parts, parts.size());
    State::Dir *d = at ? s_->dir(*at) : nullptr;
    if (!d) return Listed::failed(error_path_not_found);
    std::vector<FatListing::Item> items;
    for (std::size_t i = 0; i < s_->entries(*d); ++i) {
        const uint8_t *e = s_->entry(*d, i);
        if (e[0] == name_end) break;
        if (!visible(e)) continue;
        FatListing::Item it;
        it.key = key_of(e);
        it.info.attributes = e[de_attr];
        // Folders are listed with size 0 whatever their entry holds.
        it.info.size = (e[de_attr] & attr_directory) ? 0 : le32(e + de_size);
        it.info.time = le16(e + de_time);
        it.info.date = le16(e + de_date);
        items.push_back(std::move(it));
    }
    return Listed{0, std::make_shared<FatListing>(std::move(items))};
}

Geometry FatVolume::geometry() {
    // The last value counts all the volume's clusters, used or free; free_clusters gives the free
    // ones.
    return Geometry{s_->layout.bpb.bytes_per_sector, s_->layout.bpb.sectors_per_cluster, uint16_t(s_->layout.clusters)};
}

uint32_t FatVolume::free_clusters() { return s_->fat_table.free_clusters(); }

}  // namespace vm::dosvm
