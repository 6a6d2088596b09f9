// What the status panels, pod tiles, lightbar and message bar show after a
// refresh, and the status texts taken from the hand-over.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "API/Geometry/Coordinate.h"
#include "API/Geometry/Polygon.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobShapes.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Controls/LightBar.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "tests/GUI_MainForm/panels_form.h"
#include "tests/Support/Gui/MainFormFixture.h"
#include "tests/Support/KernelFixture.h"

using testsupport::TPanelsForm;
using namespace std::chrono_literals;

namespace {

void AddFix(CWorkCollection& work, int32_t id, double latitude, double longitude) {
    work.FixHistory.Insert(uint32_t(id), 0, new CCoordinate(id, latitude, longitude, 0.0));
}

}  // namespace

TEST(PanelsRefresh, DegreesMinutesSeconds) {
    struct Case {
        double value;
        bool latitude;
        const char* text;
    };
    const Case cases[] = {
        {0.0, true, "00\u00B000'00.0000\" N"},
        {-33.5, true, "33\u00B030'00.0000\" S"},
        {151.2083, false, "151\u00B012'29.8800\" E"},
        {-0.0001, false, "00\u00B000'00.3600\" W"},
        {45.25, false, "45\u00B015'00.0000\" E"},
    };
    for (const Case& c : cases) EXPECT_EQ(TMainForm::FormatDegrees(c.value, c.latitude), c.text) << c.value;
}

// What the receiver reports shows only while its data arrives.
TEST(PanelsRefresh, ReceiverPanels) {
    TPanelsForm rig({800, 600});
    TMainForm& form = *rig.Form;
    auto caption = [&](int n) { return form.DisplayPanels[n - 1]->GetCaption(); };
    AddFix(rig.Work, 1, 10.0, 20.0);
    AddFix(rig.Work, 2, -33.5, 0.0);  // the newest fix is shown
    rig.Work.SetHdop(0.9);
    rig.Work.SetSatellites(12);
    rig.Work.SetGpsQuality(4);
    rig.Work.SetGpsHeading(359.96);
    rig.Work.SetGpsCommsOk(true);
    form.UpdateStatusPanels();
    EXPECT_EQ(caption(2), "33\u00B030'00.0000\" S");
    EXPECT_EQ(caption(3), "00\u00B000'00.0000\" E");
    EXPECT_EQ(caption(4), "0.9");
    EXPECT_EQ(caption(5), "12");
    EXPECT_EQ(caption(6), "RTK");
    EXPECT_EQ(caption(7), "360.0");

    rig.Work.SetGpsHeading(UNSET_HEADING);
    form.UpdateStatusPanels();
    EXPECT_EQ(caption(7), "");

    const char* const qualities[] = {"NO FIX", "NO DIFF/3D", "DGPS", "PPS", "RTK", "HP/TSTR", "EST", "MAN", "SIM", "SBAS"};
    for (int q = 0; q <= 9; ++q) {
        rig.Work.SetGpsQuality(q + 0.7);  // cut to an integer
        form.UpdateStatusPanels();
        EXPECT_EQ(caption(6), qualities[q]);
    }
    for (double q : {10.0, -1.0, 1e300}) {
        rig.Work.SetGpsQuality(q);
        form.UpdateStatusPanels();
        EXPECT_EQ(caption(6), "") << q;
    }

    rig.Work.SetGpsCommsOk(false);
    rig.Work.SetGpsHeading(12.0);
    form.UpdateStatusPanels();
    for (int n : {2, 3, 4, 5, 7}) EXPECT_EQ(caption(n), "") << n;
    EXPECT_EQ(caption(6), "NO");
}

