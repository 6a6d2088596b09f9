/*
 * Implements the depth hold rows shared by two pages, page 3 with the two speed and air inputs of
 * a VRC8500, page 3A with the fan, air and depth of a VRC8000, and page 4 with the depth hold of a
 * VRC8500. Each page loads the controller record into members, lets its rows edit them, and writes
 * them back in StoreToRig. TDepthPage owns rows 4, 8 and 12, and pages 3A and 4 derive from it and
 * define the rest. LiveUpdate adds current readings while IsLiveRig holds, without touching the
 * stored settings.
 */
#include <cstdio>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Units.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/RateControl/VRCSetupPages.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
std::string EnabledName(bool on) { return ValueToPicklistName(eplt_ENABLED_DISABLED, on ? 1 : 0); }
std::string Fixed2(double v) { return platform::FormatFixed(v, 2); }
}  // namespace

// ---- depth hold rows (pages 3A and 4) -----------------------------------------------------

namespace vrc {

// Any model other than the VRC8000 is read as a VRC8500, so callers must be on one of the two.
int TDepthPage::LiveDepth() const {
    return Is8000() ? Vrc8000().DepthPercent.load() : Vrc8500().DepthPercent.load();
}

void TDepthPage::InitMenuItem4() {
    Row(4, "DEPTH", "", "SPECIFY IF USING A DEPTH HOLD")->SetValue(EnabledName(DepthEnabled));
}

void TDepthPage::InitMenuItem8() {
    if (!DepthEnabled) return setup::HideRow(*this, 8);
    ReadOnlyRow(8, "LIVE DEPTH", "");
    // Fills the row at once, so it is not blank until the next periodic update.
    LiveUpdate();
}

void TDepthPage::InitMenuItem12() {
    if (!DepthEnabled) return setup::HideRow(*this, 12);
    // The row edits DepthHoldPoint in place. Hiding the row leaves the number alone, so it returns
    // when the hold is enabled again.
    IntRow(12, "HOLD POINT", "", "CONFIGURE THE DEPTH HOLD POINT", 0, 99, &DepthHoldPoint);
}

void TDepthPage::MenuItem4ButtonAction() {
    if (!EnabledRowPress(MenuItem4, DepthEnabled)) return;
    // Both rows exist only while the depth hold is enabled, so a finished change shows or hides
    // them.
    InitMenuItem8();
    InitMenuItem12();
}

void TDepthPage::MenuItem12ButtonAction() {
    if (!DepthEnabled) return;
    // Noted before the press, because ValueRowPress changes EditState. SET is then offered only by
    // the press that starts the edit, not by the one that ends it.
    const bool starting = EditState == 0;
    ValueRowPress(MenuItem12);
    if (starting && EditState == 1) ShowSetButton(true);
}

void TDepthPage::SetButtonAction() {
    // SET works only during an edit of row 12, and only when there is a live reading to take.
    if (EditState != 1 || CurrentItem != MenuItem12 || !IsLiveRig()) return;
    // The present depth becomes the hold point. Row 12 is bound to this member, so a redraw is
    // enough to show it.
    DepthHoldPoint = LiveDepth();
    MenuItem12->ForceValueReDraw();
}

void TDepthPage::LiveUpdate() {
    if (MenuItem8->isHidden()) return;
    // Without a live rig the row is blanked, so an old reading does not linger.
    MenuItem8->SetValue(DepthEnabled && IsLiveRig() ? std::to_string(LiveDepth()) : "");
}

}  // namespace vrc

// ---- page 3 (VRC8500) ------------------------------------------------------------------------

TVRCPodSetup3Form::TVRCPodSetup3Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TSetupPage(owner, env, rig, vrc::EPage::P3) {
    LoadFromRig();
}

