// The configuration tables of the global options, colour schemes, job
// history, master files, versions, tag names and light bar, on real files.
#include <gtest/gtest.h>

#include "tests/Support/Locale.h"

#include <clocale>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/DBVersion.h"
#include "API/Config_Stuff/ExternalLightBar.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/MasterFiles.h"
#include "API/Config_Stuff/NameLists.h"
#include "API/Config_Stuff/TagNames.h"
#include "API/Geometry/LogHub.h"
#include "API/Platform/Version.h"
#include "tests/Support/TempDir.h"

namespace {

// Each test gets its own temporary folder and an empty database in it, so no test depends on rows
// left by another and record Ids can be reused freely between tests.
class ConfigTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log folder is set before the database is opened, so it is already in place while
        // Open runs. A failed ASSERT here makes the framework skip the test body, so the tests can
        // use db without checking it.
        SetLogFolder(dir.Path());
        ASSERT_TRUE(db.Open(dir / "Tessarow.QVD"));
    }
    // Returns the first column of the first row as text; returning false from the callback ends
    // the query there. The query's own result is not checked, so when no row is delivered the
    // marker "<no row>" comes back and shows up in the failed comparison.
    std::string Scalar(const std::string& sql) {
        std::string out = "<no row>";
        db.Query(DBSql{sql, {}}, [&](const DBRow& r) {
            out = r.Text(0);
            return false;
        });
        return out;
    }
    // "Name TYPE" per column, "*" after the key, from the engine's own view;
    // every column must be NOT NULL.
    std::string Layout(const std::string& table) {
        std::string out;
        // In a table_info row, field 1 is the column name, 2 the declared type, 3 the NOT NULL
        // flag and 5 the key position, which is 0 outside the key. A missing table yields no rows
        // and so an empty string. A two-column name list reads "Id INTEGER*, Name VARCHAR".
        db.Query(DBSql{"PRAGMA table_info(" + table + ");", {}}, [&](const DBRow& r) {
            if (!out.empty()) out += ", ";
            out += r.Text(1) + " " + r.Text(2);
            if (r.Int64(5)) out += "*";
            if (!r.Int64(3)) out += " (nullable)";
            return true;
        });
        return out;
    }
    // Declared before db on purpose: members are destroyed in reverse order, so the connection
    // goes away before the folder that holds its file.
    testsupport::TempDir dir;
    DBConnection db;
};

// One expected table. The record comes from a factory because the classes differ and some
// constructors need an Id. The text members are plain pointers, so the strings behind them must
// outlive the list of cases.
struct TableCase {
    const char* table;
    std::function<std::unique_ptr<CDBObjectBase>()> make;
    const char* layout;
    std::vector<const char*> unique;  // columns declared UNIQUE
};

