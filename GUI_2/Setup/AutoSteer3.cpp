/*
 * Builds the twelve rows of a steering diagnostics page and turns key presses into fields of the
 * rig's autosteer record. The Init methods load working copies from that record and note the last
 * shown values; Timer3 then compares those with the live state on each tick and redraws only what
 * changed. Number rows edit the working copies, which reach the record while the change is under
 * way and again at the second press. Rows 6 to 10 write a complete steer command when activated,
 * and ShotTimer ends a shot by zeroing its time. The rig pointer must be valid from construction
 * on, while the work state, application and configuration may be null.
 */
#include "GUI_2/Setup/AutoSteer3.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Setup/AutoSteerRows.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
// Upper bound of both the sensor and the wheel centre row, so the two rows accept the same range.
constexpr int kSteer3CountLimit = 1000;
}

TAutoSteer3Form::TAutoSteer3Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TUIBaseForm(owner, env.Config),
      Env(env),
      App(env.App),
      Rig(rig),
      AutoSteer(&rig->AutoSteerParams),
      Timer3(new TScreenTimer(this)),
      ShotTimer(new TScreenTimer(this)) {
    Timer3->SetInterval(200);
    Timer3->OnTimer = [this] { Timer3Timer(); };
    // The interval does not follow ShotTime: it equals the upper limit of the SHOT TIME row, 200
    // ms, so the two belong together when either changes.
    ShotTimer->SetInterval(200);
    ShotTimer->OnTimer = [this] { ShotTimerTimer(); };
    Timer3->SetEnabled(true);
    // Enabled from the start, so the first tick also zeroes a shot time that was already in the
    // record when the page opened.
    ShotTimer->SetEnabled(true);
}

void TAutoSteer3Form::FormCreate() {
    TUIBaseForm::FormCreate();
    setup::ShowRigHeader(*this, *Rig);
    // The read-outs above it cannot be current.
    CurrentItem = nullptr;
    MenuItem3Click();
    TitlePanel->SetCaption("AUTOSTEER SETUP 3 ");
}

void TAutoSteer3Form::FormDestroy() {
    // Both timers stop before the save, so no later tick writes into the record. Without a
    // configuration nothing is saved.
    Timer3->SetEnabled(false);
    ShotTimer->SetEnabled(false);
    if (Env.Config) pages::SaveRecord(this, Env.Config->Db, *AutoSteer, "rig " + std::to_string(Rig->Id));
}

std::string TAutoSteer3Form::AngleText() const {
    // Without a work state there is no machine position to ask, and the row stays empty as it does
    // for an invalid angle.
    if (!Env.Work) return "";
    const CMachinePosition mp = Env.Work->GetMachinePosition();
    return mp.WheelAngleValid ? platform::FormatFixed(mp.WheelAngle, 3) : std::string();
}

// ---- rows ------------------------------------------------------------------------

void TAutoSteer3Form::InitMenuItem1() {
    // The flag is inverted: a set StatusFlag1 shows as DISABLED. Timer3Timer has to invert it the
    // same way, or the row would flip on the first tick.
    SeenPodEnabled = !AutoSteer->StatusFlag1.load();
    autosteer::TextRow(*this, 1, "POD STATUS", "", autosteer::EnabledText(SeenPodEnabled));
    autosteer::ReadOnly(*this, 1);
}

void TAutoSteer3Form::InitMenuItem2() {
    Sensor = SeenSensor = AutoSteer->AdcValue.load();
    autosteer::IntRow(*this, 2, "SENSOR VALUE", "", 0, kSteer3CountLimit, &Sensor);
    autosteer::ReadOnly(*this, 2);
}

void TAutoSteer3Form::InitMenuItem3() {
    // The row edits this copy, not the record; Timer3Timer and the second press carry it over.
    Centre = AutoSteer->WheelSensorCenter.load();
    autosteer::IntRow(*this, 3, "WHEEL CENTER", "CONFIGURE THE WHEEL ANGLE SENSOR CENTER VALUE", 0, kSteer3CountLimit,
                      &Centre);
}

