// Nudging the parallel lines (on screen and in the kernel) and the legend
// panel from the coverage legend or the rate map.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Polygon.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/MainForm/MainForm.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

using testsupport::MainFormFixture;
using testsupport::MainFormOptions;

MainFormOptions On(int32_t controlType) {
    MainFormOptions o;
    o.ControlType = controlType;
    o.Args = {"-s"};
    return o;
}

// The run screen started over a rig, with one parallel line heading north
// from (1000, 2000): the work state's copy the screen draws, and the job's
// record the kernel moves.
struct NudgeScreen {
    // Members are initialised in declaration order, so `f` is fully built before f.Start() yields
    // the form that `form` refers to. Both copies of the line begin at the same easting, which
    // lets one expected millimetre value check the screen and the job.
    explicit NudgeScreen(int32_t controlType = ect_SCREEN) : f(On(controlType)), form(f.Start()) {
        // In metres: one press of an arrow is a 20 mm shift, the 20 and -20 of the arrow cases.
        f.Config->Globals->NudgeAmount = 0.02;
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        f.Work.ParallelRunLines.Insert(1, 0, new CLine(1000.0, 2000.0, 1000.0, 2100.0));
        record = new CParRunLineData(1);
        record->LEasting = record->REasting = 1000.0;
        record->LNorthing = 2000.0;
        record->RNorthing = 2100.0;
        f.Job.ParRunLineRecords.Insert(1, 0, record);
    }
    void Machine(double heading, double crossTrackError = 0.0) {
        f.Work.SetMachineHeading(heading);
        f.Work.SetCrossTrackError(crossTrackError);
    }
    // How far (mm, east) the screen's line moved, and the job's line once
    // the kernel has applied the same; both are put back afterwards.
    int TakeScreenMove() {
        // Reads and resets under one lock. Rounding matters: 1000.02 - 1000.0 comes out a hair
        // under 0.02, and a plain cast to int would give 19 instead of 20.
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        CLine* line = f.Work.ParallelRunLines.GetFirst()->data;
        const int mm = int(std::lround((line->Start.x - 1000.0) * 1000.0));
        EXPECT_NEAR(line->End.x, line->Start.x, 1e-9);  // moved sideways, not turned
        line->Start.x = line->End.x = 1000.0;
        return mm;
    }
    // Takes the lock for a single reading, so a wait that polls it leaves the kernel free to write
    // the record in between.
    int JobMove() {
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        return int(std::lround((record->LEasting - 1000.0) * 1000.0));
    }
    // Waits for the kernel to apply `mm`, then puts the job's line back.
    bool KernelMoved(int mm) {
        // The lock must not be held across this wait, or the kernel could not apply the move being
        // waited for. The line is put back even when the wait fails, so the next case starts from
        // 1000 again.
        const bool moved = f.WaitFor([&] { return JobMove() == mm; });
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        record->LEasting = record->REasting = 1000.0;
        return moved;
    }

    // Must stay declared above `form`, which is initialised from it.
    MainFormFixture f;
    TMainForm& form;
    CParRunLineData* record = nullptr;  // owned by the job
};

// Expected shifts are in mm, positive to the east. The line heads north, so their sign turns over
// once the machine's heading is 90 degrees or more away from 0.
struct NudgeCase {
    const char* name;
    double machineHeading;
    int left;
    int right;
};

TEST(Nudge, ArrowsShiftByTheNudgeAmountToTheSideTheMachineFaces) {
    const NudgeCase cases[] = {
        {"with the line", 10.0, 20, -20},
        {"against the line", 170.0, -20, 20},
        {"at 90 degrees counts as against", 90.0, -20, 20},
        {"at -90 degrees counts as against", 270.0, -20, 20},
        {"just inside 90", 89.9, 20, -20},
    };
    NudgeScreen s;
    s.form.SetNudgeModeDisplay(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.Machine(c.machineHeading);
        s.form.LeftButtonClick();
        // The left move is checked and undone in both copies before the right arrow is pressed.
        // Otherwise the two would add up to 20 - 20 = 0, and -20 would never be seen.
        EXPECT_EQ(s.TakeScreenMove(), c.left);
        EXPECT_TRUE(s.KernelMoved(c.left));
        s.f.ClickButton(s.form.RightButton);
        EXPECT_EQ(s.TakeScreenMove(), c.right);
        EXPECT_TRUE(s.KernelMoved(c.right));
    }
}

