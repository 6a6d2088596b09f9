// The record base and its column mechanism on real database files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/DBObjectBase.h"
#include "API/Config_Stuff/TagNames.h"
#include "API/Geometry/LogHub.h"
#include "tests/Support/TempDir.h"

namespace {

// A record with one column of every kind the mechanism offers.
class CSample : public CDBObjectBase {
public:
    // Only the key is set by the caller; the other members keep the defaults below, which the
    // tests rely on as known starting values.
    explicit CSample(int32_t id) : Id(id) {}
    int32_t Id;
    int32_t Count = 5;
    int32_t Signed = -1;
    bool Flag = true;
    uint8_t Code = 3;
    uint16_t Wide = 1000;
    double Real = 0.02;
    // 2.75 does not fit one decimal, so the OneDecimal column must show its rounding: 2.8 is
    // stored.
    double Coarse = 2.75;
    std::string Label = "label";
    std::string Port = "COM7";
    int32_t KeptValue = 9;

    void SetTableName() override { TableName = "Samples"; }
    // The order of these calls is the order of the columns in the CREATE and SELECT texts, so
    // moving a line changes the table layout the tests expect.
    void DescribeColumns(DBColumns& c) override {
        c.Key("Id", Id);
        c.Int("Count", Count);
        c.Int("Signed", Signed);
        c.Int("Flag", Flag);
        c.FloatCode("Code", Code);
        c.Int("Wide", Wide);
        c.Float("Real", Real);
        c.Float("Coarse", Coarse).OneDecimal();
        c.Text("Label", Label).Unique();
        c.Text("Port", Port).NullReadsAs("COM2");
        // Keep means the member is written by the INSERT but left out of later UPDATEs.
        c.Int("ResI1", KeptValue).OnUpdate(DBOnUpdate::Keep);
        // Reserved columns have no member behind them; they take a place in the table so that its
        // shape matches.
        c.Reserved("ResI2", DBSqlType::Integer, DBOnUpdate::Keep);
        c.Reserved("ResF1", DBSqlType::Float, DBOnUpdate::Zero);
    }
};

// Two keys, as the per-bin tables use.
class CPair : public CDBObjectBase {
public:
    CPair(int32_t rig, int32_t bin) : RigId(rig), BinNum(bin) {}
    int32_t RigId, BinNum;
    double Value = 1.5;
    void SetTableName() override { TableName = "Pairs"; }
    void DescribeColumns(DBColumns& c) override {
        c.Key("RigId", RigId);
        c.Key("BinNum", BinNum);
        c.Float("Value", Value);
        // Adds ResI1, ResI2, ResF1, ResF2 and ResF3, which brings this table to eight columns.
        c.StandardReserved(DBOnUpdate::Zero);
    }
};

class DBObjectBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogFolder(dir.Path());
        ASSERT_TRUE(db.Open(dir / "config.db"));
    }
    // Returns the first value as text, or an empty string when there is no row.
    std::string Scalar(const std::string& sql) {
        std::string out;
        db.Query(DBSql{sql, {}}, [&](const DBRow& r) {
            out = r.Text(0);
            return false;
        });
        return out;
    }
    testsupport::TempDir dir;
    DBConnection db;
};

TEST_F(DBObjectBaseTest, CreateTextFollowsTheColumnTable) {
    CSample s(1);
    EXPECT_EQ(s.GetCreateSql().Text,
              "CREATE TABLE Samples (Id INTEGER NOT NULL PRIMARY KEY, Count INTEGER NOT NULL, Signed INTEGER NOT "
              "NULL, Flag INTEGER NOT NULL, Code FLOAT NOT NULL, Wide INTEGER NOT NULL, Real FLOAT NOT NULL, Coarse "
              "FLOAT NOT NULL, Label VARCHAR NOT NULL UNIQUE, Port VARCHAR NOT NULL, ResI1 INTEGER NOT NULL, ResI2 "
              "INTEGER NOT NULL, ResF1 FLOAT NOT NULL);");
    CPair p(1, 2);
    // With two Key calls the key is declared at the end of the table for both columns together,
    // not on one column as in Samples.
    EXPECT_NE(p.GetCreateSql().Text.find(", PRIMARY KEY (RigId, BinNum));"), std::string::npos);
    EXPECT_EQ(p.GetSelectSql().Text,
              "SELECT RigId, BinNum, Value, ResI1, ResI2, ResF1, ResF2, ResF3 FROM Pairs WHERE RigId=? AND BinNum=?;");
}

