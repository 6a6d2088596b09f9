// Tour entries of the run screen's variable-rate tiles: a VRC8500 rig with
// bin 2 priming, bin 3's product not calibrated and bin 4's drive disabled,
// beside the map, and expanded over it with the LOAD tile selected (by day
// and by night).
#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Tour/Tour.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

// The collection owns the record once the insert succeeds; if the insert is refused, the record is
// deleted here. Ids must differ between calls, while the product number stays 1 because each call
// gives a bin its first product.
void AddProduct(CJobCollection& job, uint32_t id, int32_t bin, const char* name) {
    auto* p = new CBinProdData(id);
    p->BinNum = bin;
    p->ProdNum = 1;
    p->Name = name;
    if (!job.BinProdRecords.TryInsert(id, 0, p)) delete p;
}

// Bin 1 running, bin 2 priming, bin 3's product not calibrated, bin 4's
// drive disabled.
template <class Params>
void SetUpBins(Params& r) {
    // One row per bin, bin n reading row n - 1, so the table needs four rows. Being a template,
    // the function fills the parameters of either controller model from the same figures.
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
        auto& b = *r.GetBin(n);
        b.DriveEnabled = s.enabled;
        b.DriveType = s.enabled ? 1 : 0;
        // Every bin counts as set up; only the product calibration flag below varies, which is
        // what sets bin 3 apart from a bin that was never configured.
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
}

}  // namespace

// Called before the form is created. Any rig that is not a VRC8000 is turned into a VRC8500. The
// simulated controller later reports the rates, drive states and fan speeds written here, so bin
// 1's 118.4 is sent as 1184 tenths and the tiles keep these values during the drive.
void PrepareTourVrcRig(testsupport::MainFormFixture& f) {
    CRigParams& rig = *f.Rig();
    if (rig.ControlType == ect_VRC_8000) {
        CVRC8000Params& r = rig.VRC8000Params;
        SetUpBins(r);
        r.FanEnabled = true;
        r.FanSpeed = 3150;
        r.AirEnabled = true;
        r.AirPressure = 3.45;
    } else {
        rig.ControlType = ect_VRC_8500;
        CVRC8500Params& r = rig.VRC8500Params;
        SetUpBins(r);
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
    // Products go to bins 1 to 3 only; bin 4, whose drive is disabled, gets none.
    AddProduct(f.Job, 2, 1, "UREA");
    AddProduct(f.Job, 3, 2, "DAP 18-20");
    AddProduct(f.Job, 4, 3, "CANOLA SEED");
}

namespace {

TTourShot VrcForm(TScreenSize s, bool expanded, bool night) {
    TTourRunScreen scene;
    scene.Type = ect_VRC_8500;
    scene.Expanded = expanded;
    scene.Night = night;
    scene.Prepare = PrepareTourVrcRig;
    // Runs after the drive has reached the picture's moment. The tile is clicked only when
    // expanded, and the tiles are updated after the click so that they show the selection.
    scene.Adjust = [expanded](TMainForm& form) {
        if (expanded) form.VRCControl8Click();
        form.UpdateVrcTiles();
    };
    return MakeTourRunScreen(s, scene);
}

}  // namespace

void AddMainFormVrcTour(TTour& tour) {
    tour.AddShot("MainFormVrcTiles", [](TScreenSize s) { return VrcForm(s, false, false); });
    tour.AddShot("MainFormVrcTilesExpanded", [](TScreenSize s) { return VrcForm(s, true, false); });
    tour.AddShot("MainFormVrcTilesExpandedNight", [](TScreenSize s) { return VrcForm(s, true, true); });
}
