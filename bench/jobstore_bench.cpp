// The job store: opening, verifying and loading jobs of 100, 500 and about
// 2,400 ha (42,000, 210,000 and 1,000,000 coverage rows) into the work
// state and the open job, with the resident memory after the load; and the
// time a stop takes to drain a 10,000-request backlog and commit.
//
// Side by side with a raw SQLite peer in the same binary:
//   BM_SaveToCommitted  vs BM_RawInsertCommitted   100k coverage rows queued
//       and committed; the peer: one prepared INSERT, 1000 rows a commit,
//       the same rollback journal and full sync.
//   BM_LoadJob          vs BM_RawCheckAndSelect    50k coverage rows, 5k run
//       lines, 2k boundary points opened, checked and loaded; the peer: the
//       integrity check and one SELECT of each table stepped into vectors.
//   BM_ReaderWalk       vs BM_RawSelectWalk        the reader walking the
//       same three tables record by record; the peer: one SELECT each.
//   BM_LoadPeakMemory   vs BM_RawRowsPeakMemory    the highest resident size
//       while loading the 100 ha job, and the same rows in plain vectors.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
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
#include <vector>

#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobReader.h"
#include "API/JobPersist/WorkCollection.h"
#include "bench/ResidentMemory.h"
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

// ---------------------------------------------------------------------------
// Side by side with raw SQLite

constexpr int kWriteRows = 100000;

CCoverageData CoverageRow(uint32_t id) {
    CCoverageData c(id);
    c.JobId = 1;
    c.LEasting = 500000.0 + (id % 977) * 0.731;
    c.REasting = c.LEasting + 24.0;
    c.LNorthing = c.RNorthing = 5800000.0 + id * 0.913;
    c.Seconds = 1700000000 + static_cast<int32_t>(id / 5);
    c.AntennaHeight = 101.5f;
    c.HDOP = 1;
    c.GPSQuality = 4;
    c.Satelites = 12;
    c.Bin1Id = 2;
    c.Bin1Rate = 80.0f;
    c.Bin1VolUsed = 0.25f;
    c.SectionsStatus = 7;
    c.SectionsId = 1;
    c.StatusField = 1;
    return c;
}