// Areas and speed in metric or US units; the job's history record gets
// the areas and is saved on the first refresh and every 150th.
TEST(PanelsRefresh, AreasUnitsAndTheJobRecord) {
    TPanelsForm rig({800, 600});
    TMainForm& form = *rig.Form;
    rig.Job.PublishCoveredArea(4.0);  // as the kernel publishes it
    {
        // A closed boundary of 10 ha, placed as a job load places it.
        auto field = std::make_unique<CPolygon>(1);
        for (const CPoint& p : {CPoint(0, 0), CPoint(1000, 0), CPoint(1000, 100), CPoint(0, 100)}) field->AppendVertex(p);
        std::vector<std::unique_ptr<CPolygon>> boundaries;
        boundaries.push_back(std::move(field));
        PlaceBoundaryPolygons(rig.Work, rig.Job, std::move(boundaries));
    }

    // No history record: an empty job panel and nothing saved.
    form.UpdateStatusPanels();
    EXPECT_EQ(form.DisplayPanels[7]->GetCaption(), "");
    EXPECT_EQ(form.DisplayPanels[8]->GetCaption(), "10.0");
    EXPECT_EQ(form.DisplayPanels[9]->GetCaption(), "4.0");
    EXPECT_EQ(form.DisplayPanels[9]->GetRightText(), "Ha");
    EXPECT_EQ(form.DisplayPanels[0]->GetRightText(), "kph");
    EXPECT_EQ(form.CoveredAreaForLightbar, 4.0);

    ASSERT_TRUE(rig.Config->AddJobsHistory("NORTH PADDOCK"));
    rig.Config->CurrentJobsHistory = rig.Config->GetJobsHistoryByName("NORTH PADDOCK");
    CJobCollection storeJob;  // the store's own: the panels' job keeps its areas
    std::string jobFile;
    rig.JobStore.Install(testsupport::StartJobStore(rig.Dir.Path() / "Jobs", jobFile, nullptr, &storeJob));
    form.PanelUpdateCount = 150;
    form.UseUSUnits = true;
    form.UpdateStatusPanels();
    EXPECT_EQ(form.DisplayPanels[7]->GetCaption(), "NORTH PADDOCK");
    EXPECT_EQ(form.DisplayPanels[8]->GetCaption(), "24.7");
    EXPECT_EQ(form.DisplayPanels[8]->GetRightText(), "Ac");
    EXPECT_EQ(form.DisplayPanels[0]->GetRightText(), "mph");
    EXPECT_EQ(form.PanelUpdateCount, 151);
    {
        CConfigParams reread(rig.Dir.Path());
        CJobsHistory* saved = reread.GetJobsHistoryByName("NORTH PADDOCK");
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->AreaCovered, 4.0);
        EXPECT_EQ(saved->BoundaryArea, 10.0);
    }
    // Not a multiple of 150: nothing saved; the count wraps after 1000.
    rig.Job.PublishCoveredArea(5.0);
    form.PanelUpdateCount = 1000;
    form.UpdateStatusPanels();
    EXPECT_EQ(form.PanelUpdateCount, 0);
    CConfigParams reread(rig.Dir.Path());
    EXPECT_EQ(reread.GetJobsHistoryByName("NORTH PADDOCK")->AreaCovered, 4.0);

    // The job closed (its store stopped) and the state cleared, as after a
    // failed load: the record is the last job's and keeps its areas.
    rig.JobStore.Stop();
    rig.Job.Clear();
    form.PanelUpdateCount = 300;
    form.UpdateStatusPanels();
    CConfigParams after(rig.Dir.Path());
    EXPECT_EQ(after.GetJobsHistoryByName("NORTH PADDOCK")->AreaCovered, 4.0);
    EXPECT_EQ(after.GetJobsHistoryByName("NORTH PADDOCK")->BoundaryArea, 10.0);
}

