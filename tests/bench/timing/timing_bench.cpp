// The demonstration programs' hot routines in virtual time, in both builds,
// from the machine's profile (vm/profile.h): the mouse tick with the cursor
// hidden and with a class-0, class-1 and class-2 cursor moving (MOUSE.EXE),
// a full-screen wipe step (WIPE.EXE), a fade step (FADE.EXE) and the
// vertical-sync tick without hooks. Each benchmark runs one program in one
// build; the figures are counters in virtual milliseconds, the same at
// every run, and the program ends by printing them as one table with the
// goals of the real-mode build beside them. Host time is only the cost of
// running the machine.
//
// How each figure is taken:
//   mouse tick   the median INT 15h call over 2 s with the mouse moving
//                3 lines at every tick, the pointer in the cursor map's
//                column of that class (the built-in arrow, the box, the ring)
//   wipe step    WIPE in 0 0 639 399 0 1 64: eight steps of 1,950 cells,
//                each a busy stretch of the main line between waits; the
//                median of the seven after the first (which holds the set-up)
//   fade step    FADE blackout 64: sixteen steps, likewise the median of the
//                fifteen after the first
//   vsync tick   the median INT 0Ah call of the wipe's run (no hook set)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/programs/system_programs.h"
#include "tests/systest/systest.h"
#include "vm/devices/mouse_if.h"
#include "vm/frontend/session.h"
#include "vm/pc98.h"
#include "vm/profile.h"

namespace {

namespace fs = std::filesystem;

constexpr double ms_per_ns = 1e-6;

// The figures, by row and build, for the table at the end.
std::map<std::string, std::map<std::string, double>> g_figures;
std::map<std::string, std::map<std::string, uint64_t>> g_turned_away;
// The real-mode build's guest instructions and port accesses, by row.
std::map<std::string, std::pair<uint64_t, uint64_t>> g_work;

struct Row {
    const char *name;
    double budget_ms;
    const char *budget;
    double goal_ms;
};

const Row rows[] = {
    {"mouse tick, cursor hidden", 8.33, "8.33 ms period", 0.3},
    {"mouse tick, class-0 cursor moving", 8.33, "8.33 ms period", 1.5},
    {"mouse tick, class-1 cursor moving", 8.33, "8.33 ms period", 2.5},
    {"mouse tick, class-2 cursor moving", 8.33, "8.33 ms period", 4.0},
    {"wipe step, full screen (1,950 cells)", 17.7, "17.7 ms frame", 4.0},
    {"fade step", 17.7, "17.7 ms frame", 0.15},
    {"vertical-sync tick, no hook", 17.7, "17.7 ms frame", 0.02},
};

const vm::ProfileContext *find(const std::vector<vm::ProfileContext> &all, std::optional<uint8_t> vector) {
    for (const auto &c : all)
        if (c.vector == vector) return &c;
    return nullptr;
}

// A session for one program of one build: the real-mode file on A: and run
// from there, or the host build.
struct Run {
    systest::TempDir floppy;
    std::unique_ptr<vm::Session> session;
    Run(const std::string &file, bool real) : floppy("timing_bench_a") {
        add_system_programs();
        vm::SessionConfig c;
        if (real) {
            fs::copy_file(fs::path(PC98_REALMODE_DIR) / file, floppy / file);
            c.programs_from_files = {file};
        }
        c.time_limit = 60 * vm::ns_per_s;
        session = std::make_unique<vm::Session>(c);
        session->add_floppy('A', floppy.path());
        session->set_current_drive('A');
        if (real) session->pc().cpu();
    }
};

// The median of the `steps - 1` longest busy stretches after the first.
double step_ms(const vm::ProfileContext &main, int steps) {
    std::vector<uint64_t> s = main.stretch_times_ns;
    if (s.size() < std::size_t(steps)) return 0;
    s.erase(s.begin());
    std::sort(s.begin(), s.end(), std::greater<>());
    s.resize(std::size_t(steps - 1));
    return double(s[s.size() / 2]) * ms_per_ns;
}

const char *build_name(bool real) { return real ? "real-mode" : "host"; }

// --- the mouse ---------------------------------------------------------------

// The person's hand, moved by an event of the machine half a period before
// each tick: to a corner, then to the column of the phase's cursor, then
// up and down there while the profile records; then the right button,
// held until the program ends.
struct Hand {
    struct Phase {
        const char *row;
        int x;   // the image's left edge in the column of the class
    };
    std::vector<Phase> phases;
    vm::Session &session;
    vm::MouseInterface &mouse;
    std::optional<vm::Profile> profile;
    int tick = 0;
    int x = 0, y = 0;   // where the image is, once pushed into the corner
    static constexpr int start_ticks = 120;       // the program's set-up
    static constexpr int travel_ticks = 60;
    static constexpr int measure_ticks = 240;
    static constexpr int move_lines = 3;
    static constexpr int top = 60, bottom = 240;  // rows 0 to 2 of the cursor map
    int dir = move_lines;
    bool real;

    Hand(vm::Session &s, std::vector<Phase> p, bool r)
        : phases(std::move(p)), session(s), mouse(*s.pc().mouse()), real(r) {}

