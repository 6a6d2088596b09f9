// AUTO, RESET and the section presses on the real application object: pod
// rigs with the simulated pod ("-s"), a rig without controller through the
// work state's section mask.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Geometry/Line.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/Polygon.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "API/VRC/VRCLinkBase.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/MainMenu.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

// The run screen after its deferred set-up, over the real application object
// (pod rigs simulated with "-s", other controllers on pseudo-terminals).
testsupport::MainFormOptions Options(int type, bool openJob) {
    // OpenJob and JobHistory both follow `openJob`. With false the job store stays closed, which
    // the tank test without a store relies on.
    testsupport::MainFormOptions o;
    o.ControlType = type;
    o.Args = {"-s"};
    o.OpenJob = openJob;
    o.JobHistory = openJob;
    return o;
}

// `fx` is declared before `form` because members are initialised in that order: Start() has to run
// on a finished fixture. `form` only points at what the fixture returns, so it must not be used
// once the fixture is gone.
struct PodForm {
    testsupport::MainFormFixture fx;
    TMainForm* form;

    explicit PodForm(int type, bool openJob = true) : fx(Options(type, openJob)), form(&fx.Start()) {
        EXPECT_TRUE(form->DeferredSetUpDone);
    }
    // Rig(), App() and Pod() look their object up on each call. App() dereferences `form->App`,
    // which is null after the form has shut down, so tests that close the form must not call it
    // afterwards.
    CRigParams& Rig() { return *fx.Rig(); }
    CAgrivueApp& App() { return *form->App; }
    std::shared_ptr<CKV_D70Interface> Pod() { return form->App->GetKernel()->GetPodLinkShared(); }
    // Presses AUTO and returns the caption the press left behind, so one expectation covers a step
    // of the cycle.
    std::string Auto() {
        form->BButton1Click();
        return form->BButton1->GetCaption();
    }
};

}  // namespace

TEST(RunScreenAuto, FlushCycleWithASecondLineRestoresThePodMaster) {
    // Both starting states are needed. The flush itself turns the master on, so only the run that
    // starts with it off tells restoring apart from leaving it on.
    for (bool masterBefore : {false, true}) {
        SCOPED_TRACE(masterBefore);
        PodForm p(ect_AUTO_SPRAY_BOOM_6106);
        ASSERT_TRUE(p.App().HasPodInterface());
        p.Rig().Mistbox6106Params.SecondLine = 1;
        // Not zero, so that the 0.0 expected after the first press shows the flush cleared it. The
        // rate tile is selected below for the same reason: the press has to deselect it.
        p.Rig().Mistbox6106Params.FlushVolume = 123.0;
        p.App().SetPodMaster(masterBefore);
        p.form->ValueControls[0]->SetSelected(true);

        EXPECT_EQ(p.Auto(), "Flush-1");
        EXPECT_TRUE(p.App().IsPodManual());
        EXPECT_TRUE(p.App().IsPodMasterOn());
        // isVisibleTo tells whether the button would show if the form did, so the check does not
        // depend on the form being on screen.
        EXPECT_FALSE(p.form->BButton6->isVisibleTo(p.form)) << "ABS hidden while flushing";
        EXPECT_EQ(p.Rig().Mistbox6106Params.FlushVolume.load(), 0.0);
        EXPECT_FALSE(p.form->ValueControls[0]->GetSelected());
        // The same link object is read after each later press. The lines go 1 only, 2 only, both,
        // then none when the fourth press returns to automatic.
        auto pod = p.Pod();
        EXPECT_TRUE(pod->GetLine1());
        EXPECT_FALSE(pod->GetLine2());

        EXPECT_EQ(p.Auto(), "Flush-2");
        EXPECT_FALSE(pod->GetLine1());
        EXPECT_TRUE(pod->GetLine2());
        EXPECT_EQ(p.Auto(), "Flush-1/2");
        EXPECT_TRUE(pod->GetLine1());
        EXPECT_TRUE(pod->GetLine2());
        EXPECT_TRUE(p.App().IsPodMasterOn());

        EXPECT_EQ(p.Auto(), "AUTO");
        EXPECT_TRUE(p.App().IsPodAuto());
        EXPECT_EQ(p.App().IsPodMasterOn(), masterBefore);
        EXPECT_FALSE(pod->GetLine1());
        EXPECT_FALSE(pod->GetLine2());
        EXPECT_TRUE(p.form->BButton6->isVisibleTo(p.form));
    }
}

// SecondLine is left as the fixture sets it, and the second press already ends the flush. The
// third press shows that no step of the old cycle is left over.
TEST(RunScreenAuto, FlushCycleWithoutASecondLineIsTwoPresses) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6120);
    p.App().SetPodMaster(true);
    EXPECT_EQ(p.Auto(), "Flush-1");
    EXPECT_EQ(p.Auto(), "AUTO");
    EXPECT_TRUE(p.App().IsPodAuto());
    EXPECT_TRUE(p.App().IsPodMasterOn());
    EXPECT_EQ(p.Auto(), "Flush-1") << "the cycle starts again";
}

