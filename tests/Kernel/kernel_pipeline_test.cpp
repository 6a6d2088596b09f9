// The per-fix pipeline driven packet by packet: which packets make a fix,
// the autosteer controller's part in it, the job's zone, and the branches
// of a fix (recording, closing sections, disengaging).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/BoundaryLineManager.h"
#include "API/Kernel/Kernel.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"

namespace {

using kerneltest::KernelHarness;

constexpr double kX0 = 500000.0;
constexpr double kY0 = 6000000.0;
// Passes run north-east: a heading of exactly 0 reads as "no heading yet"
// to the machine-position manager.
constexpr double kHeading = 45.0;
double Along(double d) { return d * std::sqrt(0.5); }

// ---- which packets make a fix -----------------------------------------------------------

struct SequenceCase {
    const char* name;
    uint8_t autosteerType;
    bool steeringEnabled;
    // G GGA, V VTG, S autosteer sentence; every packet 50 ms after the one before.
    std::string packets;
    uint64_t fixes;
    bool alarm98;  // at the end
    int alarm98Raises;
    bool alarm99, alarm1;
    int steerSentences;
    int disengages;
};

std::string Times(int n, const std::string& packets) {
    std::string s;
    for (int i = 0; i < n; ++i) s += packets;
    return s;
}

class PacketSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(PacketSequenceTest, FixesAlarmsAndSentences) {
    const SequenceCase& c = GetParam();
    testsupport::KernelFixture f;
    f.Rig().AutoSteerParams.Type = c.autosteerType;
    KernelHarness h(f);
    h.Build();
    f.Work.SetSteeringEnabled(c.steeringEnabled);
    h.Place(kX0, kY0, 0.0, 8.0);
    for (char p : c.packets) {
        f.AdvanceMs(50);
        if (p == 'G') h.Gga();
        else if (p == 'V') h.Vtg(8.0);
        else if (p == 'S') h.Steer();
    }
    EXPECT_EQ(h.kernel->GetProcessedFixes(), c.fixes);
    EXPECT_EQ(f.Alarms.IsActive(eai_STEERING_NO_MESSAGES), c.alarm98);
    EXPECT_EQ(f.Alarms.RaiseCount(eai_STEERING_NO_MESSAGES), c.alarm98Raises);
    EXPECT_EQ(f.Alarms.IsActive(eai_STEERING_NOT_SELECTED), c.alarm99);
    EXPECT_EQ(f.Alarms.IsActive(eai_GPS_NO_COMMS), c.alarm1);
    EXPECT_EQ(h.SteerSentences(), c.steerSentences);
    EXPECT_EQ(h.Disengages(), c.disengages);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, PacketSequenceTest,
    ::testing::Values(
        // The second GGA replaces the first; the VTG runs one fix.
        SequenceCase{"GgaGgaVtg", 0, false, "GGV", 1, false, 0, false, false, 0, 0},
        SequenceCase{"VtgAloneIsKept", 0, false, "VG", 0, false, 0, false, false, 0, 0},
        // With the controller talking every VTG still runs its fix; a
        // sentence before the fix (also before the controller's first fix)
        // steers it as it runs, one after it steers it then.
        SequenceCase{"SelectedSentenceBeforeTheFix", 1, false, "SGV", 1, false, 0, false, false, 1, 0},
        SequenceCase{"SelectedSentenceBeforeTheVtg", 1, false, "SGSV", 1, false, 0, false, false, 1, 0},
        SequenceCase{"SelectedSentenceAfterASteeredFix", 1, false, "SGSVS", 1, false, 0, false, false, 1, 0},
        SequenceCase{"SelectedFirstFixSteersOnTheFirstSentence", 1, true, "GVS", 1, false, 0, false, false, 1, 0},
        // A controller slower than the receiver still talks: each sentence
        // steers the newest fix, nothing tells it to let go, and no alarm
        // 98; every fix runs with its VTG. Every packet takes 50 ms, so GV
        // is a 10 Hz fix.
        SequenceCase{"ControllerAtHalfRate", 1, true, Times(10, "GVSGV"), 20, false, 0, false, false, 10, 0},
        SequenceCase{"ControllerAtThirdRate", 1, true, Times(8, "GVSGVGV"), 24, false, 0, false, false, 8, 0},
        // One sentence an epoch late, after the next GGA: it steers the
        // newest fix, the one before that GGA.
        SequenceCase{"ControllerReplyAnEpochLate", 1, true, Times(4, "GVSGV") + "GVGSV" + Times(4, "GVSGV"), 18,
                     false, 0, false, false, 9, 0},
        // Two at once: the first steers the newest fix, the second the next
        // fix as it runs.
        SequenceCase{"ControllerBurstOfTwo", 1, true, Times(6, "GVGVSS"), 12, false, 0, false, false, 11, 0},
        // Selected but never heard: every fix runs with its VTG, so no fix
        // is lost and the receiver keeps its comms; alarm 98 once the window
        // (six GGAs and half a second from the first) closes; nothing steers.
        SequenceCase{"SelectedSilentVtgRunsFixes", 1, true, Times(10, "GV") + "G", 10, true, 1, false, false, 0, 0},
        // A controller heard and then silent while steering is on: its last
        // sentence steers the next fix, the others inside the window run
        // unsteered; after it each one tells the controller to let go.
        SequenceCase{"SelectedFallsSilentSteeringOn", 1, true, "SGSVS" + Times(8, "GV"), 9, true, 1, false, false, 2,
                     3},
        SequenceCase{"SelectedFallsSilentSteeringOff", 1, false, "SGSVS" + Times(8, "GV"), 9, true, 1, false, false, 2,
                     0},
        // Silent for a second, then back: its first sentence finds its fix
        // run while it was silent and steers the next; alarm 98 came and went.
        SequenceCase{"ControllerSilentForASecond", 1, true, Times(10, "GVS") + Times(10, "GV") + Times(10, "GVS"), 30,
                     false, 1, false, false, 19, 6},
        // Talking while not selected: alarm 99, the VTGs run the fixes, no
        // steering and no steer sentence.
        SequenceCase{"TalkingNotSelected", 0, true, "SGVSGV", 2, false, 0, true, false, 0, 0},
        SequenceCase{"TalkingNotSelectedAtThirdRate", 0, true, Times(5, "GVSGVGV"), 15, false, 0, true, false, 0, 0},
        // The receiver stops while the controller talks: its sentences do not
        // hold off the GPS watchdog; three fixes show the receiver's rate, so
        // alarm 1 and the disengage 850 ms after the last.
        SequenceCase{"ReceiverStopsControllerTalks", 1, true, "GSVSGSVSGSVSSSSSSSSSSSSSSSSSS", 3, false, 0, false,
                     true, 3, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A receiver at 1, 5 or 10 Hz sending each epoch's GGA first or its VTG
// first, each epoch with a speed of its own: the second of the
// pair runs the fix at once, with the VTG of the GGA's own epoch (the first
// fix of a VTG-first receiver once its next VTG shows the order), and no
// alarm 1 on the way, a 1 Hz receiver's first second included.
TEST(KernelPipeline, EachFixRunsWithTheVtgOfItsOwnEpochWhicheverComesFirst) {
    for (int intervalMs : {1000, 200, 100}) {
        for (bool vtgFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << "a fix every " << intervalMs << " ms, "
                                            << (vtgFirst ? "VTG first" : "GGA first"));
            testsupport::KernelFixture f;
            KernelHarness h(f);
            h.Build();
            const int lag = std::min(30, intervalMs / 10);
            auto speed = [](int e) { return 8.0 + e; };
            auto course = [](int e) { return 40.0 + e; };
            for (int e = 0; e < 12; ++e) {
                const double along = e * 3.0;
                auto gga = [&] {
                    h.Place(kX0 + Along(along), kY0 + Along(along), kHeading, speed(e));
                    h.QueueGga(36000000 + int64_t(e) * intervalMs);
                    h.Drain();
                };
                auto vtg = [&] {
                    h.QueueVtg(speed(e), course(e));
                    h.Drain();
                };
                f.AdvanceMs(e == 0 ? 0 : intervalMs - lag);
                if (vtgFirst) vtg();
                else gga();
                if (vtgFirst && e == 1) {
                    EXPECT_EQ(h.kernel->GetProcessedFixes(), 1u) << "the first fix, once the order shows";
                    EXPECT_DOUBLE_EQ(f.Work.GetGroundSpeed(), speed(0));
                }
                f.AdvanceMs(lag);
                if (vtgFirst) gga();
                else vtg();
                if (vtgFirst && e == 0) {
                    EXPECT_EQ(h.kernel->GetProcessedFixes(), 0u) << "the order is not known yet";
                    continue;
                }
                EXPECT_EQ(h.kernel->GetProcessedFixes(), uint64_t(e + 1)) << "epoch " << e;
                EXPECT_DOUBLE_EQ(f.Work.GetGroundSpeed(), speed(e)) << "epoch " << e;
            }
            EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), 0);
        }
    }
}

// ---- the controller at its own rate on a drive --------------------------------------------

// Autosteer selected on a rig of three 4 m sections, application on.
struct SSteeringRig {
    SSteeringRig() {
        f.Rig().AutoSteerParams.Type = 1;
        kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
        h.Build();
        f.Work.SetApplicationOn(true);
    }
    testsupport::KernelFixture f;
    KernelHarness h{f};
};

// A 5 Hz drive whose fixes take four 50 ms slots each: G and V, and S for a
// controller sentence ('.' none). `slots` gives them for fix i.
struct SReplyCase {
    const char* name;
    std::string (*slots)(int i);
    int fixesSteered;  // of the 150: by a sentence after them, or as they ran
    bool fallsSilent;         // a stretch longer than the controller's window
};

class ControllerRateTest : public ::testing::TestWithParam<SReplyCase> {};

// Whatever its rate, every VTG runs its fix and the controller's sentences
// steer them, none twice; the coverage is one run with its whole area, a
// position every fix, and the receiver never counts as lost.
TEST_P(ControllerRateTest, RecordsOneRunWithItsAreaAndSteersEachFixOnce) {
    const SReplyCase& c = GetParam();
    SSteeringRig rig;
    testsupport::KernelFixture& f = rig.f;
    KernelHarness& h = rig.h;
    const double step = 10.0 / 3.6 / 5.0;
    int newestSteers = 0;
    double lastAlong = 0.0, longestStep = 0.0;  // between the positions of processed fixes
    for (int i = 0; i < 150; ++i) {
        h.Place(kX0 + Along(i * step), kY0 + Along(i * step), kHeading, 10.0);
        for (char p : c.slots(i)) {
            f.AdvanceMs(50);
            const uint64_t before = h.kernel->GetProcessedFixes();
            const int steersBefore = h.SteerSentences();
            if (p == 'G') {
                h.Gga();
            } else if (p == 'V') {
                h.Vtg(10.0);
            } else if (p == 'S') {
                h.Steer();
            }
            ASSERT_EQ(h.kernel->GetProcessedFixes(), before + (p == 'V' ? 1 : 0)) << "the VTG runs its fix";
            if (p == 'V') newestSteers = 0;
            newestSteers += h.SteerSentences() - steersBefore;
            EXPECT_LE(newestSteers, 1) << "fix " << i << " steered once";
            if (p != 'V') continue;
            const CPoint a = f.Work.GetMachinePosition().Antenna;
            const double along = (a.x - kX0 + a.y - kY0) * std::sqrt(0.5);
            longestStep = std::max(longestStep, along - lastAlong);
            lastAlong = along;
        }
    }
    EXPECT_EQ(h.SteerSentences(), c.fixesSteered);
    EXPECT_LE(longestStep, step + 1e-6) << "a position every fix";
    EXPECT_GE(lastAlong, 147.0 * step - 1e-6);
    int markers = 0;
    double first = 1e300, last = -1e300;  // distance along the pass of the boom lines
    for (auto* n = f.Job.CoverageRecords.GetFirst(); n != nullptr; n = f.Job.CoverageRecords.GetNext(n)) {
        if (n->data->SectionsStatus == 0) {
            ++markers;
            continue;
        }
        const double x = (n->data->LEasting + n->data->REasting) / 2.0 - kX0;
        const double y = (n->data->LNorthing + n->data->RNorthing) / 2.0 - kY0;
        const double d = (x + y) * std::sqrt(0.5);
        first = std::min(first, d);
        last = std::max(last, d);
    }
    EXPECT_EQ(markers, 1) << "one coverage run";
    ASSERT_GT(last - first, 75.0);
    const double expected = 12.0 * (last - first) * 1e-4;
    EXPECT_NEAR(f.Job.JobHeader.AreaCovered, expected, expected * 0.01);
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), 0);
    EXPECT_EQ(f.Alarms.RaiseCount(eai_STEERING_NO_MESSAGES), c.fallsSilent ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, ControllerRateTest,
    ::testing::Values(
        // Twice the receiver's rate: the sentence after the VTG finds the fix
        // steered, and the next fix steers on it as it runs.
        SReplyCase{"TwiceTheReceiversRate", [](int) { return std::string("GSVS"); }, 150, false},
        // Once an epoch, after the GGA: each fix steers as it runs.
        SReplyCase{"OnceAfterTheGga", [](int) { return std::string("GSV."); }, 150, false},
        SReplyCase{"HalfRate", [](int i) { return std::string(i % 2 == 0 ? "GV.S" : "GV.."); }, 75, false},
        SReplyCase{"ThirdRate", [](int i) { return std::string(i % 3 == 0 ? "GV.S" : "GV.."); }, 50, false},
        // Fix 20's sentence comes after fix 21's GGA: it still steers fix 20.
        SReplyCase{"HalfRateOneReplyAnEpochLate",
                   [](int i) { return std::string(i == 20 ? "GV.." : i == 21 ? "GSV." : i % 2 == 0 ? "GV.S" : "GV.."); },
                   75, false},
        // The second of a burst steers the next fix as it runs.
        SReplyCase{"BurstsOfTwo", [](int i) { return std::string(i % 2 == 0 ? "GV.." : "GVSS"); }, 149, false},
        // Silent for fixes 20 to 24, fix 25 runs after its window: the
        // first sentence back steers fix 26 as it runs.
        SReplyCase{"SilentForASecond", [](int i) { return std::string(i >= 20 && i < 25 ? "GV.." : "GV.S"); }, 144,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a silent steering controller -------------------------------------------------------

struct STwoPasses {
    uint64_t standingFixes = 0;
    uint64_t fixes = 0;
    int coverageRecords = 0;
    std::vector<int> masks;  // the section mask after each fix the drive ran
    bool havePosition = false, gpsComms = false, alarm1 = false, alarm98 = false;
    int steerSentences = 0;
    int64_t longestWithoutFixMs = 0;  // on the drive
};

// Two passes on a 6107 pod rig of three 4 m sections (the pod simulated,
// so it answers throughout): up, then back half a boom over the first
// pass, application on throughout, a fix every `intervalMs` at `kmh`. The
// rig stands for two seconds or ten fixes first, longer than a silent
// controller's window. The steering controller (autosteer selected) answers each fix
// until the return pass starts when `stopsThen`, else never.
STwoPasses WorkTwoPasses(uint8_t autosteerType, int intervalMs = 200, double kmh = 10.0, bool stopsThen = false) {
    testsupport::KernelFixture f;
    kerneltest::SimulatedPodRig(f, autosteerType);
    KernelHarness h(f);
    h.Build();
    f.Work.SetApplicationOn(true);
    STwoPasses r;
    bool answers = stopsThen;
    for (int i = 0; i < std::max(10, 2000 / intervalMs); ++i) {
        f.AdvanceMs(intervalMs);
        h.Fix(kX0, kY0, kHeading, 0.0);
        if (answers) h.Steer();
    }
    r.standingFixes = h.kernel->GetProcessedFixes();
    const double step = kmh / 3.6 * intervalMs / 1000.0;
    int64_t now = 0, lastFixMs = -1;
    // The mask of each fix as it runs, whichever packet runs it.
    auto packet = [&](const std::function<void()>& send) {
        const uint64_t before = h.kernel->GetProcessedFixes();
        send();
        if (h.kernel->GetProcessedFixes() == before) return;
        r.masks.push_back(f.Work.GetSectionMask());
        if (lastFixMs >= 0) r.longestWithoutFixMs = std::max(r.longestWithoutFixMs, now - lastFixMs);
        lastFixMs = now;
    };
    auto fix = [&](double along, double across, double heading) {
        f.AdvanceMs(intervalMs);
        now += intervalMs;
        h.Place(kX0 + Along(along) + Along(across), kY0 + Along(along) - Along(across), heading, kmh);
        packet([&] { h.Gga(); });
        packet([&] { h.Vtg(kmh); });
        if (answers) packet([&] { h.Steer(); });
    };
    for (double d = 0.0; d <= 100.0; d += step) fix(d, 0.0, kHeading);
    answers = false;
    for (double d = 100.0; d >= 0.0; d -= step) fix(d, 6.0, kHeading + 180.0);
    r.fixes = h.kernel->GetProcessedFixes();
    r.coverageRecords = f.Job.CoverageRecords.GetCount();
    r.havePosition = f.Work.GetHavePosition();
    r.gpsComms = f.Work.GetGpsCommsOk();
    r.alarm1 = f.Alarms.RaiseCount(eai_GPS_NO_COMMS) > 0;
    r.alarm98 = f.Alarms.IsActive(eai_STEERING_NO_MESSAGES);
    r.steerSentences = h.SteerSentences();
    return r;
}

// A steering controller that never speaks costs the steering alone: the
// field is worked, recorded and its sections switched fix for fix as on a
// rig without autosteer, from the first fix on, while alarm 98 stays raised.
TEST(KernelPipeline, ASilentSteeringControllerLeavesPositionCoverageAndSectionsAsWithoutAutosteer) {
    const STwoPasses plain = WorkTwoPasses(0);
    const STwoPasses silent = WorkTwoPasses(1);
    ASSERT_EQ(plain.fixes - plain.standingFixes, plain.masks.size());
    ASSERT_GT(plain.coverageRecords, 50);
    // The return pass closes the sections over the first pass's ground.
    const int mid = plain.masks[plain.masks.size() * 3 / 4];
    ASSERT_NE(mid, 0);
    ASSERT_NE(mid, 0b111);

    // The fixes inside its window at the start run too.
    EXPECT_EQ(silent.standingFixes, plain.standingFixes);
    EXPECT_EQ(silent.fixes - silent.standingFixes, plain.fixes - plain.standingFixes);
    EXPECT_EQ(silent.coverageRecords, plain.coverageRecords);
    EXPECT_EQ(silent.masks, plain.masks);
    EXPECT_TRUE(silent.havePosition);
    EXPECT_TRUE(silent.gpsComms);
    EXPECT_FALSE(silent.alarm1) << "the receiver never went quiet";
    EXPECT_TRUE(silent.alarm98);
    EXPECT_FALSE(plain.alarm98);
    EXPECT_EQ(silent.steerSentences, 0);
}

// A controller that answered every fix stops for good as the return pass
// starts, at 1 to 20 Hz: every fix runs as it is complete, so the sections
// close over the first pass at the same fix as on a rig without autosteer,
// nothing is lost, and alarm 98 follows its window.
TEST(KernelPipeline, AControllerThatStopsCostsTheSteeringNeverTheSectionsOrTheCoverage) {
    struct Case {
        int intervalMs;
        double kmh;
    } cases[] = {{1000, 20.0}, {500, 10.0}, {200, 10.0}, {100, 10.0}, {50, 10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a fix every " << c.intervalMs << " ms at " << c.kmh << " km/h");
        const STwoPasses plain = WorkTwoPasses(0, c.intervalMs, c.kmh);
        const STwoPasses stops = WorkTwoPasses(1, c.intervalMs, c.kmh, true);
        ASSERT_TRUE(std::any_of(plain.masks.begin(), plain.masks.end(), [](int m) { return m != 0 && m != 0b111; }))
            << "the return pass closes a section over the first";
        EXPECT_EQ(stops.masks, plain.masks) << "the sections fix for fix as without autosteer";
        EXPECT_EQ(stops.longestWithoutFixMs, c.intervalMs);
        EXPECT_EQ(stops.coverageRecords, plain.coverageRecords);
        EXPECT_TRUE(stops.alarm98);
        EXPECT_FALSE(stops.alarm1);
        EXPECT_GT(stops.steerSentences, 0);
    }
}

// The controller starts talking mid-drive: every VTG runs its fix before
// and after, each GGA is processed once, from its first sentence on the
// sentences steer the fixes, and the steering alarm clears.
TEST(KernelPipeline, AControllerThatStartsTalkingSteersTheFixesWithoutRunningOneTwice) {
    SSteeringRig rig;
    testsupport::KernelFixture& f = rig.f;
    KernelHarness& h = rig.h;
    const double step = 10.0 / 3.6 / 5.0;
    uint64_t ggas = 0;
    std::vector<uint64_t> byVtg, bySentence;  // fixes processed by each packet
    for (int i = 0; i < 40; ++i) {
        h.Place(kX0 + Along(i * step), kY0 + Along(i * step), kHeading, 10.0);
        f.AdvanceMs(70);
        h.Gga();
        ++ggas;
        f.AdvanceMs(70);
        uint64_t before = h.kernel->GetProcessedFixes();
        h.Vtg(10.0);
        byVtg.push_back(h.kernel->GetProcessedFixes() - before);
        if (i < 20) {
            f.AdvanceMs(60);
            continue;
        }
        f.AdvanceMs(60);
        before = h.kernel->GetProcessedFixes();
        h.Steer();
        bySentence.push_back(h.kernel->GetProcessedFixes() - before);
    }
    EXPECT_EQ(h.kernel->GetProcessedFixes(), ggas) << "every fix once, none twice";
    for (size_t i = 0; i < 40; ++i) EXPECT_EQ(byVtg[i], 1u) << "VTG of fix " << i;
    for (size_t k = 0; k < bySentence.size(); ++k) EXPECT_EQ(bySentence[k], 0u) << "sentence " << k;
    // Its first sentence finds its fix run while it was silent; each one
    // steers the next fix as it runs.
    EXPECT_EQ(h.SteerSentences() + h.Disengages(), 19);
    EXPECT_EQ(f.Alarms.RaiseCount(eai_STEERING_NO_MESSAGES), 1) << "silent after its window";
    EXPECT_FALSE(f.Alarms.IsActive(eai_STEERING_NO_MESSAGES));
    EXPECT_FALSE(f.Alarms.IsActive(eai_GPS_NO_COMMS));
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), 0);
    EXPECT_GT(f.Job.CoverageRecords.GetCount(), 0);
}

// ---- the GPS watchdog and the receiver's fix rate ----------------------------------------

// A receiver slower than 2 Hz keeps its coverage run and raises alarm 1
// only once it has been silent for about 2.5 of its intervals (3 s at
// most); 2 Hz and faster keep the 800 ms time-out.
TEST(KernelPipeline, TheGpsWatchdogWaitsForTheReceiversOwnFixInterval) {
    struct Case {
        int intervalMs;
        int64_t alarmAfterMs;  // silence after the last fix that raises alarm 1
    } cases[] = {{100, 801}, {200, 801}, {500, 1251}, {1000, 2501}, {1100, 2751}, {2000, 3001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a fix every " << c.intervalMs << " ms");
        testsupport::KernelFixture f;
        kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
        KernelHarness h(f);
        h.Build();
        const double kmh = 10.0, step = kmh / 3.6 * c.intervalMs / 1000.0;
        int raises = 0;
        bool active = false;
        auto passFor = [&](int ms) {
            for (int t = 0; t < ms; t += 50) {
                f.AdvanceMs(std::min(50, ms - t));
                h.Pass();
                const bool now = f.Alarms.IsActive(eai_GPS_NO_COMMS);
                if (now && !active) ++raises;
                active = now;
            }
        };
        int i = 0;
        auto fix = [&] {
            h.Fix(kX0 + Along(i * step), kY0 + Along(i * step), kHeading, kmh);
            ++i;
        };
        // The first few fixes show the receiver's rate; then application on.
        for (int k = 0; k < 6; ++k) {
            fix();
            passFor(c.intervalMs);
        }
        raises = 0;
        f.Work.SetApplicationOn(true);
        while (i * step < 150.0) {
            fix();
            if (i * step < 150.0) passFor(c.intervalMs);
        }
        EXPECT_EQ(raises, 0);
        int markers = 0;
        for (auto* n = f.Job.CoverageRecords.GetFirst(); n != nullptr; n = f.Job.CoverageRecords.GetNext(n))
            markers += n->data->SectionsStatus == 0 ? 1 : 0;
        EXPECT_EQ(markers, 1) << "one coverage run";
        EXPECT_GT(f.Job.JobHeader.AreaCovered, 12.0 * 90.0 * 1e-4);

        // The receiver stops.
        f.AdvanceMs(c.alarmAfterMs - 1);
        h.Pass();
        EXPECT_FALSE(f.Alarms.IsActive(eai_GPS_NO_COMMS));
        f.AdvanceMs(1);
        h.Pass();
        EXPECT_TRUE(f.Alarms.IsActive(eai_GPS_NO_COMMS));
    }
}

// Until two fix intervals are known the watchdog waits its longest time-out:
// a 1 Hz receiver raises no alarm 1 between its first fixes, and a receiver
// that stops after one or two fixes still raises it after 3 s. Counted by
// raises, so one raised and cleared within a pass is seen too.
TEST(KernelPipeline, AReceiverStartingAtAnyRateRaisesNoAlarmOneWhileItsFixesCome) {
    for (int intervalMs : {1000, 200, 100}) {
        for (int fixesBeforeStop : {1, 2, 12}) {
            SCOPED_TRACE(testing::Message() << "a fix every " << intervalMs << " ms, stopping after "
                                            << fixesBeforeStop);
            testsupport::KernelFixture f;
            KernelHarness h(f);
            h.Build();
            const int raised = f.Alarms.RaiseCount(eai_GPS_NO_COMMS);
            const double kmh = 10.0, step = kmh / 3.6 * intervalMs / 1000.0;
            for (int i = 0; i < fixesBeforeStop; ++i) {
                if (i > 0) {
                    for (int t = 50; t < intervalMs; t += 50) {
                        f.AdvanceMs(50);
                        h.Pass();
                    }
                    f.AdvanceMs(50);
                }
                h.Fix(kX0 + Along(i * step), kY0 + Along(i * step), kHeading, kmh);
            }
            EXPECT_EQ(h.kernel->GetProcessedFixes(), static_cast<uint64_t>(fixesBeforeStop));
            EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), raised) << "no alarm 1 while the fixes came";

            // The receiver stops.
            const int64_t after = fixesBeforeStop > 2 && intervalMs <= 400 ? 801 : fixesBeforeStop > 2 ? 2501 : 3001;
            f.AdvanceMs(after - 1);
            h.Pass();
            EXPECT_FALSE(f.Alarms.IsActive(eai_GPS_NO_COMMS));
            f.AdvanceMs(1);
            h.Pass();
            EXPECT_TRUE(f.Alarms.IsActive(eai_GPS_NO_COMMS));
            EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), raised + 1);
        }
    }
}