void TAutoSteer3Form::InitMenuItem4() {
    // Loaded from the record only here; after that the value goes the other way, from the row to
    // the record.
    Valve = AutoSteer->ValveActuation.load();
    autosteer::DoubleRow(*this, 4, "VALVE VALUE", "", "ADJUST THE STEERING VALVE ACTUATION VALUE", 1, 0.0, 1000.0,
                         &Valve);
}

void TAutoSteer3Form::InitMenuItem5() {
    SeenSteering = Env.Work && Env.Work->GetSteeringEnabled();
    autosteer::TextRow(*this, 5, "STEERING", "ENABLE OR DISABLE AUTO STEERING CONTROL",
                       autosteer::EnabledText(SeenSteering));
}

void TAutoSteer3Form::InitMenuItem6() {
    autosteer::TextRow(*this, 6, "STEER LEFT", "ACTIVATE STEERING TO THE LEFT", "");
}
void TAutoSteer3Form::InitMenuItem7() {
    autosteer::TextRow(*this, 7, "STEER STRAIGHT", "ACTIVATE STEERING STRAIGHT", "");
}
void TAutoSteer3Form::InitMenuItem8() {
    autosteer::TextRow(*this, 8, "STEER RIGHT", "ACTIVATE STEERING TO THE RIGHT", "");
}
void TAutoSteer3Form::InitMenuItem9() {
    autosteer::TextRow(*this, 9, "LEFT SHOT", "ACTIVATE SINGLE SHOT TO THE LEFT", "");
}
void TAutoSteer3Form::InitMenuItem10() {
    autosteer::TextRow(*this, 10, "RIGHT SHOT", "ACTIVATE SINGLE SHOT TO THE RIGHT", "");
}

void TAutoSteer3Form::InitMenuItem11() {
    autosteer::IntRow(*this, 11, "SHOT TIME", "SPICIFY THE TIME(ms) FOR A VALVE SHOT", 0, 200, &ShotTime);
}

void TAutoSteer3Form::InitMenuItem12() {
    if (Env.Work) {
        const CMachinePosition mp = Env.Work->GetMachinePosition();
        // Kept as the baseline for Timer3Timer, which rewrites the row only when the angle or its
        // validity differs from these.
        SeenAngle = mp.WheelAngle;
        SeenAngleValid = mp.WheelAngleValid;
    }
    autosteer::TextRow(*this, 12, "STEER ANGLE", "", AngleText());
    autosteer::ReadOnly(*this, 12);
}

// ---- live rows and the shot ---------------------------------------------------------

void TAutoSteer3Form::Timer3Timer() {
    const bool podEnabled = !AutoSteer->StatusFlag1.load();
    if (podEnabled != SeenPodEnabled) {
        MenuItem1->SetValue(autosteer::EnabledText(podEnabled));
        SeenPodEnabled = podEnabled;
    }
    const int sensor = AutoSteer->AdcValue.load();
    if (sensor != SeenSensor) {
        Sensor = sensor;
        MenuItem2->SetIntValue(&Sensor);
        MenuItem2->ForceValueReDraw();
        SeenSensor = sensor;
    }
    // A change being made goes out with the next steer command; otherwise
    // the rows follow the record (the dynamic centre moves it).
    if (Changing(MenuItem3)) AutoSteer->WheelSensorCenter = Centre;
    else if (Centre != AutoSteer->WheelSensorCenter.load()) {
        // Nobody is changing the row here, so the record wins: if it moved from 500 to 510, Centre
        // becomes 510 and the row is redrawn. During a change this branch is not reached, which
        // keeps the tick from overwriting the entry.
        Centre = AutoSteer->WheelSensorCenter.load();
        MenuItem3->SetIntValue(&Centre);
        MenuItem3->ForceValueReDraw();
    }
    if (Changing(MenuItem4)) AutoSteer->ValveActuation = Valve;
    const bool steering = Env.Work && Env.Work->GetSteeringEnabled();
    if (steering != SeenSteering) {
        MenuItem5->SetValue(autosteer::EnabledText(steering));
        SeenSteering = steering;
    }
    if (Env.Work) {
        const CMachinePosition mp = Env.Work->GetMachinePosition();
        // Validity is compared as well as the angle, because an angle that turns invalid without
        // changing its number must still blank the text.
        if (mp.WheelAngle != SeenAngle || mp.WheelAngleValid != SeenAngleValid) {
            MenuItem12->SetValue(AngleText());
            SeenAngle = mp.WheelAngle;
            SeenAngleValid = mp.WheelAngleValid;
        }
    }
}