TEST_F(DBObjectBaseTest, SaveCreatesInsertsThenUpdatesAndLoadsBack) {
    CSample s(1);
    s.Signed = -1;
    // An apostrophe, a percent sign, double quotes and a non-ASCII letter must all reach the file
    // and come back unchanged.
    s.Label = "O'Brien 100% \"x\" Käse";
    s.Port = "";
    s.Real = 1.234567891234;
    // The table does not exist yet, so this one call creates it and inserts the row.
    ASSERT_TRUE(s.Save(&db));
    // Whole numbers are stored as unsigned 32-bit values: -1 becomes 4294967296 - 1. Load turns it
    // back into -1.
    EXPECT_EQ(Scalar("SELECT Signed FROM Samples WHERE Id=1"), "4294967295");
    EXPECT_EQ(Scalar("SELECT Port FROM Samples WHERE Id=1"), "(null)");
    EXPECT_EQ(Scalar("SELECT Real FROM Samples WHERE Id=1"), "1.23456789");
    EXPECT_EQ(Scalar("SELECT Coarse FROM Samples WHERE Id=1"), "2.8");
    // The whole number 3 sits in a FLOAT column, so SQLite holds it as a real; the FloatCode
    // column has to turn it back.
    EXPECT_EQ(Scalar("SELECT typeof(Code) FROM Samples WHERE Id=1"), "real");

    s.Count = 77;
    ASSERT_TRUE(s.Save(&db));  // second save updates
    EXPECT_EQ(Scalar("SELECT count(*) FROM Samples"), "1");

    CSample back(1);
    // Cleared so that the match below can only come from the load.
    back.Label = "";
    ASSERT_TRUE(back.Load(&db));
    EXPECT_EQ(back.Count, 77);
    EXPECT_EQ(back.Signed, -1);
    EXPECT_TRUE(back.Flag);
    EXPECT_EQ(back.Code, 3);  // a code kept in a FLOAT column reads as a whole number
    EXPECT_EQ(back.Wide, 1000);
    EXPECT_DOUBLE_EQ(back.Real, 1.23456789);
    EXPECT_DOUBLE_EQ(back.Coarse, 2.8);
    EXPECT_EQ(back.Label, s.Label);
    EXPECT_EQ(back.Port, "COM2");  // "(null)" takes the column's substitute
}

TEST_F(DBObjectBaseTest, ReservedColumnRules) {
    CSample s(1);
    ASSERT_TRUE(s.Save(&db));
    EXPECT_EQ(Scalar("SELECT ResI1 FROM Samples"), "9");  // INSERT writes the value
    // Changes the columns behind the record's back, so the next save shows which of them an UPDATE
    // writes.
    ASSERT_TRUE(db.ExecBatch("UPDATE Samples SET ResI1=41, ResI2=42, ResF1=4.5;"));
    s.KeptValue = 10;
    ASSERT_TRUE(s.Save(&db));
    EXPECT_EQ(Scalar("SELECT ResI1 FROM Samples"), "41");  // UPDATE leaves it
    EXPECT_EQ(Scalar("SELECT ResI2 FROM Samples"), "42");
    EXPECT_EQ(Scalar("SELECT ResF1 FROM Samples"), "0.0");  // reset to 0
}

TEST_F(DBObjectBaseTest, LoadWithoutRowOrWithWrongShapeChangesNothing) {
    CSample missing(5);
    missing.Count = 123;
    EXPECT_FALSE(missing.Load(&db));  // creates the table on the way
    EXPECT_EQ(missing.Count, 123);
    EXPECT_FALSE(missing.HasUnreadableRow());

    // A table of another shape (a column short): not read, not overwritten.
    ASSERT_TRUE(db.ExecBatch("CREATE TABLE Pairs (RigId INTEGER, BinNum INTEGER, Value FLOAT, ResI1 INTEGER, ResI2 "
                             "INTEGER, ResF1 FLOAT, ResF2 FLOAT);"
                             "INSERT INTO Pairs VALUES(1,2,9.5,0,0,0,0);"));
    // The record describes eight columns and the table above has seven, without ResF3, so the load
    // must refuse the row.
    CPair p(1, 2);
    ASSERT_FALSE(p.Load(&db));
    EXPECT_DOUBLE_EQ(p.Value, 1.5);
    // The refused load also blocks the save; otherwise the 9.5 in the file would be replaced by
    // the default 1.5.
    EXPECT_FALSE(p.Save(&db));
    EXPECT_EQ(Scalar("SELECT Value FROM Pairs"), "9.5");
}

