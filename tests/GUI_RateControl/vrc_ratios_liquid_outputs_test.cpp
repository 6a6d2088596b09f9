// Pages 5, 6 and 8 of the variable-rate controller chain over a real
// configuration database: the ratio alarm band and SET, the liquid alarm
// points in kPa and psi with their live read-out, and the valve outputs.
#include <gtest/gtest.h>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "GUI_2/RateControl/VRCPodSetup5.h"
#include "GUI_2/RateControl/VRCPodSetup6.h"
#include "GUI_2/RateControl/VRCPodSetup8.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::ChooseNamed;
using setuptest::Press;
using setuptest::SetupFixture;

// Builds a second rig object under the same Id and fills it from the database, so the checks that
// follow read what a page wrote there and not the rig in memory that the page was editing. Call it
// after the page has been left.
std::unique_ptr<CRigParams> StoredVrcRatiosLiquidOutputs(SetupFixture& s) {
    auto stored = std::make_unique<CRigParams>(s.f.Rig()->Id);
    stored->LoadAll(s.Config().Db);
    return stored;
}

// ---- page 5 ------------------------------------------------------------------------------

TEST(VrcPage5, ToleranceAndBands) {
    // In these rows the smallest of the four ratios sets one tolerance for all of them: 12 in
    // third place gives drive 1 a tolerance of 2, where 100 as the smallest gives 10. The band is
    // the ratio minus and plus that tolerance, and the point is 1.2 times the high end with the
    // fraction dropped, so 999 gives 899 to 1099 and 1318.8 becomes 1318. The last row shows that
    // the low end may go below zero.
    struct Case {
        std::array<int, 4> ratios;
        int tolerance;
        int drive;  // the band checked
        int low, high, point;
    };
    const Case cases[] = {
        {{100, 200, 300, 400}, 10, 1, 90, 110, 132},
        {{100, 200, 300, 400}, 10, 2, 190, 210, 252},
        {{999, 999, 999, 999}, 100, 1, 899, 1099, 1318},
        {{100, 200, 12, 400}, 2, 1, 98, 102, 122},
        {{15, 15, 15, 15}, 2, 1, 13, 17, 20},
        {{100, 200, 300, 14}, 2, 4, 12, 16, 19},
        {{1, 200, 300, 400}, 2, 1, -1, 3, 3},
    };
    for (const auto& c : cases) {
        const int tolerance = vrc::RatioTolerance(c.ratios);
        EXPECT_EQ(tolerance, c.tolerance) << c.ratios[0] << " " << c.ratios[3];
        // Drives count from 1 while the array counts from 0.
        const vrc::SRatioBand band = vrc::RatioBand(c.ratios[size_t(c.drive - 1)], tolerance);
        EXPECT_EQ(band.Low, c.low) << c.ratios[0];
        EXPECT_EQ(band.High, c.high) << c.ratios[0];
        EXPECT_EQ(band.Point, c.point) << c.ratios[0];
    }
}

TEST(VrcPage5, OpeningAndLeavingRecomputesEveryBandAndSavesTheBins) {
    for (int type : {ect_VRC_8000, ect_VRC_8500}) {
        SCOPED_TRACE(type);
        SetupFixture s(setuptest::Rig(type));
        // Generic because the two controller types keep their bins in different parameter classes;
        // the same values go into whichever one the rig type uses.
        auto set = [](auto& r) {
            for (int n = 1; n <= 4; ++n) {
                r.GetBin(n)->RatioConfig = 100 * n;
                r.GetBin(n)->RatioEnabled = n == 1 || n == 3;  // 2 and 4 unused: recomputed all the same
                // Cleared so that the high alarms found later must come from the page's own
                // calculation.
                r.GetBin(n)->RatioAlarmHigh = 0;
            }
            r.GetBin(3)->RatioConfig = 0;  // shows and stores as 1
        };
        type == ect_VRC_8000 ? set(s.f.Rig()->VRC8000Params) : set(s.f.Rig()->VRC8500Params);
        auto page = CreateSetupPage<TVRCPodSetup5Form>(nullptr, s.Env(), s.f.Rig());
        EXPECT_TRUE(page->MenuItem10->isHidden()) << "an unused ratio's row";
        // No row is pressed or entered, so opening and leaving alone must do the recalculation and
        // the save.
        page->ExitButtonClick();
        page->FinishSetupPage();
        const auto stored = StoredVrcRatiosLiquidOutputs(s);
        auto check = [](auto& r) {
            // Ratio 3 held at 1: tolerance 2 for all four.
            EXPECT_EQ(r.GetBin(3)->RatioConfig, 1);
            // 100 + 2. Ratio 3, now 1, is the smallest and brings the tolerance down to 2; with
            // the untouched 300 it would have been 10 and this value 110.
            EXPECT_EQ(r.GetBin(1)->RatioAlarmHigh.load(), 102);
            EXPECT_EQ(r.GetBin(2)->RatioAlarmHigh.load(), 202);
            EXPECT_EQ(r.GetBin(4)->RatioAlarmLow.load(), 398);
            // (400 + 2) * 1.2 = 482.4, cut to 482, for a ratio that is not enabled.
            EXPECT_EQ(r.GetBin(4)->RatioAlarmPoint.load(), 482);
        };
        type == ect_VRC_8000 ? check(stored->VRC8000Params) : check(stored->VRC8500Params);
    }
}

