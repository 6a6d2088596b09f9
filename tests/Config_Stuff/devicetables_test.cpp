// The rig's device tables on real database files: exact columns, and what an
// INSERT and an UPDATE do with each table's reserved columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/GPSParams.h"
#include "API/Config_Stuff/HydTableParams.h"
#include "API/Config_Stuff/LayoutParams.h"
#include "API/Config_Stuff/MistboxParams.h"
#include "API/Config_Stuff/SectionParams.h"
#include "API/Config_Stuff/SprayControllerParams.h"
#include "API/Config_Stuff/VRC8000Params.h"
#include "API/Config_Stuff/VRC8500Params.h"
#include "tests/Support/TempDir.h"

namespace {

// One expected table: how to make a record for it and what its schema must be. Because make
// returns the base class, the two tests that loop over Tables() can drive each record through the
// same Save, Load and ReadRow calls without knowing its real type.
struct DeviceTableCase {
    // Joined straight into the SQL text, since SQLite takes no bound parameter for a table name.
    // It must therefore be a plain identifier that matches the table the record itself saves to.
    std::string table;
    // Builds a new object on each call. The tests rely on this: one object saves, and a second one
    // that has seen no data loads or reads the row.
    std::function<std::unique_ptr<CDBObjectBase>(int32_t rig)> make;
    // "Name:T" with T = I (INTEGER), F (FLOAT), V (VARCHAR), in table order.
    std::string columns;
    // Listed in key order, because it is compared with the key columns after they are sorted by
    // their position in the key.
    std::vector<std::string> primaryKey;
};

// The leading space matters: this text is appended to a column list, and without it "TurnRadius:F"
// and "ResI1:I" would run together into one word for Split. HydTable has no reserved columns and
// so does not append it.
const std::string kReserved = " ResI1:I ResI2:I ResF1:F ResF2:F ResF3:F";

// Factory for records that need only a rig number. R must be constructible from an int32_t and its
// unique_ptr must convert to one of CDBObjectBase; that conversion happens when the std::function
// returns.
template <class R>
std::function<std::unique_ptr<CDBObjectBase>(int32_t)> Maker() {
    return [](int32_t rig) { return std::make_unique<R>(rig); };
}

// Builds the whole list afresh on each call. A new device table needs an entry here to be covered
// by the schema and row width tests, and one in ReservedColumnsFollowEachTablesOwnRule if it has
// reserved columns.
std::vector<DeviceTableCase> Tables() {
    // Bin records take a bin number as a second constructor argument, so Maker does not fit them.
    // The fixed bin 2 means that two objects made for the same rig address the same row.
    auto bin8000 = [](int32_t rig) { return std::make_unique<CVRC8000BinParams>(rig, 2); };
    auto bin8500 = [](int32_t rig) { return std::make_unique<CVRC8500BinParams>(rig, 2); };
    // ProdId is the third part of this table's key and is set after construction. Each object from
    // this factory gets the same 3, so a second one can find the row that the first one saved.
    auto cal8000 = [](int32_t rig) {
        auto r = std::make_unique<CVRC8000ProdCalParams>(rig, 2);
        r->ProdId = 3;
        return r;
    };
    auto cal8500 = [](int32_t rig) {
        auto r = std::make_unique<CVRC8500ProdCalParams>(rig, 2);
        r->ProdId = 3;
        return r;
    };
    // Four Mistbox tables share this list. If one of them gains a column it needs its own text, or
    // the other three will fail.
    const std::string autoPod =
        "RigId:I IsSetup:I CommsPort:V BaudRateEnum:I CoverageControl:I LookAheadOn:F LookAheadOff:F" + kReserved;
    // Order, spelling and letter case all count, because the lists are compared word by word with
    // what the database reports. LinePriority, for instance, comes before SpeedSensing in
    // Mistbox6106 but last before the reserved columns in MistboxXXXX, and SprayController73V1 has
    // ActualRAte where SprayController7300 has ActualRate.
    return {
        {"AutoSteer", Maker<CAutoSteerParams>(),
         "RigId:I IsSetup:I Type:I UseDynamicADCCenter:I UseAntennaTilt:I WheelSensorCenter:I PodOrientation:I "
         "AntennaHeight:F MinimumSpeed:F ValuesPerDegree:F DefaultValveActuation:F MinValveShot:I CenterIncX:I "
         "CenterIncY:I Gyro1Steady:I Gyro2Steady:I Gyro3Steady:I MinLookAhead:F MaxLookAhead:F "
         "CloseBandProportion:F CloseHeadingDegrees:F" +
             kReserved,
         {"RigId"}},
        {"Layout", Maker<CLayoutParams>(),
         "RigId:I IsSetup:I FixedBoom:I Direction:I AntToSteerAxle:F AntToDriveAxle:F SteerAxleWidth:F AntToBoom:F "
         "AntToHitch:F HitchToAxle:F AxleToBoom:F Overlap:F AntOffset:F TurnRadius:F" +
             kReserved,
         {"RigId"}},
        {"GPS_Config", Maker<CGPSParams>(), "RigId:I CommsPort:V BaudRateEnum:I HDOP_Alarm:F Sats_Alarm:I" + kReserved,
         {"RigId"}},
        {"HydTable", Maker<CHydTableParams>(),
         "RigId:I X0:F X1:F X2:F X3:F X4:F X5:F X6:F X7:F X8:F X9:F X10:F Y0:F Y1:F Y2:F Y3:F Y4:F Y5:F Y6:F Y7:F "
         "Y8:F Y9:F Y10:F DY0:F DY1:F DY2:F DY3:F DY4:F DY5:F DY6:F DY7:F DY8:F DY9:F DY10:F",
         {"RigId"}},
        {"Sections", Maker<CSectionParams>(),
         "RigId:I NumberOfSections:I WidthS1:F WidthS2:F WidthS3:F WidthS4:F WidthS5:F WidthS6:F WidthS7:F "
         "WidthS8:F WidthS9:F WidthS10:F WidthS11:F WidthS12:F WidthS13:F WidthS14:F WidthS15:F" +
             kReserved,
         {"RigId"}},
        {"Switches", Maker<CSwitchParams>(),
         "RigId:I NumberOfSwitches:I StateS1:F StateS2:F StateS3:F StateS4:F StateS5:F StateS6:F StateS7:F "
         "StateS8:F StateS9:F StateS10:F StateS11:F StateS12:F StateS13:F StateS14:F StateS15:F" +
             kReserved,
         {"RigId"}},
        {"SprayController7300", Maker<CSprayController7300Params>(),
         "RigId:I IsSetup:I CommsPort:V BaudRateEnum:I RateStep:F RateAlarm:F TargetRate:F ActualRate:F Flow:F "
         "SectionsStatus:I SecondLineStatus:I" +
             kReserved,
         {"RigId"}},
        {"SprayController73V1", Maker<CSprayController73V1Params>(),
         "RigId:I IsSetup:I CommsPort:V BaudRateEnum:I RateStep:F RateAlarm:F TargetRate:F ActualRAte:F "
         "GroundSpeed:F SectionsStatus:I RunHoldStatus:I" +
             kReserved,
         {"RigId"}},
        {"Mistbox6106", Maker<CMistbox6106Params>(),
         "RigId:I IsSetup:I CommsPort:V BaudRateEnum:I RateStep:F CoverageControl:I TankMax:F TankLevel:F "
         "TankUsed:F TankAlarm:F RateAlarm:F PressureLow:F PressureHigh:F LookAheadOn:F LookAheadOff:F "
         "TargetRate:F PPL:F Wheel:F SlowHoldPoint:F SecondLineOn:F SecondLineOff:F ValveResponse:I "
         "PressureOffset:F Sections:I SecondLine:I SecondLineStep:I PressureSensing:I LinePriority:I "
         "SpeedSensing:I SlowHold:F" +
             kReserved,
         {"RigId"}},
        {"Mistbox6107", Maker<CMistbox6107Params>(), autoPod, {"RigId"}},
        {"Mistbox6110", Maker<CMistbox6110Params>(), autoPod, {"RigId"}},
        {"Mistbox6107H", Maker<CMistbox6107HParams>(), autoPod, {"RigId"}},
        {"Mistbox6109H", Maker<CMistbox6109HParams>(), autoPod, {"RigId"}},
        {"MistboxXXXX", Maker<CMistboxXXXXParams>(),
         "RigId:I IsSetup:I CommsPort:V BaudRateEnum:I RateStep:F CoverageControl:I TankMax1:F TankMax2:F "
         "TankLevel1:F TankLevel2:F TankUsed1:F TankUsed2:F TankAlarm1:F TankAlarm2:F RateAlarm1:F RateAlarm2:F "
         "PressureHigh1:F PressureHigh2:F PressureLow1:F PressureLow2:F LookAheadOn:F LookAheadOff:F "
         "TargetRate1:F TargetRate2:F PPL1:F PPL2:F Wheel:F SlowHoldPoint:F SecondLineOn:F SecondLineOff:F "
         "ValveResponse1:I ValveResponse2:I PressureOffset1:F PressureOffset2:F Sections:I SecondLine:I "
         "SecondLineStep:I PressureSensing1:I PressureSensing2:I SpeedSensing:I SlowHold:F LinePriority:I" +
             kReserved,
         {"RigId"}},
        {"newVRC8000", Maker<CVRC8000Params>(),
         "RigId:I IsSetup:I CommsPort:V BaudRateEnum:I TankAlarm:I RateAlarm:I LookAheadOn:F LookAheadOff:F "
         "AutoShutOff:I AuxAlarm:I SpeedSensing:I FanEnabled:I AirEnabled:I DepthEnabled:I AuxEnabled:I "
         "LowFanAlarm:I HighFanAlarm:I LowAirAlarm:F HighAirAlarm:F DepthHoldPoint:I IsOil:I WorkRate:F "
         "TripArea:F LoadArea:F Distance:F tWheelFactor:I tMachineWidth:I tPrimeTimer:I tTenthHaSpeed:I" +
             kReserved,
         {"RigId"}},
        {"newVRC8000Bins", bin8000,
         "RigId:I BinNum:I DriveEnabled:I IsSetup:I RateStep:F RatioAlarmLow:I RatioConfig:I RatioAlarmHigh:I "
         "BinMax:F BinLevel:F BinWeight:F BinArea:F BinLowEnabled:I RatioEnabled:I DriveType:I PWM:I "
         "MotorFactor:I RatioAlarmPoint:I DriveState:I RequiredRate:F Counts:I CalRPM:I MaxRPM:I CalSpeed:I" +
             kReserved,
         {"RigId", "BinNum"}},
        {"newVRC8000ProdCal", cal8000, "RigId:I BinNum:I ProdId:I IsSetup:I CalValue:F" + kReserved,
         {"RigId", "BinNum", "ProdId"}},
        {"newVRC8500", Maker<CVRC8500Params>(),
         "RigId:I IsSetup:I CommsPort:V BaudRateEnum:I TankAlarm:F RateAlarm:F LookAheadOn:F LookAheadOff:F "
         "AutoShutOff:I AuxAlarm:I SpeedSensing:I RpmInput1Type:I RpmInput2Type:I FanEnabled1:I AirEnabled1:I "
         "FanEnabled2:I AirEnabled2:I DepthEnabled:I AuxEnabled:I PumpEnabled1:I PumpEnabled2:I LowFan1Alarm:I "
         "HighFan1Alarm:I LowAir1Alarm:F HighAir1Alarm:F LowFan2Alarm:I HighFan2Alarm:I LowAir2Alarm:F "
         "HighAir2Alarm:F SlowPump1Alarm:I FastPump1Alarm:I SlowPump2Alarm:I FastPump2Alarm:I "
         "RateAlarmPercent:I BinCapacityPercent:I DepthHoldPoint:I IsOil:I HasWheelSensor:I CalDriveNumber:I "
         "WorkRate:F TripArea:F LoadArea:F Distance:F ValveOutputEnabled5:I ValveOutputEnabled6:I "
         "ValveOutputType5:I ValveOutputType6:I ValveOutputRelatedBin5:I ValveOutputRelatedBin6:I "
         "tWheelFactor:I tMachineWidth:I tPodState:I tPrimeTimer:I tTenthHaSpeed:I tResetAck:I tReadyCount:I "
         "tGPSSpeed:I tBlockageSeekFlags:I tBlockageAlarm1:I tBlockageAlarm2:I tBlockageVoltage1:I "
         "tBlockageVoltage2:I tBlockageHoldFlags:I tSpareChannelControl:I" +
             kReserved,
         {"RigId"}},
        {"newVRC8500Bins", bin8500,
         "RigId:I BinNum:I DriveEnabled:I IsSetup:I RateStep:F RatioAlarmLow:I RatioConfig:I RatioAlarmHigh:I "
         "BinMax:F BinLevel:F BinWeight:F BinArea:F BinLowEnabled:I RatioEnabled:I LiquidPressureEnabled:I "
         "LiquidPressureLowAlarm:F LiquidPressureHighAlarm:F DriveType:I PWM:I MotorFactor:I RatioAlarmPoint:I "
         "DriveState:I RequiredRate:F Counts:I CalRPM:I ManualControl:I ValveControlType:I ValveControl:I "
         "MaxRPM:I CalSpeed:I" +
             kReserved,
         {"RigId", "BinNum"}},
        {"newVRC8500ProdCal", cal8500, "RigId:I BinNum:I ProdId:I IsSetup:I CalValue:F" + kReserved,
         {"RigId", "BinNum", "ProdId"}},
    };
}

// Splits on runs of whitespace, so double spaces do no harm and an empty text gives an empty list.
// Where a column list is broken over several adjacent literals, each piece must end in a space, or
// two columns merge into one.
std::vector<std::string> Split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Maps a declared SQL type to the letter used in the column lists. The match is exact; another
// type such as REAL comes back as "?REAL", which equals no expected entry and shows the real type
// in the failure message.
std::string TypeCode(const std::string& sqlType) {
    if (sqlType == "INTEGER") return "I";
    if (sqlType == "FLOAT") return "F";
    if (sqlType == "VARCHAR") return "V";
    return "?" + sqlType;
}

// Gives each test its own directory and open database, so tables and rows left by one test are not
// seen by the next. Within a test the tables share this one database.
class DeviceTables : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
    // database that failed to open.
    void SetUp() override { ASSERT_TRUE(db.Open(dir / "Tessarow.QVD")); }
    // Declared before db on purpose of lifetime: members are destroyed in reverse order, so the
    // connection goes first, while the directory object still exists.
    testsupport::TempDir dir;
    DBConnection db;
};

