// The guidance view: what it draws for run lines, parallel lines, the
// machine and its predicted path, from recorded canvas calls and pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Drawing/UI_Guidance.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/PixelRange.h"
#include "GUI_2/Platform/Canvas.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kW = 400, kH = 300;

// A work state of its own with a 12 m rig (three 4 m sections, drive axle
// 3 m behind the antenna), the day colours and a 400 x 300 picture.
class GuidanceView : public testing::Test {
protected:
    GuidanceView() : rig(1), transform(kW, kH, 12.0)
    {
        work = std::make_unique<CWorkCollection>(&alarms);
        rig.SectionParams.NumberOfSections = 3;
        for (int i = 0; i < 3; ++i) rig.SectionParams.Width[i] = 4.0;
        rig.LayoutParams.AntToDriveAxle = 3.0;
        TGuidanceSources sources{work.get(), [this] { return &rig; }, [this] { return &scheme; }};
        view = std::make_unique<CUI_Guidance>(0, &transform, sources);
        work->SetGuiding(true);
        Machine(1000.0, 2000.0, 0.0, 10.0);
    }

    void Machine(double x, double y, double heading, double speedKmh)
    {
        work->SetAntennaPoint(CPoint(x, y));
        work->SetGpsHeading(heading);
        work->SetMachineHeading(heading);
        work->SetGroundSpeed(speedKmh);
    }

    // Run lines numbered from `first`, `length` m each, heading north along
    // easting 1000 from northing `y0`.
    void NorthLines(int count, double length = 10.0, double y0 = 1900.0, double x = 1000.0)
    {
        std::lock_guard<std::recursive_mutex> g(work->GetLock());
        for (int i = 0; i < count; ++i) work->RunLines.Add(i, CLine(x, y0 + i * length, x, y0 + (i + 1) * length));
    }
    void ClearLines()
    {
        std::lock_guard<std::recursive_mutex> g(work->GetLock());
        work->RunLines.Clear();
    }

    void SetLineFlag(int number)
    {
        std::lock_guard<std::recursive_mutex> g(work->GetLock());
        CLine l;
        ASSERT_TRUE(work->RunLines.Get(number, l));
        l.Flag1 = 1;
        work->RunLines.Set(number, l);
    }

    // As the run screen does before every drawing; `viewAt` may differ from
    // the antenna so that lines behind the machine come into view.
    void DrawAt(double viewX, double viewY, double heading, double tilt = 40.0)
    {
        transform.Resize(kW, kH);
        transform.SetImplementWidth(rig.SectionParams.GetTotalWidth());
        transform.SetView(viewX, viewY, heading, tilt);
        canvas.Clear();
        view->DrawOn(canvas);
    }
    void Draw()
    {
        const CMachinePosition p = work->GetMachinePosition();
        DrawAt(p.Antenna.x, p.Antenna.y, p.GpsHeading);
    }

    TPoint Pixel(double x, double y) const
    {
        int64_t px = 0, py = 0;
        EXPECT_TRUE(transform.WorldToScreen(x, y, &px, &py));
        return {static_cast<int>(px), static_cast<int>(py)};
    }
    TColor PixelColour(int x, int y) { return FromQColor(canvas.Picture().pixelColor(x, y)) & 0xFFFFFF; }
    std::vector<TCanvasCall> Polygons() const { return canvas.CallsOf("Polygon"); }

    CAlarmRegistry alarms;
    std::unique_ptr<CWorkCollection> work;
    CRigParams rig;
    CColorDefines scheme{1};
    CMappingTransformationEngine3D transform;
    TRecordingCanvas canvas{kW, kH};
    std::unique_ptr<CUI_Guidance> view;
};

