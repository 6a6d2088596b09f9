// The direction of travel where it changes at once, through the whole
// kernel from GGA/VTG fixes: backing up along a curve (the boom's motion,
// which the section look-ahead follows, turns round with the travel), and
// a start from standing with a receiver's scatter (the heading the machine
// is first placed along, which the steering towards an A-B line and the
// first coverage records take).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "API/Geometry/Point.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/PRunLineManager.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Kernel/RunLineDrive.h"

// Named inside: the folder's tests build as one unit.
namespace {
namespace travel {

using kerneltest::PathBuilder;
using kerneltest::SPose;

constexpr double kX0 = 500000.0, kY0 = 6100000.0;

// A receiver's scatter: each fix off by up to `metres` in each axis, its
// course over ground by up to `degrees`.
struct SScatter {
    SScatter(uint32_t seed, double metres, double degrees)
        : random(seed), place(-metres, metres), course(-degrees, degrees) {}
    CPoint Off() { return CPoint(place(random), place(random)); }
    double Course() { return course(random); }
    std::mt19937 random;
    std::uniform_real_distribution<double> place, course;
};

// A kernel with a 6 m boom, fixed 2 m behind the antenna or trailed.
struct SRig {
    explicit SRig(bool trailed = false) {
        kerneltest::GiveSections(f.Rig(), f.Job, {3.0, 3.0});
        CLayoutParams& layout = f.Rig().LayoutParams;
        layout.Overlap = 0.0;
        if (trailed) {
            layout.FixedBoom = false;
            layout.AntToHitch = 1.5;
            layout.HitchToAxle = 3.0;
            layout.AxleToBoom = 1.0;
        }
    }
    void Fix(const CPoint& p, double course, double kmh, double hz) {
        f.AdvanceMs(std::lround(1000.0 / hz));
        h.Fix(p.x, p.y, NormalizeHeading(course), kmh);
    }
    CMachinePosition Position() const { return f.Work.GetMachinePosition(); }

