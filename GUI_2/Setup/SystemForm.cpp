/*
 * Runs the system menu: display and job settings, the data drive, import and export, and the ways
 * into the GPS, tag name and debug pages. Rows show the global settings or the rig in use; number
 * rows edit working copies and write back on the committing press. Most of these changes reach the
 * database when FormDestroy saves the globals and the rig. A timer watches the mounted drives and
 * withdraws a chosen drive that has gone, together with the import and export rows. It is stopped
 * wherever a tick could disturb a drive choice, an import or an export.
 */
#include "GUI_2/Setup/SystemForm.h"

#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Platform/Version.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/Pages/PageJob.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Pages/VolumeSource.h"
#include "GUI_2/Program/CommsSource.h"
#include "GUI_2/Program/DebugForm.h"
#include "GUI_2/Setup/GPSSetupForm.h"
#include "GUI_2/Setup/SetupRules.h"
#include "GUI_2/Setup/TagNameForm.h"

std::string TUISystemForm::GetVersionText() { return AV_VERSION_TEXT; }

TUISystemForm::TUISystemForm(QWidget* owner, const pages::SPageEnv& env)
    : TUIBaseForm(owner, env.Config),
      env_(env),
      config_(env.Config),
      rig_(env.Config ? env.Config->CurrentRig.Get() : nullptr) {
    DriveTimer = new TScreenTimer(this);
    DriveTimer->SetInterval(kDriveCheckMs);
    // Kept off until FormCreate has set up the rows, because a tick reads row 6 and may clear and
    // save the drive setting.
    DriveTimer->SetEnabled(false);
    DriveTimer->OnTimer = [this] { DriveTimerTimer(); };
    if (config_ && config_->Globals) BrightnessWork = config_->Globals->ScreenBrightness.load();
}

TUISystemForm::~TUISystemForm() {
    DriveTimer->SetEnabled(false);
    // FormDestroy may have run already; its destroyed_ flag keeps the records from being saved a
    // second time. The call from a destructor runs this class's own version.
    FormDestroy();
}

// An empty DataDrive means that no drive is chosen. Rows 9 and 10 and their actions all depend on
// this one test.
bool TUISystemForm::DataDriveSet() const { return config_ && config_->Globals && !config_->Globals->DataDrive.empty(); }

void TUISystemForm::SaveGlobals() {
    if (config_ && config_->Globals) pages::SaveRecord(this, config_->Db, *config_->Globals, "Id 1");
}

void TUISystemForm::SaveRig() {
    if (rig_ && config_) pages::SaveRecord(this, config_->Db, *rig_, "Id " + std::to_string(rig_->Id));
}

// ---- creation and leaving -----------------------------------------------------------

void TUISystemForm::FormCreate() {
    // This and the drive list come before the rows are set up: InitMenuItem7 reads ShowMaxRate,
    // and InitMenuItem6 looks the stored drive up in DriveList.
    ShowMaxRate = rig_ && ControlTypeHasRateLegend(rig_->ControlType.load());
    FillDriveList();
    TUIBaseForm::FormCreate();
    UIMenu1->hide();
    UIMenu1->setEnabled(false);
    CurrentItem = nullptr;
    MenuItem1Click();
    TitlePanel->SetCaption("SYSTEM MENU - V " + GetVersionText());
    DriveTimer->SetEnabled(true);
    ShowNextButton(true);
}

void TUISystemForm::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // Stopped before saving so that no later tick changes the drive setting or saves it again.
    DriveTimer->SetEnabled(false);
    SaveGlobals();
    SaveRig();
}

void TUISystemForm::FollowRigInUse() {
    CRigParams* inUse = config_ ? config_->CurrentRig.Get() : nullptr;
    if (inUse == rig_) return;
    // What was committed on the rig the page opened with is kept.
    SaveRig();
    // Moved only after SaveRig, which saves whatever rig rig_ points to.
    rig_ = inUse;
    ShowMaxRate = rig_ && ControlTypeHasRateLegend(rig_->ControlType.load());
    // Rows 4 and 7 are set up again because they depend on the rig: row 4 shows its coverage
    // distance, and row 7 is shown or hidden by its control type.
    InitMenuItem4();
    InitMenuItem7();
    if (CurrentItem) CurrentItem->SetMenuState(emss_SELECTED);
}

// ---- the data drives -----------------------------------------------------------------

