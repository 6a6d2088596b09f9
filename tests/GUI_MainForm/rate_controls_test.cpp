// The RATE, PRESSURE and TANK LEVEL tiles and the arrows, on the manual
// screen clock, over the real application object with a simulated pod.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "tests/GUI_MainForm/RateTestRig.h"

namespace {

using std::chrono::milliseconds;
using ratetest::FormRig;

TStraightValueControl* Rate(TMainForm& f) { return f.ValueControls[0]; }
TStraightValueControl* Pressure(TMainForm& f) { return f.ValueControls[1]; }
TStraightValueControl* Tank(TMainForm& f) { return f.ValueControls[2]; }

TEST(RateControls, RateCannotBeSelectedWhileThePodMasterIsOnOrManual) {
    FormRig r(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& f = r.Form();
    f.ValueControl1Click();
    EXPECT_TRUE(Rate(f)->GetSelected());
    EXPECT_TRUE(f.ControlsTimer->GetEnabled());
    EXPECT_EQ(f.ControlsTimer->GetInterval(), 6000u);
    f.ValueControl1Click();  // touched again: off
    EXPECT_FALSE(Rate(f)->GetSelected());

    f.App->SetPodMaster(true);
    f.ValueControl1Click();
    EXPECT_FALSE(Rate(f)->GetSelected());
    f.App->SetPodMaster(false);
    f.App->SetPodManual();
    f.ValueControl1Click();
    EXPECT_FALSE(Rate(f)->GetSelected());
}

TEST(RateControls, TileSelectionAndTheControlsTimeout) {
    FormRig r(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& f = r.Form();
    // TANK LEVEL: first touch selects, the next ones swap level and used.
    f.ValueControl3Click();
    EXPECT_TRUE(Tank(f)->GetSelected());
    EXPECT_FALSE(f.ShowTankUsed);
    f.ValueControl3Click();
    EXPECT_TRUE(Tank(f)->GetSelected());
    EXPECT_TRUE(f.ShowTankUsed);
    // RATE deselects TANK LEVEL; PRESSURE deselects all and swaps the flow.
    f.ValueControl1Click();
    EXPECT_TRUE(Rate(f)->GetSelected());
    EXPECT_FALSE(Tank(f)->GetSelected());
    f.ValueControl2Click();
    EXPECT_FALSE(Rate(f)->GetSelected());
    EXPECT_FALSE(Pressure(f)->GetSelected());
    EXPECT_TRUE(f.ShowFlow);
    f.App->SetPodManual();
    f.ValueControl2Click();
    EXPECT_FALSE(f.ShowFlow);
    f.ValueControl2Click();
    EXPECT_FALSE(f.ShowFlow);  // manual mode keeps the pressure
    f.App->ClearPodManual();

    // RATE selected: 6 s later every tile is deselected and the timer is back at 2 s.
    f.ValueControl1Click();
    f.VRCControls[1]->SetSelected(true);
    f.VRCControls[7]->SetSelected(true);
    r.Advance(5999);
    EXPECT_TRUE(Rate(f)->GetSelected());
    r.Advance(1);
    EXPECT_FALSE(Rate(f)->GetSelected());
    EXPECT_FALSE(f.VRCControls[1]->GetSelected());
    EXPECT_FALSE(f.VRCControls[7]->GetSelected());
    EXPECT_FALSE(f.ControlsTimer->GetEnabled());
    EXPECT_EQ(f.ControlsTimer->GetInterval(), 2000u);
}

// Holding an arrow with TANK LEVEL selected: +1 at the press, nothing on the
// first two ticks, then 5 per tick up to 3 s, 80 up to 5 s, 1000 beyond.
TEST(RateControls, HeldTankChangeAcceleratesWithinItsBounds) {
    FormRig r(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& f = r.Form();
    CMistbox6106Params& pod = r.Rig().Mistbox6106Params;
    pod.TankMax = 100000.0;
    pod.TankLevel = 1000.0;
    f.ValueControl3Click();
    EXPECT_TRUE(f.UpPressed());
    EXPECT_EQ(pod.TankLevel.load(), 1001.0);
    std::vector<double> levels;
    for (int tick = 1; tick <= 27; ++tick) {
        r.Advance(200);
        levels.push_back(pod.TankLevel.load());
    }
    EXPECT_EQ(levels[0], 1001.0);  // 200 ms
    EXPECT_EQ(levels[1], 1001.0);  // 400 ms
    EXPECT_EQ(levels[2], 1006.0);  // 600 ms: already past 0.5 s
    EXPECT_EQ(levels[14], 1001.0 + 13 * 5);                  // 3000 ms: still 5
    EXPECT_EQ(levels[15], levels[14] + 80);                  // 3200 ms
    EXPECT_EQ(levels[24], levels[14] + 10 * 80);             // 5000 ms keeps 80
    EXPECT_EQ(levels[25], levels[24] + 1000);                // 5200 ms
    EXPECT_EQ(levels[26], levels[25] + 1000);

    // A second press while held starts nothing new; the release ends it.
    const double held = pod.TankLevel.load();
    EXPECT_TRUE(f.UpPressed());
    EXPECT_EQ(pod.TankLevel.load(), held);
    f.UpReleased();
    EXPECT_FALSE(f.ToggleTimer->GetEnabled());
    EXPECT_FALSE(f.TankToggleActive);
    r.Advance(1000);
    EXPECT_EQ(pod.TankLevel.load(), held);

    // Bounded: up stops at TankMax, down at 0; with ShowTankUsed it edits TankUsed.
    pod.TankMax = 5000.0;
    pod.TankLevel = 4990.0;
    f.UpPressed();
    r.Advance(200 * 5);
    EXPECT_EQ(pod.TankLevel.load(), 5000.0);
    f.UpReleased();
    f.ValueControl3Click();  // now the used amount
    ASSERT_TRUE(f.ShowTankUsed);
    pod.TankUsed = 2.0;
    f.DownPressed();
    EXPECT_EQ(pod.TankUsed.load(), 1.0);
    r.Advance(200 * 4);
    EXPECT_EQ(pod.TankUsed.load(), 0.0);
    EXPECT_EQ(pod.TankLevel.load(), 5000.0);
    f.DownReleased();
}

// The kernel stores pod readings into TankLevel meanwhile: each tick starts
// from the record, not from the form's copy.
TEST(RateControls, HeldTankChangeStepsFromTheRecordedValue) {
    FormRig r(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& f = r.Form();
    CMistbox6106Params& pod = r.Rig().Mistbox6106Params;
    pod.TankLevel = 100.0;
    f.ValueControl3Click();
    f.DownPressed();
    r.Advance(400);
    pod.TankLevel = 300.0;  // a pod reading
    r.Advance(200);
    EXPECT_EQ(pod.TankLevel.load(), 295.0);
    f.DownReleased();
}

struct RateStepCase {
    const char* name;
    double start;
    double step;
    bool up;
    double expected;
};

TEST(RateControls, ReleaseStepsTheTargetRateWithinItsRange) {
    const RateStepCase cases[] = {
        {"one step up", 50.0, 10.0, true, 60.0},
        {"capped at 6000", 5999.0, 10.0, true, 6000.0},
        {"one step down", 50.0, 10.0, false, 40.0},
        {"not below 0", 3.0, 10.0, false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormRig r(ect_AUTO_SPRAY_BOOM_6106);
        TMainForm& f = r.Form();
        r.Rig().Mistbox6106Params.RateStep = c.step;
        f.App->SetTargetRate(c.start, 0);
        const uint64_t frames = r.ValveFrames();
        f.ValueControl1Click();
        EXPECT_TRUE(c.up ? f.UpPressed() : f.DownPressed());
        EXPECT_DOUBLE_EQ(f.App->GetTargetRate(0), c.start);  // nothing at the press
        EXPECT_TRUE(c.up ? f.UpReleased() : f.DownReleased());
        EXPECT_DOUBLE_EQ(f.App->GetTargetRate(0), c.expected);
        EXPECT_EQ(f.App->GetRateMode(0), 1);
        EXPECT_TRUE(f.ControlsTimer->GetEnabled());
        EXPECT_EQ(r.ValveFrames(), frames);  // no valve command without the master
    }
}

TEST(RateControls, ReleaseResultsPerRigAndSelection) {
    FormRig r(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& f = r.Form();
    EXPECT_FALSE(f.UpPressed());
    EXPECT_FALSE(f.UpReleased());  // the keypad swaps the top band
    f.ValueControl3Click();
    EXPECT_TRUE(f.UpReleased());

    // With the master on RATE stays selected, the arrows repeat the valve
    // command without a first one, and the rate stays.
    f.ValueControl3Click();
    f.ValueControl1Click();
    ASSERT_TRUE(Rate(f)->GetSelected());
    f.App->SetTargetRate(50.0, 0);
    f.App->SetPodMaster(true);
    const uint64_t frames = r.ValveFrames();
    EXPECT_TRUE(f.UpPressed());
    EXPECT_EQ(r.ValveFrames(), frames);
    EXPECT_TRUE(f.ManualValveTimer->GetEnabled());
    r.Advance(200);
    EXPECT_EQ(r.ValveFrames(), frames + 1);
    EXPECT_EQ(r.Pod().GetCommandState().ValveCommand, 1);
    EXPECT_TRUE(f.UpReleased());
    EXPECT_DOUBLE_EQ(f.App->GetTargetRate(0), 50.0);
    EXPECT_FALSE(f.ManualValveTimer->GetEnabled());

    // Other rig types: neither press nor release does anything.
    r.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6107;
    EXPECT_FALSE(f.UpPressed());
    EXPECT_FALSE(f.UpReleased());
}

TEST(RateControls, ManualModeSendsValveCommandsAtOnceAndEvery200ms) {
    FormRig r(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& f = r.Form();
    f.App->SetPodManual();
    struct Arrow {
        bool (TMainForm::*press)();
        bool (TMainForm::*release)();
        uint8_t command;
    };
    for (const Arrow a : {Arrow{&TMainForm::UpPressed, &TMainForm::UpReleased, 1},
                          Arrow{&TMainForm::DownPressed, &TMainForm::DownReleased, 2}}) {
        SCOPED_TRACE(int(a.command));
        r.Advance(1000);  // the pod link's own 100 ms spacing is over
        const uint64_t before = r.ValveFrames();
        EXPECT_TRUE((f.*a.press)());
        EXPECT_EQ(r.ValveFrames(), before + 1);
        EXPECT_EQ(r.Pod().GetCommandState().ValveCommand, a.command);
        r.Advance(199);
        EXPECT_EQ(r.ValveFrames(), before + 1);
        r.Advance(1);
        EXPECT_EQ(r.ValveFrames(), before + 2);
        r.Advance(400);
        EXPECT_EQ(r.ValveFrames(), before + 4);
        (f.*a.release)();
        r.Advance(1000);
        EXPECT_EQ(r.ValveFrames(), before + 4);
    }

    // The finger moving onto the map stops the repeat.
    f.UpPressed();
    r.Advance(200);
    const uint64_t held = r.ValveFrames();
    ASSERT_TRUE(f.CoveragePaintBox->OnMouseMove);
    f.CoveragePaintBox->OnMouseMove(10, 42);
    EXPECT_EQ(f.LastMapPointerY, 42);
    r.Advance(1000);
    EXPECT_EQ(r.ValveFrames(), held);
}

TEST(RateControls, BinTileTwoStepsBinOneOnAVariableRateRig) {
    FormRig r(ect_VRC_8000);
    TMainForm& f = r.Form();
    r.Rig().VRC8000Params.GetBin(2)->RateStep = 2.5;
    for (int bin = 0; bin < 4; ++bin) f.App->SetTargetRate(100.0, bin);
    f.VRCControls[1]->SetSelected(true);
    EXPECT_FALSE(f.UpReleased());
    EXPECT_DOUBLE_EQ(f.App->GetTargetRate(1), 102.5);
    for (int bin : {0, 2, 3}) EXPECT_DOUBLE_EQ(f.App->GetTargetRate(bin), 100.0);
    EXPECT_EQ(f.App->GetRateMode(1), 1);
    EXPECT_TRUE(f.ControlsTimer->GetEnabled());
    f.DownReleased();
    f.DownReleased();
    EXPECT_DOUBLE_EQ(f.App->GetTargetRate(1), 97.5);
}

// A release outside the arrow's shape gives only the click: the held change
// and the valve repeat end all the same.
TEST(RateControls, ReleaseOutsideTheArrowEndsTheHeldChange) {
    FormRig r(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& f = r.Form();
    CMistbox6106Params& pod = r.Rig().Mistbox6106Params;
    pod.TankLevel = 1000.0;
    f.ValueControl3Click();
    ASSERT_TRUE(f.BButton3->OnMouseDown && f.BButton3->OnClick);
    f.BButton3->OnMouseDown(f.BButton3, mbLeft, {}, 5, 5);
    r.Advance(600);
    f.BButton3->OnClick(f.BButton3);
    const double level = pod.TankLevel.load();
    r.Advance(2000);
    EXPECT_EQ(pod.TankLevel.load(), level);
    EXPECT_FALSE(f.ToggleTimer->GetEnabled());
}

}  // namespace