void WaitInitialised(CJobPersistenceEngine& engine) {
    while (!engine.IsInitialised() && !engine.HasFailed()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Saves queued from the caller's thread until the last one is committed.
void BM_SaveToCommitted(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string name = "write" + std::to_string(round++) + ".QVJ";
        auto jobs = std::make_unique<CJobCollection>();
        auto engine = std::make_unique<CJobPersistenceEngine>(JobFolderOf(BenchFolder()), name, nullptr, jobs.get());
        engine->Start();
        WaitInitialised(*engine);
        state.ResumeTiming();

        for (uint32_t id = 1; id <= kWriteRows; ++id) {
            const CCoverageData c = CoverageRow(id);
            engine->Save(&c);
        }
        while (engine->GetQueueLength() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        engine->Commit();

        state.PauseTiming();
        engine->Stop();
        engine.reset();
        fs::remove(JobFolderOf(BenchFolder()) / name);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kWriteRows);
}
BENCHMARK(BM_SaveToCommitted)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_RawInsertCommitted(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path file = JobFolderOf(BenchFolder()) / ("raw" + std::to_string(round++) + ".QVJ");
        { testsupport::JobFileWriter made(file); }
        state.ResumeTiming();

        {
            // One prepared INSERT with bound values on a plain connection;
            // the writer begins a transaction on opening and commits on closing.
            testsupport::JobFileWriter w(file, false, false);
            for (uint32_t id = 1; id <= kWriteRows; ++id) {
                w.InsertCoverage(CoverageRow(id));
                if (id % 1000 == 0) w.Exec("COMMIT; BEGIN;");
            }
        }

        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kWriteRows);
}
BENCHMARK(BM_RawInsertCommitted)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

// 50k coverage rows, 5k run lines, 2k boundary points.
const std::string& LoadJobName() {
    static const std::string name = [] {
        const std::string n = "load57k.QVJ";
        testsupport::MakeFieldJob(BenchFolder() / "Jobs" / n, 50000, 5000, 2000);
        return n;
    }();
    return name;
}

void BM_LoadJob(benchmark::State& state) {
    const std::string file = LoadJobName();
    for (auto _ : state) {
        state.PauseTiming();
        auto alarms = std::make_unique<CAlarmRegistry>();
        auto work = std::make_unique<CWorkCollection>(alarms.get());
        auto jobs = std::make_unique<CJobCollection>();
        state.ResumeTiming();

        std::string name = file;
        CJobPersistenceEngine engine(JobFolderOf(BenchFolder()), name, work.get(), jobs.get());
        engine.Start();
        WaitInitialised(engine);

        state.PauseTiming();
        if (!engine.IsInitialised()) state.SkipWithError(engine.GetErrorText().c_str());
        if (jobs->CoverageRecords.GetCount() != 50000) state.SkipWithError("the job did not load whole");
        engine.Stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadJob)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

// What the peer keeps of a row: every column, typed.
struct RawCoverage {
    int64_t ints[20];
    double reals[17];
};
struct RawLine {
    int64_t id, jobId, status;
    double le, ln, re, rn;
};
struct RawVertex {
    int64_t id, jobId, polyId;
    double e, n;
};
struct RawJob {
    std::vector<RawCoverage> coverage;
    std::vector<RawLine> lines;
    std::vector<RawVertex> boundary;
};

// Steps one SELECT, handing each row to `take`.
template <class F>
bool SelectAll(sqlite3* db, const char* sql, F take) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return false;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) take(s);
    sqlite3_finalize(s);
    return rc == SQLITE_DONE;
}

bool RawLoad(const fs::path& file, RawJob& job, bool check) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    bool ok = true;
    if (check) ok = SelectAll(db, "PRAGMA integrity_check;", [](sqlite3_stmt*) {});
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    ok = ok && SelectAll(db, "SELECT * FROM CoverageData ORDER BY Id;", [&](sqlite3_stmt* s) {
        RawCoverage r;
        int ni = 0, nr = 0;
        for (int c = 0; c < 37; ++c) {
            if (sqlite3_column_type(s, c) == SQLITE_FLOAT) {
                if (nr < 17) r.reals[nr++] = sqlite3_column_double(s, c);
            } else if (ni < 20) {
                r.ints[ni++] = sqlite3_column_int64(s, c);
            }
        }
        job.coverage.push_back(r);
    });
    ok = ok && SelectAll(db, "SELECT * FROM RunLineData ORDER BY Id;", [&](sqlite3_stmt* s) {
        job.lines.push_back(RawLine{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 6),
                                    sqlite3_column_double(s, 2), sqlite3_column_double(s, 3),
                                    sqlite3_column_double(s, 4), sqlite3_column_double(s, 5)});
    });
    ok = ok && SelectAll(db, "SELECT * FROM BoundaryData ORDER BY Id;", [&](sqlite3_stmt* s) {
        job.boundary.push_back(RawVertex{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1),
                                         sqlite3_column_int64(s, 2), sqlite3_column_double(s, 3),
                                         sqlite3_column_double(s, 4)});
    });
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return ok;
}

void BM_RawCheckAndSelect(benchmark::State& state) {
    const fs::path file = JobFolderOf(BenchFolder()) / LoadJobName();
    for (auto _ : state) {
        RawJob job;
        if (!RawLoad(file, job, true) || job.coverage.size() != 50000) state.SkipWithError("raw load failed");
        benchmark::DoNotOptimize(job);
    }
}
BENCHMARK(BM_RawCheckAndSelect)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

