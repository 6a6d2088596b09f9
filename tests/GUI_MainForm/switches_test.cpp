// The run screen's master switch (switch box, boom status or Scroll Lock per
// controller type), the section and line colours, STEER and ABS, on the real
// application object: pods simulated ("-s"), other controllers on their
// pseudo-terminal ports, the receiver's port a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/MainForm/MainForm.h"
#include "tests/Support/Gui/MainFormFixture.h"
#include "tests/Support/SteerVehicleSim.h"

namespace {

using testsupport::MainFormFixture;
using testsupport::MainFormOptions;

MainFormOptions RigOf(int32_t type, int sections = 5) {
    MainFormOptions o;
    o.ControlType = type;
    o.Sections = sections;
    if (ControllerLinkFor(type) == eControllerLink::SprayerPod) o.Args = {"-s"};
    return o;
}

constexpr TColor kUntouched = 0x123456;

// The colour a section or line button shows for each state.
struct Palette {
    TColor Off, On, Auto, Hold;
    explicit Palette(const CColorDefines& c)
        : Off(c.OffColor), On(c.OnColor), Auto(c.ButtonMajorColor), Hold(c.ButtonMinorColor) {}
};

// Reads what the product wrote to the receiver's port until `fence` appears.
std::string ReadUntil(testsupport::PtyPair& port, const std::string& fence) {
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find(fence) == std::string::npos && std::chrono::steady_clock::now() < until)
        seen += port.Read(1, std::chrono::milliseconds(100));
    return seen;
}

// The autosteer controller replies on the receiver's port (it does so
// several times a second) until `heard` holds.
bool Reply(MainFormFixture& f, testsupport::PtyPair& port, testsupport::SteerVehicleSim& controller, bool engaged,
           const std::function<bool()>& heard) {
    return f.WaitFor([&] { return heard() || (port.Write(controller.ReplySentence(engaged)) && heard()); });
}

TEST(MasterSwitch, ScreenRigColoursItsOwnSectionsFromTheMaskWhileScrollLockApplies) {
    MainFormFixture f(RigOf(ect_SCREEN, 5));
    TMainForm& form = f.Start();
    const Palette p(*form.Colours());
    for (int i = 5; i < 15; ++i) form.SprayBtns[i]->SetButtonColor(kUntouched);
    f.Work.SetSectionMask(0b10110);

    f.Keyboard.SetScrollLock(true);
    f.Advance(200);
    ASSERT_TRUE(form.App->IsApplicationOn());
    const std::vector<TColor> applying{p.Off, p.On, p.On, p.Off, p.On};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(form.SprayBtns[i]->GetButtonColor(), applying[i]) << "section " << i + 1;
    for (int i = 5; i < 15; ++i) EXPECT_EQ(form.SprayBtns[i]->GetButtonColor(), kUntouched) << "section " << i + 1;
    EXPECT_EQ(form.BButton1->GetCaption(), "MASTER");
    EXPECT_FALSE(form.Line1Btn->isVisibleTo(&form));
    EXPECT_FALSE(form.Line2Btn->isVisibleTo(&form));

    // AUTO is coloured at the start of a tick, so it shows the switch made
    // from Scroll Lock at the next one. A section's colour is set only when
    // its state changes: a repaint by someone else stays until it moves.
    form.SprayBtns[1]->SetButtonColor(kUntouched);
    f.Advance(200);
    EXPECT_EQ(form.BButton1->GetButtonColor(), p.On);
    EXPECT_EQ(form.SprayBtns[1]->GetButtonColor(), kUntouched);

    f.Keyboard.SetScrollLock(false);
    f.Advance(200);
    EXPECT_FALSE(form.App->IsApplicationOn());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(form.SprayBtns[i]->GetButtonColor(), p.Off) << "section " << i + 1;
    f.Advance(200);
    EXPECT_EQ(form.BButton1->GetButtonColor(), p.Off);
}