// Each rig has its own block, so one fixture is torn down before the next is built. On the 6110
// the caption after the flush follows the application state: "OFF" at first, "ON" once
// SetApplicationOn has been called during the test.
TEST(RunScreenAuto, AutomaticPodsFlushLineOneAndScreenRigsToggleTheMasterSwitch) {
    {
        PodForm p(ect_AUTO_SPRAY_BOOM_6110);
        EXPECT_EQ(p.Auto(), "Flush-1");
        EXPECT_TRUE(p.Pod()->GetLine1());
        EXPECT_EQ(p.Auto(), "OFF");
        EXPECT_TRUE(p.App().IsPodAuto());
        EXPECT_FALSE(p.Pod()->GetLine1());
        p.App().SetApplicationOn(true, false);
        EXPECT_EQ(p.Auto(), "Flush-1");
        EXPECT_EQ(p.Auto(), "ON");
    }
    {
        PodForm p(ect_SCREEN);
        EXPECT_EQ(p.Auto(), "MASTER");
        EXPECT_TRUE(p.fx.Keyboard.IsScrollLockOn());
        p.Auto();
        EXPECT_FALSE(p.fx.Keyboard.IsScrollLockOn());
    }
    {
        PodForm p(ect_7300);
        // Read before the press, so the test compares with whatever caption the layout gave and
        // checks only that AUTO leaves it alone.
        const std::string laidOut = p.form->BButton1->GetCaption();  // "OFF" for the 7300's band
        EXPECT_EQ(p.Auto(), laidOut) << "spray controllers: nothing";
        EXPECT_FALSE(p.fx.Keyboard.IsScrollLockOn());
    }
}

// Each case starts from override 2 and presses four times. Under automatic section control the
// value steps down and wraps, 2 to 1, 0, 2, 1. With that control off, or the pod in manual mode,
// the first press goes from 2 to 0 and later ones alternate between 1 and 0.
TEST(RunScreenSections, PodSectionPressesFollowAutomaticSectionControl) {
    struct Case {
        const char* name;
        bool autoSectionControl;
        bool podManual;
        uint8_t expected[4];
    };
    const Case cases[] = {
        {"automatic section control on", true, false, {1, 0, 2, 1}},
        {"automatic section control off", false, false, {0, 1, 0, 1}},
        {"pod in manual mode", true, true, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PodForm p(ect_AUTO_SPRAY_BOOM_6107);
        p.fx.Work.SetAutoSectionControl(c.autoSectionControl);
        if (c.podManual) p.App().SetPodManual();
        // Presses count sections from 1 and overrides from 0, so section 5 is index 4. Index 3 is
        // checked at the end to catch a press that lands one place off.
        p.App().SetPodSectionOverride(4, 2);
        p.form->ValueControls[1]->SetSelected(true);
        for (uint8_t want : c.expected) {
            p.form->PressSection(5);
            EXPECT_EQ(p.App().GetPodSectionOverride(4), want);
        }
        EXPECT_FALSE(p.form->ValueControls[1]->GetSelected()) << "a press deselects PRESSURE";
        EXPECT_EQ(p.App().GetPodSectionOverride(3), 2) << "the neighbour stays";
    }
}

TEST(RunScreenSections, SwitchBoxOwnsPodSectionsAndNumbersOutsideTheBandDoNothing) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    p.fx.Work.SetAutoSectionControl(true);
    p.App().SetPodSectionOverride(0, 2);
    // With a switch box present the press must leave the override at 2. The same section would
    // otherwise step to 1, because automatic section control is on.
    p.fx.Work.SetSwitchBoxPresent(true);
    p.form->PressSection(1);
    EXPECT_EQ(p.App().GetPodSectionOverride(0), 2);
    p.fx.Work.SetSwitchBoxPresent(false);
    // All 15 overrides are copied first, so a number outside 1..15 that is wrapped or clamped into
    // the band would show up at whichever index it hit. Section 15 is then pressed to prove the
    // upper limit itself still works.
    std::vector<uint8_t> before;
    for (int i = 0; i < 15; ++i) before.push_back(p.App().GetPodSectionOverride(i));
    for (int n : {0, 16, -3}) p.form->PressSection(n);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(p.App().GetPodSectionOverride(i), before[size_t(i)]) << i;
    p.form->PressSection(15);
    EXPECT_EQ(p.App().GetPodSectionOverride(14), 1);
}

// Section n is bit n-1: section 3 is 1 << 2 = 0x0004, and a second press clears it again. Section
// 16 would be 0x8000, which fits the 16-bit mask, so only the range check on the number keeps that
// bit clear.
TEST(RunScreenSections, RigWithoutControllerTogglesTheMaskBit) {
    PodForm p(ect_SCREEN);
    p.fx.Work.SetSectionMask(0x0000);
    p.form->PressSection(3);
    EXPECT_EQ(p.fx.Work.GetSectionMask(), 0x0004);
    p.form->PressSection(3);
    EXPECT_EQ(p.fx.Work.GetSectionMask(), 0x0000);
    p.form->PressSection(16);
    EXPECT_EQ(p.fx.Work.GetSectionMask(), 0x0000);
    // Other controllers: the mask is not the screen's.
    PodForm v(ect_7300);
    v.fx.Work.SetSectionMask(0x0001);
    v.form->PressSection(1);
    EXPECT_EQ(v.fx.Work.GetSectionMask(), 0x0001);
}

