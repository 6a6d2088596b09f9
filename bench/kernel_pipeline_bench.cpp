// One fix through the kernel's pipeline on a generated 100 ha job (50,000
// coverage rows, 5,000 run lines) with 1,000 parallel lines and the job
// store running: a 6107 pod rig (simulated pod) with automatic sections and
// application on. Timed is the VTG's dispatch, which runs the whole fix:
// machine position, filter, section control, guidance, boundary, coverage
// and run-line recording. Cases: 0 mid-field along a worked pass, 1 a
// headland turn at the field's north edge, 2 beyond the lines' ends, 3
// mid-field in parallel mode, 4 an S-bend of 100 m turns across the worked
// passes at 20 Hz, 5 a trailed boom on spirals (400 m to 50 m, right and
// left in turn) at 10 Hz: on curves the look-ahead walks the implement
// along the antenna's path. p50 and p99 per fix in microseconds (the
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
constexpr double kDegPerRad = 180.0 / M_PI;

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

    explicit Field(bool trailed = false) {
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
        if (trailed) {
            rig->LayoutParams.FixedBoom = false;
            rig->LayoutParams.AntToHitch = 1.5;
            rig->LayoutParams.HitchToAxle = 3.0;
            rig->LayoutParams.AxleToBoom = 1.0;
        }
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
    double Fix(double x, double y, double heading, int intervalMs = 100) {
        CCoordinate c(seq, 55, false, 0, 100.0, kX0 + x, kY0 + y);
        c.SetQuality(4);
        c.SetSatellites(12);
        c.SetHdop(0.8);
        c.SetHeading(heading);
        c.SetSpeed(kSpeed);
        links->Gps()->SetCoordinate(c);
        clock.Advance(std::chrono::milliseconds(intervalMs));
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

// A path driven fix by fix whose turn (degrees a metre) is given by the
// metres driven.
struct Curve {
    double x, y, heading;
    template <typename Turn>
    void Step(double metres, Turn turnAt, double& along) {
        // Midpoint rule: the chord's heading is half the step's turn on.
        const double turn = turnAt(along + metres / 2.0) * metres;
        const double mid = (heading + turn / 2.0) / kDegPerRad;
        x += metres * std::sin(mid);
        y += metres * std::cos(mid);
        heading = std::fmod(heading + turn + 360.0, 360.0);
        along += metres;
    }
};

void BM_ProcessFix(benchmark::State& state) {
    const int where = static_cast<int>(state.range(0));
    Field f(where == 5);
    f.work->SetParallelMode(where == 3);
    std::vector<double> us;
    double d = 0.0;
    // An S-bend from the south of the field: 100 m turns, right then left,
    // 80 m each (heading within 23 degrees of north); spirals mid-field.
    Curve curve = where == 4 ? Curve{300.0, 100.0, 0.0} : Curve{100.0, 200.0, 0.0};
    auto sBend = [](double s) {
        const double r = kDegPerRad / 100.0;
        return std::fmod(s + 40.0, 160.0) < 80.0 ? r : -r;
    };
    auto spirals = [](double s) {
        // 150 m from 400 m to 50 m, 50 m straight, then the other way.
        const double k = std::fmod(s, 200.0);
        const double sign = std::fmod(s, 400.0) < 200.0 ? 1.0 : -1.0;
        return k < 150.0 ? sign * kDegPerRad * (1.0 / 400.0 + (1.0 / 50.0 - 1.0 / 400.0) * k / 150.0) : 0.0;
    };
    for (auto _ : state) {
        if (where == 4) {
            curve.Step(kSpeed / 3.6 / 20.0, sBend, d);
            us.push_back(f.Fix(curve.x, curve.y, curve.heading, 50));
            continue;
        }
        if (where == 5) {
            curve.Step(kStep, spirals, d);
            us.push_back(f.Fix(curve.x, curve.y, curve.heading));
            continue;
        }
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
BENCHMARK(BM_ProcessFix)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3000);

}  // namespace
