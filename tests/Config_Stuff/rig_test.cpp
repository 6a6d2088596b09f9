// The rig with all its device records, on real database files: created,
// copied, compared, saved and loaded as one; the controller type's choice
// of record and link; the bin product calibrations of the open job.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/NameLists.h"
#include "API/Config_Stuff/RigParams.h"
#include "tests/Support/TempDir.h"

namespace {

// Checks that a CRigParams and the device records it owns behave as one unit. Edits from
// OneChangePerRecord go into a rig, SaveInTransaction writes it, and a second rig with the same Id
// loads it and is compared through Equals or Differs. LoadAll may return false merely because rows
// are absent, so the tests ask LoadFaults whether something stored was unreadable. The controller
// type test works in memory alone, and the last test joins the rig to the product lists and a
// job's bins.
const char* const kDeviceTables[] = {"GPS_Config",   "Layout",         "Sections",       "Switches",
                                     "AutoSteer",    "HydTable",       "Mistbox6106",    "MistboxXXXX",
                                     "Mistbox6107",  "Mistbox6110",    "Mistbox6107H",   "Mistbox6109H",
                                     "newVRC8000",   "newVRC8500",     "SprayController73V1",
                                     "SprayController7300", "ExternalLightBar"};

// Reads any single integer, not just counts. A query without a value gives -1, which cannot be
// mistaken for a count of 0.
int64_t Count(DBConnection& db, const std::string& sql) { return db.QueryInt64(DBSql{sql, {}}).value_or(-1); }

// One stored field of every record the rig owns, and of the rig itself.
struct Change {
    // Shown by SCOPED_TRACE, so a failure names the record whose change went unnoticed.
    const char* what;
    std::function<void(CRigParams&)> apply;
};

// Used in two ways: all changes applied to one rig for the save and load test, and one at a time
// for the comparison test. Each value must differ from what the constructor sets, or the
// comparison test fails for that entry; that is why the IsSetup flags are flipped instead of set.
// A record added to the rig needs an entry here, otherwise nothing checks that Equals looks at it.
std::vector<Change> OneChangePerRecord() {
    return {
        {"Name", [](CRigParams& r) { r.Name = "OTHER"; }},
        {"ControlType", [](CRigParams& r) { r.ControlType = ect_VRC_8500; }},
        {"IsSetup", [](CRigParams& r) { r.IsSetup = !r.IsSetup; }},
        {"MinCoverageDistance", [](CRigParams& r) { r.MinCoverageDistance = 1.5; }},
        {"PRunlineAddOn", [](CRigParams& r) { r.PRunlineAddOn = 100.0; }},
        {"MinBoundaryLine", [](CRigParams& r) { r.MinBoundaryLine = 0.5; }},
        {"MaxBoundaryLine", [](CRigParams& r) { r.MaxBoundaryLine = 20.0; }},
        {"GPSParams", [](CRigParams& r) { r.GPSParams.BaudRateEnum = 5; }},
        {"LayoutParams", [](CRigParams& r) { r.LayoutParams.TurnRadius = 7.25; }},
        {"SectionParams", [](CRigParams& r) { r.SectionParams.Width[3] = 2.5; }},
        {"SwitchParams", [](CRigParams& r) { r.SwitchParams.State[2] = 1; }},
        {"AutoSteerParams", [](CRigParams& r) { r.AutoSteerParams.IsSetup = !r.AutoSteerParams.IsSetup; }},
        // Y = 1 x DY: rates that eight decimals hold exactly.
        {"HydTableParams", [](CRigParams& r) { ASSERT_TRUE(r.HydTableParams.SetSteeringMax(1.0)); }},
        {"Mistbox6106Params", [](CRigParams& r) { r.Mistbox6106Params.TargetRate = 77.0; }},
        {"MistboxXXXXParams", [](CRigParams& r) { r.MistboxXXXXParams.PPL1 = 33.0; }},
        {"Mistbox6107Params", [](CRigParams& r) { r.Mistbox6107Params.LookAheadOn = 2.2; }},
        {"Mistbox6110Params", [](CRigParams& r) { r.Mistbox6110Params.LookAheadOn = 2.3; }},
        {"Mistbox6107HParams", [](CRigParams& r) { r.Mistbox6107HParams.LookAheadOn = 2.4; }},
        {"Mistbox6109HParams", [](CRigParams& r) { r.Mistbox6109HParams.LookAheadOn = 2.5; }},
        {"VRC8000Params", [](CRigParams& r) { r.VRC8000Params.LookAheadOn = 1.1; }},
        {"VRC8000 bin", [](CRigParams& r) { r.VRC8000Params.GetBin(2)->BinMax = 4321.0; }},
        {"VRC8500Params", [](CRigParams& r) { r.VRC8500Params.TankAlarm = 12.0; }},
        {"VRC8500 bin", [](CRigParams& r) { r.VRC8500Params.GetBin(3)->RequiredRate = 321.0; }},
        {"SprayController73V1Params", [](CRigParams& r) { r.SprayController73V1Params.TargetRate = 55.0; }},
        {"SprayController7300Params", [](CRigParams& r) { r.SprayController7300Params.RateStep = 3.0; }},
        {"ExternalLightBar", [](CRigParams& r) { r.ExternalLightBar.Brightness = 3; }},
    };
}

// Starts with a database in which no rig has been saved, so each test writes the rows it needs.
class RigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.Open(dir / "rigs.db")); }

    // Saves the rig inside one transaction, as every caller does.
    bool SaveInTransaction(CRigParams& rig) {
        DBTransaction tx(db);
        // Without this return the save would write outside a transaction.
        if (!tx.Began()) return false;
        bool ok = rig.SaveAll(&db);
        // Commit stands first so that it runs even when SaveAll reported a failure; with the
        // operands swapped, a false ok would skip it. A false result therefore does not mean that
        // nothing was written.
        return tx.Commit() && ok;
    }

    testsupport::TempDir dir;
    DBConnection db;
};

