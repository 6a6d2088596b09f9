// Name lists and default products on real database files.
#include <gtest/gtest.h>

#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/NameLists.h"
#include "API/Geometry/LogHub.h"
#include "tests/Support/TempDir.h"

namespace {

// Runs CPicklists against a real database file in a temporary folder and checks both the lists in
// memory and the rows on disk. SetUp opens the database, creates the default tables and loads the
// lists, in that order, so a test starts from the default content. The tests then change the
// tables through SQL or the lists through the Add methods. They read the outcome back with Scalar
// and Entries, or by loading a second CPicklists over the same connection.
class NameListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogFolder(dir.Path());
        ASSERT_TRUE(db.Open(dir / "Tessarow.QVD"));
        ASSERT_TRUE(lists.CreateDefaultTables(&db));
        ASSERT_TRUE(lists.Load(&db));
    }
    // Gives the first column of the first row as text. "<no row>" survives when no row arrives, so
    // a missing row cannot pass for an empty value.
    std::string Scalar(const std::string& sql) {
        std::string out = "<no row>";
        db.Query(DBSql{sql, {}}, [&](const DBRow& r) {
            out = r.Text(0);
            return false;
        });
        return out;
    }
    // Puts ";" after each entry, the last one too, so an empty list gives "". The list's own order
    // is kept, so comparing the text checks the sorting as well as the content.
    template <class T>
    static std::string Entries(const TObjectList<T>& list) {
        std::string out;
        for (int i = 0; i < list.Count(); ++i) out += list.Strings(i) + ";";
        return out;
    }
    // Declared first and so destroyed last: the connection goes before the folder that holds its
    // file.
    testsupport::TempDir dir;
    DBConnection db;
    CPicklists lists;
};

TEST_F(NameListsTest, NewDatabaseHoldsTheDefaultContent) {
    EXPECT_EQ(Entries(lists.FarmList), "Fm1=1;");
    EXPECT_EQ(Entries(lists.FieldList), "Fld1=1;");
    EXPECT_EQ(lists.GetFieldById(1)->FarmId, 1);
    EXPECT_EQ(Entries(lists.ActivityList), "HARVESTING=1;SEEDING=2;SPRAYING=3;SPREADING=4;");
    EXPECT_EQ(Entries(lists.OperatorList), "UNKNOWN=0;");
    EXPECT_EQ(Entries(lists.SoilConditionList), "UNKNOWN=0;");
    EXPECT_EQ(Entries(lists.UnitList), "Kg/Ha=1;L/Ha=2;Mls/Ha=3;Gms/Ha=4;");
    EXPECT_EQ(Entries(lists.UnitUList), "Lbs/Ac=1;Gal/Ac=2;FlOz/Ac=3;Oz/Ac=4;");

    // 124 products: ids 1001..1123 in list order, then "Zonk" 1224.
    ASSERT_EQ(lists.ProductList.Count(), 124);
    size_t n = 0;
    const DefaultProduct* defaults = DefaultProducts(n);
    ASSERT_EQ(n, 124u);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(defaults[i].Name);
        // Index 0 expects 1001 and index 122 expects 1123; the last, 123, expects 1224 where the
        // plain run would give 1124.
        EXPECT_EQ(defaults[i].Id, i + 1 == n ? 1224 : static_cast<int32_t>(1001 + i));
        CProduct* p = lists.GetProductById(defaults[i].Id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Name, defaults[i].Name);
        EXPECT_EQ(p->DefaultRate, 0.0);
        EXPECT_EQ(p->UnitId, 3);
        EXPECT_EQ(p->RefCount, 0);
    }
    EXPECT_EQ(lists.GetProductByName("Acrobat MZ 690")->Id, 1001);
    EXPECT_EQ(lists.GetProductByName("Winter Spray Oil")->Id, 1122);
    EXPECT_EQ(lists.GetProductByName("Zonk")->Id, 1224);
    // The sorted list ignores case: "BS 1000" follows "Bromoxynil".
    EXPECT_EQ(lists.ProductList.IndexOf("BS 1000=1012"), lists.ProductList.IndexOf("Bromoxynil=1021") + 1);
}

TEST_F(NameListsTest, AddingProductsAndFields) {
    EXPECT_TRUE(lists.AddProduct(&db, "Tilt"));  // exists: nothing added
    EXPECT_EQ(lists.ProductList.Count(), 124);
    EXPECT_TRUE(lists.AddProduct(&db, "tilt"));  // names compare exactly
    CProduct* p = lists.GetProductByName("tilt");
    ASSERT_NE(p, nullptr);
    // One above the highest Id, 1224; the gap after 1123 is not filled.
    EXPECT_EQ(p->Id, 1225);
    // A product added by name starts with rate 1.0 and unit 1, unlike the default rows with 0.0
    // and 3.
    EXPECT_EQ(Scalar("SELECT DefaultRate || ',' || UnitId || ',' || RefCount FROM Products WHERE Id=1225"),
              "1.0,1,0");

    ASSERT_TRUE(lists.AddField(&db, 1, "North"));
    // A field is identified by farm and name together, so three adds leave two rows. Farm 2 is not
    // among the default farms, yet the add succeeds.
    ASSERT_TRUE(lists.AddField(&db, 2, "North"));
    ASSERT_TRUE(lists.AddField(&db, 1, "North"));
    EXPECT_EQ(Scalar("SELECT count(*) FROM Fields WHERE Name='North'"), "2");
    EXPECT_NE(lists.GetFieldByName(1, "North")->Id, lists.GetFieldByName(2, "North")->Id);

    // Quotes, "%" and UTF-8 go in and come back unchanged.
    const std::string names[] = {"O'Brien", "100% Müller", "Żółw 'x' \"y\""};
    for (const auto& name : names) ASSERT_TRUE(lists.AddOperator(&db, name));
    // A second object has to read the names from the database, so the check does not rest on what
    // lists still holds in memory.
    CPicklists again;
    ASSERT_TRUE(again.Load(&db));
    for (const auto& name : names) EXPECT_NE(again.GetOperatorByName(name), nullptr) << name;
    EXPECT_EQ(again.GetOperatorByName("O'Brien")->Id, 1);
    // Farms stay sorted ignoring case.
    ASSERT_TRUE(lists.AddFarm(&db, "abbey"));
    ASSERT_TRUE(lists.AddFarm(&db, "Zeta"));
    EXPECT_EQ(Entries(lists.FarmList), "abbey=2;Fm1=1;Zeta=3;");
}

