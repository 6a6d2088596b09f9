// The top-down map transform: window placement, zoom steps, rotation,
// truncation, resizing and the saturation of far or NaN pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/PixelRange.h"

namespace {

// A placed window of width w with its bottom-left corner at the origin.
void PlaceWindow(CMappingTransformationEngine& t, double w)
{
    // Only the edges are written; the scales keep their old values until a method of the transform
    // recomputes them. ExpectInvariant therefore holds after a following zoom call, not straight
    // after this.
    t.MinX = 0.0;
    t.MaxX = w;
    t.MinY = 0.0;
    t.MaxY = w * t.Aspect;
}

void ExpectInvariant(const CMappingTransformationEngine& t)
{
    // Three things must agree after each change of the window: its height is the width times
    // Aspect, and each scale is pixels per metre along its side. A picture side of 0 counts as one
    // pixel, which keeps the scales above zero. The height tolerance grows with the width because
    // windows here range from 10 m to 1,000,000 m.
    const double w = t.MaxX - t.MinX;
    EXPECT_NEAR(t.MaxY - t.MinY, w * t.Aspect, 1e-9 * w);
    EXPECT_NEAR(t.ScaleX, std::max(t.PictureWidth, 1.0) / w, 1e-12);
    EXPECT_NEAR(t.ScaleY, std::max(t.PictureHeight, 1.0) / (t.MaxY - t.MinY), 1e-12);
}

TEST(ViewTransform2D, FirstCentringPlacesTheDefaultWindowAtTheAnchor)
{
    CMappingTransformationEngine t(400, 300, 24.0, false);
    EXPECT_FALSE(t.IsPlaced());
    t.SetCentreAndHeading(1000.0, 2000.0, 0.0);
    // The 24 m implement gives a 30 m window, 22.5 m high at 300/400. With the anchor at 0.5 and
    // 0.4, the left edge is 1000 - 15 and the bottom edge 2000 - 9.
    EXPECT_DOUBLE_EQ(t.MinX, 985.0);
    EXPECT_DOUBLE_EQ(t.MaxX, 1015.0);
    EXPECT_DOUBLE_EQ(t.MinY, 1991.0);
    EXPECT_DOUBLE_EQ(t.MaxY, 2013.5);
    EXPECT_NEAR(t.ScaleX, 13.3333333, 1e-6);
    EXPECT_NEAR(t.ScaleY, 13.3333333, 1e-6);
    EXPECT_EQ(t.GetViewWidthMetres(), 30);
    // The height of 22.5 m is reported as 22, not rounded up.
    EXPECT_EQ(t.GetViewHeightMetres(), 22);

    // The centre sits at 0.5 across and 0.4 up the picture.
    int px = 0, py = 0;
    ASSERT_TRUE(t.WorldToScreen(1000.0, 2000.0, &px, &py));
    EXPECT_EQ(px, 200);
    // Rows count downwards from the top, so 0.4 of 300 up the picture is row 180.
    EXPECT_EQ(py, 300 - 120);

    // A later centring keeps the width.
    t.SetViewWidth(100.0);
    t.SetCentreAndHeading(0.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(t.GetViewWidth(), 100.0);
    EXPECT_DOUBLE_EQ(t.MinX, -50.0);
    ExpectInvariant(t);
}

TEST(ViewTransform2D, DefaultWidthStepsWithTheImplement)
{
    // The default is the next multiple of ten strictly above the implement width: 19.9 gives 20,
    // but 20 already gives 30, so some ground beside the implement stays in view.
    const struct {
        double implement, width;
    } rows[] = {{24.0, 30.0}, {20.0, 30.0}, {19.9, 20.0}, {0.0, 10.0}, {36.5, 40.0}};
    for (const auto& r : rows) {
        CMappingTransformationEngine t(400, 300, r.implement, false);
        t.SetCentreAndHeading(0.0, 0.0, 0.0);
        EXPECT_DOUBLE_EQ(t.GetViewWidth(), r.width) << "implement " << r.implement;
    }
}

TEST(ViewTransform2D, ZoomStepsFollowTheGridBetweenTheDefaultAndTheCeiling)
{
    enum Dir { In, Out };
    // The step is 10 m up to 100, 50 up to 500, 100 up to 1000 and 200 beyond. On a boundary,
    // zooming out takes the coarser step and zooming in the finer: 500 goes to 600 or to 450. The
    // ceiling is tested on the width before the step, so 19900 still passes and lands on 20100.
    // Zooming in stops at the default width, so 35 gives 30 and not 25.
    const struct {
        double from;
        Dir dir;
        double to;
    } rows[] = {
        {19800, Out, 20000}, {20000, Out, 20000}, {20000, In, 19800},
        {19900, Out, 20100}, {20100, Out, 20100},  // off the grid, then stuck
        {100, Out, 150},     {150, In, 100},       {90, Out, 100},   {100, In, 90},
        {500, Out, 600},     {500, In, 450},       {1000, In, 900},  {1000, Out, 1200},
        {40, In, 30},        {30, In, 30},         {35, In, 30},     // floor: default width of 24 m
    };
    for (const auto& r : rows) {
        CMappingTransformationEngine t(400, 300, 24.0, false);
        PlaceWindow(t, r.from);
        // Zooming holds the middle of the window, not the anchor. Going from 100 to 150 m about
        // the anchor at 0.4 would move the vertical middle by 3.75 m.
        const double midX = r.from / 2.0, midY = r.from * t.Aspect / 2.0;
        r.dir == In ? t.ZoomIn() : t.ZoomOut();
        EXPECT_DOUBLE_EQ(t.GetViewWidth(), r.to) << r.from << (r.dir == In ? " in" : " out");
        // About the window's middle.
        EXPECT_NEAR((t.MinX + t.MaxX) / 2.0, midX, 1e-9);
        EXPECT_NEAR((t.MinY + t.MaxY) / 2.0, midY, 1e-9);
        ExpectInvariant(t);
    }

    // A fixed view ignores both zoom calls, so the window stays exactly as placed.
    CMappingTransformationEngine fixed(400, 300, 24.0, true);
    PlaceWindow(fixed, 200.0);
    fixed.ZoomIn();
    fixed.ZoomOut();
    EXPECT_DOUBLE_EQ(fixed.GetViewWidth(), 200.0);
    EXPECT_DOUBLE_EQ(fixed.MinX, 0.0);
}

TEST(ViewTransform2D, SetViewWidthClampsAndRaisesOntoTheGrid)
{
    // The request is limited to between the default width and 1,000,000 m, then raised to the next
    // grid width: 1001 becomes 1200 and 130 becomes 150. The upper limit is far above the 20000
    // where zooming out stops. Negative and NaN requests end at the default of 30.
    const struct {
        double asked, width;
    } rows[] = {{1001, 1200}, {499, 500}, {95, 100}, {5, 30},       {1000, 1000}, {130, 150},
                {2e6, 1e6},   {31, 40},  {-7, 30},  {std::numeric_limits<double>::quiet_NaN(), 30}};
    for (const auto& r : rows) {
        CMappingTransformationEngine t(400, 300, 24.0, false);
        t.SetCentreAndHeading(500.0, 500.0, 0.0);
        t.SetViewWidth(r.asked);
        EXPECT_DOUBLE_EQ(t.GetViewWidth(), r.width) << r.asked;
        EXPECT_NEAR((t.MinX + t.MaxX) / 2.0, 500.0, 1e-9);
        ExpectInvariant(t);
    }
}

TEST(ViewTransform2D, HeadingTurnsTheMapSoTheHeadingPointsUp)
{
    CMappingTransformationEngine t(400, 300, 24.0, false);
    t.SetCentreAndHeading(1000.0, 2000.0, 90.0);
    int cx = 0, cy = 0, px = 0, py = 0;
    ASSERT_TRUE(t.WorldToScreen(1000.0, 2000.0, &cx, &cy));
    ASSERT_TRUE(t.WorldToScreen(1010.0, 2000.0, &px, &py));  // 10 m east
    EXPECT_EQ(px, cx);
    // The offset from the bottom is truncated before it is taken from the height: 120 + 133.3
    // gives 253, and 300 - 253 is 47. Subtracting first would give 46.
    EXPECT_EQ(py, cy - 133);  // 10 m at 13.33 px/m, upwards
    // North is then to the left.
    ASSERT_TRUE(t.WorldToScreen(1000.0, 2010.0, &px, &py));
    EXPECT_EQ(px, 66);  // 200 - 133.3
    EXPECT_EQ(py, cy);

    // A fixed view never turns.
    CMappingTransformationEngine f(400, 300, 24.0, true);
    f.SetCentreAndHeading(1000.0, 2000.0, 90.0);
    ASSERT_TRUE(f.WorldToScreen(1010.0, 2000.0, &px, &py));
    EXPECT_EQ(px, 200 + 133);
    EXPECT_EQ(py, 180);
}

TEST(ViewTransform2D, PixelsTruncateTowardZero)
{
    CMappingTransformationEngine t(100, 100, 0.0, true);  // 10 m window: 10 px/m
    t.SetCentreAndHeading(0.0, 0.0, 0.0);                 // window -5..5 by -4..6
    // Truncation makes column 0 take in offsets from just above -1 to just below 1. In the first
    // three rows y = 0 lies 4 m above the bottom edge, 40 px, hence row 60.
    const struct {
        double x, y;
        int px, py;
    } rows[] = {
        {-5.04, 0.0, 0, 60},   // 0.4 px left of the picture: column 0, not -1
        {-5.07, 0.0, 0, 60},   // -0.7 still 0
        {-5.12, 0.0, -1, 60},  // -1.2
        {0.0, -4.07, 50, 100}, // 0.7 px below the bottom: row 100 - 0
        {0.0, 6.05, 50, 0},
    };
    for (const auto& r : rows) {
        int px = 0, py = 0;
        ASSERT_TRUE(t.WorldToScreen(r.x, r.y, &px, &py));
        EXPECT_EQ(px, r.px) << r.x << "," << r.y;
        EXPECT_EQ(py, r.py) << r.x << "," << r.y;
    }
}

TEST(ViewTransform2D, ResizeKeepsTheAnchorPointAndTheWidth)
{
    CMappingTransformationEngine t(400, 300, 24.0, false);
    t.SetCentreAndHeading(1000.0, 2000.0, 30.0);
    t.SetViewWidth(150.0);
    const double w = t.GetViewWidth();
    // Computed from the edges, so it shows the ground point under the anchor whatever the picture
    // size.
    const auto anchor = [&] {
        return std::pair(t.MinX + t.GetViewWidth() * t.AnchorX, t.MinY + (t.MaxY - t.MinY) * t.AnchorY);
    };
    const auto before = anchor();

    // The sizes are applied in turn to the same object, so a zero side must leave nothing behind
    // that spoils the next resize. An Aspect of 0 would give a window without height and an
    // infinite ScaleY. The last size is the first one again, so Aspect must return to 0.75.
    for (const auto& size : {std::pair(800, 300), std::pair(300, 600), std::pair(0, 300), std::pair(400, 0),
                             std::pair(0, 0), std::pair(400, 300)}) {
        t.Resize(size.first, size.second);
        SCOPED_TRACE(testing::Message() << size.first << "x" << size.second);
        EXPECT_DOUBLE_EQ(t.GetViewWidth(), w);
        EXPECT_NEAR(anchor().first, before.first, 1e-9);
        EXPECT_NEAR(anchor().second, before.second, 1e-9);
        EXPECT_TRUE(std::isfinite(t.ScaleX) && std::isfinite(t.ScaleY));
        ExpectInvariant(t);
        int px = 0, py = 0;
        EXPECT_TRUE(t.WorldToScreen(1000.0, 2000.0, &px, &py));
    }
    EXPECT_DOUBLE_EQ(t.Aspect, 0.75);

    // An unplaced window receives the default width.
    CMappingTransformationEngine u(400, 300, 24.0, false);
    u.Resize(800, 600);
    EXPECT_DOUBLE_EQ(u.GetViewWidth(), 30.0);
    EXPECT_DOUBLE_EQ(u.MaxY - u.MinY, 22.5);
}

TEST(ViewTransform2D, FarAndNaNPointsSaturateOrGoUndrawn)
{
    CMappingTransformationEngine t(400, 300, 0.0, false);  // narrowest window: 10 m, 40 px/m
    t.SetCentreAndHeading(1000.0, 2000.0, 0.0);
    int px = 7, py = 7;
    // 1e9 m at 40 px/m is 4e10 px, more than an int can hold. The row comes out at exactly 1 <<
    // 30, so the limit is applied after the flip from the bottom edge; limiting first would add
    // the picture height on top.
    ASSERT_TRUE(t.WorldToScreen(1000.0 + 1e9, 2000.0 - 1e9, &px, &py));
    EXPECT_EQ(px, 1 << 30);
    EXPECT_EQ(py, 1 << 30);
    ASSERT_TRUE(t.WorldToScreen(1000.0 - 1e9, 2000.0 + 1e9, &px, &py));
    EXPECT_EQ(px, -(1 << 30));
    EXPECT_EQ(py, -(1 << 30));

    t.SetCentreAndHeading(1000.0, 2000.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(t.WorldToScreen(1001.0, 2000.0, &px, &py));
    // The outputs still held the saturated values from the calls above, so these zeros were
    // written by the failing call.
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
    // The window itself is not spoilt by the NaN heading.
    t.SetCentreAndHeading(1000.0, 2000.0, 0.0);
    EXPECT_TRUE(t.WorldToScreen(1001.0, 2000.0, &px, &py));
    // One metre east at 40 px/m, from the centre column 200.
    EXPECT_EQ(px, 240);
}

TEST(PixelRange, SegmentsAreCutToTheRangeAlongTheirOwnDirection)
{
    const double L = kPixelLimit;
    struct Row {
        const char* what;
        double x1, y1, x2, y2;
        bool drawn;
        double px, py;  // a point of the line near the picture
    };
    // Limiting each coordinate by itself would bend the line: the row with one far end would stop
    // at (L, L), a slope near 1 instead of 2. Cut along its direction, it ends near (L/2, L).
    // Infinite and NaN ends leave no usable direction, so those segments are refused.
    const Row rows[] = {
        {"inside", 10, 20, 30, 40, true, 10, 20},
        {"one far end", 100, 100, 100 + 4e17, 100 + 8e17, true, 100, 100},
        {"both far ends", -4e17, -8e17, 4e17, 8e17, true, 0, 0},
        {"wholly beyond", 2 * L, 0, 3 * L, 5, false, 0, 0},
        {"infinite", 0, 0, std::numeric_limits<double>::infinity(), 0, false, 0, 0},
        {"NaN", 0, std::numeric_limits<double>::quiet_NaN(), 1, 1, false, 0, 0},
    };
    for (const auto& r : rows) {
        double x1 = r.x1, y1 = r.y1, x2 = r.x2, y2 = r.y2;
        ASSERT_EQ(SaturateSegment(x1, y1, x2, y2), r.drawn) << r.what;
        if (!r.drawn) continue;
        for (double v : {x1, y1, x2, y2}) EXPECT_LE(std::fabs(v), L) << r.what;
        // Both ends still lie on the original line (slope 2 or 1).
        const double slope = (r.y2 - r.y1) / (r.x2 - r.x1);
        EXPECT_NEAR((y1 - r.py) - slope * (x1 - r.px), 0.0, 1.0) << r.what;
        EXPECT_NEAR((y2 - r.py) - slope * (x2 - r.px), 0.0, 1.0) << r.what;
    }
    int v = 0;
    EXPECT_TRUE(SaturatePixel(-0.7, v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(SaturatePixel(1e18, v));
    EXPECT_EQ(v, 1 << 30);
    EXPECT_FALSE(SaturatePixel(std::numeric_limits<double>::quiet_NaN(), v));
}

}  // namespace
