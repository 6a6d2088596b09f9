#pragma once
// A GPS link on a pseudo-terminal: the test plays the receiver and the
// autosteer controller on the device side, a test observer stands in for the
// kernel and the diagnostics page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Config_Stuff/GPSParams.h"
#include "API/GPS_Interface/GPSInterface.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/PortMap.h"
#include "tests/GPS_Interface/GpsObserverLog.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/TempDir.h"

namespace gpstest {

using namespace std::chrono_literals;

// Polls cond every 5 ms up to timeout.
template <class F>
bool WaitUntil(F cond, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class GpsLinkFixture : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    platform::PortMap ports;
    std::unique_ptr<testsupport::PtyPair> pty;
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CGPSParams gpsParams{1};
    CAutoSteerParams autoSteer{1};
    ObserverLog log;
    std::unique_ptr<CGPS_Interface> link;

    std::mutex savedMutex;
    std::vector<std::string> savedPorts;  // CommsPort at each save

    std::function<void(int)> replyPause;  // empty: real sleeps

    void SetUp() override {
        alarms.Enable();
        pty = std::make_unique<testsupport::PtyPair>(ports, "COM7");
        gpsParams.CommsPort = "COM7";
        gpsParams.BaudRateEnum = 8;
        gpsParams.Sats_Alarm = 4;
    }
    void TearDown() override { link.reset(); }

    TGpsLinkSetup MakeSetup() {
        TGpsLinkSetup s;
        s.Work = &work;
        s.GpsParams = &gpsParams;
        s.AutoSteer = [this] { return &autoSteer; };
        s.SaveGpsParams = [this](CGPSParams& p) {
            std::lock_guard<std::mutex> g(savedMutex);
            savedPorts.push_back(p.CommsPort.Get());
            return true;
        };
        s.Alarms = &alarms;
        s.PortMap = &ports;
        s.DataRoot = dir.Path();
        if (replyPause) s.ReplyPause = replyPause;
        return s;
    }

    // Creates, subscribes and starts the link; waits for its port when
    // `waitForPort`.
    void StartLink(bool waitForPort = true) {
        link = std::make_unique<CGPS_Interface>(CGPS_Interface::kId, "GPS_Interface", MakeSetup());
        ASSERT_TRUE(link->Subscribe(0x306, &ObserverLog::OnPacket, &log));
        link->SubscribeRaw(&ObserverLog::OnRaw, &log);
        link->Start();
        if (waitForPort) {
            ASSERT_TRUE(WaitUntil([&] { return link->IsPortOpen(); }));
        }
    }

    // Device -> link, then waits until `packets` packets have been notified
    // in all.
    void Send(const std::string& bytes, size_t packets) {
        ASSERT_TRUE(pty->Write(bytes));
        ASSERT_TRUE(log.WaitForPackets(packets)) << "got " << log.Size() << " of " << packets;
    }
};

// A GGA sentence with the given fix values.
inline std::string Gga(int quality, int satellites, const std::string& hdop = "0.9",
                       const std::string& lat = "4807.038", const std::string& lon = "01131.000",
                       const std::string& talker = "GP") {
    return nmeatest::Sentence("$" + talker + "GGA,123519.25," + lat + ",N," + lon + ",E," + std::to_string(quality) +
                              "," + std::to_string(satellites) + "," + hdop + ",545.4,M,46.9,M,,");
}

inline std::string Vtg(const std::string& heading, const std::string& kph, const std::string& talker = "GP") {
    return nmeatest::Sentence("$" + talker + "VTG," + heading + ",T,034.4,M," + nmeatest::KnotsFor(kph) + ",N," + kph +
                              ",K");
}

}  // namespace gpstest
