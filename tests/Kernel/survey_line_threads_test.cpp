// A survey receiver's whole epoch (GGA, GLL, a GSA for each satellite
// system, the GSVs of four systems, RMC, VTG, ZDA, GST) at 5 Hz on 115200
// baud, about half the line, played on a pseudo-terminal through the
// program's GPS link into the kernel on its own thread, free-running as a
// receiver does, with a receiver's own unevenness once it runs: every fourth
// epoch sent late, so it leaves the next almost no pause, and that next
// epoch sending its RMC and VTG (or its GGA after its VTG) after a gap of its
// own. Every epoch makes its fix, with its own VTG.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "API/GPS_Interface/GPSInterface.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Kernel.h"
#include "API/SerialComms/SerialPort2.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/WaitUntil.h"

namespace surveylinetest {

using Clock = std::chrono::steady_clock;

enum class EDelivery { Uart, Whole, Epoch };

struct SSurveyCase {
    const char* name;
    // The receiver's sentences of one epoch, in order.
    std::vector<std::string> cycle;
    int intervalMs;
    int baudIndex;
    EDelivery delivery;
    int epochs;
    // From the fifth on, every fourth epoch ends this close to the next (0:
    // each on time), and the next has a 15 ms gap before the sentence after
    // `gapAfter`.
    int lateEndMs = 0;
    std::string gapAfter;
};

// Going north at 10 km/h; every tenth VTG (e % 10 == 5) says 0.0 km/h, and
// a fix at 0.0 km/h records no coverage row, so the rows show which GGA
// each VTG was paired with.
constexpr double kKmh = 10.0;
double VtgKmh(int e) { return e % 10 == 5 ? 0.0 : kKmh; }

std::string StampOf(int e, int intervalMs) {
    const int64_t ms = 36000000 + int64_t(e) * intervalMs;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d.%02d", int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000 / 10));
    return stamp;
}

std::string LatitudeOf(int e, int intervalMs) {
    const double minutes = 7.038 + e * (kKmh / 3.6 * intervalMs / 1000.0) / 1852.0;
    char lat[24];
    std::snprintf(lat, sizeof lat, "48%010.7f", minutes);
    return lat;
}

// One sentence of the survey receiver's epoch e. GGA carries its epoch in
// its height.
std::string SentenceOf(const std::string& kind, int e, int intervalMs) {
    using nmeatest::Sentence;
    const std::string stamp = StampOf(e, intervalMs), lat = LatitudeOf(e, intervalMs);
    char text[200];
    if (kind == "GGA") {
        std::snprintf(text, sizeof text, "$GNGGA,%s,%s,N,01131.0000000,E,4,24,0.6,%.3f,M,47.123,M,1.0,0000",
                      stamp.c_str(), lat.c_str(), 100.0 + e);
        return Sentence(text);
    }
    if (kind == "GLL") return Sentence("$GNGLL," + lat + ",N,01131.0000000,E," + stamp + ",A,D");
    if (kind == "RMC") {
        std::snprintf(text, sizeof text, "$GNRMC,%s,A,%s,N,01131.0000000,E,%.3f,0.00,171226,,,D,V", stamp.c_str(),
                      lat.c_str(), kKmh / 1.852);
        return Sentence(text);
    }
    if (kind == "VTG") {
        std::snprintf(text, sizeof text, "$GNVTG,0.00,T,,M,%.3f,N,%.3f,K,D", VtgKmh(e) / 1.852, VtgKmh(e));
        return Sentence(text);
    }
    if (kind == "ZDA") return Sentence("$GNZDA," + stamp + ",17,12,2026,00,00");
    if (kind == "GST") return Sentence("$GNGST," + stamp + ",0.98,0.012,0.009,81.2,0.011,0.010,0.021");
    if (kind == "HDT") return Sentence("$GNHDT,0.12,T");
    if (kind == "PROP") return Sentence("$PTNL,PJK," + stamp + ",121726,+5334872.201,N,+690123.502,E,3,24,1.2,EHT+100.123,M");
    // GSA of a system (its id last, as NMEA 4.1 writes it), GSV of a talker.
    if (kind.rfind("GSA", 0) == 0) {
        const char system = kind.size() > 3 ? kind[3] : '1';
        return Sentence(std::string("$GNGSA,A,3,02,05,06,11,12,13,15,19,20,24,25,29,1.1,0.6,0.9,") + system);
    }
    if (kind.rfind("GSV", 0) == 0) {
        // "GSVGP2": the GPS talker's second of its GSVs; every one the
        // longest a receiver writes (four satellites and the signal id).
        const std::string talker = kind.substr(3, 2);
        const char index = kind.size() > 5 ? kind[5] : '1';
        return Sentence("$" + talker + "GSV,3," + index +
                        ",12,02,63,293,48,05,17,042,40,06,10,148,36,11,44,254,46,1");
    }
    ADD_FAILURE() << "no sentence " << kind;
    return {};
}


class SurveyLineTest : public ::testing::TestWithParam<SSurveyCase> {};

TEST_P(SurveyLineTest, EveryEpochMakesOneFix) {
    const SSurveyCase& c = GetParam();
    testsupport::KernelFixture f;
    kerneltest::SimulatedPodRig(f, 0);
    f.Rig().MinCoverageDistance = 0.1;
    f.Rig().GPSParams.CommsPort = "COM5";
    f.Rig().GPSParams.BaudRateEnum = c.baudIndex;
    kerneltest::KernelHarness h(f);
    h.UseRealGpsLink();
    testsupport::PtyPair receiver{h.ports, "COM5"};
    auto kernel = h.StartThreaded();
    f.Work.SetApplicationOn(true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return kernel->GetGpsInterface()->IsPortOpen(); }));

    const int64_t byteUs = 10'000'000 / BaudRateFromIndex(c.baudIndex);
    auto play = [&](const std::string& bytes, Clock::time_point from) {
        switch (c.delivery) {
            case EDelivery::Epoch:
                std::this_thread::sleep_until(from + std::chrono::microseconds(int64_t(bytes.size()) * byteUs));
                ASSERT_TRUE(receiver.Write(bytes));
                return;
            case EDelivery::Whole:
                for (size_t i = 0; i < bytes.size();) {
                    size_t end = bytes.find('$', i + 1);
                    if (end == std::string::npos) end = bytes.size();
                    std::this_thread::sleep_until(from + std::chrono::microseconds(int64_t(end) * byteUs));
                    ASSERT_TRUE(receiver.Write(std::string_view(bytes).substr(i, end - i)));
                    i = end;
                }
                return;
            case EDelivery::Uart:
                // A UART's receive FIFO hands over its bytes a few at a time.
                for (size_t i = 0; i < bytes.size(); i += 8) {
                    const size_t n = std::min<size_t>(8, bytes.size() - i);
                    std::this_thread::sleep_until(from + std::chrono::microseconds(int64_t(i + n) * byteUs));
                    ASSERT_TRUE(receiver.Write(std::string_view(bytes).substr(i, n)));
                }
                return;
        }
    };
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(200);
    for (int e = 0; e < c.epochs; ++e) {
        // The epoch as the receiver sends it: one run of bytes, or two
        // with its gap between.
        std::string first, second;
        bool afterGap = false;
        for (const std::string& kind : c.cycle) {
            (afterGap ? second : first) += SentenceOf(kind, e, c.intervalMs);
            afterGap = afterGap || (c.lateEndMs > 0 && e >= 4 && e % 4 == 1 && kind == c.gapAfter);
        }
        const int64_t sendUs = int64_t(first.size() + second.size()) * byteUs + (second.empty() ? 0 : 15000);
        ASSERT_LT(sendUs, int64_t(c.intervalMs) * 700) << "the line carries the epoch";
        Clock::time_point from = due;
        if (c.lateEndMs > 0 && e >= 4 && e % 4 == 0)
            from = due + std::chrono::microseconds(int64_t(c.intervalMs - c.lateEndMs) * 1000 - sendUs);
        play(first, from);
        if (!second.empty())
            play(second, from + std::chrono::microseconds(int64_t(first.size()) * byteUs + 15000));
        (void)receiver.Read(4096, std::chrono::milliseconds(0));
        due += std::chrono::milliseconds(c.intervalMs);
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return kerneltest::KernelHarness::NewestFix(*kernel, f.Work).epoch == c.epochs - 1; }))
        << "the last epoch's fix";
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_VTG), 0);
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), 0);
    kernel->Stop();
    kernel.reset();
    // Every epoch from the third on (the first may go while the order is
    // learned) made its fix with its own VTG: a coverage row, but for the
    // ones at 0.0 km/h.
    const auto rows = kerneltest::KernelHarness::RowsByEpoch(f, 2, c.epochs, VtgKmh);
    EXPECT_EQ(rows.missing, rows.zero)
        << "epochs without a coverage row (lost, or a 0.0 km/h VTG paired with their GGA)";
}

