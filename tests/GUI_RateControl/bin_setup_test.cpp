// The bin setup page: rows by drive type and model, units, the product, the
// calibration factor and what leaving writes into the job and configuration.
#include <gtest/gtest.h>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/GUI_RateControl/RateControlFixture.h"

using ratetest::BinFixture;
using ratetest::Press;

namespace {

// Drives the bin setup page without a controller and checks what its rows show, what they commit
// and what leaving stores. A test seeds the job, units, drive type and rig values before it opens
// the page, because the page takes them up on opening. A row is then pressed, its shown value set
// or stepped, and ENTER commits it to the page's working record and the rig's bin record. Leave
// closes the page as EXIT does, and that is when the job and the configuration are written. Job
// rows are queried after FlushJobStore, since the job's records are saved through a queue.
struct RowCase {
    int32_t controlType;
    int driveType;
    bool us;
    const char* rateUnits;
    const char* row3;
    const char* row8;  // "" hidden
    bool liquidRows;
    const char* row12;  // "" hidden
    const char* factorUnits;
};

// Each RowCase becomes a test of its own, so one wrong drive type doesn't hide the results of the
// others.
class BinRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(BinRows, ShowsTheRowsOfItsDriveAndModel) {
    const RowCase c = GetParam();
    BinFixture b(c.controlType);
    b.Config().Globals->DisplayUnits = c.us ? 1 : 0;
    b.SeedJob();
    // The drive type is set on both models' records, so a case needs only its controlType to pick
    // the one the page reads.
    b.SetDriveType(2, c.driveType);
    auto page = b.Open(2);
    EXPECT_EQ(page->TitlePanel->GetCaption(), "BIN 2 SETUP");
    EXPECT_EQ(page->MenuItem1->GetUnits(), c.rateUnits);
    EXPECT_EQ(page->MenuItem3->GetCaption(), c.row3);
    EXPECT_EQ(page->MenuItem5->GetUnits(), c.factorUnits);
    // A hidden row compares as an empty string whatever caption it still holds.
    EXPECT_EQ(page->MenuItem8->isHidden() == false ? page->MenuItem8->GetCaption() : std::string(), c.row8);
    EXPECT_EQ(!page->MenuItem10->isHidden(), c.liquidRows);
    EXPECT_EQ(!page->MenuItem11->isHidden(), c.liquidRows);
    EXPECT_EQ(page->MenuItem12->isHidden() == false ? page->MenuItem12->GetCaption() : std::string(), c.row12);
    // Row 9 shows the counted pulses and can't be edited with any of these drives.
    EXPECT_FALSE(page->MenuItem9->isEnabled());
    BinFixture::Leave(page);
}

// Type 2 is the one without an area test, and type 3 the one without row 8. Types 10 and 11 change
// the units to volumes and bring in rows 10 and 11.
INSTANTIATE_TEST_SUITE_P(
    DriveTypes, BinRows,
    ::testing::Values(
        RowCase{ect_VRC_8000, 1, false, "Kg/Ha", "BIN CAPACITY", "CAL SPEED", false, "2/10 HA Test", "PPK"},
        RowCase{ect_VRC_8000, 2, false, "Kg/Ha", "BIN CAPACITY", "GATE HEIGHT", false, "", "PPK"},
        RowCase{ect_VRC_8000, 3, false, "Kg/Ha", "BIN CAPACITY", "", false, "2/10 HA Test", "PPK"},
        RowCase{ect_VRC_8000, 1, true, "Pd/Ac", "BIN CAPACITY", "CAL SPEED", false, "2/10 Ac Test", "PPP"},
        RowCase{ect_VRC_8500, 10, false, "L/Ha", "BIN VOLUME", "CAL SPEED", true, "2/10 HA Test", "PPL"},
        RowCase{ect_VRC_8500, 11, true, "Gal/Ac", "BIN VOLUME", "CAL SPEED", true, "2/10 Ac Test", "PPG"},
        // A VRC8000 with a liquid drive shows the rows; they do nothing.
        RowCase{ect_VRC_8000, 10, false, "L/Ha", "BIN VOLUME", "CAL SPEED", true, "2/10 HA Test", "PPL"}));

TEST(BinSetup, RowLimitsFollowTheDrive) {
    struct Case {
        int drive;
        int max;
    };
    // Row 8 is a gate height up to 100 for drive type 2, but a speed up to 10 for type 1.
    for (Case c : {Case{2, 100}, Case{1, 10}}) {
        BinFixture b;
        b.SeedJob();
        b.SetDriveType(1, c.drive);
        auto page = b.Open(1);
        // 500 is beyond both limits. InitMenuItem8 must drop it and load the job's value again,
        // raised to at least 1.
        page->ShownCalSpeed = 500;
        page->InitMenuItem8();
        EXPECT_EQ(page->ShownCalSpeed, std::max(1, b.f.Job.FindBinData(1)->CalSpeed)) << c.drive;
        Press(*page, 8);
        // From 1 it takes 99 steps to reach 100, so 120 steps run into the limit with either
        // drive.
        for (int i = 0; i < 120; ++i) ratetest::StepUp(*page);
        EXPECT_EQ(page->ShownCalSpeed, c.max) << c.drive;
        page->EnterButtonClick();
        BinFixture::Leave(page);
    }
}

TEST(BinSetup, StepAtOrBelowZeroShowsTheLeastStep) {
    for (bool us : {false, true}) {
        BinFixture b;
        b.Config().Globals->DisplayUnits = us ? 1 : 0;
        b.SeedJob();
        // A negative step would turn UP into down; the row shows its least step in its place.
        b.f.Job.FindBinData(1)->RateStep = -2.0;
        auto page = b.Open(1);
        // The least step depends on the units shown: 0.1 in US units and 1.0 in metric.
        EXPECT_EQ(page->MenuItem2->ValueText(), us ? "0.1" : "1.0");
        BinFixture::Leave(page);
    }
}

TEST(BinSetup, UsUnitsShowConvertedAndStoreMetric) {
    BinFixture b(ect_VRC_8500);
    b.Config().Globals->DisplayUnits = 1;
    b.SeedJob();
    b.SetDriveType(1, 10);
    b.f.Job.FindBinData(1)->TargetRate = 100.0;
    b.f.Job.FindBinData(1)->TankMax = 1000.0;
    b.f.Job.FindBinData(1)->CalFactor = 100.0;
    auto page = b.Open(1);
    EXPECT_NEAR(page->ShownRate, ConvertUnits(100.0, eut_L_PER_HA, eut_GAL_PER_ACRE), 1e-9);
    // 1000 litres x 0.2641721 gallons per litre.
    EXPECT_NEAR(page->ShownCapacity, 264.1721, 1e-3);
    // A factor per volume converts the other way round: 100 pulses per litre / 0.2641721 gives
    // 378.5412 per gallon.
    EXPECT_NEAR(page->ShownCalFactor, 378.5412, 1e-3);  // pulses per gallon
    Press(*page, 1);
    page->ShownRate = 10.0;
    page->EnterButtonClick();
    Press(*page, 3);
    page->ShownCapacity = 100.0;
    page->EnterButtonClick();
    // 10 gallons per acre x 2.471044 acres per hectare / 0.2641721 gallons per litre is about
    // 93.54 litres per hectare.
    EXPECT_NEAR(page->WorkBin->TargetRate, 10.0 * 2.471044 / 0.2641721, 1e-6);
    // The controller's record is metric as well, whatever units the page shows.
    EXPECT_NEAR(b.f.Rig()->VRC8500Params.GetBin(1)->RequiredRate, page->WorkBin->TargetRate, 1e-9);
    EXPECT_NEAR(b.f.Rig()->VRC8500Params.GetBin(1)->BinMax, 100.0 / 0.2641721, 1e-6);
    // A caught volume in gallons gives pulses per gallon, stored per litre.
    page->CalPulses = 600;
    Press(*page, 7);
    page->TestAmount = 2.0;
    page->EnterButtonClick();
    // 600 pulses / 2 gallons give 300 per gallon. Stored per litre that is 300 x 0.2641721, about
    // 79.25.
    EXPECT_NEAR(page->ShownCalFactor, 300.0, 1e-9);
    EXPECT_NEAR(page->WorkBin->CalFactor, 300.0 * 0.2641721, 1e-6);
    EXPECT_NEAR(b.f.Rig()->VRC8500Params.GetBin(1)->ProdCal->CalValue, 300.0 * 0.2641721, 1e-6);
    BinFixture::Leave(page);
}

TEST(BinSetup, JobWithoutProductGetsTheDefaultsAndSavesBothControllers) {
    BinFixture b;
    // The job has bins but no products, and the test adds none to the configuration; the names
    // checked below come from opening the page.
    for (int n = 1; n <= 4; ++n) b.AddJobBin(uint32_t(n), n);
    auto page = b.Open(3);
    for (const char* name : {"WHEAT", "SUPER", "UREA", "AGRICH"})
        EXPECT_NE(b.Config().Picklists.GetProductByName(name), nullptr) << name;
    // The default names go by bin number, so bin 3 gets the third one.
    EXPECT_EQ(page->MenuItem4->GetValue(), "UREA");
    const int32_t urea = b.Config().Picklists.GetProductByName("UREA")->Id;
    BinFixture::Leave(page);
    // ConfigInt gives -1 when the query has no value, so a 1 proves both that the row exists and
    // that it is marked as set up.
    EXPECT_EQ(b.ConfigInt("SELECT IsSetup FROM newVRC8000ProdCal WHERE BinNum = 3 AND ProdId = " +
                          std::to_string(urea) + " AND RigId = " + std::to_string(b.f.Rig()->Id)),
              1);
    // The other model's record is saved too (its calibration has no product
    // chosen, so no row of its own).
    EXPECT_EQ(b.ConfigInt("SELECT COUNT(*) FROM newVRC8500Bins WHERE BinNum = 3 AND RigId = " + std::to_string(b.f.Rig()->Id)), 1);
    EXPECT_TRUE(b.f.Rig()->VRC8500Params.GetBin(3)->ProdCal->IsSetup);
    // The product is new to the job: both records are written.
    ASSERT_TRUE(b.f.FlushJobStore());
    EXPECT_EQ(b.f.QueryJobInt("SELECT COUNT(*) FROM BinProdData WHERE BinNum = 3"), 1);
    // The seeded bins hold Ids 1 to 4. Leaving adds record 5 and doesn't write over record 3.
    EXPECT_EQ(b.f.QueryJobInt("SELECT MAX(Id) FROM BinData2 WHERE BinNum = 3"), 5);
}

TEST(BinSetup, LeavingUnchangedWritesNothingAndPutsTheDriveStatesBack) {
    for (bool us : {false, true}) {
        SCOPED_TRACE(us ? "US" : "metric");
        BinFixture b;
        b.Config().Globals->DisplayUnits = us ? 1 : 0;
        b.SeedJob();
        // Values that do not survive a way through US units and back.
        CBinData* job = b.f.Job.FindBinData(2);
        job->TargetRate = 123.456, job->TankMax = 1000.0, job->CalFactor = 3000.0, job->CalSpeed = 5;
        // A copy, not the pointer: if the page changed the record in place, comparing it with
        // itself at the end would prove nothing.
        const CBinData stored = *job;
        // Bin 1 starts at 2, so that the way back can be told from a plain restore.
        const int states[4] = {2, 0, 1, 0};
        for (int n = 1; n <= 4; ++n) b.f.Rig()->VRC8000Params.GetBin(n)->DriveState = states[n - 1];
        // The seeded records must be in the file before they are counted, or their late arrival
        // would look like rows written by the page.
        ASSERT_TRUE(b.f.FlushJobStore());
        const int64_t bins = b.f.CountJobRows("BinData2");
        const int64_t products = b.f.CountJobRows("BinProdData");
        auto page = b.Open(2);
        // While the page is open, its own bin is in state 3 and the other bins are at 0.
        for (int n = 1; n <= 4; ++n) EXPECT_EQ(b.f.Rig()->VRC8000Params.GetBin(n)->DriveState.load(), n == 2 ? 3 : 0);
        // Rows opened and committed without a change.
        for (int row : {1, 2, 3, 5, 6, 8}) {
            // ENTER on an untouched row must not convert the shown value back: in US units 123.456
            // would return slightly changed and count as an edit.
            Press(*page, row);
            page->EnterButtonClick();
        }
        BinFixture::Leave(page);
        // The states come back as on or off: the 2 of bin 1 returns as 1, the 1 of bin 3 stays 1,
        // and the zeros stay 0.
        const int expected[4] = {1, 0, 1, 0};
        for (int n = 1; n <= 4; ++n) EXPECT_EQ(b.f.Rig()->VRC8000Params.GetBin(n)->DriveState.load(), expected[n - 1]);
        EXPECT_EQ(b.f.CountJobRows("BinData2"), bins);
        EXPECT_EQ(b.f.CountJobRows("BinProdData"), products);
        const CBinData* after = b.f.Job.FindBinData(2);
        // A write would have made a new record with a higher Id, so Id 2 shows that none was made.
        EXPECT_EQ(after->Id, 2u);
        EXPECT_TRUE(*after == stored);
        // The controller gets the job's exact factor, not one taken from the rounded or converted
        // row.
        EXPECT_EQ(b.f.Rig()->VRC8000Params.GetBin(2)->ProdCal->CalValue, 3000.0);
    }
}

// What the rows show for a value outside their range is what the job and
// the controller get: a new job's CalSpeed 0 and RateStep 0 become the
// rows' least values (the drive was asked for 0 rpm).
TEST(BinSetup, ARowShowingItsLeastValueHoldsStoresAndSendsIt) {
    BinFixture b(ect_VRC_8500);
    b.SeedJob();
    b.SetDriveType(1, 1);
    CVRC8500BinParams& bin = *b.f.Rig()->VRC8500Params.GetBin(1);
    bin.MaxRPM = 2000;
    // An old value unlike the expected 200, so that the check below can't pass on what was there
    // before.
    bin.CalRPM = 1000;
    b.f.Job.FindBinData(1)->RateStep = 0.0;
    ASSERT_EQ(b.f.Job.FindBinData(1)->CalSpeed, 0);
    auto page = b.Open(1);
    EXPECT_EQ(page->MenuItem8->ValueText(), "1");
    EXPECT_EQ(page->MenuItem2->ValueText(), "1.0");
    Press(*page, 8);
    page->EnterButtonClick();
    EXPECT_EQ(bin.CalSpeed, 1);
    EXPECT_EQ(bin.CalRPM, 200) << "1 x 2000 / 10";
    Press(*page, 2);
    page->EnterButtonClick();
    EXPECT_EQ(bin.RateStep, 1.0);
    BinFixture::Leave(page);
    EXPECT_EQ(bin.CalRPM, 200) << "leaving computes it from the held 1";
    const std::string rig = std::to_string(b.f.Rig()->Id);
    EXPECT_EQ(b.ConfigInt("SELECT CalRPM FROM newVRC8500Bins WHERE BinNum = 1 AND RigId = " + rig), 200);
    ASSERT_TRUE(b.f.FlushJobStore());
    // Leaving adds a record and keeps the old one, so the newest Id is the one to look at.
    EXPECT_EQ(b.f.QueryJobInt("SELECT CAST(CalSpeed AS INTEGER) FROM BinData2 ORDER BY Id DESC LIMIT 1"), 1);
    EXPECT_EQ(b.f.Job.FindBinData(1)->RateStep, 1.0);

    // Only opened and left: the controller gets the held values too.
    BinFixture c(ect_VRC_8500);
    c.SeedJob();
    c.SetDriveType(1, 1);
    c.f.Rig()->VRC8500Params.GetBin(1)->MaxRPM = 2000;
    // A negative step is treated like the 0 above: it is held as 1.0.
    c.f.Job.FindBinData(1)->RateStep = -1.0;
    // No row is pressed here, so opening and leaving alone must bring the least values to the
    // controller: 1 x 2000 / 10 is 200 rpm.
    auto left = c.Open(1);
    BinFixture::Leave(left);
    EXPECT_EQ(c.f.Rig()->VRC8500Params.GetBin(1)->CalRPM, 200);
    EXPECT_EQ(c.f.Rig()->VRC8500Params.GetBin(1)->RateStep, 1.0);
}

TEST(BinSetup, ChangedRateWritesNewRecordsKeepingTheKernelsFields) {
    BinFixture b;
    b.SeedJob();
    auto page = b.Open(2);
    Press(*page, 1);
    for (int i = 0; i < 3; ++i) ratetest::StepUp(*page);
    page->EnterButtonClick();
    // Read now because Leave destroys the page, and the working record can't be reached after
    // that.
    const double rate = page->WorkBin->TargetRate;
    EXPECT_NE(rate, 30.0);
    EXPECT_EQ(b.f.Rig()->VRC8000Params.GetBin(2)->RequiredRate, rate);
    // The kernel writes the live fields into the newest record meanwhile.
    {
        // The page is already open and has its working record. These fields change only
        // afterwards, so leaving must take them from the newest job record, or it would put old
        // weights and areas back.
        std::lock_guard<std::recursive_mutex> g(b.f.Work.GetLock());
        CBinData* live = b.f.Job.FindBinData(2);
        live->Weight = 123.0;
        live->Area = 4.5;
        live->LoadArea = 6.0;
    }
    // Both numbers are asked for before leaving, since the new records use them up.
    const uint32_t next = b.f.Job.NextBinDataId();
    const uint32_t nextProduct = b.f.Job.NextBinProdDataId();
    BinFixture::Leave(page);
    const CBinData* written = b.f.Job.FindBinData(2);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->Id, next);
    EXPECT_EQ(written->TargetRate, rate);
    EXPECT_EQ(written->Weight, 123.0);
    EXPECT_EQ(written->Area, 4.5);
    EXPECT_EQ(written->LoadArea, 6.0);
    const CBinProdData* product = b.f.Job.FindBinProdData(2, 1);
    EXPECT_EQ(product->Id, nextProduct);
    // The product itself is unchanged, but its record names the bin record it belongs to. A new
    // bin record therefore needs a new product record that points to it.
    EXPECT_EQ(product->BinDataId, int32_t(next));
    ASSERT_TRUE(b.f.FlushJobStore());
    EXPECT_EQ(b.f.QueryJobInt("SELECT CAST(Weight AS INTEGER) FROM BinData2 WHERE Id = " + std::to_string(next)), 123);
    EXPECT_EQ(b.f.QueryJobInt("SELECT BinDataId FROM BinProdData WHERE Id = " + std::to_string(nextProduct)),
              int64_t(next));
    // CAST cuts off the decimals, so the rate is multiplied by ten first to keep one of them in
    // the comparison.
    EXPECT_EQ(b.ConfigInt("SELECT CAST(RequiredRate * 10 AS INTEGER) FROM newVRC8000Bins WHERE BinNum = 2 AND RigId = " + std::to_string(b.f.Rig()->Id)),
              int64_t(rate * 10 + 0.5));
}

