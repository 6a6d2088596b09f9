// The drive setup and calibration page on its own: rows and instructions by
// drive type, what STOP takes from the bin's last drive-calibration reply,
// when the bin takes the page's values, and what it saves.
#include <gtest/gtest.h>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "GUI_2/RateControl/VRCDriveSetup.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::Press;

// GetBin's pointer is dereferenced without a check, so n must name a bin the rig has. Bins count
// from 1. The reference reaches into the rig's own record, so a test sees through it what the page
// writes.
CVRC8500BinParams& Bin8500(CRigParams& rig, int n) { return *rig.VRC8500Params.GetBin(n); }
CVRC8000BinParams& Bin8000(CRigParams& rig, int n) { return *rig.VRC8000Params.GetBin(n); }

// What the link does with a reply for the drive under calibration.
template <class Bin>
void Reply(Bin& bin, int maxRpm, int calFactor) {
    // The count goes up only after both values are stored, so whoever sees a new count finds the
    // reply that belongs to it. Tests call this after START when the reply should be taken, and
    // before opening the page when it should count as old.
    bin.ReportedMaxRpm = maxRpm;
    bin.ReportedCalFactor = calFactor;
    bin.DriveCalReplies.fetch_add(1);
}

// In Qt isHidden tells whether the widget itself was hidden, while isVisible would also depend on
// its parents being on screen.
bool ShownDriveSetup(const CUIMenuItem* item) { return !item->isHidden(); }

// One drive type with its expected rows, the reply played to it, and the values the page must hold
// after STOP. An empty caption means the row must be hidden, in which case its text is not
// compared.
struct DriveCase {
    int type;
    const char* title;
    bool maxPpm;           // row 4
    const char* row8;      // "" hidden
    const char* row12;     // "" hidden
    bool valveRows;        // rows 5 and 9
    const char* firstLine;
    int replyMaxRpm, replyFactor;
    // For the gate type a reply factor of 40 splits into bytes 40 and 0: factor becomes 40, and
    // pwm becomes 1 after the lower limit. Its maxRate stays 0 although 999 was reported.
    int factor, maxRate, pwm;  // after STOP
};

class DriveTypes : public ::testing::TestWithParam<DriveCase> {};

TEST_P(DriveTypes, RowsInstructionsAndWhatStopTakes) {
    const DriveCase c = GetParam();
    setuptest::SetupFixture s(setuptest::Rig(ect_VRC_8500));
    CRigParams& rig = *s.f.Rig();
    auto& bin = Bin8500(rig, 2);
    bin.DriveType = int8_t(c.type);
    // Starting at 5 keeps pwm within the limit of 10 that the STEP types apply at opening. A 5
    // after STOP therefore shows that the reply left pwm alone, and only the gate type expects
    // another value.
    bin.PWM = 5;
    auto page = CreateSetupPage<TVRCDriveSetupForm>(nullptr, 2, s.Env(), &rig);

    EXPECT_EQ(page->TitlePanel->GetCaption(), c.title);
    EXPECT_EQ(page->MenuItem1->GetCaption(), "DRIVE 2 SETUP");
    EXPECT_EQ(page->MenuItem1->GetValue(), c.title);
    EXPECT_EQ(page->UIMenu1->GetCaption(), "  " + rig.Name.Get());
    EXPECT_EQ(ShownDriveSetup(page->MenuItem4), c.maxPpm);
    EXPECT_EQ(ShownDriveSetup(page->MenuItem8), std::string(c.row8) != "");
    if (ShownDriveSetup(page->MenuItem8)) {
        EXPECT_EQ(page->MenuItem8->GetCaption(), c.row8);
    }
    EXPECT_EQ(ShownDriveSetup(page->MenuItem12), std::string(c.row12) != "");
    if (ShownDriveSetup(page->MenuItem12)) {
        EXPECT_EQ(page->MenuItem12->GetCaption(), c.row12);
    }
    EXPECT_EQ(ShownDriveSetup(page->MenuItem5), c.valveRows);
    EXPECT_EQ(ShownDriveSetup(page->MenuItem9), c.valveRows);
    // Row n sits at index n - 1. These six rows must stay hidden whatever the drive type.
    for (int n : {2, 3, 6, 7, 10, 11}) EXPECT_FALSE(ShownDriveSetup(page->MenuItems[size_t(n - 1)])) << n;
    EXPECT_TRUE(page->CommentsMemo->isReadOnly());
    // Only as many characters as the expected first line has are compared, so the rest of the
    // instructions is not checked.
    EXPECT_EQ(page->CommentsMemo->toPlainText().toStdString().substr(0, std::string(c.firstLine).size()),
              c.firstLine);

    // Armed, started, a reply for drive 2, STOP.
    Press(*page, 1);
    // Arming row 1 swaps ENTER for START; ENTER must come back once STOP has ended the edit.
    EXPECT_FALSE(page->StartButton->isHidden());
    EXPECT_TRUE(page->EnterButton->isHidden());
    page->StartButtonClick();
    EXPECT_FALSE(page->StopButton->isHidden());
    Reply(bin, c.replyMaxRpm, c.replyFactor);
    page->StopButtonClick();
    EXPECT_EQ(page->EditState, 0);
    EXPECT_FALSE(page->EnterButton->isHidden());
    EXPECT_EQ(page->Factor, c.factor);
    EXPECT_EQ(page->MaxRate, c.maxRate);
    EXPECT_EQ(page->Pwm, c.pwm);
    if (c.maxPpm) {
        EXPECT_EQ(page->MenuItem4->GetValue(), std::to_string(c.maxRate));
    }
    EXPECT_NE(page->MessageBar1->GetCaption(), kNoCalibrationText);
    page->ExitButtonClick();
    page->FinishSetupPage();
    // The bin is checked only after the page is finished, so this covers the hand-over from the
    // page's fields to the record.
    EXPECT_EQ(bin.MotorFactor, c.factor);
    EXPECT_EQ(bin.MaxRPM, c.maxRate);
}

