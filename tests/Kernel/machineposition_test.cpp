#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/MachinePositionManager.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Turn texts sent on the hub's channel 32.
std::vector<std::string> gTurnTexts;
int RecordTurn(uint32_t channel, const std::string& text) {
    if (channel == CMachinePositionManager::kTurnTextChannel) gTurnTexts.push_back(text);
    return 0;
}

// Offsets of p from `origin` in the frame of `heading`: ahead (negative
// behind) and to the right (negative left).
double Ahead(const CPoint& p, const CPoint& origin, double heading) {
    return (p.x - origin.x) * std::sin(heading * kDeg) + (p.y - origin.y) * std::cos(heading * kDeg);
}
double Right(const CPoint& p, const CPoint& origin, double heading) {
    return (p.x - origin.x) * std::cos(heading * kDeg) - (p.y - origin.y) * std::sin(heading * kDeg);
}

// One machine: its own work state, rig and manager. Fix() does what the
// kernel does for each fix: store antenna, heading and speed, then update.
class Machine {
public:
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CRigParams rig{1};
    CMachinePositionManager manager{Context()};

    Machine(bool fixedBoom = true, double antToBoom = 2.0, double width = 12.0) {
        rig.LayoutParams.FixedBoom = fixedBoom;
        rig.LayoutParams.AntToBoom = antToBoom;
        rig.LayoutParams.AntOffset = 0.0;
        rig.SectionParams.NumberOfSections = 1;
        rig.SectionParams.Width[0] = width;
    }

    CKernelContext Context() {
        CKernelContext c;
        c.Work = &work;
        c.CurrentRig = [this] { return &rig; };
        c.Alarms = &alarms;
        return c;
    }

    void Fix(const CPoint& antenna, double heading, double speed) {
        work.SetAntennaPoint(antenna);
        work.SetGpsHeading(heading);
        work.SetGroundSpeed(speed);
        manager.Update();
    }
    // Drives `metres` from `from` along `heading` at `speed`, 10 fixes a
    // second; returns where it stopped.
    CPoint Drive(CPoint from, double heading, double metres, double speed) {
        const double step = speed / 3.6 / 10.0;
        for (double done = 0; done + step <= metres + 1e-9; done += step) {
            from.MoveByHeading(heading, step);
            Fix(from, heading, speed);
        }
        return from;
    }
    // The kernel's record as guidance reads it.
    CMachinePosition Pos() const { return work.GetMachinePosition(); }
    // Forget the previous fix's antenna, so a fast fix takes the receiver's
    // heading as it is.
    void ForgetPreviousAntenna() {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        work.MachinePosition.PreviousAntenna = CPoint();
    }
};

class MachinePosition : public ::testing::Test {
protected:
    void SetUp() override {
        gTurnTexts.clear();
        EnableFeedback();
        SetFeedbackCallback(RecordTurn);
    }
    void TearDown() override {
        SetFeedbackCallback(nullptr);
        DisableFeedback();
    }
};

