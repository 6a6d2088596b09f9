#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/Platform/Clock.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/WaitUntil.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/TempDir.h"

using enginekit::Coverage;
using enginekit::QueryInt;
using enginekit::QueryText;
using enginekit::StartAndWait;
using enginekit::WaitForEmptyQueue;
namespace fs = std::filesystem;

namespace {

class EngineTest : public ::testing::Test {
protected:
    EngineTest() { SetLogFolder(dir.Path()); }
    ~EngineTest() override { SetLogFolder(fs::path()); }
    testsupport::TempDir dir;
    fs::path folder = JobFolderOf(dir.Path());
    CJobCollection jobs;
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
};

// Commits seen through SQLite's own hooks: the number of rows inserted
// when each COMMIT went through.
struct CommitWatch {
    std::mutex lock;
    int64_t inserted = 0;
    std::vector<int64_t> commitsAt;
    void Attach(sqlite3* db) {
        sqlite3_update_hook(
            db,
            [](void* p, int op, const char*, const char* table, sqlite3_int64) {
                auto* w = static_cast<CommitWatch*>(p);
                if (op == SQLITE_INSERT && std::string(table) == "CoverageData") {
                    std::lock_guard<std::mutex> g(w->lock);
                    ++w->inserted;
                }
            },
            this);
        sqlite3_commit_hook(
            db,
            [](void* p) -> int {
                auto* w = static_cast<CommitWatch*>(p);
                std::lock_guard<std::mutex> g(w->lock);
                w->commitsAt.push_back(w->inserted);
                return 0;
            },
            this);
    }
    std::vector<int64_t> Commits() {
        std::lock_guard<std::mutex> g(lock);
        return commitsAt;
    }
};

// Two new jobs started within one second are given the same name; the one
// made second takes the next free name instead of failing.
TEST_F(EngineTest, TwoNewJobsOfOneSecondGetTwoFiles) {
    CJobCollection otherJobs;
    std::string first, second;
    std::unique_ptr<CJobPersistenceEngine> a, b;
    for (int i = 0; i < 5 && (first.empty() || first != second); ++i) {
        first.clear();
        second.clear();
        a = std::make_unique<CJobPersistenceEngine>(folder, first, nullptr, &jobs);
        b = std::make_unique<CJobPersistenceEngine>(folder, second, nullptr, &otherJobs);
    }
    ASSERT_EQ(first, second);
    ASSERT_TRUE(StartAndWait(*a)) << a->GetErrorText();
    ASSERT_TRUE(StartAndWait(*b)) << b->GetErrorText();
    EXPECT_EQ(a->GetFileName(), first);
    EXPECT_NE(b->GetFileName(), first);
    EXPECT_EQ(b->GetFilePath(), folder / b->GetFileName());
    for (const auto& e : {a->GetFilePath(), b->GetFilePath()})
        EXPECT_EQ(QueryInt(e, "SELECT count(*) FROM JobData WHERE Id=1;"), 1) << e;
}

TEST_F(EngineTest, NewJobFileHasSixteenTablesAndAFreshHeaderWrittenInOneTransaction) {
    jobs.JobHeader.Name = "old job";
    jobs.JobHeader.Zone = 55;
    jobs.JobHeader.ResI1 = 1;  // the last job took its zone from a fix
    std::string name;
    CommitWatch watch;  // outlives the engine, whose last commit it sees
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    engine.OnConnectionOpened = [&](sqlite3* db) { watch.Attach(db); };
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{14}\.QVJ)"))) << name;
    EXPECT_EQ(engine.GetFileName(), "");  // not initialised yet
    ASSERT_TRUE(StartAndWait(engine)) << engine.GetErrorText();
    EXPECT_EQ(engine.GetFileName(), name);

