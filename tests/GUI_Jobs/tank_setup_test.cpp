// The tank setup page on an open job: units, the rig's pod record and the
// job's bin record on leaving, the flow factor from the counted pulses,
// the test section's limits and the calibration stopped by other rows; rows
// committed unchanged keep the stored values bit for bit in either units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/External/ControllerFrame.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Jobs/Products.h"
#include "GUI_2/Jobs/TankSetup.h"
#include "tests/GUI_Jobs/OpenJobFixture.h"

namespace {

using jobtest::Bits;
using jobtest::CommitTyped;
using jobtest::CommitUnchanged;
using jobtest::OpenJobFixture;

// The job's bin record of tank 1 (as a seeded job has it).
void AddTank(OpenJobFixture& f, double rate, double volume, double cal, double step = 5.0) {
    auto bin = std::make_unique<CBinData>(1);
    bin->BinNum = 1;
    bin->RateStep = step;
    bin->TargetRate = rate;
    bin->TankMax = volume;
    bin->CalFactor = cal;
    f.f.JobStore.Save(bin.get());
    ASSERT_TRUE(f.f.Job.BinRecords.TryInsert(1, 0, bin.get()));
    bin.release();
    ASSERT_TRUE(f.f.FlushStore());
}

std::unique_ptr<TTankSetupForm> OpenTankSetup(OpenJobFixture& f) { return CreateSetupPage<TTankSetupForm>(nullptr, f.env, 1); }

TEST(TankSetup, UsUnitsAreShownAndTheMetricValuesStored) {
    OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
    f.UseUSUnits();
    AddTank(f, 100.0, 1000.0, 200.0);
    auto page = OpenTankSetup(f);
    EXPECT_EQ(page->TitlePanel->GetCaption(), "TANK 1 SETUP");
    EXPECT_EQ(page->MenuItem1->GetUnits(), "Gal/Ac");
    EXPECT_EQ(page->MenuItem3->GetUnits(), "Gal");
    EXPECT_EQ(page->MenuItem5->GetUnits(), "PPG");
    EXPECT_NEAR(page->ShownRate, 10.69, 0.01);
    EXPECT_NEAR(page->ShownVolume, 264.17, 0.01);
    EXPECT_NEAR(page->ShownFlowCal, 757.08, 0.01);
    EXPECT_DOUBLE_EQ(page->MenuItem2->GetDoubleMin(), 0.1);

    page->MenuItem1Click();
    page->EnterButtonClick();
    page->ShownRate = 20.0;
    page->EnterButtonClick();
    page->MenuItem3Click();
    page->EnterButtonClick();
    page->ShownVolume = 100.0;
    page->EnterButtonClick();
    page->ExitButtonClick();
    page->FinishSetupPage();
    const CBinData* bin = f.f.Job.FindBinData(1);
    EXPECT_EQ(bin->Id, 2u);
    EXPECT_NEAR(bin->TargetRate, 187.08, 0.01);  // L/Ha
    EXPECT_NEAR(bin->TankMax, 378.54, 0.01);     // litres
    EXPECT_DOUBLE_EQ(bin->CalFactor, 200.0);     // pulses per litre, untouched
    EXPECT_EQ(f.Rows("BinData2"), 2);
}

TEST(TankSetup, LeavingUnchangedSavesThePodRecordAndWritesNoJobRecord) {
    OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
    AddTank(f, 120.0, 3000.0, 450.0);
    OpenTankSetup(f)->FinishSetupPage();
    EXPECT_EQ(f.Rows("BinData2"), 1);
    const CMistbox6106Params& pod = f.rig->Mistbox6106Params;
    EXPECT_DOUBLE_EQ(pod.PPL.load(), 450.0);
    EXPECT_DOUBLE_EQ(pod.TargetRate.load(), 120.0);
    EXPECT_DOUBLE_EQ(pod.TankMax.load(), 3000.0);
    CConfigParams again(f.f.Dir.Path());
    EXPECT_DOUBLE_EQ(again.GetRigByName("TEST RIG")->Mistbox6106Params.PPL.load(), 450.0);
}

// TANK VOLUME set below what the tank holds lowers the level to the new
// volume, in memory and in the stored row, so the run screen's figure is
// the stored one; set above it, the level stays. What was used stays.
TEST(TankSetup, ATankVolumeBelowTheLevelLowersItAndOneAboveLeavesIt) {
    struct Case {
        double oldVolume, level, newVolume, levelAfter;
    };
    for (const Case c : {Case{5000.0, 4898.0, 3000.0, 3000.0}, Case{3000.0, 2500.0, 5000.0, 2500.0},
                         Case{5000.0, 3000.0, 3000.0, 3000.0}}) {
        SCOPED_TRACE(c.newVolume);
        OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
        AddTank(f, 100.0, c.oldVolume, 200.0);
        CMistbox6106Params& pod = f.rig->Mistbox6106Params;
        pod.TankMax = c.oldVolume;
        pod.TankLevel = c.level;
        pod.TankUsed = c.oldVolume - c.level;
        auto page = OpenTankSetup(f);
        CommitTyped(*page, 3, c.newVolume);
        page->ExitButtonClick();
        page->FinishSetupPage();
        EXPECT_DOUBLE_EQ(pod.TankMax.load(), c.newVolume);
        EXPECT_DOUBLE_EQ(pod.TankLevel.load(), c.levelAfter);
        EXPECT_DOUBLE_EQ(pod.TankUsed.load(), c.oldVolume - c.level);
        CConfigParams again(f.f.Dir.Path());
        const CMistbox6106Params& stored = again.GetRigByName("TEST RIG")->Mistbox6106Params;
        EXPECT_DOUBLE_EQ(stored.TankMax.load(), c.newVolume);
        EXPECT_DOUBLE_EQ(stored.TankLevel.load(), c.levelAfter);
    }
}

// Leaving the tank or the products page with a change: the records are in
// the file, committed, before the page is gone (the store's own commit
// would come too late for a power cut right after).
TEST(TankSetup, TheTankAndProductsRecordsAreCommittedWhenThePageCloses) {
    OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
    AddTank(f, 100.0, 1000.0, 200.0);
    f.CommitOnlyWhenTold();
    auto tank = OpenTankSetup(f);
    tank->MenuItem1Click();
    tank->EnterButtonClick();
    tank->ShownRate = 150.0;
    tank->EnterButtonClick();
    tank->ExitButtonClick();
    tank->FinishSetupPage();
    EXPECT_EQ(f.Committed("SELECT COUNT(*) FROM BinData2 WHERE TargetRate = 150"), 1);

    auto products = CreateSetupPage<TProductsForm>(nullptr, f.env, 1, 0);
    products->MenuItem1Click();
    products->EnterButtonClick();
    products->DownButtonClick();
    const std::string chosen = products->MenuItem1->GetValue();
    products->EnterButtonClick();
    ASSERT_FALSE(chosen.empty());
    products->ExitButtonClick();
    products->FinishSetupPage();
    EXPECT_EQ(f.Committed("SELECT COUNT(*) FROM BinProdData WHERE Name <> ''"), 1);
    EXPECT_EQ(f.Committed("SELECT COUNT(*) FROM BinProdData"), 4);
}

struct FactorCase {
    const char* name;
    int pulses;
    double litres;
    double factor;
    bool asksForVolume;
};

// A volume as the row's arrows reach it: 0.1 added `tenths` times.
double Stepped(int tenths) {
    double v = 0.0;
    for (int i = 0; i < tenths; ++i) v += 0.1;
    return v;
}

TEST(TankSetup, TheFlowFactorComesFromTheCountedPulsesAndTheCaughtVolume) {
    const FactorCase cases[] = {
        {"cut, not rounded", 2000, 3.0, 666.6, false},
        {"ten litres", 1234, 10.0, 123.4, false},
        // The quotients are a hair below the whole tenth they mean.
        {"an exact quotient", 1100, 1.1, 1000.0, false},
        {"a stepped volume", 3000, Stepped(30), 1000.0, false},
        {"a stepped volume cut", 2000, Stepped(30), 666.6, false},
        {"no pulses keep the factor", 0, 5.0, 200.0, false},
        {"no volume keeps the factor", 800, 0.0, 200.0, true},
    };
    for (const FactorCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
        AddTank(f, 100.0, 1000.0, 200.0);
        auto page = OpenTankSetup(f);
        page->MenuItem5Click();
        page->EnterButtonClick();
        page->CalButtonClick();
        EXPECT_TRUE(page->CalRunning);
        EXPECT_FALSE(page->StopButton->isHidden());
        f.f.Work.SetPodFlowPulseTotal(c.pulses);  // as the pod link counts
        page->StopButtonClick();
        EXPECT_EQ(page->CountedPulses, c.pulses);
        page->MenuItem7Click();
        page->EnterButtonClick();
        page->TestVolume = c.litres;
        page->EnterButtonClick();
        EXPECT_EQ(page->ShownFlowCal, c.factor);
        EXPECT_EQ(f.rig->Mistbox6106Params.PPL.load(), c.factor);
        EXPECT_EQ(page->MessageBar1->GetCaption() == kEnterTestVolumeText, c.asksForVolume);
        page->ExitButtonClick();
        page->FinishSetupPage();
        EXPECT_EQ(f.f.Job.FindBinData(1)->CalFactor, c.factor);
    }
}

TEST(TankSetup, InUsUnitsTheFlowFactorIsPulsesPerGallonStoredPerLitre) {
    OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
    f.UseUSUnits();
    AddTank(f, 100.0, 1000.0, 200.0);
    auto page = OpenTankSetup(f);
    page->MenuItem5Click();
    page->EnterButtonClick();
    page->CalButtonClick();
    f.f.Work.SetPodFlowPulseTotal(1100);
    page->StopButtonClick();
    page->MenuItem7Click();
    page->EnterButtonClick();
    page->TestVolume = 1.1;  // gallons
    page->EnterButtonClick();
    EXPECT_EQ(page->MenuItem5->ValueText(), "1000.0");
    const double ppl = f.rig->Mistbox6106Params.PPL.load();
    EXPECT_EQ(ppl, ConvertUnits(1000.0, eut_L_PER_MIN, eut_GAL_PER_MIN)) << "pulses per litre";
    // FLOW CAL committed unchanged keeps the worked-out factor.
    page->MenuItem5Click();
    page->EnterButtonClick();
    page->EnterButtonClick();
    EXPECT_EQ(f.rig->Mistbox6106Params.PPL.load(), ppl);
    page->FinishSetupPage();
    EXPECT_EQ(f.f.Job.FindBinData(1)->CalFactor, ppl);
}

// The boom's sections bound the test section (the pod record's Sections
// stays at its default 15 when the boom is set up with 5); a section kept
// from an earlier opening above the limit is brought within at opening.
TEST(TankSetup, TheTestSectionStaysWithinTheBoomsSectionsAndIsKept) {
    const struct {
        int boom, pod, most;
    } cases[] = {
        {5, 15, 5}, {15, 4, 4}, {15, 20, 15}, {0, 15, 1}, {15, 0, 1}, {1, 1, 1}, {7, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "boom " << c.boom << ", pod " << c.pod);
        OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
        f.rig->SectionParams.NumberOfSections = c.boom;
        f.rig->Mistbox6106Params.Sections = c.pod;
        TTankSetupForm::TestSection = 8;
        auto page = OpenTankSetup(f);
        EXPECT_EQ(page->MaxTestSection(), c.most);
        EXPECT_EQ(TTankSetupForm::TestSection, std::min(8, c.most)) << "brought within at opening";
        page->MenuItem8Click();
        page->EnterButtonClick();
        for (int i = 0; i < 30; ++i) page->MenuItem8->Increment();
        page->EnterButtonClick();
        EXPECT_EQ(TTankSetupForm::TestSection, c.most);
        page->FinishSetupPage();
        auto again = OpenTankSetup(f);
        EXPECT_EQ(again->MenuItem8->ValueText(), std::to_string(c.most));
        again->FinishSetupPage();
    }
}

// A job file whose tank holds a step of 0 or less (an older or damaged
// one): activation hands the pod the step the page shows, the least of the
// units, so the run screen's RATE arrows move by what STEP says.
TEST(TankSetup, ActivationHandsThePodTheRateStepThePageShows) {
    const struct {
        bool us;
        double stored;
        const char* shown;
    } cases[] = {
        {false, 0.0, "1.0"}, {false, -2.0, "1.0"}, {false, std::nan(""), "1.0"}, {true, 0.0, "0.1"},
        {true, -0.5, "0.1"}, {false, 2.5, "2.5"}, {true, 2.5, "2.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.us ? "US " : "metric ") << c.stored);
        OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
        if (c.us) f.UseUSUnits();
        AddTank(f, 100.0, 1000.0, 200.0, c.stored);
        ASSERT_TRUE(ActivateLoadedJob(*f.config, f.f.Job, f.f.Work, &f.f.JobStore).PodTankCopied);
        const double handed = f.rig->Mistbox6106Params.RateStep.load();
        auto page = OpenTankSetup(f);
        EXPECT_EQ(page->MenuItem2->ValueText(), c.shown);
        EXPECT_EQ(page->WorkBin.RateStep, handed);
        page->FinishSetupPage();
        EXPECT_EQ(f.rig->Mistbox6106Params.RateStep.load(), handed) << "leaving the page keeps it";
    }
}

TEST(TankSetup, OtherRowsAndLeavingStopARunningCalibration) {
    OpenJobFixture f(ect_AUTO_SPRAY_BOOM_XXXX);
    f.env.App = &f.idleApp;  // no pod link (type 10): the counters only
    AddTank(f, 100.0, 1000.0, 200.0);
    auto startRun = [&](TTankSetupForm& page) {
        page.MenuItem5Click();
        page.EnterButtonClick();
        page.TestVolume = 4.0;
        page.CountedPulses = 99;
        f.f.Work.SetPodFlowPulseTotal(55);
        page.CalButtonClick();
        EXPECT_TRUE(page.CalRunning);
        EXPECT_EQ(page.CountedPulses, 0);
        EXPECT_EQ(page.TestVolume, 0.0);
        EXPECT_EQ(f.f.Work.GetPodFlowPulseTotal(), 0);
        EXPECT_FALSE(page.StopButton->isHidden());
        f.f.Work.SetPodFlowPulseTotal(40);
    };
    {
        auto page = OpenTankSetup(f);
        startRun(*page);
        page->MenuItem1Click();  // commits the factor row, which stops the run
        page->EnterButtonClick();
        EXPECT_FALSE(page->CalRunning);
        EXPECT_EQ(page->CountedPulses, 40);
        page->EnterButtonClick();
        page->FinishSetupPage();
    }
    {
        auto page = OpenTankSetup(f);
        startRun(*page);
        jobtest::OnTop<TProductsForm>([](TProductsForm& p) { p.ExitButtonClick(); });
        page->DeselectMenuItem();
        page->CalRunning = true;  // still running as the products row is pressed
        page->MenuItemButtonClick(4);
        EXPECT_FALSE(page->CalRunning);
        page->FinishSetupPage();
    }
    {
        auto page = OpenTankSetup(f);
        startRun(*page);
        page->FinishSetupPage();
        EXPECT_FALSE(page->CalRunning);
        EXPECT_EQ(page->CountedPulses, 40);
    }
}

TEST(TankSetup, RowsCommittedUnchangedKeepTheStoredValuesInEitherUnits) {
    struct Case {
        double rate, volume, cal;
    };
    // 3000 PPL is 11356 PPG, above the metric row's 9999.9.
    const Case cases[] = {{123.456, 1000.0, 3000.0}, {30.0, 2641.69, 757.0823}, {6553.0, 100000.0, 9999.9}};
    for (bool us : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(us ? "US " : "metric ") + std::to_string(c.rate));
            OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
            if (us) f.UseUSUnits();
            AddTank(f, c.rate, c.volume, c.cal);
            auto page = OpenTankSetup(f);
            for (int row : {1, 3, 5}) CommitUnchanged(*page, row);
            EXPECT_EQ(Bits(f.rig->Mistbox6106Params.PPL.load()), Bits(c.cal)) << "the pod's live factor";
            page->ExitButtonClick();
            page->FinishSetupPage();
            const CBinData* bin = f.f.Job.FindBinData(1);
            EXPECT_EQ(bin->Id, 1u) << "no new bin version";
            EXPECT_EQ(f.Rows("BinData2"), 1);
            EXPECT_EQ(Bits(bin->TargetRate), Bits(c.rate));
            EXPECT_EQ(Bits(bin->TankMax), Bits(c.volume));
            EXPECT_EQ(Bits(bin->CalFactor), Bits(c.cal));
            EXPECT_EQ(Bits(f.rig->Mistbox6106Params.PPL.load()), Bits(c.cal));
        }
}

TEST(TankSetup, ATypedValueShowsAgainAsTyped) {
    struct Case {
        int row;
        double typed;
        int from, to;  // stored unit, shown unit
    };
    const Case cases[] = {{1, 20.3, eut_L_PER_HA, eut_GAL_PER_ACRE},
                          {3, 264.5, eut_LITRE, eut_GALLON},
                          {5, 11356.2, eut_GAL_PER_MIN, eut_L_PER_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
        f.UseUSUnits();
        AddTank(f, 100.0, 1000.0, 200.0);
        auto page = OpenTankSetup(f);
        CommitTyped(*page, c.row, c.typed);
        const std::string typed = platform::FormatFixed(c.typed, 1);
        EXPECT_EQ(page->MenuItems[size_t(c.row - 1)]->ValueText(), typed);
        page->FinishSetupPage();
        const CBinData* bin = f.f.Job.FindBinData(1);
        EXPECT_EQ(bin->Id, 2u);
        const double stored = c.row == 1 ? bin->TargetRate : c.row == 3 ? bin->TankMax : bin->CalFactor;
        EXPECT_EQ(platform::FormatFixed(ConvertUnits(stored, c.from, c.to), 1), typed);
        // Shown again on a new visit as typed.
        auto again = OpenTankSetup(f);
        EXPECT_EQ(again->MenuItems[size_t(c.row - 1)]->ValueText(), typed);
        again->FinishSetupPage();
    }
}

// A rate stepped with the arrows is stored as the number the row shows,
// converted once, and the pod is sent that rate: 30 L/ha shows 3.2 Gal/Ac,
// and 168 steps later "20.0" is 20.0 Gal/Ac, not 20.0072.
TEST(TankSetup, ASteppedRateIsTheShownNumberConvertedOnce) {
    struct Case {
        bool us;
        double rate;
        int steps;
        const char* text;
        double stored;
        uint16_t sent;  // tenths of L/ha in the pod's frame
    };
    const Case cases[] = {{true, 30.0, 168, "20.0", ConvertUnits(20.0, eut_GAL_PER_ACRE, eut_L_PER_HA), 1870},
                          {false, 123.456, 1, "123.6", 123.6, 1236}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
        if (c.us) f.UseUSUnits();
        AddTank(f, c.rate, 1000.0, 200.0);
        auto page = OpenTankSetup(f);
        page->MenuItemClick(1);
        page->MenuItemButtonClick(1);
        for (int i = 0; i < c.steps; ++i) {
            page->UpButtonPressed();
            page->UpButtonReleased(true);
        }
        page->EnterButtonClick();
        EXPECT_EQ(page->MenuItem1->ValueText(), c.text);
        page->ExitButtonClick();
        page->FinishSetupPage();
        const CBinData* bin = f.f.Job.FindBinData(1);
        EXPECT_EQ(bin->Id, 2u);
        EXPECT_EQ(Bits(bin->TargetRate), Bits(c.stored)) << bin->TargetRate;
        const double pod = f.rig->Mistbox6106Params.TargetRate.load();
        EXPECT_EQ(Bits(pod), Bits(c.stored));
        EXPECT_EQ(ctlframe::SaturatedTenths(pod), c.sent);
    }
}

TEST(TankSetup, UsLimitsAreTheMetricLimitsConvertedOutward) {
    OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
    f.UseUSUnits();
    AddTank(f, 6553.0, 100000.0, 9999.9);
    auto page = OpenTankSetup(f);
    EXPECT_EQ(page->MenuItem5->GetDoubleMax(), 37853.8) << "9999.9 PPL, rounded up";
    EXPECT_EQ(page->MenuItem5->ValueText(), "37853.7");
    EXPECT_EQ(page->MenuItem3->GetDoubleMax(), 26417.3) << "100000 L";
    EXPECT_EQ(page->MenuItem1->GetDoubleMax(), 700.6) << "6553 L/Ha";
    page->FinishSetupPage();
}

}  // namespace
