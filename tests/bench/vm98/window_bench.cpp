// The window while the program waits for a key and the screen stays as it
// is: how much of one core vm98 takes. The figure is `core_share`, the
// process's CPU time over the real time that passed while the frames ran
// at the real frame rate; the goal is well under a tenth.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <unistd.h>

#include "apps/vm98/disks.h"
#include "apps/vm98/signals.h"
#include "apps/vm98/frontends/window.h"
#include "vm/frontend/session.h"

namespace {

namespace fs = std::filesystem;

constexpr int warm_up_frames = 10;
constexpr int measured_frames = 113;   // two seconds at 56.4 frames a second

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Measures the frames after the warm-up, then ends the run.
class MeasuredFrames : public vm::FrontEnd {
public:
    explicit MeasuredFrames(vm98::WindowFrontEnd &window) : window_(window) {}
    bool input_wanted(vm::Session &session) override { return window_.input_wanted(session); }
    void frame(vm::Session &session) override {
        window_.frame(session);
        if (++frames_ == warm_up_frames) {
            cpu_start_ = cpu_seconds();
            real_start_ = std::chrono::steady_clock::now();
        } else if (frames_ == warm_up_frames + measured_frames) {
            cpu_ = cpu_seconds() - cpu_start_;
            real_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start_).count();
            vm98::stop_run(session);
        }
    }
    double cpu() const { return cpu_; }
    double real() const { return real_; }

private:
    vm98::WindowFrontEnd &window_;
    int frames_ = 0;
    double cpu_start_ = 0, cpu_ = 0, real_ = 0;
    std::chrono::steady_clock::time_point real_start_;
};

void BM_WindowIdleAtKeyPrompt(benchmark::State &state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);   // no display needed; the same drawing path
    const fs::path hdd = fs::temp_directory_path() / ("vm98-bench-" + std::to_string(getpid()));
    fs::create_directories(hdd);
    double cpu = 0, real = 0;
    for (auto _ : state) {
        vm::Session session;
        session.add_hard_disk('C', vm::HardDisk{hdd, {}, {}});
        session.set_current_drive('C');
        vm98::DiskShelf shelf;
        vm98::WindowFrontEnd window(nullptr, &shelf);
        MeasuredFrames measured(window);
        session.run("COMMAND.COM", {}, &measured);   // its prompt waits for a key
        cpu += measured.cpu();
        real += measured.real();
    }
    fs::remove_all(hdd);
    state.counters["core_share"] = real > 0 ? cpu / real : 0;
}
BENCHMARK(BM_WindowIdleAtKeyPrompt)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
