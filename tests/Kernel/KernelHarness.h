#pragma once
// A whole kernel over the test fixture, driven by hand: the fake GPS link
// (fed packets and a settable coordinate) and the program's own controller
// links on pseudo-terminals ("COM2" for the controller, "COM1" for the
// terminal controller), their transmit clock on a manual clock of its own.
//
//   testsupport::KernelFixture f;
//   kerneltest::KernelHarness h(f);
//   f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
//   h.Build();                              // Initialize, PrepareLoop, one pass
//   h.Fix(x, y, 0.0, 10.0);                 // GGA and VTG, one pass each
//   EXPECT_EQ(h.kernel->GetProcessedFixes(), 1u);
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "API/External/DispatchTimer.h"
#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/GPS_Interface/GPSInterface.h"
#include "API/Geometry/Alarms.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/KernelLinks.h"
#include "API/Platform/PortMap.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/KernelTestKit.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/WaitUntil.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"

namespace kerneltest {

using nmeatest::WithChecksum;


// The fake GPS link with the program's controller links.
class HarnessLinkFactory : public FakeLinkFactory {
public:
    HarnessLinkFactory(std::filesystem::path dir, SControllerLinkSetup setup)
        : FakeLinkFactory(std::move(dir)), real_(nullptr, nullptr) {
        real_.SetControllerSetup(std::move(setup));
    }
    SControllerLink CreateControllerLink(int32_t type) override {
        SControllerLink c = real_.CreateControllerLink(type);
        std::lock_guard<std::mutex> g(lock_);
        made_.push_back(type);
        return c;
    }
    // Rig types a link was asked for, in order.
    std::vector<int32_t> Made() const {
        std::lock_guard<std::mutex> g(lock_);
        return made_;
    }

private:
    CKernelLinkFactory real_;
    mutable std::mutex lock_;
    std::vector<int32_t> made_;
};

// A 6107 pod rig of three 4 m sections, the pod simulated (it answers
// throughout), autosteer of `autosteerType`.
inline void SimulatedPodRig(testsupport::KernelFixture& f, uint8_t autosteerType) {
    f.Flags.SimulatePod = true;
    GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6107;
    f.Rig().AutoSteerParams.Type = autosteerType;
}

class KernelHarness {
public:
    explicit KernelHarness(testsupport::KernelFixture& fixture)
        : f(fixture), links(f.Dir.Path(), Setup()) {}
    ~KernelHarness() { kernel.reset(); }

    // A kernel initialised and prepared, start-up alarms cleared, one pass run
    // (the controller link of the rig's type is made there).
    void Build(SKernelOptions options = {}) {
        kernel.reset();
        options.PortMap = &ports;
        kernel = std::make_unique<CKernel>(f.Context(), links, feedback.Options(options));
        ASSERT_TRUE(kernel->Initialize());
        gps = links.Gps();
        for (uint8_t id : {eai_GPS_NO_COMMS, eai_GPS_PORT_OPEN_FAILED}) f.Alarms.Clear(id);
        kernel->PrepareLoop();
        Pass();
    }
    void Pass() { kernel->RunPass(std::chrono::milliseconds(0)); }

    // The program's own receiver link in place of the fake one, on the
    // rig's GPS port (map it to a pseudo-terminal before Build).
    void UseRealGpsLink() {
        links.Maker = [this](const SKernelFlags&) {
            return SGpsLink::Receiver(std::make_unique<Agrivue::CGPS_Interface>(Agrivue::CGPS_Interface::kId,
                                                                                "GPS_Interface", GpsLinkSetup()));
        };
    }
    // The kernel built on the program's receiver link, the link started as
    // the kernel's Start starts it (nothing written before its port is open
    // counts) and its port open: map the port to a pseudo-terminal first.
    void BuildOnRealGpsLink() {
        UseRealGpsLink();
        Build();
        kernel->GetGpsLink()->Start();
        EXPECT_TRUE(testsupport::WaitUntil([this] { return kernel->GetGpsInterface()->IsPortOpen(); }));
    }
    // The setup the program gives its receiver link, over the fixture.
    TGpsLinkSetup GpsLinkSetup() {
        TGpsLinkSetup s;
        s.Work = &f.Work;
        s.GpsParams = &f.Rig().GPSParams;
        s.AutoSteer = [this] { return &f.Rig().AutoSteerParams; };
        s.Alarms = &f.Alarms;
        s.PortMap = &ports;
        s.DataRoot = f.Dir.Path();
        s.ReplyPause = [](int) {};
        return s;
    }