TEST(BinSetup, BinWithoutRecordWritesItsOwnNumber) {
    BinFixture b;
    // Only bin 1 has a record; its rate of 44.0 differs from the fixture's usual 30.0, so a mix-up
    // of the bins would show.
    b.AddJobBin(1, 1, 44.0);
    b.Config().AddProduct("WHEAT");
    b.AddJobProduct(1, 1, "WHEAT");
    auto page = b.Open(3);
    Press(*page, 1);
    ratetest::StepUp(*page);
    page->EnterButtonClick();
    BinFixture::Leave(page);
    const CBinData* bin3 = b.f.Job.FindBinData(3);
    ASSERT_NE(bin3, nullptr);
    // The new record must carry the number of the bin that was opened, not that of a bin whose
    // record happens to exist.
    EXPECT_EQ(bin3->BinNum, 3);
    EXPECT_EQ(b.f.Job.FindBinData(1)->Id, 1u);
    EXPECT_EQ(b.f.Job.FindBinData(1)->TargetRate, 44.0);
    ASSERT_TRUE(b.f.FlushJobStore());
    EXPECT_EQ(b.f.QueryJobInt("SELECT BinNum FROM BinData2 WHERE Id = " + std::to_string(bin3->Id)), 3);
    // Bin 1 still has Id 1 as its highest, so nothing was added under the wrong number.
    EXPECT_EQ(b.f.QueryJobInt("SELECT MAX(Id) FROM BinData2 WHERE BinNum = 1"), 1);
}

