// The kernel's queue at the receiver's 20 Hz: per epoch a GGA, a VTG and an
// autosteer reply from the GPS side plus a pod data packet, fed in real time
// to a kernel on its own thread working a generated 100 ha job (50,000
// coverage rows, 5,000 run lines) with a simulated 6107 pod. Measured: the
// time from QueuePacket to the start of the packet's handler, p50 and p99 in
// microseconds, and the largest queue length seen (no backlog: it stays
// small).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/External/DispatchTimer.h"
#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Kernel.h"
#include "API/Mistbox/KV_D70_PodDataPacket.h"
#include "API/Platform/PortMap.h"
#include "tests/Kernel/KernelTestKit.h"
#include "tests/Support/JobFileMaker.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Measures how long packets wait between being queued and being handled while the kernel runs on
// its own thread. BM_QueueAt20Hz writes a time into Stamps just before each QueuePacket;
// TimedKernel's handlers look that time up, record the delay and pass the packet on to CKernel.
// The sequence number is the only link between the two sides, so it must be unique within a run.
constexpr double kX0 = 500000.0, kY0 = 5800000.0;
constexpr int kEpochs = 200;  // 10 s at 20 Hz
constexpr int kPerEpoch = 4;

using QueueLinks = kerneltest::SimulatedPodLinkFactory;

// Stamps: queue time by sequence number; the handlers take the delay.
struct Stamps {
    // Zero means not stamped. The feeder uses numbers 1 to 800 of the 808 slots; atomics, because
    // one thread stores while the kernel's thread loads.
    std::array<std::atomic<int64_t>, kEpochs * kPerEpoch + 8> queued{};
    std::mutex lock;
    std::vector<double> delayUs;
    // Numbers outside the array or without a stamp are dropped, so they add no sample.
    void Handled(int32_t seq) {
        if (seq < 0 || seq >= static_cast<int32_t>(queued.size())) return;
        const int64_t t = queued[seq].load();
        if (t == 0) return;
        const int64_t now = Clock::now().time_since_epoch().count();
        std::lock_guard<std::mutex> g(lock);
        // Dividing by 1000 takes the clock's ticks as nanoseconds: 45,000 ticks give 45
        // microseconds.
        delayUs.push_back((now - t) / 1000.0);
    }
};

class TimedKernel : public CKernel {
public:
    TimedKernel(const CKernelContext& c, IKernelLinkFactory& l, SKernelOptions o, Stamps& s)
        : CKernel(c, l, std::move(o)), stamps_(s) {}
    // Stops the kernel while the overrides and stamps_ still exist; the base destructor would run
    // too late for that.
    ~TimedKernel() override { Stop(); }

protected:
    void OnGgaPacket(std::unique_ptr<CGPS_GGAPacket> p) override {
        // Read before the move empties p, and before the base handler, whose own work must not
        // count as waiting.
        stamps_.Handled(p->GetSequenceNumber());
        CKernel::OnGgaPacket(std::move(p));
    }
    void OnVtgPacket(std::unique_ptr<CGPS_VTGPacket> p) override {
        stamps_.Handled(p->GetSequenceNumber());
        CKernel::OnVtgPacket(std::move(p));
    }
    void OnAutoSteerPacket(std::unique_ptr<CAutoSteerPacket> p) override {
        stamps_.Handled(p->GetSequenceNumber());
        CKernel::OnAutoSteerPacket(std::move(p));
    }
    void OnPodData(std::unique_ptr<CKV_D70_PodDataPacket> p) override {
        stamps_.Handled(p->GetSequenceNumber());
        CKernel::OnPodData(std::move(p));
    }

private:
    Stamps& stamps_;
};

