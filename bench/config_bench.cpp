// Loading and saving a large configuration: 20 rigs with all their device
// records, 300 products, 5,000 job-history rows and 1,000 master files.
//
// Side by side with raw SQLite on a connection of its own, the same rows:
//   BM_ConfigOpenAtStartUp vs BM_RawOpenCheckSelect   open, quick_check and
//       one SELECT of every table stepped into typed values;
//   BM_ConfigLoadAll       vs BM_RawSelectAll         one SELECT of every
//       table in one read transaction;
//   BM_ConfigSaveAll       vs BM_RawUpdateAll         every row written again
//       by one prepared UPDATE per table in one transaction (full sync).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/SerialPortLister.h"

namespace {

// A fresh folder under the temp folder, removed at the end.
class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp writes the folder's real name over the six X's in place, so the template has to
        // be a writable string of our own, and path_ is taken from it only after the call has
        // succeeded.
        std::string tmpl = (std::filesystem::temp_directory_path() / "avcfgbench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchDir() {
        // The error_code overload reports a failed removal instead of throwing, which in a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Counts the whole configuration must show after a load. Check compares the first three with the
// loaded lists.
constexpr int kRigs = 20;
constexpr int kProducts = 300;
constexpr int kHistories = 5000;
constexpr int kMasterFiles = 1000;

// Fills one master list with count records numbered upward from first. FieldId cycles through 1 to
// 40, so with 250 records the fields 1 to 10 get seven each and the others six.
template <class T>
void AddMasters(TObjectList<T>& list, int first, int count) {
    for (int i = 0; i < count; ++i) {
        auto r = std::make_unique<T>(first + i);
        r->FieldId = 1 + i % 40;
        r->Name = "MASTER " + std::to_string(first + i);
        r->FileName = "MasterFiles/" + r->Name + ".csv";
        // The entry text is built before the record is moved into the list, because r is empty
        // afterwards. Record 7 gives "MASTER 7=7".
        std::string text = r->Name + "=" + std::to_string(first + i);
        list.AddObject(text, std::move(r));
    }
}

// One large configuration database, built once for all benchmarks.
class LargeConfig {
public:
    LargeConfig() {
        options.PortLister = &ports;
        auto config = std::make_unique<CConfigParams>(dir.Path(), options);
        // Starts at 2 and so adds 19 rigs: a new configuration is expected to hold one already,
        // and Check later insists on exactly kRigs.
        for (int i = 2; i <= kRigs; ++i) config->AddRig("RIG " + std::to_string(i));
        auto& products = config->Picklists.ProductList;
        // Runs until the list holds kProducts entries, not for a fixed number of turns, so
        // products already in a new configuration count towards the 300. Ids go up from 5000.
        for (int id = 5000; products.Count() < kProducts; ++id) {
            auto p = std::make_unique<CProduct>(id);
            p->Name = "PRODUCT " + std::to_string(id);
            std::string text = p->Name + "=" + std::to_string(id);
            products.AddObject(text, std::move(p));
        }
        for (int i = 1; i <= kHistories; ++i) {
            auto h = std::make_unique<CJobsHistory>(i);
            h->Name = "JOB " + std::to_string(i);
            h->FilePathName = "Jobs/JOB " + std::to_string(i) + ".AVJ";
            std::string text = h->Name + "=" + std::to_string(i);
            config->JobsHistoryList.AddObject(text, std::move(h));
        }
        // 1000 / 4 = 250 records for each of the four lists. Each list numbers its own from 1, so
        // the same ids and names occur in all four.
        const int each = kMasterFiles / 4;
        AddMasters(config->MasterBoundaryList, 1, each);
        AddMasters(config->MasterObstacleList, 1, each);
        AddMasters(config->MasterRunLineList, 1, each);
        AddMasters(config->MasterRateMapList, 1, each);
        if (!config->SaveAll()) throw std::runtime_error("could not build the large configuration");
    }
    // Opens the same folder with the same options each time. The caller owns the result, and must
    // let go of it before this object dies, as the options point at ports.
    std::unique_ptr<CConfigParams> Open() { return std::make_unique<CConfigParams>(dir.Path(), options); }
    std::filesystem::path File() const { return dir.Path() / ConfigDbFileName; }

private:
    // The order of these members matters: ports is built from sys.Path(), so sys must come before
    // it, and on destruction ports goes before the folder it was given.
    ScratchDir dir;
    ScratchDir sys;
    CCommPortLister ports{sys.Path()};
    TConfigOpenOptions options;
};

LargeConfig& Large() {
    // Built on the first call and shared by every later one, so a benchmark that needs the build
    // kept out of its timing must call Large() before its loop. The folders are removed at program
    // exit.
    static LargeConfig large;
    return large;
}

void Check(benchmark::State& state, const CConfigParams& c) {
    if (c.RigList.Count() != kRigs || c.JobsHistoryList.Count() != kHistories ||
        c.Picklists.ProductList.Count() != kProducts)
        state.SkipWithError("the configuration did not load whole");
}

void BM_ConfigLoadAll(benchmark::State& state) {
    // Opened outside the loop, so only LoadAll is timed. The check comes after the loop and so
    // sees the result of repeated loads: lists that grew with each load instead of being replaced
    // would fail it.
    auto config = Large().Open();
    for (auto _ : state) benchmark::DoNotOptimize(config->LoadAll());
    Check(state, *config);
}
BENCHMARK(BM_ConfigLoadAll)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ConfigSaveAll(benchmark::State& state) {
    auto config = Large().Open();
    Check(state, *config);
    int n = 0;
    for (auto _ : state) {
        // Runs through 0.01, 0.02 up to 0.09, then 0.0 and round again, so two saves in a row
        // never write the same value.
        config->Globals->NudgeAmount = 0.01 * (++n % 10);  // something changes each time
        if (!config->SaveAll()) state.SkipWithError("SaveAll failed");
    }
}
BENCHMARK(BM_ConfigSaveAll)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Start-up as the program sees it: open, check, load, refresh the backup.
void BM_ConfigOpenAtStartUp(benchmark::State& state) {
    // Builds the database before timing starts. Otherwise the first iteration would pay for
    // creating thousands of rows.
    Large();
    for (auto _ : state) {
        auto config = Large().Open();
        benchmark::DoNotOptimize(config->RigList.Count());
        // Teardown is kept out of the figure. Db must be cleared before reset(), since the
        // destructor would otherwise still save.
        state.PauseTiming();
        config->Db = nullptr;  // skip the exit save: it is measured above
        config.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConfigOpenAtStartUp)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// ---------------------------------------------------------------------------
// Raw SQLite peers

// One stored value, typed.
struct RawValue {
    // type says which of i, d and t holds the value; the others keep their defaults.
    int type = SQLITE_NULL;
    int64_t i = 0;
    double d = 0.0;
    std::string t;
};

// Table names in a fixed order. BM_RawUpdateAll relies on this: it pairs its statements with the
// rows from SelectAll purely by position.
std::vector<std::string> Tables(sqlite3* db) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return out;
}

// Every row of every table (rowid first), stepped into typed values.
size_t SelectAll(sqlite3* db, std::vector<std::vector<std::vector<RawValue>>>& tables) {
    size_t rows = 0;
    tables.clear();
    for (const std::string& table : Tables(db)) {
        // The entry is added before the statement is prepared, so a table that cannot be read this
        // way still leaves an empty one and later tables keep their position.
        auto& out = tables.emplace_back();
        sqlite3_stmt* s = nullptr;
        // Asking for rowid first puts it in column 0, with the table's own columns from 1 on. The
        // UPDATE benchmark depends on this layout.
        const std::string sql = "SELECT rowid, * FROM " + table + ";";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) continue;
        while (sqlite3_step(s) == SQLITE_ROW) {
            auto& row = out.emplace_back(static_cast<size_t>(sqlite3_column_count(s)));
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                RawValue& v = row[static_cast<size_t>(c)];
                v.type = sqlite3_column_type(s, c);
                if (v.type == SQLITE_INTEGER) v.i = sqlite3_column_int64(s, c);
                else if (v.type == SQLITE_FLOAT) v.d = sqlite3_column_double(s, c);
                else if (v.type == SQLITE_TEXT) v.t = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
            }
            ++rows;
        }
        sqlite3_finalize(s);
    }
    return rows;
}

