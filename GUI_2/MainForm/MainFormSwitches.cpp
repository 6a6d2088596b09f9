// The master switch, the section and line buttons, STEER and ABS.
#include <algorithm>
#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/ScreenTimer.h"

namespace {

// ShowSectionState and ShowLineState remember these values to tell whether a button needs a new
// colour, and StateColour turns them into colours.
enum : int { kStateOff = 0, kStateOn = 1, kStateAuto = 2, kStateHold = 3 };

int OnOff(bool on) { return on ? kStateOn : kStateOff; }

// A pod section's colour state from its switch state (0 off, 1 on, 2 automatic).
int PodSectionState(uint8_t switchState, bool autoSectionControl) {
    // Without automatic section control the switch states 1 and 2 both show as on. With it, 2 gets
    // the automatic colour and 1 stays plain on.
    if (!autoSectionControl) return OnOff(switchState != 0);
    return switchState == 0 ? kStateOff : switchState == 1 ? kStateOn : kStateAuto;
}

// Rigs whose master is the application switch itself: AUTO reads "MASTER"
// and there are no line buttons.
void ShowMasterOnly(CAVButton* autoButton, CAVButton* line1, CAVButton* line2) {
    autoButton->SetCaption("MASTER");
    autoButton->show();
    autoButton->setEnabled(true);
    for (CAVButton* line : {line1, line2}) {
        line->setEnabled(false);
        line->hide();
    }
}

}  // namespace

void TMainForm::WireSwitchesPart() {
    // Sections are numbered from 1 for SprayBtnClick while the buttons are indexed from 0, so
    // button 0 presses section 1. The index is captured by value because the loop variable is gone
    // when the click comes.
    for (int i = 0; i < static_cast<int>(SprayBtns.size()); ++i)
        SprayBtns[i]->OnClick = [this, i](QWidget*) { SprayBtnClick(i + 1); };
    Line1Btn->OnClick = [this](QWidget*) { Line1BtnClick(); };
    Line2Btn->OnClick = [this](QWidget*) { Line2BtnClick(); };
    SteerBtn->OnClick = [this](QWidget*) { SteerBtnClick(); };
    BButton6->OnClick = [this](QWidget*) { BButton6Click(); };
}

// ---- touches -----------------------------------------------------------------------