// Ends a shot by clearing its time, then switches itself off so that it fires once per start.
// ActivateButtonAction starts it again for the next shot.
void TAutoSteer3Form::ShotTimerTimer() {
    AutoSteer->ValveShotTime = 0;
    ShotTimer->SetEnabled(false);
}

// ---- actions --------------------------------------------------------------------------

void TAutoSteer3Form::MenuItem3ButtonAction() {
    // The final store matters: once the change has ended, the next tick would find Centre
    // different from the record and put the old centre back.
    if (setup::NumberRowPress(*this, MenuItem3)) AutoSteer->WheelSensorCenter = Centre;
}

void TAutoSteer3Form::MenuItem4ButtonAction() {
    // Stores what was entered since the last tick, which Timer3Timer no longer copies once the
    // change is over.
    if (setup::NumberRowPress(*this, MenuItem4)) AutoSteer->ValveActuation = Valve;
}

// The result is not needed: the row edits ShotTime directly, the value belongs to the page and not
// to the record, and the next shot reads it.
void TAutoSteer3Form::MenuItem11ButtonAction() { setup::NumberRowPress(*this, MenuItem11); }

void TAutoSteer3Form::MenuItem5ButtonAction() {
    autosteer::TwoPressAction(*this, MenuItem5, &TUIBaseForm::ShowToggleButton);
}

void TAutoSteer3Form::ActionRow(int n) {
    // Rows count from 1 and MenuItems from 0, so row 6 is entry 5. The first press only brings up
    // the activate button; the command itself is written by ActivateButtonAction.
    autosteer::TwoPressAction(*this, MenuItems[size_t(n - 1)], &TUIBaseForm::ShowActivateButton);
}

void TAutoSteer3Form::ToggleButtonAction() {
    if (!App) return;
    // Decides by the actual steering state, not by the row's text; a missing work state counts as
    // not steering and so engages. The row is not touched here, since Timer3Timer shows the new
    // state on its next tick.
    if (Env.Work && Env.Work->GetSteeringEnabled()) App->DisengageAutoSteer();
    else App->EngageAutoSteer();
}

void TAutoSteer3Form::ActivateButtonAction() {
    // Acts only while a row's two-press change is open, so the button has no effect without a
    // chosen row.
    if (EditState != 1) return;
    struct Command {
        CUIMenuItem* row;
        int direction;
        bool straight;
        bool shot;
    };
    // Direction 1 is left, 2 is right and 0 is straight. A current row that is not in the table
    // writes nothing.
    const Command commands[] = {
        {MenuItem6, 1, false, false}, {MenuItem7, 0, true, false}, {MenuItem8, 2, false, false},
        {MenuItem9, 1, false, true},  {MenuItem10, 2, false, true},
    };
    for (const Command& c : commands) {
        if (CurrentItem != c.row) continue;
        // In the order the kernel's command reads them.
        AutoSteer->ValveDirection = c.direction;
        // Only STEER STRAIGHT has a target. With a centre of 512 it writes direction 0, target 512
        // and time 200; LEFT SHOT with a SHOT TIME of 80 writes 1, 0 and 80.
        AutoSteer->SteerWheelTarget = c.straight ? AutoSteer->WheelSensorCenter.load() : 0;
        AutoSteer->ValveShotTime = c.shot ? ShotTime : kSteerDuration;
        // A second shot while one runs does not lengthen it.
        if (c.shot && !ShotTimer->GetEnabled()) ShotTimer->SetEnabled(true);
        return;
    }
}
