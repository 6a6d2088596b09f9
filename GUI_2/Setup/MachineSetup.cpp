/*
 * Lets the operator pick or create a rig, choose its controller and autosteer kind, and open the
 * pages that hold the details. Edits go straight into the live rig, while SavedRig keeps a copy
 * from the last save point; SaveRigIfChanged compares the two and writes only the records that
 * differ. It has to run before ShowRig moves to another rig, because ShowRig replaces that copy.
 * The child pages work on the same live rig, so the status rows are redrawn when they return.
 */
#include "GUI_2/Setup/MachineSetup.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/JobPersist/JobActivation.h"
#include "GUI_2/Pages/PageJob.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Setup/AutoSteer1.h"
#include "GUI_2/Setup/InterfaceGeneric.h"
#include "GUI_2/Setup/PodPages.h"
#include "GUI_2/Setup/LayoutPage.h"
#include "GUI_2/Pages/TypedName.h"
#include "GUI_2/Setup/NewRigForm.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {

constexpr const char* kSetup = "SETUP";
constexpr const char* kNotSetup = "NOT SETUP";

const char* SetupText(bool isSetup) { return isSetup ? kSetup : kNotSetup; }

// The IsSetup that row 6 shows: the rig's own for the screen and the boom
// status module, else the record of the controller type.
bool ControllerIsSetup(const CRigParams& rig) {
    // The 6106 and 6120 pods share one record, and the ASCII variant is answered by the 6110 case
    // because that is its stored type. A type without a case reads as not set up.
    switch (rig.ControlType.load()) {
        case ect_SCREEN:
        case ect_ROWLINK_NG_6300: return rig.IsSetup;
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_AUTO_SPRAY_BOOM_6120: return rig.Mistbox6106Params.IsSetup;
        case ect_AUTO_SPRAY_BOOM_6107: return rig.Mistbox6107Params.IsSetup;
        case ect_AUTO_SPRAY_BOOM_6110: return rig.Mistbox6110Params.IsSetup;
        case ect_AUTO_SPRAY_BOOM_6107H: return rig.Mistbox6107HParams.IsSetup;
        case ect_AUTO_SPRAY_BOOM_6109H: return rig.Mistbox6109HParams.IsSetup;
        case ect_7300: return rig.SprayController7300Params.IsSetup;
        case ect_73V1: return rig.SprayController73V1Params.IsSetup;
        case ect_VRC_8000: return rig.VRC8000Params.IsSetup;
        case ect_AUTO_SPRAY_BOOM_XXXX: return rig.MistboxXXXXParams.IsSetup;
        case ect_VRC_8500: return rig.VRC8500Params.IsSetup;
        default: return false;
    }
}

// Covers the rig's own row only; the nested records have tests of their own. A field left out here
// does not cause a save when it alone changes.
bool SameRigRow(const CRigParams& a, const CRigParams& b) {
    return a.Id == b.Id && a.Name.Get() == b.Name.Get() && a.ControlType.load() == b.ControlType.load() &&
           a.IsSetup == b.IsSetup && a.MinCoverageDistance.load() == b.MinCoverageDistance.load() &&
           a.PRunlineAddOn.load() == b.PRunlineAddOn.load() && a.MinBoundaryLine.load() == b.MinBoundaryLine.load() &&
           a.MaxBoundaryLine.load() == b.MaxBoundaryLine.load();
}

// The stored columns only: the run-time fields change with every sentence
// of the autosteer controller.
#define AV_COLUMN_SAME(type, name, def) &&::avfields::Same(a.name, b.name)
// The macro turns each column of the list into one more && term after the first two tests, so a
// column added to AV_AUTOSTEER_COLUMNS is compared without a change here. The gyro centres sit in
// nested objects and are compared by hand.
bool SameAutoSteerColumns(const CAutoSteerParams& a, const CAutoSteerParams& b) {
    return a.RigId == b.RigId && a.IsSetup == b.IsSetup AV_AUTOSTEER_COLUMNS(AV_COLUMN_SAME) &&
           a.Gyro1.Centre.load() == b.Gyro1.Centre.load() && a.Gyro2.Centre.load() == b.Gyro2.Centre.load() &&
           a.Gyro3.Centre.load() == b.Gyro3.Centre.load();
}
#undef AV_COLUMN_SAME

}  // namespace