TEST_F(ConfigTablesTest, EachTableHasExactlyItsColumns) {
    // Kept in a named string because its case stores only c_str(); it must stay alive and
    // unchanged until the loop below has finished. It lists the key, 32 colours and five spare
    // columns, 38 in all.
    const std::string colours =
        "Id INTEGER*, BaseColor INTEGER, BaseBGColor INTEGER, BaseMainControlColor INTEGER, BaseControlColor "
        "INTEGER, BaseControlSelectedColor INTEGER, BaseControlToggleColor INTEGER, BaseControlEditColor INTEGER, "
        "ButtonMinorColor INTEGER, ButtonMajorColor INTEGER, ButtonRevMinorColor INTEGER, ButtonRevMajorColor "
        "INTEGER, OnColor INTEGER, OffColor INTEGER, ControlTopColor INTEGER, ControlBottomColor INTEGER, "
        "ControlTextColor INTEGER, MessageBarTextColor INTEGER, MessageBarColor INTEGER, LevelStartColor INTEGER, "
        "LevelStopColor INTEGER, CoverageBGColor INTEGER, CoverageLineColor INTEGER, RunlineColor INTEGER, "
        "MachineColor INTEGER, MachineOutlineColor INTEGER, BoundaryColor INTEGER, GuideVRoadColor INTEGER, "
        "GuideBGColor INTEGER, GuideMachineColor INTEGER, GuideMachineOutlineColor INTEGER, GuideDVDColor INTEGER, "
        "GuideCenterLineColor INTEGER, Spare1 INTEGER, Spare2 INTEGER, Spare3 INTEGER, Spare4 INTEGER, Spare5 "
        "INTEGER";
    const char* master = "Id INTEGER*, FieldId INTEGER, Name VARCHAR, FileName VARCHAR";
    const char* named = "Id INTEGER*, Name VARCHAR";
    const std::vector<TableCase> cases = {
        {"ConfigGlobals", [] { return std::make_unique<CConfigGlobals>(); },
         "Id INTEGER*, ShutDownCorrectly INTEGER, CreateBoundaries INTEGER, DisplayUnits INTEGER, JobFilePath "
         "VARCHAR, LastJobId INTEGER, ViewPortWidth FLOAT, UseNightColors INTEGER, ScreenBrightness INTEGER, "
         "DataDrive VARCHAR, SolidFill INTEGER, NudgeAmount FLOAT, ResI1 INTEGER, ResI2 INTEGER, ResF1 FLOAT, ResF2 "
         "FLOAT, ResF3 FLOAT",
         {}},
        {"ColorDefines", [] { return std::make_unique<CColorDefines>(1); }, colours.c_str(), {}},
        {"JobsHistories", [] { return std::make_unique<CJobsHistory>(1); },
         "Id INTEGER*, Name VARCHAR, FilePathName VARCHAR, RigId INTEGER, FarmId INTEGER, FieldId INTEGER, "
         "ActivityId INTEGER, OperatorId INTEGER, SoilConditionsId INTEGER, BoundaryArea FLOAT, AreaCovered FLOAT, "
         "ResI1 INTEGER, ResI2 INTEGER, ResF1 FLOAT, ResF2 FLOAT, ResF3 FLOAT",
         {}},
        {"MasterBoundaries", [] { return std::make_unique<CMasterBoundary>(0); }, master, {"Name"}},
        {"MasterObstacles", [] { return std::make_unique<CMasterObstacle>(0); }, master, {"Name"}},
        {"MasterRunLines", [] { return std::make_unique<CMasterRunLine>(0); }, master, {"Name"}},
        {"MasterRateMaps", [] { return std::make_unique<CMasterRateMap>(0); }, master, {"Name"}},
        {"DBVersions", [] { return std::make_unique<CDBVersion>(1); },
         "Id INTEGER*, Version VARCHAR, DateStamp FLOAT, ResI1 INTEGER, ResI2 INTEGER, ResF1 FLOAT, ResF2 FLOAT, "
         "ResF3 FLOAT",
         {}},
        {"TagNames", [] { return std::make_unique<CTagName>(1); }, named, {}},
        {"ExternalLightBar", [] { return std::make_unique<CExternalLightBar>(1); },
         "RigId INTEGER*, IsSetup INTEGER, CommsPort VARCHAR, BaudRateEnum INTEGER, Brightness INTEGER",
         {"RigId"}},
        {"Farms", [] { return std::make_unique<CFarm>(); }, named, {"Name"}},
        {"Fields", [] { return std::make_unique<CField>(); }, "Id INTEGER*, FarmId INTEGER, Name VARCHAR", {}},
        {"Activities", [] { return std::make_unique<CActivity>(); }, named, {"Name"}},
        {"Operators", [] { return std::make_unique<COperator>(); }, named, {"Name"}},
        {"SoilConditions", [] { return std::make_unique<CSoilCondition>(); }, named, {"Name"}},
        {"Products", [] { return std::make_unique<CProduct>(); },
         "Id INTEGER*, Name VARCHAR, DefaultRate FLOAT, UnitId INTEGER, RefCount INTEGER", {"Name"}},
        {"Units", [] { return std::make_unique<CUnit>(); }, named, {"Name"}},
        {"UnitUs", [] { return std::make_unique<CUnitU>(); }, named, {"Name"}},
    };
    // All cases share one database, so every table name must be distinct. SCOPED_TRACE adds the
    // table name to each failure, which the loop would otherwise hide.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        auto record = c.make();
        ASSERT_TRUE(record->CreateTable(&db));
        EXPECT_EQ(record->GetTableName(), c.table);
        EXPECT_EQ(Layout(c.table), c.layout);
        // The record's own column count is checked against the commas in the layout plus one: "Id
        // INTEGER*, Name VARCHAR" has one comma and so two columns. This holds only while no
        // declared type contains a comma.
        EXPECT_EQ(record->ColumnCount(), static_cast<size_t>(std::count(c.layout, c.layout + strlen(c.layout), ',') + 1));
        // table_info does not report UNIQUE, so the constraint is looked for in the CREATE
        // statement that SQLite keeps in sqlite_master.
        std::string sql = Scalar(std::string("SELECT sql FROM sqlite_master WHERE name='") + c.table + "'");
        for (const char* u : c.unique) EXPECT_NE(sql.find(std::string(u) + " "), std::string::npos);
        size_t uniques = 0;
        // Counts each UNIQUE in the statement, moving one character past every hit. The total must
        // equal the length of the case's list, so a constraint added to a table without one fails
        // just as a dropped one does.
        for (size_t p = sql.find("UNIQUE"); p != std::string::npos; p = sql.find("UNIQUE", p + 1)) ++uniques;
        EXPECT_EQ(uniques, c.unique.size()) << sql;
    }
}

