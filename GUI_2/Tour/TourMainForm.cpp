// Tour entries of the run screen as the driver sees it: a worked field on
// the map, the guidance view, the bands laid out for controller types 0, 2,
// 7, 9 (tiles narrow and expanded) and 11, with the lightbar or with the
// status panels on top, by day and by night. The form is made as the
// program makes it (creation, first show, the posted deferred set-up) and
// its timers run on a manual screen clock that the tour moves on.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/Coordinate.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Drawing/UI_Guidance.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/Keys.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RunScreen/HandOverQueues.h"
#include "GUI_2/Tour/Tour.h"
#include "tests/Support/FieldWork.h"

namespace {

constexpr double kX0 = 500000.0, kY0 = 5800000.0;

struct TSceneOptions {
    int Type = 0;
    int Sections = 5;
    bool SecondLine = false;
    bool Expanded = false;
    bool Night = false;
    bool StatusPanels = false;
    // Runs before the pictures are drawn (other tour files' scenes).
    std::function<void(TMainForm&)> Adjust;
};

// What the run screen works on; a child of the form, so it goes with it
// (after the form's own members).
class TRunScreenScene : public QObject {
public:
    QTemporaryDir Dir;
    CAlarmRegistry Alarms;
    std::unique_ptr<CConfigParams> Config;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;
    CRunScreenHandOver HandOver{[](int) { return true; }};
    platform::ManualClock Time;
    TScreenClock Clock{Time};
    TKeyboard Keyboard;

    explicit TRunScreenScene(const TSceneOptions& o) {
        Config = std::make_unique<CConfigParams>(Dir.path().toStdString());
        Config->AddRig("SPRAYER");
        CRigParams* rig = Config->GetRigByName("SPRAYER");
        rig->ControlType = o.Type;
        rig->SectionParams.NumberOfSections = o.Sections;
        rig->Mistbox6106Params.SecondLine = o.SecondLine ? 1 : 0;
        rig->Mistbox6106Params.TankLevel = 3200.0;
        rig->LayoutParams.FixedBoom = false;
        Config->CurrentRig = rig;
        Config->Globals->UseNightColors = o.Night;
        Config->Globals->ViewPortWidth = 150.0;
        if (o.Night && Config->ColorScheme) ApplyNightColours(*Config->ColorScheme);
        Config->AddJobsHistory("NORTH PADDOCK 2026");
        Config->CurrentJobsHistory = Config->GetJobsHistoryByName("NORTH PADDOCK 2026");

        testsupport::FieldWorkShape shape;
        shape.Side = 400.0;
        shape.Boom = rig->SectionParams.GetTotalWidth() > 0 ? rig->SectionParams.GetTotalWidth() : 24.0;
        shape.CoverageRows = 3000;
        shape.RunLines = 16 * 40;
        shape.BoundaryVertices = 120;
        shape.WorkedShare = 0.55;
        testsupport::FillFieldWork(Work, shape);
        auto* sections = new CSectionData(1);
        std::vector<double> widths(size_t(std::max(1, o.Sections)), shape.Boom / std::max(1, o.Sections));
        sections->SetSections(o.Sections, widths.data());
        Job.SectionRecords.Insert(1, 0, sections);
        Job.JobHeader.AreaCovered = 8.8;
        Job.PublishCoveredArea(8.8);

        testsupport::PlaceMachine(Work, kX0 + 9.5 * shape.Boom, kY0 + 180.0, shape.Boom);
        std::lock_guard<std::recursive_mutex> g(Work.GetLock());
        Work.MachinePosition.GpsHeading = 0.4;
        Work.MachinePosition.GroundSpeed = 12.6;
        Work.FixHistory.Insert(1, 0, new CCoordinate(1, -33.868812, 151.209312, 40.0));
        Work.Guiding = 1;
        Work.CrossTrackError = 0.35;
        // The run line under the machine: pass 9, the segment at 180 m.
        Work.ActiveRunLineId = 9 * 40 + 18 + 1;
    }
};

QWidget* RunScreen(TScreenSize s, const TSceneOptions& o) {
    auto scene = std::make_unique<TRunScreenScene>(o);
    SMainFormEnv env;
    env.Config = scene->Config.get();
    env.Work = &scene->Work;
    env.Job = &scene->Job;
    env.Alarms = &scene->Alarms;
    env.HandOver = &scene->HandOver;
    env.Clock = &scene->Clock;
    env.Keyboard = &scene->Keyboard;
    auto* form = new TMainForm(env);
    TRunScreenScene* sc = scene.release();
    sc->setParent(form);
    form->VrcTilesExpanded = o.Expanded;

    CWorkCollection& work = sc->Work;
    work.SetGpsCommsOk(true);
    work.SetGpsHaveFix(true);
    work.SetHdop(0.8);
    work.SetSatellites(14);
    work.SetGpsQuality(4);
    work.SetGpsHeading(0.4);
    work.SetPressure(320);
    work.SetActualRate(0, 98.5);
    sc->Alarms.Enable();
    sc->Alarms.Raise(7, 1, 1);

    (void)s;
    StartTourRunScreen(*form, [sc] { sc->Alarms.Clear(eai_GPS_NO_COMMS); });  // the receiver is talking
    work.SetGuidancePoint(CPoint(kX0 + 9.5 * 24.0, kY0 + 186.0));
    // A second of the timers: panels, lightbar, master switch and alarms.
    sc->Clock.Advance(std::chrono::milliseconds(1000));

    if (o.StatusPanels) {
        form->Panel2->hide();
        form->Panel4->show();
    }
    if (o.Adjust) o.Adjust(*form);
    sc->Clock.Advance(std::chrono::milliseconds(400));
    form->DrawMap();  // whatever the map timer's interval has grown to
    form->DrawGuidanceView();
    return form;
}

}  // namespace

void StartTourRunScreen(TMainForm& form, const std::function<void()>& afterCreate) {
    form.FormCreate();
    if (afterCreate) afterCreate();
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.show();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QWidget* MakeTourRunScreen(TScreenSize s, const TTourRunScreen& scene) {
    TSceneOptions o;
    o.Type = scene.Type;
    o.Sections = scene.Sections;
    o.Night = scene.Night;
    o.Adjust = scene.Adjust;
    return RunScreen(s, o);
}

void AddMainFormTour(TTour& tour) {
    struct Variant {
        const char* name;
        int type, sections;
        bool secondLine, expanded;
    };
    const Variant variants[] = {
        {"type0", 0, 5, false, false},  {"type2", 2, 15, true, false},     {"type7", 7, 8, false, false},
        {"type9", 9, 6, false, false},  {"type9_expanded", 9, 6, false, true}, {"type11", 11, 10, false, false},
    };
    for (const Variant& v : variants)
        for (bool night : {false, true})
            for (bool panels : {false, true}) {
                TSceneOptions o;
                o.Type = v.type;
                o.Sections = v.sections;
                o.SecondLine = v.secondLine;
                o.Expanded = v.expanded;
                o.Night = night;
                o.StatusPanels = panels;
                const std::string name = std::string("runscreen_") + v.name + (night ? "_night" : "_day") +
                                         (panels ? "_panels" : "_lightbar");
                tour.Add(name, [o](TScreenSize s) { return RunScreen(s, o); });
            }
}