// ---- any receiver from 1 to 20 Hz ---------------------------------------------------------

// The receiver's rhythm: a fix every `intervalMs` for `forMs` (interval 0:
// out for that long).
struct SStretch {
    int intervalMs;
    int forMs;
};

enum class eReplies {
    Never,
    OwnRate,  // at `perFix` of the receiver's first rate, throughout, each sentence +-30 % of its
              // period off (of the receiver's interval where that is shorter, or the controller
              // slower than a third: its gaps would pass the window)
    EachFix,  // 0.3 to 0.9 of the receiver's interval after each of its GGAs
};

struct SDriveCase {
    const char* name;
    uint8_t autosteerType;
    std::vector<SStretch> receiver;
    eReplies replies;
    double perFix;
    int firstReplyMs;  // nothing from the controller before
    int alarm1, alarm98, alarm99;  // raises expected
    bool vtgFirst = false;          // each epoch sends its VTG before its GGA
    int burst = 1;                  // epochs delivered together (1 ms apart) once the last of them is due
    int64_t lastReplyMs = INT64_MAX;  // nothing from the controller after
    int startBurst = 0;  // the first epochs come 50 ms apart as the port opens, the last of them due then
};

struct SDriveResult {
    uint64_t ggas = 0, processed = 0;
    int64_t longestWithoutFixMs = 0;  // between two processed fixes
    int bySentence = 0;        // fixes the controller's sentences steered (after they ran, or as they ran)
    int bySentenceEngaged = 0;  // of those, while steering was not released after a loss
    int steeredTwice = 0;      // fixes with more than one steer sentence
    int silentAfterHeard = 0;  // fixes run with alarm 98 up once the controller had spoken: taken for silent
    int steerSentences = 0, disengages = 0;
    int alarm1 = 0, alarm98 = 0, alarm99 = 0;
    bool alarm98AtEnd = false;
    int runs = 0;                                // coverage runs
    double firstAlong = 1e300, lastAlong = -1e300;  // of the boom lines recorded
    double area = 0.0;
};

