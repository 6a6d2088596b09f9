// The kernel's fixed costs: copying a packet in and dispatching it, and one
// pass with nothing to do (target: well under 50 us).
#include <benchmark/benchmark.h>

#include <chrono>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Kernel.h"
#include "API/Platform/Clock.h"
#include "tests/Kernel/KernelTestKit.h"

namespace {

// Both timings drive the kernel on the benchmark's own thread. Bench wires it to its own
// collections, a manual clock and fake links, then calls Initialize and PrepareLoop but not Start,
// so work happens only when a loop calls DispatchNextPacket or RunPass. Neither loop advances the
// clock.
struct Bench {
    Bench() {
        alarms.Enable();
        rig.ControlType = ect_AUTO_SPRAY_BOOM_6106;
        CKernelContext c;
        c.Work = &work;
        c.Job = &job;
        c.CurrentRig = [this] { return &rig; };
        c.Alarms = &alarms;
        c.Clock = &clock;
        SKernelOptions o;
        o.Feedback = [](uint32_t, const std::string&) {};
        kernel = std::make_unique<CKernel>(c, links, o);
        kernel->Initialize();
        kernel->PrepareLoop();
    }
    platform::ManualClock clock;
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CJobCollection job;
    CRigParams rig{1};
    kerneltest::FakeLinkFactory links{std::filesystem::temp_directory_path()};
    // Declared last so that it is destroyed first: its context points at the members above, and it
    // was built on links.
    std::unique_ptr<CKernel> kernel;
};

void BM_QueueAndDispatchOnePacket(benchmark::State& state) {
    Bench b;
    auto gga = kerneltest::Gga(1);
    for (auto _ : state) {
        // One dispatch for each queued packet keeps the queue from growing with the iteration
        // count.
        b.kernel->QueuePacket(emk_GGA, &gga);
        benchmark::DoNotOptimize(b.kernel->DispatchNextPacket());
    }
}
BENCHMARK(BM_QueueAndDispatchOnePacket);

void BM_EmptyPass(benchmark::State& state) {
    Bench b;
    for (auto _ : state) b.kernel->RunPass(std::chrono::milliseconds(0));
}
BENCHMARK(BM_EmptyPass);

}  // namespace
