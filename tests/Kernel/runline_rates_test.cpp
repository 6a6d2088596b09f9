// Run lines recorded by the whole kernel from GGA/VTG fixes at the rates
// receivers give (1 to 20 Hz): curves followed to the path, corners found
// however far apart the fixes, and noise that neither splits a straight
// pass into short lines nor shakes the heading guidance shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/RunLineManager.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Kernel/RunLineDrive.h"
#include "tests/Support/KernelFixture.h"

// Named inside: the folder's tests build as one unit.
namespace {
namespace rates {

using kerneltest::PathBuilder;
using kerneltest::SPose;

constexpr double kX0 = 600000.0;
constexpr double kY0 = 6000000.0;
constexpr double kSpacing = 11.5;

std::vector<CLine> RecordedLines(CJobCollection& job) {
    std::vector<CLine> out;
    auto& tree = job.RunLineRecords;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n))
        out.emplace_back(n->data->LEasting, n->data->LNorthing, n->data->REasting, n->data->RNorthing);
    return out;
}

double DistanceToSegment(const CPoint& p, const CPoint& a, const CPoint& b) {
    const CPoint d = b - a;
    const double l2 = d.Dot(d);
    const double t = l2 > 0.0 ? std::clamp((p - a).Dot(d) / l2, 0.0, 1.0) : 0.0;
    return p.DistanceTo(a + d * t);
}

// The true parallel of a path, one spacing to the left (direction 0) or
// right, as a fine polyline.
std::vector<CPoint> Parallel(const std::vector<SPose>& fine, uint8_t direction) {
    std::vector<CPoint> out;
    for (const SPose& p : fine) out.push_back(Moved(p.Antenna, p.Heading + (direction == 0 ? 270.0 : 90.0), kSpacing));
    return out;
}

double DistanceToPolyline(const CPoint& p, const std::vector<CPoint>& line) {
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 1; i < line.size(); ++i) best = std::min(best, DistanceToSegment(p, line[i - 1], line[i]));
    return best;
}

// The farthest any part of the recorded lines lies from the true parallel.
double WorstDistance(const std::vector<CLine>& lines, const std::vector<CPoint>& parallel) {
    double worst = 0.0;
    for (const CLine& l : lines) {
        for (int k = 0; k <= 8; ++k)
            worst = std::max(worst, DistanceToPolyline(l.Start + (l.End - l.Start) * (k / 8.0), parallel));
    }
    return worst;
}

// A kernel of its own for each drive: the machine's heading and the GPS
// filter start afresh.
struct SKernelRun {
    explicit SKernelRun(uint8_t direction) {
        kerneltest::GiveSections(f.Rig(), f.Job, {kSpacing});
        f.Rig().ControlType = ect_SCREEN;
        auto& layout = f.Rig().LayoutParams;
        layout.Overlap = 0.0;
        layout.TurnRadius = 12.0;
        layout.Direction = direction;
        h.Build();
        f.Work.SetApplicationOn(true);
    }

    // One GGA/VTG pair per pose, `hz` a second; the receiver's position off
    // by up to `noise` metres in each axis, its course over ground true.
    void Drive(const std::vector<SPose>& poses, double speed, double hz, double noise = 0.0) {
        std::uniform_real_distribution<double> d(-noise, noise);
        for (const SPose& p : poses) {
            f.AdvanceMs(static_cast<int64_t>(std::lround(1000.0 / hz)));
            const double dx = noise > 0.0 ? d(random) : 0.0;
            const double dy = noise > 0.0 ? d(random) : 0.0;
            h.Fix(p.Antenna.x + dx, p.Antenna.y + dy, p.Heading, speed);
        }
    }
    CRunLineManager& RunLines() { return h.kernel->RunLines(); }

    testsupport::KernelFixture f;
    kerneltest::KernelHarness h{f};
    std::mt19937 random{20261216};
};

double Step(double speed, double hz) { return speed / 3.6 / hz; }

// ---- curves at a slow fix rate ------------------------------------------------------

