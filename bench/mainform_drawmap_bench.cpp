// One whole map tick of the run screen at 800x600, as ATimer runs it: the
// map picture with every layer, the machine and the texts handed to the
// paint box, then the boundary area, the ten status panels and the pod
// tiles. The job is the 100 ha field (1 km x 1 km, 50,000 coverage rows,
// 4,200 run-line segments, a boundary of 1,000 vertices). Goal: well under
// the 200 ms redraw period (aim: 30 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Drawing/UI_Guidance.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/RunScreen/HandOverQueues.h"
#include "tests/Support/FieldWork.h"

namespace fs = std::filesystem;

namespace {

constexpr double kX0 = 500000.0, kY0 = 5800000.0;

struct TRunScreen {
    fs::path Folder = fs::temp_directory_path() / ("mainform_bench_" + std::to_string(getpid()));
    CAlarmRegistry Alarms;
    std::unique_ptr<CConfigParams> Config;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;
    CRunScreenHandOver HandOver{[](int) { return true; }};
    std::unique_ptr<TMainForm> Form;

    TRunScreen() {
        fs::create_directories(Folder);
        SetScreenSize(800, 600);
        Config = std::make_unique<CConfigParams>(Folder);
        Config->AddRig("SPRAYER");
        CRigParams* rig = Config->GetRigByName("SPRAYER");
        rig->ControlType = ect_AUTO_SPRAY_BOOM_6106;  // with the pod tiles
        rig->SectionParams.NumberOfSections = 3;
        Config->CurrentRig = rig;
        Config->AddJobsHistory("BENCH");
        Config->CurrentJobsHistory = Config->GetJobsHistoryByName("BENCH");
        testsupport::FillFieldWork(Work);
        auto* sections = new CSectionData(1);
        const double widths[3] = {8.0, 8.0, 8.0};
        sections->SetSections(3, widths);
        Job.SectionRecords.Insert(1, 0, sections);
        Work.SetGpsCommsOk(true);

        SMainFormEnv env;
        env.Config = Config.get();
        env.Work = &Work;
        env.Job = &Job;
        env.Alarms = &Alarms;
        env.HandOver = &HandOver;
        Form = std::make_unique<TMainForm>(env);
        Form->resize(800, 600);
        Form->LayOutScreen();
        Form->MessageBar1->resize(800, PercentOf(600, 5));
        Form->Panel1->resize(PercentOf(800, 22), Form->Panel1->height());
        Form->AlignParts();
        Form->CreateDrawingParts(rig->SectionParams.GetTotalWidth());
        Form->ABLineIdle = true;
    }
    ~TRunScreen() {
        Form.reset();
        Config.reset();
        std::error_code ec;
        fs::remove_all(Folder, ec);
    }

    // The machine in the middle of the field heading north, or no position.
    void Place(bool machine) {
        std::lock_guard<std::recursive_mutex> g(Work.GetLock());
        CMachinePosition& p = Work.MachinePosition;
        if (!machine) {
            p = CMachinePosition();
            return;
        }
        const double x = kX0 + 500.0, y = kY0 + 500.0;
        p.Antenna = CPoint(x, y);
        p.MachineHeading = 3.0;
        p.ForwardPoint = CPoint(x, y + 2.0);
        p.Hitch = CPoint(x, y - 2.0);
        p.ImplementAxle = CPoint(x, y - 7.0);
        p.BoomCentre = CPoint(x, y - 8.0);
        p.BoomLeft = CPoint(x - 12.0, y - 8.0);
        p.BoomRight = CPoint(x + 12.0, y - 8.0);
    }
};

// state.range(0): view width in metres; 0: no position, the whole job fitted.
TRunScreen* Screen = nullptr;  // made in main, inside the application's life

void BM_RunScreenMapTick(benchmark::State& state) {
    TRunScreen& screen = *Screen;
    const bool whole = state.range(0) == 0;
    screen.Place(!whole);
    screen.Work.SetMapViewInitialised(true);
    if (!whole) screen.Form->MapTransform->SetViewWidth(double(state.range(0)));
    for (auto _ : state) {
        screen.Form->DrawMap();
        benchmark::DoNotOptimize(screen.Form->CoveragePaintBox->Picture().constBits());
    }
    state.counters["view_m"] = screen.Form->MapTransform->GetViewWidth();
    state.counters["map_px"] = screen.Form->CoveragePaintBox->width() * screen.Form->CoveragePaintBox->height();
}
BENCHMARK(BM_RunScreenMapTick)->Arg(150)->Arg(300)->Arg(800)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto screen = std::make_unique<TRunScreen>();
    Screen = screen.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    screen.reset();
    return 0;
}
