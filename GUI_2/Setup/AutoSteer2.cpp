/*
 * Edits the steering calibration of one rig and drives the automatic calibration from the screen
 * side. Timer3 copies values that the kernel may change into the bound members, sparing a settings
 * row that is being edited. Row 9 arms a run, START or CONTINUE moves CalibrationStage on,
 * SetupTimer waits for speed and for the centre stage to finish, UpdateTimer shows progress, and
 * SetupValveTimer closes the run. EndCalibration is the common way out, for a second press, a
 * finished valve stage or leaving the page.
 */
#include "GUI_2/Setup/AutoSteer2.h"

#include <algorithm>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Setup/AutoSteerRows.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
// Shared by the wheel centre, the minimum shot and the sensor read-out.
constexpr int kCountLimit = 1000;
constexpr double kValveLimit = 1000.0;
// Smallest distance between the two valve limits: with a maximum of 200 the minimum can be set up
// to 199.
constexpr double kValveGap = 1.0;
}  // namespace

// The page keeps pointers into the rig's records, so rig must not be null and must outlive it.
// Timer3 runs for the whole life of the page, while the other three stay off until a calibration
// needs them.
TAutoSteer2Form::TAutoSteer2Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TUIBaseForm(owner, env.Config),
      Env(env),
      App(env.App),
      Rig(rig),
      AutoSteer(&rig->AutoSteerParams),
      Table(&rig->HydTableParams),
      Timer3(new TScreenTimer(this)),
      UpdateTimer(new TScreenTimer(this)),
      SetupTimer(new TScreenTimer(this)),
      SetupValveTimer(new TScreenTimer(this)) {
    // Without a work state flags_ stays null, and StartButtonAction then refuses to start a run.
    if (env.Work) flags_ = std::make_unique<CAutoSteerSetupFlags>(*env.Work);
    Timer3->SetInterval(200);
    Timer3->OnTimer = [this] { Timer3Timer(); };
    UpdateTimer->SetEnabled(false);
    UpdateTimer->SetInterval(100);
    UpdateTimer->OnTimer = [this] { UpdateTimerTimer(); };
    SetupTimer->SetEnabled(false);
    SetupTimer->OnTimer = [this] { SetupTimerTimer(); };
    SetupValveTimer->SetEnabled(false);
    SetupValveTimer->OnTimer = [this] { SetupValveTimerTimer(); };
    Timer3->SetEnabled(true);
}

void TAutoSteer2Form::FormCreate() {
    TUIBaseForm::FormCreate();
    ProgressBar1->hide();
    setup::ShowRigHeader(*this, *Rig);
    TitlePanel->SetCaption("AUTOSTEER SETUP 2 / 2");
}

// EndCalibration comes first because it disengages the steering and resets the kernel's stage. The
// timers are stopped next, including SetupTimer, which EndCalibration leaves alone, and the
// records are saved last.
void TAutoSteer2Form::FormDestroy() {
    // However the page is left, no stage goes on without it.
    if (CalibrationStage != 0 || CalibrationRunning) EndCalibration();
    for (TScreenTimer* t : {Timer3, UpdateTimer, SetupTimer, SetupValveTimer}) t->SetEnabled(false);
    if (!Env.Config) return;
    const std::string key = "rig " + std::to_string(Rig->Id);
    pages::SaveRecord(this, Env.Config->Db, *AutoSteer, key);
    pages::SaveRecord(this, Env.Config->Db, *Table, key);
}

// The fallback of 0 cannot start a stage, because flags_ is null whenever Env.Work is null.
double TAutoSteer2Form::GroundSpeed() const { return Env.Work ? Env.Work->GetGroundSpeed() : 0.0; }

// ---- rows ------------------------------------------------------------------------

void TAutoSteer2Form::InitMenuItem1() {
    // The row is bound to the member's address, so the member has to live as long as the row. The
    // atomic itself is never handed to a menu item.
    Centre = AutoSteer->WheelSensorCenter.load();
    autosteer::IntRow(*this, 1, "WHEEL CENTER", "CONFIGURE THE WHEEL ANGLE SENSOR CENTER VALUE", 0, kCountLimit,
                      &Centre);
}