TEST_F(ConfigTablesTest, GlobalOptionsStoreTheirFormsAndReservedRule) {
    CConfigGlobals g;
    g.DataDrive = "";
    g.JobFilePath = "/opt/av/";
    // No CreateTable call comes first: Save has to create the missing table itself before it
    // writes the row.
    ASSERT_TRUE(g.Save(&db));
    EXPECT_EQ(Scalar("SELECT count(*) FROM ConfigGlobals"), "1");
    // LastJobId was not set. Its default is stored as the unsigned 32-bit form of -1, 4294967295,
    // and a row holding that number loads back as -1.
    EXPECT_EQ(Scalar("SELECT LastJobId FROM ConfigGlobals WHERE Id=1"), "4294967295");
    // An empty string is stored as the six characters "(null)", not as an SQL NULL, which the NOT
    // NULL column would reject. Load turns that text back into an empty string.
    EXPECT_EQ(Scalar("SELECT DataDrive FROM ConfigGlobals"), "(null)");
    // ResI1 and ResF1 are not spare: they hold ShowRateMap and MaxApplicationRate, here with their
    // defaults of 1 and 0.0.
    EXPECT_EQ(Scalar("SELECT ResI1 || ',' || ResF1 || ',' || NudgeAmount FROM ConfigGlobals"), "1,0.0,0.02");

    // A hand-made reserved value survives the next save.
    ASSERT_TRUE(db.ExecBatch("UPDATE ConfigGlobals SET ResI2=77, ResF2=1.5;"));
    // g has never loaded the hand-made 77 and 1.5, so the save cannot take them from the object
    // and must leave what the row holds. ResI1 and ResF1 do follow the object and become 0 and
    // 120.5.
    g.ShowRateMap = false;
    g.MaxApplicationRate = 120.5;
    g.LastJobId = 12;
    ASSERT_TRUE(g.Save(&db));
    EXPECT_EQ(Scalar("SELECT ResI1 || ',' || ResI2 || ',' || ResF1 || ',' || ResF2 FROM ConfigGlobals"),
              "0,77,120.5,1.5");

    CConfigGlobals back;
    // A value that differs from the stored one, so the empty string expected below proves that
    // Load overwrote the field.
    back.DataDrive = "X";
    ASSERT_TRUE(back.Load(&db));
    EXPECT_EQ(back.LastJobId, 12);
    EXPECT_EQ(back.DataDrive, "");
    EXPECT_FALSE(back.ResI1);
    EXPECT_DOUBLE_EQ(back.ResF1, 120.5);
    EXPECT_EQ(back.JobFilePath, "/opt/av/");

    // The column-named aliases stay bound to their own object's fields.
    CConfigGlobals copy(back);
    copy.ResI1 = true;
    copy.ResF1 = 9.0;
    EXPECT_FALSE(back.ShowRateMap);
    EXPECT_TRUE(copy.ShowRateMap);
    EXPECT_DOUBLE_EQ(copy.MaxApplicationRate, 9.0);
    EXPECT_DOUBLE_EQ(back.MaxApplicationRate, 120.5);
}

