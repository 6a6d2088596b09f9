// The volume a job's coverage records hold against what the tank gave: one
// straight pass with the simulated pod, whose packets come on its own clock
// (not the receiver's), at several speeds and fix rates. However packets and
// records fall, each packet's volume goes into exactly one record.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Geometry/Polygon.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/Kernel/Kernel.h"
#include "API/Platform/Numbers.h"
#include "Headless/HeadlessRun.h"
#include "tests/Headless/PodRig.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/Support/SqlQuery.h"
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

namespace {

double QueryVolumeDouble(const fs::path& file, const std::string& sql) {
    return platform::ParseDouble(testsupport::QueryText(file, sql)).value_or(std::nan(""));
}

// Two runs on one job, each a lap round a small field that closes a
// boundary and passes inside it, standing at the end with the pod on. After
// each run the job's records hold what the tank gave over both runs (to
// within the least packet), and the job list holds the job's own boundary
// area, which the screens' drawing never measured here.
TEST(JobClose, TwoRunsOnOneJobFileEverythingAppliedAndTheBoundaryArea) {
    testsupport::TempDir dir;
    headlesstest::SeedPodRig(dir.Path(), kVolumeRig, 3, 4.0, 2.0, [](CRigParams& r) {
        r.Mistbox6106Params.TargetRate = 120.0;
        r.LayoutParams.Direction = 1;  // run lines right: the clockwise lap follows the edge
    });
    testsupport::FieldDrivePlan plan = headlesstest::PodLapPlan();
    plan.restEpochs = 15;  // three seconds standing at the end, the pod still on
    const fs::path file = dir / "lap.nmea";
    std::ofstream(file, std::ios::binary) << testsupport::GenerateFieldDrive(plan).nmea;

    fs::path jobFile;
    double tankUsed = 0.0, leastRise = std::numeric_limits<double>::infinity();
    for (int runNumber = 1; runNumber <= 2; ++runNumber) {
        SCOPED_TRACE("run " + std::to_string(runNumber));
        headless::SRunOptions o;
        o.DataRoot = dir.Path();
        o.GpsFile = file;
        o.RigName = kVolumeRig;
        o.JobName = jobFile.filename().string();  // "": a new job
        o.Pace = headless::ePace::Fast;
        o.ApplicationOn = true;
        o.SimulatePod = true;
        std::atomic<double>* tank = nullptr;
        double previous = 0.0;
        o.OnEpoch = [&] {
            const double now = tank->load();
            if (now > previous && previous > 0.0) leastRise = std::min(leastRise, now - previous);
            previous = now;
        };
        headless::CHeadlessRun run(o);
        run.Open();
        CRigParams* rig = run.Config().GetRigByName(kVolumeRig);
        ASSERT_NE(rig, nullptr);
        tank = &rig->Mistbox6106Params.TankUsed;
        const double atStart = tank->load();
        previous = atStart;
        run.Run();
        const headless::SRunSummary summary = run.Finish();
        ASSERT_TRUE(summary.StoreFailure.empty()) << summary.StoreFailure;
        ASSERT_TRUE(summary.JobListFailure.empty()) << summary.JobListFailure;
        tankUsed += tank->load() - atStart;
        jobFile = run.JobFile();

        ASSERT_TRUE(std::isfinite(leastRise));
        ASSERT_GT(tankUsed, 0.0);
        const double recorded = QueryVolumeDouble(jobFile, "SELECT total(Bin1VolUsed) FROM CoverageData");
        EXPECT_NEAR(recorded, tankUsed, leastRise) << "the least packet " << leastRise << " l";

        // The boundary the first run closed, measured from the job file.
        CPolygon boundary;
        const int64_t vertices = testsupport::QueryInt(jobFile, "SELECT COUNT(*) FROM BoundaryData");
        ASSERT_GT(vertices, 3);
        for (int64_t k = 0; k < vertices; ++k) {
            const std::string row = " FROM BoundaryData ORDER BY Id LIMIT 1 OFFSET " + std::to_string(k);
            boundary.AppendVertex(CPoint(QueryVolumeDouble(jobFile, "SELECT Easting" + row),
                                         QueryVolumeDouble(jobFile, "SELECT Northing" + row)));
        }
        ASSERT_EQ(testsupport::QueryInt(jobFile, "SELECT COUNT(DISTINCT PolyId) FROM BoundaryData"), 1);
        const double hectares = boundary.GetArea() * 0.0001;
        EXPECT_GT(hectares, 0.4);
        CConfigParams config(dir.Path());
        CJobsHistory* history = FindJobsHistoryOfFile(config, jobFile.filename().string());
        ASSERT_NE(history, nullptr);
        EXPECT_NEAR(history->BoundaryArea, hectares, 1e-6);
        EXPECT_NEAR(history->AreaCovered, summary.AreaHa, 1e-6);
    }
}

}  // namespace