TEST_F(MachinePosition, ImplementPointsByLayout) {
    struct Case {
        const char* what;
        bool fixed;
        double antToBoom, antToHitch, hitchToAxle, axleToBoom;
        // Expected distances ahead of the antenna (negative: behind).
        double forward, hitch, axle, boom;
    };
    const Case cases[] = {
        {"fixed boom 2 m behind", true, 2, 0, 0, 0, 2, -2, -2, -2},
        {"fixed boom 5 m behind: no forward reach", true, 5, 0, 0, 0, 0, -5, -5, -5},
        {"fixed boom exactly 4 m behind", true, 4, 0, 0, 0, 0, -4, -4, -4},
        {"fixed boom 1 m ahead", true, -1, 0, 0, 0, -3, 1, 1, 1},
        {"trailed 2 + 8 + 1", false, 0, 2, 8, 1, 2, -2, -10, -11},
    };
    const double heading = 30.0;
    for (const Case& c : cases) {
        for (const bool afterTracking : {false, true}) {
            Machine m(c.fixed, c.antToBoom, 12.0);
            m.rig.LayoutParams.AntToHitch = c.antToHitch;
            m.rig.LayoutParams.HitchToAxle = c.hitchToAxle;
            m.rig.LayoutParams.AxleToBoom = c.axleToBoom;
            const CPoint start(600000.0, 6100000.0);
            CPoint antenna = Moved(start, heading, 0.5);
            m.Fix(antenna, heading, 6.0);  // first placement
            // 100 m straight on: the tracked implement lies where it was placed.
            if (afterTracking) antenna = m.Drive(antenna, heading, 100.0, 6.0);
            const CMachinePosition p = m.Pos();
            SCOPED_TRACE(std::string(c.what) + (afterTracking ? ", tracking" : ", first placement"));
            const double tol = afterTracking ? 1e-3 : 1e-9;
            EXPECT_NEAR(p.MachineHeading, heading, afterTracking ? 1e-3 : 0.0);
            EXPECT_NEAR(Ahead(p.ForwardPoint, antenna, heading), c.forward, tol);
            EXPECT_NEAR(Ahead(p.Hitch, antenna, heading), c.hitch, tol);
            EXPECT_NEAR(Ahead(p.ImplementAxle, antenna, heading), c.axle, tol);
            EXPECT_NEAR(Ahead(p.BoomCentre, antenna, heading), c.boom, tol);
            for (const CPoint* q : {&p.ForwardPoint, &p.Hitch, &p.ImplementAxle, &p.BoomCentre}) {
                EXPECT_NEAR(Right(*q, antenna, heading), 0.0, tol);
            }
            EXPECT_NEAR(Ahead(p.BoomLeft, p.BoomCentre, heading), 0.0, tol);
            EXPECT_NEAR(Right(p.BoomLeft, p.BoomCentre, heading), -6.0, tol);
            EXPECT_NEAR(Ahead(p.BoomRight, p.BoomCentre, heading), 0.0, tol);
            EXPECT_NEAR(Right(p.BoomRight, p.BoomCentre, heading), 6.0, tol);
        }
    }
}

TEST_F(MachinePosition, NothingPlacedBeforeTheMachineMoves) {
    Machine m;
    CPoint antenna(600000.0, 6100000.0);
    // Creeping and standing: no faster than 0.5 km/h.
    for (int i = 0; i < 20; ++i) {
        antenna.MoveByHeading(45.0, 0.01);
        m.Fix(antenna, 45.0, i % 2 ? 0.5 : 0.0);
    }
    CMachinePosition p = m.Pos();
    EXPECT_EQ(m.manager.GetImplementPlacementState(), 0);
    EXPECT_FALSE(m.manager.MachinePositionReady());
    EXPECT_EQ(p.MachineHeading, 0.0);
    for (const CPoint* q : {&p.ForwardPoint, &p.Hitch, &p.ImplementAxle, &p.BoomCentre, &p.BoomLeft,
                            &p.BoomRight, &p.TrailPoint}) {
        EXPECT_TRUE(q->IsUnset());
    }

    // The first faster fix places it, and it stays placed.
    antenna.MoveByHeading(45.0, 0.2);
    m.Fix(antenna, 45.0, 0.6);
    p = m.Pos();
    EXPECT_EQ(m.manager.GetImplementPlacementState(), 2);
    EXPECT_TRUE(m.manager.MachinePositionReady());
    EXPECT_FALSE(p.BoomCentre.IsUnset());
    m.Fix(antenna, 45.0, 0.0);
    EXPECT_EQ(m.manager.GetImplementPlacementState(), 2);
    EXPECT_TRUE(m.manager.MachinePositionReady());
}

TEST_F(MachinePosition, NoPlacementWithoutAKnownHeading) {
    // First fix after start-up, fast, heading due north (0): a heading of 0
    // from positions means "none", so the held heading, still unset, is
    // used and nothing may be placed on it.
    Machine m;
    m.Fix(CPoint(600000.0, 6100000.0), 0.0, 12.0);
    EXPECT_EQ(m.Pos().GpsHeading, UNSET_HEADING);
    EXPECT_EQ(m.manager.GetImplementPlacementState(), 0);
    EXPECT_TRUE(m.Pos().BoomCentre.IsUnset());
    // The next fix has a heading from the positions.
    m.Fix(CPoint(600001.0, 6100001.0), 0.0, 12.0);
    EXPECT_NEAR(m.Pos().GpsHeading, 45.0, 1e-9);
    EXPECT_EQ(m.manager.GetImplementPlacementState(), 2);
}