void TVRCPodSetup3Form::LoadFromRig() {
    // The record read below exists only for the VRC8500; for another model Inputs keeps its
    // defaults.
    if (!Is8500()) return;
    const CVRC8500Params& r = Vrc8500();
    // The values are matched by position: type, three enable flags, then the low and high limits
    // of fan, pump and air. Swapping two of them would compile and mix up the alarms.
    Inputs[0] = {r.RpmInput1Type, r.FanEnabled1, r.PumpEnabled1, r.AirEnabled1, r.LowFan1Alarm, r.HighFan1Alarm,
                 r.SlowPump1Alarm, r.FastPump1Alarm, r.LowAir1Alarm, r.HighAir1Alarm};
    Inputs[1] = {r.RpmInput2Type, r.FanEnabled2, r.PumpEnabled2, r.AirEnabled2, r.LowFan2Alarm, r.HighFan2Alarm,
                 r.SlowPump2Alarm, r.FastPump2Alarm, r.LowAir2Alarm, r.HighAir2Alarm};
}

void TVRCPodSetup3Form::StoreToRig() {
    if (!Is8500()) return;
    CVRC8500Params& r = Vrc8500();
    const SInput& a = Inputs[0];
    const SInput& b = Inputs[1];
    vrc::StoreWhole(a.RpmType, r.RpmInput1Type);
    vrc::StoreWhole(b.RpmType, r.RpmInput2Type);
    r.FanEnabled1 = a.FanEnabled, r.PumpEnabled1 = a.PumpEnabled, r.AirEnabled1 = a.AirEnabled;
    r.FanEnabled2 = b.FanEnabled, r.PumpEnabled2 = b.PumpEnabled, r.AirEnabled2 = b.AirEnabled;
    // Fan and pump limits are both stored whatever the input type, so changing the type does not
    // lose the limits of the other kind.
    vrc::StoreWhole(a.LowFan, r.LowFan1Alarm);
    vrc::StoreWhole(a.HighFan, r.HighFan1Alarm);
    vrc::StoreWhole(a.SlowPump, r.SlowPump1Alarm);
    vrc::StoreWhole(a.FastPump, r.FastPump1Alarm);
    vrc::StoreWhole(b.LowFan, r.LowFan2Alarm);
    vrc::StoreWhole(b.HighFan, r.HighFan2Alarm);
    vrc::StoreWhole(b.SlowPump, r.SlowPump2Alarm);
    vrc::StoreWhole(b.FastPump, r.FastPump2Alarm);
    // The air limits come from the kPa values, not from the figures shown, which may be psi.
    r.LowAir1Alarm = a.LowAir, r.HighAir1Alarm = a.HighAir;
    r.LowAir2Alarm = b.LowAir, r.HighAir2Alarm = b.HighAir;
    SaveRow(r);
}

// Input 0 uses row 1 and input 1 row 3; the air flags take the rows between, 2 and 4.
void TVRCPodSetup3Form::RpmTypeRow(int input) {
    const std::string n = std::to_string(input + 1);
    Row(input * 2 + 1, "RPM INPUT" + n, "", "CONFIGURE THE RPM INPUT " + n + " TYPE")
        ->SetValue(ValueToPicklistName(eplt_RPM_INPUT, Inputs[size_t(input)].RpmType));
}

void TVRCPodSetup3Form::AirFlagRow(int input) {
    const std::string n = std::to_string(input + 1);
    Row(input * 2 + 2, "AIR " + n, "", "SPECIFY IF USING AN AIR INPUT " + n)
        ->SetValue(EnabledName(Inputs[size_t(input)].AirEnabled));
}

// Slow limits use rows 5 and 7, fast limits rows 9 and 11: input 1 with fast set gives 9 + 2 = 11.
// Type 1 is a fan and type 2 a pump; any other type has no speed limits, and the row is hidden.
void TVRCPodSetup3Form::SpeedRow(int input, bool fast) {
    const int row = (fast ? 9 : 5) + input * 2;
    SInput& in = Inputs[size_t(input)];
    if (in.RpmType != 1 && in.RpmType != 2) return setup::HideRow(*this, row);
    const bool fan = in.RpmType == 1;
    // The row keeps this pointer and edits through it, so it must point into Inputs, which lives
    // as long as the page, and not at a local copy.
    int* value = fan ? (fast ? &in.HighFan : &in.LowFan) : (fast ? &in.FastPump : &in.SlowPump);
    const std::string help = std::string("CONFIGURE THE ") + (fan ? "FAN " : "PUMP ") + std::to_string(input + 1) +
                             (fast ? " FAST ALARM POINT" : " SLOW ALARM POINT");
    IntRow(row, fast ? "FAST ALARM" : "SLOW ALARM", "rpm", help, 0, kMaxRpm, value);
}