TEST_F(DeviceTables, EachTableIsCreatedWithExactlyItsColumnsAndKey) {
    for (const auto& tc : Tables()) {
        SCOPED_TRACE(tc.table);
        auto rec = tc.make(4);
        // The test runs no CREATE TABLE of its own, so the table has to exist by the time Save
        // returns. The saved row is also what the count and the reload below depend on.
        ASSERT_TRUE(rec->Save(&db));
        std::vector<std::string> cols;
        std::vector<std::pair<int, std::string>> keys;
        bool allNotNull = true;
        // SQLite answers with one row per column: field 1 is the name, 2 the declared type, 3 is 1
        // for NOT NULL, and 5 is the column's place in the primary key, counted from 1, or 0
        // outside the key. An unknown table gives no rows, which leaves cols empty and fails the
        // comparison.
        ASSERT_TRUE(db.Query(DBSql{"PRAGMA table_info(" + tc.table + ");", {}}, [&](const DBRow& row) {
            cols.push_back(row.Text(1) + ":" + TypeCode(row.Text(2)));
            // Folded over the rows, so a single nullable column turns the flag false for good.
            allNotNull = allNotNull && row.Int64(3) == 1;
            if (row.Int64(5) > 0) keys.emplace_back(static_cast<int>(row.Int64(5)), row.Text(1));
            return true;
        }));
        // Comparing whole vectors checks count, order, names and types in one go.
        EXPECT_EQ(cols, Split(tc.columns));
        EXPECT_TRUE(allNotNull);
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> keyNames;
        for (auto& k : keys) keyNames.push_back(k.second);
        EXPECT_EQ(keyNames, tc.primaryKey);
        // No default rows: the table holds just the row saved.
        EXPECT_EQ(db.QueryInt64(DBSql{"SELECT count(*) FROM " + tc.table + ";", {}}), 1);
        // A fresh object reads the row back whole.
        auto again = tc.make(4);
        EXPECT_TRUE(again->Load(&db));
    }
}

