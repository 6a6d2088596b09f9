// Tour entries of the guidance view: narrow (tilt 40, 0.22 of the screen
// width) and wide (tilt 70, 0.65), along and against the run line and on a
// parallel line, by day and by night. The picture is as high as the run
// screen's middle band (63.75 % of the screen).
#include <memory>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Drawing/UI_Guidance.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/CanvasWidget.h"
#include "GUI_2/Tour/Tour.h"

namespace {

enum class eMode { Along, Against, Parallel };

// A 24 m sprayer on a gently curving run line of 10 m segments, with the
// pass beside it recorded and one segment already covered.
struct TGuidanceScene {
    CAlarmRegistry Alarms;
    CWorkCollection Work{&Alarms};
    CRigParams Rig{1};
    CColorDefines Scheme{1};
    std::unique_ptr<CMappingTransformationEngine3D> Transform;
    std::unique_ptr<CUI_Guidance> View;
    double Tilt = 40.0;

    TGuidanceScene(eMode mode, bool night, double tilt) : Tilt(tilt)
    {
        Rig.SectionParams.NumberOfSections = 3;
        for (int i = 0; i < 3; ++i) Rig.SectionParams.Width[i] = 8.0;
        night ? ApplyNightColours(Scheme) : ApplyDayColours(Scheme);
        CPoint p(500000.0, 5800000.0);
        double heading = 0.0;
        {
            std::lock_guard<std::recursive_mutex> g(Work.GetLock());
            for (int i = 0; i < 80; ++i) {
                CPoint next = p;
                next.MoveByHeading(heading, 10.0);
                CLine line(p, next);
                if (i == 31) line.Flag1 = 1;  // driven over
                Work.RunLines.Add(i, line);
                p = next;
                heading += i < 40 ? 0.6 : -0.4;
            }
            CLine active;
            Work.RunLines.Get(26, active);
            const CPoint at = active.Start;
            const double h = active.GetHeading();
            for (uint32_t id = 1; id <= 3; ++id) {
                CPoint a = at, b = at;
                a.MoveByHeading(h + 90.0, 24.0 * (static_cast<double>(id) - 2.0));
                b = a;
                a.MoveByHeading(h + 180.0, 200.0);
                b.MoveByHeading(h, 400.0);
                Work.ParallelRunLines.Insert(id, 0, new CLine(a, b));
            }
            CPoint antenna = at;
            antenna.MoveByHeading(h + 90.0, 0.6);  // a little right of the line
            const bool against = mode == eMode::Against;
            const double travel = against ? h + 180.0 : h;
            Work.Guiding = 1;
            Work.ParallelMode = mode == eMode::Parallel ? 1 : 0;
            Work.ActiveRunLineId = mode == eMode::Parallel ? 2 : (against ? 25 : 26);
            Work.SetWithLineDirection(!against);
            Work.SetAntennaPoint(antenna);
            Work.SetGpsHeading(travel + 2.0);
            Work.SetMachineHeading(travel + 2.0);
            Work.SetGroundSpeed(12.0);
            CPoint look = at;
            look.MoveByHeading(travel, 15.0);
            Work.SetGuidancePoint(look);
        }
        Transform = std::make_unique<CMappingTransformationEngine3D>(1, 1, Rig.SectionParams.GetTotalWidth());
        View = std::make_unique<CUI_Guidance>(0, Transform.get(),
                                              TGuidanceSources{&Work, [this] { return &Rig; }, [this] { return &Scheme; }});
    }

    // As the run screen draws: off-screen, then copied in one step.
    void Paint(TCanvas& c, int w, int h)
    {
        TBitmap bmp(w, h);
        bmp.Canvas().Brush.Color = Scheme.GuideBGColor;
        bmp.Canvas().FillRect(Rect(0, 0, w, h));
        const CMachinePosition pos = Work.GetMachinePosition();
        Transform->Resize(w, h);
        Transform->SetImplementWidth(Rig.SectionParams.GetTotalWidth());
        Transform->SetView(pos.Antenna.x, pos.Antenna.y, pos.GpsHeading, Tilt);
        View->Draw(&bmp);
        c.Draw(0, 0, bmp);
    }
};

}  // namespace

void AddGuidanceTour(TTour& tour)
{
    const struct {
        const char* name;
        double widthShare, tilt;
    } layouts[] = {{"narrow", 0.22, 40.0}, {"wide", 0.65, 70.0}};
    const struct {
        const char* name;
        eMode mode;
    } modes[] = {{"along", eMode::Along}, {"against", eMode::Against}, {"parallel", eMode::Parallel}};
    for (const auto& layout : layouts)
        for (const auto& mode : modes)
            for (bool night : {false, true}) {
                const std::string name = std::string("guidance_") + layout.name + "_" + mode.name + (night ? "_night" : "_day");
                tour.Add(name, [layout, mode, night](TScreenSize s) -> QWidget* {
                    const int w = static_cast<int>(s.W * layout.widthShare);
                    const int h = static_cast<int>(s.H * 0.6375);
                    auto scene = std::make_shared<TGuidanceScene>(mode.mode, night, layout.tilt);
                    auto* widget = new TCanvasWidget(nullptr, [scene, w, h](TCanvas& c) {
                        // Twice, as the run screen's timer does: the first
                        // drawing sets the anchor the second one uses.
                        scene->Paint(c, w, h);
                        scene->Paint(c, w, h);
                    });
                    widget->resize(w, h);
                    return widget;
                });
            }
}
