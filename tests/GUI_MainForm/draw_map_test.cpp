// The coverage map's placing, texts and machine, the guidance view, the
// redraw timers' intervals and failures, and the redraw log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "API/JobPersist/JobShapes.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "tests/GUI_MainForm/panels_form.h"

using testsupport::TPanelsForm;
using namespace std::chrono_literals;

namespace {

constexpr double kX = 500000.0, kY = 5800000.0;

// A layer that costs a set time of the manual clock, or throws.
class TTimedLayer : public CUI_ItemsBase {
public:
    TTimedLayer(platform::ManualClock& clock, CMappingTransformationEngine* t, TMapSources sources)
        : CUI_ItemsBase(0, t, std::move(sources)), clock_(clock) {}
    std::chrono::milliseconds Cost{0};

protected:
    void DrawLayer(TCanvas&) override { clock_.Advance(Cost); }

private:
    platform::ManualClock& clock_;
};

// A guidance view whose first drawing fails.
class TFailingOnceGuidance : public CUI_Guidance {
public:
    using CUI_Guidance::CUI_Guidance;
    int Drawn = 0;
    void Draw(TBitmap* bitmap) override {
        if (++Drawn == 1) throw std::runtime_error("guidance drawing failed");
        CUI_Guidance::Draw(bitmap);
    }
};

// One section record of `count` equal sections, 24 m in all.
void AddSectionRecord(CJobCollection& job, int count) {
    auto* record = new CSectionData(1);
    std::vector<double> widths(count, 24.0 / count);
    record->SetSections(count, widths.data());
    job.SectionRecords.Insert(1, 0, record);
}

std::vector<TCanvasCall> Texts(const TRecordingCanvas& c, const std::string& text) {
    std::vector<TCanvasCall> out;
    for (const TCanvasCall& call : c.CallsOf("TextOut"))
        if (call.Text == text) out.push_back(call);
    return out;
}

std::string ReadFileDrawMap(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// With no position yet the whole job is shown, north up and centred.
TEST(DrawMap, FitsTheJobWithoutAPosition) {
    TPanelsForm rig({800, 600});
    rig.SetUpDrawing();
    TMainForm& form = *rig.Form;
    form.CoveragePaintBox->resize(400, 300);
    // A job without any extent yet keeps the view it has.
    form.MapTransform->SetViewWidth(300.0);
    form.DrawMap();
    EXPECT_EQ(form.MapTransform->GetViewWidthMetres(), 300);
    rig.Work.ExtendExtents(CPoint(kX, kY));
    rig.Work.ExtendExtents(CPoint(kX + 1000.0, kY + 100.0));
    form.DrawMap();

    const CMappingTransformationEngine& t = *form.MapTransform;
    EXPECT_EQ(t.GetViewWidthMetres(), 1000);  // max(1000, 400 x 100 / 300)
    EXPECT_EQ(t.AnchorY, 0.5);
    int x = 0, y = 0;
    ASSERT_TRUE(t.WorldToScreen(kX, kY + 50.0, &x, &y));
    EXPECT_NEAR(x, 0, 1);
    EXPECT_NEAR(y, 150, 1);
    ASSERT_TRUE(t.WorldToScreen(kX + 1000.0, kY + 50.0, &x, &y));
    EXPECT_NEAR(x, 400, 1);
    EXPECT_FALSE(rig.Work.GetMapViewInitialised());
    EXPECT_TRUE(form.LastMapCentre.IsUnset());
    EXPECT_EQ(form.CoveragePaintBox->Picture().size(), QSize(400, 300));
}

// Following the antenna: the view width comes once from the settings
// (written back, at most 20 km); without an antenna the last centre stays
// and the map still turns with the machine.
TEST(DrawMap, FollowsTheAntennaAndKeepsTheLastCentre) {
    TPanelsForm rig({800, 600});
    rig.SetUpDrawing();
    TMainForm& form = *rig.Form;
    rig.Config->Globals->ViewPortWidth = 50000.0;
    rig.PlaceMachine(kX, kY);
    form.DrawMap();
    const CMappingTransformationEngine& t = *form.MapTransform;
    EXPECT_TRUE(rig.Work.GetMapViewInitialised());
    EXPECT_EQ(rig.Config->Globals->ViewPortWidth, 20000.0);
    EXPECT_EQ(t.GetViewWidthMetres(), 20000);
    EXPECT_EQ(t.AnchorY, 0.4);
    EXPECT_EQ(form.LastMapCentre, CPoint(kX, kY));

    // Zoomed since: a later drawing leaves the width alone.
    form.MapTransform->SetViewWidth(200.0);
    {
        std::lock_guard<std::recursive_mutex> g(rig.Work.GetLock());
        rig.Work.MachinePosition.Antenna = CPoint();
        rig.Work.MachinePosition.MachineHeading = 90.0;
    }
    rig.Work.SetHavePosition(true);
    form.DrawMap();
    EXPECT_EQ(t.GetViewWidthMetres(), 200);
    EXPECT_EQ(t.RotationX, kX);
    EXPECT_EQ(t.RotationY, kY);
    EXPECT_NEAR(t.HeadingSin, 1.0, 1e-12);
    EXPECT_EQ(form.LastMapCentre, CPoint(kX, kY));
}

TEST(DrawMap, ScaleAndModeTexts) {
    TPanelsForm rig({800, 600});
    rig.SetUpDrawing();
    TMainForm& form = *rig.Form;
    rig.PlaceMachine(kX, kY);
    const int w = 400, h = 300;
    struct Case {
        bool idle, parallel, us;
        const char* mode;
    };
    for (const Case& c : {Case{true, false, false, "CONTOUR"}, Case{true, true, false, "PARALLEL"},
                          Case{false, true, true, "MARK B Point"}}) {
        SCOPED_TRACE(c.mode);
        form.ABLineIdle = c.idle;
        form.UseUSUnits = c.us;
        rig.Work.SetParallelMode(c.parallel);
        TRecordingCanvas canvas(w, h);
        form.DrawMapPicture(canvas, w, h, form.CopyMapTick());
        const auto calls = canvas.CallsOf("TextOut");
        ASSERT_GE(calls.size(), 2u);
        const TCanvasCall& scale = calls[0];
        EXPECT_EQ(scale.Args, (std::vector<int>{3, 10}));
        EXPECT_EQ(scale.Font.Height, -(h * 3 / 100));
        const auto mode = Texts(canvas, c.mode);
        ASSERT_EQ(mode.size(), 1u);
        if (c.us) {
            EXPECT_NE(scale.Text.find("ft * "), std::string::npos) << scale.Text;
            EXPECT_EQ(mode[0].Args[1], 4);
            EXPECT_EQ(mode[0].Font.Height, -(h * 5 / 100));
            EXPECT_TRUE(Texts(canvas, "PARALLEL").empty());
        } else {
            EXPECT_NE(scale.Text.find("m * "), std::string::npos) << scale.Text;
            EXPECT_EQ(mode[0].Args[1], 10);
        }
    }
}

// The machine: a trailed boom has its drawbar and links, a fixed one only
// the section strips and the tractor; the next-pass marker's circles
// shrink as the view widens.
TEST(DrawMap, MachineBoomAndNextPassMarker) {
    TPanelsForm rig({800, 600}, 0, 5);
    rig.SetUpDrawing();
    TMainForm& form = *rig.Form;
    AddSectionRecord(rig.Job, 5);
    rig.PlaceMachine(kX, kY);
    rig.Config->Globals->ViewPortWidth = 250.0;
    const CColorDefines& cs = *form.Colours();
    auto draw = [&](TRecordingCanvas& canvas) { form.DrawMapPicture(canvas, 400, 300, form.CopyMapTick()); };
    auto count = [](const TRecordingCanvas& c, const std::string& op, TColor brush) {
        int n = 0;
        for (const TCanvasCall& call : c.CallsOf(op)) n += call.Brush.Color == brush ? 1 : 0;
        return n;
    };
    auto dots = [](const TRecordingCanvas& c, int width) {
        int n = 0;
        for (const TCanvasCall& call : c.CallsOf("LineTo")) n += call.Pen.Width == width ? 1 : 0;
        return n;
    };

    rig.Rig->LayoutParams.FixedBoom = false;
    TRecordingCanvas trailed(400, 300);
    draw(trailed);
    EXPECT_EQ(count(trailed, "Polygon", cs.MachineColor), 2);  // drawbar and tractor
    EXPECT_EQ(dots(trailed, 5), 3);                              // hitch, axle, boom centre
    EXPECT_EQ(count(trailed, "Polygon", clRed), 5);              // five sections, all off

    rig.Rig->LayoutParams.FixedBoom = true;
    TRecordingCanvas fixed(400, 300);
    draw(fixed);
    EXPECT_EQ(count(fixed, "Polygon", cs.MachineColor), 1);
    EXPECT_EQ(dots(fixed, 5), 0);
    EXPECT_EQ(count(fixed, "Polygon", clRed), 5);
    EXPECT_EQ(dots(fixed, 3), 1);  // the antenna

    // 250 m wide: circles of radius 3 around the antenna and the marker.
    ASSERT_EQ(form.MapTransform->GetViewWidthMetres(), 250);
    const auto circles = fixed.CallsOf("Ellipse");
    int marker = 0;
    for (const TCanvasCall& e : circles) {
        if (e.Brush.Color != clYellow) continue;
        ++marker;
        EXPECT_EQ(e.Pen.Color, clTeal);
        EXPECT_EQ(e.Args[2] - e.Args[0], 6);
        EXPECT_EQ(e.Args[3] - e.Args[1], 6);
    }
    EXPECT_EQ(marker, 2);

    rig.Work.SetParallelMode(true);
    TRecordingCanvas parallel(400, 300);
    draw(parallel);
    EXPECT_EQ(count(parallel, "Ellipse", clYellow), 0);

    // The radius by view width.
    const std::pair<int, int> radii[] = {{30, 5}, {100, 5}, {101, 4}, {200, 4}, {250, 3}, {400, 2}, {401, 1}};
    for (auto [width, radius] : radii) EXPECT_EQ(TMainForm::MarkerRadius(width), radius) << width;
}

// The picture on the paint box: the antenna's blue dot where the antenna is.
TEST(DrawMap, PictureShowsTheMachine) {
    TPanelsForm rig({1024, 768}, 0, 5);
    rig.SetUpDrawing();
    TMainForm& form = *rig.Form;
    rig.PlaceMachine(kX, kY);
    rig.Work.SetParallelMode(true);  // no next-pass circle over the antenna
    form.DrawMap();
    const QImage map = form.CoveragePaintBox->Picture();
    ASSERT_EQ(map.size(), form.CoveragePaintBox->size());
    int x = 0, y = 0;
    ASSERT_TRUE(form.MapTransform->WorldToScreen(kX, kY, &x, &y));
    EXPECT_EQ(map.pixelColor(x, y), ToQColor(clBlue));
    EXPECT_NEAR(y, map.height() * 0.6, 1);  // 40 % up from the bottom
    EXPECT_EQ(map.pixelColor(2, map.height() - 2), ToQColor(form.Colours()->CoverageBGColor));
}

TEST(DrawMap, RedrawIntervals) {
    struct Case {
        uint32_t interval;
        int64_t elapsed;
        uint32_t map, guidance;
    };
    const Case cases[] = {
        {200, 160, 400, 400},  // over three quarters: one step longer
        {400, 160, 200, 200},  // under half: one step shorter
        {200, 90, 200, 200},   // never below 200
        {400, 250, 400, 400},  // in between: unchanged
        {300, 160, 400, 300},  // the map counts 300 as 200
        {300, 100, 200, 200},
        {600, 500, 800, 800},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TMainForm::NextMapInterval(c.interval, c.elapsed), c.map) << c.interval << " " << c.elapsed;
        EXPECT_EQ(TMainForm::NextGuidanceInterval(c.interval, c.elapsed), c.guidance) << c.interval << " " << c.elapsed;
    }
}

// The map timer times its drawing on the screen clock: 160 ms at 200 ms
// gives 400 ms, 160 ms at 400 ms gives 200 ms again. Each tick writes one
// redraw-log line, but only while "LGS" exists.
TEST(DrawMap, MapTimerAdaptsAndLogs) {
    TPanelsForm rig({800, 600});
    rig.SetUpDrawing();
    TMainForm& form = *rig.Form;
    auto timed = std::make_unique<TTimedLayer>(rig.Clock, form.MapTransform.get(), MapSourcesOf(&rig.Work, rig.Config.get()));
    TTimedLayer* layer = timed.get();
    form.Layers[5] = std::move(timed);
    layer->Cost = 160ms;
    form.RunStopwatch.Start();
    form.ATimer->SetInterval(200);
    form.ATimer->SetEnabled(true);

    rig.ScreenClock.Advance(200ms);
    EXPECT_EQ(form.ATimer->GetInterval(), 400u);
    EXPECT_TRUE(form.ATimer->GetEnabled());
    EXPECT_FALSE(std::filesystem::exists(rig.Dir / "LGS"));  // never created

    std::filesystem::create_directory(rig.Dir / "LGS");
    rig.ScreenClock.Advance(400ms);
    EXPECT_EQ(form.ATimer->GetInterval(), 200u);
    layer->Cost = 10ms;
    rig.ScreenClock.Advance(200ms);
    // Lines: microseconds since the previous line (the first: since the
    // start), then the tick's own duration.
    EXPECT_EQ(ReadFileDrawMap(rig.Dir / "LGS" / "MainForm.Log"), "920000,160000\n210000,10000\n");

}

// One failed guidance drawing does not stop the guidance timer.
TEST(DrawMap, GuidanceTimerSurvivesAFailure) {
    TPanelsForm rig({800, 600}, 0, 5);
    rig.SetUpDrawing();
    TMainForm& form = *rig.Form;
    auto view = std::make_unique<TFailingOnceGuidance>(0, form.GuidanceTransform.get(),
                                                       GuidanceSourcesOf(&rig.Work, rig.Config.get()));
    TFailingOnceGuidance* failing = view.get();
    form.GuidanceView = std::move(view);
    rig.PlaceMachine(kX, kY);
    form.GTimer->SetInterval(200);
    form.GTimer->SetEnabled(true);

    rig.ScreenClock.Advance(200ms);
    EXPECT_EQ(failing->Drawn, 1);
    EXPECT_TRUE(form.GTimer->GetEnabled());
    EXPECT_EQ(form.GTimer->GetInterval(), 200u);
    EXPECT_TRUE(form.GuidancePaintBox->Picture().isNull());

    rig.ScreenClock.Advance(200ms);
    EXPECT_EQ(failing->Drawn, 2);
    EXPECT_EQ(form.GuidancePaintBox->Picture().size(), form.GuidancePaintBox->size());

    // Without an antenna the view keeps its last picture.
    const QImage last = form.GuidancePaintBox->Picture();
    {
        std::lock_guard<std::recursive_mutex> g(rig.Work.GetLock());
        rig.Work.MachinePosition.Antenna = CPoint();
    }
    rig.ScreenClock.Advance(200ms);
    EXPECT_EQ(failing->Drawn, 2);
    EXPECT_EQ(form.GuidancePaintBox->Picture().cacheKey(), last.cacheKey());
}

// Expanded variable-rate tiles hide the map: no picture, but the boundary
// area and the panels keep following every tick.
TEST(DrawMap, ExpandedTilesKeepRefreshing) {
    TPanelsForm rig({800, 600}, 9, 5);
    rig.SetUpDrawing();
    TMainForm& form = *rig.Form;
    form.VrcTilesExpanded = true;
    form.LayOutVrcPanels();
    ASSERT_FALSE(form.Panel3->isVisibleTo(&form));
    rig.PlaceMachine(kX, kY);
    auto square = std::make_unique<CPolygon>(1);
    for (const CPoint& p : {CPoint(kX, kY), CPoint(kX + 100, kY), CPoint(kX + 100, kY + 100), CPoint(kX, kY + 100)})
        square->AppendVertex(p);
    std::vector<std::unique_ptr<CPolygon>> boundaries;
    boundaries.push_back(std::move(square));
    PlaceBoundaryPolygons(rig.Work, rig.Job, std::move(boundaries));  // as a job load places them

    const int count = form.PanelUpdateCount;
    const qint64 picture = form.CoveragePaintBox->Picture().cacheKey();  // the set-up's
    form.ATimer->SetInterval(200);
    form.ATimer->SetEnabled(true);
    rig.ScreenClock.Advance(200ms);
    rig.ScreenClock.Advance(200ms);
    EXPECT_DOUBLE_EQ(rig.Job.GetBoundaryArea(), 1.0);
    EXPECT_EQ(form.DisplayPanels[8]->GetCaption(), "1.0");
    EXPECT_EQ(form.PanelUpdateCount, count + 2);
    EXPECT_EQ(form.CoveragePaintBox->Picture().cacheKey(), picture);
    EXPECT_TRUE(form.ATimer->GetEnabled());
}

// "STEER" only for autosteer type 1; its colour changes with the steering
// state while autosteer sentences arrive, and shows off without them.
TEST(DrawMap, SteerButtonFollowsSteering) {
    TPanelsForm rig({800, 600});
    rig.SetUpDrawing();
    TMainForm& form = *rig.Form;
    const CColorDefines& cs = *form.Colours();
    form.DrawMap();
    EXPECT_FALSE(form.SteerBtn->isVisibleTo(&form));

    rig.Rig->AutoSteerParams.Type = 1;
    rig.Work.SetAutoSteerCommsOk(true);
    rig.Work.SetSteeringEnabled(true);
    form.DrawMap();
    EXPECT_TRUE(form.SteerBtn->isVisibleTo(&form));
    EXPECT_EQ(form.SteerBtn->GetButtonColor(), cs.OnColor);
    EXPECT_EQ(form.SteerButtonState, 1);

    rig.Work.SetAutoSteerCommsOk(false);
    form.DrawMap();
    EXPECT_EQ(form.SteerBtn->GetButtonColor(), cs.OffColor);
    EXPECT_FALSE(form.SteeringEnabledShown);
}

TEST(DrawMap, NudgeTextFitsHalfTheMap) {
    TPanelsForm rig({800, 600});
    rig.SetUpDrawing();
    TMainForm& form = *rig.Form;
    rig.Work.SetNudgeMode(true);
    TRecordingCanvas canvas(400, 300);
    form.DrawMapPicture(canvas, 400, 300, form.CopyMapTick());
    const auto nudge = Texts(canvas, "NUDGE MODE");
    ASSERT_EQ(nudge.size(), 1u);
    EXPECT_EQ(nudge[0].Args, (std::vector<int>{100, 30}));
    TRecordingCanvas probe(400, 300);
    probe.Font = nudge[0].Font;
    EXPECT_GE(probe.TextWidth("NUDGE MODE"), 200);
    probe.Font.Height += 1;
    EXPECT_LT(probe.TextWidth("NUDGE MODE"), 200);
}