void TUISystemForm::FillDriveList() {
    // A volume source given by the environment takes the place of the system's own.
    IVolumeSource& volumes = env_.Volumes ? *env_.Volumes : SystemVolumes();
    DriveList.Clear();
    for (const std::string& entry : DataDriveEntries(volumes.MountedVolumes())) DriveList.Add(entry);
}

void TUISystemForm::DriveTimerTimer() {
    const std::string shown = MenuItem6->GetValue();
    FillDriveList();
    // The shown drive is still mounted, so the choice stands and the tick ends without a save.
    if (!shown.empty() && DriveList.IndexOfName(shown) >= 0) return;
    // Nothing chosen stays nothing: no save every tick for it.
    if (shown.empty() && !DataDriveSet()) return;
    // Reached when the shown drive has gone, or when the row is empty although a drive is stored,
    // as happens if it was not mounted when the page opened. The setting is cleared and saved, and
    // rows 9 and 10 hide. The next tick then finds nothing shown and nothing set, and stops
    // earlier.
    MenuItem6->SetValue("");
    if (config_ && config_->Globals) config_->Globals->DataDrive.clear();
    SaveGlobals();
    InitMenuItem9();
    InitMenuItem10();
}

// ---- rows ------------------------------------------------------------------------------

void TUISystemForm::HideRow(int n) {
    CUIMenuItem* row = MenuItems[size_t(n - 1)];
    row->SetValue("");
    row->hide();
    row->setEnabled(false);
    HelpText[size_t(n - 1)].clear();
}

// Undoes what HideRow did, so a row can come and go through repeated calls of its Init method.
// Units are cleared here, so a row that sets its own must do so afterwards.
void TUISystemForm::InitRow(int n, const std::string& caption, const std::string& help) {
    InitBaseMenuItem(n);
    CUIMenuItem* row = MenuItems[size_t(n - 1)];
    row->SetCaption(caption);
    row->SetDescription("");
    row->SetUnits("");
    row->show();
    row->setEnabled(true);
    HelpText[size_t(n - 1)] = help;
}

void TUISystemForm::InitActionRow(int n, const std::string& caption, const std::string& help, bool shown) {
    InitRow(n, caption, help);
    CUIMenuItem* row = MenuItems[size_t(n - 1)];
    row->SetButtonType(ebt_DRILL_DOWN);
    row->SetValue("");
    // Hidden last, because InitRow has just shown and enabled the row and set its help text.
    if (!shown) HideRow(n);
}

void TUISystemForm::InitMenuItem1() {
    InitActionRow(1, "GPS SETUP", "CONFIGURE GPS PORT AND VIEW LIVE FEED", true);
}

void TUISystemForm::InitMenuItem2() {
    InitRow(2, "DISPLAY UNITS", "CONFIGURE THE DISPLAY UNITS THE APPLICATION IS USING");
    MenuItem2->SetValue(ValueToPicklistName(eplt_DISPLAY_UNITS, config_ ? config_->Globals->DisplayUnits.load() : 0));
}

void TUISystemForm::InitMenuItem3() {
    InitRow(3, "BOUNDARY CREATE", "SPECIFY WHETHER OR NOT TO CREATE BOUNDARIES");
    MenuItem3->SetValue(ValueToPicklistName(eplt_YES_NO, config_ && config_->Globals->CreateBoundaries ? 1 : 0));
}

void TUISystemForm::InitMenuItem4() {
    if (!rig_) {
        InitBaseMenuItem(4);
        return HideRow(4);
    }
    InitRow(4, "COVERAGE MIN", "CONFIGURE THE MINIMUM DISTANCE BETWEEN COVERAGE LINES");
    MenuItem4->SetMenuType(emt_DOUBLE);
    // A local copy, so setting up the row leaves the rig's value alone. The rig keeps metres, the
    // row edits CoverageMinWork in the display unit, and MenuItem4ButtonAction writes the result
    // back.
    double metres = rig_->MinCoverageDistance.load();
    CoverageMinRow.Bind(MenuItem4, &CoverageMinWork, metres, {eut_METRE, UseUSUnits ? eut_FOOT : eut_METRE}, 0.5, 10,
                        1);
}

