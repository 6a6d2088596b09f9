// Tour entries of the system pages: the system menu in metric and US units
// with a data drive chosen, the GPS setup page with receiver traffic and
// paused, and the tag names page in both modes; by day and by night.
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Pages/VolumeSource.h"
#include "GUI_2/Setup/GPSSetupForm.h"
#include "GUI_2/Setup/SystemForm.h"
#include "GUI_2/Setup/TagNameForm.h"
#include "GUI_2/Tour/Tour.h"

namespace {

// A fixed pair of volumes, so the drive list on the page is the same on whatever machine the tour
// runs. The second one is mounted where DataDrive below points.
class TTourVolumes : public IVolumeSource {
public:
    std::vector<SVolumeInfo> MountedVolumes() override {
        SVolumeInfo disk{"/", "/dev/sda2", "ext4", true, false};
        SVolumeInfo stick{"/media/stick", "/dev/sdb1", "vfat", true, true};
        return {disk, stick};
    }
};

// What the pages work on; a child of the page, so it goes after the page's
// own members (the page saves into it as it goes).
class TSystemScene : public QObject {
public:
    // Members are destroyed in reverse order, so the folder is removed only after Config, which
    // works in it, is gone. Keep Dir first.
    QTemporaryDir Dir;
    CAlarmRegistry Alarms;
    std::unique_ptr<CConfigParams> Config;
    // Takes the address of Alarms, so Alarms has to stay declared above it.
    CWorkCollection Work{&Alarms};
    CJobCollection Job;
    CJobStoreHolder Store;
    TTourVolumes Volumes;

    TSystemScene(bool night, bool us) {
        Config = std::make_unique<CConfigParams>(Dir.path().toStdString());
        Config->AddRig("SPRAYER 7300");
        CRigParams* rig = Config->GetRigByName("SPRAYER 7300");
        rig->ControlType = ect_7300;
        rig->MinCoverageDistance = 1.0;
        rig->GPSParams.CommsPort = "COM3";
        rig->GPSParams.BaudRateEnum = 8;
        Config->CurrentRig = rig;
        Config->Globals->DisplayUnits = us ? 1 : 0;
        Config->Globals->ResF1 = 150.0;
        // Starts with the mount path of the stick in TTourVolumes; change the two together.
        Config->Globals->DataDrive = "/media/stick -- REMOVABLE";
        SetDayOrNight(*Config, night);
        // Looked up by id and tested for null, so an id the configuration lacks is passed over
        // instead of crashing the entry.
        if (CTagName* t = Config->GetTagNameById(2)) t->Name = "ROCK";
        if (CTagName* t = Config->GetTagNameById(5)) t->Name = "WET PATCH";
        if (CTagName* t = Config->GetTagNameById(9)) t->Name = "GATE";
    }

