// Steering after the receiver was lost, through the whole kernel on its
// manual clock with a scripted autosteer controller: once the kernel told
// the controller to let go, steering shows not enabled and no steer sentence
// goes out until the driver engages again; the disengage is repeated while
// the controller still says it steers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Kernel.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"

namespace {

using kerneltest::KernelHarness;

// The autosteer controller on the receiver's port. Its reply reaches the
// work state as the link's reply handling writes it, then the kernel's
// queue. One that lets go reports what it was last told; one that keeps
// steering reports engaged whatever it is told.
struct SScriptedSteering {
    KernelHarness& h;
    bool letsGo;
    bool engaged = true;
    size_t heard = 0;  // kernel sentences read so far

    void Listen() {
        const auto sent = h.gps->Sent();
        const CAutoSteerParams& as = h.f.Rig().AutoSteerParams;
        for (; heard < sent.size(); ++heard) {
            if (sent[heard] == as.BuildEngageSentence()) engaged = true;
            else if (sent[heard] == as.BuildDisengageSentence() && letsGo) engaged = false;
        }
    }
    void Reply() {
        Listen();
        h.f.Work.SetSteeringEnabled(engaged);
        CAutoSteerPacket p(h.seq++);
        p.HappyFlag = engaged;
        h.Queue(emk_AUTOSTEER, p);
    }
};

// What the kernel told the controller, read sentence by sentence: a steer
// sentence after a disengage and before the next engage is a fault.
struct STold {
    bool engaged = true;  // the driver engaged before the drive began
    size_t read = 0;
    int steerWhileReleased = 0;
    int steers = 0, disengages = 0, engages = 0;
    int64_t lastDisengageMs = -1;

