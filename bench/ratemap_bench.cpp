// A 10 m prescription grid over 100 ha: 10,000 square rate zones.
#include <benchmark/benchmark.h>

#include "API/Geometry/ApplicationMap.h"

namespace {

constexpr int kSide = 100;  // zones per side
constexpr double kCell = 10.0;
constexpr double kX0 = 500000, kY0 = 6200000;

void Fill(CApplicationMap& map)
{
    int id = 1;
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col) {
            auto* p = new CPolygon(id++);
            p->Value = 50 + (row * 7 + col * 3) % 100 + 0.5;
            p->Layer = 1;
            const double x = kX0 + col * kCell, y = kY0 + row * kCell;
            p->AppendVertex(CPoint(x, y));
            p->AppendVertex(CPoint(x + kCell, y));
            p->AppendVertex(CPoint(x + kCell, y + kCell));
            p->AppendVertex(CPoint(x, y + kCell));
            map.AddPolygon(0, p);
        }
    map.BuildLegend();
}

void BM_RateMapLoad(benchmark::State& state)
{
    for (auto _ : state) {
        CApplicationMap map;
        Fill(map);
        benchmark::DoNotOptimize(map.GetLegendCount(1));
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_RateMapLoad)->Unit(benchmark::kMillisecond);

// One question per fix, the machine moving across the field.
void BM_GetRateAt(benchmark::State& state)
{
    CApplicationMap map;
    Fill(map);
    int i = 0;
    for (auto _ : state) {
        const CPoint p(kX0 + (i * 37 % 1000) + 0.3, kY0 + (i * 53 % 1000) + 0.7);
        ++i;
        benchmark::DoNotOptimize(map.GetRateAt(1, p));
    }
}
BENCHMARK(BM_GetRateAt)->Unit(benchmark::kMicrosecond);

// Outside the map: every zone is passed over, the default rate answers.
void BM_GetRateAtOutside(benchmark::State& state)
{
    CApplicationMap map;
    Fill(map);
    const CPoint p(kX0 - 100, kY0 + 500);
    for (auto _ : state) benchmark::DoNotOptimize(map.GetRateAt(1, p));
}
BENCHMARK(BM_GetRateAtOutside)->Unit(benchmark::kMicrosecond);

}  // namespace