TEST(RunLineRates, LinesStayOnTheCurveAtEveryFixRate) {
    // 40 m straight, the arc, 40 m straight; the line on the inside or the
    // outside of the curve. At 1 Hz and 25 km/h the fixes lie 7 m apart.
    struct Case {
        double radius, degrees;
        uint8_t direction;
        double speed, hz;
    } cases[] = {
        {45, 90, 1, 18, 1},  {45, 90, 1, 25, 1},  {45, -90, 0, 22, 1}, {60, 90, 0, 18, 1},
        {60, -90, 1, 20, 1}, {60, 90, 1, 22, 1},  {100, -70, 0, 25, 1}, {45, 90, 1, 20, 5},
        {60, -90, 0, 12, 10}, {60, 90, 0, 20, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " m " << (c.degrees < 0 ? "left" : "right") << ", line on the "
                                        << (c.direction == 0 ? "left" : "right") << ", " << c.speed << " km/h, "
                                        << c.hz << " Hz");
        SKernelRun run(c.direction);
        auto route = [&](double step) {
            PathBuilder b(CPoint(kX0, kY0), 0.0, step);
            return b.Straight(40.0).Turn(c.radius, c.degrees).Straight(40.0).Poses();
        };
        run.Drive(route(Step(c.speed, c.hz)), c.speed, c.hz);
        // The chain's first point comes from the boom centre, 2 m behind
        // the antenna: the parallel reaches back that far.
        std::vector<SPose> fine = route(0.05);
        fine.insert(fine.begin(), SPose{Moved(fine.front().Antenna, 180.0, 5.0), 0.0});
        const auto lines = RecordedLines(run.f.Job);
        ASSERT_GE(lines.size(), 8u);
        EXPECT_LT(WorstDistance(lines, Parallel(fine, c.direction)), 0.15);
        EXPECT_EQ(run.RunLines().GetCornersRounded(), 0);
    }
}

// ---- corners ------------------------------------------------------------------------

TEST(RunLineRates, CornersAreFoundHoweverFarApartTheFixes) {
    // A lap of a 300 x 200 m field with 12 m corners, the line on the
    // inside. Each corner of the line becomes an arc: nothing of the line
    // reaches past the inside edges 11.5 m in from the path.
    struct Case {
        double speed, hz;
    } cases[] = {{15, 1}, {20, 1}, {25, 1}, {15, 5}, {25, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " km/h, " << c.hz << " Hz");
        SKernelRun run(0);
        run.Drive(kerneltest::RectangleLap(kX0, kY0, 300, 200, 12.0, false, Step(c.speed, c.hz), 60.0), c.speed, c.hz);
        EXPECT_EQ(run.RunLines().GetCornersRounded(), 4);
        double beyond = 0.0;
        for (const CLine& l : RecordedLines(run.f.Job)) {
            for (const CPoint& p : {l.Start, l.End}) {
                beyond = std::max({beyond, kX0 + kSpacing - p.x, p.x - (kX0 + 300.0 - kSpacing),
                                   p.y - (kY0 + 200.0 - kSpacing)});
            }
        }
        EXPECT_LT(beyond, 0.2);
    }
}

// ---- noise --------------------------------------------------------------------------

TEST(RunLineRates, NoiseNeitherSplitsAStraightNorShakesTheHeadingShown) {
    // 150 m straight off the grid's axes, every fix off by up to 3 cm; then
    // the next pass driven on the recorded line with application off.
    struct Case {
        double heading, speed, hz;
    } cases[] = {{17, 8, 20}, {17, 9, 10}, {222, 6, 20}, {222, 9, 5}, {75, 8, 1}};
    constexpr double kNoise = 0.03;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heading << " deg, " << c.speed << " km/h, " << c.hz << " Hz");
        SKernelRun run(0);
        const CPoint start(kX0, kY0);
        run.Drive(PathBuilder(start, c.heading, Step(c.speed, c.hz)).Straight(150.0).Poses(), c.speed, c.hz, kNoise);
        const auto lines = RecordedLines(run.f.Job);
        ASSERT_GE(lines.size(), 12u);
        // The first two lines start the chain from the boom centre.
        double shortest = std::numeric_limits<double>::infinity();
        for (size_t i = 2; i + 1 < lines.size(); ++i) shortest = std::min(shortest, lines[i].GetLength());
        EXPECT_GE(shortest, 1.0);

        run.f.Work.SetApplicationOn(false);
        const CPoint next = Moved(start, c.heading + 270.0, kSpacing);
        const auto pass = PathBuilder(next, c.heading, Step(c.speed, c.hz)).Straight(150.0).Poses();
        const size_t from = pass.size() / 5, to = pass.size() * 4 / 5;
        double previous = -1.0, jump = 0.0, off = 0.0;
        for (size_t i = 0; i < pass.size(); ++i) {
            run.Drive({pass[i]}, c.speed, c.hz, kNoise);
            if (i < from || i >= to) continue;
            {
                std::lock_guard<std::recursive_mutex> g(run.f.Work.GetLock());
                ASSERT_TRUE(run.f.Work.Guiding != 0) << "fix " << i;
            }
            const double shown = run.f.Work.GetGuidanceHeading();
            off = std::max(off, HeadingDifference(shown, c.heading));
            if (previous >= 0.0) jump = std::max(jump, HeadingDifference(shown, previous));
            previous = shown;
        }
        EXPECT_LT(off, 2.0);
        EXPECT_LT(jump, 2.0);
    }
}

}  // namespace rates
}  // namespace