    void Read(const KernelHarness& h, int64_t nowMs) {
        const auto sent = h.gps->Sent();
        const CAutoSteerParams& as = h.f.Rig().AutoSteerParams;
        for (; read < sent.size(); ++read) {
            const std::string& s = sent[read];
            if (s == as.BuildEngageSentence()) {
                engaged = true;
                ++engages;
            } else if (s == as.BuildDisengageSentence()) {
                engaged = false;
                ++disengages;
                lastDisengageMs = nowMs;
            } else if (s.rfind("$PMJW1,B,", 0) == 0) {
                ++steers;
                steerWhileReleased += engaged ? 0 : 1;
            }
        }
    }
};

struct SReleaseCase {
    const char* name;
    int intervalMs;    // the receiver's
    int firstFixMs;    // the receiver's first GGA
    int outageFromMs;  // -1: none
    int outageMs;
    bool letsGo;
    // A job chosen then (the work state cleared, steering disabled, the
    // release flag wiped too); the driver engaging then (-1: neither).
    int jobChangeMs = -1;
    int earlyEngageMs = -1;
};

struct SReleaseResult {
    int steerWhileReleased = 0;
    int shownWhileReleased = 0;  // steps after which STEER showed enabled though told to let go
    int disengagesBeforeEngage = 0;
    bool lostBeforeEngage = false;
    int64_t lastDisengageBeforeEngageMs = -1;
    int steersBeforeOutage = 0, bySentenceBeforeOutage = 0;
    int steersAfterEngage = 0, bySentenceAfterEngage = 0;
    int disengagesAfterEngage = 0;
    bool enabledAtEnd = false;
    uint64_t fixesWhileReleased = 0;
    int disengagesAfterJobChange = 0;
    int64_t firstDisengageAfterEarlyEngageMs = -1;
    bool lostAfterEarlyEngage = false;
};

constexpr double kReleaseX0 = 500000.0;
constexpr double kReleaseY0 = 6000000.0;
constexpr int kEngageMs = 9000;
constexpr int kEndMs = 12000;

// Autosteer selected, steering engaged from the start, application off at
// 10 km/h on a differential fix (nothing else tells the controller to let
// go). The controller answers each fix half an interval after its GGA and
// goes on talking through the outage; the driver engages at kEngageMs.
SReleaseResult DriveThroughLoss(const SReleaseCase& c) {
    testsupport::KernelFixture f;
    f.Rig().AutoSteerParams.Type = 1;
    KernelHarness h(f);
    h.Build();
    f.Work.SetSteeringEnabled(true);
    SScriptedSteering controller{h, c.letsGo};
    STold told;
    SReleaseResult r;
    auto out = [&](int64_t t) { return c.outageFromMs >= 0 && t >= c.outageFromMs && t < c.outageFromMs + c.outageMs; };
    int64_t now = 0;
    bool engagedByDriver = false;
    int earlyDisengages = 0;
    for (int64_t t = 0; t < kEndMs; t += 5) {
        f.AdvanceMs(t - now);
        now = t;
        const int64_t sinceFirst = t - c.firstFixMs;
        const int64_t phase = ((sinceFirst % c.intervalMs) + c.intervalMs) % c.intervalMs;
        const uint64_t before = h.kernel->GetProcessedFixes();
        bool bySentence = false, replied = false;
        if (t == c.jobChangeMs) {
            f.Work.Clear();
            f.Work.SetSteeringEnabled(false);
            f.Work.SetSteeringReleased(false);
            r.disengagesAfterJobChange = -told.disengages;
        }
        if (t == c.earlyEngageMs) {
            earlyDisengages = told.disengages;
            h.kernel->EngageSteering();
            told.Read(h, now);
            r.lostAfterEarlyEngage = h.kernel->IsGpsLost();
        }
        if (c.earlyEngageMs >= 0 && t > c.earlyEngageMs && r.firstDisengageAfterEarlyEngageMs < 0 &&
            told.disengages > earlyDisengages)
            r.firstDisengageAfterEarlyEngageMs = told.lastDisengageMs;
        if (c.jobChangeMs >= 0 && t == std::min(kEngageMs, c.jobChangeMs + 4500) - 5)
            r.disengagesAfterJobChange += told.disengages;
        if (!engagedByDriver && t >= kEngageMs) {
            engagedByDriver = true;
            r.disengagesBeforeEngage = told.disengages;
            r.lastDisengageBeforeEngageMs = told.lastDisengageMs;
            r.lostBeforeEngage = h.kernel->IsGpsLost();
            const int steers = told.steers;
            h.kernel->EngageSteering();  // what the application object posts to the kernel
            told.Read(h, now);
            r.steersAfterEngage = -steers;
        }
        if (sinceFirst >= 0 && phase == 0 && !out(t)) {
            const double along = t / 1000.0 * 10.0 / 3.6;
            h.Place(kReleaseX0 + along * std::sqrt(0.5), kReleaseY0 + along * std::sqrt(0.5), 45.0, 10.0);
            h.Gga();
        } else if (sinceFirst >= 0 && phase == std::min(30, c.intervalMs / 10) && !out(t - phase)) {
            h.Vtg(10.0);
        } else if (phase == c.intervalMs / 2) {
            // The reply steers the newest fix, or the next as it runs.
            bySentence = h.kernel->AwaitsSteering();
            controller.Reply();
            replied = true;
        } else if (t % 50 == 0) {
            h.Pass();
        }
        if (!replied && h.kernel->GetProcessedFixes() > before) bySentence = !h.kernel->AwaitsSteering();
        told.Read(h, now);
        if (!told.engaged && f.Work.GetSteeringEnabled()) ++r.shownWhileReleased;
        if (!told.engaged) r.fixesWhileReleased += h.kernel->GetProcessedFixes() - before;
        if (c.outageFromMs < 0 || t < c.outageFromMs) r.bySentenceBeforeOutage += bySentence ? 1 : 0;
        if (engagedByDriver) r.bySentenceAfterEngage += bySentence ? 1 : 0;
        if (c.outageFromMs >= 0 && t < c.outageFromMs) r.steersBeforeOutage = told.steers;
    }
    r.steerWhileReleased = told.steerWhileReleased;
    r.steersAfterEngage += told.steers;
    r.disengagesAfterEngage = told.disengages - r.disengagesBeforeEngage;
    r.enabledAtEnd = f.Work.GetSteeringEnabled();
    return r;
}

class SteeringReleaseTest : public ::testing::TestWithParam<SReleaseCase> {};

// STEER shows what the controller was told and no steer sentence goes out
// between a loss's disengage and the driver's engage; the disengage is
// repeated only while the controller still says it steers; engaging again
// steers on every fix.
TEST_P(SteeringReleaseTest, ShowsAndSendsWhatTheControllerWasTold) {
    const SReleaseCase& c = GetParam();
    const SReleaseResult r = DriveThroughLoss(c);
    EXPECT_EQ(r.steerWhileReleased, 0) << "no steer sentence while told to let go";
    EXPECT_EQ(r.shownWhileReleased, 0) << "STEER as the controller was told";
    if (c.outageFromMs >= 0) {
        EXPECT_EQ(r.steersBeforeOutage, r.bySentenceBeforeOutage) << "steering on every fix before the loss";
        EXPECT_GE(r.disengagesBeforeEngage, 1) << "the loss disengages";
        EXPECT_GT(r.fixesWhileReleased, 0u) << "the fixes run while released";
    }
    if (r.disengagesBeforeEngage > 0) {
        if (c.letsGo) {
            // It let go, so the loss ended.
            EXPECT_FALSE(r.lostBeforeEngage);
            EXPECT_LT(r.lastDisengageBeforeEngageMs, kEngageMs - 1000);
        } else {
            // Still repeated every 200 ms when the driver engages.
            EXPECT_TRUE(r.lostBeforeEngage);
            EXPECT_GE(r.lastDisengageBeforeEngageMs, kEngageMs - CKernel::kDisengageRepeatMs);
        }
    }
    // A job change ends no release: a controller that keeps steering is
    // told to let go every 200 ms on.
    if (c.jobChangeMs >= 0 && !c.letsGo) {
        const int windowMs = std::min(kEngageMs, c.jobChangeMs + 4500) - c.jobChangeMs;
        EXPECT_GE(r.disengagesAfterJobChange, windowMs / CKernel::kDisengageRepeatMs - 1);
    }
    // Engaging while the receiver is out: the loss holds and the
    // controller is told to let go again within 200 ms.
    if (c.earlyEngageMs >= 0) {
        EXPECT_TRUE(r.lostAfterEarlyEngage);
        EXPECT_GE(r.firstDisengageAfterEarlyEngageMs, c.earlyEngageMs);
        EXPECT_LE(r.firstDisengageAfterEarlyEngageMs, c.earlyEngageMs + CKernel::kDisengageRepeatMs);
    }
    // Engaging again: no more disengages, a steer sentence on every fix.
    EXPECT_EQ(r.disengagesAfterEngage, 0);
    EXPECT_GT(r.bySentenceAfterEngage, 0);
    EXPECT_EQ(r.steersAfterEngage, r.bySentenceAfterEngage);
    EXPECT_TRUE(r.enabledAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, SteeringReleaseTest,
    ::testing::Values(
        // Out for 2 s at 5 to 20 Hz, the controller letting go or not.
        SReleaseCase{"FiveHzLetsGo", 200, 100, 3000, 2000, true},
        SReleaseCase{"FiveHzKeepsSteering", 200, 100, 3000, 2000, false},
        SReleaseCase{"TenHzLetsGo", 100, 100, 3000, 2000, true},
        SReleaseCase{"TenHzKeepsSteering", 100, 100, 3000, 2000, false},
        SReleaseCase{"TwentyHzLetsGo", 50, 100, 3000, 2000, true},
        SReleaseCase{"TwentyHzKeepsSteering", 50, 100, 3000, 2000, false},
        // A 1 Hz receiver whose first fix comes a second after the start.
        SReleaseCase{"OneHzStartLetsGo", 1000, 1000, -1, 0, true},
        SReleaseCase{"OneHzStartKeepsSteering", 1000, 1000, -1, 0, false},
        // A job chosen during the outage or after it, while released.
        SReleaseCase{"TenHzJobChangeInTheOutageLetsGo", 100, 100, 3000, 2000, true, 4000},
        SReleaseCase{"TenHzJobChangeInTheOutageKeepsSteering", 100, 100, 3000, 2000, false, 4000},
        SReleaseCase{"TenHzJobChangeAfterTheOutageKeepsSteering", 100, 100, 3000, 2000, false, 6000},
        SReleaseCase{"FiveHzJobChangeAfterTheOutageLetsGo", 200, 100, 3000, 2000, true, 6000},
        // The driver engaging while the receiver is still out.
        SReleaseCase{"TenHzEngageInTheOutageLetsGo", 100, 100, 3000, 2000, true, -1, 4000},
        SReleaseCase{"TenHzEngageInTheOutageKeepsSteering", 100, 100, 3000, 2000, false, -1, 4000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