TEST(BinSetup, AnotherProductTakesTheNextFreeId) {
    BinFixture b;
    for (int n = 1; n <= 4; ++n) b.AddJobBin(uint32_t(n), n);
    const char* names[4] = {"WHEAT", "SUPER", "UREA", "AGRICH"};
    for (int n = 1; n <= 4; ++n) {
        b.Config().AddProduct(names[n - 1]);
        // The Ids are shifted against the bin numbers, so a new Id worked out from the bin number
        // or from the record count would be found out.
        b.AddJobProduct(uint32_t(n + 1), n, names[n - 1]);  // Ids 2-5
    }
    b.Config().AddProduct("OATS");
    auto page = b.Open(1);
    Press(*page, 4);
    // At most one step for each entry of the list: a missing OATS ends the loop and fails the
    // check below, where an open loop would never end.
    for (int i = 0; i < page->PickList.Count() && page->MenuItem4->GetValue() != "OATS"; ++i) page->DownButtonClick();
    ASSERT_EQ(page->MenuItem4->GetValue(), "OATS");
    page->EnterButtonClick();
    const int32_t oats = b.Config().Picklists.GetProductByName("OATS")->Id;
    // The controller's calibration follows the choice at ENTER, before the page is left.
    EXPECT_EQ(b.f.Rig()->VRC8000Params.GetBin(1)->ProdCal->ProdId, oats);
    BinFixture::Leave(page);
    // The next Id follows the highest one in use, 5. The unused 1 below it isn't filled.
    EXPECT_EQ(b.f.Job.FindBinProdData(1, 1)->Id, 6u);
    EXPECT_EQ(b.f.Job.FindBinProdData(1, 1)->Name, "OATS");
    ASSERT_TRUE(b.f.FlushJobStore());
    EXPECT_EQ(b.f.QueryJobInt("SELECT Id FROM BinProdData WHERE Name = 'OATS'"), 6);
    EXPECT_EQ(b.f.QueryJobInt("SELECT MAX(Id) FROM BinProdData WHERE BinNum = 1"), 6);
}