// Low limits use rows 6 and 8, high limits rows 10 and 12.
void TVRCPodSetup3Form::AirRow(int input, bool high) {
    const int row = (high ? 10 : 6) + input * 2;
    SInput& in = Inputs[size_t(input)];
    if (!in.AirEnabled) return setup::HideRow(*this, row);
    // The row edits a separate shown figure, because the limit itself stays in kPa while US units
    // show psi.
    double& shown = high ? in.HighAirShown : in.LowAirShown;
    const std::string help = std::string("CONFIGURE THE AIR ") + std::to_string(input + 1) +
                             (high ? " HIGH ALARM POINT" : " LOW ALARM POINT");
    CUIMenuItem* item =
        DoubleRow(row, high ? "HIGH ALARM" : "LOW ALARM", UseUSUnits ? "psi" : "kpa", help, 0.0, kMaxAir, 1, &shown);
    // Each input has two neighbouring entries, low then high, so the high limit of input 1 is at
    // index 3. AirAction must use the same index to commit the right row.
    AirRows[size_t(input * 2 + (high ? 1 : 0))].BindShown(item, &shown, high ? in.HighAir : in.LowAir,
                                                          {eut_KPA, UseUSUnits ? eut_PSI : eut_KPA}, 0.0, kMaxAir, 1);
}

void TVRCPodSetup3Form::RpmTypeAction(int input) {
    CUIMenuItem* item = MenuItems[size_t(input * 2)];
    SInput& in = Inputs[size_t(input)];
    std::optional<std::string> chosen;
    if (!PickPress(item, RpmInputPicklist, chosen)) return;
    if (chosen) {
        in.RpmType = PicklistNameToValue(eplt_RPM_INPUT, *chosen);
        // The flags follow from the type: 1 sets only the fan, 2 only the pump, and any other type
        // clears both. With no entry chosen, type and flags stay as loaded.
        in.FanEnabled = in.RpmType == 1;
        in.PumpEnabled = in.RpmType == 2;
    }
    EndPick(item, ValueToPicklistName(eplt_RPM_INPUT, in.RpmType));
    // Both limit rows are built again, since they must be bound to the fan or the pump values and
    // worded to match, or be hidden.
    SpeedRow(input, false);
    SpeedRow(input, true);
}

void TVRCPodSetup3Form::AirFlagAction(int input) {
    CUIMenuItem* item = MenuItems[size_t(input * 2 + 1)];
    SInput& in = Inputs[size_t(input)];
    // Until the change is finished the two limit rows stay as they are.
    if (!EnabledRowPress(item, in.AirEnabled)) return;
    AirRow(input, false);
    AirRow(input, true);
}

void TVRCPodSetup3Form::AirAction(int input, bool high) {
    const int row = (high ? 10 : 6) + input * 2;
    SInput& in = Inputs[size_t(input)];
    // A press on a hidden air row is ignored; otherwise the press that ends the edit goes on to
    // the commit.
    if (!in.AirEnabled || !ValueRowPress(MenuItems[size_t(row - 1)])) return;
    // Converts the figure shown back to kPa and stores it in the limit it came from.
    AirRows[size_t(input * 2 + (high ? 1 : 0))].Commit(high ? in.HighAir : in.LowAir);
}