TMachineSetupForm::TMachineSetupForm(QWidget* owner, const pages::SPageEnv& env)
    : TUIBaseForm(owner, env.Config), Env(env), App(env.App) {
    CRigParams* rig = env.Config ? env.Config->CurrentRig.Get() : nullptr;
    // Without a rig in use (no job yet) the first rig of the list.
    if (!rig && env.Config && env.Config->Rigs.Count() > 0) rig = env.Config->Rigs.Objects(0);
    // A null rig is allowed: the rows then show empty text and their actions return early.
    ShowRig(rig);
}

TMachineSetupForm::~TMachineSetupForm() = default;

// Takes a fresh baseline and saves nothing itself. Differences of the rig shown before are
// forgotten here, so a caller that switches rigs must call SaveRigIfChanged first.
void TMachineSetupForm::ShowRig(CRigParams* rig) {
    Rig = rig;
    if (!rig) {
        SavedRig.reset();
        return;
    }
    // The copy is built with the rig's Id because SameRigRow compares that as well.
    SavedRig = std::make_unique<CRigParams>(rig->Id);
    SavedRig->CopyFrom(*rig);
}

std::string TMachineSetupForm::ControlTypeName(const CRigParams& rig) {
    // ASCII is an entry of the pick list but not a stored type. Without this test such a rig would
    // be shown under the name of the 6110.
    if (rig.IsAsciiPodVariant()) return ValueToPicklistName(eplt_CONTROL_TYPE, int32_t(ect_AUTO_SPRAY_BOOM_ASCII));
    return ValueToPicklistName(eplt_CONTROL_TYPE, rig.ControlType.load());
}

void TMachineSetupForm::FormCreate() {
    TUIBaseForm::FormCreate();
    UIMenu1->setVisible(false);
    UIMenu1->setEnabled(false);
    // Cleared so that the click on row 1 starts with no row selected.
    CurrentItem = nullptr;
    MenuItem1Click();
    TitlePanel->SetCaption("MACHINE SETUP");
}

void TMachineSetupForm::FormDestroy() { SaveRigIfChanged(); }

// Called when the page closes and before row 1 leaves the current rig. Each record has its own
// comparison, so a changed layout does not rewrite the autosteer record.
void TMachineSetupForm::SaveRigIfChanged() {
    if (!Rig || !SavedRig || !Env.Config) return;
    DBConnection* db = Env.Config->Db;
    const std::string key = "rig " + std::to_string(Rig->Id);
    bool ok = true;
    // SaveRecord stands to the left of "&& ok" so that it runs even after an earlier failure. The
    // other way round, one failed save would skip the ones after it.
    if (!SameRigRow(*Rig, *SavedRig)) ok = pages::SaveRecord(this, db, *Rig, key) && ok;
    if (Rig->LayoutParams.Differs(SavedRig->LayoutParams))
        ok = pages::SaveRecord(this, db, Rig->LayoutParams, key) && ok;
    if (!SameAutoSteerColumns(Rig->AutoSteerParams, SavedRig->AutoSteerParams))
        ok = pages::SaveRecord(this, db, Rig->AutoSteerParams, key) && ok;
    // The ASCII choice lives here: unsaved, the pod would come back at the
    // wrong baud rate after a power cut.
    if (Rig->ExternalLightBar.Differs(SavedRig->ExternalLightBar))
        ok = pages::SaveRecord(this, db, Rig->ExternalLightBar, key) && ok;
    // A failed save keeps the baseline, so the next save point tries again.
    if (ok) SavedRig->CopyFrom(*Rig);
}

// ---- rows ---------------------------------------------------------------------------

void TMachineSetupForm::InitMenuItem1() {
    setup::ShowRow(*this, 1, ColumnLeft1, RowTop1, ItemWidthDouble, "RIG", "ADD OR SELECT RIG TO CONFIGURE");
    MenuItem1->SetValue(Rig ? Rig->Name.Get() : std::string());
}

