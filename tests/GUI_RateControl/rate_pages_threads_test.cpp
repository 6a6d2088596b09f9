// The rate controller pages commit on the screen thread while the link
// builds its messages on the dispatch clock's thread, decodes the simulated
// controller's live frames on its own thread, and the kernel copies the bin
// totals into the job: every set-up value those threads read must be a
// shared field, and what the pages commit must still reach the controller,
// the configuration file and the job file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "API/Config_Stuff/DBConnection.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/RateControl/VRCDriveSetup.h"
#include "GUI_2/RateControl/VRCSetupPages.h"
#include "tests/GUI_RateControl/LinkedBin.h"
#include "tests/Support/VrcSim.h"

using namespace std::chrono_literals;
using ratetest::BinFixture;
using ratetest::Press;
using testsupport::VrcSim;

namespace {

// A rig of `type` with its controller on a pseudo-terminal answering every
// run message with live data of four running bins, and a thread standing in
// for the dispatch timer: it moves the links' clock on as fast as the
// controller answers.
struct FullRateRig {
    explicit FullRateRig(int32_t type) : l(type), b(l.b), sim(*l.sim) {
        testsupport::vrcsim::Live live;
        live.status = {3, 3, 3, 3};
        live.binRate = {400, 300, 200, 100};
        live.weight = {2, 2, 1, 1};
        live.ratio = {100, 200, 300, 400};
        live.area = 3;
        live.distance = 2;
        live.speed = 80;
        live.wheel = 20;
        live.fan = 3000;
        live.fan2 = 2500;
        live.pressure = 120;
        live.depth = 40;
        live.analog = {900, 900, 900, 900, 1000, 1200, 1500, 1500};
        sim.SetLive(live);
        for (int n = 1; n <= 4; ++n) {
            b.SetDriveType(n, 1);
            b.OnBin(n, [](auto& bin) {
                bin.DriveEnabled = true;
                bin.DriveState = 3;
                bin.BinLowEnabled = true;
                bin.RatioEnabled = true;
            });
        }
        EXPECT_TRUE(l.Frames(VrcSim::IsRun, sim.Count(VrcSim::IsRun) + 2));
        dispatch = std::thread([this] {
            while (!stop) {
                b.f.AdvanceDispatch(20);
                ++ticks;
                std::this_thread::sleep_for(1ms);  // pacing only: the controller answers in its own time
            }
        });
    }
    ~FullRateRig() { StopDispatch(); }
    void StopDispatch() {
        stop = true;
        if (dispatch.joinable()) dispatch.join();
    }
    // While the dispatch thread runs: the screen's messages drained until
    // `done` holds or the real bound passes.
    bool WaitRunning(const std::function<bool()>& done) {
        return b.f.WaitFor(done, 20s);
    }
    // Run messages sent from now on.
    bool MoreRuns(size_t n) {
        const size_t from = sim.Count(VrcSim::IsRun);
        return WaitRunning([&] { return sim.Count(VrcSim::IsRun) >= from + n; });
    }
    testsupport::VrcFrame LastRun() const {
        const auto frames = sim.Frames();
        const auto run = std::find_if(frames.rbegin(), frames.rend(), VrcSim::IsRun);
        return run == frames.rend() ? testsupport::VrcFrame{} : *run;
    }
    // The rig as the configuration file holds it now.
    std::unique_ptr<CRigParams> Reloaded() {
        auto rig = std::make_unique<CRigParams>(b.f.Rig()->Id);
        rig->LoadAll(b.Config().Db);
        return rig;
    }

    ratetest::LinkedBin l;
    BinFixture& b;
    VrcSim& sim;
    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0};
    std::thread dispatch;
};

uint16_t Word(const testsupport::Bytes& d, size_t at) { return uint16_t(d[at] << 8 | d[at + 1]); }

class RatePagesThreads : public ::testing::TestWithParam<int32_t> {};

