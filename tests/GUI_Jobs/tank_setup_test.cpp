// The tank setup page on an open job: units, the rig's pod record and the
// job's bin record on leaving, the flow factor from the counted pulses,
// the test section's limits and the calibration stopped by other rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Jobs/Products.h"
#include "GUI_2/Jobs/TankSetup.h"
#include "tests/GUI_Jobs/OpenJobFixture.h"

namespace {

using jobtest::OpenJobFixture;

// The job's bin record of tank 1 (as a seeded job has it).
void AddTank(OpenJobFixture& f, double rate, double volume, double cal) {
    auto bin = std::make_unique<CBinData>(1);
    bin->BinNum = 1;
    bin->TargetRate = rate;
    bin->TankMax = volume;
    bin->CalFactor = cal;
    f.f.JobStore.Save(bin.get());
    ASSERT_TRUE(f.f.Job.BinRecords.TryInsert(1, 0, bin.get()));
    bin.release();
    ASSERT_TRUE(f.f.FlushStore());
}

std::unique_ptr<TTankSetupForm> Open(OpenJobFixture& f) { return CreateSetupPage<TTankSetupForm>(nullptr, f.env, 1); }

TEST(TankSetup, UsUnitsAreShownAndTheMetricValuesStored) {
    OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
    f.UseUSUnits();
    AddTank(f, 100.0, 1000.0, 200.0);
    auto page = Open(f);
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
    Open(f)->FinishSetupPage();
    EXPECT_EQ(f.Rows("BinData2"), 1);
    const CMistbox6106Params& pod = f.rig->Mistbox6106Params;
    EXPECT_DOUBLE_EQ(pod.PPL.load(), 450.0);
    EXPECT_DOUBLE_EQ(pod.TargetRate.load(), 120.0);
    EXPECT_DOUBLE_EQ(pod.TankMax.load(), 3000.0);
    CConfigParams again(f.f.Dir.Path());
    EXPECT_DOUBLE_EQ(again.GetRigByName("TEST RIG")->Mistbox6106Params.PPL.load(), 450.0);
}

// Leaving the tank or the products page with a change: the records are in
// the file, committed, before the page is gone (the store's own commit
// would come too late for a power cut right after).
TEST(TankSetup, TheTankAndProductsRecordsAreCommittedWhenThePageCloses) {
    OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
    AddTank(f, 100.0, 1000.0, 200.0);
    f.CommitOnlyWhenTold();
    auto tank = Open(f);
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

TEST(TankSetup, TheFlowFactorComesFromTheCountedPulsesAndTheCaughtVolume) {
    const FactorCase cases[] = {
        {"cut, not rounded", 2000, 3.0, 666.6, false},
        {"ten litres", 1234, 10.0, 123.4, false},
        {"no pulses keep the factor", 0, 5.0, 200.0, false},
        {"no volume keeps the factor", 800, 0.0, 200.0, true},
    };
    for (const FactorCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
        AddTank(f, 100.0, 1000.0, 200.0);
        auto page = Open(f);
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
        EXPECT_NEAR(page->ShownFlowCal, c.factor, 1e-9);
        EXPECT_NEAR(f.rig->Mistbox6106Params.PPL.load(), c.factor, 1e-9);
        EXPECT_EQ(page->MessageBar1->GetCaption() == kEnterTestVolumeText, c.asksForVolume);
        page->ExitButtonClick();
        page->FinishSetupPage();
        EXPECT_NEAR(f.f.Job.FindBinData(1)->CalFactor, c.factor, 1e-9);
    }
}

TEST(TankSetup, TheTestSectionStaysWithinTheRigsSectionsAndIsKept) {
    for (int sections : {0, 1, 4, 20}) {
        SCOPED_TRACE(sections);
        OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
        f.rig->Mistbox6106Params.Sections = sections;
        const int most = std::clamp(sections, 1, 15);
        TTankSetupForm::TestSection = 1;
        auto page = Open(f);
        EXPECT_EQ(page->MaxTestSection(), most);
        page->MenuItem8Click();
        page->EnterButtonClick();
        for (int i = 0; i < 30; ++i) page->MenuItem8->Increment();
        page->EnterButtonClick();
        EXPECT_EQ(TTankSetupForm::TestSection, most);
        page->FinishSetupPage();
        auto again = Open(f);
        EXPECT_EQ(again->MenuItem8->ValueText(), std::to_string(most));
        again->FinishSetupPage();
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
        auto page = Open(f);
        startRun(*page);
        page->MenuItem1Click();  // commits the factor row, which stops the run
        page->EnterButtonClick();
        EXPECT_FALSE(page->CalRunning);
        EXPECT_EQ(page->CountedPulses, 40);
        page->EnterButtonClick();
        page->FinishSetupPage();
    }
    {
        auto page = Open(f);
        startRun(*page);
        jobtest::OnTop<TProductsForm>([](TProductsForm& p) { p.ExitButtonClick(); });
        page->DeselectMenuItem();
        page->CalRunning = true;  // still running as the products row is pressed
        page->MenuItemButtonClick(4);
        EXPECT_FALSE(page->CalRunning);
        page->FinishSetupPage();
    }
    {
        auto page = Open(f);
        startRun(*page);
        page->FinishSetupPage();
        EXPECT_FALSE(page->CalRunning);
        EXPECT_EQ(page->CountedPulses, 40);
    }
}

}  // namespace
