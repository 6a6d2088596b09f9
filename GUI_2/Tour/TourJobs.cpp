// Tour entries of the job pages.
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <memory>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/KernelContext.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Drawing/NewJobPreview.h"
#include "GUI_2/Jobs/Conditions.h"
#include "GUI_2/Jobs/Products.h"
#include "GUI_2/Jobs/TankSetup.h"
#include "GUI_2/Jobs/UIJob1.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Tour/Tour.h"
#include "GUI_2/Tour/TourSetupScene.h"

namespace {

using tour::AtTime;

// ---- job setup ----------------------------------------------------------------

// A configuration with a farm, its fields and master files, and an open job
// without a store (nothing is queued by the tour).
struct TJobSetupWorld {
    // Members are destroyed in reverse order, so the configuration goes before the temporary
    // folder it was opened on is removed, and the work collection goes before the alarm registry
    // whose address it holds. Keep this order when adding members.
    QTemporaryDir Dir;
    std::unique_ptr<CConfigParams> Config;
    CAlarmRegistry Alarms;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;

    // Fills the picklists through the configuration's own add calls. The ids of the farm and field
    // are looked up by name straight after adding and dereferenced unchecked, so each lookup must
    // spell the name exactly as it was added.
    TJobSetupWorld() {
        Config = std::make_unique<CConfigParams>(Dir.path().toStdString());
        Config->AddFarm("HILLVIEW");
        const int32_t farm = Config->Picklists.GetFarmByName("HILLVIEW")->Id;
        Config->AddField(farm, "NORTH PADDOCK");
        Config->AddField(farm, "RIVER FLAT");
        Config->AddActivity("SPRAYING");
        Config->AddRig("BOOM SPRAYER 24M");
        const int32_t field = Config->Picklists.GetFieldByName(farm, "NORTH PADDOCK")->Id;
        Config->AddMasterRunLine(field, "NORTH RUNLINES 2025");
        Config->AddMasterBoundary(field, "NORTH BOUNDARY");
        Config->AddMasterRateMap(field, "NORTH NITROGEN");
    }

    // Writes the header names afresh on each call, because the job is shared and an earlier
    // picture's page may have changed them. The returned environment holds plain pointers into
    // this world, which must outlive every page built on it.
    pages::SPageEnv Env() {
        Job.JobHeader.FarmName = "HILLVIEW";
        Job.JobHeader.FieldName = "NORTH PADDOCK";
        Job.JobHeader.ActivityName = "SPRAYING";
        Job.JobHeader.RigName = "BOOM SPRAYER 24M";
        pages::SPageEnv env;
        env.Config = Config.get();
        env.Work = &Work;
        env.Job = &Job;
        return env;
    }
};

// Built on the first call and then kept for the whole program, so pages still open keep valid
// pointers. The job setup pictures share it: what one page changes is seen by the next unless
// Env() sets it again.
TJobSetupWorld& JobSetupWorld() {
    static TJobSetupWorld world;
    return world;
}

enum class eJobSetupScene { PickerOpen, NameTyped, OpenJob };

// Builds the page, then brings it to the wanted state by calling its click handlers as a user
// would press the buttons. The open-job scene passes 0 as the last argument and needs no clicks.
// The page has no parent, so the caller owns the returned widget.
QWidget* JobSetup(eJobSetupScene scene, bool night) {
    TJobSetupWorld& w = JobSetupWorld();
    auto page = CreateSetupPage<TJob2Form>(nullptr, AtTime(w.Env(), night), scene == eJobSetupScene::OpenJob ? 0 : 1);
    if (scene == eJobSetupScene::PickerOpen) {
        page->MenuItem2Click();
        page->EnterButtonClick();
        page->DownButtonClick();  // stepping through the farm's fields
    } else if (scene == eJobSetupScene::NameTyped) {
        // No menu row is clicked first here, so Enter acts on the row the page starts on.
        page->EnterButtonClick();
        page->AddButtonClick();
        // The edit box is tested because the page may not have one at this point; the picture then
        // simply shows no typed name.
        if (page->EditBox) page->EditBox->setText("NORTH WEST 2");
    }
    return page.release();
}

// Draws the preview image straight from a header, without a page or a shared world. The seconds
// value is handed to the renderer and is all that differs between the two preview entries: 10 for
// the red one, 38 for the gray.
QWidget* NewJobPreviewPicture(int seconds) {
    CJobData header(1);
    header.FarmName = "HILLVIEW";
    header.FieldName = "NORTH PADDOCK";
    header.ActivityName = "SPRAYING";
    header.RigName = "BOOM SPRAYER 24M";
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(RenderNewJobPreview(header, "20261215001530_1.QVJ", seconds)));
    return label;
}