TEST(MasterSwitch, ScrollLockTogglesApplicationOnAPodWithoutSwitchBoxWithinOneTick) {
    MainFormFixture f(RigOf(ect_AUTO_SPRAY_BOOM_6106));
    TMainForm& form = f.Start();
    f.Advance(200);
    ASSERT_FALSE(form.App->IsApplicationOn());

    f.PressKeyThroughKeyboard(VK_SCROLL);
    EXPECT_TRUE(f.Keyboard.IsScrollLockOn());
    f.Advance(200);
    EXPECT_TRUE(form.App->IsApplicationOn());
    EXPECT_EQ(form.BButton1->GetButtonColor(), form.Colours()->OnColor);
    EXPECT_EQ(form.BButton1->GetCaption(), "AUTO");

    f.PressKeyThroughKeyboard(VK_SCROLL);
    f.Advance(200);
    EXPECT_FALSE(form.App->IsApplicationOn());
    EXPECT_EQ(form.BButton1->GetButtonColor(), form.Colours()->OffColor);
}

TEST(MasterSwitch, SwitchBoxMasterWinsOverScrollLock) {
    MainFormFixture f(RigOf(ect_AUTO_SPRAY_BOOM_6106));
    TMainForm& form = f.Start();
    f.Work.SetSwitchBoxPresent(true);
    f.Work.SetSwitchBoxMasterOn(true);
    ASSERT_FALSE(f.Keyboard.IsScrollLockOn());

    f.Advance(200);
    EXPECT_TRUE(f.Keyboard.IsScrollLockOn()) << "the keyboard light follows the box";
    EXPECT_TRUE(form.App->IsApplicationOn());

    // The driver's Scroll Lock cannot switch off what the box holds on.
    f.PressKeyThroughKeyboard(VK_SCROLL);
    f.Advance(200);
    EXPECT_TRUE(f.Keyboard.IsScrollLockOn());
    EXPECT_TRUE(form.App->IsApplicationOn());

    f.Work.SetSwitchBoxMasterOn(false);
    f.Advance(200);
    EXPECT_FALSE(f.Keyboard.IsScrollLockOn());
    EXPECT_FALSE(form.App->IsApplicationOn());
}

TEST(MasterSwitch, ANewBoundaryOnlyWithTheOptionSetAndNoneBeingRecorded) {
    struct Case {
        bool createBoundaries;
        bool recording;
        bool starts;
    };
    for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << "option " << c.createBoundaries << ", recording " << c.recording);
        MainFormFixture f(RigOf(ect_AUTO_SPRAY_BOOM_6106));
        // Off while the kernel starts (it would start a boundary of its own
        // in a job without one).
        f.Config->Globals->CreateBoundaries = false;
        TMainForm& form = f.Start();
        f.Config->Globals->CreateBoundaries = c.createBoundaries;
        f.Work.SetBoundaryRecording(c.recording);
        f.Work.SetSwitchBoxPresent(true);
        f.Work.SetSwitchBoxMasterOn(true);
        CRigParams* rig = f.Rig();
        const uint8_t direction = rig->LayoutParams.Direction.load();

        f.Advance(200);
        ASSERT_TRUE(form.App->IsApplicationOn());
        // Commands run in order: once the direction toggle posted after the
        // switch has run, so has the switch.
        form.App->ToggleDirection();
        ASSERT_TRUE(f.WaitFor([&] { return rig->LayoutParams.Direction.load() != direction; }));
        EXPECT_EQ(f.Work.GetBoundaryCount(), c.starts ? 1 : 0);
    }
}