TEST(PanelsRefresh, PressureAndTankTiles) {
    TPanelsForm rig({800, 600}, 2);
    TMainForm& form = *rig.Form;
    CMistbox6106Params& pod = rig.Rig->Mistbox6106Params;
    pod.PressureLow = 100.0;
    pod.PressureHigh = 500.0;
    TStraightValueControl* pressure = form.ValueControls[1];
    const std::pair<int, TColor> pressures[] = {{99, clRed}, {100, clGreen}, {300, clGreen}, {500, clGreen}, {501, clRed}};
    for (auto [p, colour] : pressures) {
        rig.Work.SetPressure(p);
        form.UpdatePodTiles();
        EXPECT_EQ(pressure->GetStartClr(), colour) << p;
        EXPECT_EQ(pressure->GetPosition(), p);
        EXPECT_EQ(pressure->GetCaption(), std::to_string(p));
    }
    EXPECT_EQ(pressure->GetDescription(), "PRESSURE");
    EXPECT_EQ(pressure->GetMax(), 600);
    EXPECT_EQ(pressure->GetUnits(), "kpa");

    form.UseUSUnits = true;
    rig.Work.SetPressure(300);
    form.UpdatePodTiles();
    EXPECT_EQ(pressure->GetMax(), 87);
    EXPECT_EQ(pressure->GetPosition(), 43);  // 300 kPa = 43.5 psi
    EXPECT_EQ(pressure->GetCaption(), "43.5");
    EXPECT_EQ(pressure->GetUnits(), "Psi");

    form.ShowFlow = true;
    rig.Work.SetFlowRate(-2.0);
    form.UpdatePodTiles();
    EXPECT_FALSE(pressure->GetShowGauge());
    EXPECT_EQ(pressure->GetDescription(), "FLOW");
    EXPECT_EQ(pressure->GetCaption(), "-0.5");  // US: as it comes
    form.UseUSUnits = false;
    form.UpdatePodTiles();
    EXPECT_EQ(pressure->GetCaption(), "0.0");  // metric: never negative

    // Tank: red below the alarm share of the tank.
    form.UseUSUnits = false;
    TStraightValueControl* tank = form.ValueControls[2];
    pod.TankMax = 5000.0;
    pod.TankAlarm = 10.0;
    for (auto [level, colour] : {std::pair<double, TColor>{499.0, clRed}, {500.0, clGreen}, {7000.0, clGreen}}) {
        pod.TankLevel = level;
        form.UpdatePodTiles();
        EXPECT_EQ(tank->GetStartClr(), colour) << level;
    }
    EXPECT_EQ(tank->GetDescription(), "TANK LEVEL");
    EXPECT_EQ(tank->GetCaption(), "5000");  // limited to the tank
    EXPECT_EQ(tank->GetUnits(), "Litres");
    form.ShowTankUsed = true;
    pod.TankUsed = 1234.0;
    form.UpdatePodTiles();
    EXPECT_EQ(tank->GetDescription(), "USED");
    EXPECT_EQ(tank->GetCaption(), "1234");
}

// US units: the rate is compared with the rig's target in metric units
// and shown in gallons per acre.
TEST(PanelsRefresh, RateTileInUsUnits) {
    TPanelsForm rig({800, 600}, 12);
    TMainForm& form = *rig.Form;
    form.UseUSUnits = true;
    rig.Rig->Mistbox6106Params.TargetRate = 0.0;  // the target without a kernel
    rig.Work.SetActualRate(0, 100.0);
    form.UpdatePodTiles();
    TStraightValueControl* rate = form.ValueControls[0];
    EXPECT_EQ(rate->GetDescription(), "RATE");
    EXPECT_EQ(rate->GetUnits(), "Gallons/Acre");
    EXPECT_EQ(rate->GetCaption(), "10.7");  // 100 l/ha
    rig.Rig->Mistbox6106Params.TargetRate = 50.0;
    form.UpdatePodTiles();
    EXPECT_EQ(rate->GetDescription(), "RATE (below)");

    // Types without a pod leave the tiles alone.
    rig.Rig->ControlType = 0;
    rig.Work.SetActualRate(0, 200.0);
    form.UpdatePodTiles();
    EXPECT_EQ(rate->GetCaption(), "10.7");
}

