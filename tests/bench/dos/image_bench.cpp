// COMMAND.COM's COPY of a 10 MB tree within a hard-disk image (HDI, the
// DOS's FAT16 volume) beside the same COPY between two host folders, in
// turns in one run. Goal: the image at most 2 times the folders.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/bench/paired.h"
#include "vm/disk/make_image.h"
#include "vm/dos/image_drives.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;
namespace disk = vm::disk;
using vm::dosvm::DosName;
using vm::dosvm::Parts;

constexpr int tree_dirs = 4;
constexpr int files_per_dir = 10;
constexpr std::size_t file_bytes = 256 * 1024;   // 4 x 10 x 256 KB = 10 MB
constexpr uint64_t disk_bytes = 40ull << 20;

std::string file_data() {
    std::string data(file_bytes, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 131 + i / 977);
    return data;
}

std::string dir_name(int d) { return "DIR" + std::to_string(d); }
std::string file_name(int f) { return "FILE" + std::to_string(f) + ".BIN"; }

// The tree in a host folder, and an image holding it in \SRC, made once.
struct Setup {
    fs::path root = fs::temp_directory_path() / ("image_bench_" + std::to_string(::getpid()));
    fs::path src = root / "a";
    fs::path dst = root / "c";
    fs::path image = root / "disk.hdi";
    std::string image_bytes;

    Setup() {
        fs::remove_all(root);
        const std::string data = file_data();
        for (int d = 0; d < tree_dirs; ++d) {
            fs::create_directories(src / dir_name(d));
            for (int f = 0; f < files_per_dir; ++f)
                std::ofstream(src / dir_name(d) / file_name(f), std::ios::binary) << data;
        }
        std::string error;
        auto plan = disk::plan_hard_disk(disk_bytes, error);
        auto medium = std::make_shared<disk::MemoryMedium>(disk::hard_disk_sectors(*plan));
        auto part = std::make_shared<disk::Window>(medium, plan->partition_offset, plan->partition_bytes);
        auto v = vm::dosvm::FatVolume::mount(part, nullptr, error);
        Parts at{DosName{"SRC", "SRC"}};
        v->make_directory(at);
        for (int d = 0; d < tree_dirs; ++d) {
            at = {DosName{"SRC", "SRC"}, DosName{dir_name(d), dir_name(d)}};
            v->make_directory(at);
            for (int f = 0; f < files_per_dir; ++f) {
                Parts p = at;
                p.push_back(DosName{file_name(f), file_name(f)});
                auto o = v->create(p, true);
                (void)o.value.file->write(0, reinterpret_cast<const uint8_t *>(data.data()), data.size());
            }
        }
        image_bytes = disk::hard_disk_file(disk::Container::hdi, plan->geometry, medium->bytes());
    }
    ~Setup() { fs::remove_all(root); }

    // C: the image as made, with the destination folders.
    void fresh_image(vm::Session &s) {
        std::ofstream(image, std::ios::binary | std::ios::trunc) << image_bytes;
        s.add_hard_disk('C', {image, {}, {}});
        s.set_current_drive('C');
        s.make_directory("C:\\DST");
        for (int d = 0; d < tree_dirs; ++d) s.make_directory("C:\\DST\\" + dir_name(d));
    }
    // C: an empty folder with the destination folders.
    void fresh_folder(vm::Session &s) {
        fs::remove_all(dst);
        for (int d = 0; d < tree_dirs; ++d) fs::create_directories(dst / "DST" / dir_name(d));
        s.add_hard_disk('C', {dst, disk_bytes, disk_bytes - (1u << 20)});
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

// COPY of each folder of the tree from `from` into C:\DST; empty when all succeeded.
std::string command_copy(vm::Session &s, const std::string &from) {
    for (int d = 0; d < tree_dirs; ++d) {
        auto r = s.run("COMMAND.COM", {"/c", "copy", from + dir_name(d) + "\\*.*", "C:\\DST\\" + dir_name(d), ">", "nul"});
        if (r.end != vm::RunEnd::exited || r.status != 0) return "COPY failed: " + r.reason;
    }
    return {};
}

// What the image's \DST holds is the tree, byte for byte.
bool image_holds_the_tree(const fs::path &image) {
    const std::string data = file_data();
    auto m = vm::dosvm::mount_image(image, disk::MediaKind::hard_disk, nullptr);
    for (int d = 0; d < tree_dirs; ++d)
        for (int f = 0; f < files_per_dir; ++f) {
            auto o = m.volumes.front()->open(
                {DosName{"DST", "DST"}, DosName{dir_name(d), dir_name(d)}, DosName{file_name(f), file_name(f)}}, 0);
            if (!o.ok()) return false;
            std::string got(o.value.file->size(), '\0');
            auto n = o.value.file->read(0, reinterpret_cast<uint8_t *>(got.data()), got.size());
            if (!n.ok()) return false;
            if (got != data) return false;
        }
    return true;
}

// The two copies in turns, each round one of each, so that both meet the
// same state of the host: the time is the image's, the counters each one's
// mean time and their ratio (the goal: at most 2).
void BM_CopyWithinImageVersusHostFolders(benchmark::State &state) {
    Setup &t = setup();
    auto on_image = std::make_unique<vm::Session>();
    auto on_folders = std::make_unique<vm::Session>();
    on_folders->add_hard_disk('A', {t.src, {}, {}});
    double image_seconds = 0, host_seconds = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        t.fresh_folder(*on_folders);
        auto t0 = clock::now();
        std::string error = command_copy(*on_folders, "A:\\");
        auto t1 = clock::now();
        t.fresh_image(*on_image);
        auto t2 = clock::now();
        if (error.empty()) error = command_copy(*on_image, "C:\\SRC\\");
        auto t3 = clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
        if (!error.empty()) state.SkipWithError(error.c_str());
        host_seconds += std::chrono::duration<double>(t1 - t0).count();
        image_seconds += std::chrono::duration<double>(t3 - t2).count();
    }
    on_image = std::make_unique<vm::Session>();   // the image let go
    if (!image_holds_the_tree(t.image)) state.SkipWithError("the copy on the image differs from the source");
    bench::report_pair(state, "image_ms", image_seconds, host_seconds);
    state.SetBytesProcessed(int64_t(state.iterations()) * tree_dirs * files_per_dir * int64_t(file_bytes));
}
BENCHMARK(BM_CopyWithinImageVersusHostFolders)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
