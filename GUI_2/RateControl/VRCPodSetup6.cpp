/*
 * Edits the use and the alarm points of four liquid pressure inputs and shows their live pressure.
 * The alarm points are kept in kPa in LowAlarm and HighAlarm, while the rows edit separate copies
 * in the shown unit. AlarmRows links the two: AlarmRow binds a row to its stored value and
 * AlarmAction commits the edit back to it. StoreToRig then writes the kPa values to the bins.
 */
#include "GUI_2/RateControl/VRCPodSetup6.h"

#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Units.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
// The same number in either unit, so the real limit differs: 600 psi is about 4137 kPa.
constexpr double kAlarmLimit = 600.0;  // in the shown unit
}  // namespace

TVRCPodSetup6Form::TVRCPodSetup6Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TSetupPage(owner, env, rig, vrc::EPage::P6) {
    LoadFromRig();
}

void TVRCPodSetup6Form::LoadFromRig() {
    // Only the VRC8500 record has these inputs; for another model the members keep their zero
    // defaults.
    if (!Is8500()) return;
    for (int n = 1; n <= 4; ++n) {
        const auto& bin = *Vrc8500().GetBin(n);
        const size_t i = size_t(n - 1);
        InputUsed[i] = bin.LiquidPressureEnabled;
        LowAlarm[i] = bin.LiquidPressureLowAlarm;
        HighAlarm[i] = bin.LiquidPressureHighAlarm;
    }
}

void TVRCPodSetup6Form::StoreToRig() {
    if (!Is8500() || Rig->ControlType != Model) return;
    CVRC8500Params& r = Vrc8500();
    // Inputs that are switched off are written too, so their alarm points are still there when
    // they are switched on again.
    for (int n = 1; n <= 4; ++n) {
        auto& bin = *r.GetBin(n);
        const size_t i = size_t(n - 1);
        bin.LiquidPressureEnabled = InputUsed[i];
        bin.LiquidPressureLowAlarm = LowAlarm[i];
        bin.LiquidPressureHighAlarm = HighAlarm[i];
    }
    SaveRecordAndBins(r);
}

void TVRCPodSetup6Form::UsedRow(int input) {
    Row(input, "LIQUID " + std::to_string(input), "", "SPECIFY IF USING A LIQUID PRESSURE INPUT " + std::to_string(input))
        ->SetValue(ValueToPicklistName(eplt_ENABLED_DISABLED, InputUsed[size_t(input - 1)]));
}

void TVRCPodSetup6Form::AlarmRow(int n) {
    // Rows 5 to 8 are the low alarms and 9 to 12 the high ones, in input order. Row 7 is the low
    // alarm of input 3 and row 11 its high alarm.
    const bool low = n <= 8;
    const int input = low ? n - 4 : n - 8;
    const size_t i = size_t(input - 1);
    if (!InputUsed[i]) return setup::HideRow(*this, n);
    const std::string which = low ? "LOW" : "HIGH";
    // A reference into the member arrays, because the row goes on using the address after this
    // method returns.
    double& shown = low ? LowDisplay[i] : HighDisplay[i];
    CUIMenuItem* item = DoubleRow(n, which + " ALARM", UseUSUnits ? "psi" : "kpa",
                                  "CONFIGURE LIQUID " + std::to_string(input) + " " + which + " ALARM POINT", 0.0,
                                  kAlarmLimit, 1, &shown);
    AlarmRows[size_t(n - 5)].BindShown(item, &shown, low ? LowAlarm[i] : HighAlarm[i],
                                       {eut_KPA, UseUSUnits ? eut_PSI : eut_KPA}, 0.0, kAlarmLimit, 1);
}

void TVRCPodSetup6Form::LiveUpdate() {
    const bool live = IsLiveRig() && Is8500();
    for (int n = 1; n <= 4; ++n) {
        CUIMenuItem* item = MenuItems[size_t(n - 1)];
        // Built from the bare name at each update, so readings do not pile up. In US units 206.84
        // kPa on input 2 reads "LIQUID 2 -- 30.00" with psi as the unit.
        std::string caption = "LIQUID " + std::to_string(n);
        item->SetUnits("");
        if (live && InputUsed[size_t(n - 1)]) {
            double p = Rig->VRC8500Params.LiquidPressure[size_t(n - 1)];
            if (UseUSUnits) p = ConvertUnits(p, eut_KPA, eut_PSI);
            caption += " -- " + platform::FormatFixed(p, 2);
            item->SetUnits(UseUSUnits ? "psi" : "kpa");
        }
        item->SetCaption(caption);
    }
}

void TVRCPodSetup6Form::UsedAction(int input) {
    if (!EnabledRowPress(MenuItems[size_t(input - 1)], InputUsed[size_t(input - 1)])) return;
    // The low and high rows of the same input appear or disappear with its flag.
    AlarmRow(input + 4);
    AlarmRow(input + 8);
}

void TVRCPodSetup6Form::AlarmAction(int n) {
    // The first press only opens the edit; the stored point is touched when the second one ends
    // it.
    if (!ValueRowPress(MenuItems[size_t(n - 1)])) return;
    const bool low = n <= 8;
    const size_t i = size_t((low ? n - 4 : n - 8) - 1);
    // Only a changed row changes the stored point (a shown limit does not).
    AlarmRows[size_t(n - 5)].Commit(low ? LowAlarm[i] : HighAlarm[i]);
}
