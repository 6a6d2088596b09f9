// The guidance view's perspective transform, its depth clipping and the
// Liang-Barsky clipping to the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "API/Geometry/Line.h"
#include "GUI_2/ClippingEngine.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/PixelRange.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 300 x 300 picture, 20 m implement: a 30 m window, 10 px/m, centred on
// (1000, 2000) heading north; the near edge is northing 1994.
CMappingTransformationEngine3D MakeView(double tiltDeg, double headingDeg = 0.0)
{
    CMappingTransformationEngine3D t(300, 300, 20.0);
    t.SetView(1000.0, 2000.0, headingDeg, tiltDeg);
    return t;
}

std::pair<double, double> Pixel(const CMappingTransformationEngine3D& t, double x, double y)
{
    double px = 0.0, py = 0.0;
    t.WorldToPixel(x, y, &px, &py);
    return {px, py};
}

TEST(Perspective, TiltZeroIsTheTopDownViewWithTheLowerAnchor)
{
    const double points[][2] = {{1000, 2000}, {1003.3, 2010.7}, {990.2, 1995.1}, {1020.6, 2050.3}, {977.7, 1980.9}};
    for (double heading : {0.0, 37.0, 200.0}) {
        const auto t3 = MakeView(0.0, heading);
        CMappingTransformationEngine t2(300, 300, 24.0, false);  // 30 m default width too
        t2.AnchorY = 0.2;
        t2.SetCentreAndHeading(1000.0, 2000.0, heading);
        for (const auto& p : points) {
            int64_t x3 = 0, y3 = 0;
            int x2 = 0, y2 = 0;
            ASSERT_TRUE(t3.WorldToScreen(p[0], p[1], &x3, &y3));
            ASSERT_TRUE(t2.WorldToScreen(p[0], p[1], &x2, &y2));
            EXPECT_EQ(x3, x2) << heading << ": " << p[0] << "," << p[1];
            EXPECT_EQ(y3, y2) << heading << ": " << p[0] << "," << p[1];
        }
    }
    EXPECT_EQ(MakeView(0.0).GetImplementPixelWidth(1000.0, 2000.0), 200);
}

TEST(Perspective, TiltKeepsTheNearEdgeAndDrawsFarPointsNearerTheCentre)
{
    const auto flat = MakeView(0.0);
    const auto tilted = MakeView(40.0);
    int64_t cx = 0, cy = 0;
    ASSERT_TRUE(tilted.WorldToScreen(1000.0, 2000.0, &cx, &cy));

    // On the near edge: where the top-down view puts it.
    EXPECT_EQ(Pixel(tilted, 1003.37, 1994.0), Pixel(flat, 1003.37, 1994.0));

    // Farther up the window: nearer the centre line and the centre point.
    const auto [fx, fy] = Pixel(flat, 1005.37, 2020.0);
    const auto [tx, ty] = Pixel(tilted, 1005.37, 2020.0);
    EXPECT_LT(std::fabs(tx - cx), std::fabs(fx - cx));
    EXPECT_LT(std::hypot(tx - cx, ty - cy), std::hypot(fx - cx, fy - cy));
    EXPECT_LT(ty, cy);  // still ahead, up the picture

    // An implement-wide crossbar shrinks with distance.
    EXPECT_EQ(tilted.GetImplementPixelWidth(1000.0, 1994.0), 200);
    EXPECT_LT(tilted.GetImplementPixelWidth(1000.0, 2020.0), 200);
}

TEST(Perspective, ZoomKeepsTheAnchorPointAndStopsAt25Metres)
{
    auto t = MakeView(40.0);
    const auto anchor = [&] {
        return std::pair(t.MinX + (t.MaxX - t.MinX) * t.AnchorX, t.MinY + (t.MaxY - t.MinY) * t.AnchorY);
    };
    const struct {
        bool in;
        double width;
    } steps[] = {{true, 25.0}, {true, 25.0}, {false, 30.0}, {false, 36.0}, {true, 29.52}};
    for (const auto& s : steps) {
        s.in ? t.ZoomIn() : t.ZoomOut();
        EXPECT_NEAR(t.MaxX - t.MinX, s.width, 1e-9);
        EXPECT_NEAR(t.MaxY - t.MinY, s.width * t.Aspect, 1e-9);
        EXPECT_NEAR(anchor().first, 1000.0, 1e-9);
        EXPECT_NEAR(anchor().second, 2000.0, 1e-9);
        EXPECT_NEAR(t.ScaleX, 300.0 / s.width, 1e-9);
    }
    // A new implement width unplaces the window: back to 1.5 x the implement.
    t.SetImplementWidth(24.0);
    EXPECT_FALSE(t.IsPlaced());
    t.SetView(0.0, 0.0, 0.0, 40.0);
    EXPECT_DOUBLE_EQ(t.MaxX - t.MinX, 36.0);
}

