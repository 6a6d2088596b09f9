// The automatic steering set-up against the simulated vehicle, started and
// continued through the set-up page's flags: the centre stage finds the
// sensor's centre and counts per degree, the valve stage the valve values,
// the locks and the shortest shot; results that would leave every wheel
// angle wrong are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "API/Kernel/AutoSteerSetupFlags.h"
#include "tests/Kernel/SteerLoop.h"

namespace {

using steertest::SteerLoop;
using steertest::X0;
using steertest::Y0;

class SteeringSetup : public ::testing::Test {
public:
    // The rig starts with values that are not the vehicle's.
    void Make(const testsupport::SteerVehicleSim::Options& o)
    {
        loop = std::make_unique<SteerLoop>(o, false);
        CAutoSteerParams& as = As();
        as.WheelSensorCenter = 500;
        as.ValuesPerDegree = 10.0;
        as.MinValveShot = 50;
        as.DefaultValveActuation = 500.0;
        loop->F.Rig().HydTableParams.SetDefaults();
        loop->Start({X0, Y0}, 0.0);
        flags = std::make_unique<CAutoSteerSetupFlags>(loop->F.Work);
    }

    CAutoSteerParams& As() { return loop->F.Rig().AutoSteerParams; }
    int32_t Progress() { return As().SetupStage.load(); }

    // Fixes until `done` or the limit; the number of fixes taken, -1 on the limit.
    int RunUntil(const std::function<bool()>& done, int limit = 60000)
    {
        for (int i = 0; i < limit; ++i) {
            if (done()) return i;
            loop->Fix();
            EXPECT_EQ(loop->Sim.NonNumbers(), 0);
            EXPECT_EQ(loop->Sim.BadSentences(), 0) << loop->Sim.LastBadSentence();
        }
        return done() ? limit : -1;
    }

    void StartCentre(double speed = 12.0)
    {
        loop->Sim.Settings().SpeedKmh = speed;
        ASSERT_TRUE(flags->Start(speed));
    }

    void ContinueToValve()
    {
        ASSERT_TRUE(flags->CentreStageDone());
        flags->Continue();
        EXPECT_FALSE(flags->OnTimer(12.0));  // still too fast
        loop->Sim.Settings().SpeedKmh = 3.0;
        ASSERT_TRUE(flags->OnTimer(3.0));
    }

    bool CentreDone() { return !loop->F.Work.GetAutoSetupCentreActive(); }
    bool ValveDone() { return !loop->F.Work.GetAutoSetupValveActive(); }

