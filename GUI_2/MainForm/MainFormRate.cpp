// Rate, pressure and valve controls: the RATE, PRESSURE and TANK LEVEL tiles,
// the up and down arrows of the bottom band, the manual-valve repeat, the
// accelerating tank-value change and the automatic deselection.
#include <algorithm>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/ScreenTimer.h"

namespace {

// Ceiling for stepping up. Stepping down is bounded by zero instead, so this limit is not applied
// on the way down.
constexpr double kMaxRate = 6000.0;
// ControlsTimerTimer puts this interval back on each expiry, so a selection that sets no interval
// of its own gets two seconds.
constexpr uint32_t kControlsShortMs = 2000;
constexpr uint32_t kControlsRateMs = 6000;
constexpr uint8_t kValveOpen = 1;
constexpr uint8_t kValveClose = 2;
constexpr size_t kLoadTile = 7;  // VRCControl8
constexpr int kBinTiles = 4;     // VRCControl1 .. 4

// On these rigs the arrows serve RATE, the manual valve and the tank. The bin rigs are handled by
// a branch of their own in ArrowReleased.
bool IsPodRateRig(int32_t type) { return type == ect_AUTO_SPRAY_BOOM_6106 || type == ect_AUTO_SPRAY_BOOM_6120; }

// Only the bound in the direction of travel is checked. 5995 stepped up by 10 gives 6000, and 4
// stepped down by 10 gives 0.
double StepRate(double rate, double step, bool up) {
    const double r = up ? rate + step : rate - step;
    if (up) return r > kMaxRate ? kMaxRate : r;
    return r < 0.0 ? 0.0 : r;
}

}  // namespace

// Run this once, after the controls exist. A second call would wrap the map and guidance handlers
// around themselves and run them twice, and a later plain assignment to their OnMouseMove would
// drop what is chained here.
void TMainForm::WireRatePart() {
    ValueControls[0]->OnClick = [this](QWidget*) { ValueControl1Click(); };
    ValueControls[1]->OnClick = [this](QWidget*) { ValueControl2Click(); };
    ValueControls[2]->OnClick = [this](QWidget*) { ValueControl3Click(); };
    BButton3->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) { UpPressed(); };
    BButton3->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { UpReleased(); };
    BButton2->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) { DownPressed(); };
    BButton2->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { DownReleased(); };
    // A release outside the arrow's round shape gives no mouse-up: the click
    // (every release) still ends the repeat and the held change, so neither
    // runs on after the finger has left the button.
    BButton3->OnClick = [this](QWidget*) { EndArrowHold(); };
    BButton2->OnClick = [this](QWidget*) { EndArrowHold(); };

    // Movement over any of these surfaces ends the valve repeat only. A held tank change goes on
    // until EndArrowHold.
    auto stopOnMove = [this](QWidget*, TMouseButton, TShiftState, int, int) { StopManualValve(); };
    for (TCustomPanel* p : std::initializer_list<TCustomPanel*>{Panel4, Band6, Band4, MessageBar1}) p->OnMouseMove = stopOnMove;
    for (TStraightValueControl* c : ValueControls) c->OnMouseMove = stopOnMove;
    // The map and guidance boxes may carry another subject's handler: keep it.
    auto chain = [](std::function<void(int, int)> previous, std::function<void(int, int)> mine) {
        // The wrapper owns both handlers, so the previous one survives the overwriting of
        // OnMouseMove. An empty previous handler is skipped, because calling an empty
        // std::function throws.
        return [previous = std::move(previous), mine = std::move(mine)](int x, int y) {
            if (previous) previous(x, y);
            mine(x, y);
        };
    };
    CoveragePaintBox->OnMouseMove =
        chain(CoveragePaintBox->OnMouseMove, [this](int x, int y) { CoveragePaintBoxMouseMove(x, y); });
    GuidancePaintBox->OnMouseMove = chain(GuidancePaintBox->OnMouseMove, [this](int, int) { StopManualValve(); });
}

// Ends the repetition without sending anything to the pod. The last command stays in
// ManualValveCommand, so a press must set that field again before the next tick uses it.
void TMainForm::StopManualValve() { ManualValveTimer->SetEnabled(false); }

void TMainForm::CoveragePaintBoxMouseMove(int, int y) {
    StopManualValve();
    LastMapPointerY = y;
}

// The timer goes off and on again so that each rate step gives the selection a full interval
// before ControlsTimerTimer clears it.
void TMainForm::RestartControlsTimer() {
    ControlsTimer->SetEnabled(false);
    ControlsTimer->SetEnabled(true);
}

// ---- tiles -------------------------------------------------------------------