TEST(VrcPage5, SetTakesTheLiveRatioWithinTheRowsLimitsForTheRigInUseOnly) {
    SetupFixture s(setuptest::Rig(ect_VRC_8500));
    CRigParams& rig = *s.f.Rig();
    auto& bin = *rig.VRC8500Params.GetBin(1);
    bin.RatioEnabled = true;
    bin.RatioConfig = 500;
    struct Case {
        int live, taken;
    };
    // SET holds the live value to 1 through 999. The bin keeps its result from one pass to the
    // next (500, 1, 999, 321), and each expected value differs from the one before it, so a SET
    // that did nothing would fail.
    for (const Case c : {Case{0, 1}, Case{1500, 999}, Case{321, 321}}) {
        bin.Ratio = c.live;
        auto page = CreateSetupPage<TVRCPodSetup5Form>(nullptr, s.Env(), s.f.Rig());
        // The read-out shows the live ratio unlimited, so 1500 appears as 1500 although SET takes
        // 999.
        EXPECT_EQ(page->MenuItem5->GetValue(), std::to_string(c.live));
        EXPECT_TRUE(page->SetButton->isHidden());
        Press(*page, 9);
        EXPECT_FALSE(page->SetButton->isHidden());
        page->SetButtonClick();
        // The page's working copy changes on SET; the bin itself is checked after Enter and
        // leaving.
        EXPECT_EQ(page->Ratio[0], c.taken) << c.live;
        page->EnterButtonClick();
        page->ExitButtonClick();
        page->FinishSetupPage();
        EXPECT_EQ(bin.RatioConfig, c.taken) << c.live;
    }

    CRigParams* other = s.f.AddRig("OTHER", ect_VRC_8500, 1, 3.0);
    auto& otherBin = *other->VRC8500Params.GetBin(1);
    otherBin.RatioEnabled = true;
    otherBin.RatioConfig = 500;
    // A live value is planted in the second rig too, so the 0 shown below proves that the page
    // ignores it and not that there was nothing to show.
    otherBin.Ratio = 321;
    auto page = CreateSetupPage<TVRCPodSetup5Form>(nullptr, s.Env(), other);
    EXPECT_EQ(page->MenuItem5->GetValue(), "0") << "not the rig in use";
    Press(*page, 9);
    page->SetButtonClick();
    // With no live ratio to take, SET leaves the configured 500 and does not pull it to the lower
    // limit of 1.
    EXPECT_EQ(page->Ratio[0], 500);
    page->FinishSetupPage();
}

// ---- page 6 ------------------------------------------------------------------------------

TEST(VrcPage6, AlarmPointsInPsiAndTheirLimit) {
    SetupFixture s(setuptest::Rig(ect_VRC_8500));
    // Set before the page is created, so the rows open in psi while the bins stay in kPa: 200 kPa
    // * 0.1450377 shows as 29.0.
    s.Config().Globals->DisplayUnits = 1;
    CVRC8500Params& r = s.f.Rig()->VRC8500Params;
    r.GetBin(1)->LiquidPressureEnabled = true;
    r.GetBin(1)->LiquidPressureLowAlarm = 200.0;
    r.GetBin(1)->LiquidPressureHighAlarm = 5000.0;
    r.GetBin(2)->LiquidPressureEnabled = false;
    r.GetBin(2)->LiquidPressureLowAlarm = 123.0;  // unused: kept
    auto page = CreateSetupPage<TVRCPodSetup6Form>(nullptr, s.Env(), s.f.Rig());
    EXPECT_EQ(page->MenuItem5->ValueText(), "29.0");
    EXPECT_EQ(page->MenuItem5->GetUnits(), "psi");
    EXPECT_EQ(page->MenuItem9->ValueText(), "725.2") << "5000 kPa shown as stored, outside the limit";
    EXPECT_TRUE(page->MenuItem6->isHidden());
    EXPECT_TRUE(page->MenuItem10->isHidden());
    // No pressure received yet for the used input; the unused one plain.
    EXPECT_EQ(page->MenuItem1->GetCaption(), "LIQUID 1 -- 0.00");
    EXPECT_EQ(page->MenuItem2->GetCaption(), "LIQUID 2");
    page->ExitButtonClick();
    page->FinishSetupPage();
    EXPECT_EQ(r.GetBin(1)->LiquidPressureHighAlarm.load(), 5000.0) << "not committed: stays";
    EXPECT_EQ(r.GetBin(2)->LiquidPressureLowAlarm.load(), 123.0);

    // Committed unchanged it stays too; a changed value is stored in kPa.
    page = CreateSetupPage<TVRCPodSetup6Form>(nullptr, s.Env(), s.f.Rig());
    // Entering the row without a change must not write the rounded text back: 725.2 psi would
    // return as about 5000.08 kPa, and a limit applied here would lower the alarm.
    Press(*page, 9);
    page->EnterButtonClick();
    EXPECT_EQ(r.GetBin(1)->LiquidPressureHighAlarm.load(), 5000.0);
    Press(*page, 9);
    // Written straight into the page's display value, which is in the shown unit, in place of many
    // arrow steps. 599 lies just inside the row's limit of 600.
    page->HighDisplay[0] = 599.0;
    page->EnterButtonClick();
    EXPECT_EQ(page->MenuItem9->ValueText(), "599.0");
    page->ExitButtonClick();
    page->FinishSetupPage();
    // 599 psi is about 4129.96 kPa.
    EXPECT_NEAR(r.GetBin(1)->LiquidPressureHighAlarm.load(), 599.0 / 0.1450377, 1e-9);
    CVRC8500BinParams stored(s.f.Rig()->Id, 1);
    ASSERT_TRUE(stored.Load(s.Config().Db));
    // Looser than the check in memory because the database keeps fewer digits than a double holds.
    EXPECT_NEAR(stored.LiquidPressureHighAlarm.load(), 599.0 / 0.1450377, 0.01);
}