TEST(MasterSwitch, SprayControllersIgnoreScrollLockAndTheSwitchBox) {
    for (int32_t type : {ect_7300, ect_73V1}) {
        SCOPED_TRACE(type);
        MainFormFixture f(RigOf(type, 5));
        TMainForm& form = f.Start();
        f.Work.SetSwitchBoxPresent(true);
        f.Work.SetSwitchBoxMasterOn(true);
        f.Keyboard.SetScrollLock(true);
        f.Advance(400);
        EXPECT_FALSE(form.App->IsApplicationOn());
        EXPECT_TRUE(f.Keyboard.IsScrollLockOn());
        EXPECT_EQ(form.BButton1->GetCaption(), "MASTER");
        EXPECT_TRUE(form.Line1Btn->isVisibleTo(&form));
        EXPECT_TRUE(form.Line2Btn->isVisibleTo(&form));

        // The sections follow the mask whether or not application is on.
        const Palette p(*form.Colours());
        f.Work.SetSectionMask(0b00101);
        f.Advance(200);
        const std::vector<TColor> want{p.On, p.Off, p.On, p.Off, p.Off};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(form.SprayBtns[i]->GetButtonColor(), want[i]) << "section " << i + 1;

        f.Work.SetPodOnHold(true);
        f.Advance(200);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(form.SprayBtns[i]->GetButtonColor(), p.Hold) << "section " << i + 1;
        EXPECT_EQ(form.Line1Btn->GetButtonColor(), p.Hold);
        EXPECT_EQ(form.Line2Btn->GetButtonColor(), p.Hold);
    }
}

TEST(MasterSwitch, PodSectionColoursByModeAndHold) {
    MainFormOptions o = RigOf(ect_AUTO_SPRAY_BOOM_6106, 4);
    MainFormFixture f(o);
    f.Rig()->Mistbox6106Params.SecondLine = 1;
    TMainForm& form = f.Start();
    CAgrivueApp& app = *form.App;
    const Palette p(*form.Colours());
    // Switch states 0 off, 1 on, 2 automatic, 2 automatic.
    app.SetPodSectionOverride(0, 0);
    app.SetPodSectionOverride(1, 1);
    app.SetPodSectionOverride(2, 2);
    app.SetPodSectionOverride(3, 2);
    f.Work.SetLine1On(true);
    f.Work.SetLine2On(false);

    struct Case {
        const char* name;
        bool manual, hold, autoSections;
        std::vector<TColor> sections;
        TColor line1, line2;
    };
    const std::vector<Case> cases{
        {"automatic section control", false, false, true, {p.Off, p.On, p.Auto, p.Auto}, p.On, p.Off},
        {"automatic section control off", false, false, false, {p.Off, p.On, p.On, p.On}, p.On, p.Off},
        {"on hold", false, true, true, {p.Hold, p.Hold, p.Hold, p.Hold}, p.Hold, p.Hold},
        {"manual mode, even on hold", true, true, true, {p.Off, p.On, p.On, p.On}, p.On, p.Off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.manual) app.SetPodManual();
        else app.ClearPodManual();
        f.Work.SetPodOnHold(c.hold);
        f.Work.SetAutoSectionControl(c.autoSections);
        f.Advance(200);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(form.SprayBtns[i]->GetButtonColor(), c.sections[i]) << "section " << i + 1;
        EXPECT_EQ(form.Line1Btn->GetButtonColor(), c.line1);
        EXPECT_EQ(form.Line2Btn->GetButtonColor(), c.line2);
        EXPECT_TRUE(form.Line1Btn->isVisibleTo(&form));
        EXPECT_TRUE(form.Line2Btn->isVisibleTo(&form)) << "the second line is set up";
    }
    // Showing a hold changes no switch.
    EXPECT_EQ(app.GetPodSectionOverride(0), 0);
    EXPECT_EQ(app.GetPodSectionOverride(1), 1);
    EXPECT_EQ(app.GetPodSectionOverride(2), 2);
}

TEST(MasterSwitch, SingleLinePodsNeverShowTheLineButtons) {
    for (int32_t type :
         {ect_AUTO_SPRAY_BOOM_6107, ect_AUTO_SPRAY_BOOM_6110, ect_AUTO_SPRAY_BOOM_6107H, ect_AUTO_SPRAY_BOOM_6109H}) {
        SCOPED_TRACE(type);
        MainFormFixture f(RigOf(type, 3));
        f.Rig()->Mistbox6106Params.SecondLine = 1;  // another pod's setting: no effect here
        TMainForm& form = f.Start();
        f.Advance(200);
        EXPECT_FALSE(form.Line1Btn->isVisibleTo(&form));
        EXPECT_FALSE(form.Line2Btn->isVisibleTo(&form));
        EXPECT_EQ(form.BButton1->GetCaption(), "OFF");

        f.Keyboard.SetScrollLock(true);
        f.Advance(200);
        EXPECT_TRUE(form.App->IsApplicationOn());
        EXPECT_EQ(form.BButton1->GetCaption(), "ON");
        EXPECT_FALSE(form.Line1Btn->isVisibleTo(&form));

        f.Work.SetPodOnHold(true);
        f.Advance(200);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(form.SprayBtns[i]->GetButtonColor(), form.Colours()->ButtonMinorColor) << "section " << i + 1;
    }
}

