// The installation of the nine sample disks: INSTALL.EXE on the virtual
// PC-98, answered by a scripted person, against std::filesystem::copy of the
// same files into the same tree on the host (the goal: at most 1.5 times
// the host's time), and the real INSTALL.EXE on the machine's processor
// against the host build (the goal: at most 1.2 times). Compare the figures
// of one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "apps/programs/system_programs.h"
#include "apps/sample_disks/sample_disks.h"
#include "tests/systest/systest.h"
#include "tests/bench/paired.h"
#include "vm/pc98.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;

const std::array<fs::path, sample_disks::disk_count> &disks() {
    static systest::TempDir dir("installer_bench_disks");
    static const auto folders = sample_disks::make_disks(dir.path());
    return folders;
}

// Answers the bottom-most prompt: yes, the next disk, any key.
class Person : public vm::FrontEnd {
public:
    bool input_wanted(vm::Session &s) override {
        // The lines from the bottom up; the function-key row says nothing.
        std::string screen = s.screen_text();
        std::size_t end = screen.size();
        while (end > 0) {
            std::size_t start = screen.rfind('\n', end - 1);
            start = start == std::string::npos ? 0 : start + 1;
            if (answer(s, screen.substr(start, end - start))) return true;
            end = start == 0 ? 0 : start - 1;
        }
        return false;
    }

private:
    bool answer(vm::Session &s, const std::string &line) {
        if (line.find("インストールしますか") != std::string::npos) {
            s.type("y");
            return true;
        }
        for (int d = 1; d < sample_disks::disk_count; ++d) {
            if (line.find(prompts_[std::size_t(d)]) != std::string::npos) {
                s.insert('A', disks()[std::size_t(d)]);
                s.type(" ");
                return true;
            }
        }
        if (line.find("［なにかキーを押して下さい］") != std::string::npos) {
            s.type(" ");
            return true;
        }
        return false;
    }

    std::array<std::string, sample_disks::disk_count> prompts_ = [] {
        const char *const letters[] = {"Ａ", "Ｂ", "Ｃ", "Ｄ", "Ｅ", "Ｆ", "Ｇ", "Ｈ", "Ｉ"};
        std::array<std::string, sample_disks::disk_count> p;
        for (int d = 0; d < sample_disks::disk_count; ++d)
            p[std::size_t(d)] = std::string("カレントドライブに") + letters[d] + "ディスクを入れて下さい。";
        return p;
    }();
};

uint64_t disk_bytes_total() {
    uint64_t n = 0;
    for (const auto &d : disks())
        for (const auto &e : fs::recursive_directory_iterator(d)) n += e.is_regular_file() ? e.file_size() : 0;
    return n;
}

// A fresh hard disk and a session with the first disk in A:, made outside
// the timing. `real`: the INSTALL.EXE file of disk A runs, on the machine's
// processor (the real-mode build), instead of the host build.
struct Install {
    std::unique_ptr<vm::Session> session;
    explicit Install(const fs::path &hdd, bool real = false) {
        fs::remove_all(hdd);
        fs::create_directories(hdd / "GAME");
        std::ofstream(hdd / "COMMAND.COM") << "stub";
        vm::SessionConfig c;
        c.comspec = "C:\\COMMAND.COM";
        c.path = "C:\\";
        if (real) c.programs_from_files = {"INSTALL.EXE"};
        session = std::make_unique<vm::Session>(c);
        session->add_floppy('A', disks()[0]);
        vm::HardDisk h;
        h.folder = hdd;
        session->add_hard_disk('C', h);
        session->set_current_drive('A');
        // The processor comes with the machine, made here with the rest of
        // it (unicorn's own start, some milliseconds, is power-on, not
        // installation); the DOS would otherwise make it at the first load.
        if (real) session->pc().cpu();
    }
    // The installation, answered by a person; empty when it completed.
    std::string run() {
        Person person;
        vm::RunResult r = session->run("INSTALL.EXE", {"C:\\GAME"}, &person);
        if (r.end != vm::RunEnd::exited || r.status != 0) return "installation did not complete: " + r.reason;
        return {};
    }
};

