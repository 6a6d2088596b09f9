// Tour entries of the job pages.
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <memory>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Drawing/NewJobPreview.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Tour/Tour.h"

namespace {

// ---- job setup ----------------------------------------------------------------

// A configuration with a farm, its fields and master files, and an open job
// without a store (nothing is queued by the tour).
struct TJobSetupWorld {
    QTemporaryDir Dir;
    std::unique_ptr<CConfigParams> Config;
    CAlarmRegistry Alarms;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;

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

TJobSetupWorld& JobSetupWorld() {
    static TJobSetupWorld world;
    return world;
}

class TTourJob2Form : public TJob2Form {
public:
    TTourJob2Form(const pages::SPageEnv& env, int mode, bool night) : TJob2Form(nullptr, env, mode) {
        night ? ApplyNightColours(scheme_) : ApplyDayColours(scheme_);
        SetColorScheme(&scheme_);
    }

private:
    CColorDefines scheme_{1};
};

enum class eJobSetupScene { PickerOpen, NameTyped, OpenJob };

QWidget* JobSetup(eJobSetupScene scene, bool night) {
    TJobSetupWorld& w = JobSetupWorld();
    auto page = CreateSetupPage<TTourJob2Form>(w.Env(), scene == eJobSetupScene::OpenJob ? 0 : 1, night);
    if (scene == eJobSetupScene::PickerOpen) {
        page->MenuItem2Click();
        page->EnterButtonClick();
        page->DownButtonClick();  // stepping through the farm's fields
    } else if (scene == eJobSetupScene::NameTyped) {
        page->EnterButtonClick();
        page->AddButtonClick();
        if (page->EditBox) page->EditBox->setText("NORTH WEST 2");
    }
    return page.release();
}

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

}  // namespace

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