    std::unique_ptr<SteerLoop> loop;
    std::unique_ptr<CAutoSteerSetupFlags> flags;
};

TEST_F(SteeringSetup, FindsCentreValvesLocksAndShotOnTheVehicle)
{
    testsupport::SteerVehicleSim::Options o;  // centre 508, 11 counts per degree, locks at 35 degrees
    Make(o);
    StartCentre();
    ASSERT_GE(RunUntil([&] { return CentreDone(); }), 0) << "progress " << Progress();
    EXPECT_EQ(Progress(), 50);
    EXPECT_NEAR(As().WheelSensorCenter.load(), 508, 2);
    EXPECT_NEAR(As().ValuesPerDegree.load(), 11.0, 1.1);
    EXPECT_EQ(CAutoSteerSetupFlags::ProgressText(Progress(), 3), "REPOSITION VEHICLE AND THEN PRESS CONTINUE");
    EXPECT_EQ(loop->LastSentence, As().BuildDisengageSentence());
    std::printf("[ figures  ] centre stage: centre %d (true 508), %.3f counts per degree (true 11)\n",
                As().WheelSensorCenter.load(), As().ValuesPerDegree.load());

    ContinueToValve();
    ASSERT_GE(RunUntil([&] { return ValveDone(); }), 0) << "progress " << Progress();
    EXPECT_EQ(Progress(), 100);
    EXPECT_EQ(CAutoSteerSetupFlags::ProgressText(Progress()), "COMPLETED AUTO SETUP");
    EXPECT_FALSE(loop->F.Work.GetAutoSetupCentreActive());
    EXPECT_FALSE(loop->F.Work.GetAutoSetupValveActive());
    const CSteeringManager& s = *loop->Steering;
    const CHydTableParams& table = loop->F.Rig().HydTableParams;
    std::printf("[ figures  ] valve stage: locks %d / %d, valve %.1f..%.1f, steering max %.3f, shot %d\n",
                s.GetLeftLock(), s.GetRightLock(), table.GetMinValve(), table.GetMaxValve(),
                table.GetSteeringMax(), As().MinValveShot.load());
    // The sensor's readings at the end stops: 508 -/+ 35 x 11.
    EXPECT_NEAR(s.GetLeftLock(), 123, 1);
    EXPECT_NEAR(s.GetRightLock(), 893, 1);
    // The valve moves nothing up to 180 and saturates at 650: the first
    // 50-step that moves (200) and the top within a step.
    EXPECT_NEAR(s.GetMaximumValve(), 650.0, 50.0);
    EXPECT_NEAR(table.GetMaxValve(), s.GetMaximumValve(), 1e-6);
    EXPECT_NEAR(table.GetMinValve(), 200.0 - (s.GetMaximumValve() - 200.0) / 9.0, 1e-6);
    // 40 degrees a second at 10 fixes a second.
    EXPECT_NEAR(table.GetSteeringMax(), 4.0, 0.4);
    EXPECT_EQ(As().MinValveShot.load(), 40);
}

TEST_F(SteeringSetup, FirstCycleMovesTheEstimateByTheDrivenArc)
{
    struct {
        double wheel;        // where the wheel stands at the start
        int32_t change;      // of the commanded sensor value after one cycle
        CSteeringManager::eSetupState state;
    } cases[] = {
        // Turning right 0.2 degree: 4 x 0.2 truncates to 0, still 1 count down.
        {0.2, -1, CSteeringManager::ess_CENTRE_STEER_LEFT},
        // Turning left 2.1 degrees with the first value: 8 counts up and
        // on to steering right at once.
        {-2.1, 8, CSteeringManager::ess_CENTRE_STEER_RIGHT},
        {3.1, -12, CSteeringManager::ess_CENTRE_STEER_LEFT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wheel);
        testsupport::SteerVehicleSim::Options o;
        o.AntennaAhead = 0.0;  // the antenna drives the rear axle's arc
        o.PositionBand = 0;
        o.TrueCountsPerDegree = 10.0;
        o.TrueCentre = 500.0 - 10.0 * c.wheel;  // the sensor reads 500 where the wheel stands
        Make(o);
        loop->Sim.SetWheelAngle(c.wheel);
        StartCentre();
        ASSERT_GE(RunUntil([&] { return loop->Steering->GetCentreState() == CSteeringManager::ess_CENTRE_STEER_LEFT; }),
                  0);
        ASSERT_EQ(As().SteerWheelTarget.load(), 500);
        ASSERT_GE(RunUntil([&] { return As().SteerWheelTarget.load() != 500; }, 200), 0);
        EXPECT_EQ(As().SteerWheelTarget.load(), 500 + c.change);
        EXPECT_EQ(loop->Steering->GetCentreState(), c.state);
    }
}

TEST_F(SteeringSetup, SidesOfFiveAndFourDegreesStoreTheirMean)
{
    // A sensor linkage that gives 10 counts a degree to the left and 12.5
    // to the right: 50 counts either side are 5.0 and 4.0 degrees.
    testsupport::SteerVehicleSim::Options o;
    o.AntennaAhead = 0.0;
    o.PositionBand = 0;
    o.TrueCentre = 500.0;
    o.TrueCountsPerDegree = 10.0;
    o.RightCountsPerDegree = 12.5;
    Make(o);
    StartCentre();
    ASSERT_GE(RunUntil([&] { return CentreDone(); }), 0) << "progress " << Progress();
    EXPECT_EQ(As().WheelSensorCenter.load(), 500);
    EXPECT_NEAR(As().ValuesPerDegree.load(), 11.25, 0.01);
}

TEST_F(SteeringSetup, NoArcOnEitherSideIsRefused)
{
    testsupport::SteerVehicleSim::Options o;
    Make(o);
    As().ValuesPerDegree = 9.5;
    StartCentre();
    // Once the centre is found, the wheels lose their grip.
    ASSERT_GE(RunUntil([&] { return Progress() >= 35 && Progress() < 100; }), 0);
    loop->Sim.Settings().Skid = true;
    ASSERT_GE(RunUntil([&] { return Progress() == CSteeringManager::esf_VALUES_PER_DEGREE; }), 0);
    EXPECT_EQ(As().ValuesPerDegree.load(), 9.5);
    EXPECT_TRUE(loop->Steering->IsSetupHalted());
    EXPECT_TRUE(loop->F.Work.GetAutoSetupCentreActive());  // the page shows the failure and restarts
    // Nothing moves while it stands: the valve is held.
    for (int i = 0; i < 50; ++i) loop->Fix();
    EXPECT_EQ(Progress(), CSteeringManager::esf_VALUES_PER_DEGREE);
    EXPECT_EQ(loop->Sim.Valve(), 0.0);
    EXPECT_EQ(loop->Sim.Target(), 0);
    EXPECT_EQ(CAutoSteerSetupFlags::ProgressText(Progress()),
              "FAILED AUTO SETUP(VALUES PER DEGREE) -- PLEASE RESTART");

    // START again with the grip back: the stage runs from the beginning.
    loop->Sim.Settings().Skid = false;
    StartCentre();
    ASSERT_GE(RunUntil([&] { return CentreDone(); }), 0) << "progress " << Progress();
    EXPECT_EQ(Progress(), 50);
    EXPECT_NEAR(As().ValuesPerDegree.load(), 11.0, 1.1);
}

TEST_F(SteeringSetup, SteeringDisabledMarksTheStateAndTheStageGoesOn)
{
    testsupport::SteerVehicleSim::Options o;
    Make(o);
    StartCentre();
    ASSERT_GE(RunUntil([&] { return Progress() >= 3 && Progress() <= 9; }), 0);
    const auto state = loop->Steering->GetCentreState();
    ASSERT_EQ(state, CSteeringManager::ess_CENTRE_STEER_LEFT);
    loop->Enabled = false;
    for (int i = 0; i < 100; ++i) loop->Fix();
    EXPECT_EQ(Progress(), CSteeringManager::esf_STEER_LEFT);
    EXPECT_EQ(loop->Steering->GetCentreState(), state);
    loop->Enabled = true;
    ASSERT_GE(RunUntil([&] { return CentreDone(); }), 0) << "progress " << Progress();
    EXPECT_EQ(Progress(), 50);
    EXPECT_NEAR(As().WheelSensorCenter.load(), 508, 2);

    // The same in the valve stage's minimum-valve search.
    ContinueToValve();
    ASSERT_GE(RunUntil([&] { return Progress() >= 53 && Progress() < 65; }), 0);
    loop->Enabled = false;
    RunUntil([&] { return loop->Steering->GetValveState() == CSteeringManager::ess_VALVE_FIND_MIN_VALVE; }, 500);
    for (int i = 0; i < 30; ++i) loop->Fix();
    EXPECT_EQ(Progress(), CSteeringManager::esf_MIN_VALVE);
    loop->Enabled = true;
    ASSERT_GE(RunUntil([&] { return ValveDone(); }), 0) << "progress " << Progress();
    EXPECT_EQ(Progress(), 100);
}

TEST_F(SteeringSetup, ValveEdgeCases)
{
    struct {
        const char* name;
        std::vector<std::pair<double, double>> rates;
        int minShot;
        double minValve;   // found by the search (before the final lowering)
        int32_t storedShot;
    } cases[] = {
        // The wheel moves at the very first try (valve 0).
        {"moves at valve 0", {{0.0, 8.0}, {650.0, 40.0}, {1000.0, 40.0}}, 40, 0.0, 40},
        // A pulse never opens the valve: the longest shot is stored.
        {"shot never moves", {{0.0, 0.0}, {180.0, 0.0}, {181.0, 2.0}, {650.0, 40.0}, {1000.0, 40.0}}, 201, 200.0,
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SteerVehicleSim::Options o;
        o.ValveRates = c.rates;
        o.MinShot = c.minShot;
        Make(o);
        // The centre as a finished centre stage left it.
        As().WheelSensorCenter = 508;
        As().ValuesPerDegree = 11.0;
        flags->Start(12.0);
        loop->F.Work.SetAutoSetupCentreActive(false);
        ContinueToValve();
        ASSERT_GE(RunUntil([&] { return Progress() >= 65; }), 0);
        EXPECT_EQ(loop->Steering->GetMinimumValve(), c.minValve);
        ASSERT_GE(RunUntil([&] { return ValveDone(); }), 0) << "progress " << Progress();
        EXPECT_EQ(Progress(), 100);
        EXPECT_EQ(As().MinValveShot.load(), c.storedShot);
        EXPECT_GE(loop->F.Rig().HydTableParams.GetMinValve(), 0.0);
    }
}

TEST(SteeringSetupFlags, StartContinueStopAndTexts)
{
    CWorkCollection work;
    CAutoSteerSetupFlags flags(work);
    EXPECT_FALSE(flags.Start(6.0));
    EXPECT_TRUE(flags.IsWaitingForSpeed());
    EXPECT_FALSE(work.GetAutoSetupCentreActive());
    EXPECT_FALSE(flags.OnTimer(9.9));
    EXPECT_TRUE(flags.OnTimer(10.0));
    EXPECT_TRUE(work.GetAutoSetupCentreActive());
    EXPECT_TRUE(work.GetAutoSetupCentreInit());
    EXPECT_TRUE(work.GetAutoSetupValveInit());
    EXPECT_FALSE(work.GetAutoSetupValveActive());
    EXPECT_FALSE(flags.CentreStageDone());
    work.SetAutoSetupCentreActive(false);  // as the finished centre stage does
    EXPECT_TRUE(flags.CentreStageDone());
    flags.Continue();
    EXPECT_FALSE(flags.OnTimer(5.0));
    EXPECT_TRUE(flags.OnTimer(4.9));
    EXPECT_TRUE(work.GetAutoSetupValveActive());
    flags.Stop();
    EXPECT_FALSE(work.GetAutoSetupValveActive());
    EXPECT_FALSE(work.GetAutoSetupCentreActive());
    EXPECT_FALSE(flags.OnTimer(20.0));

    // RESTART below the speed stops a running stage and makes it start over.
    ASSERT_TRUE(flags.Start(12.0));
    work.SetAutoSetupCentreInit(false);  // as the kernel does once it began
    work.SetAutoSetupValveInit(false);
    EXPECT_FALSE(flags.Start(3.0));
    EXPECT_FALSE(work.GetAutoSetupCentreActive());
    EXPECT_FALSE(work.GetAutoSetupValveActive());
    EXPECT_TRUE(work.GetAutoSetupCentreInit());
    EXPECT_TRUE(work.GetAutoSetupValveInit());
    // The valve stage waits for the centre stage's flag to go.
    flags.Stop();
    work.SetAutoSetupCentreActive(true);
    flags.Continue();
    EXPECT_FALSE(flags.OnTimer(2.0));
    work.SetAutoSetupCentreActive(false);
    EXPECT_TRUE(flags.OnTimer(2.0));

    EXPECT_EQ(CAutoSteerSetupFlags::SpeedPrompt(false), "INCREASE SPEED TO GREATER THAN 10 KPH");
    EXPECT_EQ(CAutoSteerSetupFlags::SpeedPrompt(true), "INCREASE SPEED TO GREATER THAN 6 MPH");
    struct {
        int32_t code;
        int stage;
        bool us;
        const char* text;
    } texts[] = {
        {0, 2, false, "STARTED AUTO CALIBRATION"}, {10, 2, false, "STEERING LEFT"},
        {20, 2, false, "STEERING RIGHT"}, {35, 2, false, "GETTING CENTER VALUE"},
        {49, 2, false, "CALCULATING VALUES PER DEGREE"},
        {50, 3, false, "REPOSITION VEHICLE AND THEN PRESS CONTINUE"},
        {50, 4, false, "SLOW VEHICLE TO UNDER 5kph TO DO NEXT STEP"},
        {50, 4, true, "SLOW VEHICLE TO UNDER 3mph TO DO NEXT STEP"},
        {50, 2, false, "SETTING UP FOR VALVE CALIBRATION"}, {51, 4, false, "SETTING UP FOR VALVE CALIBRATION"},
        {65, 4, false, "FINDING MINIMUM VALVE VALUE"}, {70, 4, false, "FINDING LEFT LOCK"},
        {75, 4, false, "FINDING RIGHT LOCK"}, {90, 4, false, "FINDING MAXIMUM VALVE VALUE"},
        {99, 4, false, "FINDING MINIMUM VALVE SHOT VALUE"}, {100, 4, false, "COMPLETED AUTO SETUP"},
        {101, 2, false, "FAILED AUTO SETUP(STEER LEFT) -- PLEASE RESTART"},
        {102, 2, false, "FAILED AUTO SETUP(STEER RIGHT) -- PLEASE RESTART"},
        {103, 2, false, "FAILED AUTO SETUP(DO CENTER) -- PLEASE RESTART"},
        {104, 2, false, "FAILED AUTO SETUP(VALUES PER DEGREE) -- PLEASE RESTART"},
        {105, 4, false, "FAILED AUTO SETUP(VALVE MIN) -- PLEASE RESTART"},
        {106, 4, false, "FAILED AUTO SETUP(LEFT LOCK) -- PLEASE RESTART"},
        {107, 4, false, "FAILED AUTO SETUP(RIGHT LOCK) -- PLEASE RESTART"},
        {108, 4, false, "FAILED AUTO SETUP(VALVE MAX) -- PLEASE RESTART"},
        {109, 4, false, "FAILED AUTO SETUP(MIN SHOT) -- PLEASE RESTART"},
        {110, 4, false, "FAILED AUTO SETUP -- PLEASE RESTART"}, {111, 2, false, "FAILED AUTO SETUP -- PLEASE RESTART"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(CAutoSteerSetupFlags::ProgressText(t.code, t.stage, t.us), t.text) << t.code << " stage " << t.stage;
}

}  // namespace
