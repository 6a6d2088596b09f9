// Tour entries of the rate-controller pages: bin setup for a DC motor bin,
// a gate actuator and a liquid VRC8500 bin (metric and US), during a
// calibration run, a 2/10 area test and an active PRV; by day and by night.
#include <QTemporaryDir>
#include <memory>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/RateControl/BinSetupForm.h"
#include "GUI_2/Tour/Tour.h"

namespace {

// What the bin setup page works on; a child of the page, so it goes with it.
class TBinScene : public QObject {
public:
    // Members are destroyed in reverse order, so this order matters: Config, built on the path of
    // Dir, goes before the folder is removed, and Work, which is given the address of Alarms, goes
    // before Alarms.
    QTemporaryDir Dir;
    CAlarmRegistry Alarms;
    std::unique_ptr<CConfigParams> Config;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;

    TBinScene(bool night, int32_t type, int drive, bool usUnits) {
        Config = std::make_unique<CConfigParams>(Dir.path().toStdString());
        SetDayOrNight(*Config, night);
        Config->AddRig("SPREADER");
        CRigParams* rig = Config->GetRigByName("SPREADER");
        rig->ControlType = type;
        // Bins count from 1. The drive goes into both parameter sets, so it is there for either
        // controller type passed in.
        for (int n = 1; n <= 4; ++n) {
            rig->VRC8000Params.GetBin(n)->DriveType = int8_t(drive);
            rig->VRC8500Params.GetBin(n)->DriveType = int8_t(drive);
        }
        Config->CurrentRig = rig;
        Config->Globals->DisplayUnits = usUnits ? 1 : 0;
        Job.JobHeader.RigName = "SPREADER";
        const char* names[4] = {"WHEAT", "SUPER", "UREA", "AGRICH"};
        for (int n = 1; n <= 4; ++n) {
            auto* bin = new CBinData(uint32_t(n));
            bin->BinNum = n;
            // Gives 95, 105, 115 and 125 for bins 1 to 4, so the rate on a page tells which bin it
            // shows.
            bin->TargetRate = 85.0 + 10 * n;
            bin->CalSpeed = drive == TBinSetupForm::kGateActuator ? 45 : 6;
            bin->CalFactor = 212.5;
            // A refused insert leaves the record with this code, which must delete it; the product
            // record below follows the same rule.
            if (!Job.BinRecords.TryInsert(uint32_t(n), 0, bin)) delete bin;
            Config->AddProduct(names[n - 1]);
            auto* product = new CBinProdData(uint32_t(n));
            product->BinNum = n;
            product->Name = names[n - 1];
            if (!Job.BinProdRecords.TryInsert(uint32_t(n), 0, product)) delete product;
        }
    }
    // The environment holds plain pointers into this scene, so it is valid only as long as the
    // scene lives.
    pages::SPageEnv Env() {
        pages::SPageEnv env;
        env.Config = Config.get();
        env.Work = &Work;
        env.Job = &Job;
        return env;
    }
};

// The page is built on the scene's pointers and FormCreate runs before adjust, which presses the
// page's menu rows and buttons. The scene becomes a child of the page last; Qt deletes children in
// the base destructor, so it outlives the page's own members.
QWidget* MakeBin(std::unique_ptr<TBinScene> scene, int bin, const std::function<void(TBinSetupForm&)>& adjust) {
    auto page = std::make_unique<TBinSetupForm>(bin, nullptr, scene->Env());
    page->FormCreate();
    if (adjust) adjust(*page);
    scene.release()->setParent(page.get());
    return page.release();
}

void AddOne(TTour& tour, bool night) {
    const std::string when = night ? "_night" : "_day";
    struct Bin {
        const char* name;
        int32_t type;
        int drive;
        bool us;
    };
    for (const Bin b : {Bin{"dc_motor", ect_VRC_8000, 1, false}, Bin{"gate", ect_VRC_8000, 2, false},
                        Bin{"liquid", ect_VRC_8500, 10, false}, Bin{"liquid_us", ect_VRC_8500, 10, true}}) {
        // The values are captured by copy because the loop variable is gone when the tour calls
        // this. Bin 2 is shown, so the product is SUPER at a rate of 105.
        tour.Add(std::string("rate_bin_setup_") + b.name + when, [night, b](TScreenSize) {
            return MakeBin(std::make_unique<TBinScene>(night, b.type, b.drive, b.us), 2, nullptr);
        });
    }
    tour.Add("rate_bin_setup_calibrating" + when, [night](TScreenSize) {
        return MakeBin(std::make_unique<TBinScene>(night, ect_VRC_8000, 1, false), 1, [](TBinSetupForm& p) {
            p.MenuItemClick(5);
            p.EnterButtonClick();
            p.CalButtonClick();
            // The pulse count is set by hand after calibration has been started, then the row is
            // told to redraw so that it shows 347.
            p.CalPulses = 347;
            p.MenuItem9->ForceValueReDraw();
        });
    });
    tour.Add("rate_bin_setup_area_test" + when, [night](TScreenSize) {
        return MakeBin(std::make_unique<TBinScene>(night, ect_VRC_8000, 1, false), 3, [](TBinSetupForm& p) {
            p.MenuItemClick(12);
            p.EnterButtonClick();
            p.ActivateButtonClick();
        });
    });
    tour.Add("rate_bin_setup_prv_active" + when, [night](TScreenSize) {
        return MakeBin(std::make_unique<TBinScene>(night, ect_VRC_8500, 10, false), 1, [](TBinSetupForm& p) {
            p.MenuItemClick(10);
            p.EnterButtonClick();
        });
    });
}

}  // namespace

void AddBinSetupTour(TTour& tour) {
    // Each call adds seven entries, four plain bins and three states, so the two calls give
    // fourteen.
    AddOne(tour, false);
    AddOne(tour, true);
}
