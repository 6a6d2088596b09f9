// The calibration page end to end on the closed steering loop: the simulated
// vehicle at 12 km/h for the centre stage and 3 km/h for the valve stage,
// the stages run on the work state's flags as the kernel runs them, the
// page on the manual screen clock at the loop's fix rate.
#include <gtest/gtest.h>

#include "API/Platform/Clock.h"
#include "GUI_2/Setup/AutoSteer2.h"
#include "tests/GUI_Setup/SetupFixture.h"
#include "tests/Kernel/SteerLoop.h"

namespace {

using steertest::SteerLoop;

TEST(AutoSteerCalibration, TheStagesRunToTheEndAndThePageShowsAndSavesWhatTheyFound) {
    setuptest::SetupFixture s;  // the configuration database the page saves into
    testsupport::SteerVehicleSim::Options o;  // centre 508, 11 counts per degree
    o.SpeedKmh = 12.0;
    SteerLoop loop(o, false);
    CRigParams& rig = loop.F.Rig();
    CAutoSteerParams& as = rig.AutoSteerParams;
    as.WheelSensorCenter = 500;
    as.ValuesPerDegree = 10.0;
    as.MinValveShot = 50;
    rig.HydTableParams.SetDefaults();
    loop.Start({steertest::X0, steertest::Y0}, 0.0);
    loop.Fix();

    pages::SPageEnv env = s.Env();
    env.Work = &loop.F.Work;
    env.Job = nullptr;
    env.Store = nullptr;
    auto page = CreateSetupPage<TAutoSteer2Form>(nullptr, env, &rig);
    setuptest::Press(*page, 9);
    page->StartButtonClick();
    ASSERT_EQ(page->CalibrationStage, 2);

    const int fixMs = static_cast<int>(1000.0 / o.FixHz);
    auto runUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 60000 && !done(); ++i) {
            loop.Fix();
            s.f.Advance(fixMs);
        }
        return done();
    };
    ASSERT_TRUE(runUntil([&] { return page->CalibrationStage == 3; })) << "progress " << as.SetupStage.load();
    EXPECT_EQ(page->StartButton->GetCaption(), "CONTINUE");
    EXPECT_EQ(page->Centre, as.WheelSensorCenter.load());
    EXPECT_NEAR(page->Centre, 508, 2);
    EXPECT_NEAR(page->CountsPerDegree, 11.0, 1.1);

    page->StartButtonClick();  // CONTINUE, still at 12 km/h
    for (int i = 0; i < 20; ++i) {
        loop.Fix();
        s.f.Advance(fixMs);
    }
    EXPECT_FALSE(loop.F.Work.GetAutoSetupValveActive());
    loop.Sim.Settings().SpeedKmh = 3.0;
    ASSERT_TRUE(runUntil([&] { return page->EditState == 0; })) << "progress " << as.SetupStage.load();
    EXPECT_GT(loop.Sim.Disengages(), 0);
    EXPECT_FALSE(loop.F.Work.GetAutoSetupCentreActive());
    EXPECT_FALSE(loop.F.Work.GetAutoSetupValveActive());

    const CHydTableParams& table = rig.HydTableParams;
    EXPECT_DOUBLE_EQ(page->TableShown[0], table.GetMinValve());
    EXPECT_DOUBLE_EQ(page->TableShown[1], table.GetMaxValve());
    EXPECT_DOUBLE_EQ(page->TableShown[2], table.GetSteeringMax());
    EXPECT_EQ(page->MinShot, as.MinValveShot.load());
    EXPECT_NE(as.MinValveShot.load(), 50);
    page->FinishSetupPage();

    CAutoSteerParams stored(as.RigId);
    ASSERT_TRUE(stored.Load(s.Config().Db));
    EXPECT_EQ(stored.WheelSensorCenter.load(), as.WheelSensorCenter.load());
    EXPECT_NEAR(stored.ValuesPerDegree.load(), as.ValuesPerDegree.load(), 1e-6);
    EXPECT_EQ(stored.MinValveShot.load(), as.MinValveShot.load());
    CHydTableParams storedTable(rig.HydTableParams.RigId);
    ASSERT_TRUE(storedTable.Load(s.Config().Db));
    EXPECT_NEAR(storedTable.GetMinValve(), table.GetMinValve(), 1e-6);
    EXPECT_NEAR(storedTable.GetMaxValve(), table.GetMaxValve(), 1e-6);
}

}  // namespace