TEST_F(DBObjectBaseTest, UnparsableRowIsReadAllOrNothingAndNeverWrittenBack) {
    CSample s(1);
    ASSERT_TRUE(s.Save(&db));
    // Damage one value in the middle of the row.
    ASSERT_TRUE(db.ExecBatch("UPDATE Samples SET Count=12, Real='abc';"));
    CSample back(1);
    // These values differ from the row's 12 and "label", so a load that took the columns before
    // the damaged one would show.
    back.Count = 1;
    back.Label = "mine";
    EXPECT_FALSE(back.Load(&db));
    EXPECT_EQ(back.Count, 1);  // the earlier column was not taken either
    EXPECT_EQ(back.Label, "mine");
    EXPECT_TRUE(back.HasUnreadableRow());
    EXPECT_NE(LastErrorText().find("API/Config_Stuff/DBObjectBase:"), std::string::npos) << LastErrorText();
    EXPECT_NE(LastErrorText().find(" -- unreadable row in Samples"), std::string::npos) << LastErrorText();
    // The record remembers that its row could not be read, and refuses to write over data it has
    // not seen.
    EXPECT_FALSE(back.Save(&db));
    EXPECT_EQ(Scalar("SELECT Count FROM Samples"), "12");
    EXPECT_EQ(Scalar("SELECT Real FROM Samples"), "abc");

    // Repaired by hand: the next load takes it and saving is allowed again.
    ASSERT_TRUE(db.ExecBatch("UPDATE Samples SET Real='2.5';"));
    // SQLite turns the text '2.5' into a number for a FLOAT column, while 'abc' could not be
    // converted and stayed text.
    ASSERT_TRUE(back.Load(&db));
    EXPECT_DOUBLE_EQ(back.Real, 2.5);
    EXPECT_TRUE(back.Save(&db));

    // Damaged again, then removed by someone else: with no row left there is
    // nothing to protect, so the record may be written once more.
    ASSERT_TRUE(db.ExecBatch("UPDATE Samples SET Real='abc';"));
    EXPECT_FALSE(back.Load(&db));
    EXPECT_FALSE(back.Save(&db));
    ASSERT_TRUE(db.ExecBatch("DELETE FROM Samples;"));
    // Returns false because there is no row, but this load still clears the unreadable mark.
    EXPECT_FALSE(back.Load(&db));
    EXPECT_FALSE(back.HasUnreadableRow());
    EXPECT_TRUE(back.Save(&db));
    // The row is inserted from the members, and Real still holds 2.5 from the last load that
    // succeeded.
    EXPECT_EQ(Scalar("SELECT Real FROM Samples"), "2.5");
}

// A table whose default rows cannot all be written is not left half-made,
// and a caller's open transaction keeps its own work.
class CBadDefaults : public CDBObjectBase {
public:
    int32_t Id = 1;
    std::string Name = "x";
    void SetTableName() override { TableName = "BadDefaults"; }
    void DescribeColumns(DBColumns& c) override {
        c.Key("Id", Id);
        c.Text("Name", Name);
    }
    // The second INSERT repeats key 1 and fails after the first has succeeded, so the table and
    // its first row must both be undone.
    std::string GetDefaultRowsSql() override {
        return "INSERT INTO BadDefaults VALUES(1, 'A');INSERT INTO BadDefaults VALUES(1, 'B');";
    }
};

