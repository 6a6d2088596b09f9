/*
 * Edits the general settings of either controller model: bar width, look-ahead times, alarms, port
 * and automatic shut-off. One generic lambda loads and another stores, so both record types share
 * the same code. The width goes into the rig's section settings as soon as its row is finished,
 * while the other settings wait in members until StoreToRig. StoreToRig also derives the
 * controller's machine width from the section width, and FormDestroy saves the section settings.
 */
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/RateControl/VRCSetupPages.h"
#include "GUI_2/Setup/SetupRules.h"

TVRCPodSetup1Form::TVRCPodSetup1Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TSetupPage(owner, env, rig, vrc::EPage::P1) {
    LoadFromRig();
}

void TVRCPodSetup1Form::LoadFromRig() {
    auto load = [&](auto& r) {
        PortName = r.CommsPort.Get();
        Version = r.VersionText.Get();
        LookAheadOn = r.LookAheadOn;
        LookAheadOff = r.LookAheadOff;
        // The alarm fields differ in type between the two records, so both pass through double and
        // end as the whole numbers the rows edit.
        vrc::StoreWhole(double(r.RateAlarm), RateAlarm);
        vrc::StoreWhole(double(r.TankAlarm), BinAlarm);
        AutoShutOff = r.AutoShutOff;
    };
    if (Is8000()) load(Vrc8000());
    else if (Is8500()) load(Vrc8500());
    // A variable-rate rig is one section as wide as the bar; the kernel
    // reads the count with the widths.
    CSectionParams& sections = Rig->SectionParams;
    // This runs on loading, so merely opening the page sets the rig to one section.
    setup::CommitRigEdit(Env, this, Rig, [&] { sections.NumberOfSections = 1; });
}

void TVRCPodSetup1Form::StoreToRig() {
    // Section 1 is the whole bar here, because LoadFromRig set the section count to 1.
    const double width = Rig->SectionParams.WidthS1.load();
    auto store = [&](auto& r, auto alarm) {
        r.CommsPort.Set(PortName);
        r.LookAheadOn = LookAheadOn;
        r.LookAheadOff = LookAheadOff;
        // The value of alarm is never used; its type picks the cast, int32_t for the VRC8000
        // record and double for the VRC8500 one.
        r.RateAlarm = decltype(alarm)(RateAlarm);
        r.TankAlarm = decltype(alarm)(BinAlarm);
        r.AutoShutOff = AutoShutOff;
        // The controller record takes hundredths of a metre: 12.5 m is stored as 1250.
        vrc::StoreWhole(width * 100.0, r.tMachineWidth);
        // Any store marks the controller as set up, even if no row was changed.
        r.IsSetup = true;
        SaveRow(r);
    };
    // With neither model nothing is stored, and the return also skips the look-ahead refill below.
    if (Is8000()) store(Vrc8000(), int32_t{});
    else if (Is8500()) store(Vrc8500(), double{});
    else return;
    // The kernel's look-ahead queues of the rig in use take the new times.
    setup::RefillLookAhead(Env, Rig, LookAheadOn, LookAheadOff);
}

void TVRCPodSetup1Form::FormDestroy() {
    // StoreToRig saves only the controller row, so the section count and width need this save of
    // their own.
    SaveRow(Rig->SectionParams);
    TSetupPage::FormDestroy();
}

// Without a work collection the port counts as free to edit.
bool TVRCPodSetup1Form::PortLocked() const { return Env.Work && Env.Work->GetRQ9000Present(); }

void TVRCPodSetup1Form::InitMenuItem1() { ReadOnlyRow(1, "VERSION", Version); }

void TVRCPodSetup1Form::InitMenuItem2() {
    CUIMenuItem* item = DoubleRow(2, "WIDTH", UseUSUnits ? "ft" : "m", "CONFIGURE THE WIDTH OF THE BAR", 0.0,
                                  UseUSUnits ? kMaxWidthFeet : kMaxWidthMetres, 3, &Width);
    // The rig keeps metres while Width holds the figure on the screen, in feet with US units;
    // WidthRow converts between the two.
    WidthRow.BindShown(item, &Width, Rig->SectionParams.GetTotalWidth(), {eut_METRE, UseUSUnits ? eut_FOOT : eut_METRE},
                       0.0, UseUSUnits ? kMaxWidthFeet : kMaxWidthMetres, 3);
}

