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
#include "tests/GPS_Interface/GpsLinkFixture.h"

namespace gpslinktimingtest {

using namespace gpstest;

struct STimed {
    int kind;
    int64_t quietUs;
    int64_t ageUs;
};

class GpsLinkTimingTest : public GpsLinkFixture, public ::testing::WithParamInterface<bool> {
protected:
    std::mutex lock;
    std::vector<STimed> timed;

    static void OnPacket(void* self, int32_t kind, CMessagePacketBase* p) {
        auto* t = static_cast<GpsLinkTimingTest*>(self);
        std::lock_guard<std::mutex> g(t->lock);
        t->timed.push_back({kind, p->GetQuietBeforeUs(), p->GetFirstByteAgeUs()});
    }
};

TEST_P(GpsLinkTimingTest, TheQuietBeforeEachEpochShowsTheOrderOnABusyLine) {
    const bool vtgFirst = GetParam();
    gpsParams.BaudRateEnum = 6;  // 9600
    link = std::make_unique<CGPS_Interface>(CGPS_Interface::kId, "GPS_Interface", MakeSetup());
    ASSERT_TRUE(link->Subscribe(0x306, &GpsLinkTimingTest::OnPacket, this));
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

}  // namespace gpslinktimingtest
