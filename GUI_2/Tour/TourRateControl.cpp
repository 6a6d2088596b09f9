// Tour entries of the variable-rate controller chain: every page of both
// models, metric and US units, by day and by night, with live values as the
// controller link leaves them in the rig's record (fan, air, depth, ratios,
// liquid pressures, the version text) and a wheel calibration counting on
// page 2; the drive setup page by drive type, armed and running.
#include <array>
#include <memory>
#include <string>

#include "GUI_2/RateControl/VRCDriveSetup.h"
#include "GUI_2/RateControl/VRCPodSetup5.h"
#include "GUI_2/RateControl/VRCPodSetup6.h"
#include "GUI_2/RateControl/VRCPodSetup7.h"
#include "GUI_2/RateControl/VRCPodSetup8.h"
#include "GUI_2/RateControl/VRCSetupPages.h"
#include "GUI_2/Tour/Tour.h"
#include "GUI_2/Tour/TourSetupScene.h"

namespace {

using tour::Make;
using tour::TSetupScene;

// Bins 1-3 with a drive of `types` each (bin 4 off), ratios 1-3 checked
// with the live ratios the link reported.
template <class Record>
void BinValues(Record& r, const std::array<int, 4>& types) {
    // Indexed by bin number minus one. Bin 2, for example, gets a configured ratio of 250, a live
    // ratio of 251 and a maximum of 2400 + 200 = 2600 RPM.
    const int ratio[] = {100, 250, 400, 999}, live[] = {98, 251, 377, 0};
    for (int n = 1; n <= 4; ++n) {
        auto& bin = *r.GetBin(n);
        const size_t i = size_t(n - 1);
        // Type 0 stands for no drive here, so one array gives both the switch and the type.
        bin.DriveEnabled = types[i] != 0;
        bin.DriveType = int8_t(types[i]);
        bin.IsSetup = n == 1;
        bin.RatioEnabled = n != 4;
        bin.RatioConfig = ratio[i];
        bin.Ratio = live[i];
        bin.MaxRPM = 2400 + 100 * n;
        bin.MotorFactor = 12;
        bin.PWM = 45;
        bin.CalSpeed = 5;
    }
}

// What the controller link has stored from its live frames.
void LiveValues(CRigParams& rig) {
    // Both models are filled whichever one the scene uses, so callers need not choose.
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
    BinValues(rig.VRC8000Params, {1, 2, 3, 0});
    BinValues(rig.VRC8500Params, {1, 10, 6, 0});
    // Liquid inputs 1, 2 and 4 in use, with their pressures.
    const double pressure[] = {212.5, 48.25, 0.0, 305.0};
    // Input 3 is off, and its pressure is the 0.0 in the array. The limits grow with the number:
    // input 1 has 50 to 425, input 4 has 200 to 500. Input 2 reads 48.25, below its low limit of
    // 100, while inputs 1 and 4 lie within theirs.
    for (int n = 1; n <= 4; ++n) {
        auto& bin = *b.GetBin(n);
        bin.LiquidPressureEnabled = n != 3;
        bin.LiquidPressureLowAlarm = 50.0 * n;
        bin.LiquidPressureHighAlarm = 400.0 + 25.0 * n;
        b.LiquidPressure[size_t(n - 1)] = pressure[n - 1];
    }
    b.ValveOutputEnabled5 = true, b.ValveOutputType5 = 2, b.ValveOutputRelatedBin5 = 3;
}

// Page can't be deduced from a lambda, so callers name it; that also lets the lambda convert to
// std::function. Without `adjust`, an empty function is passed on to Make.
template <class Page>
void AddPage(TTour& tour, const std::string& name, int32_t type, bool night, bool us,
             std::function<void(Page&)> adjust = {}) {
    // Captured by copy, since the callback runs after the loops and strings of the caller are
    // gone.
    tour.Add(name, [=](TScreenSize) {
        auto scene = std::make_unique<TSetupScene>(night, type, us);
        // The record is filled before the page is made, so the page finds the values when it first
        // reads them.
        LiveValues(*scene->Rig);
        scene->Work.SetVrcWheelPulseTotal(0);
        // Read before the scene is moved. Arguments are evaluated in no fixed order, so scene->Rig
        // inside the call could go through an emptied pointer. The scene object itself stays where
        // it is, so the rig pointer remains good.
        CRigParams* rig = scene->Rig;
        return Make<Page>(std::move(scene), adjust, rig);
    });
}

void AddRateControlScenes(TTour& tour, bool night, bool us) {
    // Makes the names distinct across the four calls, for example "rate_vrc8000_1_us_night".
    const std::string when = std::string(us ? "_us" : "") + (night ? "_night" : "_day");
    // Pages 1 and 2 exist for both models under the same form. The later pages are registered
    // singly because the models differ: 3A is for the 8000, while 3, 4, 6 and 8 are for the 8500,
    // and 5 and 7 serve both.
    for (const int32_t type : {ect_VRC_8000, ect_VRC_8500}) {
        const std::string model = type == ect_VRC_8000 ? "vrc8000" : "vrc8500";
        AddPage<TVRCPodSetup1Form>(tour, "rate_" + model + "_1" + when, type, night, us);
        AddPage<TVRCPodSetup2Form>(tour, "rate_" + model + "_2" + when, type, night, us,
                                   [](TVRCPodSetup2Form& p) {
                                       // A calibration counting: CAL pressed, pulses coming in.
                                       p.MenuItemClick(10);
                                       // The order is that of an operator: pick the row, open it
                                       // with ENTER, then press CAL.
                                       p.EnterButtonClick();
                                       p.CalButtonClick();
                                       // Written after CAL, so the picture shows this count and
                                       // not the one the press left behind. Row 11 is then told to
                                       // redraw its value.
                                       p.TestPulses = 187;
                                       p.MenuItem11->ForceValueReDraw();
                                   });
    }
    AddPage<TVRCPodSetup3AForm>(tour, "rate_vrc8000_3a" + when, ect_VRC_8000, night, us);
    AddPage<TVRCPodSetup3Form>(tour, "rate_vrc8500_3" + when, ect_VRC_8500, night, us);
    AddPage<TVRCPodSetup4Form>(tour, "rate_vrc8500_4" + when, ect_VRC_8500, night, us,
                               [](TVRCPodSetup4Form& p) {
                                   // Leaves row 12 opened by ENTER in the picture.
                                   p.MenuItemClick(12);
                                   p.EnterButtonClick();
                               });
    AddPage<TVRCPodSetup5Form>(tour, "rate_vrc8000_5" + when, ect_VRC_8000, night, us);
    AddPage<TVRCPodSetup5Form>(tour, "rate_vrc8500_5" + when, ect_VRC_8500, night, us);
    AddPage<TVRCPodSetup6Form>(tour, "rate_vrc8500_6" + when, ect_VRC_8500, night, us);
    AddPage<TVRCPodSetup7Form>(tour, "rate_vrc8000_7" + when, ect_VRC_8000, night, us);
    AddPage<TVRCPodSetup7Form>(tour, "rate_vrc8500_7" + when, ect_VRC_8500, night, us);
    AddPage<TVRCPodSetup8Form>(tour, "rate_vrc8500_8" + when, ect_VRC_8500, night, us);
}

// The drive setup page of drive 1 with `driveType`, armed (row 1 pressed)
// or running (START too; no application object, so only the page changes).
void AddDrive(TTour& tour, const std::string& name, int32_t model, int driveType, bool night, bool running) {
    // The return type is spelled out because the body returns a pointer to the derived form, while
    // the entry is to yield a plain QWidget pointer.
    tour.Add(name, [=](TScreenSize) -> QWidget* {
        auto scene = std::make_unique<TSetupScene>(night, model);
        LiveValues(*scene->Rig);
        CRigParams* rig = scene->Rig;
        // Generic because the two models keep their bins in different record types. It replaces
        // the type that LiveValues gave bin 1, and must run before the page is built on the rig.
        auto setType = [&](auto& r) { r.GetBin(1)->DriveType = int8_t(driveType); };
        model == ect_VRC_8000 ? setType(rig->VRC8000Params) : setType(rig->VRC8500Params);
        auto page = std::make_unique<TVRCDriveSetupForm>(nullptr, 1, scene->Env(), rig);
        // The page is built directly here and not through Make, so its creation step is called by
        // hand, before any click.
        page->FormCreate();
        page->MenuItemClick(1);
        // The click above selects row 1 and this one presses its button, which arms the drive;
        // START comes only after that.
        page->MenuItemButtonClick(1);
        if (running) page->StartButtonClick();
        // The page works on the scene's rig and environment, so the scene must live as long as the
        // page. As a Qt child it is deleted with the page, and release() gives up the first owner
        // so that it isn't deleted twice.
        scene.release()->setParent(page.get());
        return page.release();
    });
}

// Adds six entries per call, three drives each armed and running, with names such as
// "rate_drive_liquid_running_night".
void AddDrives(TTour& tour, bool night) {
    struct Drive {
        const char* name;
        int32_t model;
        int type;
    };
    for (const Drive d : {Drive{"dc_motor", ect_VRC_8500, 1}, Drive{"gate_act", ect_VRC_8000, 2},
                          Drive{"liquid", ect_VRC_8500, 10}})
        for (const bool running : {false, true})
            AddDrive(tour, std::string("rate_drive_") + d.name + (running ? "_running" : "_armed") +
                               (night ? "_night" : "_day"),
                     d.model, d.type, night, running);
}

}  // namespace

void AddRateControlTour(TTour& tour) {
    // Four combinations of units and light. The drive pages take no unit setting, so they are
    // added outside the loop, once by day and once by night.
    for (const bool us : {false, true}) {
        AddRateControlScenes(tour, false, us);
        AddRateControlScenes(tour, true, us);
    }
    AddDrives(tour, false);
    AddDrives(tour, true);
}