void BM_QueueAt20Hz(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("kernel_queue_bench_" + std::to_string(getpid()));
    fs::create_directories(folder / "Jobs");
    testsupport::MakeFieldJob(folder / "Jobs" / "field.QVJ", 50000, 5000, 100);
    CAlarmRegistry alarms;
    alarms.Enable();
    CWorkCollection work(&alarms);
    CJobCollection job;
    CJobStoreHolder store;
    {
        std::string name = "field.QVJ";
        auto engine = std::make_unique<CJobPersistenceEngine>(JobFolderOf(folder), name, &work, &job);
        engine->Start();
        while (!engine->IsInitialised() && !engine->HasFailed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        store.Install(std::move(engine));
    }
    CRigParams rig(1);
    rig.ControlType = ect_AUTO_SPRAY_BOOM_6107;
    rig.AutoSteerParams.Type = 1;
    Stamps stamps;
    double maxQueue = 0.0;
    uint64_t fixes = 0;
    {
        // Declared before the kernel, so it outlives it; both are gone before the store stops and
        // the folder is removed.
        QueueLinks links(folder, work, rig);
        CKernelContext c;
        c.Work = &work;
        c.Job = &job;
        c.JobStore = &store;
        c.CurrentRig = [&rig] { return &rig; };
        c.Alarms = &alarms;
        SKernelOptions o;
        o.Feedback = [](uint32_t, const std::string&) {};
        o.LinkStartTimeoutMs = 2000;
        TimedKernel kernel(c, links, o, stamps);
        kernel.Initialize();
        kernel.Start();
        work.SetApplicationOn(true);
        for (auto _ : state) {
            // An absolute deadline, moved on 50 ms an epoch, so time spent queueing doesn't
            // stretch the period; after a late epoch the next follows sooner.
            auto next = Clock::now();
            int32_t seq = 1;
            for (int e = 0; e < kEpochs; ++e) {
                // 12 km/h is 3.33 m/s, or 0.167 m in 50 ms, so the antenna moves about 33 m north
                // over the run.
                CCoordinate coord(e, 55, false, 0, 100.0, kX0 + 612.0, kY0 + 100.0 + 0.167 * e);
                coord.SetQuality(4);
                coord.SetSatellites(12);
                coord.SetHdop(0.8);
                coord.SetHeading(0.0);
                coord.SetSpeed(12.0);
                links.Gps()->SetCoordinate(coord);
                auto gga = kerneltest::Gga(seq);
                auto vtg = kerneltest::Vtg(seq + 1);
                vtg.SpeedKph = 12.0;
                CAutoSteerPacket steer(seq + 2);
                CKV_D70_PodDataPacket pod(seq + 3);
                CMessagePacketBase* packets[] = {&gga, &vtg, &steer, &pod};
                const int32_t kinds[] = {emk_GGA, emk_VTG, emk_AUTOSTEER, emk_POD_DATA};
                for (int i = 0; i < kPerEpoch; ++i) {
                    // Stamped before queueing: the kernel's thread could otherwise handle the
                    // packet first, find zero and lose the sample. Slot seq + i matches the
                    // numbers given above, 1 to 4 in the first epoch and 797 to 800 in the last.
                    stamps.queued[seq + i].store(Clock::now().time_since_epoch().count());
                    kernel.QueuePacket(kinds[i], packets[i]);
                }
                seq += kPerEpoch;
                // Sampled once an epoch, right after its four packets went in.
                maxQueue = std::max(maxQueue, static_cast<double>(kernel.GetQueueLength()));
                next += std::chrono::milliseconds(50);
                std::this_thread::sleep_until(next);
            }
        }
        // The last epoch's sleep has given the kernel about 50 ms to work off the final packets.
        fixes = kernel.GetProcessedFixes();
        kernel.Stop();
    }
    store.Stop();
    std::vector<double> us;
    {
        std::lock_guard<std::mutex> g(stamps.lock);
        us = stamps.delayUs;
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        // With all 800 samples, p50 is index 400 and p99 index 792 of the sorted delays.
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
    // Below 800 when stamped packets did not reach a handler; the percentiles leave those out.
    state.counters["handled"] = static_cast<double>(us.size());
    state.counters["max_queue"] = maxQueue;
    state.counters["fixes"] = static_cast<double>(fixes);
    std::error_code ec;
    fs::remove_all(folder, ec);
}
// One iteration is the whole 10 s run; a second would restart seq at 1 and reuse the stamps. Real
// time, since the feeding thread mostly sleeps.
BENCHMARK(BM_QueueAt20Hz)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