// Builds each caption from scratch with the reading added, such as "RPM INPUT1 -- 1500", so
// repeated calls do not pile up readings.
void TVRCPodSetup3Form::LiveUpdate() {
    const bool live = IsLiveRig() && Is8500();
    for (int input = 0; input < 2; ++input) {
        const SInput& in = Inputs[size_t(input)];
        const std::string n = std::to_string(input + 1);
        CUIMenuItem* rpm = MenuItems[size_t(input * 2)];
        CUIMenuItem* air = MenuItems[size_t(input * 2 + 1)];
        // Cleared first, so that the unit disappears together with the reading when an input is
        // switched off or the rig is not live.
        rpm->SetUnits("");
        air->SetUnits("");
        std::string caption = "RPM INPUT" + n;
        if ((in.RpmType == 1 || in.RpmType == 2) && live) {
            // One speed reading serves each input, whether its type is fan or pump.
            const unsigned speed = input == 0 ? Vrc8500().FanSpeed.load() : Vrc8500().FanSpeed2.load();
            caption += " -- " + std::to_string(speed);
            rpm->SetUnits("rpm");
        }
        rpm->SetCaption(caption);
        caption = "AIR " + n;
        if (in.AirEnabled && live) {
            const double kpa = input == 0 ? Vrc8500().AirPressure1.load() : Vrc8500().AirPressure2.load();
            // Readings arrive in kPa. With US units 100 kPa is shown as 14.50.
            caption += " -- " + Fixed2(UseUSUnits ? ConvertUnits(kpa, eut_KPA, eut_PSI) : kpa);
            air->SetUnits(UseUSUnits ? "psi" : "kpa");
        }
        air->SetCaption(caption);
    }
}

// ---- page 3A (VRC8000) -----------------------------------------------------------------------