void TMainForm::SprayBtnClick(int section) {
    // Exceptions end here because Qt does not support throwing out of an event handler through its
    // event loop.
    try {
        PressSection(section);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// The line buttons only show the lines' state.
void TMainForm::Line1BtnClick() { ManualValveTimer->SetEnabled(false); }

void TMainForm::Line2BtnClick() { ManualValveTimer->SetEnabled(false); }

void TMainForm::SteerBtnClick() {
    try {
        EndValueTileSelection(false);
        ToggleAutoSteer();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TMainForm::ToggleAutoSteer() {
    if (!App) return;
    // Any state other than 0 is switched off, and that needs no guidance. Only engaging depends on
    // the Guiding input.
    if (App->GetAutoSteerState() != 0) {
        App->DisengageAutoSteer();
        return;
    }
    // The engage itself refuses at speed (and raises the alarm).
    if (ReadSwitchInputs().Guiding) App->EngageAutoSteer();
}

void TMainForm::BButton6Click() {
    try {
        ManualValveTimer->SetEnabled(false);
        // The button has two roles. On a pod in automatic mode it toggles automatic section
        // control; otherwise, on the variable-rate rigs, it expands or collapses the tiles. Other
        // rigs only get the valve repeat stopped.
        if (App && App->IsPodAuto()) {
            const bool on = !Work().GetAutoSectionControl();
            Work().SetAutoSectionControl(on);
            BButton6->SetButtonColor(on ? Colours()->OnColor : Colours()->OffColor);
            return;
        }
        CRigParams* rig = Rig();
        const int32_t type = rig ? rig->ControlType.load() : -1;
        if (type == ect_VRC_8000 || type == ect_VRC_8500) {
            // PaintVrcBinTile passes this flag to SetShowAll, so it affects the content of the bin
            // tiles as well as the layout made below.
            VrcTilesExpanded = !VrcTilesExpanded;
            LayOutVrcPanels();
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// ---- Scroll Lock -------------------------------------------------------------------

bool TMainForm::IsScrollLockOn() const { return env_.Keyboard && env_.Keyboard->IsScrollLockOn(); }

void TMainForm::SetScrollLock(bool on) {
    // Without a keyboard in the environment the request is dropped and IsScrollLockOn reads false,
    // so a rig whose master is Scroll Lock then has its master off.
    if (env_.Keyboard) env_.Keyboard->SetScrollLock(on);
}

// The next tick applies it.
void TMainForm::ToggleMasterSwitch() { SetScrollLock(!IsScrollLockOn()); }

// ---- the master-switch tick ----------------------------------------------------------

void TMainForm::MainSwitchTimerTimer() { UpdateMasterSwitch(); }

TMainForm::SSwitchInputs TMainForm::ReadSwitchInputs() const {
    // Both inputs are copied under one lock, so the mask and the guiding flag belong to the same
    // moment. The mutex is recursive, so a caller that already holds it can still call this.
    std::lock_guard<std::recursive_mutex> g(Work().GetLock());
    SSwitchInputs in;
    in.SectionMask = Work().SectionMask;
    in.Guiding = Work().Guiding != 0;
    return in;
}

int TMainForm::SectionCount() const {
    CRigParams* rig = Rig();
    if (!rig) return 0;
    // The clamp lets the section loops index SprayBtns without a check of their own. A configured
    // count larger than the number of buttons is cut to that number, and a negative one becomes 0.
    return std::clamp<int>(rig->SectionParams.NumberOfSections, 0, static_cast<int>(SprayBtns.size()));
}

TColor TMainForm::StateColour(int state) const {
    const CColorDefines& c = *Colours();
    switch (state) {
    case kStateOn: return c.OnColor;
    case kStateAuto: return c.ButtonMajorColor;
    case kStateHold: return c.ButtonMinorColor;
    // Off has no case of its own; any unlisted state shows the off colour too.
    default: return c.OffColor;
    }
}

void TMainForm::ShowSectionState(int index, int state) {
    // This runs on every tick, so an unchanged state returns before the button is touched.
    // Anything that recolours a section button directly must keep ButtonStates in step, or the new
    // colour stays until the state next changes.
    if (index < 0 || index >= static_cast<int>(SprayBtns.size()) || ButtonStates[index] == state) return;
    SprayBtns[index]->SetButtonColor(StateColour(state));
    ButtonStates[index] = state;
}

// The caller passes the remembered state by reference (Line1State or Line2State). It is updated
// only together with the colour.
void TMainForm::ShowLineState(CAVButton* button, int& shown, int state) {
    if (shown == state) return;
    button->SetButtonColor(StateColour(state));
    shown = state;
}

void TMainForm::ShowAutoColour() {
    const bool on = App && App->IsApplicationOn();
    const TColor wanted = on ? Colours()->OnColor : Colours()->OffColor;
    // This compares with the button's real colour rather than a remembered state, so a changed
    // palette or a colour set elsewhere is corrected on the next call.
    if (BButton1->GetButtonColor() != wanted) BButton1->SetButtonColor(wanted);
    AutoButtonState = OnOff(on);
}

void TMainForm::UpdateMasterSwitch() {
    try {
        ShowAutoColour();
        CRigParams* rig = Rig();
        if (!rig) return;
        // The inputs are read once, before any master rule runs, and the same mask serves the
        // whole tick.
        const SSwitchInputs in = ReadSwitchInputs();
        switch (rig->ControlType.load()) {
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_AUTO_SPRAY_BOOM_6120:
            // The master goes first because it may switch application on or off, and the section
            // buttons should show the result in the same tick.
            UpdatePodMaster();
            UpdatePodSectionButtons();
            break;
        case ect_AUTO_SPRAY_BOOM_6107:
        case ect_AUTO_SPRAY_BOOM_6110:
        case ect_AUTO_SPRAY_BOOM_6107H:
        case ect_AUTO_SPRAY_BOOM_6109H:
            UpdatePodMaster();
            UpdateSingleLinePodSectionButtons();
            break;
        case ect_ROWLINK_NG_6300: UpdateRowlinkSectionButtons(in.SectionMask); break;
        case ect_SCREEN: UpdateScreenSectionButtons(in.SectionMask); break;
        case ect_7300:
        case ect_73V1: UpdateSprayControllerSectionButtons(in.SectionMask); break;
        case ect_VRC_8000:
        case ect_VRC_8500:
            UpdateVrcMaster();
            UpdateVrcSectionButtons(in.SectionMask);
            break;
        default: break;
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// ---- master inputs ---------------------------------------------------------------------

void TMainForm::ApplyMasterRule(bool masterOn) {
    if (!App) return;
    // The rule acts only when the master and the application disagree. It can therefore run on
    // every tick without repeating a command: with both on, or both off, nothing is called.
    const bool applying = App->IsApplicationOn();
    if (masterOn && !applying) {
        const CConfigGlobals* globals = Config().Globals.get();
        // A new boundary is requested only if the configuration asks for boundaries and none is
        // being recorded yet. Missing globals count as not asking.
        const bool newBoundary = globals && globals->CreateBoundaries && !Work().GetBoundaryRecording();
        App->SetApplicationOn(true, newBoundary);
    } else if (!masterOn && applying) {
        App->SetApplicationOn(false, false);
    }
}

void TMainForm::MirrorToScrollLock(bool masterOn) {
    // Scroll Lock is written only when it differs from the master, so a steady master causes no
    // keyboard traffic on each tick.
    const bool lock = IsScrollLockOn();
    if (lock && !masterOn) SetScrollLock(false);
    else if (!lock && masterOn) SetScrollLock(true);
}

void TMainForm::ApplyScrollLockMaster() { ApplyMasterRule(IsScrollLockOn()); }

// A switch box present holds the master (and the keyboard light follows
// it); without one Scroll Lock is the master.
void TMainForm::ApplySwitchBoxOrScrollLockMaster() {
    if (Work().GetSwitchBoxPresent()) {
        const bool master = Work().GetSwitchBoxMasterOn();
        // With a box present, a Scroll Lock change made by hand or by ToggleMasterSwitch is undone
        // here on the next tick. The mirroring also means that Scroll Lock already agrees with the
        // box's last master state if the box disappears and the other branch takes over.
        MirrorToScrollLock(master);
        ApplyMasterRule(master);
    } else {
        ApplyScrollLockMaster();
    }
}

void TMainForm::UpdatePodMaster() {
    CRigParams* rig = Rig();
    Line1Btn->show();
    // The second line button appears only on a pod configured with a second line, and stays hidden
    // when there is no rig.
    Line2Btn->setVisible(rig && rig->Mistbox6106Params.SecondLine != 0);
    ApplySwitchBoxOrScrollLockMaster();
    // This repeats the call made at the start of the tick, because the master rule just above may
    // have switched application since then.
    ShowAutoColour();
    BButton1->setEnabled(true);
    BButton1->show();
    if (!App || !App->IsPodAuto()) return;  // manual mode keeps the caption AUTO's press set
    const int32_t type = rig ? rig->ControlType.load() : -1;
    // These two types always read AUTO here. The other pod types that reach this method show
    // whether application is on.
    if (type == ect_AUTO_SPRAY_BOOM_6106 || type == ect_AUTO_SPRAY_BOOM_6120) BButton1->SetCaption("AUTO");
    else BButton1->SetCaption(App->IsApplicationOn() ? "ON" : "OFF");
}

// ---- section and line colours -----------------------------------------------------

void TMainForm::UpdatePodSectionButtons() {
    const int count = SectionCount();
    // Manual mode is tested before the hold, so a manual pod keeps showing its switch states even
    // while on hold. Any switch state other than 0 counts as on here.
    if (App && App->IsPodManual()) {
        for (int i = 0; i < count; ++i) ShowSectionState(i, OnOff(App->GetPodSectionOverride(i) != 0));
        ShowLineState(Line1Btn, Line1State, OnOff(Work().GetLine1On()));
        ShowLineState(Line2Btn, Line2State, OnOff(Work().GetLine2On()));
        return;
    }
    // On hold the section switches and line states are not read at all; everything takes the hold
    // colour.
    if (Work().GetPodOnHold()) {
        for (int i = 0; i < count; ++i) ShowSectionState(i, kStateHold);
        ShowLineState(Line1Btn, Line1State, kStateHold);
        ShowLineState(Line2Btn, Line2State, kStateHold);
        return;
    }
    const bool automatic = Work().GetAutoSectionControl();
    // Without an application object each section is taken as state 2, which shows as automatic or,
    // with automatic section control off, as on.
    for (int i = 0; i < count; ++i) ShowSectionState(i, PodSectionState(App ? App->GetPodSectionOverride(i) : 2, automatic));
    ShowLineState(Line1Btn, Line1State, OnOff(Work().GetLine1On()));
    ShowLineState(Line2Btn, Line2State, OnOff(Work().GetLine2On()));
}

void TMainForm::UpdateSingleLinePodSectionButtons() {
    const int count = SectionCount();
    // Unlike the method above, this one has no manual case, so the hold is the first thing tested.
    if (Work().GetPodOnHold()) {
        for (int i = 0; i < count; ++i) ShowSectionState(i, kStateHold);
        ShowLineState(Line1Btn, Line1State, kStateHold);
    } else {
        const bool automatic = Work().GetAutoSectionControl();
        for (int i = 0; i < count; ++i)
            ShowSectionState(i, PodSectionState(App ? App->GetPodSectionOverride(i) : 2, automatic));
        ShowLineState(Line1Btn, Line1State, OnOff(Work().GetLine1On()));
    }
    // These pods have one line: neither line button shows.
    Line2Btn->setEnabled(false);
    // UpdatePodMaster shows the line buttons earlier in the same tick, so they must be hidden
    // after it and not before.
    Line2Btn->hide();
    Line1Btn->hide();
}

void TMainForm::UpdateScreenSectionButtons(uint16_t mask) {
    // The switch box is not consulted on this rig; Scroll Lock alone is the master. It is applied
    // first so that the state read on the next line is already the new one.
    ApplyScrollLockMaster();
    const bool on = App && App->IsApplicationOn();
    // Bit 0 is the first section. A mask of 5 lights sections 1 and 3, but only while application
    // is on; otherwise every section shows off.
    for (int i = 0; i < SectionCount(); ++i) ShowSectionState(i, OnOff(on && ((mask >> i) & 1u)));
    ShowMasterOnly(BButton1, Line1Btn, Line2Btn);
}

void TMainForm::UpdateRowlinkSectionButtons(uint16_t mask) {
    // The master comes from the Rowlink state. Scroll Lock only follows it, so a key press alone
    // does not switch application here.
    const bool master = Work().GetRowlinkMasterOn();
    MirrorToScrollLock(master);
    ApplyMasterRule(master);
    const bool on = App && App->IsApplicationOn();
    for (int i = 0; i < SectionCount(); ++i) ShowSectionState(i, OnOff(on && ((mask >> i) & 1u)));
    ShowMasterOnly(BButton1, Line1Btn, Line2Btn);
}

// The controller has its own master: neither the switch box nor Scroll Lock
// switches application here.
void TMainForm::UpdateSprayControllerSectionButtons(uint16_t mask) {
    Line1Btn->show();
    Line2Btn->show();
    BButton1->SetCaption("MASTER");
    const int count = SectionCount();
    if (Work().GetPodOnHold()) {
        for (int i = 0; i < count; ++i) ShowSectionState(i, kStateHold);
        ShowLineState(Line1Btn, Line1State, kStateHold);
        ShowLineState(Line2Btn, Line2State, kStateHold);
        return;
    }
    // The mask is shown as it stands, without asking whether application is on, unlike on the
    // screen and Rowlink rigs.
    for (int i = 0; i < count; ++i) ShowSectionState(i, OnOff((mask >> i) & 1u));
    ShowLineState(Line1Btn, Line1State, OnOff(Work().GetLine1On()));
    ShowLineState(Line2Btn, Line2State, OnOff(Work().GetLine2On()));
}

void TMainForm::UpdateVrcMaster() {
    Line1Btn->show();
    ApplySwitchBoxOrScrollLockMaster();
    // The colour is refreshed after the master rule, so that it agrees with the ON or OFF caption
    // set next.
    ShowAutoColour();
    BButton1->SetCaption(App && App->IsApplicationOn() ? "ON" : "OFF");
}

void TMainForm::UpdateVrcSectionButtons(uint16_t mask) {
    // UpdateVrcMaster shows the first line button in the same tick, so this must run after it for
    // the button to end up hidden.
    Line2Btn->hide();
    Line1Btn->hide();
    const bool hold = Work().GetPodOnHold();
    // A hold overrides the mask for every section. Without a hold, bit i alone decides, whatever
    // the application state.
    for (int i = 0; i < SectionCount(); ++i)
        ShowSectionState(i, hold ? kStateHold : (OnOff((mask >> i) & 1u)));
}
