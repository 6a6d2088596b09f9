// One guidance-view drawing over the 100 ha job (42 passes, 4,200 run-line
// segments of 10 m), loaded through the job store, with the machine in the
// middle of the field following its pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Drawing/UI_Guidance.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/Canvas.h"
#include "tests/Support/JobFileMaker.h"

namespace fs = std::filesystem;

namespace {

// Loads the job in its constructor and keeps the result in Work and Jobs, which outlive both the
// engine and the job file. Alarms is declared first because Work is built with its address.
struct TLoadedJob {
    CAlarmRegistry Alarms;
    CWorkCollection Work{&Alarms};
    CJobCollection Jobs;
    bool Loaded = false;
    std::string Error;

    TLoadedJob()
    {
        // The process id keeps runs going on at the same time out of each other's folders.
        const fs::path folder = fs::temp_directory_path() / ("guidance_bench_" + std::to_string(getpid()));
        fs::create_directories(folder / "Jobs");
        testsupport::MakeFieldJob(folder / "Jobs" / "field.QVJ");
        std::string name = "field.QVJ";
        CJobPersistenceEngine engine(JobFolderOf(folder), name, &Work, &Jobs);
        engine.Start();
        while (!engine.IsInitialised() && !engine.HasFailed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The outcome and the error text are copied here because the engine is gone once the
        // constructor returns.
        Loaded = engine.IsInitialised();
        if (!Loaded) Error = engine.GetErrorText();
        engine.Stop();
        std::error_code ec;
        // The error_code form keeps a failed clean-up from throwing out of the constructor.
        fs::remove_all(folder, ec);
    }
};

void BM_GuidanceDrawing(benchmark::State& state)
{
    // Static, so the job is loaded once and both view sizes draw the same data; the load stays
    // outside the timed loop.
    static TLoadedJob job;
    if (!job.Loaded) {
        state.SkipWithError(job.Error.c_str());
        return;
    }
    CRigParams rig(1);
    rig.SectionParams.NumberOfSections = 3;
    for (int i = 0; i < 3; ++i) rig.SectionParams.Width[i] = 8.0;
    CColorDefines scheme(1);
    // The 21st pass (easting 500480), halfway up: run line 2051.
    const CPoint antenna(500480.2, 5800505.0);
    job.Work.SetAntennaPoint(antenna);
    job.Work.SetGpsHeading(0.5);
    job.Work.SetMachineHeading(0.5);
    job.Work.SetGroundSpeed(12.0);
    job.Work.SetGuidancePoint(CPoint(500480.0, 5800520.0));
    // Twenty passes of 100 segments come first, so 2051 is the 51st segment of the 21st pass. The
    // guidance point lies 15 m further north than the antenna.
    job.Work.SetActiveRunLineId(2051);
    job.Work.SetWithLineDirection(true);
    job.Work.SetGuiding(true);

    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    CMappingTransformationEngine3D transform(w, h, 24.0);
    // The view gets the transform by address and reaches the rig and scheme through lambdas that
    // refer to locals, so all three must outlive it.
    CUI_Guidance view(0, &transform, {&job.Work, [&] { return &rig; }, [&] { return &scheme; }});
    TBitmap bitmap(w, h);
    for (auto _ : state) {
        // What the run screen's guidance redraw does.
        bitmap.Canvas().Brush.Color = scheme.GuideBGColor;
        // The same bitmap serves every iteration, so it is cleared first or each drawing would
        // land on top of the last.
        bitmap.Canvas().FillRect(Rect(0, 0, w, h));
        transform.Resize(w, h);
        transform.SetImplementWidth(rig.SectionParams.GetTotalWidth());
        // The transform is set up again before each Draw, so this cost is part of the measured
        // time.
        transform.SetView(antenna.x, antenna.y, 0.5, 40.0);
        view.Draw(&bitmap);
        benchmark::DoNotOptimize(bitmap.Image().constBits());
    }
    state.counters["run_lines"] = job.Work.RunLines.GetCount();
}
// The narrow view at 800x600 and the wide one at 1024x768.
BENCHMARK(BM_GuidanceDrawing)->Args({176, 382})->Args({665, 489})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must come before QGuiApplication is constructed, since that is when Qt picks its platform
    // plugin. Offscreen lets the benchmark run without a display, and a value already set by the
    // caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Qt and the benchmark library have each taken their own options out of argv by now, so
    // whatever is left is unknown and ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