    // Hands out plain pointers into this scene. They hold only while the scene lives, which is why
    // the callers make it a child of the page.
    pages::SPageEnv Env() {
        pages::SPageEnv env;
        env.Config = Config.get();
        env.Work = &Work;
        env.Job = &Job;
        env.Store = &Store;
        env.Volumes = &Volumes;
        return env;
    }
};

// The scene is a bare pointer until setParent. From there the page deletes it in the QObject
// destructor, which runs after the members of the page class have been destroyed.
QWidget* SystemMenu(bool night, bool us) {
    auto* scene = new TSystemScene(night, us);
    auto page = CreateSetupPage<TUISystemForm>(nullptr, scene->Env());
    scene->setParent(page.get());
    page->MenuItemClick(8);
    return page.release();
}

// Fills the work state and the port list before the page is created, then plays the traffic in
// and, if asked, pauses.
QWidget* GpsSetup(bool night, bool paused) {
    auto* scene = new TSystemScene(night, false);
    scene->Work.SetLatitudeText("33 51' 37.28\" S");
    scene->Work.SetLongitudeText("151 12' 24.77\" E");
    scene->Work.SetGpsQuality(4);
    scene->Work.SetSatellites(12);
    scene->Work.SetHdop(0.8);
    scene->Work.SetGpsHeading(87.4);
    scene->Work.SetGroundSpeed(11.5);
    // The port list is shared by the whole program. Clearing it first keeps the entries from
    // piling up each time this page is built. COM3 is the port the scene's rig is set to.
    CommPortPicklist->Clear();
    CommPortPicklist->Add("COM1=0");
    CommPortPicklist->Add("COM3=1");
    auto page = CreateSetupPage<TGPSSetupForm>(nullptr, scene->Env());
    scene->setParent(page.get());
    page->FormShow();
    // The last text holds two control bytes and breaks off early. The dash after \x02 also matters
    // to C++: without it the letters BAD would be read as more hex digits of the escape.
    const char* traffic[] = {
        "$GPGGA,101530.00,3351.6214,S,15112.4128,E,4,12,0.8,41.2,M,22.1,M,1.0,0042*6B-GOOD\n",
        "$GPVTG,87.4,T,,M,6.21,N,11.50,K,D*2C-GOOD\n",
        "TX $PMJW2,ENGAGE*11\n",
        "$GPGGA,101530.10,3351.6215,S,15112.4131,E,4,12,0.8,41.2,M,22.1,M,1.0,0042*66-GOOD\n",
        "$GPVTG,87.5,T,,M,6.20,N,11.48,K,D*27-GOOD\n",
        "$GPGGA,101530.20,3351.62\x01\x02-BAD checksum\n",
    };
    for (int repeat = 0; repeat < 3; ++repeat)
        for (const char* t : traffic) page->AppendRawText(t, int32_t(std::strlen(t)));
    // Calls the timer's handler directly, so the read-outs are filled without waiting for the
    // event loop. The pause follows, once all 18 texts are in.
    page->GPSUpdateTimerTimer();
    if (paused) page->ToggleButtonClick();
    page->MenuItemClick(2);
    return page.release();
}

QWidget* TagNames(bool night, bool pick) {
    auto* scene = new TSystemScene(night, false);
    // A program-wide value, set on each build so that the page does not depend on what an earlier
    // entry left there.
    LastTagTypeIndex = 4;
    auto page = CreateSetupPage<TTagNameForm>(pick, nullptr, scene->Env());
    scene->setParent(page.get());
    // Both timers are stopped so that neither can act on the page while it is being shown.
    page->CloseTimer->SetEnabled(false);
    page->StopCloseTimer->SetEnabled(false);
    if (!pick) {
        page->MenuItemClick(9);
        page->EnterButtonClick();  // a name being typed
        if (page->EditBox) {
            page->EditBox->setText("GATEWAY");
            // Set after the text, because setText moves the cursor. Position 4 puts it between
            // GATE and WAY.
            page->EditBox->setCursorPosition(4);
        }
    }
    return page.release();
}

}  // namespace

// Adds twelve entries, three pages by two variants by two times of day, such as
// "gps_setup_paused_night". The flag "second" means US units, paused or pick mode, depending on
// the page. The lambdas copy both flags, since they run after the loops have ended, and they
// ignore the screen size.
void AddSystemPagesTour(TTour& tour) {
    for (const bool night : {false, true}) {
        const std::string when = night ? "_night" : "_day";
        for (const bool second : {false, true}) {
            tour.Add(std::string("system_menu_") + (second ? "us" : "metric") + when,
                     [night, second](TScreenSize) { return SystemMenu(night, second); });
            tour.Add(std::string("gps_setup_") + (second ? "paused" : "traffic") + when,
                     [night, second](TScreenSize) { return GpsSetup(night, second); });
            tour.Add(std::string("tag_names_") + (second ? "pick" : "edit") + when,
                     [night, second](TScreenSize) { return TagNames(night, second); });
        }
    }
}