void TUISystemForm::InitMenuItem5() {
    InitRow(5, "BRIGHTNESS", "ENTER THE BRIGHTNESS INTENSITY FOR 9000 SCREEN");
    // The row is offered only while the terminal controller is present; MenuItem5ButtonAction
    // relies on the hidden state to refuse a press.
    if (!env_.Work || !env_.Work->GetRQ9000Present()) return HideRow(5);
    MenuItem5->SetMenuType(emt_INTEGER);
    pages::BindInt(MenuItem5, &BrightnessWork, 1, 10);
}

void TUISystemForm::InitMenuItem6() {
    InitRow(6, "DATA DRIVE", "ENTER THE DRIVE WHERE DATA WILL BE EXPORTED TO OR IMPORTED FROM");
    const std::string drive = config_ ? config_->Globals->DataDrive : std::string();
    // A stored drive that is not mounted shows as empty. The setting itself is untouched here; the
    // next timer tick clears it if the drive is still missing.
    MenuItem6->SetValue(DriveList.IndexOfName(drive) >= 0 ? drive : "");
}

void TUISystemForm::InitMenuItem7() {
    // Row 7 needs a rig whose control type has a rate legend. The base set-up still runs before
    // the row is hidden.
    if (!ShowMaxRate || !config_) {
        InitBaseMenuItem(7);
        return HideRow(7);
    }
    InitRow(7, "MAXIMUM RATE", "ENTER THE MAXIMUM APPLICATION RATE");
    MenuItem7->SetMenuType(emt_DOUBLE);
    // The stored rate is in litres per hectare whatever unit the row shows. Binding works on this
    // copy, so ResF1 changes only at the commit.
    double rate = config_->Globals->ResF1;
    MaxRateRow.Bind(MenuItem7, &MaxRateWork, rate, {eut_L_PER_HA, UseUSUnits ? eut_GAL_PER_ACRE : eut_L_PER_HA}, 0,
                    6553, 0);
    MenuItem7->SetUnits(UseUSUnits ? "Gal/Ac" : "L/Ha");
}

void TUISystemForm::InitMenuItem8() {
    InitRow(8, "NUDGE AMOUNT", "CONFIGURE THE AMOUNT TO NUDGE BY EACH BUTTON PRESS");
    MenuItem8->SetMenuType(emt_DOUBLE);
    // Without a configuration the row still shows a value, 0.02 m.
    double metres = config_ ? config_->Globals->NudgeAmount : 0.02;
    NudgeRow.Bind(MenuItem8, &NudgeWork, metres, {eut_METRE, UseUSUnits ? eut_FOOT : eut_METRE}, 0.001, 20, 3);
    MenuItem8->SetUnits(UseUSUnits ? "ft" : "m");
}

void TUISystemForm::InitMenuItem9() {
    InitActionRow(9, "IMPORT DATA", "IMPORT EXISTING DATA INTO NEW MASTER FILE", DataDriveSet());
}

void TUISystemForm::InitMenuItem10() {
    InitActionRow(10, "EXPORT DATA", "EXPORT DATA FROM A JOB TO A FILE ON DISK", DataDriveSet());
}

void TUISystemForm::InitMenuItem11() {
    InitRow(11, "SHOW MAP", "SPECIFY WHETHER OR NOT TO DISPLAY RATE APLLICATION MAP");
    MenuItem11->SetValue(ValueToPicklistName(eplt_YES_NO, config_ && config_->Globals->ResI1 ? 1 : 0));
}

void TUISystemForm::InitMenuItem12() {
    // Tag names need an open store; the row's action makes the same test before opening the page.
    InitActionRow(12, "TAG NAMES", "CONFIGURE DEFINED TAG NAMES", env_.Store && env_.Store->IsOpen());
}

// ---- editing -----------------------------------------------------------------------------

int32_t TUISystemForm::CommitPick(CUIMenuItem* row, int type, int32_t stored) {
    // Turns the chosen entry into its stored number. With no entry chosen the old number is
    // returned, so callers can store the result without a test of their own, and the row shows
    // that number's name again.
    const auto name = setup::PickedName(PickList, PickListIndex);
    const int32_t value = name ? PicklistNameToValue(type, *name) : stored;
    row->SetValue(ValueToPicklistName(type, value));
    return value;
}

bool TUISystemForm::NumberPress(CUIMenuItem* row, const std::function<void()>& commit) {
    // The caller's commit does the storing; Ended then brings back the arrow buttons when the
    // change is over.
    return setup::NumberRowPress(*this, row, {.Commit = commit, .Ended = [this] {
                                                  ShowUpDownButtons(true);
                                                  ShowLeftRightButtons(true);
                                              }});
}

