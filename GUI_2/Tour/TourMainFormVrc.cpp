// Tour entries of the run screen's variable-rate tiles: a VRC8500 rig with
// bin 2 priming, bin 3's product not calibrated and bin 4's drive disabled,
// beside the map, and expanded over it with the LOAD tile selected (by day
// and by night).
#include <QTemporaryDir>
#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Tour/Tour.h"

namespace {

// What the form works with; a child of the form, so it goes with it.
class TVrcTourWorld : public QObject {
public:
    TVrcTourWorld() : config(folder.path().toStdString()) {}
    QTemporaryDir folder;
    CConfigParams config;
    CWorkCollection work;
    CJobCollection job;
};

void AddProduct(CJobCollection& job, uint32_t id, int32_t bin, const char* name) {
    auto* p = new CBinProdData(id);
    p->BinNum = bin;
    p->ProdNum = 1;
    p->Name = name;
    if (!job.BinProdRecords.TryInsert(id, 0, p)) delete p;
}

void SetUpRig(CRigParams& rig) {
    rig.ControlType = ect_VRC_8500;
    CVRC8500Params& r = rig.VRC8500Params;
    const struct {
        bool enabled, calibrated;
        int state;
        double live, required, max, level, area, weight;
    } bins[] = {
        {true, true, 1, 118.4, 120.0, 5.0, 3200.0, 12350000.0, 1800000.0},
        {true, true, 2, 12.5, 80.0, 4.0, 3900.0, 1200000.0, 250000.0},
        {true, false, 0, 0.0, 60.0, 3.0, 900.0, 0.0, 0.0},
        {false, false, 0, 0.0, 0.0, 5.0, 0.0, 0.0, 0.0},
    };
    for (int n = 1; n <= 4; ++n) {
        const auto& s = bins[n - 1];
        CVRC8500BinParams& b = *r.GetBin(n);
        b.DriveEnabled = s.enabled;
        b.DriveType = s.enabled ? 1 : 0;
        b.IsSetup = true;
        b.ProdCal->IsSetup = s.calibrated;
        b.DriveState = s.state;
        b.ActualRate = s.live;
        b.RequiredRate = s.required;
        b.BinMax = s.max;
        b.BinLevel = s.level;
        b.BinArea = s.area;
        b.BinWeight = s.weight;
    }
    r.FanEnabled1 = true;
    r.FanSpeed = 3150;
    r.PumpEnabled2 = true;
    r.FanSpeed2 = 420;
    r.AirEnabled1 = true;
    r.AirPressure1 = 3.45;
    r.AirEnabled2 = true;
    r.AirPressure2 = 2.1;
    r.LoadArea = 8500000.0;
    r.PodState = 2;
}

QWidget* VrcForm(TScreenSize s, bool expanded, bool night) {
    auto* world = new TVrcTourWorld;
    world->config.AddRig("VRC tour");
    CRigParams* rig = world->config.GetRigByName("VRC tour");
    if (!rig) {
        delete world;
        return nullptr;
    }
    SetUpRig(*rig);
    if (world->config.Globals) world->config.Globals->UseNightColors = night;
    world->config.CurrentRig = rig;
    AddProduct(world->job, 2, 1, "UREA");
    AddProduct(world->job, 3, 2, "DAP 18-20");
    AddProduct(world->job, 4, 3, "CANOLA SEED");
    SMainFormEnv env;
    env.Config = &world->config;
    env.Work = &world->work;
    env.Job = &world->job;
    auto* form = new TMainForm(env);
    world->setParent(form);
    (void)s;
    form->VrcTilesExpanded = expanded;
    StartTourRunScreen(*form);
    if (expanded) form->VRCControl8Click();
    form->UpdateVrcTiles();
    return form;
}

}  // namespace

void AddMainFormVrcTour(TTour& tour) {
    tour.Add("MainFormVrcTiles", [](TScreenSize s) { return VrcForm(s, false, false); });
    tour.Add("MainFormVrcTilesExpanded", [](TScreenSize s) { return VrcForm(s, true, false); });
    tour.Add("MainFormVrcTilesExpandedNight", [](TScreenSize s) { return VrcForm(s, true, true); });
}
