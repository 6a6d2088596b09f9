// Interval and jitter of the dispatch clock on the real steady clock. Each
// run arms the clock at the given interval, records the time of every tick
// and reports the mean interval, its standard deviation and the worst
// lateness against the intended interval.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <vector>

#include "API/External/DispatchTimer.h"

namespace {

void BM_DispatchTimerInterval(benchmark::State& state) {
    const uint32_t intervalMs = static_cast<uint32_t>(state.range(0));
    const int ticks = static_cast<int>(state.range(1));
    std::vector<double> gaps;
    for (auto _ : state) {
        CDispatchTimer timer;
        std::vector<std::chrono::steady_clock::time_point> at;
        at.reserve(static_cast<size_t>(ticks) + 1);
        std::promise<void> done;
        int owner = 0;
        // The handler re-arms itself on every tick, as the links do.
        timer.TakeOver(&owner, [&] {
            timer.SetEnabled(false);
            at.push_back(std::chrono::steady_clock::now());
            if (static_cast<int>(at.size()) == ticks + 1) {
                done.set_value();
                return;
            }
            timer.SetInterval(intervalMs);
            timer.SetEnabled(true);
        }, intervalMs);
        done.get_future().wait();
        timer.Release(&owner);
        for (size_t i = 1; i < at.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::milli>(at[i] - at[i - 1]).count());
    }
    double sum = 0, maxLate = 0;
    for (double g : gaps) {
        sum += g;
        maxLate = std::max(maxLate, g - intervalMs);
    }
    const double mean = gaps.empty() ? 0 : sum / gaps.size();
    double var = 0;
    for (double g : gaps) var += (g - mean) * (g - mean);
    state.counters["mean_ms"] = mean;
    state.counters["jitter_sd_ms"] = gaps.empty() ? 0 : std::sqrt(var / gaps.size());
    state.counters["max_late_ms"] = maxLate;
}

// The pod and variable-rate links' steps: 20 ms after a brightness frame,
// 140 ms after a switch-box poll, 340 ms after a command frame.
BENCHMARK(BM_DispatchTimerInterval)->Args({20, 50})->Args({140, 10})->Args({340, 5})->Iterations(1)->Unit(benchmark::kMillisecond);

// Cost of the calls a link makes from another thread on every change.
void BM_DispatchTimerRearm(benchmark::State& state) {
    CDispatchTimer timer;
    int owner = 0;
    timer.TakeOver(&owner, [] {}, 10000);
    uint32_t ms = 1000;
    for (auto _ : state) {
        timer.SetEnabled(false);
        timer.SetInterval(ms++);
        timer.SetEnabled(true);
    }
    timer.Release(&owner);
}
BENCHMARK(BM_DispatchTimerRearm);

}  // namespace