    const fs::path file = folder / name;
    EXPECT_EQ(QueryInt(file, "SELECT count(*) FROM sqlite_master WHERE type='table';"), 16);
    EXPECT_EQ(QueryInt(file, "SELECT count(*) FROM JobData WHERE Id=1;"), 1);
    EXPECT_EQ(QueryText(file, "SELECT Datum FROM JobData;"), "WGS84");
    EXPECT_EQ(jobs.JobHeader.Name, "");
    EXPECT_EQ(jobs.JobHeader.Zone, 1);
    // A new job must not inherit the last job's zone: the flag is clear in
    // memory and in the file.
    EXPECT_EQ(jobs.JobHeader.ResI1, 0);
    EXPECT_EQ(QueryInt(file, "SELECT ResI1 FROM JobData WHERE Id=1;"), 0);
    EXPECT_EQ(QueryInt(file, "SELECT Zone FROM JobData WHERE Id=1;"), 1);
    EXPECT_EQ(watch.Commits().size(), 1u);  // tables and header together
    EXPECT_EQ(QueryText(file, "PRAGMA journal_mode;"), "delete");
}

TEST_F(EngineTest, MasterFileWithoutHeaderLeavesTheOpenJobAlone) {
    jobs.JobHeader.Name = "open job";
    std::string name = "Field 7.QVJ";
    const fs::path masters = dir.Path() / "MasterFiles";
    CJobPersistenceEngine engine(masters, name, nullptr, &jobs);
    engine.WriteJobHeader = 0;
    ASSERT_TRUE(StartAndWait(engine)) << engine.GetErrorText();
    EXPECT_EQ(QueryInt(masters / name, "SELECT count(*) FROM JobData;"), 0);
    EXPECT_EQ(jobs.JobHeader.Name, "open job");
}

TEST_F(EngineTest, SecondJobInTheSameSecondGetsSuffix) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string first, second;
        CJobPersistenceEngine a(folder, first, nullptr, &jobs);
        ASSERT_TRUE(StartAndWait(a));
        CJobPersistenceEngine b(folder, second, nullptr, &jobs);
        if (first.substr(0, 14) != second.substr(0, 14)) continue;  // the clock turned a second
        EXPECT_EQ(second, first.substr(0, 14) + "_1.QVJ");
        ASSERT_TRUE(StartAndWait(b));
        std::string third;
        CJobPersistenceEngine c(folder, third, nullptr, &jobs);
        if (third.substr(0, 14) == first.substr(0, 14)) {
            EXPECT_EQ(third, first.substr(0, 14) + "_2.QVJ");
        }
        return;
    }
    GTEST_SKIP() << "clock kept turning";
}

TEST_F(EngineTest, FolderThatCannotBeMadeFailsTheEngine) {
    ASSERT_TRUE(testsupport::ReadFileBytes(dir / "x").empty());
    { std::ofstream(dir / "plainfile") << "x"; }
    std::string name;
    CJobPersistenceEngine engine(dir / "plainfile" / "Jobs", name, nullptr, &jobs);
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(engine.HasFailed());
    EXPECT_EQ(engine.GetErrorText(), "Could not create file directory");
    EXPECT_FALSE(StartAndWait(engine));
}

TEST_F(EngineTest, LoadingAMissingFileFailsInsteadOfMakingAnEmptyJob) {
    fs::create_directories(folder);
    // A path stored on the terminal: only its file part counts.
    std::string name = "C:\\Agrivue\\Jobs\\20240101120000.QVJ";
    CJobPersistenceEngine engine(folder, name, &work, &jobs);
    EXPECT_EQ(name, "20240101120000.QVJ");
    EXPECT_FALSE(StartAndWait(engine));
    EXPECT_TRUE(engine.HasFailed());
    EXPECT_EQ(engine.GetErrorText(), "Job file not found");
    EXPECT_FALSE(fs::exists(folder / name));
}

TEST_F(EngineTest, StoredPathWithEitherSeparatorOpensTheFileInTheJobFolder) {
    fs::create_directories(folder);
    testsupport::MakeFieldJob(folder / "20240101120000.QVJ", 10, 2, 4);
    for (std::string stored : {"/old/root/Jobs/20240101120000.QVJ", ".\\Jobs\\20240101120000.QVJ"}) {
        CJobCollection j;
        CWorkCollection w(&alarms);
        CJobPersistenceEngine engine(folder, stored, &w, &j);
        EXPECT_EQ(stored, "20240101120000.QVJ");
        ASSERT_TRUE(StartAndWait(engine)) << engine.GetErrorText();
        EXPECT_EQ(j.CoverageRecords.GetCount(), 10);
    }
}

