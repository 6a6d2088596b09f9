// One coverage-map drawing of every layer, as the run screen draws it, over a
// 100 ha field (1 km x 1 km, 50,000 coverage rows, 4,200 run-line segments,
// a boundary of 1,000 vertices) on the run screen's map at 800x600 (624 x 382
// pixels: the screen less the guidance panel, the middle band's height); and
// one job preview written to a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "GUI_2/Drawing/UI_MapLayers.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/Platform/Canvas.h"
#include "tests/Support/FieldWork.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMapW = 624, kMapH = 382;
constexpr double kX0 = 500000.0, kY0 = 5800000.0;

struct TField {
    CAlarmRegistry Alarms;
    CWorkCollection Work{&Alarms};
    CRigParams Rig{1};
    CColorDefines Scheme{1};
    CConfigGlobals Globals;
    CCoverageLegend Legend;
    TMapSources Sources;

    TField()
    {
        Rig.ControlType = ect_VRC_8000;  // coverage coloured by rate
        Legend.Init(320.0);
        testsupport::FillFieldWork(Work);
        Sources = {&Work, [this] { return &Rig; }, [this] { return &Scheme; }, [this] { return &Globals; }, &Legend};
    }
};

TField& Field()
{
    static TField field;
    return field;
}

// state.range(0): view width in metres; 0 fits the whole job.
void BM_MapDrawing(benchmark::State& state)
{
    TField& f = Field();
    CMappingTransformationEngine transform(kMapW, kMapH, 24.0, false);
    std::vector<std::unique_ptr<CUI_ItemsBase>> layers;
    layers.push_back(std::make_unique<CUI_CoverageLines>(0, &transform, f.Sources));
    layers.push_back(std::make_unique<CUI_RunLines>(0xFF0000, &transform, f.Sources));
    layers.push_back(std::make_unique<CUI_PRunLines>(0xFF0000, &transform, f.Sources));
    layers.push_back(std::make_unique<CUI_BoundaryLines>(0x008000, &transform, f.Sources));
    layers.push_back(std::make_unique<CUI_TestLines>(0x0000FF, &transform, f.Sources));
    layers.push_back(std::make_unique<CUI_Obstacles>(0x0000FF, &transform, f.Sources));
    layers.push_back(std::make_unique<CUI_MarkedPoints>(0x0000FF, &transform, f.Sources));
    layers.push_back(std::make_unique<CUI_ApplicationMap>(0x0000FF, &transform, f.Sources));

    // The machine in the middle of the field, or the whole field centred.
    const bool whole = state.range(0) == 0;
    const double width = whole ? 1000.0 * kMapW / kMapH : static_cast<double>(state.range(0));
    transform.SetCentreAndHeading(kX0 + 500.0, kY0 + 500.0, 0.0);
    transform.SetViewWidth(width);
    if (whole) transform.AnchorY = 0.5;
    TBitmap bitmap(kMapW, kMapH);
    for (auto _ : state) {
        TCanvas& c = bitmap.Canvas();
        c.Brush.Color = f.Scheme.CoverageBGColor;
        c.FillRect(Rect(0, 0, kMapW, kMapH));
        transform.SetCentreAndHeading(kX0 + 500.0, kY0 + 500.0, whole ? 0.0 : 3.0);
        for (auto& layer : layers) layer->Draw(c);
        benchmark::DoNotOptimize(bitmap.Image().constBits());
    }
    state.counters["view_m"] = transform.GetViewWidth();
}
BENCHMARK(BM_MapDrawing)->Arg(100)->Arg(300)->Arg(800)->Arg(1500)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_JobPreview(benchmark::State& state)
{
    TField& f = Field();
    const fs::path folder = fs::temp_directory_path() / ("mapdraw_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (auto _ : state) CJobPreviewUpdater((folder / "field.QVJ").string(), f.Sources).Update();
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_JobPreview)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