// ---- row actions ---------------------------------------------------------------------------

void TUISystemForm::MenuItem1ButtonAction() {
    TakeChildFlags(OpenSetupPage<TGPSSetupForm>(nullptr, env_));
}

void TUISystemForm::MenuItem2ButtonAction() {
    if (!config_) return;
    if (EditState == 0) return setup::BeginPickRow(*this, MenuItem2, DisplayUnitsPicklist);
    // Without an attached list there is no choice to read, so the setting stays as it is and the
    // row change is simply ended.
    if (PickList) {
        const int32_t units = CommitPick(MenuItem2, eplt_DISPLAY_UNITS, config_->Globals->DisplayUnits.load());
        config_->Globals->DisplayUnits.store(units);
        // Set before the three rows below are set up again, because their binding reads UseUSUnits
        // to pick the shown unit. Value 0 means metric and anything else US units.
        UseUSUnits = units != 0;
        InitMenuItem4();
        InitMenuItem7();
        InitMenuItem8();
        // The rows were set up again: the current one keeps its look.
        if (CurrentItem && CurrentItem != MenuItem2) CurrentItem->SetMenuState(emss_SELECTED);
    }
    setup::EndPickRow(*this, MenuItem2, MenuItem2->GetValue());
}

void TUISystemForm::MenuItem3ButtonAction() {
    if (!config_) return;
    if (EditState == 0) return setup::BeginPickRow(*this, MenuItem3, YesNoPicklist);
    if (PickList) {
        const bool on = config_->Globals->CreateBoundaries.load();
        // The present setting is passed in as the fallback, so ending without a choice stores the
        // same value again.
        config_->Globals->CreateBoundaries.store(CommitPick(MenuItem3, eplt_YES_NO, on ? 1 : 0) != 0);
    }
    setup::EndPickRow(*this, MenuItem3, MenuItem3->GetValue());
}

void TUISystemForm::MenuItem4ButtonAction() {
    if (!rig_) return;
    NumberPress(MenuItem4, [this] {
        double metres = rig_->MinCoverageDistance.load();
        // Commit answers false for an unchanged row. The rig then keeps its exact metres instead
        // of a value converted to feet and back.
        if (CoverageMinRow.Commit(metres)) rig_->MinCoverageDistance.store(metres);
    });
}

void TUISystemForm::MenuItem5ButtonAction() {
    if (!config_ || MenuItem5->isHidden()) return;
    NumberPress(MenuItem5, [this] {
        // The setting first: the kernel sends what it finds once the flag is up.
        config_->Globals->ScreenBrightness.store(BrightnessWork);
        if (env_.Work) env_.Work->SetBrightnessUpdatePending(true);
    });
}

void TUISystemForm::MenuItem6ButtonAction() {
    if (!config_) return;
    if (EditState == 0) {
        // A tick during the change would refill DriveList, which is the very list being browsed,
        // and could blank the row. The timer starts again on the committing press.
        DriveTimer->SetEnabled(false);
        setup::BeginPickRow(*this, MenuItem6, &DriveList);
        // When the stored drive is not in the list, browsing starts at the first one, so an
        // immediate second press chooses that drive. With no drives mounted the index stays
        // negative.
        if (DriveList.Count() > 0 && PickListIndex < 0) {
            PickListIndex = 0;
            MenuItem6->SetValue(DriveList.Names(0));
        }
        HideFifthPositionButtons();
        HideSixthPositionButtons();
        return;
    }
    // Unlike the other pick rows, this one does not keep the stored value when nothing was chosen:
    // the drive becomes empty, and rows 9 and 10 disappear.
    const std::string drive = setup::PickedName(PickList, PickListIndex).value_or("");
    config_->Globals->DataDrive = drive;
    // Saved at once, as the timer does when a drive goes, and not left to FormDestroy like the
    // other settings.
    SaveGlobals();
    InitMenuItem9();
    InitMenuItem10();
    setup::EndPickRow(*this, MenuItem6, drive);
    DriveTimer->SetEnabled(true);
}

void TUISystemForm::MenuItem7ButtonAction() {
    if (!ShowMaxRate || !config_) return;
    NumberPress(MenuItem7, [this] {
        MaxRateRow.Commit(config_->Globals->ResF1);
        // The coverage legend is built from the maximum rate, so it is set up again after the
        // commit, even if the rate did not change.
        InitCoverageLegend(config_->Globals->ResF1);
    });
}

