// The coverage and boundary layers draw on the screen thread while another
// thread adds coverage lines and boundary vertices the way the run screen's
// update drain does (tree, grid map, extents; boundary under the work-state
// lock).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/Drawing/UI_MapLayers.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/Platform/Canvas.h"
#include "tests/Support/FieldWork.h"

namespace {

constexpr double kX0 = 500000.0, kY0 = 5800000.0;

TEST(MapLayersThreads, CoverageAndBoundaryDrawWhileLinesAndVerticesArrive)
{
    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    CRigParams rig(1);
    rig.ControlType = ect_VRC_8000;  // colour by rate: the legend is read too
    CColorDefines scheme(1);
    CConfigGlobals globals;
    CCoverageLegend legend;
    legend.Init(200.0);
    const TMapSources sources{&work, [&] { return &rig; }, [&] { return &scheme; }, [&] { return &globals; }, &legend};
    CMappingTransformationEngine transform(400, 300, 24.0, false);
    CUI_CoverageLines coverage(0, &transform, sources);
    CUI_BoundaryLines boundary(0x008000, &transform, sources);
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        auto* sections = new CSectionData(1);
        const double widths[3] = {8.0, 8.0, 8.0};
        sections->SetSections(3, widths);
        work.SectionRecords.Insert(1, 0, sections);
    }
    work.AddBoundaryPolygon(1, new CPolygon(1));
    work.SetBoundaryRecording(true);

    constexpr int kLines = 3000, kVertices = 600;
    std::atomic<bool> started{false};
    std::thread drain([&] {
        started = true;
        for (int i = 0; i < kLines; ++i) {
            const double y = kY0 + 0.5 * i;
            CCoverageLine line(kX0, y, kX0 + 24.0, y);
            line.SectionDataId = 1;
            line.SectionMask = static_cast<uint16_t>(i % 2 ? 0x7FFF : 0x5);
            line.SetAttribute(1, i % 250);
            testsupport::AddCoverageLine(work, static_cast<uint32_t>(i + 1), line);
            if (i % (kLines / kVertices) == 0)
                testsupport::AppendBoundaryVertex(work, 1, CPoint(kX0 - 5.0 + (i % 7), kY0 + 0.5 * i));
        }
    });
    while (!started) std::this_thread::yield();
    TBitmap bitmap(400, 300);
    for (int pass = 0; pass < 200; ++pass) {
        // Narrow views walk the cells, wide ones every line.
        transform.SetCentreAndHeading(kX0 + 12.0, kY0 + 2.5 * pass, 0.0);
        transform.SetViewWidth(pass % 2 ? 100.0 : 1000.0);
        transform.SetCentreAndHeading(kX0 + 12.0, kY0 + 2.5 * pass, 0.0);
        coverage.Draw(bitmap.Canvas());
        boundary.Draw(bitmap.Canvas());
    }
    drain.join();

    // Once everything has arrived, a whole-job view draws every line but
    // the first reached (ids step by 5 at 1000 m) and the open boundary.
    transform.SetViewWidth(1000.0);
    transform.SetCentreAndHeading(kX0 + 12.0, kY0 + 750.0, 0.0);
    TRecordingCanvas canvas;
    coverage.Draw(canvas);
    // Even ids are whole lines, odd ones two pieces (sections 1 and 3).
    size_t expected = 0;
    for (int id = 10; id <= kLines; id += 5) expected += id % 2 ? 2 : 1;
    EXPECT_EQ(canvas.CallsOf("LineTo").size(), expected);
    canvas.Clear();
    boundary.Draw(canvas);
    EXPECT_EQ(canvas.CallsOf("LineTo").size(), static_cast<size_t>(kVertices - 1));
}

}  // namespace