// The row reader takes a row only with exactly its table's width: a stored
// row read with one column fewer or one more leaves the record untouched.
TEST_F(DeviceTables, RowsOfAnotherWidthAreNotRead) {
    for (const auto& tc : Tables()) {
        SCOPED_TRACE(tc.table);
        auto saved = tc.make(4);
        ASSERT_TRUE(saved->Save(&db));
        auto cols = Split(tc.columns);
        // Two select lists built from the expected columns. For GPS_Config, all runs from RigId to
        // ResF3 and allButLast stops at ResF2; for HydTable the column left out is DY10.
        std::string all, allButLast;
        for (size_t i = 0; i < cols.size(); ++i) {
            // Cuts the type letter off, so "RigId:I" becomes "RigId".
            std::string name = cols[i].substr(0, cols[i].find(':'));
            all += (i ? ", " : "") + name;
            // The separator goes in front of each name but the first, so leaving out the last name
            // leaves no trailing comma behind.
            if (i + 1 < cols.size()) allButLast += (i ? ", " : "") + name;
        }
        // One row too narrow and one too wide, the latter padded with a constant column. Both are
        // valid queries on the intact table, so only the row's width can be the reason for a
        // refusal.
        for (const std::string& select : {allButLast, all + ", 0 AS Extra"}) {
            // A new record for each width, so that a flag set by the first read cannot carry over
            // into the second.
            auto rec = tc.make(4);
            int rows = 0;
            ASSERT_TRUE(db.Query(DBSql{"SELECT " + select + " FROM " + tc.table + ";", {}}, [&](const DBRow& row) {
                ++rows;
                rec->ReadRow(row);
                return true;
            }));
            // Without this check the next one would pass for the wrong reason: a query that
            // delivers no row also leaves RowLoaded false.
            EXPECT_EQ(rows, 1);
            EXPECT_FALSE(rec->RowLoaded);
        }
        // A table that lacks a column cannot be loaded from at all.
        std::string narrow = "CREATE TABLE " + tc.table + " AS SELECT " + allButLast + " FROM old;";
        // The order is fixed: the narrow copy selects from old, so the rename comes first and the
        // drop last. Dropping old also frees the name for the next table in the loop. The copy
        // still holds the row for rig 4, so the failed Load comes from the missing column and not
        // from a missing row.
        ASSERT_TRUE(db.ExecBatch("ALTER TABLE " + tc.table + " RENAME TO old; " + narrow + " DROP TABLE old;"));
        auto rec = tc.make(4);
        EXPECT_FALSE(rec->Load(&db));
    }
}

