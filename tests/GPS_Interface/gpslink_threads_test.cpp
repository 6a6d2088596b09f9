// The GPS port's three writers at once: the screen thread (engage), the
// kernel thread (steer commands) and the link's own thread (orientation and
// configuration after a reply). No sentence may be cut by another on the
// wire.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "tests/GPS_Interface/GpsLinkFixture.h"

namespace {

using namespace gpstest;

class GpsLinkThreadsTest : public GpsLinkFixture {};

TEST_F(GpsLinkThreadsTest, ThreeWritersNeverInterleaveASentence) {
    constexpr int kEngages = 150, kSteers = 150, kFixes = 80, kReplies = 15;
    autoSteer.Type = 1;
    autoSteer.SteerWheelTarget = 512;
    autoSteer.SteerCrossTrack = -0.25;
    autoSteer.ValveDirection = 1;
    replyPause = [](int) { std::this_thread::sleep_for(1ms); };
    StartLink();
    work.SetGpsHdopOk(false);  // the kernel's business: the link writes nothing for it

    const std::string engage = autoSteer.BuildEngageSentence();
    const std::string disengage = autoSteer.BuildDisengageSentence();
    const std::string steer = autoSteer.BuildSteerSentence();
    const std::string orientation = autoSteer.BuildOrientationSentence() + '\0';
    const std::string config = autoSteer.BuildConfigSentence() + '\0';
    // Asks for orientation and configuration every time (bit 6 of command 2).
    const std::string reply = nmeatest::Sentence("$PMJW1,0@00,1,F,1.5,90.0,512,3,500,498");

    // The controller's side reads everything the link writes.
    std::atomic<bool> stop{false};
    std::string wire;
    std::thread reader([&] {
        while (!stop.load()) wire += pty->ReadAll(50ms, 200ms);
        wire += pty->ReadAll(100ms, 1000ms);
    });

    std::thread screen([&] {
        for (int i = 0; i < kEngages; ++i) link->SendData(engage);
    });
    std::thread kernel([&] {
        for (int i = 0; i < kSteers; ++i) link->SendData(steer);
    });
    // The receiver and the controller on the device side.
    for (int i = 0; i < kFixes; ++i) {
        ASSERT_TRUE(pty->Write(Gga(2, 8)));
        if (i % (kFixes / kReplies) == 0 && i / (kFixes / kReplies) < kReplies) {
            ASSERT_TRUE(pty->Write(reply));
        }
    }
    screen.join();
    kernel.join();
    // The link writes a reply's two sentences before it notifies it, so once all are notified everything is on the wire; the
    // reader's last read drains it.
    ASSERT_TRUE(log.WaitForPackets(kFixes + kReplies, 10s));
    stop = true;
    reader.join();

    std::map<std::string, int> counts;
    size_t at = 0;
    while (at < wire.size()) {
        size_t end = wire.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "unterminated: " << wire.substr(at, 80);
        end += 2;
        if (end < wire.size() && wire[end] == '\0') ++end;
        const std::string sentence = wire.substr(at, end - at);
        ASSERT_TRUE(sentence == engage || sentence == disengage || sentence == steer || sentence == orientation ||
                    sentence == config)
            << "cut or mixed sentence: " << sentence;
        ++counts[sentence];
        at = end;
    }
    EXPECT_EQ(counts[engage], kEngages);
    EXPECT_EQ(counts[steer], kSteers);
    EXPECT_EQ(counts[disengage], 0);
    EXPECT_EQ(counts[orientation], kReplies);
    EXPECT_EQ(counts[config], kReplies);
}

// The kernel reads the latest coordinate and forces the zone while the link
// thread updates it fix after fix.
TEST_F(GpsLinkThreadsTest, CoordinateReadsRaceNoUpdate) {
    StartLink();
    std::atomic<bool> stop{false};
    std::thread kernel([&] {
        int zone = 31;
        while (!stop.load()) {
            CCoordinate c;
            link->GetCoordinate(c);
            link->SetUtmZone(zone);
            zone = zone == 31 ? 32 : 31;
        }
        link->SetUtmZone(-1);
    });
    std::string burst;
    for (int i = 0; i < 50; ++i) burst += Gga(4, 12) + Vtg("045.0", "010.0");
    ASSERT_TRUE(pty->Write(burst));
    ASSERT_TRUE(log.WaitForPackets(100, 10s));
    stop = true;
    kernel.join();
    CCoordinate c;
    link->GetCoordinate(c);
    EXPECT_EQ(c.GetQuality(), 4);
    EXPECT_DOUBLE_EQ(c.GetHeading(), 45.0);
}

}  // namespace