// The case's timeline through a kernel over a rig of three 4 m sections
// at 10 km/h; the kernel passes at least every 200 ms, as its loop does.
// Each epoch's GGA carries its time stamp and the position of its own
// epoch; the packets of a delivery are queued together, then handed over.
SDriveResult DriveTimeline(const SDriveCase& c, uint8_t autosteerType, bool applicationOn, bool steeringOn) {
    struct SEvent {
        int64_t ms;
        char kind;  // G, V, S
        int64_t epochMs = 0;
    };
    std::vector<SEvent> events;
    std::mt19937 random(7);
    auto jitter = [&random](double span) { return std::uniform_real_distribution<double>(-span, span)(random); };
    const int firstMs = c.receiver.front().intervalMs;
    int64_t t = 0;
    for (const SStretch& s : c.receiver) {
        const int64_t end = t + s.forMs;
        std::vector<int64_t> epochs;
        for (; s.intervalMs > 0 && t < end; t += s.intervalMs) epochs.push_back(t);
        const int64_t lag = std::min(30, s.intervalMs / 10);
        for (size_t k = 0; k < epochs.size(); ++k) {
            const int64_t at = epochs[k];
            const char first = c.vtgFirst ? 'V' : 'G', second = c.vtgFirst ? 'G' : 'V';
            if (&s == &c.receiver.front() && static_cast<int>(k) < c.startBurst) {
                const int64_t delivered = epochs[c.startBurst - 1] + lag - 50 * (c.startBurst - 1 - int64_t(k));
                events.push_back({delivered, first, at});
                events.push_back({delivered + 1, second, at});
            } else if (c.burst <= 1) {
                events.push_back({at, first, at});
                events.push_back({at + lag, second, at});
            } else {
                // Delivered with the last epoch of its group, in order.
                const size_t last = std::min(epochs.size() - 1, (k / c.burst + 1) * c.burst - 1);
                const int64_t delivered = epochs[last] + lag + 2 * static_cast<int64_t>(k % c.burst);
                events.push_back({delivered, first, at});
                events.push_back({delivered + 1, second, at});
            }
            const int64_t reply = events.back().ms + std::llround(s.intervalMs * (0.6 + jitter(0.3)));
            if (c.replies == eReplies::EachFix && reply >= c.firstReplyMs) events.push_back({reply, 'S'});
        }
        t = std::max(t, end);
    }
    const int64_t endMs = t;
    if (c.replies == eReplies::OwnRate) {
        const double period = firstMs / c.perFix;
        const double span = c.perFix < 0.3 ? firstMs : std::min<double>(period, firstMs);
        for (double k = 0.0;; k += 1.0) {
            const int64_t at = c.firstReplyMs + std::llround(std::min<double>(period, firstMs) / 2 + k * period +
                                                             jitter(0.3 * span));
            if (at >= endMs) break;
            events.push_back({at, 'S'});
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const SEvent& a, const SEvent& b) { return a.ms < b.ms; });
    // The port opens just before the receiver's first delivery.
    const int64_t openMs =
        std::find_if(events.begin(), events.end(), [](const SEvent& e) { return e.kind != 'S'; })->ms - 100;
    std::erase_if(events, [&](const SEvent& e) {
        return e.kind == 'S' && (e.ms > c.lastReplyMs || (c.startBurst > 0 && e.ms <= openMs));
    });

    testsupport::KernelFixture f;
    f.Rig().AutoSteerParams.Type = autosteerType;
    kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
    KernelHarness h(f);
    int64_t now = c.startBurst > 0 ? openMs : 0;
    f.AdvanceMs(now);
    h.Build();
    f.Work.SetApplicationOn(applicationOn);
    f.Work.SetSteeringEnabled(steeringOn);
    const int alarm1 = f.Alarms.RaiseCount(eai_GPS_NO_COMMS);
    SDriveResult r;
    int64_t lastFixMs = -1;
    bool heard = false;
    int newestSteers = 0, steersNoted = 0;
    auto noteFixes = [&](uint64_t before) {
        // Steer sentences since the last step count for the newest fix.
        const int steers = h.SteerSentences() - steersNoted;
        steersNoted += steers;
        if (h.kernel->GetProcessedFixes() != before) {
            if (lastFixMs >= 0) r.longestWithoutFixMs = std::max(r.longestWithoutFixMs, now - lastFixMs);
            lastFixMs = now;
            newestSteers = 0;
            if (heard && f.Alarms.IsActive(eai_STEERING_NO_MESSAGES)) ++r.silentAfterHeard;
        }
        newestSteers += steers;
        if (newestSteers == 2) ++r.steeredTwice;
    };
    // As the kernel's loop runs: a pass checks the watchdogs, then waits up
    // to 200 ms; a packet arriving meanwhile is handled by that pass (its
    // check already made), each further one queued by a pass of its own
    // 0.1 ms later (the link has read a burst ahead of the kernel), and the
    // pass after the last one checks again and waits.
    int64_t checkedMs = now, aheadUs = 0;
    auto advanceTo = [&](int64_t ms) {
        const int64_t us = (ms - now) * 1000 - aheadUs;
        if (us > 0) f.Clock.Advance(std::chrono::microseconds(us));
        aheadUs = std::max<int64_t>(0, -us);
        now = ms;
    };
    // Fixes the first packet ran.
    auto handOver = [&] {
        const uint64_t before = h.kernel->GetProcessedFixes();
        h.kernel->DispatchNextPacket();
        const uint64_t ran = h.kernel->GetProcessedFixes() - before;
        noteFixes(before);
        while (h.kernel->GetQueueLength() > 0) {
            f.Clock.Advance(std::chrono::microseconds(100));
            aheadUs += 100;
            const uint64_t next = h.kernel->GetProcessedFixes();
            h.Pass();
            noteFixes(next);
        }
        const uint64_t last = h.kernel->GetProcessedFixes();
        h.Pass();
        noteFixes(last);
        checkedMs = now;
        return ran;
    };
    for (size_t i = 0; i < events.size(); ++i) {
        const SEvent& e = events[i];
        for (; checkedMs + 200 <= e.ms; checkedMs += 200) {
            advanceTo(checkedMs + 200);
            const uint64_t before = h.kernel->GetProcessedFixes();
            h.Pass();
            noteFixes(before);
        }
        advanceTo(e.ms);
        if (e.kind == 'S') {
            const bool awaits = h.kernel->AwaitsSteering();
            const bool released = f.Work.GetSteeringReleased();
            CAutoSteerPacket sentence(h.seq++);
            h.kernel->QueuePacket(emk_AUTOSTEER, &sentence);
            EXPECT_EQ(handOver(), 0u) << "a sentence runs no fix";
            EXPECT_FALSE(h.kernel->AwaitsSteering());
            r.bySentence += awaits ? 1 : 0;
            r.bySentenceEngaged += awaits && !released ? 1 : 0;
            heard = true;
            continue;
        }
        if (e.kind == 'G') {
            const double along = e.epochMs / 1000.0 * 10.0 / 3.6;
            h.Place(kX0 + Along(along), kY0 + Along(along), kHeading, 10.0);
            h.QueueGga(36000000 + e.epochMs);
            ++r.ggas;
        } else {
            h.QueueVtg(10.0, kHeading);
        }
        // The rest of its delivery comes within the next 2 ms.
        const bool more = i + 1 < events.size() && events[i + 1].kind != 'S' && events[i + 1].ms <= e.ms + 2 &&
                          c.burst > 1;
        if (more) continue;
        const bool released = f.Work.GetSteeringReleased();
        const int steersBefore = h.SteerSentences();
        const uint64_t fixesBefore = h.kernel->GetProcessedFixes();
        handOver();
        // A fix the controller answered before it ran steers as it runs
        // (those of a burst too).
        const int ran = static_cast<int>(h.kernel->GetProcessedFixes() - fixesBefore);
        const int answered = std::min(ran, h.SteerSentences() - steersBefore);
        r.bySentence += answered;
        r.bySentenceEngaged += released ? 0 : answered;
    }
    r.processed = h.kernel->GetProcessedFixes();
    r.steerSentences = h.SteerSentences();
    r.disengages = h.Disengages();
    r.alarm1 = f.Alarms.RaiseCount(eai_GPS_NO_COMMS) - alarm1;
    r.alarm98 = f.Alarms.RaiseCount(eai_STEERING_NO_MESSAGES);
    r.alarm99 = f.Alarms.RaiseCount(eai_STEERING_NOT_SELECTED);
    r.alarm98AtEnd = f.Alarms.IsActive(eai_STEERING_NO_MESSAGES);
    for (auto* n = f.Job.CoverageRecords.GetFirst(); n != nullptr; n = f.Job.CoverageRecords.GetNext(n)) {
        if (n->data->SectionsStatus == 0) {
            ++r.runs;
            continue;
        }
        const double x = (n->data->LEasting + n->data->REasting) / 2.0 - kX0;
        const double y = (n->data->LNorthing + n->data->RNorthing) / 2.0 - kY0;
        r.firstAlong = std::min(r.firstAlong, (x + y) * std::sqrt(0.5));
        r.lastAlong = std::max(r.lastAlong, (x + y) * std::sqrt(0.5));
    }
    r.area = f.Job.JobHeader.AreaCovered;
    return r;
}