INSTANTIATE_TEST_SUITE_P(
    ByType, DriveTypes,
    ::testing::Values(
        // A reported factor above FACTOR's 19 is held at 19.
        DriveCase{1, "DC MOTOR", true, "PWM", "FACTOR", false, "1. PRESS START THEN THE GREEN BUTTON ON POD TO RUN MOTOR",
                  2500, 25, 19, 2500, 5},
        // Low byte the open limit, the next the zero limit (0 held at CLOSE's 1).
        DriveCase{2, "GATE ACT", false, "OPEN", "CLOSE", false, "1. PRESS START. THEN USE THE GREEN BUTTON", 999, 40,
                  40, 0, 1},
        // A factor of 0 is held at 1.
        DriveCase{4, "HYDR PROP", true, "", "FACTOR", false, "1. PRESS START THEN THE GREEN BUTTON ON POD TO RUN MOTOR",
                  1500, 0, 1, 1500, 5},
        DriveCase{5, "HYDR XPRO", true, "", "FACTOR", false, "1. PRESS START", 1400, 7, 7, 1400, 5},
        // STOP takes factor 0: SPEED shows 1.
        DriveCase{6, "MFC", true, "STEP", "SPEED", false, "1. PRESS START THEN THE GREEN BUTTON ON POD TO RUN MOTOR",
                  1800, 77, 1, 1800, 5},
        DriveCase{9, "HYDR DANFOSS", true, "", "FACTOR", false, "1. PRESS START", 1300, 12, 12, 1300, 5},
        DriveCase{10, "LIQUID", true, "STEP", "SPEED", true, "1. PRESS START THEN THE GREEN BUTTON ON POD TO OPEN VALVE",
                  900, 44, 1, 900, 5},
        DriveCase{11, "HYDR DANFOSS LIQ", true, "", "FACTOR", false, "1. PRESS START", 1200, 3, 3, 1200, 5}));

TEST(DriveSetup, StepAndSpeedHeldAtTheirLimitsAtOpening) {
    setuptest::SetupFixture s(setuptest::Rig(ect_VRC_8500));
    CRigParams& rig = *s.f.Rig();
    // These are the two types whose row 8 is STEP. They share bin 1, so 70 is set again each round
    // because the round before leaves 10 there.
    for (int type : {6, 10}) {
        auto& bin = Bin8500(rig, 1);
        bin.DriveType = int8_t(type);
        bin.PWM = 70;  // a new record's
        auto page = CreateSetupPage<TVRCDriveSetupForm>(nullptr, 1, s.Env(), &rig);
        EXPECT_EQ(page->MenuItem8->ValueText(), "10") << type;
        page->ExitButtonClick();
        page->FinishSetupPage();
        // Nothing was edited: opening and leaving the page is enough to replace the stored 70 with
        // 10.
        EXPECT_EQ(bin.PWM, 10) << type;
    }
}

