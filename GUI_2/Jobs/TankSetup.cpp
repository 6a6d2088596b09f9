/*
 * Edits a working copy of one tank's bin record and runs the pod's flow calibration from the same
 * page. The rows write into WorkBin, some directly through a bound pointer and some through a
 * unit-converting row that has to be committed, while JobBin stays as the baseline for the
 * comparison at closing. A calibration goes from the first press on FLOW CAL through CAL and STOP
 * to an entered test volume, with CalRunning, CalStopRequested and the timer shared between those
 * handlers. Closing stops a run still going, updates the rig's pod record and adds a bin record if
 * the copy differs.
 */
#include "GUI_2/Jobs/TankSetup.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Jobs/JobPageParts.h"
#include "GUI_2/Jobs/Products.h"

namespace {

// The pod's valve commands.
constexpr uint8_t kPodFlowCalStart = 3;
constexpr uint8_t kPodStop = 4;
// The pause the pod needs between the flag changes and a valve command.
constexpr int kPodPauseMs = 500;
constexpr uint32_t kCalPollMs = 500;
constexpr uint32_t kCalLastPollMs = 1000;
constexpr int kMaxPodSections = 15;

}  // namespace

int TTankSetupForm::TestSection = 1;

// A tank number outside 1 to 4 is not looked up, so JobBin then keeps its default values with just
// the number set. WorkBin starts equal to JobBin, and FormDestroy relies on that to tell whether
// anything was changed.
TTankSetupForm::TTankSetupForm(QWidget* owner, const pages::SPageEnv& env, int tankNumber)
    : TUIBaseForm(owner, env.Config), TankNumber(tankNumber), JobHeader(&env.Job->JobHeader), App(env.App), env_(env) {
    JobBin.BinNum = tankNumber;
    if (tankNumber >= 1 && tankNumber <= 4)
        if (const CBinData* newest = env.Job->FindBinData(tankNumber)) JobBin = *newest;
    WorkBin = JobBin;
    CalTimer = new TScreenTimer(this);
    CalTimer->SetEnabled(false);
    CalTimer->SetInterval(kCalPollMs);
    CalTimer->OnTimer = [this] { CalTimerTimer(); };
}

TTankSetupForm::~TTankSetupForm() = default;

CMistbox6106Params* TTankSetupForm::PodRecord() const {
    CRigParams* rig = env_.Config->CurrentRig.Get();
    return rig ? &rig->Mistbox6106Params : nullptr;
}

// With 7 boom sections and a pod record of 15 the result is 7; with 20 and 20 it is 15. No
// sections, or no current rig, still gives 1, so callers can clamp to a valid range starting at 1.
int TTankSetupForm::MaxTestSection() const {
    const CRigParams* rig = env_.Config->CurrentRig.Get();
    if (!rig) return 1;
    // The boom's own sections: the pod is told that many, so a section past
    // them would count no flow. The pod record's Sections can stay at its
    // default above them.
    const int sections = std::min<int>(rig->SectionParams.NumberOfSections, rig->Mistbox6106Params.Sections);
    return std::clamp(sections, 1, kMaxPodSections);
}

void TTankSetupForm::FormCreate() {
    TUIBaseForm::FormCreate();
    jobpages::ShowJobBadge(*this, env_);
    TitlePanel->SetCaption("TANK " + std::to_string(TankNumber) + " SETUP");
    CurrentItem = nullptr;
    MenuItem1Click();
}

// ---- rows -----------------------------------------------------------------------------

void TTankSetupForm::PlaceRow(int n, const char* caption, eMenuType type, eButtonType button, const char* units,
                              const std::string& help) {
    InitBaseMenuItem(n);
    jobpages::DescribeRow(*this, n, caption, type, button, units, help);
}

void TTankSetupForm::InitMenuItem1() {
    PlaceRow(1, "RATE", emt_DOUBLE, ebt_TOGGLE, UseUSUnits ? "Gal/Ac" : "L/Ha", "CHANGE THE DEFAULT RATE FOR THIS TANK");
    RateRow.Bind(MenuItem1, &ShownRate, WorkBin.TargetRate, {eut_L_PER_HA, UseUSUnits ? eut_GAL_PER_ACRE : eut_L_PER_HA},
                 0, 6553, 1);
}

