#pragma once
// Shared helpers of the variable-rate link tests: the real work state and
// alarm registry behind the link's environment, a packet and raw-text
// recorder, and a harness that builds either link on a manual-clock timer.
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "API/External/DispatchTimer.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "API/Platform/PortMap.h"
#include "API/VRC/VRC8500Interface.h"
#include "API/VRC/VRCInterface.h"
#include "tests/Support/TempDir.h"
#include "tests/Support/VrcSim.h"

namespace vrctest {

using testsupport::Bytes;
namespace vs = testsupport::vrcsim;

// The rig and global options the environment reports.
struct Options {
    std::atomic<int32_t> controlType{9};
    std::atomic<int32_t> brightness{10};
    std::atomic<int32_t> displayUnits{0};
    // Runs inside a controller tick (when it asks for the rig's type).
    std::function<void()> duringTick;
    static int32_t ControlType(void* c) {
        auto* o = static_cast<Options*>(c);
        if (o->duringTick) o->duringTick();
        return o->controlType;
    }
    static int32_t Brightness(void* c) { return static_cast<Options*>(c)->brightness; }
    static int32_t DisplayUnits(void* c) { return static_cast<Options*>(c)->displayUnits; }
};

class Recorder {
public:
    static void OnPacket(void* self, int32_t kind, CMessagePacketBase* packet) {
        auto* r = static_cast<Recorder*>(self);
        std::lock_guard<std::mutex> lock(r->m);
        r->kinds.push_back(kind);
        if (kind == emk_SWITCH_BOX) {
            auto copy = std::make_shared<CSwitchBoxPacket>(0);
            copy->CopyFrom(*packet);
            r->boxes.push_back(copy);
        } else if (kind == emk_VRC8000_LIVE) {
            auto copy = std::make_shared<CVRCLiveDataPacket>(0);
            copy->CopyFrom(*packet);
            r->live.push_back(copy);
        } else if (kind == emk_VRC8500_LIVE) {
            auto copy = std::make_shared<CVRC8500LiveDataPacket>(0);
            copy->CopyFrom(*packet);
            r->live.push_back(copy);
        }
    }
    static void OnRaw(void* self, int32_t code, const char* text) {
        auto* r = static_cast<Recorder*>(self);
        std::lock_guard<std::mutex> lock(r->m);
        r->raw.emplace_back(text);
        r->rawCodes.push_back(code);
    }
    std::vector<int32_t> Kinds() {
        std::lock_guard<std::mutex> lock(m);
        return kinds;
    }
    std::vector<std::string> Raw() {
        std::lock_guard<std::mutex> lock(m);
        return raw;
    }
    std::string LastRaw() {
        std::lock_guard<std::mutex> lock(m);
        return raw.empty() ? std::string() : raw.back();
    }
    size_t LiveCount() {
        std::lock_guard<std::mutex> lock(m);
        return live.size();
    }
    // Live frames whose line went out: observers hear of a frame after the
    // link has processed it, packet observers before raw ones.
    size_t LiveLines() {
        std::lock_guard<std::mutex> lock(m);
        size_t n = 0;
        for (const auto& s : raw)
            if (s.rfind("$RX-02 11", 0) == 0 || s.rfind("$RX-02-14", 0) == 0) ++n;
        return n;
    }
    size_t BoxLines() {
        std::lock_guard<std::mutex> lock(m);
        size_t n = 0;
        for (const auto& s : raw)
            if (s.rfind("$RX-02-55-70-80", 0) == 0) ++n;
        return n;
    }
    size_t BoxCount() {
        std::lock_guard<std::mutex> lock(m);
        return boxes.size();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m);
        kinds.clear();
        raw.clear();
        rawCodes.clear();
    }

    std::mutex m;
    std::vector<int32_t> kinds;
    std::vector<std::shared_ptr<CSwitchBoxPacket>> boxes;
    std::vector<std::shared_ptr<CVRCLivePacketBase>> live;
    std::vector<std::string> raw;
    std::vector<int32_t> rawCodes;
};

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

// Either link with everything it needs; the link is built by Make so a test
// can set up the record and options first.
template <class Link, class Record>
class Harness {
public:
    explicit Harness(int32_t controlType) {
        opts.controlType = controlType;
        alarms.Enable();
    }
    ~Harness() { link.reset(); }

