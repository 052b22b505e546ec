// Arbitrary bytes as a disk image. The first byte says how they are taken:
// 0 as a whole image file (the containers are told apart, the partition
// table read); 1 laid over the start of a formatted 1.25 MB floppy (boot
// sector, FATs, root directory, first clusters); 2 over the start of a
// formatted hard disk's partition. Whatever mounts is walked (every
// folder listed, every file read) and written (a file made, grown, cut,
// renamed, deleted, a folder made and removed), never out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vm/disk/make_image.h"
#include "vm/dos/image_drives.h"

namespace {

namespace disk = vm::disk;
using vm::dosvm::DosName;
using vm::dosvm::Parts;
using vm::dosvm::Volume;
using vm::dosvm::VolumeFile;

constexpr int max_depth = 8;
constexpr std::size_t max_entries = 2000;
constexpr std::size_t max_read = 1 << 16;

void walk(Volume &v, Parts &at, int depth, std::size_t &seen) {
    auto list = v.list(at).value;
    if (!list) return;
    for (std::size_t i = 0; i < list->size() && seen < max_entries; ++i, ++seen) {
        at.push_back(DosName{list->key(i), list->key(i)});
        (void)list->info(i);
        if (list->directory(i)) {
            if (depth < max_depth) walk(v, at, depth + 1, seen);
        } else if (auto o = v.open(at, 0); o.ok()) {
            VolumeFile &f = *o.value.file;
            std::string buf(std::min<std::size_t>(f.size(), max_read), '\0');
            (void)f.read(0, reinterpret_cast<uint8_t *>(buf.data()), buf.size());
            (void)f.read(f.size() / 2, reinterpret_cast<uint8_t *>(buf.data()), buf.size() / 2);
        }
        at.pop_back();
    }
}

void change(Volume &v) {
    const std::string data(5000, 'z');
    Parts file{DosName{"FUZZ.TXT", "FUZZ.TXT"}};
    if (auto o = v.create(file, false); o.ok()) {
        VolumeFile &f = *o.value.file;
        (void)f.write(0, reinterpret_cast<const uint8_t *>(data.data()), data.size());
        (void)f.write(9000, reinterpret_cast<const uint8_t *>(data.data()), 100);
        (void)f.resize(2000);
        uint16_t t = 0, d = 0;
        f.time(t, d);
        f.set_time(t, d);
    }
    Parts dir{DosName{"FZ", "FZ"}};
    v.make_directory(dir);
    Parts moved{DosName{"FZ", "FZ"}, DosName{"MOVED.TXT", "MOVED.TXT"}};
    v.rename(file, moved);
    v.remove(moved);
    v.remove_directory(dir);
    (void)v.attributes(file);
    (void)v.geometry();
    (void)v.free_clusters();
}

std::string laid_over(std::string base, std::size_t at, const uint8_t *data, std::size_t n) {
    if (at < base.size()) base.replace(at, std::min(n, base.size() - at), reinterpret_cast<const char *>(data), std::min(n, base.size() - at));
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t how = data[0] % 3;
    ++data, --size;
    std::string bytes;
    if (how == 0) {
        bytes.assign(reinterpret_cast<const char *>(data), size);
    } else if (how == 1) {
        static const std::string floppy = disk::make_floppy(disk::Container::raw);
        bytes = laid_over(floppy, 0, data, size);
    } else {
        static const std::string hard = [] {
            std::string error;
            auto plan = disk::plan_hard_disk(20 * 69632, error);
            return disk::hard_disk_file(disk::Container::hdi, plan->geometry, disk::hard_disk_sectors(*plan));
        }();
        bytes = laid_over(hard, 4096 + 69632, data, size);
    }
    std::string error;
    auto m = vm::dosvm::mount_image_bytes(std::move(bytes), nullptr, error);
    if (!m) return 0;
    for (auto &v : m->volumes) {
        Parts root;
        std::size_t seen = 0;
        walk(*v, root, 0, seen);
        change(*v);
        walk(*v, root, 0, seen);
    }
    return 0;
}
