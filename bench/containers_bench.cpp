// A multi-day job's coverage: 500,000 records filed in a record tree and in
// two grid maps (coverage and run lines), then walked.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "API/Geometry/AvlTree.h"
#include "API/Geometry/GridMap.h"

namespace {

constexpr uint32_t kRecords = 500000;

struct Record {
    int32_t Id;
    double x, y;
};

// Records laid out as a field worked in 3 m swaths: 1 km rows, a strip
// every 0.5 m along each row.
std::vector<std::unique_ptr<Record>> MakeRecords()
{
    std::vector<std::unique_ptr<Record>> records;
    records.reserve(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) {
        const double along = (i % 2000) * 0.5;
        const double across = (i / 2000) * 3.0;
        records.push_back(std::make_unique<Record>(Record{static_cast<int32_t>(i + 1), 500000 + along, 6200000 + across}));
    }
    return records;
}

const std::vector<std::unique_ptr<Record>>& Records()
{
    static const auto records = MakeRecords();
    return records;
}

uint32_t Cell(double v) { return static_cast<uint32_t>(v / GetGridCellSize()); }

void BM_TreeInsert(benchmark::State& state)
{
    const auto& records = Records();
    for (auto _ : state) {
        CAvlTree<Record*> tree;
        for (const auto& r : records) tree.Insert(static_cast<uint32_t>(r->Id), 0, r.get());
        benchmark::DoNotOptimize(tree.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TreeInsert)->Unit(benchmark::kMillisecond);

void BM_TreeWalk(benchmark::State& state)
{
    const auto& records = Records();
    CAvlTree<Record*> tree;
    for (const auto& r : records) tree.Insert(static_cast<uint32_t>(r->Id), 0, r.get());
    for (auto _ : state) {
        double sum = 0;
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) sum += n->data->x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_TreeWalk)->Unit(benchmark::kMillisecond);

// Every record into the coverage grid by its cell, and a second grid keyed
// by Id only, as the run-line index is.
void BM_TwoGridMapsInsert(benchmark::State& state)
{
    const auto& records = Records();
    for (auto _ : state) {
        CAVLGridMap<Record*> coverage;
        CAVLGridMap<uint32_t> runLines;
        for (const auto& r : records) {
            coverage.Add(Cell(r->x), Cell(r->y), r.get());
            runLines.Add(Cell(r->x), Cell(r->y), static_cast<uint32_t>(r->Id));
        }
        benchmark::DoNotOptimize(coverage.GetCount() + runLines.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * kRecords * 2);
}
BENCHMARK(BM_TwoGridMapsInsert)->Unit(benchmark::kMillisecond);

// Walk every cell of the job's extent, cell by cell, as the coverage test
// around the machine does.
void BM_GridMapWalkAllCells(benchmark::State& state)
{
    const auto& records = Records();
    CAVLGridMap<Record*> coverage;
    for (const auto& r : records) coverage.Add(Cell(r->x), Cell(r->y), r.get());
    for (auto _ : state) {
        size_t seen = 0;
        std::lock_guard<std::recursive_mutex> g(coverage.GetLock());
        CGridWalk<Record*> walk;
        Record* r = nullptr;
        for (uint32_t y = coverage.GetMinYCell(); y <= coverage.GetMaxYCell(); ++y)
            for (uint32_t x = coverage.GetMinXCell(); x <= coverage.GetMaxXCell(); ++x)
                for (bool more = coverage.FindFirst(x, y, r, walk); more; more = coverage.FindNext(r, walk)) ++seen;
        if (seen != kRecords) state.SkipWithError("walk lost records");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_GridMapWalkAllCells)->Unit(benchmark::kMillisecond);

// The kernel's question per fix: what lies in the 3 x 3 cells around here.
void BM_GridMapNeighbourhood(benchmark::State& state)
{
    const auto& records = Records();
    CAVLGridMap<Record*> coverage;
    for (const auto& r : records) coverage.Add(Cell(r->x), Cell(r->y), r.get());
    uint32_t i = 0;
    for (auto _ : state) {
        const Record& at = *records[(i++ * 7919) % kRecords];
        size_t seen = 0;
        Record* r = nullptr;
        for (uint32_t y = Cell(at.y) - 1; y <= Cell(at.y) + 1; ++y)
            for (uint32_t x = Cell(at.x) - 1; x <= Cell(at.x) + 1; ++x)
                for (bool more = coverage.FindFirst(x, y, r); more; more = coverage.FindNext(r)) ++seen;
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_GridMapNeighbourhood)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// Cell look-ups side by side with a peer: a hash map of cells holding
// vectors. Objects sit as coverage does (a record every 0.5 m along swaths
// 3 m apart, about 67 to a 10 m cell) over a square field, filed in random
// order; the argument is the number of objects (1k to 1M). Each look-up is
// the cell (or the 3 x 3 cells) of a randomly chosen object.
//   Grid*Plain: FindFirst/FindNext with the calling thread's cursor.
//   Grid*Walk:  the caller's own CGridWalk, each call locking the map (as
//               the guidance search walks the run-line grid).
//   Grid*Held:  the caller's own CGridWalk under the map's lock held across
//               the look-up (as the coverage raster walks it).
//   Hash*:      the peer, locked once per look-up.

struct Layout {
    std::vector<std::pair<uint32_t, uint32_t>> cells;  // by object, in filing order
    std::vector<uint32_t> ids;
    std::vector<std::pair<uint32_t, uint32_t>> queries;
};

const Layout& LayoutOf(int64_t n)
{
    static std::unordered_map<int64_t, Layout> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    Layout l;
    const auto perRow = static_cast<uint32_t>(std::max(1.0, std::sqrt(6.0 * static_cast<double>(n))));
    std::vector<uint32_t> order(static_cast<size_t>(n));
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 rng(77);
    std::shuffle(order.begin(), order.end(), rng);
    for (uint32_t i : order) {
        const double x = 500000 + (i % perRow) * 0.5, y = 6200000 + (i / perRow) * 3.0;
        l.cells.emplace_back(Cell(x), Cell(y));
        l.ids.push_back(i + 1);
    }
    for (int q = 0; q < 4096; ++q) l.queries.push_back(l.cells[rng() % l.cells.size()]);
    return cache.emplace(n, std::move(l)).first->second;
}

class HashGrid {
public:
    void Add(uint32_t x, uint32_t y, uint32_t id)
    {
        std::lock_guard<std::mutex> g(lock_);
        auto& v = cells_[Key(x, y)];
        auto at = std::lower_bound(v.begin(), v.end(), id);
        if (at == v.end() || *at != id) v.insert(at, id);
    }
    template <class Fn>
    void ForEach(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Fn fn) const
    {
        std::lock_guard<std::mutex> g(lock_);
        for (uint32_t y = y0; y <= y1; ++y)
            for (uint32_t x = x0; x <= x1; ++x) {
                auto it = cells_.find(Key(x, y));
                if (it != cells_.end())
                    for (uint32_t id : it->second) fn(id);
            }
    }

private:
    static uint64_t Key(uint32_t x, uint32_t y) { return (uint64_t{y} << 32) | x; }
    std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
    mutable std::mutex lock_;
};

// What a user does with each object, the same on both sides: every object
// is made to exist on its own (a plain sum would let the peer's loop be
// vectorised, which no real user of a cell's objects allows), without
// forcing either side's loop state out to memory as a memory clobber would.
inline void Consume(uint32_t id, uint64_t& sum, size_t& seen)
{
    asm volatile("" : : "r"(id));
    sum += id;
    ++seen;
}

enum class Walk { Plain, Own, Held };

template <Walk kind>
void GridLookup(benchmark::State& state, uint32_t reach)
{
    const Layout& l = LayoutOf(state.range(0));
    CAVLGridMap<uint32_t> grid;
    for (size_t i = 0; i < l.ids.size(); ++i) grid.Add(l.cells[i].first, l.cells[i].second, l.ids[i]);
    size_t q = 0, seen = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        const auto [cx, cy] = l.queries[q++ & 4095];
        std::unique_lock<std::recursive_mutex> hold(grid.GetLock(), std::defer_lock);
        if constexpr (kind == Walk::Held) hold.lock();
        CGridWalk<uint32_t> walk;
        uint32_t id = 0;
        for (uint32_t y = cy - reach; y <= cy + reach; ++y)
            for (uint32_t x = cx - reach; x <= cx + reach; ++x) {
                if constexpr (kind == Walk::Plain) {
                    for (bool more = grid.FindFirst(x, y, id); more; more = grid.FindNext(id)) Consume(id, sum, seen);
                } else {
                    for (bool more = grid.FindFirst(x, y, id, walk); more; more = grid.FindNext(id, walk))
                        Consume(id, sum, seen);
                }
            }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["objects_per_lookup"] = double(seen) / double(state.iterations());
}

void HashLookup(benchmark::State& state, uint32_t reach)
{
    const Layout& l = LayoutOf(state.range(0));
    HashGrid grid;
    for (size_t i = 0; i < l.ids.size(); ++i) grid.Add(l.cells[i].first, l.cells[i].second, l.ids[i]);
    size_t q = 0, seen = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        const auto [cx, cy] = l.queries[q++ & 4095];
        grid.ForEach(cx - reach, cy - reach, cx + reach, cy + reach, [&](uint32_t id) { Consume(id, sum, seen); });
    }
    benchmark::DoNotOptimize(sum);
    state.counters["objects_per_lookup"] = double(seen) / double(state.iterations());
}

void BM_GridCellPlain(benchmark::State& s) { GridLookup<Walk::Plain>(s, 0); }
void BM_GridCellWalk(benchmark::State& s) { GridLookup<Walk::Own>(s, 0); }
void BM_GridCellHeld(benchmark::State& s) { GridLookup<Walk::Held>(s, 0); }
void BM_HashCell(benchmark::State& s) { HashLookup(s, 0); }
void BM_Grid3x3Plain(benchmark::State& s) { GridLookup<Walk::Plain>(s, 1); }
void BM_Grid3x3Walk(benchmark::State& s) { GridLookup<Walk::Own>(s, 1); }
void BM_Grid3x3Held(benchmark::State& s) { GridLookup<Walk::Held>(s, 1); }
void BM_Hash3x3(benchmark::State& s) { HashLookup(s, 1); }
#define AV_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kNanosecond)
BENCHMARK(BM_GridCellPlain) AV_SIZES;
BENCHMARK(BM_GridCellWalk) AV_SIZES;
BENCHMARK(BM_GridCellHeld) AV_SIZES;
BENCHMARK(BM_HashCell) AV_SIZES;
BENCHMARK(BM_Grid3x3Plain) AV_SIZES;
BENCHMARK(BM_Grid3x3Walk) AV_SIZES;
BENCHMARK(BM_Grid3x3Held) AV_SIZES;
BENCHMARK(BM_Hash3x3) AV_SIZES;
#undef AV_SIZES

}  // namespace