// ---- the calibration factor -------------------------------------------------------------

TEST(BinCalibration, CountedPulsesOverTheCaughtWeightGiveTheFactor) {
    BinFixture b;
    b.SeedJob();
    auto page = b.Open(1);
    Press(*page, 5);
    EXPECT_FALSE(page->CalButton->isHidden());
    page->CalButtonClick();
    EXPECT_FALSE(page->StopButton->isHidden());
    // A new run starts from zero, so pulses of an earlier one can't be added to it.
    EXPECT_EQ(b.f.Work.GetVrcCalibrationCount(), 0);
    // Takes the place of the controller's reports, as this fixture has no link.
    b.f.Work.SetVrcCalibrationCount(600);
    page->StopButtonClick();
    // STOP takes the count at once here; the clock hasn't been moved since the run began.
    EXPECT_EQ(page->CalPulses, 600);
    EXPECT_EQ(page->MenuItem9->ValueText(), "600");
    EXPECT_EQ(page->EditState, 0);
    Press(*page, 7);
    page->TestAmount = 3.0;
    page->EnterButtonClick();
    // 600 pulses / 3.0 caught give 200.00, and the controller gets it at ENTER without waiting for
    // EXIT.
    EXPECT_EQ(page->MenuItem5->ValueText(), "200.00");
    EXPECT_EQ(b.f.Rig()->VRC8000Params.GetBin(1)->ProdCal->CalValue, 200.0);
    BinFixture::Leave(page);
    EXPECT_EQ(b.ConfigInt("SELECT CAST(CalValue AS INTEGER) FROM newVRC8000ProdCal WHERE BinNum = 1 AND RigId = " + std::to_string(b.f.Rig()->Id)), 200);
}