TEST_F(MachinePosition, DueNorthFromPositionsIsAHeading) {
    // Positions straight north of each other give a heading of exactly 0;
    // that is a direction of travel, not "no heading", at any speed: the
    // machine is placed, and after a turn onto north it does not keep the
    // heading it came with.
    for (double speed : {5.0, 10.0, 12.0}) {
        Machine m;
        CPoint at(600000.0, 6100000.0);
        m.Fix(at, 90.0, speed);  // the receiver's course says east; the positions say north
        at = m.Drive(at, 0.0, 20.0, speed);
        EXPECT_DOUBLE_EQ(m.Pos().GpsHeading, 0.0) << speed;
        EXPECT_EQ(m.manager.GetImplementPlacementState(), 2) << speed;
        EXPECT_NEAR(Ahead(m.Pos().BoomCentre, at, 0.0), -2.0, 0.05) << speed;  // fixed boom 2 m behind

        Machine turned;
        CPoint p = turned.Drive(CPoint(600000.0, 6100000.0), 90.0, 20.0, speed);
        p = turned.Drive(p, 0.0, 20.0, speed);
        EXPECT_DOUBLE_EQ(turned.Pos().GpsHeading, 0.0) << speed;
        EXPECT_NEAR(Right(turned.Pos().BoomCentre, p, 0.0), 0.0, 0.05) << speed;
    }
}

TEST_F(MachinePosition, TravelHeadingBands) {
    // Eastwards in 0.3 m steps, then one fix that jumps 0.9 m to the north.
    // Up to 10 km/h the heading is taken from three fixes back; above it
    // from the previous fix.
    struct Case {
        double speed;
        double expected;
    };
    const double fromPrevious = 90.0 - std::atan2(0.9, 0.3) / kDeg;
    for (const Case& c : {Case{10.0, 45.0}, Case{9.0, 45.0}, Case{10.01, fromPrevious}, Case{30.0, fromPrevious}}) {
        Machine m;
        const CPoint o(600000.0, 6100000.0);
        for (int i = 0; i <= 4; ++i) m.Fix(CPoint(o.x + 0.3 * i, o.y), 90.0, c.speed);
        m.Fix(CPoint(o.x + 1.5, o.y + 0.9), 200.0, c.speed);
        EXPECT_NEAR(m.Pos().GpsHeading, c.expected, 1e-6) << c.speed;
    }

    // Over the first metre of a start the receiver's own course stands at
    // any speed, whatever the places a few centimetres apart say; from then
    // on the places give the heading.
    for (double speed : {5.0, 12.0}) {
        Machine m;
        m.Fix(CPoint(600000.0, 6100000.0), 90.0, speed);
        for (int i = 1; i <= 3; ++i) {
            m.Fix(CPoint(600000.0, 6100000.0 + 0.3 * i), 250.0, speed);
            EXPECT_NEAR(m.Pos().GpsHeading, 250.0, 1e-12) << speed << " km/h, " << 0.3 * i << " m";
        }
        m.Fix(CPoint(600000.0, 6100001.2), 250.0, speed);
        EXPECT_NEAR(m.Pos().GpsHeading, 0.0, 1e-6) << speed << " km/h";
    }
}

TEST_F(MachinePosition, StandingMachineKeepsItsHeading) {
    Machine m;
    const CPoint antenna = m.Drive(CPoint(600000.0, 6100000.0), 60.0, 40.0, 6.0);
    EXPECT_NEAR(m.Pos().GpsHeading, 60.0, 1e-6);
    // Stopped: until the history holds only the standing place, the older
    // fixes still give the heading of travel.
    for (int i = 0; i < CMachinePositionManager::kHistorySize; ++i) {
        m.Fix(antenna, 200.0, 0.0);
        ASSERT_NEAR(m.Pos().GpsHeading, 60.0, 1e-6) << i;
    }
    const double held = m.Pos().GpsHeading;
    const double machineHeading = m.Pos().MachineHeading;
    // Now every history point lies within 0.5 m: a few centimetres of
    // receiver noise and a wild receiver heading change nothing.
    for (int i = 0; i < 150; ++i) {
        const CPoint noisy(antenna.x + 0.03 * std::sin(i * 1.7), antenna.y + 0.03 * std::cos(i * 2.3));
        m.Fix(noisy, 200.0 + i, 0.0);
        ASSERT_EQ(m.Pos().GpsHeading, held) << i;
    }
    EXPECT_NEAR(m.Pos().MachineHeading, machineHeading, 5.0);
}