// What INSERT and UPDATE write into ResI1, ResI2, ResF1, ResF2, ResF3. Before
// the UPDATE every reserved column is set to 7 behind the record's back, so
// 7 afterwards means "left as stored".
struct ReservedCase {
    // Joined into the SQL text, as in DeviceTableCase.
    std::string table;
    std::function<std::unique_ptr<CDBObjectBase>(int32_t rig)> make;
    // Both lists hold five values in the order ResI1, ResI2, ResF1, ResF2, ResF3. Integer columns
    // are read as doubles too, so one list type serves for all five.
    std::vector<double> afterInsert;
    std::vector<double> afterUpdate;
    // Must select exactly one row. The default fits tables keyed by rig alone; bin and product
    // tables pass their full key instead.
    std::string where = "RigId=4";
};

TEST_F(DeviceTables, ReservedColumnsFollowEachTablesOwnRule) {
    // With ControlRate on, the two spray controller tables are expected to hold 1 in ResI1. That
    // value differs from both the 0 of an unused column and the 7 planted before the UPDATE, so
    // the source of the stored number is clear.
    auto spray7300 = [](int32_t rig) {
        auto r = std::make_unique<CSprayController7300Params>(rig);
        r->ControlRate = true;
        return r;
    };
    auto spray73V1 = [](int32_t rig) {
        auto r = std::make_unique<CSprayController73V1Params>(rig);
        r->ControlRate = true;
        return r;
    };
    // Mistbox6106 is expected to keep MinimumPwm in ResI1 and SectionValve in ResI2. The different
    // values 40 and 1 would expose a swap of the two.
    auto pod6106 = [](int32_t rig) {
        auto r = std::make_unique<CMistbox6106Params>(rig);
        r->MinimumPwm = 40;
        r->SectionValve = 1;
        return r;
    };
    // Here SectionValve is expected in ResI1, not in ResI2 as for Mistbox6106, so the two tables
    // cannot share a rule.
    auto podXXXX = [](int32_t rig) {
        auto r = std::make_unique<CMistboxXXXXParams>(rig);
        r->SectionValve = 1;
        return r;
    };
    // ProdId must be 3 because the where text of the case looks for that product.
    auto cal8000 = [](int32_t rig) {
        auto r = std::make_unique<CVRC8000ProdCalParams>(rig, 2);
        r->ProdId = 3;
        return r;
    };
    auto cal8500 = [](int32_t rig) {
        auto r = std::make_unique<CVRC8500ProdCalParams>(rig, 2);
        r->ProdId = 3;
        return r;
    };
    const std::vector<double> zeros{0, 0, 0, 0, 0}, kept{7, 7, 7, 7, 7};
    // Three patterns occur: the UPDATE writes zeros over the 7s, leaves all five alone, or writes
    // only the columns that carry a member and leaves the rest. For Mistbox6106 the last gives
    // {40, 1, 7, 7, 7}. HydTable is absent because it has no reserved columns.
    const std::vector<ReservedCase> cases{
        {"AutoSteer", Maker<CAutoSteerParams>(), zeros, zeros},
        {"Layout", Maker<CLayoutParams>(), zeros, zeros},
        {"GPS_Config", Maker<CGPSParams>(), zeros, kept},
        {"Sections", Maker<CSectionParams>(), zeros, zeros},
        {"Switches", Maker<CSwitchParams>(), zeros, zeros},
        {"SprayController7300", spray7300, {1, 0, 0, 0, 0}, {1, 7, 7, 7, 7}},
        {"SprayController73V1", spray73V1, {1, 0, 0, 0, 0}, {1, 7, 7, 7, 7}},
        {"Mistbox6106", pod6106, {40, 1, 0, 0, 0}, {40, 1, 7, 7, 7}},
        {"Mistbox6107", Maker<CMistbox6107Params>(), zeros, kept},
        {"Mistbox6110", Maker<CMistbox6110Params>(), zeros, kept},
        {"Mistbox6107H", Maker<CMistbox6107HParams>(), zeros, kept},
        {"Mistbox6109H", Maker<CMistbox6109HParams>(), zeros, kept},
        {"MistboxXXXX", podXXXX, {1, 0, 0, 0, 0}, {1, 7, 7, 7, 7}},
        {"newVRC8000", Maker<CVRC8000Params>(), zeros, kept},
        {"newVRC8000Bins", [](int32_t rig) { return std::make_unique<CVRC8000BinParams>(rig, 2); }, zeros, kept,
         "RigId=4 AND BinNum=2"},
        {"newVRC8000ProdCal", cal8000, zeros, zeros, "RigId=4 AND BinNum=2 AND ProdId=3"},
        {"newVRC8500", Maker<CVRC8500Params>(), zeros, zeros},
        {"newVRC8500Bins", [](int32_t rig) { return std::make_unique<CVRC8500BinParams>(rig, 2); }, zeros, kept,
         "RigId=4 AND BinNum=2"},
        {"newVRC8500ProdCal", cal8500, zeros, zeros, "RigId=4 AND BinNum=2 AND ProdId=3"},
    };
    // Appends five values for each row found, so a where text that matches no row gives an empty
    // list and one that matches two gives ten; either fails the comparison. It uses EXPECT_TRUE
    // because the fatal ASSERT form returns void and would not compile in a lambda that returns a
    // vector.
    auto reserved = [&](const ReservedCase& rc) {
        std::vector<double> v;
        EXPECT_TRUE(db.Query(DBSql{"SELECT ResI1, ResI2, ResF1, ResF2, ResF3 FROM " + rc.table + " WHERE " +
                                       rc.where + ";",
                                   {}},
                             [&](const DBRow& row) {
                                 for (int i = 0; i < 5; ++i) v.push_back(row.Double(i));
                                 return true;
                             }));
        return v;
    };
    for (const auto& rc : cases) {
        SCOPED_TRACE(rc.table);
        auto rec = rc.make(4);
        // The table has no row for this key yet, so this first Save has to insert.
        ASSERT_TRUE(rec->Save(&db));
        EXPECT_EQ(reserved(rc), rc.afterInsert);
        // No WHERE is needed, since the table holds only the row just saved. The record object is
        // not told, so its next Save cannot know about the 7s.
        ASSERT_TRUE(db.ExecBatch("UPDATE " + rc.table + " SET ResI1=7, ResI2=7, ResF1=7, ResF2=7, ResF3=7;"));
        // The same object is saved again, now with its row present, which is the UPDATE half of
        // the case.
        ASSERT_TRUE(rec->Save(&db));
        EXPECT_EQ(reserved(rc), rc.afterUpdate);
        // A second row would mean that the second Save had inserted instead of updating.
        EXPECT_EQ(db.QueryInt64(DBSql{"SELECT count(*) FROM " + rc.table + ";", {}}), 1);
    }
}

}  // namespace