TEST_F(EngineTest, RequestsBeforeInitialisationAreRefusedWithTheirTexts) {
    struct Case {
        std::function<bool(CJobPersistenceEngine&, const CJobPersistObject*)> call;
        const char* text;
    } cases[] = {
        {[](CJobPersistenceEngine& e, const CJobPersistObject* r) { return e.Save(r); },
         "Trying to save without being initialised"},
        {[](CJobPersistenceEngine& e, const CJobPersistObject* r) { return e.Update(r); },
         "Trying to update without being initialised"},
        {[](CJobPersistenceEngine& e, const CJobPersistObject* r) { return e.DeleteAll(r); },
         "Trying to delete all without being initialised"},
    };
    for (const Case& c : cases) {
        std::string name;
        CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
        CCoverageData rec = Coverage(1);
        EXPECT_FALSE(c.call(engine, &rec));
        EXPECT_EQ(engine.GetErrorText(), c.text);
        EXPECT_EQ(engine.GetQueueLength(), 0);
        EXPECT_FALSE(engine.Commit());
    }
}

TEST_F(EngineTest, WritesAreBatchedInThousandsAndTheRestCommitsOnCommit) {
    std::string name;
    CommitWatch watch;
    {
        CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
        engine.SetCommitIntervalMs(600000);  // only the batch size decides here
        engine.OnConnectionOpened = [&](sqlite3* db) { watch.Attach(db); };
        ASSERT_TRUE(StartAndWait(engine));
        const size_t creation = watch.Commits().size();
        for (uint32_t id = 1; id <= 2500; ++id) {
            CCoverageData c = Coverage(id);
            ASSERT_TRUE(engine.Save(&c));
        }
        ASSERT_TRUE(WaitForEmptyQueue(engine));
        // Seen from another connection: the first 2000 are on disk already.
        EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 2000);
        EXPECT_TRUE(engine.Commit());
        EXPECT_FALSE(engine.Commit());  // nothing open any more
        const std::vector<int64_t> commits = watch.Commits();
        ASSERT_EQ(commits.size(), creation + 3);
        EXPECT_EQ(std::vector<int64_t>(commits.begin() + creation, commits.end()),
                  (std::vector<int64_t>{1000, 2000, 2500}));
    }
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 2500);
}

// A batch COMMIT that meets a reader is not dropped: it is tried again
// (by the next write or once the queue is idle) until it goes through,
// without any caller's Commit.
TEST_F(EngineTest, RefusedBatchCommitIsRetriedUntilItGoesThrough) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    engine.SetCommitIntervalMs(600000);  // no time bound: only the batch rule commits
    engine.OnConnectionOpened = [](sqlite3* db) {
        sqlite3_busy_timeout(db, 20);  // give up quickly on the reader below
    };
    ASSERT_TRUE(StartAndWait(engine));

    // A reader in the middle of a read transaction holds a shared lock.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open((folder / name).c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM JobData;", nullptr, nullptr, nullptr), SQLITE_OK);
    for (uint32_t id = 1; id <= 1000; ++id) {
        CCoverageData c = Coverage(id);
        ASSERT_TRUE(engine.Save(&c));
    }
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    EXPECT_GE(engine.GetHealth().TransactionFailures, 1u);  // the 1000th write's COMMIT was refused
    EXPECT_EQ(sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(reader);

    CCoverageData next = Coverage(1001);
    ASSERT_TRUE(engine.Save(&next));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int64_t onDisk = 0;
    while ((onDisk = QueryInt(folder / name, "SELECT count(*) FROM CoverageData;")) < 1000 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(onDisk, 1000);
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    const SJobStoreHealth h = engine.GetHealth();
    EXPECT_EQ(h.WriteFailures, 0u);
    EXPECT_EQ(h.LostWrites, 0u);
    engine.Commit();  // the 1001st, unless the retry took it along
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 1001);
}

