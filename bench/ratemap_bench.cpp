// Rate maps: the rate at the machine's position, side by side with two
// peers in the same program, and the load of a map.
//
// Maps are square grids of square 10 m zones, either aligned with the axes
// or turned 30 degrees (then every zone's box overlaps its neighbours'),
// with random rates so that key order is not position order, filed in
// random order. Arguments: number of zones (1k to 1M), turned (0 or 1).
//   BM_RateAt:     CApplicationMap::GetRateAt.
//   BM_PeerRTree:  a Boost.Geometry R-tree of the zones' boxes (packed), the
//                  candidates tested on flat vertex arrays, the first in key
//                  order that contains the point answers.
//   BM_PeerScan:   every zone in key order, box first, then the outline.
// Each question is a random point of the map's extent (about a quarter of
// the turned map's extent lies outside every zone).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/function_output_iterator.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "API/Geometry/ApplicationMap.h"

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;

constexpr double kCell = 10.0;
constexpr double kX0 = 500000, kY0 = 6200000;

struct Zone {
    double rate = 0;
    std::vector<CPoint> outline;
};

struct MapData {
    std::vector<Zone> zones;  // in filing order
    std::vector<CPoint> queries;
};

MapData MakeData(int64_t n, bool turned)
{
    MapData d;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    const double angle = turned ? 30.0 * M_PI / 180.0 : 0.0;
    const double c = std::cos(angle), s = std::sin(angle);
    auto place = [&](double u, double v) { return CPoint(kX0 + u * c - v * s, kY0 + u * s + v * c); };
    std::mt19937 rng(2024);
    for (int64_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(i % side) * kCell, v = static_cast<double>(i / side) * kCell;
        Zone z;
        z.rate = 50 + static_cast<double>(rng() % 200) + 0.5;
        z.outline = {place(u, v), place(u + kCell, v), place(u + kCell, v + kCell), place(u, v + kCell)};
        d.zones.push_back(std::move(z));
    }
    std::shuffle(d.zones.begin(), d.zones.end(), rng);
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const Zone& z : d.zones)
        for (const CPoint& p : z.outline) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
    std::uniform_real_distribution<double> ux(minX, maxX), uy(minY, maxY);
    for (int q = 0; q < 4096; ++q) d.queries.emplace_back(ux(rng), uy(rng));
    return d;
}

// One map at a time stays built (a million zones take a while and a few
// hundred megabytes); repetitions of the same arguments reuse it.
const MapData& DataOf(int64_t n, bool turned)
{
    static std::pair<int64_t, bool> key{-1, false};
    static std::unique_ptr<MapData> data;
    if (!data || key != std::pair{n, turned}) {
        data.reset();
        data = std::make_unique<MapData>(MakeData(n, turned));
        key = {n, turned};
    }
    return *data;
}

void Fill(CApplicationMap& map, const MapData& d)
{
    int32_t id = 1;
    for (const Zone& z : d.zones) {
        auto* p = new CPolygon(id++);
        p->Value = z.rate;
        p->Layer = 1;
        for (const CPoint& v : z.outline) p->AppendVertex(v);
        map.AddPolygon(0, p);
    }
    map.BuildLegend();
}

// The zones in the map's key order (whole rate, then filing order), with
// boxes and flat outlines.
struct FlatZones {
    std::vector<double> rate;
    std::vector<BBox> box;
    std::vector<uint32_t> first;  // into points, one more than zones
    std::vector<CPoint> points;