TEST_F(MachinePosition, TurnText) {
    // Fast fixes with the previous antenna forgotten, so the machine heading
    // (a boom ahead of the antenna follows the travel heading) is exactly the
    // receiver's heading of each fix.
    struct Case {
        double from, to;
        const char* text;
    };
    const Case cases[] = {
        {0.2, 0.4, "STRAIGHT"},   // +0.2 exactly
        {0.4, 0.2, "STRAIGHT"},   // -0.2 exactly
        {0.2, 0.5, "RIGHT"},
        {0.5, 0.2, "LEFT"},
        {359.5, 0.5, "RIGHT"},    // across north
        {0.5, 359.5, "LEFT"},
        {90.0, 90.0, "STRAIGHT"},
    };
    for (const Case& c : cases) {
        Machine m(true, -1.0);
        m.Fix(CPoint(600000.0, 6100000.0), c.from, 12.0);
        ASSERT_EQ(m.Pos().MachineHeading, c.from);
        m.ForgetPreviousAntenna();
        gTurnTexts.clear();
        m.Fix(CPoint(600010.0, 6100000.0), c.to, 12.0);
        ASSERT_EQ(m.Pos().MachineHeading, c.to);
        ASSERT_EQ(gTurnTexts.size(), 1u);
        EXPECT_EQ(gTurnTexts[0], c.text) << c.from << " -> " << c.to;
    }
}

TEST_F(MachinePosition, FirstFixAfterResetStartsAfresh) {
    Machine m;
    CPoint antenna = m.Drive(CPoint(600000.0, 6100000.0), 90.0, 30.0, 6.0);
    m.work.Reset();
    EXPECT_TRUE(m.Pos().BoomCentre.IsUnset());
    // Somewhere else, heading the other way: straight, and the boom goes
    // behind the new heading rather than being dragged from the old place.
    gTurnTexts.clear();
    antenna = CPoint(600500.0, 6100500.0);
    m.Fix(antenna, 200.0, 12.0);
    ASSERT_EQ(gTurnTexts.size(), 1u);
    EXPECT_EQ(gTurnTexts[0], "STRAIGHT");
    const CMachinePosition p = m.Pos();
    EXPECT_NEAR(p.MachineHeading, 200.0, 1e-6);
    EXPECT_NEAR(Ahead(p.BoomCentre, antenna, 200.0), -2.0, 1e-6);
    EXPECT_NEAR(Right(p.BoomCentre, antenna, 200.0), 0.0, 1e-6);
}

TEST_F(MachinePosition, AntennaOffsetMovesToTheCentreLine) {
    // AntOffset is the antenna's side, positive right. Heading east, the
    // right is south: an antenna 0.5 m south of the centre line is moved
    // 0.5 m north onto it, and -0.5 the other way.
    for (const double offset : {0.5, -0.5}) {
        Machine m;
        m.rig.LayoutParams.AntOffset = offset;
        const CPoint centreLine(600000.0, 6100000.0);
        m.Fix(Moved(centreLine, 90.0 + 90.0, offset), 90.0, 12.0);
        EXPECT_NEAR(m.Pos().Antenna.x, centreLine.x, 1e-9);
        EXPECT_NEAR(m.Pos().Antenna.y, centreLine.y, 1e-9);
    }
}

