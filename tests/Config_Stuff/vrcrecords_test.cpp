// The variable-rate controller records: their tree of bins and product
// calibrations, the defaults, and which rows SaveAll and LoadAll touch.
#include <gtest/gtest.h>

#include <string>

#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/VRC8000Params.h"
#include "API/Config_Stuff/VRC8500Params.h"
#include "tests/Support/TempDir.h"

namespace {

class VrcRecords : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.Open(dir / "Tessarow.QVD")); }
    int64_t Count(const std::string& table, const std::string& where = "1") {
        return db.QueryInt64(DBSql{"SELECT count(*) FROM " + table + " WHERE " + where + ";", {}}).value_or(-1);
    }
    testsupport::TempDir dir;
    DBConnection db;
};

TEST_F(VrcRecords, NewRecordsHoldTheirDefaults) {
    CVRC8000Params a(3);
    EXPECT_EQ(a.CommsPort.Get(), "COM2");
    EXPECT_EQ(a.BaudRateEnum, 7);
    EXPECT_EQ(a.tWheelFactor, 1000);
    EXPECT_EQ(a.tMachineWidth, 1000);
    EXPECT_EQ(a.tPrimeTimer, 5);
    EXPECT_EQ(a.tTenthHaSpeed, 8);
    EXPECT_TRUE(a.Hold);
    EXPECT_EQ(a.ClutchState, 1);
    EXPECT_EQ(a.ResetAckCount, 0u);
    EXPECT_EQ(a.DepthPercent, 0);
    EXPECT_EQ(a.VersionText.Get(), "");
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const CVRC8000BinParams* bin = a.GetBin(n);
        ASSERT_NE(bin, nullptr);
        EXPECT_EQ(bin->RigId, 3);
        EXPECT_EQ(bin->BinNum, n);
        EXPECT_EQ(bin->RatioAlarmLow, 900);
        EXPECT_EQ(bin->RatioConfig, 999);
        EXPECT_EQ(bin->RatioAlarmHigh, 1098);
        EXPECT_EQ(bin->RatioAlarmPoint, 1198);
        EXPECT_EQ(bin->BinMax, 5000.0);
        EXPECT_EQ(bin->RateStep, 1.0);
        EXPECT_EQ(bin->RequiredRate, 500.0);
        EXPECT_EQ(bin->PWM, 70);
        EXPECT_EQ(bin->MotorFactor, 2);
        EXPECT_EQ(bin->Counts, 600);
        EXPECT_EQ(bin->CalRPM, 1000);
        EXPECT_EQ(bin->MaxRPM, 2000);
        EXPECT_EQ(bin->CalSpeed, 5);
        ASSERT_NE(bin->ProdCal, nullptr);
        EXPECT_EQ(bin->ProdCal->ProdId, -1);
        EXPECT_EQ(bin->ProdCal->BinNum, n);
        EXPECT_EQ(bin->ProdCal->RigId, 3);
        EXPECT_EQ(bin->ProdCal->CalValue, 0.0);
    }
    EXPECT_EQ(a.GetBin(0), nullptr);
    EXPECT_EQ(a.GetBin(5), nullptr);

    CVRC8500Params b(3);
    EXPECT_EQ(b.RateAlarmPercent, 10);
    EXPECT_EQ(b.BinCapacityPercent, 10);
    EXPECT_TRUE(b.HasWheelSensor);
    EXPECT_EQ(b.tPodState, 1);
    EXPECT_EQ(b.tPrimeTimer, 0);
    EXPECT_EQ(b.tTenthHaSpeed, 0);
    EXPECT_EQ(b.ResetAckCount, 4294967295u);
    EXPECT_EQ(b.DepthPercent, 50);
    EXPECT_EQ(b.ClutchState, 1);
    EXPECT_EQ(b.BaudRateEnum, 7);
    EXPECT_EQ(b.tWheelFactor, 1000);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const CVRC8500BinParams* bin = b.GetBin(n);
        ASSERT_NE(bin, nullptr);
        EXPECT_EQ(bin->BinNum, n);
        EXPECT_EQ(bin->MotorFactor, 3);
        EXPECT_EQ(bin->MaxRPM, 3000);
        EXPECT_EQ(bin->RatioAlarmPoint, 1317);
        EXPECT_EQ(bin->RatioAlarmHigh, 1098);
        ASSERT_NE(bin->ProdCal, nullptr);
        EXPECT_EQ(bin->ProdCal->CalValue, 5000.0);
        EXPECT_EQ(bin->ProdCal->ProdId, -1);
        EXPECT_EQ(bin->ProdCal->BinNum, n);
    }
}