TEST(Nudge, NothingOutsideNudgeModeOrWithoutLines) {
    NudgeScreen s;
    // The error of 0.5 m is a usable one, so a nudge to the machine that got through would show as
    // 500 mm and not pass for a zero move.
    s.Machine(10.0, 0.5);
    s.form.LeftButtonClick();
    s.form.RightButtonClick();
    s.form.NudgeToMachine();
    EXPECT_EQ(s.TakeScreenMove(), 0);

    s.form.SetNudgeModeDisplay(true);
    {
        std::lock_guard<std::recursive_mutex> g(s.f.Work.GetLock());
        // Remove only detaches the line, so it is deleted here. The job's record stays, and it is
        // what reveals a nudge sent while the screen has no lines.
        delete s.f.Work.ParallelRunLines.Remove(1, 0);
    }
    s.form.LeftButtonClick();
    s.form.NudgeToMachine();
    // A nudge that did reach the kernel would be applied before this one.
    s.f.Work.ParallelRunLines.Insert(1, 0, new CLine(1000.0, 2000.0, 1000.0, 2100.0));
    s.form.RightButtonClick();
    // Moves add up in the job's record. Had the left arrow and the nudge to the machine been sent
    // too, it would end at 20 + 500 - 20 = 500 mm, and the wait for -20 would run out.
    EXPECT_TRUE(s.KernelMoved(-20));
}

struct ToMachineCase {
    const char* name;
    double machineHeading;
    double crossTrackError;
    int expected;
};

// The error is in metres and is cut to whole millimetres toward zero: -0.0377 gives -37, not -38.
// 1e7 m would be 1e10 mm, more than a 32-bit int holds, so it must move nothing. The last case
// passes +1e7 too, but heading 170 turns its sign over, hence its name.
TEST(Nudge, ToMachineMovesByTheCrossTrackErrorOnlyWhenItIsAUsableNumber) {
    const ToMachineCase cases[] = {
        {"with the line", 10.0, -0.0377, -37},
        {"against the line", 170.0, -0.0377, 37},
        {"NaN", 10.0, std::numeric_limits<double>::quiet_NaN(), 0},
        {"infinite", 10.0, -std::numeric_limits<double>::infinity(), 0},
        {"1e7 m", 10.0, 1e7, 0},
        {"-1e7 m", 170.0, 1e7, 0},
    };
    NudgeScreen s;
    s.form.SetNudgeModeDisplay(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.Machine(c.machineHeading, c.crossTrackError);
        // Switched on first, so the check below proves that the command stops the timer, even when
        // the error itself is refused.
        s.form.ManualValveTimer->SetEnabled(true);
        s.form.NudgeToMachine();
        EXPECT_FALSE(s.form.ManualValveTimer->GetEnabled());
        EXPECT_EQ(s.TakeScreenMove(), c.expected);
        // The kernel got the same, or nothing: a 1 mm nudge after it shows which.
        s.Machine(10.0, 0.001);
        s.form.NudgeToMachine();
        EXPECT_EQ(s.TakeScreenMove(), 1);
        // The screen's line was put back after the first nudge but the job's was not, so the job
        // shows the sum: -37 + 1 = -36 for the first case, 0 + 1 = 1 for a refused error. Any
        // other shift reaching the kernel would miss that total.
        EXPECT_TRUE(s.KernelMoved(c.expected + 1));
    }
}

// `absVisible` tells whether BButton6 shows for this control type once nudge mode is off.
struct AbsCase {
    int32_t type;
    bool absVisible;
};