void TVRCPodSetup1Form::InitMenuItem3() {
    DoubleRow(3, "LOOKAHEAD ON", "sec", "CONFIGURE THE BOOM ON LOOKAHEAD TIME", 0.0, 100.0, 1, &LookAheadOn);
}

void TVRCPodSetup1Form::InitMenuItem4() {
    DoubleRow(4, "LOOKAHEAD OFF", "sec", "CONFIGURE THE BOOM OFF LOOKAHEAD TIME", 0.0, 100.0, 1, &LookAheadOff);
}

void TVRCPodSetup1Form::InitMenuItem5() {
    CUIMenuItem* item = Row(5, "COMM PORT", "", "CONFIGURE THE COMMUNICATIONS PORT");
    item->SetValue(PortName);
    // The terminal controller owns the port: the row only shows it.
    if (PortLocked()) {
        item->setEnabled(false);
        item->SetHasButton(false);
        // Help texts count from 0, so index 4 belongs to row 5.
        HelpText[4].clear();
    }
}

void TVRCPodSetup1Form::InitMenuItem6() {
    Row(6, "AUTO SHUT OFF", "", "SPECIFY IF YOU REQUIRE AUTO SHUT OFF WHEN COVERING WORKED GROUND")
        ->SetValue(ValueToPicklistName(eplt_YES_NO, AutoShutOff ? 1 : 0));
}

void TVRCPodSetup1Form::InitMenuItem7() {
    IntRow(7, "RATE ALARM +/-", "%", "CONFIGURE THE RATE TOLERANCE ALARM PERCENTAGE", 1, 100, &RateAlarm);
}

void TVRCPodSetup1Form::InitMenuItem8() {
    IntRow(8, "BIN ALARM", "%", "CONFIGURE THE BIN USED ALARM PERCENTAGE", 1, 100, &BinAlarm);
}

void TVRCPodSetup1Form::InitMenuItem9() { setup::HideRow(*this, 9); }
void TVRCPodSetup1Form::InitMenuItem10() { setup::HideRow(*this, 10); }
void TVRCPodSetup1Form::InitMenuItem11() { setup::HideRow(*this, 11); }
void TVRCPodSetup1Form::InitMenuItem12() { setup::HideRow(*this, 12); }

void TVRCPodSetup1Form::MenuItem2ButtonAction() {
    if (!ValueRowPress(MenuItem2)) return;
    double metres = Rig->SectionParams.GetTotalWidth();
    // Commit gets the present width and replaces it, in metres, only if the row was changed.
    if (!WidthRow.Commit(metres)) return;  // unchanged: the stored width stays
    CSectionParams& sections = Rig->SectionParams;
    setup::CommitRigEdit(Env, this, Rig, [&] { sections.WidthS1 = metres; });
}

void TVRCPodSetup1Form::MenuItem5ButtonAction() {
    // The same test as in InitMenuItem5, so a press cannot change a port that the row only
    // displays.
    if (PortLocked()) return;
    std::optional<std::string> chosen;
    if (!PickPress(MenuItem5, CommPortPicklist, chosen)) return;
    // A port that was absent at start-up is not in the list: it stays.
    if (chosen) PortName = *chosen;
    EndPick(MenuItem5, PortName);
}

void TVRCPodSetup1Form::MenuItem6ButtonAction() {
    std::optional<std::string> chosen;
    if (!PickPress(MenuItem6, YesNoPicklist, chosen)) return;
    // Without a chosen entry the flag keeps its value, and EndPick shows that value.
    if (chosen) AutoShutOff = PicklistNameToValue(eplt_YES_NO, *chosen) != 0;
    EndPick(MenuItem6, ValueToPicklistName(eplt_YES_NO, AutoShutOff ? 1 : 0));
}
