// The GPS link's line timing on a pseudo-terminal: a receiver at 5 Hz on a
// 9600-baud line two thirds full, its bytes paced as the line would carry
// them, in both orders. The quiet before each epoch's first sentence is
// what separates the epochs, so the order is learned from it, whereas the
// gaps between arrivals are mostly sending time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Kernel/FixAssembly.h"
#include "API/Kernel/SentenceOrder.h"
#include "API/Platform/Clock.h"
#include "tests/GPS_Interface/GpsLinkFixture.h"

namespace gpslinktimingtest {

using namespace gpstest;

struct STimed {
    int kind;
    int64_t quietUs;
    int64_t ageUs;
};

class TimedLinkBase : public GpsLinkFixture {
protected:
    std::mutex lock;
    std::vector<STimed> timed;

    static void OnPacket(void* self, int32_t kind, CMessagePacketBase* p) {
        auto* t = static_cast<TimedLinkBase*>(self);
        std::lock_guard<std::mutex> g(t->lock);
        t->timed.push_back({kind, p->GetQuietBeforeUs(), p->GetFirstByteAgeUs()});
    }
};

class GpsLinkTimingTest : public TimedLinkBase, public ::testing::WithParamInterface<bool> {};

TEST_P(GpsLinkTimingTest, TheQuietBeforeEachEpochShowsTheOrderOnABusyLine) {
    const bool vtgFirst = GetParam();
    gpsParams.BaudRateEnum = 6;  // 9600
    link = std::make_unique<CGPS_Interface>(CGPS_Interface::kId, "GPS_Interface", MakeSetup());
    ASSERT_TRUE(link->Subscribe(0x306, &TimedLinkBase::OnPacket, static_cast<TimedLinkBase*>(this)));
    link->Start();
    ASSERT_TRUE(WaitUntil([&] { return link->IsPortOpen(); }));

    // About 116 bytes an epoch, back to back: 60 % of 9600 baud at 5 Hz.
    const std::string gga = Gga(4, 11);
    const std::string vtg = Vtg("054.7", "010.2");
    const std::string epoch = vtgFirst ? vtg + gga : gga + vtg;
    const auto byte = std::chrono::microseconds(1042);
    const int epochs = 15;
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    for (int e = 0; e < epochs; ++e) {
        const auto epochStart = due;
        for (size_t i = 0; i < epoch.size(); i += 4) {
            std::this_thread::sleep_until(epochStart + byte * int(i + 4));
            ASSERT_TRUE(pty->Write(epoch.substr(i, 4)));
        }
        due = epochStart + std::chrono::milliseconds(200);
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> g(lock);
        return timed.size() >= size_t(2 * epochs);
    }));
    std::lock_guard<std::mutex> g(lock);
    CSentenceOrder order;
    int separated = 0;
    for (size_t i = 0; i < timed.size(); ++i) {
        const STimed& t = timed[i];
        // Every sentence is stamped (how long its sending took depends on
        // how evenly this thread could pace the bytes).
        EXPECT_GT(t.ageUs, 0) << "sentence " << i;
        order.Mark(t.kind == emk_GGA, t.quietUs);
        if (i % 2 == 1 && i > 1) separated += CSentenceOrder::ClearlyLonger(timed[i - 1].quietUs, t.quietUs) ? 1 : 0;
    }
    EXPECT_EQ(order.VtgLeads(), vtgFirst);
    // The line's own quiet (about 80 ms) against the few milliseconds
    // between the sentences of an epoch, in most epochs even on a loaded
    // machine.
    EXPECT_GE(separated, epochs / 2);
}

INSTANTIATE_TEST_SUITE_P(GpsLink, GpsLinkTimingTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "VtgFirst" : "GgaFirst"); });

// The link fed reads of its own making (its thread parked): when each read
// returned, on the link's clock.
class ScriptedReadsLink : public CGPS_Interface {
public:
    using CGPS_Interface::CGPS_Interface;
    using CGPS_Interface::ReceiveBytes;
};

