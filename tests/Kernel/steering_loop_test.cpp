// Closed loops: the steering drives the simulated vehicle onto a straight
// line (parallel and run-line mode) and round a 60 m radius chain, with the
// sentences as text on the wire. A vehicle with its valve plumbed the wrong
// way round must fail the same bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/Kernel/SteerLoop.h"

namespace {

using steertest::SteerLoop;
using steertest::X0;
using steertest::Y0;

struct SFigures {
    double SettleMetres = -1.0;   // first distance with |error| below 1 m
    double Overshoot = 0.0;       // furthest on the other side of the line
    double SteadyMax = 0.0;       // largest |error| after `steadyFrom`
    double SteadyMean = 0.0;
    double Furthest = 0.0;        // largest |error| of the whole run
};

// Drives `metres`; `side` is the sign of the starting error.
SFigures Drive(SteerLoop& loop, double metres, double side, double steadyFrom)
{
    SFigures out;
    double sum = 0.0;
    int n = 0;
    while (loop.Sim.Travelled() < metres) {
        loop.Fix();
        const double e = loop.TrueError();
        const double d = loop.Sim.Travelled();
        out.Furthest = std::max(out.Furthest, std::fabs(e));
        if (out.SettleMetres < 0.0 && std::fabs(e) < 1.0) out.SettleMetres = d;
        out.Overshoot = std::max(out.Overshoot, -side * e);
        if (d >= steadyFrom) {
            out.SteadyMax = std::max(out.SteadyMax, std::fabs(e));
            sum += std::fabs(e);
            ++n;
        }
    }
    out.SteadyMean = n > 0 ? sum / n : 0.0;
    return out;
}

struct SLineCase {
    const char* Name;
    bool Parallel;
    double Speed;    // km/h
    double Hz;
    double Heading;  // start heading; the line runs north, the machine starts 2 m left of it
};

const SLineCase kLineCases[] = {
    {"parallel 5 km/h towards", true, 5.0, 5.0, 10.0},
    {"parallel 5 km/h away", true, 5.0, 10.0, 350.0},
    {"parallel 15 km/h towards", true, 15.0, 10.0, 10.0},
    {"parallel 15 km/h away", true, 15.0, 20.0, 350.0},
    {"run lines 5 km/h towards", false, 5.0, 10.0, 10.0},
    {"run lines 5 km/h away", false, 5.0, 5.0, 350.0},
    {"run lines 15 km/h towards", false, 15.0, 20.0, 10.0},
    {"run lines 15 km/h away", false, 15.0, 10.0, 350.0},
};

SFigures RunLine(const SLineCase& c, bool signError)
{
    testsupport::SteerVehicleSim::Options o;
    o.SpeedKmh = c.Speed;
    o.FixHz = c.Hz;
    o.SignError = signError;
    SteerLoop loop(o, c.Parallel);
    loop.StraightLine(c.Parallel);
    loop.Start({X0 - 2.0, Y0}, c.Heading);
    const SFigures f = Drive(loop, 200.0, -1.0, 100.0);
    EXPECT_EQ(loop.Sim.NonNumbers(), 0) << loop.Sim.LastBadSentence();
    EXPECT_EQ(loop.Sim.BadSentences(), 0) << loop.Sim.LastBadSentence();
    EXPECT_EQ(loop.badReplies, 0);
    return f;
}

TEST(SteeringLoop, SettlesOntoAStraightLine)
{
    for (const SLineCase& c : kLineCases) {
        SCOPED_TRACE(c.Name);
        const SFigures f = RunLine(c, false);
        std::printf("[ figures  ] %-28s settle %5.1f m, overshoot %4.2f m, steady max %5.3f m, mean %5.3f m\n",
                    c.Name, f.SettleMetres, f.Overshoot, f.SteadyMax, f.SteadyMean);
        ::testing::Test::RecordProperty(std::string(c.Name) + " settle m", std::to_string(f.SettleMetres));
        ::testing::Test::RecordProperty(std::string(c.Name) + " steady max m", std::to_string(f.SteadyMax));
        EXPECT_GE(f.SettleMetres, 0.0);
        EXPECT_LE(f.SettleMetres, 60.0);
        EXPECT_LT(f.Overshoot, 1.0);
        EXPECT_LT(f.SteadyMax, 0.1);
    }
}

// A-B lines at any heading, driven with them and against them: against a
// line the guidance heading runs past 360 degrees, and the steering must
// still steer (a heading is a direction on the wire).
TEST(SteeringLoop, SteersAlongABLinesOfAnyHeadingBothWays)
{
    for (double line : {45.0, 135.0, 225.0, 270.0, 315.0}) {
        for (bool against : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "line " << line << (against ? " against" : " with"));
            testsupport::SteerVehicleSim::Options o;
            o.SpeedKmh = 10.0;
            o.FixHz = 10.0;
            SteerLoop loop(o, true);
            loop.StraightLine(true, line);
            const double drive = std::fmod(line + (against ? 180.0 : 0.0), 360.0);
            // 2 m left of the line, turned 10 degrees towards it.
            CPoint start(X0, Y0);
            start.MoveByHeading(drive + 270.0, 2.0);
            loop.Start(start, std::fmod(drive + 10.0, 360.0));
            const SFigures f = Drive(loop, 200.0, -1.0, 100.0);
            EXPECT_EQ(loop.Sim.Disengages(), 0);
            EXPECT_EQ(loop.Sim.BadSentences(), 0) << loop.Sim.LastBadSentence();
            EXPECT_GE(f.SettleMetres, 0.0);
            EXPECT_LE(f.SettleMetres, 60.0);
            EXPECT_LT(f.Overshoot, 1.0);
            EXPECT_LT(f.SteadyMax, 0.1);
        }
    }
}