std::vector<std::string> GgaFirst() {
    return {"GGA",    "PROP",   "GLL",    "GSA1",   "GSA2",   "GSA3", "GSA4", "GSVGP1", "GSVGP2", "GSVGP3",
            "GSVGL1", "GSVGL2", "GSVGA1", "GSVGA2", "GSVGB1", "HDT",  "RMC",  "VTG",    "ZDA",    "GST"};
}
std::vector<std::string> RmcFirst() {
    return {"RMC",    "VTG",    "GGA",    "GSA1",   "GSA2",   "GSA3",   "GSA4",   "GSVGP1", "GSVGP2",
            "GSVGP3", "GSVGL1", "GSVGL2", "GSVGA1", "GSVGA2", "GSVGB1", "GLL",    "ZDA",    "GST"};
}
std::vector<std::string> VtgFirst() {
    return {"VTG",    "GGA",    "GLL",    "GSA1",   "GSA2",   "GSA3",   "GSVGP1", "GSVGP2",
            "GSVGP3", "GSVGL1", "GSVGL2", "GSVGA1", "GSVGB1", "RMC",    "ZDA",    "GST"};
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, SurveyLineTest,
    ::testing::Values(SSurveyCase{"GgaFirstLateEpochsUart", GgaFirst(), 200, 12, EDelivery::Uart, 25, 3, "GSVGB1"},
                      SSurveyCase{"VtgFirstLateEpochsUart", VtgFirst(), 200, 12, EDelivery::Uart, 25, 3, "VTG"},
                      SSurveyCase{"RmcFirstLateEpochsWhole", RmcFirst(), 200, 12, EDelivery::Whole, 25, 3, "VTG"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace surveylinetest
