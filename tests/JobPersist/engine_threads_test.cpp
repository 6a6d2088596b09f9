/*
 * Runs the job store under several threads at once and compares the SQLite file with what the
 * callers were told. One test stops the store beneath a saving thread, one mixes three producers
 * with a committing thread, and one holds a reader open across a commit. In each, the helper
 * threads are joined before the file is read by path, so the check sees the final rows.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobReader.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/TempDir.h"

using enginekit::Coverage;
using enginekit::QueryInt;
using enginekit::StartAndWait;
namespace fs = std::filesystem;

namespace {

class EngineThreadsTest : public ::testing::Test {
protected:
    // Members are built before this body runs and in declared order, so dir has to stay above
    // folder, which is derived from it.
    EngineThreadsTest() { SetLogFolder(dir.Path()); }
    ~EngineThreadsTest() override { SetLogFolder(fs::path()); }
    testsupport::TempDir dir;
    fs::path folder = JobFolderOf(dir.Path());
    CJobCollection jobs;
};

// Reads through its own connection, so only committed rows appear. A file that can't be read gives
// an empty set.
std::set<uint32_t> CoverageIds(const fs::path& file) {
    std::set<uint32_t> ids;
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT Id FROM CoverageData;", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) ids.insert(static_cast<uint32_t>(sqlite3_column_int64(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ids;
}

// The job pages stop the store while the kernel may still be saving: no
// crash, later saves answer false, and every save that answered true is in
// the file.
TEST_F(EngineThreadsTest, StopWhileAnotherThreadKeepsSavingLosesNoAcknowledgedWrite) {
    CJobStoreHolder holder;
    std::string name;
    auto engine = std::make_unique<CJobPersistenceEngine>(folder, name, nullptr, &jobs);
    ASSERT_TRUE(StartAndWait(*engine));
    holder.Install(std::move(engine));

    // Not locked: only the kernel thread appends, and the test reads it after join. The flag
    // beside it is polled during the run, hence atomic.
    std::vector<uint32_t> acked;
    std::atomic<bool> started{false};
    std::thread kernel([&] {
        int refusals = 0;
        // Ends on refusals, not on an id, so the thread is still calling Save well after the stop.
        // A refused id is not retried.
        for (uint32_t id = 1; refusals < 200; ++id) {
            CCoverageData c = Coverage(id);
            if (holder.Save(&c)) {
                acked.push_back(id);
                started = true;
            } else {
                ++refusals;
            }
            // About the kernel's pace with room to spare: a few thousand a second.
            if (id % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(holder.Stop());
    EXPECT_FALSE(holder.IsOpen());
    kernel.join();

    // The first Stop closed the store and answered true; with nothing left to stop, the second
    // answers false.
    EXPECT_FALSE(holder.Stop());
    CCoverageData late = Coverage(1);
    EXPECT_FALSE(holder.Save(&late));
    EXPECT_FALSE(holder.Update(&late));
    EXPECT_FALSE(holder.DeleteAll(&late));
    EXPECT_FALSE(holder.Commit());
    EXPECT_EQ(holder.GetQueueLength(), 0);

    ASSERT_FALSE(acked.empty());
    const std::set<uint32_t> inFile = CoverageIds(folder / name);
    // Equality checks both directions: an acknowledged id missing from the file fails, and so does
    // a refused id found in it.
    EXPECT_EQ(inFile, std::set<uint32_t>(acked.begin(), acked.end()));
}

TEST_F(EngineThreadsTest, SeveralProducersAndCommitsFromAnotherThread) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    ASSERT_TRUE(StartAndWait(engine));
    constexpr uint32_t kPerThread = 600;
    std::atomic<bool> done{false};
    std::thread committer([&] {
        while (!done) {
            engine.Commit();
            (void)engine.GetQueueLength();
            (void)engine.GetFileName();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::vector<std::thread> producers;
    for (uint32_t t = 0; t < 3; ++t) {
        producers.emplace_back([&, t] {
            for (uint32_t i = 1; i <= kPerThread; ++i) {
                // Ranges don't overlap: thread 0 saves 1 to 600, thread 1 601 to 1200, thread 2
                // 1201 to 1800.
                CCoverageData c = Coverage(t * kPerThread + i);
                EXPECT_TRUE(engine.Save(&c));
            }
        });
    }
    for (auto& p : producers) p.join();
    ASSERT_TRUE(enginekit::WaitForEmptyQueue(engine));
    done = true;
    committer.join();
    // Covers rows written after the committer's last round.
    engine.Commit();
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 3 * kPerThread);
    EXPECT_EQ(engine.GetHealth().WriteFailures, 0u);
}

// A reader holds one read transaction for its life; the store's writes go
// on meanwhile and its COMMIT waits for the reader instead of failing.
TEST_F(EngineThreadsTest, CommitWaitsForAReaderInsteadOfLosingTheWrites) {
    std::string name;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    // Ten minutes, so no timed commit falls within the test and the explicit Commit has all 50
    // rows to write.
    engine.SetCommitIntervalMs(600000);
    ASSERT_TRUE(StartAndWait(engine));
    auto reader = std::make_unique<CJobReadEngine>(folder / name);
    ASSERT_TRUE(reader->IsOpen());
    CJobData header;
    ASSERT_TRUE(reader->ReadFirst(&header));

    for (uint32_t id = 1; id <= 50; ++id) {
        CCoverageData c = Coverage(id);
        ASSERT_TRUE(engine.Save(&c));
    }
    ASSERT_TRUE(enginekit::WaitForEmptyQueue(engine));
    std::atomic<bool> committed{false};
    // Needs its own thread: Commit blocks until the reader is gone, and the reader is released by
    // this one.
    std::thread page([&] { committed = engine.Commit(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int32_t count = -1;
    CCoverageData probe(0);
    EXPECT_TRUE(reader->GetCount(&probe, count));
    EXPECT_EQ(count, 0);  // the reader's own consistent view
    // Must come before the join, or the two threads would wait for each other.
    reader.reset();
    page.join();
    EXPECT_TRUE(committed);
    EXPECT_EQ(QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 50);
    EXPECT_EQ(engine.GetHealth().WriteFailures, 0u);
}

}  // namespace