    explicit FlatZones(const MapData& d)
    {
        std::vector<size_t> order(d.zones.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return static_cast<uint32_t>(d.zones[a].rate) < static_cast<uint32_t>(d.zones[b].rate);
        });
        for (size_t i : order) {
            const Zone& z = d.zones[i];
            rate.push_back(z.rate);
            first.push_back(static_cast<uint32_t>(points.size()));
            BBox b(BPoint(z.outline[0].x, z.outline[0].y), BPoint(z.outline[0].x, z.outline[0].y));
            for (const CPoint& p : z.outline) {
                points.push_back(p);
                bg::expand(b, BPoint(p.x, p.y));
            }
            box.push_back(b);
        }
        first.push_back(static_cast<uint32_t>(points.size()));
    }

    // The even-odd rule of CPolygon::Contains.
    bool Contains(size_t zone, const CPoint& p) const
    {
        bool inside = false;
        const CPoint* v = points.data() + first[zone];
        const size_t n = first[zone + 1] - first[zone];
        const CPoint* vj = &v[n - 1];
        for (size_t k = 0; k < n; ++k) {
            const CPoint& vi = v[k];
            if (p.y >= vj->y && p.y < vi.y) {
                if ((vj->y - vi.y) * (p.x - vi.x) > (vj->x - vi.x) * (p.y - vi.y)) inside = !inside;
            } else if (p.y < vj->y && p.y >= vi.y) {
                if ((vj->y - vi.y) * (p.x - vi.x) < (vj->x - vi.x) * (p.y - vi.y)) inside = !inside;
            }
            vj = &vi;
        }
        return inside;
    }
};

const CApplicationMap& MapOf(int64_t n, bool turned)
{
    static std::pair<int64_t, bool> key{-1, false};
    static std::unique_ptr<CApplicationMap> map;
    if (!map || key != std::pair{n, turned}) {
        map.reset();
        map = std::make_unique<CApplicationMap>();
        Fill(*map, DataOf(n, turned));
        key = {n, turned};
    }
    return *map;
}

void BM_RateAt(benchmark::State& state)
{
    const MapData& d = DataOf(state.range(0), state.range(1) != 0);
    const CApplicationMap& map = MapOf(state.range(0), state.range(1) != 0);
    size_t q = 0;
    for (auto _ : state) benchmark::DoNotOptimize(map.GetRateAt(1, d.queries[q++ & 4095]));
}

void BM_PeerRTree(benchmark::State& state)
{
    const MapData& d = DataOf(state.range(0), state.range(1) != 0);
    const FlatZones flat(d);
    std::vector<std::pair<BBox, uint32_t>> entries;
    for (uint32_t i = 0; i < flat.box.size(); ++i) entries.emplace_back(flat.box[i], i);
    const bgi::rtree<std::pair<BBox, uint32_t>, bgi::rstar<16>> tree(entries.begin(), entries.end());
    size_t q = 0;
    for (auto _ : state) {
        const CPoint& p = d.queries[q++ & 4095];
        uint32_t best = UINT32_MAX;
        tree.query(bgi::intersects(BPoint(p.x, p.y)),
                   boost::make_function_output_iterator([&](const std::pair<BBox, uint32_t>& e) {
                       if (e.second < best && flat.Contains(e.second, p)) best = e.second;
                   }));
        benchmark::DoNotOptimize(best == UINT32_MAX ? 0.0 : flat.rate[best]);
    }
}

void BM_PeerScan(benchmark::State& state)
{
    const MapData& d = DataOf(state.range(0), state.range(1) != 0);
    const FlatZones flat(d);
    size_t q = 0;
    for (auto _ : state) {
        const CPoint& p = d.queries[q++ & 4095];
        double rate = 0.0;
        for (size_t i = 0; i < flat.box.size(); ++i) {
            const BBox& b = flat.box[i];
            if (p.x < b.min_corner().get<0>() || p.x > b.max_corner().get<0>() || p.y < b.min_corner().get<1>() ||
                p.y > b.max_corner().get<1>())
                continue;
            if (flat.Contains(i, p)) {
                rate = flat.rate[i];
                break;
            }
        }
        benchmark::DoNotOptimize(rate);
    }
}

#define AV_MAPS                                                                                      \
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1}})->ArgNames({"zones", "turned"}) \
        ->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_RateAt) AV_MAPS;
BENCHMARK(BM_PeerRTree) AV_MAPS;
BENCHMARK(BM_PeerScan) AV_MAPS;
#undef AV_MAPS

// Loading a 100 ha prescription (10,000 zones): filing and the legend with
// its index.
void BM_RateMapLoad(benchmark::State& state)
{
    const MapData& d = DataOf(state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        CApplicationMap map;
        Fill(map, d);
        benchmark::DoNotOptimize(map.GetLegendCount(1));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RateMapLoad)->ArgsProduct({{10000, 100000}, {0, 1}})->ArgNames({"zones", "turned"})->Unit(benchmark::kMillisecond);

}  // namespace