// The bin page's commits (rate, step, capacity, counts, cal speed, factor)
// and its job records on leaving, bins 1 and 2 in turn.
TEST_P(RatePagesThreads, BinPageCommitsWhileTheLinkAndTheKernelRun) {
    FullRateRig r(GetParam());
    BinFixture& b = r.b;
    const int rounds = 12;
    for (int i = 0; i < rounds; ++i) {
        const int bin = 1 + i % 2;
        auto page = b.Open(bin);
        auto commit = [&](int row, auto& shown, auto value) {
            Press(*page, row);
            shown = value;
            page->EnterButtonClick();
        };
        commit(1, page->ShownRate, 40.0 + i);
        commit(2, page->ShownStep, 1.0 + i % 5);
        commit(3, page->ShownCapacity, 1000.0 + i);
        commit(6, page->ShownCounts, 500 + i);
        commit(8, page->ShownCalSpeed, 1 + i % 10);
        Press(*page, 5);
        page->ShownCalFactor = 100.0 + i;
        page->EnterButtonClick();
        BinFixture::Leave(page);
        b.f.Drain();
    }
    ASSERT_GT(r.ticks.load(), 0);
    // The link took the last rates of both bins from their records.
    EXPECT_TRUE(r.WaitRunning([&] {
        return b.App->GetTargetRate(0) == 40.0 + rounds - 2 && b.App->GetTargetRate(1) == 40.0 + rounds - 1;
    }));
    ASSERT_TRUE(r.MoreRuns(2));
    r.StopDispatch();

    // The run message carries both bins' product factors (x100, 32 bits).
    const auto run = r.LastRun();
    ASSERT_GE(run.data.size(), 20u);
    EXPECT_EQ(Word(run.data, 12) << 16 | Word(run.data, 14), (100 + rounds - 2) * 100);
    EXPECT_EQ(Word(run.data, 16) << 16 | Word(run.data, 18), (100 + rounds - 1) * 100);
    // The configuration file and the job file hold the last commits.
    auto rig = r.Reloaded();
    const auto check = [&](const auto& record) {
        const auto* saved = record.GetBin(2);
        EXPECT_EQ(double(saved->RequiredRate), 40.0 + rounds - 1);
        EXPECT_EQ(saved->BinMax.load(), 1000.0 + rounds - 1);
        EXPECT_EQ(saved->Counts.load(), 500 + rounds - 1);
    };
    if (GetParam() == ect_VRC_8000) check(rig->VRC8000Params);
    else check(rig->VRC8500Params);
    // The product calibration row of the bin's product.
    int32_t product = -1;
    b.OnBin(2, [&](auto& bin) { product = bin.ProdCal->ProdId; });
    const std::string table = GetParam() == ect_VRC_8000 ? "newVRC8000ProdCal" : "newVRC8500ProdCal";
    EXPECT_EQ(b.ConfigInt("SELECT CAST(CalValue AS INTEGER) FROM " + table + " WHERE BinNum = 2 AND ProdId = " +
                          std::to_string(product)),
              100 + rounds - 1);
    EXPECT_EQ(b.f.QueryJobInt("SELECT COUNT(*) FROM BinData2 WHERE BinNum = 2 AND TargetRate = " +
                              std::to_string(40 + rounds - 1)),
              1);
}

