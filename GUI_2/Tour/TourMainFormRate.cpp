// Tour entries of the run screen's rate controls, nudge band and legend
// panel: the whole run screen over a configuration in a temporary folder,
// a pod rig (the legend from the coverage legend) or a variable-rate rig
// (the legend from a loaded rate map).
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

// What the form works with; a child of the form, so it goes after the form's
// own members.
class TTourRunScreenObjects : public QObject {
public:
    explicit TTourRunScreenObjects(int32_t controlType)
        : config(dir.path().toStdString()), work(&alarms), screen(clock), handOver([](int) { return true; }) {
        CRigParams* rig = config.RigList.Objects(0);
        config.CurrentRig = rig;
        rig->ControlType = controlType;
    }
    QTemporaryDir dir;
    CConfigParams config;
    CAlarmRegistry alarms;
    CWorkCollection work;
    CJobCollection job;
    platform::ManualClock clock;
    TScreenClock screen;
    CRunScreenHandOver handOver;
};

TMainForm* RunScreen(TScreenSize s, int32_t controlType) {
    auto objects = std::make_unique<TTourRunScreenObjects>(controlType);
    SMainFormEnv env;
    env.Config = &objects->config;
    env.Work = &objects->work;
    env.Job = &objects->job;
    env.Alarms = &objects->alarms;
    env.Clock = &objects->screen;
    env.HandOver = &objects->handOver;
    auto* form = new TMainForm(env);
    objects.release()->setParent(form);
    form->resize(s.W, s.H);
    form->LayOutScreen();
    return form;
}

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
    tour.Add("mainform_nudge_mode", [](TScreenSize s) {
        TMainForm* f = RunScreen(s, ect_AUTO_SPRAY_BOOM_6106);
        f->SetNudgeModeDisplay(true);
        return f;
    });
    tour.Add("mainform_legend_coverage", [](TScreenSize s) {
        TMainForm* f = RunScreen(s, ect_AUTO_SPRAY_BOOM_6106);
        InitCoverageLegend(200.0);
        f->ShowLegendPanel();
        return f;
    });
    tour.Add("mainform_legend_ratemap_us", [](TScreenSize s) {
        TMainForm* f = RunScreen(s, ect_VRC_8000);
        LoadRateMap(f->Work());
        f->UseUSUnits = true;
        f->ShowLegendPanel();
        return f;
    });
    tour.Add("mainform_rate_selected_tank_used", [](TScreenSize s) {
        TMainForm* f = RunScreen(s, ect_AUTO_SPRAY_BOOM_6106);
        f->Rig()->Mistbox6106Params.TankUsed = 1250.0;
        f->ValueControl3Click();  // TANK LEVEL selected
        f->ValueControl3Click();  // and showing the used amount
        f->ValueControl1Click();  // RATE selected
        f->UpdatePodTiles();
        return f;
    });
}
