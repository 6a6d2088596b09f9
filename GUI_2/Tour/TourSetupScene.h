#pragma once
// A rig setup page's scene for the tour: a configuration in a temporary
// folder with two rigs ("SPRAYER" in use), a work state and an empty job,
// set to day or night as the main menu leaves it; Make builds the page on
// it, so the page takes the colours the program would give it.
#include <QObject>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Pages/PageEnv.h"

namespace tour {

// What a setup page works on; a child of the page, so it goes with it.
class TSetupScene : public QObject {
public:
    QTemporaryDir Dir;
    CAlarmRegistry Alarms;
    std::unique_ptr<CConfigParams> Config;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;
    CRigParams* Rig = nullptr;

    TSetupScene(bool night, int32_t type, bool usUnits = false) {
        Config = std::make_unique<CConfigParams>(Dir.path().toStdString());
        SetDayOrNight(*Config, night);
        Config->AddRig("SPRAYER");
        Config->AddRig("SEEDER 12M");
        Rig = Config->GetRigByName("SPRAYER");
        Rig->ControlType = type;
        Rig->SectionParams.NumberOfSections = 7;
        for (int i = 0; i < 7; ++i) Rig->SectionParams.Width[size_t(i)] = 3.0;
        Rig->LayoutParams.IsSetup = true;
        Rig->AutoSteerParams.Type = 1;
        Config->CurrentRig = Rig;
        Config->Globals->DisplayUnits = usUnits ? 1 : 0;
    }
    pages::SPageEnv Env() {
        pages::SPageEnv env;
        env.Config = Config.get();
        env.Work = &Work;
        env.Job = &Job;
        return env;
    }
};

// The environment of a scene whose configuration serves day and night
// pictures, set to the time first.
inline pages::SPageEnv AtTime(pages::SPageEnv env, bool night) {
    if (env.Config) SetDayOrNight(*env.Config, night);
    return env;
}

template <class Page, class... Args>
QWidget* Make(std::unique_ptr<TSetupScene> scene, const std::function<void(Page&)>& adjust, Args&&... args) {
    auto page = std::make_unique<Page>(nullptr, scene->Env(), std::forward<Args>(args)...);
    page->FormCreate();
    if (adjust) adjust(*page);
    scene.release()->setParent(page.get());
    return page.release();
}


}  // namespace tour