// Pages 1 to 4 of the controller chain (width, look-ahead, alarms, prime
// time, test speed, bin level flags, wheel factor, fan, air and depth).
TEST_P(RatePagesThreads, ControllerPagesCommitWhileTheLinkRuns) {
    FullRateRig r(GetParam());
    BinFixture& b = r.b;
    CRigParams* rig = b.f.Rig();
    const bool vrc8000 = GetParam() == ect_VRC_8000;
    const int rounds = 10;
    for (int i = 0; i < rounds; ++i) {
        {
            auto p1 = CreateSetupPage<TVRCPodSetup1Form>(nullptr, b.Env(), rig);
            Press(*p1, 2);
            p1->Width = 5.0 + 0.5 * i;
            p1->EnterButtonClick();
            p1->LookAheadOn = 0.5 + 0.1 * i;
            p1->LookAheadOff = 0.2 + 0.1 * i;
            p1->BinAlarm = 10 + i;
            p1->AutoShutOff = i % 2 == 0;
            p1->FinishSetupPage();
        }
        {
            auto p2 = CreateSetupPage<TVRCPodSetup2Form>(nullptr, b.Env(), rig);
            p2->PrimeTime = 2 + i;
            p2->TestSpeed = 5 + i;
            p2->AuxAlarm = i % 3;
            for (size_t n = 0; n < 4; ++n) p2->BinLevel[n] = (i + int(n)) % 2 == 0;
            p2->SpeedSensing = 1;
            p2->WheelFactor = 900.0 + i;
            p2->FinishSetupPage();
        }
        if (vrc8000) {
            auto p3 = CreateSetupPage<TVRCPodSetup3AForm>(nullptr, b.Env(), rig);
            p3->FanEnabled = p3->AirEnabled = p3->DepthEnabled = true;
            p3->LowFanAlarm = 1000 + i;
            p3->HighFanAlarm = 5000 + i;
            p3->LowAirAlarm = 1.0 + i;
            p3->HighAirAlarm = 20.0;
            p3->DepthHoldPoint = 10 + i;
            p3->FinishSetupPage();
        } else {
            {
                auto p3 = CreateSetupPage<TVRCPodSetup3Form>(nullptr, b.Env(), rig);
                auto& fan = p3->Inputs[0];
                fan.RpmType = 1;
                fan.FanEnabled = fan.AirEnabled = true;
                fan.LowFan = 1000 + i;
                fan.HighFan = 5000 + i;
                fan.LowAir = 1.0 + i;
                fan.HighAir = 20.0;
                auto& pump = p3->Inputs[1];
                pump.RpmType = 2;
                pump.PumpEnabled = true;
                pump.SlowPump = 100 + i;
                pump.FastPump = 4000 + i;
                p3->FinishSetupPage();
            }
            auto p4 = CreateSetupPage<TVRCPodSetup4Form>(nullptr, b.Env(), rig);
            p4->DepthEnabled = true;
            p4->DepthHoldPoint = 10 + i;
            p4->FinishSetupPage();
        }
        b.f.Drain();
    }
    const int last = rounds - 1;
    ASSERT_TRUE(r.MoreRuns(2));
    r.StopDispatch();

    // The run message: wheel factor, width in cm, prime time.
    const auto run = r.LastRun();
    ASSERT_GE(run.data.size(), 54u);
    EXPECT_EQ(Word(run.data, 36), 900 + last);
    EXPECT_EQ(Word(run.data, 38), int((5.0 + 0.5 * last) * 100.0 + 0.5));
    EXPECT_EQ(run.data[53], 2 + last);
    // The configuration file holds the last commits.
    auto saved = r.Reloaded();
    const auto check = [&](const auto& record) {
        EXPECT_EQ(int(record.tWheelFactor), 900 + last);
        EXPECT_EQ(record.tPrimeTimer.load(), 2 + last);
        EXPECT_EQ(record.DepthHoldPoint.load(), 10 + last);
        EXPECT_DOUBLE_EQ(record.LookAheadOn.load(), 0.5 + 0.1 * last);
        for (int n = 1; n <= 4; ++n) EXPECT_EQ(record.GetBin(n)->BinLowEnabled.load(), (last + n - 1) % 2 == 0) << n;
    };
    if (vrc8000) {
        check(saved->VRC8000Params);
        EXPECT_EQ(saved->VRC8000Params.LowFanAlarm.load(), 1000 + last);
    } else {
        check(saved->VRC8500Params);
        EXPECT_EQ(saved->VRC8500Params.LowFan1Alarm.load(), 1000 + last);
        EXPECT_EQ(saved->VRC8500Params.SlowPump2Alarm.load(), 100 + last);
    }
}

// The drive setup page: PWM, motor factor and top speed of bin 1.
TEST_P(RatePagesThreads, DriveSetupPageCommitsWhileTheLinkRuns) {
    FullRateRig r(GetParam());
    BinFixture& b = r.b;
    const int rounds = 10;
    for (int i = 0; i < rounds; ++i) {
        auto page = CreateSetupPage<TVRCDriveSetupForm>(nullptr, 1, b.Env(), b.f.Rig());
        page->Pwm = 10 + i;
        page->Factor = 2 + i;
        page->MaxRate = 2000 + 100 * i;
        page->FinishSetupPage();
        b.f.Drain();
    }
    const int last = rounds - 1;
    ASSERT_TRUE(r.MoreRuns(2));
    r.StopDispatch();
    // Bin 1's PWM and motor factor go out after the four drive types.
    const auto run = r.LastRun();
    ASSERT_GE(run.data.size(), 6u);
    EXPECT_EQ(run.data[4], 10 + last);
    EXPECT_EQ(run.data[5], 2 + last);
    b.OnBin(1, [&](auto& bin) { EXPECT_EQ(bin.MaxRPM.load(), 2000 + 100 * last); });
}

INSTANTIATE_TEST_SUITE_P(Models, RatePagesThreads, ::testing::Values(ect_VRC_8000, ect_VRC_8500));

}  // namespace