// SaveAll writes a product calibration only once a product is chosen; a
// calibration with ProdId -1 has no row and its own Save writes nothing.
TEST_F(VrcRecords, ProductCalibrationIsNotWrittenWithoutAProduct) {
    CVRC8000Params a(3);
    CVRC8500Params b(3);
    EXPECT_TRUE(a.SaveAll(&db));
    EXPECT_TRUE(b.SaveAll(&db));
    EXPECT_EQ(Count("newVRC8000"), 1);
    EXPECT_EQ(Count("newVRC8000Bins", "RigId=3"), 4);
    EXPECT_EQ(Count("newVRC8500"), 1);
    EXPECT_EQ(Count("newVRC8500Bins", "RigId=3"), 4);
    // SaveAll did not even reach the calibration tables.
    EXPECT_EQ(Count("sqlite_master", "name LIKE '%ProdCal'"), 0);

    // Saving such a calibration directly reports success and writes no row.
    EXPECT_TRUE(a.Bin1->ProdCal->Save(&db));
    EXPECT_TRUE(b.Bin1->ProdCal->Save(&db));
    EXPECT_EQ(Count("newVRC8000ProdCal"), 0);
    EXPECT_EQ(Count("newVRC8500ProdCal"), 0);

    // While a bin has no product, its calibration cannot be loaded.
    CVRC8000Params again(3);
    EXPECT_FALSE(again.LoadAll(&db));
    EXPECT_FALSE(again.LoadProductCalibrations(&db));
    EXPECT_TRUE(again.Bin4->RowLoaded);  // the rest still loaded
}

TEST_F(VrcRecords, ChosenProductsKeepTheirOwnCalibrationRows) {
    CVRC8000Params rig(3);
    rig.Bin2->ProdCal->ProdId = 7;
    rig.Bin2->ProdCal->CalValue = 12.5;
    rig.Bin2->ProdCal->IsSetup = true;
    ASSERT_TRUE(rig.SaveAll(&db));
    EXPECT_EQ(Count("newVRC8000ProdCal", "RigId=3 AND BinNum=2 AND ProdId=7 AND CalValue=12.5 AND IsSetup=1"), 1);

    // Another product on bin 2: its row is written beside the first, which
    // stays for a later job.
    rig.Bin2->ProdCal->ProdId = 8;
    rig.Bin2->ProdCal->CalValue = 3.25;
    ASSERT_TRUE(rig.SaveAll(&db));
    EXPECT_EQ(Count("newVRC8000ProdCal"), 2);
    EXPECT_EQ(Count("newVRC8000ProdCal", "ProdId=7 AND CalValue=12.5"), 1);

    // Choosing product 7 again and loading the calibrations brings its value back.
    CVRC8000Params other(3);
    ASSERT_TRUE(other.LoadAll(&db) == false);  // bins 1, 3 and 4 have no product
    for (int n = 1; n <= 4; ++n) other.GetBin(n)->ProdCal->ProdId = n == 2 ? 7 : 8;
    EXPECT_FALSE(other.LoadProductCalibrations(&db));  // (3, 1, 8) etc. do not exist
    EXPECT_EQ(other.Bin2->ProdCal->CalValue, 12.5);
    EXPECT_TRUE(other.Bin2->ProdCal->IsSetup);

    // The VRC8500 does the same in its own tables.
    CVRC8500Params big(3);
    for (int n = 1; n <= 4; ++n) big.GetBin(n)->ProdCal->ProdId = 10 + n;
    big.Bin3->ProdCal->CalValue = 4200.0;
    ASSERT_TRUE(big.SaveAll(&db));
    EXPECT_EQ(Count("newVRC8500ProdCal"), 4);
    CVRC8500Params bigBack(3);
    for (int n = 1; n <= 4; ++n) bigBack.GetBin(n)->ProdCal->ProdId = 10 + n;
    EXPECT_TRUE(bigBack.LoadAll(&db));
    EXPECT_EQ(bigBack.Bin3->ProdCal->CalValue, 4200.0);
    EXPECT_TRUE(bigBack.Equals(big));
}

