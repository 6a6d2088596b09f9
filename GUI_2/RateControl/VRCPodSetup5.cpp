#include "GUI_2/RateControl/VRCPodSetup5.h"

#include <algorithm>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RateControl/VRCBins.h"
#include "GUI_2/RateControl/VRCPodSetup6.h"
#include "GUI_2/RateControl/VRCPodSetup7.h"
#include "GUI_2/RateControl/VRCRows.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
constexpr int kRatioMin = 1;
constexpr int kRatioMax = 999;
}  // namespace

namespace vrc {

int RatioTolerance(const std::array<int, 4>& ratios) {
    for (int r : ratios)
        if ((r + 5) / 10 < 2) return 2;
    return (ratios[0] + 5) / 10;
}

SRatioBand RatioBand(int ratio, int tolerance) {
    const int high = ratio + tolerance;
    return {ratio - tolerance, high, high + high / 5};
}

}  // namespace vrc

TVRCPodSetup5Form::TVRCPodSetup5Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TUIBaseForm(owner, env.Config), Env(env), Rig(rig), Model(rig ? rig->ControlType.load() : 0) {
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

void TVRCPodSetup5Form::LoadFromRig() {
    if (Model == ect_VRC_8000) Title = "VRC 8000 SETUP - 4";
    if (Model == ect_VRC_8500) Title = "VRC 8500 SETUP - 5";
    if (!Loaded()) return;
    for (int n = 1; n <= 4; ++n)
        vrc::WithBin(Rig, n, [&](auto& bin) {
            RatioUsed[size_t(n - 1)] = bin.RatioEnabled;
            Ratio[size_t(n - 1)] = bin.RatioConfig;
        });
}

void TVRCPodSetup5Form::StoreToRig() {
    if (!Loaded() || Rig->ControlType != Model) return;
    const int tolerance = vrc::RatioTolerance(Ratio);
    vrc::WithRecord(Rig, [&](auto& record) {
        for (int n = 1; n <= 4; ++n) {
            auto* bin = record.GetBin(n);
            if (!bin) continue;
            const size_t i = size_t(n - 1);
            const vrc::SRatioBand band = vrc::RatioBand(Ratio[i], tolerance);
            bin->RatioEnabled = RatioUsed[i];
            bin->RatioConfig = Ratio[i];
            bin->RatioAlarmLow = band.Low;
            bin->RatioAlarmHigh = band.High;
            bin->RatioAlarmPoint = band.Point;
        }
        if (!Env.Config) return;
        pages::SaveRecord(this, Env.Config->Db, record, "rig " + std::to_string(Rig->Id));
        for (int n = 1; n <= 4; ++n)
            if (auto* bin = record.GetBin(n)) pages::SaveRecord(this, Env.Config->Db, *bin, vrc::BinKey(*Rig, n));
    });
}

void TVRCPodSetup5Form::FormCreate() {
    TUIBaseForm::FormCreate();
    if (Rig) setup::ShowRigHeader(*this, *Rig);
    ShowNextButton(true);
    TitlePanel->SetCaption(Title);
    LiveUpdateTimer->SetEnabled(true);
}

void TVRCPodSetup5Form::FormDestroy() {
    LiveUpdateTimer->SetEnabled(false);
    StoreToRig();
}

bool TVRCPodSetup5Form::IsLiveRig() const { return setup::IsRigInUse(Env, Rig); }

int TVRCPodSetup5Form::LiveRatio(int drive) const {
    int ratio = 0;
    vrc::WithBin(Rig, drive, [&](auto& bin) { ratio = bin.Ratio; });
    return ratio;
}

// ---- rows ---------------------------------------------------------------------------------

void TVRCPodSetup5Form::UsedRow(int drive) {
    vrc::GridRow(*this, drive, "DRIVE " + std::to_string(drive) + " RATIO",
                 "SPECIFY IF USING A DRIVE " + std::to_string(drive) + " RATIO");
    MenuItems[size_t(drive - 1)]->SetValue(ValueToPicklistName(eplt_ENABLED_DISABLED, RatioUsed[size_t(drive - 1)]));
}

void TVRCPodSetup5Form::LiveRow(int drive) {
    const int n = drive + 4;
    if (!RatioUsed[size_t(drive - 1)]) return setup::HideRow(*this, n);
    vrc::GridRow(*this, n, "LIVE RATIO " + std::to_string(drive), "");
    vrc::ReadOnlyRow(*this, n);
}

void TVRCPodSetup5Form::RatioRow(int drive) {
    const int n = drive + 8;
    if (!RatioUsed[size_t(drive - 1)]) return setup::HideRow(*this, n);
    vrc::IntRow(*this, n, "RATIO " + std::to_string(drive), "CONFIGURE RATIO FOR DRIVE " + std::to_string(drive),
                kRatioMin, kRatioMax, &Ratio[size_t(drive - 1)]);
}

void TVRCPodSetup5Form::LiveUpdateTimerTimer() {
    for (int drive = 1; drive <= 4; ++drive) {
        CUIMenuItem* item = MenuItems[size_t(drive + 3)];
        item->SetValue("");
        if (RatioUsed[size_t(drive - 1)]) item->SetValue(std::to_string(IsLiveRig() ? LiveRatio(drive) : 0));
    }
}

// ---- actions ------------------------------------------------------------------------------

void TVRCPodSetup5Form::UsedAction(int drive) {
    CUIMenuItem* item = MenuItems[size_t(drive - 1)];
    if (EditState == 0) {
        setup::BeginPickRow(*this, item, EnabledDisabledPicklist);
        return ShowNextButton(false);
    }
    bool& flag = RatioUsed[size_t(drive - 1)];
    if (auto name = setup::PickedName(PickList, PickListIndex))
        flag = PicklistNameToValue(eplt_ENABLED_DISABLED, *name) != 0;
    setup::EndPickRow(*this, item, ValueToPicklistName(eplt_ENABLED_DISABLED, flag));
    LiveRow(drive);
    RatioRow(drive);
    ShowNextButton(true);
}

void TVRCPodSetup5Form::RatioAction(int drive) {
    if (vrc::NumberRowPress(*this, MenuItems[size_t(drive + 7)])) return ShowNextButton(true);
    ShowSetButton(true);
}

void TVRCPodSetup5Form::SetButtonAction() {
    if (EditState != 1 || !IsLiveRig()) return;
    for (int drive = 1; drive <= 4; ++drive) {
        CUIMenuItem* item = MenuItems[size_t(drive + 7)];
        if (CurrentItem != item) continue;
        // Within the row's limits: 0 would give a band below 0, and above
        // 999 the row would change it silently at the next visit.
        Ratio[size_t(drive - 1)] = std::clamp(LiveRatio(drive), kRatioMin, kRatioMax);
        item->ForceValueReDraw();
    }
}

void TVRCPodSetup5Form::NextButtonAction() {
    StoreToRig();
    if (Model == ect_VRC_8000) TakeChildFlags(OpenSetupPage<TVRCPodSetup7Form>(nullptr, Env, Rig));
    else if (Model == ect_VRC_8500) TakeChildFlags(OpenSetupPage<TVRCPodSetup6Form>(nullptr, Env, Rig));
}