TEST(VrcPage6, LivePressuresForTheRigInUseOnly) {
    SetupFixture s(setuptest::Rig(ect_VRC_8500));
    CRigParams* other = s.f.AddRig("OTHER", ect_VRC_8500, 1, 3.0);
    // Both rigs get the same enabled input and pressure, so being the rig in use is what makes the
    // captions differ.
    for (CRigParams* rig : {s.f.Rig(), other}) {
        rig->VRC8500Params.GetBin(3)->LiquidPressureEnabled = true;
        // Index 2 is liquid 3: the pressures count from 0, the bins from 1.
        rig->VRC8500Params.LiquidPressure[2] = 212.5;
    }
    auto page = CreateSetupPage<TVRCPodSetup6Form>(nullptr, s.Env(), s.f.Rig());
    EXPECT_EQ(page->MenuItem3->GetCaption(), "LIQUID 3 -- 212.50");
    EXPECT_EQ(page->MenuItem3->GetUnits(), "kpa");
    page->FinishSetupPage();
    page = CreateSetupPage<TVRCPodSetup6Form>(nullptr, s.Env(), other);
    EXPECT_EQ(page->MenuItem3->GetCaption(), "LIQUID 3");
    EXPECT_EQ(page->MenuItem3->GetUnits(), "");
    page->FinishSetupPage();
}

// ---- page 8 ------------------------------------------------------------------------------

TEST(VrcPage8, RelatedBinHeldAtOneAndADisabledOutputKeepsItsValues) {
    SetupFixture s(setuptest::Rig(ect_VRC_8500));
    CVRC8500Params& r = s.f.Rig()->VRC8500Params;
    r.ValveOutputEnabled5 = true;
    // Below the lowest bin number; the page shows it as 1 and stores 1 on leaving, without the row
    // being pressed.
    r.ValveOutputRelatedBin5 = 0;
    r.ValveOutputEnabled6 = true;
    r.ValveOutputType6 = 2;
    r.ValveOutputRelatedBin6 = 3;
    auto page = CreateSetupPage<TVRCPodSetup8Form>(nullptr, s.Env(), s.f.Rig());
    EXPECT_EQ(page->TitlePanel->GetCaption(), "VRC 8500 SETUP - 8");
    EXPECT_TRUE(page->NextButton->isHidden()) << "the last page";
    EXPECT_EQ(page->MenuItem9->ValueText(), "1");
    // Steps row 2 down to the entry with this name and commits it, which hides output 6's other
    // rows at once.
    ChooseNamed(*page, 2, "DISABLED");
    EXPECT_TRUE(page->MenuItem6->isHidden());
    EXPECT_TRUE(page->MenuItem10->isHidden());
    page->ExitButtonClick();
    page->FinishSetupPage();
    const auto stored = StoredVrcRatiosLiquidOutputs(s);
    const CVRC8500Params& back = stored->VRC8500Params;
    EXPECT_EQ(back.ValveOutputRelatedBin5.load(), 1);
    EXPECT_FALSE(back.ValveOutputEnabled6.load());
    // Type and related bin keep their values of 2 and 3 in the database; disabling clears just the
    // enabled flag.
    EXPECT_EQ(back.ValveOutputType6.load(), 2);
    EXPECT_EQ(back.ValveOutputRelatedBin6.load(), 3);
}

}  // namespace
