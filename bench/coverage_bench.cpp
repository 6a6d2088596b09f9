// Section control on a generated job of about 100 ha (50,000 coverage rows
// loaded by the job store): one boom-section step (two look-ahead rasters,
// 15 sections) in the middle of the worked field, at a headland with the
// boom half over the worked ground, and on fresh ground; p50 and p99 per
// step with the raster size and the records painted. Also the covered-cell
// count of a 10 m run line inside the field.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "API/Kernel/BoomSectionManager.h"
#include "API/Kernel/CoverageBox.h"
#include "API/Mistbox/PodLinkEnvironment.h"
#include "API/Platform/PortMap.h"
#include "tests/Support/JobFileMaker.h"
#include "bench/StepTimes.h"

namespace fs = std::filesystem;

namespace {

constexpr double kX0 = 500000.0, kY0 = 5800000.0;  // the generator's field corner

struct Field {
    fs::path folder;
    CAlarmRegistry alarms;
    std::unique_ptr<CWorkCollection> work;
    std::unique_ptr<CJobCollection> job;
    std::unique_ptr<CRigParams> rig;
    platform::ManualClock clock;
    std::unique_ptr<CRigPodEnvironment> env;
    std::unique_ptr<TTimers> timers;
    platform::PortMap ports;
    std::unique_ptr<CKV_D70Interface> pod;
    std::unique_ptr<CBoomSectionManager> sections;

    Field() {
        folder = fs::temp_directory_path() / ("coverage_bench_" + std::to_string(getpid()));
        fs::create_directories(folder / "Jobs");
        testsupport::MakeFieldJob(folder / "Jobs" / "field.QVJ", 50000, 100, 100);
        work = std::make_unique<CWorkCollection>(&alarms);
        job = std::make_unique<CJobCollection>();
        {
            std::string name = "field.QVJ";
            CJobPersistenceEngine engine(JobFolderOf(folder), name, work.get(), job.get());
            engine.Start();
            while (!engine.IsInitialised() && !engine.HasFailed())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            engine.Stop();
        }
        // Fifteen 1.6 m sections: the newest layout of the job and the rig's.
        rig = std::make_unique<CRigParams>(1);
        rig->ControlType = ect_AUTO_SPRAY_BOOM_6107;
        rig->SectionParams.NumberOfSections = 15;
        std::vector<double> widths(15, 1.6);
        for (int i = 0; i < 15; ++i) rig->SectionParams.Width[i] = widths[size_t(i)];
        auto* layout = new CSectionData(2);
        layout->SetSections(15, widths.data());
        job->SectionRecords.TryInsert(2, 0, layout);
        work->SetApplicationOn(true);

        env = std::make_unique<CRigPodEnvironment>(work.get(), [this] { return rig.get(); }, [] { return true; },
                                                   [] { return 10; });
        timers = std::make_unique<TTimers>(clock);
        pod = std::make_unique<CKV_D70Interface>(*env, timers->DispatchTimer, ports, clock, folder);
        CKernelContext ctx;
        ctx.Work = work.get();
        ctx.Job = job.get();
        ctx.CurrentRig = [this] { return rig.get(); };
        ctx.Alarms = &alarms;
        ctx.Clock = &clock;
        sections = std::make_unique<CBoomSectionManager>(ctx);
        sections->SetPodLink(pod.get());
    }
    ~Field() {
        sections.reset();
        pod.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Boom centre at (x, y) metres from the field corner, heading, 15 km/h.
    void Place(double x, double y, double heading) {
        const double half = rig->SectionParams.GetTotalWidth() / 2.0;
        CPoint centre(kX0 + x, kY0 + y), left = centre, right = centre, antenna = centre;
        left.MoveByHeading(heading + 270.0, half);
        right.MoveByHeading(heading + 90.0, half);
        antenna.MoveByHeading(heading, 2.0);
        std::lock_guard<std::recursive_mutex> hold(work->GetLock());
        CMachinePosition& p = work->MachinePosition;
        p.Antenna = antenna;
        p.BoomCentre = centre;
        p.BoomLeft = left;
        p.BoomRight = right;
        p.MachineHeading = heading;
        p.GroundSpeed = 15.0;
        while (work->FixHistory.GetCount() < 3) {
            const uint32_t key = static_cast<uint32_t>(work->FixHistory.GetCount() + 1);
            work->FixHistory.Insert(key, 0, new CCoordinate(static_cast<int32_t>(key), 55, false, 0, 100.0,
                                                            centre.x, centre.y));
        }
    }
};

Field& TheField() {
    static Field field;
    return field;
}

// range(0): 0 mid-field (covered ahead), 1 headland (boom half over the
// worked ground), 2 fresh ground beside the field.
void BM_BoomSectionUpdate(benchmark::State& state) {
    Field& f = TheField();
    switch (state.range(0)) {
        case 0: f.Place(612.0, 500.0, 0.0); break;                // inside pass 25, heading north
        case 1: f.Place(612.0, 1000.0, 90.0); break;              // along the field's north edge
        default: f.Place(1400.0, 500.0, 0.0); break;              // beside the field
    }
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f.sections->Update();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(f.sections->GetResultMask());
    }
    benchsteps::ReportPercentiles(state, us);
    // One look-ahead raster of this step, measured on its own.
    const CCoverageLine& line = f.sections->GetLastLookAheadLine();
    CCoverageBox box(line, f.job->CoverageGrid, *f.job, f.rig->SectionParams.GetTotalWidth());
    state.counters["raster_cells"] = static_cast<double>(box.GetCellCount());
    state.counters["records_painted"] = box.GetRecordsPainted();
    state.counters["mask"] = f.sections->GetResultMask();
    state.counters["coverage_rows"] = f.job->CoverageRecords.GetCount();
}
BENCHMARK(BM_BoomSectionUpdate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A 10 m run line across the passes inside the field.
void BM_RunLineCoverage(benchmark::State& state) {
    Field& f = TheField();
    const CLine line(kX0 + 600.0, kY0 + 400.0, kX0 + 607.0, kY0 + 407.14);
    SCoverageCount n;
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        n = CountCoveredCells(line, f.job->CoverageGrid, *f.job, 24.0);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(n.Covered);
    }
    benchsteps::ReportPercentiles(state, us);
    state.counters["cells"] = static_cast<double>(n.Total);
    state.counters["covered"] = static_cast<double>(n.Covered);
    state.counters["raster_cells"] = static_cast<double>(n.RasterCells);
    state.counters["records_painted"] = n.RecordsPainted;
}
BENCHMARK(BM_RunLineCoverage)->Unit(benchmark::kMicrosecond);

}  // namespace