// ---- job details, tank, products, conditions ----------------------------------

// Rigs of the three kinds of tank rows, an open job (no store: nothing is
// written) with its products and weather, and an application object
// without a kernel (the rows that need one; no pod commands).
struct TJobDetailsWorld {
    QTemporaryDir Dir;
    std::unique_ptr<CConfigParams> Config;
    CAlarmRegistry Alarms;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;
    // Declared last so that it is destroyed first, while the work and job collections its context
    // points to still exist.
    std::unique_ptr<CAgrivueApp> App;

    TJobDetailsWorld() {
        Config = std::make_unique<CConfigParams>(Dir.path().toStdString());
        AddRig("POD SPRAYER 6106", ect_AUTO_SPRAY_BOOM_6106);
        CRigParams* seeder = AddRig("AIR SEEDER VRC", ect_VRC_8000);
        // Bins count from 1. Bins 1, 2 and 4 get an enabled drive and bin 3 a disabled one; bin 2
        // has drive type 2 and the others type 1, so one rig shows the different bin rows.
        for (int bin = 1; bin <= 4; ++bin) {
            CVRC8000BinParams* b = seeder->VRC8000Params.GetBin(bin);
            b->DriveEnabled = bin != 3;
            b->DriveType = bin == 2 ? 2 : 1;
        }
        AddRig("BOOM 7300", ect_7300);
        Config->AddOperator("JO SMITH");
        Job.JobHeader.Name = "HILLVIEW_NORTH PADDOCK_SPRAYING_20261215";
        auto sundry = std::make_unique<CSundryData>(1);
        sundry->Operator = "JO SMITH";
        sundry->Comments = "WIND DROPPING AFTER 4PM. WATCH THE CREEK LINE.";
        sundry->SoilConditions = "DRY";
        // The collection takes the record over only when the insert succeeds, so the pointer is
        // released only then; a refused record is still freed here. The weather and product
        // records below follow the same pattern.
        if (Job.SundryRecords.TryInsert(1, 0, sundry.get())) sundry.release();
        auto weather = std::make_unique<CWeatherData>(1);
        weather->WindSpeed = 12.0;
        weather->WindDirection = "SSW";
        weather->Temperature = 24.5;
        weather->Humidity = 55.0;
        if (Job.WeatherRecords.TryInsert(1, 0, weather.get())) weather.release();
        const char* names[] = {"GLYPHOSATE 450", "WETTER 1000", "AMMONIUM SULPHATE", "DRIFT CONTROL", "MARKER DYE"};
        const int units[] = {2, 3, 1, 3, 2};
        const double rates[] = {1.5, 250.0, 2.0, 300.0, 0.5};
        // The three arrays are read in parallel and must stay the same length as the loop count.
        // Ids and product numbers start at 1: k = 0 gives record 1, GLYPHOSATE 450, with unit 2
        // and rate 1.5. Each name also goes into the configuration's product list.
        for (int k = 0; k < 5; ++k) {
            Config->AddProduct(names[k]);
            auto p = std::make_unique<CBinProdData>(static_cast<uint32_t>(k + 1));
            p->ProdNum = k + 1;
            p->Name = names[k];
            p->Units = units[k];
            p->DefaultRate = rates[k];
            if (Job.BinProdRecords.TryInsert(p->Id, 0, p.get())) p.release();
        }
        CKernelContext context;
        context.Work = &Work;
        context.Job = &Job;
        // The factory returns an empty pointer, which is how the application object comes to have
        // no kernel.
        App = std::make_unique<CAgrivueApp>(context, [] { return std::unique_ptr<CKernel>(); });
    }

    // Adds the rig, then finds it again by name to set its controller type. The returned pointer
    // refers to the configuration's own rig, not a copy, so the constructor can go on to set the
    // seeder's bins through it.
    CRigParams* AddRig(const std::string& name, int32_t type) {
        Config->AddRig(name);
        CRigParams* rig = Config->GetRigByName(name);
        rig->ControlType = type;
        return rig;
    }