void TTankSetupForm::InitMenuItem2() {
    PlaceRow(2, "STEP", emt_DOUBLE, ebt_TOGGLE, "", "SET THE STEP TO TOGGLE RATE");
    // The adjusted step goes into WorkBin itself, because the row edits that field in place and
    // has no commit. A stored step that is raised here therefore counts as a change when the page
    // closes.
    WorkBin.RateStep = TankRateStepOrLeast(WorkBin.RateStep, UseUSUnits);
    jobpages::BindDouble(MenuItem2, &WorkBin.RateStep, TankRateStepOrLeast(0.0, UseUSUnits), 6553, 1);
}

void TTankSetupForm::InitMenuItem3() {
    PlaceRow(3, "TANK VOLUME", emt_DOUBLE, ebt_TOGGLE, UseUSUnits ? "Gal" : "L", "SET THE MAX TANK VOLUME");
    VolumeRow.Bind(MenuItem3, &ShownVolume, WorkBin.TankMax, {eut_LITRE, UseUSUnits ? eut_GALLON : eut_LITRE}, 0,
                   100000, 1);
}

void TTankSetupForm::InitMenuItem4() {
    PlaceRow(4, "PRODUCTS", emt_STRING, ebt_DRILL_DOWN, "", "CONFIGURE THE PRODUCTS IN THIS TANK");
    MenuItem4->SetValue("");
}

// The unit pair is crossed because the factor is per volume: 100 pulses per litre must show as
// about 378.5 per gallon, and 100 gallons per minute become about 378.5 litres per minute, the
// same multiplication by 3.785.
void TTankSetupForm::InitMenuItem5() {
    PlaceRow(5, "FLOW CAL", emt_DOUBLE, ebt_TOGGLE, UseUSUnits ? "PPG" : "PPL",
             UseUSUnits ? "CONFIGURE THE FLOW PULSES PER GALLON" : "CONFIGURE THE FLOW PULSES PER LITRE");
    // Pulses per litre become pulses per gallon as gallons per minute become litres per minute.
    FlowCalRow.Bind(MenuItem5, &ShownFlowCal, WorkBin.CalFactor,
                    {eut_GAL_PER_MIN, UseUSUnits ? eut_L_PER_MIN : eut_GAL_PER_MIN}, 0, 9999.9, 1);
}

void TTankSetupForm::InitMenuItem6() {
    PlaceRow(6, "TEST PULSES", emt_INTEGER, ebt_TOGGLE, "", "");
    MenuItem6->SetIntMin(0);
    MenuItem6->SetIntMax(10000);
    // Bound by pointer, so a new count just needs ForceValueReDraw to appear. The row is disabled
    // because the count comes from the pod, not from the user.
    MenuItem6->SetIntValue(&CountedPulses);
    MenuItem6->setEnabled(false);
    MenuItem6->SetHasButton(false);
}

void TTankSetupForm::InitMenuItem7() {
    PlaceRow(7, "TEST VOLUME", emt_DOUBLE, ebt_TOGGLE, UseUSUnits ? "Gal" : "L",
             UseUSUnits ? "ENTER THE FLOW VOLUME IN GALLONS" : "ENTER THE FLOW VOLUME IN LITRES");
    // TestVolume stays in the displayed unit; the factor computed from it is what gets converted.
    jobpages::BindDouble(MenuItem7, &TestVolume, 0, 10000, 1);
}

void TTankSetupForm::InitMenuItem8() {
    PlaceRow(8, "TEST SECTION", emt_INTEGER, ebt_TOGGLE, "", "SET THE SECTION TO USE WHILEST CALIBRATING FLOW");
    MenuItem8->SetIntMin(1);
    // Ignored for a one-section rig (the row keeps 1..100): the commit and
    // the pod command clamp too.
    MenuItem8->SetIntMax(MaxTestSection());
    // TestSection is static and may come from a page opened for a rig with more sections, so it is
    // brought into range before the row shows it.
    TestSection = std::clamp(TestSection, 1, MaxTestSection());
    MenuItem8->SetIntValue(&TestSection);
}

