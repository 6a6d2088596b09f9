// Tour entries of the run screen's rate controls, nudge band and legend
// panel over the worked field (TourMainForm.cpp): a pod rig (the legend from
// the coverage legend) or a variable-rate rig (the legend from a loaded rate
// map).
#include <QObject>
#include <QTemporaryDir>
#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/Polygon.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RunScreen/HandOverQueues.h"
#include "GUI_2/Tour/Tour.h"

namespace {

void LoadRateMap(CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    const double rates[] = {40.0, 55.0, 70.0, 85.0, 100.0, 120.0, 150.0};
    int id = 1;
    for (double rate : rates) {
        auto* p = new CPolygon(id);
        p->Value = rate;
        const double x = id * 20.0;
        p->AddVertex(1, CPoint(x, 0.0));
        p->AddVertex(2, CPoint(x + 10.0, 0.0));
        p->AddVertex(3, CPoint(x + 10.0, 10.0));
        if (!work.RateMap.AddPolygon(0, p)) delete p;
        ++id;
    }
    work.RateMap.BuildLegend();
}

}  // namespace

void AddMainFormRateTour(TTour& tour) {
    auto add = [&tour](const std::string& name, int32_t type, std::function<void(TMainForm&)> adjust) {
        TTourRunScreen scene;
        scene.Type = type;
        scene.Adjust = std::move(adjust);
        if (type == ect_VRC_8000) scene.Prepare = PrepareTourVrcRig;
        tour.AddShot(name, [scene](TScreenSize s) { return MakeTourRunScreen(s, scene); });
    };
    add("mainform_nudge_mode", ect_AUTO_SPRAY_BOOM_6106, [](TMainForm& f) { f.SetNudgeModeDisplay(true); });
    add("mainform_legend_coverage", ect_AUTO_SPRAY_BOOM_6106, [](TMainForm& f) {
        InitCoverageLegend(200.0);
        f.ShowLegendPanel();
    });
    add("mainform_legend_ratemap_us", ect_VRC_8000, [](TMainForm& f) {
        LoadRateMap(f.Work());
        f.UseUSUnits = true;
        f.ShowLegendPanel();
    });
    add("mainform_rate_selected_tank_used", ect_AUTO_SPRAY_BOOM_6106, [](TMainForm& f) {
        f.Rig()->Mistbox6106Params.TankUsed = 1250.0;
        f.ValueControl3Click();  // TANK LEVEL selected
        f.ValueControl3Click();  // and showing the used amount
        f.ValueControl1Click();  // RATE selected
        f.UpdatePodTiles();
    });
}
