#pragma once
// Variable-rate prescription of the open job: four layers (one per product
// bin) of rate polygons, a default rate per layer for ground outside every
// polygon, and a legend of the distinct rates with one colour per step.
//
// No lock of its own: the owner (the work state) guards every call. Each
// polygon walk has its own cursor (one per calling thread, or a
// CRateMapWalk passed by the caller), so a walk by the map drawing never
// disturbs one by another thread.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "API/Geometry/Line.h"
#include "API/Geometry/Point.h"
#include "API/Geometry/Polygon.h"

class CRateMapWalk {
public:
    bool IsRunning() const { return running_; }
    void Reset() { running_ = false; }

private:
    friend class CApplicationMap;
    bool running_ = false;
    int layer_ = 0;  // 1..4
    std::pair<uint32_t, uint32_t> lastKey_{};
    uint64_t generation_ = 0;
};

class CApplicationMap {
public:
    static constexpr int kLayers = 4;
    static constexpr int kSteps = 16;
    static constexpr int kMaxStep = kSteps - 1;
    static constexpr TColor kColours[kSteps] = {
        0xffffff, 0x004080, 0x8000c0, 0x000080, 0x0000c0, 0x0000ff, 0x00c0e0, 0x00ff00,
        0x00c000, 0x008000, 0x404000, 0xff0000, 0xc00000, 0x900000, 0x400040, 0x404040};

    CApplicationMap();
    CApplicationMap(const CApplicationMap&) = delete;
    CApplicationMap& operator=(const CApplicationMap&) = delete;
    ~CApplicationMap();

    // Deletes every polygon, zeroes the default rates and the legend, ends
    // every walk; not loaded afterwards.
    void Clear();

    // Layer 0..3. On true the map owns the polygon. False (and the caller
    // keeps it) for a null polygon, a layer outside 0..3, or a rate that is
    // negative, not finite or too large for a key.
    bool AddPolygon(int layer, CPolygon* polygon);
    // What AddPolygon takes of a layer and a rate (the import checks rate
    // maps with it before they are stored).
    static bool AcceptsPolygon(int64_t layer, double rate);

    void BuildLegend();
    bool IsLoaded() const { return loaded_; }

    // Layers 1..4 from here on.
    void SetDefaultRate(int layer, double rate);
    double GetDefaultRate(int layer) const;

    // Walk of the calling thread.
    bool GetFirstPolygon(int layer, CPolygon& out);
    bool GetNextPolygon(int layer, CPolygon& out);
    // Walk with the caller's own cursor.
    bool GetFirstPolygon(int layer, CPolygon& out, CRateMapWalk& walk) const;
    bool GetNextPolygon(int layer, CPolygon& out, CRateMapWalk& walk) const;

    // Rate of the first polygon in key order (ascending whole rate, then
    // insertion order) that contains p, else the layer's default rate; 0
    // while not loaded.
    double GetRateAt(int layer, const CPoint& p) const;

    int32_t GetLegendCount(int layer) const;
    double GetLegendValue(int layer, int step) const;
    TColor GetLegendColour(int layer, int step) const;
    TColor GetColourForRate(int layer, double rate) const;

    int32_t GetPolygonCount(int layer) const;

private:
    using Key = std::pair<uint32_t, uint32_t>;  // whole rate, running number
    struct Zone {
        std::unique_ptr<CPolygon> polygon;
        // Bounds of the vertices. The even-odd test can only hold for
        // minY <= y < maxY, so most polygons are passed over without it.
        double minX = 0.0;
        double maxX = 0.0;
        double minY = 0.0;
        double maxY = 0.0;
    };
    // A 2D index of the zones' boxes (in the .cpp, so that users of this
    // header need not see it). Built with the legend; while stale (a polygon
    // added since) queries scan every zone.
    struct ZoneIndex;
    struct Layer {
        Layer();
        Layer(Layer&&) noexcept;
        Layer& operator=(Layer&&) noexcept;
        ~Layer();
        std::map<Key, Zone> zones;
        std::unique_ptr<ZoneIndex> index;
        std::unordered_map<uint32_t, uint32_t> nextNumber;  // per whole rate
        int32_t legendCount = 0;
        std::array<double, kSteps> legend{};
        double defaultRate = 0.0;
    };

    static bool ValidLayer(int layer) { return layer >= 1 && layer <= kLayers; }
    static void UpdateBounds(Zone& zone);
    static void BuildIndex(Layer& layer);
    bool StartWalk(int layer, CPolygon& out, CRateMapWalk& walk) const;
    bool StepWalk(int layer, CPolygon& out, CRateMapWalk& walk) const;

    std::array<Layer, kLayers> layers_{};
    bool loaded_ = false;
    uint64_t generation_ = 0;
    // The per-thread cursors; a lock of their own so that a caller that
    // forgot the owner's lock cannot corrupt the table.
    std::mutex walksLock_;
    std::unordered_map<std::thread::id, CRateMapWalk> threadWalks_;
};