TEST(Perspective, ResizeToAZeroSideKeepsTheWindowAndFiniteScales)
{
    auto t = MakeView(40.0);
    const double minX = t.MinX, minY = t.MinY, maxX = t.MaxX;
    for (const auto& size : {std::pair(0, 300), std::pair(300, 0), std::pair(300, 300)}) {
        t.Resize(size.first, size.second);
        EXPECT_DOUBLE_EQ(t.MinX, minX);
        EXPECT_DOUBLE_EQ(t.MaxX, maxX);
        EXPECT_DOUBLE_EQ(t.MinY, minY);
        EXPECT_TRUE(std::isfinite(t.ScaleX) && std::isfinite(t.ScaleY));
        int64_t px = 0, py = 0;
        EXPECT_TRUE(t.WorldToScreen(1003.0, 2010.0, &px, &py));
    }
}

TEST(Perspective, ProjectLineClipsToTheDepthRange)
{
    // Tilt 30: depth = (northing - 1994) / 2, so the far depth 1000 lies at
    // northing 3994.
    const auto t = MakeView(30.0);
    struct Row {
        const char* what;
        double ax, ay, bx, by;
        bool drawn;
        double ex1, ey1, ex2, ey2;  // ground points the pixels must match
    };
    const Row rows[] = {
        {"in range", 1000, 2000, 1003, 2010, true, 1000, 2000, 1003, 2010},
        {"wholly in front of the near depth", 1000, 1980, 1005, 1990, false, 0, 0, 0, 0},
        {"wholly beyond the far depth", 1000, 4000, 1010, 5000, false, 0, 0, 0, 0},
        {"crossing the near depth", 1000, 1984, 1010, 2004, true, 1005, 1994, 1010, 2004},
        {"crossing it the other way", 1010, 2004, 1000, 1984, true, 1010, 2004, 1005, 1994},
        {"crossing the far depth", 1000, 3000, 1010, 5000, true, 1000, 3000, 1000 + 10 * 994.0 / 2000.0, 3994},
        {"crossing both", 1000, 1984, 1000, 5000, true, 1000, 1994, 1000, 3994},
        {"end on the far depth, other beyond", 1002, 3994, 1010, 4500, true, 1002, 3994, 1002, 3994},
    };
    for (const auto& r : rows) {
        CVector3D a(r.ax, r.ay, 7.0), b(r.bx, r.by, -3.0);  // z is ignored
        ASSERT_EQ(t.ProjectLine(&a, &b, false), r.drawn) << r.what;
        if (!r.drawn) continue;
        const auto e1 = Pixel(t, r.ex1, r.ey1);
        const auto e2 = Pixel(t, r.ex2, r.ey2);
        EXPECT_NEAR(a.x, e1.first, 1.0) << r.what;
        EXPECT_NEAR(a.y, e1.second, 1.0) << r.what;
        EXPECT_NEAR(b.x, e2.first, 1.0) << r.what;
        EXPECT_NEAR(b.y, e2.second, 1.0) << r.what;
    }
    // The segment that lay on the far depth shrinks to its point exactly.
    CVector3D a(1002, 3994, 0), b(1010, 4500, 0);
    ASSERT_TRUE(t.ProjectLine(&a, &b, false));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
}

TEST(Perspective, ProjectLineCutsToThePicture)
{
    const auto t = MakeView(40.0);
    // Across the whole view, well beyond both sides.
    CVector3D a(900.0, 2003.0, 0.0), b(1100.0, 2003.0, 0.0);
    ASSERT_TRUE(t.ProjectLine(&a, &b, true));
    EXPECT_DOUBLE_EQ(a.x, 0.0);
    EXPECT_DOUBLE_EQ(b.x, 300.0);
    EXPECT_DOUBLE_EQ(a.y, b.y);
    // Off to the side: nothing.
    CVector3D c(1100.0, 1995.0, 0.0), d(1100.0, 2010.0, 0.0);
    EXPECT_FALSE(t.ProjectLine(&c, &d, true));
    EXPECT_TRUE(t.ProjectLine(&c, &d, false));
    EXPECT_GT(c.x, 300.0);
}

TEST(ClippingEngine, LiangBarskyResults)
{
    const CClippingEngine clip(0.0, 0.0, 100.0, 50.0);
    struct Row {
        const char* what;
        CLine line;
        int result;
        CLine after;
    };
    const Row rows[] = {
        {"inside", {10, 10, 90, 40}, 1, {10, 10, 90, 40}},
        {"a point inside", {10, 10, 10, 10}, 1, {10, 10, 10, 10}},
        {"end on the edge", {10, 50, 90, 50}, 1, {10, 50, 90, 50}},
        {"crossing the right edge", {50, 25, 150, 25}, 2, {50, 25, 100, 25}},
        {"crossing it backwards", {150, 25, 50, 25}, 2, {100, 25, 50, 25}},
        {"through both sides", {-50, 25, 150, 25}, 2, {0, 25, 100, 25}},
        {"diagonal through a corner", {-10, -10, 110, 110}, 2, {0, 0, 50, 50}},
        {"parallel above", {-10, 60, 110, 60}, 0, {-10, 60, 110, 60}},
        {"parallel to the left", {-1, 0, -1, 50}, 0, {-1, 0, -1, 50}},
        {"past a corner", {90, -20, 120, 10}, 0, {90, -20, 120, 10}},
        {"a point outside", {200, 10, 200, 10}, 0, {200, 10, 200, 10}},
    };
    for (const auto& r : rows) {
        CLine line = r.line;
        EXPECT_EQ(clip.ClipLine(line), r.result) << r.what;
        EXPECT_DOUBLE_EQ(line.Start.x, r.after.Start.x) << r.what;
        EXPECT_DOUBLE_EQ(line.Start.y, r.after.Start.y) << r.what;
        EXPECT_DOUBLE_EQ(line.End.x, r.after.End.x) << r.what;
        EXPECT_DOUBLE_EQ(line.End.y, r.after.End.y) << r.what;
    }
}

