// Grid conversion of a fix, ours beside GeographicLib's, in one run.
#include <benchmark/benchmark.h>

#include <GeographicLib/TransverseMercator.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <vector>

#include "API/Geometry/Coordinate.h"

namespace {

constexpr int kZone = 56;
// Central meridian of the zone in degrees: 56 * 6 - 183 = 153 east.
constexpr double kLon0 = kZone * 6.0 - 183.0;

// One fix in both forms. The grid values come from our own forward conversion and are the input of
// all three inverse benchmarks.
struct Sample {
    double lat, lon, easting, northing;
};

// Fixes spread over zone 56 south of the equator.
const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> v;
        // 1024 is a power of two, so the benchmarks can wrap their index with & 1023. The steps 97
        // and 89 share no factor, so no latitude and longitude pair repeats. Latitudes run from
        // -10 to about -49.6, longitudes from 150 to about 155.9.
        for (int i = 0; i < 1024; ++i) {
            const double lat = -10.0 - 40.0 * (i % 97) / 97.0;
            const double lon = kLon0 - 3.0 + 6.0 * (i % 89) / 89.0;
            CCoordinate c(i, lat, lon, 0.0);
            c.ForceZone(kZone);
            v.push_back({lat, lon, c.GetEasting(), c.GetNorthing()});
        }
        return v;
    }();
    return samples;
}

void BM_Forward_Ours(benchmark::State& state) {
    const auto& s = Samples();
    std::vector<CCoordinate> fixes;
    for (const Sample& p : s) fixes.emplace_back(1, p.lat, p.lon, 0.0);
    size_t i = 0;
    for (auto _ : state) {
        // A reference, so the object in the vector keeps its grid values and meets them again 1024
        // iterations later. Without the ForceZone call that pass could return stored values
        // instead of converting.
        CCoordinate& c = fixes[i++ & 1023];
        c.ForceZone(kZone);  // drops the grid values, as the GPS link does per fix
        benchmark::DoNotOptimize(c.GetEasting());
        benchmark::DoNotOptimize(c.GetNorthing());
    }
}
BENCHMARK(BM_Forward_Ours);

void BM_Forward_GeographicLib_TransverseMercator(benchmark::State& state) {
    const auto& s = Samples();
    // The bare projection: x and y are measured from the central meridian and the equator, with no
    // zone choice and no false origin added.
    const auto& tm = GeographicLib::TransverseMercator::UTM();
    size_t i = 0;
    for (auto _ : state) {
        const Sample& p = s[i++ & 1023];
        double x, y;
        tm.Forward(kLon0, p.lat, p.lon, x, y);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_Forward_GeographicLib_TransverseMercator);

void BM_Forward_GeographicLib_UTMUPS(benchmark::State& state) {
    const auto& s = Samples();
    size_t i = 0;
    for (auto _ : state) {
        const Sample& p = s[i++ & 1023];
        int zone;
        bool north;
        double x, y;
        // Passing kZone fixes the zone instead of letting the library choose it. This call also
        // adds the false easting and northing, so it does more than the bare projection above.
        GeographicLib::UTMUPS::Forward(p.lat, p.lon, zone, north, x, y, kZone);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_Forward_GeographicLib_UTMUPS);

void BM_Inverse_Ours(benchmark::State& state) {
    const auto& s = Samples();
    std::vector<CCoordinate> grid;
    for (const Sample& p : s) grid.emplace_back(1, kZone, false, kDatumWgs84, 0.0, p.easting, p.northing);
    CCoordinate c;
    size_t i = 0;
    for (auto _ : state) {
        // A copy, not a reference: the results are kept in c, and the element in grid stays
        // without them for the next pass. The cost of the copy is part of the figure.
        c = grid[i++ & 1023];  // latitude and longitude unset again
        benchmark::DoNotOptimize(c.GetLatitude());
        benchmark::DoNotOptimize(c.GetLongitude());
    }
}
BENCHMARK(BM_Inverse_Ours);

void BM_Inverse_GeographicLib_TransverseMercator(benchmark::State& state) {
    const auto& s = Samples();
    const auto& tm = GeographicLib::TransverseMercator::UTM();
    size_t i = 0;
    for (auto _ : state) {
        const Sample& p = s[i++ & 1023];
        double lat, lon;
        // The bare projection knows no false origin, so the 500 km easting and the southern 10,000
        // km northing are taken off first. An easting of 500000 becomes x = 0, on the central
        // meridian.
        tm.Reverse(kLon0, p.easting - 500000.0, p.northing - 10000000.0, lat, lon);
        benchmark::DoNotOptimize(lat);
        benchmark::DoNotOptimize(lon);
    }
}
BENCHMARK(BM_Inverse_GeographicLib_TransverseMercator);

void BM_Inverse_GeographicLib_UTMUPS(benchmark::State& state) {
    const auto& s = Samples();
    size_t i = 0;
    for (auto _ : state) {
        const Sample& p = s[i++ & 1023];
        double lat, lon;
        // Takes the full grid values and removes the false origin itself; false selects the
        // southern hemisphere.
        GeographicLib::UTMUPS::Reverse(kZone, false, p.easting, p.northing, lat, lon);
        benchmark::DoNotOptimize(lat);
        benchmark::DoNotOptimize(lon);
    }
}
BENCHMARK(BM_Inverse_GeographicLib_UTMUPS);

}  // namespace
