#pragma once
// A rig setup page's scene for the tour: a configuration in a temporary
// folder with two rigs ("SPRAYER" in use), a work state and an empty job;
// Make builds the page on it, coloured by day or night.
#include <QObject>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "API/Config_Stuff/ColourScheme.h"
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
    CColorDefines Scheme{1};

    TSetupScene(bool night, int32_t type, bool usUnits = false) {
        night ? ApplyNightColours(Scheme) : ApplyDayColours(Scheme);
        Config = std::make_unique<CConfigParams>(Dir.path().toStdString());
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
        // As the main menu's toggle leaves it, for whatever reads the option.
        Config->Globals->UseNightColors = night;
    }
    pages::SPageEnv Env() {
        pages::SPageEnv env;
        env.Config = Config.get();
        env.Work = &Work;
        env.Job = &Job;
        return env;
    }
};

template <class Page, class... Args>
QWidget* Make(std::unique_ptr<TSetupScene> scene, const std::function<void(Page&)>& adjust, Args&&... args) {
    auto page = std::make_unique<Page>(nullptr, scene->Env(), std::forward<Args>(args)...);
    page->SetColorScheme(&scene->Scheme);
    page->FormCreate();
    if (adjust) adjust(*page);
    scene.release()->setParent(page.get());
    return page.release();
}


}  // namespace tour