TEST(RunScreenReset, PodRateTileTakesTheTargetRateAndTheTankTileRefillsAndCountsTheTank) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    CMistbox6106Params& pod = p.Rig().Mistbox6106Params;
    pod.TargetRate = 85.5;
    // The arguments are the mode, then the bin. Starting from mode 1 makes both results visible:
    // RESET gives 0 without a rate map and 2 with one.
    p.App().SetRateMode(1, 0);
    p.form->ValueControls[0]->SetSelected(true);
    p.form->BButton5Click();
    EXPECT_DOUBLE_EQ(p.App().GetTargetRate(0), 85.5);
    EXPECT_EQ(p.App().GetRateMode(0), 0) << "no rate map loaded";
    EXPECT_TRUE(p.form->ControlsTimer->GetEnabled());

    // A rate map gives mode 2.
    {
        // The polygon is handed over as a raw pointer and the test never deletes it. The work lock
        // covers both adding the zone and building the legend, so another thread that takes the
        // lock cannot find a map without its legend. The block ends before RESET is pressed, so
        // the lock is free again by then.
        auto* zone = new CPolygon(1);
        for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}}) zone->AppendVertex(CPoint(x, y));
        zone->Value = 120.0;
        std::lock_guard<std::recursive_mutex> hold(p.fx.Work.GetLock());
        ASSERT_TRUE(p.fx.Work.RateMap.AddPolygon(1, zone));
        p.fx.Work.RateMap.BuildLegend();
    }
    p.form->BButton5Click();
    EXPECT_EQ(p.App().GetRateMode(0), 2);

    // Tank refilled: the count goes through the kernel into the job file.
    p.form->ValueControls[0]->SetSelected(false);
    // The rate tile is deselected first so that RESET acts on the tank alone. The refill is level
    // = TankMax (12 to 3000) and used = 0 (2988 to 0).
    p.form->ValueControls[2]->SetSelected(true);
    pod.TankMax = 3000.0;
    pod.TankLevel = 12.0;
    pod.TankUsed = 2988.0;
    const int tanks = p.fx.Job.JobHeader.TankNum;
    p.form->BButton5Click();
    EXPECT_EQ(pod.TankLevel.load(), 3000.0);
    EXPECT_EQ(pod.TankUsed.load(), 0.0);
    // Polled rather than read once: the kernel thread writes the count, so the row may still hold
    // the old number when the click returns.
    EXPECT_TRUE(p.fx.WaitFor([&] { return p.fx.QueryJobInt("SELECT TankNum FROM JobData WHERE Id=1") == tanks + 1; }));

    // Nothing selected: nothing.
    p.form->ValueControls[2]->SetSelected(false);
    pod.TankLevel = 5.0;
    p.form->BButton5Click();
    EXPECT_EQ(pod.TankLevel.load(), 5.0);
}

TEST(RunScreenReset, TankRefillWithoutAJobStoreStillRefills) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6120, false);
    ASSERT_FALSE(p.fx.JobStore.IsOpen());
    CMistbox6106Params& pod = p.Rig().Mistbox6106Params;
    pod.TankLevel = 1.0;
    // Without a job store the tank count must stay as it was, while the level still goes to
    // TankMax.
    const int tanks = p.fx.Job.JobHeader.TankNum;
    p.form->ValueControls[2]->SetSelected(true);
    p.form->BButton5Click();
    EXPECT_EQ(pod.TankLevel.load(), pod.TankMax);
    EXPECT_EQ(p.fx.Job.JobHeader.TankNum, tanks);
}

TEST(RunScreenReset, VariableRateBinTileTakesItsRequiredRateAndTheLoadTileResetsTheLoad) {
    PodForm p(ect_VRC_8000);
    CVRC8000Params& vrc = p.Rig().VRC8000Params;
    // GetBin counts from 1, the tiles and GetTargetRate from 0: bin 2 is tile 1 and target rate 1.
    vrc.GetBin(2)->RequiredRate = 240.0;
    p.form->VRCControls[1]->SetSelected(true);
    p.form->BButton5Click();
    EXPECT_DOUBLE_EQ(p.App().GetTargetRate(1), 240.0);
    EXPECT_TRUE(p.form->ControlsTimer->GetEnabled());

    p.form->VRCControls[1]->SetSelected(false);
    p.form->VRCControls[7]->SetSelected(true);
    vrc.LoadArea = 3.5;
    p.fx.Alarms.Raise(eai_VRC_RESET_LOAD_AREA, 1, 1);
    // Switched off by hand, because the earlier RESET left it running. Only then does finding it
    // on show that this press restarted it.
    p.form->ControlsTimer->SetEnabled(false);
    p.form->BButton5Click();
    EXPECT_EQ(vrc.LoadArea.load(), 0.0);
    EXPECT_FALSE(p.fx.Alarms.IsActive(eai_VRC_RESET_LOAD_AREA));
    EXPECT_TRUE(p.form->ControlsTimer->GetEnabled());

    // Keypad M selects LOAD, then resets.
    vrc.LoadArea = 2.0;
    p.form->VRCControls[7]->SetSelected(false);
    // A variable and not a literal, because FormKeyUp takes the key by reference and may set it to
    // 0.
    WORD m = 'M';
    p.form->FormKeyUp(m, ssShift | ssAlt | ssCtrl);
    EXPECT_TRUE(p.form->VRCControls[7]->GetSelected());
    EXPECT_EQ(vrc.LoadArea.load(), 0.0);

    // No tile selected: the controls timer still restarts.
    p.form->VRCControls[7]->SetSelected(false);
    p.form->ControlsTimer->SetEnabled(false);
    p.form->BButton5Click();
    EXPECT_TRUE(p.form->ControlsTimer->GetEnabled());
}

// ---- MENU and OFF ------------------------------------------------------------------

