// Statements the configuration connection keeps for reuse: they hold no
// lock between calls, a statement run inside another's row callback works,
// and a table made again with another layout is read in its new layout. A
// transaction the engine rolls back by itself ends everything after it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "API/Config_Stuff/DBConnection.h"
#include "tests/Support/TempDir.h"

namespace {

class DBConnectionTest : public ::testing::Test {
protected:
    DBConnectionTest() {
        EXPECT_TRUE(db.Open(file));
        EXPECT_TRUE(db.ExecBatch("CREATE TABLE T (Id INTEGER NOT NULL PRIMARY KEY, Name VARCHAR NOT NULL);"
                                 "INSERT INTO T VALUES (1, 'a'); INSERT INTO T VALUES (2, 'b');"
                                 "INSERT INTO T VALUES (3, 'c');"));
    }

    // Another connection can take the file for itself.
    bool OtherCanTakeTheFile() {
        sqlite3* other = nullptr;
        sqlite3_open(file.c_str(), &other);
        const bool ok = sqlite3_exec(other, "BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(other);
        return ok;
    }

    testsupport::TempDir dir;
    std::filesystem::path file = dir / "Tessarow.QVD";
    DBConnection db;
};

TEST_F(DBConnectionTest, KeptStatementsHoldNoLockBetweenCalls) {
    const DBSql all{"SELECT Id, Name FROM T ORDER BY Id;", {}};
    for (int stopAfter : {1, 2, 3}) {
        SCOPED_TRACE(stopAfter);
        int rows = 0;
        // Stopped part-way, the statement still stands on a row until reset.
        ASSERT_TRUE(db.Query(all, [&](const DBRow&) { return ++rows < stopAfter; }));
        EXPECT_EQ(rows, stopAfter);
        EXPECT_TRUE(OtherCanTakeTheFile());
    }
    EXPECT_EQ(db.QueryInt64(DBSql{"SELECT count(*) FROM T WHERE Id>?;", {int64_t{1}}}), 2);
    EXPECT_EQ(db.QueryInt64(DBSql{"SELECT count(*) FROM T WHERE Id>?;", {int64_t{2}}}), 1)
        << "values are bound afresh on each use";
    EXPECT_TRUE(OtherCanTakeTheFile());
}

TEST_F(DBConnectionTest, SameTextInsideARowCallbackAndAfterTheTableIsMadeAgain) {
    const DBSql byId{"SELECT Name FROM T WHERE Id=?;", {int64_t{2}}};
    std::vector<std::string> seen;
    ASSERT_TRUE(db.Query(byId, [&](const DBRow& outer) {
        seen.push_back(outer.Text(0));
        EXPECT_TRUE(db.Query(byId, [&](const DBRow& inner) {
            seen.push_back(inner.Text(0));
            return true;
        }));
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "b"}));

    ASSERT_TRUE(db.ExecBatch("DROP TABLE T; CREATE TABLE T (Name VARCHAR NOT NULL, Id INTEGER NOT NULL PRIMARY KEY);"
                             "INSERT INTO T VALUES ('new', 2);"));
    std::string name;
    ASSERT_TRUE(db.Query(byId, [&](const DBRow& r) {
        name = r.Text(0);
        return true;
    }));
    EXPECT_EQ(name, "new");

    // Closed and opened again: nothing kept from the old connection is used.
    db.Close();
    ASSERT_TRUE(db.Open(file));
    name.clear();
    ASSERT_TRUE(db.Query(byId, [&](const DBRow& r) {
        name = r.Text(0);
        return true;
    }));
    EXPECT_EQ(name, "new");
}

// An UPDATE interrupted inside a transaction makes SQLite roll the whole
// transaction back (as a full disk does): what follows must not run alone
// and commit itself, the commit fails naming the cause, and once the holder
// rolls back the connection works as before.
TEST_F(DBConnectionTest, ATransactionTheEngineRolledBackRunsNothingMore) {
    ASSERT_TRUE(db.BeginTransaction());
    ASSERT_TRUE(db.Execute(DBSql{"UPDATE T SET Name=? WHERE Id=1;", {std::string("first")}}));
    bool interrupt = true;
    sqlite3_progress_handler(
        db.Handle(), 1, [](void* flag) -> int { return *static_cast<bool*>(flag) ? 1 : 0; }, &interrupt);
    EXPECT_FALSE(db.Execute(DBSql{"UPDATE T SET Name=? WHERE Id=2;", {std::string("second")}}));
    interrupt = false;
    sqlite3_progress_handler(db.Handle(), 0, nullptr, nullptr);
    ASSERT_NE(sqlite3_get_autocommit(db.Handle()), 0) << "the engine kept the transaction: nothing to test";
    const std::string cause = db.LastError();
    EXPECT_TRUE(db.TransactionLost());

    EXPECT_FALSE(db.Execute(DBSql{"UPDATE T SET Name=? WHERE Id=3;", {std::string("third")}}));
    EXPECT_FALSE(db.ExecBatch("UPDATE T SET Name='batch' WHERE Id=3;"));
    EXPECT_FALSE(db.CommitTransaction());
    EXPECT_EQ(db.LastError(), cause);
    EXPECT_EQ((db.LastErrorCode() & 0xff), SQLITE_INTERRUPT);
    db.RollbackTransaction();
    EXPECT_FALSE(db.InTransaction());
    EXPECT_FALSE(db.TransactionLost());
    std::vector<std::string> names;
    ASSERT_TRUE(db.Query(DBSql{"SELECT Name FROM T ORDER BY Id;", {}}, [&](const DBRow& r) {
        names.push_back(r.Text(0));
        return true;
    }));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(OtherCanTakeTheFile());
    EXPECT_TRUE(db.Execute(DBSql{"UPDATE T SET Name=? WHERE Id=3;", {std::string("later")}}));
}

}  // namespace
