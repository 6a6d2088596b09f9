#pragma once
// Fake links and a recording kernel for the kernel's tests and benchmark.
//
//   testsupport::KernelFixture f;
//   kerneltest::FakeLinkFactory links(f.Dir.Path());
//   kerneltest::RecordingKernel k(f.Context(), links, kerneltest::Options());
//   k.Initialize();
//   k.PrepareLoop();
//   links.Gps()->Feed(emk_GGA, gga);      // as the link's thread would
//   k.RunPass(std::chrono::milliseconds(0));
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/External/DispatchTimer.h"
#include "API/External/InterfaceBase.h"
#include "API/GPS_Interface/BoomStatus.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/KernelLinks.h"
#include "API/Platform/Clock.h"
#include "API/Platform/PortMap.h"

namespace kerneltest {

// A link thread that does nothing but wait; the test feeds its observers.
class FakeLinkBase : public CInterfaceBase {
public:
    FakeLinkBase(uint32_t id, const std::string& name, const std::filesystem::path& dir,
                 std::initializer_list<int> kinds)
        : CInterfaceBase(id, name, dir) {
        for (int k : kinds) DeclareKind(k);
    }
    ~FakeLinkBase() override { TerminateAndWait(); }

    // Hands the packet to the observers on the calling thread.
    void Feed(int32_t kind, CMessagePacketBase& packet) { NotifyObservers(kind, &packet); }
    // Ends the link's thread as a failed link or a replay at its end would.
    void Finish() {
        finish_.store(true);
        Wake();
    }
    // InternalInit blocks until Allow() when set before Start.
    void HoldInit() { holdInit_.store(true); }
    void FailInit() { failInit_.store(true); }

    std::atomic<bool> PortOpen{true};

protected:
    bool InternalInit() override {
        while (holdInit_.load() && !IsTerminated()) WaitForWake(20);
        return !failInit_.load();
    }
    bool InternalExecute() override {
        while (!IsTerminated() && !finish_.load()) {
            if (!ParkIfPaused()) break;
            WaitForWake(50);
        }
        return true;
    }

private:
    std::atomic<bool> finish_{false};
    std::atomic<bool> holdInit_{false};
    std::atomic<bool> failInit_{false};
};

class FakeGpsLink : public FakeLinkBase, public IGpsPositionSource {
public:
    explicit FakeGpsLink(const std::filesystem::path& dir)
        : FakeLinkBase(1001, "GPS_Interface", dir, {emk_GGA, emk_VTG, emk_RL_NG, emk_AUTOSTEER}) {}

    void SendData(const uint8_t* data, int length) override {
        std::lock_guard<std::mutex> g(lock_);
        sent_.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    }
    void GetCoordinate(CCoordinate& out) override {
        std::lock_guard<std::mutex> g(lock_);
        out = coordinate_;
    }
    void SetUtmZone(int32_t zone) override { zone_.store(zone); }
    // The coordinate the next fix takes; the zone the kernel last forced (-1: none).
    void SetCoordinate(const CCoordinate& c) {
        std::lock_guard<std::mutex> g(lock_);
        coordinate_ = c;
    }
    int32_t ForcedZone() const { return zone_.load(); }

    void SetCommPort(const std::string& port) { Record("port " + port); }
    void SetBaudRateIndex(int32_t index) { Record("baud " + std::to_string(index)); }
    void ResetLink() { Record("reset"); }
    bool IsPortOpen() { return PortOpen.load(); }
    void RefreshAutoSteerParams() { Record("autosteer"); }
    // What the fake says of refused GGAs (empty: none refused).
    bool RefusesEveryGga(int64_t, std::string& why) {
        std::lock_guard<std::mutex> g(lock_);
        why = ggaRefusal_;
        return !ggaRefusal_.empty();
    }
    void SetGgaRefusal(const std::string& why) {
        std::lock_guard<std::mutex> g(lock_);
        ggaRefusal_ = why;
    }