TEST_F(DBObjectBaseTest, CreateTableIsAllOrNothing) {
    CBadDefaults bad;
    EXPECT_FALSE(bad.CreateTable(&db));
    EXPECT_FALSE(bad.TableExists(&db));
    // Save creates a missing table first, so it fails for the same reason.
    EXPECT_FALSE(bad.Save(&db));

    CTagName tag(1);
    DBTransaction tx(db);
    ASSERT_TRUE(tx.Began());
    ASSERT_TRUE(tag.Save(&db));  // creates TagNames with its twelve rows
    // Fails inside the caller's transaction. Only the work of this call may be undone: the
    // TagNames table made just before must survive and be committed.
    EXPECT_FALSE(bad.CreateTable(&db));
    ASSERT_TRUE(tx.Commit());
    EXPECT_EQ(Scalar("SELECT count(*) FROM TagNames"), "12");
    EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_master WHERE name='BadDefaults'"), "0");
}

TEST_F(DBObjectBaseTest, NullConnectionAndDelete) {
    CSample s(1);
    // A null connection makes each of these calls return false.
    EXPECT_FALSE(s.Save(nullptr));
    EXPECT_FALSE(s.Load(nullptr));
    EXPECT_FALSE(s.Delete(nullptr));
    ASSERT_TRUE(s.Save(&db));
    EXPECT_TRUE(s.RecordExists(&db));
    EXPECT_TRUE(s.Delete(&db));
    EXPECT_FALSE(s.RecordExists(&db));
}

TEST_F(DBObjectBaseTest, TableExistsGivesUpOnAHeldDatabase) {
    CTagName tag(1);
    ASSERT_TRUE(tag.Save(&db));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "config.db").string().c_str(), &other), SQLITE_OK);
    // The second connection now holds the whole file, so a question put through `db` cannot be
    // answered until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    CTagName fresh(2);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(fresh.TableExists(&db));
    // The lower bound shows that TableExists kept trying for a while and did not give up at the
    // first refusal.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The earlier false was not remembered: the same object gets the right answer once the file is
    // free.
    EXPECT_TRUE(fresh.TableExists(&db));
}

TEST_F(DBObjectBaseTest, NextFreeIdTakesTheLargerOfTableAndMemory) {
    CTagName t(1);
    ASSERT_TRUE(t.CreateTable(&db));  // rows 1..12
    // One above the larger of the highest stored id and the id passed in: max(12, 0) + 1 = 13, and
    // on the next line max(12, 20) + 1 = 21.
    EXPECT_EQ(NextFreeId(&db, "TagNames", "Id", 0), 13);
    EXPECT_EQ(NextFreeId(&db, "TagNames", "Id", 20), 21);
    ASSERT_TRUE(db.ExecBatch("DELETE FROM TagNames;"));
    // An empty table counts as 0, so the first id is 1.
    EXPECT_EQ(NextFreeId(&db, "TagNames", "Id", 0), 1);
    // A failed lookup gives no id at all, so it cannot be mistaken for the 1 of an empty table.
    EXPECT_EQ(NextFreeId(&db, "NoSuchTable", "Id", 0), std::nullopt);
    EXPECT_EQ(NextFreeId(&db, "TagNames; DROP TABLE TagNames", "Id", 0), std::nullopt);
}

TEST_F(DBObjectBaseTest, TransactionGuardRollsBackAndStrayRollbackTouchesNothing) {
    CTagName t(1);
    ASSERT_TRUE(t.CreateTable(&db));
    {
        // The inner scope matters: leaving it without Commit runs the guard's destructor, which
        // rolls back.
        DBTransaction tx(db);
        ASSERT_TRUE(tx.Began());
        t.Name = "CHANGED";
        ASSERT_TRUE(t.Save(&db));
    }  // not committed
    EXPECT_EQ(Scalar("SELECT Name FROM TagNames WHERE Id=1"), "TAG 1");
    EXPECT_FALSE(db.InTransaction());
    // With no transaction open there is nothing to roll back, and the call says so by returning
    // false.
    EXPECT_FALSE(db.RollbackTransaction());
    {
        DBTransaction tx(db);
        // The rollback restored the file only; `t` still holds "CHANGED" in memory, so this save
        // writes it again and the commit keeps it.
        ASSERT_TRUE(t.Save(&db));
        EXPECT_TRUE(tx.Commit());
    }
    EXPECT_EQ(Scalar("SELECT Name FROM TagNames WHERE Id=1"), "CHANGED");
}

}  // namespace