TEST_F(VrcRecords, SetBinNumNumbersTheCalibrationToo) {
    CVRC8000BinParams a(1, 1);
    a.SetBinNum(3);
    EXPECT_EQ(a.BinNum, 3);
    EXPECT_EQ(a.ProdCal->BinNum, 3);
    CVRC8500BinParams b(1, 1);
    b.SetBinNum(3);
    EXPECT_EQ(b.ProdCal->BinNum, 3);
}

TEST_F(VrcRecords, RuntimeMembersTakePartInCopiesAndComparisons) {
    CVRC8000Params a(3), b(3);
    EXPECT_TRUE(a.Equals(b));
    a.VersionText = "V2.31";
    EXPECT_TRUE(a.Differs(b));
    b.CopyFrom(a);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(b.VersionText.Get(), "V2.31");
    a.Bin3->ReportedMaxRpm = 1800;
    EXPECT_TRUE(a.Differs(b));
    b.CopyFrom(a);
    EXPECT_EQ(b.Bin3->ReportedMaxRpm, 1800);
    a.Bin4->ProdCal->CalValue = 1.0;
    EXPECT_TRUE(a.Differs(b));
    // The copy keeps its own bins (a link thread may hold them).
    const CVRC8000BinParams* bin4 = b.Bin4.get();
    b.CopyFrom(a);
    EXPECT_EQ(b.Bin4.get(), bin4);
    EXPECT_TRUE(a.Equals(b));

    CVRC8500Params c(3), d(3);
    c.LiquidPressure[2] = 310.5;
    EXPECT_TRUE(c.Differs(d));
    d.CopyFrom(c);
    EXPECT_TRUE(c.Equals(d));
    c.AnalogInputs[7] = 9;
    EXPECT_TRUE(c.Differs(d));
    d.CopyFrom(c);
    c.Bin1->ClutchFeedback = true;
    EXPECT_TRUE(c.Differs(d));
}

TEST_F(VrcRecords, RecordValuesSurviveSaveAndLoad) {
    CVRC8500Params big(5);
    big.TankAlarm = 12.5;
    big.tPodState = 0;
    big.tResetAck = 1;
    big.CalDriveNumber = 3;
    big.LoadArea = 12345.75;
    big.Bin2->BinLevel = 4999000.0;
    big.Bin2->DriveState = 3;
    ASSERT_TRUE(big.SaveAll(&db));
    CVRC8500Params back(5);
    back.LoadAll(&db);
    EXPECT_EQ(back.TankAlarm, 12.5);
    EXPECT_EQ(back.tPodState, 0);
    EXPECT_EQ(back.tResetAck, 1);
    EXPECT_EQ(back.CalDriveNumber, 3);
    EXPECT_EQ(back.LoadArea, 12345.75);
    EXPECT_EQ(back.Bin2->BinLevel, 4999000.0);
    EXPECT_EQ(back.Bin2->DriveState, 3);

    // The VRC8000 keeps its tank alarm as a whole number.
    CVRC8000Params small(5);
    small.TankAlarm = 15;
    small.Distance = 88.5;
    ASSERT_TRUE(small.SaveAll(&db));
    CVRC8000Params smallBack(5);
    smallBack.LoadAll(&db);
    EXPECT_EQ(smallBack.TankAlarm, 15);
    EXPECT_EQ(smallBack.Distance, 88.5);
}

}  // namespace
