/*
 * Edits the expected ratio of each of four drives and turns the ratios into alarm bands when the
 * page is stored. Rows 1 to 4 switch a drive's check on or off, and that decides whether its live
 * row (5 to 8) and its ratio row (9 to 12) are shown. Edits and SET change only the working copy;
 * StoreToRig computes the bands and writes everything to the bins.
 */
#include "GUI_2/RateControl/VRCPodSetup5.h"

#include <algorithm>

#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "GUI_2/RateControl/VRCBins.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
// Shared by the ratio rows and SET, so a ratio taken from the live value fits the row that shows
// it.
constexpr int kRatioMin = 1;
constexpr int kRatioMax = 999;
}  // namespace

namespace vrc {

int RatioTolerance(const std::array<int, 4>& ratios) {
    // Any ratio below 15 brings the tolerance down to 2 for all four: 14 gives 19 / 10 = 1, while
    // 15 gives 20 / 10 = 2. With 100, 50, 30 and 20 the result is 105 / 10 = 10.
    for (int r : ratios)
        if ((r + 5) / 10 < 2) return 2;
    return (ratios[0] + 5) / 10;
}

SRatioBand RatioBand(int ratio, int tolerance) {
    const int high = ratio + tolerance;
    // The point lies a fifth above the high limit, in whole numbers. A ratio of 100 with tolerance
    // 10 gives 90, 110 and 110 + 22 = 132.
    return {ratio - tolerance, high, high + high / 5};
}

}  // namespace vrc

TVRCPodSetup5Form::TVRCPodSetup5Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TSetupPage(owner, env, rig, vrc::EPage::P5) {
    LoadFromRig();
}

void TVRCPodSetup5Form::LoadFromRig() {
    for (int n = 1; n <= 4; ++n)
        vrc::WithBin(Rig, n, [&](auto& bin) {
            RatioUsed[size_t(n - 1)] = bin.RatioEnabled;
            Ratio[size_t(n - 1)] = bin.RatioConfig;
        });
}

void TVRCPodSetup5Form::StoreToRig() {
    // If the rig's type changed while the page was open, these values belong to the other model's
    // bins and are not written.
    if (Rig->ControlType != Model) return;
    // Uses all four ratios, including those of drives whose check is off, so changing one ratio
    // can move every band.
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
        SaveRecordAndBins(record);
    });
}

int TVRCPodSetup5Form::LiveRatio(int drive) const {
    int ratio = 0;
    vrc::WithBin(Rig, drive, [&](auto& bin) { ratio = bin.Ratio; });
    return ratio;
}

// ---- rows ---------------------------------------------------------------------------------

void TVRCPodSetup5Form::UsedRow(int drive) {
    Row(drive, "DRIVE " + std::to_string(drive) + " RATIO", "",
        "SPECIFY IF USING A DRIVE " + std::to_string(drive) + " RATIO")
        ->SetValue(ValueToPicklistName(eplt_ENABLED_DISABLED, RatioUsed[size_t(drive - 1)]));
}

void TVRCPodSetup5Form::LiveRow(int drive) {
    const int n = drive + 4;
    if (!RatioUsed[size_t(drive - 1)]) return setup::HideRow(*this, n);
    ReadOnlyRow(n, "LIVE RATIO " + std::to_string(drive), "");
}

void TVRCPodSetup5Form::RatioRow(int drive) {
    const int n = drive + 8;
    if (!RatioUsed[size_t(drive - 1)]) return setup::HideRow(*this, n);
    HeldIntRow(n, "RATIO " + std::to_string(drive), "", "CONFIGURE RATIO FOR DRIVE " + std::to_string(drive),
               kRatioMin, kRatioMax, &Ratio[size_t(drive - 1)]);
}

void TVRCPodSetup5Form::LiveUpdate() {
    for (int drive = 1; drive <= 4; ++drive) {
        CUIMenuItem* item = MenuItems[size_t(drive + 3)];
        // Cleared first, so a drive whose check is off shows no number. A used drive of a rig that
        // is not in use shows 0.
        item->SetValue("");
        if (RatioUsed[size_t(drive - 1)]) item->SetValue(std::to_string(IsLiveRig() ? LiveRatio(drive) : 0));
    }
}

// ---- actions ------------------------------------------------------------------------------

void TVRCPodSetup5Form::UsedAction(int drive) {
    bool& flag = RatioUsed[size_t(drive - 1)];
    if (!EnabledRowPress(MenuItems[size_t(drive - 1)], flag)) return;
    // Both rows depend on the flag, so they are shown or hidden as soon as the change is
    // committed.
    LiveRow(drive);
    RatioRow(drive);
}

void TVRCPodSetup5Form::RatioAction(int drive) {
    // SET is offered only while the ratio is being edited, that is after the first press.
    if (!ValueRowPress(MenuItems[size_t(drive + 7)])) ShowSetButton(true);
}

void TVRCPodSetup5Form::SetButtonAction() {
    if (EditState != 1 || !IsLiveRig()) return;
    for (int drive = 1; drive <= 4; ++drive) {
        CUIMenuItem* item = MenuItems[size_t(drive + 7)];
        // Only the ratio row being edited takes its drive's live value.
        if (CurrentItem != item) continue;
        // Within the row's limits: 0 would give a band below 0, and above
        // 999 the row would change it silently at the next visit.
        Ratio[size_t(drive - 1)] = std::clamp(LiveRatio(drive), kRatioMin, kRatioMax);
        // The row is bound to Ratio, which was changed behind its back, so it has to be told to
        // redraw. The edit stays open until the row is pressed again.
        item->ForceValueReDraw();
    }
}