// What a tile shows on the screen is what it painted last: its number and
// unit at its last paint.
class TPaintedTexts : public QObject {
public:
    std::map<const QObject*, std::string> Shown;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            if (const auto* tile = qobject_cast<const TStraightValueControl*>(watched))
                Shown[watched] = tile->GetCaption() + " " + tile->GetUnits();
        return false;
    }
};

// After MENU -> SYSTEM -> DISPLAY UNITS every pod tile shows the new unit at
// once, the RATE tile too, whose number stays 0.0 with the master off.
TEST(PanelsRefresh, PodTilesShowANewDisplayUnitAtOnce) {
    testsupport::MainFormOptions o;
    o.ControlType = ect_AUTO_SPRAY_BOOM_6106;
    testsupport::MainFormFixture f(o);
    TMainForm& form = f.Start();
    ASSERT_TRUE(form.isVisible());
    TPaintedTexts painted;
    for (int i = 0; i < 3; ++i) {
        TStraightValueControl* tile = form.ValueControls[size_t(i)];
        ASSERT_TRUE(tile->isVisible()) << "tile " << i + 1;
        tile->installEventFilter(&painted);
        tile->repaint();  // what it shows now
    }
    const struct {
        int units;
        const char* rate;
    } steps[] = {{0, "0.0 Litres/Hectare"}, {1, "0.0 Gallons/Acre"}, {0, "0.0 Litres/Hectare"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.rate);
        f.Config->Globals->DisplayUnits = step.units;
        form.AfterJobPages(form.BeforeJobPages());  // the menu's return
        form.UpdatePodTiles();                      // the next map tick
        QCoreApplication::processEvents();
        EXPECT_EQ(painted.Shown[form.ValueControls[0]], step.rate);
        for (int i = 0; i < 3; ++i) {
            const TStraightValueControl* tile = form.ValueControls[size_t(i)];
            EXPECT_EQ(painted.Shown[tile], tile->GetCaption() + " " + tile->GetUnits()) << "tile " << i + 1;
        }
    }
    f.Close();
}

// Each active alarm in turn with its number, none: an empty bar; the
// alarm timer runs at 1.5 s and tells the registry it runs.
TEST(PanelsRefresh, AlarmsCycleThroughTheMessageBar) {
    TPanelsForm rig({800, 600});
    TMainForm& form = *rig.Form;
    rig.Alarms.Enable();
    for (uint8_t id : {1, 7, 12}) rig.Alarms.Raise(id, 1, 1);
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
        form.ShowNextAlarm();
        shown.push_back(form.MessageBar1->GetCaption());
    }
    // Each of the three once, in turn, then round again.
    std::set<std::string> counters;
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT(shown[i].size(), 11u) << shown[i];
        counters.insert(shown[i].substr(0, 11));
        const int n = shown[i][2] - '0';
        EXPECT_EQ(shown[(i + 1) % 3].substr(0, 11), "  " + std::to_string(n % 3 + 1) + "/3  --> ");
    }
    EXPECT_EQ(counters, (std::set<std::string>{"  1/3  --> ", "  2/3  --> ", "  3/3  --> "}));
    EXPECT_EQ(shown[3], shown[0]);

    for (uint8_t id : {1, 7, 12}) rig.Alarms.Clear(id);
    EXPECT_TRUE(rig.Alarms.IsAlarmTimerEnabled());
    rig.ScreenClock.Advance(2500ms);
    EXPECT_EQ(form.MessageBar1->GetCaption(), "");
    EXPECT_EQ(form.AlarmTimer->GetInterval(), 1500u);
    EXPECT_TRUE(form.AlarmTimer->GetEnabled());
    form.SetAlarmTimerRunning(false);
    EXPECT_FALSE(rig.Alarms.IsAlarmTimerEnabled());
}