TVRCPodSetup3AForm::TVRCPodSetup3AForm(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TDepthPage(owner, env, rig, vrc::EPage::P3A) {
    LoadFromRig();
}

void TVRCPodSetup3AForm::LoadFromRig() {
    // Only a VRC8000 record has these fields; for another model the defaults stay and StoreToRig
    // writes nothing.
    if (!Is8000()) return;
    const CVRC8000Params& r = Vrc8000();
    FanEnabled = r.FanEnabled;
    AirEnabled = r.AirEnabled;
    DepthEnabled = r.DepthEnabled;
    LowFanAlarm = r.LowFanAlarm;
    HighFanAlarm = r.HighFanAlarm;
    LowAirAlarm = r.LowAirAlarm;
    HighAirAlarm = r.HighAirAlarm;
    DepthHoldPoint = r.DepthHoldPoint;
}

void TVRCPodSetup3AForm::StoreToRig() {
    if (!Is8000()) return;
    CVRC8000Params& r = Vrc8000();
    r.FanEnabled = FanEnabled;
    r.AirEnabled = AirEnabled;
    r.DepthEnabled = DepthEnabled;
    // Limits are stored even while their fan is disabled, so they are still there when it is
    // enabled again.
    vrc::StoreWhole(LowFanAlarm, r.LowFanAlarm);
    vrc::StoreWhole(HighFanAlarm, r.HighFanAlarm);
    r.LowAirAlarm = LowAirAlarm;
    r.HighAirAlarm = HighAirAlarm;
    vrc::StoreWhole(DepthHoldPoint, r.DepthHoldPoint);
    SaveRow(r);
}

void TVRCPodSetup3AForm::InitMenuItem1() {
    Row(1, "FAN", "", "CONFIGURE WHETHER FAN IS ENABLED")->SetValue(EnabledName(FanEnabled));
}
void TVRCPodSetup3AForm::InitMenuItem2() {
    Row(2, "AIR", "", "SPECIFY IF USING AN AIR INPUT")->SetValue(EnabledName(AirEnabled));
}
// The third row of each column is unused here; the fourth comes from TDepthPage.
void TVRCPodSetup3AForm::InitMenuItem3() { setup::HideRow(*this, 3); }
void TVRCPodSetup3AForm::InitMenuItem7() { setup::HideRow(*this, 7); }
void TVRCPodSetup3AForm::InitMenuItem11() { setup::HideRow(*this, 11); }

void TVRCPodSetup3AForm::InitMenuItem5() {
    if (!FanEnabled) return setup::HideRow(*this, 5);
    // The row edits the limit in place, so StoreToRig finds the new number without a commit step.
    IntRow(5, "SLOW ALARM", "rpm", "CONFIGURE THE FAN SLOW ALARM POINT", 0, kMaxRpm, &LowFanAlarm);
}
void TVRCPodSetup3AForm::InitMenuItem9() {
    if (!FanEnabled) return setup::HideRow(*this, 9);
    IntRow(9, "FAST ALARM", "rpm", "CONFIGURE THE FAN FAST ALARM POINT", 0, kMaxRpm, &HighFanAlarm);
}
// Always kPa: this controller's air rows are not converted.
void TVRCPodSetup3AForm::InitMenuItem6() {
    if (!AirEnabled) return setup::HideRow(*this, 6);
    // With no conversion there is no separate shown figure as on page 3: the row edits the kPa
    // limit itself.
    DoubleRow(6, "LOW ALARM", "kpa", "CONFIGURE THE AIR LOW ALARM POINT", 0.0, kMaxAir, 1, &LowAirAlarm);
}
void TVRCPodSetup3AForm::InitMenuItem10() {
    if (!AirEnabled) return setup::HideRow(*this, 10);
    DoubleRow(10, "HIGH ALARM", "kpa", "CONFIGURE THE AIR HIGH ALARM POINT", 0.0, kMaxAir, 1, &HighAirAlarm);
}

void TVRCPodSetup3AForm::MenuItem1ButtonAction() {
    if (!EnabledRowPress(MenuItem1, FanEnabled)) return;
    // The two fan limits are shown or hidden as soon as the change is finished.
    InitMenuItem5();
    InitMenuItem9();
}

void TVRCPodSetup3AForm::MenuItem2ButtonAction() {
    if (!EnabledRowPress(MenuItem2, AirEnabled)) return;
    InitMenuItem6();
    InitMenuItem10();
}

void TVRCPodSetup3AForm::LiveUpdate() {
    const bool live = IsLiveRig() && Is8000();
    MenuItem1->SetUnits("");
    MenuItem2->SetUnits("");
    std::string caption = "FAN";
    if (FanEnabled && live) {
        caption += " -- " + std::to_string(unsigned(Vrc8000().FanSpeed.load()));
        MenuItem1->SetUnits("rpm");
    }
    MenuItem1->SetCaption(caption);
    caption = "AIR";
    if (AirEnabled && live) {
        caption += " -- " + Fixed2(Vrc8000().AirPressure.load());
        MenuItem2->SetUnits("kpa");
    }
    MenuItem2->SetCaption(caption);
    // This override replaces the base version, so LIVE DEPTH in row 8 would stop refreshing
    // without this call.
    TDepthPage::LiveUpdate();
}

// ---- page 4 (VRC8500) ------------------------------------------------------------------------

TVRCPodSetup4Form::TVRCPodSetup4Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TDepthPage(owner, env, rig, vrc::EPage::P4) {
    LoadFromRig();
}

// The record is read straight into the two members that the inherited depth rows edit.
void TVRCPodSetup4Form::LoadFromRig() {
    if (!Is8500()) return;
    DepthEnabled = Vrc8500().DepthEnabled;
    DepthHoldPoint = Vrc8500().DepthHoldPoint;
}

void TVRCPodSetup4Form::StoreToRig() {
    if (!Is8500()) return;
    // Only the two depth fields are changed before the row is saved; the other fields keep what
    // the record already holds.
    Vrc8500().DepthEnabled = DepthEnabled;
    vrc::StoreWhole(DepthHoldPoint, Vrc8500().DepthHoldPoint);
    SaveRow(Vrc8500());
}

// Depth hold is all this page offers, so the nine rows outside 4, 8 and 12 are hidden.
void TVRCPodSetup4Form::InitMenuItem1() { setup::HideRow(*this, 1); }
void TVRCPodSetup4Form::InitMenuItem2() { setup::HideRow(*this, 2); }
void TVRCPodSetup4Form::InitMenuItem3() { setup::HideRow(*this, 3); }
void TVRCPodSetup4Form::InitMenuItem5() { setup::HideRow(*this, 5); }
void TVRCPodSetup4Form::InitMenuItem6() { setup::HideRow(*this, 6); }
void TVRCPodSetup4Form::InitMenuItem7() { setup::HideRow(*this, 7); }
void TVRCPodSetup4Form::InitMenuItem9() { setup::HideRow(*this, 9); }
void TVRCPodSetup4Form::InitMenuItem10() { setup::HideRow(*this, 10); }
void TVRCPodSetup4Form::InitMenuItem11() { setup::HideRow(*this, 11); }