size_t SelectAllInOneTransaction(sqlite3* db) {
    // One read transaction gives every SELECT the same snapshot and saves taking and releasing the
    // read lock per table. Building and freeing the row vectors falls within the caller's timing
    // too.
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    std::vector<std::vector<std::vector<RawValue>>> tables;
    const size_t rows = SelectAll(db, tables);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    return rows;
}

void BM_RawOpenCheckSelect(benchmark::State& state) {
    const auto file = Large().File();
    size_t rows = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file is an error and not a new empty database. The
        // quick_check below is run for its cost; its result rows are dropped.
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "PRAGMA quick_check;", nullptr, nullptr, nullptr);
        rows = SelectAllInOneTransaction(db);
        sqlite3_close(db);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RawOpenCheckSelect)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_RawSelectAll(benchmark::State& state) {
    sqlite3* db = nullptr;
    // One connection serves all iterations, so opening the file and reading the schema are not
    // part of this figure, unlike in BM_RawOpenCheckSelect.
    sqlite3_open_v2(Large().File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    size_t rows = 0;
    for (auto _ : state) rows = SelectAllInOneTransaction(db);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RawSelectAll)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_RawUpdateAll(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(Large().File().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Wait up to five seconds for another connection's lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    std::vector<std::vector<std::vector<RawValue>>> tables;
    const size_t rows = SelectAll(db, tables);
    const std::vector<std::string> names = Tables(db);
    // One UPDATE per table setting every column by rowid.
    std::vector<sqlite3_stmt*> updates;
    for (const std::string& table : names) {
        // This statement is never stepped; it only supplies column names. They belong to it, so
        // the SQL text must be complete before it is finalized. Columns A and B give "SET A=?, B=?
        // WHERE rowid=?".
        sqlite3_stmt* cols = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM " + table + " LIMIT 0;").c_str(), -1, &cols, nullptr);
        std::string sql = "UPDATE " + table + " SET ";
        for (int c = 0; c < sqlite3_column_count(cols); ++c)
            sql += std::string(c ? ", " : "") + sqlite3_column_name(cols, c) + "=?";
        sql += " WHERE rowid=?;";
        sqlite3_finalize(cols);
        sqlite3_stmt* u = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &u, nullptr);
        // Stored even when null, to keep updates[t] in step with tables[t]; the timed loop skips
        // null entries.
        updates.push_back(u);
    }
    for (auto _ : state) {
        // IMMEDIATE takes the write lock at the start, not at the first UPDATE.
        sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        for (size_t t = 0; t < tables.size(); ++t) {
            sqlite3_stmt* u = updates[t];
            if (!u) continue;
            for (const auto& row : tables[t]) {
                const int n = static_cast<int>(row.size());
                // Parameters count from 1 and column 0 is the rowid, so column c goes to parameter
                // c. With two table columns n is 3: parameters 1 and 2 are the values and 3 is the
                // rowid in the WHERE. Text is bound SQLITE_STATIC, without a copy, which holds
                // because tables outlives the loop unchanged.
                for (int c = 1; c < n; ++c) {
                    const RawValue& v = row[static_cast<size_t>(c)];
                    if (v.type == SQLITE_INTEGER) sqlite3_bind_int64(u, c, v.i);
                    else if (v.type == SQLITE_FLOAT) sqlite3_bind_double(u, c, v.d);
                    else if (v.type == SQLITE_TEXT) sqlite3_bind_text(u, c, v.t.c_str(), -1, SQLITE_STATIC);
                    else sqlite3_bind_null(u, c);
                }
                sqlite3_bind_int64(u, n, row[0].i);
                if (sqlite3_step(u) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
                // A stepped statement must be reset before new values can be bound to it.
                sqlite3_reset(u);
            }
        }
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    }
    // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while any is
    // left. Finalizing a null one does nothing.
    for (sqlite3_stmt* u : updates) sqlite3_finalize(u);
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RawUpdateAll)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