    testsupport::KernelFixture f;
    kerneltest::KernelHarness h{f};
};

// ---- backing up along a curve ---------------------------------------------------------

// Forward round a curve until its turn is read, a stop, then back along
// the same curve (the machine facing on, the receiver's course the way it
// goes). From 0.5 m back the boom's motion runs the way it goes: its
// tangent the travel's, and never the forward turn, which would carry the
// look-ahead round the curve ahead of the machine.
TEST(TravelDirection, BackingUpAlongACurveTheBoomsMotionTurnsRoundWithTheTravel) {
    struct Case {
        const char* Name;
        double Radius;  // > 0 right, < 0 left
        double Hz;
        double Noise;  // metres
        bool Trailed;
    } cases[] = {
        {"40 m right, 10 Hz", 40.0, 10.0, 0.0, false},
        {"60 m left, 5 Hz", -60.0, 5.0, 0.0, false},
        {"40 m right, 10 Hz, 2 cm scatter", 40.0, 10.0, 0.02, false},
        {"60 m left, 10 Hz, trailed", -60.0, 10.0, 0.0, true},
    };
    constexpr double kForward = 6.0, kBack = 4.0;  // km/h
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SRig rig(c.Trailed);
        rig.h.Build();
        SScatter scatter(7, c.Noise, 0.0);
        const double turn = c.Radius > 0 ? 70.0 : -70.0;
        auto route = [&](double step) {
            return PathBuilder(CPoint(kX0, kY0), 30.0, step).Straight(10.0).Turn(std::fabs(c.Radius), turn).Poses();
        };
        const std::vector<SPose> ahead = route(kForward / 3.6 / c.Hz);
        for (const SPose& p : ahead) rig.Fix(p.Antenna + scatter.Off(), p.Heading, kForward, c.Hz);
        const double forwardTurn = rig.Position().BoomMotion.Curvature;
        ASSERT_GT(forwardTurn * c.Radius, 0.0) << "the curve's turn is read on the way";
        for (int i = 0; i < 10; ++i) rig.Fix(ahead.back().Antenna + scatter.Off(), ahead.back().Heading, 0.0, c.Hz);

        std::vector<SPose> back = route(kBack / 3.6 / c.Hz);
        std::reverse(back.begin(), back.end());
        const CPoint stood = rig.Position().BoomCentre;
        int checked = 0;
        double worstTangent = 0.0, worstTurn = 0.0;
        for (const SPose& p : back) {
            rig.Fix(p.Antenna + scatter.Off(), p.Heading + 180.0, kBack, c.Hz);
            const CMachinePosition m = rig.Position();
            if (m.BoomCentre.DistanceTo(stood) < 0.5) continue;
            if (m.BoomCentre.DistanceTo(stood) > 6.0) break;
            ++checked;
            ASSERT_TRUE(m.BoomMotion.Known);
            worstTangent = std::max(worstTangent, HeadingDifference(m.BoomMotion.Tangent, p.Heading + 180.0));
            // The turn backing up along a right-hand curve is to the left.
            if (m.BoomMotion.Curvature * c.Radius > 0.0) worstTurn = std::max(worstTurn, std::fabs(m.BoomMotion.Curvature));
        }
        EXPECT_GT(checked, 10);
        EXPECT_LT(worstTangent, 10.0);
        EXPECT_EQ(worstTurn, 0.0) << "the forward turn while backing up";
    }
}

// A control: a stop in the curve with the receiver's scatter, and on
// forwards: the turn is still read from the first fix on (standing adds no
// place, and the scatter turns no step back).
TEST(TravelDirection, AStopInACurveWithScatterKeepsItsTurn) {
    for (double hz : {5.0, 20.0}) {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        SRig rig;
        rig.h.Build();
        SScatter scatter(11, 0.02, 0.5);
        constexpr double kSpeed = 8.0, kRadius = 50.0;
        const std::vector<SPose> path =
            PathBuilder(CPoint(kX0, kY0), 200.0, kSpeed / 3.6 / hz).Straight(10.0).Turn(kRadius, -120.0).Poses();
        const size_t stop = path.size() / 2;
        const double expected = -180.0 / std::numbers::pi / kRadius;
        double worst = 0.0;
        for (size_t i = 0; i < path.size(); ++i) {
            const int repeats = i == stop ? static_cast<int>(3 * hz) : 1;
            for (int k = 0; k < repeats; ++k) {
                const bool standing = i == stop && k > 0;
                rig.Fix(path[i].Antenna + scatter.Off(), path[i].Heading + scatter.Course(), standing ? 0.0 : kSpeed, hz);
                if (i >= stop) worst = std::max(worst, std::fabs(rig.Position().BoomMotion.Curvature - expected));
            }
        }
        EXPECT_LT(worst, std::fabs(expected) * 0.2);
    }
}

// ---- a start from standing ----------------------------------------------------------

// The machine stands for `standing` fixes, then drives off at `speed` for
// `seconds` along a line at 23 degrees through the origin, `offset` metres
// right of it: each fix off by up to 2 cm, its course by up to half a
// degree. `each` is called after every fix with the metres driven.
template <typename Each>
void DriveOff(SRig& rig, uint32_t seed, double speed, double hz, int standing, double seconds, double offset,
              Each each) {
    constexpr double kHeading = 23.0;
    SScatter scatter(seed, 0.02, 0.5);
    const double step = speed / 3.6 / hz;
    for (int i = -standing; i < static_cast<int>(seconds * hz); ++i) {
        const double along = std::max(i + 1, 0) * step;
        const CPoint p = Moved(Moved(CPoint(kX0, kY0), kHeading, along), kHeading + 90.0, offset);
        rig.Fix(p + scatter.Off(), kHeading + scatter.Course(), i < 0 ? 0.0 : speed, hz);
        each(i < 0 ? 0.0 : along);
    }
}

// 0.3 m right of an A-B line (the parallel set's line through the start)
// the steering asks for a left turn on every fix after a quarter of a
// second standing: the heading the machine is placed along, and its body's
// heading after, are not turned round by the scatter of fixes centimetres
// apart. At 18-25 km/h the line lies within 1-1.5 degrees (0.3 m over a
// 12-16 m look-ahead), which the receiver's course, off by up to half a
// degree, may tip over the first 2 m. Starting on the move (no standing
// fixes) and at 5 Hz (fixes 0.44 m apart) are controls.
TEST(TravelDirection, ANoisyStartBesideAnABLineSteersTowardsItFromTheFirstFixes) {
    struct Case {
        double Speed, Hz;
        int Standing;  // fixes before driving off
        double From;   // metres driven from which every fix is checked
    } cases[] = {{8, 20, 5, 0}, {18, 20, 5, 2}, {25, 20, 5, 2}, {8, 5, 3, 0}, {18, 20, 0, 2}};
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(testing::Message() << c.Speed << " km/h, " << c.Hz << " Hz, " << c.Standing
                                            << " standing fixes, seed " << seed);
            SRig rig;
            CAutoSteerParams& steer = rig.f.Rig().AutoSteerParams;
            steer.Type = 1;
            steer.AdcValue = steer.WheelSensorCenter.load();
            rig.h.Build();
            const CPoint a = Moved(CPoint(kX0, kY0), 203.0, 300.0), b = Moved(CPoint(kX0, kY0), 23.0, 300.0);
            ASSERT_TRUE(CPRunLineManager(rig.f.Context()).CreateParallelLines(a, b));
            rig.f.Work.SetParallelMode(true);
            rig.f.Work.SetSteeringEnabled(true);
            int guided = 0, right = 0;
            double firstWrong = -1.0;
            DriveOff(rig, seed, c.Speed, c.Hz, c.Standing, 3.0, 0.3, [&](double along) {
                rig.h.Steer();  // the controller's sentence runs the fix
                std::lock_guard<std::recursive_mutex> g(rig.f.Work.GetLock());
                if (along < c.From || !rig.f.Work.Guiding) return;
                ++guided;
                if (rig.f.Work.MachinePosition.TargetWheelAngle < 0.0) ++right;
                else if (firstWrong < 0.0) firstWrong = along;
            });
            EXPECT_GT(guided, 2.0 * c.Hz);
            EXPECT_EQ(right, guided) << "a right turn first " << firstWrong << " m in";
        }
    }
}