    // The kernel on its own thread on the system clock, as in the cab:
    // started, its controller link made (making it switches application
    // off), start-up alarms of the GPS link cleared.
    std::unique_ptr<CKernel> StartThreaded() {
        CKernelContext context = f.Context();
        context.Clock = nullptr;
        auto made = std::make_unique<CKernel>(context, links, feedback.Options(ThreadedOptions()));
        EXPECT_TRUE(made->Initialize());
        for (uint8_t id : {eai_GPS_NO_COMMS, eai_GPS_PORT_OPEN_FAILED}) f.Alarms.Clear(id);
        EXPECT_TRUE(made->Start());
        EXPECT_TRUE(testsupport::WaitUntil([&] { return made->GetControllerLinkShared() != nullptr; }));
        return made;
    }

    // The newest fix a threaded kernel ran: its GGA's epoch (tests stamp it
    // in the height, 100 m + epoch) and its speed, read on the kernel's thread.
    struct SNewestFix {
        int epoch = -1;
        double kmh = -1.0;
    };
    static SNewestFix NewestFix(CKernel& running, CWorkCollection& work) {
        SNewestFix n;
        auto done = running.Commands().Submit([&] {
            if (work.AntennaHeight >= 100.0) n.epoch = static_cast<int>(std::lround(work.AntennaHeight - 100.0));
            n.kmh = work.GetGroundSpeed();
        });
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {};
        done.get();
        return n;
    }

    // What an application object over the harness makes its kernel with: the
    // harness's links and ports, `options` as given (their port map set).
    std::function<std::unique_ptr<CKernel>()> KernelFactory(SKernelOptions options = {}) {
        return [this, options]() mutable {
            options.PortMap = &ports;
            return std::make_unique<CKernel>(f.Context(), links, feedback.Options(options));
        };
    }
    // The threads tests' kernel: short waits, pause given `pauseTimeoutMs`.
    static SKernelOptions ThreadedOptions(int pauseTimeoutMs = 2000) {
        SKernelOptions o;
        o.WaitMs = 5;
        o.LinkStartTimeoutMs = 2000;
        o.PauseTimeoutMs = pauseTimeoutMs;
        return o;
    }

    // Epochs from `from` on whose fix left no coverage row in the job file
    // (tests stamp each GGA's height 100 m + epoch), and those whose VTG
    // said 0.0 km/h (no row either): the two agree when every GGA ran with
    // its own epoch's VTG. The store is flushed first.
    struct SRowsByEpoch {
        std::string missing, zero;
    };
    static SRowsByEpoch RowsByEpoch(testsupport::KernelFixture& fixture, int from, int epochs,
                                    const std::function<double(int)>& kmh) {
        SRowsByEpoch r;
        EXPECT_TRUE(fixture.FlushStore());
        for (int e = from; e < epochs; ++e) {
            char sql[160];
            std::snprintf(sql, sizeof sql,
                          "SELECT COUNT(*) FROM CoverageData WHERE abs(AntennaHeight - %d) < 0.25", 100 + e);
            const std::string epoch = ' ' + std::to_string(e);
            if (fixture.QueryInt(sql) == 0) r.missing += epoch;
            if (kmh(e) == 0.0) r.zero += epoch;
        }
        return r;
    }