TEST_F(MachinePosition, AntennaTilt) {
    struct Case {
        double tilt;
        double right;  // expected shift to the right of the heading
    };
    for (const Case& c : {Case{0.0, 0.0}, Case{1.5, 1.5}, Case{-1.5, -1.5}, Case{1.999, 1.999}, Case{2.0, 0.0},
                          Case{-2.0, 0.0}, Case{5.0, 0.0}}) {
        Machine m;
        m.rig.AutoSteerParams.Type = 1;
        m.rig.AutoSteerParams.UseAntennaTilt = true;
        m.work.SetAutoSteerCommsOk(true);
        m.rig.AutoSteerParams.AntennaTilt = c.tilt;
        m.rig.AutoSteerParams.SentenceCount = 1;
        const CPoint at(600000.0, 6100000.0);
        m.Fix(at, 30.0, 12.0);
        EXPECT_NEAR(Right(m.Pos().Antenna, at, 30.0), c.right, 1e-9) << c.tilt;
        EXPECT_NEAR(Ahead(m.Pos().Antenna, at, 30.0), 0.0, 1e-9) << c.tilt;
    }

    // Only a new controller sentence, a fitted autosteer with the tilt in
    // use and live controller comms shift the antenna.
    struct Off {
        const char* what;
        bool newSentence, comms, useTilt;
        uint8_t type;
    };
    for (const Off& o : {Off{"no new sentence", false, true, true, 1}, Off{"comms down", true, false, true, 1},
                         Off{"tilt not used", true, true, false, 1}, Off{"no autosteer", true, true, true, 0}}) {
        Machine m;
        m.rig.AutoSteerParams.Type = o.type;
        m.rig.AutoSteerParams.UseAntennaTilt = o.useTilt;
        m.work.SetAutoSteerCommsOk(o.comms);
        m.rig.AutoSteerParams.AntennaTilt = 1.0;
        m.rig.AutoSteerParams.SentenceCount = o.newSentence ? 1 : 0;
        const CPoint at(600000.0, 6100000.0);
        m.Fix(at, 30.0, 12.0);
        EXPECT_NEAR(Right(m.Pos().Antenna, at, 30.0), 0.0, 1e-9) << o.what;
    }
}

TEST_F(MachinePosition, WheelAngle) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Step {
        double valuesPerDegree;
        int32_t adc;
        bool newSentence;
        double angle;
        bool valid;
    };
    // One machine through the steps in order: a bad scale keeps the last
    // angle and marks it unusable; a good one makes it usable again.
    const Step steps[] = {
        {10.0, 600, true, 10.0, true},
        {10.0, 400, true, -10.0, true},
        {-5.0, 600, true, -20.0, true},      // a sensor mounted the other way
        {10.0, 700, false, -20.0, true},     // no controller sentence: unchanged
        {0.0, 650, true, -20.0, false},
        {nan, 650, true, -20.0, false},
        {inf, 650, true, -20.0, false},
        {4.0, 502, true, 0.5, true},
    };
    Machine m;
    m.rig.AutoSteerParams.WheelSensorCenter = 500;
    uint64_t sentences = 0;
    CPoint at(600000.0, 6100000.0);
    for (const Step& s : steps) {
        m.rig.AutoSteerParams.ValuesPerDegree = s.valuesPerDegree;
        m.rig.AutoSteerParams.AdcValue = s.adc;
        if (s.newSentence) m.rig.AutoSteerParams.SentenceCount = ++sentences;
        at.MoveByHeading(90.0, 1.0);
        m.Fix(at, 90.0, 12.0);
        EXPECT_DOUBLE_EQ(m.Pos().WheelAngle, s.angle) << s.valuesPerDegree << " " << s.adc;
        EXPECT_EQ(m.Pos().WheelAngleValid, s.valid) << s.valuesPerDegree << " " << s.adc;
    }
}