void TAutoSteer2Form::InitMenuItem2() {
    // A stored 0 (or less) shows the minimum, written only by a commit.
    CountsPerDegree = AutoSteer->ValuesPerDegree.load();
    autosteer::DoubleRow(*this, 2, "COUNTS/DEGREE", "", "CONFIGURE THE NUMBER OF VALUES PER DEGREE", 1,
                         kMinCountsPerDegree, 100.0, &CountsPerDegree);
}

void TAutoSteer2Form::InitMenuItem3() {
    TableShown[0] = Table->GetMinValve();
    autosteer::DoubleRow(*this, 3, "MIN VALVE", "", "CONFIGURE THE MINIMUM VALVE ACTUATION VALUE", 1, 0.0,
                         kValveLimit, &TableShown[0]);
}

void TAutoSteer2Form::InitMenuItem4() {
    TableShown[1] = Table->GetMaxValve();
    autosteer::DoubleRow(*this, 4, "MAX VALVE", "", "CONFIGURE THE MAXIMUM VALVE ACTUATION VALUE", 1, 0.0,
                         kValveLimit, &TableShown[1]);
}

void TAutoSteer2Form::InitMenuItem5() {
    TableShown[2] = Table->GetSteeringMax();
    autosteer::DoubleRow(*this, 5, "STEERING MAX", "", "CONFIGURE THE STEERING INTENSITY", 1, kSteeringMaxLow,
                         kSteeringMaxHigh, &TableShown[2]);
}

void TAutoSteer2Form::InitMenuItem6() {
    MinShot = AutoSteer->MinValveShot.load();
    autosteer::IntRow(*this, 6, "MIN VALVE SHOT", "CONFIGURE THE MINIMUM VALVE SHOT TIME(ms)", 0, kCountLimit,
                      &MinShot);
}

void TAutoSteer2Form::InitMenuItem7() {
    Sensor = AutoSteer->AdcValue.load();
    autosteer::IntRow(*this, 7, "SENSOR VALUE", "", 0, kCountLimit, &Sensor);
    autosteer::ReadOnly(*this, 7);
}

void TAutoSteer2Form::InitMenuItem8() {
    Valve = AutoSteer->ValveActuation.load();
    autosteer::DoubleRow(*this, 8, "VALVE VALUE", "", "", 1, 0.0, kValveLimit, &Valve);
    autosteer::ReadOnly(*this, 8);
}

void TAutoSteer2Form::InitMenuItem9() { autosteer::TextRow(*this, 9, "AUTO SETUP", "AUTO CALIBRATE STEERING VALUES", ""); }

void TAutoSteer2Form::InitMenuItem10() {
    // Remembering the state drawn here lets Timer3Timer redraw the row only after a real change;
    // the steering row does the same.
    SeenPodDisabled = AutoSteer->StatusFlag1.load();
    autosteer::TextRow(*this, 10, "POD STATUS", "", SeenPodDisabled ? "DISABLED" : "ENABLED");
    autosteer::ReadOnly(*this, 10);
}

void TAutoSteer2Form::InitMenuItem11() {
    SeenSteering = Env.Work && Env.Work->GetSteeringEnabled();
    autosteer::TextRow(*this, 11, "STEERING", "", autosteer::EnabledText(SeenSteering));
    autosteer::ReadOnly(*this, 11);
}

void TAutoSteer2Form::InitMenuItem12() {
    DefaultValve = AutoSteer->DefaultValveActuation;
    autosteer::DoubleRow(*this, 12, "DEFAULT VALVE", "", "CONFIGURE THE DEFAULT VALVE ACTUATION VALUE", 1, 0.0,
                         kValveLimit, &DefaultValve);
}