TEST(SteeringLoop, ValvePlumbedTheWrongWayFailsTheBounds)
{
    for (const SLineCase& c : kLineCases) {
        SCOPED_TRACE(c.Name);
        const SFigures f = RunLine(c, true);
        std::printf("[ figures  ] %-28s sign error: settle %5.1f m, overshoot %4.2f m, furthest %5.1f m\n", c.Name,
                    f.SettleMetres, f.Overshoot, f.Furthest);
        const bool withinBounds = f.SettleMetres >= 0.0 && f.SettleMetres <= 60.0 && f.Overshoot < 1.0 &&
                                  f.SteadyMax < 0.5;
        EXPECT_FALSE(withinBounds);
    }
}

TEST(SteeringLoop, FollowsA60MetreCircle)
{
    for (double speed : {5.0, 15.0}) {
        SCOPED_TRACE(speed);
        testsupport::SteerVehicleSim::Options o;
        o.SpeedKmh = speed;
        SteerLoop loop(o, false);
        loop.CircleChain(60.0);
        loop.Start({X0 + 60.0, Y0}, 0.0);
        const SFigures f = Drive(loop, 300.0, 1.0, 40.0);
        std::printf("[ figures  ] circle r 60 m at %4.1f km/h: steady max %5.3f m, mean %5.3f m\n", speed,
                    f.SteadyMax, f.SteadyMean);
        EXPECT_LT(f.SteadyMax, 0.5);
        EXPECT_EQ(loop.Sim.NonNumbers(), 0);
        EXPECT_EQ(loop.Sim.BadSentences(), 0);
    }
}

}  // namespace

