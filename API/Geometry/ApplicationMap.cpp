#include "API/Geometry/ApplicationMap.h"

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>
#include <cmath>
#include <span>

namespace {
// Whole rates up to this fit a key; 0xffffffff itself is never a key.
constexpr double kRateKeyLimit = 4294967295.0;
// Zones with a coordinate beyond this stay out of the index: their outline
// test could overflow, so they are tested on every query instead.
constexpr double kIndexedCoordinateLimit = 1e150;

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using IndexBox = bg::model::box<IndexPoint>;
using IndexEntry = std::pair<IndexBox, uint32_t>;  // box, place in key order
}  // namespace

// Zones by box in an R-tree, so that a query tests only the zones whose box
// holds the point; of those that contain it, the first in key order answers,
// exactly as a scan in key order would.
struct CApplicationMap::ZoneIndex {
    std::vector<const Zone*> ordered;  // every zone in key order
    // The outlines of the indexed zones side by side (zone i's vertices from
    // outlineStart[i] to outlineStart[i + 1]), so that testing a candidate
    // reads one short array rather than a tree of vertices.
    std::vector<uint32_t> outlineStart;
    std::vector<CPoint> outlines;
    bgi::rtree<IndexEntry, bgi::rstar<16>> tree;
    // Zones the tree cannot hold (coordinates not finite or huge), in key
    // order: tested on every query.
    std::vector<uint32_t> always;
};

CApplicationMap::Layer::Layer() = default;
CApplicationMap::Layer::Layer(Layer&&) noexcept = default;
CApplicationMap::Layer& CApplicationMap::Layer::operator=(Layer&&) noexcept = default;
CApplicationMap::Layer::~Layer() = default;

CApplicationMap::CApplicationMap() = default;
CApplicationMap::~CApplicationMap() = default;

void CApplicationMap::Clear()
{
    for (Layer& l : layers_) l = Layer{};
    loaded_ = false;
    ++generation_;
    std::lock_guard<std::mutex> g(walksLock_);
    threadWalks_.clear();
}

bool CApplicationMap::AcceptsPolygon(int64_t layer, double rate)
{
    return layer >= 0 && layer < kLayers && std::isfinite(rate) && rate >= 0.0 && rate < kRateKeyLimit;
}

bool CApplicationMap::AddPolygon(int layer, CPolygon* polygon)
{
    if (polygon == nullptr || !AcceptsPolygon(layer, polygon->Value)) return false;
    const double rate = polygon->Value;
    Layer& l = layers_[static_cast<size_t>(layer)];
    const auto whole = static_cast<uint32_t>(rate);
    // Polygons are never taken out one by one, so the first free running
    // number of a whole rate is the number of polygons already under it.
    uint32_t& next = l.nextNumber[whole];
    Zone zone;
    zone.polygon.reset(polygon);
    UpdateBounds(zone);
    l.zones.emplace(Key{whole, next}, std::move(zone));
    ++next;
    l.index.reset();
    return true;
}

void CApplicationMap::UpdateBounds(Zone& zone)
{
    const auto& v = zone.polygon->Vertices();
    if (v.empty()) {
        zone.minX = zone.minY = 1.0;  // empty range: contains nothing
        zone.maxX = zone.maxY = 0.0;
        return;
    }
    zone.minX = zone.maxX = v.begin()->second.x;
    zone.minY = zone.maxY = v.begin()->second.y;
    for (const auto& [key, p] : v) {
        zone.minX = std::min(zone.minX, p.x);
        zone.maxX = std::max(zone.maxX, p.x);
        zone.minY = std::min(zone.minY, p.y);
        zone.maxY = std::max(zone.maxY, p.y);
    }
}

void CApplicationMap::BuildLegend()
{
    bool found = false;
    for (Layer& l : layers_) {
        l.legend.fill(0.0);
        double last = 0.0;
        int32_t count = 0;
        for (auto& [key, zone] : l.zones) {
            UpdateBounds(zone);  // the polygons are final once the map is built
            const double rate = zone.polygon->Value;
            if (rate > last) {
                const int32_t step = std::min(count + 1, kMaxStep);
                l.legend[static_cast<size_t>(step)] = rate;
                last = rate;
                count = step;
                found = true;
            }
        }
        l.legendCount = count + 1;
        BuildIndex(l);
    }
    if (found) loaded_ = true;
}

