#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "API/Geometry/ApplicationMap.h"

namespace {

// An axis-aligned rectangle as a rate zone of a layer (1..4).
CPolygon* Zone(int32_t id, double rate, int layer, double x0, double y0, double x1, double y1)
{
    auto* p = new CPolygon(id);
    p->Value = rate;
    p->Layer = layer;
    p->AppendVertex(CPoint(x0, y0));
    p->AppendVertex(CPoint(x1, y0));
    p->AppendVertex(CPoint(x1, y1));
    p->AppendVertex(CPoint(x0, y1));
    return p;
}

std::vector<int32_t> WalkIds(CApplicationMap& map, int layer)
{
    std::vector<int32_t> ids;
    CPolygon out;
    for (bool more = map.GetFirstPolygon(layer, out); more; more = map.GetNextPolygon(layer, out))
        ids.push_back(out.Id);
    return ids;
}

TEST(RateMap, NotLoadedAnswersNothing) {
    CApplicationMap map;
    ASSERT_TRUE(map.AddPolygon(0, Zone(1, 100, 1, 0, 0, 10, 10)));
    EXPECT_FALSE(map.IsLoaded());
    EXPECT_EQ(map.GetRateAt(1, CPoint(5, 5)), 0);
    EXPECT_EQ(map.GetLegendCount(1), 0);
    EXPECT_EQ(map.GetLegendValue(1, 0), 0);
    EXPECT_EQ(map.GetLegendColour(1, 1), 0xffffffu);
    EXPECT_EQ(map.GetColourForRate(1, 100), 0xffffffu);
    CPolygon out;
    EXPECT_FALSE(map.GetFirstPolygon(1, out));
    map.BuildLegend();
    EXPECT_TRUE(map.IsLoaded());
    EXPECT_EQ(map.GetRateAt(1, CPoint(5, 5)), 100);
}

TEST(RateMap, AddPolygonRefusals) {
    CApplicationMap map;
    EXPECT_FALSE(map.AddPolygon(0, nullptr));
    const double bad[] = {-1, -0.5, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(), 4294967295.0, 1e12};
    for (double rate : bad) {
        std::unique_ptr<CPolygon> p(Zone(1, rate, 1, 0, 0, 1, 1));
        EXPECT_FALSE(map.AddPolygon(0, p.get())) << rate;  // refused: still ours to free
    }
    for (int layer : {-1, 4}) {
        std::unique_ptr<CPolygon> p(Zone(1, 10, 1, 0, 0, 1, 1));
        EXPECT_FALSE(map.AddPolygon(layer, p.get())) << layer;
    }
    for (int layer = 1; layer <= 4; ++layer) EXPECT_EQ(map.GetPolygonCount(layer), 0);
    EXPECT_TRUE(map.AddPolygon(3, Zone(1, 4294967294.5, 4, 0, 0, 1, 1)));  // the largest key
    EXPECT_TRUE(map.AddPolygon(0, Zone(2, 0, 1, 0, 0, 1, 1)));
    EXPECT_EQ(map.GetPolygonCount(4), 1);
}

TEST(RateMap, LegendAndColours) {
    CApplicationMap map;
    // Added out of order; the legend follows the key order (whole rates).
    map.AddPolygon(0, Zone(1, 150, 1, 0, 0, 1, 1));
    map.AddPolygon(0, Zone(2, 50, 1, 0, 0, 1, 1));
    map.AddPolygon(0, Zone(3, 100, 1, 0, 0, 1, 1));
    map.AddPolygon(0, Zone(4, 100.5, 1, 0, 0, 1, 1));
    map.AddPolygon(0, Zone(5, 50, 1, 0, 0, 1, 1));  // same rate again: one step
    map.BuildLegend();
    ASSERT_TRUE(map.IsLoaded());
    EXPECT_EQ(map.GetLegendCount(1), 5);
    const double steps[] = {0, 50, 100, 100.5, 150};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(map.GetLegendValue(1, i), steps[i]);
        EXPECT_EQ(map.GetLegendColour(1, i), CApplicationMap::kColours[i]);
    }
    EXPECT_EQ(map.GetLegendValue(1, 5), 0);
    EXPECT_EQ(map.GetLegendColour(1, 5), 0xffffffu);
    EXPECT_EQ(map.GetLegendColour(1, -1), 0xffffffu);
    EXPECT_EQ(map.GetLegendCount(2), 1);  // empty layer: just step 0
    EXPECT_EQ(map.GetLegendCount(0), 0);
    EXPECT_EQ(map.GetLegendCount(5), 0);