void TMainForm::ValueControl1Click() {
    StopManualValve();
    TStraightValueControl* rate = ValueControls[0];
    ValueControls[1]->SetSelected(false);
    ValueControls[2]->SetSelected(false);
    // The tap toggles first and the next line may take the selection back. In manual mode or with
    // the master on, RATE therefore ends unselected and no timer is started.
    rate->SetSelected(!rate->GetSelected());
    if (App && (App->IsPodManual() || App->IsPodMasterOn())) rate->SetSelected(false);
    if (rate->GetSelected()) {
        ControlsTimer->SetEnabled(false);
        // RATE stays selected for six seconds instead of two. The interval is changed while the
        // timer is off, so the whole time counts from this tap.
        ControlsTimer->SetInterval(kControlsRateMs);
        ControlsTimer->SetEnabled(true);
    }
}

void TMainForm::ValueControl2Click() {
    StopManualValve();
    for (int i = 0; i < 3; ++i) ValueControls[i]->SetSelected(false);
    // This tile is never left selected by its tap, which only flips what it shows. In manual mode
    // ShowFlow is forced to false rather than flipped.
    ShowFlow = (App && App->IsPodManual()) ? false : !ShowFlow;
}

void TMainForm::ValueControl3Click() {
    StopManualValve();
    ValueControls[0]->SetSelected(false);
    ValueControls[1]->SetSelected(false);
    // The first tap selects and each further tap switches between used and level. ArrowPressed
    // reads ShowTankUsed, so the choice made here also decides which value the arrows change.
    if (ValueControls[2]->GetSelected()) ShowTankUsed = !ShowTankUsed;
    else ValueControls[2]->SetSelected(true);
}

void TMainForm::ControlsTimerTimer() {
    // Works as a one-shot. The short interval is restored here because RATE may have left the long
    // one behind.
    ControlsTimer->SetEnabled(false);
    ControlsTimer->SetInterval(kControlsShortMs);
    for (int i = 0; i < 3; ++i) ValueControls[i]->SetSelected(false);
    VRCControls[kLoadTile]->SetSelected(false);
    for (int i = 0; i < kBinTiles; ++i) VRCControls[i]->SetSelected(false);
}

// ---- arrows ------------------------------------------------------------------

bool TMainForm::UpPressed() { return ArrowPressed(kValveOpen, true); }

bool TMainForm::DownPressed() { return ArrowPressed(kValveClose, false); }

// The tests run in order of precedence: RATE selected, then manual mode, then TANK LEVEL selected.
// The result says whether the press belonged to one of them, and is true even when nothing was
// sent. The mouse handlers wired above ignore it.
bool TMainForm::ArrowPressed(uint8_t command, bool up) {
    CRigParams* rig = Rig();
    if (!rig || !IsPodRateRig(rig->ControlType.load())) return false;
    if (ValueControls[0]->GetSelected()) {
        // A tap does not leave RATE selected while the master is on, so this covers a master that
        // came on after the selection. No command goes out at the press; the first one waits for
        // the timer's tick. With the master off the rate is stepped on release instead.
        if (App && App->IsPodMasterOn()) {
            ManualValveTimer->SetEnabled(true);
            ManualValveCommand = command;
        }
        return true;
    }
    if (App && App->IsPodManual()) {
        // The command is sent at once below, and the timer then repeats it through
        // ManualValveTimerTimer for as long as the arrow is held.
        ManualValveTimer->SetEnabled(true);
        ManualValveCommand = command;
        App->SetPodMode(command);
        return true;
    }
    if (ValueControls[2]->GetSelected()) {
        // The two edit flags must be set before StartTankToggle, which reads TankToggleEditsUsed
        // to pick the stored value. The guard keeps a second press from switching the target in
        // the middle of a held change.
        if (!TankToggleActive) {
            TankToggleEditsUsed = ShowTankUsed;
            TankToggleEditsLevel = !ShowTankUsed;
            StartTankToggle(up, rig->Mistbox6106Params.TankMax, 0.0);
        }
        return true;
    }
    return false;
}

void TMainForm::ManualValveTimerTimer() {
    if (App) App->SetPodMode(ManualValveCommand);
}

bool TMainForm::UpReleased() { return ArrowReleased(true); }

bool TMainForm::DownReleased() { return ArrowReleased(false); }