void CApplicationMap::BuildIndex(Layer& l)
{
    auto ix = std::make_unique<ZoneIndex>();
    std::vector<IndexEntry> entries;
    entries.reserve(l.zones.size());
    for (const auto& [key, zone] : l.zones) {
        const auto at = static_cast<uint32_t>(ix->ordered.size());
        ix->ordered.push_back(&zone);
        ix->outlineStart.push_back(static_cast<uint32_t>(ix->outlines.size()));
        for (const auto& [vertexKey, p] : zone.polygon->Vertices()) ix->outlines.push_back(p);
        if (!(zone.minY < zone.maxY)) continue;  // flat or empty: contains nothing
        bool tame = true;
        for (const auto& [vertexKey, p] : zone.polygon->Vertices())
            tame = tame && std::fabs(p.x) <= kIndexedCoordinateLimit && std::fabs(p.y) <= kIndexedCoordinateLimit;
        if (!tame) {
            ix->always.push_back(at);
            continue;
        }
        // The outline test holds only between minX and maxX; the margin,
        // far above its rounding, keeps a point on that edge a candidate.
        const double margin =
            std::max(1e-9 * (std::fabs(zone.minX) + std::fabs(zone.maxX) + (zone.maxX - zone.minX)), 1e-9);
        entries.emplace_back(IndexBox(IndexPoint(zone.minX - margin, zone.minY), IndexPoint(zone.maxX + margin, zone.maxY)),
                             at);
    }
    ix->outlineStart.push_back(static_cast<uint32_t>(ix->outlines.size()));
    ix->tree = bgi::rtree<IndexEntry, bgi::rstar<16>>(entries.begin(), entries.end());  // packed
    l.index = std::move(ix);
}

void CApplicationMap::SetDefaultRate(int layer, double rate)
{
    if (ValidLayer(layer)) layers_[static_cast<size_t>(layer - 1)].defaultRate = rate;
}

double CApplicationMap::GetDefaultRate(int layer) const
{
    return ValidLayer(layer) ? layers_[static_cast<size_t>(layer - 1)].defaultRate : 0.0;
}

bool CApplicationMap::StartWalk(int layer, CPolygon& out, CRateMapWalk& walk) const
{
    out.Clear();
    walk.running_ = false;
    if (!loaded_ || !ValidLayer(layer)) return false;
    const Layer& l = layers_[static_cast<size_t>(layer - 1)];
    if (l.zones.empty()) return false;
    const auto& [key, zone] = *l.zones.begin();
    if (zone.polygon->Layer != layer) return false;
    out = *zone.polygon;
    walk.running_ = true;
    walk.layer_ = layer;
    walk.lastKey_ = key;
    walk.generation_ = generation_;
    return true;
}

bool CApplicationMap::StepWalk(int layer, CPolygon& out, CRateMapWalk& walk) const
{
    out.Clear();
    if (!loaded_ || !walk.running_ || walk.layer_ != layer) return false;
    if (walk.generation_ != generation_) {  // cleared since the walk began
        walk.running_ = false;
        return false;
    }
    const Layer& l = layers_[static_cast<size_t>(layer - 1)];
    auto it = l.zones.upper_bound(walk.lastKey_);
    if (it == l.zones.end()) {
        walk.running_ = false;
        return false;
    }
    out = *it->second.polygon;
    walk.lastKey_ = it->first;
    return true;
}

bool CApplicationMap::GetFirstPolygon(int layer, CPolygon& out, CRateMapWalk& walk) const
{
    return StartWalk(layer, out, walk);
}

bool CApplicationMap::GetNextPolygon(int layer, CPolygon& out, CRateMapWalk& walk) const
{
    return StepWalk(layer, out, walk);
}

