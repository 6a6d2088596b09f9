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
#include "tests/GUI_MainForm/RateTestRig.h"

namespace {

using ratetest::FormRig;

// One parallel line heading north from (1000, 2000); the machine at the given heading.
void PlaceLineAndMachine(CWorkCollection& work, double machineHeading, double crossTrackError = 0.0) {
    work.ParallelRunLines.Insert(1, 0, new CLine(1000.0, 2000.0, 1000.0, 2100.0));
    work.SetMachineHeading(machineHeading);
    work.SetCrossTrackError(crossTrackError);
}

// How far the first line moved east (mm), and what the kernel was given.
struct Moved {
    int screenMm;
    int kernelMm;
};
Moved TakeMove(FormRig& r) {
    CLine* line = r.Work().ParallelRunLines.GetFirst()->data;
    const Moved m{int(std::lround((line->Start.x - 1000.0) * 1000.0)), r.Kernel().GetPendingLineOffset()};
    EXPECT_NEAR(line->End.x - line->Start.x, 0.0, 1e-9);  // moved sideways, not turned
    line->Start.x = line->End.x = 1000.0;
    r.Pass();  // the kernel takes its pending offset
    return m;
}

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
    FormRig r(ect_SCREEN);
    TMainForm& f = r.Form();
    r.Config().Globals->NudgeAmount = 0.02;
    f.SetNudgeModeDisplay(true);
    PlaceLineAndMachine(r.Work(), 0.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r.Work().SetMachineHeading(c.machineHeading);
        f.LeftButtonClick();
        Moved m = TakeMove(r);
        EXPECT_EQ(m.screenMm, c.left);
        EXPECT_EQ(m.kernelMm, c.left);
        f.RightButtonClick();
        m = TakeMove(r);
        EXPECT_EQ(m.screenMm, c.right);
        EXPECT_EQ(m.kernelMm, c.right);
    }
}

TEST(Nudge, NothingOutsideNudgeModeOrWithoutLines) {
    FormRig r(ect_SCREEN);
    TMainForm& f = r.Form();
    f.SetNudgeModeDisplay(true);
    f.LeftButtonClick();  // no lines yet
    f.NudgeToMachine();
    EXPECT_EQ(r.Kernel().GetPendingLineOffset(), 0);

    PlaceLineAndMachine(r.Work(), 10.0, 0.5);
    f.SetNudgeModeDisplay(false);
    EXPECT_FALSE(r.Work().GetNudgeMode());
    f.LeftButtonClick();
    f.RightButtonClick();
    f.NudgeToMachine();
    const Moved m = TakeMove(r);
    EXPECT_EQ(m.screenMm, 0);
    EXPECT_EQ(m.kernelMm, 0);
}

struct ToMachineCase {
    const char* name;
    double machineHeading;
    double crossTrackError;
    int expected;
};

TEST(Nudge, ToMachineMovesByTheCrossTrackErrorOnlyWhenItIsAUsableNumber) {
    const ToMachineCase cases[] = {
        {"with the line", 10.0, -0.0377, -37},
        {"against the line", 170.0, -0.0377, 37},
        {"NaN", 10.0, std::numeric_limits<double>::quiet_NaN(), 0},
        {"infinite", 10.0, -std::numeric_limits<double>::infinity(), 0},
        {"1e7 m", 10.0, 1e7, 0},
        {"-1e7 m", 170.0, 1e7, 0},
    };
    FormRig r(ect_SCREEN);
    TMainForm& f = r.Form();
    f.SetNudgeModeDisplay(true);
    PlaceLineAndMachine(r.Work(), 0.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        r.Work().SetMachineHeading(c.machineHeading);
        r.Work().SetCrossTrackError(c.crossTrackError);
        f.ManualValveTimer->SetEnabled(true);
        f.NudgeToMachine();
        EXPECT_FALSE(f.ManualValveTimer->GetEnabled());
        const Moved m = TakeMove(r);
        EXPECT_EQ(m.screenMm, c.expected);
        EXPECT_EQ(m.kernelMm, c.expected);
    }
}

struct AbsCase {
    int32_t type;
    bool absVisible;
};

