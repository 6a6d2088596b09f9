/*
 * Edits a rig's section controller through page members that LoadFromRig fills in the constructor,
 * the rows change, and StoreToRig writes back when the page closes. The load comes that early
 * because the rows and the title depend on the flags and limits it sets. Section count and widths
 * take another path: SectionRows puts them into the rig while the page is still open. Loading and
 * storing both find the controller's record by the rig's control type at that moment.
 */
#include "GUI_2/Setup/InterfaceGeneric.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Pages/PageJob.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Setup/SetupRules.h"

// Rig and Sections are plain pointers into the rig itself, so the rig must outlive the page.
// LoadFromRig runs in the body because it reads through Rig.
TInterfaceGenericForm::TInterfaceGenericForm(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TUIBaseForm(owner, env.Config), Env(env), Rig(rig), SectionRows(*this, env, rig), Sections(&rig->SectionParams) {
    LoadFromRig();
}

// Null means "not a pod", and both LoadFromRig and StoreToRig branch on it. The ASCII variant has
// no case here: it runs under the 6110 type and so shares that record.
CMistboxAutoParams* TInterfaceGenericForm::PodRecord() {
    switch (Rig->ControlType.load()) {
        case ect_AUTO_SPRAY_BOOM_6107: return &Rig->Mistbox6107Params;
        case ect_AUTO_SPRAY_BOOM_6110: return &Rig->Mistbox6110Params;
        case ect_AUTO_SPRAY_BOOM_6107H: return &Rig->Mistbox6107HParams;
        case ect_AUTO_SPRAY_BOOM_6109H: return &Rig->Mistbox6109HParams;
        default: return nullptr;
    }
}

// Asked after PodRecord has returned null. The two lists share no type, so a rig has at most one
// of the two records.
CSprayControllerParamsBase* TInterfaceGenericForm::SprayRecord() {
    switch (Rig->ControlType.load()) {
        case ect_7300: return &Rig->SprayController7300Params;
        case ect_73V1: return &Rig->SprayController73V1Params;
        default: return nullptr;
    }
}

// The type gives the title and the section limit; the record, if there is one, gives the rest. A
// type with neither record, such as the screen, leaves the three flags false, and rows 3 to 6 are
// then hidden.
void TInterfaceGenericForm::LoadFromRig() {
    switch (Rig->ControlType.load()) {
        case ect_SCREEN: Title = "SCREEN", MaxSections = 15; break;
        case ect_ROWLINK_NG_6300: Title = "ROWLINK NG", MaxSections = 5; break;
        case ect_AUTO_SPRAY_BOOM_6107: Title = "MIST BOX 6107", MaxSections = 5; break;
        case ect_AUTO_SPRAY_BOOM_6110:
            // Both pods carry the same control type, so the variant is asked for inside the case:
            // 13 sections for ASCII, 10 for a plain 6110.
            if (Rig->IsAsciiPodVariant()) Title = "MIST BOX ASCII", MaxSections = 13;
            else Title = "MIST BOX 6110", MaxSections = 10;
            break;
        case ect_AUTO_SPRAY_BOOM_6107H: Title = "MIST BOX 6107H", MaxSections = 5; break;
        case ect_AUTO_SPRAY_BOOM_6109H: Title = "MIST BOX 6109H", MaxSections = 9; break;
        case ect_7300: Title = "SPRAY CTRL 7300", MaxSections = 5; break;
        case ect_73V1: Title = "SPRAY CTRL 73V1", MaxSections = 5; break;
        // An unlisted type keeps the defaults of the header: an empty title and a limit of one
        // section.
        default: break;
    }
    if (CMistboxAutoParams* pod = PodRecord()) {
        IsPod = true;
        CommsPort = pod->CommsPort.Get();
        CoverageControl = pod->CoverageControl;
        LookAheadOn = pod->LookAheadOn;
        LookAheadOff = pod->LookAheadOff;
    } else if (CSprayControllerParamsBase* spray = SprayRecord()) {
        // Set for spray controllers only. A pod has a port too but leaves this false, so a test
        // for "has a port" must ask for IsPod as well.
        HasCommsPort = true;
        IsSprayController = true;
        CommsPort = spray->CommsPort.Get();
        ControlRate = spray->ControlRate.load();
    }
}

void TInterfaceGenericForm::StoreToRig() {
    DBConnection* db = Env.Config ? Env.Config->Db : nullptr;
    const std::string key = "rig " + std::to_string(Rig->Id);
    if (CMistboxAutoParams* pod = PodRecord()) {
        // The lambda captures by reference and its result is needed at once, so it has to have run
        // by the time CommitRigEdit returns.
        const bool taken = setup::CommitRigEdit(Env, this, Rig, [&] {
            pod->CommsPort.Set(CommsPort);
            // The page holds an int and the record one byte, so the value must lie in 0 to 255;
            // 256 would be stored as 0.
            pod->CoverageControl = static_cast<uint8_t>(CoverageControl);
            pod->LookAheadOn = LookAheadOn;
            pod->LookAheadOff = LookAheadOff;
            pod->IsSetup = true;
        });
        pages::SaveRecord(this, db, *pod, key);
        // The queues follow only values the rig really took.
        if (taken) setup::RefillLookAhead(Env, Rig, LookAheadOn, LookAheadOff);
    } else if (CSprayControllerParamsBase* spray = SprayRecord()) {
        spray->CommsPort.Set(CommsPort);
        spray->ControlRate = ControlRate;
        spray->IsSetup = true;
        pages::SaveRecord(this, db, *spray, key);
        // A spray controller has no look-ahead rows, so the queues are refilled with zero times.
        setup::RefillLookAhead(Env, Rig, 0.0, 0.0);
    }
}

void TInterfaceGenericForm::FormCreate() {
    TUIBaseForm::FormCreate();
    setup::ShowRigHeader(*this, *Rig);
    TitlePanel->SetCaption(Title);
    SetButton->SetCaption("SECTION");
    // Row 1 clamped the count into this controller's range: that is the
    // rig's count from now on.
    SectionRows.StoreCount();
}

void TInterfaceGenericForm::FormDestroy() {
    DBConnection* db = Env.Config ? Env.Config->Db : nullptr;
    pages::SaveRecord(this, db, *Sections, "rig " + std::to_string(Rig->Id));
    // CanQueue stands last, so it is asked only when this rig is in use and the job already holds
    // section data to compare.
    if (setup::IsRigInUse(Env, Rig) && Env.Job && Env.Work && Env.Job->GetLatestSectionData() &&
        pages::CanQueue(Env, "the job's section record"))
        CheckSectionRecords(*Rig, *Env.Job, *Env.Work, Env.Store);
    StoreToRig();
}

// ---- rows ---------------------------------------------------------------------------

void TInterfaceGenericForm::NumberRow(int n, const char* caption, const char* help) {
    // Rows count from 1 and the arrays from 0: row 5 uses index 4.
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    InitBaseMenuItem(n);
    item->SetCaption(caption);
    item->SetDescription("");
    item->SetUnits("");
    item->setEnabled(true);
    item->setVisible(true);
    HelpText[size_t(n - 1)] = help;
}

void TInterfaceGenericForm::InitMenuItem1() {
    NumberRow(1, "SECTIONS", "ENTER THE NUMBER OF SECTIONS ON THE CONTROLLER");
    // The limit was set by LoadFromRig, for example 9 for a 6109H and 15 for the screen.
    SectionRows.InitCountRow(MaxSections);
}

void TInterfaceGenericForm::InitMenuItem2() {
    NumberRow(2, "WIDTH", "CONFIGURE THE WIDTH OF EACH SECTION");
    SectionRows.InitWidthRow();
}

void TInterfaceGenericForm::InitMenuItem3() {
    if (!IsPod) return setup::HideRow(*this, 3);
    NumberRow(3, "LOOKAHEAD ON", "CONFIGURE THE BOOM ON LOOKAHEAD TIME");
    MenuItem3->SetMenuType(emt_DOUBLE);
    // The row is bound to the page's copy, so an edit lands in LookAheadOn and reaches the rig
    // only through StoreToRig.
    pages::BindDouble(MenuItem3, &LookAheadOn, 0.0, 100.0, 1);
}

void TInterfaceGenericForm::InitMenuItem4() {
    if (!IsPod) return setup::HideRow(*this, 4);
    NumberRow(4, "LOOKAHEAD OFF", "CONFIGURE THE BOOM OFF LOOKAHEAD TIME");
    MenuItem4->SetMenuType(emt_DOUBLE);
    pages::BindDouble(MenuItem4, &LookAheadOff, 0.0, 100.0, 1);
}

// Without a work collection the port counts as free to edit.
bool TInterfaceGenericForm::PortLocked() const { return Env.Work && Env.Work->GetRQ9000Present(); }

void TInterfaceGenericForm::InitMenuItem5() {
    if (!IsPod && !HasCommsPort) return setup::HideRow(*this, 5);
    NumberRow(5, "COMM PORT", "CONFIGURE THE COMMUNICATIONS PORT");
    MenuItem5->SetMenuType(emt_STRING);
    MenuItem5->SetValue(CommsPort);
    // The terminal controller owns the port: the row only shows it.
    if (PortLocked()) {
        // NumberRow has just enabled the row, so the lock has to be applied after it.
        MenuItem5->setEnabled(false);
        MenuItem5->SetHasButton(false);
        HelpText[4].clear();
    }
}

// One row serves two settings, and MenuItem6ButtonAction must choose between them in the same way.
// It is also called after a pick, to turn the new value into its display name.
void TInterfaceGenericForm::InitMenuItem6() {
    if (IsPod) {
        NumberRow(6, "COVERAGE", "CONFIGURE THE COVERAGE CONTROL MODE");
        MenuItem6->SetValue(ValueToPicklistName(eplt_COVERAGE_CONTROL, int32_t(CoverageControl)));
    } else if (IsSprayController) {
        NumberRow(6, "CONTROL RATE", "HAVE THE APPLICATION CONTROL THE RATE");
        MenuItem6->SetValue(ValueToPicklistName(eplt_YES_NO, int32_t(ControlRate ? 1 : 0)));
    } else {
        return setup::HideRow(*this, 6);
    }
    MenuItem6->SetMenuType(emt_STRING);
}

void TInterfaceGenericForm::InitMenuItem7() { setup::HideRow(*this, 7); }
void TInterfaceGenericForm::InitMenuItem8() { setup::HideRow(*this, 8); }
void TInterfaceGenericForm::InitMenuItem9() { setup::HideRow(*this, 9); }
void TInterfaceGenericForm::InitMenuItem10() { setup::HideRow(*this, 10); }
void TInterfaceGenericForm::InitMenuItem11() { setup::HideRow(*this, 11); }
void TInterfaceGenericForm::InitMenuItem12() { setup::HideRow(*this, 12); }

// ---- actions --------------------------------------------------------------------------

void TInterfaceGenericForm::MenuItem1ButtonAction() {
    if (!setup::NumberRowPress(*this, MenuItem1)) return;
    SectionRows.StoreCount();
    // The width row is set up again because the count it works with may have changed.
    InitMenuItem2();
}

void TInterfaceGenericForm::MenuItem2ButtonAction() {
    if (SectionRows.WidthRowAction()) ShowSetButton(false);
}

void TInterfaceGenericForm::MenuItem3ButtonAction() { setup::NumberRowPress(*this, MenuItem3); }
void TInterfaceGenericForm::MenuItem4ButtonAction() { setup::NumberRowPress(*this, MenuItem4); }

void TInterfaceGenericForm::SetButtonAction() { SectionRows.SetPressed(); }

void TInterfaceGenericForm::MenuItem5ButtonAction() {
    // The same conditions that lock or hide the row are checked again on the press.
    if (PortLocked() || (!IsPod && !HasCommsPort)) return;
    if (EditState == 0) return setup::BeginPickRow(*this, MenuItem5, CommPortPicklist);
    if (EditState != 1) return;
    // A port that was absent at start-up is not in the list: it stays.
    CommsPort = setup::PickRowName(PickList, PickListIndex, CommsPort);
    setup::EndPickRow(*this, MenuItem5, CommsPort);
}

void TInterfaceGenericForm::MenuItem6ButtonAction() {
    if (!IsPod && !IsSprayController) return;
    if (EditState == 0)
        return setup::BeginPickRow(*this, MenuItem6, IsPod ? CoverageControlPicklist : YesNoPicklist);
    if (EditState != 1) return;
    // With no entry picked, the working copy keeps its value.
    if (const auto name = setup::PickedName(PickList, PickListIndex)) {
        if (IsPod) CoverageControl = PicklistNameToValue(eplt_COVERAGE_CONTROL, *name);
        else ControlRate = PicklistNameToValue(eplt_YES_NO, *name) != 0;
    }
    InitMenuItem6();
    // InitMenuItem6 has already put the new name on the row, so GetValue hands EndPickRow the text
    // that belongs to the stored choice.
    setup::EndPickRow(*this, MenuItem6, MenuItem6->GetValue());
}
