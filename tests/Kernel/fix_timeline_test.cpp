// Fixes through the whole kernel on its manual clock, sentence by sentence
// as a line delivers them: each epoch with a position and a speed of its
// own, so a fix made of two epochs shows. The steering controller at every
// phase of the receiver's epoch, busy lines in both orders, outages and a
// stall, a controller that stops and a receiver that slows down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Kernel.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"

namespace fixtimelinetest {

using kerneltest::KernelHarness;

constexpr double kX0 = 500000.0;
constexpr double kY0 = 6000000.0;
constexpr double kHeading = 45.0;

// One sentence as it reaches the kernel: G, V or S (the steering
// controller's), at its arrival (the last byte), with the line's quiet
// before it and its sending time where the line is timed (quiet -1, age -1:
// not timed; quiet -1, age >= 0: the link could not tell).
struct SSentenceAt {
    int64_t us;
    char kind;
    int epoch = 0;
    int64_t quietUs = -1;
    int64_t ageUs = -1;
    // The GGA's time stamp (ms into the day); -1: the epoch's at intervalMs.
    int64_t stampMs = -1;
};

struct SFixRun {
    int positionEpoch;  // the GGA's epoch
    int speedEpoch;     // the VTG's, by its speed
    int mask;
    int steers;          // steer sentences while it was the newest fix
    int64_t us;          // when it ran
    int64_t completeUs;  // when the second sentence of that epoch arrived (-1: not delivered)
};

struct STimeline {
    int epochs = 0;
    int intervalMs = 100;
    std::vector<SSentenceAt> sentences;  // in time order
};

struct SDriven {
    std::vector<SFixRun> runs;
    int steerSentences = 0;
    int disengages = 0;
    int alarm98 = 0;
    bool noCommsAtEnd = false;
};

// Two passes of a 6107 pod rig of three 4 m sections (the pod simulated),
// application on: up, then back half a boom over the first pass, at
// 10 km/h give or take a little per epoch (the epoch's own speed).
struct SPath {
    int epochs;
    int intervalMs;
    double Step() const { return 10.0 / 3.6 * intervalMs / 1000.0; }
    int Half() const { return epochs / 2; }
    double X(int e) const {
        const double along = e < Half() ? e * Step() : (epochs - 1 - e) * Step();
        const double across = e < Half() ? 0.0 : 6.0;
        return kX0 + (along + across) * std::sqrt(0.5);
    }
    double Y(int e) const {
        const double along = e < Half() ? e * Step() : (epochs - 1 - e) * Step();
        const double across = e < Half() ? 0.0 : 6.0;
        return kY0 + (along - across) * std::sqrt(0.5);
    }
    double Heading(int e) const { return e < Half() ? kHeading : kHeading + 180.0; }
    static double Speed(int e) { return 9.5 + 0.01 * (e % 97); }
    static int EpochOfSpeed(double kmh) { return static_cast<int>(std::lround((kmh - 9.5) * 100.0)); }
};

// Runs the timeline; a pass every 10 ms between sentences, one for each.
// Steer sentences count for the newest fix run.
SDriven Drive(const STimeline& t, uint8_t autosteerType, bool steerEngaged = true) {
    testsupport::KernelFixture f;
    kerneltest::SimulatedPodRig(f, autosteerType);
    KernelHarness h(f);
    h.Build();
    f.Work.SetApplicationOn(true);
    f.Work.SetSteeringEnabled(steerEngaged);
    const SPath path{t.epochs, t.intervalMs};
    std::vector<int64_t> completeUs(t.epochs, -1);
    for (const auto& s : t.sentences)
        if (s.kind != 'S') completeUs[s.epoch] = std::max(completeUs[s.epoch], s.us);
    SDriven r;
    int64_t nowUs = 0;
    auto noteRun = [&](uint64_t before, int steersBefore) {
        if (h.kernel->GetProcessedFixes() != before) {
            EXPECT_EQ(h.kernel->GetProcessedFixes(), before + 1) << "one fix a step";
            // The GGA's epoch rides in its height.
            const int nearest = static_cast<int>(std::lround(f.Work.AntennaHeight - 100.0));
            const int speedEpoch = SPath::EpochOfSpeed(f.Work.GetGroundSpeed());
            r.runs.push_back({nearest, speedEpoch, f.Work.GetSectionMask(), 0, nowUs, completeUs[nearest]});
        }
        const int steers = h.SteerSentences() - steersBefore;
        if (steers == 0) return;
        if (r.runs.empty()) ADD_FAILURE() << "a steer sentence before any fix";
        else r.runs.back().steers += steers;
    };
    auto step = [&](const std::function<void()>& send) {
        const uint64_t before = h.kernel->GetProcessedFixes();
        const int steers = h.SteerSentences();
        send();
        noteRun(before, steers);
    };
    int64_t nextPassUs = 10000;
    for (const auto& s : t.sentences) {
        for (; nextPassUs < s.us; nextPassUs += 10000) {
            f.Clock.Advance(std::chrono::microseconds(nextPassUs - nowUs));
            nowUs = nextPassUs;
            step([&] { h.Pass(); });
        }
        f.Clock.Advance(std::chrono::microseconds(s.us - nowUs));
        nowUs = s.us;
        step([&] {
            if (s.kind == 'G') {
                CCoordinate c(h.seq, 55, false, 0, 100.0 + s.epoch, path.X(s.epoch), path.Y(s.epoch));
                c.SetQuality(4);
                c.SetSatellites(11);
                c.SetHdop(0.9);
                c.SetHeading(path.Heading(s.epoch));
                c.SetSpeed(SPath::Speed(s.epoch));
                h.gps->SetCoordinate(c);
                h.QueueGga(s.stampMs >= 0 ? s.stampMs : 36000000 + int64_t(s.epoch) * t.intervalMs, s.quietUs, s.ageUs);
            } else if (s.kind == 'V') {
                h.QueueVtg(SPath::Speed(s.epoch), path.Heading(s.epoch), s.quietUs, s.ageUs);
            } else {
                CAutoSteerPacket p(h.seq++);
                p.HappyFlag = true;
                h.kernel->QueuePacket(emk_AUTOSTEER, &p);
            }
            h.Pass();
        });
    }
    r.steerSentences = h.SteerSentences();
    r.disengages = h.Disengages();
    r.alarm98 = f.Alarms.RaiseCount(eai_STEERING_NO_MESSAGES);
    r.noCommsAtEnd = f.Alarms.IsActive(eai_GPS_NO_COMMS);
    return r;
}

// Every fix is made of one epoch's GGA and VTG; none is run twice.
void ExpectOwnEpochs(const SDriven& d) {
    int previous = -1;
    for (const SFixRun& run : d.runs) {
        EXPECT_EQ(run.positionEpoch % 97, run.speedEpoch) << "the fix of epoch " << run.positionEpoch;
        EXPECT_GT(run.positionEpoch, previous) << "in order, once";
        previous = run.positionEpoch;
    }
}

// ---- the steering controller at every phase of the epoch -----------------------------

// GGA first, its VTG a tenth of an interval (at most 30 ms) later, on an
// idle line; the controller once an epoch at `phaseUs` after the GGA, or on
// a clock of its own (periodUs) from there.
STimeline ReceiverWithController(int intervalMs, int epochs, int64_t phaseUs, int64_t periodUs) {
    STimeline t;
    t.epochs = epochs;
    t.intervalMs = intervalMs;
    const int64_t lagUs = std::min(30, intervalMs / 10) * 1000;
    for (int e = 0; e < epochs; ++e) {
        const int64_t at = 1000000 + int64_t(e) * intervalMs * 1000;
        t.sentences.push_back({at, 'G', e});
        t.sentences.push_back({at + lagUs, 'V', e});
    }
    if (phaseUs >= 0) {
        const int64_t endUs = 1000000 + int64_t(epochs) * intervalMs * 1000;
        for (int64_t at = 1000000 + phaseUs; at < endUs; at += periodUs) t.sentences.push_back({at, 'S'});
    }
    std::stable_sort(t.sentences.begin(), t.sentences.end(),
                     [](const SSentenceAt& a, const SSentenceAt& b) { return a.us < b.us; });
    return t;
}

struct SPhaseCase {
    const char* name;
    int intervalMs;
    double phase;  // of the interval after the GGA; 0.05 of the lag: between GGA and VTG
    double controllerHz = 0.0;  // 0: the receiver's rate
    int epochs = 80;
    int64_t beforeGgaUs = -1;  // instead of phase: this long before the next GGA's first byte
};

class ControllerPhaseTest : public ::testing::TestWithParam<SPhaseCase> {};

// Wherever in the epoch the controller's sentence lands, and whether the
// driver has engaged STEER or not: every fix runs as it is complete, as on a
// rig without autosteer (same moment, same sections), none is lost or made
// of two epochs, each is steered once (a controller slower than the
// receiver leaves one out per slip, never one steered twice), no alarm 98.
TEST_P(ControllerPhaseTest, EachFixRunsWhenCompleteAndIsSteeredOnce) {
    const SPhaseCase& c = GetParam();
    const int64_t intervalUs = int64_t(c.intervalMs) * 1000;
    const int64_t lagUs = std::min(30, c.intervalMs / 10) * 1000;
    const int64_t phaseUs = c.beforeGgaUs >= 0 ? intervalUs - c.beforeGgaUs
                            : c.phase < 0.1     ? lagUs / 2
                                                : std::llround(c.phase * intervalUs);
    const int64_t periodUs = c.controllerHz > 0 ? std::llround(1e6 / c.controllerHz) : intervalUs;
    const SDriven plain = Drive(ReceiverWithController(c.intervalMs, c.epochs, -1, 0), 0);
    ASSERT_EQ(plain.runs.size(), size_t(c.epochs));
    ASSERT_TRUE(std::any_of(plain.runs.begin(), plain.runs.end(),
                            [](const SFixRun& r) { return r.mask != 0 && r.mask != 0b111; }))
        << "the return pass closes a section over the first";
    const STimeline t = ReceiverWithController(c.intervalMs, c.epochs, phaseUs, periodUs);
    int sentences = 0;
    for (const auto& s : t.sentences) sentences += s.kind == 'S' ? 1 : 0;
    for (bool engaged : {true, false}) {
        SCOPED_TRACE(engaged ? "STEER engaged" : "STEER not engaged");
        const SDriven steer = Drive(t, 1, engaged);
        ExpectOwnEpochs(steer);
        ASSERT_EQ(steer.runs.size(), size_t(c.epochs)) << "no fix lost";
        int unsteered = 0;
        for (size_t i = 0; i < steer.runs.size(); ++i) {
            const SFixRun& r = steer.runs[i];
            EXPECT_EQ(r.mask, plain.runs[i].mask) << "the sections of fix " << i;
            EXPECT_EQ(r.us, r.completeUs) << "fix " << i << " runs when complete";
            EXPECT_NEAR(double(r.us - plain.runs[i].us), 0.0, 0.1 * double(intervalUs)) << "coverage lag, fix " << i;
            EXPECT_LE(r.steers, 1) << "fix " << i << " steered once";
            // The last fix may have no sentence after it.
            if (r.steers == 0 && i + 1 < steer.runs.size()) ++unsteered;
        }
        // A controller at least as fast as the receiver steers every fix
        // after its first sentence; a slower one leaves out one per slip.
        const int slips = std::max(0, c.epochs - sentences) + 1;
        EXPECT_LE(unsteered, slips) << "fixes left unsteered";
        EXPECT_GE(steer.steerSentences, c.epochs - slips - 1);
        EXPECT_EQ(steer.alarm98, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, ControllerPhaseTest,
    ::testing::Values(
        SPhaseCase{"OneHzBetweenGgaAndVtg", 1000, 0.0, 0.0, 30}, SPhaseCase{"OneHzRightAfterVtg", 1000, 0.06, 0.0, 30},
        SPhaseCase{"OneHzMidEpoch", 1000, 0.5, 0.0, 30}, SPhaseCase{"OneHzBeforeNextGga", 1000, 0.98, 0.0, 30},
        SPhaseCase{"FiveHzBetweenGgaAndVtg", 200, 0.0}, SPhaseCase{"FiveHzRightAfterVtg", 200, 0.16},
        SPhaseCase{"FiveHzMidEpoch", 200, 0.5}, SPhaseCase{"FiveHzBeforeNextGga", 200, 0.97},
        SPhaseCase{"TenHzBetweenGgaAndVtg", 100, 0.0}, SPhaseCase{"TenHzRightAfterVtg", 100, 0.12},
        SPhaseCase{"TenHzMidEpoch", 100, 0.5}, SPhaseCase{"TenHzBeforeNextGga", 100, 0.95},
        SPhaseCase{"TwentyHzBetweenGgaAndVtg", 50, 0.0}, SPhaseCase{"TwentyHzRightAfterVtg", 50, 0.14},
        SPhaseCase{"TwentyHzMidEpoch", 50, 0.5}, SPhaseCase{"TwentyHzBeforeNextGga", 50, 0.94},
        // Its sentence ending 0 to 5 ms before the epoch's first byte.
        SPhaseCase{"OneHz1msBeforeTheGga", 1000, 0.0, 0.0, 30, 1000},
        SPhaseCase{"FiveHz5msBeforeTheGga", 200, 0.0, 0.0, 80, 5000},
        SPhaseCase{"TenHzAtTheGga", 100, 0.0, 0.0, 80, 0}, SPhaseCase{"TenHz2msBeforeTheGga", 100, 0.0, 0.0, 80, 2000},
        // A controller on its own clock drifting through every phase: 10.05
        // against 10 Hz for 40 s, and 10.5 Hz, a whole sweep in 2 s; 1.02
        // against 1 Hz; slower than the receiver, 9.95 and 4.98 Hz.
        SPhaseCase{"TenHzControllerAt10_05Hz", 100, 0.5, 10.05, 400},
        SPhaseCase{"TenHzControllerAt10_5Hz", 100, 0.5, 10.5, 400},
        SPhaseCase{"OneHzControllerAt1_02Hz", 1000, 0.9, 1.02, 60},
        SPhaseCase{"TenHzControllerAt9_95Hz", 100, 0.5, 9.95, 400},
        SPhaseCase{"FiveHzControllerAt4_98Hz", 200, 0.98, 4.98, 300}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a busy line, both orders ----------------------------------------------------------

struct SLineCase {
    const char* name;
    int intervalMs;
    int baud;
    double full;  // of the line's capacity the sentences take
    bool vtgFirst;
    int jitterMs;  // each epoch's sending starts up to this late
};

// The receiver's epochs on a line of `baud`: the GGA takes two thirds of
// the epoch's bytes, the VTG the rest, back to back; each sentence arrives
// with its last byte and carries the quiet the line had before it.
STimeline BusyLine(const SLineCase& c, int epochs) {
    STimeline t;
    t.epochs = epochs;
    t.intervalMs = c.intervalMs;
    std::mt19937 random(11);
    const double byteUs = 10e6 / c.baud;
    const int64_t epochUs = int64_t(c.intervalMs) * 1000;
    const int64_t bytes = std::llround(c.full * epochUs / byteUs);
    const int64_t ggaUs = std::llround(bytes * 2 / 3 * byteUs), vtgUs = std::llround((bytes - bytes * 2 / 3) * byteUs);
    int64_t lineFreeUs = -1;
    for (int e = 0; e < epochs; ++e) {
        const int64_t jitterUs = e < 3 ? 0 : std::uniform_int_distribution<int64_t>(0, c.jitterMs * 1000)(random);
        int64_t startUs = 1000000 + e * epochUs + jitterUs;
        if (lineFreeUs >= 0) startUs = std::max(startUs, lineFreeUs);
        const int64_t quietUs = lineFreeUs < 0 ? -1 : startUs - lineFreeUs;
        const int64_t firstUs = c.vtgFirst ? vtgUs : ggaUs, secondUs = c.vtgFirst ? ggaUs : vtgUs;
        const int64_t gapUs = std::uniform_int_distribution<int64_t>(0, 300)(random);
        t.sentences.push_back({startUs + firstUs, c.vtgFirst ? 'V' : 'G', e, quietUs, firstUs});
        t.sentences.push_back({startUs + firstUs + gapUs + secondUs, c.vtgFirst ? 'G' : 'V', e, gapUs, secondUs});
        lineFreeUs = startUs + firstUs + gapUs + secondUs;
    }
    return t;
}

class BusyLineTest : public ::testing::TestWithParam<SLineCase> {};

// Each fix pairs with its own epoch's VTG and runs as its pair is complete,
// from the first epochs on; none is lost.
TEST_P(BusyLineTest, EachFixPairsWithItsOwnEpochAndRunsWhenComplete) {
    const SLineCase& c = GetParam();
    const int epochs = c.intervalMs >= 1000 ? 30 : 100;
    const SDriven d = Drive(BusyLine(c, epochs), 0);
    ExpectOwnEpochs(d);
    // The first epoch of a VTG-first receiver runs once the order shows.
    EXPECT_GE(d.runs.size(), size_t(epochs - 1));
    for (const auto& r : d.runs) {
        if (r.positionEpoch == 0) continue;
        EXPECT_EQ(r.us, r.completeUs) << "fix " << r.positionEpoch << " ran when its pair was complete";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, BusyLineTest,
    ::testing::Values(SLineCase{"OneHz4800TwoThirdsVtgFirst", 1000, 4800, 2.0 / 3, true, 0},
                      SLineCase{"OneHz4800TwoThirdsGgaFirst", 1000, 4800, 2.0 / 3, false, 0},
                      SLineCase{"FiveHz9600TwoThirdsVtgFirst", 200, 9600, 2.0 / 3, true, 0},
                      SLineCase{"FiveHz9600TwoThirdsGgaFirst", 200, 9600, 2.0 / 3, false, 0},
                      SLineCase{"FiveHz9600SevenEighthsVtgFirstJitter", 200, 9600, 7.0 / 8, true, 40},
                      SLineCase{"FiveHz9600SevenEighthsGgaFirstJitter", 200, 9600, 7.0 / 8, false, 40},
                      SLineCase{"TenHz19200TwoThirdsVtgFirstJitter", 100, 19200, 2.0 / 3, true, 30},
                      SLineCase{"TenHz19200SevenEighthsGgaFirstJitter", 100, 19200, 7.0 / 8, false, 30},
                      SLineCase{"TenHz38400SevenEighthsVtgFirstJitter", 100, 38400, 7.0 / 8, true, 30},
                      SLineCase{"TwentyHz38400TwoThirdsVtgFirstJitter", 50, 38400, 2.0 / 3, true, 40},
                      SLineCase{"TwentyHz115200SevenEighthsVtgFirstJitter", 50, 115200, 7.0 / 8, true, 40},
                      SLineCase{"TwentyHz115200SevenEighthsGgaFirstJitter", 50, 115200, 7.0 / 8, false, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- outages and a stall -------------------------------------------------------------

struct SOutageCase {
    const char* name;
    int intervalMs;
    bool vtgFirst;
    int outageMs;
    bool endsOnSecond;  // the cut garbles the first sentence of the epoch it ends in
    bool lineTimed;
};

SOutageCase OutageCase(const char* name, int intervalMs, bool vtgFirst, int outageMs, bool endsOnSecond,
                       bool lineTimed = false) {
    return {name, intervalMs, vtgFirst, outageMs, endsOnSecond, lineTimed};
}

// GGA (or VTG) first with the other a tenth of an interval (30 ms at most)
// later, out from the 30th epoch for about outageMs: the cut garbles the
// second sentence of the epoch it lands in and, where it ends on the
// second, the first of the epoch it ends in.
STimeline Outage(const SOutageCase& c, int epochs) {
    STimeline t;
    t.epochs = epochs;
    t.intervalMs = c.intervalMs;
    const int64_t epochUs = int64_t(c.intervalMs) * 1000, lagUs = std::min(30, c.intervalMs / 10) * 1000;
    auto epochAt = [&](int e) { return 1000000 + e * epochUs; };
    const int64_t fromUs = epochAt(30) + lagUs / 2;
    int end = 30;
    while (epochAt(end) < fromUs + int64_t(c.outageMs) * 1000) ++end;
    const int64_t toUs = epochAt(end) + (c.endsOnSecond ? lagUs / 2 : 0);
    const int64_t sendUs = 5000;
    int64_t lastEndUs = -1;
    for (int e = 0; e < epochs; ++e) {
        for (int k = 0; k < 2; ++k) {
            const int64_t us = epochAt(e) + k * lagUs;
            if (us >= fromUs && us < toUs) continue;
            SSentenceAt s{us, (k == 0) == c.vtgFirst ? 'V' : 'G', e};
            if (c.lineTimed) {
                s.ageUs = sendUs;
                s.quietUs = lastEndUs < 0 ? -1 : us - sendUs - lastEndUs;
            }
            t.sentences.push_back(s);
            lastEndUs = us;
        }
    }
    return t;
}

class OutageTest : public ::testing::TestWithParam<SOutageCase> {};

// The order learned before stays; the fixes after the outage pair with
// their own epochs from the first, and every epoch delivered whole runs.
TEST_P(OutageTest, TheFixesAfterItPairWithTheirOwnEpochs) {
    const SOutageCase& c = GetParam();
    const int epochs = c.intervalMs >= 1000 ? 45 : 80;
    const STimeline t = Outage(c, epochs);
    const SDriven d = Drive(t, 0);
    ExpectOwnEpochs(d);
    std::vector<int> kinds(epochs, 0);
    for (const auto& s : t.sentences) kinds[s.epoch] |= s.kind == 'G' ? 1 : 2;
    std::vector<bool> ran(epochs, false);
    for (const auto& r : d.runs) ran[r.positionEpoch] = true;
    for (int e = 1; e < epochs; ++e) {
        if (kinds[e] == 3) {
            EXPECT_TRUE(ran[e]) << "epoch " << e << " came whole";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, OutageTest,
    ::testing::Values(OutageCase("TenHzHalfSecondEndingOnVtg", 100, false, 500, true),
                      OutageCase("TenHz0_9sEndingOnVtg", 100, false, 900, true),
                      OutageCase("TenHz1_5sEndingOnVtg", 100, false, 1500, true),
                      OutageCase("TenHz2_5sEndingOnVtg", 100, false, 2500, true),
                      OutageCase("TenHz1_5sEndingOnGgaVtgFirst", 100, true, 1500, true),
                      OutageCase("TenHz2_8sEndingOnGgaVtgFirst", 100, true, 2800, true),
                      OutageCase("TenHz2_8sEndingOnGga", 100, false, 2800, false),
                      OutageCase("OneHz2_8sEndingOnVtg", 1000, false, 2800, true),
                      OutageCase("OneHz2_8sEndingOnGgaVtgFirst", 1000, true, 2800, true),
                      OutageCase("OneHzHalfSecondEndingOnVtgVtgFirst", 1000, true, 500, true),
                      OutageCase("TenHz3sEndingOnVtgLineTimed", 100, false, 3000, true, true),
                      OutageCase("TenHzHalfSecondEndingOnVtgLineTimed", 100, true, 500, true, true)),
    [](const auto& info) { return std::string(info.param.name); });

// One stall of 250 ms between a GGA and its VTG, at 10 Hz in both orders:
// the link's thread held up, the backlog arrives at once with no known
// quiet; without the link's timing the late VTG's own fix may be lost, no
// other, and none is made of two epochs.
TEST(FixTimeline, OneStallChangesNoOrderAndMakesNoFixOfTwoEpochs) {
    for (bool vtgFirst : {false, true}) {
        for (bool lineTimed : {true, false}) {
            SCOPED_TRACE(testing::Message() << (vtgFirst ? "VTG first" : "GGA first")
                                            << (lineTimed ? ", line timed" : ""));
            STimeline t;
            t.epochs = 80;
            const int64_t stallUs = 250000;
            for (int e = 0; e < t.epochs; ++e) {
                const int64_t at = 1000000 + e * 100000;
                for (int k = 0; k < 2; ++k) {
                    int64_t us = at + k * 30000;
                    bool backlog = false;
                    if (e == 40 && k == 1) us += stallUs, backlog = true;
                    if (e >= 41 && e <= 42 && us < 1000000 + 40 * 100000 + 30000 + stallUs) {
                        us = 1000000 + 40 * 100000 + 30000 + stallUs + 1 + e * 2 + k;
                        backlog = true;
                    }
                    SSentenceAt s{us, (k == 0) == vtgFirst ? 'V' : 'G', e};
                    if (lineTimed) {
                        s.ageUs = 5000;
                        s.quietUs = backlog ? -1 : k == 0 ? 65000 : 25000;
                    }
                    t.sentences.push_back(s);
                }
            }
            std::stable_sort(t.sentences.begin(), t.sentences.end(),
                             [](const SSentenceAt& a, const SSentenceAt& b) { return a.us < b.us; });
            const SDriven d = Drive(t, 0);
            ExpectOwnEpochs(d);
            EXPECT_GE(d.runs.size(), size_t(t.epochs - (lineTimed ? 0 : 1)));
        }
    }
}

// ---- a controller that stops, a receiver that slows down -----------------------------

// A 1 Hz receiver on a pod rig, the controller answering 40 ms after each
// VTG until the return pass starts: every fix still runs as it is complete,
// with the sections of a rig without autosteer, steered until it stops;
// alarm 98 once the controller's window closes, and with STEER engaged the
// disengage on each fix from then on.
TEST(FixTimeline, AControllerThatStopsCostsOnlyTheSteering) {
    STimeline t = ReceiverWithController(1000, 40, -1, 0);
    for (int e = 0; e < 20; ++e) t.sentences.push_back({1000000 + e * 1000000 + 30000 + 40000, 'S'});
    std::stable_sort(t.sentences.begin(), t.sentences.end(),
                     [](const SSentenceAt& a, const SSentenceAt& b) { return a.us < b.us; });
    const SDriven plain = Drive(ReceiverWithController(1000, 40, -1, 0), 0);
    for (bool engaged : {true, false}) {
        SCOPED_TRACE(engaged ? "STEER engaged" : "STEER not engaged");
        const SDriven stops = Drive(t, 1, engaged);
        const SDriven talks = Drive(ReceiverWithController(1000, 40, 70000, 1000000), 1, engaged);
        ExpectOwnEpochs(stops);
        ASSERT_EQ(stops.runs.size(), plain.runs.size());
        for (size_t i = 0; i < stops.runs.size(); ++i) {
            EXPECT_EQ(stops.runs[i].mask, plain.runs[i].mask) << "fix " << i;
            EXPECT_EQ(stops.runs[i].us, stops.runs[i].completeUs) << "fix " << i;
            EXPECT_EQ(stops.runs[i].steers, i < 20 ? 1 : 0) << "fix " << i;
        }
        EXPECT_EQ(stops.alarm98, 1);
        // Silent from the sixth GGA after its last sentence: each fix from
        // there on tells it to let go (this rig guides on no line, so with
        // STEER engaged every fix does anyway); never with STEER off.
        const int silentFixes = 40 - (20 + CFixAssembly::kWindowFixes);
        if (engaged) {
            EXPECT_GE(stops.disengages, silentFixes);
        } else {
            EXPECT_EQ(stops.disengages, 0);
        }
        EXPECT_EQ(talks.alarm98, 0);
    }
}

// 10 Hz, then 1 Hz with each VTG 200 ms after its GGA: every fix runs with
// its own VTG, the first one at 1 Hz too.
TEST(FixTimeline, AReceiverSlowingToOneHzLosesNoFix) {
    STimeline t;
    t.epochs = 60;
    t.intervalMs = 100;
    int64_t at = 1000000;
    for (int e = 0; e < t.epochs; ++e) {
        const bool slow = e >= 40;
        t.sentences.push_back({at, 'G', e});
        t.sentences.push_back({at + (slow ? 200000 : 30000), 'V', e});
        at += slow ? 1000000 : 100000;
    }
    const SDriven d = Drive(t, 0);
    ExpectOwnEpochs(d);
    EXPECT_EQ(d.runs.size(), size_t(t.epochs));
}

}  // namespace fixtimelinetest

namespace fixtimelinetest {

// ---- a receiver that slows down, stalls, or is swapped --------------------------------

// One receiver stretch: its interval, order, the second sentence's delay
// after the first, and its epochs.
struct SStretchAt {
    int intervalMs;
    bool vtgFirst;
    int secondMs;
    int epochs;
    int64_t silenceBeforeMs = 0;  // unplugged before it
};

// The stretches one after the other, each sentence line timed (5 ms of
// sending, the quiet before it as the link measures it) and each GGA
// stamped with its true time.
STimeline Stretches(const std::vector<SStretchAt>& stretches) {
    STimeline t;
    t.intervalMs = stretches.front().intervalMs;
    int64_t at = 1000000;
    int64_t lastEndUs = -1;
    const int64_t sendUs = 5000;
    for (const SStretchAt& s : stretches) {
        at += s.silenceBeforeMs * 1000;
        for (int k = 0; k < s.epochs; ++k, at += int64_t(s.intervalMs) * 1000) {
            for (int second = 0; second < 2; ++second) {
                const int64_t us = at + second * int64_t(s.secondMs) * 1000;
                SSentenceAt x{us, (second == 0) == s.vtgFirst ? 'V' : 'G', t.epochs};
                x.ageUs = sendUs;
                x.quietUs = lastEndUs < 0 ? -1 : us - sendUs - lastEndUs;
                x.stampMs = 36000000 + (at - 1000000) / 1000;
                t.sentences.push_back(x);
                lastEndUs = us;
            }
            ++t.epochs;
        }
    }
    return t;
}

struct SSlowCase {
    std::string name;
    std::vector<SStretchAt> stretches;
};

class ReceiverChangeTest : public ::testing::TestWithParam<SSlowCase> {};

// Fixes again from the third epoch of the new rate or receiver on (the
// first two may still be judged by the old rate or order), each of its own
// epoch, and no NO GPS COMMS while the receiver talks.
TEST_P(ReceiverChangeTest, FixesComeBackPairedWithTheirOwnEpochs) {
    const SSlowCase& c = GetParam();
    const STimeline t = Stretches(c.stretches);
    const SDriven d = Drive(t, 0);
    ExpectOwnEpochs(d);
    std::vector<bool> ran(t.epochs, false);
    for (const auto& r : d.runs) ran[r.positionEpoch] = true;
    int first = 0;
    for (const SStretchAt& s : c.stretches) {
        for (int e = first + 2; e < first + s.epochs; ++e) EXPECT_TRUE(ran[e]) << "epoch " << e;
        first += s.epochs;
    }
    EXPECT_FALSE(d.noCommsAtEnd);
}

std::vector<SSlowCase> SlowCases() {
    std::vector<SSlowCase> cases;
    for (bool vtgFirst : {false, true}) {
        const std::string order = vtgFirst ? "VtgFirst" : "GgaFirst";
        for (int second : {100, 250, 400, 550, 700}) {
            cases.push_back({order + "TenToOneHzSecondAfter" + std::to_string(second) + "ms",
                             {{100, vtgFirst, 30, 50}, {1000, vtgFirst, second, 12}}});
        }
        cases.push_back({order + "TenToTwoHzSecondAfter300ms",
                         {{100, vtgFirst, 30, 50}, {500, vtgFirst, 300, 12}}});
        cases.push_back({order + "TenFiveOneInSteps",
                         {{100, vtgFirst, 30, 50}, {200, vtgFirst, 30, 20}, {1000, vtgFirst, 300, 12}}});
        // Swapped for one of the other order, 5 s unplugged.
        for (int second : {30, 100, 300}) {
            cases.push_back(
                {order + "SwappedForTheOtherOrderSecondAfter" + std::to_string(second) + "ms",
                 {{100, vtgFirst, 30, 50}, {1000, !vtgFirst, second, 12, 5000}}});
        }
        // Its order changed in use (no pause).
        cases.push_back({order + "ChangesOrder",
                         {{200, vtgFirst, 20, 30}, {200, !vtgFirst, 20, 30}}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kernel, ReceiverChangeTest, ::testing::ValuesIn(SlowCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// One stall of 250 ms between an epoch's two sentences on a line-timed
// 5 Hz receiver (the next epoch's first sentence right behind the late
// one): every fix runs, each of its own epoch, in both orders.
TEST(FixTimeline, OneStallAtFiveHzLosesNoFix) {
    for (bool vtgFirst : {false, true}) {
        SCOPED_TRACE(vtgFirst ? "VTG first" : "GGA first");
        STimeline t;
        t.epochs = 40;
        t.intervalMs = 200;
        int64_t lastEndUs = -1;
        int64_t lineFreeUs = 0;
        for (int e = 0; e < t.epochs; ++e) {
            for (int k = 0; k < 2; ++k) {
                int64_t us = 1000000 + e * 200000 + k * 30000;
                if (e == 20 && k == 1) us += 250000;
                us = std::max(us, lineFreeUs + 6000);  // behind the late one
                SSentenceAt s{us, (k == 0) == vtgFirst ? 'V' : 'G', e};
                s.ageUs = 5000;
                s.quietUs = lastEndUs < 0 ? -1 : us - 5000 - lastEndUs;
                t.sentences.push_back(s);
                lastEndUs = lineFreeUs = us;
            }
        }
        const SDriven d = Drive(t, 0);
        ExpectOwnEpochs(d);
        EXPECT_EQ(d.runs.size(), size_t(t.epochs));
    }
}

}  // namespace fixtimelinetest