void TMachineSetupForm::InitMenuItem2() {
    setup::ShowRow(*this, 2, ColumnLeft1, RowTop2, ItemWidthDouble, "MASTER CONTROL",
                   "SELECT THE MASTER CONTROLLER FOR THE MACHINE");
    MenuItem2->SetValue(Rig ? ControlTypeName(*Rig) : std::string());
}

void TMachineSetupForm::InitMenuItem3() {
    setup::ShowRow(*this, 3, ColumnLeft1, RowTop3, ItemWidthDouble, "AUTOSTEER",
                   "SELECT AUTOSTEER CONFIGURATION FOR THE MACHINE");
    MenuItem3->SetValue(Rig ? ValueToPicklistName(eplt_AUTOSTEER, int32_t(Rig->AutoSteerParams.Type.load()))
                            : std::string());
}

void TMachineSetupForm::InitMenuItem4() { setup::HideRow(*this, 4); }

void TMachineSetupForm::InitMenuItem5() {
    setup::ShowRow(*this, 5, ColumnLeft3, RowTop1, ItemWidth, "LAYOUT", "ACCESS MACHINE LAYOUT CONFIGURATION SCREEN");
    MenuItem5->SetButtonType(ebt_DRILL_DOWN);
    MenuItem5->SetValue(Rig ? SetupText(Rig->LayoutParams.IsSetup) : "");
}

void TMachineSetupForm::InitMenuItem6() {
    setup::ShowRow(*this, 6, ColumnLeft3, RowTop2, ItemWidth, "CONTROL",
                   "ACCESS MACHINE MASTER CONTROLLER CONFIGURATION SCREEN");
    MenuItem6->SetButtonType(ebt_DRILL_DOWN);
    // Outside this range the row shows no status, and MenuItem6ButtonAction refuses the press by
    // the same limits.
    const bool known = Rig && Rig->ControlType.load() >= 0 && Rig->ControlType.load() <= ect_AUTO_SPRAY_BOOM_6120;
    MenuItem6->SetValue(known ? SetupText(ControllerIsSetup(*Rig)) : "");
}

void TMachineSetupForm::InitMenuItem7() {
    // Autosteer kind 1 is the only one with a page to open. Row 3 calls this after a pick, so the
    // row comes and goes with the choice.
    if (!Rig || Rig->AutoSteerParams.Type.load() != 1) {
        setup::HideRow(*this, 7);
        return;
    }
    setup::ShowRow(*this, 7, ColumnLeft3, RowTop3, ItemWidth, "AUTOSTEER", "ACCESS AUTOSTEER CONFIGURATION SCREEN");
    MenuItem7->SetButtonType(ebt_DRILL_DOWN);
    MenuItem7->SetValue(SetupText(Rig->AutoSteerParams.IsSetup));
}

void TMachineSetupForm::InitMenuItem8() { setup::HideRow(*this, 8); }
void TMachineSetupForm::InitMenuItem9() { setup::HideRow(*this, 9); }
void TMachineSetupForm::InitMenuItem10() { setup::HideRow(*this, 10); }
void TMachineSetupForm::InitMenuItem11() { setup::HideRow(*this, 11); }
void TMachineSetupForm::InitMenuItem12() { setup::HideRow(*this, 12); }

// Redraws what depends on the rig shown. Row 1 is left out because its action sets the text
// itself.
void TMachineSetupForm::SetUpRigRows() {
    InitMenuItem2();
    InitMenuItem3();
    InitMenuItem5();
    InitMenuItem6();
    InitMenuItem7();
}

// ---- row 1: the rig shown, or a new one --------------------------------------------

