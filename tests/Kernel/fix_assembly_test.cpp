// The fix assembly on its own: which sentences make a fix, and which
// controller sentence takes its steering step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Kernel/FixAssembly.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"

namespace fixassemblytest {

using nmeatest::WithChecksum;


// Records each run fix as "G<epoch>V<epoch>", with "s" after it when it
// took its steering step as it ran, "+s" when a later sentence steered it.
class RecordingRunner : public CFixAssembly::IRunner {
public:
    CFixAssembly* fixes = nullptr;
    std::vector<std::string> runs;
    int completed = 0;
    int strays = 0;  // steering steps with no fix run

    void FixCompleted(const CGPS_GGAPacket&, int64_t, bool) override { ++completed; }
    void RunFix(bool steered) override {
        runs.push_back("G" + std::to_string(fixes->Gga()->GetSequenceNumber()) + "V" +
                       std::to_string(int(fixes->Vtg()->SpeedKph)) + (steered ? "s" : ""));
    }
    void SteerFix() override {
        if (runs.empty()) ++strays;
        else runs.back() += "+s";
    }
};

struct SAssemblyCase {
    const char* name;
    bool selected;
    // Events at ms: "G3@250" epoch 3's GGA arriving at 250 ms, "V3@260" its
    // VTG, "~q" after either the quiet line before it as the link measured
    // it (-1: not known); "S@300" a controller sentence.
    std::string script;
    std::string runs;  // space-separated
    bool awaitsAtEnd = false;  // the last fix waits for its steering step
};

class FixAssemblyTest : public ::testing::TestWithParam<SAssemblyCase> {};

TEST_P(FixAssemblyTest, MakesEachFixOfItsOwnEpochAndRunsItOnce) {
    const SAssemblyCase& c = GetParam();
    RecordingRunner runner;
    CFixAssembly fixes(runner);
    runner.fixes = &fixes;
    std::istringstream in(c.script);
    std::string t;
    while (in >> t) {
        const size_t at = t.find('@'), tilde = t.find('~');
        const int64_t ms = std::stoll(t.substr(at + 1, tilde == std::string::npos ? std::string::npos : tilde - at - 1));
        const int64_t us = ms * 1000;
        if (t[0] == 'S') {
            fixes.OnControllerSentence(c.selected, us);
            continue;
        }
        const int epoch = std::stoi(t.substr(1, at - 1));
        CFixAssembly::SSentence s;
        s.AtUs = us;
        s.LossUs = 800000;
        if (tilde != std::string::npos) {
            s.LineTimed = true;
            const int64_t q = std::stoll(t.substr(tilde + 1));
            s.QuietUs = q < 0 ? -1 : q * 1000;
        }
        if (t[0] == 'G') {
            fixes.OnGga(std::make_unique<CGPS_GGAPacket>(epoch), std::move(s), c.selected, us);
        } else {
            auto v = std::make_unique<CGPS_VTGPacket>(epoch, "$GPVTG");
            v->SpeedKph = epoch;
            fixes.OnVtg(std::move(v), std::move(s), c.selected, us);
        }
    }
    std::string runs;
    for (const auto& r : runner.runs) runs += (runs.empty() ? "" : " ") + r;
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(fixes.AwaitsSteering(), c.awaitsAtEnd);
    EXPECT_EQ(runner.completed, int(runner.runs.size())) << "each fix completed once, run as it completes";
    EXPECT_EQ(runner.strays, 0);
    for (const auto& r : runner.runs) EXPECT_LE(std::count(r.begin(), r.end(), 's'), 1) << r << " steered once";
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, FixAssemblyTest,
    ::testing::Values(
        SAssemblyCase{"GgaFirst", false, "G1@0 V1@30 G2@100 V2@130 G3@200 V3@230", "G1V1 G2V2 G3V3"},
        // The first fix once the next VTG shows the order.
        SAssemblyCase{"VtgFirst", false, "V1@0 G1@30 V2@100 G2@130 V3@200 G3@230", "G1V1 G2V2 G3V3"},
        // On a busy line the arrivals are sending time: the line's quiet tells.
        SAssemblyCase{"VtgFirstOnABusyLine", false,
                      "V1@40~-1 G1@110~0 V2@140~5 G2@210~0 V3@240~5 G3@310~0 V4@340~5 G4@410~0",
                      "G1V1 G2V2 G3V3 G4V4"},
        // A VTG after a clearly longer quiet than its GGA's is another
        // epoch's: the GGA lost its own (an outage ending on a VTG).
        SAssemblyCase{"AVtgAfterAnOutageIsNotTheGgasBefore", false,
                      "G1@0 V1@30 G2@100 V2@130 G3@200 V7@730 G8@800 V8@830", "G1V1 G2V2 G8V8"},
        SAssemblyCase{"AGgaAfterAnOutageIsNotTheVtgsBefore", false,
                      "V1@0 G1@30 V2@100 G2@130 V3@200 G7@730 V8@800 G8@830", "G1V1 G2V2 G8V8"},
        // A busy line (a survey receiver's whole epoch at 5 Hz): an epoch
        // sent late leaves almost no pause before the next, whose VTG comes
        // after a few milliseconds' gap. Three times nothing is no pause:
        // the GGA keeps its VTG, in either order.
        SAssemblyCase{"AShortPauseBeforeTheGgaIsNoTurnedOrder", false,
                      "G1@0~100 V1@90~1 G2@200~100 V2@290~1 G3@400~100 V3@490~1 G4@600~3 V4@690~12 "
                      "G5@800~100 V5@890~1",
                      "G1V1 G2V2 G3V3 G4V4 G5V5"},
        SAssemblyCase{"AShortPauseBeforeTheVtgIsNoTurnedOrder", false,
                      "V1@0~100 G1@90~1 V2@200~100 G2@290~1 V3@400~100 G3@490~1 V4@600~3 G4@690~12 "
                      "V5@800~100 G5@890~1",
                      "G1V1 G2V2 G3V3 G4V4 G5V5"},
        // The receiver turns its order (GGA first, then VTG first after the
        // pause): no fix pairs a GGA with the next epoch's VTG meanwhile.
        SAssemblyCase{"ATurnedOrderPairsNoGgaWithTheNextEpochsVtg", false,
                      "G1@0~100 V1@90~1 G2@200~100 V2@290~1 G3@400~100 V3@490~1 V4@600~100 G4@610~1 "
                      "V5@800~100 G5@810~1 V6@1000~100 G6@1010~1 V7@1200~100 G7@1210~1 V8@1400~100 G8@1410~1",
                      "G1V1 G2V2 G3V3 G5V5 G6V6 G7V7 G8V8"},
        // The link stalled: quiets not known, the order pairs them.
        SAssemblyCase{"AStalledLinksBacklogPairsByTheOrder", false,
                      "G1@0~70 V1@30~1 G2@100~70 V2@130~1 G3@200~70 V3@450~-1 G4@451~-1 V4@452~-1 G5@500~40 "
                      "V5@530~1",
                      "G1V1 G2V2 G3V3 G4V4 G5V5"},
        // Every fix runs as it is complete; the controller's sentence after
        // it takes its steering step, wherever in the epoch it lands.
        SAssemblyCase{"SentenceAfterTheVtg", true, "G1@10 V1@40 S@70 G2@110 V2@140 S@170", "G1V1+s G2V2+s"},
        SAssemblyCase{"SentenceBetweenGgaAndVtg", true, "G1@10 V1@40 G2@110 S@120 V2@140 G3@210 S@220 V3@240",
                      "G1V1+s G2V2+s G3V3", true},
        SAssemblyCase{"SentenceJustBeforeTheGga", true, "G1@10 V1@40 S@107 G2@110 V2@140 S@207 G3@210 V3@240",
                      "G1V1+s G2V2+s G3V3", true},
        // A sentence that finds the newest fix steered (or none yet) steers
        // the next as it runs, so a controller before its epoch, or two in
        // one epoch, steer each fix once.
        SAssemblyCase{"SentenceBeforeTheFirstFix", true, "S@0 G1@10 V1@40 S@70 G2@110 V2@140 S@170", "G1V1s G2V2s"},
        SAssemblyCase{"TwoSentencesInAnEpoch", true, "G1@0 V1@30 S@50 S@90 G2@100 V2@130 G3@200 V3@230",
                      "G1V1+s G2V2s G3V3", true},
        SAssemblyCase{"SentenceBeforeTheGgaOfAVtgFirstReceiver", true,
                      "V1@0 G1@30 S@40 V2@100 S@110 G2@130 V3@200 S@210 G3@230", "G1V1s G2V2s G3V3s"},
        // A fix the controller did not answer before the next one runs stays
        // unsteered; the sentence steers the newest.
        SAssemblyCase{"AnUnansweredFixIsNotSteeredLater", true, "G1@0 V1@30 G2@100 V2@130 S@150", "G1V1 G2V2+s"},
        // Autosteer not selected: nothing steers.
        SAssemblyCase{"NotSelected", false, "S@0 G1@10 V1@40 S@70 G2@110 V2@140 S@170", "G1V1 G2V2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The receiver lost: no sentence steers the fix before it, the epoch under
// way is dropped, and a sentence after the loss stays for its pair.
TEST(FixAssembly, ALossEndsTheSteeringAndDropsTheEpochUnderWay) {
    RecordingRunner runner;
    CFixAssembly fixes(runner);
    runner.fixes = &fixes;
    auto gga = [&](int e, int64_t ms) {
        CFixAssembly::SSentence s;
        s.AtUs = ms * 1000;
        fixes.OnGga(std::make_unique<CGPS_GGAPacket>(e), std::move(s), true, ms * 1000);
    };
    auto vtg = [&](int e, int64_t ms) {
        CFixAssembly::SSentence s;
        s.AtUs = ms * 1000;
        auto v = std::make_unique<CGPS_VTGPacket>(e, "$GPVTG");
        v->SpeedKph = e;
        fixes.OnVtg(std::move(v), std::move(s), true, ms * 1000);
    };
    gga(1, 0);
    vtg(1, 30);
    ASSERT_TRUE(fixes.AwaitsSteering());
    fixes.EndSteering();
    fixes.DropAfterLoss(830000, 800000, false);
    fixes.OnControllerSentence(true, 840000);
    EXPECT_EQ(runner.runs, (std::vector<std::string>{"G1V1"})) << "not steered after the loss";
    gga(2, 100);  // long before the loss
    fixes.DropAfterLoss(900000, 800000, false);
    gga(3, 1000);
    fixes.DropAfterLoss(1100000, 800000, false);  // the loss was called just after it came
    fixes.EndSteering();
    vtg(3, 1030);
    EXPECT_EQ(runner.runs, (std::vector<std::string>{"G1V1", "G3V3"}));
}

// The receiver's epoch from its GGA time stamps, as they arrive: a slower
// rate is read from its first slower step; a receiver that stamps whole
// seconds only at 5 Hz tells none.
TEST(FixAssembly, TheReceiversEpochComesFromStampsThatArriveApart) {
    RecordingRunner runner;
    CFixAssembly fixes(runner);
    runner.fixes = &fixes;
    int seq = 1;
    auto gga = [&](int64_t stampMs, int64_t atMs) {
        auto p = std::make_unique<CGPS_GGAPacket>(seq);
        const int64_t s = stampMs / 1000;
        char text[128];
        std::snprintf(text, sizeof text, "%d,$GPGGA,%02d%02d%02d.%02d,3330.0000,S,14830.0000,E,4,11,0.9,100.0,M,10.0,M,,*00\r\n",
                      seq++, int(s / 3600 % 24), int(s / 60 % 60), int(s % 60), int(stampMs % 1000 / 10));
        ASSERT_TRUE(p->Initialize(WithChecksum(text)));
        CFixAssembly::SSentence x;
        x.AtUs = atMs * 1000;
        fixes.OnGga(std::move(p), std::move(x), false, atMs * 1000);
    };
    const int64_t t0 = 36000000;
    for (int e = 0; e < 5; ++e) gga(t0 + e * 100, e * 100);
    EXPECT_EQ(fixes.ReceiverEpochUs(), 100000);
    gga(t0 + 1400, 1400);  // slowed to 1 Hz
    EXPECT_EQ(fixes.ReceiverEpochUs(), 1000000);

    CFixAssembly seconds(runner);
    runner.fixes = &seconds;
    for (int e = 0; e < 12; ++e) {
        auto p = std::make_unique<CGPS_GGAPacket>(e);
        char text[128];
        std::snprintf(text, sizeof text, "%d,$GPGGA,1000%02d.00,3330.0000,S,14830.0000,E,4,11,0.9,100.0,M,10.0,M,,*00\r\n",
                      e, e / 5);
        ASSERT_TRUE(p->Initialize(WithChecksum(text)));
        CFixAssembly::SSentence x;
        x.AtUs = int64_t(e) * 200000;
        seconds.OnGga(std::move(p), std::move(x), false, x.AtUs);
    }
    EXPECT_EQ(seconds.ReceiverEpochUs(), -1) << "whole seconds at 5 Hz tell no epoch";
}

}  // namespace fixassemblytest

namespace fixassemblytest {

// A 2 Hz receiver that stamps whole seconds (10:00:00, 10:00:00, 10:00:01,
// ...): its stamps tell no epoch, so the epoch is the fixes' 500 ms, and
// when one epoch's VTG and the next epoch's GGA are lost on the line (bad
// checksums: the pause before that GGA stays on the line), the VTG after
// them makes no fix with the GGA before them.
TEST(FixAssembly, StampsCoarserThanTheEpochTellNoneAndNoFixSpansTwoEpochs) {
    RecordingRunner runner;
    CFixAssembly fixes(runner);
    runner.fixes = &fixes;
    auto sentence = [](int64_t atMs, int64_t quietMs) {
        CFixAssembly::SSentence s;
        s.AtUs = atMs * 1000;
        s.QuietUs = quietMs * 1000;
        s.LineTimed = true;
        s.LossUs = 1250000;
        s.EpochUs = 500000;  // the kernel's median of the fix gaps
        return s;
    };
    for (int e = 0; e < 16; ++e) {
        const int64_t atMs = 100 + e * 500;
        if (e != 11) {
            auto p = std::make_unique<CGPS_GGAPacket>(e);
            char text[128];
            std::snprintf(text, sizeof text,
                          "%d,$GPGGA,1000%02d.00,3330.0000,S,14830.0000,E,4,11,0.9,100.0,M,10.0,M,,*00\r\n", e, e / 2);
            ASSERT_TRUE(p->Initialize(WithChecksum(text)));
            fixes.OnGga(std::move(p), sentence(atMs, 470), false, atMs * 1000);
        }
        if (e != 10) {
            auto v = std::make_unique<CGPS_VTGPacket>(e, "$GPVTG");
            v->SpeedKph = e;
            // The VTG after the two lost sentences: the longest idle since
            // the last GGA is the pause before the lost GGA.
            fixes.OnVtg(std::move(v), sentence(atMs + 30, e == 11 ? 470 : 1), false, (atMs + 30) * 1000);
        }
    }
    EXPECT_EQ(fixes.ReceiverEpochUs(), -1) << "whole seconds at 2 Hz tell no epoch";
    std::string runs;
    for (const auto& r : runner.runs) runs += (runs.empty() ? "" : " ") + r;
    EXPECT_EQ(runs, "G0V0 G1V1 G2V2 G3V3 G4V4 G5V5 G6V6 G7V7 G8V8 G9V9 G12V12 G13V13 G14V14 G15V15");
}

// A drive through a headland turn while the speed swings, at 5 Hz: the
// line's quiet first teaches an order (right or wrong), then tells nothing
// (the quiet not known). Each VTG's speed and heading against the motion the
// GGA positions show around its own epoch and the next turn a wrong order
// within a few epochs; positions too noisy to tell leave a right one as it
// is.
struct SMotionCase {
    const char* name;
    bool vtgFirst;       // the receiver's order
    bool learnedWrong;   // what the quiet line taught first
    double noiseM;       // position noise (one sigma, each axis)
};

class FixAssemblyMotionTest : public ::testing::TestWithParam<SMotionCase> {};

TEST_P(FixAssemblyMotionTest, AnOrderPairingEachVtgWithAnotherEpochsGgaIsFoundFromTheFixes) {
    const SMotionCase& c = GetParam();
    struct SRunner : CFixAssembly::IRunner {
        CFixAssembly* fixes = nullptr;
        std::vector<std::pair<int, int>> runs;
        void FixCompleted(const CGPS_GGAPacket&, int64_t, bool) override {}
        void RunFix(bool) override {
            runs.emplace_back(fixes->Gga()->GetSequenceNumber(), fixes->Vtg()->GetSequenceNumber());
        }
        void SteerFix() override {}
    } runner;
    CFixAssembly fixes(runner);
    runner.fixes = &fixes;

    // The path, integrated finely: 3 m/s swinging by 1 m/s, turning at up
    // to 0.75 rad/s.
    constexpr double kPi = 3.14159265358979323846;
    const int epochs = 40, taught = 10;
    const double lat0 = -33.5, lon0 = 148.5;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, c.noiseM);
    double east = 0, north = 0, t = 0;
    const double dt = 0.001;
    auto speed = [](double at) { return 3.0 + std::sin(1.0 * at); };
    auto heading = [](double at) { return 0.5 + 1.5 * std::sin(0.5 * at); };  // radians from north
    for (int e = 0; e < epochs; ++e) {
        for (; t < e * 0.2 - dt / 2; t += dt) {
            east += speed(t + dt / 2) * std::sin(heading(t + dt / 2)) * dt;
            north += speed(t + dt / 2) * std::cos(heading(t + dt / 2)) * dt;
        }
        const double lat = lat0 + (north + noise(random)) / 110574.0;
        const double lon = lon0 + (east + noise(random)) / (111320.0 * std::cos(lat0 * kPi / 180.0));
        const int hundredths = e * 20;
        char text[160];
        std::snprintf(text, sizeof text, "%d,$GPGGA,1000%02d.%02d,%02d%010.7f,S,%03d%010.7f,E,4,11,0.9,100.0,M,10.0,M,,*00\r\n",
                      e, hundredths / 100, hundredths % 100, int(-lat), (-lat - int(-lat)) * 60.0, int(lon),
                      (lon - int(lon)) * 60.0);
        auto gga = std::make_unique<CGPS_GGAPacket>(e);
        ASSERT_TRUE(gga->Initialize(WithChecksum(text))) << text;
        auto vtg = std::make_unique<CGPS_VTGPacket>(e, "$GPVTG");
        vtg->SpeedKph = speed(t) * 3.6;
        vtg->TrueHeading = std::fmod(heading(t) * 180.0 / kPi + 360.0, 360.0);
        // The first sentence of each epoch 20 ms in, the second 20 ms later;
        // while the line teaches, the quiet before the sentence it takes
        // for the first is 150 ms, the other's 1 ms.
        const bool ggaTaughtFirst = c.vtgFirst == c.learnedWrong;
        auto sentence = [&](int64_t atMs, bool isGga) {
            CFixAssembly::SSentence x;
            x.AtUs = atMs * 1000;
            x.LineTimed = true;
            x.QuietUs = e < taught ? (isGga == ggaTaughtFirst ? 150000 : 1000) : -1;
            return x;
        };
        const int64_t atMs = 100 + e * 200;
        if (c.vtgFirst) {
            fixes.OnVtg(std::move(vtg), sentence(atMs + 20, false), false, (atMs + 20) * 1000);
            fixes.OnGga(std::move(gga), sentence(atMs + 40, true), false, (atMs + 40) * 1000);
        } else {
            fixes.OnGga(std::move(gga), sentence(atMs + 20, true), false, (atMs + 20) * 1000);
            fixes.OnVtg(std::move(vtg), sentence(atMs + 40, false), false, (atMs + 40) * 1000);
        }
    }
    EXPECT_EQ(fixes.VtgLeads(), c.vtgFirst);
    // Wrongly taught: within three seconds of the line going quiet, every
    // fix is of its own epoch; rightly taught: every fix is, noise or not.
    const int ownFrom = c.learnedWrong ? taught + 15 : 1;
    std::string wrong;
    int late = 0;
    for (const auto& [g, v] : runner.runs) {
        if (g >= ownFrom && g != v) wrong += " G" + std::to_string(g) + "V" + std::to_string(v);
        late += g == v ? 0 : 1;
    }
    EXPECT_EQ(wrong, "") << "fixes of two epochs";
    EXPECT_GE(int(runner.runs.size()), epochs - ownFrom - 1);
    if (c.learnedWrong) {
        EXPECT_GT(late, 0) << "the taught order paired epochs wrongly at first";
        EXPECT_NE(fixes.OrderReason().find("the fixes"), std::string::npos) << fixes.OrderReason();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, FixAssemblyMotionTest,
    ::testing::Values(SMotionCase{"VtgFirstTaughtWrong", true, true, 0.02},
                      SMotionCase{"GgaFirstTaughtWrong", false, true, 0.02},
                      SMotionCase{"VtgFirstTaughtRight", true, false, 0.02},
                      SMotionCase{"GgaFirstTaughtRight", false, false, 0.02},
                      // Autonomous positions: they tell nothing, and turn nothing.
                      SMotionCase{"VtgFirstTaughtRightNoisy", true, false, 1.0},
                      SMotionCase{"GgaFirstTaughtRightNoisy", false, false, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace fixassemblytest
