// The job store: opening, verifying and loading jobs of 100, 500 and about
// 2,400 ha (42,000, 210,000 and 1,000,000 coverage rows) into the work
// state and the open job, with the resident memory after the load; and the
// time a stop takes to drain a 10,000-request backlog and commit.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/Support/JobFileMaker.h"

namespace fs = std::filesystem;

namespace {

fs::path BenchFolder() {
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("jobstore_bench_" + std::to_string(getpid()));
        fs::create_directories(p / "Jobs");
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("jobstore_bench_" + std::to_string(getpid())), ec);
        });
        return p;
    }();
    return folder;
}

// One generated job per size, made once.
std::string JobOf(int64_t coverageRows) {
    static std::map<int64_t, std::string> made;
    auto it = made.find(coverageRows);
    if (it != made.end()) return it->second;
    const std::string name = "job" + std::to_string(coverageRows) + ".QVJ";
    // Run lines and boundary grow with the field.
    const int32_t passes = static_cast<int32_t>(coverageRows / 1000);
    testsupport::MakeFieldJob(BenchFolder() / "Jobs" / name, static_cast<int32_t>(coverageRows), passes * 100, 1000);
    made[coverageRows] = name;
    return name;
}

double HeapInUseMb() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_OpenVerifyLoad(benchmark::State& state) {
    const std::string file = JobOf(state.range(0));
    double rssAfter = 0.0, heapDelta = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto alarms = std::make_unique<CAlarmRegistry>();
        auto work = std::make_unique<CWorkCollection>(alarms.get());
        auto jobs = std::make_unique<CJobCollection>();
        const double before = HeapInUseMb();
        state.ResumeTiming();

        std::string name = file;
        CJobPersistenceEngine engine(JobFolderOf(BenchFolder()), name, work.get(), jobs.get());
        engine.Start();
        while (!engine.IsInitialised() && !engine.HasFailed()) std::this_thread::sleep_for(std::chrono::microseconds(200));

        state.PauseTiming();
        if (!engine.IsInitialised()) state.SkipWithError(engine.GetErrorText().c_str());
        rssAfter = ResidentMb();
        heapDelta = HeapInUseMb() - before;
        engine.Stop();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
    state.counters["rss_MB"] = rssAfter;
    state.counters["heap_load_MB"] = heapDelta;  // what the loaded job holds
}
BENCHMARK(BM_OpenVerifyLoad)->Arg(42000)->Arg(210000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A backlog of 10,000 coverage records queued behind a write lock held by
// another connection; timed: Stop and the destructor, which run the
// backlog and commit.
void BM_StopDrainBacklog(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string name = "drain" + std::to_string(round++) + ".QVJ";
        auto jobs = std::make_unique<CJobCollection>();
        auto engine = std::make_unique<CJobPersistenceEngine>(JobFolderOf(BenchFolder()), name, nullptr, jobs.get());
        engine->Start();
        while (!engine->IsInitialised() && !engine->HasFailed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sqlite3* other = nullptr;
        sqlite3_open((JobFolderOf(BenchFolder()) / name).c_str(), &other);
        sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        for (uint32_t id = 1; id <= 10000; ++id) {
            CCoverageData c(id);
            c.LEasting = 500000.0;
            c.REasting = 500024.0;
            c.LNorthing = c.RNorthing = 5800000.0 + id;
            engine->Save(&c);
        }
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        state.ResumeTiming();

        engine->Stop();
        engine.reset();

        state.PauseTiming();
        sqlite3* check = nullptr;
        sqlite3_open((JobFolderOf(BenchFolder()) / name).c_str(), &check);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(check, "SELECT count(*) FROM CoverageData;", -1, &s, nullptr);
        if (sqlite3_step(s) != SQLITE_ROW || sqlite3_column_int64(s, 0) != 10000)
            state.SkipWithError("backlog not written");
        sqlite3_finalize(s);
        sqlite3_close(check);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StopDrainBacklog)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