TEST(BinCalibration, NoPulsesOrNoAmountKeepTheFactor) {
    struct Case {
        int pulses;
        double amount;
        const char* message;
    };
    // Without pulses the old factor stays and no message is checked. With pulses but no amount
    // there would be a division by zero, so the page asks for the weight.
    for (Case c : {Case{0, 3.0, nullptr}, Case{600, 0.0, "ENTER THE TEST WEIGHT"}}) {
        BinFixture b;
        b.SeedJob();
        b.f.Job.FindBinData(1)->CalFactor = 150.0;
        // Job and controller start from the same 150, so a change on either side would show.
        b.f.Rig()->VRC8000Params.GetBin(1)->ProdCal->CalValue = 150.0;
        auto page = b.Open(1);
        // Set directly; the calibration run itself isn't part of this case.
        page->CalPulses = c.pulses;
        Press(*page, 7);
        page->TestAmount = c.amount;
        page->EnterButtonClick();
        EXPECT_EQ(page->ShownCalFactor, 150.0) << c.pulses;
        EXPECT_EQ(b.f.Rig()->VRC8000Params.GetBin(1)->ProdCal->CalValue, 150.0) << c.pulses;
        if (c.message) {
            EXPECT_EQ(page->MessageBar1->GetCaption(), c.message);
        }
        BinFixture::Leave(page);
    }
}