    struct Case { double rate; TColor colour; };
    const Case cases[] = {
        {0, 0xffffff}, {-5, 0xffffff}, {25, 0x004080}, {50, 0x004080}, {75, 0x8000c0},
        {100.2, 0x000080}, {150, 0x0000c0}, {150.01, 0x404040}, {200, 0x404040},
    };
    for (const auto& c : cases) EXPECT_EQ(map.GetColourForRate(1, c.rate), c.colour) << c.rate;
    EXPECT_EQ(map.GetColourForRate(0, 75), 0xffffffu);
}

TEST(RateMap, MoreThanFifteenRatesShareTheLastStep) {
    CApplicationMap map;
    for (int i = 1; i <= 20; ++i) map.AddPolygon(0, Zone(i, i * 10.0, 1, 0, 0, 1, 1));
    map.BuildLegend();
    EXPECT_EQ(map.GetLegendCount(1), 16);
    EXPECT_EQ(map.GetLegendValue(1, 14), 140);
    EXPECT_EQ(map.GetLegendValue(1, 15), 200);
    EXPECT_EQ(map.GetColourForRate(1, 180), 0x404040u);
}

TEST(RateMap, ReloadWithFewerStepsForgetsTheOldLegend) {
    CApplicationMap map;
    for (int i = 1; i <= 8; ++i) map.AddPolygon(0, Zone(i, i * 100.0, 1, 0, 0, 1, 1));
    map.BuildLegend();
    EXPECT_EQ(map.GetColourForRate(1, 750), CApplicationMap::kColours[8]);

    map.Clear();
    EXPECT_FALSE(map.IsLoaded());
    EXPECT_EQ(map.GetPolygonCount(1), 0);
    map.AddPolygon(0, Zone(1, 10, 1, 0, 0, 1, 1));
    map.AddPolygon(0, Zone(2, 20, 1, 0, 0, 1, 1));
    map.BuildLegend();
    EXPECT_EQ(map.GetLegendCount(1), 3);
    // Above the new largest rate: the last colour, not a step of the old map.
    EXPECT_EQ(map.GetColourForRate(1, 750), 0x404040u);
    EXPECT_EQ(map.GetColourForRate(1, 15), CApplicationMap::kColours[2]);
    for (int step = 3; step < 16; ++step) EXPECT_EQ(map.GetLegendValue(1, step), 0);
    EXPECT_EQ(WalkIds(map, 1), (std::vector<int32_t>{1, 2}));
}