// The rate changes on release, one step for each press however long it was held. No branch returns
// early, so EndArrowHold runs for every rig type and also without a rig.
bool TMainForm::ArrowReleased(bool up) {
    bool result = false;
    CRigParams* rig = Rig();
    const int32_t type = rig ? rig->ControlType.load() : -1;
    if (IsPodRateRig(type)) {
        if (ValueControls[0]->GetSelected()) {
            // Only a pod that is neither in manual mode nor under an active master takes a new
            // target. In the other cases the release still counts as handled.
            if (App && !App->IsPodMasterOn() && !App->IsPodManual()) {
                const double rate = StepRate(App->GetTargetRate(0), rig->Mistbox6106Params.RateStep, up);
                App->SetTargetRate(rate, 0);
                App->SetRateMode(1, 0);
                RestartControlsTimer();
            }
            result = true;
        } else {
            result = ValueControls[2]->GetSelected();
        }
    } else if (type == ect_VRC_8000 || type == ect_VRC_8500) {
        // Only the first selected bin is stepped; a tap on a bin tile clears the other three. The
        // application counts bins from 0 and the rig record from 1, so tile 0 uses target rate 0
        // and GetBin(1).
        for (int bin = 0; bin < kBinTiles; ++bin) {
            if (!VRCControls[bin]->GetSelected()) continue;
            const double step = type == ect_VRC_8000 ? rig->VRC8000Params.GetBin(bin + 1)->RateStep
                                                     : rig->VRC8500Params.GetBin(bin + 1)->RateStep;
            if (App) {
                App->SetTargetRate(StepRate(App->GetTargetRate(bin), step, up), bin);
                App->SetRateMode(1, bin);
            }
            break;
        }
        RestartControlsTimer();
    }
    EndArrowHold();
    return result;
}

// A release can reach this twice, through the mouse-up and through the click. That does no harm,
// because it only switches things off and clears flags.
void TMainForm::EndArrowHold() {
    ManualValveTimer->SetEnabled(false);
    TankToggleActive = false;
    ToggleTimer->SetEnabled(false);
    TankToggleEditsLevel = false;
    TankToggleEditsUsed = false;
}

// ---- held tank change ----------------------------------------------------------

void TMainForm::StartTankToggle(bool up, double max, double min) {
    if (TankToggleActive) return;
    CRigParams* rig = Rig();
    if (!rig) return;
    CMistbox6106Params& pod = rig->Mistbox6106Params;
    // The start value comes from the rig record, not from the last hold, so a change stored since
    // then is kept.
    TankToggleValue = TankToggleEditsUsed ? pod.TankUsed.load() : pod.TankLevel.load();
    TankToggleMin = min;
    TankToggleMax = max;
    TankToggleUp = up;
    TankToggleTicks = 0;
    TankToggleStep = 1;
    // The first unit is applied at the press itself, before any tick. The inner max keeps the
    // upper bound from falling below the lower one, for which std::clamp is undefined: a TankMax
    // of -5 with a minimum of 0 gives the range 0 to 0.
    TankToggleValue = std::clamp(TankToggleValue + (up ? 1.0 : -1.0), min, std::max(min, max));
    ToggleTimer->SetEnabled(true);
    // Each hold gets a new stopwatch, so the acceleration starts from the slowest step again. It
    // uses the environment's clock when there is one and the screen's clock otherwise.
    TankToggleStopwatch = CPrecisionTimer((env_.Clock ? *env_.Clock : ScreenClock()).Clock());
    TankToggleStopwatch.Start();
    (TankToggleEditsUsed ? pod.TankUsed : pod.TankLevel).store(TankToggleValue);
    TankToggleActive = true;
}

void TMainForm::ToggleTimerTimer() {
    CRigParams* rig = Rig();
    if (!rig) return;
    CMistbox6106Params& pod = rig->Mistbox6106Params;
    const int64_t elapsed = TankToggleStopwatch.GetElapsedMs();
    // The value is read again on each tick, so a figure stored by other code during the hold
    // becomes the base of the next step.
    TankToggleValue = TankToggleEditsUsed ? pod.TankUsed.load() : pod.TankLevel.load();
    ++TankToggleTicks;
    // The step stays at 1 for the first half second, is 5 up to three seconds, then 80, and 1000
    // once five seconds have passed.
    if (elapsed > 500 && elapsed <= 3000) TankToggleStep = 5;
    else if (elapsed > 3000 && elapsed < 5000) TankToggleStep = 80;
    else if (elapsed > 5000) TankToggleStep = 1000;
    // The first two ticks change nothing, so a short tap moves the value by exactly one. From 100
    // going up, the press stores 101, ticks one and two write 101 back, and a third tick at 600 ms
    // stores 106.
    if (TankToggleTicks > 2) {
        TankToggleValue += TankToggleUp ? TankToggleStep : -TankToggleStep;
        TankToggleValue = std::clamp(TankToggleValue, TankToggleMin, std::max(TankToggleMin, TankToggleMax));
    }
    if (TankToggleEditsLevel) pod.TankLevel.store(TankToggleValue);
    else if (TankToggleEditsUsed) pod.TankUsed.store(TankToggleValue);
}