    std::vector<std::string> Sent() const {
        std::lock_guard<std::mutex> g(lock_);
        return sent_;
    }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> g(lock_);
        return calls_;
    }
    void ClearRecords() {
        std::lock_guard<std::mutex> g(lock_);
        sent_.clear();
        calls_.clear();
    }

private:
    void Record(const std::string& c) {
        std::lock_guard<std::mutex> g(lock_);
        calls_.push_back(c);
    }
    mutable std::mutex lock_;
    std::vector<std::string> sent_;
    std::vector<std::string> calls_;
    CCoordinate coordinate_;
    std::string ggaRefusal_;
    std::atomic<int32_t> zone_{-1};
};

class FakeControllerLink : public FakeLinkBase {
public:
    FakeControllerLink(const std::filesystem::path& dir, std::initializer_list<int> kinds)
        : FakeLinkBase(3001, "Controller", dir, kinds) {}
    void SetCommPort(const std::string& port) {
        std::lock_guard<std::mutex> g(lock_);
        ports_.push_back(port);
    }
    void RestartLink() { restarts_.fetch_add(1); }
    bool IsPortOpen() const { return PortOpen.load(); }
    int Restarts() const { return restarts_.load(); }
    std::vector<std::string> Ports() const {
        std::lock_guard<std::mutex> g(lock_);
        return ports_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> ports_;
    std::atomic<int> restarts_{0};
};

// Gives a FakeGpsLink (or, with a maker, anything else) and keeps a pointer.
class FakeLinkFactory : public IKernelLinkFactory {
public:
    explicit FakeLinkFactory(std::filesystem::path dir) : dir_(std::move(dir)) {}
    // Replaces the fake receiver.
    std::function<SGpsLink(const SKernelFlags&)> Maker;

    SGpsLink CreateGpsLink(const SKernelFlags& flags) override {
        if (Maker) return Maker(flags);
        auto link = std::make_unique<FakeGpsLink>(dir_);
        gps_ = link.get();
        return flags.ReplayGpsFile ? SGpsLink::Replay(std::move(link)) : SGpsLink::Receiver(std::move(link));
    }
    FakeGpsLink* Gps() const { return gps_; }

private:
    std::filesystem::path dir_;
    FakeGpsLink* gps_ = nullptr;
};

// The fake receiver beside the program's real controller links, with the pod
// simulated ("-s": nothing is written to a port), on a dispatch clock of its
// own that nobody advances.
class SimulatedPodLinkFactory : public FakeLinkFactory {
public:
    SimulatedPodLinkFactory(const std::filesystem::path& dir, CWorkCollection& work, CRigParams& rig)
        : FakeLinkFactory(dir), real_(nullptr, nullptr) {
        SControllerLinkSetup s;
        s.Work = &work;
        s.CurrentRig = [&rig] { return &rig; };
        s.SimulatePod = [] { return true; };
        s.DispatchTimer = &timer_;
        s.PortMap = &ports_;
        s.DataRoot = dir;
        real_.SetControllerSetup(std::move(s));
    }
    SControllerLink CreateControllerLink(int32_t type) override { return real_.CreateControllerLink(type); }

private:
    platform::ManualClock timerClock_;
    CDispatchTimer timer_{timerClock_};
    platform::PortMap ports_;
    CKernelLinkFactory real_;
};

// Records what the hooks saw; the tests reach the protected steps through it.
class RecordingKernel : public CKernel {
public:
    using CKernel::CKernel;
    ~RecordingKernel() override { Stop(); }

    using CKernel::InstallControllerLink;
    using CKernel::RestartControllerWatchdog;
    using CKernel::RestartGpsWatchdog;
    using CKernel::RestartRowlinkWatchdog;
    using CKernel::RestartSwitchBoxWatchdog;
    using CKernel::SetAutosteerHeard;

    // Called on the kernel thread for every handled packet (kind, sequence).
    std::function<void(int32_t kind, int32_t sequence)> OnPacket;
    // Thrown from Reconfigure while set.
    std::atomic<bool> ThrowInReconfigure{false};
    // Run by the first Reconfigure (Start runs one), e.g. to install a controller link.
    std::function<void(RecordingKernel&)> OnFirstReconfigure;