    // Each packet is queued as its link would and handled by one pass.
    void Gga() {
        auto p = kerneltest::Gga(seq++);
        kernel->QueuePacket(emk_GGA, &p);
        Pass();
    }
    void Vtg(double kmh) {
        auto p = kerneltest::Vtg(seq++);
        p.SpeedKph = kmh;
        kernel->QueuePacket(emk_VTG, &p);
        Pass();
    }
    // Queued only, as a burst arrives: a GGA time-stamped `utcMs` into the
    // day, a VTG with its course; Drain hands the queue to passes. With
    // firstByteAgeUs >= 0 the packet carries the link's line timing.
    void QueueGga(int64_t utcMs, int64_t quietUs = -1, int64_t firstByteAgeUs = -1) {
        CGPS_GGAPacket p(seq);
        const int64_t s = utcMs / 1000;
        char text[128];
        std::snprintf(text, sizeof text, "%d,$GPGGA,%02d%02d%02d.%02d,3330.0000,S,14830.0000,E,4,11,0.9,100.0,M,10.0,M,,*00\r\n",
                      int(seq), int(s / 3600 % 24), int(s / 60 % 60), int(s % 60), int(utcMs % 1000 / 10));
        ++seq;
        EXPECT_TRUE(p.Initialize(WithChecksum(text)));
        p.SetLineTiming(firstByteAgeUs, quietUs);
        kernel->QueuePacket(emk_GGA, &p);
    }
    void QueueVtg(double kmh, double heading, int64_t quietUs = -1, int64_t firstByteAgeUs = -1) {
        auto p = kerneltest::Vtg(seq++);
        p.SpeedKph = kmh;
        p.TrueHeading = heading;
        p.SetLineTiming(firstByteAgeUs, quietUs);
        kernel->QueuePacket(emk_VTG, &p);
    }
    void Drain() {
        while (kernel->GetQueueLength() > 0) Pass();
    }
    void Steer() {
        CAutoSteerPacket p(seq++);
        kernel->QueuePacket(emk_AUTOSTEER, &p);
        Pass();
    }
    void Queue(int32_t kind, CMessagePacketBase& p) {
        kernel->QueuePacket(kind, &p);
        Pass();
    }
    // The receiver's coordinate for the next fix (zone 55 south).
    void Place(double x, double y, double heading, double kmh, uint8_t quality = 4, int zone = 55) {
        CCoordinate c(seq, zone, false, 0, 100.0, x, y);
        c.SetQuality(quality);
        c.SetSatellites(11);
        c.SetHdop(0.9);
        c.SetHeading(heading);
        c.SetSpeed(kmh);
        gps->SetCoordinate(c);
    }
    // A fix: coordinate, GGA, VTG.
    void Fix(double x, double y, double heading, double kmh, uint8_t quality = 4) {
        Place(x, y, heading, kmh, quality);
        Gga();
        Vtg(kmh);
    }

    int CountSent(const std::string& prefix) const {
        int n = 0;
        for (const auto& s : gps->Sent()) n += s.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    int Disengages() const {
        const std::string d = f.Rig().AutoSteerParams.BuildDisengageSentence();
        int n = 0;
        for (const auto& s : gps->Sent()) n += s == d ? 1 : 0;
        return n;
    }
    int SteerSentences() const { return CountSent("$PMJW1,B,"); }

    testsupport::KernelFixture& f;
    platform::ManualClock timerClock;
    CDispatchTimer timer{timerClock};
    platform::PortMap ports;
    testsupport::PtyPair controllerPty{ports, "COM2"};
    testsupport::PtyPair terminalPty{ports, "COM1"};
    HarnessLinkFactory links;
    FeedbackLog feedback;
    std::unique_ptr<CKernel> kernel;
    FakeGpsLink* gps = nullptr;
    int32_t seq = 1;

private:
    SControllerLinkSetup Setup() {
        SControllerLinkSetup s;
        s.Work = &f.Work;
        s.CurrentRig = [this] { return f.IsRigPresent() ? &f.Rig() : nullptr; };
        s.ScreenBrightness = [this] { return f.Globals.ScreenBrightness.load(); };
        s.DispatchTimer = &timer;
        s.Alarms = &f.Alarms;
        s.PortMap = &ports;
        s.DataRoot = f.Dir.Path();
        return s;
    }
};

}  // namespace kerneltest
