// The kernel's rule for what is a path between two fixes: the day's wrap of
// the GGA stamps, stamps that tell less than the epoch, a stalled line, and
// a fix left out that leaves the machine where the last good one put it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "API/Geometry/Datum.h"
#include "API/Kernel/FixAssembly.h"
#include "tests/Kernel/KernelHarness.h"

namespace fixpathkernel {

using kerneltest::KernelHarness;

// A stamp that goes back is the day's wrap only across midnight (the
// day's last 10 s to its first); else the stamps tell no time apart.
TEST(FixPathStamps, AStampThatGoesBackIsTheDaysWrapOnlyAcrossMidnight) {
    struct SCase {
        const char* Name;
        int64_t Earlier, Later, Step;  // hundredths into the day
    };
    const SCase cases[] = {
        {"forward", 3600000, 3600020, 20},
        {"the same stamp", 3600000, 3600000, 0},
        {"across midnight", 8639990, 10, 20},
        {"10 s across midnight", 8639500, 500, 1000},
        {"11 s across midnight", 8639500, 600, -1},
        {"back 1 s", 3600100, 3600000, -1},
        {"back two hours, in the evening", 7200000, 6480000, -1},
        {"back from the last second to the day's first hour", 8639900, 300000, -1},
        {"no stamp", 0, 3600000, -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CFixAssembly::StampStep(c.Earlier, c.Later), c.Step);
    }
}

constexpr double kX = 500000.0, kY = 6300000.0;

// A rig of three 4 m sections applying, a receiver at 5 Hz driving north.
struct SDrive {
    SDrive() {
        kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
        h.Build();
        f.Work.SetApplicationOn(true);
    }
    // The receiver's fix at (x, y) at kmh, stamped utcMs, `afterMs` after
    // the one before; queued only (a backlog) unless drained.
    void Queue(int64_t afterMs, int64_t utcMs, double y, double kmh, double x = kX) {
        f.AdvanceMs(afterMs);
        // On WGS84, so that it has a place on the globe as the receiver's
        // fixes have.
        CCoordinate c(h.seq, 55, false, kDatumWgs84, 100.0, x, y);
        c.SetQuality(4);
        c.SetSatellites(11);
        c.SetHdop(0.9);
        c.SetHeading(0.0);
        c.SetSpeed(kmh);
        h.gps->SetCoordinate(c);
        h.QueueGga(utcMs);
        h.QueueVtg(kmh, 0.0);
    }
    void Fix(int64_t afterMs, int64_t utcMs, double y, double kmh, double x = kX) {
        Queue(afterMs, utcMs, y, kmh, x);
        h.Drain();
    }
    int Markers() {
        int n = 0;
        for (auto* r = f.Job.CoverageRecords.GetFirst(); r != nullptr; r = f.Job.CoverageRecords.GetNext(r))
            n += r->data->SectionsStatus == 0 ? 1 : 0;
        return n;
    }
    double LongestRunLine() {
        double longest = 0.0;
        for (auto* r = f.Job.RunLineRecords.GetFirst(); r != nullptr; r = f.Job.RunLineRecords.GetNext(r))
            longest = std::max(longest, std::hypot(r->data->LEasting - r->data->REasting,
                                                   r->data->LNorthing - r->data->RNorthing));
        return longest;
    }
    testsupport::KernelFixture f;
    KernelHarness h{f};
};

// At 40 km/h, stamps frozen for 4 s (a receiver's clock that stops) and a
// line that stalls 1.2 s (past the 0.8 s time-out) then hands over its
// backlog at once: every fix is a path and the strip is one run.
TEST(FixPathKernel, FrozenStampsAndAStalledLineKeepOneRun) {
    SDrive d;
    const double kmh = 40.0, step = kmh / 3.6 / 5.0;
    int64_t utc = 36000000;
    int i = 0;
    for (; i < 20; ++i, utc += 200) d.Fix(200, utc, kY + i * step, kmh);
    const int64_t frozen = utc;
    for (; i < 40; ++i, utc += 200) d.Fix(200, frozen, kY + i * step, kmh);
    for (; i < 50; ++i, utc += 200) d.Fix(200, utc, kY + i * step, kmh);
    // The stall: the watchdog's passes see the line quiet.
    for (int quiet = 0; quiet < 6; ++quiet) {
        d.f.AdvanceMs(200);
        d.h.Pass();
    }
    EXPECT_GE(d.f.Alarms.RaiseCount(eai_GPS_NO_COMMS), 1) << "the stall passed the time-out";
    for (int backlog = 0; backlog < 6; ++backlog, ++i, utc += 200) d.Queue(backlog == 0 ? 0 : 1, utc, kY + i * step, kmh);
    d.h.Drain();
    for (; i < 70; ++i, utc += 200) d.Fix(200, utc, kY + i * step, kmh);
    EXPECT_EQ(d.h.kernel->GetProcessedFixes(), 70u);
    EXPECT_EQ(d.Markers(), 1) << "one coverage run";
    EXPECT_GE(d.f.Job.JobHeader.AreaCovered, 12.0 * 68 * step * 1e-4 * 0.98);
}

// A fix 1 km aside between good ones: the machine stays where the last good
// fix put it (the guidance follows that), no run line reaches it, and the
// next fix goes on from the last good one in the same run.
TEST(FixPathKernel, AFixLeftOutLeavesTheMachineWhereTheLastGoodFixPutIt) {
    SDrive d;
    const double kmh = 10.0, step = kmh / 3.6 / 5.0;
    int64_t utc = 36000000;
    int i = 0;
    for (; i < 100; ++i, utc += 200) d.Fix(200, utc, kY + i * step, kmh);
    const CPoint before = d.f.Work.GetMachinePosition().Antenna;
    d.Fix(200, utc, kY + i * step, kmh, kX + 1000.0);
    ++i;
    utc += 200;
    const CPoint after = d.f.Work.GetMachinePosition().Antenna;
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    for (; i < 200; ++i, utc += 200) d.Fix(200, utc, kY + i * step, kmh);
    EXPECT_EQ(d.h.kernel->GetProcessedFixes(), 200u);
    EXPECT_EQ(d.Markers(), 1) << "one coverage run";
    EXPECT_GT(d.f.Job.RunLineRecords.GetCount(), 0);
    EXPECT_LT(d.LongestRunLine(), 20.0);
}

}  // namespace fixpathkernel