    std::vector<std::pair<int32_t, int32_t>> Handled() const {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return handled_;
    }
    int HandledCount() const {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return static_cast<int>(handled_.size());
    }
    int TimeOuts() const { return timeOuts_.load(); }
    int SectionCloses() const { return sectionCloses_.load(); }
    int CoverageResets() const { return coverageResets_.load(); }
    // Waits (real time, bounded) until pred() holds; pred runs under the lock
    // every time the kernel records something.
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::recursive_mutex> g(lock_);
        return changed_.wait_for(g, limit, [&] { return pred(); });
    }

protected:
    void Reconfigure() override {
        if (!reconfigured_) {
            reconfigured_ = true;
            if (OnFirstReconfigure) OnFirstReconfigure(*this);
        }
        if (ThrowInReconfigure.load()) throw std::runtime_error("reconfigure failed");
    }
    void UpdateBoomSections() override { Note(timeOuts_); }
    void CloseControllerSections() override { Note(sectionCloses_); }
    void ResetCoverageRecording() override { coverageResets_.fetch_add(1); }
    void OnGgaPacket(std::unique_ptr<CGPS_GGAPacket> p) override { Record(emk_GGA, *p); }
    void OnVtgPacket(std::unique_ptr<CGPS_VTGPacket> p) override { Record(emk_VTG, *p); }
    void OnRowlinkStatus(std::unique_ptr<CRL_NG_Packet> p) override { Record(emk_RL_NG, *p); }

private:
    void Note(std::atomic<int>& counter) {
        std::lock_guard<std::recursive_mutex> g(lock_);
        counter.fetch_add(1);
        changed_.notify_all();
    }
    void Record(int32_t kind, const CMessagePacketBase& p) {
        if (OnPacket) OnPacket(kind, p.GetSequenceNumber());
        std::lock_guard<std::recursive_mutex> g(lock_);
        handled_.emplace_back(kind, p.GetSequenceNumber());
        changed_.notify_all();
    }

    // Recursive: WaitFor's predicate reads through the locked getters.
    mutable std::recursive_mutex lock_;
    std::condition_variable_any changed_;
    std::vector<std::pair<int32_t, int32_t>> handled_;
    std::atomic<int> timeOuts_{0};
    std::atomic<int> sectionCloses_{0};
    std::atomic<int> coverageResets_{0};
    bool reconfigured_ = false;
};

// Status lines by channel, in order.
class FeedbackLog {
public:
    SKernelOptions Options(SKernelOptions o = {}) {
        o.Feedback = [this](uint32_t channel, const std::string& text) {
            std::lock_guard<std::mutex> g(lock_);
            lines_.emplace_back(channel, text);
        };
        return o;
    }
    std::vector<std::string> On(uint32_t channel) const {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<std::string> out;
        for (const auto& [c, t] : lines_)
            if (c == channel) out.push_back(t);
        return out;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> g(lock_);
        return lines_.size();
    }

private:
    mutable std::mutex lock_;
    std::vector<std::pair<uint32_t, std::string>> lines_;
};

// Packets of every class the GPS link feeds, with a given sequence number.
inline CGPS_GGAPacket Gga(int32_t seq) { return CGPS_GGAPacket(seq); }
inline CGPS_VTGPacket Vtg(int32_t seq) { return CGPS_VTGPacket(seq, "$GPVTG"); }

// Fix number i of a drive north at 10 km/h, 0.55 m a fix from (400000,
// 6000000) with a good receiver: its coordinate, then its GGA and VTG.
inline void FeedNorthFix(FakeGpsLink& gps, int i) {
    CCoordinate c(i, 55, false, 0, 100.0, 400000.0, 6000000.0 + 0.55 * i);
    c.SetQuality(4);
    c.SetSatellites(11);
    c.SetHdop(0.9);
    c.SetHeading(0.0);
    c.SetSpeed(10.0);
    gps.SetCoordinate(c);
    auto g = Gga(2 * i);
    gps.Feed(emk_GGA, g);
    auto v = Vtg(2 * i + 1);
    v.SpeedKph = 10.0;
    gps.Feed(emk_VTG, v);
}
inline CRL_NG_Packet BoomStatus(int32_t seq) { return CRL_NG_Packet(seq); }

}  // namespace kerneltest