// A reader that keeps the file (a backup tool copying it) makes every COMMIT
// fail without rolling anything back. Once the oldest uncommitted write is
// older than the commit interval plus the grace the health says failing;
// when the reader lets go and a commit goes through it says so no longer.
TEST_F(EngineTest, CommitsHeldOffByAReaderTurnTheHealthFailingUntilOneGoesThrough) {
    platform::ManualClock clock;
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    engine.SetClock(clock);
    engine.OnConnectionOpened = [](sqlite3* db) { sqlite3_busy_timeout(db, 20); };
    ASSERT_TRUE(StartAndWait(engine));
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open((folder / name).c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM JobData;", nullptr, nullptr, nullptr), SQLITE_OK);
    for (uint32_t id = 1; id <= 10; ++id) {
        CCoverageData c = Coverage(id);
        ASSERT_TRUE(engine.Save(&c));
    }
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    EXPECT_FALSE(engine.GetHealth().Failing);

    // Past the interval: the engine commits, the reader refuses it.
    clock.Advance(std::chrono::seconds(5));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine.GetHealth().TransactionFailures == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SJobStoreHealth h = engine.GetHealth();
    ASSERT_GE(h.TransactionFailures, 1u);
    EXPECT_FALSE(h.Failing) << "within the grace a refused commit is only retried";

    clock.Advance(std::chrono::seconds(5));  // the reader has held the file for 10 s
    h = engine.GetHealth();
    EXPECT_TRUE(h.Failing);
    EXPECT_TRUE(h.CommitOverdue);
    EXPECT_NE(h.LastFailure.find("10 recorded writes have not reached the job file for 10 s"), std::string::npos)
        << h.LastFailure;
    // The engine logs it once, on its next refused commit.
    const auto logged = [&] {
        return testsupport::ReadFileBytes(dir / "AVLog.Log").find("have not reached the job file") != std::string::npos;
    };
    while (!logged() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(logged());

    EXPECT_EQ(sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(reader);
    while (engine.GetHealth().Failing && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    h = engine.GetHealth();
    EXPECT_FALSE(h.Failing) << "a commit went through";
    EXPECT_FALSE(h.CommitOverdue);
    EXPECT_EQ(h.WriteFailures, 0u);
    EXPECT_EQ(h.LostWrites, 0u);
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 10);
}

// Another program takes the job file: the first write that waited the busy
// bound for it (here the transaction's BEGIN) makes the store fail at once
// (the run screen's alarm 102), not only once the record's own write has
// waited as long again; the first write that lands clears it.
TEST_F(EngineTest, AWriteThatWaitedTheBusyBoundMakesTheStoreFailAtOnce) {
    platform::ManualClock clock;
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    engine.SetClock(clock);
    ASSERT_TRUE(StartAndWait(engine));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((folder / name).c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    CCoverageData c = Coverage(1);
    ASSERT_TRUE(engine.Save(&c));
    // The busy wait runs on the engine's clock: a second of it at a time
    // until the store says it fails, and not a moment more.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            if (engine.IsFailing()) return true;
            clock.Advance(std::chrono::seconds(1));
            return false;
        },
        std::chrono::seconds(60)));
    SJobStoreHealth h = engine.GetHealth();
    EXPECT_EQ(h.WriteFailures, 0u) << "failing before the record's own write gave up";
    EXPECT_GE(h.TransactionFailures, 1u);

    sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            if (!engine.IsFailing()) return true;
            clock.Advance(std::chrono::seconds(1));
            return false;
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    engine.Commit();
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 1);
    EXPECT_EQ(engine.GetHealth().WriteFailures, 0u);
}