TEST_F(MachinePosition, TrailedImplementFollowsThroughATurn) {
    // Hitch 2 m behind the antenna, axle 8 m behind the hitch, boom 1 m
    // behind the axle; 30 m east, a 90-degree left turn of 15 m radius,
    // 50 m north; 8 km/h, 10 fixes a second.
    Machine m(false, 0.0, 12.0);
    m.rig.LayoutParams.AntToHitch = 2.0;
    m.rig.LayoutParams.HitchToAxle = 8.0;
    m.rig.LayoutParams.AxleToBoom = 1.0;
    const double speed = 8.0, step = speed / 3.6 / 10.0, radius = 15.0;

    CPoint antenna = m.Drive(CPoint(600000.0, 6100000.0), 90.0, 30.0, speed);
    // The implement trails straight behind.
    EXPECT_NEAR(Right(m.Pos().BoomCentre, antenna, 90.0), 0.0, 1e-6);

    const CPoint centre(antenna.x, antenna.y + radius);  // left of an eastward heading
    double deepestCut = 0.0;
    const int arcSteps = static_cast<int>(radius * std::numbers::pi / 2 / step);
    for (int i = 1; i <= arcSteps; ++i) {
        const double a = (i * step / radius);  // radians turned
        antenna = CPoint(centre.x + radius * std::sin(a), centre.y - radius * std::cos(a));
        m.Fix(antenna, 90.0 - a / kDeg, speed);
        const CMachinePosition p = m.Pos();
        // Never outside the tractor's track: not south of the straight
        // while behind the turn, never farther from the turn's centre than
        // the tractor in it.
        if (p.BoomCentre.x <= centre.x) {
            ASSERT_GE(p.BoomCentre.y, centre.y - radius - 1e-6) << i;
        } else {
            const double fromCentre = p.BoomCentre.DistanceTo(centre);
            ASSERT_LE(fromCentre, radius + 1e-6) << i;
            deepestCut = std::max(deepestCut, radius - fromCentre);
        }
        // The axle sits on the implement, 8 m behind the hitch towards the boom.
        ASSERT_NEAR(p.ImplementAxle.DistanceTo(p.Hitch), 8.0, 1e-6);
        ASSERT_NEAR(p.ImplementAxle.DistanceTo(p.BoomCentre), 1.0, 1e-6);
        ASSERT_NEAR(p.Hitch.DistanceTo(antenna), 2.0, 1e-6);
    }
    // A 9 m implement behind a 2 m drawbar on a 15 m circle cuts in by about
    // 3 m once it has settled.
    EXPECT_GT(deepestCut, 2.0);

    // Finish the quarter circle exactly, then 50 m straight north.
    antenna = CPoint(centre.x + radius, centre.y);
    m.Fix(antenna, 0.0, speed);
    const double trackX = antenna.x;
    const double offsetAtExit = std::fabs(m.Pos().BoomCentre.x - trackX);
    EXPECT_GT(offsetAtExit, 1.0);
    antenna = m.Drive(antenna, 0.0, 50.0, speed);
    const CMachinePosition p = m.Pos();
    EXPECT_LT(std::fabs(p.BoomCentre.x - trackX), 0.1);
    EXPECT_LT(p.BoomCentre.y, antenna.y - 10.0);
    EXPECT_LT(HeadingDifference(p.MachineHeading, 0.0), 0.5);
}