TEST_F(GuidanceView, NothingWithoutGuidingOrWithOneRunLine)
{
    NorthLines(20);
    work->SetGuiding(false);
    Draw();
    EXPECT_TRUE(canvas.Calls().empty());

    work->SetGuiding(true);
    ClearLines();
    NorthLines(1);
    work->SetGuidancePoint(CPoint(1000.0, 2020.0));
    Draw();
    EXPECT_TRUE(canvas.Calls().empty());  // no strip, no vehicle, no path

    // The rig's width is taken at every drawing.
    rig.SectionParams.Width[0] = 8.0;
    Draw();
    EXPECT_DOUBLE_EQ(view->GetImplementWidth(), 16.0);
}

TEST_F(GuidanceView, WalkStartsBehindTheActiveLineAndCoversAtMost500Metres)
{
    struct Row {
        const char* what;
        int lines;
        double length;
        int active;
        bool along;
        int firstLine;  // the strip drawn first starts at this line's start ...
        int strips;     // ... and so many strips follow
    };
    const Row rows[] = {
        {"along, 50 m behind the active line", 100, 10.0, 10, true, 5, 50},
        {"along, active line near the first", 100, 10.0, 2, true, 0, 50},
        {"along, no active line: number 0", 100, 10.0, -1, true, 0, 50},
        {"along, 7 m lines: 500 m reached on the 72nd", 100, 7.0, -1, true, 0, 72},
        {"against, 50 m the other way", 30, 10.0, 10, false, 15, 16},
        {"against, no active line: number count - 1", 30, 10.0, -1, false, 29, 30},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ClearLines();
        NorthLines(r.lines, r.length);
        work->SetActiveRunLineId(r.active);
        work->SetWithLineDirection(r.along);
        // From far behind, so every walked line lies in front of the eye.
        DrawAt(1000.0, 1850.0, 0.0);
        const auto polys = Polygons();
        // One strip per line, then the vehicle's triangle.
        ASSERT_EQ(static_cast<int>(polys.size()), r.strips + 1);
        const double y = 1900.0 + r.firstLine * r.length;
        const TPoint corner = Pixel(1006.0, y);  // right end of the crossbar at the line's start
        EXPECT_EQ(polys[0].Args[0], corner.X);
        EXPECT_EQ(polys[0].Args[1], corner.Y);
        for (size_t i = 0; i + 1 < polys.size(); ++i) EXPECT_EQ(polys[i].Brush.Color, scheme.GuideVRoadColor);
    }
}

TEST_F(GuidanceView, ACoveredLineBreaksTheRoad)
{
    NorthLines(20);
    SetLineFlag(7);  // 1970 .. 1980
    work->SetActiveRunLineId(-1);
    DrawAt(1000.0, 1968.0, 0.0);  // line 7 just ahead
    // Line 8's strip starts at its own start, not at line 6's end.
    const auto startsAt = [&](TPoint p) {
        for (const auto& poly : Polygons())
            if (poly.Args[0] == p.X && poly.Args[1] == p.Y) return true;
        return false;
    };
    EXPECT_TRUE(startsAt(Pixel(1006.0, 1980.0)));
    EXPECT_FALSE(startsAt(Pixel(1006.0, 1970.0)));

    // In the picture: road beside line 6, background beside line 7.
    const TPoint road = Pixel(1003.0, 1968.5);
    const TPoint gap = Pixel(1003.0, 1975.0);
    ASSERT_TRUE(road.X < kW && road.Y < kH && gap.Y >= 0);
    EXPECT_EQ(PixelColour(road.X, road.Y), scheme.GuideVRoadColor);
    EXPECT_EQ(PixelColour(gap.X, gap.Y), 0xFFFFFFu);

    // The centre lines: one-pixel dash-dot-dot in the centre-line colour.
    const auto lines = canvas.CallsOf("LineTo");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].Pen.Style, psDashDotDot);
    EXPECT_EQ(lines[0].Pen.Width, 1);
    EXPECT_EQ(lines[0].Pen.Color, scheme.GuideCenterLineColor);
}