// A creation that fails part-way (here: the disk allows only three pages)
// leaves nothing in the job folder, neither under the job's name nor under
// the temporary one.
TEST_F(EngineTest, CreationThatFailsLeavesNoFileBehind) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    engine.OnConnectionOpened = [](sqlite3* db) {
        sqlite3_exec(db, "PRAGMA max_page_count=3;", nullptr, nullptr, nullptr);
    };
    EXPECT_FALSE(StartAndWait(engine));
    // The message says the cause.
    EXPECT_EQ(engine.GetErrorText(), "Failed to create job file: it could not be made (database or disk is full)");
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(EngineTest, StoppingWritesWhatIsStillQueuedAndCommits) {
    std::string name;
    CommitWatch watch;
    {
        CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
        engine.SetCommitIntervalMs(600000);
        engine.OnConnectionOpened = [&](sqlite3* db) { watch.Attach(db); };
        ASSERT_TRUE(StartAndWait(engine));
        for (uint32_t id = 1; id <= 2500; ++id) {
            CCoverageData c = Coverage(id);
            ASSERT_TRUE(engine.Save(&c));
        }
        engine.Stop();
        EXPECT_TRUE(engine.IsTerminated());
    }
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 2500);
    EXPECT_EQ(watch.Commits().back(), 2500);
}

TEST_F(EngineTest, IdleQueueCommitsOnceTheTransactionIsOlderThanTheBound) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    engine.SetCommitIntervalMs(150);
    ASSERT_TRUE(StartAndWait(engine));
    for (uint32_t id = 1; id <= 7; ++id) {
        CCoverageData c = Coverage(id);
        ASSERT_TRUE(engine.Save(&c));
    }
    // No Commit from us: the engine commits on its own once it is idle.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int64_t seen = 0;
    while ((seen = QueryInt(folder / name, "SELECT count(*) FROM CoverageData;")) != 7 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen, 7);
    EXPECT_FALSE(engine.Commit());
}

TEST_F(EngineTest, UpdateAndDeleteAllReachTheFileAndTheCallerKeepsItsRecord) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    ASSERT_TRUE(StartAndWait(engine));
    CSundryData s(3);
    s.Operator = "O'Brien";
    ASSERT_TRUE(engine.Save(&s));
    s.Operator = "changed at once";  // the queued copy is the engine's own
    CSundryData u(3);
    u.Operator = "Kim";
    u.Comments = "wet";
    ASSERT_TRUE(engine.Update(&u));
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    ASSERT_TRUE(engine.Commit());
    EXPECT_EQ(QueryText(folder / name, "SELECT Operator || '/' || Comments FROM SundryData WHERE Id=3;"), "Kim/wet");

    for (uint32_t id = 1; id <= 3; ++id) {
        CCoverageData c = Coverage(id);
        ASSERT_TRUE(engine.Save(&c));
    }
    CCoverageData any(0);
    ASSERT_TRUE(engine.DeleteAll(&any));
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 0);
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM SundryData;"), 1);
    EXPECT_EQ(engine.GetErrorText(), "");
}