void TMachineSetupForm::MenuItem1ButtonAction() {
    // EditState leads through this row: 0 opens the list of rigs, 1 shows the chosen rig and ends
    // the edit, 2 takes a typed name and goes back to 1.
    if (!Env.Config) return;
    const TPickList rigs(&Env.Config->Rigs);
    if (EditState == 0) {
        PickList = rigs;
        PickListIndex = CConfigParams::IndexOfName(&Env.Config->Rigs, MenuItem1->GetValue());
        EditState = 1;
        MenuItem1->SetMenuState(emss_TOGGLE);
        // With no rig to choose from, the press goes straight to typing a new name.
        if (rigs.Count() == 0) {
            NewButtonClick();
            MenuItem1->SetMenuState(emss_EDIT);
        } else {
            ShowNewButton(true);
            ShowUpDownButtons(true);
            ShowLeftRightButtons(false);
        }
        return;
    }
    if (EditState == 1) {
        const std::string name = setup::PickRowName(rigs, PickListIndex, MenuItem1->GetValue());
        MenuItem1->SetValue(name);
        // Must come before ShowRig, which overwrites the baseline that the old rig's changes are
        // found by.
        SaveRigIfChanged();
        if (CRigParams* rig = Env.Config->GetRigByName(name)) ShowRig(rig);
        // If the name was not found, Rig is unchanged and the row returns to the name of the rig
        // still shown.
        MenuItem1->SetValue(Rig ? Rig->Name.Get() : std::string());
        ShowUpDownButtons(true);
        ShowLeftRightButtons(true);
        ShowNewButton(false);
        SetUpRigRows();
        PickList = nullptr;
        PickListIndex = -1;
        EditState = 0;
        MenuItem1->SetMenuState(emss_SELECTED);
        return;
    }
    // EditState 2: a typed name, cleaned as farm and field names are (it is
    // written into the export lines and the job's header).
    std::string text = EndInPlaceEdit();
    CleanTypedName(text);
    // Tested after the cleaning, so a name that is cleaned down to nothing creates no rig.
    if (NewEntry && !text.empty()) {
        PickListIndex = CConfigParams::IndexOfName(&Env.Config->Rigs, text);
        // A name already in the list creates no second rig: the picker only moves to it, and the
        // next press shows it.
        if (PickListIndex < 0) {
            SaveRigIfChanged();
            CreateRig(text);
            // Looked up again because the list may have grown. The name comes from the rig now
            // shown, with the typed text used only if there is none.
            PickListIndex = CConfigParams::IndexOfName(&Env.Config->Rigs, Rig ? Rig->Name.Get() : text);
        }
    }
    NewEntry = false;
    MenuItem1->SetValue(setup::PickRowName(rigs, PickListIndex, ""));
    SetUpRigRows();
    ShowLeftRightButtons(false);
    ShowUpDownButtons(rigs.Count() > 0);
    ShowNewButton(true);
    PickList = rigs;
    // Back in the list rather than finished, so the operator confirms the rig with one more press.
    EditState = 1;
    MenuItem1->SetMenuState(emss_TOGGLE);
}

void TMachineSetupForm::CreateRig(const std::string& name) {
    bool created = false;
    {
        // The inner block ends the panel before the page shows the new rig, which is why Created
        // is copied out first.
        TNewRigForm panel(this, Env.Config, name);
        panel.exec();
        created = panel.Created;
    }
    // A rig whose save failed stays in the list (saved with the next full
    // save); shown all the same.
    if (CRigParams* rig = Env.Config->GetRigByName(name)) ShowRig(rig);
    if (!created) MessageBar1->SetCaption(TNewRigForm::kFailedText);
}

// ---- rows 2 and 3: controller and autosteer kind -------------------------------------

void TMachineSetupForm::MenuItem2ButtonAction() {
    if (!Rig) return;
    if (EditState == 0) {
        setup::BeginPickRow(*this, MenuItem2, ControlTypePicklist);
        return;
    }
    // No entry chosen (a type this list does not offer): the stored type stays.
    if (const auto name = setup::PickedName(PickList, PickListIndex)) {
        const int32_t value = PicklistNameToValue(eplt_CONTROL_TYPE, *name);
        const bool ascii = value == ect_AUTO_SPRAY_BOOM_ASCII;
        setup::CommitRigEdit(Env, this, Rig, [&] {
            // ASCII is stored as type 6110 plus a mark in the light bar's brightness. Any other
            // choice puts the default brightness back, so going from ASCII to 6110 removes the
            // mark although the stored type stays the same. Both values belong in one edit, since
            // neither tells the variant alone.
            Rig->ExternalLightBar.Brightness = ascii ? kLightBarAsciiMark : kLightBarDefaultBrightness;
            Rig->ControlType = ascii ? int32_t(ect_AUTO_SPRAY_BOOM_6110) : value;
        });
    }
    // The name is read back from the rig instead of from the list, so the row shows the stored
    // type even if the edit was not taken.
    setup::EndPickRow(*this, MenuItem2, ControlTypeName(*Rig));
    // The new type may use another record, so its setup status is read again.
    InitMenuItem6();
}

