// The volume a job's coverage records hold against what the tank gave: one
// straight pass with the simulated pod, whose packets come on its own clock
// (not the receiver's), at several speeds and fix rates. However packets and
// records fall, each packet's volume goes into exactly one record.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "Headless/HeadlessRun.h"
#include "tests/Headless/PodRig.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/Support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kVolumeRig = "POD RIG";

// Standing for a second, 200 m due north at `kmh`, standing again.
std::string StraightPass(double kmh, double hz) {
    constexpr double kLat0 = 51.8970, kLon0 = 6.5410, kMetresPerDegree = 111250.0;
    std::string nmea;
    double t = 10 * 3600.0, north = 0.0;
    auto epoch = [&](double speed) {
        nmea += testsupport::NmeaGga(t, kLat0 + north / kMetresPerDegree, kLon0, 4, 14, 0.7);
        nmea += testsupport::NmeaVtg(0.0, speed, 4);
        t += 1.0 / hz;
    };
    for (int i = 0; i < hz; ++i) epoch(0.0);
    const double step = kmh / 3.6 / hz;
    for (; north < 200.0; north += step) epoch(kmh);
    for (int i = 0; i < hz; ++i) epoch(0.0);
    return nmea;
}

double RecordedVolume(CJobCollection& job, int64_t& count) {
    double sum = 0.0;
    count = 0;
    for (auto* n = job.CoverageRecords.GetFirst(); n; n = job.CoverageRecords.GetNext(n)) {
        sum += n->data->Bin1VolUsed;
        ++count;
    }
    return sum;
}

struct PassCase {
    double kmh, hz;
};

class AppliedVolume : public ::testing::TestWithParam<PassCase> {};

TEST_P(AppliedVolume, TheRecordsHoldWhatTheTankGaveUpToTheNewestRecord) {
    const PassCase c = GetParam();
    testsupport::TempDir dir;
    headlesstest::SeedPodRig(dir.Path(), kVolumeRig, 3, 6.0, 2.0,
                             [](CRigParams& r) { r.Mistbox6106Params.TargetRate = 120.0; });
    const fs::path file = dir / "pass.nmea";
    std::ofstream(file, std::ios::binary) << StraightPass(c.kmh, c.hz);

    headless::SRunOptions o;
    o.DataRoot = dir.Path();
    o.GpsFile = file;
    o.RigName = kVolumeRig;
    o.Pace = headless::ePace::Fast;
    o.ApplicationOn = true;
    o.SimulatePod = true;
    headless::CHeadlessRun* running = nullptr;
    std::atomic<double>* tankUsed = nullptr;
    double tankAtStart = 0.0;
    // After each fix, with the kernel idle: the tank's rise so far against
    // the records' sum, at every fix that made a record.
    double previousTank = 0.0, leastRise = std::numeric_limits<double>::infinity(), worst = 0.0;
    int64_t previousCount = 0, recordFixes = 0;
    o.OnEpoch = [&] {
        const double tank = tankUsed->load() - tankAtStart;
        if (tank > previousTank) leastRise = std::min(leastRise, tank - previousTank);
        previousTank = tank;
        int64_t count = 0;
        const double recorded = RecordedVolume(running->Job(), count);
        if (count == previousCount) return;
        previousCount = count;
        ++recordFixes;
        worst = std::max(worst, std::abs(tank - recorded));
    };
    headless::CHeadlessRun run(o);
    running = &run;
    run.Open();
    CRigParams* rig = run.Config().GetRigByName(kVolumeRig);
    ASSERT_NE(rig, nullptr);
    tankUsed = &rig->Mistbox6106Params.TankUsed;
    tankAtStart = tankUsed->load();
    run.Run();
    run.Finish();

    ASSERT_GT(recordFixes, 20);
    ASSERT_GT(previousTank, 0.0) << "the pod applied";
    ASSERT_TRUE(std::isfinite(leastRise));
    // The least the tank rose between two fixes is one packet at 10 Hz and
    // two or three at 1 Hz; a record holding a packet twice, or none of
    // some, drifts far past it within the pass.
    EXPECT_LE(worst, leastRise) << "records and tank differ by " << worst << " l at worst";
}

INSTANTIATE_TEST_SUITE_P(Headless, AppliedVolume,
                         ::testing::Values(PassCase{3, 1}, PassCase{3, 10}, PassCase{10, 1}, PassCase{10, 10},
                                           PassCase{20, 1}, PassCase{20, 10}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.kmh)) + "kmh" + std::to_string(int(info.param.hz)) +
                                    "Hz";
                         });

}  // namespace
