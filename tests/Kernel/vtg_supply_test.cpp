// A receiver that talks but whose set-up makes few fixes or none: no VTG
// (GGA alone, or GGA and RMC, which the kernel never sees), or VTG at a
// lower rate than GGA. The driver is told the receiver's set-up in words,
// and NO GPS COMMS is not shown while the receiver talks; a silent
// receiver still raises alarm 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "API/GPS_Interface/GPSInterface.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/VtgSupply.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/TempDir.h"
#include "tests/Support/WaitUntil.h"

namespace vtgsupplytest {

using kerneltest::KernelHarness;

struct SSupplyCase {
    const char* name;
    int ggaIntervalMs;
    int vtgEvery;  // a VTG after every n-th GGA; 0: none
    int lostVtgEvery = 0;  // of those, every n-th lost
    bool noVtg = false, slower = false;  // alarms 104 and 105 at the end
    double fixesPerGga = 1.0;
};

class VtgSupplyTest : public ::testing::TestWithParam<SSupplyCase> {};

// 12 s of the receiver, a pass every 50 ms between its sentences: the
// alarms at the end, alarm 1 never; the light bar has the receiver's comms
// throughout once it spoke, NO FIX AVAILABLE while it makes no fix. Then
// the receiver falls silent: alarm 1 as ever, and the set-up's alarm goes.
TEST_P(VtgSupplyTest, TellsTheDriverTheReceiversSetUpAndNotNoComms) {
    const SSupplyCase& c = GetParam();
    testsupport::KernelFixture f;
    KernelHarness h(f);
    h.Build();
    const int ggas = 12000 / c.ggaIntervalMs;
    int vtgs = 0;
    bool commsLost = false;
    for (int i = 0; i < ggas; ++i) {
        h.Place(500000.0, 6000000.0 + 0.3 * i, 0.0, 10.0);
        f.AdvanceMs(c.ggaIntervalMs / 2);
        h.Gga();
        f.AdvanceMs(c.ggaIntervalMs / 4);
        if (c.vtgEvery > 0 && i % c.vtgEvery == 0) {
            const int n = vtgs++;
            if (c.lostVtgEvery == 0 || n % c.lostVtgEvery != c.lostVtgEvery - 1) h.Vtg(10.0);
        }
        for (int ms = c.ggaIntervalMs / 4; ms > 0; ms -= 50) {
            f.AdvanceMs(std::min(50, ms));
            h.Pass();
        }
        // Comms once the receiver's first time-out has passed.
        if (i * c.ggaIntervalMs > 3500) commsLost |= !f.Work.GetGpsCommsOk();
    }
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), 0) << "the receiver talks";
    EXPECT_FALSE(commsLost) << "NO GPS COMMS on the light bar";
    EXPECT_EQ(f.Alarms.IsActive(eai_GPS_NO_VTG), c.noVtg);
    EXPECT_EQ(f.Alarms.IsActive(eai_GPS_VTG_SLOWER_THAN_GGA), c.slower);
    EXPECT_NEAR(double(h.kernel->GetProcessedFixes()), ggas * c.fixesPerGga, ggas * 0.05 + 1.0);
    if (c.noVtg) {
        EXPECT_FALSE(f.Work.GetGpsHaveFix()) << "NO FIX AVAILABLE";
        EXPECT_EQ(f.Work.GetGroundSpeed(), 0.0);
    }

    // The receiver falls silent.
    for (int ms = 0; ms < 4000; ms += 50) {
        f.AdvanceMs(50);
        h.Pass();
    }
    EXPECT_TRUE(f.Alarms.IsActive(eai_GPS_NO_COMMS));
    EXPECT_FALSE(f.Work.GetGpsCommsOk());
    EXPECT_FALSE(f.Alarms.IsActive(eai_GPS_NO_VTG));
    EXPECT_FALSE(f.Alarms.IsActive(eai_GPS_VTG_SLOWER_THAN_GGA));
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, VtgSupplyTest,
    ::testing::Values(
        // GGA and RMC and no VTG, at 5 and 1 Hz.
        SSupplyCase{"NoVtgFiveHz", 200, 0, 0, true, false, 0.0},
        SSupplyCase{"NoVtgOneHz", 1000, 0, 0, true, false, 0.0},
        // VTG at 1 and 5 Hz against GGA at 10 Hz, and 1 against 2 Hz.
        SSupplyCase{"VtgOneHzGgaTenHz", 100, 10, 0, false, true, 0.1},
        SSupplyCase{"VtgFiveHzGgaTenHz", 100, 2, 0, false, true, 0.5},
        SSupplyCase{"VtgOneHzGgaTwoHz", 500, 2, 0, false, true, 0.5},
        // Controls: every GGA with its VTG, and one VTG in five lost.
        SSupplyCase{"EveryGgaItsVtg", 100, 1, 0, false, false, 1.0},
        SSupplyCase{"OneVtgInFiveLost", 200, 1, 5, false, false, 0.8}),
    [](const auto& info) { return std::string(info.param.name); });

