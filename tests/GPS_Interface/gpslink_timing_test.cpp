// The GPS link's line timing on a pseudo-terminal: a receiver at 5 Hz on a
// 9600-baud line two thirds full, its bytes paced as the line would carry
// them, in both orders. The quiet before each epoch's first sentence is
// what separates the epochs, so the order is learned from it, whereas the
// gaps between arrivals are mostly sending time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
