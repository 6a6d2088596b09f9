// A receiver on a pseudo-terminal through the program's GPS link into the
// kernel running on its own thread on the system clock: the whole path a
// fix takes in the cab. The receiver sends its epoch's sentences at the
// port's baud; every tenth VTG says 0.0 km/h, and a fix at 0.0 km/h
// records no coverage row, so the rows missing from the job file show
// which GGA each VTG was paired with (each GGA carries its epoch in its
// height). Also a steering controller talking just before each epoch, and
// a receiver sending GGA and RMC without VTG.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "API/GPS_Interface/GPSInterface.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Kernel.h"
#include "API/Platform/Clock.h"
#include "API/SerialComms/SerialPort2.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/WaitUntil.h"

namespace receiverlinetest {

using Clock = std::chrono::steady_clock;

constexpr const char* kController = "$PMJW1,0000,1,F,1.5,90.0,512,3,500,498,510,505,520*4D\r\n";

struct SReceiverCase {
    const char* name;
    std::vector<std::string> cycle;  // the receiver's sentences of one epoch, in order
    int intervalMs;
    int baudIndex;
    int epochs;
    bool autosteer = false;
    // The steering controller's sentence ending this long before each
    // epoch's first byte (-1: none on the line).
    int controllerLeadMs = -1;
    // Each sentence handed over whole when its last byte is due (a bridge,
    // the controller forwarding the receiver's stream), and the receiver
    // silent this long after the port opened (it starts late).
    bool whole = false;
    int silentMs = 0;
};

// Epoch e: stamped 10:00:00 + e intervals, its GGA at height 100 + e,
// going north at 10 km/h; every tenth VTG (e % 10 == 5) says 0.0 km/h.
double Kmh(int e) { return e % 10 == 5 ? 0.0 : 10.0 + 0.01 * (e % 10); }

std::string SentenceOf(const std::string& talkerKind, int e, int intervalMs) {
    // "GNGGA": another talker's GGA of the same epoch; "GGA": the GPS one's.
    const bool gn = talkerKind.size() == 5;
    const std::string kind = gn ? talkerKind.substr(2) : talkerKind;
    const int64_t ms = 36000000 + int64_t(e) * intervalMs;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d.%02d", int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000 / 10));
    // 10 km/h north in minutes of latitude.
    const double minutes = 7.038 + e * (10.0 / 3.6 * intervalMs / 1000.0) / 1852.0;
    char lat[24];
    std::snprintf(lat, sizeof lat, "48%08.5f", minutes);
    char text[160];
    if (kind == "GGA") {
        std::snprintf(text, sizeof text, "$GPGGA,%s,%s,N,01131.00000,E,4,11,0.9,%.1f,M,0.0,M,,", stamp, lat,
                      100.0 + e);
    } else if (kind == "VTG") {
        std::snprintf(text, sizeof text, "$GPVTG,000.0,T,,M,%05.2f,N,%06.2f,K,D", Kmh(e) / 1.852, Kmh(e));
    } else if (kind == "RMC") {
        std::snprintf(text, sizeof text, "$GPRMC,%s,A,%s,N,01131.00000,E,%05.2f,000.0,171226,003.1,W,D", stamp, lat,
                      Kmh(e) / 1.852);
    } else if (kind == "GSA") {
        std::snprintf(text, sizeof text, "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
    } else {
        std::snprintf(text, sizeof text, "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00");
    }
    if (gn) text[2] = 'N';
    return nmeatest::Sentence(text);
}

using SNewestFix = kerneltest::KernelHarness::SNewestFix;
using kerneltest::KernelHarness;

class ReceiverLineTest : public ::testing::TestWithParam<SReceiverCase> {};

// The receiver's epochs, each after the one before has made its fix (a fix
// that waits for anything after its own epoch's sentences stops the play):
// every fix pairs the GGA with the VTG of its own epoch, and NO GPS COMMS
// never comes while the receiver talks. Without VTG the driver is told.
TEST_P(ReceiverLineTest, EachFixRunsWithItsOwnEpochsVtgAsItsEpochEnds) {
    const SReceiverCase& c = GetParam();
    const bool sendsVtg = std::find(c.cycle.begin(), c.cycle.end(), "VTG") != c.cycle.end();
    testsupport::KernelFixture f;
    kerneltest::SimulatedPodRig(f, c.autosteer ? 1 : 0);
    f.Rig().MinCoverageDistance = 0.1;  // a row for every fix at 5 Hz too
    f.Rig().GPSParams.CommsPort = "COM5";
    f.Rig().GPSParams.BaudRateEnum = c.baudIndex;
    kerneltest::KernelHarness h(f);
    h.UseRealGpsLink();
    testsupport::PtyPair receiver{h.ports, "COM5"};
    auto kernel = h.StartThreaded();
    f.Work.SetApplicationOn(true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return kernel->GetGpsInterface()->IsPortOpen(); }));
    const int noCommsBefore = f.Alarms.RaiseCount(eai_GPS_NO_COMMS);