// The receiver set right while the program runs: the set-up's alarm goes
// with its first VTG, or once its VTG keeps up again, and fixes come.
TEST(VtgSupply, TheAlarmGoesOnceTheReceiverIsSetRight) {
    testsupport::KernelFixture f;
    KernelHarness h(f);
    h.Build();
    auto epoch = [&](bool vtg) {
        f.AdvanceMs(50);
        h.Gga();
        f.AdvanceMs(25);
        if (vtg) h.Vtg(10.0);
        f.AdvanceMs(25);
        h.Pass();
    };
    for (int i = 0; i < 40; ++i) epoch(false);  // 4 s of GGA alone
    ASSERT_TRUE(f.Alarms.IsActive(eai_GPS_NO_VTG));
    for (int i = 0; i < 30; ++i) epoch(i % 5 == 0);  // VTG at 2 Hz
    EXPECT_FALSE(f.Alarms.IsActive(eai_GPS_NO_VTG));
    EXPECT_TRUE(f.Alarms.IsActive(eai_GPS_VTG_SLOWER_THAN_GGA));
    const uint64_t before = h.kernel->GetProcessedFixes();
    for (int i = 0; i < 30; ++i) epoch(true);
    EXPECT_FALSE(f.Alarms.IsActive(eai_GPS_VTG_SLOWER_THAN_GGA));
    EXPECT_EQ(h.kernel->GetProcessedFixes() - before, 30u);
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), 0);
    EXPECT_TRUE(f.Work.GetGpsCommsOk());
}

// A 10 Hz receiver on a noisy line: the VTGs of epochs 9, 11 and 13 of
// each 20 lost (bad checksums). Its VTG keeps its GGA's rate: no alarm 105,
// and each epoch with its VTG makes its fix.
TEST(VtgSupply, LostVtgsOnANoisyLineAreNoSlowerVtg) {
    testsupport::KernelFixture f;
    KernelHarness h(f);
    h.Build();
    const uint64_t before = h.kernel->GetProcessedFixes();
    int withVtg = 0;
    for (int i = 0; i < 60; ++i) {
        const int e = i % 20;
        const bool vtg = e != 9 && e != 11 && e != 13;
        h.Place(500000.0, 6000000.0 + 0.3 * i, 0.0, 10.0);
        f.AdvanceMs(50);
        h.Gga();
        f.AdvanceMs(25);
        if (vtg) h.Vtg(10.0);
        withVtg += vtg ? 1 : 0;
        f.AdvanceMs(25);
        h.Pass();
    }
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_VTG_SLOWER_THAN_GGA), 0);
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), 0);
    EXPECT_EQ(h.kernel->GetProcessedFixes() - before, uint64_t(withVtg));
}