bool CApplicationMap::GetFirstPolygon(int layer, CPolygon& out)
{
    std::lock_guard<std::mutex> g(walksLock_);
    const auto id = std::this_thread::get_id();
    CRateMapWalk& walk = threadWalks_[id];
    const bool found = StartWalk(layer, out, walk);
    if (!found) threadWalks_.erase(id);
    return found;
}

bool CApplicationMap::GetNextPolygon(int layer, CPolygon& out)
{
    std::lock_guard<std::mutex> g(walksLock_);
    auto it = threadWalks_.find(std::this_thread::get_id());
    if (it == threadWalks_.end()) {
        out.Clear();
        return false;
    }
    const bool found = StepWalk(layer, out, it->second);
    if (!it->second.running_) threadWalks_.erase(it);
    return found;
}

double CApplicationMap::GetRateAt(int layer, const CPoint& p) const
{
    if (!loaded_ || !ValidLayer(layer)) return 0.0;
    const Layer& l = layers_[static_cast<size_t>(layer - 1)];
    // The even-odd test can only flip for minY <= p.y < maxY.
    const auto test = [&](const Zone& zone) {
        return p.y >= zone.minY && p.y < zone.maxY && zone.polygon->Layer == layer && zone.polygon->Contains(p);
    };
    if (const ZoneIndex* ix = l.index.get()) {
        uint32_t best = UINT32_MAX;
        for (uint32_t i : ix->always)
            if (test(*ix->ordered[i])) {
                best = i;
                break;
            }
        // A point that is not finite lies in no zone of finite coordinates.
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            // The test above on the flat copy of the outline: the same
            // vertices in the same order, so the same answer.
            const auto candidate = [&](uint32_t i) {
                const Zone& zone = *ix->ordered[i];
                if (!(p.y >= zone.minY && p.y < zone.maxY && zone.polygon->Layer == layer)) return false;
                const std::span<const CPoint> outline(ix->outlines.data() + ix->outlineStart[i],
                                                      ix->outlineStart[i + 1] - ix->outlineStart[i]);
                return EvenOddContains(outline, [](const CPoint& v) -> const CPoint& { return v; }, p);
            };
            ix->tree.query(bgi::intersects(IndexPoint(p.x, p.y)),
                           boost::make_function_output_iterator([&](const IndexEntry& e) {
                               if (e.second < best && candidate(e.second)) best = e.second;
                           }));
        }
        return best == UINT32_MAX ? l.defaultRate : ix->ordered[best]->polygon->Value;
    }
    for (const auto& [key, zone] : l.zones)
        if (test(zone)) return zone.polygon->Value;
    return l.defaultRate;
}

int32_t CApplicationMap::GetLegendCount(int layer) const
{
    if (!loaded_ || !ValidLayer(layer)) return 0;
    return layers_[static_cast<size_t>(layer - 1)].legendCount;
}

double CApplicationMap::GetLegendValue(int layer, int step) const
{
    if (!loaded_ || !ValidLayer(layer)) return 0.0;
    const Layer& l = layers_[static_cast<size_t>(layer - 1)];
    if (step < 0 || step >= l.legendCount) return 0.0;
    return l.legend[static_cast<size_t>(step)];
}

TColor CApplicationMap::GetLegendColour(int layer, int step) const
{
    if (!loaded_ || !ValidLayer(layer)) return kColours[0];
    const Layer& l = layers_[static_cast<size_t>(layer - 1)];
    if (step < 0 || step >= l.legendCount) return kColours[0];
    return kColours[step];
}

TColor CApplicationMap::GetColourForRate(int layer, double rate) const
{
    if (!loaded_ || !ValidLayer(layer)) return kColours[0];
    const Layer& l = layers_[static_cast<size_t>(layer - 1)];
    for (int step = 0; step < kSteps; ++step)
        if (!(l.legend[static_cast<size_t>(step)] < rate)) return kColours[step];
    return kColours[kMaxStep];
}

int32_t CApplicationMap::GetPolygonCount(int layer) const
{
    if (!ValidLayer(layer)) return 0;
    return static_cast<int32_t>(layers_[static_cast<size_t>(layer - 1)].zones.size());
}