TEST(RateMap, RateAtAPoint) {
    CApplicationMap map;
    // Two overlapping zones: the lower whole rate is tested first and wins,
    // whatever the order they were added in.
    map.AddPolygon(0, Zone(1, 120.7, 1, 0, 0, 100, 100));
    map.AddPolygon(0, Zone(2, 80.2, 1, 50, 50, 150, 150));
    // Same whole rate: insertion order decides.
    map.AddPolygon(0, Zone(3, 200.9, 1, 200, 0, 300, 100));
    map.AddPolygon(0, Zone(4, 200.1, 1, 250, 0, 350, 100));
    // A polygon in layer 2's tree that claims layer 3 is never used.
    map.AddPolygon(1, Zone(5, 60, 3, 0, 0, 100, 100));
    map.AddPolygon(1, Zone(6, 70, 2, 0, 0, 100, 100));
    map.AddPolygon(2, Zone(7, 33, 3, 0, 0, 10, 10));
    map.BuildLegend();
    map.SetDefaultRate(1, 45);

    struct Case { int layer; CPoint p; double rate; };
    const Case cases[] = {
        {1, {25, 25}, 120.7},   {1, {75, 75}, 80.2},   {1, {125, 125}, 80.2},
        {1, {275, 50}, 200.9},  {1, {325, 50}, 200.1}, {1, {500, 500}, 45},
        {1, {100, 25}, 45},     // on the right edge: outside (even-odd rule)
        {2, {50, 50}, 70},      {2, {500, 500}, 0},    {3, {5, 5}, 33},
        {4, {5, 5}, 0},         {0, {5, 5}, 0},        {5, {5, 5}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.GetRateAt(c.layer, c.p), c.rate) << c.layer << " " << c.p.x << "," << c.p.y;

    map.Clear();
    EXPECT_EQ(map.GetDefaultRate(1), 0);
    map.AddPolygon(0, Zone(1, 10, 1, 0, 0, 1, 1));
    map.BuildLegend();
    EXPECT_EQ(map.GetRateAt(1, CPoint(5, 5)), 0);
}

TEST(RateMap, RateAtMatchesAFullScan) {
    // Random overlapping triangles and quads against a plain first-match scan
    // in key order: the quick northing filter must never change an answer.
    CApplicationMap map;
    std::vector<const CPolygon*> byKey;
    std::vector<std::unique_ptr<CPolygon>> copies;
    unsigned seed = 17;
    const auto rnd = [&](double lo, double hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * ((seed >> 8) % 100000) / 100000.0;
    };
    for (int i = 0; i < 300; ++i) {
        auto* p = new CPolygon(i + 1);
        p->Value = std::floor(rnd(0, 20)) + (i % 3) * 0.25;
        p->Layer = 1;
        const int n = 3 + i % 3;
        const double cx = rnd(0, 1000), cy = rnd(0, 1000);
        for (int k = 0; k < n; ++k) p->AppendVertex(CPoint(cx + rnd(-80, 80), cy + rnd(-80, 80)));
        copies.emplace_back(new CPolygon(*p));
        ASSERT_TRUE(map.AddPolygon(0, p));
    }
    map.BuildLegend();
    // Model of the key order: ascending whole rate, then insertion order.
    for (const auto& c : copies) byKey.push_back(c.get());
    const auto byWholeRate = [](const CPolygon* a, const CPolygon* b) {
        return static_cast<uint32_t>(a->Value) < static_cast<uint32_t>(b->Value);
    };
    std::stable_sort(byKey.begin(), byKey.end(), byWholeRate);
    EXPECT_EQ(WalkIds(map, 1).size(), byKey.size());
    const auto compare = [&] {
        for (int i = 0; i < 3000; ++i) {
            const CPoint p(rnd(-50, 1050), rnd(-50, 1050));
            double want = 0;
            for (const auto* poly : byKey)
                if (poly->Contains(p)) { want = poly->Value; break; }
            ASSERT_EQ(map.GetRateAt(1, p), want) << p.x << "," << p.y;
        }
    };
    compare();

    // A zone added after the legend was built is still found (whole rate 0:
    // first in key order), before and after the next build.
    auto* late = new CPolygon(999);
    late->Value = 0.5;
    late->Layer = 1;
    for (const CPoint& v : {CPoint(400, 400), CPoint(600, 400), CPoint(500, 600)}) late->AppendVertex(v);
    copies.emplace_back(new CPolygon(*late));
    byKey.push_back(copies.back().get());
    std::stable_sort(byKey.begin(), byKey.end(), byWholeRate);
    ASSERT_TRUE(map.AddPolygon(0, late));
    compare();
    map.BuildLegend();
    compare();
}

// The index must answer exactly as a first-match scan in key order on
// every kind of map: grids aligned with the axes and turned (boxes that
// overlap their neighbours'), overlapping concave outlines, slivers and
// points, zones the index cannot hold (coordinates that are not finite or
// huge), zones claiming another layer; asked at random points, at every
// vertex, on edges and a hair either side of every box edge.
struct ScanModel {
    std::vector<std::unique_ptr<CPolygon>> copies;  // in filing order
    std::vector<const CPolygon*> byKey;
    double defaultRate = 0;

    void Add(CApplicationMap& map, CPolygon* p)
    {
        copies.emplace_back(new CPolygon(*p));
        ASSERT_TRUE(map.AddPolygon(0, p));
        byKey.push_back(copies.back().get());
        std::stable_sort(byKey.begin(), byKey.end(), [](const CPolygon* a, const CPolygon* b) {
            return static_cast<uint32_t>(a->Value) < static_cast<uint32_t>(b->Value);
        });
    }
    double Want(const CPoint& p) const
    {
        for (const auto* poly : byKey)
            if (poly->Layer == 1 && poly->Contains(p)) return poly->Value;
        return defaultRate;
    }
    // Every vertex, every edge's midpoint and the points just off each
    // zone's box edges.
    std::vector<CPoint> EdgePoints() const
    {
        std::vector<CPoint> out;
        const double inf = std::numeric_limits<double>::infinity();
        for (const auto& c : copies) {
            const auto& v = c->Vertices();
            if (v.empty()) continue;
            double x0 = inf, x1 = -inf, y0 = inf, y1 = -inf;
            const CPoint* prev = &v.rbegin()->second;
            for (const auto& [key, p] : v) {
                out.push_back(p);
                out.push_back(CPoint((p.x + prev->x) / 2, (p.y + prev->y) / 2));
                prev = &p;
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            }
            const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
            for (double x : {x0, x1})
                for (double toward : {-inf, inf}) out.push_back(CPoint(std::nextafter(x, toward), my));
            for (double y : {y0, y1})
                for (double toward : {-inf, inf}) out.push_back(CPoint(mx, std::nextafter(y, toward)));
        }
        return out;
    }
};

CPolygon* Outline(int32_t id, double rate, int layer, const std::vector<CPoint>& points)
{
    auto* p = new CPolygon(id);
    p->Value = rate;
    p->Layer = layer;
    for (const CPoint& v : points) p->AppendVertex(v);
    return p;
}

// A side x side grid of 10 m squares turned by `degrees` about (x0, y0).
void AddGrid(CApplicationMap& map, ScanModel& model, int side, double degrees, double x0, double y0, unsigned& seed)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const auto at = [&](double u, double v) { return CPoint(x0 + u * c - v * s, y0 + u * s + v * c); };
    int32_t id = 1;
    for (int row = 0; row < side; ++row)
        for (int col = 0; col < side; ++col) {
            seed = seed * 1103515245u + 12345u;
            const double u = col * 10.0, v = row * 10.0;
            model.Add(map, Outline(id++, 20 + (seed >> 8) % 40 + 0.5, 1,
                                   {at(u, v), at(u + 10, v), at(u + 10, v + 10), at(u, v + 10)}));
        }
}

