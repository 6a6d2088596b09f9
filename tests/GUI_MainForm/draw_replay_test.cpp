// End to end with the real application object replaying the sample drive:
// the map shows the coverage the kernel records, and the lightbar has a fix.
#include <gtest/gtest.h>

#include "API/Geometry/Alarms.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Controls/LightBar.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

// Pixels of the map that are not its background.
int Marked(const QImage& map, TColor background) {
    const QRgb bg = ToQColor(background).rgb();
    int n = 0;
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x) n += (map.pixel(x, y) | 0xFF000000u) != (bg | 0xFF000000u);
    return n;
}

}  // namespace

TEST(DrawReplay, CoverageAppearsAndTheLightbarHasAFix) {
    testsupport::MainFormOptions o;
    o.Args = testsupport::MainFormFixture::ReplayArgs();
    o.PacedReplay = true;  // the kernel's time moves with the drive, not the machine's load
    testsupport::MainFormFixture f(o);
    f.HoldReplayAfter(20);
    TMainForm& form = f.Start();
    ASSERT_NE(form.App, nullptr);
    ASSERT_TRUE(f.WaitReplayHeld());
    ASSERT_TRUE(f.Work.GetGpsHaveFix());
    form.DrawMap();
    const TColor background = form.Colours()->CoverageBGColor;
    const int before = Marked(form.CoveragePaintBox->Picture(), background);

    form.App->SetApplicationOn(true, true);
    f.HoldReplayAfter(200);
    ASSERT_TRUE(f.WaitReplayHeld());
    ASSERT_GE(f.Work.CoverageLines.GetCount(), 30);
    f.Advance(400);
    form.DrawMap();  // whatever the timer's interval has grown to
    const QImage map = form.CoveragePaintBox->Picture();
    ASSERT_EQ(map.size(), form.CoveragePaintBox->size());
    EXPECT_GT(Marked(map, background), before + 500) << before;
    EXPECT_TRUE(form.LightBar->GetHaveComms());
    EXPECT_TRUE(form.LightBar->GetHaveFix());
    EXPECT_NE(form.DisplayPanels[1]->GetCaption(), "");
}

// Autosteer selected and no steering controller on the line: the receiver's
// fixes still reach the map and the lightbar, the steering alarm is the one
// raised, and the GPS is not blamed.
TEST(DrawReplay, ASilentSteeringControllerLeavesTheFixAndBlamesTheSteering) {
    testsupport::MainFormOptions o;
    o.Args = testsupport::MainFormFixture::ReplayArgs();
    o.PacedReplay = true;
    o.AutoSteerType = 1;
    testsupport::MainFormFixture f(o);
    f.HoldReplayAfter(20);
    TMainForm& form = f.Start();
    ASSERT_NE(form.App, nullptr);
    ASSERT_TRUE(f.WaitReplayHeld());
    form.App->SetApplicationOn(true, true);
    f.HoldReplayAfter(200);
    ASSERT_TRUE(f.WaitReplayHeld());
    EXPECT_GE(f.Work.CoverageLines.GetCount(), 30);
    f.Advance(400);
    EXPECT_TRUE(form.LightBar->GetHaveComms());
    EXPECT_TRUE(form.LightBar->GetHaveFix());
    EXPECT_TRUE(f.Work.GetHavePosition());
    EXPECT_FALSE(f.Alarms.IsActive(eai_GPS_NO_COMMS));
    EXPECT_TRUE(f.Alarms.IsActive(eai_STEERING_NO_MESSAGES));
}

// The rate tile compares the kernel's target with the rig's in metric units.
TEST(DrawReplay, RateTileAgainstTheKernelsTarget) {
    testsupport::MainFormOptions o;
    o.ControlType = ect_AUTO_SPRAY_BOOM_6106;
    testsupport::MainFormFixture f(o);
    TMainForm& form = f.Start();
    ASSERT_NE(form.App, nullptr);
    form.UseUSUnits = true;
    const double stored = f.Rig()->Mistbox6106Params.TargetRate;
    struct Case {
        double target;
        const char* description;
    };
    for (const Case& c : {Case{stored, "RATE"}, Case{stored + 10.0, "RATE (above)"}, Case{stored - 10.0, "RATE (below)"}}) {
        form.App->SetTargetRate(c.target, 0);
        form.UpdatePodTiles();
        EXPECT_EQ(form.ValueControls[0]->GetDescription(), c.description) << c.target;
        EXPECT_EQ(form.ValueControls[0]->GetUnits(), "Gallons/Acre");
    }
}