TEST_F(GuidanceView, TheRoadLiesUnderTheMachineMarker)
{
    NorthLines(100);
    work->SetActiveRunLineId(10);
    Draw();
    Draw();  // the anchor of the first drawing is in force now
    const TPoint ant = Pixel(1000.0, 2000.0);
    const auto polys = Polygons();
    ASSERT_FALSE(polys.empty());
    const auto& marker = polys.back();
    EXPECT_EQ(marker.Brush.Color, 0x00FFFFu);
    EXPECT_EQ(marker.Pen.Width, 2);
    EXPECT_EQ(marker.Args[0], ant.X);
    EXPECT_EQ(marker.Args[1], ant.Y);
    const int halfBase = (marker.Args[4] - marker.Args[2]) / 2;
    const int baseY = marker.Args[3];
    ASSERT_GT(halfBase, 10);
    const int midY = (ant.Y + baseY) / 2;

    EXPECT_EQ(PixelColour(ant.X + 5, midY + 3), 0x00FFFFu);                     // inside the marker
    EXPECT_EQ(PixelColour(ant.X + halfBase * 3 / 4, midY), scheme.GuideVRoadColor);  // the road beside it
    EXPECT_EQ(PixelColour(ant.X - halfBase * 3 / 4, midY), scheme.GuideVRoadColor);
    EXPECT_EQ(PixelColour(ant.X + halfBase + 30, midY), 0xFFFFFFu);             // off the road
}

TEST_F(GuidanceView, AnchorPutsTheMarkerAFifthOfItsWidthAboveTheBottom)
{
    // Tilt 0 and a 360 px picture: an 18 m window at exactly 20 px/m, so the
    // implement is 240 px wide.
    transform.Resize(360, 300);
    transform.SetImplementWidth(12.0);
    transform.SetView(1000.0, 2000.0, 0.0, 0.0);
    NorthLines(20);
    TRecordingCanvas c(360, 300);
    view->DrawOn(c);
    EXPECT_DOUBLE_EQ(transform.AnchorY, (0.05 * 300 + 240 / 4) / 300.0);
    transform.SetView(1000.0, 2000.0, 0.0, 0.0);
    int64_t px = 0, py = 0;
    ASSERT_TRUE(transform.WorldToScreen(1000.0, 2000.0, &px, &py));
    EXPECT_EQ(py, 300 - (15 + 60));
}

