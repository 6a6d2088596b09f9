// The headless run's throughput at fast pace: the sample drive (a generated
// field drive, 5 Hz) replayed through the kernel with application on, on a
// fresh data root (default configuration, new job). Measured: fixes handled
// per second of the run itself (opening and the final writes left out).
// Also the short field after 1 MB of "$" (a receiver's line full of noise):
// the whole run, opening included (it was 36.7 s: a replay pass per "$").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Headless/HeadlessRun.h"

namespace fs = std::filesystem;

namespace {

void BM_HeadlessFastPace(benchmark::State& state) {
    const fs::path drive = fs::path(AV_PROJECT_DATA_DIR) / "sample_drive.nmea";
    int round = 0;
    int64_t fixes = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root =
            fs::temp_directory_path() / ("headless_bench_" + std::to_string(getpid()) + "_" + std::to_string(round++));
        fs::create_directories(root);
        headless::SRunOptions o;
        o.DataRoot = root;
        o.GpsFile = drive;
        o.Pace = headless::ePace::Fast;
        o.ApplicationOn = true;
        int64_t processed = 0;
        {
            headless::CHeadlessRun run(o);
            run.Open();
            state.ResumeTiming();
            const auto t0 = std::chrono::steady_clock::now();
            run.Run();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            state.PauseTiming();
            processed = run.Finish().FixesProcessed;
        }
        fixes += processed;
        fs::remove_all(root);
        state.ResumeTiming();
    }
    state.counters["fixes"] = static_cast<double>(fixes) / static_cast<double>(state.iterations());
    state.counters["fixes_per_s"] = seconds > 0 ? static_cast<double>(fixes) / seconds : 0.0;
}
BENCHMARK(BM_HeadlessFastPace)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeadlessDollarFlood(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("headless_flood_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "flood.nmea";
    {
        std::ifstream in(fs::path(AV_PROJECT_DATA_DIR) / "short_field.nmea", std::ios::binary);
        std::ofstream out(file, std::ios::binary);
        out << std::string(1 << 20, '$') << std::string(std::istreambuf_iterator<char>(in), {});
    }
    int round = 0;
    int64_t fixes = 0;
    for (auto _ : state) {
        const fs::path root = folder / ("root_" + std::to_string(round++));
        fs::create_directories(root);
        headless::SRunOptions o;
        o.DataRoot = root;
        o.GpsFile = file;
        o.Pace = headless::ePace::Fast;
        o.ApplicationOn = true;
        headless::CHeadlessRun run(o);
        run.Open();
        run.Run();
        fixes = run.Finish().FixesProcessed;
    }
    fs::remove_all(folder);
    state.counters["fixes"] = static_cast<double>(fixes);
}
BENCHMARK(BM_HeadlessDollarFlood)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
