// Tour entries of the run screen as the driver sees it: the bands laid out
// for controller types 0, 2, 7, 9 (tiles narrow and expanded) and 11, with
// the lightbar or with the status panels on top, by day and by night. The
// form starts as the program starts it, over a real configuration, job and
// application object fed by the sample drive's replay; the replay is paced
// and held, so each picture shows the same moment of the drive.
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Tour/Tour.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Geometry/Alarms.h"
#include "tests/Support/DeviceSimulator.h"
#include "tests/Support/Gui/MainFormFixture.h"
#include "tests/Support/SprayControllerSim.h"
#include "tests/Support/VrcSim.h"

namespace {

// Fixes of the sample drive (5 a second): the first pass runs north from
// about fix 10 to 290, the second (RTK fixed) south from about 340 to 615.
constexpr int kPointAFix = 40;
constexpr int kPointBFix = 270;
constexpr int kPictureFix = 450;
constexpr int kStepFixes = 50;

// What a run-screen picture stands on: the fixture (configuration, job,
// application object, replay) and the controller on the rig's port (a pod,
// a 7300 or a variable-rate controller). The form closes first, then the
// controller goes quiet.
struct TRunScreenWorld {
    std::unique_ptr<testsupport::MainFormFixture> Fixture;
    std::unique_ptr<testsupport::DeviceSimulator> ControllerSim;
    std::unique_ptr<testsupport::VrcSim> Vrc;
    // The controller's alarm while it is silent (none: no controller).
    int SilentAlarm = -1;
    bool Is7300 = false;
    ~TRunScreenWorld() {
        if (Fixture) Fixture->Close();
        if (ControllerSim) ControllerSim->Stop();
        if (Vrc) Vrc->Stop();
    }
    // The 7300 talks on its own: one status frame, which its link answers.
    void Speak7300() {
        if (!ControllerSim || !Is7300) return;
        testsupport::spraysim::Status7300 st;
        st.widthCm = 2400;     // the 24 m boom
        st.status = 0x7F;      // sections 1-7 on
        st.rateWhole = 98;     // 98.5 of the 100 asked
        st.rateFraction = 128;
        st.flowWhole = 39;     // 98.5 L/ha over 24 m at 10 km/h
        st.flowFraction = 102;
        ControllerSim->Send(testsupport::spraysim::Status7300Frame(st));
    }
    // The kernel's watchdog runs on the drive's time, which moves on while
    // the controller is asked only between the replay's steps: its alarm is
    // up until the controller's answer to the last asking has been handled.
    // Bounded: a controller that stays silent leaves its alarm in the picture.
    void WaitAnswered() {
        if (SilentAlarm < 0) return;
        testsupport::MainFormFixture& f = *Fixture;
        Speak7300();
        f.WaitFor([&] {
            f.AdvanceDispatch(100);
            return !f.Alarms.IsActive(uint8_t(SilentAlarm));
        }, std::chrono::seconds(30));
    }
};

// Lets the replay run on to `fix`, the controller links' clock moving with
// the drive's own time (the controller is asked as it goes) and the screen's
// a second a step (the form drains and draws as it goes; its ticks are what
// the tour's time goes on, and the picture needs only the last ones).
void DriveTo(TRunScreenWorld& world, int fix, int& at) {
    testsupport::MainFormFixture& f = *world.Fixture;
    while (at < fix) {
        const int next = std::min(fix, at + kStepFixes);
        f.HoldReplayAfter(next);
        f.WaitReplayHeld();
        world.Speak7300();
        f.AdvanceDispatch((next - at) * 200);
        f.Advance(1000);
        at = next;
    }
}

// A pod that answers on the rig's controller port, reporting the drive's
// 10 km/h, a rate of 98.5 and 320 kPa.
void AttachPod(TRunScreenWorld& world) {
    testsupport::MainFormFixture& f = *world.Fixture;
    auto pod = std::make_shared<testsupport::PodDevice>();
    testsupport::PodDevice::PodData d;
    d.speed = 100;
    d.rate = 985;
    d.pressure = 320;
    pod->SetPodData(d);
    world.ControllerSim = std::make_unique<testsupport::DeviceSimulator>(f.ControllerPort->MasterFd());
    world.ControllerSim->AddDevice(pod);
    world.ControllerSim->Start();
    world.SilentAlarm = eai_MISTBOX_NO_COMMS;
    CAgrivueApp& app = *f.Form().App;
    f.WaitFor([&] {
        f.AdvanceDispatch(100);
        return app.GetGroundSpeed() > 0.0;
    }, std::chrono::seconds(10));
}

// What the variable-rate controller reports for the rig as prepared: each
// bin's rate and state, the drive's 10 km/h, the fans and air pressures.
// Nothing is counted (no weight, area or distance), so the bins' contents
// stay as prepared.
template <class Params>
testsupport::vrcsim::Live VrcLive(const Params& r) {
    testsupport::vrcsim::Live l;
    for (int n = 1; n <= 4; ++n) {
        const auto& bin = *r.GetBin(n);
        l.binRate[size_t(n - 1)] = uint16_t(bin.ActualRate * 10.0 + 0.5);
        l.status[size_t(n - 1)] = uint8_t(bin.DriveState.load());
    }
    l.speed = 100;
    l.podState = 0;  // running: bit 1 would hold the unit
    return l;
}

void AttachVrc(TRunScreenWorld& world, int32_t type) {
    testsupport::MainFormFixture& f = *world.Fixture;
    CRigParams& rig = *f.Rig();
    testsupport::vrcsim::Live l;
    if (type == ect_VRC_8000) {
        const CVRC8000Params& r = rig.VRC8000Params;
        l = VrcLive(r);
        l.fan = uint16_t(r.FanSpeed.load());
        l.pressure = 44;  // 3.4 bar
    } else {
        const CVRC8500Params& r = rig.VRC8500Params;
        l = VrcLive(r);
        l.fan = uint16_t(r.FanSpeed.load());
        l.fan2 = uint16_t(r.FanSpeed2.load());
        l.analog[6] = 856;  // air 1 at 3.45 bar
        l.analog[7] = 745;  // air 2 at 2.1 bar
    }
    world.Vrc = std::make_unique<testsupport::VrcSim>(
        f.ControllerPort->MasterFd(),
        type == ect_VRC_8000 ? testsupport::VrcSim::Model::VRC8000 : testsupport::VrcSim::Model::VRC8500);
    world.Vrc->SetLive(l);
    // No switch box: the bins keep the states the scene gave them.
    world.Vrc->AnswerSwitchBox(false);
    world.Vrc->Start();
    world.SilentAlarm = eai_VRC_NO_COMMS;
}

// The 7300 sprays the scene's 100 L/ha; it reports 98.5.
void Attach7300(TRunScreenWorld& world) {
    testsupport::MainFormFixture& f = *world.Fixture;
    world.ControllerSim = std::make_unique<testsupport::DeviceSimulator>(f.ControllerPort->MasterFd());
    world.ControllerSim->AddDevice(std::make_shared<testsupport::Spray7300Device>());
    world.ControllerSim->Start();
    world.SilentAlarm = eai_MISTBOX_NO_COMMS;
    world.Is7300 = true;
}

// The controller of the rig's type on its port, answering as the drive goes.
void AttachController(TRunScreenWorld& world) {
    testsupport::MainFormFixture& f = *world.Fixture;
    if (!f.ControllerPort || !f.Form().App) return;
    const int32_t type = f.Rig()->ControlType.load();
    if (f.Form().App->HasPodInterface()) AttachPod(world);
    else if (type == ect_VRC_8000 || type == ect_VRC_8500) AttachVrc(world, type);
    else if (type == ect_7300) Attach7300(world);
    world.WaitAnswered();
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
    rig->SprayController7300Params.TargetRate = 100.0;
    if (scene.Prepare) scene.Prepare(*f);

    int at = kPointAFix;
    f->HoldReplayAfter(at);
    TMainForm& form = f->Create();
    f->RunDeferredSetUp();
    if (scene.Expanded) form.BButton6Click();  // PAGE: the tiles over the map
    AttachController(*world);
    f->WaitReplayHeld();
    f->Advance(1000);

    // On the first pass: the master on (Scroll Lock, as the keypad's key),
    // A here and B near the pass's end; the second pass is then guided.
    if (!form.IsScrollLockOn()) form.ToggleMasterSwitch();
    f->Advance(400);
    form.MarkABPoint();
    DriveTo(*world, kPointBFix, at);
    if (scene.MarkB) form.MarkABPoint();
    DriveTo(*world, kPictureFix, at);
    world->WaitAnswered();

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
    // The configuration refusing the run's tank figures: the kernel's alarm
    // 103 in the alarm bar.
    TTourRunScreen refused;
    refused.Prepare = [](testsupport::MainFormFixture& f) { f.Config->TankFiguresRefused = true; };
    refused.Adjust = [](TMainForm& form) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            form.ShowNextAlarm();
            if (form.MessageBar1->GetCaption().find(AlarmText(eai_CONFIG_WRITE_FAILED)) != std::string::npos) break;
            if (std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    tour.AddShot("runscreen_config_refused_day", [refused](TScreenSize s) { return MakeTourRunScreen(s, refused); });
}