// Refreshes the live rows. Each value is compared with what was last seen, what is shown, or both,
// and the row is redrawn on a difference. Rows the operator can edit are skipped while Changing
// holds for them.
void TAutoSteer2Form::Timer3Timer() {
    const int sensor = AutoSteer->AdcValue.load();
    if (sensor != SeenSensor || sensor != Sensor) {
        Sensor = sensor;
        MenuItem7->SetIntValue(&Sensor);
        MenuItem7->ForceValueReDraw();
    }
    SeenSensor = sensor;
    const int centre = AutoSteer->WheelSensorCenter.load();
    // SeenCentre moves on even while the row is being edited, so the comparison with the shown
    // copy is needed too. If 512 arrives while 500 is on screen in an edit that is then dropped,
    // 512 still differs from 500 and is shown at the next tick.
    if ((centre != SeenCentre || centre != Centre) && !Changing(MenuItem1)) {
        Centre = centre;
        MenuItem1->SetIntValue(&Centre);
        MenuItem1->ForceValueReDraw();
    }
    SeenCentre = centre;
    // Also against the shown copy: a stage's 0 must show after the
    // remembered values were cleared to 0.
    const double valve = AutoSteer->ValveActuation.load();
    if (valve != SeenValve || valve != Valve) {
        Valve = valve;
        MenuItem8->SetDoubleValue(&Valve);
        MenuItem8->ForceValueReDraw();
    }
    SeenValve = valve;
    // The kernel's stages also write these two.
    if (!Changing(MenuItem2) && AutoSteer->ValuesPerDegree.load() != CountsPerDegree) {
        CountsPerDegree = AutoSteer->ValuesPerDegree.load();
        MenuItem2->SetDoubleValue(&CountsPerDegree);
        MenuItem2->ForceValueReDraw();
    }
    if (!Changing(MenuItem6) && AutoSteer->MinValveShot.load() != MinShot) {
        MinShot = AutoSteer->MinValveShot.load();
        MenuItem6->SetIntValue(&MinShot);
        MenuItem6->ForceValueReDraw();
    }
    const bool podDisabled = AutoSteer->StatusFlag1.load();
    if (podDisabled != SeenPodDisabled) {
        MenuItem10->SetValue(podDisabled ? "DISABLED" : "ENABLED");
        SeenPodDisabled = podDisabled;
    }
    const bool steering = Env.Work && Env.Work->GetSteeringEnabled();
    if (steering != SeenSteering) {
        MenuItem11->SetValue(autosteer::EnabledText(steering));
        SeenSteering = steering;
    }
}

void TAutoSteer2Form::MenuItem1ButtonAction() {
    // WheelSensorCenter, ValuesPerDegree and MinValveShot are atomics that the kernel also writes,
    // so a commit is a single store without CommitRigEdit.
    if (setup::NumberRowPress(*this, MenuItem1)) AutoSteer->WheelSensorCenter = Centre;
}

void TAutoSteer2Form::MenuItem2ButtonAction() {
    // An entry below the minimum is raised to it, so a copy of 0 is stored as 0.1.
    if (setup::NumberRowPress(*this, MenuItem2))
        AutoSteer->ValuesPerDegree = std::max(CountsPerDegree, kMinCountsPerDegree);
}

void TAutoSteer2Form::MenuItem6ButtonAction() {
    if (setup::NumberRowPress(*this, MenuItem6)) AutoSteer->MinValveShot = MinShot;
}

// This field is a plain value, not an atomic, so it is written inside the rig edit.
void TAutoSteer2Form::MenuItem12ButtonAction() {
    if (!setup::NumberRowPress(*this, MenuItem12)) return;
    const double value = DefaultValve;
    setup::CommitRigEdit(Env, this, Rig, [&] { AutoSteer->DefaultValveActuation = value; });
}

// Serves rows 3 to 5, which use TableShown 0 to 2. The neighbour's limit is read from the table
// when the edit begins, because it may have changed since the row was set up. The steering maximum
// keeps its fixed range.
void TAutoSteer2Form::TableRowAction(int n) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    if (EditState == 0) {
        // Each valve limit stays on its side of the other.
        if (n == 3) autosteer::SetLimits(item, 0.0, Table->GetMaxValve() - kValveGap);
        else if (n == 4) autosteer::SetLimits(item, Table->GetMinValve() + kValveGap, kValveLimit);
    }
    if (!setup::NumberRowPress(*this, item)) return;
    const double value = TableShown[size_t(n - 3)];
    // The table takes its lock; a value it refuses is not kept on screen.
    if (n == 3) Table->SetMinValve(value);
    else if (n == 4) Table->SetMaxValve(value);
    else Table->SetSteeringMax(value);
    ShowTable();
}

