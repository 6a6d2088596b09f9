/*
 * Checks the polygon's keyed vertices, its copying, area and containment, and the ownership of
 * objects held by CShapes. Vertices form the outline in ascending key order, so gaps between keys
 * must not change the shape. Two helpers build the test outlines, one with chosen keys and one
 * with keys handed out by AppendVertex.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "API/Geometry/Polygon.h"
#include "API/Geometry/Shapes.h"

namespace {

CPolygon Keyed(const std::vector<std::pair<int32_t, CPoint>>& vertices)
{
    CPolygon p;
    // AddVertex refuses a key already in use, so a repeated key in a test's list is reported here
    // instead of quietly dropping a corner.
    for (const auto& [key, point] : vertices) EXPECT_TRUE(p.AddVertex(key, point));
    return p;
}

CPolygon Appended(const std::vector<CPoint>& vertices)
{
    CPolygon p;
    for (const auto& v : vertices) p.AppendVertex(v);
    return p;
}

TEST(Polygon, VertexKeys) {
    CPolygon p(42);
    EXPECT_EQ(p.Id, 42);
    EXPECT_EQ(p.Layer, 1);
    // -1 means there are no vertices.
    EXPECT_EQ(p.GetFirstKey(), -1);
    EXPECT_EQ(p.GetLastKey(), -1);
    EXPECT_TRUE(p.AppendVertex(CPoint(1, 1)));
    EXPECT_EQ(p.GetFirstKey(), 1);
    EXPECT_TRUE(p.AddVertex(10, CPoint(2, 2)));
    // Appending uses the last key plus one, here 10 + 1 = 11; it does not fill the gap between 1
    // and 10.
    EXPECT_TRUE(p.AppendVertex(CPoint(3, 3)));
    EXPECT_EQ(p.GetLastKey(), 11);
    EXPECT_EQ(p.GetCount(), 3);

    CPoint v;
    // A refused add must leave the old vertex in place, so x is still 2 below.
    EXPECT_FALSE(p.AddVertex(10, CPoint(9, 9)));
    EXPECT_TRUE(p.GetVertex(10, v));
    EXPECT_EQ(v.x, 2);
    // SetVertex only replaces: an unknown key is refused and no vertex is created, as the
    // unchanged count shows.
    EXPECT_FALSE(p.SetVertex(5, CPoint(9, 9)));
    EXPECT_FALSE(p.GetVertex(5, v));
    EXPECT_EQ(p.GetCount(), 3);
    EXPECT_TRUE(p.SetVertex(10, CPoint(4, 4)));
    EXPECT_TRUE(p.GetVertex(10, v));
    EXPECT_EQ(v.x, 4);

    // A key after INT32_MAX does not exist: refused rather than wrapped.
    CPolygon top;
    top.AddVertex(INT32_MAX, CPoint(0, 0));
    EXPECT_FALSE(top.AppendVertex(CPoint(1, 1)));
    EXPECT_EQ(top.GetCount(), 1);
}

TEST(Polygon, ClearAndCopy) {
    CPolygon p(7);
    p.Name = "zone";
    p.Value = 120.5;
    p.Layer = 3;
    p.AppendVertex(CPoint(0, 0));
    CPolygon q(9);
    // The assignment takes over everything, including the Id, so q's 9 becomes 7.
    q = p;
    EXPECT_EQ(q.Id, 7);
    EXPECT_EQ(q.Name, "zone");
    EXPECT_EQ(q.Value, 120.5);
    EXPECT_EQ(q.Layer, 3);
    EXPECT_EQ(q.GetCount(), 1);
    p.Clear();
    // Clear keeps the Id but sets the name, value, layer and vertices back to those of a new
    // polygon.
    EXPECT_EQ(p.Id, 7);
    EXPECT_TRUE(p.Name.empty());
    EXPECT_EQ(p.Value, 0);
    EXPECT_EQ(p.Layer, 1);
    EXPECT_EQ(p.GetCount(), 0);
    // q still has its vertex after p was cleared, so the copy does not share p's vertices.
    EXPECT_EQ(q.GetCount(), 1);
}

TEST(Polygon, ContainsAndAreaTable) {
    const CPolygon square = Appended({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // The same corners in the opposite turning direction: the area must still come out as +1, not
    // -1.
    const CPolygon squareReversed = Appended({{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    // The same square under keys with gaps, and in a different starting key.
    const CPolygon squareGaps = Keyed({{10, {0, 0}}, {25, {1, 0}}, {26, {1, 1}}, {400, {0, 1}}});
    // An L shape (concave): 2x2 minus the top-right unit square, area 3.
    const CPolygon ell = Keyed({{3, {0, 0}}, {4, {2, 0}}, {7, {2, 1}}, {8, {1, 1}}, {20, {1, 2}}, {21, {0, 2}}});
    const CPolygon triangle = Appended({{0, 0}, {4, 0}, {0, 3}});
    // Fewer than three corners enclose nothing: the area is 0 and even (2, 0), which lies on the
    // segment, is not contained.
    const CPolygon twoPoints = Appended({{0, 0}, {4, 0}});
    const CPolygon empty;

    struct Case {
        const char* what;
        const CPolygon* polygon;
        double area;
        std::vector<CPoint> inside, outside;
    };
    // Points were picked to catch shortcuts. (1.5, 1.5) is within the L's bounding box but in its
    // missing corner. In the triangle the slanted side is at y = 0.75 for x = 3, so (3, 0.5) is
    // inside and (3, 2) is not.
    const Case cases[] = {
        {"square", &square, 1, {{0.5, 0.5}, {0.01, 0.99}}, {{1.5, 0.5}, {-0.5, 0.5}, {0.5, 1.5}, {0.5, -0.1}}},
        {"square reversed", &squareReversed, 1, {{0.5, 0.5}}, {{1.5, 0.5}, {0.5, 2}}},
        {"square with key gaps", &squareGaps, 1, {{0.5, 0.5}, {0.9, 0.1}}, {{1.5, 0.5}, {0.5, 1.01}}},
        {"L with key gaps", &ell, 3, {{0.5, 0.5}, {1.5, 0.5}, {0.5, 1.5}}, {{1.5, 1.5}, {2.5, 0.5}, {1.9, 1.9}}},
        {"triangle", &triangle, 6, {{1, 1}, {3, 0.5}}, {{3, 2}, {-1, 1}}},
        {"two points", &twoPoints, 0, {}, {{2, 0}, {2, 1}}},
        {"empty", &empty, 0, {}, {{0, 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.polygon->GetArea(), c.area) << c.what;
        for (const auto& p : c.inside) EXPECT_TRUE(c.polygon->Contains(p)) << c.what << " " << p.x << "," << p.y;
        for (const auto& p : c.outside) EXPECT_FALSE(c.polygon->Contains(p)) << c.what << " " << p.x << "," << p.y;
    }
}

TEST(Polygon, AreaInUtmMetres) {
    // A 100 m x 50 m field at real UTM magnitudes keeps its area exactly.
    const CPolygon field = Appended({{500000, 6200000}, {500100, 6200000}, {500100, 6200050}, {500000, 6200050}});
    // Products of these coordinates are about 3.1e12, far below 2^53, so whole metres lose nothing
    // to rounding: 100 * 50 = 5000.
    EXPECT_DOUBLE_EQ(field.GetArea(), 5000);
    EXPECT_TRUE(field.Contains(CPoint(500050, 6200025)));
    EXPECT_FALSE(field.Contains(CPoint(500150, 6200025)));
}

TEST(Shapes, ClearDeletesWhatItHolds) {
    // Run under the leak checker: every point and polygon must be freed.
    CShapes shapes;
    for (uint32_t i = 0; i < 10; ++i) {
        // A successful insert hands the object over to the container, so the test never deletes
        // it.
        EXPECT_TRUE(shapes.Points.TryInsert(i, 0, new CPoint(i, i)));
        EXPECT_TRUE(shapes.Polygons.TryInsert(i, 0, new CPolygon(static_cast<int32_t>(i))));
        EXPECT_TRUE(shapes.Boundaries.TryInsert(i, 0, new CPolygon(static_cast<int32_t>(i))));
    }
    shapes.Clear();
    // The counts show only that the containers are empty; that the objects were freed is left to
    // the leak checker.
    EXPECT_EQ(shapes.Points.GetCount(), 0);
    EXPECT_EQ(shapes.Polygons.GetCount(), 0);
    EXPECT_EQ(shapes.Boundaries.GetCount(), 0);
    shapes.Boundaries.TryInsert(0, 0, new CPolygon(1));  // freed by the destructor
}

}  // namespace