namespace {

// Rows written in the tables' own literal forms (numbers in "%u", "%d",
// "%0.8f" and "%0.1f", whole-number state codes in FLOAT columns, a quoted
// port) load member by member.
TEST_F(DeviceTables, HandWrittenRowsLoadFieldByField) {
    // These rig 0 objects serve only to create the tables and are not saved, so the rows for rig 2
    // below are the only ones in them.
    CLayoutParams layoutTable(0);
    CSectionParams sectionTable(0);
    CSwitchParams switchTable(0);
    CGPSParams gpsTable(0);
    // The element type is spelled out because the four addresses have different types, and a bare
    // braced list could not settle on one.
    for (CDBObjectBase* r : std::initializer_list<CDBObjectBase*>{&layoutTable, &sectionTable, &switchTable, &gpsTable})
        ASSERT_TRUE(r->CreateTable(&db));
    std::string widths;
    // Gives ",1.25000000,2.25000000" and so on up to 15.25000000. The leading comma joins it to
    // the section count in the INSERT, and the differing values would reveal a width loaded into
    // the wrong member.
    for (int i = 1; i <= 15; ++i) widths.append(",").append(std::to_string(i)).append(".25000000");
    // The INSERTs name no columns, so the values must follow table order and match its width:
    // Layout takes 14 values plus 5 reserved ones. Layout and Switches are then updated, so what
    // loads must be the later values; FixedBoom, for one, goes from 0 to 1 and Direction from 1 to
    // 0.
    ASSERT_TRUE(db.ExecBatch(
        "INSERT INTO Layout VALUES(2,1,0,1,-1.50000000,2.00000000,2.20000000,2.30000000,2.40000000,-8.50000000,"
        "1.10000000,0.30000000,-0.20000000,15.00000000,0,0,0.0,0.0,0.0);"
        "UPDATE Layout SET IsSetup=1, FixedBoom=1, Direction=0, AntToSteerAxle=-1.50000000, "
        "AntToDriveAxle=2.00000000, SteerAxleWidth=2.20000000, AntToBoom=2.30000000, AntToHitch=2.40000000, "
        "HitchToAxle=-8.50000000, AxleToBoom=1.10000000, Overlap=0.30000000, AntOffset=-0.20000000, "
        "TurnRadius=15.00000000, ResI1=0, ResI2=0, ResF1=0.0, ResF2=0.0, ResF3=0.0 WHERE RigId=2;"
        "INSERT INTO Sections VALUES(2,3" + widths + ",0,0,0.0,0.0,0.0);"
        "INSERT INTO Switches VALUES(2,8,3,3,3,3,3,3,3,3,3,3,3,3,3,3,3,0,0,0.0,0.0,0.0);"
        "UPDATE Switches SET NumberOfSwitches = 8, StateS1=2, StateS2=1, StateS3=0, StateS4=3, StateS5=3, "
        "StateS6=3, StateS7=3, StateS8=3, StateS9=3, StateS10=3, StateS11=3, StateS12=3, StateS13=3, StateS14=3, "
        "StateS15=4294967295, ResI1=0, ResI2=0, ResF1=0.0, ResF2=0.0, ResF3=0.0 WHERE RigId=2;"
        "INSERT INTO GPS_Config VALUES(2,'COM''3',9,2.8,5,0,0,0.0,0.0,0.0);"));

    CLayoutParams layout(2);
    ASSERT_TRUE(layout.Load(&db));
    EXPECT_TRUE(layout.IsSetup);
    EXPECT_TRUE(layout.FixedBoom);
    EXPECT_EQ(layout.Direction.load(), 0);
    EXPECT_EQ(layout.AntToSteerAxle, -1.5);
    EXPECT_EQ(layout.HitchToAxle, -8.5);
    // An exact comparison: the stored text -0.20000000 has to come back as the same double as the
    // literal -0.2.
    EXPECT_EQ(layout.AntOffset, -0.2);
    EXPECT_EQ(layout.TurnRadius, 15.0);
    // The figure equals AntToDriveAxle minus AntToSteerAxle, 2.0 - (-1.5), so a lost minus sign on
    // load would show up here as 0.5.
    EXPECT_EQ(layout.GetWheelBase(), 3.5);

    CSectionParams sections(2);
    ASSERT_TRUE(sections.Load(&db));
    EXPECT_EQ(sections.NumberOfSections, 3);
    EXPECT_EQ(sections.WidthS1, 1.25);
    EXPECT_EQ(sections.WidthS15, 15.25);
    // The sum is 6.75. All fifteen stored widths are non-zero and add up to 123.75, so this also
    // checks that widths beyond NumberOfSections are left out.
    EXPECT_EQ(sections.GetTotalWidth(), 1.25 + 2.25 + 3.25);

    // The engine hands the FLOAT state columns back as "2.0"; they are codes.
    CSwitchParams switches(2);
    ASSERT_TRUE(switches.Load(&db));
    EXPECT_EQ(switches.NumberOfSwitches, 8);
    // The first three states are 2, 1 and 0 after the UPDATE, where the INSERT had put 3 in each,
    // so these values can only come from the later statement.
    EXPECT_EQ(switches.StateS1, 2);
    EXPECT_EQ(switches.StateS2, 1);
    EXPECT_EQ(switches.StateS3, 0);
    EXPECT_EQ(switches.StateS4, 3);
    // The row holds 4294967295, which is -1 written as an unsigned 32-bit number, or 0xFFFFFFFF;
    // its low byte is 0xFF, hence 255.
    EXPECT_EQ(switches.StateS15, 255);  // a code stored as -1 keeps its low byte

    CGPSParams gps(2);
    ASSERT_TRUE(gps.Load(&db));
    // In SQL a doubled quote inside a string stands for one quote, so 'COM''3' is stored, and must
    // load, with a single one.
    EXPECT_EQ(gps.CommsPort.Get(), "COM'3");
    EXPECT_EQ(gps.BaudRateEnum, 9);
    EXPECT_EQ(gps.HDOP_Alarm, 2.8);
    EXPECT_EQ(gps.Sats_Alarm, 5);
}

}  // namespace