namespace {

// Runs `act` with the modal page the next modal loop shows.
void InModal(std::function<void(QWidget*)> act) {
    // A zero timer fires when an event loop next runs, which here is the loop of the dialog the
    // test opens right after. If no dialog opens, the callback runs at a later processEvents with
    // a null widget, possibly after the test's locals are gone. Callbacks must therefore check the
    // widget before they touch anything captured by reference.
    QTimer::singleShot(0, [act = std::move(act)] { act(QApplication::activeModalWidget()); });
}

// Answers every exit question asked from now on (until Stop) with `answer`,
// recording its title; a question that should not come does not hang the test.
struct ExitQuestions {
    std::vector<std::string> asked;
    int answer = mrNo;
    bool exitChord = false;
    // One call covers one modal loop. The cast leaves any other dialog alone, and a null widget
    // too, in which case `asked` is not touched.
    void Arm() {
        InModal([this](QWidget* w) {
            if (auto* d = dynamic_cast<TAVDialogForm*>(w)) {
                asked.push_back(d->TitlePanel->GetCaption() + "|" + d->Label2->text().toStdString());
                // The chord has to close the dialog by itself, so done() is not called here. Each
                // key needs its own variable because the handler may change it.
                if (exitChord) {
                    WORD w1 = 'W', w2 = 'W';
                    d->FormKeyUp(w1, ssShift | ssAlt | ssCtrl);
                    d->FormKeyUp(w2, ssShift | ssAlt | ssCtrl);
                    return;
                }
                d->done(answer);
            }
        });
    }
};

// Stands in for the real pages behind the menu. Whichever page is asked for, `whileOpen` runs
// while the menu is still open, then `answer` tells the menu what to do next.
struct MenuPages : IMainMenuPages {
    TPageFlags answer;
    std::function<void()> whileOpen;
    TPageFlags OpenJobs(QWidget*, CAgrivueApp*) override { return Open(); }
    TPageFlags OpenSystem(QWidget*, CAgrivueApp*) override { return Open(); }
    TPageFlags OpenMachinery(QWidget*, CAgrivueApp*) override { return Open(); }
    TPageFlags Open() {
        if (whileOpen) whileOpen();
        return answer;
    }
};

// Counts close events reaching the form.
struct CloseCounter : QObject {
    int closes = 0;
    // Returns false so that the close event still reaches the form, which goes on to shut down as
    // usual.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) ++closes;
        return false;
    }
};

// ExitKeyPressCount is shared by the whole program. A count of 1 left by one test would turn the
// first W of the next into the second and close its form. Pending callbacks are run before the
// last reset, so nothing they do to the count survives.
struct ExitFixture : testing::Test {
    void SetUp() override { ExitKeyPressCount = 0; }
    void TearDown() override {
        QCoreApplication::processEvents();  // a watcher armed for a question never asked
        ExitKeyPressCount = 0;
    }
};

void ExpectRunning(PodForm& p, const CloseCounter& c) {
    EXPECT_FALSE(p.form->Closing);
    EXPECT_EQ(c.closes, 0);
    EXPECT_TRUE(p.form->AlarmTimer->GetEnabled());
}

// Goes through `p.form` and `p.fx` only: the shut-down has set `form->App` to null, and p.App()
// would dereference it. ApplicationOn is a plain member of the work state, so it is read under the
// work lock.
void ExpectClosed(PodForm& p, const CloseCounter& c) {
    EXPECT_TRUE(p.form->Closing);
    EXPECT_EQ(c.closes, 1);
    {
        std::lock_guard<std::recursive_mutex> hold(p.fx.Work.GetLock());
        EXPECT_EQ(p.fx.Work.ApplicationOn, 0);
    }
    EXPECT_EQ(p.form->App, nullptr) << "the shut-down ran";
    TMainForm& form = *p.form;
    for (TScreenTimer* t : {form.ATimer, form.MainSwitchTimer, form.GTimer, form.LBTimer, form.AlarmTimer})
        EXPECT_FALSE(t->GetEnabled());
}

}  // namespace

using RunScreenExit = ExitFixture;

TEST_F(RunScreenExit, OffAsksAndOnlyYesOrTheExitChordCloses) {
    struct Case {
        const char* name;
        int answer;
        bool chord;
        bool closes;
    };
    // The chord case keeps mrNo as its answer, so a close there can only come from the two W
    // presses.
    const Case cases[] = {{"NO", mrNo, false, false}, {"YES", mrYes, false, true}, {"keypad W W", mrNo, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExitKeyPressCount = 0;
        PodForm p(ect_AUTO_SPRAY_BOOM_6106);
        CloseCounter closes;
        p.form->installEventFilter(&closes);
        p.App().SetApplicationOn(true, false);
        // Running beforehand, so that the NO case can check it still runs after the question and
        // the closing cases that it was stopped.
        p.form->MainSwitchTimer->SetEnabled(true);
        ExitQuestions q;
        q.answer = c.answer;
        q.exitChord = c.chord;
        q.Arm();
        const int64_t before = p.fx.ScreenClock.NowMs();
        p.form->BButton7Click();
        // Must be fatal: the next line reads asked[0], which does not exist if no question came.
        ASSERT_EQ(q.asked.size(), 1u);
        EXPECT_EQ(q.asked[0], "EXIT CONFIRMATION|YOU ARE ABOUT TO \nEXIT THE APPLICATION. \nARE YOU SURE ?");
        if (c.closes) {
            ExpectClosed(p, closes);
            EXPECT_GE(p.fx.ScreenClock.NowMs() - before, 500) << "the links get time to send application off";
        } else {
            ExpectRunning(p, closes);
            EXPECT_TRUE(p.App().IsApplicationOn());
            EXPECT_TRUE(p.form->MainSwitchTimer->GetEnabled());
        }
        p.form->removeEventFilter(&closes);
    }
}

TEST_F(RunScreenExit, OffInNudgeModeOnlyLeavesNudgeMode) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    CloseCounter closes;
    p.form->installEventFilter(&closes);
    p.fx.Work.SetNudgeMode(true);
    ExitQuestions q;
    // Armed although no question is expected. If one did come, it would be recorded and answered
    // NO, and the test would fail instead of waiting for a user.
    q.Arm();
    p.form->BButton7Click();
    EXPECT_FALSE(p.fx.Work.GetNudgeMode());
    EXPECT_TRUE(q.asked.empty());
    ExpectRunning(p, closes);
    p.form->removeEventFilter(&closes);
}

