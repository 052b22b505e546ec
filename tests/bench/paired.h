// What a paired benchmark reports: each side's mean time per round and the
// ratio of the two, the figure its goal is about.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace bench {

inline void report_pair(benchmark::State &state, const std::string &ours_name, double ours_seconds,
                        double host_seconds) {
    double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["host_ms"] = host_seconds / n * 1e3;
    state.counters[ours_name] = ours_seconds / n * 1e3;
    state.counters["ratio"] = host_seconds > 0 ? ours_seconds / host_seconds : 0;
}

}  // namespace bench