TEST_F(ConfigTablesTest, NotANumberIsStoredAsZeroNotLostWithTheSave) {
    // A NaN bound as a value becomes NULL, which every number column refuses;
    // inside the one exit transaction that would lose every other change.
    CConfigGlobals g;
    // A first save creates the row, so the NaN goes through the update of an existing row.
    ASSERT_TRUE(g.Save(&db));
    g.ViewPortWidth = std::numeric_limits<double>::quiet_NaN();
    // Changed together with the NaN: reading 33 back shows that the save as a whole went through,
    // not just that the bad number was replaced.
    g.LastJobId = 33;
    ASSERT_TRUE(g.Save(&db));
    CConfigGlobals back;
    ASSERT_TRUE(back.Load(&db));
    EXPECT_EQ(back.ViewPortWidth, 0.0);
    EXPECT_EQ(back.LastJobId, 33);
}

TEST_F(ConfigTablesTest, ColourSchemesSpareColumnsAreReset) {
    CColorDefines day(1), night(2);
    ASSERT_TRUE(day.Save(&db));
    ASSERT_TRUE(night.Save(&db));
    EXPECT_EQ(Scalar("SELECT count(*) FROM ColorDefines"), "2");
    // Both schemes identical but for the Id.
    EXPECT_EQ(Scalar("SELECT count(*) FROM (SELECT DISTINCT BaseColor, BaseBGColor, RunlineColor, "
                     "GuideVRoadColor, GuideCenterLineColor FROM ColorDefines)"),
              "1");
    // The defaults as decimals: 54527 is 0x00D4FF, 16711680 is 0xFF0000 and 16776960 is 0xFFFF00.
    EXPECT_EQ(Scalar("SELECT BaseColor || ',' || RunlineColor || ',' || GuideVRoadColor FROM ColorDefines WHERE Id=2"),
              "54527,16711680,16776960");
    // BaseColor=1 shows that Load really read the row. Spare3=9 must be gone after the load and
    // save below, the opposite of the reserved columns in ConfigGlobals, which keep hand-made
    // values.
    ASSERT_TRUE(db.ExecBatch("UPDATE ColorDefines SET Spare3=9, BaseColor=1 WHERE Id=1;"));
    CColorDefines back(1);
    ASSERT_TRUE(back.Load(&db));
    EXPECT_EQ(back.BaseColor, 1u);
    // 0x00112233 is 17*65536 + 34*256 + 51 = 1122867, the decimal text expected from the table.
    back.OffColor = 0x00112233;
    ASSERT_TRUE(back.Save(&db));
    EXPECT_EQ(Scalar("SELECT Spare3 || ',' || OffColor FROM ColorDefines WHERE Id=1"), "0,1122867");
}