// Reads the table back instead of trusting the copies. The minimum shot is refreshed as well,
// since EndCalibration uses this method to show what a run has written.
void TAutoSteer2Form::ShowTable() {
    TableShown = {Table->GetMinValve(), Table->GetMaxValve(), Table->GetSteeringMax()};
    for (int n = 3; n <= 5; ++n) {
        MenuItems[size_t(n - 1)]->SetDoubleValue(&TableShown[size_t(n - 3)]);
        MenuItems[size_t(n - 1)]->ForceValueReDraw();
    }
    MinShot = AutoSteer->MinValveShot.load();
    MenuItem6->SetIntValue(&MinShot);
    MenuItem6->ForceValueReDraw();
}

// ---- the automatic calibration ----------------------------------------------------

void TAutoSteer2Form::MenuItem9ButtonAction() {
    // The first press only arms the calibration: it hides the arrows, offers START and leaves the
    // steering alone until that is pressed. A second press ends the run at whatever stage it has
    // reached.
    if (EditState == 0) {
        EditState = 1;
        MenuItem9->SetMenuState(emss_TOGGLE);
        ShowUpDownButtons(false);
        ShowLeftRightButtons(false);
        StartButton->SetCaption("START");
        ShowStartButton(true);
        CalibrationStage = 0;
        // Clearing the remembered values makes Timer3Timer redraw these rows at its next tick,
        // unless the value is 0 and already shown as 0.
        SeenSensor = SeenCentre = 0;
        SeenValve = 0.0;
        ProgressBar1->show();
        MessageBar1->SetCaption("STEER STRAIGHT AND THEN HIT START TO AUTO CALIBRATE");
        return;
    }
    if (EditState != 1) return;
    EndCalibration();
}

// Steering is disengaged before anything else is reset. UpdateTimer has to be off, or its next
// tick would write progress text over the caption set at the end. If SetupTimer is still on, it
// finds stage 0, starts nothing and just refreshes rows 1 and 2.
void TAutoSteer2Form::EndCalibration() {
    if (App) App->DisengageAutoSteer();
    SetupValveTimer->SetEnabled(false);
    UpdateTimer->SetEnabled(false);
    EditState = 0;
    MenuItem9->SetMenuState(emss_SELECTED);
    ProgressBar1->hide();
    // EditState is already 0 here, so no row is being edited and its copy can be overwritten.
    ShowTable();
    AutoSteer->SetupStage = 0;
    if (flags_) flags_->Stop();
    CalibrationRunning = false;
    CalibrationStage = 0;
    ProgressBar1->setValue(0);
    ShowUpDownButtons(true);
    ShowLeftRightButtons(true);
    ShowStartButton(false);
    MessageBar1->SetCaption("AUTO CALIBRATE STEERING VALUES");
}

// The actuation is set to 0 before engaging, so a stage does not begin with the value left by
// earlier steering.
void TAutoSteer2Form::EngageForStage() {
    AutoSteer->ValveDirection = 1;
    AutoSteer->ValveActuation = 0.0;
    if (App) App->EngageAutoSteer();
}

void TAutoSteer2Form::StartCentreStage() {
    EngageForStage();
    CalibrationStage = 2;
    UpdateTimer->SetEnabled(true);
    // Clears the progress of an earlier run, which UpdateTimer would otherwise show.
    AutoSteer->SetupStage = 0;
}