class RateMapScan : public ::testing::TestWithParam<int> {};

TEST_P(RateMapScan, IndexAnswersAsAFullScan) {
    CApplicationMap map;
    ScanModel model;
    unsigned seed = 1234u + static_cast<unsigned>(GetParam());
    const auto rnd = [&](double lo, double hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * ((seed >> 8) % 1000000) / 1000000.0;
    };
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // where the random points fall
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    switch (GetParam()) {
        case 0:  // aligned grid, UTM-sized coordinates
            AddGrid(map, model, 20, 0, 500000, 6200000, seed);
            x0 = 499990, x1 = 500210, y0 = 6199990, y1 = 6200210;
            break;
        case 1:  // the same turned 30 degrees
            AddGrid(map, model, 20, 30, 500000, 6200000, seed);
            x0 = 499890, x1 = 500180, y0 = 6199990, y1 = 6200280;
            break;
        case 2:  // overlapping, concave and self-crossing outlines
            for (int i = 0; i < 400; ++i) {
                std::vector<CPoint> pts;
                const double cx = rnd(0, 1000), cy = rnd(0, 1000);
                for (int k = 0, n = 3 + i % 6; k < n; ++k) pts.emplace_back(cx + rnd(-120, 120), cy + rnd(-120, 120));
                model.Add(map, Outline(i + 1, std::floor(rnd(0, 30)) + (i % 4) * 0.25, 1, pts));
            }
            x0 = y0 = -150, x1 = y1 = 1150;
            break;
        case 3:  // slivers, points, a vertical and a horizontal line, another layer's claim
            model.Add(map, Outline(1, 5, 1, {{10, 10}, {20, 10.000000001}, {30, 10}}));
            model.Add(map, Outline(2, 6, 1, {{40, 0}, {40, 50}, {40, 20}}));
            model.Add(map, Outline(3, 7, 1, {{0, 30}, {50, 30}}));
            model.Add(map, Outline(4, 8, 1, {{25, 25}}));
            model.Add(map, Outline(5, 9, 1, {}));
            model.Add(map, Outline(6, 1, 2, {{0, 0}, {50, 0}, {50, 50}, {0, 50}}));  // claims layer 2
            model.Add(map, Outline(7, 10, 1, {{0, 0}, {50, 0}, {50, 50}, {0, 50}}));
            model.Add(map, Outline(8, 3, 1, {{-1e-300, -1e-300}, {1e-300, -1e-300}, {0, 1e-300}}));
            x0 = y0 = -10, x1 = y1 = 60;
            break;
        case 4:  // zones the index cannot hold, beside ordinary ones
            model.Add(map, Outline(1, 2, 1, {{0, 0}, {nan, 10}, {10, 10}, {10, 0}}));
            model.Add(map, Outline(2, 3, 1, {{20, 0}, {inf, 5}, {30, 10}}));
            model.Add(map, Outline(3, 4, 1, {{-1e200, 0}, {1e200, 0}, {0, 40}}));
            model.Add(map, Outline(4, 1, 1, {{5, 5}, {15, 5}, {15, nan}, {5, 15}}));
            model.Add(map, Outline(5, 6, 1, {{0, 0}, {40, 0}, {40, 40}, {0, 40}}));
            model.Add(map, Outline(6, 0.5, 1, {{-inf, 20}, {inf, 20}, {0, 30}}));
            x0 = y0 = -10, x1 = y1 = 50;
            break;
    }
    map.BuildLegend();
    map.SetDefaultRate(1, 7.25);
    model.defaultRate = 7.25;

    std::vector<CPoint> points = model.EdgePoints();
    for (int i = 0; i < 2000; ++i) points.emplace_back(rnd(x0, x1), rnd(y0, y1));
    for (double x : {nan, inf, -inf, 5.0})
        for (double y : {nan, inf, -inf, 5.0}) points.emplace_back(x, y);
    for (const CPoint& p : points) {
        const double want = model.Want(p);
        const double got = map.GetRateAt(1, p);
        ASSERT_TRUE(got == want || (std::isnan(got) && std::isnan(want)))
            << "map " << GetParam() << " at " << p.x << "," << p.y << ": " << got << " instead of " << want;
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, RateMapScan, ::testing::Range(0, 5));

TEST(RateMap, PolygonWalks) {
    CApplicationMap map;
    map.AddPolygon(0, Zone(1, 30, 1, 0, 0, 1, 1));
    map.AddPolygon(0, Zone(2, 10, 1, 0, 0, 1, 1));
    map.AddPolygon(0, Zone(3, 10, 1, 0, 0, 1, 1));
    map.AddPolygon(1, Zone(4, 5, 2, 0, 0, 1, 1));
    map.AddPolygon(2, Zone(5, 5, 1, 0, 0, 1, 1));  // wrong layer number for layer 3
    map.BuildLegend();
    EXPECT_EQ(WalkIds(map, 1), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(WalkIds(map, 2), (std::vector<int32_t>{4}));
    EXPECT_TRUE(WalkIds(map, 3).empty());
    EXPECT_TRUE(WalkIds(map, 4).empty());

    // The out polygon is a full copy; a failed call leaves it cleared.
    CPolygon out;
    ASSERT_TRUE(map.GetFirstPolygon(1, out));
    EXPECT_EQ(out.Value, 10);
    EXPECT_EQ(out.GetCount(), 4);
    EXPECT_FALSE(map.GetNextPolygon(2, out));  // not the layer being walked
    EXPECT_EQ(out.GetCount(), 0);
    ASSERT_TRUE(map.GetNextPolygon(1, out));  // the walk of layer 1 goes on
    EXPECT_EQ(out.Id, 3);

    // Two walks with their own cursors interleave without disturbing each other.
    CRateMapWalk a, b;
    std::vector<int32_t> ida, idb;
    CPolygon pa, pb;
    bool moreA = map.GetFirstPolygon(1, pa, a);
    bool moreB = map.GetFirstPolygon(1, pb, b);
    while (moreA || moreB) {
        if (moreA) { ida.push_back(pa.Id); moreA = map.GetNextPolygon(1, pa, a); }
        if (moreB) { idb.push_back(pb.Id); moreB = map.GetNextPolygon(1, pb, b); }
        if (moreB) { idb.push_back(pb.Id); moreB = map.GetNextPolygon(1, pb, b); }
    }
    EXPECT_EQ(ida, (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(idb, ida);

    // Clearing ends a walk that was running.
    ASSERT_TRUE(map.GetFirstPolygon(1, pa, a));
    map.Clear();
    map.AddPolygon(0, Zone(9, 1, 1, 0, 0, 1, 1));
    map.BuildLegend();
    EXPECT_FALSE(map.GetNextPolygon(1, pa, a));
}

}  // namespace