TEST_F(RigTest, NewDatabaseHoldsOnlyTheDefaultRigWithOneRowPerDeviceTable) {
    TConfigOpenOptions options;
    // The config object works on its own connection, reached through config.Db; the fixture's db
    // plays no part in this test.
    CConfigParams config(dir.Path(), options);
    ASSERT_EQ(config.OpenResult(), eConfigOpenResult::CreatedDefault);
    ASSERT_EQ(config.RigList.Count(), 1);
    EXPECT_EQ(config.RigList.Strings(0), "DEFAULT=1");
    CRigParams* rig = config.GetRigById(1);
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->Name.Get(), "DEFAULT");
    EXPECT_EQ(rig->ControlType, ect_SCREEN);
    EXPECT_FALSE(rig->IsSetup);
    EXPECT_EQ(rig->MinCoverageDistance, 1.0);
    EXPECT_EQ(rig->PRunlineAddOn, 2000.0);
    EXPECT_EQ(rig->MinBoundaryLine, 1.0);
    EXPECT_EQ(rig->MaxBoundaryLine, 10.0);
    EXPECT_EQ(rig->LoadFaults(), 0);

    DBConnection& cdb = *config.Db;
    EXPECT_EQ(Count(cdb, "SELECT count(*) FROM Rigs"), 1);
    std::string columns;
    cdb.Query(DBSql{"PRAGMA table_info(Rigs);", {}}, [&](const DBRow& row) {
        columns += row.Text(1) + ":" + row.Text(2) + (row.Int64(3) ? "!" : "") + (row.Int64(5) ? "*" : "") + " ";
        return true;
    });
    EXPECT_EQ(columns,
              "Id:INTEGER!* Name:VARCHAR! ControlType:INTEGER! IsSetup:INTEGER! MinCoverageDistance:FLOAT! "
              "PRunlineAddOn:FLOAT! MinBoundaryLine:FLOAT! MaxBoundaryLine:FLOAT! ResI1:INTEGER! ResI2:INTEGER! "
              "ResF1:FLOAT! ResF2:FLOAT! ResF3:FLOAT! ");
    for (const char* table : kDeviceTables) {
        SCOPED_TRACE(table);
        EXPECT_EQ(Count(cdb, std::string("SELECT count(*) FROM ") + table), 1);
        // The count above is 1, so this reads the RigId of that single row, which must be the
        // default rig's.
        EXPECT_EQ(Count(cdb, std::string("SELECT RigId FROM ") + table), 1);
    }
    // The bin tables hold four rows for a rig, one per bin, and so are checked apart from
    // kDeviceTables.
    EXPECT_EQ(Count(cdb, "SELECT count(*) FROM newVRC8000Bins WHERE RigId=1"), 4);
    EXPECT_EQ(Count(cdb, "SELECT count(*) FROM newVRC8500Bins WHERE RigId=1"), 4);
}