    // Makes the named rig current in both the job header and the configuration. The rig must be
    // one the constructor added. Units are written on every call, so a US picture does not leave
    // its setting to the next one.
    pages::SPageEnv Env(const std::string& rig, bool usUnits = false) {
        Job.JobHeader.RigName = rig;
        Config->CurrentRig = Config->GetRigByName(rig);
        Config->Globals->DisplayUnits = usUnits ? 1 : 0;
        pages::SPageEnv env;
        env.Config = Config.get();
        env.Work = &Work;
        env.Job = &Job;
        env.App = App.get();
        return env;
    }
};

TJobDetailsWorld& JobDetailsWorld() {
    static TJobDetailsWorld world;
    return world;
}

QWidget* JobDetails(const std::string& rig, bool night) {
    return CreateSetupPage<TJob1Form>(nullptr, AtTime(JobDetailsWorld().Env(rig), night), false).release();
}

// The order matters: the tank row is entered and calibration started before the pulse count is
// set, so the start cannot overwrite it. The row is then forced to redraw so that it shows 1462.
QWidget* TankCalibrating(bool night) {
    TJobDetailsWorld& w = JobDetailsWorld();
    auto page = CreateSetupPage<TTankSetupForm>(nullptr, AtTime(w.Env("POD SPRAYER 6106"), night), 1);
    page->MenuItem5Click();
    page->EnterButtonClick();
    page->CalButtonClick();
    page->CountedPulses = 1462;  // as the pod has counted so far
    page->MenuItem6->ForceValueReDraw();
    return page.release();
}

QWidget* ProductsUs(int pageNumber, bool night) {
    TJobDetailsWorld& w = JobDetailsWorld();
    auto page = CreateSetupPage<TProductsForm>(nullptr, AtTime(w.Env("BOOM 7300", true), night), 1, pageNumber);
    // The units switch belongs to the shared configuration, so it is put back as soon as the page
    // has been built with US units.
    w.Config->Globals->DisplayUnits = 0;
    return page.release();
}

QWidget* Conditions(bool night) {
    TJobDetailsWorld& w = JobDetailsWorld();
    // Without a store the page starts from empty records: show the job's.
    auto page = std::make_unique<TConditionsForm>(nullptr, AtTime(w.Env("POD SPRAYER 6106"), night));
    // Copies the job's latest records into the page's working ones before FormCreate runs, which
    // is why the page is constructed directly here. Both records come from the world's constructor
    // and are dereferenced unchecked.
    page->WorkWeather = *w.Job.GetLatestWeatherData();
    page->WorkSundry = *w.Job.GetLatestSundryData();
    page->FormCreate();
    page->MenuItem2Click();
    return page.release();
}

}  // namespace

// Registering builds nothing: each lambda makes its widget when it is called. The night flag is
// captured by value because the loop variable is gone by then.
void AddJobSetupTour(TTour& tour) {
    for (bool night : {false, true}) {
        const std::string suffix = night ? "_night" : "_day";
        tour.Add("job_setup_new_picker" + suffix, [night](TScreenSize) { return JobSetup(eJobSetupScene::PickerOpen, night); });
        tour.Add("job_setup_new_typing" + suffix, [night](TScreenSize) { return JobSetup(eJobSetupScene::NameTyped, night); });
        tour.Add("job_setup_open_job" + suffix, [night](TScreenSize) { return JobSetup(eJobSetupScene::OpenJob, night); });
    }
    tour.Add("new_job_preview_red", [](TScreenSize) { return NewJobPreviewPicture(10); });
    tour.Add("new_job_preview_gray", [](TScreenSize) { return NewJobPreviewPicture(38); });
}

// The rig names must match those added in the world's constructor, as Env() looks them up by name.
// Product pages count from 0, so the entry named page1 asks for page 0.
void AddJobDetailsTour(TTour& tour) {
    for (bool night : {false, true}) {
        const std::string suffix = night ? "_night" : "_day";
        tour.Add("job_details_pod" + suffix, [night](TScreenSize) { return JobDetails("POD SPRAYER 6106", night); });
        tour.Add("job_details_vrc8000" + suffix, [night](TScreenSize) { return JobDetails("AIR SEEDER VRC", night); });
        tour.Add("job_details_7300" + suffix, [night](TScreenSize) { return JobDetails("BOOM 7300", night); });
        tour.Add("tank_setup_calibrating" + suffix, [night](TScreenSize) { return TankCalibrating(night); });
        tour.Add("products_us_page1" + suffix, [night](TScreenSize) { return ProductsUs(0, night); });
        tour.Add("products_us_page2" + suffix, [night](TScreenSize) { return ProductsUs(1, night); });
        tour.Add("conditions" + suffix, [night](TScreenSize) { return Conditions(night); });
    }
}