// The judgement alone: VTGs lost here and there are no slower VTG, even
// every other one for three VTGs; half the rate or less is slower, and two
// GGAs lost meanwhile keep what was judged.
TEST(VtgSupply, JudgesTheLastFourVtgs) {
    struct Case {
        const char* ggasBeforeEachVtg;
        bool slower;
        bool ever = false;  // slower after some VTG on the way
    } cases[] = {{"11111111", false}, {"11211121", false}, {"22222", true, true}, {"3333", true, true},
                 {"22221111", false, true}, {"2222112", true, true}, {"1111111112", false},
                 {"11111111222111111", false}, {"1112221222122211", false}, {"11111113111112", false},
                 {"2221222", false}, {"2222122222", true, true}};
    for (const Case& c : cases) {
        CVtgSupply s;
        int64_t us = 0;
        s.OnVtg(us);
        bool ever = false;
        for (const char* p = c.ggasBeforeEachVtg; *p; ++p) {
            for (int k = 0; k < *p - '0'; ++k) s.OnGga(us += 100000);
            s.OnVtg(us += 30000);
            ever |= s.VtgSlower();
        }
        EXPECT_EQ(s.VtgSlower(), c.slower) << c.ggasBeforeEachVtg;
        EXPECT_EQ(ever, c.ever) << c.ggasBeforeEachVtg;
        EXPECT_FALSE(s.SendsNoVtg(us + 100000, 800000));
    }
    CVtgSupply none;
    none.OnGga(0);
    EXPECT_FALSE(none.SendsNoVtg(100000, 800000)) << "one GGA is not yet a receiver";
    none.OnGga(200000);
    EXPECT_TRUE(none.SendsNoVtg(700000, 800000));
    EXPECT_FALSE(none.SendsNoVtg(900000, 800000)) << "silent: no GGA for three of its intervals";
    // A 10 Hz receiver that stopped: silent after 300 ms.
    CVtgSupply fast;
    for (int k = 0; k < 10; ++k) fast.OnGga(k * 100000);
    EXPECT_TRUE(fast.SendsNoVtg(1100000, 800000));
    EXPECT_FALSE(fast.SendsNoVtg(1300000, 800000));
}

// A receiver that has sent VTGs sends none only once none has come for
// several epochs and seconds; before that, GGAs alone are a short loss.
TEST(VtgSupply, SendsNoVtgOnlyAfterSeveralEpochsWithoutOne) {
    CVtgSupply s;
    int64_t us = 0;
    for (int k = 0; k < 10; ++k) {
        s.OnGga(us += 500000);
        s.OnVtg(us + 50000);
    }
    const int64_t lastVtgUs = us + 50000;
    for (int k = 0; k < 9; ++k) s.OnGga(us += 500000);  // 4.5 s of GGAs at 2 Hz
    EXPECT_TRUE(s.TalksWithoutVtg(us + 100000, 1250000));
    EXPECT_FALSE(s.SendsNoVtg(us + 100000, 1250000)) << "nine GGAs, 4.5 s without VTG";
    for (int k = 0; k < 2; ++k) s.OnGga(us += 500000);
    ASSERT_GT(us + 100000 - lastVtgUs, CVtgSupply::kNoVtgUs);
    EXPECT_TRUE(s.SendsNoVtg(us + 100000, 1250000)) << "eleven GGAs, 5.5 s without VTG";
    // Many GGAs quickly are not enough: 5 s is.
    CVtgSupply fast;
    fast.OnGga(0);
    fast.OnVtg(10000);
    for (int k = 1; k <= 30; ++k) fast.OnGga(k * 100000);
    EXPECT_FALSE(fast.SendsNoVtg(3050000, 800000));
}

struct SLossCase {
    const char* name;
    int intervalMs;
    int lostVtgs;  // in a row, after 12 epochs with VTG; -1: the receiver sends none
};

class VtgLossTest : public ::testing::TestWithParam<SLossCase> {};