TEST_F(RigTest, SavedAndLoadedAsOneWithEveryDeviceRecord) {
    CRigParams rig(7);
    // All changes go into one rig, so a field that is not stored or not read back shows up in the
    // single Equals below.
    for (const auto& change : OneChangePerRecord()) change.apply(rig);
    rig.Name = "O'Brien's sprayer";  // a quote must survive
    rig.VRC8000Params.GetBin(1)->ProdCal->ProdId = 1005;
    rig.VRC8000Params.GetBin(1)->ProdCal->CalValue = 12.5;
    ASSERT_TRUE(SaveInTransaction(rig));

    CRigParams loaded(7);
    // The stored calibration belongs to a product, so the bin must name that product before
    // LoadAll can find its row.
    loaded.VRC8000Params.GetBin(1)->ProdCal->ProdId = 1005;
    // Bins without a product chosen make LoadAll false, yet nothing is wrong.
    EXPECT_FALSE(loaded.LoadAll(&db));
    EXPECT_EQ(loaded.LoadFaults(), 0);
    EXPECT_TRUE(loaded.Equals(rig));
    EXPECT_EQ(loaded.Name.Get(), "O'Brien's sprayer");
    EXPECT_EQ(loaded.VRC8000Params.GetBin(1)->ProdCal->CalValue, 12.5);
    EXPECT_EQ(loaded.HydTableParams.GetSteeringMax(), 1.0);

    // A second save updates the same rows.
    loaded.LayoutParams.TurnRadius = 9.0;
    ASSERT_TRUE(SaveInTransaction(loaded));
    // Still one row: saving a rig that is already stored must not insert a second.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM Layout WHERE RigId=7"), 1);
    CRigParams again(7);
    again.VRC8000Params.GetBin(1)->ProdCal->ProdId = 1005;
    // The result is left unchecked, because the bins without a product make it false here as well.
    again.LoadAll(&db);
    EXPECT_EQ(again.LayoutParams.TurnRadius, 9.0);
}

// A setup page compares the rig it loaded with its edited working copy: a
// rig fresh from the constructor, and a table recomputed from the same
// entries, must not look changed against what the database gives back.
TEST_F(RigTest, NoPhantomChangesAfterSaveAndLoad) {
    // Nothing but the name is set, so this compares constructor defaults with their stored form.
    CRigParams fresh(6);
    fresh.Name = "FRESH";
    ASSERT_TRUE(SaveInTransaction(fresh));
    CRigParams loaded(6);
    loaded.LoadAll(&db);
    ASSERT_EQ(loaded.LoadFaults(), 0);
    EXPECT_TRUE(loaded.Equals(fresh)) << "the default valve table must survive its eight-decimal columns";
    EXPECT_FALSE(fresh.Differs(loaded));

    // Values the operator enters, spread and scaled by the table.
    ASSERT_TRUE(loaded.HydTableParams.SetMinValve(123.4));
    ASSERT_TRUE(loaded.HydTableParams.SetMaxValve(987.6));
    ASSERT_TRUE(loaded.HydTableParams.SetSteeringMax(17.3));
    ASSERT_TRUE(SaveInTransaction(loaded));
    CRigParams current(6);
    current.LoadAll(&db);
    EXPECT_TRUE(current.Equals(loaded));

    CRigParams working(1);
    // The copy takes over the Id as well, so working becomes a twin of rig 6 although it was made
    // as rig 1.
    working.CopyFrom(current);
    ASSERT_TRUE(working.HydTableParams.SetMinValve(123.4));  // the same entries again
    ASSERT_TRUE(working.HydTableParams.SetMaxValve(987.6));
    ASSERT_TRUE(working.HydTableParams.SetSteeringMax(17.3));
    EXPECT_FALSE(current.Differs(working));
    // The counterpart to the check above: a step of 0.1 in one entry must still count as a change,
    // so the comparison may not be too coarse.
    ASSERT_TRUE(working.HydTableParams.SetSteeringMax(17.4));
    EXPECT_TRUE(current.Differs(working));
}