namespace {

TEST(SteeringLoop, OddSettingsNeverPutANonNumberOnTheWire)
{
    struct {
        const char* name;
        std::function<void(CAutoSteerParams&)> set;
        bool steers;  // false: the valve is held and the disengage sentence goes
    } cases[] = {
        {"no counts per degree", [](CAutoSteerParams& s) { s.ValuesPerDegree = 0.0; }, false},
        {"equal look-ahead times",
         [](CAutoSteerParams& s) {
             s.MinLookAhead = 3.0;
             s.MaxLookAhead = 3.0;
         },
         true},
        {"both look-ahead times 0",
         [](CAutoSteerParams& s) {
             s.MinLookAhead = 0.0;
             s.MaxLookAhead = 0.0;
         },
         true},
        {"bands of 0",
         [](CAutoSteerParams& s) {
             s.CloseBandProportion = 0.0;
             s.CloseHeadingDegrees = 0.0;
         },
         true},
    };
    for (bool parallel : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (parallel ? ", parallel" : ", run lines"));
            testsupport::SteerVehicleSim::Options o;
            SteerLoop loop(o, parallel);
            c.set(loop.F.Rig().AutoSteerParams);
            loop.StraightLine(parallel);
            loop.Start({X0 - 2.0, Y0}, 10.0);
            const SFigures f = Drive(loop, 120.0, -1.0, 80.0);
            EXPECT_EQ(loop.Sim.NonNumbers(), 0) << loop.Sim.LastBadSentence();
            EXPECT_EQ(loop.Sim.BadSentences(), 0) << loop.Sim.LastBadSentence();
            if (c.steers) {
                EXPECT_EQ(loop.Sim.Disengages(), 0);
                EXPECT_LE(f.SettleMetres, 60.0);
                EXPECT_LT(f.SteadyMax, 0.1);
            } else {
                EXPECT_EQ(loop.Sim.SteerSentences(), 0);
                EXPECT_GT(loop.Sim.Disengages(), 0);
                EXPECT_EQ(loop.Sim.WheelAngle(), 0.0);  // never moved
            }
        }
    }
}

TEST(SteeringLoop, SettlesWithSensorNoiseAndPlay)
{
    for (bool parallel : {true, false}) {
        SCOPED_TRACE(parallel ? "parallel" : "run lines");
        testsupport::SteerVehicleSim::Options o;
        o.SensorNoise = 1.0;      // counts
        o.SensorDeadBand = 0.3;   // degrees
        SteerLoop loop(o, parallel);
        loop.StraightLine(parallel);
        loop.Start({X0 - 2.0, Y0}, 10.0);
        const SFigures f = Drive(loop, 200.0, -1.0, 100.0);
        std::printf("[ figures  ] noisy sensor, %s: settle %5.1f m, overshoot %4.2f m, steady max %5.3f m, mean %5.3f m\n",
                    parallel ? "parallel" : "run lines", f.SettleMetres, f.Overshoot, f.SteadyMax, f.SteadyMean);
        EXPECT_LE(f.SettleMetres, 60.0);
        EXPECT_LT(f.Overshoot, 1.0);
        EXPECT_LT(f.SteadyMax, 0.3);
    }
}

// The rig's centre 8 counts left of the true one: the machine drifts left
// of its line until the adjustment has moved the centre; it never moves
// it away from the true one.
TEST(SteeringLoop, SensorCentreMovesTowardsTheTrueOne)
{
    for (bool parallel : {true, false}) {
        SCOPED_TRACE(parallel ? "parallel" : "run lines");
        testsupport::SteerVehicleSim::Options o;
        SteerLoop loop(o, parallel);
        CAutoSteerParams& as = loop.F.Rig().AutoSteerParams;
        as.UseDynamicADCCenter = true;
        as.WheelSensorCenter = 500;  // true 508
        loop.StraightLine(parallel);
        loop.Start({X0, Y0}, 0.0);
        int distance = 8;
        int first = -1;  // metres at the first move
        while (loop.Sim.Travelled() < 500.0) {
            loop.Fix();
            const int now = std::abs(as.WheelSensorCenter.load() - 508);
            ASSERT_LE(now, distance) << "moved away at " << loop.Sim.Travelled() << " m";
            if (now < distance && first < 0) first = static_cast<int>(loop.Sim.Travelled());
            distance = now;
        }
        std::printf("[ figures  ] dynamic centre, %s: first move at %d m, %d counts off after 500 m (8 at the start)\n",
                    parallel ? "parallel" : "run lines", first, distance);
        EXPECT_GE(first, 0);
        EXPECT_LT(distance, 8);
    }
}

}  // namespace