TEST(BinCalibration, GateFactorIsScaledOnceByTheGateHeight) {
    BinFixture b;
    b.SeedJob();
    b.SetDriveType(1, 2);
    // The gate height is kept in CalSpeed for this drive type, the same field that holds a motor's
    // speed.
    b.f.Job.FindBinData(1)->CalSpeed = 50;
    auto page = b.Open(1);
    page->CalPulses = 600;
    Press(*page, 7);
    page->TestAmount = 3.0;
    page->EnterButtonClick();
    // 600 / 3 gives 200 pulses per unit; the height multiplies it by 50 x 0.04 = 2.
    EXPECT_NEAR(page->ShownCalFactor, 400.0, 1e-9);  // 50 x 200 x 0.04
    // Scaling the stored factor again would double it each time, from 400 to 800 after the first
    // round.
    for (int i = 0; i < 3; ++i) {
        Press(*page, 7);
        page->EnterButtonClick();
    }
    // Committed again with the same pulses: computed again, not compounded.
    EXPECT_NEAR(page->ShownCalFactor, 400.0, 1e-9);
    // Without pulses there is nothing to compute from, and the factor stays as it is, not scaled
    // by the height once more.
    page->CalPulses = 0;
    Press(*page, 7);
    page->EnterButtonClick();
    EXPECT_NEAR(page->ShownCalFactor, 400.0, 1e-9);
    BinFixture::Leave(page);
}

