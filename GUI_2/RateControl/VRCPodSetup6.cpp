#include "GUI_2/RateControl/VRCPodSetup6.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Units.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RateControl/VRCBins.h"
#include "GUI_2/RateControl/VRCPodSetup7.h"
#include "GUI_2/RateControl/VRCRows.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
constexpr double kAlarmLimit = 600.0;  // in the shown unit
}  // namespace

TVRCPodSetup6Form::TVRCPodSetup6Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TUIBaseForm(owner, env.Config), Env(env), Rig(rig) {
    LiveUpdateTimer = new TScreenTimer(this);
    LiveUpdateTimer->SetInterval(1000);
    LiveUpdateTimer->SetEnabled(false);
    LiveUpdateTimer->OnTimer = [this] {
        try {
            LiveUpdateTimerTimer();
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
    };
    LoadFromRig();
}

void TVRCPodSetup6Form::LoadFromRig() {
    if (!Rig || Rig->ControlType != ect_VRC_8500) return;
    Title = "VRC 8500 SETUP - 6";
    for (int n = 1; n <= 4; ++n) {
        const auto& bin = *Rig->VRC8500Params.GetBin(n);
        const size_t i = size_t(n - 1);
        InputUsed[i] = bin.LiquidPressureEnabled;
        LowAlarm[i] = bin.LiquidPressureLowAlarm;
        HighAlarm[i] = bin.LiquidPressureHighAlarm;
    }
}

void TVRCPodSetup6Form::StoreToRig() {
    if (!Loaded() || Rig->ControlType != ect_VRC_8500) return;
    CVRC8500Params& r = Rig->VRC8500Params;
    for (int n = 1; n <= 4; ++n) {
        auto& bin = *r.GetBin(n);
        const size_t i = size_t(n - 1);
        bin.LiquidPressureEnabled = InputUsed[i];
        bin.LiquidPressureLowAlarm = LowAlarm[i];
        bin.LiquidPressureHighAlarm = HighAlarm[i];
    }
    if (!Env.Config) return;
    pages::SaveRecord(this, Env.Config->Db, r, "rig " + std::to_string(Rig->Id));
    for (int n = 1; n <= 4; ++n) pages::SaveRecord(this, Env.Config->Db, *r.GetBin(n), vrc::BinKey(*Rig, n));
}

void TVRCPodSetup6Form::FormCreate() {
    TUIBaseForm::FormCreate();
    if (Rig) setup::ShowRigHeader(*this, *Rig);
    ShowNextButton(true);
    TitlePanel->SetCaption(Title);
    LiveUpdateTimer->SetEnabled(true);
}

void TVRCPodSetup6Form::FormDestroy() {
    LiveUpdateTimer->SetEnabled(false);
    StoreToRig();
}

void TVRCPodSetup6Form::UsedRow(int input) {
    vrc::GridRow(*this, input, "LIQUID " + std::to_string(input),
                 "SPECIFY IF USING A LIQUID PRESSURE INPUT " + std::to_string(input));
    MenuItems[size_t(input - 1)]->SetValue(ValueToPicklistName(eplt_ENABLED_DISABLED, InputUsed[size_t(input - 1)]));
}

void TVRCPodSetup6Form::AlarmRow(int n) {
    const bool low = n <= 8;
    const int input = low ? n - 4 : n - 8;
    const size_t i = size_t(input - 1);
    if (!InputUsed[i]) return setup::HideRow(*this, n);
    const std::string which = low ? "LOW" : "HIGH";
    CUIMenuItem* item = vrc::GridRow(*this, n, which + " ALARM",
                                     "CONFIGURE LIQUID " + std::to_string(input) + " " + which + " ALARM POINT");
    const double kpa = low ? LowAlarm[i] : HighAlarm[i];
    double& shown = low ? LowDisplay[i] : HighDisplay[i];
    shown = UseUSUnits ? ConvertUnits(kpa, eut_KPA, eut_PSI) : kpa;
    item->SetMenuType(emt_DOUBLE);
    item->SetDoubleMax(kAlarmLimit);
    item->SetDoubleMin(0.0);
    item->SetDecimalPlaces(1);
    item->SetDoubleValue(&shown);
    item->SetUnits(UseUSUnits ? "psi" : "kpa");
    ApplyMenuItemColours(item);
}

void TVRCPodSetup6Form::LiveUpdateTimerTimer() {
    const bool live = setup::IsRigInUse(Env, Rig) && Loaded();
    for (int n = 1; n <= 4; ++n) {
        CUIMenuItem* item = MenuItems[size_t(n - 1)];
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
    CUIMenuItem* item = MenuItems[size_t(input - 1)];
    if (EditState == 0) {
        setup::BeginPickRow(*this, item, EnabledDisabledPicklist);
        return ShowNextButton(false);
    }
    bool& flag = InputUsed[size_t(input - 1)];
    if (auto name = setup::PickedName(PickList, PickListIndex))
        flag = PicklistNameToValue(eplt_ENABLED_DISABLED, *name) != 0;
    setup::EndPickRow(*this, item, ValueToPicklistName(eplt_ENABLED_DISABLED, flag));
    AlarmRow(input + 4);
    AlarmRow(input + 8);
    ShowNextButton(true);
}

void TVRCPodSetup6Form::AlarmAction(int n) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    if (!vrc::NumberRowPress(*this, item)) return ShowNextButton(false);
    const bool low = n <= 8;
    const size_t i = size_t((low ? n - 4 : n - 8) - 1);
    const double shown = low ? LowDisplay[i] : HighDisplay[i];
    // Only a committed row changes the stored point (a shown limit does not).
    (low ? LowAlarm[i] : HighAlarm[i]) = UseUSUnits ? ConvertUnits(shown, eut_PSI, eut_KPA) : shown;
    ShowNextButton(true);
}

void TVRCPodSetup6Form::NextButtonAction() {
    StoreToRig();
    TakeChildFlags(OpenSetupPage<TVRCPodSetup7Form>(nullptr, Env, Rig));
}
