#include "API/Geometry/ApplicationMap.h"

#include <algorithm>
#include <cmath>

namespace {
// Whole rates up to this fit a key; 0xffffffff itself is never a key.
constexpr double kRateKeyLimit = 4294967295.0;
}  // namespace

void CApplicationMap::Clear()
{
    for (Layer& l : layers_) l = Layer{};
    loaded_ = false;
    ++generation_;
    std::lock_guard<std::mutex> g(walksLock_);
    threadWalks_.clear();
}

bool CApplicationMap::AddPolygon(int layer, CPolygon* polygon)
{
    if (polygon == nullptr || layer < 0 || layer >= kLayers) return false;
    const double rate = polygon->Value;
    if (!std::isfinite(rate) || rate < 0.0 || rate >= kRateKeyLimit) return false;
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
    l.index.valid = false;
    return true;
}

void CApplicationMap::UpdateBounds(Zone& zone)
{
    const auto& v = zone.polygon->Vertices();
    if (v.empty()) {
        zone.minY = 1.0;  // empty range: contains nothing
        zone.maxY = 0.0;
        return;
    }
    zone.minY = zone.maxY = v.begin()->second.y;
    for (const auto& [key, p] : v) {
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
    StripIndex& ix = l.index;
    ix = StripIndex{};
    double lo = 0.0, hi = 0.0;
    bool any = false;
    for (const auto& [key, zone] : l.zones) {
        ix.ordered.push_back(&zone);
        if (!(zone.minY < zone.maxY)) continue;  // flat or empty: contains nothing
        lo = any ? std::min(lo, zone.minY) : zone.minY;
        hi = any ? std::max(hi, zone.maxY) : zone.maxY;
        any = true;
    }
    if (!any) {
        ix.valid = true;  // nothing can contain any point
        ix.y0 = ix.y1 = 0.0;
        return;
    }
    const size_t n = std::clamp<size_t>(static_cast<size_t>(std::sqrt(static_cast<double>(ix.ordered.size()))), 1, 4096);
    ix.y0 = lo;
    ix.y1 = hi;
    ix.height = (hi - lo) / static_cast<double>(n);
    if (!(ix.height > 0.0) || !std::isfinite(ix.height)) return;  // degenerate: scan
    ix.strips.resize(n);
    // Polygons spanning most of the map would fill every strip: past this
    // many entries the index would not pay, so queries scan instead.
    const size_t limit = 16 * ix.ordered.size() + 4096;
    size_t entries = 0;
    for (size_t i = 0; i < ix.ordered.size(); ++i) {
        const Zone& z = *ix.ordered[i];
        if (!(z.minY < z.maxY)) continue;
        const size_t first = ix.StripOf(z.minY);
        const size_t last = ix.StripOf(z.maxY);
        for (size_t s = first; s <= last; ++s) ix.strips[s].push_back(static_cast<uint32_t>(i));
        entries += last - first + 1;
        if (entries > limit) {
            ix.strips.clear();
            return;
        }
    }
    ix.valid = true;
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
    const StripIndex& ix = l.index;
    if (ix.valid) {
        if (!(p.y >= ix.y0 && p.y < ix.y1)) return l.defaultRate;
        for (uint32_t i : ix.strips[ix.StripOf(p.y)])
            if (test(*ix.ordered[i])) return ix.ordered[i]->polygon->Value;
        return l.defaultRate;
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