TEST_F(ConfigTablesTest, JobHistoryMasterFilesVersionsAndTags) {
    CJobsHistory job(4);
    // The quote would end an SQL literal and the percent sign would act as a format character if
    // the name were pasted into a statement or format string; the Ö below does the same job for
    // text outside ASCII. All must come back unchanged.
    job.Name = "Paddock 'North' 50%";
    job.FilePathName = "Jobs/Ölberg.db";
    // One digit more than is kept: numbers are stored with eight decimals, so 12.345678912 is read
    // from the table as 12.34567891.
    job.AreaCovered = 12.345678912;
    ASSERT_TRUE(job.Save(&db));
    // The three defaults joined without a separator: rig 1, operator 0 and soil condition 0 give
    // "100".
    EXPECT_EQ(Scalar("SELECT RigId || OperatorId || SoilConditionsId FROM JobsHistories"), "100");
    ASSERT_TRUE(db.ExecBatch("UPDATE JobsHistories SET ResI1=5;"));
    job.BoundaryArea = 3.5;
    ASSERT_TRUE(job.Save(&db));
    EXPECT_EQ(Scalar("SELECT ResI1 || ',' || BoundaryArea || ',' || AreaCovered FROM JobsHistories"),
              "5,3.5,12.34567891");
    CJobsHistory jb(4);
    ASSERT_TRUE(jb.Load(&db));
    EXPECT_EQ(jb.Name, job.Name);
    EXPECT_EQ(jb.FilePathName, job.FilePathName);
    // Reset returns the fields to their defaults but keeps the Id, so the object still refers to
    // the same row.
    jb.Reset();
    EXPECT_EQ(jb.Id, 4);
    EXPECT_EQ(jb.Name, "");
    EXPECT_EQ(jb.RigId, 1);

    // Master-file names are unique across fields.
    CMasterRunLine a(1), b(2);
    a.FieldId = 1;
    a.Name = "Lines";
    b.FieldId = 2;
    b.Name = "Lines";
    ASSERT_TRUE(a.Save(&db));
    EXPECT_FALSE(b.Save(&db));
    // The refused save leaves both the object and the connection usable: the same record goes in
    // once its name is free.
    b.Name = "Lines_1";
    EXPECT_TRUE(b.Save(&db));

    // A loaded version row keeps the stored text, not the running program's.
    CDBVersion v(1);
    EXPECT_EQ(v.Version, AV_VERSION_TEXT);
    // A new record carries the running program's version and a date stamp above 40000. The stored
    // row below uses 39000.5, so loaded values cannot be mistaken for these defaults.
    EXPECT_GT(v.DateStamp, 40000.0);
    ASSERT_TRUE(db.ExecBatch(
        "CREATE TABLE DBVersions (Id INTEGER NOT NULL PRIMARY KEY, Version VARCHAR NOT NULL, DateStamp FLOAT NOT "
        "NULL, ResI1 INTEGER NOT NULL, ResI2 INTEGER NOT NULL, ResF1 FLOAT NOT NULL, ResF2 FLOAT NOT NULL, ResF3 "
        "FLOAT NOT NULL);"
        "INSERT INTO DBVersions VALUES(1, '2.0.3.17', 39000.50000000, 0, 0, 0.0, 0.0, 0.0);"));
    ASSERT_TRUE(v.Load(&db));
    EXPECT_EQ(v.Version, "2.0.3.17");
    EXPECT_DOUBLE_EQ(v.DateStamp, 39000.5);
    // Changed after the load, when v still holds 0 for ResI1, so a 3 after the save shows that the
    // reserved value was kept from the row.
    ASSERT_TRUE(db.ExecBatch("UPDATE DBVersions SET ResI1=3;"));
    ASSERT_TRUE(v.Save(&db));
    EXPECT_EQ(Scalar("SELECT Version || ',' || ResI1 FROM DBVersions"), "2.0.3.17,3");

    // Tags: the twelve default rows; an Id without a row keeps "Tag" + Id.
    CTagName t13(13);
    // The first use of TagNames in this database: Load creates the table and fills in rows 1 to
    // 12, yet returns false because row 13 is not among them. The spelling tells the sources
    // apart, "Tag13" from the object and "TAG 3" from a row.
    EXPECT_FALSE(t13.Load(&db));
    EXPECT_EQ(t13.Name, "Tag13");
    std::string names;
    db.Query(DBSql{"SELECT Id, Name FROM TagNames ORDER BY Id", {}}, [&](const DBRow& r) {
        names += r.Text(0) + ":" + r.Text(1) + ";";
        return true;
    });
    std::string expected;
    for (int n = 1; n <= 12; ++n) expected += std::to_string(n) + ":TAG " + std::to_string(n) + ";";
    EXPECT_EQ(names, expected);
    CTagName t3(3);
    ASSERT_TRUE(t3.Load(&db));
    t3.Name = "WET SPOT";
    ASSERT_TRUE(t3.Save(&db));
    EXPECT_EQ(Scalar("SELECT Name FROM TagNames WHERE Id=3"), "WET SPOT");
}

