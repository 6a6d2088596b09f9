// One fix through the kernel's pipeline on a generated 100 ha job (50,000
// coverage rows, 5,000 run lines) with 1,000 parallel lines and the job
// store running: a 6107 pod rig (simulated pod) with automatic sections and
// application on. Timed is the VTG's dispatch, which runs the whole fix:
// machine position, filter, section control, guidance, boundary, coverage
// and run-line recording. Cases: 0 mid-field along a worked pass, 1 a
// headland turn at the field's north edge, 2 beyond the lines' ends, 3
// mid-field in parallel mode. p50 and p99 per fix in microseconds (the
// receiver at 20 Hz allows 50,000; aim: p99 under 2,000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/External/DispatchTimer.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/PRunLineManager.h"
#include "API/Platform/PortMap.h"
#include "tests/Kernel/KernelTestKit.h"
#include "tests/Support/JobFileMaker.h"
#include "bench/StepTimes.h"

namespace fs = std::filesystem;

namespace {

constexpr double kX0 = 500000.0, kY0 = 5800000.0;  // the generator's field corner
constexpr double kSpeed = 12.0;                     // km/h
constexpr double kStep = kSpeed / 3.6 / 10.0;       // metres per fix at 10 Hz

using BenchLinks = kerneltest::SimulatedPodLinkFactory;

struct Field {
    fs::path folder;
    platform::ManualClock clock;
    CAlarmRegistry alarms;
    std::unique_ptr<CWorkCollection> work;
    std::unique_ptr<CJobCollection> job;
    std::unique_ptr<CRigParams> rig;
    CJobStoreHolder store;
    std::unique_ptr<BenchLinks> links;
    std::unique_ptr<CKernel> kernel;
    int32_t seq = 1;

    Field() {
        folder = fs::temp_directory_path() / ("kernel_pipeline_bench_" + std::to_string(getpid()));
        fs::create_directories(folder / "Jobs");
        testsupport::MakeFieldJob(folder / "Jobs" / "field.QVJ", 50000, 5000, 100);
        alarms.Enable();
        work = std::make_unique<CWorkCollection>(&alarms);
        job = std::make_unique<CJobCollection>();
        std::string name = "field.QVJ";
        auto engine = std::make_unique<CJobPersistenceEngine>(JobFolderOf(folder), name, work.get(), job.get());
        engine->Start();
        while (!engine->IsInitialised() && !engine->HasFailed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        store.Install(std::move(engine));

        rig = std::make_unique<CRigParams>(1);
        rig->ControlType = ect_AUTO_SPRAY_BOOM_6107;
        rig->SectionParams.NumberOfSections = 15;
        for (int i = 0; i < 15; ++i) rig->SectionParams.Width[i] = 1.6;
        std::vector<double> widths(15, 1.6);
        auto* layout = new CSectionData(2);
        layout->SetSections(15, widths.data());
        job->SectionRecords.TryInsert(2, 0, layout);

        links = std::make_unique<BenchLinks>(folder, *work, *rig);
        CKernelContext c;
        c.Work = work.get();
        c.Job = job.get();
        c.JobStore = &store;
        c.CurrentRig = [this] { return rig.get(); };
        c.Alarms = &alarms;
        c.Clock = &clock;
        SKernelOptions o;
        o.Feedback = [](uint32_t, const std::string&) {};
        kernel = std::make_unique<CKernel>(c, *links, o);
        kernel->Initialize();
        kernel->PrepareLoop();
        kernel->RunPass(std::chrono::milliseconds(0));  // the pod link is made
        kernel->GetPRunLineManager()->CreateParallelLines({kX0 + 12.0, kY0}, {kX0 + 12.0, kY0 + 100.0});
        work->SetApplicationOn(true);
        work->SetAutoSectionControl(true);
    }
    ~Field() {
        kernel.reset();
        links.reset();
        store.Stop();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // One fix with the antenna at (x, y) from the field corner: the GGA is
    // handled untimed, the VTG (the fix) timed.
    double Fix(double x, double y, double heading) {
        CCoordinate c(seq, 55, false, 0, 100.0, kX0 + x, kY0 + y);
        c.SetQuality(4);
        c.SetSatellites(12);
        c.SetHdop(0.8);
        c.SetHeading(heading);
        c.SetSpeed(kSpeed);
        links->Gps()->SetCoordinate(c);
        clock.Advance(std::chrono::milliseconds(100));
        auto gga = kerneltest::Gga(seq++);
        auto vtg = kerneltest::Vtg(seq++);
        vtg.SpeedKph = kSpeed;
        kernel->QueuePacket(emk_GGA, &gga);
        kernel->DispatchNextPacket();
        kernel->QueuePacket(emk_VTG, &vtg);
        const auto t0 = std::chrono::steady_clock::now();
        kernel->DispatchNextPacket();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
};

void BM_ProcessFix(benchmark::State& state) {
    Field f;
    const int where = static_cast<int>(state.range(0));
    f.work->SetParallelMode(where == 3);
    std::vector<double> us;
    double d = 0.0;
    for (auto _ : state) {
        d += kStep;
        double x, y, heading;
        if (where == 1) {
            // A 12 m turn at the north headland, round and round.
            const double a = d / 12.0;
            heading = std::fmod(a * 180.0 / M_PI + 90.0, 360.0);
            x = 612.0 + 12.0 * std::sin(a);
            y = 1000.0 + 12.0 * std::cos(a);
        } else if (where == 2) {
            // A wide circle north of the field, beyond every line's end.
            const double a = d / 200.0;
            heading = std::fmod(a * 180.0 / M_PI + 90.0, 360.0);
            x = 500.0 + 200.0 * std::sin(a);
            y = 1500.0 + 200.0 * std::cos(a);
        } else {
            // North along a worked pass, 800 m, then again from the south.
            heading = 0.5;
            x = 612.0 + std::fmod(d, 800.0) * std::sin(heading * M_PI / 180.0);
            y = 100.0 + std::fmod(d, 800.0);
        }
        us.push_back(f.Fix(x, y, heading));
    }
    benchsteps::ReportPercentiles(state, us);
    state.counters["coverage_rows"] = f.job->CoverageRecords.GetCount();
    state.counters["run_lines"] = f.job->RunLineRecords.GetCount();
    state.counters["parallel_lines"] = f.job->ParRunLineRecords.GetCount();
    state.counters["fixes"] = static_cast<double>(f.kernel->GetProcessedFixes());
}
BENCHMARK(BM_ProcessFix)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