// The first coverage records of a job started from standing with that
// scatter lie square to the pass: each end of the 6 m boom within 12 cm
// (about a degree) along the pass of the other, and within 5 cm of its
// side of the pass. The machine is placed along the receiver's course, off
// by up to half a degree; its body's heading then follows the scattered
// fixes.
TEST(TravelDirection, TheFirstRecordsOfANoisyStartLieSquareToThePass) {
    for (double speed : {8.0, 18.0, 25.0}) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(testing::Message() << speed << " km/h, seed " << seed);
            SRig rig;
            rig.h.Build();
            rig.f.Work.SetApplicationOn(true);
            DriveOff(rig, seed, speed, 20.0, 5, 5.0, 0.0, [](double) {});
            const CPoint along = Moved(CPoint(0, 0), 23.0, 1.0), across = Moved(CPoint(0, 0), 113.0, 1.0);
            const CPoint origin(kX0, kY0);
            int n = 0;
            double skew = 0.0, side = 0.0;
            auto& records = rig.f.Job.CoverageRecords;
            for (auto* r = records.GetFirst(); r != nullptr && n < 12; r = records.GetNext(r), ++n) {
                const CPoint left = CPoint(r->data->LEasting, r->data->LNorthing) - origin;
                const CPoint right = CPoint(r->data->REasting, r->data->RNorthing) - origin;
                skew = std::max(skew, std::fabs((right - left).Dot(along)));
                side = std::max({side, std::fabs(left.Dot(across) + 3.0), std::fabs(right.Dot(across) - 3.0)});
            }
            EXPECT_EQ(n, 12);
            EXPECT_LT(skew, 0.12);
            EXPECT_LT(side, 0.05);
        }
    }
}

}  // namespace travel
}  // namespace