TEST_F(RunScreenExit, KeypadWTwiceExitsWithoutTheQuestionAndAnotherKeypadLetterStartsOver) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    CloseCounter closes;
    p.form->installEventFilter(&closes);
    ExitQuestions q;
    q.Arm();
    // `key` is the lambda's own copy, which the handler may change, so the result shows whether
    // the key was used up (0) or passed on unchanged. Count by step: W 1, C 0, W 1, plain W still
    // 1, then the last W completes the chord and closes the form.
    auto up = [&](WORD key, TShiftState shift = ssShift | ssAlt | ssCtrl) {
        p.form->FormKeyUp(key, shift);
        return key;
    };
    EXPECT_EQ(up('W'), 'W') << "the first W only counts";
    EXPECT_EQ(ExitKeyPressCount, 1);
    EXPECT_EQ(up('C'), 'C');
    EXPECT_EQ(ExitKeyPressCount, 0);
    EXPECT_EQ(up('W'), 'W');
    EXPECT_EQ(up('W', 0), 'W') << "a plain W is no keypad key";
    EXPECT_EQ(ExitKeyPressCount, 1);
    ExpectRunning(p, closes);
    EXPECT_EQ(up('W'), 0);
    EXPECT_TRUE(q.asked.empty());
    ExpectClosed(p, closes);
    p.form->removeEventFilter(&closes);
}

TEST_F(RunScreenExit, ExitRequestFromTheMenuClosesWithoutTheQuestion) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    CloseCounter closes;
    p.form->installEventFilter(&closes);
    MenuPages pages;
    pages.answer.ExitApplication = true;
    p.form->MenuPages = &pages;
    ExitQuestions q;
    InModal([&](QWidget* w) {
        auto* menu = dynamic_cast<TMainMenuForm*>(w);
        ASSERT_NE(menu, nullptr);
        // Arming any earlier would waste the watcher: its timer would fire in the menu's own loop,
        // where the cast to the question dialog fails. It also has to come before the button
        // click, which leads on to the exit.
        q.Arm();  // runs in the next modal loop, if any
        menu->MenuButtonClick(1);
    });
    p.form->BButton4Click();
    EXPECT_TRUE(q.asked.empty());
    ExpectClosed(p, closes);
    p.form->removeEventFilter(&closes);
}

using RunScreenMenu = ExitFixture;

namespace {

// MENU, its job pages (what `pages` does there), back to the run screen.
void OpenJobPagesFromMenu(PodForm& p, MenuPages& pages) {
    // The form keeps only the pointer, so `pages` must outlive the menu. The click below returns
    // once the menu has closed, and the watcher for the menu must be queued before it.
    p.form->MenuPages = &pages;
    InModal([](QWidget* w) {
        auto* menu = dynamic_cast<TMainMenuForm*>(w);
        ASSERT_NE(menu, nullptr);
        menu->MenuButtonClick(1);
    });
    p.form->BButton4Click();
}

}  // namespace

TEST_F(RunScreenMenu, TimersPauseWhileOpenAndWhatChangedInTheMenuIsApplied) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    p.form->MainSwitchTimer->SetEnabled(true);
    p.form->ATimer->SetEnabled(true);
    p.form->ValueControls[0]->SetSelected(true);
    p.form->ValueControls[1]->SetSelected(true);
    p.App().SetRateMode(0, 0);
    // The name is changed while the menu is open, from NORTH to SOUTH. That is how the run screen
    // can tell that another job was loaded and needs its own boundary.
    p.fx.Job.JobHeader.Name = "NORTH";
    p.fx.Work.SetSteeringEnabled(true);
    // Taken before the menu opens, because the menu sets the interval to 0. The test can then
    // require the former value back without knowing what it is.
    const uint32_t alarmInterval = p.form->AlarmTimer->GetInterval();
    MenuPages pages;
    pages.answer.ReturnToRunScreen = true;
    pages.whileOpen = [&] {
        EXPECT_EQ(p.form->ATimer->GetInterval(), 0u);
        EXPECT_FALSE(p.form->ATimer->GetEnabled());
        EXPECT_EQ(p.form->AlarmTimer->GetInterval(), 0u);
        EXPECT_FALSE(p.form->AlarmTimer->GetEnabled());
        EXPECT_TRUE(p.form->MainSwitchTimer->GetEnabled());
        // Another job with a rate map and no boundary was loaded.
        p.fx.Job.JobHeader.Name = "SOUTH";
        auto* zone = new CPolygon(1);
        for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}}) zone->AppendVertex(CPoint(x, y));
        zone->Value = 80.0;
        std::lock_guard<std::recursive_mutex> hold(p.fx.Work.GetLock());
        p.fx.Work.RateMap.AddPolygon(1, zone);
        p.fx.Work.RateMap.BuildLegend();
    };
    OpenJobPagesFromMenu(p, pages);

    EXPECT_FALSE(p.form->ValueControls[0]->GetSelected());
    EXPECT_TRUE(p.form->ValueControls[1]->GetSelected()) << "MENU leaves PRESSURE";
    EXPECT_EQ(p.App().GetRateMode(0), 2) << "a rate map came with the menu";
    for (TScreenTimer* t : {p.form->AlarmTimer, p.form->ATimer, p.form->GTimer, p.form->LBTimer})
        EXPECT_TRUE(t->GetEnabled());
    EXPECT_EQ(p.form->AlarmTimer->GetInterval(), alarmInterval);
    EXPECT_EQ(p.form->ATimer->GetInterval(), 200u);
    EXPECT_EQ(p.form->SteerBtn->GetButtonColor(), p.form->Colours()->OnColor);
    EXPECT_EQ(p.form->SteerButtonState, 1);
    EXPECT_TRUE(p.form->SteeringEnabledShown);
    // Waited for, since the new boundary need not exist yet at the moment the menu returns.
    EXPECT_TRUE(p.fx.WaitFor([&] { return p.fx.Work.GetBoundaryCount() == 1; })) << "a new boundary for the other job";
    EXPECT_TRUE(p.fx.Work.GetBoundaryRecording());
}

