// The shared configuration connection used from two threads: a save from
// the GPS link's thread must never land inside another thread's transaction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/ExternalLightBar.h"
#include "API/Config_Stuff/TagNames.h"
#include "API/Geometry/LogHub.h"
#include "tests/Support/TempDir.h"

namespace {

// Returns the first column of the first row; the callback returns false to stop there. A query
// that gives no row, or fails, leaves the "<no row>" marker, so the comparison in a test shows
// what went wrong.
std::string Scalar(DBConnection& db, const std::string& sql) {
    std::string out = "<no row>";
    db.Query(DBSql{sql, {}}, [&](const DBRow& r) {
        out = r.Text(0);
        return false;
    });
    return out;
}

TEST(DBConnectionThreads, SaveFromAnotherThreadWaitsForTheOpenTransaction) {
    testsupport::TempDir dir;
    SetLogFolder(dir.Path());
    DBConnection db;
    ASSERT_TRUE(db.Open(dir / "Tessarow.QVD"));
    CTagName(1).CreateTable(&db);
    CExternalLightBar(1).CreateTable(&db);

    // `began` is set once the page thread has saved inside its open transaction, and `saved` once
    // the other save has returned.
    std::atomic<bool> began{false}, saved{false};
    std::thread page([&] {
        DBTransaction tx(db);
        ASSERT_TRUE(tx.Began());
        CTagName tag(1);
        tag.Name = "ROLLED BACK";
        EXPECT_TRUE(tag.Save(&db));
        began = true;
        // Gives the link thread time to reach its Save. A Save that did not wait would have set
        // `saved` by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(saved.load());  // the other save is still waiting
        tx.Rollback();
    });
    std::thread link([&] {
        while (!began) std::this_thread::yield();
        CExternalLightBar bar(1);
        bar.CommsPort = "COM4";
        EXPECT_TRUE(bar.Save(&db));
        saved = true;
    });
    page.join();
    link.join();
    // "TAG 1" is the name from the table's default rows, so the rollback undid the rename.
    EXPECT_EQ(Scalar(db, "SELECT Name FROM TagNames WHERE Id=1"), "TAG 1");
    // Not swept away by the other thread's rollback.
    EXPECT_EQ(Scalar(db, "SELECT CommsPort FROM ExternalLightBar WHERE RigId=1"), "COM4");
}

TEST(DBConnectionThreads, ConcurrentSavesAndTransactionsAllLand) {
    testsupport::TempDir dir;
    SetLogFolder(dir.Path());
    DBConnection db;
    ASSERT_TRUE(db.Open(dir / "Tessarow.QVD"));
    CTagName(1).CreateTable(&db);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Gives each thread its own ids, 100 to 119 for t=0 up to 400 to 419 for t=3,
                // clear of the default rows.
                CTagName tag(100 + t * 100 + i);
                tag.Name = std::string("T").append(std::to_string(t));
                // Odd rounds save inside a transaction and even ones without, so both ways of
                // writing compete for the connection.
                if (i % 2) {
                    DBTransaction tx(db);
                    ASSERT_TRUE(tx.Began());
                    ASSERT_TRUE(tag.Save(&db));
                    ASSERT_TRUE(tx.Commit());
                } else {
                    ASSERT_TRUE(tag.Save(&db));
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    // 12 default rows plus 4 threads times 20 saves.
    EXPECT_EQ(Scalar(db, "SELECT count(*) FROM TagNames"), "92");
}

}  // namespace