TEST_F(ConfigTablesTest, LightBarRecord) {
    CExternalLightBar bar(3);
    EXPECT_EQ(bar.CommsPort, "COM2");
    EXPECT_EQ(bar.BaudRateEnum, 8);
    EXPECT_EQ(bar.Brightness, 7);
    bar.CommsPort = "";
    // The mark is saved like any other brightness and is read back as 1 below.
    bar.Brightness = kLightBarAsciiMark;
    ASSERT_TRUE(bar.Save(&db));
    EXPECT_EQ(Scalar("SELECT CommsPort FROM ExternalLightBar WHERE RigId=3"), "(null)");
    CExternalLightBar back(3);
    // A port that is neither stored nor the default, so "COM2" after the load can only come from
    // the rule for empty ports, not from a field left alone.
    back.CommsPort = "COM9";
    ASSERT_TRUE(back.Load(&db));
    EXPECT_EQ(back.CommsPort, "COM2");  // an empty port loads as the default
    EXPECT_EQ(back.Brightness, 1);

    CExternalLightBar copy(9);
    EXPECT_TRUE(copy.Differs(back));
    // CopyFrom takes the key along with the settings: the copy made for rig 9 becomes a record of
    // rig 3, and a later Save would write to that rig's row.
    copy.CopyFrom(back);
    EXPECT_TRUE(copy.Equals(back));
    EXPECT_EQ(copy.RigId, 3);
    copy.CommsPort = "com2";
    EXPECT_TRUE(copy.Differs(back));  // ports compare exactly
    // Only the settings go back to their defaults, brightness from 1 to 7; the rig number stays 3.
    copy.SetDefaults();
    EXPECT_EQ(copy.RigId, 3);
    EXPECT_EQ(copy.Brightness, 7);
}

