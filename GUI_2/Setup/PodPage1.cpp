// Pod page 1: sections, look-ahead, port, coverage, alarms and the
// second-line and pressure thresholds.
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Setup/PodPages.h"
#include "GUI_2/Setup/SetupRules.h"

TMistbox1Form::TMistbox1Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TPodPageBase(owner, env, rig), SectionRows(*this, env, rig) {
    LoadFromRig();
}

// Runs in the constructor and again when page 2 has closed. It replaces the whole of Values, so
// edits not yet stored must go through StoreToRig first.
void TMistbox1Form::LoadFromRig() {
    if (!HasPod()) return;
    Title = podsetup::TitleOf(Rig->ControlType.load(), 1);
    // Paired with WithdrawRate2 in StoreToRig. NEXT therefore withdraws, page 2's constructor
    // offers again, and so does the reload after page 2.
    if (Model == podsetup::ePodModel::MistboxXXXX) podsetup::OfferRate2();
    Values = podsetup::Load(*Rig);
    // The second sensing mode wins when it is set: modes 1 and 2 give 2, modes 1 and 0 give 1.
    // Zero means that neither line senses pressure, which hides rows 10 to 12 and turns row 9 into
    // a speed.
    PressureSensing = Values.PressureSensing2 != 0 ? Values.PressureSensing2 : Values.PressureSensing;
}

// Values holds the settings of all the pod pages, but each page names its own group of fields to
// Store. This page must keep to SectionsAndAlarms, or its older copy of page 2's fields could
// replace newer ones.
void TMistbox1Form::StoreToRig() {
    if (!HasPod()) return;
    if (Model == podsetup::ePodModel::MistboxXXXX) podsetup::WithdrawRate2();
    // The queues follow only values the rig really took.
    if (podsetup::Store(Env, this, Rig, Values, podsetup::ePodFields::SectionsAndAlarms))
        setup::RefillLookAhead(Env, Rig, Values.LookAheadOn, Values.LookAheadOff);
}

void TMistbox1Form::FormCreate() {
    CreatePodPage(true);
    SetButton->SetCaption("SECTION");
    // Row 1 clamped the count into the second-line mode's range.
    if (HasPod()) SectionRows.StoreCount();
}

void TMistbox1Form::FormDestroy() {
    if (!HasPod()) return;
    // The sections are a record apart from Values, so StoreToRig does not cover them and they are
    // saved here.
    pages::SaveRecord(this, Env.Config ? Env.Config->Db : nullptr, *SectionRows.Sections,
                      "rig " + std::to_string(Rig->Id));
    StoreToRig();
}

// The second-line mode takes sections away: mode 1 leaves 14, mode 2 leaves 7, and the others,
// mode 3 included, keep 15. A rig with 12 sections that returns from page 2 in mode 2 is brought
// down to 7.
int TMistbox1Form::MaxSections() const {
    switch (Values.SecondLine) {
        case 1: return 14;
        case 2: return 7;
        default: return 15;
    }
}

bool TMistbox1Form::PortLocked() const { return Env.Work && Env.Work->GetRQ9000Present(); }

// ---- rows ---------------------------------------------------------------------------

void TMistbox1Form::InitMenuItem1() {
    NumberRow(1, "SECTIONS", "ENTER THE NUMBER OF SECTIONS ON THE CONTROLLER");
    SectionRows.InitCountRow(MaxSections());
}

void TMistbox1Form::InitMenuItem2() {
    NumberRow(2, "WIDTH", "CONFIGURE THE WIDTH OF EACH SECTION");
    SectionRows.InitWidthRow();
}

void TMistbox1Form::InitMenuItem3() {
    CUIMenuItem* item = NumberRow(3, "LOOKAHEAD ON", "CONFIGURE THE BOOM ON LOOKAHEAD TIME");
    item->SetMenuType(emt_DOUBLE);
    item->SetUnits("sec");
    // Seconds need no conversion, so the row edits Values directly and its action has nothing to
    // copy back after a commit.
    pages::BindDouble(item, &Values.LookAheadOn, 0.0, 100.0, 1);
}

