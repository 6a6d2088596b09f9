/*
 * Runs a spray-controller link against a simulated device, without hardware. LinkRig joins the
 * parts: the simulator sends frames over a pseudo-terminal, the link reads them, takes its
 * settings from FakeSprayEnv and hands parsed packets to Recorder through a static callback. Link
 * and test run side by side, so the environment and the recorder each guard their data with a
 * mutex, and tests poll with WaitUntil. A test sets up the environment in the constructor or
 * through Edit, calls StartAndWait, then sends frames.
 */
#pragma once
// Shared pieces of the spray-controller link tests: a settable environment,
// a packet recorder, and a link on a pseudo-terminal with the device
// simulator playing the controller.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "API/Interfaces/Interface7300.h"
#include "API/Interfaces/Interface73V1.h"
#include "API/Platform/PortMap.h"
#include "tests/Support/DeviceSimulator.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/SprayControllerSim.h"
#include "tests/Support/TempDir.h"

namespace spraytest {

using testsupport::Bytes;
using namespace std::chrono_literals;

class FakeSprayEnv : public ISprayLinkEnvironment {
public:
    FakeSprayEnv() {
        s7300.ControlType = 7;
        s7300.CommsPort = "COM2";
        s7300.TargetRate = 12.5;
        s7300.ControlRate = true;
        s73V1.ControlType = 8;
        s73V1.CommsPort = "COM2";
        s73V1.TargetRate = 125.0;
        s73V1.ControlRate = true;
    }
    bool IsRQ9000Present() override {
        std::lock_guard<std::mutex> lock(m);
        return rq9000;
    }
    bool GetSettings(eSprayController model, TSprayControllerSettings& out) override {
        std::lock_guard<std::mutex> lock(m);
        // Counted down before the throw, so throwCount = 1 fails exactly one call. This comes
        // ahead of the haveRig test, so a missing rig does not hide the failure.
        if (throwCount > 0) {
            --throwCount;
            throw std::runtime_error("settings unreadable");
        }
        if (!haveRig) return false;
        out = model == eSprayController::Model7300 ? s7300 : s73V1;
        return true;
    }
    void SetCommsPort(eSprayController model, const std::string& port) override {
        std::lock_guard<std::mutex> lock(m);
        (model == eSprayController::Model7300 ? s7300 : s73V1).CommsPort = port;
        written.push_back(port);
    }
    // Runs f with m held, and m is not recursive: f must touch the fields directly, never call the
    // overrides or Edit again.
    void Edit(const std::function<void(FakeSprayEnv&)>& f) {
        std::lock_guard<std::mutex> lock(m);
        f(*this);
    }

    std::mutex m;
    bool rq9000 = false;
    bool haveRig = true;
    int throwCount = 0;
    TSprayControllerSettings s7300, s73V1;
    std::vector<std::string> written;
};

// Copies of every packet the link notifies.
class Recorder {
public:
    static void OnPacket(void* self, int32_t kind, CMessagePacketBase* packet) {
        auto* r = static_cast<Recorder*>(self);
        std::shared_ptr<CMessagePacketBase> copy;
        switch (kind) {
            case emk_RATE7300: copy = std::make_shared<CRate7300Packet>(0); break;
            case emk_REQ_TO_SEND: copy = std::make_shared<CReqToSend>(0); break;
            case emk_RATE_ACK: copy = std::make_shared<CRateAckPacket>(0); break;
            case emk_SECTIONS: copy = std::make_shared<CSectionsPacket>(0); break;
            case emk_RUN_STATE: copy = std::make_shared<CRunStatePacket>(0); break;
            default: break;
        }
        // Copied before the lock is taken, so m is held only for the two appends.
        if (copy) copy->CopyFrom(*packet);
        std::lock_guard<std::mutex> lock(r->m);
        r->kinds.push_back(kind);
        // A kind without a case above stores a null pointer, which keeps kinds and packets the
        // same length and index.
        r->packets.push_back(copy);
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m);
        return kinds.size();
    }
    std::vector<int32_t> Kinds() {
        std::lock_guard<std::mutex> lock(m);
        return kinds;
    }
    template <class T>
    std::shared_ptr<T> At(size_t i) {
        std::lock_guard<std::mutex> lock(m);
        // Null for an index not yet recorded, for a kind that was not copied and for a packet of
        // another type.
        return i < packets.size() ? std::dynamic_pointer_cast<T>(packets[i]) : nullptr;
    }

    std::mutex m;
    std::vector<int32_t> kinds;
    std::vector<std::shared_ptr<CMessagePacketBase>> packets;
};

inline bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    // One last look after the deadline, so a condition met during the final sleep still counts and
    // pred runs at least once even with a zero time-out.
    return pred();
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A link of type L on a pseudo-terminal "COM2" with the simulator on the far
// side playing device D.
template <class L, class D>
class LinkRig {
public:
    // readTimeoutMs 0: the link's own read time-out.
    explicit LinkRig(const std::function<void(FakeSprayEnv&)>& setup = nullptr, int readTimeoutMs = 0)
        : pty(map, "COM2"), sim(pty.MasterFd()) {
        SetLogFolder(dir.Path());
        // Has to come before the link is built, because the link already picks its port name in
        // its constructor.
        if (setup) env.Edit(setup);
        device = std::make_shared<D>();
        sim.AddDevice(device);
        sim.Start();
        TSprayLinkOptions options;
        options.PortMap = &map;
        options.DataRoot = dir.Path();
        options.ReadTimeoutMs = readTimeoutMs;
        link = std::make_unique<L>(env, options);
        // Subscribed before any Start, so the first packet cannot slip past the recorder.
        link->Subscribe(L::kKernelMask, &Recorder::OnPacket, &rec);
    }
    ~LinkRig() {
        // The link goes first, while the terminal, the environment and the recorder it was given
        // still exist.
        link.reset();
        sim.Stop();
    }
    // Returns once the first open is counted, so a test's count is the base
    // of its next restart.
    bool StartAndWait() {
        link->Start();
        return WaitUntil(
            [&] { return link->IsInitialised() && link->IsPortOpen() && link->GetPortOpenCount() >= 1; });
    }
    // Frames the link wrote, as they came.
    std::vector<testsupport::SimFrame> Sent(const std::function<bool(const testsupport::SimFrame&)>& pred) {
        std::vector<testsupport::SimFrame> out;
        for (auto& f : sim.Frames())
            if (pred(f)) out.push_back(f);
        return out;
    }

    // Declaration order matters: pty is built from map and sim from pty, and members die in
    // reverse, so link stays last.
    testsupport::TempDir dir;
    platform::PortMap map;
    testsupport::PtyPair pty;
    FakeSprayEnv env;
    Recorder rec;
    testsupport::DeviceSimulator sim;
    std::shared_ptr<D> device;
    std::unique_ptr<L> link;
};

using Rig7300 = LinkRig<CInterface7300, testsupport::Spray7300Device>;
using Rig73V1 = LinkRig<CInterface73V1, testsupport::Spray73V1Device>;

}  // namespace spraytest
