// The steering step on a real work state and rig: the pure-pursuit formulas,
// the valve command through the hydraulic table, the hold on an unset
// guide path, the command check that keeps non-finite values off the wire,
// and the sensor-centre adjustment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "API/Geometry/LogHub.h"
#include "API/Kernel/SteeringManager.h"
#include "tests/Support/KernelFixture.h"

namespace {

constexpr double kSteerX0 = 600000.0;
constexpr double kSteerY0 = 6000000.0;
constexpr double kSteerNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSteerInf = std::numeric_limits<double>::infinity();

double Deg(double rad) { return rad * 180.0 / std::numbers::pi; }
double Rad(double deg) { return deg * std::numbers::pi / 180.0; }

TEST(SteeringFormulas, Table)
{
    // Wheel angle <-> curvature, wheelbase 2.5 m (0 counts as 1).
    struct {
        double angle, wheelbase, curvature;
    } angles[] = {
        {0.0, 2.5, 0.0},
        {10.0, 2.5, std::tan(Rad(10.0)) / 2.5},
        {-10.0, 2.5, -std::tan(Rad(10.0)) / 2.5},
        {45.0, 0.0, 1.0},
    };
    for (const auto& c : angles) {
        EXPECT_NEAR(CurvatureFromWheelAngle(c.angle, c.wheelbase), c.curvature, 1e-12) << c.angle;
        EXPECT_NEAR(WheelAngleFromCurvature(c.curvature, c.wheelbase), c.angle, 1e-9) << c.angle;
    }
    EXPECT_EQ(RadiusFromCurvature(0.0), 0.0);
    EXPECT_DOUBLE_EQ(RadiusFromCurvature(-0.04), 25.0);
    EXPECT_DOUBLE_EQ(Blend(0.8, 10.0, 0.0), 2.0);
    EXPECT_DOUBLE_EQ(Blend(0.0, 10.0, 5.0), 10.0);

    // Pure pursuit from (0, 0): straight ahead 0, right positive, left
    // negative, whatever the heading; the same point gives 0.
    const CPoint v(kSteerX0, kSteerY0);
    struct {
        double heading, dx, dy, curvature;
    } pursuit[] = {
        {0.0, 0.0, 10.0, 0.0},          // north, target north
        {90.0, 10.0, 0.0, 0.0},         // east, target east
        {0.0, 3.0, 4.0, 2.0 * 3.0 / 25.0},    // north, target to the right
        {0.0, -3.0, 4.0, -2.0 * 3.0 / 25.0},  // to the left
        {90.0, 4.0, -3.0, 2.0 * 3.0 / 25.0},  // east, target to the south: right
        {180.0, 3.0, -4.0, -2.0 * 3.0 / 25.0},  // south, target south-east: left
        {0.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : pursuit) {
        EXPECT_NEAR(PurePursuitCurvature(v, CPoint(kSteerX0 + c.dx, kSteerY0 + c.dy), c.heading), c.curvature, 1e-9)
            << c.heading << " " << c.dx << " " << c.dy;
    }
}

class Steering : public ::testing::Test {
public:
    Steering() : f(testsupport::KernelFixture::Options{false, false}) {}

    void SetUp() override
    {
        CRigParams& rig = f.Rig();
        rig.LayoutParams.AntToSteerAxle = 0.0;
        rig.LayoutParams.AntToDriveAxle = 3.0;  // wheelbase 3 m
        rig.AutoSteerParams.MinValveShot = 50;
        rig.AutoSteerParams.UseDynamicADCCenter = false;
        f.Work.SetSteeringEnabled(true);
    }

    CAutoSteerParams& As() { return f.Rig().AutoSteerParams; }

    // The machine heading north at (kSteerX0, kSteerY0), wheel angle `wheel`, points
    // `ahead` metres straight ahead (unset when ahead < 0).
    void Place(double wheel, double ahead, bool parallel, double speed = 10.0)
    {
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        CMachinePosition& mp = f.Work.MachinePosition;
        mp.Antenna = CPoint(kSteerX0, kSteerY0);
        mp.TrailPoint = CPoint(kSteerX0, kSteerY0 - 2.0);
        mp.MachineHeading = 0.0;
        mp.GpsHeading = 0.0;
        mp.GroundSpeed = speed;
        mp.WheelAngle = wheel;
        mp.WheelAngleValid = true;
        f.Work.ParallelMode = parallel ? 1 : 0;
        f.Work.Guiding = ahead >= 0.0 ? 1 : 0;
        const CPoint p = ahead >= 0.0 ? CPoint(kSteerX0, kSteerY0 + ahead) : CPoint();
        f.Work.SetGuidancePoint(p);
        f.Work.SetSteeringPoint(ahead >= 0.0 ? CPoint(kSteerX0, kSteerY0 + 2.0 * ahead) : CPoint());
        f.Work.SetGuidanceHeading(ahead >= 0.0 ? 0.0 : 0.0);
    }

    double TargetAngle()
    {
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        return f.Work.MachinePosition.TargetWheelAngle;
    }

    void SetTargetAngle(double a)
    {
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        f.Work.MachinePosition.TargetWheelAngle = a;
    }

    testsupport::KernelFixture f;
};

TEST_F(Steering, ValveCommandCases)
{
    const CHydTableParams& table = f.Rig().HydTableParams;
    const double y3 = table.GetY(3);
    const double x3 = table.GetX(3);
    struct Case {
        const char* name;
        bool parallel;
        double wheel;      // measured wheel angle
        double ahead;      // guide points straight ahead (-1: unset)
        double previous;   // previous target angle
        double target;     // expected target angle
        double valve;      // expected valve value (-1: by the table, see below)
        int onTime;        // (-1: by the table)
        int direction;
    } cases[] = {
        // Straight ahead on the line: angle 0, no error, no valve.
        // (The on-time is the pulsed one of an error of 0: MinValveShot.)
        {"on line", true, 0.0, 10.0, 0.0, 0.0, 0.0, 50, 2},
        // Error Y3 / 2 (wheel left of the 0 wanted): pulsed at X3,
        // 50 + 150 x 0.5.
        {"pulsed", true, -y3 / 2.0, 10.0, 0.0, 0.0, x3, 125, 2},
        {"pulsed left", true, y3 / 4.0, 10.0, 0.0, 0.0, x3, 87, 1},
        // Under 0.01 degree: direction kept, valve 0.
        {"tiny", true, -0.005, 10.0, 0.0, 0.0, 0.0, -1, 2},
        {"tiny left", true, 0.005, 10.0, 0.0, 0.0, 0.0, -1, 1},
        // A large error is proportional: the table's valve for it.
        {"proportional", true, -8.0, 10.0, 0.0, 0.0, -1.0, 200, 2},
        // Unset guide path in run-line mode: hold the measured angle; the
        // error comes from the smoothed reference 0.2 x 3 + 0.8 x 1 only
        // (1.6 degrees: pulsed).
        {"hold run lines", false, 3.0, -1.0, 1.0, 3.0, -1.0, -1, 2},
        // Unset guide path in parallel mode: the measured angle, no error.
        {"hold parallel", true, 3.0, -1.0, 1.0, 3.0, 0.0, 50, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSteeringManager m(f.Context());
        Place(c.wheel, c.ahead, c.parallel);
        SetTargetAngle(c.previous);
        m.Update();
        EXPECT_NEAR(TargetAngle(), c.target, 1e-9);
        const double reference = c.parallel ? c.wheel : 0.2 * c.wheel + 0.8 * c.previous;
        const double d = c.target - reference;
        EXPECT_NEAR(m.GetAngleStep(), d, 1e-9);
        // By the table: proportional at its valve value from point 3 on,
        // else pulsed at X3 with the on-time by the error against Y3.
        const double e = std::fabs(d);
        const double byTable = table.GetXForY(e);
        const double valve = c.valve >= 0.0 ? c.valve : std::max(byTable, x3);
        const int onTime = c.onTime >= 0 ? c.onTime
                           : byTable >= x3 ? 200
                                           : static_cast<int>(50.0 + 150.0 * std::min(1.0, e / y3));
        EXPECT_NEAR(As().ValveActuation.load(), valve, 1e-9);
        EXPECT_EQ(As().ValveShotTime.load(), onTime);
        EXPECT_EQ(As().ValveDirection.load(), c.direction);
        EXPECT_EQ(As().SteerWheelTarget.load(), 0);
        EXPECT_TRUE(m.CheckCommand());
    }
}

TEST_F(Steering, TargetToTheSideSteersTowardsIt)
{
    // Parallel mode: the guidance point 4 m ahead and 1 m to the right of
    // the antenna; the drive axle 3 m behind it gives the pursuit.
    CSteeringManager m(f.Context());
    Place(0.0, 4.0, true);
    f.Work.SetGuidancePoint(CPoint(kSteerX0 + 1.0, kSteerY0 + 4.0));
    f.Work.SetSteeringPoint(CPoint(kSteerX0 + 0.5, kSteerY0 + 8.0));
    m.Update();
    const double a = Deg(std::atan(3.0 * 2.0 * 1.0 / (1.0 + 49.0)));
    const double b = Deg(std::atan(3.0 * 2.0 * 0.5 / (0.25 + 121.0)));
    ASSERT_GT(std::fabs(a), std::fabs(b));
    EXPECT_NEAR(TargetAngle(), a, 1e-9);
    EXPECT_EQ(As().ValveDirection.load(), 2);

    // The steering point's angle wins when it is the larger one.
    f.Work.SetSteeringPoint(CPoint(kSteerX0 - 3.0, kSteerY0 + 5.0));
    m.Update();
    EXPECT_NEAR(TargetAngle(), Deg(std::atan(3.0 * 2.0 * -3.0 / (9.0 + 64.0))), 1e-9);
    EXPECT_EQ(As().ValveDirection.load(), 1);
}

TEST_F(Steering, EqualLookAheadTimesUseTheMachineHeading)
{
    // GH and MH differ by 10 degrees; the look-ahead times decide which
    // one the guidance point's pursuit uses.
    struct {
        double min, max;
        bool machineHeading;
    } cases[] = {
        {2.0, 2.0, true},    // quotient infinite
        {0.0, 0.0, true},    // 0 / 0 as well
        {2.0, 4.0, true},    // 100 x 2..4 / 2 >= 40
        {2.0, 10.0, false},  // 100 x 2 / 8 = 25 (on the line: the shortest time)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max);
        As().MinLookAhead = c.min;
        As().MaxLookAhead = c.max;
        CSteeringManager m(f.Context());
        Place(0.0, 6.0, true);
        {
            std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
            f.Work.MachinePosition.GpsHeading = 10.0;
        }
        f.Work.SetSteeringPoint(CPoint(kSteerX0, kSteerY0 + 6.0));  // straight on: 0
        m.Update();
        const CPoint v(kSteerX0, kSteerY0 - 3.0);
        const double h = c.machineHeading ? 0.0 : 10.0;
        const double want = WheelAngleFromCurvature(PurePursuitCurvature(v, CPoint(kSteerX0, kSteerY0 + 6.0), h), 3.0);
        EXPECT_NEAR(TargetAngle(), want, 1e-9);
        EXPECT_TRUE(std::isfinite(m.LookAheadTime()));
    }
}

TEST_F(Steering, LookAheadTimeBlendsByClosenessAndSurvivesZeroBands)
{
    As().MinLookAhead = 2.0;
    As().MaxLookAhead = 4.0;
    As().CloseHeadingDegrees = 3.0;
    As().CloseBandProportion = 0.02;  // 10 km/h: band 0.2 m
    CSteeringManager m(f.Context());
    Place(0.0, 6.0, true);
    struct {
        double crossTrack, headingError, time;
    } cases[] = {
        {0.0, 0.0, 2.0},
        {0.1, 0.0, 2.5},     // a quarter of the way
        {0.0, 1.5, 2.5},
        {0.5, 0.0, 4.0},     // beyond the band
        {-0.1, -1.5, 3.0},
    };
    for (const auto& c : cases) {
        f.Work.SetCrossTrackError(c.crossTrack);
        f.Work.SetHeadingError(c.headingError);
        m.RefreshSettings();
        EXPECT_NEAR(m.LookAheadTime(), c.time, 1e-12) << c.crossTrack << " " << c.headingError;
    }
    // Bands of 0 count as far from the line, never 0 / 0.
    As().CloseBandProportion = 0.0;
    As().CloseHeadingDegrees = 0.0;
    f.Work.SetCrossTrackError(0.0);
    f.Work.SetHeadingError(0.0);
    m.Update();
    EXPECT_EQ(m.LookAheadTime(), 4.0);
    EXPECT_TRUE(m.CheckCommand());
}

TEST_F(Steering, PredictionFollowsTheWheelArc)
{
    CSteeringManager m(f.Context());
    // Straight: four 20 ms steps at 18 km/h = 4 x 0.1 m.
    Place(0.0, 6.0, true, 18.0);
    m.RefreshSettings();
    CPoint p(kSteerX0, kSteerY0);
    double h = 0.0;
    m.PredictPath(p, h);
    EXPECT_NEAR(p.x, kSteerX0, 1e-9);
    EXPECT_NEAR(p.y, kSteerY0 + 0.4, 1e-6);
    EXPECT_NEAR(h, 0.0, 1e-9);

    // 10 degrees right: the point follows the circle about the turning
    // centre to the right (each step turns about a centre square to the
    // last chord, so within millimetres), 0.4 m on.
    Place(10.0, 6.0, true, 18.0);
    m.RefreshSettings();
    p = CPoint(kSteerX0, kSteerY0);
    m.PredictPath(p, h);
    const double r = 3.0 / std::tan(Rad(10.0));
    const CPoint centre(kSteerX0 + r, kSteerY0);
    EXPECT_NEAR(p.DistanceTo(centre), r, 0.005);
    EXPECT_GT(p.x, kSteerX0);
    EXPECT_NEAR(CPoint(kSteerX0, kSteerY0).DistanceTo(p), 0.4, 1e-3);
    // The heading comes from the trail point 2 m behind.
    EXPECT_NEAR(h, CPoint(kSteerX0, kSteerY0 - 2.0).GetHeadingTo(p), 1e-9);
}

TEST_F(Steering, DrivenArcAsWheelAngle)
{
    CSteeringManager m(f.Context());
    m.RefreshSettings();
    const double r = 40.0;
    // Three points on a circle about (kSteerX0 - r, kSteerY0), driven north from (kSteerX0, kSteerY0): a left turn.
    auto on = [&](double deg) { return CPoint(kSteerX0 - r + r * std::cos(Rad(deg)), kSteerY0 + r * std::sin(Rad(deg))); };
    m.SetSamplePoints(on(0.0), on(4.0), on(8.0));
    EXPECT_NEAR(m.MeasureDrivenAngle(), -Deg(std::atan(3.0 / r)), 1e-6);
    m.SetSamplePoints(on(8.0), on(4.0), on(0.0));  // the other way round: right
    EXPECT_NEAR(m.MeasureDrivenAngle(), Deg(std::atan(3.0 / r)), 1e-6);
    m.SetSamplePoints(CPoint(kSteerX0, kSteerY0), CPoint(kSteerX0, kSteerY0 + 5.0), CPoint(kSteerX0, kSteerY0 + 10.0));  // straight
    EXPECT_EQ(m.MeasureDrivenAngle(), 0.0);
}

// ---- the command check ------------------------------------------------------

TEST_F(Steering, NonFiniteCommandsNeverReachTheWire)
{
    struct Case {
        const char* name;
        std::function<void(Steering&)> spoil;
    } cases[] = {
        {"invalid wheel angle",
         [](Steering& t) {
             std::lock_guard<std::recursive_mutex> g(t.f.Work.GetLock());
             t.f.Work.MachinePosition.WheelAngleValid = false;
             t.f.Work.MachinePosition.WheelAngle = kSteerInf;
         }},
        {"infinite wheel angle",
         [](Steering& t) {
             std::lock_guard<std::recursive_mutex> g(t.f.Work.GetLock());
             t.f.Work.MachinePosition.WheelAngle = -kSteerInf;
         }},
        {"NaN guidance heading", [](Steering& t) { t.f.Work.SetGuidanceHeading(kSteerNaN); }},
        {"NaN cross-track", [](Steering& t) { t.f.Work.SetCrossTrackError(kSteerNaN); }},
        {"NaN machine heading",
         [](Steering& t) {
             std::lock_guard<std::recursive_mutex> g(t.f.Work.GetLock());
             t.f.Work.MachinePosition.MachineHeading = kSteerNaN;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSteeringManager m(f.Context());
        Place(-5.0, 6.0, true);
        c.spoil(*this);
        m.Update();
        const std::string sentence = m.CommandSentence();
        EXPECT_EQ(sentence, As().BuildDisengageSentence());
        EXPECT_EQ(As().ValveActuation.load(), 0.0);
        EXPECT_EQ(As().ValveDirection.load(), 0);
        EXPECT_EQ(As().BuildSteerSentence().find("nan"), std::string::npos);
        EXPECT_EQ(As().BuildSteerSentence().find("inf"), std::string::npos);

        // Mended: the next good step steers again.
        Place(-5.0, 6.0, true);
        f.Work.SetGuidanceHeading(0.0);
        f.Work.SetCrossTrackError(0.0);
        m.Update();
        EXPECT_EQ(m.CommandSentence(), As().BuildSteerSentence());
        EXPECT_EQ(As().ValveDirection.load(), 2);
    }
}

TEST_F(Steering, RefusalIsLoggedOncePerEpisode)
{
    const auto folder = GetLogFolder();
    SetLogFolder(f.Dir.Path());
    auto lines = [&] {
        std::ifstream in(f.Dir.Path() / "AVLog.Log");
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find("Steering:") != std::string::npos;
        return n;
    };
    CSteeringManager m(f.Context());
    auto step = [&](bool valid) {
        Place(-5.0, 6.0, true);
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        f.Work.MachinePosition.WheelAngleValid = valid;
    };
    for (int i = 0; i < 3; ++i) {
        step(false);
        m.Update();
        EXPECT_EQ(m.CommandSentence(), As().BuildDisengageSentence());
    }
    EXPECT_EQ(lines(), 1);
    step(true);
    m.Update();
    EXPECT_EQ(m.CommandSentence(), As().BuildSteerSentence());
    step(false);
    m.Update();
    EXPECT_EQ(m.CommandSentence(), As().BuildDisengageSentence());
    EXPECT_EQ(lines(), 2);
    SetLogFolder(folder);
}

TEST_F(Steering, CommandFieldsOutOfRangeAreRefused)
{
    CSteeringManager m(f.Context());
    Place(-5.0, 6.0, true);
    m.Update();
    ASSERT_TRUE(m.CheckCommand());
    struct {
        const char* name;
        std::function<void(CAutoSteerParams&)> spoil;
    } cases[] = {
        {"sensor target", [](CAutoSteerParams& s) { s.SteerWheelTarget = 5000; }},
        {"negative sensor target", [](CAutoSteerParams& s) { s.SteerWheelTarget = -3; }},
        {"heading", [](CAutoSteerParams& s) { s.SteerLineHeading = UNSET_HEADING; }},
        {"cross-track", [](CAutoSteerParams& s) { s.SteerCrossTrack = 1e12; }},
        {"on-time", [](CAutoSteerParams& s) { s.ValveShotTime = 201; }},
        {"valve", [](CAutoSteerParams& s) { s.ValveActuation = kSteerInf; }},
        {"negative valve", [](CAutoSteerParams& s) { s.ValveActuation = -1.0; }},
        {"direction", [](CAutoSteerParams& s) { s.ValveDirection = 3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.Update();
        ASSERT_TRUE(m.CheckCommand());
        c.spoil(As());
        EXPECT_FALSE(m.CheckCommand());
        EXPECT_EQ(As().ValveActuation.load(), 0.0);
        EXPECT_EQ(As().ValveDirection.load(), 0);
    }
}

// ---- sensor centre ------------------------------------------------------------

class DynamicCentre : public Steering {
public:
    // Built while nothing qualifies (construction runs one adjustment).
    std::unique_ptr<CSteeringManager> Make()
    {
        f.Work.SetGuiding(false);
        auto m = std::make_unique<CSteeringManager>(f.Context());
        f.Work.SetGuiding(true);
        return m;
    }

    void SetUp() override
    {
        Steering::SetUp();
        As().UseDynamicADCCenter = true;
        As().WheelSensorCenter = 500;
        As().CloseHeadingDegrees = 3.0;
        Place(0.0, 6.0, true, 10.0);  // 10 km/h: bands 0.25, 0.075, 0.025 m
    }

    // One fix with this cross-track error.
    void Fix(CSteeringManager& m, double x, double headingError = 0.0)
    {
        f.Work.SetCrossTrackError(x);
        f.Work.SetHeadingError(headingError);
        m.Update();
    }
};

TEST_F(DynamicCentre, StepsByDriftBand)
{
    struct {
        double from, by;   // cross-track of the first fix, growth per fix
        double step;       // accumulator change per drifting fix
    } cases[] = {
        {-0.30, -0.01, 0.25},  // beyond 0.25 m: 0.25 per fix to the left
        {-0.10, -0.001, 0.1},
        {-0.03, -0.0001, 0.05},
        {-0.02, -0.0001, 0.0},  // inside the smallest band: nothing
        {0.30, 0.01, -0.25},    // to the right: the accumulator shrinks
        {0.10, 0.001, -0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        As().WheelSensorCenter = 500;
        auto made = Make();
        CSteeringManager& m = *made;
        double x = c.from;
        // Ten qualifying fixes count, the eleventh acts (and compares with the tenth).
        for (int i = 0; i < 10; ++i, x += c.by) Fix(m, x);
        EXPECT_EQ(m.GetCentreAccumulator(), 0.0);
        Fix(m, x);
        x += c.by;
        EXPECT_NEAR(m.GetCentreAccumulator(), c.step, 1e-12);
        // Until a whole count has gathered; then the centre moves by it.
        int fixes = 1;
        while (c.step != 0.0 && As().WheelSensorCenter.load() == 500 && fixes < 40) {
            Fix(m, x);
            x += c.by;
            ++fixes;
        }
        if (c.step == 0.0) {
            EXPECT_EQ(As().WheelSensorCenter.load(), 500);
            continue;
        }
        // 1 / step fixes (one more where the sum of the steps rounds just below 1).
        const int whole = static_cast<int>(std::lround(1.0 / std::fabs(c.step)));
        EXPECT_GE(fixes, whole);
        EXPECT_LE(fixes, whole + 1);
        EXPECT_EQ(As().WheelSensorCenter.load(), c.step > 0.0 ? 501 : 499);
        EXPECT_EQ(m.GetCentreAccumulator(), 0.0);
    }
}

TEST_F(DynamicCentre, NeverMovesOffTheLineInTurnsOrDisengaged)
{
    struct {
        const char* name;
        std::function<void(DynamicCentre&)> set;
    } cases[] = {
        {"turning", [](DynamicCentre& t) { t.f.Work.SetTurnState(0); }},
        {"not guiding", [](DynamicCentre& t) { t.f.Work.SetGuiding(false); }},
        {"steering disabled", [](DynamicCentre& t) { t.f.Work.SetSteeringEnabled(false); }},
        {"heading error", [](DynamicCentre& t) { t.As().CloseHeadingDegrees = 0.5; }},  // errors of 1 degree
        {"switched off", [](DynamicCentre& t) { t.As().UseDynamicADCCenter = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        As().WheelSensorCenter = 500;
        f.Work.SetTurnState(1);
        f.Work.SetGuiding(true);
        f.Work.SetSteeringEnabled(true);
        As().CloseHeadingDegrees = 3.0;
        As().UseDynamicADCCenter = true;
        auto made = Make();
        CSteeringManager& m = *made;
        c.set(*this);
        for (int i = 0; i < 60; ++i) Fix(m, -0.3 - 0.01 * i, 1.0);
        EXPECT_EQ(As().WheelSensorCenter.load(), 500);
        EXPECT_EQ(m.GetCentreAccumulator(), 0.0);
    }
}

TEST_F(DynamicCentre, OneBadFixRestartsTheCount)
{
    auto made = Make();
    CSteeringManager& m = *made;
    for (int i = 0; i < 10; ++i) Fix(m, -0.3 - 0.01 * i);
    Fix(m, -0.41, 5.0);  // a heading error beyond 3 degrees
    for (int i = 0; i < 10; ++i) Fix(m, -0.42 - 0.01 * i);
    EXPECT_EQ(m.GetCentreAccumulator(), 0.0);
    Fix(m, -0.6);
    EXPECT_EQ(m.GetCentreAccumulator(), 0.25);
}

}  // namespace