// The program's receiver link on a pseudo-terminal, the kernel's passes on
// the fixture's clock: a receiver sending GGA and VTG whose VTGs are lost
// (a bad checksum) for a few epochs in a row. A short loss of fixes is no
// receiver without VTG: alarm 104 is not raised, nor alarm 1 (it talks);
// the fixes are out meanwhile and come back with the VTGs. A receiver that
// sends no VTG at all is told to.
TEST_P(VtgLossTest, LostVtgsAreNoReceiverWithoutVtg) {
    const SLossCase& c = GetParam();
    testsupport::KernelFixture f;
    KernelHarness h(f);
    f.Rig().GPSParams.CommsPort = "COM5";
    testsupport::PtyPair receiver{h.ports, "COM5"};
    h.BuildOnRealGpsLink();
    const bool none = c.lostVtgs < 0;
    const int epochs = none ? 8000 / c.intervalMs : 24 + c.lostVtgs;
    int withVtg = 0;
    bool commsLost = false, fixOutInLoss = true;
    for (int e = 0; e < epochs; ++e) {
        const bool lost = none || (e >= 12 && e < 12 + c.lostVtgs);
        const int64_t ms = int64_t(e) * c.intervalMs;
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "1000%02d.%02d", int(ms / 1000 % 60), int(ms % 1000 / 10));
        // North at 10 km/h.
        char lat[24];
        std::snprintf(lat, sizeof lat, "48%09.6f", 7.038 + e * (10.0 / 3.6 * c.intervalMs / 1000.0) / 1852.0);
        std::string bytes = nmeatest::Sentence(std::string("$GPGGA,") + stamp + "," + lat +
                                               ",N,01131.000,E,4,10,0.7,545.4,M,46.9,M,,");
        std::string vtg = nmeatest::Sentence("$GPVTG,000.0,T,,M,005.400,N,010.001,K,D");
        if (lost) vtg[vtg.size() - 3] = vtg[vtg.size() - 3] == '0' ? '1' : '0';  // the checksum wrong
        bytes += vtg;
        f.AdvanceMs(c.intervalMs / 2);
        ASSERT_TRUE(receiver.Write(bytes));
        const size_t taken = lost ? 1 : 2;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return h.kernel->GetQueueLength() >= taken; }));
        while (h.kernel->GetQueueLength() > 0) h.Pass();
        withVtg += lost ? 0 : 1;
        for (int rest = c.intervalMs / 2; rest > 0; rest -= 50) {
            f.AdvanceMs(std::min(50, rest));
            h.Pass();
        }
        // Comms from the first fix, or past the first time-out without one.
        if (none ? ms > 3500 : e >= 2) commsLost |= !f.Work.GetGpsCommsOk();
        // The last epoch of a loss longer than the GPS time-out: no fix.
        if (!none && c.lostVtgs * c.intervalMs >= 2000 && e == 11 + c.lostVtgs)
            fixOutInLoss = !f.Work.GetGpsHaveFix() && f.Work.GetGroundSpeed() == 0.0;
    }
    EXPECT_FALSE(commsLost) << "NO GPS COMMS on the light bar while the receiver talks";
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), 0);
    if (none) {
        EXPECT_TRUE(f.Alarms.IsActive(eai_GPS_NO_VTG)) << "GPS SENDS NO VTG";
        EXPECT_EQ(h.kernel->GetProcessedFixes(), 0u);
        return;
    }
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_VTG), 0) << "GPS SENDS NO VTG over " << c.lostVtgs << " lost VTGs";
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_VTG_SLOWER_THAN_GGA), 0);
    EXPECT_TRUE(fixOutInLoss) << "no fix and no speed while the VTGs are lost";
    EXPECT_TRUE(f.Work.GetGpsHaveFix());
    EXPECT_EQ(h.kernel->GetProcessedFixes(), uint64_t(withVtg));
}