class ReceiverRateTest : public ::testing::TestWithParam<SDriveCase> {};

// Whatever the receiver's rate, and as it changes, stops and comes back,
// every fix runs as it is complete; a talking controller's sentences steer
// the fixes, none twice (until a loss tells it to let go), and it is never
// taken for silent; alarm 1 only for a real silence of the receiver, 98 and
// 99 once per real change; no fix lost, and the coverage as on a rig
// without autosteer.
TEST_P(ReceiverRateTest, SteersOnEveryReplyLosesNoFixAndRaisesOnlyRealChanges) {
    const SDriveCase& c = GetParam();
    const bool stops = c.lastReplyMs != INT64_MAX;
    const bool talks = c.replies != eReplies::Never && c.alarm98 == 0;

    const SDriveResult steer = DriveTimeline(c, c.autosteerType, false, true);
    EXPECT_EQ(steer.alarm1, c.alarm1) << "alarm 1 only when the receiver is lost";
    EXPECT_EQ(steer.alarm98, c.alarm98);
    EXPECT_EQ(steer.alarm99, c.alarm99);
    EXPECT_FALSE(steer.alarm98AtEnd && c.replies != eReplies::Never && !stops) << "cleared once the controller talks";
    if (c.autosteerType == 1) {
        EXPECT_EQ(steer.steeredTwice, 0);
        // Nobody engages again after a loss's disengage: nothing more to steer by.
        EXPECT_EQ(steer.steerSentences, steer.bySentenceEngaged) << "each fix a sentence steers until released";
        if (c.alarm1 == 0) {
            EXPECT_EQ(steer.bySentenceEngaged, steer.bySentence);
        }
        EXPECT_EQ(steer.bySentence > 0, c.replies != eReplies::Never);
    } else {
        EXPECT_EQ(steer.steerSentences, 0);
    }
    if (talks && c.autosteerType == 1) {
        EXPECT_EQ(steer.silentAfterHeard, 0) << "never taken for silent";
    }
    if (c.alarm1 == 0 && !stops) {
        EXPECT_EQ(steer.disengages, 0) << "never told to let go";
    }
    // Whatever the controller answers, every fix runs.
    EXPECT_EQ(steer.processed, steer.ggas) << "no fix lost";
    if (stops) {
        EXPECT_LE(steer.longestWithoutFixMs, 2 * c.receiver.back().intervalMs);
    }

    // Application on: the coverage as on a rig without autosteer, and as
    // with the same epochs arriving one by one, GGA first.
    const SDriveResult covered = DriveTimeline(c, c.autosteerType, true, false);
    const SDriveResult plain = DriveTimeline(c, 0, true, false);
    SDriveCase single = c;
    single.vtgFirst = false;
    single.burst = 1;
    single.startBurst = 0;
    const bool reordered = c.vtgFirst || c.burst > 1 || c.startBurst > 0;
    const SDriveResult oneByOne = reordered ? DriveTimeline(single, 0, true, false) : plain;
    ASSERT_GT(oneByOne.lastAlong - oneByOne.firstAlong, 10.0);
    for (const SDriveResult* r : {&covered, &plain}) {
        SCOPED_TRACE(r == &plain ? "without autosteer" : "with autosteer");
        EXPECT_EQ(r->runs, oneByOne.runs);
        EXPECT_NEAR(r->firstAlong, oneByOne.firstAlong, 1e-6) << "from the first fix";
        EXPECT_NEAR(r->lastAlong, oneByOne.lastAlong, 1e-6);
        EXPECT_NEAR(r->area, oneByOne.area, oneByOne.area * 1e-6);
    }
}