// A rate map imported into the open job through the job pages, on a
// variable-rate rig: every bin follows its own layer, as at job loading.
TEST_F(RunScreenMenu, ARateMapBroughtInThroughTheMenuTakesEveryVariableRateBin) {
    PodForm p(ect_VRC_8000);
    // The cast gives null if the rig runs any other kind of link, and the test stops there. The
    // link is needed below to hand it map rates directly.
    auto link = std::dynamic_pointer_cast<CVRCLinkBase>(p.App().GetKernel()->GetControllerLinkShared());
    ASSERT_NE(link, nullptr);
    // Every bin starts in mode 0, so a bin the menu forgot would still show 0 instead of 2.
    for (int bin = 0; bin < 4; ++bin) p.App().SetRateMode(0, bin);
    const double layerRates[] = {60.0, 70.0, 80.0, 90.0};
    MenuPages pages;
    pages.answer.ReturnToRunScreen = true;
    pages.whileOpen = [&] {
        std::lock_guard<std::recursive_mutex> hold(p.fx.Work.GetLock());
        // Layers count from 1 and bins from 0: layer 3 carries layerRates[2] = 80 and belongs to
        // bin 2. All four rates differ, so a bin that follows another bin's layer is caught.
        for (int layer = 1; layer <= 4; ++layer) {
            auto* zone = new CPolygon(layer);
            for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}}) zone->AppendVertex(CPoint(x, y));
            zone->Value = layerRates[layer - 1];
            p.fx.Work.RateMap.AddPolygon(layer, zone);
        }
        p.fx.Work.RateMap.BuildLegend();
    };
    OpenJobPagesFromMenu(p, pages);

    for (int bin = 0; bin < 4; ++bin) {
        SCOPED_TRACE(bin);
        EXPECT_EQ(p.App().GetRateMode(bin), 2);
        // The kernel's map step hands the link each layer's rate; the link
        // sends it as the bin's target.
        link->SetMapRate(layerRates[bin], bin);
        EXPECT_TRUE(p.fx.WaitFor([&] { return p.App().GetTargetRate(bin) == layerRates[bin]; }, std::chrono::seconds(10)));
    }
}

