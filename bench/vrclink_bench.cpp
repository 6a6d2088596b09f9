// Costs of the variable-rate links' two hot paths:
// - one dispatch tick: the controller message or switch-box poll built,
//   written to an open pseudo-terminal and logged (comms log and raw
//   observers), as the screen thread runs it every 480 / 495 ms;
// - one received live-data frame: the packet decode alone, and the whole
//   receive step (decode, record updates, alarm checks, areas, bin contents,
//   the comms-log line), as the link thread runs it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "API/External/DispatchTimer.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Clock.h"
#include "API/Platform/PortMap.h"
#include "API/VRC/VRC8500Interface.h"
#include "API/VRC/VRCInterface.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

int32_t ControlType9(void*) { return 9; }
int32_t ControlType11(void*) { return 11; }
int32_t Brightness(void*) { return 8; }
int32_t MetricUnits(void*) { return 0; }

// A scratch data root for the comms logs, removed at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vrcbench.XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("no scratch folder");
        path_ = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The controller's side of the line: swallows whatever the link writes.
class DrainedPty {
public:
    DrainedPty(platform::PortMap& map, const std::string& portName) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
        char name[128] = {};
        ::ptsname_r(master_, name, sizeof name);
        termios t{};
        ::tcgetattr(master_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master_, TCSANOW, &t);
        hold_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        map.Map(portName, name);
        drain_ = std::thread([this] {
            uint8_t buf[512];
            while (!stop_) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) (void)::read(master_, buf, sizeof buf);
            }
        });
    }
    ~DrainedPty() {
        stop_ = true;
        drain_.join();
        ::close(hold_);
        ::close(master_);
    }

private:
    int master_ = -1;
    int hold_ = -1;
    std::atomic<bool> stop_{false};
    std::thread drain_;
};

void RawSink(void* counter, int32_t code, const char*) { *static_cast<int64_t*>(counter) += code; }

// STX type LEN data XOR ETX.
Bytes Frame(uint8_t type, const Bytes& data) {
    // Sized once and copied into: a range inserted into a vector made from
    // a brace list makes GCC 12 warn falsely at -O2 (-Warray-bounds).
    Bytes f(3 + data.size());
    f[0] = 0x02;
    f[1] = type;
    f[2] = uint8_t(data.size());
    std::copy(data.begin(), data.end(), f.begin() + 3);
    uint8_t x = 0;
    for (uint8_t b : f) x ^= b;
    f.push_back(x);
    f.push_back(0x03);
    return f;
}

// A busy live frame: two bins running with area, weight and a fan turning.
Bytes LiveFrame(uint8_t type) {
    Bytes d;
    auto be16 = [&](uint16_t v) {
        d.push_back(uint8_t(v >> 8));
        d.push_back(uint8_t(v));
    };
    for (uint16_t rate : {950, 600, 0, 0}) be16(rate);
    d.push_back(0x00);                                  // bin levels
    for (uint16_t ratio : {1000, 1010, 0, 0}) be16(ratio);
    for (uint16_t raw : {20, 22, 0, 0}) be16(raw);
    for (uint16_t raw : {30, 33, 0, 0}) be16(raw);
    d.push_back(1);                                     // clutch
    be16(102);                                          // speed
    be16(37);                                           // wheel counts
    be16(3200);                                         // fan
    d.insert(d.end(), {120, 90, 0, 0});                 // pressure, depth, aux, pod state
    d.insert(d.end(), {3, 3, 0, 0});                    // statuses
    for (uint16_t w : {12, 9, 0, 0}) be16(w);
    be16(14);                                           // area
    be16(5);                                            // distance
    for (char c : std::string("VRC 8.1.07")) d.push_back(uint8_t(c));
    if (type == 0x14) {
        d.insert(d.end(), {0, 0});
        be16(2900);                                     // fan 2
        for (uint16_t a : {900, 950, 0, 0, 0, 2000, 1400, 1500}) be16(a);
        for (int i = 0; i < 4; ++i) be16(0);
        d.insert(d.end(), {0, 0, 0, 0});
        for (int i = 0; i < 4; ++i) be16(0);
    }
    return Frame(type, d);
}

template <class Record>
void SetUpBins(Record& record) {
    for (int b = 1; b <= 2; ++b) {
        auto& bin = *record.GetBin(b);
        bin.DriveType = 1;
        bin.DriveEnabled = true;
        bin.DriveState = 3;
        bin.BinLowEnabled = true;
        bin.RatioEnabled = true;
        bin.ProdCal->IsSetup = true;
    }
}