struct SPaceCase {
    const char* name;
    int intervalMs;
    // One read early in the run brings an epoch at once after the read
    // before (a port faster than its baud, or a thread held up): the port
    // is judged fast, and later epochs at the baud judge it again.
    bool oneFastRead;
};

class GpsLinkPaceTest : public TimedLinkBase, public ::testing::WithParamInterface<SPaceCase> {};

// RMC, VTG, GGA at 4800 baud, each sentence handed over whole when its last
// byte is due (a bridge, a controller forwarding the receiver's stream),
// each epoch's first sentence shortly after a read that found nothing (the
// receiver started late, or paused longer than a read waits). The quiet
// before each epoch's VTG is the epoch's pause; the GGA right after its VTG
// has none, so the order is learned from them.
TEST_P(GpsLinkPaceTest, WholeSentencesAfterAQuietLineAreTimedAtTheBaud) {
    const SPaceCase c = GetParam();
    gpsParams.BaudRateEnum = 5;  // 4800
    auto scripted = std::make_unique<ScriptedReadsLink>(CGPS_Interface::kId, "GPS_Interface", MakeSetup());
    ScriptedReadsLink* l = scripted.get();
    link = std::move(scripted);
    ASSERT_TRUE(l->Subscribe(0x306, &TimedLinkBase::OnPacket, static_cast<TimedLinkBase*>(this)));
    l->Start();
    ASSERT_TRUE(WaitUntil([&] { return l->IsPortOpen(); }));
    l->Pause();

    const int64_t byteUs = 10'000'000 / 4800;
    const std::string rmc =
        nmeatest::Sentence("$GPRMC,123519.00,A,4807.038,N,01131.000,E,005.5,054.7,171226,003.1,W");
    const std::string vtg = Vtg("054.7", "010.2");
    const std::string gga = Gga(4, 11);
    int64_t at = platform::SteadyClock().NowUs() + 1'000'000;
    auto read = [&](const std::string& bytes, int64_t readAtUs) {
        l->ReceiveBytes(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), readAtUs, true);
    };
    const int epochs = 8;
    for (int e = 0; e < epochs; ++e) {
        const int64_t start = at + int64_t(e) * c.intervalMs * 1000;
        const int64_t rmcEnd = start + int64_t(rmc.size()) * byteUs;
        const int64_t vtgEnd = rmcEnd + int64_t(vtg.size()) * byteUs;
        const int64_t ggaEnd = vtgEnd + int64_t(gga.size()) * byteUs;
        if (c.oneFastRead && e == 1) {
            read(rmc, rmcEnd);
            read(vtg + gga, rmcEnd + 2000);
            continue;
        }
        // A read that found nothing just before the RMC came.
        read("", rmcEnd - 20000);
        read(rmc, rmcEnd);
        read(vtg, vtgEnd);
        read(gga, ggaEnd);
    }
    l->Start();
    link.reset();
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(timed.size(), size_t(2 * epochs));
    // After the first epoch (and the fast one with the three after it).
    const int firstJudged = c.oneFastRead ? 5 : 1;
    CSentenceOrder order;
    for (int e = 0; e < epochs; ++e) {
        const STimed& v = timed[size_t(2 * e)];
        const STimed& a = timed[size_t(2 * e + 1)];
        ASSERT_EQ(v.kind, emk_VTG);
        ASSERT_EQ(a.kind, emk_GGA);
        order.Mark(false, v.quietUs);
        order.Mark(true, a.quietUs);
        if (e < firstJudged) continue;
        // At least the pause: the interval less the epoch's sending time
        // (an RMC's first bytes are not put before the read that found
        // nothing).
        const int64_t pauseUs = int64_t(c.intervalMs) * 1000 - int64_t(rmc.size() + vtg.size() + gga.size()) * byteUs;
        EXPECT_GE(v.quietUs, pauseUs - 5000) << "the quiet before the VTG of epoch " << e;
        EXPECT_LT(a.quietUs, 5000) << "the quiet before the GGA of epoch " << e;
    }
    EXPECT_TRUE(order.VtgLeads());
}