namespace {

// Holds the kernel thread in a command of its pass, before its rig check,
// until MENU has returned (Release) or the screen asks the kernel for
// something: the menu then returns before the kernel sees the rig it
// changed, every time. Released at the latest when it goes.
class KernelHeldInCommands {
public:
    // The posted command captures the kernel by reference, so the kernel must outlive it. `state_`
    // is set by its member initialiser before this body runs, so the command's copy is never null.
    explicit KernelHeldInCommands(CKernel& kernel) {
        // The command may run after this object is gone (a test that failed
        // before the menu): it shares its flags.
        kernel.Commands().Post([state = state_, &kernel] {
            state->held.store(true);
            // Waiting on `released` alone could deadlock: the screen may post a command and wait
            // for the answer while this thread, the one to serve it, is stuck here. A command in
            // the queue therefore ends the hold as well.
            while (!state->released.load() && kernel.Commands().Size() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    // A test that fails early returns without calling Release; this keeps the kernel thread from
    // looping on after it.
    ~KernelHeldInCommands() { Release(); }
    // A copy would share the flags, and its destructor would let the kernel go too soon.
    KernelHeldInCommands(const KernelHeldInCommands&) = delete;
    KernelHeldInCommands& operator=(const KernelHeldInCommands&) = delete;
    bool IsHeld() const { return state_->held.load(); }
    void Release() { state_->released.store(true); }

private:
    struct SState {
        std::atomic<bool> held{false}, released{false};
    };
    std::shared_ptr<SState> state_ = std::make_shared<SState>();
};

}  // namespace

TEST_F(RunScreenMenu, ChangingTheRigToNoControllerSwitchesItsSectionsOnAndClearsTheHold) {
    struct Case {
        const char* name;
        int typeBefore;
        uint16_t expected;
    };
    // 5 sections. A new controller type clears the mask first (the kernel),
    // then bits 0..4 join it; a rig that was type 0 already keeps its mask.
    const Case cases[] = {{"pod to none", ect_AUTO_SPRAY_BOOM_6106, 0x001F}, {"none to none", ect_SCREEN, 0x0100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PodForm p(c.typeBefore);
        CKernel* kernel = p.App().GetKernel();
        ASSERT_NE(kernel, nullptr);
        // Bit 8 is section 9, outside the five sections set in the menu, so it shows whether the
        // old mask was cleared. Pod to none: cleared, then bits 0..4 give 0x001F. None to none:
        // 0x0100 stays alone.
        p.fx.Work.SetSectionMask(0x0100);
        p.fx.Work.SetPodOnHold(true);
        // Declared out here so that it outlives the callback: the kernel must stay held until MENU
        // has returned, not just until the callback ends.
        std::unique_ptr<KernelHeldInCommands> hold;
        InModal([&](QWidget* w) {
            auto* menu = dynamic_cast<TMainMenuForm*>(w);
            ASSERT_NE(menu, nullptr);
            hold = std::make_unique<KernelHeldInCommands>(*kernel);
            // The rig may change only once the kernel is known to be held. Otherwise a pass could
            // see the new type while the menu is still open, and the order under test would not
            // occur.
            EXPECT_TRUE(p.fx.WaitFor([&] { return hold->IsHeld(); })) << "the kernel passes while the menu is open";
            p.Rig().ControlType = ect_SCREEN;
            p.Rig().SectionParams.NumberOfSections = 5;
            menu->ExitButtonClick();
        });
        p.form->BButton4Click();
        // Still null if the menu never opened, and the next line would dereference it.
        ASSERT_NE(hold, nullptr);
        hold->Release();
        EXPECT_EQ(p.fx.Work.GetSectionMask(), c.expected);
        // The pass that was held may be the first one counted from here. Waiting for two leaves a
        // full pass that began after the rig changed, and the mask must survive it. The hold is
        // cleared only when the controller type really changed.
        const uint64_t pass = kernel->GetPassCount();
        ASSERT_TRUE(p.fx.WaitFor([&] { return kernel->GetPassCount() >= pass + 2; }));
        EXPECT_EQ(p.fx.Work.GetSectionMask(), c.expected) << "two passes after MENU";
        EXPECT_EQ(p.fx.Work.GetPodOnHold(), c.typeBefore == ect_SCREEN);
    }
}

TEST_F(RunScreenMenu, InNudgeModeMenuOpensNothing) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    p.fx.Work.SetNudgeMode(true);
    bool opened = false;
    InModal([&](QWidget* w) {
        if (auto* menu = dynamic_cast<TMainMenuForm*>(w)) {
            opened = true;
            menu->ExitButtonClick();
        }
    });
    p.form->BButton4Click();
    // Runs the watcher if no modal loop has. Without this, `opened` would be checked before
    // anything had looked for a menu.
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(p.fx.Work.GetNudgeMode());
}

// ---- keys through the form's handlers ----------------------------------------------

namespace {


// Returns the key as the handler left it: 0 means used up, an unchanged letter means passed on.
// The shift state defaults to the keypad chord here but to none in KeyDown.
WORD KeyUp(TMainForm& form, WORD key, TShiftState shift = kKeypad) {
    form.FormKeyUp(key, shift);
    return key;
}

WORD KeyDown(TMainForm& form, WORD key, TShiftState shift = 0) {
    form.FormKeyDown(key, shift);
    return key;
}

// How far (mm, east) the first parallel line moved since the last call.
int LineMovedMm(CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> hold(work.GetLock());
    CLine* line = work.ParallelRunLines.GetFirst()->data;
    const int mm = int(std::lround((line->Start.x - 1000.0) * 1000.0));
    line->Start.x = line->End.x = 1000.0;
    return mm;
}

}  // namespace

using RunScreenKeyCommands = ExitFixture;

TEST_F(RunScreenKeyCommands, KeypadLettersReachTheTilesResetAndAuto) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& form = *p.form;
    CMistbox6106Params& pod = p.Rig().Mistbox6106Params;
    // Starts at 1 as if one W had been pressed, so the letter below has something to reset.
    ExitKeyPressCount = 1;
    EXPECT_EQ(KeyUp(form, 'K'), 'K');
    EXPECT_EQ(ExitKeyPressCount, 0) << "a keypad letter starts the exit chord over";
    EXPECT_TRUE(form.ValueControls[2]->GetSelected()) << "K: TANK LEVEL";
    // TANK LEVEL is still selected from the K press, so RESET by key 2 refills the tank. V and P
    // afterwards move the selection to RATE and away from it.
    pod.TankLevel = 10.0;
    EXPECT_EQ(KeyUp(form, '2'), 0);
    EXPECT_EQ(pod.TankLevel.load(), pod.TankMax) << "2 outside nudge mode: RESET";
    EXPECT_EQ(KeyUp(form, 'V'), 0);
    EXPECT_TRUE(form.ValueControls[0]->GetSelected()) << "V: RATE";
    EXPECT_EQ(KeyUp(form, 'P'), 0);
    EXPECT_FALSE(form.ValueControls[0]->GetSelected()) << "P: PRESSURE deselects the others";
    EXPECT_EQ(KeyUp(form, 'U'), 'U');
    EXPECT_EQ(form.BButton1->GetCaption(), "Flush-1") << "U: AUTO";
}

TEST_F(RunScreenKeyCommands, PlainKeysMoveTheViews) {
    PodForm p(ect_SCREEN);
    TMainForm& form = *p.form;
    ASSERT_NE(form.GuidanceTransform, nullptr);
    const double tilt = form.GuidanceTilt;
    EXPECT_EQ(KeyDown(form, 'A'), 0);
    EXPECT_NEAR(form.GuidanceTilt, tilt + 0.1, 1e-12);
    // One step up, then two down with Shift: +0.1 - 0.2 leaves 0.1 below the start. Comparisons
    // allow 1e-12 because repeated steps of 0.1 are not exact in binary.
    KeyDown(form, 'A', ssShift);
    KeyDown(form, 'A', ssShift);
    EXPECT_NEAR(form.GuidanceTilt, tilt - 0.1, 1e-12);
    const int eye = form.GuidanceTransform->EyeDistance;
    KeyDown(form, 'L');
    EXPECT_EQ(form.GuidanceTransform->EyeDistance, eye + 1);
    const double x = form.MapTransform->AnchorX, y = form.MapTransform->AnchorY;
    KeyDown(form, 'X');
    KeyDown(form, 'Y', ssShift);
    EXPECT_NEAR(form.MapTransform->AnchorX, x + 0.01, 1e-12);
    EXPECT_NEAR(form.MapTransform->AnchorY, y - 0.01, 1e-12);
    EXPECT_EQ(KeyDown(form, 'A', kKeypad), 'A') << "keypad A is the up arrow, not the tilt";
    EXPECT_NEAR(form.GuidanceTilt, tilt - 0.1, 1e-12);
}

TEST_F(RunScreenKeyCommands, KeypadThreeNudgesInNudgeModeOnly) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& form = *p.form;
    p.fx.Config->Globals->NudgeAmount = 0.02;
    // The line runs north at x = 1000 and the heading is 0, so a sideways nudge shows up purely as
    // a change in x, the only thing LineMovedMm measures.
    p.fx.Work.ParallelRunLines.Insert(1, 0, new CLine(1000.0, 2000.0, 1000.0, 2100.0));
    p.fx.Work.SetMachineHeading(0.0);
    form.SetNudgeModeDisplay(true);
    form.RightButtonClick();
    // The arrow button's own move is the yardstick for the keys, so the test does not depend on
    // the size or sign of a nudge. It must not be 0, or every comparison below would pass without
    // any movement.
    const int right = LineMovedMm(p.fx.Work);
    ASSERT_NE(right, 0);
    EXPECT_EQ(KeyUp(form, '3'), 0);
    EXPECT_EQ(LineMovedMm(p.fx.Work), right) << "3 in nudge mode: the right arrow";
    KeyUp(form, '2');
    EXPECT_EQ(LineMovedMm(p.fx.Work), -right) << "2 in nudge mode: the left arrow";

    form.SetNudgeModeDisplay(false);
    KeyUp(form, '3');
    EXPECT_EQ(LineMovedMm(p.fx.Work), 0) << "outside nudge mode 3 is ABS";
}

TEST_F(RunScreenKeyCommands, EnterOpensTheMenuEscAndKeypadIAsk) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& form = *p.form;
    bool menu = false;
    InModal([&](QWidget* w) {
        if (auto* m = dynamic_cast<TMainMenuForm*>(w)) {
            menu = true;
            m->ExitButtonClick();
        }
    });
    EXPECT_EQ(KeyUp(form, VK_RETURN, 0), 0);
    EXPECT_TRUE(menu);
    for (WORD key : {WORD(VK_ESCAPE), WORD('I')}) {
        ExitKeyPressCount = key == 'I' ? 1 : 0;  // keypad I resets the count: it asks
        // A new watcher for each key, since one Arm covers one dialog. The default answer NO keeps
        // the form open, so the second key can be tried on it.
        ExitQuestions q;
        q.Arm();
        KeyUp(form, key, key == 'I' ? kKeypad : 0);
        EXPECT_EQ(q.asked.size(), 1u) << key;
        EXPECT_FALSE(form.Closing);
    }
}

TEST_F(RunScreenKeyCommands, KeypadF10InNudgeModeLeavesIt) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& form = *p.form;
    form.SetNudgeModeDisplay(true);
    ExitQuestions q;
    q.Arm();
    EXPECT_EQ(KeyUp(form, VK_F10), 0);
    EXPECT_FALSE(p.fx.Work.GetNudgeMode());
    EXPECT_TRUE(q.asked.empty());
    EXPECT_FALSE(form.Closing);
}