// Rows written by hand with the literal forms load field by field.
TEST_F(ConfigTablesTest, HandWrittenRowsLoad) {
    // The literals cover the awkward forms: doubled quotes, the stored text "(null)", 4294967295
    // for -1, and " -- " inside a string, which outside one would start an SQL comment and swallow
    // the rest of the line.
    ASSERT_TRUE(db.ExecBatch(
        "CREATE TABLE ConfigGlobals (Id INTEGER NOT NULL PRIMARY KEY, ShutDownCorrectly INTEGER NOT NULL, "
        "CreateBoundaries INTEGER NOT NULL, DisplayUnits INTEGER NOT NULL, JobFilePath VARCHAR NOT NULL, LastJobId "
        "INTEGER NOT NULL, ViewPortWidth FLOAT NOT NULL, UseNightColors INTEGER NOT NULL, ScreenBrightness INTEGER "
        "NOT NULL, DataDrive VARCHAR NOT NULL, SolidFill INTEGER NOT NULL, NudgeAmount FLOAT NOT NULL, ResI1 "
        "INTEGER NOT NULL, ResI2 INTEGER NOT NULL, ResF1 FLOAT NOT NULL, ResF2 FLOAT NOT NULL, ResF3 FLOAT NOT "
        "NULL);"
        "INSERT INTO ConfigGlobals VALUES(1, 1, 0, 1, 'C:\\Agrivue\\', 4294967295, 250.00000000, 1, 7, 'D:\\ -- "
        "REMOVABLE', 1, 0.05000000, 0, 0, 80.00000000, 0.0, 0.0);"
        "CREATE TABLE JobsHistories (Id INTEGER NOT NULL PRIMARY KEY, Name VARCHAR NOT NULL, FilePathName VARCHAR "
        "NOT NULL, RigId INTEGER NOT NULL, FarmId INTEGER NOT NULL, FieldId INTEGER NOT NULL, ActivityId INTEGER NOT "
        "NULL, OperatorId INTEGER NOT NULL, SoilConditionsId INTEGER NOT NULL, BoundaryArea FLOAT NOT NULL, "
        "AreaCovered FLOAT NOT NULL, ResI1 INTEGER NOT NULL, ResI2 INTEGER NOT NULL, ResF1 FLOAT NOT NULL, ResF2 "
        "FLOAT NOT NULL, ResF3 FLOAT NOT NULL);"
        "INSERT INTO JobsHistories VALUES(2, 'O''Brien', '(null)', 3, 4, 5, 6, 7, 8, 1.50000000, 2.25000000, 0, 0, "
        "0.0, 0.0, 0.0);"
        "CREATE TABLE ExternalLightBar (RigId INTEGER NOT NULL PRIMARY KEY UNIQUE, IsSetup INTEGER NOT NULL, "
        "CommsPort VARCHAR NOT NULL, BaudRateEnum INTEGER NOT NULL, Brightness INTEGER NOT NULL);"
        "INSERT INTO ExternalLightBar VALUES(2, 5, 'COM4', 6, 1);"
        "CREATE TABLE MasterRateMaps (Id INTEGER NOT NULL PRIMARY KEY, FieldId INTEGER NOT NULL, Name VARCHAR NOT "
        "NULL UNIQUE, FileName VARCHAR NOT NULL);"
        "INSERT INTO MasterRateMaps VALUES(7, 4294967295, 'Map', 'MasterFiles/Map.csv');"
        "CREATE TABLE TagNames (Id INTEGER NOT NULL PRIMARY KEY, Name VARCHAR NOT NULL);"
        "INSERT INTO TagNames VALUES(4, '(null)');"
        "INSERT INTO TagNames VALUES(5, 'Rock ''n'' 50%');"));
    // The colour row as the literal INSERT writes it: 38 unsigned decimals.
    std::string colourRow = "CREATE TABLE ColorDefines (Id INTEGER NOT NULL PRIMARY KEY";
    CColorDefines layout(2);
    // The description is held in a local so that it outlives the loop over its columns. Taking the
    // names from the record keeps this table in step with the class; index 0 is the key, already
    // written above.
    const DBColumns described = layout.GetColumns();
    const auto& cols = described.Columns();
    for (size_t i = 1; i < cols.size(); ++i) colourRow += ", " + cols[i].Name + " INTEGER NOT NULL";
    colourRow += "); INSERT INTO ColorDefines VALUES(2";
    // Each colour gets 1000 plus its position, so a column read from the wrong place shows at
    // once: OnColor is the twelfth and must load as 1012. The first takes the largest 32-bit value
    // instead, and the five spare columns take 7.
    for (size_t i = 1; i <= 32; ++i) colourRow += ", " + std::to_string(i == 1 ? 4294967295u : 1000 + i);
    colourRow += ", 7, 7, 7, 7, 7);";
    ASSERT_TRUE(db.ExecBatch(colourRow));
    CConfigGlobals g;
    ASSERT_TRUE(g.Load(&db));
    EXPECT_TRUE(g.ShutDownCorrectly);
    EXPECT_FALSE(g.CreateBoundaries);
    EXPECT_EQ(g.DisplayUnits, 1);
    EXPECT_EQ(g.JobFilePath, "C:\\Agrivue\\");
    EXPECT_EQ(g.LastJobId, -1);
    EXPECT_DOUBLE_EQ(g.ViewPortWidth, 250.0);
    EXPECT_TRUE(g.UseNightColors);
    EXPECT_EQ(g.ScreenBrightness, 7);
    EXPECT_EQ(g.DataDrive, "D:\\ -- REMOVABLE");
    EXPECT_TRUE(g.SolidFill);
    EXPECT_DOUBLE_EQ(g.NudgeAmount, 0.05);
    EXPECT_FALSE(g.ShowRateMap);
    EXPECT_DOUBLE_EQ(g.MaxApplicationRate, 80.0);

    CJobsHistory j(2);
    ASSERT_TRUE(j.Load(&db));
    EXPECT_EQ(j.Name, "O'Brien");
    EXPECT_EQ(j.FilePathName, "");
    // Each id becomes one digit, so 345678 confirms six fields at once, and two swapped columns
    // would change the number.
    EXPECT_EQ(j.RigId * 100000 + j.FarmId * 10000 + j.FieldId * 1000 + j.ActivityId * 100 + j.OperatorId * 10 +
                  j.SoilConditionsId,
              345678);
    EXPECT_DOUBLE_EQ(j.BoundaryArea, 1.5);
    EXPECT_DOUBLE_EQ(j.AreaCovered, 2.25);

    CExternalLightBar bar(2);
    ASSERT_TRUE(bar.Load(&db));
    EXPECT_TRUE(bar.IsSetup);  // any non-zero value
    EXPECT_EQ(bar.CommsPort, "COM4");
    EXPECT_EQ(bar.BaudRateEnum, 6);

    CMasterRateMap map(7);
    ASSERT_TRUE(map.Load(&db));
    EXPECT_EQ(map.FieldId, -1);
    EXPECT_EQ(map.Name, "Map");
    EXPECT_EQ(map.FileName, "MasterFiles/Map.csv");

    CTagName empty(4), quoted(5);
    // A row holding "(null)" counts as found: Load returns true and gives an empty name, unlike a
    // missing row, where it returns false and the name stays "Tag" plus the Id.
    ASSERT_TRUE(empty.Load(&db));
    EXPECT_EQ(empty.Name, "");
    ASSERT_TRUE(quoted.Load(&db));
    EXPECT_EQ(quoted.Name, "Rock 'n' 50%");

    CColorDefines night(2);
    ASSERT_TRUE(night.Load(&db));
    // Colours are unsigned, so 4294967295 stays as it is here, while the same stored number
    // becomes -1 in LastJobId and FieldId.
    EXPECT_EQ(night.BaseColor, 4294967295u);
    EXPECT_EQ(night.BaseBGColor, 1002u);
    EXPECT_EQ(night.OnColor, 1012u);
    EXPECT_EQ(night.GuideCenterLineColor, 1032u);
}