TEST(Perspective, EyePlaneFarPointsAndNaNsSaturateOrGoUndrawn)
{
    // Tilt 90: depth = northing - 1994 exactly, so northing 1969 lies on the
    // eye plane and the divide gets 1e-17.
    const auto up = MakeView(90.0);
    int64_t px = 0, py = 0;
    ASSERT_TRUE(up.WorldToScreen(1001.0, 1969.0, &px, &py));
    EXPECT_EQ(px, 1 << 30);
    EXPECT_EQ(std::llabs(py), 1 << 30);
    EXPECT_EQ(up.GetImplementPixelWidth(1000.0, 1969.0), int64_t{2} << 30);
    // A segment through the eye plane is cut at the near depth first.
    CVector3D a(1001.0, 1900.0, 0.0), b(1001.0, 2100.0, 0.0);
    EXPECT_TRUE(up.ProjectLine(&a, &b, false));
    for (double v : {a.x, a.y, b.x, b.y}) EXPECT_LE(std::fabs(v), kPixelLimit);

    // A NaN heading draws nothing.
    const auto lost = MakeView(40.0, kNaN);
    EXPECT_FALSE(lost.WorldToScreen(1001.0, 2001.0, &px, &py));
    EXPECT_EQ(px, 0);
    EXPECT_EQ(lost.GetImplementPixelWidth(1001.0, 2001.0), 0);
    CVector3D c(1000.0, 2000.0, 0.0), d(1001.0, 2010.0, 0.0);
    EXPECT_FALSE(lost.ProjectLine(&c, &d, false));
    EXPECT_FALSE(lost.ProjectLine(&c, &d, true));

    // A point 10^9 m away at the narrowest window.
    auto narrow = MakeView(40.0);
    narrow.ZoomIn();
    narrow.ZoomIn();
    ASSERT_DOUBLE_EQ(narrow.MaxX - narrow.MinX, 25.0);
    ASSERT_TRUE(narrow.WorldToScreen(1000.0 + 1e9, 2000.0, &px, &py));
    EXPECT_EQ(px, 1 << 30);
    for (bool clip : {false, true}) {
        CVector3D e(1000.0, 2000.0, 0.0), f(1000.0 + 1e9, 2000.0, 0.0);
        ASSERT_TRUE(narrow.ProjectLine(&e, &f, clip));
        EXPECT_LE(std::fabs(f.x), clip ? 300.0 : kPixelLimit);
    }
}

TEST(Perspective, AFarLineCrossesThePictureWhereTheSameNearLineDoes)
{
    // Tilt 0 and whole metres: the near line's ends are exact pixels. The
    // line runs through (1001, 2003) with direction (1, 2).
    const auto t = MakeView(0.0);
    const auto project = [&](double reach, bool clip) {
        CVector3D a(1001.0 - reach, 2003.0 - 2 * reach, 0.0), b(1001.0 + reach, 2003.0 + 2 * reach, 0.0);
        EXPECT_TRUE(t.ProjectLine(&a, &b, clip)) << reach;
        return CLine(a.x, a.y, b.x, b.y);
    };
    const CLine nearClipped = project(20.0, true);  // ends just off the picture
    const CLine farClipped = project(1e9, true);
    EXPECT_NEAR(farClipped.Start.x, nearClipped.Start.x, 1e-6);
    EXPECT_NEAR(farClipped.Start.y, nearClipped.Start.y, 1e-6);
    EXPECT_NEAR(farClipped.End.x, nearClipped.End.x, 1e-6);
    EXPECT_NEAR(farClipped.End.y, nearClipped.End.y, 1e-6);

    // Unclipped, the far ends are saturated along the same line.
    const CLine far = project(1e9, false);
    const CLine nearLine = project(20.0, false);
    const double slope = (nearLine.End.y - nearLine.Start.y) / (nearLine.End.x - nearLine.Start.x);
    EXPECT_DOUBLE_EQ(slope, -2.0);
    for (const CPoint& p : {far.Start, far.End}) {
        EXPECT_LE(std::fabs(p.x), kPixelLimit);
        EXPECT_LE(std::fabs(p.y), kPixelLimit);
        EXPECT_NEAR((p.y - nearLine.Start.y) - slope * (p.x - nearLine.Start.x), 0.0, 1.0);
    }
}

}  // namespace