TEST(BinCalibration, AGateFactorFromAStoredZeroHeightUsesTheShownOne) {
    BinFixture b;
    b.SeedJob();
    b.SetDriveType(1, 2);
    // With the stored 0 as height the factor would come out as 0. The row shows 1, and that is the
    // height to be used.
    ASSERT_EQ(b.f.Job.FindBinData(1)->CalSpeed, 0);
    auto page = b.Open(1);
    EXPECT_EQ(page->MenuItem8->ValueText(), "1");
    page->CalPulses = 600;
    Press(*page, 7);
    page->TestAmount = 3.0;
    page->EnterButtonClick();
    EXPECT_EQ(page->MenuItem5->ValueText(), "8.00") << "1 x 600 / 3 x 0.04";
    EXPECT_NEAR(b.f.Rig()->VRC8000Params.GetBin(1)->ProdCal->CalValue, 8.0, 1e-12);
    BinFixture::Leave(page);
    // Leaving stores the same 8.0 in the job, so job and controller agree.
    EXPECT_NEAR(b.f.Job.FindBinData(1)->CalFactor, 8.0, 1e-12);
}

TEST(BinCalibration, CalSpeedSetsTheCalibrationRpm) {
    BinFixture b(ect_VRC_8500);
    b.SeedJob();
    b.SetDriveType(1, 1);
    b.f.Rig()->VRC8500Params.GetBin(1)->MaxRPM = 2000;
    // Three steps up from 2 make 5, and 5 x 2000 / 10 is 1000 rpm.
    b.f.Job.FindBinData(1)->CalSpeed = 2;
    auto page = b.Open(1);
    Press(*page, 8);
    for (int i = 0; i < 3; ++i) ratetest::StepUp(*page);
    page->EnterButtonClick();
    EXPECT_EQ(b.f.Rig()->VRC8500Params.GetBin(1)->CalSpeed, 5);
    EXPECT_EQ(b.f.Rig()->VRC8500Params.GetBin(1)->CalRPM, 1000);
    BinFixture::Leave(page);
    // The configuration keeps the speed in rpm, the job the row's own number: 1000 here and 5
    // below.
    EXPECT_EQ(b.ConfigInt("SELECT CalRPM FROM newVRC8500Bins WHERE BinNum = 1 AND RigId = " + std::to_string(b.f.Rig()->Id)), 1000);
    ASSERT_TRUE(b.f.FlushJobStore());
    EXPECT_EQ(b.f.QueryJobInt("SELECT CAST(CalSpeed AS INTEGER) FROM BinData2 ORDER BY Id DESC LIMIT 1"), 5);
}

// ---- the area test and the manual actions without a controller ------------------------