    Link& Make() {
        link = std::make_unique<Link>(env, record, timers.DispatchTimer, &alarms, map, dir.Path());
        link->Subscribe(0x7FFFFF, &Recorder::OnPacket, &rec);
        link->SubscribeRaw(&Recorder::OnRaw, &rec);
        return *link;
    }
    // One dispatch tick; the frame it sent.
    Bytes Tick() {
        link->OnDispatchTimer();
        return link->GetLastSentFrame();
    }
    // Ticks until the controller message is the next one, then sends it.
    Bytes ControllerTick() {
        for (int i = 0; i < 4; ++i) {
            const Bytes before = link->GetLastSentFrame();
            link->OnDispatchTimer();
            const Bytes f = link->GetLastSentFrame();
            if (!f.empty() && f[1] != 0x55 && f[1] != 0x44 && f != before) return f;
        }
        return {};
    }
    void Feed(const Bytes& bytes) { link->ReceiveBytes(bytes.data(), int(bytes.size())); }
    // Hands the clock to a link that was never started, as its thread would:
    // a tick re-arms the clock only while the link owns it.
    void TakeClock(uint32_t intervalMs) {
        timers.DispatchTimer.TakeOver(link.get(), [l = link.get()] { l->OnDispatchTimer(); }, intervalMs);
    }
    bool Active(uint8_t id) { return alarms.IsActive(id); }
    std::string Log() { return ReadFile(link->GetCommsLogPath()); }

    testsupport::TempDir dir;
    platform::PortMap map;
    platform::ManualClock clock;
    TTimers timers{clock};
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    Options opts;
    CVRCWorkEnvironment env{work, &Options::ControlType, &Options::Brightness, &Options::DisplayUnits, &opts};
    Record record{1};
    Recorder rec;
    std::unique_ptr<Link> link;
};

using Harness8000 = Harness<CVRCInterface, CVRC8000Params>;
using Harness8500 = Harness<CVRC8500Interface, CVRC8500Params>;

inline Bytes Live8000(const vs::Live& l) { return vs::Frame(0x11, vs::LiveData8000(l)); }
inline Bytes Live8500(const vs::Live& l) { return vs::Frame(0x14, vs::LiveData8500(l)); }

inline uint16_t U16(const Bytes& f, size_t at) { return uint16_t((f[at] << 8) | f[at + 1]); }
inline uint32_t U32(const Bytes& f, size_t at) {
    return (uint32_t(f[at]) << 24) | (uint32_t(f[at + 1]) << 16) | (uint32_t(f[at + 2]) << 8) | f[at + 3];
}
inline uint8_t XorOf(const Bytes& f, size_t count) {
    uint8_t x = 0;
    for (size_t i = 0; i < count; ++i) x ^= f[i];
    return x;
}

}  // namespace vrctest

#include "tests/Support/PtyPair.h"

namespace vrctest {

// A link on a pseudo-terminal "COM5" with the simulator as its controller;
// the dispatch timer runs on a manual clock advanced by the test thread.
template <class Link, class Record>
class PtyRig : public Harness<Link, Record> {
public:
    PtyRig(int32_t controlType, testsupport::VrcSim::Model model)
        : Harness<Link, Record>(controlType), pty(this->map, "COM5"), sim(pty.MasterFd(), model) {
        this->record.CommsPort = "COM5";
        sim.Start();
    }
    ~PtyRig() {
        this->link.reset();
        sim.Stop();
    }
    bool StartAndWait() {
        this->link->Start();
        return WaitUntil([&] {
            return this->link->IsInitialised() && this->timers.DispatchTimer.GetOwner() == this->link.get() &&
                   this->link->IsPortOpen();
        });
    }
    void Advance(int ms) { this->timers.DispatchTimer.Advance(std::chrono::milliseconds(ms)); }
    // The frames of one kind the simulator has read so far.
    std::vector<testsupport::VrcFrame> FramesOf(const std::function<bool(const testsupport::VrcFrame&)>& pred) {
        std::vector<testsupport::VrcFrame> out;
        for (auto& f : sim.Frames())
            if (pred(f)) out.push_back(f);
        return out;
    }

    testsupport::PtyPair pty;
    testsupport::VrcSim sim;
};

using Pty8000 = PtyRig<CVRCInterface, CVRC8000Params>;
using Pty8500 = PtyRig<CVRC8500Interface, CVRC8500Params>;

}  // namespace vrctest