TEST_F(GuidanceView, PredictedPathFollowsTheCurvatureForTwelveSeconds)
{
    NorthLines(100);
    work->SetActiveRunLineId(10);
    const struct {
        const char* what;
        CPoint guidance;
        double speed;
        int bend;  // sign of the end point's offset across the picture
    } rows[] = {
        {"straight ahead", {1000.0, 2020.0}, 10.0, 0},
        {"to the right", {1004.0, 2020.0}, 10.0, 1},
        {"to the left", {996.0, 2020.0}, 10.0, -1},
        {"beside the drive axle: same northing, no curvature", {1010.0, 1997.0}, 10.0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        work->SetGuidancePoint(r.guidance);
        work->SetGroundSpeed(r.speed);
        Draw();
        const auto curves = canvas.CallsOf("PolyBezier");
        ASSERT_EQ(curves.size(), 1u);
        const auto& a = curves[0].Args;
        ASSERT_EQ(a.size(), 8u);
        EXPECT_EQ(curves[0].Pen.Width, 1);
        EXPECT_EQ(curves[0].Pen.Style, psSolid);
        const TPoint start = Pixel(1000.0, 2000.0);
        EXPECT_EQ(a[0], start.X);
        EXPECT_EQ(a[1], start.Y);
        if (r.bend == 0) {
            // 10 km/h for 12 s: 33.3 m straight ahead.
            const TPoint end = Pixel(1000.0, 2000.0 + 10.0 / 3.6 * 12.0);
            EXPECT_EQ(a[6], end.X);
            EXPECT_EQ(a[7], end.Y);
        } else {
            EXPECT_EQ(a[6] > start.X ? 1 : -1, r.bend);
            EXPECT_GT(std::abs(a[6] - start.X), 5);
        }
        // The end dot: a zero-length line of width 5 on the end point.
        const auto dots = canvas.CallsOf("LineTo");
        ASSERT_FALSE(dots.empty());
        const auto& dot = dots.back();
        EXPECT_EQ(dot.Pen.Width, 5);
        EXPECT_EQ(dot.Args, (std::vector<int>{a[6], a[7], a[6], a[7]}));
    }

    // Standing still: all four points coincide; only the dot shows.
    work->SetGroundSpeed(0.0);
    work->SetGuidancePoint(CPoint(1004.0, 2020.0));
    Draw();
    const auto still = canvas.CallsOf("PolyBezier");
    ASSERT_EQ(still.size(), 1u);
    const TPoint ant = Pixel(1000.0, 2000.0);
    EXPECT_EQ(still[0].Args, (std::vector<int>{ant.X, ant.Y, ant.X, ant.Y, ant.X, ant.Y, ant.X, ant.Y}));
    EXPECT_EQ(canvas.CallsOf("LineTo").back().Args, (std::vector<int>{ant.X, ant.Y, ant.X, ant.Y}));

    // No guidance point: no path.
    work->SetGuidancePoint(CPoint());
    Draw();
    EXPECT_TRUE(canvas.CallsOf("PolyBezier").empty());
}

TEST(GuidanceCurvature, PurePursuitArc)
{
    const struct {
        CPoint a, b;
        double heading, curvature;
    } rows[] = {
        {{0, 0}, {0, 10}, 0.0, 0.0},               // straight ahead
        {{0, 0}, {2, 10}, 0.0, 4.0 / 104.0},       // right: positive
        {{0, 0}, {-2, 10}, 0.0, -4.0 / 104.0},     // left: negative
        {{0, 0}, {5, 0}, 0.0, 0.0},                // same northing: 0 whatever the easting
        {{0, 0}, {-30, 0}, 270.0, 0.0},
        {{0, 0}, {10, -2}, 90.0, 4.0 / 104.0},     // heading east, south is right
        {{5, 5}, {5, 5 + 1e-9}, 0.0, 0.0},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(CUI_Guidance::ArcCurvature(r.a, r.b, r.heading), r.curvature, 1e-12)
            << r.b.x << "," << r.b.y << " heading " << r.heading;
}

TEST_F(GuidanceView, ParallelModeDrawsTheActiveParallelLine)
{
    for (uint32_t id = 1; id <= 3; ++id)
        work->ParallelRunLines.Insert(id, 0, new CLine(976.0 + 12.0 * id, 1900.0, 976.0 + 12.0 * id, 2400.0));
    work->SetParallelMode(true);
    work->SetActiveRunLineId(2);  // easting 1000
    Draw();
    auto polys = Polygons();
    ASSERT_EQ(polys.size(), 2u);  // the road and the vehicle
    EXPECT_EQ(polys[0].Brush.Color, scheme.GuideVRoadColor);
    const auto lines = canvas.CallsOf("LineTo");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].Pen.Style, psDash);
    EXPECT_EQ(lines[0].Pen.Color, scheme.GuideCenterLineColor);
    // The dashed line runs up the middle of the picture.
    EXPECT_EQ(lines[0].Args[0], lines[0].Args[2]);
    EXPECT_EQ(lines[0].Args[0], Pixel(1000.0, 2000.0).X);

    // An id that names no line, or no active id: nothing at all.
    for (int32_t id : {7, -1}) {
        work->SetActiveRunLineId(id);
        Draw();
        EXPECT_TRUE(canvas.Calls().empty()) << id;
    }
    work->ClearLineTree(work->ParallelRunLines);
    work->ParallelRunLines.Insert(2, 0, new CLine(1000.0, 1900.0, 1000.0, 2400.0));
    work->SetActiveRunLineId(2);
    Draw();
    EXPECT_TRUE(canvas.Calls().empty());  // one line is not enough
}

