#pragma once
// Shared helpers of the pod link tests: a configurable environment, a packet
// and raw-text recorder, and a link wired to a pseudo-terminal with the
// device simulator on the far side.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/External/DispatchTimer.h"
#include "API/Geometry/LogHub.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "API/Mistbox/KV_D70_PodDataPacket.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "API/Platform/PortMap.h"
#include "tests/Support/DeviceSimulator.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/TempDir.h"

namespace podtest {

class FakeEnv : public IPodLinkEnvironment {
public:
    FakeEnv() {
        rig.ControlType = 2;
        rig.PodCommsPort = "COM2";
        rig.NumberOfSections = 5;
        rig.TotalWidthMetres = 18.0;
    }
    bool IsRQ9000Present() override { return Get().rq9000; }
    bool IsApplicationOn() override { return Get().applicationOn; }
    bool SimulatePod() override { return Get().simulate; }
    int32_t ScreenBrightness() override { return Get().brightness; }
    bool GetRig(TPodRigSettings& out) override {
        std::lock_guard<std::mutex> lock(m);
        if (!haveRig) return false;
        out = rig;
        return true;
    }
    void SetPodCommsPort(const std::string& port) override {
        std::lock_guard<std::mutex> lock(m);
        rig.PodCommsPort = port;
        writtenPort = port;
    }
    // Changes under the lock (the link reads from several threads).
    void Edit(const std::function<void(FakeEnv&)>& f) {
        std::lock_guard<std::mutex> lock(m);
        f(*this);
    }

    std::mutex m;
    bool haveRig = true;
    bool rq9000 = false;
    bool applicationOn = false;
    bool simulate = false;
    int32_t brightness = 5;
    TPodRigSettings rig;
    std::string writtenPort;

private:
    struct Snapshot {
        bool rq9000, applicationOn, simulate;
        int32_t brightness;
    };
    Snapshot Get() {
        std::lock_guard<std::mutex> lock(m);
        return {rq9000, applicationOn, simulate, brightness};
    }
};

// Copies every packet and raw line it is told about.
class Recorder {
public:
    static void OnPacket(void* self, int32_t kind, CMessagePacketBase* packet) {
        auto* r = static_cast<Recorder*>(self);
        std::lock_guard<std::mutex> lock(r->m);
        if (kind == emk_POD_DATA) {
            auto copy = std::make_shared<CKV_D70_PodDataPacket>(0);
            copy->CopyFrom(*packet);
            r->pods.push_back(copy);
        } else if (kind == emk_SWITCH_BOX) {
            auto copy = std::make_shared<CSwitchBoxPacket>(0);
            copy->CopyFrom(*packet);
            r->boxes.push_back(copy);
        }
        r->kinds.push_back(kind);
    }
    static void OnRaw(void* self, int32_t code, const char* text) {
        auto* r = static_cast<Recorder*>(self);
        std::lock_guard<std::mutex> lock(r->m);
        r->raw.emplace_back(text);
        r->rawCodes.push_back(code);
    }
    size_t PodCount() {
        std::lock_guard<std::mutex> lock(m);
        return pods.size();
    }
    size_t BoxCount() {
        std::lock_guard<std::mutex> lock(m);
        return boxes.size();
    }
    std::vector<std::string> Raw() {
        std::lock_guard<std::mutex> lock(m);
        return raw;
    }
    size_t RawCount(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(m);
        size_t n = 0;
        for (auto& s : raw)
            if (s.compare(0, prefix.size(), prefix) == 0) ++n;
        return n;
    }

    std::mutex m;
    std::vector<std::shared_ptr<CKV_D70_PodDataPacket>> pods;
    std::vector<std::shared_ptr<CSwitchBoxPacket>> boxes;
    std::vector<int32_t> kinds;
    std::vector<std::string> raw;
    std::vector<int32_t> rawCodes;
};

// How long a test waits for something the link must do. Generous, because a
// loaded machine may stall a thread for seconds; a passing wait returns as
// soon as its condition holds.
constexpr std::chrono::milliseconds kWait{10000};

inline bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kWait) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

inline bool IsPoll(const testsupport::SimFrame& f) { return f.IsAddressed(0x80, 0x70); }
inline bool IsPodMessage(const testsupport::SimFrame& f) { return f.IsAddressed(0x72, 0x71) && f.Command() == 0x60; }
inline bool IsValve(const testsupport::SimFrame& f) { return f.IsAddressed(0x72, 0x71) && f.Command() == 0x70; }
inline bool IsBrightness(const testsupport::SimFrame& f) {
    return f.kind == testsupport::SimFrame::Kind::Terminal && f.type == 'D';
}

// A link on a pseudo-terminal "COM2" with the simulator playing pod and
// switch box; the dispatch timer runs on a manual clock.
class LinkRig {
public:
    explicit LinkRig(const std::function<void(FakeEnv&)>& setup = nullptr, const std::string& port = "COM2")
        : pty(map, port), timers(clock), sim(pty.MasterFd()) {
        if (setup) env.Edit(setup);
        SetLogFolder(dir.Path());
        pod = std::make_shared<testsupport::PodDevice>();
        sim.AddDevice(pod);
        sim.Start();
        link = std::make_unique<CKV_D70Interface>(env, timers.DispatchTimer, map, clock, dir.Path());
        link->Subscribe(0x90, &Recorder::OnPacket, &rec);
        link->SubscribeRaw(&Recorder::OnRaw, &rec);
    }
    ~LinkRig() {
        link.reset();
        sim.Stop();
    }
    // Starts the link and waits until its thread armed the timer and opened the port.
    bool StartAndWait() {
        link->Start();
        return WaitUntil([&] {
            return link->IsInitialised() && timers.DispatchTimer.GetOwner() == link.get() && link->IsPortOpen();
        });
    }
    // Runs the ticks that fall due on this thread; returns how many ran.
    int Advance(int ms) { return timers.DispatchTimer.Advance(std::chrono::milliseconds(ms)); }

    testsupport::TempDir dir;
    platform::PortMap map;
    testsupport::PtyPair pty;
    platform::ManualClock clock;
    TTimers timers;
    FakeEnv env;
    Recorder rec;
    testsupport::DeviceSimulator sim;
    std::shared_ptr<testsupport::PodDevice> pod;
    std::unique_ptr<CKV_D70Interface> link;
};

}  // namespace podtest