// After a jump of the fixes (more than 15 m between two: a new run, or the
// receiver's jump) the implement lies behind the antenna along its course
// from the first fix on: a fixed boom's tow rope does not point back to
// where the antenna was, nor does a trailed implement swing in from there.
TEST_F(MachinePosition, AfterAJumpTheImplementLiesBehindTheAntenna) {
    struct Case {
        const char* Name;
        bool Fixed;
        CPoint JumpTo;   // from the end of a 40 m run east
        double Heading;  // driven on from there
    } cases[] = {
        {"fixed boom, back to the run's start", true, CPoint(600000.0, 6100000.0), 90.0},
        {"fixed boom, to a run 30 m north driven west", true, CPoint(600040.0, 6100030.0), 270.0},
        {"fixed boom, to a run 20 m south driven north-east", true, CPoint(600010.0, 6099980.0), 33.4},
        {"trailed, back to the run's start", false, CPoint(600000.0, 6100000.0), 90.0},
        {"trailed, to a run 30 m north driven west", false, CPoint(600040.0, 6100030.0), 270.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Machine m(c.Fixed, c.Fixed ? 2.0 : 0.0, 12.0);
        m.rig.LayoutParams.AntToHitch = 2.0;
        m.rig.LayoutParams.HitchToAxle = 8.0;
        m.rig.LayoutParams.AxleToBoom = 1.0;
        const double behind = c.Fixed ? 2.0 : 11.0;
        const double speed = 15.0, step = speed / 3.6 / 10.0;
        m.Drive(CPoint(600000.0, 6100000.0), 90.0, 40.0, speed);
        CPoint antenna = c.JumpTo;
        double worstAcross = 0.0, worstBehind = 0.0, worstHeading = 0.0;
        for (int i = 0; i < 60; ++i, antenna.MoveByHeading(c.Heading, step)) {
            m.Fix(antenna, c.Heading, speed);
            const CMachinePosition p = m.Pos();
            worstAcross = std::max(worstAcross, std::fabs(Right(p.BoomCentre, antenna, c.Heading)));
            worstBehind = std::max(worstBehind, std::fabs(-Ahead(p.BoomCentre, antenna, c.Heading) - behind));
            worstHeading = std::max(worstHeading, HeadingDifference(p.MachineHeading, c.Heading));
        }
        EXPECT_LT(worstAcross, 0.01);
        EXPECT_LT(worstBehind, 0.01);
        EXPECT_LT(worstHeading, 0.1);
    }
}

// A trailed implement (1.5 m drawbar, 4 m body) behind a U-turn onto the
// pass beside, driven back: while it swings in onto the straight the
// antenna's motion is read, straight as it is, with the boom centre's
// offset off it; seven body lengths and the boom track's long window on,
// and behind a quarter turn or with a fixed boom, none of it.
TEST_F(MachinePosition, BehindAUTurnATrailedImplementSwingsInOntoTheStraight) {
    const double speed = 12.0, step = speed / 3.6 / 10.0;
    struct Case {
        const char* Name;
        bool Fixed;
        double Turn;  // degrees of the turn, to the left
        bool SwingsIn;
    } cases[] = {
        {"trailed, U-turn", false, 180.0, true},
        {"trailed, quarter turn", false, 90.0, false},
        {"fixed boom, U-turn", true, 180.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Machine m(c.Fixed, 2.0, 15.0);
        m.rig.LayoutParams.AntToHitch = 1.5;
        m.rig.LayoutParams.HitchToAxle = 3.0;
        m.rig.LayoutParams.AxleToBoom = 1.0;
        CPoint antenna = m.Drive(CPoint(600000.0, 6100000.0), 90.0, 40.0, speed);
        // Round to the left on a 6 m radius, a straight step in the middle.
        double heading = 90.0;
        auto arc = [&](double degrees) {
            const int n = static_cast<int>(std::lround(6.0 * degrees * kDeg / step));
            const double turn = degrees / n;
            for (int i = 0; i < n; ++i) {
                antenna.MoveByHeading(heading - turn / 2.0, 2.0 * 6.0 * std::sin(turn / 2.0 * kDeg));
                heading -= turn;
                m.Fix(antenna, heading, speed);
            }
        };
        arc(c.Turn / 2.0);
        antenna = m.Drive(antenna, heading, 3.0, speed);
        arc(c.Turn / 2.0);
        const CPoint from = antenna;
        bool read = false;
        double lastRead = 0.0, worstSwing = 0.0;
        for (double done = 0.0; done < 90.0; done += step) {
            antenna.MoveByHeading(heading, step);
            m.Fix(antenna, heading, speed);
            const CMachinePosition p = m.Pos();
            if (!p.AfterHeadlandTurn) continue;
            read = true;
            lastRead = done;
            EXPECT_TRUE(p.AntennaMotion.Known);
            EXPECT_EQ(p.AntennaMotion.Curvature, 0.0);
            EXPECT_LT(HeadingDifference(p.AntennaMotion.Tangent, heading), 0.01);
            worstSwing = std::max(worstSwing, std::fabs(p.HeadlandSwing - std::fabs(Right(p.BoomCentre, from, heading))));
        }
        EXPECT_EQ(read, c.SwingsIn);
        if (!c.SwingsIn) continue;
        EXPECT_LT(worstSwing, 0.001);
        // From the window leaving the turn (16 m past it) seven body lengths
        // and 24 m on, and no further.
        EXPECT_GT(lastRead, 64.0);
        EXPECT_LT(lastRead, 70.0);
    }
}

}  // namespace