// Works only while row 9 is armed. What it does depends on the stage: at 3 it continues with the
// valve stage, and at any other stage it begins again from the centre stage, so RESTART during
// stage 4 repeats both.
void TAutoSteer2Form::StartButtonAction() {
    if (EditState != 1 || CurrentItem != MenuItem9 || !flags_) return;
    // Application is switched off before the calibration takes over the steering.
    if (App && App->IsApplicationOn()) App->SetApplicationOn(false, false);
    // Both timers belong to the stage being left. A SetupValveTimer still running could end the
    // new run.
    SetupValveTimer->SetEnabled(false);
    UpdateTimer->SetEnabled(false);
    StartButton->SetCaption("RESTART");
    if (CalibrationStage == 3) {
        CalibrationStage = 4;
        flags_->Continue();
        UpdateTimer->SetEnabled(true);
        SetupTimer->SetEnabled(true);
        CalibrationRunning = true;
        return;
    }
    if (CalibrationStage != 0) ProgressBar1->setValue(0);
    // Fast enough already: the centre stage starts at once. Otherwise stage 1 shows the speed
    // prompt, and SetupTimerTimer starts the stage when the speed is reached.
    if (flags_->Start(GroundSpeed())) {
        StartCentreStage();
    } else {
        CalibrationStage = 1;
        MessageBar1->SetCaption(CAutoSteerSetupFlags::SpeedPrompt(UseUSUnits));
    }
    SetupTimer->SetEnabled(true);
    CalibrationRunning = true;
}

// Moves the run on, with at most one step per tick: from 1 to 2 when the speed is right, and from
// 2 to 3 when the centre stage is done. Stage 3 has no branch because it waits for the operator.
// In stage 4 the number stays the same, but steering is engaged and the watch passes to
// SetupValveTimer.
void TAutoSteer2Form::SetupTimerTimer() {
    if (flags_) {
        if (CalibrationStage == 1) {
            if (flags_->OnTimer(GroundSpeed())) {
                EngageForStage();
                UpdateTimer->SetEnabled(true);
                CalibrationRunning = true;
                CalibrationStage = 2;
            }
        } else if (CalibrationStage == 2) {
            if (flags_->CentreStageDone()) {
                CalibrationStage = 3;
                StartButton->SetCaption("CONTINUE");
            }
        } else if (CalibrationStage == 4) {
            if (flags_->OnTimer(GroundSpeed())) {
                EngageForStage();
                SetupValveTimer->SetEnabled(true);
                // Must stop here: the stage is still 4, so a further tick could engage again and
                // reset the actuation in the middle of the valve stage.
                SetupTimer->SetEnabled(false);
            }
        }
    }
    // The centre stage writes these two.
    if (!Changing(MenuItem1)) {
        Centre = AutoSteer->WheelSensorCenter.load();
        MenuItem1->SetIntValue(&Centre);
        MenuItem1->ForceValueReDraw();
    }
    if (!Changing(MenuItem2)) {
        CountsPerDegree = AutoSteer->ValuesPerDegree.load();
        MenuItem2->SetDoubleValue(&CountsPerDegree);
        MenuItem2->ForceValueReDraw();
    }
}

// Ends the run once two things hold: the progress has reached 100, which clears
// CalibrationRunning, and the work state no longer reports the valve set-up as active. It goes
// through the row's click, so with EditState at 1 the normal second-press path runs
// EndCalibration, which also turns this timer off.
void TAutoSteer2Form::SetupValveTimerTimer() {
    if (CalibrationRunning || !Env.Work || Env.Work->GetAutoSetupValveActive()) return;
    MenuItemButtonClick(9);
    ProgressBar1->setValue(0);
    CalibrationStage = 0;
}

// The bar is held to 0 to 100, while the text gets the raw number: 120 fills the bar to 100 and is
// passed to ProgressText as 120. Reaching 100 clears CalibrationRunning but does not end the run;
// SetupValveTimerTimer waits for that signal.
void TAutoSteer2Form::ShowCalibrationProgress() {
    const int32_t p = AutoSteer->SetupStage.load();
    ProgressBar1->setValue(std::clamp(p, 0, 100));
    MessageBar1->SetCaption(CAutoSteerSetupFlags::ProgressText(p, CalibrationStage, UseUSUnits));
    if (p >= 100) CalibrationRunning = false;
}
