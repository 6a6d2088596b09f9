// Tour entries of the coverage map: every layer over a part-worked 16 ha
// field at 100 m, 300 m and the whole job, by day and by night, on the run
// screen's map (the screen less the guidance panel, the middle band's
// height); and the job preview of the same field, read back from its file.
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "GUI_2/Drawing/UI_MapLayers.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/Platform/CanvasWidget.h"
#include "GUI_2/Tour/Tour.h"
#include "tests/Support/FieldWork.h"

namespace {

constexpr double kX0 = 500000.0, kY0 = 5800000.0, kSide = 400.0;

// A 400 m field, 60 % worked by a 24 m sprayer of a variable-rate rig (the
// coverage coloured by rate), with its run lines (two driven over, one a
// gap), a boundary, three marked points, a point obstacle and an outline.
struct TMapScene {
    CAlarmRegistry Alarms;
    CWorkCollection Work{&Alarms};
    CRigParams Rig{1};
    CColorDefines Scheme{1};
    CConfigGlobals Globals;
    CCoverageLegend Legend;
    TMapSources Sources;

    explicit TMapScene(bool night)
    {
        Rig.ControlType = ect_VRC_8000;
        Legend.Init(240.0);
        // The program's own colours, as the main menu's toggle leaves them.
        Globals.UseNightColors = night;
        night ? ApplyNightColours(Scheme) : ApplyDayColours(Scheme);
        testsupport::FieldWorkShape shape;
        shape.Side = kSide;
        shape.CoverageRows = 4000;
        shape.RunLines = 16 * 40;
        shape.BoundaryVertices = 200;
        shape.WorkedShare = 0.6;
        testsupport::FillFieldWork(Work, shape);
        {
            std::lock_guard<std::recursive_mutex> g(Work.GetLock());
            for (int32_t n : {45, 46, 130}) {
                CLine line;
                Work.RunLines.Get(n, line);
                (n == 130 ? line.Flag2 : line.Flag1) = 1;
                Work.RunLines.Set(n, line);
            }
        }
        const char* tags[] = {"Gate", "", ""};
        // The first close to the machine, so the 100 m view shows one too.
        const CPoint marks[] = {{250.0, 190.0}, {325.0, 220.0}, {350.0, 260.0}};
        for (uint32_t i = 0; i < 3; ++i) {
            auto* p = new CMarkedPoint(kX0 + marks[i].x, kY0 + marks[i].y);
            p->Tag = tags[i];
            Work.MarkedPoints.Insert(i + 1, 0, p);
        }
        Work.AddObstaclePoint(1, new CPoint(kX0 + 330.0, kY0 + 120.0));
        auto* pond = new CPolygon(1);
        for (const CPoint& p : {CPoint(320, 300), CPoint(360, 290), CPoint(375, 330), CPoint(340, 355), CPoint(315, 335)})
            pond->AppendVertex(CPoint(kX0 + p.x, kY0 + p.y));
        Work.AddObstaclePolygon(1, pond);
        Sources = {&Work, [this] { return &Rig; }, [this] { return &Scheme; }, [this] { return &Globals; }, &Legend};
    }

    // As the run screen draws: background, then the layers in key order.
    void Paint(TCanvas& c, int w, int h, double viewWidth)
    {
        CMappingTransformationEngine transform(w, h, 24.0, false);
        const bool whole = viewWidth == 0.0;
        if (whole) {
            transform.AnchorY = 0.5;
            viewWidth = std::max(kSide, kSide * w / h);
        }
        CUI_CoverageLines coverage(0, &transform, Sources);
        CUI_RunLines runLines(0xFF0000, &transform, Sources);
        CUI_PRunLines parallel(0xFF0000, &transform, Sources);
        CUI_BoundaryLines boundary(0x008000, &transform, Sources);
        CUI_Obstacles obstacles(0x0000FF, &transform, Sources);
        CUI_MarkedPoints marks(0x0000FF, &transform, Sources);
        CUI_ApplicationMap rateMap(0x0000FF, &transform, Sources);
        // Whole job: its middle; otherwise the machine on the worked side.
        const double cx = whole ? kX0 + kSide / 2 : kX0 + 230.0, cy = whole ? kY0 + kSide / 2 : kY0 + 200.0;
        transform.SetCentreAndHeading(cx, cy, 0.0);
        transform.SetViewWidth(viewWidth);
        transform.SetCentreAndHeading(cx, cy, 0.0);
        TBitmap bmp(w, h);
        bmp.Canvas().Brush.Color = Scheme.CoverageBGColor;
        bmp.Canvas().FillRect(Rect(0, 0, w, h));
        for (CUI_ItemsBase* layer : std::initializer_list<CUI_ItemsBase*>{&coverage, &runLines, &parallel, &boundary,
                                                                          &obstacles, &marks, &rateMap})
            layer->Draw(bmp.Canvas());
        c.Draw(0, 0, bmp);
    }
};

}  // namespace

void AddMapLayersTour(TTour& tour)
{
    const struct {
        const char* name;
        double width;  // 0: the whole job
    } views[] = {{"100m", 100.0}, {"300m", 300.0}, {"whole", 0.0}};
    for (const auto& view : views)
        for (bool night : {false, true}) {
            const std::string name = std::string("map_") + view.name + (night ? "_night" : "_day");
            tour.Add(name, [view, night](TScreenSize s) -> QWidget* {
                const int w = s.W - static_cast<int>(s.W * 0.22);
                const int h = static_cast<int>(s.H * 0.6375);
                auto scene = std::make_shared<TMapScene>(night);
                auto* widget = new TCanvasWidget(nullptr, [scene, w, h, view](TCanvas& c) { scene->Paint(c, w, h, view.width); });
                widget->resize(w, h);
                return widget;
            });
        }
    tour.Add("map_job_preview", [](TScreenSize) -> QWidget* {
        TMapScene scene(false);
        QTemporaryDir folder;
        const std::string job = (folder.path() + "/Field.QVJ").toStdString();
        CJobPreviewUpdater(job, scene.Sources).Update();
        auto* label = new QLabel;
        label->setPixmap(QPixmap(QString::fromStdString(CJobPreviewUpdater::PreviewPathOf(job))));
        label->resize(CJobPreviewUpdater::kWidth, CJobPreviewUpdater::kHeight);
        return label;
    });
}