TEST(Nudge, ModeDisplaySwapsTheBottomBand) {
    NudgeScreen s(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& f = s.form;
    f.SetNudgeModeDisplay(true);
    EXPECT_TRUE(s.f.Work.GetNudgeMode());
    EXPECT_EQ(f.BButton4->GetCaption(), "NUDGE-X");
    EXPECT_EQ(f.BButton7->GetCaption(), "STOP");
    EXPECT_FALSE(f.BButton5->isVisible());
    EXPECT_FALSE(f.BButton6->isVisible());
    EXPECT_TRUE(f.LeftButton->isVisible());
    EXPECT_TRUE(f.RightButton->isVisible());

    const AbsCase cases[] = {{ect_SCREEN, false},          {ect_ROWLINK_NG_6300, false},
                             {ect_AUTO_SPRAY_BOOM_6106, true}, {ect_AUTO_SPRAY_BOOM_6109H, true},
                             {ect_7300, false},            {ect_73V1, false},
                             {ect_VRC_8000, true},         {ect_AUTO_SPRAY_BOOM_XXXX, false},
                             {ect_VRC_8500, true},         {ect_AUTO_SPRAY_BOOM_6120, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The type changes under the running form, so SetNudgeModeDisplay has to look at the rig
        // on each call instead of keeping what it saw at the start.
        s.f.Rig()->ControlType = c.type;
        // Gives the button another type beforehand, so finding ebt_TEXT afterwards shows that the
        // call restored it.
        f.BButton5->SetButtonType(ebt_UP);
        // Only the first round really leaves nudge mode. The later ones repeat the call with the
        // mode already off, and the band must still follow the new type.
        f.SetNudgeModeDisplay(false);
        EXPECT_FALSE(s.f.Work.GetNudgeMode());
        EXPECT_EQ(f.BButton4->GetCaption(), "MENU");
        EXPECT_EQ(f.BButton7->GetCaption(), "OFF");
        EXPECT_EQ(f.BButton5->GetButtonType(), ebt_TEXT);
        EXPECT_TRUE(f.BButton5->isVisible());
        EXPECT_EQ(f.BButton6->isVisible(), c.absVisible);
        EXPECT_FALSE(f.LeftButton->isVisible());
        EXPECT_FALSE(f.RightButton->isVisible());
    }
}

// ---- legend panel -----------------------------------------------------------------

// The map panel as the run screen docks it at 800 x 600: the screen less
// the status band (84), section band (42), message bar (30) and button band
// (61).
constexpr int kMapHeight = 383;
// Checks the height and sets nothing. A failed ASSERT_EQ returns from this helper only, and the
// calling test carries on.
void LayOutMapPanel(TMainForm& f) { ASSERT_EQ(f.MainPanel->height(), kMapHeight); }

// Zones of the given rates in one layer (0..3); the legend's step 0 is always
// rate 0, then one step per distinct rate.
void LoadRateMap(CWorkCollection& work, int layer, std::initializer_list<double> rates) {
    // `layer` counts from 0 while the legend getters count from 1: rates put in layer 0 are read
    // back with GetLegendCount(1). Each zone is a triangle 10 wide, placed every 20, so no two
    // touch.
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    int id = 1;
    double x = 0.0;
    for (double rate : rates) {
        auto* p = new CPolygon(id++);
        p->Value = rate;
        p->AddVertex(1, CPoint(x, 0.0));
        p->AddVertex(2, CPoint(x + 10.0, 0.0));
        p->AddVertex(3, CPoint(x + 10.0, 10.0));
        x += 20.0;
        ASSERT_TRUE(work.RateMap.AddPolygon(layer, p));
    }
    // Comes after the last polygon, since the steps are made from the rates present at this call.
    work.RateMap.BuildLegend();
    ASSERT_TRUE(work.RateMap.IsLoaded());
}

TEST(LegendPanel, RateMapWithFiveStepsFillsTheLabelsUpwards) {
    MainFormFixture fx(On(ect_VRC_8000));
    TMainForm& f = fx.Start();
    CWorkCollection& work = fx.Work;
    LayOutMapPanel(f);
    LoadRateMap(work, 0, {50.0, 75.0, 100.0, 125.0});
    ASSERT_EQ(work.RateMap.GetLegendCount(1), 5);
    f.ShowLegendPanel();
    EXPECT_TRUE(f.LegendPanel->isVisibleTo(&f));
    EXPECT_EQ(f.LegendPanel->width(), 40);  // 5 % of 800
    // QRect::right() is left + width - 1, so 799 means the panel ends flush with the 800 pixel
    // screen.
    EXPECT_EQ(f.LegendPanel->geometry().right(), 799);
    EXPECT_EQ(f.LegendPanel->height(), kMapHeight);
    EXPECT_EQ(f.LegendPanel->GetCaption(), "");
    // Whole pixels: 383 / 5 = 76, which leaves 3 over. Step 0 lies at the bottom, at y = 383 - 76
    // = 307, and the top band takes the rest, 383 - 304 = 79 high.
    const int h = kMapHeight / 5;
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        TFormPanel* label = f.LPanels[size_t(i)];
        if (i >= 5) {
            EXPECT_FALSE(label->isVisibleTo(f.LegendPanel));
            continue;
        }
        EXPECT_TRUE(label->isVisibleTo(f.LegendPanel));
        EXPECT_EQ(label->GetColor(), work.RateMap.GetLegendColour(1, i));
        EXPECT_EQ(label->GetCaption(), std::to_string(int(work.RateMap.GetLegendValue(1, i))));
        EXPECT_EQ(label->GetFont().Height, -20);  // bands above 50 px
        EXPECT_EQ(label->x(), 0);
        EXPECT_EQ(label->width(), 40);
        if (i < 4) {
            EXPECT_EQ(label->y(), kMapHeight - (i + 1) * h);
            EXPECT_EQ(label->height(), h);
        } else {  // the top band reaches the top edge
            EXPECT_EQ(label->y(), 0);
            EXPECT_EQ(label->height(), kMapHeight - 4 * h);
        }
    }
    f.HideLegendPanel();
    EXPECT_FALSE(f.LegendPanel->isVisibleTo(&f));
}

TEST(LegendPanel, RateMapWithOneStepStaysHidden) {
    MainFormFixture fx(On(ect_VRC_8000));
    TMainForm& f = fx.Start();
    CWorkCollection& work = fx.Work;
    LayOutMapPanel(f);
    // The rate goes into the second layer, so the legend of the first, the one shown, gets no step
    // beyond rate 0.
    LoadRateMap(work, 1, {80.0});  // the shown layer 1 has only its zero step
    ASSERT_EQ(work.RateMap.GetLegendCount(1), 1);
    f.ShowLegendPanel();
    EXPECT_FALSE(f.LegendPanel->isVisibleTo(&f));
    // Laid out all the same: the one band over the whole panel.
    EXPECT_EQ(f.LPanels[0]->y(), 0);
    EXPECT_EQ(f.LPanels[0]->height(), kMapHeight);
    EXPECT_EQ(f.LPanels[0]->GetCaption(), "0");
    // isVisibleTo asks whether the label would show if the panel did, so it tells the labels apart
    // even while the panel is hidden.
    EXPECT_FALSE(f.LPanels[1]->isVisibleTo(f.LegendPanel));
}

TEST(LegendPanel, CoverageLegendInMetricAndUsUnits) {
    MainFormFixture fx(On(ect_AUTO_SPRAY_BOOM_6106));
    TMainForm& f = fx.Start();
    LayOutMapPanel(f);
    InitCoverageLegend(200.0);
    f.ShowLegendPanel();
    ASSERT_TRUE(f.LegendPanel->isVisibleTo(&f));
    // Eleven bands of 34 take 374 of the 383 pixels, so the topmost is 383 - 340 = 43 high.
    const int h = kMapHeight / 11;  // 34: font -17
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        TFormPanel* label = f.LPanels[size_t(i)];
        EXPECT_TRUE(label->isVisibleTo(f.LegendPanel));
        EXPECT_EQ(label->GetColor(), GetCoverageLegendBandColour(i));
        // A top rate of 200 over eleven bands gives steps of 20, from 0 at the bottom to 200.
        EXPECT_EQ(label->GetCaption(), std::to_string(i * 20));
        EXPECT_EQ(label->GetFont().Height, -17);
        if (i < 10) { EXPECT_EQ(label->height(), h); }
    }
    EXPECT_EQ(f.LPanels[10]->height(), kMapHeight - 10 * h);

    f.UseUSUnits = true;
    // The units take effect when the panel is laid out again, here while it is already showing.
    // Captions turn to US gallons per acre with one decimal: 100 / 9.354 = 10.69, shown as 10.7.
    f.ShowLegendPanel();
    EXPECT_EQ(f.LegendPanel->width(), 48);  // 6 % of 800
    EXPECT_EQ(f.LPanels[0]->GetCaption(), "0.0");
    EXPECT_EQ(f.LPanels[5]->GetCaption(), "10.7");   // 100 l/ha
    EXPECT_EQ(f.LPanels[10]->GetCaption(), "21.4");  // 200 l/ha
    EXPECT_EQ(f.LPanels[10]->width(), 48);
}

}  // namespace