// A driver notice shows at once and stays for its ticks: alone it holds the
// bar, with alarms it takes every other turn; then the alarms alone.
TEST(PanelsRefresh, ADriverNoticeStaysOnTheMessageBarTakingTurnsWithAlarms) {
    TPanelsForm rig({800, 600});
    TMainForm& form = *rig.Form;
    rig.Alarms.Enable();
    const std::string notice = "PARALLEL LINES REMADE: 23.00 M APART, NEXT RUNLINE RIGHT";
    form.ShowNotice(notice);
    EXPECT_EQ(form.MessageBar1->GetCaption(), notice);
    for (int tick = 1; tick <= 3; ++tick) {
        form.ShowNextAlarm();
        EXPECT_EQ(form.MessageBar1->GetCaption(), notice) << tick;
    }
    rig.Alarms.Raise(7, 1, 1);
    std::vector<std::string> shown;
    for (int tick = 4; tick <= TMainForm::kNoticeTicks + 2; ++tick) {
        form.ShowNextAlarm();
        shown.push_back(form.MessageBar1->GetCaption());
    }
    const std::string alarm = "  1/1  --> ";
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0].substr(0, alarm.size()), alarm);
    EXPECT_EQ(shown[1], notice);
    EXPECT_EQ(shown[2].substr(0, alarm.size()), alarm);
    EXPECT_EQ(shown[3], notice);
    // Its ticks are over.
    EXPECT_EQ(shown[4].substr(0, alarm.size()), alarm);
    EXPECT_EQ(shown[5].substr(0, alarm.size()), alarm);
    rig.Alarms.Clear(7);
    form.ShowNextAlarm();
    EXPECT_EQ(form.MessageBar1->GetCaption(), "");
}

TEST(PanelsRefresh, LightbarTimer) {
    TPanelsForm rig({800, 600}, 0, 5);
    TMainForm& form = *rig.Form;
    {
        std::lock_guard<std::recursive_mutex> g(rig.Work.GetLock());
        rig.Work.Guiding = 1;
        rig.Work.CrossTrackError = -0.4;
        rig.Work.ActiveRunLineId = 503;
        rig.Work.MachinePosition.GroundSpeed = 14.5;
    }
    rig.Work.SetGpsCommsOk(true);
    rig.Work.SetGpsHaveFix(true);
    const double width = rig.Rig->SectionParams.GetTotalWidth();
    form.LBTimer->SetEnabled(true);
    rig.ScreenClock.Advance(200ms);
    TLightBar& bar = *form.LightBar;
    EXPECT_TRUE(bar.GetAreGuiding());
    EXPECT_EQ(bar.GetCrossTrackError(), -0.4);
    EXPECT_EQ(bar.GetSpeed(), 14.5);
    EXPECT_EQ(bar.GetSwathWidth(), 2.0 * width);
    EXPECT_FALSE(bar.GetDisplayRunlineIndex());

    rig.Work.SetParallelMode(true);
    rig.ScreenClock.Advance(200ms);
    EXPECT_EQ(bar.GetSwathWidth(), width);
    EXPECT_TRUE(bar.GetDisplayRunlineIndex());
    EXPECT_EQ(bar.GetRunLineIndex(), 3);
    EXPECT_TRUE(form.LBTimer->GetEnabled());
}

TEST(PanelsRefresh, StatusTextsOfChannelsZeroToThree) {
    TPanelsForm rig({800, 600});
    rig.HandOver.PostStatus(2, "first");
    rig.HandOver.PostStatus(2, "newest");
    rig.HandOver.PostStatus(0, "zero");
    rig.HandOver.PostStatus(67, "dropped");
    rig.Form->DrainStatusQueue();
    EXPECT_EQ(rig.Form->StatusTexts[0], "zero");
    EXPECT_EQ(rig.Form->StatusTexts[2], "newest");
    rig.HandOver.PostStatus(1, "one");
    rig.Form->DrainStatusQueue();
    EXPECT_EQ(rig.Form->StatusTexts[2], "newest");  // kept until a newer one
    EXPECT_EQ(rig.Form->StatusTexts[1], "one");
}