TEST_F(NameListsTest, EmptyTableStartsAtOne) {
    ASSERT_TRUE(db.ExecBatch("DELETE FROM Activities;"));
    // A new object is needed because lists still holds the four default activities.
    CPicklists fresh;
    ASSERT_TRUE(fresh.Load(&db));
    EXPECT_EQ(fresh.ActivityList.Count(), 0);
    ASSERT_TRUE(fresh.AddActivity(&db, "MOWING"));
    EXPECT_EQ(fresh.GetActivityByName("MOWING")->Id, 1);
}

// An add whose save failed leaves its entry listed; the next add must not
// reuse its Id.
TEST_F(NameListsTest, FailedAddDoesNotLeadToASharedId) {
    // The trigger refuses only the name "BAD", so the table stays writable for "WET".
    ASSERT_TRUE(db.ExecBatch("CREATE TRIGGER no_bad BEFORE INSERT ON SoilConditions WHEN NEW.Name='BAD' "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    EXPECT_FALSE(lists.AddSoilCondition(&db, "BAD"));
    ASSERT_NE(lists.GetSoilConditionByName("BAD"), nullptr);
    EXPECT_EQ(lists.GetSoilConditionByName("BAD")->Id, 1);
    EXPECT_EQ(Scalar("SELECT count(*) FROM SoilConditions"), "1");  // rolled back

    ASSERT_TRUE(lists.AddSoilCondition(&db, "WET"));
    // The table's highest Id is still 0, but the unsaved "BAD" holds 1, so the new Id must take
    // the listed entries into account too.
    EXPECT_EQ(lists.GetSoilConditionByName("WET")->Id, 2);
    ASSERT_TRUE(db.ExecBatch("DROP TRIGGER no_bad;"));
    lists.SaveAll(&db);  // the listed entry is written now, under its own Id
    EXPECT_EQ(Scalar("SELECT group_concat(Id || Name) FROM (SELECT * FROM SoilConditions ORDER BY Id)"),
              "0UNKNOWN,1BAD,2WET");
}

TEST_F(NameListsTest, AddFailsCleanlyWhenItCannotBegin) {
    // Another connection holds the write lock: BEGIN IMMEDIATE fails.
    DBConnection other;
    ASSERT_TRUE(other.Open(dir / "Tessarow.QVD"));
    ASSERT_TRUE(other.BeginTransaction());
    EXPECT_FALSE(lists.AddFarm(&db, "Held"));
    // Unlike an add whose save failed, one that cannot begin leaves nothing in the list.
    EXPECT_EQ(lists.GetFarmByName("Held"), nullptr);
    // Our own open transaction is left exactly as it was: nothing committed.
    ASSERT_TRUE(other.RollbackTransaction());
    ASSERT_TRUE(db.BeginTransaction());
    ASSERT_TRUE(db.ExecBatch("INSERT INTO Farms VALUES(50, 'Pending');"));
    EXPECT_TRUE(lists.AddFarm(&db, "Fm1"));  // exists: no statement at all
    EXPECT_FALSE(lists.AddFarm(&db, "Nested"));  // cannot begin inside ours
    ASSERT_TRUE(db.RollbackTransaction());
    // Only "Fm1" remains: had the refused add committed, row 50 would still be here.
    EXPECT_EQ(Scalar("SELECT count(*) FROM Farms"), "1");
}

TEST_F(NameListsTest, FailedIdQueryFailsTheAdd) {
    ASSERT_TRUE(db.ExecBatch("DROP TABLE Operators;"));
    EXPECT_FALSE(lists.AddOperator(&db, "Someone"));
    EXPECT_EQ(lists.GetOperatorByName("Someone"), nullptr);
    CPicklists fresh;
    EXPECT_FALSE(fresh.Load(&db));  // one kind failed ...
    EXPECT_EQ(fresh.ProductList.Count(), 124);  // ... the others still loaded
}

TEST_F(NameListsTest, UnreadableRowKeepsItsNameAndIsNotOverwritten) {
    // SQLite keeps text that is no number as it is, so the rate can no longer be read as one.
    ASSERT_TRUE(db.ExecBatch("UPDATE Products SET DefaultRate='lots' WHERE Id=1001;"));
    CPicklists fresh;
    ASSERT_TRUE(fresh.Load(&db));
    CProduct* p = fresh.GetProductById(1001);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Name, "UNKNOWN");
    // Writing this record would replace the stored name with "UNKNOWN", so the save has to pass it
    // by.
    fresh.SaveAll(&db);
    EXPECT_EQ(Scalar("SELECT Name || ',' || DefaultRate FROM Products WHERE Id=1001"), "Acrobat MZ 690,lots");
}

}  // namespace