void TTankSetupForm::InitMenuItem9() { InitBaseMenuItem(9), pages::HideRow(*this, 9); }
void TTankSetupForm::InitMenuItem10() { InitBaseMenuItem(10), pages::HideRow(*this, 10); }
void TTankSetupForm::InitMenuItem11() { InitBaseMenuItem(11), pages::HideRow(*this, 11); }
void TTankSetupForm::InitMenuItem12() { InitBaseMenuItem(12), pages::HideRow(*this, 12); }

// ---- row actions ------------------------------------------------------------------------

bool TTankSetupForm::ToggleNumberRow(CUIMenuItem* item) {
    // EditState 0 means this press opens the edit, so a running calibration ends before another
    // row takes over.
    if (EditState == 0 && CalRunning) StopFlowCalibration();
    return pages::NumberRowPress(*this, item);
}

void TTankSetupForm::MenuItem1ButtonAction() {
    if (ToggleNumberRow(MenuItem1)) RateRow.Commit(WorkBin.TargetRate);
}

void TTankSetupForm::MenuItem2ButtonAction() { ToggleNumberRow(MenuItem2); }

void TTankSetupForm::MenuItem3ButtonAction() {
    if (ToggleNumberRow(MenuItem3)) VolumeRow.Commit(WorkBin.TankMax);
}

void TTankSetupForm::MenuItem4ButtonAction() {
    if (CalRunning) StopFlowCalibration();
    TakeChildFlags(OpenSetupPage<TProductsForm>(nullptr, env_, TankNumber, 0));
}

void TTankSetupForm::MenuItem5ButtonAction() {
    // The first press opens the row and offers CAL without touching the pod. The second ends a run
    // still going, then commits the factor and restores the buttons.
    if (EditState == 0) {
        EditState = 1;
        MenuItem5->SetMenuState(emss_TOGGLE);
        CalStopRequested = false;
        ShowCalButton(true);
        return;
    }
    if (CalRunning) StopFlowCalibration();
    EditState = 0;
    MenuItem5->SetMenuState(emss_SELECTED);
    TakeFlowCal();
    ShowCalButton(false);
    ShowUpDownButtons(true);
    ShowEnterButton(true);
}

void TTankSetupForm::TakeFlowCal() {
    FlowCalRow.Commit(WorkBin.CalFactor);
    // The current rig's pod record gets the factor at once, without waiting for the page to close.
    if (CMistbox6106Params* pod = PodRecord()) pod->PPL.store(WorkBin.CalFactor);
    MenuItem5->ForceValueReDraw();
}

void TTankSetupForm::MenuItem7ButtonAction() {
    if (!ToggleNumberRow(MenuItem7)) return;
    if (CountedPulses == 0) return;  // nothing counted: the factor stays
    if (TestVolume <= 0.0) {
        // A forgotten entry would wipe the calibration.
        MessageBar1->SetCaption(kEnterTestVolumeText);
        return;
    }
    // Pulses per litre (per gallon in US units), cut to one decimal.
    WorkBin.CalFactor = FlowCalRow.ToStored(units::TruncateDecimals(CountedPulses / TestVolume, 1));
    FlowCalRow.Reshow(WorkBin.CalFactor);
    TakeFlowCal();
}

void TTankSetupForm::MenuItem8ButtonAction() {
    if (!ToggleNumberRow(MenuItem8)) return;
    TestSection = std::clamp(TestSection, 1, MaxTestSection());
    MenuItem8->ForceValueReDraw();
}

// ---- flow calibration ---------------------------------------------------------------------