INSTANTIATE_TEST_SUITE_P(GpsLink, GpsLinkPaceTest,
                         ::testing::Values(SPaceCase{"TwoHz", 500, false}, SPaceCase{"OneHz", 1000, false},
                                           SPaceCase{"TwoHzOneFastRead", 500, true},
                                           SPaceCase{"OneHzOneFastRead", 1000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace gpslinktimingtest

namespace gpslinkheldtest {

using namespace gpstest;
using gpslinktimingtest::ScriptedReadsLink;

// Epoch e of a receiver at 5 Hz: its GGA stamped 10:00:00 + e/5 s, its VTG
// at 5.00 + e/100 km/h, going nowhere.
std::string HeldGga(int e) {
    const int64_t ms = 36000000 + int64_t(e) * 200;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d.%02d", int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000 / 10));
    return nmeatest::Sentence(std::string("$GPGGA,") + stamp + ",4807.038,N,01131.000,E,4,11,0.9,545.4,M,46.9,M,,");
}
std::string HeldVtg(int e) {
    char kph[16];
    std::snprintf(kph, sizeof kph, "%06.2f", 5.0 + e / 100.0);
    return Vtg("054.7", kph);
}

struct SHeldGot {
    int kind;
    int epoch;
    int64_t quietUs;
    bool lineTimed;
};

class HeldUpReadTest : public GpsLinkFixture {
protected:
    std::vector<SHeldGot> got;
    static void OnPacket(void* self, int32_t kind, CMessagePacketBase* p) {
        auto* t = static_cast<HeldUpReadTest*>(self);
        int epoch = -1;
        if (kind == emk_GGA) {
            const auto& g = static_cast<const CGPS_GGAPacket&>(*p);
            epoch = int((((int64_t(g.GetHours()) * 60 + g.GetMinutes()) * 60 + g.GetSeconds()) * 100 +
                         g.GetHundredths() - 3600000) /
                        20);
        } else if (kind == emk_VTG) {
            epoch = int(std::lround((static_cast<const CGPS_VTGPacket&>(*p).SpeedKph - 5.0) * 100.0));
        } else {
            return;
        }
        t->got.push_back({kind, epoch, p->GetQuietBeforeUs(), p->GetFirstByteAgeUs() >= 0});
    }
};

struct SHeld {
    int silentMs;  // the receiver's silence after the port opened
    int delivery;  // the held-up delivery (-1: none)
    int heldMs;
};

// VTG, GGA at 5 Hz on 9600 baud with the steering controller's sentence
// just before each epoch, each sentence handed over whole when its last
// byte is due, the receiver starting after the port was quiet. The link's
// thread is held up once (its read returns late, with what came meanwhile):
// the next read looks faster than the baud. Each fix still pairs the VTG
// of its own epoch from the first epochs on.
TEST_F(HeldUpReadTest, OneHeldUpReadDecidesNeitherTheTimingNorTheOrder) {
    const std::string controller = "$PMJW1,0000,1,F,1.5,90.0,512,3,500,498,510,505,520*4D\r\n";
    const int64_t byteUs = 10'000'000 / 9600;
    const int epochs = 10;
    struct SDelivery {
        int64_t atUs;
        std::string bytes;
        int epoch;
    };
    // Each of the first two epochs' three deliveries and one later one,
    // held up 10 to 150 ms; the receiver's first sentence long after the
    // last read that found nothing, or just after it.
    std::vector<SHeld> cases;
    for (int silentMs : {700, 565}) {
        cases.push_back({silentMs, -1, 0});
        for (int d : {0, 1, 2, 3, 4, 5, 13}) {
            for (int ms : {10, 30, 60, 100, 150}) cases.push_back({silentMs, d, ms});
        }
    }
    for (const SHeld& h : cases) {
        SCOPED_TRACE(::testing::Message() << "silent " << h.silentMs << " ms, delivery " << h.delivery << " held up "
                                          << h.heldMs << " ms");
        got.clear();
        gpsParams.BaudRateEnum = 6;
        auto scripted = std::make_unique<ScriptedReadsLink>(CGPS_Interface::kId, "GPS_Interface", MakeSetup());
        ScriptedReadsLink* l = scripted.get();
        link = std::move(scripted);
        ASSERT_TRUE(l->Subscribe(0x306, &HeldUpReadTest::OnPacket, this));
        l->Start();
        ASSERT_TRUE(WaitUntil([&] { return l->IsPortOpen(); }));
        l->Pause();

        const int64_t openUs = platform::SteadyClock().NowUs() + 1'000'000;
        std::vector<SDelivery> deliveries;
        for (int e = 0; e < epochs; ++e) {
            // The controller's sentence ends as the epoch's first byte is due.
            int64_t at = openUs + int64_t(h.silentMs) * 1000 + int64_t(e) * 200'000;
            deliveries.push_back({at, controller, e});
            for (const std::string& s : {HeldVtg(e), HeldGga(e)}) {
                at += int64_t(s.size()) * byteUs;
                deliveries.push_back({at, s, e});
            }
        }
        // The thread's reads: each returns as bytes come (or empty after
        // its time-out); the held-up one later, with what came meanwhile.
        std::vector<std::pair<int64_t, int>> reads;  // when, and the epoch of its last byte
        int64_t listenUs = openUs;
        size_t next = 0;
        while (next < deliveries.size()) {
            const SDelivery& d = deliveries[next];
            if (d.atUs > listenUs + CGPS_Interface::kReadTimeoutMs * 1000) {
                listenUs += CGPS_Interface::kReadTimeoutMs * 1000;
                l->ReceiveBytes(nullptr, 0, listenUs, true);
                continue;
            }
            int64_t returnUs = std::max(listenUs, d.atUs);
            if (int(next) == h.delivery) returnUs += h.heldMs * 1000;
            std::string bytes;
            while (next < deliveries.size() && deliveries[next].atUs <= returnUs) bytes += deliveries[next++].bytes;
            l->ReceiveBytes(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), returnUs, true);
            listenUs = returnUs;
        }
        l->Start();
        link.reset();

        // The kernel's assembly of what the link handed on.
        struct SRunner : CFixAssembly::IRunner {
            CFixAssembly* fixes = nullptr;
            std::vector<std::pair<int, int>> runs;
            void FixCompleted(const CGPS_GGAPacket&, int64_t, bool) override {}
            void RunFix(bool) override {
                runs.emplace_back(int(fixes->Gga()->GetSequenceNumber()), int(fixes->Vtg()->GetSequenceNumber()));
            }
            void SteerFix() override {}
        } runner;
        CFixAssembly fixes(runner);
        runner.fixes = &fixes;
        ASSERT_EQ(got.size(), size_t(2 * epochs));
        int64_t atUs = 0;
        for (const SHeldGot& g : got) {
            CFixAssembly::SSentence s;
            atUs += 1000;  // arrival gaps are not used: the line timed them all
            s.AtUs = atUs;
            s.QuietUs = g.quietUs;
            s.LineTimed = g.lineTimed;
            if (g.kind == emk_GGA) {
                auto gga = std::make_unique<CGPS_GGAPacket>(g.epoch);
                ASSERT_TRUE(gga->Initialize(std::to_string(g.epoch) + "," + HeldGga(g.epoch)));
                fixes.OnGga(std::move(gga), std::move(s), false, atUs);
            } else {
                fixes.OnVtg(std::make_unique<CGPS_VTGPacket>(g.epoch, "$GPVTG"), std::move(s), false, atUs);
            }
        }
        std::string wrong;
        std::vector<bool> made(epochs, false);
        for (const auto& [ggaEpoch, vtgEpoch] : runner.runs) {
            if (ggaEpoch != vtgEpoch) {
                wrong += ' ';
                wrong += std::to_string(ggaEpoch);
                wrong += '/';
                wrong += std::to_string(vtgEpoch);
            } else {
                made[size_t(ggaEpoch)] = true;
            }
        }
        EXPECT_EQ(wrong, "") << "fixes of two epochs (GGA/VTG)";
        std::string lost;
        for (int e = 1; e < epochs; ++e) {
            if (made[size_t(e)]) continue;
            lost += ' ';
            lost += std::to_string(e);
        }
        EXPECT_EQ(lost, "") << "epochs without their fix";
    }
}

}  // namespace gpslinkheldtest