    void step() {
        const int t = tick++ - start_ticks;
        if (t < 0) return;
        const int phase = t / (travel_ticks + measure_ticks);
        const int at = t % (travel_ticks + measure_ticks);
        if (phase >= int(phases.size())) {
            mouse.set_buttons(vm::mouse_button_right);
            return;
        }
        const Phase &p = phases[std::size_t(phase)];
        if (at < travel_ticks / 2) {
            mouse.move(-50, -50);   // into the corner, whatever the map does to the hot spot
            x = y = 0;
            return;
        }
        if (at < travel_ticks) {
            int dx = std::clamp(p.x - x, -40, 40), dy = std::clamp(top - y, -40, 40);
            mouse.move(dx, dy);
            x += dx;
            y += dy;
            return;
        }
        if (at == travel_ticks) profile.emplace(session.pc().machine());
        if (y + dir > bottom || y + dir < top) dir = -dir;
        mouse.move(0, dir);
        y += dir;
        if (at == travel_ticks + measure_ticks - 1) {
            auto all = profile->contexts();
            const vm::ProfileContext *tick_ctx = find(all, 0x15);
            g_figures[p.row][build_name(real)] = tick_ctx ? double(tick_ctx->time_ns.median) * ms_per_ns : 0;
            g_turned_away[p.row][build_name(real)] = tick_ctx ? tick_ctx->turned_away : 0;
            if (real && tick_ctx) g_work[p.row] = {tick_ctx->instructions.median, tick_ctx->ports.median};
            profile.reset();
        }
    }
};

void MouseDemo(benchmark::State &state, bool real, bool hidden) {
    for (auto _ : state) {
        Run run("MOUSE.EXE", real);
        std::vector<Hand::Phase> phases;
        if (hidden) phases = {{rows[0].name, 300}};
        else phases = {{rows[1].name, 40}, {rows[2].name, 360}, {rows[3].name, 520}};
        Hand hand(*run.session, phases, real);
        vm::Machine &m = run.session->pc().machine();
        const vm::Time period = run.session->pc().mouse()->period_ns();
        m.add_event("the person's hand", period / 2, [&](vm::Time now) -> std::optional<vm::Time> {
            hand.step();
            return now + period;
        });
        std::vector<std::string> args;
        if (hidden) args.push_back("hidden");
        vm::RunResult r = run.session->run("MOUSE.EXE", args);
        if (r.end != vm::RunEnd::exited) state.SkipWithError(("MOUSE.EXE did not end: " + r.reason).c_str());
    }
    for (const auto &p : hidden ? std::vector<int>{0} : std::vector<int>{1, 2, 3})
        state.counters[std::string("tick_ms_class") + (p == 0 ? "_hidden" : std::to_string(p - 1))] =
            g_figures[rows[p].name][build_name(real)];
}

// --- the transitions -----------------------------------------------------

void Transition(benchmark::State &state, bool real, const std::string &file, std::vector<std::string> args,
                int row, int steps, int vsync_row) {
    for (auto _ : state) {
        Run run(file, real);
        vm::Profile profile(run.session->pc().machine());
        vm::RunResult r = run.session->run(file, args);
        if (r.end != vm::RunEnd::exited) state.SkipWithError((file + " did not end: " + r.reason).c_str());
        auto all = profile.contexts();
        g_figures[rows[row].name][build_name(real)] = step_ms(all.front(), steps);
        if (vsync_row >= 0) {
            const vm::ProfileContext *v = find(all, 0x0A);
            g_figures[rows[vsync_row].name][build_name(real)] = v ? double(v->time_ns.median) * ms_per_ns : 0;
            if (real && v) g_work[rows[vsync_row].name] = {v->instructions.median, v->ports.median};
        }
    }
    state.counters["step_ms"] = g_figures[rows[row].name][build_name(real)];
}

void BM_MouseHidden(benchmark::State &state) { MouseDemo(state, state.range(0) != 0, true); }
void BM_MouseMoving(benchmark::State &state) { MouseDemo(state, state.range(0) != 0, false); }
void BM_WipeStep(benchmark::State &state) {
    Transition(state, state.range(0) != 0, "WIPE.EXE", {"in", "0", "0", "639", "399", "0", "1", "64"}, 4, 8, 6);
}
void BM_FadeStep(benchmark::State &state) {
    Transition(state, state.range(0) != 0, "FADE.EXE", {"blackout", "64"}, 5, 16, -1);
}

// Argument 1: the real-mode build; 0: the host build.
BENCHMARK(BM_MouseHidden)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MouseMoving)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WipeStep)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FadeStep)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void print_table() {
    std::printf("\n| routine | real-mode build | host build | budget | goal (real-mode) | met |\n|---|---|---|---|---|---|\n");
    for (const Row &row : rows) {
        auto &f = g_figures[row.name];
        if (f.empty()) continue;
        const double real = f["real-mode"];
        std::string turned;
        auto t = g_turned_away.find(row.name);
        if (t != g_turned_away.end()) turned = ", " + std::to_string(t->second["real-mode"]) + " turned away";
        auto wk = g_work.find(row.name);
        if (wk != g_work.end())
            turned += " (" + std::to_string(wk->second.first) + " instructions, " + std::to_string(wk->second.second) + " port accesses)";
        std::printf("| %s | %.3f ms%s | %.3f ms | %s | <= %g ms | %s |\n", row.name, real, turned.c_str(), f["host"],
                    row.budget, row.goal_ms, real <= row.goal_ms ? "yes" : "no");
    }
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_table();
    return 0;
}