void TTankSetupForm::CalButtonAction() {
    // CAL acts just while the FLOW CAL row is open, the state set by the first press in
    // MenuItem5ButtonAction.
    if (EditState != 1 || CurrentItem != MenuItem5) return;
    CalStopRequested = false;
    ShowUpDownButtons(false);
    ShowEnterButton(false);
    ShowLeftRightButtons(false);
    ShowStopButton(true);
    CalRunning = true;
    TestVolume = 0.0;
    CountedPulses = 0;
    // The shared total is zeroed before the pod starts, so that the count read later covers this
    // run alone.
    env_.Work->SetPodFlowPulseTotal(0);
    MenuItem6->ForceValueReDraw();
    MenuItem7->ForceValueReDraw();
    // Without a pod interface the page still counts as running, with the timer left off, so STOP
    // and closing take their usual path.
    if (!App || !App->HasPodInterface()) return;

    std::error_code ec;
    // The error code overload does not throw, so a log that is absent or cannot be deleted does
    // not prevent the run.
    std::filesystem::remove(env_.Config->DataRoot() / kFlowCalLogName, ec);
    App->SetPodMaster(true);
    App->ClearPodSections();
    // Manual sections: the kernel's boom update then leaves the pod's
    // sections alone, so the pod counts the test section alone.
    App->SetPodManualSections(true);
    App->SetPodManual();
    App->SetPodSection(std::clamp(TestSection, 1, MaxTestSection()), true);
    App->SetPodFlushLine1(true);
    App->SetPodFlushLine2(false);
    ScreenClock().Sleep(kPodPauseMs);
    App->SetPodMode(kPodFlowCalStart);
    CalTimer->SetInterval(kCalPollMs);
    CalTimer->SetEnabled(true);
}

// Takes back the switches set by CalButtonAction, then sends the stop command after the pause. The
// total is read last, so pulses arriving during the pause are included. The timer is started once
// more with the longer interval; as CalStopRequested is set, its tick just switches it off.
void TTankSetupForm::StopPod() {
    if (App && App->HasPodInterface()) {
        App->SetPodMaster(false);
        App->ClearPodSections();
        App->ClearPodManual();
        App->SetPodManualSections(false);
        App->SetPodFlushLine1(false);
        App->SetPodFlushLine2(false);
        ScreenClock().Sleep(kPodPauseMs);
        App->SetPodMode(kPodStop);
    }
    CountedPulses = env_.Work->GetPodFlowPulseTotal();
    MenuItem6->ForceValueReDraw();
    CalStopRequested = true;
    CalTimer->SetEnabled(false);
    CalTimer->SetInterval(kCalLastPollMs);
    CalTimer->SetEnabled(true);
}

void TTankSetupForm::StopButtonAction() {
    if (EditState != 1) return;
    // Cleared so that a later press or closing does not stop the pod a second time. EditState
    // stays 1, so CAL can start another run or the next press can commit the row.
    CalRunning = false;
    ShowCalButton(true);
    ShowUpDownButtons(true);
    ShowEnterButton(true);
    ShowLeftRightButtons(true);
    StopPod();
}

// Unlike STOP, this does not offer CAL again, because its callers are leaving the row or the page.
void TTankSetupForm::StopFlowCalibration() {
    CalRunning = false;
    ShowStopButton(false);
    ShowUpDownButtons(true);
    ShowEnterButton(true);
    ShowLeftRightButtons(true);
    StopPod();
}

void TTankSetupForm::CalTimerTimer() {
    // After a stop StopPod has already taken the final count, so the tick ends the polling without
    // reading again.
    if (CurrentItem != MenuItem5 || MenuItem5->GetMenuState() != emss_TOGGLE || CalStopRequested) {
        CalTimer->SetEnabled(false);
        return;
    }
    CountedPulses = env_.Work->GetPodFlowPulseTotal();
    MenuItem6->ForceValueReDraw();
}

// ---- leaving -------------------------------------------------------------------------------

void TTankSetupForm::FormDestroy() {
    CalTimer->SetEnabled(false);
    if (CalRunning) StopFlowCalibration();
    // StopPod starts the timer again, so it has to be switched off a second time before the page
    // goes away.
    CalTimer->SetEnabled(false);
    if (CRigParams* rig = env_.Config->CurrentRig.Get()) {
        // The pod record is updated and saved even when nothing was edited; the comparison below
        // guards the bin record alone.
        CopyTankToPodRecord(WorkBin, rig->Mistbox6106Params);
        jobpages::SavePodRecord(this, env_, *rig);
    }
    if (WorkBin == JobBin) return;
    auto record = std::make_unique<CBinData>(WorkBin);
    // A change becomes an additional record under the next Id, and the existing one is not
    // altered.
    record->Id = env_.Job->NextBinDataId();
    if (jobpages::AddJobRecord(env_, this, env_.Job->BinRecords, std::move(record), "the tank's bin record"))
        jobpages::FinishJobWrites(env_);
}