SDriveCase Rate(const char* name, int intervalMs, double perFix) {
    return {name, 1, {{intervalMs, intervalMs >= 500 ? 15000 : 6000}}, eReplies::OwnRate, perFix, 0, 0, 0, 0};
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, ReceiverRateTest,
    ::testing::Values(
        // 1 and 2 Hz receivers, controllers from twice to a fifth of their rate.
        Rate("OneHzTwice", 1000, 2.0), Rate("OneHzOnce", 1000, 1.0), Rate("OneHzHalf", 1000, 0.5),
        Rate("OneHzThird", 1000, 1.0 / 3), Rate("OneHzFifth", 1000, 0.2), Rate("TwoHzTwice", 500, 2.0),
        Rate("TwoHzOnce", 500, 1.0), Rate("TwoHzHalf", 500, 0.5), Rate("TwoHzThird", 500, 1.0 / 3),
        Rate("TwoHzFifth", 500, 0.2),
        // 5 to 20 Hz as before.
        Rate("FiveHzThird", 200, 1.0 / 3), Rate("TenHzOnce", 100, 1.0), Rate("TwentyHzHalf", 50, 0.5),
        // Talking while not selected: alarm 99 once, never cleared.
        SDriveCase{"TwoHzThirdNotSelected", 0, {{500, 12000}}, eReplies::OwnRate, 1.0 / 3, 0, 0, 0, 1},
        SDriveCase{"OneHzOnceNotSelected", 0, {{1000, 15000}}, eReplies::OwnRate, 1.0, 0, 0, 0, 1},
        // A receiver that changes its rate: one alarm 1 where the first long
        // gap passes the fast receiver's time-out.
        SDriveCase{"TenOneTen", 1, {{100, 5000}, {1000, 8000}, {100, 5000}}, eReplies::EachFix, 0, 0, 1, 0, 0},
        SDriveCase{"TenTwoTen", 1, {{100, 5000}, {500, 6000}, {100, 5000}}, eReplies::EachFix, 0, 0, 0, 0, 0},
        SDriveCase{"OneTenOne", 1, {{1000, 6000}, {100, 4000}, {1000, 6000}}, eReplies::EachFix, 0, 0, 1, 0, 0},
        // Receiver outages, the controller talking throughout or answering fixes.
        SDriveCase{"TenHzOutOneSecond", 1, {{100, 5000}, {0, 1000}, {100, 5000}}, eReplies::OwnRate, 1.0, 0, 1, 0,
                   0},
        SDriveCase{"TenHzOutOneAndAHalf", 1, {{100, 5000}, {0, 1500}, {100, 5000}}, eReplies::OwnRate, 1.0, 0, 1, 0,
                   0},
        SDriveCase{"TenHzOutSixSeconds", 1, {{100, 5000}, {0, 6000}, {100, 5000}}, eReplies::OwnRate, 0.5, 0, 1, 0,
                   0},
        SDriveCase{"TenHzOutThreeAnsweringFixes", 1, {{100, 5000}, {0, 3000}, {100, 5000}}, eReplies::EachFix, 0,
                   0, 1, 0, 0},
        SDriveCase{"FiveHzOutFourSeconds", 1, {{200, 5000}, {0, 4000}, {200, 5000}}, eReplies::OwnRate, 1.0, 0, 1,
                   0, 0},
        SDriveCase{"OneHzOutOneFix", 1, {{1000, 6000}, {0, 1000}, {1000, 8000}}, eReplies::OwnRate, 1.0, 0, 0, 0,
                   0},
        SDriveCase{"OneHzOutFiveSeconds", 1, {{1000, 6000}, {0, 5000}, {1000, 8000}}, eReplies::OwnRate, 1.0, 0, 1,
                   0, 0},
        // The start of a job: a controller never heard, a late one, one 3 s late.
        SDriveCase{"OneHzSilent", 1, {{1000, 15000}}, eReplies::Never, 0, 0, 0, 1, 0},
        SDriveCase{"TwoHzSilent", 1, {{500, 12000}}, eReplies::Never, 0, 0, 0, 1, 0},
        SDriveCase{"TenHzSilent", 1, {{100, 6000}}, eReplies::Never, 0, 0, 0, 1, 0},
        SDriveCase{"TwentyHzSilent", 1, {{50, 5000}}, eReplies::Never, 0, 0, 0, 1, 0},
        SDriveCase{"OneHzLate", 1, {{1000, 15000}}, eReplies::EachFix, 0, 1500, 0, 0, 0},
        SDriveCase{"TenHzLate", 1, {{100, 6000}}, eReplies::EachFix, 0, 300, 0, 0, 0},
        SDriveCase{"OneHzThreeSecondsLate", 1, {{1000, 15000}}, eReplies::EachFix, 0, 3000, 0, 0, 0},
        SDriveCase{"TenHzThreeSecondsLate", 1, {{100, 6000}}, eReplies::EachFix, 0, 3000, 0, 1, 0},
        // The rate change again, without a controller and longer: here the
        // slower receiver's first GGA comes before the pass that would see
        // the silence, and its time stamp tells the slower rate (no alarm).
        SDriveCase{"TenOneTenWithoutAutosteer", 0, {{100, 10000}, {1000, 10000}, {100, 10000}}, eReplies::Never, 0,
                   0, 0, 0, 0},
        SDriveCase{"TenOneTenLong", 1, {{100, 10000}, {1000, 10000}, {100, 10000}}, eReplies::EachFix, 0, 0, 0, 0,
                   0},
        // Each epoch's VTG before its GGA: the same fixes, alarms and coverage.
        SDriveCase{"OneHzVtgFirst", 1, {{1000, 15000}}, eReplies::OwnRate, 1.0, 0, 0, 0, 0, true},
        SDriveCase{"OneHzVtgFirstWithoutAutosteer", 0, {{1000, 15000}}, eReplies::Never, 0, 0, 0, 0, 0, true},
        SDriveCase{"FiveHzVtgFirst", 1, {{200, 6000}}, eReplies::EachFix, 0, 0, 0, 0, 0, true},
        SDriveCase{"FiveHzVtgFirstSilent", 1, {{200, 6000}}, eReplies::Never, 0, 0, 0, 1, 0, true},
        SDriveCase{"TenHzVtgFirst", 1, {{100, 6000}}, eReplies::OwnRate, 1.0, 0, 0, 0, 0, true},
        SDriveCase{"TenHzVtgFirstWithoutAutosteer", 0, {{100, 6000}}, eReplies::Never, 0, 0, 0, 0, 0, true},
        // Epochs delivered in bursts, with a controller steadily at 10 Hz or
        // without one: never lost, every fix runs in order.
        SDriveCase{"TwoHzInPairs", 1, {{500, 15000}}, eReplies::OwnRate, 5.0, 0, 0, 0, 0, false, 2},
        SDriveCase{"TwoHzInPairsWithoutAutosteer", 0, {{500, 15000}}, eReplies::Never, 0, 0, 0, 0, 0, false, 2},
        SDriveCase{"FiveHzFiveAtOnce", 1, {{200, 12000}}, eReplies::OwnRate, 2.0, 0, 0, 0, 0, false, 5},
        SDriveCase{"TenHzTenAtOnce", 1, {{100, 12000}}, eReplies::OwnRate, 1.0, 0, 0, 0, 0, false, 10},
        SDriveCase{"TenHzTenAtOnceWithoutAutosteer", 0, {{100, 12000}}, eReplies::Never, 0, 0, 0, 0, 0, false, 10},
        SDriveCase{"TwentyHzTwentyAtOnce", 1, {{50, 12000}}, eReplies::OwnRate, 0.5, 0, 0, 0, 0, false, 20},
        SDriveCase{"TwentyHzTwentyAtOnceWithoutAutosteer", 0, {{50, 12000}}, eReplies::Never, 0, 0, 0, 0, 0, false,
                   20},
        // A 1 Hz receiver whose first five epochs come 50 ms apart as the port opens.
        SDriveCase{"OneHzFiveAtTheStart", 1, {{1000, 15000}}, eReplies::OwnRate, 1.0, 0, 0, 0, 0, false, 1,
                   INT64_MAX, 5},
        SDriveCase{"OneHzFiveAtTheStartWithoutAutosteer", 0, {{1000, 15000}}, eReplies::Never, 0, 0, 0, 0, 0, false,
                   1, INT64_MAX, 5},
        // A controller answering every fix that stops for good half-way:
        // alarm 98 once its window closes, the fixes go on.
        SDriveCase{"OneHzControllerStops", 1, {{1000, 16000}}, eReplies::EachFix, 0, 0, 0, 1, 0, false, 1, 8000},
        SDriveCase{"TwoHzControllerStops", 1, {{500, 10000}}, eReplies::EachFix, 0, 0, 0, 1, 0, false, 1, 5000},
        SDriveCase{"FiveHzControllerStops", 1, {{200, 6000}}, eReplies::EachFix, 0, 0, 0, 1, 0, false, 1, 3000},
        SDriveCase{"TenHzControllerStops", 1, {{100, 6000}}, eReplies::EachFix, 0, 0, 0, 1, 0, false, 1, 3000},
        SDriveCase{"TwentyHzControllerStops", 1, {{50, 5000}}, eReplies::EachFix, 0, 0, 0, 1, 0, false, 1, 2500}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the job's zone ----------------------------------------------------------------------

TEST(KernelPipeline, FirstFixFixesTheJobZoneInTheFileAndLaterFixesKeepIt) {
    testsupport::KernelFixture f;
    {
        KernelHarness h(f);
        h.Build();
        ASSERT_EQ(f.Job.JobHeader.ResI1, 0);
        h.Fix(kX0, kY0, 0.0, 0.0);
        EXPECT_EQ(f.Job.JobHeader.ResI1, 1);
        EXPECT_EQ(f.Job.JobHeader.Zone, 55);
        EXPECT_EQ(f.Work.GetUtmZone(), 55);
        EXPECT_EQ(h.gps->ForcedZone(), 55) << "later coordinates in the job's zone";

        // Across the zone border the job keeps its zone.
        h.Place(kX0, kY0, 0.0, 0.0, 4, 56);
        h.Gga();
        h.Vtg(0.0);
        EXPECT_EQ(f.Job.JobHeader.Zone, 55);
        ASSERT_TRUE(f.FlushStore());
        EXPECT_EQ(f.QueryInt("SELECT Zone FROM JobData"), 55);
        EXPECT_EQ(f.QueryInt("SELECT ResI1 FROM JobData"), 1);
        EXPECT_EQ(f.JobStore.GetHealth().WriteFailures, 0u) << f.JobStore.GetHealth().LastFailure;
    }
    // The job opened again with its zone: forced on the GPS link every pass.
    KernelHarness h(f);
    h.Build();
    EXPECT_EQ(h.gps->ForcedZone(), 55);
    h.gps->SetUtmZone(-1);  // as a link reset would
    h.Pass();
    EXPECT_EQ(h.gps->ForcedZone(), 55);
}

TEST(KernelPipeline, WithoutAJobStoreTheZoneIsNotFixedButTheWorkStateHasIt) {
    testsupport::KernelFixture::Options o;
    o.OpenJobFile = false;
    testsupport::KernelFixture f(o);
    KernelHarness h(f);
    h.Build();
    h.Fix(kX0, kY0, 0.0, 0.0);
    EXPECT_EQ(f.Job.JobHeader.ResI1, 0);
    EXPECT_EQ(h.gps->ForcedZone(), -1);
    EXPECT_EQ(f.Work.GetUtmZone(), 55);
}

// ---- branches of a fix -------------------------------------------------------------------

struct BranchCase {
    const char* name;
    int32_t controlType;
    bool applicationOn;
    double speed;
    uint8_t quality;
    double actualRate;  // bin 0 (pods), or VRC8000 bin 2
    bool steeringEnabled;
    bool expectCoverage;
    bool expectSectionsClosed;  // pod rigs: every section closed, mask 0
    bool expectDisengagePerFix;
};

class BranchTest : public ::testing::TestWithParam<BranchCase> {};

TEST_P(BranchTest, RecordsClosesAndDisengagesAsTheFixAsks) {
    const BranchCase& c = GetParam();
    testsupport::KernelFixture f;
    kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
    f.Rig().ControlType = c.controlType;
    KernelHarness h(f);
    h.Build();
    CKV_D70Interface* pod = h.kernel->GetPodInterface();
    if (c.controlType == ect_AUTO_SPRAY_BOOM_6106 || c.controlType == ect_AUTO_SPRAY_BOOM_6107) {
        ASSERT_NE(pod, nullptr);
    }
    h.Steer();  // an autosteer controller was heard (not selected: Type 0)
    f.Work.SetApplicationOn(c.applicationOn);
    f.Work.SetSteeringEnabled(c.steeringEnabled);
    f.Work.SetActualRate(0, c.actualRate);
    f.Rig().VRC8000Params.GetBin(2)->ActualRate = c.actualRate;
    h.kernel->GetBoundaryLineManager()->StartNewBoundary();

    const double step = c.speed / 3.6 / 5.0;
    int disengages = 0;
    const int fixes = 60;
    for (int i = 0; i < fixes; ++i) {
        f.AdvanceMs(200);
        if (pod) {
            for (int s = 1; s <= 3; ++s) pod->SetSection(s, true);  // opened meanwhile
        }
        const int before = h.Disengages();
        h.Fix(kX0 + Along(i * step), kY0 + Along(i * step), kHeading, c.speed, c.quality);
        disengages += h.Disengages() > before ? 1 : 0;
    }
    EXPECT_EQ(h.kernel->GetProcessedFixes(), static_cast<uint64_t>(fixes));
    const bool covered = f.Job.CoverageRecords.GetCount() > 0;
    EXPECT_EQ(covered, c.expectCoverage);
    if (c.expectSectionsClosed) {
        ASSERT_NE(pod, nullptr);
        for (int s = 1; s <= 3; ++s) EXPECT_FALSE(pod->IsSectionOn(s)) << s;
        EXPECT_EQ(f.Work.GetSectionMask(), 0);
    }
    if (c.expectDisengagePerFix) EXPECT_EQ(disengages, fixes);
    else EXPECT_EQ(h.Disengages(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, BranchTest,
    ::testing::Values(
        BranchCase{"PodCreepingSectionsClosed", ect_AUTO_SPRAY_BOOM_6106, true, 0.4, 4, 50.0, false, false, true,
                   false},
        BranchCase{"OffMovingNoDifferentialDisengages", ect_SCREEN, false, 3.0, 1, 0.0, true, false, false, true},
        BranchCase{"RatePodBelowHalfRecordsNothing", ect_AUTO_SPRAY_BOOM_6106, true, 8.0, 4, 0.3, false, false,
                   false, false},
        BranchCase{"PodWithoutRateRecords", ect_AUTO_SPRAY_BOOM_6107, true, 8.0, 4, 0.3, false, true, false, false},
        BranchCase{"Vrc8000OneBinAtHalfRecords", ect_VRC_8000, true, 8.0, 4, 0.5, false, true, false, false},
        BranchCase{"Vrc8000NoBinRecordsNothing", ect_VRC_8000, true, 8.0, 4, 0.4, false, false, false, false},
        BranchCase{"RejectedFixClosesAndDisengages", ect_AUTO_SPRAY_BOOM_6106, true, 8.0, 0, 50.0, false, false,
                   true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KernelPipeline, RunLinesAndBoundaryAreRecordedWhileARatePodAppliesNothing) {
    testsupport::KernelFixture f;
    kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
    KernelHarness h(f);
    h.Build();
    f.Work.SetApplicationOn(true);
    f.Work.SetActualRate(0, 0.3);
    h.kernel->GetBoundaryLineManager()->StartNewBoundary();
    for (int i = 0; i < 100; ++i) {
        f.AdvanceMs(200);
        h.Fix(kX0 + (i > 50 ? (i - 50) * 0.5 : 0.0), kY0 + std::min(i, 50) * 0.5, i > 50 ? 90.0 : 0.0, 9.0);
    }
    EXPECT_EQ(f.Job.CoverageRecords.GetCount(), 0);
    EXPECT_GT(f.Job.RunLineRecords.GetCount(), 0) << "the next pass's guide line is recorded";
    size_t vertices = 0;
    auto& tree = f.Job.Boundaries.Boundaries;
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) vertices += n->data->Vertices().size();
    EXPECT_GT(vertices, 2u);
}

TEST(KernelPipeline, GpsSourceEndingClosesPodSectionsAndDisengages) {
    testsupport::KernelFixture f;
    kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
    KernelHarness h(f);
    h.Build();
    h.Steer();
    f.Work.SetApplicationOn(true);
    f.Work.SetSteeringEnabled(true);
    CKV_D70Interface* pod = h.kernel->GetPodInterface();
    ASSERT_NE(pod, nullptr);
    for (int s = 1; s <= 3; ++s) pod->SetSection(s, true);
    h.gps->Start();
    h.gps->Finish();
    h.gps->WaitFor();
    h.Pass();
    for (int s = 1; s <= 3; ++s) EXPECT_FALSE(pod->IsSectionOn(s));
    EXPECT_EQ(f.Work.GetSectionMask(), 0);
    EXPECT_EQ(h.Disengages(), 1);

    // Sections kept by hand stay as the operator set them.
    testsupport::KernelFixture g;
    g.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
    KernelHarness k(g);
    k.Build();
    CKV_D70Interface* manual = k.kernel->GetPodInterface();
    ASSERT_NE(manual, nullptr);
    manual->SetManualSections(true);
    manual->SetSection(1, true);
    k.gps->Start();
    k.gps->Finish();
    k.gps->WaitFor();
    k.Pass();
    EXPECT_TRUE(manual->IsSectionOn(1));
}

// ---- steering --------------------------------------------------------------------------------

TEST(KernelPipeline, AutosteerDeselectedWithSteeringOnDisengagesOnceAndStopsSteerSentences) {
    testsupport::KernelFixture f;
    f.Rig().AutoSteerParams.Type = 1;
    KernelHarness h(f);
    h.Build();
    f.Work.SetSteeringEnabled(true);
    h.Place(kX0, kY0, 0.0, 8.0);
    h.Gga();
    h.Vtg(8.0);
    h.Steer();
    EXPECT_EQ(h.SteerSentences(), 1);
    const int before = h.Disengages();

    f.Rig().AutoSteerParams.Type = 0;
    h.Pass();
    h.Pass();
    EXPECT_EQ(h.Disengages(), before + 1) << "one disengage when autosteer leaves Type 1";
    for (int i = 0; i < 3; ++i) {
        f.AdvanceMs(200);
        h.Gga();
        h.Steer();
        h.Vtg(8.0);
    }
    EXPECT_EQ(h.SteerSentences(), 1) << "no steer sentence while autosteer is not selected";
}

TEST(KernelPipeline, ASteerCommandThatIsNotANumberHoldsTheValveAndDisengages) {
    testsupport::KernelFixture f;
    f.Rig().AutoSteerParams.Type = 1;
    KernelHarness h(f);
    h.Build();
    f.Rig().AutoSteerParams.SteerLineHeading = std::nan("");
    f.Rig().AutoSteerParams.ValveActuation = 120.0;
    f.Rig().AutoSteerParams.ValveDirection = 1;
    h.Place(kX0, kY0, 0.0, 0.0);
    h.Gga();
    h.Vtg(0.0);
    h.Steer();
    EXPECT_EQ(h.SteerSentences(), 0);
    EXPECT_EQ(h.Disengages(), 1);
    EXPECT_EQ(f.Rig().AutoSteerParams.ValveActuation.load(), 0.0);
    EXPECT_EQ(f.Rig().AutoSteerParams.ValveDirection.load(), 0);
    for (const auto& s : h.gps->Sent()) EXPECT_EQ(s.find("nan"), std::string::npos) << s;
}

TEST(KernelPipeline, Vrc8500GpsSpeedSaturatesInsteadOfWrapping) {
    testsupport::KernelFixture f;
    KernelHarness h(f);
    h.Build();
    h.Fix(kX0, kY0, 0.0, 7000.0);
    EXPECT_EQ(f.Rig().VRC8500Params.tGPSSpeed.load(), 65535);
    h.Fix(kX0, kY0, 0.0, 12.34);
    EXPECT_EQ(f.Rig().VRC8500Params.tGPSSpeed.load(), 123);
}

}  // namespace