TEST(Nudge, ModeDisplaySwapsTheBottomBand) {
    FormRig r(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& f = r.Form();
    f.show();
    f.SetNudgeModeDisplay(true);
    EXPECT_TRUE(r.Work().GetNudgeMode());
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
        r.Rig().ControlType = c.type;
        f.BButton5->SetButtonType(ebt_UP);
        f.SetNudgeModeDisplay(false);
        EXPECT_FALSE(r.Work().GetNudgeMode());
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

// The map panel as the layout leaves it: the form's width, 403 px high.
void LayOutMapPanel(TMainForm& f) {
    f.resize(800, 600);
    f.MainPanel->setGeometry(0, 60, 800, 403);
}

// Zones of the given rates in one layer (0..3); the legend's step 0 is always
// rate 0, then one step per distinct rate.
void LoadRateMap(CWorkCollection& work, int layer, std::initializer_list<double> rates) {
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
    work.RateMap.BuildLegend();
    ASSERT_TRUE(work.RateMap.IsLoaded());
}

TEST(LegendPanel, RateMapWithFiveStepsFillsTheLabelsUpwards) {
    FormRig r(ect_VRC_8000);
    TMainForm& f = r.Form();
    LayOutMapPanel(f);
    LoadRateMap(r.Work(), 0, {50.0, 75.0, 100.0, 125.0});
    ASSERT_EQ(r.Work().RateMap.GetLegendCount(1), 5);
    f.ShowLegendPanel();
    EXPECT_TRUE(f.LegendPanel->isVisibleTo(&f));
    EXPECT_EQ(f.LegendPanel->width(), 40);  // 5 % of 800
    EXPECT_EQ(f.LegendPanel->geometry().right(), 799);
    EXPECT_EQ(f.LegendPanel->height(), 403);
    EXPECT_EQ(f.LegendPanel->GetCaption(), "");
    const int h = 403 / 5;
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        TFormPanel* label = f.LPanels[size_t(i)];
        if (i >= 5) {
            EXPECT_FALSE(label->isVisibleTo(f.LegendPanel));
            continue;
        }
        EXPECT_TRUE(label->isVisibleTo(f.LegendPanel));
        EXPECT_EQ(label->GetColor(), r.Work().RateMap.GetLegendColour(1, i));
        EXPECT_EQ(label->GetCaption(), std::to_string(int(r.Work().RateMap.GetLegendValue(1, i))));
        EXPECT_EQ(label->GetFont().Height, -20);  // bands above 50 px
        EXPECT_EQ(label->x(), 0);
        EXPECT_EQ(label->width(), 40);
        if (i < 4) {
            EXPECT_EQ(label->y(), 403 - (i + 1) * h);
            EXPECT_EQ(label->height(), h);
        } else {  // the top band reaches the top edge
            EXPECT_EQ(label->y(), 0);
            EXPECT_EQ(label->height(), 403 - 4 * h);
        }
    }
    f.HideLegendPanel();
    EXPECT_FALSE(f.LegendPanel->isVisibleTo(&f));
}

TEST(LegendPanel, RateMapWithOneStepStaysHidden) {
    FormRig r(ect_VRC_8000);
    TMainForm& f = r.Form();
    LayOutMapPanel(f);
    LoadRateMap(r.Work(), 1, {80.0});  // the shown layer 1 has only its zero step
    ASSERT_EQ(r.Work().RateMap.GetLegendCount(1), 1);
    f.ShowLegendPanel();
    EXPECT_FALSE(f.LegendPanel->isVisibleTo(&f));
    // Laid out all the same: the one band over the whole panel.
    EXPECT_EQ(f.LPanels[0]->y(), 0);
    EXPECT_EQ(f.LPanels[0]->height(), 403);
    EXPECT_EQ(f.LPanels[0]->GetCaption(), "0");
    EXPECT_FALSE(f.LPanels[1]->isVisibleTo(f.LegendPanel));
}

TEST(LegendPanel, CoverageLegendInMetricAndUsUnits) {
    FormRig r(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& f = r.Form();
    LayOutMapPanel(f);
    InitCoverageLegend(200.0);
    f.ShowLegendPanel();
    ASSERT_TRUE(f.LegendPanel->isVisibleTo(&f));
    const int h = 403 / 11;  // 36: font -18
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        TFormPanel* label = f.LPanels[size_t(i)];
        EXPECT_TRUE(label->isVisibleTo(f.LegendPanel));
        EXPECT_EQ(label->GetColor(), GetCoverageLegendBandColour(i));
        EXPECT_EQ(label->GetCaption(), std::to_string(i * 20));
        EXPECT_EQ(label->GetFont().Height, -18);
        if (i < 10) EXPECT_EQ(label->height(), h);
    }
    EXPECT_EQ(f.LPanels[10]->height(), 403 - 10 * h);

    f.UseUSUnits = true;
    f.ShowLegendPanel();
    EXPECT_EQ(f.LegendPanel->width(), 48);  // 6 % of 800
    EXPECT_EQ(f.LPanels[0]->GetCaption(), "0.0");
    EXPECT_EQ(f.LPanels[5]->GetCaption(), "10.7");   // 100 l/ha
    EXPECT_EQ(f.LPanels[10]->GetCaption(), "21.4");  // 200 l/ha
    EXPECT_EQ(f.LPanels[10]->width(), 48);
}

}  // namespace