void TMistbox1Form::InitMenuItem4() {
    CUIMenuItem* item = NumberRow(4, "LOOKAHEAD OFF", "CONFIGURE THE BOOM OFF LOOKAHEAD TIME");
    item->SetMenuType(emt_DOUBLE);
    item->SetUnits("sec");
    pages::BindDouble(item, &Values.LookAheadOff, 0.0, 100.0, 1);
}

void TMistbox1Form::InitMenuItem5() {
    CUIMenuItem* item = PickRow(5, "COMM PORT", "CONFIGURE THE COMMUNICATIONS PORT", Values.CommsPort);
    // The terminal controller owns the port: the row only shows it.
    if (PortLocked()) {
        item->setEnabled(false);
        item->SetHasButton(false);
        // Help texts count from 0, so row 5 has index 4.
        HelpText[4].clear();
    }
}

void TMistbox1Form::InitMenuItem6() {
    PickRow(6, "COVERAGE", "CONFIGURE THE COVERAGE CONTROL MODE",
            ValueToPicklistName(eplt_COVERAGE_CONTROL, int32_t(Values.CoverageControl)));
}

void TMistbox1Form::InitMenuItem7() {
    CUIMenuItem* item = NumberRow(7, "RATE ALARM +/-", "CONFIGURE THE RATE TOLERANCE ALARM PERCENTAGE");
    item->SetMenuType(emt_INTEGER);
    item->SetUnits("%");
    pages::BindInt(item, &Values.RateAlarm, 1, 100);
}

void TMistbox1Form::InitMenuItem8() {
    CUIMenuItem* item = NumberRow(8, "TANK ALARM", "CONFIGURE THE TANK USED ALARM PERCENTAGE");
    item->SetMenuType(emt_INTEGER);
    item->SetUnits("%");
    pages::BindInt(item, &Values.TankAlarm, 1, 100);
}

// The row edits shown, a copy in the operator's unit, while stored keeps the rig's unit until
// CommitThreshold copies the figure back. Both are references that the row goes on using, so they
// must be members that live as long as the page.
void TMistbox1Form::ThresholdRow(int n, const std::string& caption, const std::string& help, bool speed,
                                 double& stored, double& shown) {
    CUIMenuItem* item = NumberRow(n, caption, help);
    item->SetMenuType(emt_DOUBLE);
    item->SetUnits(speed ? (UseUSUnits ? "mph" : "kph") : (UseUSUnits ? "psi" : "kpa"));
    UnitRow(n).Bind(item, &shown, stored, speed ? SpeedUnits() : PressureUnits(), 0.0,
                                      speed ? 160.0 : 600.0, 1);
}

void TMistbox1Form::InitMenuItem9() {
    if (!SecondLineShown()) return setup::HideRow(*this, 9);
    const std::string line = Values.LinePriority == 1 ? "1st" : "2nd";
    // Without pressure sensing the second line is switched by speed, otherwise by pressure. With
    // LinePriority 1 the caption reads "1st LINE ON".
    ThresholdRow(9, line + " LINE ON", "CONFIGURE WHEN THE SECOND LINE COMES ON", PressureSensing == 0,
                 Values.SecondLineOn, SecondLineOnShown);
}

void TMistbox1Form::InitMenuItem10() {
    // This row needs sensing mode 1 exactly, while rows 11 and 12 take any mode but 0. In mode 2,
    // row 9 is a pressure and this row stays hidden.
    if (!SecondLineShown() || PressureSensing != 1) return setup::HideRow(*this, 10);
    const std::string line = Values.LinePriority == 1 ? "1st" : "2nd";
    ThresholdRow(10, line + " LINE OFF", "CONFIGURE WHEN THE SECOND LINE GOES OFF", false, Values.SecondLineOff,
                 SecondLineOffShown);
}

void TMistbox1Form::InitMenuItem11() {
    if (PressureSensing == 0) return setup::HideRow(*this, 11);
    ThresholdRow(11, "PRESSURE LOW", "CONFIGURE WHEN THE LOW PRESSURE ALARM ACTIVATES", false, Values.PressureLow,
                 PressureLowShown);
}

