// Copying a 10 MB tree from A: to C: three ways, in the same run: the host's
// own copy (std::filesystem::copy), a copy through INT 21h handle reads and
// writes (find first/next, mkdir, open, create, read, write, close), and
// COMMAND.COM's COPY run by a session. Goal: DOS at most 1.5 times the host.
// The host reading and writing through a buffer of its own is measured too:
// it is the floor for a copy that passes through a program's memory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/cpu.h"
#include "platform/dos.h"
#include "vm/dos/dos.h"
#include "tests/bench/paired.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;

constexpr int tree_dirs = 4;
constexpr int files_per_dir = 10;
constexpr std::size_t file_bytes = 256 * 1024;   // 4 x 10 x 256 KB = 10 MB
constexpr uint64_t dest_disk_bytes = 100ull << 20;

// The source tree, made once for the whole run.
struct Tree {
    fs::path root = fs::temp_directory_path() / ("dos_bench_" + std::to_string(::getpid()));
    fs::path src = root / "a";
    fs::path dst = root / "c";
    Tree() {
        fs::remove_all(root);
        std::string data(file_bytes, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 131 + i / 977);
        for (int d = 0; d < tree_dirs; ++d) {
            fs::path dir = src / ("DIR" + std::to_string(d));
            fs::create_directories(dir);
            for (int f = 0; f < files_per_dir; ++f)
                std::ofstream(dir / ("FILE" + std::to_string(f) + ".BIN"), std::ios::binary) << data;
        }
        fs::create_directories(dst);
    }
    ~Tree() { fs::remove_all(root); }
    void clear_dst() {
        fs::remove_all(dst);
        fs::create_directories(dst);
    }
};

Tree &tree() {
    static Tree t;
    return t;
}