TEST_F(RigTest, EmptyNameIsStoredAsNullTextAndLoadsEmpty) {
    CRigParams rig(2);
    ASSERT_TRUE(SaveInTransaction(rig));
    db.Query(DBSql{"SELECT Name FROM Rigs WHERE Id=2", {}}, [](const DBRow& row) {
        // The Name column is NOT NULL, so an empty name is stored as this text. Loading has to
        // turn it back into an empty string.
        EXPECT_EQ(row.Text(0), "(null)");
        return true;
    });
    CRigParams loaded(2);
    // Set beforehand so that the empty name below must come from the load and not from the
    // constructor.
    loaded.Name = "not yet";
    loaded.LoadAll(&db);
    EXPECT_EQ(loaded.Name.Get(), "");
}

TEST_F(RigTest, CopyIsATwinAndEveryOwnedRecordCountsInTheComparison) {
    CRigParams original(4);
    original.Name = "BOOM";
    CRigParams copy(9);
    // Made with Ids 9 and 4 and different names, so the equality after CopyFrom is the copy's
    // doing.
    EXPECT_TRUE(copy.Differs(original));
    // CopyFrom returns the rig it was called on, not the source.
    EXPECT_EQ(&copy.CopyFrom(original), &copy);
    EXPECT_TRUE(copy.Equals(original));
    EXPECT_EQ(copy.Id, 4);
    // The Id is passed down to the owned records too; a record left at 9 would belong to another
    // rig's rows.
    EXPECT_EQ(copy.GPSParams.RigId, 4);
    EXPECT_EQ(copy.VRC8500Params.RigId, 4);
    copy.CopyFrom(copy);  // onto itself: nothing happens
    EXPECT_TRUE(copy.Equals(original));

    for (const auto& change : OneChangePerRecord()) {
        SCOPED_TRACE(change.what);
        // A new copy for each change keeps earlier changes out, so a single difference has to be
        // enough for Differs.
        CRigParams changed(4);
        changed.CopyFrom(original);
        change.apply(changed);
        EXPECT_TRUE(changed.Differs(original));
        EXPECT_FALSE(changed.Equals(original));
    }
}

TEST_F(RigTest, MissingDeviceRowsKeepDefaultsAndAreNotFaults) {
    CRigParams rig(3);
    rig.Name = "BARE";
    {
        DBTransaction tx(db);
        ASSERT_TRUE(rig.Save(&db));  // the rig row only
        ASSERT_TRUE(tx.Commit());
    }
    CRigParams loaded(3);
    // False because the device rows are absent, while LoadFaults stays 0: absent is not the same
    // as unreadable.
    EXPECT_FALSE(loaded.LoadAll(&db));
    EXPECT_EQ(loaded.LoadFaults(), 0);
    EXPECT_EQ(loaded.Name.Get(), "BARE");
    // Same Id and name but never loaded, so equality shows that the load left the device records
    // at their defaults.
    CRigParams defaults(3);
    defaults.Name = "BARE";
    EXPECT_TRUE(loaded.Equals(defaults));
    // The missing tables were created on the way.
    for (const char* table : kDeviceTables) {
        SCOPED_TRACE(table);
        // Count would give -1 for a table that does not exist, so 0 shows both that it is there
        // and that loading added no row.
        EXPECT_EQ(Count(db, std::string("SELECT count(*) FROM ") + table), 0);
    }
}

TEST_F(RigTest, UnreadableDeviceRowIsAFaultAndIsNeverOverwritten) {
    CRigParams rig(5);
    // Differs from the default of 12.0, so the check after loading can tell the default from the
    // value saved here.
    rig.LayoutParams.TurnRadius = 6.0;
    ASSERT_TRUE(SaveInTransaction(rig));
    // SQLite keeps text that is no number even in a numeric column, which makes the row unreadable
    // without removing it.
    ASSERT_TRUE(db.Execute(DBSql{"UPDATE Layout SET TurnRadius='six' WHERE RigId=5", {}}));

    CRigParams loaded(5);
    loaded.LoadAll(&db);
    EXPECT_EQ(loaded.LoadFaults(), 1);
    EXPECT_EQ(loaded.LayoutParams.TurnRadius, 12.0);  // defaults kept, row untouched
    // The rig remembers that its Layout row was unreadable and reports the save as failed. The
    // transaction is still committed, so the query below sees what the save really left behind.
    EXPECT_FALSE(SaveInTransaction(loaded));
    db.Query(DBSql{"SELECT TurnRadius FROM Layout WHERE RigId=5", {}}, [](const DBRow& row) {
        EXPECT_EQ(row.Text(0), "six");
        return true;
    });

    // A rig row that cannot be read is a fault too.
    ASSERT_TRUE(db.Execute(DBSql{"UPDATE Rigs SET ControlType='x' WHERE Id=5", {}}));
    CRigParams second(5);
    second.LoadAll(&db);
    // The Layout row is still damaged, so the rig row comes on top of it: 1 + 1 = 2.
    EXPECT_EQ(second.LoadFaults(), 2);
}

