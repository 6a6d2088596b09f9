#pragma once
// Per-step timings reported as p50 and p99 counters (microseconds): the
// kernel's budget is per fix, so the tail matters more than the mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace benchsteps {

// Sorts `us` and sets p50_us and p99_us (and max_us when asked).
inline void ReportPercentiles(benchmark::State& state, std::vector<double>& us, bool withMax = false) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    if (withMax) state.counters["max_us"] = us.back();
}

// Times `step` once per benchmark iteration.
template <class Step>
void TimeEachStep(benchmark::State& state, Step step, size_t expected = 100000) {
    std::vector<double> us;
    us.reserve(expected);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        step();
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    ReportPercentiles(state, us);
}

}  // namespace benchsteps