// A decimal comma in the C library's locale must not change what is stored.
TEST_F(ConfigTablesTest, DecimalCommaLocaleStoresTheSameText) {
    // Runs a full save and load in a database file of its own, then lets the engine turn the
    // numbers into text. It uses EXPECT throughout because ASSERT returns without a value, which a
    // lambda returning a string does not allow.
    auto store = [&](const char* file) {
        DBConnection other;
        EXPECT_TRUE(other.Open(dir / file));
        CConfigGlobals g;
        g.ViewPortWidth = 123.456;
        g.NudgeAmount = 0.125;
        EXPECT_TRUE(g.Save(&other));
        CConfigGlobals back;
        EXPECT_TRUE(back.Load(&other));
        EXPECT_DOUBLE_EQ(back.ViewPortWidth, 123.456);
        std::string text;
        // typeof tells a real number from text: a value written with a decimal comma could end up
        // in the column as a string, and "real" rules that out.
        other.Query(DBSql{"SELECT ViewPortWidth || ';' || NudgeAmount || ';' || typeof(NudgeAmount) FROM "
                          "ConfigGlobals",
                          {}},
                    [&](const DBRow& r) {
                        text = r.Text(0);
                        return false;
                    });
        return text;
    };
    const std::string plain = store("plain.db");
    EXPECT_EQ(plain, "123.456;0.125;real");

    std::string comma;
    {
        // The block ends the locale object's life before the final comparison. Without the Active
        // check, a machine lacking such a locale would run the same case twice and pass without
        // testing anything.
        testsupport::DecimalCommaLocale locale;
        ASSERT_TRUE(locale.Active()) << "no decimal-comma locale available";
        comma = store("comma.db");
    }
    EXPECT_EQ(comma, plain);
}

}  // namespace