// Needs no database: the choice depends only on ControlType and on records in memory. Each record
// gets its own port name, so the text returned shows which record was picked.
TEST(RigControllerType, PicksTheRecordAndLinkOfTheTable) {
    CRigParams rig(1);
    rig.Mistbox6106Params.CommsPort = "P6106";
    rig.Mistbox6107Params.CommsPort = "P6107";
    rig.Mistbox6110Params.CommsPort = "P6110";
    rig.Mistbox6107HParams.CommsPort = "P6107H";
    rig.Mistbox6109HParams.CommsPort = "P6109H";
    rig.MistboxXXXXParams.CommsPort = "PXXXX";
    rig.SprayController7300Params.CommsPort = "P7300";
    rig.SprayController73V1Params.CommsPort = "P73V1";
    rig.VRC8000Params.CommsPort = "P8000";
    rig.VRC8500Params.CommsPort = "P8500";

    struct Case {
        int32_t type;
        // Compared by address, so it must point into the very rig that is asked.
        CDBObjectBase* record;
        const char* port;
        eControllerLink link;
    };
    // Type 12 shares the record and link of type 2, and type 10 has a record and port but no link.
    // Types 0, 1 and 13 have no record, and neither do values outside the table such as -1 and 99;
    // their port is empty. Type 1 still has a link, so a missing record does not imply a missing
    // link.
    const std::vector<Case> cases = {
        {0, nullptr, "", eControllerLink::None},
        {1, nullptr, "", eControllerLink::BoomStatusOnGps},
        {2, &rig.Mistbox6106Params, "P6106", eControllerLink::SprayerPod},
        {3, &rig.Mistbox6107Params, "P6107", eControllerLink::SprayerPod},
        {4, &rig.Mistbox6110Params, "P6110", eControllerLink::SprayerPod},
        {5, &rig.Mistbox6107HParams, "P6107H", eControllerLink::SprayerPod},
        {6, &rig.Mistbox6109HParams, "P6109H", eControllerLink::SprayerPod},
        {7, &rig.SprayController7300Params, "P7300", eControllerLink::SprayController7300},
        {8, &rig.SprayController73V1Params, "P73V1", eControllerLink::SprayController73V1},
        {9, &rig.VRC8000Params, "P8000", eControllerLink::VRC8000},
        {10, &rig.MistboxXXXXParams, "PXXXX", eControllerLink::None},
        {11, &rig.VRC8500Params, "P8500", eControllerLink::VRC8500},
        {12, &rig.Mistbox6106Params, "P6106", eControllerLink::SprayerPod},
        {13, nullptr, "", eControllerLink::None},
        {-1, nullptr, "", eControllerLink::None},
        {99, nullptr, "", eControllerLink::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Only the type changes from case to case; the ports set above stay as they are.
        rig.ControlType = c.type;
        EXPECT_EQ(rig.ControllerRecord(), c.record);
        EXPECT_EQ(rig.ControllerCommsPort(), c.port);
        EXPECT_EQ(ControllerLinkFor(c.type), c.link);
    }

    rig.ControlType = ect_AUTO_SPRAY_BOOM_6110;
    EXPECT_FALSE(rig.IsAsciiPodVariant());
    // Two conditions must hold together: type 6110 and this mark in Brightness. The check before
    // lacks the mark, and the last one keeps the mark but has type 6107.
    rig.ExternalLightBar.Brightness = kLightBarAsciiMark;
    EXPECT_TRUE(rig.IsAsciiPodVariant());
    rig.ControlType = ect_AUTO_SPRAY_BOOM_6107;
    EXPECT_FALSE(rig.IsAsciiPodVariant());
}

TEST_F(RigTest, BinProductCalibrationsFollowTheOpenJobsProducts) {
    CPicklists names;
    ASSERT_TRUE(names.CreateDefaultTables(&db));
    ASSERT_TRUE(names.Load(&db));
    const CProduct* a = names.GetProductById(1001);
    const CProduct* c = names.GetProductById(1003);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);

    // Stored calibrations for product a in bin 1 (VRC8000) and product c in
    // bin 3 (VRC8500).
    {
        // Lives in its own block, so the rig under test can get these values only from the
        // database.
        CRigParams stored(1);
        stored.VRC8000Params.GetBin(1)->ProdCal->ProdId = a->Id;
        stored.VRC8000Params.GetBin(1)->ProdCal->CalValue = 11.0;
        stored.VRC8000Params.GetBin(1)->ProdCal->IsSetup = true;
        stored.VRC8500Params.GetBin(3)->ProdCal->ProdId = c->Id;
        stored.VRC8500Params.GetBin(3)->ProdCal->CalValue = 33.0;
        ASSERT_TRUE(SaveInTransaction(stored));
    }

    CRigParams rig(1);
    rig.LoadAll(&db);
    // Product ids that the job does not supply. Finding 4242 and 4343 unchanged afterwards shows
    // that these bins were left alone, not reset to some default.
    rig.VRC8000Params.GetBin(2)->ProdCal->ProdId = 4242;  // bin 2: the job has no product
    rig.VRC8000Params.GetBin(4)->ProdCal->ProdId = 4343;  // bin 4: unknown product name
    rig.VRC8500Params.GetBin(1)->ProdCal->CalValue = 5.0;  // no stored row: kept
    // Bin 2 is missing on purpose, so lookup returns no name for it; bin 4 has a name that the
    // product list does not know.
    std::map<int, std::string> job = {{1, a->Name}, {3, c->Name}, {4, "NO SUCH PRODUCT"}};
    auto lookup = [&](int32_t bin, int32_t prod) -> std::optional<std::string> {
        // The lookup is expected to be asked for product 1 of a bin and no other.
        EXPECT_EQ(prod, 1);
        auto it = job.find(bin);
        if (it == job.end()) return std::nullopt;
        return it->second;
    };
    // Bins 2 and 4 keep product ids without rows: not all eight load.
    EXPECT_FALSE(rig.LoadBinProductCalibrations(&db, lookup, names));

    EXPECT_EQ(rig.VRC8000Params.GetBin(1)->ProdCal->ProdId, a->Id);
    // One job bin serves both records. Bin 1 holds product a, so the name is resolved to Id 1001
    // and set here too, although only the VRC8000 has a stored calibration for it.
    EXPECT_EQ(rig.VRC8500Params.GetBin(1)->ProdCal->ProdId, a->Id);
    EXPECT_EQ(rig.VRC8000Params.GetBin(2)->ProdCal->ProdId, 4242);
    EXPECT_EQ(rig.VRC8000Params.GetBin(3)->ProdCal->ProdId, c->Id);
    EXPECT_EQ(rig.VRC8500Params.GetBin(3)->ProdCal->ProdId, c->Id);
    EXPECT_EQ(rig.VRC8000Params.GetBin(4)->ProdCal->ProdId, 4343);
    EXPECT_EQ(rig.VRC8000Params.GetBin(1)->ProdCal->CalValue, 11.0);
    EXPECT_TRUE(rig.VRC8000Params.GetBin(1)->ProdCal->IsSetup);
    EXPECT_EQ(rig.VRC8500Params.GetBin(3)->ProdCal->CalValue, 33.0);
    // The product id has changed but no row matched, so the 5.0 set before the call stays.
    EXPECT_EQ(rig.VRC8500Params.GetBin(1)->ProdCal->CalValue, 5.0);

    // When every bin names a product that has stored rows in both records,
    // all eight load.
    {
        CRigParams stored(1);
        // Loads first so that the save below starts from the rows already stored for rig 1.
        stored.LoadAll(&db);
        // Four bins in two records make the eight calibrations that must all load.
        for (int n = 1; n <= 4; ++n) {
            stored.VRC8000Params.GetBin(n)->ProdCal->ProdId = a->Id;
            stored.VRC8500Params.GetBin(n)->ProdCal->ProdId = a->Id;
        }
        ASSERT_TRUE(SaveInTransaction(stored));
    }
    auto allA = [&](int32_t, int32_t) -> std::optional<std::string> { return a->Name; };
    // LoadAll is not called: the lookup supplies the products, so a newly made rig is enough.
    CRigParams full(1);
    EXPECT_TRUE(full.LoadBinProductCalibrations(&db, allA, names));
}

}  // namespace