// A table replaced whole: the new rows in one request, committed at once,
// with writes queued before it kept; a row that cannot be written leaves
// the old rows as they were and is reported as a failed write.
TEST_F(EngineTest, AReplacementPutsTheNewRowsInWholeOrLeavesTheOldOnes) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    ASSERT_TRUE(StartAndWait(engine));
    auto rowsOf = [](const std::vector<CParRunLineData>& lines) {
        std::vector<const CJobPersistObject*> rows;
        for (const CParRunLineData& l : lines) rows.push_back(&l);
        return rows;
    };
    auto lines = [](std::initializer_list<uint32_t> ids, double easting) {
        std::vector<CParRunLineData> v;
        for (uint32_t id : ids) {
            v.emplace_back(id);
            v.back().JobId = 1;
            v.back().LEasting = easting;
        }
        return v;
    };
    const auto first = lines({1, 2, 3}, 10.0);
    ASSERT_TRUE(engine.ReplaceAll(CParRunLineData(), rowsOf(first)));
    CSundryData s(1);
    ASSERT_TRUE(engine.Save(&s));  // left open in the store's transaction
    const auto second = lines({1, 2, 3, 4}, 20.0);
    ASSERT_TRUE(engine.ReplaceAll(CParRunLineData(), rowsOf(second)));
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    // Committed with the replacement, not with the next batch.
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM ParRunLineData WHERE LEasting = 20;"), 4);
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM ParRunLineData;"), 4);
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM SundryData;"), 1);
    EXPECT_EQ(engine.GetHealth().WriteFailures, 0u);

    const auto broken = lines({1, 2, 2}, 30.0);  // a duplicate Id
    ASSERT_TRUE(engine.ReplaceAll(CParRunLineData(), rowsOf(broken)));
    CCoverageData c = Coverage(1);
    ASSERT_TRUE(engine.Save(&c));
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    engine.Commit();
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM ParRunLineData WHERE LEasting = 20;"), 4);
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM ParRunLineData;"), 4);
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 1) << "the store goes on";
    const SJobStoreHealth h = engine.GetHealth();
    EXPECT_EQ(h.WriteFailures, 1u);
    EXPECT_TRUE(h.Failing);
    EXPECT_NE(h.LastFailure.find("Failed to replace ParRunLineData at Id 2"), std::string::npos) << h.LastFailure;

    // Rows of another kind are refused at once.
    EXPECT_FALSE(engine.ReplaceAll(CParRunLineData(), {&c}));
}

TEST_F(EngineTest, NullRecordsAreReportedAndTheEngineGoesOn) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    ASSERT_TRUE(StartAndWait(engine));
    EXPECT_FALSE(engine.DeleteAll(nullptr));  // refused at once: no table to empty
    EXPECT_EQ(engine.GetQueueLength(), 0);
    EXPECT_EQ(engine.GetErrorText(), "Recieved packet was NULL");
    EXPECT_TRUE(engine.Save(nullptr));  // queued, reported on the engine thread
    CCoverageData c = Coverage(1);
    ASSERT_TRUE(engine.Save(&c));
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    ASSERT_TRUE(engine.Commit());
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 1);
}

TEST_F(EngineTest, FailedWriteIsReportedCountedAndLoggedAndLaterWritesGoOn) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    ASSERT_TRUE(StartAndWait(engine));
    CCoverageData c = Coverage(5);
    ASSERT_TRUE(engine.Save(&c));
    ASSERT_TRUE(engine.Save(&c));  // duplicate Id
    ASSERT_TRUE(engine.Save(&c));
    CCoverageData ghost = Coverage(99);
    ASSERT_TRUE(engine.Update(&ghost));  // no such row: SQLite calls it success
    CCoverageData next = Coverage(6);
    ASSERT_TRUE(engine.Save(&next));
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    ASSERT_TRUE(engine.Commit());
    EXPECT_EQ(engine.GetErrorText(), "Failed to save record");
    const SJobStoreHealth h = engine.GetHealth();
    EXPECT_EQ(h.WriteFailures, 2u);
    EXPECT_EQ(h.LostWrites, 0u);
    EXPECT_TRUE(h.Failing);
    EXPECT_NE(h.LastFailure.find("CoverageData Id 5"), std::string::npos) << h.LastFailure;
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 2);
    // Two failures within a second: one log line now, the other held back.
    const std::string log = testsupport::ReadFileBytes(dir / "AVLog.Log");
    EXPECT_NE(log.find("Failed to save record CoverageData Id 5"), std::string::npos);
}