TEST(BinAreaTest, WithoutALinkTheTestEndsAborted) {
    BinFixture b;
    b.SeedJob();
    auto page = b.Open(1);
    Press(*page, 12);
    EXPECT_FALSE(page->ActivateButton->isHidden());
    page->ActivateButtonClick();
    // The request is set at once and left for the link to find; the page itself doesn't start the
    // drive.
    EXPECT_TRUE(b.f.Rig()->VRC8000Params.TestRequest.load());
    EXPECT_EQ(page->MenuItem12->GetValue(), "TEST STARTING");
    // Every row is locked, row 12 included, so nothing can be edited while the test is starting.
    for (CUIMenuItem* item : page->MenuItems) EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(page->ExitButton->isEnabled());
    // With no link nobody takes up the request. After five seconds the page gives up, withdraws it
    // and unlocks the rows and EXIT.
    b.f.Advance(5000);
    EXPECT_EQ(page->MenuItem12->GetValue(), TBinSetupForm::kTestAborted);
    EXPECT_FALSE(b.f.Rig()->VRC8000Params.TestRequest.load());
    EXPECT_TRUE(page->ExitButton->isEnabled());
    EXPECT_TRUE(page->MenuItem1->isEnabled());
    // The row ends the test's state with its next press.
    Press(*page, 12);
    // The aborted text stays until this press, which clears the row and ends its state without
    // starting another test.
    EXPECT_EQ(page->EditState, 0);
    EXPECT_EQ(page->MenuItem12->GetValue(), "");
    BinFixture::Leave(page);
}

TEST(BinManual, PrvLocksThePageUntilTheSecondPressEnds) {
    BinFixture b(ect_VRC_8500);
    b.SeedJob();
    b.SetDriveType(1, 10);
    auto page = b.Open(1);
    Press(*page, 10);
    EXPECT_EQ(page->MenuItem10->GetValue(), "ACTIVE");
    EXPECT_EQ(b.f.Rig()->VRC8500Params.GetBin(1)->ManualControl, 1);
    // The pressed row must stay enabled, since it is the one way to end the action while the other
    // rows and EXIT are locked.
    EXPECT_TRUE(page->MenuItem10->isEnabled());
    EXPECT_FALSE(page->MenuItem11->isEnabled());
    EXPECT_FALSE(page->ExitButton->isEnabled());
    page->MenuItemButtonClick(10);
    EXPECT_EQ(page->MenuItem10->GetValue(), "PLEASE WAIT");
    // The controller's flag goes back to 0 with the press itself; only the page waits on. It stays
    // locked for two more seconds, and EXIT is given back after that.
    EXPECT_EQ(b.f.Rig()->VRC8500Params.GetBin(1)->ManualControl, 0);
    b.f.Advance(2000);
    EXPECT_EQ(page->MenuItem10->GetValue(), "");
    EXPECT_EQ(page->EditState, 0);
    EXPECT_TRUE(page->ExitButton->isEnabled());
    EXPECT_TRUE(page->MenuItem11->isEnabled());
    BinFixture::Leave(page);
}

TEST(BinManual, AValveLeftOpenIsEndedWhenTheProgramClosesThePage) {
    // Both manual rows are tried, since each one sets ManualControl.
    for (int row : {10, 11}) {
        SCOPED_TRACE(row);
        BinFixture b(ect_VRC_8500);
        b.SeedJob();
        b.SetDriveType(1, 10);
        auto page = b.Open(1);
        Press(*page, row);
        // Just not zero, because the value may differ between the two rows. Without this check the
        // test could pass with a valve that was never opened.
        ASSERT_NE(b.f.Rig()->VRC8500Params.GetBin(1)->ManualControl, 0);
        // The program's end closes the modal page without EXIT.
        page->close();
        page->FinishSetupPage();
        page.reset();
        EXPECT_EQ(b.f.Rig()->VRC8500Params.GetBin(1)->ManualControl, 0);
        // The stored record has to be 0 as well, or a rig loaded from the configuration would come
        // up with manual control still set.
        EXPECT_EQ(b.ConfigInt("SELECT ManualControl FROM newVRC8500Bins WHERE BinNum = 1 AND RigId = " +
                              std::to_string(b.f.Rig()->Id)),
                  0);
    }
}

TEST(BinManual, OnAVrc8000TheRowsDoNothing) {
    BinFixture b(ect_VRC_8000);
    b.SeedJob();
    b.SetDriveType(1, 10);
    auto page = b.Open(1);
    Press(*page, 11);
    EXPECT_EQ(page->MenuItem11->GetValue(), "");
    // The press leaves no state behind, so EXIT stays open and no second press is needed to end
    // anything.
    EXPECT_EQ(page->EditState, 0);
    EXPECT_TRUE(page->ExitButton->isEnabled());
    BinFixture::Leave(page);
}

}  // namespace