TEST(MasterSwitch, ANewColourSchemeShowsOnAutoAtOnceAndOnTheSectionsAfterTheLayout) {
    MainFormFixture f(RigOf(ect_SCREEN, 3));
    TMainForm& form = f.Start();
    f.Work.SetSectionMask(0b011);
    f.Keyboard.SetScrollLock(true);
    f.Advance(200);
    const Palette day(*form.Colours());
    ASSERT_EQ(form.SprayBtns[0]->GetButtonColor(), day.On);

    // The scheme changes in place (as the main menu's day/night entry does).
    CColorDefines& scheme = *f.Config->ColorScheme;
    scheme.OnColor = 0x00C000;
    scheme.OffColor = 0x0000C0;
    const Palette night(scheme);
    f.Advance(200);
    EXPECT_EQ(form.BButton1->GetButtonColor(), night.On);
    EXPECT_EQ(form.SprayBtns[0]->GetButtonColor(), day.On) << "state unchanged: not repainted";

    // Back from the menu the section band is laid out again: every button
    // painted off and remembered as off. The next tick repaints those on.
    for (int i = 0; i < 3; ++i) {
        form.SprayBtns[i]->SetButtonColor(night.Off);
        form.ButtonStates[i] = 0;
    }
    f.Advance(200);
    EXPECT_EQ(form.SprayBtns[0]->GetButtonColor(), night.On);
    EXPECT_EQ(form.SprayBtns[1]->GetButtonColor(), night.On);
    EXPECT_EQ(form.SprayBtns[2]->GetButtonColor(), night.Off);
}

// ---- STEER --------------------------------------------------------------------------

// A rig without a rate controller, its autosteer selected.
MainFormOptions AutosteerRig() {
    MainFormOptions o = RigOf(ect_SCREEN);
    o.AutoSteerType = 1;
    return o;
}

TEST(SteerButton, EngagesOnlyWhileGuidingAndDisengagesWhenTheControllerReportsEngaged) {
    MainFormFixture f(AutosteerRig());
    TMainForm& form = f.Start();
    CAgrivueApp& app = *form.App;
    testsupport::PtyPair& receiver = *f.GpsPort;
    form.ValueControls[0]->SetSelected(true);
    form.ValueControls[2]->SetSelected(true);
    // The controller is heard (sentences go to it only then), not engaged.
    testsupport::SteerVehicleSim controller;
    ASSERT_TRUE(Reply(f, receiver, controller, false, [&] { return f.Rig()->AutoSteerParams.SentenceCount.load() > 0; }));
    ASSERT_EQ(app.GetAutoSteerState(), 0);

    // Not engaged, no guidance line: nothing. The configuration sentence
    // posted after the touch marks where the touch's sentence would be.
    f.ClickButton(form.SteerBtn);
    EXPECT_FALSE(form.ValueControls[0]->GetSelected());
    EXPECT_FALSE(form.ValueControls[2]->GetSelected());
    app.SendAutoSteerConfig(false);
    std::string sent = ReadUntil(receiver, "$PMJW1,K,");
    ASSERT_NE(sent.find("$PMJW1,K,"), std::string::npos);
    EXPECT_EQ(sent.find("$PMJW1,E*"), std::string::npos);

    // Guiding: engage.
    f.Work.SetGuiding(true);
    f.ClickButton(form.SteerBtn);
    sent = ReadUntil(receiver, "$PMJW1,E*");
    EXPECT_NE(sent.find("$PMJW1,E*"), std::string::npos);

    // The controller reports itself engaged: the touch disengages.
    ASSERT_TRUE(Reply(f, receiver, controller, true, [&] { return app.GetAutoSteerState() != 0; }));
    f.Work.SetGuiding(true);
    form.ToggleAutoSteer();
    sent = ReadUntil(receiver, "$PMJW1,D*");
    EXPECT_NE(sent.find("$PMJW1,D*"), std::string::npos);
    EXPECT_EQ(sent.find("$PMJW1,E*"), std::string::npos);
}

