// Statements the configuration connection keeps for reuse: they hold no
// lock between calls, a statement run inside another's row callback works,
// and a table made again with another layout is read in its new layout.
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

}  // namespace