INSTANTIATE_TEST_SUITE_P(Kernel, VtgLossTest,
                         ::testing::Values(SLossCase{"OneLostTwoHz", 500, 1}, SLossCase{"TwoLostTwoHz", 500, 2},
                                           SLossCase{"ThreeLostTwoHz", 500, 3}, SLossCase{"EightLostTwoHz", 500, 8},
                                           SLossCase{"OneLostFiveHz", 200, 1}, SLossCase{"TwoLostFiveHz", 200, 2},
                                           SLossCase{"ThreeLostFiveHz", 200, 3},
                                           SLossCase{"EightLostFiveHz", 200, 8}, SLossCase{"NoneTwoHz", 500, -1},
                                           SLossCase{"NoneFiveHz", 200, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's receiver link on a pseudo-terminal: a receiver set up to
// send GGA and RMC at 5 Hz and no VTG. The kernel's passes run on the
// fixture's clock.
TEST(VtgSupply, AReceiverSendingGgaAndRmcIsToldToSendVtg) {
    testsupport::KernelFixture f;
    KernelHarness h(f);
    f.Rig().GPSParams.CommsPort = "COM5";
    testsupport::PtyPair receiver{h.ports, "COM5"};
    h.BuildOnRealGpsLink();
    bool commsLost = false;
    for (int i = 0; i < 30; ++i) {
        char gga[160], rmc[160];
        std::snprintf(gga, sizeof gga, "$GPGGA,1000%02d.%02d,4807.038,N,01131.000,E,4,10,0.7,545.4,M,46.9,M,,",
                      i / 5, i % 5 * 20);
        std::snprintf(rmc, sizeof rmc, "$GPRMC,1000%02d.%02d,A,4807.038,N,01131.000,E,005.5,054.7,171226,,,D",
                      i / 5, i % 5 * 20);
        f.AdvanceMs(200);
        ASSERT_TRUE(receiver.Write(nmeatest::Sentence(gga) + nmeatest::Sentence(rmc)));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return h.kernel->GetQueueLength() >= 1; }));
        while (h.kernel->GetQueueLength() > 0) h.Pass();
        if (i >= 18) commsLost |= !f.Work.GetGpsCommsOk();  // past the first time-out
    }
    EXPECT_EQ(h.kernel->GetProcessedFixes(), 0u);
    EXPECT_TRUE(f.Alarms.IsActive(eai_GPS_NO_VTG));
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), 0);
    EXPECT_FALSE(commsLost) << "NO GPS COMMS on the light bar";
    EXPECT_STREQ(AlarmText(eai_GPS_NO_VTG), "GPS SENDS NO VTG - SET THE RECEIVER TO SEND VTG");
}

// A multi-constellation receiver's capture (its GGA, VTG and RMC under the
// GPS and the Galileo talker each epoch) through the program's receiver
// link: as recorded, and with its Galileo talker as a combined "GN" one
// (the program reads $GNGGA and $GNVTG too, so each epoch brings two GGAs,
// and two VTGs or one). One fix an epoch, no slower VTG reported.
TEST(VtgSupply, AReceiverSendingEachEpochUnderTwoTalkersMakesOneFixAnEpoch) {
    std::ifstream in(testsupport::SharedDataDir() / "nmea" / "gpsd_telit-pls83-w.log", std::ios::binary);
    ASSERT_TRUE(in.is_open());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.size() > 7 && line[0] == '$') lines.push_back(line);
    }
    // "$GAGGA,...*77" as "$GNGGA,...*NN" (which: "GGA", "GGAVTG").
    auto renamed = [](const std::string& line, const std::string& which) {
        const std::string kind = line.substr(3, 3);
        if (line.compare(1, 2, "GA") != 0 || which.find(kind) == std::string::npos) return line + "\r\n";
        return nmeatest::Sentence("$GN" + line.substr(3, line.rfind('*') - 3));
    };
    for (const std::string which : {"", "GGA", "GGAVTG"}) {
        SCOPED_TRACE("Galileo talker as GN for: " + which);
        std::vector<std::string> epochs;
        for (const std::string& line : lines) {
            if (line.rfind("$GPGGA", 0) == 0) epochs.emplace_back();
            if (!epochs.empty()) epochs.back() += renamed(line, which);
        }
        ASSERT_GE(epochs.size(), 10u);
        const size_t taken = 2 + which.size() / 3;  // GGAs and VTGs the link hands on an epoch
        testsupport::KernelFixture f;
        KernelHarness h(f);
        f.Rig().GPSParams.CommsPort = "COM5";
        testsupport::PtyPair receiver{h.ports, "COM5"};
        h.BuildOnRealGpsLink();
        for (const std::string& epoch : epochs) {
            f.AdvanceMs(1000);
            ASSERT_TRUE(receiver.Write(epoch));
            ASSERT_TRUE(testsupport::WaitUntil([&] { return h.kernel->GetQueueLength() >= taken; }));
            while (h.kernel->GetQueueLength() > 0) h.Pass();
        }
        EXPECT_LE(h.kernel->GetProcessedFixes(), epochs.size()) << "no epoch makes two fixes";
        EXPECT_GE(h.kernel->GetProcessedFixes() + 1, epochs.size());
        EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_VTG_SLOWER_THAN_GGA), 0);
        EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_VTG), 0);
    }
}

}  // namespace vtgsupplytest