namespace {

// The receiver loses its fix at the end of a pass while the pod goes on
// reporting flow (a GPS file that ends, a receiver gone): what came after
// the last fix is in the tank but on no record; the newest record keeps its
// own strip's share.
TEST(JobClose, ProductReportedAfterTheLastFixIsNotFiledOnTheNewestRecord) {
    testsupport::TempDir dir;
    headlesstest::SeedPodRig(dir.Path(), kVolumeRig, 3, 8.0, 2.0,
                             [](CRigParams& r) { r.Mistbox6106Params.TargetRate = 30.0; });
    constexpr double kLat0 = 51.8970, kLon0 = 6.5410, kMetresPerDegree = 111250.0, kHz = 5.0;
    std::string nmea;
    double t = 10 * 3600.0;
    for (double north = 0.0; north < 120.0; north += 10.0 / 3.6 / kHz, t += 1.0 / kHz) {
        nmea += testsupport::NmeaGga(t, kLat0 + north / kMetresPerDegree, kLon0, 4, 14, 0.7);
        nmea += testsupport::NmeaVtg(0.0, 10.0, 4);
    }
    for (int i = 0; i < 20 * kHz; ++i, t += 1.0 / kHz) {
        char time[16];
        const int whole = static_cast<int>(t);
        std::snprintf(time, sizeof time, "%02d%02d%05.2f", whole / 3600, whole / 60 % 60, t - whole / 60 * 60);
        nmea += testsupport::NmeaChecksummed(std::string("GPGGA,") + time + ",,,,,0,00,99.9,,M,,M,,");
    }
    const fs::path file = dir / "lost.nmea";
    std::ofstream(file, std::ios::binary) << nmea;

    headless::SRunOptions o;
    o.DataRoot = dir.Path();
    o.GpsFile = file;
    o.RigName = kVolumeRig;
    o.ApplicationOn = true;
    o.SimulatePod = true;
    headless::CHeadlessRun* running = nullptr;
    std::atomic<double>* tank = nullptr;
    double atStart = 0.0, previous = 0.0, atLastFix = 0.0, leastRise = std::numeric_limits<double>::infinity();
    uint64_t fixes = 0;
    o.OnEpoch = [&] {
        const double now = tank->load() - atStart;
        if (now > previous) leastRise = std::min(leastRise, now - previous);
        previous = now;
        const uint64_t processed = running->Kernel()->GetProcessedFixes();
        if (processed != fixes) atLastFix = now;
        fixes = processed;
    };
    headless::CHeadlessRun run(o);
    running = &run;
    run.Open();
    tank = &run.Config().GetRigByName(kVolumeRig)->Mistbox6106Params.TankUsed;
    atStart = tank->load();
    run.Run();
    const headless::SRunSummary summary = run.Finish();
    ASSERT_TRUE(summary.StoreFailure.empty()) << summary.StoreFailure;
    const double total = tank->load() - atStart;
    ASSERT_TRUE(std::isfinite(leastRise));
    ASSERT_GT(total - atLastFix, 10 * leastRise) << "the pod went on after the last fix";

    const fs::path job = run.JobFile();
    const double recorded = QueryVolumeDouble(job, "SELECT total(Bin1VolUsed) FROM CoverageData");
    EXPECT_NEAR(recorded, atLastFix, leastRise) << "the tank gave " << total << " l in all";
    const double newest = QueryVolumeDouble(job, "SELECT Bin1VolUsed FROM CoverageData ORDER BY Id DESC LIMIT 1");
    const double largestOther =
        QueryVolumeDouble(job, "SELECT max(Bin1VolUsed) FROM CoverageData WHERE Id < (SELECT max(Id) FROM CoverageData)");
    EXPECT_LE(newest, 2 * largestOther) << "the newest record holds " << newest << " l";
}

}  // namespace