TEST_F(RunScreenKeyCommands, F4PausesAndResumesTheDebugLog) {
    testsupport::MainFormOptions o = Options(ect_SCREEN, true);
    // Replaces the "-s" from Options. That is why the fixture is built directly here and not
    // through PodForm.
    o.Args = {"-d"};
    testsupport::MainFormFixture fx(o);
    TMainForm& form = fx.Start();
    ASSERT_TRUE(form.DebugLogAllowed);
    // Uses the error_code form, so a log file that does not exist yet counts as 0 bytes and does
    // not throw.
    auto size = [&] {
        std::error_code ec;
        const auto n = std::filesystem::file_size(form.DebugLogFile, ec);
        return ec ? 0 : n;
    };
    fx.HandOver.WriteDebugLine("one\n");
    const auto first = size();
    EXPECT_GT(first, 0u);
    // Alt+F4 pauses and plain F4 resumes. The size must stay the same across "two" and grow with
    // "three", so both directions are checked.
    EXPECT_EQ(KeyUp(form, VK_F4, ssAlt), 0);
    fx.HandOver.WriteDebugLine("two\n");
    EXPECT_EQ(size(), first) << "paused";
    KeyUp(form, VK_F4, 0);
    fx.HandOver.WriteDebugLine("three\n");
    EXPECT_GT(size(), first) << "resumed";
}

TEST_F(RunScreenKeyCommands, KeypadAAndF12SwapTheTopBandUnlessATileTookTheRelease) {
    PodForm p(ect_AUTO_SPRAY_BOOM_6106);
    TMainForm& form = *p.form;
    auto statusShown = [&] { return form.Panel4->isVisibleTo(&form); };
    ASSERT_FALSE(statusShown());
    ExitKeyPressCount = 1;
    EXPECT_EQ(KeyUp(form, 'A'), 0);
    EXPECT_EQ(ExitKeyPressCount, 0);
    EXPECT_TRUE(statusShown()) << "lightbar to status panels";
    EXPECT_FALSE(form.Panel2->isVisibleTo(&form));
    ExitKeyPressCount = 1;
    KeyUp(form, VK_F12);
    EXPECT_EQ(ExitKeyPressCount, 1) << "F12 keeps the count";
    EXPECT_FALSE(statusShown()) << "and back";
    EXPECT_TRUE(form.Panel2->isVisibleTo(&form));

    // TANK LEVEL selected: the release ends its change and the band stays.
    form.ValueControls[2]->SetSelected(true);
    KeyDown(form, VK_UP);
    KeyUp(form, 'A');
    EXPECT_FALSE(statusShown());
}
