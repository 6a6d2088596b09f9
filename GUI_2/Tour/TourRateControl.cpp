// Tour entries of the variable-rate controller chain: every page of both
// models, metric and US units, by day and by night, with live values as the
// controller link leaves them in the rig's record (fan, air, depth, the
// version text) and a wheel calibration counting on page 2.
#include <memory>
#include <string>

#include "GUI_2/RateControl/VRCSetupPages.h"
#include "GUI_2/Tour/Tour.h"
#include "GUI_2/Tour/TourSetupScene.h"

namespace {

using tour::Make;
using tour::TSetupScene;

// What the controller link has stored from its live frames.
void LiveValues(CRigParams& rig) {
    CVRC8000Params& a = rig.VRC8000Params;
    a.VersionText.Set("V8000-2.14 ");
    a.FanSpeed = 3150;
    a.AirPressure = 4.35;
    a.DepthPercent = 37;
    a.FanEnabled = true, a.AirEnabled = true, a.DepthEnabled = true;
    a.LowFanAlarm = 2500, a.HighFanAlarm = 4200;
    a.LowAirAlarm = 2.5, a.HighAirAlarm = 12.0;
    a.SpeedSensing = 1;
    CVRC8500Params& b = rig.VRC8500Params;
    b.VersionText.Set("V8500-3.02 ");
    b.FanSpeed = 1234, b.FanSpeed2 = 2860;
    b.AirPressure1 = 3.45, b.AirPressure2 = 6.1;
    b.RpmInput1Type = 1, b.FanEnabled1 = true;
    b.RpmInput2Type = 2, b.PumpEnabled2 = true;
    b.AirEnabled1 = true, b.AirEnabled2 = true;
    b.LowFan1Alarm = 900, b.HighFan1Alarm = 4000, b.SlowPump2Alarm = 300, b.FastPump2Alarm = 2000;
    b.LowAir1Alarm = 2.0, b.HighAir1Alarm = 20.0, b.LowAir2Alarm = 3.0, b.HighAir2Alarm = 15.0;
    b.DepthEnabled = true;
    b.DepthHoldPoint = 45;
    b.SpeedSensing = 1;
    b.RateAlarm = 10.0, b.TankAlarm = 15.0;
    rig.VRC8000Params.RateAlarm = 10, rig.VRC8000Params.TankAlarm = 15;
}

template <class Page>
void AddPage(TTour& tour, const std::string& name, int32_t type, bool night, bool us,
             std::function<void(Page&)> adjust = {}) {
    tour.Add(name, [=](TScreenSize) {
        auto scene = std::make_unique<TSetupScene>(night, type, us);
        LiveValues(*scene->Rig);
        scene->Work.SetVrcWheelPulseTotal(0);
        CRigParams* rig = scene->Rig;
        return Make<Page>(std::move(scene), adjust, rig);
    });
}

void AddOne(TTour& tour, bool night, bool us) {
    const std::string when = std::string(us ? "_us" : "") + (night ? "_night" : "_day");
    for (const int32_t type : {ect_VRC_8000, ect_VRC_8500}) {
        const std::string model = type == ect_VRC_8000 ? "vrc8000" : "vrc8500";
        AddPage<TVRCPodSetup1Form>(tour, "rate_" + model + "_1" + when, type, night, us);
        AddPage<TVRCPodSetup2Form>(tour, "rate_" + model + "_2" + when, type, night, us,
                                   [](TVRCPodSetup2Form& p) {
                                       // A calibration counting: CAL pressed, pulses coming in.
                                       p.MenuItemClick(10);
                                       p.EnterButtonClick();
                                       p.CalButtonClick();
                                       p.TestPulses = 187;
                                       p.MenuItem11->ForceValueReDraw();
                                   });
    }
    AddPage<TVRCPodSetup3AForm>(tour, "rate_vrc8000_3a" + when, ect_VRC_8000, night, us);
    AddPage<TVRCPodSetup3Form>(tour, "rate_vrc8500_3" + when, ect_VRC_8500, night, us);
    AddPage<TVRCPodSetup4Form>(tour, "rate_vrc8500_4" + when, ect_VRC_8500, night, us,
                               [](TVRCPodSetup4Form& p) {
                                   p.MenuItemClick(12);
                                   p.EnterButtonClick();
                               });
}

}  // namespace

void AddRateControlTour(TTour& tour) {
    for (const bool us : {false, true}) {
        AddOne(tour, false, us);
        AddOne(tour, true, us);
    }
}