void TMachineSetupForm::MenuItem3ButtonAction() {
    if (!Rig) return;
    if (EditState == 0) {
        setup::BeginPickRow(*this, MenuItem3, AutoSteerPicklist);
        return;
    }
    if (const auto name = setup::PickedName(PickList, PickListIndex))
        Rig->AutoSteerParams.Type = static_cast<uint8_t>(PicklistNameToValue(eplt_AUTOSTEER, *name));
    setup::EndPickRow(*this, MenuItem3, ValueToPicklistName(eplt_AUTOSTEER, int32_t(Rig->AutoSteerParams.Type.load())));
    InitMenuItem7();
}

// ---- rows 5 to 7: the pages of the rig ---------------------------------------------

void TMachineSetupForm::MenuItem5ButtonAction() {
    if (!Rig) return;
    const TPageFlags flags = OpenSetupPage<TLayoutForm>(nullptr, Env, Rig);
    // The layout page sets its mark as it is left, so the row can show it only now.
    InitMenuItem5();
    TakeChildFlags(flags);
}

TPageFlags TMachineSetupForm::OpenPodPages() { return OpenSetupPage<TMistbox1Form>(nullptr, Env, Rig); }

// Rig must not be null here; MenuItem6ButtonAction checks that and the type's range before it
// calls.
TPageFlags TMachineSetupForm::OpenControllerPage() {
    switch (Rig->ControlType.load()) {
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_AUTO_SPRAY_BOOM_XXXX:
        case ect_AUTO_SPRAY_BOOM_6120: return OpenPodPages();
        case ect_VRC_8000:
        case ect_VRC_8500:
            // The hook is optional. Where it is not set no page opens, and empty flags go back to
            // the caller.
            return Env.Hooks.OpenRateControllerPages ? Env.Hooks.OpenRateControllerPages(nullptr, Env, Rig)
                                                     : TPageFlags{};
        // Takes the types not named above, among them the screen, the boom status module and the
        // spray controllers.
        default: return OpenSetupPage<TInterfaceGenericForm>(nullptr, Env, Rig);
    }
}

void TMachineSetupForm::MenuItem6ButtonAction() {
    if (!Rig) return;
    const int32_t type = Rig->ControlType.load();
    if (type < 0 || type > ect_AUTO_SPRAY_BOOM_6120) return;
    const TPageFlags flags = OpenControllerPage();
    // Set for every type, though row 6 reads this mark only for the screen and the boom status
    // module. It is part of SameRigRow, so the first visit also makes the rig's row due for
    // saving.
    Rig->IsSetup = true;
    InitMenuItem6();
    AfterControllerPage();
    TakeChildFlags(flags);
}

void TMachineSetupForm::AfterControllerPage() {
    // CanQueue is asked last, so only when there is a job and a work collection to check against.
    if (!Env.Job || !Env.Work || !pages::CanQueue(Env, "the section record of the rig's job")) return;
    // The controller page may have changed the section count or widths, so the job's section
    // record is checked against the rig again.
    CheckSectionRecordsOfJobRig(*Rig, *Env.Job, *Env.Work, Env.Store);
}

TPageFlags TMachineSetupForm::OpenAutoSteerPages() { return OpenSetupPage<TAutoSteer1Form>(nullptr, Env, Rig); }

void TMachineSetupForm::MenuItem7ButtonAction() {
    if (!Rig) return;
    const TPageFlags flags = OpenAutoSteerPages();
    // The autosteer pages work on the same rig, so the mark is read again after they close.
    InitMenuItem7();
    TakeChildFlags(flags);
}