// The receiver is lost while the controller steers and goes on saying so:
// the kernel tells it to let go and STEER shows it released, not the
// controller's report; a touch then engages (it does not disengage again).
TEST(SteerButton, ShowsSteeringReleasedAfterTheReceiverIsLostAndATouchEngages) {
    MainFormFixture f(AutosteerRig());
    TMainForm& form = f.Start();
    CAgrivueApp& app = *form.App;
    testsupport::PtyPair& receiver = *f.GpsPort;
    testsupport::SteerVehicleSim controller;
    // No fix comes: the GPS watchdog fires every 800 ms. The controller
    // reports itself engaged in every reply; once heard, the next time-out
    // tells it to let go.
    ASSERT_TRUE(Reply(f, receiver, controller, true, [&] { return f.Work.GetSteeringReported(); }));
    ASSERT_NE(ReadUntil(receiver, "$PMJW1,D*").find("$PMJW1,D*"), std::string::npos);
    ASSERT_TRUE(Reply(f, receiver, controller, true, [&] {
        return f.Work.GetSteeringReported() && app.GetAutoSteerState() == 0;
    }));
    f.Advance(200);
    EXPECT_TRUE(form.SteerBtn->isVisibleTo(&form));
    EXPECT_EQ(form.SteerBtn->GetButtonColor(), form.Colours()->OffColor);
    EXPECT_EQ(form.SteerButtonState, 0);
    EXPECT_FALSE(form.SteeringEnabledShown);

    f.Work.SetGuiding(true);
    f.ClickButton(form.SteerBtn);
    const std::string sent = ReadUntil(receiver, "$PMJW1,E*");
    EXPECT_NE(sent.find("$PMJW1,E*"), std::string::npos) << "the touch engages";
}

// ---- ABS ------------------------------------------------------------------------------

TEST(AbsButton, TogglesAutomaticSectionsOnAnAutomaticPodAndTheTileViewOnVariableRateRigs) {
    struct Case {
        const char* name;
        int32_t type;
        bool podManual;
        bool autoSectionsToggles;
        bool tilesToggle;
    };
    const std::vector<Case> cases{
        {"pod in automatic mode", ect_AUTO_SPRAY_BOOM_6106, false, true, false},
        {"pod in manual mode", ect_AUTO_SPRAY_BOOM_6106, true, false, false},
        {"VRC8000", ect_VRC_8000, false, false, true},
        {"VRC8500", ect_VRC_8500, false, false, true},
        {"spray controller", ect_7300, false, false, false},
        {"no controller", ect_SCREEN, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainFormFixture f(RigOf(c.type));
        TMainForm& form = f.Start();
        if (c.podManual) form.App->SetPodManual();
        form.BButton6->SetButtonColor(kUntouched);
        const bool autoBefore = f.Work.GetAutoSectionControl();
        const bool tilesBefore = form.VrcTilesExpanded;

        f.ClickButton(form.BButton6);
        EXPECT_EQ(f.Work.GetAutoSectionControl(), c.autoSectionsToggles ? !autoBefore : autoBefore);
        EXPECT_EQ(form.VrcTilesExpanded, c.tilesToggle ? !tilesBefore : tilesBefore);
        if (c.autoSectionsToggles)
            EXPECT_EQ(form.BButton6->GetButtonColor(),
                      f.Work.GetAutoSectionControl() ? form.Colours()->OnColor : form.Colours()->OffColor);
        else
            EXPECT_EQ(form.BButton6->GetButtonColor(), kUntouched);

        f.ClickButton(form.BButton6);
        EXPECT_EQ(f.Work.GetAutoSectionControl(), autoBefore);
        EXPECT_EQ(form.VrcTilesExpanded, tilesBefore);
    }
}

}  // namespace