// A ROLLBACK raised inside the file takes the whole open transaction with
// it, as SQLite may do after a full disk or an I/O error.
TEST_F(EngineTest, TransactionRolledBackBySqliteIsDetectedAndStaysVisible) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    engine.SetCommitIntervalMs(600000);
    ASSERT_TRUE(StartAndWait(engine));
    {
        testsupport::JobFileWriter w(folder / name, false, false);
        w.Exec("CREATE TRIGGER boom BEFORE INSERT ON CoverageData WHEN NEW.Id=4 "
               "BEGIN SELECT RAISE(ROLLBACK, 'disk went away'); END;");
    }
    for (uint32_t id = 1; id <= 6; ++id) {
        CCoverageData c = Coverage(id);
        ASSERT_TRUE(engine.Save(&c));
    }
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    EXPECT_TRUE(engine.Commit());
    const SJobStoreHealth h = engine.GetHealth();
    EXPECT_EQ(h.LostWrites, 3u);  // 1..3 were acknowledged and are gone
    EXPECT_TRUE(h.Failing);
    EXPECT_EQ(h.WriteFailures, 1u);
    EXPECT_EQ(h.LostRecords, 4u) << "1..3 rolled back, 4 refused";
    EXPECT_EQ(QueryText(folder / name, "SELECT group_concat(Id) FROM CoverageData;"), "5,6");
    EXPECT_NE(testsupport::ReadFileBytes(dir / "AVLog.Log")
                  .find("3 acknowledged writes went with it; the last write of 4 records has not reached"),
              std::string::npos);
}

// A full drive refuses every write, each in a transaction of its own that
// holds nothing acknowledged: each line counts what the file lacks so far,
// never "0 lost" while records are, and the last one (which the close
// quotes) gives the count the close finds.
TEST_F(EngineTest, EveryWriteRolledBackEachLineCountsTheRecordsTheFileLacks) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    engine.SetCommitIntervalMs(600000);
    ASSERT_TRUE(StartAndWait(engine));
    {
        testsupport::JobFileWriter w(folder / name, false, false);
        w.Exec("CREATE TRIGGER full BEFORE INSERT ON CoverageData BEGIN SELECT RAISE(ROLLBACK, 'disk is full'); END;");
    }
    for (uint32_t id = 1; id <= 4; ++id) {
        CCoverageData c = Coverage(id);
        ASSERT_TRUE(engine.Save(&c));
    }
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    const SJobStoreHealth h = engine.GetHealth();
    EXPECT_EQ(h.LostRecords, 4u);
    EXPECT_EQ(h.LostWrites, 0u);
    EXPECT_NE(h.LastFailure.find("the last write of 4 records has not reached"), std::string::npos) << h.LastFailure;
    const std::string log = testsupport::ReadFileBytes(dir / "AVLog.Log");
    for (const char* line : {"the last write of 1 records", "the last write of 2 records",
                             "the last write of 3 records", "the last write of 4 records"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("were lost"), std::string::npos) << log;
}

TEST_F(EngineTest, WriterWaitsForAnotherConnectionsWriteLock) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    ASSERT_TRUE(StartAndWait(engine));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder / name).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    for (uint32_t id = 1; id <= 20; ++id) {
        CCoverageData c = Coverage(id);
        ASSERT_TRUE(engine.Save(&c));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(WaitForEmptyQueue(engine));
    EXPECT_TRUE(engine.Commit());
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 20);
    EXPECT_EQ(engine.GetErrorText(), "");
    EXPECT_EQ(engine.GetHealth().WriteFailures, 0u);
    EXPECT_FALSE(engine.GetHealth().Failing);
}

TEST_F(EngineTest, FullDiskIsReportedAndWhatWasAcknowledgedAndNotReportedLostIsOnDisk) {
    std::string name;
    const int total = 3000;
    int64_t rows = 0;
    SJobStoreHealth h;
    {
        CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
        engine.SetCommitIntervalMs(600000);
        engine.OnConnectionOpened = [](sqlite3* db) {
            sqlite3_exec(db, "PRAGMA max_page_count=40;", nullptr, nullptr, nullptr);
        };
        ASSERT_TRUE(StartAndWait(engine)) << engine.GetErrorText();
        for (uint32_t id = 1; id <= total; ++id) {
            CCoverageData c = Coverage(id);
            ASSERT_TRUE(engine.Save(&c));
        }
        ASSERT_TRUE(WaitForEmptyQueue(engine));
        engine.Commit();
        h = engine.GetHealth();
        EXPECT_EQ(engine.GetErrorText(), "Failed to save record");
    }
    rows = QueryInt(folder / name, "SELECT count(*) FROM CoverageData;");
    EXPECT_GT(h.WriteFailures, 0u);
    EXPECT_GT(rows, 0);
    // Every write is either on disk, failed on its own, or counted as lost.
    EXPECT_EQ(rows + h.WriteFailures + h.LostWrites, total);
    EXPECT_EQ(QueryText(folder / name, "PRAGMA integrity_check;"), "ok");
}