// Link, record and everything around it; the dispatch clock is manual, so
// only the benchmark's own calls tick.
template <class Link, class Record>
struct Rig {
    Rig(int32_t (*controlType)(void*), const std::string& port)
        : timers(clock), work(&alarms), env(work, controlType, &Brightness, &MetricUnits, nullptr), record(1) {
        alarms.Enable();
        record.CommsPort = port;
        SetUpBins(record);
    }
    ScratchFolder folder;
    platform::PortMap map;
    platform::ManualClock clock;
    TTimers timers;
    CAlarmRegistry alarms;
    CWorkCollection work;
    CVRCWorkEnvironment env;
    Record record;
    int64_t rawBytes = 0;
};

template <class Link, class Record>
void RunTicks(benchmark::State& state, int32_t (*controlType)(void*)) {
    SetLogFolder(std::filesystem::temp_directory_path());
    Rig<Link, Record> rig(controlType, "COM5");
    DrainedPty pty(rig.map, "COM5");
    auto link = std::make_unique<Link>(rig.env, rig.record, rig.timers.DispatchTimer, &rig.alarms, rig.map,
                                       rig.folder.Path());
    link->SubscribeRaw(&RawSink, &rig.rawBytes);
    link->Start();
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (!(link->IsPortOpen() && rig.timers.DispatchTimer.GetOwner() == link.get()) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!link->IsPortOpen()) {
        state.SkipWithError("link did not open the port");
        return;
    }
    link->SetSectionsActive();
    link->OnDispatchTimer();  // the brightness frame of the start
    for (auto _ : state) link->OnDispatchTimer();  // run message and poll in turn
    state.counters["logged_bytes_per_tick"] =
        benchmark::Counter(double(rig.rawBytes), benchmark::Counter::kAvgIterations);
    link.reset();
}

void BM_Vrc8000_DispatchTick(benchmark::State& state) { RunTicks<CVRCInterface, CVRC8000Params>(state, &ControlType9); }
BENCHMARK(BM_Vrc8000_DispatchTick)->Unit(benchmark::kMicrosecond);

void BM_Vrc8500_DispatchTick(benchmark::State& state) {
    RunTicks<CVRC8500Interface, CVRC8500Params>(state, &ControlType11);
}
BENCHMARK(BM_Vrc8500_DispatchTick)->Unit(benchmark::kMicrosecond);

template <class Packet>
void DecodePacket(benchmark::State& state, uint8_t type) {
    const Bytes frame = LiveFrame(type);
    int32_t seq = 0;
    for (auto _ : state) {
        Packet p(seq++);
        for (size_t i = 2; i < frame.size() && !p.IsFinished(); ++i) p.PutChar(frame[i]);
        if (!p.IsComplete()) {
            state.SkipWithError("frame did not decode");
            break;
        }
        benchmark::DoNotOptimize(p.GetBinRate(0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

void BM_Vrc8000_DecodeLivePacket(benchmark::State& state) { DecodePacket<CVRCLiveDataPacket>(state, 0x11); }
BENCHMARK(BM_Vrc8000_DecodeLivePacket);

void BM_Vrc8500_DecodeLivePacket(benchmark::State& state) { DecodePacket<CVRC8500LiveDataPacket>(state, 0x14); }
BENCHMARK(BM_Vrc8500_DecodeLivePacket);

// The whole receive step of a live frame on a link whose thread is not
// running (the caller plays the link thread).
template <class Link, class Record>
void ReceiveLive(benchmark::State& state, int32_t (*controlType)(void*), uint8_t type) {
    SetLogFolder(std::filesystem::temp_directory_path());
    Rig<Link, Record> rig(controlType, "COM6");
    Link link(rig.env, rig.record, rig.timers.DispatchTimer, &rig.alarms, rig.map, rig.folder.Path());
    link.SubscribeRaw(&RawSink, &rig.rawBytes);
    link.SetSectionsActive();
    link.SetTargetRate(95.0, 0);
    link.SetTargetRate(60.0, 1);
    link.SetRateSource(1, 0);
    link.SetRateSource(1, 1);
    const Bytes frame = LiveFrame(type);
    for (auto _ : state) link.ReceiveBytes(frame.data(), int(frame.size()));
    if (rig.rawBytes == 0) state.SkipWithError("no frame was received");
    state.counters["logged_bytes_per_frame"] =
        benchmark::Counter(double(rig.rawBytes), benchmark::Counter::kAvgIterations);
}

void BM_Vrc8000_ReceiveLiveFrame(benchmark::State& state) {
    ReceiveLive<CVRCInterface, CVRC8000Params>(state, &ControlType9, 0x11);
}
BENCHMARK(BM_Vrc8000_ReceiveLiveFrame)->Unit(benchmark::kMicrosecond);

void BM_Vrc8500_ReceiveLiveFrame(benchmark::State& state) {
    ReceiveLive<CVRC8500Interface, CVRC8500Params>(state, &ControlType11, 0x14);
}
BENCHMARK(BM_Vrc8500_ReceiveLiveFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