// Without a reply to this test STOP keeps the page's values (a good
// calibration is not overwritten by 0 or by an older test's reply).
TEST(DriveSetup, NoReplySinceStartKeepsTheCalibration) {
    setuptest::SetupFixture s(setuptest::Rig(ect_VRC_8500));
    CRigParams& rig = *s.f.Rig();
    auto& bin = Bin8500(rig, 3);
    bin.DriveType = 1;
    bin.MaxRPM = 2400;
    bin.MotorFactor = 9;
    Reply(bin, 111, 2);  // an earlier test's reply
    struct Way {
        const char* name;
        bool start;
    };
    // Both ways run on the same bin, so the second also depends on the first having left 2400 and
    // 9 in place.
    for (const Way w : {Way{"armed and disarmed", false}, Way{"started, no reply", true}}) {
        auto page = CreateSetupPage<TVRCDriveSetupForm>(nullptr, 3, s.Env(), &rig);
        Press(*page, 1);
        if (w.start) page->StartButtonClick();
        // The second press of row 1 ends the edit in both ways, without the STOP button. Had the
        // old reply been taken, the page would now hold 111 and 2.
        Press(*page, 1);
        EXPECT_EQ(page->EditState, 0) << w.name;
        EXPECT_EQ(page->MaxRate, 2400) << w.name;
        EXPECT_EQ(page->Factor, 9) << w.name;
        EXPECT_EQ(page->MessageBar1->GetCaption(), kNoCalibrationText) << w.name;
        page->ExitButtonClick();
        page->FinishSetupPage();
        EXPECT_EQ(bin.MaxRPM, 2400) << w.name;
        EXPECT_EQ(bin.MotorFactor, 9) << w.name;
    }
}

TEST(DriveSetup, Vrc8000BinTakesValuesAtLeavingVrc8500AtTheCommit) {
    for (int type : {ect_VRC_8000, ect_VRC_8500}) {
        setuptest::SetupFixture s(setuptest::Rig(type));
        CRigParams& rig = *s.f.Rig();
        // The two models' bins are separate classes, so a generic lambda fills either with the
        // same values.
        auto set = [&](auto& bin) {
            bin.DriveType = 1;
            bin.PWM = 50;
            bin.MotorFactor = 4;
            bin.MaxRPM = 3000;
            bin.CalSpeed = 5;
        };
        // Each branch loads a plain value, since the two records cannot share one reference type.
        auto pwm = [&] { return type == ect_VRC_8000 ? Bin8000(rig, 1).PWM.load() : Bin8500(rig, 1).PWM.load(); };
        type == ect_VRC_8000 ? set(Bin8000(rig, 1)) : set(Bin8500(rig, 1));
        auto page = CreateSetupPage<TVRCDriveSetupForm>(nullptr, 1, s.Env(), &rig);
        Press(*page, 8);
        setuptest::Step(*page, true);
        Press(*page, 8);
        EXPECT_EQ(page->Pwm, 51);
        // The second press of row 8 has committed 51 to the page, but the page is still open: a
        // VRC8000 bin must still hold 50 here, while a VRC8500 bin already has 51.
        EXPECT_EQ(pwm(), type == ect_VRC_8000 ? 50 : 51) << type;
        page->ExitButtonClick();
        page->FinishSetupPage();
        EXPECT_EQ(pwm(), 51) << type;
        // MaxRPM 3000 at speed 5: CalRPM 1500, saved in the bin's row.
        auto stored = [&](auto&& bin) {
            // The record is a fresh one that knows only its rig and bin number, so the values
            // checked next come from the database, not from the rig in memory.
            EXPECT_TRUE(bin.Load(s.Config().Db));
            EXPECT_EQ(bin.CalRPM, 1500) << type;
            EXPECT_EQ(bin.PWM, 51) << type;
        };
        type == ect_VRC_8000 ? stored(CVRC8000BinParams(rig.Id, 1)) : stored(CVRC8500BinParams(rig.Id, 1));
    }
}

TEST(DriveSetup, LiquidPickRowsReachAVrc8500BinAtTheCommit) {
    setuptest::SetupFixture s(setuptest::Rig(ect_VRC_8500));
    CRigParams& rig = *s.f.Rig();
    auto& bin = Bin8500(rig, 4);
    bin.DriveType = 10;
    auto page = CreateSetupPage<TVRCDriveSetupForm>(nullptr, 4, s.Env(), &rig);
    EXPECT_EQ(page->MenuItem5->GetValue(), "DIRECT");
    setuptest::ChooseNamed(*page, 5, "BYPASS");
    // Checked while the page is still open, so the value can only have come from the commit, not
    // from leaving.
    EXPECT_EQ(bin.ValveControlType, 1);
    setuptest::ChooseNamed(*page, 9, "STOP");
    EXPECT_EQ(bin.ValveControl, 2);
    page->ExitButtonClick();
    page->FinishSetupPage();
}

}  // namespace