// The argument: 0 the host build of INSTALL.EXE, 1 the real one on the
// machine's processor (alone, for a profile of what it costs beyond the
// host build).
void BM_InstallThroughVirtualMachine(benchmark::State &state) {
    add_system_programs();
    systest::TempDir hdd("installer_bench_c");
    const bool real = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto install = std::make_unique<Install>(hdd.path(), real);
        state.ResumeTiming();
        std::string error = install->run();
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * disk_bytes_total()));
}
BENCHMARK(BM_InstallThroughVirtualMachine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same files into the same tree: each disk's root into DIR, its b, o and
// g into DIR\b, DIR\o and DIR\g.
void host_copy(const fs::path &dir) {
    for (const char *sub : {"b", "o", "g"}) fs::create_directories(dir / sub);
    for (const auto &disk : disks()) {
        for (const auto &e : fs::directory_iterator(disk)) {
            fs::path to = e.is_directory() ? dir / e.path().filename() : dir;
            if (e.is_directory()) {
                for (const auto &f : fs::directory_iterator(e.path()))
                    fs::copy(f.path(), to / f.path().filename(), fs::copy_options::overwrite_existing);
            } else {
                fs::copy(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
            }
        }
    }
}

void BM_HostCopy(benchmark::State &state) {
    systest::TempDir hdd("installer_bench_host");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(hdd.path());
        fs::create_directories(hdd / "GAME");
        state.ResumeTiming();
        host_copy(hdd / "GAME");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * disk_bytes_total()));
}
BENCHMARK(BM_HostCopy)->Unit(benchmark::kMillisecond);

using clock = std::chrono::steady_clock;

template <class Work>
double seconds_of(Work &&work) {
    auto t0 = clock::now();
    work();
    return std::chrono::duration<double>(clock::now() - t0).count();
}

// Two jobs in turns, each round one of each, so that both meet the same
// state of the host: the time is `ours`'s, the counters give each one's
// mean time and the ratio of the two. Which of the two goes first
// alternates: the host's file system makes the second of two rounds of
// file creation after deletions pay more (it skips the inodes freed a
// moment ago), and that must not fall on one side only. Each job is set up
// outside the timing by its `prepare`, and gives an error text or nothing.
struct Job {
    std::function<void()> prepare;
    std::function<std::string()> run;
};

void alternate(benchmark::State &state, const std::string &ours_name, Job ours, Job theirs) {
    double ours_seconds = 0, theirs_seconds = 0;
    bool theirs_first = true;
    for (auto _ : state) {
        ours.prepare();
        theirs.prepare();
        std::string error;
        auto timed = [&](Job &job) {
            return seconds_of([&] {
                std::string e = job.run();
                if (error.empty()) error = e;
            });
        };
        double t = 0, o = 0;
        if (theirs_first) {
            t = timed(theirs);
            o = timed(ours);
        } else {
            o = timed(ours);
            t = timed(theirs);
        }
        theirs_first = !theirs_first;
        state.SetIterationTime(o);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        theirs_seconds += t;
        ours_seconds += o;
    }
    bench::report_pair(state, ours_name, ours_seconds, theirs_seconds);
}

// An installation through the virtual machine as a job: the session's end
// is timed too, as in the benchmark above.
Job install_job(const fs::path &hdd, bool real) {
    auto install = std::make_shared<std::unique_ptr<Install>>();
    return Job{[install, hdd, real] { *install = std::make_unique<Install>(hdd, real); },
               [install] {
                   std::string error = (*install)->run();
                   install->reset();
                   return error;
               }};
}

// The installation beside the host's copy of the same files (host_ms; the
// goal: at most 1.5).
void BM_InstallVersusHostCopy(benchmark::State &state) {
    add_system_programs();
    systest::TempDir hdd("installer_bench_c"), host("installer_bench_host");
    Job copy{[&] {
                 fs::remove_all(host.path());
                 fs::create_directories(host / "GAME");
             },
             [&] {
                 host_copy(host / "GAME");
                 return std::string();
             }};
    alternate(state, "vm_ms", install_job(hdd.path(), false), copy);
}
BENCHMARK(BM_InstallVersusHostCopy)->UseManualTime()->Unit(benchmark::kMillisecond);

// The installation by the real INSTALL.EXE on the machine's processor
// beside the same installation by the host build (host_ms here: the host
// build's time; the goal: at most 1.2).
void BM_RealInstallerVersusHostBuild(benchmark::State &state) {
    add_system_programs();
    systest::TempDir real("installer_bench_real"), host("installer_bench_hostbuild");
    alternate(state, "real_ms", install_job(real.path(), true), install_job(host.path(), false));
}
BENCHMARK(BM_RealInstallerVersusHostBuild)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