void TMistbox1Form::InitMenuItem12() {
    if (PressureSensing == 0) return setup::HideRow(*this, 12);
    ThresholdRow(12, "PRESSURE HIGH", "CONFIGURE WHEN THE HIGH PRESSURE ALARM ACTIVATES", false, Values.PressureHigh,
                 PressureHighShown);
}

// ---- actions --------------------------------------------------------------------------

void TMistbox1Form::MenuItem1ButtonAction() {
    // The rest runs only after a commit. The new count is stored before row 2 is built again,
    // because the widths depend on it.
    if (!NumberRowAction(MenuItem1)) return;
    SectionRows.StoreCount();
    InitMenuItem2();
}

void TMistbox1Form::MenuItem2ButtonAction() {
    if (HasPod() && SectionRows.WidthRowAction()) ShowNextButton(true);
}

void TMistbox1Form::SetButtonAction() { SectionRows.SetPressed(); }

void TMistbox1Form::MenuItem3ButtonAction() { NumberRowAction(MenuItem3); }
void TMistbox1Form::MenuItem4ButtonAction() { NumberRowAction(MenuItem4); }

void TMistbox1Form::MenuItem5ButtonAction() {
    // Asked again at the press, since the row was built earlier and the answer may have changed
    // since then.
    if (PortLocked()) return;
    // A port absent at start-up is not in the list: it stays.
    PickRowAction(MenuItem5, CommPortPicklist, [&](const std::string& name) { Values.CommsPort = name; });
}

void TMistbox1Form::MenuItem6ButtonAction() {
    PickRowAction(MenuItem6, CoverageControlPicklist, [&](const std::string& name) {
        Values.CoverageControl = PicklistNameToValue(eplt_COVERAGE_CONTROL, name);
    });
}

void TMistbox1Form::MenuItem7ButtonAction() { NumberRowAction(MenuItem7); }
// The second argument keeps NEXT on the screen during the change, so NextButtonAction can be
// reached with an edit open.
void TMistbox1Form::MenuItem8ButtonAction() { NumberRowAction(MenuItem8, true); }

void TMistbox1Form::CommitThreshold(int n, double& stored) {
    // Row n sits at index n - 1, so row 9 is MenuItems[8]. The shown figure goes back to stored
    // only when the change was committed.
    if (NumberRowAction(MenuItems[size_t(n - 1)])) UnitRow(n).Commit(stored);
}

void TMistbox1Form::MenuItem9ButtonAction() {
    CommitThreshold(9, Values.SecondLineOn);
}
void TMistbox1Form::MenuItem10ButtonAction() {
    CommitThreshold(10, Values.SecondLineOff);
}
void TMistbox1Form::MenuItem11ButtonAction() { CommitThreshold(11, Values.PressureLow); }
void TMistbox1Form::MenuItem12ButtonAction() {
    CommitThreshold(12, Values.PressureHigh);
}

void TMistbox1Form::NextButtonAction() {
    if (!HasPod()) return;
    // A change still open (TANK ALARM keeps NEXT) is committed first.
    if (EditState == 1 && CurrentItem) EnterButtonClick();
    // Page 2 reads the rig in its constructor, and LoadFromRig below replaces Values; edits not
    // stored by now would be lost to both.
    StoreToRig();
    OpenNext<TMistbox2Form>();
    // The page may have been closed while page 2 was open; its rows must not be built again then.
    if (IsClosed()) return;
    // Page 2 may have changed the second line, pressure sensing or line
    // priority: they decide the section limit and rows 9 to 12.
    LoadFromRig();
    // Row 1 comes first, as it applies the new section limit; the count is then stored and the
    // widths follow it. Rows 9 to 12 are bound afresh because their unit may have gone from speed
    // to pressure or back.
    InitMenuItem1();
    SectionRows.StoreCount();
    InitMenuItem2();
    InitMenuItem9();
    InitMenuItem10();
    InitMenuItem11();
    InitMenuItem12();
}