void TUISystemForm::MenuItem8ButtonAction() {
    if (!config_) return;
    NumberPress(MenuItem8, [this] { NudgeRow.Commit(config_->Globals->NudgeAmount); });
}

void TUISystemForm::MenuItem9ButtonAction() {
    if (!DataDriveSet()) return;
    // Stopped while the import page is open, so that a tick cannot clear the drive setting or save
    // it during an import.
    DriveTimer->SetEnabled(false);
    if (env_.Hooks.OpenImport) TakeChildFlags(env_.Hooks.OpenImport(nullptr, env_));
    DriveTimer->SetEnabled(true);
}

void TUISystemForm::MenuItem10ButtonAction() {
    if (!DataDriveSet()) return;
    ExportData();
}

void TUISystemForm::MenuItem11ButtonAction() {
    if (!config_) return;
    if (EditState == 0) return setup::BeginPickRow(*this, MenuItem11, YesNoPicklist);
    if (PickList) config_->Globals->ResI1 = CommitPick(MenuItem11, eplt_YES_NO, config_->Globals->ResI1 ? 1 : 0) != 0;
    setup::EndPickRow(*this, MenuItem11, MenuItem11->GetValue());
}

void TUISystemForm::MenuItem12ButtonAction() {
    if (!env_.Store || !env_.Store->IsOpen()) return;
    TakeChildFlags(OpenTagNamesPage(nullptr, env_, false, nullptr));
}

void TUISystemForm::NextButtonAction() {
    // This method owns comms and frees it on return, so the debug page may use the pointer only
    // during the call. Without an application object the page gets null.
    std::unique_ptr<ICommsSource> comms;
    if (env_.App) comms = std::make_unique<TCommsSourceOf<CAgrivueApp>>(*env_.App);
    TakeChildFlags(OpenSetupPage<TDebugForm>(this, comms.get(), config_));
}

// ---- export --------------------------------------------------------------------------------

bool ConfirmCloseJob(TUIBaseForm* page, CConfigParams* config) {
    TAVDialogForm dialog(page, config);
    dialog.SetTitle("JOB SELECT CONFIRMATION");
    dialog.SetMessage(
        "  You have chosen to go to the \n"
        "  EXPORT/DELETE DATA FORM which will\n"
        "  result in the current job being \n"
        "  closed. \n"
        "  DO YOU WISH TO CLOSE THE\n"
        " CURRENT JOB?");
    dialog.NegativeButton->SetCaption("NO");
    dialog.PositiveButton->SetCaption("YES");
    // Only the YES button's result counts as consent; any other way out of the dialog answers
    // false.
    const bool yes = dialog.exec() == mrYes;
    if (page) {
        // A request to leave the program made in the dialog is passed on to the page. The answer
        // is still returned, so a caller has to look at ExitApplication as well as the result.
        page->ExitApplication = dialog.ExitApplication;
        if (page->ExitApplication) page->ExitButtonClick();
    }
    return yes;
}

void TUISystemForm::ExportData() {
    DriveTimer->SetEnabled(false);
    // Both tests are needed: the dialog may have been answered, yet the program may be on its way
    // out, and then the job must not be closed here.
    if (ConfirmCloseJob(this, config_) && !ExitApplication) {
        // The job has to be closed before the export page opens. If that fails, the page stays as
        // it was and shows the reason in the message bar.
        if (!pages::CloseOpenJob(env_, this)) {
            MessageBar1->SetCaption(pages::kJobNotClosedText);
        } else {
            if (env_.Hooks.OpenExport) env_.Hooks.OpenExport(nullptr, env_);
            if (env_.Hooks.OpenJobSelection) {
                TakeChildFlags(env_.Hooks.OpenJobSelection(nullptr, env_));
                // The flags just taken may have closed this page, and then its rows are left
                // alone. Otherwise the job selection may have brought another rig into use, so the
                // page saves the old rig and moves to the new one.
                if (!IsClosed()) FollowRigInUse();
            } else if (env_.App) {
                // No job selection to load a job and resume the kernel.
                env_.App->ResumeKernel();
            }
        }
    }
    // Reached on each path, also after NO or a job that could not be closed, so drive watching
    // resumes.
    DriveTimer->SetEnabled(true);
}