    // Each sentence at the port's baud, four bytes at a time once the line
    // has carried them.
    const int64_t byteUs = 10'000'000 / BaudRateFromIndex(c.baudIndex);
    auto play = [&](const std::string& bytes, Clock::time_point from) {
        if (c.whole) {
            for (size_t i = 0; i < bytes.size();) {
                size_t end = bytes.find('$', i + 1);
                if (end == std::string::npos) end = bytes.size();
                std::this_thread::sleep_until(from + std::chrono::microseconds(int64_t(end) * byteUs));
                ASSERT_TRUE(receiver.Write(std::string_view(bytes).substr(i, end - i)));
                i = end;
            }
            return;
        }
        for (size_t i = 0; i < bytes.size(); i += 4) {
            const size_t n = std::min<size_t>(4, bytes.size() - i);
            std::this_thread::sleep_until(from + std::chrono::microseconds(int64_t(i + n) * byteUs));
            ASSERT_TRUE(receiver.Write(std::string_view(bytes).substr(i, n)));
        }
    };
    const std::string controller = kController;
    const auto controllerTime = std::chrono::microseconds(int64_t(controller.size()) * byteUs);
    const auto lead = std::chrono::milliseconds(std::max(0, c.controllerLeadMs));
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(200 + c.silentMs);
    for (int e = 0; e < c.epochs; ++e) {
        std::string epoch;
        for (const std::string& kind : c.cycle) epoch += SentenceOf(kind, e, c.intervalMs);
        const size_t others = c.controllerLeadMs >= 0 ? controller.size() : 0;
        ASSERT_LT(int64_t(epoch.size() + others) * byteUs, int64_t(c.intervalMs) * 900)
            << "the line carries the epoch";
        // A late test thread moves the epochs on, never closer together.
        due = std::max(due, Clock::now() + controllerTime + lead + std::chrono::milliseconds(1));
        if (c.controllerLeadMs >= 0) play(controller, due - lead - controllerTime);
        play(epoch, due);
        if (sendsVtg && e >= 2) {
            // The epoch's fix runs before anything of the next epoch comes
            // (after the first epochs, which may go while the order is
            // learned), with its own epoch's speed.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return KernelHarness::NewestFix(*kernel, f.Work).epoch == e; }))
                << "the fix of epoch " << e << " waits for what comes after its epoch";
            EXPECT_NEAR(KernelHarness::NewestFix(*kernel, f.Work).kmh, Kmh(e), 0.001) << "the speed of the fix of epoch " << e;
        }
        (void)receiver.Read(4096, std::chrono::milliseconds(0));  // the kernel's steer sentences
        due += std::chrono::milliseconds(c.intervalMs);
    }
    if (!sendsVtg) {
        EXPECT_TRUE(testsupport::WaitUntil([&] { return f.Alarms.RaiseCount(eai_GPS_NO_VTG) > 0; }))
            << "GPS SENDS NO VTG";
    }
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), noCommsBefore) << "NO GPS COMMS while the receiver talks";
    kernel->Stop();
    kernel.reset();

    if (!sendsVtg) {
        EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_VTG_SLOWER_THAN_GGA), 0);
        return;
    }
    // Epochs without a coverage row, from the third on: the 0.0 km/h ones.
    const auto rows = KernelHarness::RowsByEpoch(f, 2, c.epochs, Kmh);
    EXPECT_EQ(rows.missing, rows.zero) << "epochs without a coverage row (a 0.0 km/h VTG paired with their GGA)";
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_VTG), 0);
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_VTG_SLOWER_THAN_GGA), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, ReceiverLineTest,
    ::testing::Values(
        // GGA-first with the full satellite set between GGA and VTG.
        SReceiverCase{"GgaGsaGsvSetRmcVtgFiveHz38400", {"GGA", "GSA", "GSV", "GSV", "GSV", "RMC", "VTG"}, 200, 9, 50},
        // A survey receiver's whole epoch: sixteen sentences, about 1 kB.
        SReceiverCase{"SurveySetFiveHz115200",
                      {"GGA", "GSA", "GSA", "GSA", "GSV", "GSV", "GSV", "GSV", "GSV", "GSV", "GSV", "GSV", "GSV",
                       "RMC", "VTG", "GSA"},
                      200, 12, 25},
        // VTG-first with a GSA between.
        SReceiverCase{"VtgGsaGgaFiveHz9600", {"VTG", "GSA", "GGA"}, 200, 6, 50},
        // An autosteer rig, STEER not engaged: the controller's sentence
        // ending 2 ms before each epoch's GGA.
        SReceiverCase{"GgaVtgOneHz4800ControllerJustBefore", {"GGA", "VTG"}, 1000, 5, 20, true, 2},
        // Two talkers' GGA and VTG of each epoch.
        SReceiverCase{"GpAndGnGgaGpAndGnVtgFiveHz38400", {"GGA", "GNGGA", "GSA", "VTG", "GNVTG"}, 200, 9, 50},
        SReceiverCase{"GpAndGnGgaOneVtgFiveHz38400", {"GGA", "GNGGA", "GSA", "VTG"}, 200, 9, 50},
        SReceiverCase{"GpAndGnVtgGpAndGnGgaFiveHz38400", {"VTG", "GNVTG", "GSA", "GGA", "GNGGA"}, 200, 9, 50},
        // A busy line: RMC, VTG, GGA at 2 Hz fill 4800 baud to four fifths,
        // and a GSA more at 5 Hz on 14400 to nine tenths.
        SReceiverCase{"RmcVtgGgaTwoHz4800", {"RMC", "VTG", "GGA"}, 500, 5, 16},
        SReceiverCase{"RmcGsaVtgGgaFiveHz14400", {"RMC", "GSA", "VTG", "GGA"}, 200, 7, 40},
        // A receiver that starts after the program, its sentences handed
        // over whole: the read before its first one found nothing.
        SReceiverCase{"LateStartWholeRmcVtgGgaTwoHz4800", {"RMC", "VTG", "GGA"}, 500, 5, 12, false, -1, true, 700},
        SReceiverCase{"LateStartWholeRmcVtgGgaFiveHz38400", {"RMC", "VTG", "GGA"}, 200, 9, 25, false, -1, true, 700},
        // An autosteer rig: the controller forwards the receiver's
        // sentences whole and sends its own just before each epoch, the
        // line nine tenths full (a read held up on a loaded machine makes
        // the next one look faster than the baud).
        SReceiverCase{"LateStartWholeVtgGgaFiveHz9600ControllerJustBefore", {"VTG", "GGA"}, 200, 6, 25, true, 0, true,
                      700},
        // GGA and RMC, no VTG.
        SReceiverCase{"GgaRmcNoVtgFiveHz9600", {"GGA", "RMC"}, 200, 6, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// The receiver link fed reads of the test's making (when each read
// returned, on the line's clock); its own thread reads nothing, whatever the
// kernel does with it.
class ScriptedReadsLink : public CGPS_Interface {
public:
    using CGPS_Interface::CGPS_Interface;
    using CGPS_Interface::ReceiveBytes;

protected:
    bool InternalExecute() override {
        while (!IsTerminated()) WaitForWake(50);
        return true;
    }
};

struct SHeldCase {
    const char* name;
    int delivery;  // the delivery whose read returns late (-1: none)
    int heldMs;
};

class ReceiverLineHeldUpTest : public ::testing::TestWithParam<SHeldCase> {};

// VTG, GGA at 5 Hz on 9600 baud on an autosteer rig, the controller's
// sentence ending as each epoch's first byte is due, each sentence handed
// over whole, the receiver starting after the port was quiet; the link's
// thread held up once, so that its read returns late with what came
// meanwhile (the read after it looks faster than the baud). The reads are
// scripted, so the case is the same on any machine. Every fix from the
// second epoch on runs as its own epoch's GGA comes, through the kernel.
TEST_P(ReceiverLineHeldUpTest, EachFixHasItsOwnEpochsVtgWhateverOneLateReadDoes) {
    const SHeldCase& c = GetParam();
    testsupport::KernelFixture f;
    kerneltest::SimulatedPodRig(f, 1);
    f.Rig().GPSParams.CommsPort = "COM5";
    f.Rig().GPSParams.BaudRateEnum = 6;
    kerneltest::KernelHarness h(f);
    ScriptedReadsLink* link = nullptr;
    h.links.Maker = [&](const SKernelFlags&) {
        auto made = std::make_unique<ScriptedReadsLink>(CGPS_Interface::kId, "GPS_Interface", h.GpsLinkSetup());
        link = made.get();
        return SGpsLink::Receiver(std::move(made));
    };
    auto kernel = h.StartThreaded();
    ASSERT_NE(link, nullptr);
    // The link's thread has set up its state (and touches it no more).
    ASSERT_TRUE(testsupport::WaitUntil([&] { return link->IsInitialised(); }));

    const int64_t byteUs = 10'000'000 / 9600;
    const int epochs = 10;
    struct SDelivery {
        int64_t atUs;
        std::string bytes;
    };
    const platform::SteadyClock lineClock;
    const int64_t openUs = lineClock.NowUs();
    const auto openAt = Clock::now();
    std::vector<SDelivery> deliveries;
    for (int e = 0; e < epochs; ++e) {
        int64_t at = openUs + 700'000 + int64_t(e) * 200'000;
        deliveries.push_back({at, kController});
        for (const std::string& sentence : {SentenceOf("VTG", e, 200), SentenceOf("GGA", e, 200)}) {
            at += int64_t(sentence.size()) * byteUs;
            deliveries.push_back({at, sentence});
        }
    }
    // Each read returns as its bytes come (or empty after its time-out);
    // the held-up one later, with what came meanwhile. Each fix is waited
    // for before the next epoch's first read.
    int64_t listenUs = openUs;
    size_t next = 0;
    std::string wrong;
    while (next < deliveries.size()) {
        const int64_t dueUs = deliveries[next].atUs;
        if (dueUs > listenUs + CGPS_Interface::kReadTimeoutMs * 1000) {
            listenUs += CGPS_Interface::kReadTimeoutMs * 1000;
            std::this_thread::sleep_until(openAt + std::chrono::microseconds(listenUs - openUs));
            link->ReceiveBytes(nullptr, 0, listenUs, true);
            continue;
        }
        int64_t returnUs = std::max(listenUs, dueUs);
        if (int(next) == c.delivery) returnUs += c.heldMs * 1000;
        std::string bytes;
        while (next < deliveries.size() && deliveries[next].atUs <= returnUs) bytes += deliveries[next++].bytes;
        std::this_thread::sleep_until(openAt + std::chrono::microseconds(returnUs - openUs));
        link->ReceiveBytes(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), returnUs, true);
        listenUs = returnUs;
        // The epoch's GGA is in: its fix, with its own VTG's speed.
        const int e = int(next / 3) - 1;
        if (next % 3 != 0 || e < 1) continue;
        // (A VTG-first receiver taken as GGA-first runs the fix of each
        // GGA with the next epoch's VTG: an epoch late.)
        if (!testsupport::WaitUntil([&] { return KernelHarness::NewestFix(*kernel, f.Work).epoch == e; }, std::chrono::seconds(3))) {
            std::ostringstream what;
            what << ' ' << e << " (the newest fix is of " << KernelHarness::NewestFix(*kernel, f.Work).epoch << ")";
            wrong += what.str();
        }
    }
    kernel->Stop();
    EXPECT_EQ(wrong, "") << "epochs whose fix did not run as their GGA came";
}

INSTANTIATE_TEST_SUITE_P(Kernel, ReceiverLineHeldUpTest,
                         ::testing::Values(SHeldCase{"NoneHeldUp", -1, 0},
                                           SHeldCase{"FirstControllerSentence10ms", 0, 10},
                                           SHeldCase{"FirstVtg100ms", 1, 100}, SHeldCase{"FirstGga30ms", 2, 30},
                                           SHeldCase{"SecondVtg60ms", 4, 60}),
                         [](const auto& info) { return std::string(info.param.name); });

// A receiver that talks but whose every GGA is refused (a quality no
// receiver defines) is not a receiver without communications: the driver
// sees GPS GGA REFUSED with the field refused, comms but no fix, never NO
// GPS COMMS; the first GGA read brings the fix back and ends the alarm.
TEST(ReceiverLine, EveryGgaRefusedIsSaidAsSuchNotAsNoComms) {
    testsupport::KernelFixture f;
    kerneltest::SimulatedPodRig(f, 0);
    f.Rig().GPSParams.CommsPort = "COM5";
    f.Rig().GPSParams.BaudRateEnum = 6;
    kerneltest::KernelHarness h(f);
    h.UseRealGpsLink();
    testsupport::PtyPair receiver{h.ports, "COM5"};
    CKernelContext context = f.Context();
    context.Clock = nullptr;
    auto kernel = std::make_unique<CKernel>(context, h.links,
                                            h.feedback.Options(kerneltest::KernelHarness::ThreadedOptions()));
    ASSERT_TRUE(kernel->Initialize());
    for (uint8_t id : {eai_GPS_NO_COMMS, eai_GPS_PORT_OPEN_FAILED}) f.Alarms.Clear(id);
    ASSERT_TRUE(kernel->Start());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return kernel->GetGpsInterface()->IsPortOpen(); }));
    const int noCommsBefore = f.Alarms.RaiseCount(eai_GPS_NO_COMMS);

    // 5 Hz epochs until `done` holds (at most 20 s).
    int e = 0;
    auto playUntil = [&](bool refused, const std::function<bool()>& done) {
        for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end; ++e) {
            std::string gga = SentenceOf("GGA", e, 200);
            if (refused) {
                // Quality 4 made 12, the checksum made right again.
                const size_t q = gga.find(",E,4,");
                gga = nmeatest::Sentence(gga.substr(0, q) + ",E,12," + gga.substr(q + 5, gga.find('*') - q - 5));
            }
            if (!receiver.Write(gga + SentenceOf("VTG", e, 200))) return false;
            (void)receiver.Read(4096, std::chrono::milliseconds(0));
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    };
    ASSERT_TRUE(playUntil(true, [&] { return f.Alarms.IsActive(eai_GPS_GGA_REFUSED); })) << "GPS GGA REFUSED";
    EXPECT_EQ(f.Alarms.Detail(eai_GPS_GGA_REFUSED), "QUALITY ERROR");
    EXPECT_TRUE(f.Work.GetGpsCommsOk());
    EXPECT_FALSE(f.Work.GetGpsHaveFix());
    EXPECT_FALSE(f.Alarms.IsActive(eai_GPS_NO_VTG));
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), noCommsBefore) << "NO GPS COMMS while the receiver talks";
    ASSERT_TRUE(playUntil(false, [&] { return !f.Alarms.IsActive(eai_GPS_GGA_REFUSED); }));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return f.Work.GetGpsHaveFix(); }));
    EXPECT_EQ(f.Alarms.RaiseCount(eai_GPS_NO_COMMS), noCommsBefore);
    kernel->Stop();
}

}  // namespace receiverlinetest
