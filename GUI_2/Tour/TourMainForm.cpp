// Tour entries of the run screen as the driver sees it: the bands laid out
// for controller types 0, 2, 7, 9 (tiles narrow and expanded) and 11, with
// the lightbar or with the status panels on top, by day and by night. The
// form starts as the program starts it, over a real configuration, job and
// application object fed by the sample drive's replay; the replay is paced
// and held, so each picture shows the same moment of the drive.
#include <algorithm>
#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Tour/Tour.h"
#include "API/Kernel/AgrivueApp.h"
#include "tests/Support/DeviceSimulator.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

// Fixes of the sample drive (5 a second): the first pass runs north from
// about fix 10 to 290, the second (RTK fixed) south from about 340 to 615.
constexpr int kPointAFix = 40;
constexpr int kPointBFix = 270;
constexpr int kPictureFix = 450;
constexpr int kStepFixes = 50;

// What a run-screen picture stands on: the fixture (configuration, job,
// application object, replay) and, for a pod rig, a pod on its port. The
// form closes first, then the pod goes quiet.
struct TRunScreenWorld {
    std::unique_ptr<testsupport::MainFormFixture> Fixture;
    std::unique_ptr<testsupport::DeviceSimulator> PodPort;
    ~TRunScreenWorld() {
        if (Fixture) Fixture->Close();
        if (PodPort) PodPort->Stop();
    }
};

// Lets the replay run on to `fix`, the controller links' clock moving with
// the drive's own time (the controller is asked as it goes) and the screen's
// a second a step (the form drains and draws as it goes; its ticks are what
// the tour's time goes on, and the picture needs only the last ones).
void DriveTo(testsupport::MainFormFixture& f, int fix, int& at) {
    while (at < fix) {
        const int next = std::min(fix, at + kStepFixes);
        f.HoldReplayAfter(next);
        f.WaitReplayHeld();
        f.AdvanceDispatch((next - at) * 200);
        f.Advance(1000);
        at = next;
    }
}

// A pod that answers on the rig's controller port, reporting the drive's
// 10 km/h, a rate of 98.5 and 320 kPa; returns once the run screen has its
// answer (bounded: a pod that stays silent leaves its alarm in the picture).
void AttachPod(TRunScreenWorld& world) {
    testsupport::MainFormFixture& f = *world.Fixture;
    if (!f.ControllerPort || !f.Form().App || !f.Form().App->HasPodInterface()) return;
    auto pod = std::make_shared<testsupport::PodDevice>();
    testsupport::PodDevice::PodData d;
    d.speed = 100;
    d.rate = 985;
    d.pressure = 320;
    pod->SetPodData(d);
    world.PodPort = std::make_unique<testsupport::DeviceSimulator>(f.ControllerPort->MasterFd());
    world.PodPort->AddDevice(pod);
    world.PodPort->Start();
    CAgrivueApp& app = *f.Form().App;
    f.WaitFor([&] {
        f.AdvanceDispatch(100);
        return app.GetGroundSpeed() > 0.0;
    }, std::chrono::seconds(10));
}

}  // namespace

TTourShot MakeTourRunScreen(TScreenSize s, const TTourRunScreen& scene) {
    testsupport::MainFormOptions o;
    o.ScreenWidth = s.W;
    o.ScreenHeight = s.H;
    o.RigName = "SPRAYER";
    o.ControlType = scene.Type;
    o.Sections = std::max(1, scene.Sections);
    o.SectionWidth = 24.0 / o.Sections;  // the drive's passes are 24 m apart
    o.JobName = "NORTH PADDOCK 2026";
    o.Args = testsupport::MainFormFixture::ReplayArgs();
    o.PacedReplay = true;
    auto world = std::make_shared<TRunScreenWorld>();
    world->Fixture = std::make_unique<testsupport::MainFormFixture>(o);
    testsupport::MainFormFixture* f = world->Fixture.get();

    CConfigParams& config = *f->Config;
    CRigParams* rig = f->Rig();
    rig->Mistbox6106Params.SecondLine = scene.SecondLine ? 1 : 0;
    rig->Mistbox6106Params.TankLevel = 3200.0;
    rig->LayoutParams.FixedBoom = false;
    config.Globals->UseNightColors = scene.Night;
    config.Globals->ViewPortWidth = 150.0;
    if (config.ColorScheme) scene.Night ? ApplyNightColours(*config.ColorScheme) : ApplyDayColours(*config.ColorScheme);
    if (scene.Prepare) scene.Prepare(*f);

    int at = kPointAFix;
    f->HoldReplayAfter(at);
    TMainForm& form = f->Create();
    f->RunDeferredSetUp();
    if (scene.Expanded) form.BButton6Click();  // PAGE: the tiles over the map
    AttachPod(*world);
    f->WaitReplayHeld();
    f->Advance(1000);

    // On the first pass: the master on (Scroll Lock, as the keypad's key),
    // A here and B near the pass's end; the second pass is then guided.
    if (!form.IsScrollLockOn()) form.ToggleMasterSwitch();
    f->Advance(400);
    form.MarkABPoint();
    DriveTo(*f, kPointBFix, at);
    if (scene.MarkB) form.MarkABPoint();
    DriveTo(*f, kPictureFix, at);

    if (scene.StatusPanels) {
        form.Panel2->hide();
        form.Panel4->show();
    }
    if (scene.Adjust) scene.Adjust(form);
    f->Advance(400);
    form.DrawMap();  // whatever the map timer's interval has grown to
    form.DrawGuidanceView();
    return {&form, world};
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
                TTourRunScreen o;
                o.Type = v.type;
                o.Sections = v.sections;
                o.SecondLine = v.secondLine;
                o.Expanded = v.expanded;
                o.Night = night;
                o.StatusPanels = panels;
                if (v.type == ect_VRC_8000 || v.type == ect_VRC_8500) o.Prepare = PrepareTourVrcRig;
                const std::string name = std::string("runscreen_") + v.name + (night ? "_night" : "_day") +
                                         (panels ? "_panels" : "_lightbar");
                tour.AddShot(name, [o](TScreenSize s) { return MakeTourRunScreen(s, o); });
            }
}
