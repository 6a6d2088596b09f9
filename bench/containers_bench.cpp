// A multi-day job's coverage: 500,000 records filed in a record tree and in
// two grid maps (coverage and run lines), then walked.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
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

}  // namespace