std::string contents(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The copy is what the host's copy gives: every file there, byte for byte.
bool same_tree(const Tree &t) {
    for (int d = 0; d < tree_dirs; ++d)
        for (int f = 0; f < files_per_dir; ++f) {
            fs::path rel = fs::path("DIR" + std::to_string(d)) / ("FILE" + std::to_string(f) + ".BIN");
            if (contents(t.src / rel) != contents(t.dst / "TREE" / rel)) return false;
        }
    return true;
}

void BM_HostCopy(benchmark::State &state) {
    Tree &t = tree();
    for (auto _ : state) {
        state.PauseTiming();
        t.clear_dst();
        state.ResumeTiming();
        fs::copy(t.src, t.dst / "TREE", fs::copy_options::recursive);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * tree_dirs * files_per_dir * int64_t(file_bytes));
}
BENCHMARK(BM_HostCopy)->Unit(benchmark::kMillisecond);

// The floor for any copy through a program's memory: the host reading and
// writing the same files in pieces the size of a program's transfer buffer,
// through a buffer of its own.
void BM_HostReadWrite(benchmark::State &state) {
    Tree &t = tree();
    std::vector<char> buf(std::size_t(vm::dosvm::program_transfer_paragraphs) * 16);
    for (auto _ : state) {
        state.PauseTiming();
        t.clear_dst();
        state.ResumeTiming();
        for (const auto &dir : fs::directory_iterator(t.src)) {
            fs::path to = t.dst / "TREE" / dir.path().filename();
            fs::create_directories(to);
            for (const auto &f : fs::directory_iterator(dir.path())) {
                int in = ::open(f.path().c_str(), O_RDONLY);
                int out = ::open((to / f.path().filename()).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                ssize_t n;
                while ((n = ::read(in, buf.data(), buf.size())) > 0)
                    if (::write(out, buf.data(), std::size_t(n)) != n) state.SkipWithError("write failed");
                ::close(in);
                ::close(out);
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * tree_dirs * files_per_dir * int64_t(file_bytes));
}
BENCHMARK(BM_HostReadWrite)->Unit(benchmark::kMillisecond);

// ---- through INT 21h --------------------------------------------------------------

struct DosCopier {
    vm::Machine m;
    vm::dosvm::Dos dos{m};
    uint16_t buf = 0;   // 64 KB: names at 0, DTA at 0200h, data at 8000h
    static constexpr uint16_t off_dta = 0x200;
    static constexpr uint16_t off_data = 0x8000;
    static constexpr uint16_t chunk = 0x8000;

    DosCopier() {
        m.make_current();
        dos.boot({});
        dos.drives().add_hard_disk(0, tree().src, std::nullopt, std::nullopt);
        dos.drives().add_hard_disk(2, tree().dst, dest_disk_bytes, dest_disk_bytes - (1u << 20));
        buf = dos.arena().allocate(0x1000, dos.shell_psp()).value;
    }
    cpu::regs call(cpu::regs r) {
        cpu::regs out;
        dos::intdos(r, out);
        return out;
    }
    cpu::regs path_call(uint8_t ah, const std::string &path, uint16_t cx = 0, uint8_t al = 0, uint16_t off = 0) {
        cpu::write_far(buf, off, path.c_str(), path.size() + 1);
        cpu::regs r{};
        r.ax = uint16_t((ah << 8) | al);
        r.ds = buf;
        r.dx = off;
        r.cx = cx;
        return call(r);
    }
    bool copy_file(const std::string &from, const std::string &to) {
        auto in = path_call(0x3D, from);
        auto out = path_call(0x3C, to, 0, 0, 0x100);
        if (in.carry() || out.carry()) return false;
        for (;;) {
            cpu::regs r{};
            r.set_ah(0x3F);
            r.bx = in.ax;
            r.cx = chunk;
            r.ds = buf;
            r.dx = off_data;
            uint16_t got = call(r).ax;
            if (got == 0) break;
            r = {};
            r.set_ah(0x40);
            r.bx = out.ax;
            r.cx = got;
            r.ds = buf;
            r.dx = off_data;
            if (call(r).ax != got) return false;
        }
        for (uint16_t h : {in.ax, out.ax}) {
            cpu::regs r{};
            r.set_ah(0x3E);
            r.bx = h;
            call(r);
        }
        return true;
    }
    // Names found by a search, folders when `dirs`.
    std::vector<std::string> find(const std::string &pattern, bool dirs) {
        cpu::regs d{};
        d.set_ah(0x1A);
        d.ds = buf;
        d.dx = off_dta;
        call(d);
        std::vector<std::string> names;
        auto r = path_call(0x4E, pattern, dirs ? 0x10 : 0);
        while (!r.carry()) {
            char name[13] = {};
            cpu::read_far(buf, off_dta + 0x1E, name, 12);
            bool is_dir = cpu::peekb(buf, off_dta + 0x15) & 0x10;
            if (is_dir == dirs) names.push_back(name);
            cpu::regs n{};
            n.set_ah(0x4F);
            r = call(n);
        }
        return names;
    }
    bool copy_tree() {
        path_call(0x39, "C:\\TREE");
        for (const auto &dir : find("A:\\*.*", true)) {
            path_call(0x39, "C:\\TREE\\" + dir);
            for (const auto &f : find("A:\\" + dir + "\\*.*", false))
                if (!copy_file("A:\\" + dir + "\\" + f, "C:\\TREE\\" + dir + "\\" + f)) return false;
        }
        return true;
    }
};

void BM_Int21Copy(benchmark::State &state) {
    Tree &t = tree();
    // One machine for all rounds, made outside the timing (making and
    // dropping one between rounds would only flush the caches); each round
    // starts with an empty C:.
    auto copier = std::make_unique<DosCopier>();
    for (auto _ : state) {
        state.PauseTiming();
        t.clear_dst();
        copier->dos.drives().add_hard_disk(2, t.dst, dest_disk_bytes, dest_disk_bytes - (1u << 20));
        state.ResumeTiming();
        if (!copier->copy_tree()) state.SkipWithError("the copy through INT 21h failed");
    }
    if (!same_tree(t)) state.SkipWithError("the copy through INT 21h differs from the source");
    state.SetBytesProcessed(int64_t(state.iterations()) * tree_dirs * files_per_dir * int64_t(file_bytes));
}
BENCHMARK(BM_Int21Copy)->Unit(benchmark::kMillisecond);

// ---- COMMAND.COM's COPY -----------------------------------------------------------

// C: emptied and given to the session again, with the tree's folders made.
void fresh_c(Tree &t, vm::Session &s) {
    t.clear_dst();
    s.add_hard_disk('C', {t.dst, dest_disk_bytes, dest_disk_bytes - (1u << 20)});
    fs::create_directories(t.dst / "TREE");
    for (int d = 0; d < tree_dirs; ++d) fs::create_directories(t.dst / "TREE" / ("DIR" + std::to_string(d)));
}

// COPY of each folder of the tree; empty when all succeeded.
std::string command_copy(vm::Session &s) {
    for (int d = 0; d < tree_dirs; ++d) {
        std::string dir = "DIR" + std::to_string(d);
        auto r = s.run("COMMAND.COM", {"/c", "copy", "A:\\" + dir + "\\*.*", "C:\\TREE\\" + dir, ">", "nul"});
        if (r.end != vm::RunEnd::exited || r.status != 0) return "COPY failed: " + r.reason;
    }
    return {};
}

void BM_CommandCopy(benchmark::State &state) {
    Tree &t = tree();
    auto s = std::make_unique<vm::Session>();
    s->add_hard_disk('A', {t.src, {}, {}});
    for (auto _ : state) {
        state.PauseTiming();
        fresh_c(t, *s);
        state.ResumeTiming();
        std::string error = command_copy(*s);
        if (!error.empty()) state.SkipWithError(error.c_str());
    }
    if (!same_tree(t)) state.SkipWithError("COPY's result differs from the source");
    state.SetBytesProcessed(int64_t(state.iterations()) * tree_dirs * files_per_dir * int64_t(file_bytes));
}
BENCHMARK(BM_CommandCopy)->Unit(benchmark::kMillisecond);

// The host's copy and COPY in turns, each round one of each, so that both
// meet the same state of the host: the time is COPY's, the counters give
// each one's mean time and the ratio of the two (the goal: at most 1.5).
void BM_CommandCopyVersusHostCopy(benchmark::State &state) {
    Tree &t = tree();
    auto s = std::make_unique<vm::Session>();
    s->add_hard_disk('A', {t.src, {}, {}});
    double dos_seconds = 0, host_seconds = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        t.clear_dst();
        auto t0 = clock::now();
        fs::copy(t.src, t.dst / "TREE", fs::copy_options::recursive);
        auto t1 = clock::now();
        fresh_c(t, *s);
        auto t2 = clock::now();
        std::string error = command_copy(*s);
        auto t3 = clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
        if (!error.empty()) state.SkipWithError(error.c_str());
        host_seconds += std::chrono::duration<double>(t1 - t0).count();
        dos_seconds += std::chrono::duration<double>(t3 - t2).count();
    }
    if (!same_tree(t)) state.SkipWithError("COPY's result differs from the source");
    bench::report_pair(state, "dos_ms", dos_seconds, host_seconds);
}
BENCHMARK(BM_CommandCopyVersusHostCopy)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