TEST_F(GuidanceView, FarAndNaNGeometryDrawsNothingWrong)
{
    // A NaN heading: no road, no marker, no path.
    NorthLines(100);
    work->SetActiveRunLineId(10);
    work->SetGuidancePoint(CPoint(1000.0, 2020.0));
    Machine(1000.0, 2000.0, kNaN, 10.0);
    Draw();
    EXPECT_TRUE(Polygons().empty());
    EXPECT_TRUE(canvas.CallsOf("PolyBezier").empty());

    // The machine on the eye plane (tilt 90: northing 1969.3 for a window
    // whose near edge is at 1994.3): the marker saturates instead of
    // overflowing.
    Machine(1001.0, 2000.0, 0.0, 10.0);
    transform.Resize(kW, kH);
    transform.SetImplementWidth(12.0);
    transform.AnchorY = 0.2;
    transform.SetView(1000.0, 2030.0, 0.0, 90.0);
    const double eyePlane = transform.MinY - transform.EyeDistance;
    Machine(1001.0, eyePlane, 0.0, 10.0);
    canvas.Clear();
    view->DrawOn(canvas);
    for (const auto& call : canvas.Calls())
        for (int v : call.Args) EXPECT_LE(std::llabs(v), static_cast<long long>(kPixelLimit)) << call.Op;

    // Run lines 10^9 m to the side.
    ClearLines();
    NorthLines(100, 10.0, 1950.0, 1000.0 + 1e9);
    Machine(1000.0, 2000.0, 0.0, 10.0);
    Draw();
    EXPECT_FALSE(Polygons().empty());
    for (const auto& call : canvas.Calls())
        for (int v : call.Args) EXPECT_LE(std::llabs(v), static_cast<long long>(kPixelLimit)) << call.Op;
}

// Every pixel of one picture has its colour within one pixel in the other.
int PixelsWithoutAMatchNearby(const QImage& a, const QImage& b)
{
    int unmatched = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int u = x + dx, v = y + dy;
                    near = u >= 0 && v >= 0 && u < b.width() && v < b.height() && b.pixel(u, v) == a.pixel(x, y);
                }
            unmatched += !near;
        }
    return unmatched;
}

TEST_F(GuidanceView, AFarLineCrossesThePictureOnTheSamePixelsAsANearOne)
{
    // A run line slanting across the view, once with ends 10^9 m out and
    // once with ends just off the picture (a second line, driven over, only
    // makes the count). Cutting the far ends coordinate by coordinate would
    // turn the road; cut along the line, the pictures agree up to the last
    // bit of rounding at the edges.
    work->SetGuidancePoint(CPoint());
    work->SetActiveRunLineId(-1);
    const auto picture = [&](double reach) {
        ClearLines();
        {
            std::lock_guard<std::recursive_mutex> g(work->GetLock());
            work->RunLines.Add(0, CLine(1000.0 - 2 * reach, 2005.0 - reach, 1000.0 + 2 * reach, 2005.0 + reach));
            CLine driven(2000.0, 2000.0, 2000.0, 2010.0);
            driven.Flag1 = 1;
            work->RunLines.Add(1, driven);
        }
        TRecordingCanvas c(kW, kH);
        transform.Resize(kW, kH);
        transform.SetImplementWidth(12.0);
        transform.AnchorY = 0.2;
        transform.SetView(1000.0, 2000.0, 0.0, 40.0);
        view->DrawOn(c);
        return c.Picture().copy();
    };
    const QImage nearPicture = picture(40.0);
    const QImage farPicture = picture(5e8);
    int road = 0, differing = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            road += (FromQColor(nearPicture.pixelColor(x, y)) & 0xFFFFFF) == scheme.GuideVRoadColor;
            differing += nearPicture.pixel(x, y) != farPicture.pixel(x, y);
        }
    EXPECT_GT(road, 5000);
    EXPECT_EQ(PixelsWithoutAMatchNearby(nearPicture, farPicture), 0);
    EXPECT_EQ(PixelsWithoutAMatchNearby(farPicture, nearPicture), 0);
    EXPECT_LT(differing, road / 100);
}

}  // namespace