TEST_F(EngineTest, OldBinTableIsMigratedAndKept) {
    fs::create_directories(folder);
    const fs::path file = folder / "old.QVJ";
    {
        testsupport::JobFileWriter w(file);
        w.Exec("DROP TABLE BinData2;");
        w.Exec("CREATE TABLE BinData (Id INTEGER NOT NULL PRIMARY KEY, JobId INTEGER NOT NULL, TargetRate FLOAT NOT "
               "NULL, RateStep FLOAT NOT NULL, TankMax FLOAT NOT NULL, BinNum INTEGER NOT NULL, CalFactor FLOAT NOT "
               "NULL, Counts INTEGER NOT NULL, CalSpeed FLOAT NOT NULL);");
        w.Exec("INSERT INTO BinData VALUES (2, 1, 45.5, 2.5, 3000.0, 1, 210.0, 640, 12.7);");
        w.Exec("INSERT INTO BinData VALUES (3, 1, 10.0, 1.0, 800.0, 2, 190.0, 600, 8.0);");
    }
    std::string name = "old.QVJ";
    CJobPersistenceEngine engine(folder, name, &work, &jobs);
    ASSERT_TRUE(StartAndWait(engine)) << engine.GetErrorText();
    EXPECT_EQ(QueryInt(file, "SELECT count(*) FROM BinData2;"), 2);
    EXPECT_EQ(QueryInt(file, "SELECT count(*) FROM BinData;"), 2);
    CBinData* b = jobs.FindBinData(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Id, 2u);
    EXPECT_DOUBLE_EQ(b->TargetRate, 45.5);
    EXPECT_EQ(b->Counts, 640);
    EXPECT_EQ(b->CalSpeed, 12);
    EXPECT_EQ(b->Area, 0.0);
    EXPECT_EQ(b->Weight, 0.0);
    EXPECT_EQ(b->LoadArea, 0.0);
    EXPECT_NE(jobs.FindBinData(2), nullptr);
}

}  // namespace

namespace {

TEST_F(EngineTest, HolderReplacesTheRunningEngineAfterWritingItsQueue) {
    CJobStoreHolder holder;
    EXPECT_FALSE(holder.IsOpen());
    CCoverageData c = Coverage(1);
    EXPECT_FALSE(holder.Save(&c));  // no job file open
    EXPECT_EQ(holder.GetFileName(), "");

    std::string first;
    auto a = std::make_unique<CJobPersistenceEngine>(folder, first, nullptr, &jobs);
    a->SetCommitIntervalMs(600000);
    ASSERT_TRUE(StartAndWait(*a));
    holder.Install(std::move(a));
    for (uint32_t id = 1; id <= 300; ++id) {
        CCoverageData r = Coverage(id);
        ASSERT_TRUE(holder.Save(&r));
    }
    std::string second = "second.QVJ";
    auto b = std::make_unique<CJobPersistenceEngine>(folder, second, nullptr, &jobs);
    ASSERT_TRUE(StartAndWait(*b));
    holder.Install(std::move(b));  // the first engine is stopped, drained and freed
    EXPECT_EQ(QueryInt(folder / first, "SELECT count(*) FROM CoverageData;"), 300);
    EXPECT_EQ(holder.GetFileName(), "second.QVJ");
    EXPECT_TRUE(holder.IsInitialised());
    ASSERT_TRUE(holder.Save(&c));
    EXPECT_TRUE(holder.Stop());
    EXPECT_EQ(QueryInt(folder / second, "SELECT count(*) FROM CoverageData;"), 1);
}

}  // namespace
