// The import of a 2,000,000-line run-line file into a master file: the
// checking pass, the store's writing and the registration, with the peak
// resident size above the size before the import. The store's queue limit
// keeps the peak flat however long the file is; a reader that queued every
// record would hold about 2 million record copies at once.
//
//   BM_ImportRunLines/2000000   time and peak_MB of the whole import
//   BM_CheckOnly/2000000        the checking pass alone (read and split)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Exchange/MasterImport.h"
#include "API/Platform/Numbers.h"
#include "bench/ResidentMemory.h"

namespace fs = std::filesystem;

namespace {

// A folder of this run, removed at the end.
struct TBenchRoot {
    fs::path path = fs::temp_directory_path() / ("import_bench_" + std::to_string(getpid()));
    TBenchRoot() { fs::create_directories(path); }
    ~TBenchRoot() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& BenchRoot() {
    static const TBenchRoot root;
    return root.path;
}

// As export writes it: header, then one PRUNLINE line per run line.
fs::path RunLineFile(int64_t lines) {
    const fs::path file = BenchRoot() / ("runs_" + std::to_string(lines) + ".src");
    if (fs::exists(file)) return file;
    std::ofstream out(file, std::ios::binary);
    out << "SPRAYMAP,UTM55,Farm,Operator,,12.50,,,,,Field,,,,P,,,,,,,,,,Spraying,Rig,0.0,0.0\r\n";
    std::string line;
    for (int64_t i = 0; i < lines; ++i) {
        const double x = 500000.0 + static_cast<double>(i % 1000) * 24.0;
        const double y = 6000000.0 + static_cast<double>(i / 1000);
        line = "PRUNLINE," + platform::FormatFixed(x, 3) + "," + platform::FormatFixed(y, 3) + "," +
               platform::FormatFixed(x, 3) + "," + platform::FormatFixed(y + 1000.0, 3) + ",0.00,1000.00\r\n";
        out << line;
    }
    return file;
}

void BM_ImportRunLines(benchmark::State& state) {
    const fs::path file = RunLineFile(state.range(0));
    int run = 0;
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root = BenchRoot() / ("root_" + std::to_string(run++));
        fs::create_directories(root);
        auto config = std::make_unique<CConfigParams>(root);
        benchmem::ResetPeak();
        const double before = benchmem::StatusMb("VmRSS:");
        double sampled = before;
        exchange::SMasterImportOptions o;
        uint32_t calls = 0;
        o.OnProgress = [&](uint32_t, uint32_t) {
            if (++calls % 4096 == 0) sampled = std::max(sampled, benchmem::StatusMb("VmRSS:"));
        };
        state.ResumeTiming();
        const auto r = exchange::ImportToMaster(*config, root, exchange::eik_RUNLINE, 1, file, o);
        state.PauseTiming();
        peak = std::max(peak, std::max(sampled, benchmem::StatusMb("VmHWM:")) - before);
        if (!r.Ok || r.Records != static_cast<uint32_t>(state.range(0))) state.SkipWithError(r.Reason.c_str());
        config.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak;
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportRunLines)->Arg(2000000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_CheckOnly(benchmark::State& state) {
    const fs::path file = RunLineFile(state.range(0));
    for (auto _ : state) {
        const auto r = exchange::ReadImportFile(file, exchange::eik_RUNLINE, nullptr);
        if (!r.Ok) state.SkipWithError(r.Reason.c_str());
    }
}
BENCHMARK(BM_CheckOnly)->Arg(2000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