// The reader walks each table from its first record to its last.
void BM_ReaderWalk(benchmark::State& state) {
    const fs::path file = JobFolderOf(BenchFolder()) / LoadJobName();
    for (auto _ : state) {
        CJobReadEngine reader(file);
        int64_t rows = 0;
        double sum = 0.0;
        CCoverageData c;
        for (bool more = reader.ReadFirst(&c); more; more = reader.ReadNext(&c)) {
            ++rows;
            sum += c.LEasting;
        }
        CRunLineData r;
        for (bool more = reader.ReadFirst(&r); more; more = reader.ReadNext(&r)) {
            ++rows;
            sum += r.LEasting;
        }
        CBoundaryData b;
        for (bool more = reader.ReadFirst(&b); more; more = reader.ReadNext(&b)) {
            ++rows;
            sum += b.Easting;
        }
        if (rows != 57000) state.SkipWithError("the walk missed rows");
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReaderWalk)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_RawSelectWalk(benchmark::State& state) {
    const fs::path file = JobFolderOf(BenchFolder()) / LoadJobName();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
        int64_t rows = 0;
        double sum = 0.0;
        // Every column taken, as the reader takes them into its record.
        auto all = [&](sqlite3_stmt* s) {
            ++rows;
            const int n = sqlite3_column_count(s);
            for (int c = 0; c < n; ++c) {
                if (sqlite3_column_type(s, c) == SQLITE_FLOAT) sum += sqlite3_column_double(s, c);
                else sum += static_cast<double>(sqlite3_column_int64(s, c));
            }
        };
        SelectAll(db, "SELECT * FROM CoverageData ORDER BY Id;", all);
        SelectAll(db, "SELECT * FROM RunLineData ORDER BY Id;", all);
        SelectAll(db, "SELECT * FROM BoundaryData ORDER BY Id;", all);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (rows != 57000) state.SkipWithError("the walk missed rows");
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RawSelectWalk)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->ReportAggregatesOnly(true);

// Peak resident size while `work` runs, above the size before it. Measured
// in a child process, so memory an earlier run kept in the allocator does
// not hide the growth; the kernel's high-water mark is reset first and, as
// the kernel updates it lazily, `work` also samples the size itself where it
// holds the most (`sample`). Run these two on their own
// (--benchmark_filter=PeakMemory): heap kept by earlier benchmarks of the
// same process is reused without showing in the resident size.
template <class F>
double PeakResidentMbDuring(F work) {
    int fds[2];
    if (pipe(fds) != 0) return -1.0;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        benchmem::ResetPeak();
        const double before = benchmem::StatusMb("VmRSS:");
        double sampled = before;
        work([&] { sampled = std::max(sampled, benchmem::StatusMb("VmRSS:")); });
        const double peak = std::max(sampled, benchmem::StatusMb("VmHWM:")) - before;
        if (write(fds[1], &peak, sizeof peak) != sizeof peak) {}
        _exit(0);
    }
    close(fds[1]);
    double peak = -1.0;
    if (child < 0 || read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1.0;
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return peak;
}

void BM_LoadPeakMemory(benchmark::State& state) {
    const std::string file = JobOf(42000);
    double peak = 0.0;
    for (auto _ : state) {
        peak = PeakResidentMbDuring([&](auto sample) {
            auto alarms = std::make_unique<CAlarmRegistry>();
            auto work = std::make_unique<CWorkCollection>(alarms.get());
            auto jobs = std::make_unique<CJobCollection>();
            std::string name = file;
            CJobPersistenceEngine engine(JobFolderOf(BenchFolder()), name, work.get(), jobs.get());
            engine.Start();
            WaitInitialised(engine);
            sample();
            engine.Stop();
        });
    }
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_RawRowsPeakMemory(benchmark::State& state) {
    const fs::path file = JobFolderOf(BenchFolder()) / JobOf(42000);
    double peak = 0.0;
    for (auto _ : state) {
        peak = PeakResidentMbDuring([&](auto sample) {
            RawJob job;
            RawLoad(file, job, true);
            sample();
            benchmark::DoNotOptimize(job);
        });
    }
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_RawRowsPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
